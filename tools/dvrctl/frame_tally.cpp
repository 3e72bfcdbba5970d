/*
 * FrameTally empties each frame-queue slot in turn. Every frame is counted into that slot's
 * ChannelTally and passed to the optional sink. Take hands the counts back and clears them. The
 * two format functions turn one tally into a printed line.
 */
#include "frame_tally.h"

#include <cstdio>
#include <utility>

#include "time_args.h"

namespace dvrctl {

FrameTally::FrameTally(quenmar::FrameQueuePool& pool, FrameSink sink)
    : m_pool(pool), m_sink(std::move(sink)), m_buffer(quenmar::kFrameQueueMaxFrameSize) {}

void FrameTally::Drain() {
    for (int q = 0; q < quenmar::kFrameQueueSlots; ++q) {
        quenmar::FrameQueuePool::Access slot = m_pool.Lock(q);
        quenmar::VideoHeader h;
        // Peek copies the frame into m_buffer, which is sized for the largest queued frame. Any
        // result other than 1 ends this queue for this pass.
        while (slot.Peek(m_buffer, h) == 1) {
            ChannelTally& t = m_counts[static_cast<std::size_t>(q)];
            if (t.frames == 0) t.firstTime = h.nTime;
            t.lastTime = h.nTime;
            ++t.frames;
            ++(h.nFrameType == 0 ? t.iFrames : t.pFrames);
            t.bytes += h.szData;
            // The sink sees the frame before Pop, and only while m_buffer holds it, because the
            // next Peek overwrites those bytes.
            if (m_sink) m_sink(h, std::span<const std::uint8_t>(m_buffer).first(h.szData));
            slot.Pop();
        }
    }
}

std::array<ChannelTally, quenmar::kFrameQueueSlots> FrameTally::Take() {
    const auto counts = m_counts;
    m_counts = {};
    return counts;
}

std::string FormatTallyLine(int channel, const ChannelTally& t) {
    char line[128];
    std::snprintf(
        line, sizeof line, "CH%02d frames %4llu I %3llu P %4llu bytes %9llu", channel + 1,
        static_cast<unsigned long long>(t.frames), static_cast<unsigned long long>(t.iFrames),
        static_cast<unsigned long long>(t.pFrames), static_cast<unsigned long long>(t.bytes));
    return line;
}

std::string FormatTimedTallyLine(int channel, const ChannelTally& t) {
    char counts[96];
    std::snprintf(counts, sizeof counts, "CH%02d frames %4llu I %3llu P %4llu", channel + 1,
                  static_cast<unsigned long long>(t.frames),
                  static_cast<unsigned long long>(t.iFrames),
                  static_cast<unsigned long long>(t.pFrames));
    const bool any = t.frames > 0;
    // With no frames, firstTime and lastTime are still 0 and mark no time, so "-" is printed
    // instead.
    return std::string(counts) + " first " + (any ? FormatFrameTime(t.firstTime) : "-") + " last " +
           (any ? FormatFrameTime(t.lastTime) : "-");
}

}  // namespace dvrctl
