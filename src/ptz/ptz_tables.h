#pragma once

// The client's own PTZ tables: the 128 named camera presets and the five users' preset tours
// (up to ten steps each, a dwell time per step). They are read from and written to the two
// files of ptz_files.h; the tours are played by ptz_tour_runner.h.
//
// Threads: plain values. The window thread owns the tables; a tour takes a copy when it starts.

#include <array>
#include <cstdint>
#include <string>

namespace quenmar {

inline constexpr int kPtzUsers = 5;          // "User01" .. "User05"
inline constexpr int kPtzTourSteps = 10;     // steps of one user's tour
inline constexpr int kPtzPresetNames = 128;  // the client's named presets
// A camera preset number a packet can carry: 1..255 (0 and 0x0100 mean clear and store).
inline constexpr int kPtzFirstPreset = 1;
inline constexpr int kPtzLastPreset = 255;
// Dwell times outside 0..65535 s are read as 0.
inline constexpr int kPtzMaxDwellSeconds = 65535;

inline constexpr bool IsPtzPresetNumber(int n) {
    return n >= kPtzFirstPreset && n <= kPtzLastPreset;
}

// One user's tour: step i goes to camera preset position[i] and stays time[i] seconds.
struct PtzTour {
    std::array<int, kPtzTourSteps> position{};
    std::array<int, kPtzTourSteps> time{};
    std::array<std::string, kPtzTourSteps> name{};

    // The steps played: the number of steps whose time is not 0 (steps 1..count are played
    // in order, whatever their own times).
    int Count() const {
        int count = 0;
        for (int t : time)
            count += t != 0 ? 1 : 0;
        return count;
    }
};

using PtzTourTable = std::array<PtzTour, kPtzUsers>;

// The client's preset names: entry p (0-based) is "Preset%02d" p + 1 of the alias file.
struct PtzPresetNames {
    std::array<int, kPtzPresetNames> position{};
    std::array<std::string, kPtzPresetNames> alias{};
};

}  // namespace quenmar
