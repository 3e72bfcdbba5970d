#include "frame_tally.h"

#include <cstdio>

namespace dvrctl {

FrameTally::FrameTally(quenmar::FrameQueuePool& pool)
    : m_pool(pool), m_buffer(quenmar::kFrameQueueMaxFrameSize) {}

void FrameTally::Drain() {
    for (int q = 0; q < quenmar::kFrameQueueSlots; ++q) {
        quenmar::FrameQueuePool::Access slot = m_pool.Lock(q);
        quenmar::VideoHeader h;
        while (slot.Peek(m_buffer, h) == 1) {
            ChannelTally& t = m_counts[static_cast<std::size_t>(q)];
            ++t.frames;
            ++(h.nFrameType == 0 ? t.iFrames : t.pFrames);
            t.bytes += h.szData;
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

}  // namespace dvrctl
