/*
 * Lays out the main window's command column as widgets placed at fixed coordinates on the window,
 * starting at x 835 and 185 wide, each tool button emitting commandTriggered with its control id.
 * Add records each button with a bitmask of pages it belongs to; ShowPage, ShowPtzSide and
 * SetVisible only change state and then call ApplyVisibility, which recomputes the visibility of
 * every button, decoration and page widget from that state. The Live page has two sides, ordinary
 * and PTZ, switched by a tab, and several pages share the same rows so only one set is visible at
 * a time. Icons are drawn into pixmaps at run time.
 */
#include "ui/command_panel_widget.h"

#include <QSlider>

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "ui/commands.h"

namespace quenmar {
namespace {

// Left edge of the column in window coordinates, just right of the 13 + 817 video area.
constexpr int kColumnX = 835;
constexpr int kColumnWidth = 185;

// One stylesheet for every command button; the checked state gives the highlighted look that
// SetHighlighted switches on.
const char* kButtonStyle = R"(
QToolButton {
    color: #e8eef8; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2c3a52, stop:1 #1d2738);
    border: 1px solid #3d4e6b; border-radius: 4px; font: 600 9pt "DejaVu Sans";
}
QToolButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a4c6a, stop:1 #26334a); border-color: #6d8cc0; }
QToolButton:pressed { background: #0f1624; border-color: #9fc0ff; padding-top: 2px; }
QToolButton:checked { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f6fd0, stop:1 #1f4f9c); border-color: #9fc0ff; color: white; }
QToolButton:disabled { color: #66708a; }
)";

// A small picture of a split layout: the pane outlines of the layout in a square.
QIcon SplitIcon(int mode) {
    // grid(n) draws n-1 vertical and n-1 horizontal lines at i/n of the 18-pixel box; for grid(3)
    // they fall at 2 + 6 = 8 and 2 + 12 = 14. Mode 0 and unknown modes leave only the outline.
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(220, 230, 245), 1.2));
    const QRectF box(2, 2, 18, 18);
    p.drawRect(box);
    auto grid = [&](int n) {
        for (int i = 1; i < n; ++i) {
            const double t = box.left() + box.width() * i / n;
            p.drawLine(QPointF(t, box.top()), QPointF(t, box.bottom()));
            const double u = box.top() + box.height() * i / n;
            p.drawLine(QPointF(box.left(), u), QPointF(box.right(), u));
        }
    };
    switch (mode) {
        case 1:
            grid(2);
            break;
        case 2:
            grid(3);
            break;
        case 3:
            grid(4);
            break;
        // With q = 4.5 the big pane is 3q square, the right column is split at y 6.5 and 11 into
        // three, and the bottom strip is split at x 6.5, 11 and 15.5 into four: eight panes in
        // all.
        case 4: {  // one large pane, three down the right, four along the bottom
            const double q = box.width() / 4;
            p.drawLine(QPointF(box.left() + 3 * q, box.top()),
                       QPointF(box.left() + 3 * q, box.bottom()));
            p.drawLine(QPointF(box.left(), box.top() + 3 * q),
                       QPointF(box.right(), box.top() + 3 * q));
            for (int i = 1; i < 3; ++i) {
                p.drawLine(QPointF(box.left() + 3 * q, box.top() + i * q),
                           QPointF(box.right(), box.top() + i * q));
            }
            for (int i = 1; i < 4; ++i) {
                p.drawLine(QPointF(box.left() + i * q, box.top() + 3 * q),
                           QPointF(box.left() + i * q, box.bottom()));
            }
            break;
        }
        case 5:
            grid(7);
            break;
        default:
            break;
    }
    return QIcon(pm);
}

// Simple line glyphs for the window buttons.
QIcon GlyphIcon(int control) {
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(230, 236, 246), 2, Qt::SolidLine, Qt::RoundCap));
    switch (control) {
        case kCmdExit:
            // Angles are in sixteenths of a degree: the arc starts at 120 degrees and runs 300,
            // leaving a 60-degree gap at the top through which the vertical line is drawn.
            p.drawArc(QRectF(3, 4, 12, 12), 120 * 16, 300 * 16);
            p.drawLine(QPointF(9, 2), QPointF(9, 9));
            break;
        case kCmdWinMin:
            p.drawLine(QPointF(4, 13), QPointF(14, 13));
            break;
        case kCmdMaxScreen:
            // Four corner brackets, each with two 4-pixel arms pointing inward from a corner of
            // the 3..15 square.
            for (auto [x, y, dx, dy] :
                 {std::array{3, 3, 1, 1}, {15, 3, -1, 1}, {3, 15, 1, -1}, {15, 15, -1, -1}}) {
                p.drawLine(QPointF(x, y), QPointF(x + 4 * dx, y));
                p.drawLine(QPointF(x, y), QPointF(x, y + 4 * dy));
            }
            break;
        default:
            break;
    }
    return QIcon(pm);
}

