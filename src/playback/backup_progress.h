#pragma once

// What the backup progress window shows, as a copy the window takes on each tick of its timer,
// and the texts it shows.
//
// Pure data and functions; callable from any thread.

#include <cstdint>
#include <string>

namespace quenmar {

struct BackupProgress {
    bool running = false;          // a run is under way (files left, or a conversion runs)
    bool active = false;           // a file is being received
    bool converting = false;       // an AVI conversion runs or is queued
    int filesDone = 0;             // files finished (complete or failed)
    int filesTotal = 0;            // files selected
    int filesFailed = 0;
    std::string fileName;          // the current (or last) file's name on the DVR
    std::uint64_t bytesReceived = 0;  // video bytes of the current file
    std::uint32_t fileSize = 0;       // its announced size
    int percent = 0;                  // BackupPercent(bytesReceived, fileSize)

    bool operator==(const BackupProgress&) const = default;
};

// bytesReceived of fileSize in percent, 0..100: 0 for a size of 0, computed in 64 bits.
int BackupPercent(std::uint64_t bytesReceived, std::uint32_t fileSize);

// "%d / %d": the file's number (filesDone + 1, at most filesTotal) and filesTotal.
std::string BackupFileCountText(const BackupProgress& progress);
// "[%d%% ::  %d / %d ]": percent, bytes received and the file size.
std::string BackupBytesText(const BackupProgress& progress);

}  // namespace quenmar
