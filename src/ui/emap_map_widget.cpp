/*
 * Shows a page's picture over the video area and reports left-button presses. The widget sits at
 * kCaptureArea, so painting subtracts the area's top-left from the window-based picture origin,
 * and a press adds it back before pressed is emitted. DefaultPicture draws a stand-alone grid
 * image for pages that have no chosen file, and ChooseEmapPicture wraps the BMP open dialog.
 */
#include "ui/emap_map_widget.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>

namespace quenmar {

EmapMapWidget::EmapMapWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("emapMap");
    setGeometry(kCaptureArea);
    // This is correct because paintEvent fills each exposed rectangle black before drawing, so Qt
    // need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

void EmapMapWidget::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void EmapMapWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (!picture_.isNull())
        painter.drawImage(kEmapPictureOrigin - kCaptureArea.topLeft(), picture_);
}

void EmapMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit pressed(event->position().toPoint() + kCaptureArea.topLeft());
    event->accept();
}

QImage EmapMapWidget::DefaultPicture(int page) {
    // As large as the area right of and below the picture's origin.
    const QSize size(kCaptureArea.right() + 1 - kEmapPictureOrigin.x(),
                     kCaptureArea.bottom() + 1 - kEmapPictureOrigin.y());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x1b, 0x24, 0x33));
    QPainter p(&image);
    p.setPen(QColor(0x2a, 0x36, 0x4a));
    // Grid lines are drawn every 40 pixels in both directions.
    for (int x = 0; x < size.width(); x += 40)
        p.drawLine(x, 0, x, size.height());
    for (int y = 0; y < size.height(); y += 40)
        p.drawLine(0, y, size.width(), y);
    p.setPen(QColor(0x8f, 0xa8, 0xcf));
    QFont font("DejaVu Sans");
    font.setPointSize(16);
    font.setBold(true);
    p.setFont(font);
    const QRect text(0, size.height() / 2 - 60, size.width(), 40);
    p.drawText(text, Qt::AlignCenter, QString("Site plan %1").arg(page));
    font.setPointSize(10);
    font.setBold(false);
    p.setFont(font);
    p.drawText(text.translated(0, 40), Qt::AlignCenter,
               "Load Background Image sets this page's picture; Move to Camera Point places "
               "the cameras.");
    return image;
}

std::optional<std::string> ChooseEmapPicture(QWidget* parent, const std::string& folder) {
    const QString chosen = QFileDialog::getOpenFileName(
        parent, QString(), QString::fromStdString(folder), "DVR Files (*.bmp)");
    // The dialog returns an empty text when cancelled, and that becomes nothing here.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

}  // namespace quenmar
