// dvrctl convert, offline: a downloaded backup file becomes one AVI file per channel in the
// folder given, and hostile files end with the right status and message, never a crash (the
// sanitizer builds run the same table).

#include "convert_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "dvrctl_app.h"
#include "playback/backup_records.h"
#include "support/avi_probe.h"
#include "support/backup_file_records.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quenmar::test::TempDir;
using ::testing::HasSubstr;

// `intra` makes the picture a key frame; the first record of a channel is built as one in the
// tests below.
Bytes Picture(std::size_t size, bool intra) {
    return quenmar::test::BackupPicture(size, intra);
}

// Width and height default to 352 x 240; the ZeroWidth and ZeroHeight cases pass 0 here to reach
// the converter's picture-size checks.
void Append(Bytes& file, int channel, const Bytes& payload, std::uint32_t width = 352,
            std::uint32_t height = 240) {
    quenmar::test::AppendPictureRecord(file, channel, payload, false, width, height);
}

// A key frame of channel 0: 4 + 64 + 100 = 168 bytes.
constexpr std::size_t kKeyRecordSize = 168;
Bytes KeyRecord() {
    Bytes file;
    Append(file, 0, Picture(100, true));
    return file;
}

// The key record, then one more of 164 bytes at offset 168 with its length word replaced.
Bytes KeyThenLength(std::uint32_t length) {
    // The second record starts at offset kKeyRecordSize, and its first four bytes are the
    // little-endian length word, so only that word is changed and the record body stays intact.
    Bytes file = KeyRecord();
    Append(file, 0, Picture(100, false));
    quenmar::StoreU32LE(file.data() + kKeyRecordSize, length);
    return file;
}

// A local RunResult, filled from string streams instead of a child process.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Calls RunConvert directly with an Options object, so option parsing is skipped and empty paths
// reach the command itself, as in the last test.
RunResult Convert(const std::string& file, const std::string& dir) {
    Options o;
    o.inputFile = file;
    o.dir = dir;
    std::ostringstream out, err;
    RunResult r;
    r.status = RunConvert(o, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    quenmar::test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Only a final ".mpg" on the file name is removed and the folder part is dropped: "x.mpg_001"
// keeps its suffix and "a.mpg.mpg" loses only one ".mpg". ConvertAviPaths gives 16 paths, index i
// named CH with i + 1 in two digits, so 0 gives CH01 and 15 gives CH16.
TEST(ConvertNamesTest, BaseNameDropsOnlyATrailingMpg) {
    EXPECT_EQ(ConvertBaseName("/backup/DVR/normal/20260101120000.mpg"), "20260101120000");
    EXPECT_EQ(ConvertBaseName("20260101120000.mpg_001"), "20260101120000.mpg_001");
    EXPECT_EQ(ConvertBaseName("cam.bin"), "cam.bin");
    EXPECT_EQ(ConvertBaseName("a.mpg.mpg"), "a.mpg");
    const auto paths = ConvertAviPaths("in/x.mpg", "/out");
    EXPECT_EQ(paths[0], "/out/x_CH01.avi");
    EXPECT_EQ(paths[15], "/out/x_CH16.avi");
}

TEST(ConvertCommandTest, WritesOneFilePerChannelIntoTheFolderAndReplacesOnARerun) {
    TempDir tmp;
    Bytes file;
    // Three rounds of one channel 15 picture at 704 x 480 and one channel 0 picture; only round 0
    // has key frames, so each channel has 3 frames starting with a key frame.
    for (int i = 0; i < 3; ++i) {
        Append(file, 15, Picture(80, i == 0), 704, 480);
        Append(file, 0, Picture(90, i == 0));
    }
    const fs::path video = tmp / "20260101120000.mpg";
    WriteFile(video, file);
    // The output folder and its parent do not exist yet; the command creates both.
    const fs::path dir = tmp / "new" / "folder";  // made by the command

    // Run twice: the second run must overwrite the first run's files, print the same lines and
    // leave no extra files behind. The printed lines come in channel order, CH01 before CH16, even
    // though channel 15 appears first in the input.
    for (int run = 0; run < 2; ++run) {
        const RunResult r = Convert(video.string(), dir.string());
        EXPECT_EQ(r.status, kExitOk) << r.err;
        EXPECT_EQ(r.out, "AVI CH01 frames=3 fps=1 " + (dir / "20260101120000_CH01.avi").string() +
                             "\nAVI CH16 frames=3 fps=1 " +
                             (dir / "20260101120000_CH16.avi").string() + "\n");
        EXPECT_EQ(r.err, "");
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("20260101120000_CH01.avi",
                                                       "20260101120000_CH16.avi"));
    const quenmar::test::AviStructure s =
        quenmar::test::ReadAviStructure(dir / "20260101120000_CH16.avi");
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.width, 704u);
    // One chunk per channel 15 picture, and its 704 width survives into the AVI header.
    EXPECT_EQ(s.chunks.size(), 3u);
}

struct HostileCase {
    const char* name;
    // Left null for the MissingFile and Folder cases, which the test body creates without calling
    // it.
    std::function<Bytes()> bytes;  // the file; not called for "missing" and "folder"
    int status;
    std::string out;  // "" or text that must be printed
    std::string err;  // text that must be on the error output
};

class ConvertHostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(ConvertHostileTest, EndsWithTheRightStatusAndMessage) {
    const HostileCase& c = GetParam();
    TempDir tmp;
    const fs::path video = tmp / "in.mpg";
    const std::string name = c.name;
    // The case name chooses the setup: Folder makes the input path a directory, MissingFile writes
    // nothing, and every other case writes the bytes from its generator.
    if (name == "Folder") {
        fs::create_directory(video);
    } else if (name != "MissingFile") {
        WriteFile(video, c.bytes());
    }
    const fs::path dir = tmp / "out";

    const RunResult r = Convert(video.string(), dir.string());

    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.out.empty()) {
        EXPECT_EQ(r.out, "");
    } else {
        // The summary line must be followed by the path of in_CH01.avi, so the frame count and the
        // file it belongs to are checked together.
        EXPECT_THAT(r.out, HasSubstr(c.out + " " + (dir / "in_CH01.avi").string() + "\n"));
    }
    // The placeholder "FILE" in the expected error text is replaced with this run's temporary
    // input path.
    std::string err = c.err;
    if (const std::size_t at = err.find("FILE"); at != std::string::npos)
        err.replace(at, 4, video.string());
    EXPECT_THAT(r.err, HasSubstr(err));
    // No temporary file is left behind, and what was written is a whole AVI file.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().extension(), ".avi") << entry.path();
        const quenmar::test::AviStructure s = quenmar::test::ReadAviStructure(entry.path());
        EXPECT_TRUE(s.ok) << entry.path() << ": " << s.error;
    }
}

