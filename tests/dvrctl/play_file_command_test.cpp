// dvrctl play-file: a recording downloaded from the simulator played offline at its pace, with
// its sound, its timeline and a snapshot; and the files and command lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libyuv/convert_argb.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "base/byte_order.h"
#include "dvrctl_fixture.h"
#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int kChannels = 4;
constexpr int kSeconds = 2;
constexpr int kFps = 30;

struct Row {
    long long ms = 0;
    unsigned long long index = 0;
    int channel = 0;
    int key = 0;
    unsigned bytes = 0;
};

std::vector<Row> Timeline(const std::string& text, std::string* header) {
    std::vector<Row> rows;
    const std::vector<std::string> lines = Lines(text);
    if (!lines.empty()) *header = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        Row r;
        if (std::sscanf(lines[i].c_str(), "%lld,%llu,%d,%d,%u", &r.ms, &r.index, &r.channel, &r.key,
                        &r.bytes) == 5) {
            rows.push_back(r);
        }
    }
    return rows;
}

// The payload of every record of a downloaded video file, in file order, read by hand:
// u32 little-endian length L, a 64-byte frame header, L - 64 payload bytes.
std::vector<std::string> RecordPayloads(const std::string& file) {
    std::vector<std::string> payloads;
    for (std::size_t at = 0; at + 4 <= file.size();) {
        const std::uint32_t length =
            quenmar::LoadU32LE(reinterpret_cast<const std::uint8_t*>(file.data() + at));
        if (length <= 64 || at + 4 + length > file.size()) break;
        payloads.push_back(file.substr(at + 4 + 64, length - 64));
        at += 4 + length;
    }
    return payloads;
}

// Decodes `pictures` one after another with a decoder of its own, the stream header for
// width x height put in front of the first, and returns the last picture in B, G, R, top row
// first (empty when a call fails).
std::vector<std::uint8_t> OutsideDecode(const std::vector<std::string>& pictures, int width,
                                        int height) {
    quenmar::XvidDecoder decoder;
    if (!quenmar::XvidInitialize() || !decoder.Create()) return {};
    const quenmar::Mpeg4Header header = quenmar::FillMpeg4Header(width, height, false);
    std::vector<std::uint8_t> i420(static_cast<std::size_t>(width) * height * 3 / 2);
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        const std::string stream =
            (n == 0 ? std::string(header.begin(), header.end()) : std::string()) + pictures[n];
        const std::size_t size = stream.size();
        std::vector<std::uint8_t> bytes(size + quenmar::kDecoderInputPadding, 0);
        std::copy(stream.begin(), stream.end(), bytes.begin());
        for (std::size_t at = 0; at < size;) {
            const quenmar::XvidDecodeResult r =
                decoder.Decode(bytes.data() + at, size - at, i420.data(), width, 0);
            if (r.consumed <= 0) return {};
            at += static_cast<std::size_t>(r.consumed);
        }
    }
    const std::uint8_t* y = i420.data();
    const std::uint8_t* u = y + static_cast<std::size_t>(width) * height;
    const std::uint8_t* v = u + static_cast<std::size_t>(width / 2) * (height / 2);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    libyuv::I420ToRGB24Matrix(y, width, u, width / 2, v, width / 2, bgr.data(), width * 3,
                              &libyuv::kYuvI601Constants, width, height);
    return bgr;
}

