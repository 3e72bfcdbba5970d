// The whole live picture path in one process: dvrsim streams real MPEG-4 frames, a bare
// receiver puts them into the frame queues, the decode threads decode them into the panes of
// a VideoWall, the panes paint, and what they paint shows each channel's own colour.

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "dvrsim/sim_viewer.h"
#include "media/caption_board.h"
#include "media/decode_worker.h"
#include "media/display_layouts.h"
#include "media/video_wall_widget.h"
#include "qt_app.h"
#include "scene.h"

namespace quenmar {
namespace {

// Runs the event loop until `done` or the limit; returns done().
bool PumpUntil(const std::function<bool()>& done, int limitMs = 30000) {
    // Each round runs events for up to 10 ms, then sleeps 5 ms so the decode threads get time. The
    // final processEvents delivers events posted during the last round before done() is asked once
    // more.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QApplication::processEvents();
    return done();
}

struct Rgb {
    double r, g, b;
};

// Standard limited-range BT.601 YUV to RGB, clamped to 0..255. For example, y 16 with u = v = 128
// gives black (0, 0, 0), and y 235 gives 1.164 × 219 ≈ 254.9 on every channel.
Rgb ToRgb(dvrsim::YuvColor c) {
    const double y = 1.164 * (c.y - 16), u = c.u - 128.0, v = c.v - 128.0;
    auto clamp = [](double x) { return std::min(255.0, std::max(0.0, x)); };
    return {clamp(y + 1.596 * v), clamp(y - 0.392 * u - 0.813 * v), clamp(y + 2.017 * u)};
}

Rgb Mean(const QImage& image) {
    double r = 0, g = 0, b = 0;
    // Converted to RGB32 so pixel() returns plain red, green and blue values. The mean is taken
    // over every pixel.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
    }
    const double n = static_cast<double>(rgb.width()) * rgb.height();
    return {r / n, g / n, b / n};
}

// The channel whose colour is nearest the picture's mean colour.
int NearestChannel(const QImage& image) {
    const Rgb m = Mean(image);
    // Compares the mean colour with each of the 16 channel colours by Euclidean distance. Only a
    // strictly smaller distance replaces the best, so a tie keeps the lower channel. No distance
    // between 0..255 colours exceeds about 441.7, so the result is never -1.
    int best = -1;
    double bestDistance = 1e9;
    for (int c = 0; c < 16; ++c) {
        const Rgb k = ToRgb(dvrsim::ChannelColor(c));
        const double d = std::hypot(m.r - k.r, m.g - k.g, m.b - k.b);
        if (d < bestDistance) bestDistance = d, best = c;
    }
    return best;
}

class ViewerRequester : public ChannelRequester {
  public:
    explicit ViewerRequester(dvrsim::test::SimViewer& viewer) : viewer_(viewer) {}
    // Forwards the display layer's channel mask straight to the viewer, and ignores the slot
    // argument.
    bool SendChannelMask(int, std::uint16_t mask) override { return viewer_.SendMask(mask); }