// Transport glyphs: triangles and bars, pointing the way the picture runs.
QIcon TransportIcon(int control) {
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 236, 246));
    // The triangle spans y 3..15 with its tip at y 9, at x + w when pointing right, otherwise at
    // x.
    auto triangle = [&](double x, double w, bool right) {
        const double tip = right ? x + w : x;
        const double base = right ? x : x + w;
        p.drawPolygon(QPolygonF({QPointF(base, 3), QPointF(tip, 9), QPointF(base, 15)}));
    };
    switch (control) {
        case kCmdPlay:  // play and pause in one
            triangle(2, 7, true);
            p.drawRect(QRectF(11, 3, 2, 12));
            p.drawRect(QRectF(14, 3, 2, 12));
            break;
        case kCmdFastForward:
            triangle(1, 8, true);
            triangle(9, 8, true);
            break;
        case kCmdFastBack:
            triangle(1, 8, false);
            triangle(9, 8, false);
            break;
        case kCmdNext:
            triangle(3, 9, true);
            p.drawRect(QRectF(13, 3, 2, 12));
            break;
        case kCmdBack:
            p.drawRect(QRectF(3, 3, 2, 12));
            triangle(6, 9, false);
            break;
        case kCmdReversePlay:
            triangle(4, 10, false);
            break;
        default:
            break;
    }
    return QIcon(pm);
}

// Each ViewMode value becomes its own bit, so a control's page set can name several pages at once.
constexpr unsigned PageBit(ViewMode mode) {
    return 1u << static_cast<int>(mode);
}
constexpr unsigned kLivePage = PageBit(ViewMode::kLive);
constexpr unsigned kPlaybackPage = PageBit(ViewMode::kPlayback);
constexpr unsigned kFilePage = PageBit(ViewMode::kFilePlay);
// The PTZ side of the Live page.
constexpr unsigned kPtzPage = 1u << 8;

const char* kTabStyle = R"(
QToolButton {
    color: #cfe0ff; background: #22304a; border: 1px solid #3d4e6b; border-radius: 3px;
    font: 600 8pt "DejaVu Sans";
}
QToolButton:hover { background: #2d4066; }
)";

// The dark starting style is replaced by SetLamp as soon as the constructor sets both lamps off.
QWidget* Lamp(QWidget* window, const QRect& r) {
    auto* lamp = new QWidget(window);
    lamp->setGeometry(r);
    lamp->setStyleSheet("background: #3a1f1f; border: 1px solid #6b3d3d; border-radius: 6px;");
    return lamp;
}

// Tolerates a lamp not yet created.
void SetLamp(QWidget* lamp, bool on, const char* onColour) {
    if (!lamp) return;
    lamp->setStyleSheet(
        on ? QString("background: %1; border: 1px solid white; border-radius: 6px;").arg(onColour)
           : QString("background: #2a2f3a; border: 1px solid #4a5060; border-radius: 6px;"));
}

}  // namespace

// The object name "cmd<id>" lets a button be found by its control id; a button with an icon and no
// text shows only the icon. NoFocus keeps clicks from taking keyboard focus away from the window.
// A page set of 0 means the button is on every page (see OnShownPage).
QToolButton* CommandPanel::Add(QWidget* window, int control, const QString& text,
                               const QRect& geometry, const QIcon& icon, PageSet pages) {
    auto* b = new QToolButton(window);
    b->setObjectName(QString("cmd%1").arg(control));
    b->setText(text);
    if (!icon.isNull()) {
        b->setIcon(icon);
        b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly
                                             : Qt::ToolButtonTextBesideIcon);
    }
    const std::string_view tip = ToolTipOf(control);
    if (!tip.empty()) b->setToolTip(QString::fromLatin1(tip.data(), static_cast<int>(tip.size())));
    b->setGeometry(geometry);
    b->setStyleSheet(kButtonStyle);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QToolButton::clicked, this, [this, control] { emit commandTriggered(control); });
    buttons_.insert(control, b);
    pages_.insert(control, pages);
    return b;
}

