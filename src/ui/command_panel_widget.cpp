#include "ui/command_panel_widget.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "ui/commands.h"

namespace quenmar {
namespace {

constexpr int kColumnX = 835;
constexpr int kColumnWidth = 185;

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
            p.drawArc(QRectF(3, 4, 12, 12), 120 * 16, 300 * 16);
            p.drawLine(QPointF(9, 2), QPointF(9, 9));
            break;
        case kCmdWinMin:
            p.drawLine(QPointF(4, 13), QPointF(14, 13));
            break;
        case kCmdMaxScreen:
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

QWidget* Lamp(QWidget* window, const QRect& r) {
    auto* lamp = new QWidget(window);
    lamp->setGeometry(r);
    lamp->setStyleSheet("background: #3a1f1f; border: 1px solid #6b3d3d; border-radius: 6px;");
    return lamp;
}

void SetLamp(QWidget* lamp, bool on, const char* onColour) {
    if (!lamp) return;
    lamp->setStyleSheet(
        on ? QString("background: %1; border: 1px solid white; border-radius: 6px;").arg(onColour)
           : QString("background: #2a2f3a; border: 1px solid #4a5060; border-radius: 6px;"));
}

}  // namespace

QToolButton* CommandPanel::Add(QWidget* window, int control, const QString& text,
                               const QRect& geometry, const QIcon& icon) {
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
    return b;
}

CommandPanel::CommandPanel(QWidget* window) : QObject(window) {
    const int x = kColumnX;
    // Window row.
    auto* title = new QLabel("QUENMAR", window);
    title->setGeometry(x, 8, 94, 24);
    title->setStyleSheet("color: #9fc0ff; font: 700 10pt 'DejaVu Sans'; letter-spacing: 1px;");
    decorations_ << title;
    Add(window, kCmdMaxScreen, "", QRect(x + 95, 6, 28, 28), GlyphIcon(kCmdMaxScreen));
    Add(window, kCmdWinMin, "", QRect(x + 126, 6, 28, 28), GlyphIcon(kCmdWinMin));
    Add(window, kCmdExit, "", QRect(x + 157, 6, 28, 28), GlyphIcon(kCmdExit));
    // Connection row.
    Add(window, kCmdConnect, "Connect", QRect(x, 44, 88, 36));
    Add(window, kCmdDisconnect, "Disconnect", QRect(x + 94, 44, 91, 36));
    // The channel tree sits at y 90..320. DVR selectors and groups below it.
    for (int s = 0; s < 5; ++s) {
        auto* b = Add(window, kCmdSelectDvr1 + s, QString("D%1").arg(s + 1),
                      QRect(x + s * 37, 328, 35, 26));
        b->setCheckable(false);
    }
    const int groups[3] = {kCmdGroup1, kCmdGroup2, kCmdGroup3};
    for (int g = 0; g < 3; ++g)
        Add(window, groups[g], QString("Group %1").arg(g + 1), QRect(x + g * 62, 358, 60, 24));
    // Splits.
    const std::pair<int, const char*> splits[6] = {{kCmdSplit1, "1"},   {kCmdSplit4, "4"},
                                                   {kCmdSplit8, "8"},   {kCmdSplit9, "9"},
                                                   {kCmdSplit16, "16"}, {kCmdSplit49, "49"}};
    const int modes[6] = {0, 1, 4, 2, 3, 5};
    for (int i = 0; i < 6; ++i) {
        Add(window, splits[i].first, splits[i].second,
            QRect(x + (i % 3) * 62, 392 + (i / 3) * 32, 60, 30), SplitIcon(modes[i]));
    }
    // Channels 1..16.
    for (int c = 0; c < 16; ++c) {
        Add(window, kChannelControls[c], QString::number(c + 1),
            QRect(x + (c % 4) * 47, 462 + (c / 4) * 30, 44, 27));
    }
    // Display and tools.
    Add(window, kCmdOsd, "OSD", QRect(x, 590, 60, 28));
    Add(window, kCmdWatermark, "Mark", QRect(x + 62, 590, 60, 28));
    Add(window, kCmdSetup, "Setup", QRect(x + 124, 590, 61, 28));
    Add(window, kCmdConnectedUsers, "Users", QRect(x, 622, 90, 28));
    for (int id : {kCmdOsd, kCmdWatermark})
        buttons_[id]->setCheckable(true);
    // Lamps.
    auto* linkLabel = new QLabel("Link", window);
    linkLabel->setGeometry(x + 100, 626, 30, 20);
    auto* eventLabel = new QLabel("Event", window);
    eventLabel->setGeometry(x + 140, 626, 34, 20);
    for (QLabel* l : {linkLabel, eventLabel})
        l->setStyleSheet("color: #b8c4d8; font: 8pt 'DejaVu Sans';");
    decorations_ << linkLabel << eventLabel;
    connectionLamp_ = Lamp(window, QRect(x + 122, 630, 12, 12));
    eventLamp_ = Lamp(window, QRect(x + 172, 630, 12, 12));
    decorations_ << connectionLamp_ << eventLamp_;
    SetConnectionLamp(false);
    SetEventLamp(false);
}

void CommandPanel::SetHighlighted(int control, bool on) {
    if (QToolButton* b = Button(control)) {
        b->setCheckable(true);
        b->setChecked(on);
    }
}

bool CommandPanel::IsHighlighted(int control) const {
    const QToolButton* b = Button(control);
    return b && b->isChecked();
}

void CommandPanel::SetVisible(bool visible) {
    for (QToolButton* b : buttons_)
        b->setVisible(visible);
    for (QWidget* w : decorations_)
        w->setVisible(visible);
}

void CommandPanel::SetConnectionLamp(bool on) {
    SetLamp(connectionLamp_, on, "#35d46a");
}
void CommandPanel::SetEventLamp(bool on) {
    SetLamp(eventLamp_, on, "#ff5a3c");
}

}  // namespace quenmar
