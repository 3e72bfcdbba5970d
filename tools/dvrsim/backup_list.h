#pragma once

// The simulator's answer to a backup list request (BACK_REQ_LIST 0x4071): the recording files
// in pages of BACK_LIST_RES 0x4072 on the command connection. Each page is a 76-byte packet
// with the entries sent so far, this page's included (u32 at 12, as the other paged lists
// count them), the list's total (u32 at 16) and the page's entry count (u32 at 28), followed
// by that many 28-byte entries: the name NUL-padded in 24 bytes, then the video file's size
// (u32 little-endian).
//
// A last page of a single entry would let the page before it pass the viewer's completion test
// (total - 1 <= u32 at 12) early, so the page before gives it one of its entries.
//
// Hostile entries (a fault) follow the first real entry: names that climb out of a folder or
// start at the root, a short name, a name filling all 24 bytes without a NUL, an empty name,
// a name of blanks, each announcing kHostileEntrySize bytes; and a duplicate of the first real
// entry at the end of the list.
//
// Threads: pure functions.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "backup_archive.h"
#include "backup_faults.h"
#include "list_answers.h"

namespace dvrsim {

inline constexpr std::size_t kBackupEntryBytes = 28;
// The most entries that fit the viewer's 4500-byte answer block.
inline constexpr int kMaxBackupPageEntries = 160;
inline constexpr std::uint32_t kHostileEntrySize = 4096;

using BackupEntryBytes = std::array<std::uint8_t, kBackupEntryBytes>;

// An entry of at most 24 name bytes (fewer are NUL-padded) and a size.
BackupEntryBytes MakeBackupEntry(std::string_view name, std::uint32_t size);

// The list's entries: every file (its exact video size, or 0 with the size-0 fault), with the
// hostile entries the faults ask for.
std::vector<BackupEntryBytes> BackupListEntries(const BackupArchive& archive,
                                                const BackupFaults& faults);

struct BackupListOptions {
    int pageEntries = 10;    // 1..kMaxBackupPageEntries
    int pageDelayMs = 0;     // pause before every page after the first
    bool totalZero = false;  // every page announces total 0 (its entries still follow)
};

ListAnswer BackupListAnswer(const std::vector<BackupEntryBytes>& entries,
                            const BackupListOptions& options);

}  // namespace dvrsim
