#pragma once

// The noise filter of the speaker: an automatic squelch that watches how much the first sample
// of each received frame moves, and the per-channel switches used when the squelch is off.
//
// Over windows of 100 frames a frame counts as loud when its first sample differs from the
// previous frame's first sample by more than 112. At the end of a window the level becomes 10
// when more than 70 of its frames were loud and 0 when fewer than 10 were (otherwise it stays).
// A frame whose first sample has a high byte above 17 (taken as unsigned, so every negative
// sample too) opens the squelch at once. The automatic squelch lets a frame through at level 2
// or more.
//
// Threads: one Squelch belongs to the thread that fills the sound output (under the player's
// lock).

#include <cstdint>

#include "base/profile_store.h"

namespace quenmar {

inline constexpr int kSquelchWindowFrames = 100;
inline constexpr int kSquelchLoudStep = 112;
inline constexpr int kSquelchOpenAbove = 70;
inline constexpr int kSquelchCloseBelow = 10;
inline constexpr int kSquelchHighByteOpen = 17;
inline constexpr int kSquelchOpenLevel = 10;
inline constexpr int kSquelchAudibleLevel = 2;

class Squelch {
  public:
    // Takes one frame's first sample into the statistics.
    void Observe(std::int16_t firstSample);
    int level() const { return m_level; }

  private:
    int m_previous = 0;
    int m_frames = 0;
    int m_loud = 0;
    int m_level = 0;
};

// Whether a frame of `channel` (0..15) is heard: with NOISE_AUTO on, when the squelch is open;
// with it off, when the channel's NOISE_CHnn switch is on. A channel outside 0..15 is not
// heard with the automatic squelch off.
bool FrameAudible(const NoiseSettings& noise, int channel, int squelchLevel);

}  // namespace quenmar
