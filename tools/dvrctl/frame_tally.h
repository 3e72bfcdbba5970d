#pragma once

// Counts the frames the stream receive thread queues, per channel: dvrctl plays the decode
// threads' part and empties the frame queues, tallying frames, key and other frames, bytes and
// the DVR's time stamps of the first and last frame. A sink may see every frame as it goes.
//
// Threads: used by dvrctl's main thread only; the queues themselves are shared with the stream
// receive threads through their own locks.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "media/frame_queue.h"

namespace dvrctl {

struct ChannelTally {
    std::uint64_t frames = 0;
    std::uint64_t iFrames = 0;
    std::uint64_t pFrames = 0;
    std::uint64_t bytes = 0;
    std::uint32_t firstTime = 0;  // nTime of the first frame counted (when frames > 0)
    std::uint32_t lastTime = 0;   // nTime of the last
};

// Sees each frame taken out of the queues: its record and its szData bytes.
using FrameSink =
    std::function<void(const quenmar::VideoHeader&, std::span<const std::uint8_t> frame)>;

class FrameTally {
  public:
    explicit FrameTally(quenmar::FrameQueuePool& pool, FrameSink sink = {});

    // Takes every queued frame out of the pool and counts it.
    void Drain();
    // The counts since the last Take, per queue 0..16; then starts over.
    std::array<ChannelTally, quenmar::kFrameQueueSlots> Take();

  private:
    quenmar::FrameQueuePool& m_pool;
    FrameSink m_sink;
    std::vector<std::uint8_t> m_buffer;
    std::array<ChannelTally, quenmar::kFrameQueueSlots> m_counts{};
};

// "CH01 frames  30 I   3 P  27 bytes   123456".
std::string FormatTallyLine(int channel, const ChannelTally& tally);
// "CH01 frames   30 I   3 P   27 first 2026-01-02 10:00:00 last 2026-01-02 10:00:01"; the
// times are "-" when no frame came.
std::string FormatTimedTallyLine(int channel, const ChannelTally& tally);

}  // namespace dvrctl