// The mode selector is a menu button rather than a command: InstantPopup opens the menu on click,
// and only the three menu actions emit commands. It goes in decorations_, not buttons_, so it is
// shown on every page and SetHighlighted never reaches it.
void CommandPanel::AddModeMenu(QWidget* window, const QRect& geometry) {
    auto* b = new QToolButton(window);
    b->setObjectName("cmdSelectMode");
    b->setText("Mode▾");
    b->setToolTip("Select Mode");
    b->setGeometry(geometry);
    b->setStyleSheet(kButtonStyle);
    b->setFocusPolicy(Qt::NoFocus);
    b->setPopupMode(QToolButton::InstantPopup);
    // Replaces the stylesheet set above, adding a rule that hides the menu arrow because the text
    // already ends in one.
    b->setStyleSheet(QString(kButtonStyle) + "QToolButton::menu-indicator { image: none; }");
    auto* menu = new QMenu(b);
    const std::pair<int, const char*> entries[3] = {{kCmdModeLiveView, "LiveView"},
                                                    {kCmdModePlayback, "PlayBack"},
                                                    {kCmdModeFilePlay, "FilePlay"}};
    for (const auto& [id, text] : entries) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString("cmd%1").arg(id));
        // The init-capture copies the structured binding into the lambda.
        connect(a, &QAction::triggered, this, [this, id = id] { emit commandTriggered(id); });
    }
    b->setMenu(menu);
    decorations_ << b;
}

QRect CommandPanel::TreeGeometry() {
    return QRect(kColumnX, 76, kColumnWidth, 150);
}

