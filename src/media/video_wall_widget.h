#pragma once

// VideoWall: the video area of the main window. It holds the VideoPane windows of all six
// layouts (87 panes; each shows or hides itself as its PaneImage says), paints a black
// background and the captions of the CaptionBoard above the panes, and passes the panes'
// clicks on to the layout code.
//
// Coordinates: the pane and caption positions are client coordinates of the main window, so
// the wall is placed at the client area's origin and covers it.
//
// Threads: GUI thread only. The board's repaint request (any thread) queues one repaint of
// the caption rows onto the GUI thread; the wall detaches from the board before it goes.

#include <QRegion>
#include <QWidget>
#include <array>
#include <vector>

#include "media/caption_board.h"
#include "media/display_layouts.h"
#include "media/pane_image.h"
#include "media/video_pane_widget.h"

namespace quenmar {

class VideoWall : public QWidget {
    Q_OBJECT

  public:
    // `layouts` may be null; then clicks are only signalled.
    VideoWall(PaneBank& panes, CaptionBoard& captions, DisplayLayouts* layouts,
              QWidget* parent = nullptr);
    ~VideoWall() override;

    VideoPane* pane(int layout, int index);
    // The font the captions are drawn with: Arial 8.1 pt, or the closest sans font.
    static QFont CaptionFont();

  signals:
    void paneReleased(int paneIndex);
    void paneDoubleClicked(int paneIndex, QPoint position);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void CaptionsChanged();

    CaptionBoard& captions_;
    DisplayLayouts* layouts_;
    std::array<std::vector<VideoPane*>, kLayoutCount> panes_;
    QRegion captionRegion_;  // where captions were last drawn
};

}  // namespace quenmar
