/*
 * Wraps one PaneImage in a Qt widget: the widget registers itself as the image's surface, paints
 * the image's front picture unscaled at the top left, and turns left-button clicks into signals
 * carrying the pane index. Decode threads fill the PaneImage and call Present, which reaches
 * RequestRepaint; that posts a repaint to the GUI thread, where paintEvent reads the front buffer.
 * The widget's geometry and visibility follow the PaneImage through PlacePane and ShowPane.
 */
#include "media/video_pane_widget.h"

#include <QImage>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

namespace quenmar {

VideoPane::VideoPane(PaneImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Geometry and visibility are taken from the image before the widget registers as its surface,
    // so the first request it receives finds the widget already placed.
    PlacePane(image_.geometry());
    setVisible(image_.visible());
    image_.SetSurface(this);
}

VideoPane::~VideoPane() {
    // After this no repaint request reaches the widget; repaints already queued are dropped by Qt
    // along with the widget they target.
    image_.SetSurface(nullptr);
}

void VideoPane::Clear() {
    image_.Clear();
    image_.Present();
}

void VideoPane::RequestRepaint() {
    // Runs on whichever thread presented; the queued call with `this` as context makes the lambda
    // run later on the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reports the request as delivered before scheduling the paint, so a Present made
            // after this point can ask again.
            image_.RepaintDelivered();
            update();
        },
        Qt::QueuedConnection);
}

void VideoPane::ShowPane(bool visible) {
    setVisible(visible);
}

void VideoPane::PlacePane(const PaneRect& rect) {
    setGeometry(rect.x, rect.y, std::max(0, rect.width), std::max(0, rect.height));
}

void VideoPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    int shownWidth = 0, shownHeight = 0;
    image_.ReadFront([&](const std::uint32_t* pixels, int w, int h, int strideBytes) {
        if (w <= 0 || h <= 0) return;
        // The QImage wraps the front buffer in place, so the drawing happens inside the callback
        // while ReadFront gives access to it.
        const QImage picture(reinterpret_cast<const uchar*>(pixels), w, h, strideBytes,
                             QImage::Format_RGB32);
        painter.drawImage(0, 0, picture);
        shownWidth = w;
        shownHeight = h;
    });
    if (shownWidth > 0) image_.NotePainted();
    // Right after a resize the picture may not yet have the pane's size: the rest is black.
    if (shownWidth < width())
        painter.fillRect(shownWidth, 0, width() - shownWidth, height(), Qt::black);
    // The bottom strip stops at the picture's width because the right strip already covers the
    // full height; for example, a 160x120 picture in a 320x240 pane gets a 160x240 strip on the
    // right and a 160x120 strip below.
    if (shownHeight < height()) {
        painter.fillRect(0, shownHeight, std::min(shownWidth, width()), height() - shownHeight,
                         Qt::black);
    }
    if (image_.selected()) {
        QPen pen(QColor(255, 255, 0));
        pen.setWidth(kSelectedBorderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Insetting by half the pen width keeps the whole 2-pixel stroke inside the pane.
        const int half = kSelectedBorderWidth / 2;
        painter.drawRect(rect().adjusted(half, half, -half, -half));
    }
}

void VideoPane::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the pane (a press dragged out of it) selects nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit paneReleased(image_.paneIndex());
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoPane::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit paneDoubleClicked(image_.paneIndex(), event->position().toPoint());
    }
    QWidget::mouseDoubleClickEvent(event);
}

}  // namespace quenmar
