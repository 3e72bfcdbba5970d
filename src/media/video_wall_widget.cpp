/*
 * Builds one VideoPane child for every pane of every layout from the PaneBank, paints the black
 * background with the CaptionBoard's captions, and forwards pane clicks. Any thread may ask for a
 * caption repaint; the request is queued onto the GUI thread, where CaptionsChanged works out
 * which area to repaint. paintEvent draws captions from a fresh snapshot of the board and adds
 * what it drew to the remembered caption region.
 */
#include "media/video_wall_widget.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

namespace quenmar {

namespace {

QColor ToQColor(CaptionRgb rgb) {
    return QColor(rgb.r, rgb.g, rgb.b);
}

// The caption box's width is the advance of the text in the caption font and its height is the
// font's line height, measured from the caption's origin.
QRect CaptionRect(const Caption& caption, const QFontMetrics& metrics) {
    const QString text = QString::fromStdString(caption.text);
    return QRect(caption.origin.x, caption.origin.y, metrics.horizontalAdvance(text),
                 metrics.height());
}

}  // namespace

VideoWall::VideoWall(PaneBank& panes, CaptionBoard& captions, DisplayLayouts* layouts,
                     QWidget* parent)
    : QWidget(parent), captions_(captions), layouts_(layouts) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        for (int i = 0; i < PanesIn(layout); ++i) {
            // Each pane wraps the PaneImage with the same layout and index in the bank.
            auto* pane = new VideoPane(*panes.pane(layout, i), this);
            // Signal-to-signal connections re-emit each pane's clicks as the wall's own signals,
            // so listeners connect once to the wall.
            connect(pane, &VideoPane::paneReleased, this, &VideoWall::paneReleased);
            connect(pane, &VideoPane::paneDoubleClicked, this, &VideoWall::paneDoubleClicked);
            panes_[static_cast<std::size_t>(layout)].push_back(pane);
        }
    }
    if (layouts_ != nullptr) {
        connect(this, &VideoWall::paneReleased, this, [this](int i) { layouts_->SelectPane(i); });
        connect(this, &VideoWall::paneDoubleClicked, this,
                [this](int i, QPoint) { layouts_->PaneDoubleClick(i); });
    }
    // The board may call this from any thread; the queued invocation moves the work onto the GUI
    // thread and ties it to this widget's lifetime.
    captions_.SetRepaintRequest([this] {
        QMetaObject::invokeMethod(
            this, [this] { CaptionsChanged(); }, Qt::QueuedConnection);
    });
}

VideoWall::~VideoWall() {
    captions_.SetRepaintRequest({});
}

VideoPane* VideoWall::pane(int layout, int index) {
    // Indexes outside the layout's pane count give null.
    if (index < 0 || index >= PanesIn(layout)) return nullptr;
    return panes_[static_cast<std::size_t>(layout)][static_cast<std::size_t>(index)];
}

QFont VideoWall::CaptionFont() {
    QFont font(QString::fromLatin1(kCaptionFontFamily));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kCaptionFontPointSize);
    return font;
}

void VideoWall::CaptionsChanged() {
    captions_.RepaintDelivered();
    const QFontMetrics metrics(CaptionFont());
    // Repainting the union of the old and new regions wipes captions that moved or vanished along
    // with drawing the new ones.
    QRegion now;
    for (const Caption& caption : captions_.Snapshot())
        now += CaptionRect(caption, metrics);
    update(captionRegion_ + now);
    captionRegion_ = now;
}

void VideoWall::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the damaged rectangle is blackened; the opaque attribute tells Qt the wall paints
    // everything itself.
    painter.fillRect(event->rect(), Qt::black);
    const QFont font = CaptionFont();
    painter.setFont(font);
    const QFontMetrics metrics(font);
    QRegion drawn;
    for (const Caption& caption : captions_.Snapshot()) {
        const QRect box = CaptionRect(caption, metrics);
        painter.fillRect(box, ToQColor(kCaptionBackgroundRgb));
        painter.setPen(ToQColor(RgbOf(caption.colour)));
        painter.drawText(QPoint(caption.origin.x, caption.origin.y + metrics.ascent()),
                         QString::fromStdString(caption.text));
        drawn += box;
    }
    // Added to, not replaced, since a partial paint may draw only some of the captions.
    captionRegion_ += drawn;
}

}  // namespace quenmar
