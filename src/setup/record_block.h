#pragma once

// A DVR's recording settings: the 99-byte answer to a record read (0x7008), which a record
// write (0x7107) carries back at the same offsets.
//
//    0      a general byte the page does not show: carried
//    1      the quick mode: "Super", "High", "Low"
//    2      1 when the mode is "User Set" (each channel set on its own), else 0
//    3..50  three per-channel arrays the page does not show: carried
//   51..66  per channel: size      "D1", "HALF D1", "CIF"
//   67..82  per channel: quality   "Super", "High", "Low"
//   83..98  per channel: frame rate, an index into the standard's rates (below)
//
// In "User Set" the frame rates must fit the DVR's budget (the check and its message below).
//
// Threads: plain values and functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "setup/setup_fields.h"

namespace quenmar {

inline constexpr std::size_t kRecordBlockSize = 99;
inline constexpr int kRecordBlockChannels = 16;

enum class RecordMode { kSuper, kHigh, kLow, kUserSet };

const SetupList& RecordModeList();     // "Super", "High", "Low", "User Set"
const SetupList& RecordSizeList();     // "D1", "HALF D1", "CIF"
const SetupList& RecordQualityList();  // "Super", "High", "Low"
// The frame rates a channel can record at, as item texts, for NTSC or PAL.
const SetupList& RecordRateList(bool pal);

struct RecordSettings {
    int mode = 0;  // index in RecordModeList (possibly outside it, as received)
    std::array<int, kRecordBlockChannels> size{};
    std::array<int, kRecordBlockChannels> quality{};
    std::array<int, kRecordBlockChannels> rate{};
    bool operator==(const RecordSettings&) const = default;
};

std::optional<RecordSettings> DecodeRecordBlock(std::span<const std::uint8_t> answer);

// "Please! Check Value <what>" for the first value outside its list: "Mode", then
// "CHnn Size", "CHnn Qulity", "CHnn Fps" channel by channel; or nothing.
std::optional<std::string> CheckRecordSettings(const RecordSettings& s);

// The frame-rate budget of "User Set". `pal` is the DVR's video standard, `fullModel` its
// model flag (1 for the full model); the log gets "MaxFps = %d ", "Fps_Temp[%d] = %d " and
// "Fps_resol[%d] = %d %d" lines. Nothing when the rates fit, else the message
// "Over then  total fps \n\nLow Base Maxfps=%d  setfps = %d \n\nLow= %dfps High= %dfps
// Super= %dfps ". The settings must have passed the checks.
std::optional<std::string> CheckRecordBudget(const RecordSettings& s, bool pal, bool fullModel);

// The 4500-byte write block: `received` with the mode bytes and the three arrays written over
// it. The settings must have passed the checks.
std::vector<std::uint8_t> EncodeRecordBlock(std::span<const std::uint8_t> received,
                                            const RecordSettings& s);

}  // namespace quenmar
