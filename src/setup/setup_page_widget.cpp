/*
 * Builds a scrollable setup page for one settings kind from a form read for that kind. The
 * constructor makes one control per form field and registers each by key in controls_ and in
 * unplaced_. A per-kind arranger then takes controls out of unplaced_ into captioned groups and
 * grids, and whatever stays unplaced gets a plain row at the bottom. Values move by key: ShowForm
 * fills the controls from a form, and ReadInto writes them back, stopping at the first refused
 * value. The Reload and Set Config buttons and the camera's channel chooser only emit the page's
 * signals.
 */
#include "setup/setup_page_widget.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "setup/quick_info.h"
#include "setup/record_block.h"
#include "setup/remote_setup_controls_qt.h"

namespace quenmar {
namespace {

// Zero-padded to two digits, so 7 gives "07". Keys built with it match the form's
// "ch01_size"-style keys.
QString Two(int n) {
    return QString("%1").arg(n, 2, 10, QChar('0'));
}

// Joins prefix, number and suffix, so ("disk", 2, "_size") gives "disk2_size".
std::string Key(const char* prefix, int n, const char* suffix) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%d%s", prefix, n, suffix);
    return text;
}

QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a caption is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The title is also used as the page's object name.
QString SetupPageTitle(SetupKind kind) {
    switch (kind) {
        case SetupKind::kQOne:
            return "Q-Setup";
        case SetupKind::kCamera:
            return "Camera-Info";
        case SetupKind::kDisplay:
            return "Display";
        case SetupKind::kRecord:
            return "Record_Setup";
        case SetupKind::kEvent:
            return "Event";
        case SetupKind::kNetwork:
            return "Network";
        case SetupKind::kQuickInfo:
            return "DVR-Information";
    }
    return {};
}

SetupPage::SetupPage(SetupKind kind, const SetupForm& layout, int channels, QWidget* parent)
    : QWidget(parent), kind_(kind) {
    setObjectName(SetupPageTitle(kind));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields sit in a scroll area that takes all spare height (stretch 1) above the button
    // row.
    scroll->setWidget(BuildFields(layout, channels));
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reload = new QPushButton("Reload", this);
    reload->setObjectName("Reload");
    connect(reload, &QPushButton::clicked, this, &SetupPage::reloadPressed);
    buttons->addWidget(reload);
    // The quick info has no write, so its page gets no Set Config button.
    if (kind != SetupKind::kQuickInfo) {
        auto* set = new QPushButton("Set Config", this);
        set->setObjectName("Set Config");
        connect(set, &QPushButton::clicked, this, &SetupPage::setPressed);
        buttons->addWidget(set);
    }
    outer->addLayout(buttons);
}

// Hands out each control once. A second Take of the same key, or a key that was never made, gives
// nullptr.
QWidget* SetupPage::Take(const std::string& key) {
    auto it = unplaced_.find(key);
    if (it == unplaced_.end()) return nullptr;
    QWidget* control = it->second;
    unplaced_.erase(it);
    return control;
}

QWidget* SetupPage::BuildFields(const SetupForm& layout, int channels) {
    auto* body = new QWidget;
    for (const FormField& field : layout.fields) {
        QWidget* control = MakeFieldControl(field, body);
        // controls_ keeps every control for moving values in and out; unplaced_ holds what the
        // arrangers may still Take.
        controls_[field.key] = control;
        unplaced_[field.key] = control;
    }
    QWidget* arranged = nullptr;
    switch (kind_) {
        case SetupKind::kQuickInfo:
            arranged = BuildQuickInfo();
            break;
        case SetupKind::kCamera:
            arranged = BuildCamera(channels);
            break;
        case SetupKind::kDisplay:
            arranged = BuildDisplay();
            break;
        case SetupKind::kRecord:
            arranged = BuildRecord();
            break;
        case SetupKind::kEvent:
            arranged = BuildEvent();
            break;
        case SetupKind::kNetwork:
            arranged = BuildNetwork();
            break;
        case SetupKind::kQOne:
            arranged = BuildQuickSetup();
            break;
    }
    auto* column = new QVBoxLayout(body);
    column->addWidget(arranged);
    // Any field the arrangement does not name still gets a row of its own.
    if (!unplaced_.empty()) {
        auto* rest = new QFormLayout;
        // Leftover rows follow the form's field order.
        for (const FormField& field : layout.fields) {
            if (QWidget* control = Take(field.key))
                rest->addRow(Caption(QString::fromStdString(field.label), body), control);
        }
        column->addLayout(rest);
    }
    // Spare space goes below the fields instead of spreading the rows apart.
    column->addStretch(1);
    return body;
}

// A titled box, named by its title.
static QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(title);
    return group;
}