// The output of the cases whose good key record is converted before the broken second record stops
// the run: one frame in CH01, but the status is still kExitFailed.
const std::string kOneFrame = "AVI CH01 frames=1 fps=1";

// The length cases use a valid first record and a bad length word at 168. The length 0 and 63
// cases fall below the 64-byte header; 0xFFFFFFFF is printed as the unsigned 4294967295; and 64 +
// 1048576 + 1 = 1048641 is one payload byte more than the converter accepts.
INSTANTIATE_TEST_SUITE_P(
    Files, ConvertHostileTest,
    testing::Values(
        HostileCase{"LengthZero", [] { return KeyThenLength(0); }, kExitFailed, kOneFrame,
                    "Bad record length 0 at 168\n"},
        HostileCase{"LengthBelowTheHeader", [] { return KeyThenLength(63); }, kExitFailed,
                    kOneFrame, "Bad record length 63 at 168\n"},
        HostileCase{"LengthAllOnes", [] { return KeyThenLength(0xFFFFFFFF); }, kExitFailed,
                    kOneFrame, "Bad record length 4294967295 at 168\n"},
        HostileCase{"PayloadOneByteTooLong", [] { return KeyThenLength(64 + 1048576 + 1); },
                    kExitFailed, kOneFrame, "Bad record length 1048641 at 168\n"},
        HostileCase{"Channel31",
                    [] {
                        // The length word stays 164, but the 32-bit word 36 bytes after it, 4 + 36
                        // bytes into the record, is set to 31 as the channel. The converter still
                        // reports the record through the same "Bad record length 164" message.
                        Bytes file = KeyThenLength(164);
                        quenmar::StoreU32LE(file.data() + kKeyRecordSize + 4 + 36, 31);
                        return file;
                    },
                    kExitFailed, kOneFrame, "Bad record length 164 at 168\n"},
        HostileCase{"OneBytePayload",
                    [] {
                        Bytes file = KeyRecord();
                        // A record whose payload is a single byte is accepted as a second frame,
                        // so this case succeeds with two frames.
                        Append(file, 0, Bytes{0x07});
                        return file;
                    },
                    kExitOk, "AVI CH01 frames=2 fps=1", ""},
        HostileCase{"ZeroWidth",
                    [] {
                        Bytes file;
                        // A zero-width picture fails when the AVI is started, with its own
                        // message; a zero-height picture leads only to the general "No AVI file"
                        // message.
                        Append(file, 0, Picture(100, true), 0, 240);
                        return file;
                    },
                    kExitFailed, "",
                    "AVI CONVERT [0] no AVI: a 0 x 240 picture cannot be started\n"},
        HostileCase{"ZeroHeight",
                    [] {
                        Bytes file;
                        Append(file, 0, Picture(100, true), 352, 0);
                        return file;
                    },
                    kExitFailed, "", "No AVI file from FILE\n"},
        HostileCase{"TruncatedLastRecord",
                    [] {
                        Bytes file = KeyThenLength(164);
                        // Dropping the last byte leaves the length word 164 pointing one byte
                        // beyond the end of the file.
                        file.resize(file.size() - 1);
                        return file;
                    },
                    kExitFailed, kOneFrame, "Bad record length 164 at 168\n"},
        HostileCase{"TruncatedLengthWord",
                    [] {
                        Bytes file = KeyRecord();
                        // Only two bytes of the length word follow the key record, and the 16 in
                        // the message is the value of those two bytes read little-endian.
                        file.push_back(0x10);
                        file.push_back(0x00);
                        return file;
                    },
                    kExitFailed, kOneFrame, "Bad record length 16 at 168\n"},
        HostileCase{"EmptyFile", [] { return Bytes{}; }, kExitFailed, "",
                    "No AVI file from FILE\n"},
        HostileCase{"MissingFile", nullptr, kExitFailed, "",
                    "cannot open FILE: No such file or directory\n"},
        HostileCase{"Folder", nullptr, kExitFailed, "", "cannot open FILE: Is a directory\n"}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(ConvertCommandTest, MissingFileOrFolderIsAUsageError) {
    // An empty input path or an empty folder is a usage error, even when RunConvert is called
    // directly.
    EXPECT_EQ(Convert("", "/tmp").status, kExitUsage);
    EXPECT_EQ(Convert("x.mpg", "").status, kExitUsage);
}

}  // namespace
}  // namespace dvrctl::test