double PeakSignalToNoiseDb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    if (squares == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

class PlayFileCommandTest : public ::testing::Test, public SimHolder {
  protected:
    // The simulator's first recording, stored as a download stores it: DIR/Lobby/normal/NAME
    // and DIR/Lobby/audio/STEM.g723. Returns the video file's path.
    std::string Download() {
        dvrsim::SimOptions o = SmallSim(kChannels);
        o.fps = kFps;
        o.archiveFiles = 1;
        o.archiveSeconds = kSeconds;
        dvrsim::DvrSimulator& sim = StartSim(o);
        const std::string name = sim.backupArchive().files()[0].name;
        const fs::path lobby = scratch_.path() / "Lobby";
        const fs::path video = lobby / "normal" / name.substr(0, 18);
        const fs::path audio = lobby / "audio" / (name.substr(0, 14) + ".g723");
        fs::create_directories(video.parent_path());
        fs::create_directories(audio.parent_path());
        const std::vector<std::uint8_t> v = sim.ArchiveFileBytes(name);
        const std::vector<std::uint8_t> a = sim.ArchiveAudioBytes(name);
        quenmar::test::WriteFileBytes(video, std::string(v.begin(), v.end()));
        quenmar::test::WriteFileBytes(audio, std::string(a.begin(), a.end()));
        return video.string();
    }

    quenmar::test::TempDir scratch_;
};

TEST_F(PlayFileCommandTest, PlaysADownloadedRecordingAtItsPaceWithItsSoundInStep) {
    const std::string video = Download();
    const std::string csv = (scratch_.path() / "timeline.csv").string();
    const std::string bmp = (scratch_.path() / "ch02.bmp").string();
    const RunResult r = RunCtl({"play-file", video, "--seconds", "3", "--timeline", csv,
                                "--snapshot-channel", "2", "-o", bmp});
    ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    constexpr int kRecords = kChannels * kSeconds * kFps;
    // The simulator's loops start a group of pictures every 10 frames.
    EXPECT_EQ(lines[0], "index frames=" + std::to_string(kRecords) +
                            " channels=4 keyframes=" + std::to_string(kRecords / 10));

    unsigned long long delivered = 0, skipped = 0, loops = 0, audioFrames = 0, played = 0;
    long long elapsedMs = 0, driftMs = -1, underruns = -1, lateMs = -1;
    int ticks = 0;
    for (const std::string& line : lines) {
        int second = 0;
        unsigned long long tickDelivered = 0;
        if (std::sscanf(line.c_str(), "--- %d s --- delivered=%llu", &second, &tickDelivered) ==
            2) {
            EXPECT_EQ(second, ++ticks);
        }
        std::sscanf(line.c_str(), "audio frames=%llu played=%llu max_drift_ms=%lld underruns=%lld",
                    &audioFrames, &played, &driftMs, &underruns);
        std::sscanf(line.c_str(),
                    "delivered=%llu skipped=%llu loops=%llu elapsed_ms=%lld late_ms=%lld",
                    &delivered, &skipped, &loops, &elapsedMs, &lateMs);
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(loops, 1u);  // a 2 s file in 3 s

    // One pacer per channel, each delivering one frame every 1/30 s from the start on.
    const double pace = kChannels * (elapsedMs * kFps / 1000.0 + 1);
    std::printf(
        "play-file: delivered %llu in %lld ms (pace %.0f), sound %llu of %llu frames "
        "played, largest distance %lld ms (frames up to %lld ms late, %lld sound underruns)\n",
        delivered, elapsedMs, pace, played, audioFrames, driftMs, lateMs, underruns);
    // Never ahead of the pace; behind it only as far as a loaded machine holds the thread up
    // (an unloaded run delivers within 1 % of it).
    EXPECT_LE(static_cast<double>(delivered), pace + kChannels);
    EXPECT_GE(static_cast<double>(delivered), 0.5 * pace);

    // The timeline: every frame delivered, each channel starting on a key frame, the file
    // played to its last record and then again from frame 1.
    std::string header;
    const std::vector<Row> rows = Timeline(quenmar::test::ReadFileBytes(csv), &header);
    EXPECT_EQ(header, "ms,index,channel,key,bytes");
    EXPECT_EQ(rows.size(), delivered);
    EXPECT_FALSE(fs::exists(csv + ".tmp"));
    std::map<int, int> firstKey;
    for (const Row& row : rows) {
        if (firstKey.count(row.channel) == 0) firstKey[row.channel] = row.key;
    }
    EXPECT_EQ(firstKey, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    for (std::size_t i = 0; i < rows.size() && i < kRecords; ++i)
        EXPECT_EQ(rows[i].index, i);
    ASSERT_GT(rows.size(), static_cast<std::size_t>(kRecords));
    EXPECT_EQ(rows[kRecords].index, 1u);
    EXPECT_GE(rows[kRecords].ms, kSeconds * 1000 - 50);

    // The sound played along and started again with the picture (its count of frames played
    // starts over with it: about a second's worth here, less what a loaded machine kept from
    // the output); they stayed together.
    EXPECT_EQ(audioFrames, kSeconds * 125u);  // 8 ms per frame
    EXPECT_GT(played, 0u);
    EXPECT_LT(played, audioFrames);
    // Unloaded runs stay within 50 ms. A loaded machine holds the threads up: a picture
    // delivered late, or sound the output found missing (8 ms each), may put them further
    // apart by as much.
    EXPECT_GE(driftMs, 0);
    ASSERT_GE(lateMs, 0);
    ASSERT_GE(underruns, 0);
    EXPECT_LE(driftMs, 100 + lateMs + 8 * underruns);

    const std::optional<BgrPicture> picture = ReadBmp24(quenmar::test::ReadFileBytes(bmp));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 176);
    EXPECT_EQ(picture->height, 144);
    EXPECT_THAT(r.out, HasSubstr("CH02 176x144: "));

    // The snapshot is the last CH02 picture delivered: decoded elsewhere from the same
    // records, in the order they were delivered, it is the same picture.
    const std::vector<std::string> payloads = RecordPayloads(quenmar::test::ReadFileBytes(video));
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(kRecords));
    std::vector<std::string> ch02;
    for (const Row& row : rows) {
        if (row.channel == 2) ch02.push_back(payloads.at(row.index));
    }
    ASSERT_FALSE(ch02.empty());
    const std::vector<std::uint8_t> outside = OutsideDecode(ch02, 176, 144);
    ASSERT_FALSE(outside.empty());
    const double db = PeakSignalToNoiseDb(outside, picture->bgr);
    std::printf("play-file: snapshot of CH02 against a separate decode of %zu pictures: %.1f dB\n",
                ch02.size(), db);
    EXPECT_GE(db, 40.0);
}

TEST_F(PlayFileCommandTest, FilesThatCannotBeIndexedAndWrongLinesAreRefused) {
    const fs::path garbage = scratch_.path() / "garbage.mpg";
    quenmar::test::WriteFileBytes(garbage, std::string(100, '\xFF'));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"play-file", (scratch_.path() / "missing.mpg").string()},
         kExitFailed,
         "Fail FileIndexMaketVeltro"},
        {{"play-file", garbage.string()}, kExitFailed, "Fail FileIndexMaketVeltro"},
        {{"play-file", scratch_.path().string()}, kExitFailed, "Fail FileIndexMaketVeltro"},
        {{"play-file"}, kExitUsage, "play-file needs FILE"},
        {{"--host", "127.0.0.1", "play-file", garbage.string()},
         kExitUsage,
         "play-file works offline and takes no --host"},
        {{"play-file", garbage.string(), "--snapshot-channel", "2"},
         kExitUsage,
         "--snapshot-channel and -o go together"},
        {{"play-file", garbage.string(), "--snapshot-channel", "17", "-o", "x.bmp"},
         kExitUsage,
         "--snapshot-channel needs a channel 1..16"},
        {{"live", "--host", "h", "--id", "i", "--password", "p", "--timeline", "t.csv"},
         kExitUsage,
         "--timeline belongs to play-file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.err));
        if (c.status == kExitFailed) {
            EXPECT_THAT(r.err, StartsWith("Fail FileIndexMaketVeltro\n"));
        }
    }
}

}  // namespace
}  // namespace dvrctl::test
