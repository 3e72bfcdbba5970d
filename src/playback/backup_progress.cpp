/*
 * Computes the backup window's percentage and formats its file-count and byte texts from a
 * BackupProgress copy.
 */
#include "playback/backup_progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace quenmar {

int BackupPercent(std::uint64_t bytesReceived, std::uint32_t fileSize) {
    if (fileSize == 0) return 0;
    // Capped at 100, so receiving more bytes than announced still shows 100.
    const std::uint64_t percent = bytesReceived * 100 / fileSize;
    return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

std::string BackupFileCountText(const BackupProgress& progress) {
    // Example: 3 of 3 files done shows "3 / 3", not "4 / 3"; with 0 files selected the number is
    // 1.
    const int number = std::min(progress.filesDone + 1, std::max(progress.filesTotal, 1));
    char text[48];
    std::snprintf(text, sizeof text, "%d / %d", number, progress.filesTotal);
    return text;
}

std::string BackupBytesText(const BackupProgress& progress) {
    char text[80];
    std::snprintf(text, sizeof text, "[%d%% ::  %" PRIu64 " / %u ]", progress.percent,
                  progress.bytesReceived, progress.fileSize);
    return text;
}

}  // namespace quenmar
