// Downloaded backup video files: any bytes as the file a DVR sent, converted into per-channel
// AVI files as the viewer does after a download. Whatever the records say, the conversion may
// only write the sixteen destinations it was given, and leaves no temporary file behind.

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "keep.h"
#include "playback/backup_convert.h"
#include "scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    namespace fs = std::filesystem;
    static const std::atomic<bool> kNoStop{false};

    const std::string video = fuzz::WriteScratchFile("backup.mpg", data, size);
    AviConvertJob job;
    job.videoPath = video;
    for (int c = 0; c < kBackupChannels; ++c)
        job.aviPaths[static_cast<std::size_t>(c)] =
            fuzz::ScratchDir() + "/backup_CH" + std::to_string(c + 1) + ".avi";

    const AviConvertResult result = ConvertBackupToAvi(job, kNoStop);
    fuzz::Keep(result.avis.size() + result.badRecord.size() + result.channelErrors.size());

    int previous = -1;
    for (const ChannelAvi& avi : result.avis) {
        // Channel order, each channel once, in its own destination.
        if (avi.channel <= previous || avi.channel >= kBackupChannels || avi.frames <= 0 ||
            avi.path != job.aviPaths[static_cast<std::size_t>(avi.channel)]) {
            std::abort();
        }
        previous = avi.channel;
        ::unlink(avi.path.c_str());
    }
    // Nothing else may be left: no temporary file, no file under another name.
    for (const auto& entry : fs::directory_iterator(fuzz::ScratchDir())) {
        if (entry.path() != video) std::abort();
    }
    ::unlink(video.c_str());
    return 0;
}