  private:
    dvrsim::test::SimViewer& viewer_;
};

class OnlineSlot : public SlotStatusSource {
  public:
    // Only slot 0 is connected. Every slot reports four channels, view mode 0 and no disconnect
    // request.
    bool IsConnected(int slot) const override { return slot == 0; }
    bool DisconnectRequested(int) const override { return false; }
    int ViewModeOf(int) const override { return 0; }
    int ChannelCount(int) const override { return 4; }
};

TEST(VideoPaneGuiTest, StreamedChannelsPaintTheirOwnColours) {
    test::EnsureQtApp();
    dvrsim::SimOptions options = dvrsim::test::SmallSimOptions(4);
    options.width = 352;
    options.height = 240;
    options.vol = dvrsim::VolMode::kNone;  // bare pictures: the stream header goes in front
    dvrsim::DvrSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    dvrsim::test::SimViewer viewer(sim);
    ASSERT_TRUE(viewer.LogIn());
    ASSERT_TRUE(viewer.StartLive());

    FrameQueuePool queues;
    // One frame queue per slot, each created with the startup buffer count.
    for (int j = 0; j < kFrameQueueSlots; ++j)
        queues.Create(j, kFrameQueueBuffersAtStartup);
    DecoderPool decoders;
    ASSERT_TRUE(decoders.Create());
    ViewState view;
    ReceiverStatus status;
    DisplayState display;
    PaneBank panes;
    OnlineSlot slotStatus;
    ViewerRequester requester(viewer);
    CaptionBoard captions;
    CaptionDrawer drawer(view, status, display, slotStatus, captions);
    DisplayLayouts layouts(view, display, panes, queues, requester, slotStatus, &captions);

    VideoWall wall(panes, captions, &layouts);
    wall.resize(1024, 768);
    // The layouts are given the wall's own 1024×768 size before it is shown, so pane sizes match
    // what gets grabbed.
    layouts.LayoutPanes(1024, 768);
    wall.show();
    layouts.ChangeDisplayMode(kSplit4);

    DecodeContext ctx;
    ctx.queues = &queues;
    ctx.decoders = &decoders;
    ctx.view = &view;
    ctx.display = &display;
    ctx.panes = &panes;
    ctx.slotStatus = &slotStatus;
    ctx.captions = &drawer;
    DecodeThreads threads(ctx);
    ASSERT_TRUE(threads.Start());

    // The receive side: a frame goes into the queue of its channel, marked with slot 0.
    std::atomic<bool> stop{false};
    // Feeds the frame queues the way a receiver would. Failed reads and empty payloads are
    // skipped, frames for channel 16 or above are dropped, and the motion flag is cleared before
    // each frame is queued.
    std::thread receiver([&] {
        PktHdr pkt;
        VideoHeader header;
        std::vector<std::uint8_t> payload;
        while (!stop.load()) {
            if (!viewer.ReadMedia(&pkt, &header, &payload) || payload.empty()) continue;
            if (header.nChannel >= 16) continue;
            header.bMotion = 0;
            queues.Put(static_cast<int>(header.nChannel), payload, header);
        }
    });

    auto converted = [&](int layout, int pane, std::uint64_t atLeast) {
        return panes.pane(layout, pane)->picturesConverted() >= atLeast;
    };
    // Waits until each of the four panes has converted at least five pictures.
    const bool allFour = PumpUntil([&] {
        for (int c = 0; c < 4; ++c) {
            if (!converted(kSplit4, c, 5)) return false;
        }
        return true;
    });
    EXPECT_TRUE(allFour);
    for (int c = 0; c < 4; ++c) {
        const QImage shot = wall.pane(kSplit4, c)->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(406, 280)) << c;
        // Drops a 10-pixel margin on every side (406 − 20 = 386, 280 − 20 = 260), so the pane's
        // edges do not pull the mean colour.
        EXPECT_EQ(NearestChannel(shot.copy(10, 10, 386, 260)), c) << "pane " << c;
    }
    // The selected pane's caption (the audio channel's) is green on black above pane 0.
    const QImage wallShot = wall.grab().toImage();
    wallShot.save("/tmp/quenmar_wall_4.png");
    int green = 0;
    // Counts strongly green pixels in the caption band (x 18..199, y 20..32). More than 20 of them
    // passes.
    for (int y = 20; y < 33; ++y) {
        for (int x = 18; x < 200; ++x) {
            const QRgb p = wallShot.pixel(x, y);
            if (qGreen(p) > 150 && qRed(p) < 80 && qBlue(p) < 80) ++green;
        }
    }
    EXPECT_GT(green, 20);

    // A double click on pane 2 shows channel 2 alone.
    QWidget* pane2 = wall.pane(kSplit4, 2);
    const QPointF at(50, 50);
    QMouseEvent press(QEvent::MouseButtonPress, at, pane2->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, pane2->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // Both events are sent synchronously, so the switch to one pane showing channel 2 is visible
    // right after the calls.
    QApplication::sendEvent(pane2, &press);
    QApplication::sendEvent(pane2, &dbl);
    EXPECT_EQ(display.splitMode[0].load(), kSplit1);
    EXPECT_EQ(display.singleChannel.load(), 2);
    EXPECT_TRUE(PumpUntil([&] { return converted(kSplit1, 0, 5); }));
    const QImage single = wall.pane(kSplit1, 0)->grab().toImage();
    EXPECT_EQ(single.size(), QSize(614, 435));
    // The same 10-pixel margin: 614 − 20 = 594 and 435 − 20 = 415.
    EXPECT_EQ(NearestChannel(single.copy(10, 10, 594, 415)), 2);
    wall.grab().toImage().save("/tmp/quenmar_wall_1.png");

    // The receiver stops feeding the queues and is joined before the decode threads stop, then the
    // simulator stops last.
    stop.store(true);
    receiver.join();
    threads.Stop();
    sim.Stop();
}

}  // namespace
}  // namespace quenmar
