/*
 * Keeps a running noise statistic whose level FrameAudible consults; with the automatic squelch
 * off, FrameAudible uses the fixed per-channel switches instead.
 */
#include "audio/squelch.h"

#include <cstdlib>

namespace quenmar {

void Squelch::Observe(std::int16_t firstSample) {
    // m_previous starts at 0, so the very first frame is compared against silence.
    const int d = std::abs(firstSample - m_previous);
    m_previous = firstSample;
    if (d > kSquelchLoudStep) ++m_loud;
    if (++m_frames >= kSquelchWindowFrames) {
        if (m_loud > kSquelchOpenAbove) {
            m_level = kSquelchOpenLevel;
        } else if (m_loud < kSquelchCloseBelow) {
            m_level = 0;
        }
        m_frames = 0;
        m_loud = 0;
    }
    const unsigned highByte = static_cast<std::uint16_t>(firstSample) >> 8;
    // This runs after the window check, so it can reopen the squelch in the same frame in which
    // the window just closed it.
    if (highByte > kSquelchHighByteOpen) m_level = kSquelchOpenLevel;
}

bool FrameAudible(const NoiseSettings& noise, int channel, int squelchLevel) {
    if (noise.noiseAuto != 0) return squelchLevel >= kSquelchAudibleLevel;
    if (channel < 0 || channel >= static_cast<int>(noise.channel.size())) return false;
    return noise.channel[static_cast<std::size_t>(channel)] == 1;
}

}  // namespace quenmar