CommandPanel::CommandPanel(QWidget* window) : QObject(window) {
    const int x = kColumnX;
    // --- the fixed upper part ---
    auto* title = new QLabel("QUENMAR", window);
    title->setGeometry(x, 8, 94, 24);
    title->setStyleSheet("color: #9fc0ff; font: 700 10pt 'DejaVu Sans'; letter-spacing: 1px;");
    decorations_ << title;
    Add(window, kCmdMaxScreen, "", QRect(x + 95, 6, 28, 28), GlyphIcon(kCmdMaxScreen));
    Add(window, kCmdWinMin, "", QRect(x + 126, 6, 28, 28), GlyphIcon(kCmdWinMin));
    Add(window, kCmdExit, "", QRect(x + 157, 6, 28, 28), GlyphIcon(kCmdExit));
    Add(window, kCmdConnect, "Connect", QRect(x, 40, 88, 30));
    Add(window, kCmdDisconnect, "Disconnect", QRect(x + 94, 40, 91, 30));
    // The channel tree sits at TreeGeometry(): y 76..226.
    for (int s = 0; s < 5; ++s)
        Add(window, kCmdSelectDvr1 + s, QString("D%1").arg(s + 1), QRect(x + s * 37, 232, 35, 24));
    const int groups[3] = {kCmdGroup1, kCmdGroup2, kCmdGroup3};
    for (int g = 0; g < 3; ++g)
        Add(window, groups[g], QString("Group %1").arg(g + 1), QRect(x + g * 62, 260, 60, 22));
    const std::pair<int, const char*> splits[6] = {{kCmdSplit1, "1"},   {kCmdSplit4, "4"},
                                                   {kCmdSplit8, "8"},   {kCmdSplit9, "9"},
                                                   {kCmdSplit16, "16"}, {kCmdSplit49, "49"}};
    // Which SplitIcon drawing each split button gets: "8" uses the large-pane layout (4), "9" a
    // 3x3 grid, "16" 4x4, "49" 7x7, and "1" the bare outline.
    const int modes[6] = {0, 1, 4, 2, 3, 5};
    // Three buttons per row, 62 apart, two rows 28 apart; i = 4 ("16") lands at x + 62, y 316.
    for (int i = 0; i < 6; ++i) {
        Add(window, splits[i].first, splits[i].second,
            QRect(x + (i % 3) * 62, 288 + (i / 3) * 28, 60, 26), SplitIcon(modes[i]));
    }
    // Four per row, 47 apart and 26 down; channel 16 (c = 15) lands at x + 141, y 424.
    for (int c = 0; c < 16; ++c) {
        Add(window, kChannelControls[c], QString::number(c + 1),
            QRect(x + (c % 4) * 47, 346 + (c / 4) * 26, 44, 24));
    }
    // The mode row: the live/playback switch, the Select Mode menu, captions, watermark.
    Add(window, kCmdModeManager, "Live/PB", QRect(x, 452, 56, 26));
    AddModeMenu(window, QRect(x + 58, 452, 44, 26));
    Add(window, kCmdOsd, "OSD", QRect(x + 104, 452, 39, 26));
    Add(window, kCmdWatermark, "Mark", QRect(x + 145, 452, 40, 26));
    // Checkable so the window can show whether OSD and the watermark are on.
    for (int id : {kCmdOsd, kCmdWatermark})
        buttons_[id]->setCheckable(true);

    // --- the page area, y 486..658 ---
    auto* pageCaption = new QLabel(window);
    pageCaption->setObjectName("pageCaption");
    pageCaption->setGeometry(x, 484, kColumnWidth, 16);
    pageCaption->setStyleSheet("color: #7f8fa8; font: 600 8pt 'DejaVu Sans';");
    pageCaption_ = pageCaption;
    decorations_ << pageCaption;
    // Live: sound, recording and pictures, then the E-map pages.
    const int pad = 502;
    Add(window, kCmdMicrophone, "Mic", QRect(x, pad, 35, 26), {}, kLivePage);
    Add(window, kCmdSpeaker, "Spk", QRect(x + 37, pad, 35, 26), {}, kLivePage);
    Add(window, kCmdRecord, "REC", QRect(x + 74, pad, 35, 26), {}, kLivePage);
    Add(window, kCmdSavingAvi, "AVI", QRect(x + 111, pad, 35, 26), {}, kLivePage);
    // Pictures can be captured from playback too.
    Add(window, kCmdCapture, "Capt", QRect(x + 148, pad, 37, 26), {}, kLivePage | kPlaybackPage);
    Add(window, kCmdEmapPage1, "Map 1", QRect(x, pad + 32, 60, 26), {}, kLivePage);
    Add(window, kCmdEmapPage2, "Map 2", QRect(x + 62, pad + 32, 60, 26), {}, kLivePage);
    Add(window, kCmdEmapPage3, "Map 3", QRect(x + 124, pad + 32, 61, 26), {}, kLivePage);
    Add(window, kCmdEmapMove, "Move", QRect(x, pad + 62, 60, 26), {}, kLivePage);
    Add(window, kCmdEmapInit, "Init", QRect(x + 62, pad + 62, 60, 26), {}, kLivePage);
    Add(window, kCmdEmapLoad, "Picture", QRect(x + 124, pad + 62, 61, 26), {}, kLivePage);
    // Live, the PTZ side: the pad with step and flip in its corners and IR beside its foot,
    // the lens buttons and the preset dialog to the right; patterns, presets and the users'
    // tours below.
    Add(window, kCmdPtzStep, "Step", QRect(x, pad, 35, 24), {}, kPtzPage);
    Add(window, kCmdPtzUp, "▲", QRect(x + 37, pad, 35, 24), {}, kPtzPage);
    Add(window, kCmdFlip, "Flip", QRect(x + 74, pad, 35, 24), {}, kPtzPage);
    Add(window, kCmdPtzLeft, "◀", QRect(x, pad + 26, 35, 24), {}, kPtzPage);
    Add(window, kCmdPtzStop, "■", QRect(x + 37, pad + 26, 35, 24), {}, kPtzPage);
    Add(window, kCmdPtzRight, "▶", QRect(x + 74, pad + 26, 35, 24), {}, kPtzPage);
    Add(window, kCmdIrOpen, "IR+", QRect(x, pad + 52, 35, 24), {}, kPtzPage);
    Add(window, kCmdPtzDown, "▼", QRect(x + 37, pad + 52, 35, 24), {}, kPtzPage);
    Add(window, kCmdIrClose, "IR-", QRect(x + 74, pad + 52, 35, 24), {}, kPtzPage);
    Add(window, kCmdZoomIn, "Z+", QRect(x + 115, pad, 34, 24), {}, kPtzPage);
    Add(window, kCmdZoomOut, "Z-", QRect(x + 151, pad, 34, 24), {}, kPtzPage);
    Add(window, kCmdFocusIn, "F+", QRect(x + 115, pad + 26, 34, 24), {}, kPtzPage);
    Add(window, kCmdFocusOut, "F-", QRect(x + 151, pad + 26, 34, 24), {}, kPtzPage);
    Add(window, kCmdPresetSetup, "Preset..", QRect(x + 115, pad + 52, 70, 24), {}, kPtzPage);
    const std::pair<int, const char*> rows[2][3] = {
        {{kCmdPatternStart, "Pat Rec"}, {kCmdPatternSave, "Pat Save"}, {kCmdPatternRun, "Pat Run"}},
        {{kCmdPresetSet, "Pre Set"}, {kCmdPresetClear, "Pre Clr"}, {kCmdPresetRun, "Pre Run"}}};
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
            Add(window, rows[r][i].first, rows[r][i].second,
                QRect(x + i * 62, pad + 80 + r * 26, i == 2 ? 61 : 60, 24), {}, kPtzPage);
        }
    }
    for (int u = 0; u < 5; ++u) {
        Add(window, kCmdPtzUser1 + u, QString("U%1").arg(u + 1),
            QRect(x + u * 37 + (u == 4 ? 1 : 0), pad + 132, 35, 22), {}, kPtzPage);
    }
    // They show pressed or released as the PTZ controls say, whatever a click toggled.
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
        if (it.value() == kPtzPage) buttons_[it.key()]->setCheckable(true);
    }
    // The tab between the two sides of the Live page, in the page caption's row.
    ptzTab_ = new QToolButton(window);
    ptzTab_->setObjectName("ptzPageTab");
    ptzTab_->setGeometry(x + 125, 482, 60, 18);
    ptzTab_->setStyleSheet(kTabStyle);
    ptzTab_->setFocusPolicy(Qt::NoFocus);
    connect(ptzTab_, &QToolButton::clicked, this, [this] { ShowPtzSide(!ptzSide_); });
    for (int id : {kCmdMicrophone, kCmdSpeaker, kCmdRecord, kCmdSavingAvi})
        buttons_[id]->setCheckable(true);
    // Playback and file play: the transport row (reverse play only for the DVR's playback).
    const std::pair<int, unsigned> transport[6] = {
        {kCmdFastBack, kPlaybackPage | kFilePage},    {kCmdBack, kPlaybackPage | kFilePage},
        {kCmdPlay, kPlaybackPage | kFilePage},        {kCmdNext, kPlaybackPage | kFilePage},
        {kCmdFastForward, kPlaybackPage | kFilePage}, {kCmdReversePlay, kPlaybackPage}};
    // Six buttons 31 apart; reverse play at x + 155 carries only the Playback bit, so file play
    // shows five.
    for (int i = 0; i < 6; ++i) {
        auto* b = Add(window, transport[i].first, "", QRect(x + i * 31, pad, 29, 30),
                      TransportIcon(transport[i].first), transport[i].second);
        b->setIconSize(QSize(18, 18));
    }
    buttons_[kCmdPlay]->setCheckable(true);  // down: paused
    // Occupies the same place as the file-position slider below; the two never show together
    // because one is Playback-only and the other File-only.
    Add(window, kCmdPlaybackList, "PlayBack List", QRect(x, pad + 34, kColumnWidth, 26), {},
        kPlaybackPage);
    // A page widget rather than a command: it emits no command and starts disabled.
    filePosition_ = new QSlider(Qt::Horizontal, window);
    filePosition_->setObjectName("filePosition");
    filePosition_->setGeometry(x, pad + 38, kColumnWidth, 20);
    filePosition_->setEnabled(false);
    pageWidgets_.append({filePosition_, kFilePage});
    Add(window, kCmdEventList, "Event List", QRect(x, pad + 62, 91, 24), {}, kPlaybackPage);
    Add(window, kCmdLogList, "Log List", QRect(x + 94, pad + 62, 91, 24), {}, kPlaybackPage);

    // --- the tools, always shown ---
    const int tools = 664;
    Add(window, kCmdSetup, "Setup", QRect(x, tools, 60, 26));
    Add(window, kCmdConnectedUsers, "Users", QRect(x + 62, tools, 60, 26));
    Add(window, kCmdRemoteSetup, "Remote", QRect(x + 124, tools, 61, 26));
    Add(window, kCmdBackup, "Backup", QRect(x, tools + 28, 60, 26));
    Add(window, kCmdLocalFile, "File", QRect(x + 62, tools + 28, 60, 26));
    Add(window, kCmdLanSearch, "Search", QRect(x + 124, tools + 28, 61, 26));
    Add(window, kCmdWanSearch, "WAN", QRect(x, tools + 56, 60, 26));
    Add(window, kCmdAudioSetup, "Audio", QRect(x + 62, tools + 56, 60, 26));
    // Lamps.
    auto* linkLabel = new QLabel("Link", window);
    linkLabel->setGeometry(x + 126, tools + 56, 30, 12);
    auto* eventLabel = new QLabel("Event", window);
    eventLabel->setGeometry(x + 126, tools + 70, 34, 12);
    for (QLabel* l : {linkLabel, eventLabel})
        l->setStyleSheet("color: #b8c4d8; font: 7pt 'DejaVu Sans';");
    decorations_ << linkLabel << eventLabel;
    connectionLamp_ = Lamp(window, QRect(x + 171, tools + 56, 12, 12));
    eventLamp_ = Lamp(window, QRect(x + 171, tools + 70, 12, 12));
    decorations_ << connectionLamp_ << eventLamp_;
    // Turning both lamps off replaces the starting style from Lamp with the off look.
    SetConnectionLamp(false);
    SetEventLamp(false);
    // Applies visibility once so every widget made above starts in a state consistent with the
    // Live page.
    ShowPage(ViewMode::kLive);
}

