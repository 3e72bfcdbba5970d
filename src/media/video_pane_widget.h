#pragma once

// VideoPane: the window of one video pane. It paints the picture its PaneImage holds 1:1
// (opaque, no scaling: the decode threads have already converted it to the pane's size) and
// marks the selected pane with a border. Every paint that draws a picture is counted in the
// PaneImage's statistics (NotePainted). A left-button release inside the pane reports the
// pane (the selection); a double click reports the pane and the point.
//
// Threads: GUI thread only, except RequestRepaint, which any thread may call (through
// PaneImage::Present); it queues one repaint onto the GUI thread. The pane detaches itself from
// its PaneImage before it is destroyed, so no request reaches a deleted widget.

#include <QPoint>
#include <QWidget>

#include "media/pane_image.h"

namespace quenmar {

// The border of the selected pane (yellow).
inline constexpr int kSelectedBorderWidth = 2;

class VideoPane : public QWidget, public PaneSurface {
    Q_OBJECT

  public:
    explicit VideoPane(PaneImage& image, QWidget* parent = nullptr);
    ~VideoPane() override;

    PaneImage& image() { return image_; }
    int paneIndex() const { return image_.paneIndex(); }

    // The pane operations: convert a picture into the pane, ask for a repaint (at most one
    // pending), fill the pane with black.
    bool SetPicture(const I420View& picture) { return image_.SetPicture(picture); }
    void Present() { image_.Present(); }
    void Clear();

    // PaneSurface
    void RequestRepaint() override;
    void ShowPane(bool visible) override;
    void PlacePane(const PaneRect& rect) override;

  signals:
    void paneReleased(int paneIndex);
    void paneDoubleClicked(int paneIndex, QPoint position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    PaneImage& image_;
};

}  // namespace quenmar
