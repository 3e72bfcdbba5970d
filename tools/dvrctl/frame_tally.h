#pragma once

// Counts the frames the stream receive thread queues, per channel: dvrctl plays the decode
// threads' part and empties the frame queues, tallying frames, key and other frames and bytes.
//
// Threads: used by dvrctl's main thread only; the queues themselves are shared with the stream
// receive threads through their own locks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "media/frame_queue.h"

namespace dvrctl {

struct ChannelTally {
    std::uint64_t frames = 0;
    std::uint64_t iFrames = 0;
    std::uint64_t pFrames = 0;
    std::uint64_t bytes = 0;
};

class FrameTally {
  public:
    explicit FrameTally(quenmar::FrameQueuePool& pool);

    // Takes every queued frame out of the pool and counts it.
    void Drain();
    // The counts since the last Take, per queue 0..16; then starts over.
    std::array<ChannelTally, quenmar::kFrameQueueSlots> Take();

  private:
    quenmar::FrameQueuePool& m_pool;
    std::vector<std::uint8_t> m_buffer;
    std::array<ChannelTally, quenmar::kFrameQueueSlots> m_counts{};
};

// "CH01 frames  30 I   3 P  27 bytes   123456".
std::string FormatTallyLine(int channel, const ChannelTally& tally);

}  // namespace dvrctl
