#pragma once

// The E-map's picture: a widget over the video area that paints a page's background picture
// unscaled with its top-left corner at window point (18, 20), cut to the video area, and
// reports left-button presses in window coordinates (the move mode places icons with them).
// It sits below the video panes, so a channel chosen from the map plays above it.
//
// Also the program's own picture for a page no file was chosen for.
//
// Threads: GUI thread only.

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/capture_qt.h"

namespace quenmar {

// Where a map's picture starts; the map covers the video area (kCaptureArea).
inline constexpr QPoint kEmapPictureOrigin{18, 20};

// "Load Background Image"'s file dialog: a BMP file chosen from `folder`, or nothing.
std::optional<std::string> ChooseEmapPicture(QWidget* parent, const std::string& folder);

class EmapMapWidget : public QWidget {
    Q_OBJECT
  public:
    // `parent` must be placed at the window's client origin (the video wall is).
    explicit EmapMapWidget(QWidget* parent);

    void SetPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }

    // The program's picture for page 1..3: a plain plan grid that says how to set one.
    static QImage DefaultPicture(int page);

  signals:
    void pressed(QPoint windowPoint);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace quenmar
