#pragma once

// dvrctl's stand-in for the viewer's window around the view modes (playback/view_modes.h), so
// that playback and event press the same transport buttons and send the same packets as the
// viewer: the link sends on the session's command connection, the screen prints what the
// window would show, and the window's timer (the 20 ms between the two packets of a frame
// step) is a list of deferred calls that dvrctl's loop runs when they are due.
//
// What it prints: "PB = A D S" for each playback control sent and "Send OnSendLiveStart!" for
// the live start, on `out`; the viewer's messages and send traces on `err`.
//
// Threads: dvrctl's main thread, like the viewer's window thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "media/frame_queue.h"
#include "net/dvr_sessions.h"
#include "playback/view_modes.h"

namespace dvrctl {

class PlaybackWindow : public quenmar::PlaybackLink, public quenmar::PlaybackScreen {
  public:
    using Clock = std::chrono::steady_clock;

    PlaybackWindow(quenmar::DvrSessions& sessions, quenmar::FrameQueuePool& pool, std::ostream& out,
                   std::ostream& err);

    // The channel mask the panes request when laid out; none: the DVR's own choice stands.
    void SetShownChannels(std::optional<std::uint32_t> mask) { m_shown = mask; }
    // Runs the deferred calls that are due.
    void RunDue();
    // Waits for the deferred calls still pending and runs them.
    void RunAll();
    // A message was shown or a send failed.
    bool failed() const { return m_failed; }

    // --- PlaybackLink ---
    bool IsConnected(int slot) const override;
    bool Send(int slot, const quenmar::PktHdr& pkt) override;
    quenmar::AccountRights Rights(int slot) const override;
    quenmar::ViewMode LoadMode(int slot) const override;
    void StoreMode(int slot, quenmar::ViewMode mode) override;

    // --- PlaybackScreen ---
    void ShowMessage(const std::string& text) override;
    void AddNoticeLine(const std::string&) override {}
    void ShowControls(quenmar::ViewMode) override {}
    void SetPlayButtonDown(bool) override {}
    void SetModeManagerDown(bool) override {}
    void RelayPanes(int slot) override;
    void ClearPanes(int slot) override;
    void SetCaptionsShown(bool) override {}
    bool FullScreen() const override { return false; }
    bool EmapShown(int) const override { return false; }
    void After(int ms, std::function<void()> work) override;

  private:
    struct Deferred {
        Clock::time_point due;
        std::function<void()> work;
    };

    quenmar::DvrSessions& m_sessions;
    quenmar::FrameQueuePool& m_pool;
    std::ostream& m_out;
    std::ostream& m_err;
    std::optional<std::uint32_t> m_shown;
    std::vector<Deferred> m_deferred;  // in the order they were asked for
    bool m_failed = false;
};

// Empties the frame queues (what they hold belongs to the mode being left).
void DropQueuedFrames(quenmar::FrameQueuePool& pool);

}  // namespace dvrctl
