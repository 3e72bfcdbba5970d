/*
 * Encodes microphone frames per view slot and hands them to one sender thread, which writes them,
 * along with queued start and stop controls, through a TalkLink. Begin, Capture and End change the
 * queues and talking flags under one mutex and wake the sender. Run always serves a pending
 * control first; otherwise it takes the head of the current slot's queue. It makes the network
 * call with the lock released. m_busy and m_idle let WaitIdle tell when nothing is queued or in
 * flight.
 */
#include "audio/talk_sender.h"

#include "base/log.h"

namespace quenmar {
namespace {

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kViewSlots;
}

}  // namespace

PktHdr MakeTalkDataPacket(std::uint32_t length) {
    PktHdr pkt = MakePacket(CMD_TALK_DATA);
    SetU32(pkt, kPktParamOffset, length);
    return pkt;
}

TalkSender::TalkSender(TalkLink& link, std::function<int()> currentSlot,
                       std::atomic<int>* sentCounter)
    : m_link(link), m_currentSlot(std::move(currentSlot)), m_sentCounter(sentCounter) {
    m_thread = std::thread([this] { Run(); });
}

TalkSender::~TalkSender() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // The quit flag is set under the lock, so Run cannot miss it between checking its predicate
    // and sleeping; join waits for any send in flight to return.
    m_thread.join();
}

void TalkSender::Begin(int slot, bool sendStart) {
    if (!ValidSlot(slot)) return;
    // Reset outside the lock: the encoder belongs to the capture thread, and Begin comes before
    // that thread captures for the slot.
    m_encoder.Reset();
    {
        std::lock_guard lock(m_mutex);
        const auto s = static_cast<std::size_t>(slot);
        m_queues[s].clear();
        m_talking[s] = true;
        if (sendStart) m_controls.push_back({slot, TALK_REQ_START});
    }
    m_wake.notify_all();
}

void TalkSender::Capture(int slot, std::span<const std::int16_t> pcm) {
    if (!ValidSlot(slot) || pcm.size() != kAudioFrameSamples) return;
    {
        std::lock_guard lock(m_mutex);
        if (!m_talking[static_cast<std::size_t>(slot)]) return;
    }
    // Encoding happens unlocked so the sender and the controlling thread are not held up; the flag
    // is checked again afterwards because End may run meanwhile.
    const CodedFrame coded = m_encoder.EncodeFrame(
        std::span<const std::int16_t, kAudioFrameSamples>(pcm.data(), kAudioFrameSamples));
    {
        std::lock_guard lock(m_mutex);
        const auto s = static_cast<std::size_t>(slot);
        if (!m_talking[s]) return;  // ended while encoding
        m_queues[s].push_back(coded);
        ++m_counters.captured;
        // Example: with 3 frames queued, a fourth makes the size 4, which exceeds
        // kTalkQueueFrames, so the oldest is dropped and counted.
        while (m_queues[s].size() > kTalkQueueFrames) {
            m_queues[s].pop_front();
            ++m_counters.dropped;
        }
    }
    m_wake.notify_all();
}

void TalkSender::End(int slot, bool sendStop) {
    if (!ValidSlot(slot)) return;
    {
        std::lock_guard lock(m_mutex);
        const auto s = static_cast<std::size_t>(slot);
        // Frames still queued count as dropped; a frame the sender has already popped still goes
        // out, and the stop follows it.
        m_counters.dropped += m_queues[s].size();
        m_queues[s].clear();
        m_talking[s] = false;
        if (sendStop) m_controls.push_back({slot, TALK_REQ_STOP});
    }
    m_wake.notify_all();
}

bool TalkSender::Talking(int slot) const {
    if (!ValidSlot(slot)) return false;
    std::lock_guard lock(m_mutex);
    return m_talking[static_cast<std::size_t>(slot)];
}

bool TalkSender::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] {
        if (m_busy || !m_controls.empty()) return false;
        for (const auto& queue : m_queues) {
            if (!queue.empty()) return false;
        }
        return true;
    });
}

TalkCounters TalkSender::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

void TalkSender::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        int frameSlot = -1;
        CodedFrame frame{};
        m_wake.wait(lock, [&] {
            if (m_quit || !m_controls.empty()) return true;
            // Re-read on every wake, so frames of a slot that is not current stay queued until
            // that slot becomes current or End clears them.
            const int current = m_currentSlot();
            if (ValidSlot(current) && !m_queues[static_cast<std::size_t>(current)].empty()) {
                frameSlot = current;
                return true;
            }
            return false;
        });
        if (m_quit) return;
        if (!m_controls.empty()) {
            const Control control = m_controls.front();
            m_controls.pop_front();
            m_busy = true;
            lock.unlock();
            if (!m_link.SendTalkControl(control.slot, control.code)) {
                WriteLog("Error Send %s %d", CommandName(control.code), control.slot);
            }
            lock.lock();
        } else {
            auto& queue = m_queues[static_cast<std::size_t>(frameSlot)];
            frame = queue.front();
            queue.pop_front();
            m_busy = true;
            lock.unlock();
            const bool ok = m_link.SendTalkFrame(frameSlot, frame);
            lock.lock();
            if (ok) {
                ++m_counters.sent;
                if (m_sentCounter) m_sentCounter->fetch_add(1);
            } else {
                ++m_counters.failed;
            }
        }
        m_busy = false;
        m_idle.notify_all();
    }
}

}  // namespace quenmar
