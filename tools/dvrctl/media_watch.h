#pragma once

// Tells when a DVR's media connection has gone: the stream receive thread reads nothing more
// from a media connection its peer has closed, but it does not end the session (only the
// command connection's loss does), so dvrctl watches the frames of the channels it records
// instead. Frames that came and then stopped for `silenceMs` mean the media connection is
// lost; channels that never sent anything (a channel the DVR does not have) are no sign of it.
//
// Threads: dvrctl's main thread; the counters it reads are the receive threads' atomics.

#include <chrono>
#include <cstdint>

#include "media/receiver_status.h"

namespace dvrctl {

class MediaWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Watches slot `slot`'s channels of `mask` from `now` on.
    MediaWatch(const quenmar::ReceiverStatus& status, int slot, std::uint32_t mask, int silenceMs,
               Clock::time_point now);

    // True once frames have come since the start and then none for silenceMs.
    bool Lost(Clock::time_point now);

  private:
    std::uint64_t Received() const;

    const quenmar::ReceiverStatus& m_status;
    const int m_slot;
    const std::uint32_t m_mask;
    const std::chrono::milliseconds m_silence;
    std::uint64_t m_last = 0;
    bool m_flowing = false;
    Clock::time_point m_lastChange;
};

}  // namespace dvrctl