QWidget* SetupPage::BuildQuickInfo() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // The DVR's answer names only the devices it has: every row the page can show is made
    // here, and filled from the answer by key.
    auto label = [&](const std::string& key) {
        // operator[] inserts a null entry for a key the layout form lacks. That entry is then
        // given a new read-only control, so later answers that name the device fill it.
        QWidget*& slot = controls_[key];
        if (!slot) {
            FormField f{key, key, FormFieldType::kReadOnly};
            slot = MakeFieldControl(f, page);
        }
        // Removed from unplaced_ so the leftover pass adds no second row for the key.
        unplaced_.erase(key);
        slot->setMinimumWidth(110);
        return slot;
    };
    auto* top = new QFormLayout;
    top->addRow(Caption("IPADDRESS", page), label("ip"));
    top->addRow(Caption("S/W VERSION", page), label("version"));
    top->addRow(Caption("MAC ADDRESS", page), label("mac"));
    column->addLayout(top);

    QGroupBox* disks = Group("DISK INFO", page);
    auto* grid = new QGridLayout(disks);
    const char* heads[] = {"Model", "Size", "User %", "Rectime"};
    const char* parts[] = {"_model", "_size", "_use", "_rectime"};
    // Row 0 holds the column heads. Disk d takes row d, with its caption in column 0.
    for (int c = 0; c < 4; ++c)
        grid->addWidget(Caption(heads[c], disks), 0, c + 1);
    for (int d = 1; d <= kShownDisks; ++d) {
        grid->addWidget(Caption(QString("HDD%1").arg(d), disks), d, 0);
        // Keys such as "disk1_model" match ReadQuickInfo's, which also counts devices from 1.
        for (int c = 0; c < 4; ++c)
            grid->addWidget(label(Key("disk", d, parts[c])), d, c + 1);
    }
    column->addWidget(disks);

    QGroupBox* dvd = Group("DVD-ROM", page);
    auto* dvdRow = new QHBoxLayout(dvd);
    dvdRow->addWidget(label("dvdrom"), 1);
    column->addWidget(dvd);

    QGroupBox* usb = Group("USB DRIVER", page);
    auto* usbGrid = new QGridLayout(usb);
    for (int u = 1; u <= kShownUsbDevices; ++u) {
        usbGrid->addWidget(Caption(QString("USB%1").arg(u), usb), u - 1, 0);
        // USB device u fills row u - 1, with its two drivers in columns 1 and 2.
        usbGrid->addWidget(label(Key("usb", u, "_1")), u - 1, 1);
        usbGrid->addWidget(label(Key("usb", u, "_2")), u - 1, 2);
    }
    column->addWidget(usb);
    return page;
}

QWidget* SetupPage::BuildCamera(int channels) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chooserRow = new QFormLayout;
    channel_ = new QComboBox(page);
    channel_->setObjectName("channel");
    // The chooser gets at least one and at most kSetupCameraChannels entries, so 0 channels still
    // gives CH01.
    for (int c = 1; c <= std::clamp(channels, 1, kSetupCameraChannels); ++c)
        channel_->addItem(QString("CH%1").arg(Two(c)));
    // Connected after the items are added, so filling the box emits nothing. Index -1, an emptied
    // box, is ignored, and the signal carries the 0-based channel.
    connect(channel_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) emit channelChosen(index);
    });
    chooserRow->addRow(Caption("Channel", page), channel_);
    column->addLayout(chooserRow);

    QGroupBox* picture = Group("Camera", page);
    auto* pictureRows = new QFormLayout(picture);
    pictureRows->addRow(Caption("Name", picture), Take("name"));
    // Captions are the keys with the first letter raised, so "hue" shows as "Hue".
    for (const char* key : {"brightness", "contrast", "hue", "saturation"}) {
        QString label = QString(key);
        label[0] = label[0].toUpper();
        pictureRows->addRow(Caption(label, picture), Take(key));
    }
    pictureRows->addRow(Caption("B/W", picture), Take("bw"));
    column->addWidget(picture);

    QGroupBox* ptz = Group("PTZ", page);
    auto* ptzRows = new QFormLayout(ptz);
    ptzRows->addRow(Caption("PTZ Protocol", ptz), Take("ptz_protocol"));
    ptzRows->addRow(Caption("Baud Rate", ptz), Take("ptz_baud"));
    ptzRows->addRow(Caption("PTZ Speed", ptz), Take("ptz_speed"));
    ptzRows->addRow(Caption("PTZ ID", ptz), Take("ptz_id"));
    column->addWidget(ptz);
    return page;
}

