#pragma once

// The entries of a DVR's backup list and the local paths a downloaded recording goes to.
//
// A backup list entry is 28 bytes: the recording's file name, NUL-terminated in a 24-byte
// field, then its size (u32 little-endian). Names look like "20260312140000.mpg_001" (22
// characters): the file is stored under the name without its last 4 characters, its audio
// under the first 14 characters + ".g723", and its per-channel AVI files in a folder named by
// the first 14 characters.
//
// The name comes from the DVR and becomes part of local paths, so only names that cannot
// leave the chosen folder are downloaded: 9..23 characters, each one of [A-Za-z0-9._-], not
// starting with '.'. The DVR's registered name becomes one path component the same way.
//
// Pure functions; callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/answer_store.h"

namespace quenmar {

inline constexpr std::size_t kBackupEntrySize = 28;
inline constexpr std::size_t kBackupNameField = 24;
inline constexpr std::size_t kBackupSizeOffset = 24;
inline constexpr std::size_t kBackupNameMin = 9;
inline constexpr std::size_t kBackupNameMax = 23;
// Characters of a name shown for an entry whose size is 0.
inline constexpr std::size_t kBackupShortShown = 17;
inline constexpr int kBackupAviChannels = 16;

struct BackupListEntry {
    std::uint32_t position = 0;  // place in the DVR's list, from 0
    std::string fileName;        // up to the NUL (all 24 bytes when there is none)
    bool terminated = false;     // the name ended with a NUL within its 24 bytes
    std::uint32_t fileSize = 0;

    bool operator==(const BackupListEntry&) const = default;
};

// The entry of a list record (a record shorter than 28 bytes gives an empty, unsafe entry).
BackupListEntry ParseBackupEntry(const ListRecord& record);

// The name as the list shows it: its first 17 characters when the size is 0, else all of it.
std::string BackupRowName(const BackupListEntry& entry);

// True when the name may be downloaded (see above); `terminated` must be true.
bool IsSafeBackupName(const BackupListEntry& entry);

// The DVR's registered name as one path component: characters outside [A-Za-z0-9._ -] become
// '_', leading dots and blanks and trailing blanks are dropped, at most 64 bytes; "DVR" when
// nothing is left.
std::string SafeDvrFolder(std::string_view dvrName);

struct BackupPaths {
    std::string folder;      // D/N
    std::string video;       // D/N/normal/<name less 4>
    std::string audio;       // D/N/audio/<name less 8>.g723
    std::string aviFolder;   // D/N/S, S = name less 8
    std::string aviMarker;   // D/N/S/Avitmp.bak
    std::array<std::string, kBackupAviChannels> avi;  // D/N/S/S_CH01.avi .. S_CH16.avi
};

// The paths of a safe entry under save directory `saveDirectory` (with or without its trailing
// slash; empty means the current directory) for the DVR registered as `dvrName`. nullopt for an
// unsafe entry.
std::optional<BackupPaths> MakeBackupPaths(std::string_view saveDirectory,
                                           std::string_view dvrName, const BackupListEntry& entry);

// The text logged and shown for an entry that is refused: "Unsafe backup name %s" with the
// name's bytes escaped (\xNN for anything outside printable ASCII).
std::string UnsafeBackupNameText(const BackupListEntry& entry);

}  // namespace quenmar
