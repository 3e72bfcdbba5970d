#pragma once

// Finishing AVI recordings that were interrupted (a killed process, a power cut): a temporary
// stream file "AVI_TMP_STREAM_FILE_*.zan" left in a folder is read chunk by chunk from its
// headers on; the whole chunks are kept, a partial tail is cut off, the index is built anew
// from the chunks and the headers are written with the real counts. The file then gets the
// name kept in its headers (or the first free NAME_n.avi beside it) when that name lies in the
// temporary file's own folder (where the writer puts it), else "recovered_<temporary
// name>.avi" there: what a file says never sends the recovery to write anywhere else. The index partner
// "AVI_TMP_IDX_FILE_*.zan" is removed. Files another recorder still writes (locked) are left
// alone.
//
// Before anything is changed the file is locked, so that two recoveries, or a recovery and a
// recorder, never work on one file. The index and the finished headers are written before
// the file is moved, the headers last, so a recovery that is itself interrupted can be run
// again: the chunk walk stops at the "idx1" it had appended.
//
// Log lines: "AVI RECOVER %s -> %s frames=%u", "AVI RECOVER FAILED %s", "AVI RECOVER SKIP %s
// (in use)", "AVI RECOVER NOT AVI %s", "AVI RECOVER EMPTY %s removed".
//
// Threads: plain functions; callers make sure nothing of theirs writes into the folder.

#include <cstdint>
#include <string>
#include <vector>

namespace quenmar {

enum class AviRecoverOutcome {
    kFinished,  // finished and moved to `path`
    kInUse,     // locked by a recorder that still writes it: left alone
    kNotOurs,   // not headed like a file of this program: left alone
    kEmpty,     // not one whole frame: removed with its index partner
    kFailed,    // could not be opened, written or moved; stays where it is
};

struct RecoveredAvi {
    std::string tempPath;
    std::string path;  // the finished file; empty when it could not be finished
    std::uint32_t frames = 0;
    AviRecoverOutcome outcome = AviRecoverOutcome::kFailed;
};

// Finishes one temporary stream file. The frame rate is the one kept in its headers (a
// recorder keeps it up to date while it writes), else 30 frames per second.
RecoveredAvi RecoverAviTemp(const std::string& streamTempPath);

// Every temporary stream file in `folder` (not its subfolders), oldest first (by the time of
// its last change). Files in use are in the answer as kInUse, untouched.
std::vector<RecoveredAvi> RecoverAviFolder(const std::string& folder);

}  // namespace quenmar
