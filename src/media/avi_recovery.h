#pragma once

// Finishing AVI recordings that were interrupted (a killed process, a power cut): a temporary
// stream file "AVI_TMP_STREAM_FILE_*.zan" left in a folder is read chunk by chunk from its
// headers on; the whole chunks are kept, a partial tail is cut off, the index is built anew
// from the chunks and the headers are written with the real counts. The file then gets the
// name kept in its headers (or the first free NAME_n.avi beside it) or, when it has none or
// that folder is gone, "recovered_<temporary name>.avi" in its own folder. The index partner
// "AVI_TMP_IDX_FILE_*.zan" is removed. Files another recorder still writes (locked) are left
// alone.
//
// Log lines: "AVI RECOVER %s -> %s frames=%u", "AVI RECOVER FAILED %s".
//
// Threads: plain functions; callers make sure nothing of theirs writes into the folder.

#include <cstdint>
#include <string>
#include <vector>

namespace quenmar {

struct RecoveredAvi {
    std::string tempPath;
    std::string path;  // the finished file; empty when it could not be finished
    std::uint32_t frames = 0;
};

// Finishes one temporary stream file. The frame rate is the one kept in its headers (a
// recorder keeps it up to date while it writes), else 30 frames per second.
RecoveredAvi RecoverAviTemp(const std::string& streamTempPath);

// Every unlocked temporary stream file in `folder` (not its subfolders), oldest first.
std::vector<RecoveredAvi> RecoverAviFolder(const std::string& folder);

}  // namespace quenmar
