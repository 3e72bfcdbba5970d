#pragma once

// The two files that keep the client's PTZ tables between runs, both plain INI files under
// the data root that a Windows installation reads and writes the same way:
//
//   Ptz_Usr_Alias.ini   [PtzUserAlias]
//                       Preset01 Position=<int>     (p = 1..128, "%02d": "Preset100 ..." on)
//                       Preset01 Alias=<text>
//   Ptz_Usr_Preset.ini  [PtzUserGroup 01] .. [PtzUserGroup 05]
//                       Preset01 Position=<int>     (step i = 1..10 of the user's tour)
//                       Preset01 Time=<seconds>
//                       Preset01 Name=<text>
//
// A missing file, section or key reads as its default: preset p has position 0 and no name;
// step i of user u has position r, time 2 and name "Pre%03d" of r, r = 10 * (u - 1) + i.
//
// The files are outside input. A position is kept as read (the integer read wraps at 32 bits
// and never overflows; whoever sends a position checks its range); a dwell time outside
// 0..65535 reads as 0 (a step that is not played); texts are cut to kIniStringMax bytes.
//
// A save rewrites its file once, atomically (a temporary file renamed over it), keeping every
// line and section it does not set. A file that exists but cannot be read is left alone and
// the save fails.
//
// Threads: plain functions; any thread. Writes of INI files in this process are serialised
// by IniFile.

#include <string>
#include <string_view>

#include "ptz/ptz_tables.h"

namespace quenmar {

inline constexpr std::string_view kPtzAliasSection = "PtzUserAlias";
inline constexpr int kPtzDefaultDwellSeconds = 2;

// `n` printed with a printf format holding one %d ("%03d" for a preset, "Preset%02d Time"),
// as the files, the dialog's rows and dvrctl show numbers.
std::string PtzNumberText(const char* format, int n);

// "PtzUserGroup %02d" of `user` (1..5).
std::string PtzTourSection(int user);
// "Preset%02d Position" / "Preset%02d Alias" / "Preset%02d Time" / "Preset%02d Name" of n.
std::string PtzPositionKey(int n);
std::string PtzAliasKey(int n);
std::string PtzTimeKey(int n);
std::string PtzNameKey(int n);

// A dwell time as the tables keep it: `seconds` when inside 0..kPtzMaxDwellSeconds, else 0.
int SanePtzDwell(int seconds);

// The tour of `user` (1..5) that a missing file gives.
PtzTour DefaultPtzTour(int user);

PtzPresetNames LoadPresetNames(const std::string& path);
// Writes all 128 entries in one rewrite and logs "Preset Save [%d] %s %d " (number 1..128,
// name, position) for each. False when the file could not be written; it is then unchanged.
bool SavePresetNames(const std::string& path, const PtzPresetNames& names);

PtzTourTable LoadTours(const std::string& path);
// Writes the ten steps of `user` (1..5) in one rewrite; false for another user or when the
// file could not be written (it is then unchanged).
bool SaveTour(const std::string& path, int user, const PtzTour& tour);

}  // namespace quenmar
