#pragma once

// The per-channel status the stream receive threads leave behind for the captions and the
// statistics.
//
// ReceiverStatus: written by the stream receive threads (each writes only its own slot's
// entries), read by the window thread for the captions.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "base/view_state.h"

namespace quenmar {

// A broken-down time: second, minute, hour, day of month, month 0..11, years since 1900,
// weekday, day of year, daylight-saving flag.
using KeyTime = std::array<int, 9>;

// The time shown for a key frame: nTime - 18000 seconds broken down as UTC. nullopt when the
// value cannot be broken down.
std::optional<KeyTime> BreakDownKeyTime(std::uint32_t nTime);

// A KeyTime shared between threads; the nine fields always change together.
class KeyTimeCell {
  public:
    void Set(const KeyTime& t);
    KeyTime Get() const;

  private:
    mutable std::mutex m_mutex;
    KeyTime m_time{};  // guarded by m_mutex
};

struct ReceiverStatus {
    ReceiverStatus() = default;
    ReceiverStatus(const ReceiverStatus&) = delete;
    ReceiverStatus& operator=(const ReceiverStatus&) = delete;

    // [slot][channel]: the latest frame's motion and sensor flags.
    std::array<std::array<std::atomic<int>, kStatusChannels>, kViewSlots> motionFlag{};
    std::array<std::array<std::atomic<int>, kStatusChannels>, kViewSlots> sensorFlag{};
    // [slot][channel]: P frames since the last I frame, and the most seen.
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> gopCount{};
    std::array<std::array<std::atomic<int>, 16>, kViewSlots> gopMax{};
    // The current DVR's last key frame time, and those of slots 0..2 in the multi-DVR view.
    KeyTimeCell lastKeyTime;
    std::array<KeyTimeCell, 3> lastKeyTimeOf;
    // [slot][channel]: video frames read whole off the media connection with a valid channel,
    // and how many of them went into a frame queue (the rest belong to no pane of the current
    // view). Statistics for diagnostics and benchmarks: counted with relaxed increments by the
    // slot's stream receive thread, readable by any thread at any time; never reset.
    std::array<std::array<std::atomic<std::uint64_t>, 16>, kViewSlots> framesReceived{};
    std::array<std::array<std::atomic<std::uint64_t>, 16>, kViewSlots> framesQueued{};
};

}  // namespace quenmar
