// The index local playback builds of a downloaded recording: what each entry holds, where a
// damaged or cut file ends it, and where the matching audio file is looked for.

#include "playback/frame_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "support/play_records.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Two good records (key frame of channel 0, predicted picture of channel 1), then `tail`.
Bytes TwoGoodThen(const std::function<void(Bytes&)>& tail) {
    // The default record AppendPlayRecord builds here takes 168 bytes: a 4-byte length word, a
    // 64-byte header and a 100-byte payload. Whatever `tail` appends therefore begins at offset 2
    // × 168 = 336.
    Bytes file;
    test::AppendPlayRecord(file, {0, true});
    test::AppendPlayRecord(file, {1, false});
    tail(file);
    return file;
}

// A record whose length word says `length`, followed by `follow` bytes of a key-frame header
// and payload.
void AppendBadLength(Bytes& file, std::uint32_t length, std::size_t follow) {
    // A real 200-byte key-frame record is built first (268 bytes in all), so the bytes after the
    // forged length word are a valid header.
    Bytes record;
    test::AppendPlayRecord(record, {0, true, 200});
    StoreU32LE(record.data(), length);
    // Keeps the length word plus `follow` bytes, capped at the 268 the record has. For L = 0 with
    // follow 300, the whole record stays.
    record.resize(std::min(record.size(), 4 + follow));
    file.insert(file.end(), record.begin(), record.end());
}

class FrameIndexTest : public testing::Test {
  protected:
    // Each test logs into its own temporary directory, so Log() sees only lines written during
    // that test.
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    // TearDown runs before the member dir_ is destroyed, so the log setting changes while log.txt
    // still exists.
    void TearDown() override { SetLogFile(""); }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const fs::path path = dir_ / name;
        test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
        return path.string();
    }
    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }

    test::TempDir dir_;
};

TEST_F(FrameIndexTest, EntriesCarryEachRecordsPacingKeyChannelAndPlace) {
    Bytes file;
    // Record fields are channel, key-frame flag, payload size, rate code and rate divisor, as the
    // checks below show. An entry's length is the 64-byte header plus payload, so 100 gives 164.
    // The next offset adds the 4-byte length word: 0 + 4 + 164 = 168, then 168 + 4 + 397 = 569.
    test::AppendPlayRecord(file, {2, true, 100, 0, 1});
    test::AppendPlayRecord(file, {2, false, 333, 9, 517});
    test::AppendPlayRecord(file, {0, false, 1, 15, 1023});
    FrameIndex index;
    std::string error;
    ASSERT_TRUE(BuildFrameIndex(Write("three.mpg", file), &index, &error)) << error;

    ASSERT_EQ(index.frameCount(), 3u);
    const FrameIndexEntry& a = index.entries[0];
    const FrameIndexEntry& b = index.entries[1];
    const FrameIndexEntry& c = index.entries[2];
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(a.length, 164u);
    EXPECT_TRUE(a.keyFrame);
    EXPECT_EQ(a.channel, 2);
    EXPECT_EQ(a.rateDivisor, 1);
    EXPECT_EQ(b.offset, 168u);
    EXPECT_EQ(b.length, 397u);
    EXPECT_FALSE(b.keyFrame);
    EXPECT_EQ(b.rateCode, 9);
    EXPECT_EQ(b.rateDivisor, 517);
    EXPECT_EQ(c.offset, 168u + 401u);
    EXPECT_EQ(c.rateCode, 15);
    EXPECT_EQ(c.rateDivisor, 1023);
    EXPECT_EQ(c.channel, 0);
    // A file whose highest channel is 2 is laid out for three channels.
    EXPECT_EQ(index.maxChannel, 3);
    // Bit n is set for each channel n that has a record, so channels 2 and 0 give 0b101.
    // ChannelCount counts those bits, giving 2.
    EXPECT_EQ(index.channelMask, 0b101);
    EXPECT_EQ(index.ChannelCount(), 2);
    EXPECT_EQ(index.keyFrames, 1u);
    EXPECT_TRUE(index.stopReason.empty());
    EXPECT_NE(Log().find("m_OpenFileMaxCh = 3 "), std::string::npos) << Log();
}

