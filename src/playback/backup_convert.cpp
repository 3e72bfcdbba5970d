#include "playback/backup_convert.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/log.h"
#include "media/avi_writer.h"
#include "media/mpeg4_header.h"

namespace quenmar {
namespace {

// A backup file holds one minute of recording: the frame count, rounded up to the next
// multiple of 60 (a multiple gains 60), over 60 seconds gives a whole frame rate of at least 1.
constexpr int kFramesRoundedTo = 60;

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    char text[kLogMessageMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// One channel's share of a conversion.
struct ChannelConversion {
    std::unique_ptr<AviWriter> writer;  // made at the channel's first intra picture
    bool closed = false;                // no further frames: refused, full or failed
};

// Every writer still open when the conversion ends without finishing it gives its file up.
struct Channels {
    ~Channels() {
        for (ChannelConversion& channel : all) {
            if (channel.writer) channel.writer->Abandon();
        }
    }
    std::array<ChannelConversion, kBackupChannels> all;
};

void LogProblem(AviConvertResult& result, std::string text) {
    WriteLog("%s", text.c_str());
    result.channelErrors.push_back(std::move(text));
}

// One record of channel `c`.
void Feed(ChannelConversion& channel, int c, const std::string& destination,
          const BackupFrameHeader& header, std::span<const std::uint8_t> payload,
          std::vector<std::uint8_t>& firstFrame, AviConvertResult& result) {
    if (channel.closed) return;
    if (!channel.writer) {
        if (!StartsWithIntraPicture(payload.data(), payload.size())) return;  // not yet
        const Mpeg4Header stream = FillMpeg4Header(header.width, header.height, header.interlaced);
        firstFrame.assign(stream.begin(), stream.end());
        firstFrame.insert(firstFrame.end(), payload.begin(), payload.end());
        auto writer = std::make_unique<AviWriter>();
        if (!writer->Start(destination, c, header.width, header.height, firstFrame)) {
            channel.closed = true;
            LogProblem(result, Text("AVI CONVERT [%d] no AVI: a %u x %u picture cannot be started",
                                    c, header.width, header.height));
            return;
        }
        channel.writer = std::move(writer);
        return;
    }
    switch (channel.writer->Write(payload)) {
        case AviWriteResult::kWritten:
            return;
        case AviWriteResult::kFull:
            channel.closed = true;
            LogProblem(result, Text("AVI CONVERT [%d] file full at %u frames, the later frames "
                                    "left out",
                                    c, channel.writer->FrameCount()));
            return;
        case AviWriteResult::kFailed:
        case AviWriteResult::kNotOpen:
            // The writer has cut its file back to the frames it could keep: those are finished.
            channel.closed = true;
            LogProblem(result, Text("AVI CONVERT [%d] write failed, %u frames kept", c,
                                    channel.writer->FrameCount()));
            return;
    }
}

// Finishes channel `c` under its destination, replacing a file of that name.
void Finish(ChannelConversion& channel, int c, const std::string& destination,
            AviConvertResult& result) {
    AviWriter& writer = *channel.writer;
    const int frames = static_cast<int>(writer.FrameCount());
    if (frames <= 0) return;
    ChannelAvi avi;
    avi.channel = c;
    avi.frames = frames;
    avi.roundedCount = frames + kFramesRoundedTo - frames % kFramesRoundedTo;
    avi.fps = avi.roundedCount / kFramesRoundedTo;
    // The writer never replaces a file; an older conversion of the same recording goes.
    // (unlink leaves a folder of that name alone: the writer then picks NAME_1.avi.)
    ::unlink(destination.c_str());
    avi.path = writer.End(avi.fps * 100);
    WriteLog("AVI COUNT [%d] %04d fps %02d", c, avi.roundedCount, avi.fps);
    result.avis.push_back(std::move(avi));
}

}  // namespace

AviConvertResult ConvertBackupToAvi(const AviConvertJob& job, const std::atomic<bool>& stop) {
    AviConvertResult result;
    BackupRecordReader reader;
    if (!reader.Open(job.videoPath, &result.openError)) {
        WriteLog("File Open error");
        return result;
    }
    result.opened = true;

    Channels channels;
    std::vector<std::uint8_t> firstFrame;
    while (!stop.load(std::memory_order_relaxed)) {
        const BackupRead read = reader.Next();
        if (read == BackupRead::kEnd) break;
        if (read == BackupRead::kBad) {
            result.badRecord = Text("Bad record length %u at %llu", reader.length(),
                                    static_cast<unsigned long long>(reader.offset()));
            WriteLog("%s", result.badRecord.c_str());
            break;
        }
        if (read == BackupRead::kReadError) {
            result.badRecord = Text("File read error at %llu: %s",
                                    static_cast<unsigned long long>(reader.offset()),
                                    std::strerror(reader.errorNumber()));
            WriteLog("%s", result.badRecord.c_str());
            break;
        }
        const int c = reader.header().channel;  // the reader passes channels 0..15 only
        Feed(channels.all[static_cast<std::size_t>(c)], c,
             job.aviPaths[static_cast<std::size_t>(c)], reader.header(), reader.payload(),
             firstFrame, result);
    }
    // Checked once more after the last record: a stop at exit leaves nothing half made.
    if (stop.load(std::memory_order_relaxed)) {
        result.stopped = true;
        WriteLog("AVI CONVERT stopped: %s", job.videoPath.c_str());
        return result;  // Channels gives every open file up
    }
    for (int c = 0; c < kBackupChannels; ++c) {
        ChannelConversion& channel = channels.all[static_cast<std::size_t>(c)];
        if (channel.writer && channel.writer->IsOpen())
            Finish(channel, c, job.aviPaths[static_cast<std::size_t>(c)], result);
    }
    return result;
}

}  // namespace quenmar
