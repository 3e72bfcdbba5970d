// AVI files made of real MPEG-4 frames, as players read them (ffprobe and ffmpeg): a finished
// recording, the temporary file of a recording still under way or interrupted, and what
// recovery makes of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "media/avi_layout.h"
#include "media/avi_recovery.h"
#include "media/avi_writer.h"
#include "media/mpeg4_header.h"
#include "scene_encoder.h"
#include "support/avi_probe.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 352;
constexpr int kHeight = 240;
constexpr int kGop = 30;
constexpr int kFrames = 60;

struct Frame {
    Bytes data;
    bool key = false;
};

// Two groups of real MPEG-4 pictures. The recorder puts the 30-byte stream header in front of
// a key frame that has none, so the first frame starts with it either way.
const std::vector<Frame>& RealFrames() {
    static const std::vector<Frame> frames = [] {
        dvrsim::EncodeParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.fps = 30;
        params.gop = kGop;
        params.loopFrames = kFrames;
        std::string error;
        const std::vector<dvrsim::EncodedFrame> encoded =
            dvrsim::EncodeChannelLoop(0, params, &error);
        std::vector<Frame> out;
        for (const dvrsim::EncodedFrame& frame : encoded)
            out.push_back({frame.data, frame.key});
        if (!out.empty() && !StartsWithVideoObject(out[0].data.data(), out[0].data.size())) {
            const Mpeg4Header header = FillMpeg4Header(kWidth, kHeight, false);
            out[0].data.insert(out[0].data.begin(), header.begin(), header.end());
        }
        return out;
    }();
    return frames;
}

void ExpectPlayable(const fs::path& file, long frames) {
    const test::AviProbe probe = test::ProbeAvi(file);
    ASSERT_TRUE(probe.ran);
    EXPECT_EQ(probe.formatName, "avi") << file;
    EXPECT_EQ(probe.codecName, "mpeg4") << file;
    EXPECT_EQ(probe.codecTag, "XVID") << file;
    EXPECT_EQ(probe.width, kWidth) << file;
    EXPECT_EQ(probe.height, kHeight) << file;
    EXPECT_EQ(probe.framesRead, frames) << file << "\n" << probe.errorText;
    EXPECT_TRUE(probe.decodedClean) << file << "\n" << probe.errorText;
}

class AviPlayersTest : public testing::Test {
  protected:
    void SetUp() override {
        SetLogFile((logDir_ / "log.txt").string());
        ASSERT_EQ(RealFrames().size(), static_cast<std::size_t>(kFrames));
        ASSERT_TRUE(RealFrames()[0].key);
        ASSERT_TRUE(RealFrames()[kGop].key);
    }
    void TearDown() override { SetLogFile(""); }

    std::string In(const std::string& name) const { return (dir_ / name).string(); }

    test::TempDir dir_;
    test::TempDir logDir_;
};

TEST_F(AviPlayersTest, FinishedRecordingPlaysEveryFrame) {
    const std::vector<Frame>& frames = RealFrames();
    AviWriter writer;
    ASSERT_TRUE(writer.Start(In("finished.avi"), 0, kWidth, kHeight, frames[0].data));
    for (int i = 1; i < kFrames; ++i) {
        ASSERT_EQ(writer.Write(frames[static_cast<std::size_t>(i)].data), AviWriteResult::kWritten);
    }
    const std::string path = writer.End(3000);
    ASSERT_EQ(path, In("finished.avi"));
    ExpectPlayable(path, kFrames);

    // The index flags the encoder's key frames, and only those.
    const test::AviStructure s = test::ReadAviStructure(path);
    ASSERT_TRUE(s.ok) << s.error;
    ASSERT_EQ(s.index.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_EQ(s.index[static_cast<std::size_t>(i)].flags == 0x10,
                  frames[static_cast<std::size_t>(i)].key)
            << "frame " << i;
    }
}

TEST_F(AviPlayersTest, InterruptedRecordingPlaysAsItIsAndOnceRecovered) {
    const std::vector<Frame>& frames = RealFrames();
    constexpr int kFlushed = 40;  // reach the file with the flush at the 40th frame
    constexpr int kWritten = 45;  // the rest waits in memory until the writer goes
    std::int64_t now = 0;
    AviWriterOptions options;
    options.flushIntervalMs = 1000;
    options.clockMs = [&now] { return now; };
    auto writer = std::make_unique<AviWriter>(options);
    ASSERT_TRUE(writer->Start(In("cam.avi"), 3, kWidth, kHeight, frames[0].data));
    for (int i = 1; i < kWritten; ++i) {
        if (i == kFlushed - 1) now = 1000;
        ASSERT_EQ(writer->Write(frames[static_cast<std::size_t>(i)].data),
                  AviWriteResult::kWritten);
    }
    const std::string temp = writer->StreamTempPath();

    // While the recorder still writes: what it has flushed.
    ExpectPlayable(temp, kFlushed);

    // A copy cut in the middle of the next chunk, as a reader may find a file that is being
    // appended to: the whole chunks play and the partial one is not taken for a frame.
    const std::string cut = In("cut_copy.avi");
    fs::copy_file(temp, cut);
    const Bytes& next = frames[kFlushed].data;
    const auto head = AviChunkHead(static_cast<std::uint32_t>(next.size()));
    std::string partial(head.begin(), head.end());
    partial.append(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(next.size() / 2));
    test::WriteFileBytes(cut, test::ReadFileBytes(cut) + partial);
    ExpectPlayable(cut, kFlushed);
    fs::remove(cut);

    // Gone without End: every frame it was given.
    writer.reset();
    ExpectPlayable(temp, kWritten);

    const std::vector<RecoveredAvi> recovered = RecoverAviFolder(dir_.path().string());
    ASSERT_EQ(recovered.size(), 1u);
    ASSERT_EQ(recovered[0].outcome, AviRecoverOutcome::kFinished);
    EXPECT_EQ(recovered[0].path, In("cam.avi"));
    ExpectPlayable(recovered[0].path, kWritten);
    const test::AviStructure s = test::ReadAviStructure(recovered[0].path);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.index.at(kGop).flags, 0x10u);
    EXPECT_EQ(s.index.at(kGop + 1).flags, 0u);
}

}  // namespace
}  // namespace quenmar
