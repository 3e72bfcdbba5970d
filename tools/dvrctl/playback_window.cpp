/*
 * Acts as the window ViewModes drives, with a DVR session slot behind it: it sends commands, reads
 * account rights and view mode from the slot, and relays the shown channels. Stderr stands in for
 * the window's message box, and a list of deferred calls stands in for its timers. Any failed send
 * or shown message sets m_failed, which the callers check after pressing buttons. Deferred work
 * runs only when the main thread calls RunDue or RunAll.
 */
#include "playback_window.h"

#include <thread>

#include "frame_tally.h"
#include "net/dvr_slot.h"
#include "net/packet.h"

namespace dvrctl {
namespace {

bool ValidSlot(int slot) {
    return slot >= 0 && slot < quenmar::kDvrSlots;
}

// The viewer's trace of a failed send of `code`.
const char* SendFailureText(std::uint32_t code) {
    // Any code other than the three listed gets the live-logout text.
    switch (code) {
        case quenmar::PB_REQ_CONTROL:
            return "Error Send PB_REQ_LIST";
        case quenmar::PB_ACK_LOGOUT:
            return "Error Send PB_ACK_LOGOUT";
        case quenmar::CONTROL_CMD:
            return "Error Send CONTROL_CMD";
        default:
            return "Error Send LIVE_ACK_LOGOUT";
    }
}

}  // namespace

void DropQueuedFrames(quenmar::FrameQueuePool& pool) {
    FrameTally discard(pool);
    discard.Drain();
}

PlaybackWindow::PlaybackWindow(quenmar::DvrSessions& sessions, quenmar::FrameQueuePool& pool,
                               std::ostream& out, std::ostream& err)
    : m_sessions(sessions), m_pool(pool), m_out(out), m_err(err) {}

// The due calls are moved out before any of them runs, so work a call queues lands in the new list
// and waits for the next turn.
void PlaybackWindow::RunDue() {
    // A call may ask for another; those wait for the next turn.
    const Clock::time_point now = Clock::now();
    std::vector<Deferred> due;
    std::vector<Deferred> later;
    for (Deferred& d : m_deferred)
        (d.due <= now ? due : later).push_back(std::move(d));
    m_deferred = std::move(later);
    for (Deferred& d : due)
        d.work();
}

void PlaybackWindow::RunAll() {
    while (!m_deferred.empty()) {
        // The loop sleeps until the first queued item's time, then runs everything due; work
        // queued meanwhile keeps it going until the list is empty.
        std::this_thread::sleep_until(m_deferred.front().due);
        RunDue();
    }
}

bool PlaybackWindow::IsConnected(int slot) const {
    return ValidSlot(slot) && m_sessions.Slot(slot).glBConnect.load() != 0;
}

bool PlaybackWindow::Send(int slot, const quenmar::PktHdr& pkt) {
    const std::uint32_t code = pkt.idxCmd();
    if (!ValidSlot(slot) || !m_sessions.SendCommand(slot, pkt)) {
        m_err << SendFailureText(code) << "\n";
        m_failed = true;
        return false;
    }
    if (code == quenmar::PB_REQ_CONTROL) {
        // Prints the three big-endian 16-bit fields at byte offsets 12, 14 and 16 of the control
        // packet.
        m_out << "PB = " << quenmar::GetU16BE(pkt, 12) << " " << quenmar::GetU16BE(pkt, 14) << " "
              << quenmar::GetU16BE(pkt, 16) << "\n";
    } else if (code == quenmar::LIVE_REQ_START) {
        m_out << "Send OnSendLiveStart!\n";
    }
    return true;
}

quenmar::AccountRights PlaybackWindow::Rights(int slot) const {
    quenmar::AccountRights rights;
    if (!ValidSlot(slot)) return rights;
    const quenmar::DvrSlot& s = m_sessions.Slot(slot);
    rights.level = s.m_nUserLevel.load();
    rights.RemoteControl = s.RemoteControl.load();
    rights.PlayBack = s.PlayBack.load();
    rights.Backup = s.Backup.load();
    rights.fourthRight = s.FourthRight.load();
    return rights;
}

quenmar::ViewMode PlaybackWindow::LoadMode(int slot) const {
    // An invalid slot reads as live view, and StoreMode ignores it.
    if (!ValidSlot(slot)) return quenmar::ViewMode::kLive;
    return static_cast<quenmar::ViewMode>(m_sessions.Slot(slot).ViewMode.load());
}

void PlaybackWindow::StoreMode(int slot, quenmar::ViewMode mode) {
    if (ValidSlot(slot)) m_sessions.Slot(slot).ViewMode.store(static_cast<int>(mode));
}

void PlaybackWindow::ShowMessage(const std::string& text) {
    m_err << text << "\n";
    m_failed = true;
}

void PlaybackWindow::RelayPanes(int slot) {
    // Nothing is sent without shown channels or a connection, and neither case counts as a
    // failure.
    if (m_shown && IsConnected(slot) && !m_sessions.RequestChannels(slot, *m_shown)) {
        m_err << SendFailureText(quenmar::CONTROL_CMD) << "\n";
        m_failed = true;
    }
}

// Every channel's queued frames are dropped, whatever the slot.
void PlaybackWindow::ClearPanes(int) {
    DropQueuedFrames(m_pool);
}

// The delay is measured from now; the work runs at the first RunDue or RunAll call after that
// time.
void PlaybackWindow::After(int ms, std::function<void()> work) {
    m_deferred.push_back({Clock::now() + std::chrono::milliseconds(ms), std::move(work)});
}

}  // namespace dvrctl