QWidget* SetupPage::BuildColumns(const std::vector<Section>& sections) {
    auto* page = new QWidget;
    auto* columns = new QGridLayout(page);
    columns->setContentsMargins(0, 0, 0, 0);
    for (const Section& s : sections) {
        QGroupBox* group = Group(s.title, page);
        auto* rows = new QFormLayout(group);
        for (const auto& [label, key] : s.rows)
            rows->addRow(Caption(label, group), Take(key));
        // Each section sits at its own row and column, top-aligned. Both columns share the width
        // equally.
        columns->addWidget(group, s.row, s.column, Qt::AlignTop);
    }
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);
    return page;
}

QWidget* SetupPage::BuildDisplay() {
    // Two columns: sequence, OSD and video loss on the left; spot and format on the right.
    return BuildColumns(
        {{"1. SEQUENCE", {{"1.1 Mode", "seq_mode"}, {"1.2 Interval", "seq_interval"}}, 0, 0},
         {"2. OSD DISPLAY",
          {{"2.1 Icon", "osd_icon"}, {"2.2 Title", "osd_title"}, {"2.3  Data ", "osd_data"}},
          1,
          0},
         {"3. VIDEO LOSS", {{"", "video_loss"}}, 2, 0},
         {"4. SPOT", {{"4.1 Mode", "spot_mode"}, {"4.2 Interval", "spot_interval"}}, 0, 1},
         {"5. VIDEO FORMAT", {{"", "video_format"}}, 1, 1}});
}

QWidget* SetupPage::BuildRecord() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    QGroupBox* quick = Group("Quick", page);
    auto* quickRows = new QFormLayout(quick);
    quickRows->addRow(Caption("Mode", quick), Take("mode"));
    column->addWidget(quick);

    // Two halves side by side, channels 01..08 and 09..16, so all sixteen fit without
    // scrolling.
    QGroupBox* each = Group("User Set Each Channel", page);
    auto* grid = new QGridLayout(each);
    grid->setVerticalSpacing(3);
    const char* heads[] = {"Size", "Qulity", "Fps"};
    const char* parts[] = {"_size", "_quality", "_fps"};
    constexpr int kRowsPerHalf = kRecordBlockChannels / 2;
    constexpr int kColumnsPerHalf = 5;  // channel, three lists, a gap
    for (int half = 0; half < 2; ++half) {
        // Half 0 uses grid columns 0..3 and half 1 uses columns 5..8. Column 4 is the gap, kept at
        // least 12 pixels wide.
        const int base = half * kColumnsPerHalf;
        for (int c = 0; c < 3; ++c) {
            grid->addWidget(Caption(heads[c], each), 0, base + c + 1);
            grid->setColumnStretch(base + c + 1, 1);
        }
        if (half == 0) grid->setColumnMinimumWidth(base + 4, 12);
        for (int row = 1; row <= kRowsPerHalf; ++row) {
            // With sixteen channels, half 1's row 1 is channel 9, and its keys are "ch09_size" and
            // the rest of its trio.
            const int ch = half * kRowsPerHalf + row;
            grid->addWidget(Caption(Two(ch), each), row, base);
            for (int c = 0; c < 3; ++c) {
                const std::string key = "ch" + Two(ch).toStdString() + parts[c];
                grid->addWidget(Take(key), row, base + c + 1);
            }
        }
    }
    column->addWidget(each);
    return page;
}