TEST_F(FrameIndexTest, HostileFilesEndTheIndexBeforeTheirFirstBadRecord) {
    struct Case {
        const char* what;
        Bytes file;
        std::size_t entries;  // 0: the index cannot be built
    };
    // This is the largest payload accepted: a record declaring 64 + mib is indexed, and one byte
    // more is refused.
    const std::size_t mib = kMaxBackupPayload;
    // Lengths of 64 or less are refused, so a record needs at least one byte beyond its header. A
    // record naming channel 31, or with its length word, header or payload cut short, also ends
    // the index there. An empty file, or a bad first record, builds nothing and the call fails.
    const Case cases[] = {
        {"whole", TwoGoodThen([](Bytes&) {}), 2},
        {"L = 0", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 0, 300); }), 2},
        {"L = 63", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 63, 63); }), 2},
        {"L = 64", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 64, 64); }), 2},
        {"L = 0xFFFFFFFF", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 0xFFFFFFFF, 80); }), 2},
        {"L = 64 + 1 MiB + 1", TwoGoodThen([&](Bytes& f) {
             AppendBadLength(f, static_cast<std::uint32_t>(64 + mib + 1), 80);
             // Pads the file so the whole declared length is present, so the record is refused for
             // its length alone, not for running past the end.
             f.resize(f.size() + mib + 1, 0);
         }),
         2},
        {"L = 64 + 1 MiB", TwoGoodThen([&](Bytes& f) {
             test::AppendPlayRecord(f, {3, true, mib});
         }),
         3},
        {"channel 31", TwoGoodThen([](Bytes& f) {
             test::AppendPlayRecord(f, {31, true});
         }),
         2},
        {"payload cut", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 64 + 200, 64 + 199); }), 2},
        {"header cut", TwoGoodThen([](Bytes& f) { AppendBadLength(f, 64 + 200, 30); }), 2},
        {"length word cut", TwoGoodThen([](Bytes& f) {
             f.insert(f.end(), {0x10, 0x01});
         }),
         2},
        {"empty", {}, 0},
        {"bad first record", TwoGoodThen([](Bytes& f) { StoreU32LE(f.data(), 63); }), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameIndex index;
        std::string error;
        const bool built = BuildFrameIndex(Write("hostile.mpg", c.file), &index, &error);
        EXPECT_EQ(built, c.entries > 0) << error;
        EXPECT_EQ(index.frameCount(), c.entries);
        if (!built) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // A stop reason is recorded whenever the index ends early. Only the whole file and the
        // file whose third record sits exactly at the limit end without one.
        EXPECT_EQ(index.stopReason.empty(), c.entries == 3 || std::string(c.what) == "whole")
            << index.stopReason;
        for (std::size_t i = 0; i < index.frameCount(); ++i) {
            const FrameIndexEntry& e = index.entries[i];
            // No entry reaches past the end of the file, counting its 4-byte length word.
            EXPECT_LE(e.offset + 4 + e.length, c.file.size());
            EXPECT_LT(e.channel, kBackupChannels);
        }
    }
    // Every early end is in the log with its place.
    EXPECT_NE(Log().find("Frame index ends at 336: bad record length 4294967295"),
              std::string::npos)
        << Log();
}

TEST_F(FrameIndexTest, AFileThatCannotBeOpenedFailsWithTheLogLine) {
    FrameIndex index;
    std::string error;
    EXPECT_FALSE(BuildFrameIndex((dir_ / "missing.mpg").string(), &index, &error));
    EXPECT_FALSE(error.empty());
    // A directory path also fails to open as a file and leaves the index empty.
    EXPECT_FALSE(BuildFrameIndex(dir_.path().string(), &index, &error));
    EXPECT_EQ(index.frameCount(), 0u);
    const std::string log = Log();
    // The missing file and the directory each write this line, so it must appear twice.
    const std::size_t first = log.find("File Open error");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("File Open error", first + 1), std::string::npos) << log;
}

// The audio file sits in an `audio` folder beside the video's folder, named by the first 14
// characters of the video name plus .g723. Only names of exactly 18 characters qualify, whatever
// their ending, as the extensionless case shows. With another length, or no folder above the file,
// the result is empty.
TEST(AudioPathForVideoTest, FoundTwoFoldersUpForAnEighteenCharacterName) {
    struct Case {
        const char* video;
        const char* audio;
    };
    const Case cases[] = {
        {"/data/Lobby/normal/20260312140000.mpg", "/data/Lobby/audio/20260312140000.g723"},
        {"Lobby/normal/20260312140000.mpg", "Lobby/audio/20260312140000.g723"},
        {"normal/20260312140000.mpg", "audio/20260312140000.g723"},
        {"/normal/20260312140000.mpg", "/audio/20260312140000.g723"},
        {"/data/x/y/abcdefghijklmnopqr", "/data/x/audio/abcdefghijklmn.g723"},
        // No folder above the file, or a name of another length: no audio.
        {"20260312140000.mpg", ""},
        {"/20260312140000.mpg", ""},
        {"/data/Lobby/normal/2026031214000.mpg", ""},
        {"/data/Lobby/normal/202603121400000.mpg", ""},
        {"/data/Lobby/normal/20260312140000.mpg_001", ""},
        {"/data/Lobby/normal/", ""},
        {"a.mpg", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AudioPathForVideo(c.video), c.audio) << c.video;
    }
}

}  // namespace
}  // namespace quenmar
