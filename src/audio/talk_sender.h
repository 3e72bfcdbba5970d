#pragma once

// Talk-back: the microphone's frames, encoded and queued per DVR slot, and the thread that
// sends them to the current slot's DVR as talk-data packets (code 3, the byte count 48 in the
// u32 at 12, then the 48 encoded bytes, packet and block together on the command connection).
//
// A slot's queue holds at most 3 frames; a fourth drops the oldest, so a DVR that reads slowly
// costs at most 24 ms of delay instead of an ever longer one. The sender takes the head of
// the queue under the lock and sends it outside the lock, so the capture side never waits for
// the network and never frees a frame being sent. TALK_REQ_START and TALK_REQ_STOP go through
// the sender too, in the order asked and before any later frame: End() empties the queue and
// the stop follows the frame being sent, so nothing of a talk follows its stop on the wire,
// and a quick stop and start again reach the DVR in that order.
//
// Threads: Capture runs on the sound input's thread, Begin/End/counters on the controlling
// thread (window or dvrctl), the sender on its own thread (started by the constructor, joined
// by the destructor). The link is called on the sender thread only.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "audio/g726_codec.h"
#include "base/view_state.h"
#include "net/packet.h"

namespace quenmar {

inline constexpr std::size_t kTalkQueueFrames = 3;

// The talk-data packet header for a block of `length` bytes.
PktHdr MakeTalkDataPacket(std::uint32_t length);

// Where the talk goes: the slot's command connection.
class TalkLink {
  public:
    virtual ~TalkLink() = default;
    // The talk-data packet and its block; false when either failed.
    virtual bool SendTalkFrame(int slot, std::span<const std::uint8_t> frame) = 0;
    // TALK_REQ_START or TALK_REQ_STOP (repeat form).
    virtual bool SendTalkControl(int slot, std::uint32_t code) = 0;
};

struct TalkCounters {
    std::uint64_t captured = 0;  // frames encoded and queued
    std::uint64_t dropped = 0;   // frames the queue bound pushed out, or emptied by End
    std::uint64_t sent = 0;      // frames that went out whole
    std::uint64_t failed = 0;    // frames whose send failed (not sent again)
};

class TalkSender {
  public:
    // `currentSlot` is read on every pass (the sender serves the current slot only).
    // `sentCounter`, when given, counts each frame sent (the statistics line).
    TalkSender(TalkLink& link, std::function<int()> currentSlot,
               std::atomic<int>* sentCounter = nullptr);
    ~TalkSender();
    TalkSender(const TalkSender&) = delete;
    TalkSender& operator=(const TalkSender&) = delete;

    // Talk to `slot` starts: its queue accepts frames, the encoder starts from its reset state;
    // with `sendStart` the sender sends TALK_REQ_START before the first frame.
    void Begin(int slot, bool sendStart);
    // 128 samples from the microphone for `slot`: encoded and queued (ignored unless the slot
    // is talking).
    void Capture(int slot, std::span<const std::int16_t> pcm);
    // Talk to `slot` ends: its queue is emptied at once; with `sendStop` the sender sends
    // TALK_REQ_STOP once any frame it is sending has gone.
    void End(int slot, bool sendStop);
    bool Talking(int slot) const;

    // Waits until no frame is queued or being sent and no stop is pending (bounded).
    bool WaitIdle(std::chrono::milliseconds limit);
    TalkCounters counters() const;

  private:
    void Run();

    TalkLink& m_link;
    const std::function<int()> m_currentSlot;
    std::atomic<int>* const m_sentCounter;

    G726Encoder m_encoder;  // the capture thread (reset by Begin before capture starts)

    mutable std::mutex m_mutex;  // the talk lock
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::array<std::deque<CodedFrame>, kViewSlots> m_queues;
    std::array<bool, kViewSlots> m_talking{};
    struct Control {
        int slot;
        std::uint32_t code;
    };
    std::deque<Control> m_controls;  // sent in order, before any frame
    bool m_busy = false;             // the sender holds a frame or a stop outside the lock
    bool m_quit = false;
    TalkCounters m_counters;

    std::thread m_thread;
};

}  // namespace quenmar