QWidget* SetupPage::BuildEvent() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QFormLayout;
    top->addRow(Caption("1.Sensor", page), Take("sensor"));
    column->addLayout(top);

    QGroupBox* inputs = Group("2.Sensor In", page);
    auto* grid = new QGridLayout(inputs);
    for (int i = 1; i <= 16; ++i) {
        // Four inputs per row, each as a caption and a control, so input 6 goes to row 1, columns
        // 2 and 3.
        const int row = (i - 1) / 4, col = ((i - 1) % 4) * 2;
        grid->addWidget(Caption(Two(i), inputs), row, col);
        // Input keys are zero-padded ("sensor_in01"), unlike the alarm keys ("alarm1").
        grid->addWidget(Take("sensor_in" + Two(i).toStdString()), row, col + 1);
    }
    column->addWidget(inputs);

    auto* middle = new QFormLayout;
    middle->addRow(Caption("3.Motion", page), Take("motion"));
    middle->addRow(Caption("4.Motion Trace", page), Take("motion_trace"));
    column->addLayout(middle);

    QGroupBox* alarms = Group("5.Alarm", page);
    auto* alarmRows = new QGridLayout(alarms);
    for (int a = 1; a <= 4; ++a) {
        // Alarms fill a 2 by 2 grid, so alarm 3 lands in row 1, columns 0 and 1.
        alarmRows->addWidget(Caption("Alarm" + Two(a), alarms), (a - 1) / 2, ((a - 1) % 2) * 2);
        alarmRows->addWidget(Take("alarm" + std::to_string(a)), (a - 1) / 2, ((a - 1) % 2) * 2 + 1);
    }
    column->addWidget(alarms);

    auto* bottom = new QFormLayout;
    bottom->addRow(Caption("6.Record Time", page), Take("record_time"));
    bottom->addRow(Caption("7.Pop-Up", page), Take("popup"));
    column->addLayout(bottom);
    return page;
}

QWidget* SetupPage::BuildNetwork() {
    // Two columns: the addressing and ports on the left, mail and the DVR's name on the right.
    return BuildColumns(
        {{"Network",
          {{"Network Type", "type"},
           {"Ip  Address", "ip"},
           {"Subnet Mask", "mask"},
           {"Gateway", "gateway"}},
          0,
          0},
         {"Port",
          {{"Command Port", "cmd_port"},
           {"Video Port", "video_port"},
           {"Web Port", "web_port"},
           {"Mobile Port", "mobile_port"}},
          1,
          0},
         {"E-Mail",
          {{"Send Mail", "mail_to"},
           {"SMTP Server", "smtp_server"},
           {"Port", "smtp_port"},
           {"SMTP ID", "smtp_id"},
           {"Passwd", "smtp_password"},
           {"Period", "mail_period"}},
          0,
          1},
         {"DVR", {{"DVR Name", "dvr_name"}, {"DVR Location", "dvr_location"}}, 1, 1}});
}

QWidget* SetupPage::BuildQuickSetup() {
    auto* page = new QWidget;
    auto* rows = new QFormLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    // The page numbers its settings; the block holds them in another order.
    const std::vector<std::pair<const char*, const char*>> order = {
        {"1. Language", "language"},    {"2. Resolution", "resolution"},
        {"3. Quality", "quality"},      {"4. Overwrite", "overwrite"},
        {"5. Pre-Record", "prerecord"}, {"6. Remote-ID", "remote_id"}};
    for (const auto& [label, key] : order)
        rows->addRow(Caption(label, page), Take(key));
    return page;
}

// Outside the quick info page, a control whose key is not in the form keeps whatever it showed
// before.
void SetupPage::ShowForm(const SetupForm& form) {
    if (kind_ == SetupKind::kQuickInfo) {
        // Rows of devices the answer does not name stay empty.
        for (auto& [key, control] : controls_)
            ClearFieldValue(control);
    }
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        if (QWidget* c = control(form.fields[i].key)) ShowFieldValue(c, form, i);
    }
}

// Empties every control, whether it was arranged or left over.
void SetupPage::Clear() {
    for (auto& [key, control] : controls_)
        ClearFieldValue(control);
}

// Values are written into `form` field by field. At the first refused value the error is returned,
// and the fields before it stay written. A field with no control keeps the form's value.
std::optional<std::string> SetupPage::ReadInto(SetupForm& form) const {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const QWidget* c = control(form.fields[i].key);
        if (!c) continue;
        if (std::optional<std::string> error = ReadFieldValue(c, form, i)) return error;
    }
    return std::nullopt;
}

int SetupPage::chosenChannel() const {
    // Returns 0 on pages without a chooser and while the chooser has no current item.
    return channel_ ? std::max(channel_->currentIndex(), 0) : 0;
}

// Uses find, not operator[], so a lookup never adds an entry.
QWidget* SetupPage::control(const std::string& key) const {
    const auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

}  // namespace quenmar
