#pragma once

// Misbehaviour of the backup download on purpose: broken transfers, hostile list entries,
// bent list pages, a recording file with damaged records, chunks nobody asked for.
//
// Threads: plain values, set before the simulator starts and read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>

namespace dvrsim {

// Hostile entries the backup list may carry besides the real ones (bits of a mask).
enum BackupNameFault : unsigned {
    kNameTraversal = 1u << 0,  // "../../../tmp/e.mpg_001" and "/tmp/evil0000.mpg_001"
    kNameShort = 1u << 1,      // "a.mpg"
    kNameNoNul = 1u << 2,      // 24 characters, no NUL in the field
    kNameDup = 1u << 3,        // the first real entry once more
    kNameBlank = 1u << 4,      // an empty name and one of 22 blanks
};

struct BackupFaults {
    // After this many video bytes of a file (all of them, for a shorter file): the transfer
    // sends nothing more and never ends; the connection stays open. -1: never.
    std::int64_t stallAfterBytes = -1;
    // After this many video bytes: the end notice, the rest of the file left out. -1: never.
    std::int64_t earlyEndAfterBytes = -1;
    // After this many video bytes: both connections of the session close. -1: never.
    std::int64_t closeAfterBytes = -1;
    // One video chunk (the second, or the first of a one-chunk file) announces N bytes and
    // carries N/2; then the media connection closes.
    bool shortChunk = false;
    // The first video chunk is 3 MiB long (the whole file when it is shorter), carrying the
    // file's true bytes.
    bool bigChunk = false;
    unsigned hostileNames = 0;  // BackupNameFault bits
    bool size0 = false;         // every list entry announces size 0
    bool listTotal0 = false;    // every list page announces total 0
    bool badRecords = false;    // the second recording file holds damaged records
    bool unsolicited = false;   // a video chunk, an audio chunk and an end after each login

    bool Any() const {
        return stallAfterBytes >= 0 || earlyEndAfterBytes >= 0 || closeAfterBytes >= 0 ||
               shortChunk || bigChunk || hostileNames != 0 || size0 || listTotal0 || badRecords ||
               unsolicited;
    }
};

// "traversal,short,nonul,dup,blank" (any of them, comma-separated, or "all") as a mask;
// nullopt for an unknown word or an empty text.
std::optional<unsigned> ParseBackupNameFaults(const std::string& text);

}  // namespace dvrsim
