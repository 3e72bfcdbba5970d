// Downloaded recordings opened for local playback: any bytes as the video file, indexed as the
// player indexes it. Whatever the records say, every entry must describe a whole, valid record
// that follows the one before it, the channel summary must match the entries, and the key-frame
// steps must stay inside the index from every position.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keep.h"
#include "playback/file_pacing.h"
#include "playback/frame_index.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;

    const std::string video = fuzz::WriteScratchFile("recording.mpg", data, size);
    FrameIndex index;
    std::string error;
    const bool built = BuildFrameIndex(video, &index, &error);
    ::unlink(video.c_str());
    if (built == index.entries.empty()) std::abort();

    std::uint64_t next = 0;
    std::uint16_t mask = 0;
    int maxChannel = 0;
    std::uint64_t keys = 0;
    for (const FrameIndexEntry& e : index.entries) {
        if (e.offset != next || !IsValidBackupRecordLength(e.length) ||
            e.channel >= kBackupChannels || e.offset + 4 + e.length > size) {
            std::abort();
        }
        next = e.offset + 4 + e.length;
        mask |= static_cast<std::uint16_t>(1u << e.channel);
        maxChannel = std::max(maxChannel, e.channel + 1);
        keys += e.keyFrame;
    }
    if (mask != index.channelMask || maxChannel != index.maxChannel || keys != index.keyFrames) {
        std::abort();
    }
    // The index ends at the end of the file, or says why it ended before.
    if ((next == size) != index.stopReason.empty() && built) std::abort();

    const std::uint64_t count = index.frameCount();
    std::uint64_t sum = 0;
    for (std::uint64_t at = 0; at <= count + 1; ++at) {
        if (const auto before = KeyFrameBefore(index, at)) {
            if (*before >= count || *before + 2 > at || !index.entries[*before].keyFrame) {
                std::abort();
            }
            sum += *before;
        }
        if (const auto after = KeyFrameAfter(index, at)) {
            if (*after >= count || *after <= at || !index.entries[*after].keyFrame) std::abort();
            sum += *after;
        }
    }
    fuzz::Keep(sum + error.size());
    return 0;
}