void CommandPanel::ShowPage(ViewMode page) {
    page_ = page;
    ApplyVisibility();
}

void CommandPanel::ShowPtzSide(bool ptz) {
    ptzSide_ = ptz;
    ApplyVisibility();
}

CommandPanel::PageSet CommandPanel::ShownPages() const {
    // On Live exactly one side's bit is shown, so ordinary Live buttons and PTZ buttons never
    // appear together; any other page gives its own bit.
    if (page_ == ViewMode::kLive) return ptzSide_ ? kPtzPage : kLivePage;
    return PageBit(page_);
}

bool CommandPanel::OnShownPage(int control) const {
    // A control missing from pages_ reads as 0 and, like an explicit 0, shows on every page.
    const PageSet pages = pages_.value(control, 0);
    return pages == 0 || (pages & ShownPages()) != 0;
}

void CommandPanel::ApplyVisibility() {
    // Masking with 3 keeps the index within the four captions whatever the mode value.
    static const char* kCaptions[4] = {"LIVE", "PLAYBACK", "", "FILE PLAY"};
    const bool live = page_ == ViewMode::kLive;
    if (pageCaption_) {
        pageCaption_->setText(live && ptzSide_ ? QString("LIVE · PTZ")
                                               : kCaptions[static_cast<int>(page_) & 3]);
    }
    if (ptzTab_) {
        ptzTab_->setText(ptzSide_ ? "◂ Live" : "PTZ ▸");
        // The tab hides with the panel and on every page but Live.
        ptzTab_->setVisible(visible_ && live);
    }
    for (auto it = buttons_.begin(); it != buttons_.end(); ++it)
        it.value()->setVisible(visible_ && OnShownPage(it.key()));
    // Decorations ignore the page and follow only the panel's visibility.
    for (QWidget* w : decorations_)
        w->setVisible(visible_);
    for (const auto& [w, pages] : pageWidgets_)
        w->setVisible(visible_ && (pages & ShownPages()) != 0);
}

void CommandPanel::SetHighlighted(int control, bool on) {
    if (QToolButton* b = Button(control)) {
        // Made checkable first because setChecked has no effect on a button that is not checkable.
        b->setCheckable(true);
        b->setChecked(on);
    }
}

bool CommandPanel::IsHighlighted(int control) const {
    const QToolButton* b = Button(control);
    // False for an unknown control as well as for one not checked.
    return b && b->isChecked();
}

void CommandPanel::SetVisible(bool visible) {
    visible_ = visible;
    ApplyVisibility();
}

void CommandPanel::SetConnectionLamp(bool on) {
    // Green when the connection is up; the event lamp below lights orange-red.
    SetLamp(connectionLamp_, on, "#35d46a");
}
void CommandPanel::SetEventLamp(bool on) {
    SetLamp(eventLamp_, on, "#ff5a3c");
}

}  // namespace quenmar
