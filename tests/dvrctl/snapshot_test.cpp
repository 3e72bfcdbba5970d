// dvrctl snapshot against the simulator: the picture written is the channel's own, at its own
// size, whether key frames carry their stream header or not; and the ways a snapshot fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "bmp_file.h"
#include "dvrctl_fixture.h"
#include "scene.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;

// A channel's background colour after the same BT.601 limited-range conversion.
std::array<double, 3> ExpectedBgr(int channel) {
    // Runs a 2x2 I420 picture of the channel colour through libyuv's BT.601 matrix. The single U
    // and V sample covers all four luma samples, so every pixel comes out the same, and the first
    // three output bytes give the colour in the order the BMP means are compared in.
    const dvrsim::YuvColor c = dvrsim::ChannelColor(channel);
    const std::uint8_t y[4] = {c.y, c.y, c.y, c.y};
    std::uint8_t bgr[2 * 2 * 3] = {};
    // Strides: 2 luma bytes a row, 1 byte for each chroma row, and 6 output bytes a row (2 pixels
    // of 3 bytes).
    libyuv::I420ToRGB24Matrix(y, 2, &c.u, 1, &c.v, 1, bgr, 6, &libyuv::kYuvI601Constants, 2, 2);
    return {static_cast<double>(bgr[0]), static_cast<double>(bgr[1]), static_cast<double>(bgr[2])};
}

// Plain Euclidean distance between two colours, used to rank how near a picture's mean is to each
// channel's colour.
double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

struct SnapshotCase {
    const char* name;
    dvrsim::VolMode vol;
    // The command line takes this number plus one, so 0 is CH01.
    int channel;  // 0-based
    int frames;
    int width;
    int height;
};

void PrintTo(const SnapshotCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotTest : public ::testing::TestWithParam<SnapshotCase>, protected SimHolder {
  protected:
    quenmar::test::TempDir dir_;
};

TEST_P(SnapshotTest, WritesTheChannelsPictureAtItsOwnSize) {
    const SnapshotCase& c = GetParam();
    dvrsim::SimOptions o = SmallSim(4);
    o.vol = c.vol;
    o.width = c.width;
    o.height = c.height;
    const auto& sim = StartSim(o);
    const std::string file = (dir_ / "shot.bmp").string();

    // The channel goes out 1-based, and --frames asks for that many frames decoded from a key
    // frame on.
    const RunResult r = RunCtl(ArgsFor(sim, {"snapshot", "--channel", std::to_string(c.channel + 1),
                                             "-o", file, "--frames", std::to_string(c.frames)}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // For the third case (channel 3, 170x120, 5 frames) this makes "CH04 170x120: 5 of 5 frame(s)
    // decoded"; 96 bytes holds any of the cases.
    char expected[96];
    std::snprintf(expected, sizeof expected, "CH%02d %dx%d: %d of %d frame(s) decoded",
                  c.channel + 1, c.width, c.height, c.frames, c.frames);
    EXPECT_THAT(r.out, HasSubstr(expected));

    // ReadBmp24 returns nothing when the bytes are not a 24-bit BMP, so a failed write or a bad
    // header stops the test here.
    const auto picture = ReadBmp24(quenmar::test::ReadFileBytes(file));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, c.width);
    EXPECT_EQ(picture->height, c.height);
    // The channel number and the moving square cover a little of the background.
    const std::array<double, 3> mean = picture->Mean();
    const std::array<double, 3> want = ExpectedBgr(c.channel);
    // Each of the three components must be within 8 of the converted channel colour.
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mean[k], want[k], 8.0) << "component " << k;
    // The mean must also be nearer to this channel's colour than to any of the other 15, so a
    // picture from a neighbouring channel with a similar colour still fails.
    for (int other = 0; other < 16; ++other) {
        if (other == c.channel) continue;
        EXPECT_LT(Distance(mean, want), Distance(mean, ExpectedBgr(other))) << "CH" << other + 1;
    }
}

// Both stream kinds, with one frame and with five. A width of 170 gives BMP rows of 510 bytes,
// which must be padded to a multiple of 4, while 176 gives 528 bytes and needs no padding.
INSTANTIATE_TEST_SUITE_P(
    VolModes, SnapshotTest,
    ::testing::Values(
        SnapshotCase{"HeaderInFrameOneFrame", dvrsim::VolMode::kInFrame, 1, 1, 176, 144},
        SnapshotCase{"HeaderInFrameFiveFramesPaddedRows", dvrsim::VolMode::kInFrame, 3, 5, 170,
                     120},
        SnapshotCase{"BarePicturesOneFrame", dvrsim::VolMode::kNone, 0, 1, 176, 144},
        SnapshotCase{"BarePicturesFiveFramesPaddedRows", dvrsim::VolMode::kNone, 2, 5, 170, 120}),
    [](const ::testing::TestParamInfo<SnapshotCase>& info) { return info.param.name; });

// Reuses the fixture's simulator and temporary directory without the parameters; each test starts
// its own four-channel simulator.
class SnapshotFailureTest : public SnapshotTest {};

TEST_F(SnapshotFailureTest, ChannelTheDvrDoesNotHave) {
    const auto& sim = StartSim(SmallSim(4));
    const std::string file = (dir_ / "shot.bmp").string();
    // CH08 is past the simulator's four channels, so the command fails before any file is made.
    const RunResult r = RunCtl(ArgsFor(sim, {"snapshot", "--channel", "8", "-o", file}));
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("CH08: the DVR has 4 channels"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SnapshotFailureTest, FramesThatDoNotArriveInTimeWriteNothing) {
    const auto& sim = StartSim(SmallSim(4));
    const std::string file = (dir_ / "shot.bmp").string();
    AppSettings settings = FastSettings();
    // 1000 frames cannot arrive within a 300 ms wait, so the snapshot gives up and writes no file.
    settings.snapshotWaitMs = 300;
    const RunResult r = RunCtl(
        ArgsFor(sim, {"snapshot", "--channel", "1", "-o", file, "--frames", "1000"}), settings);
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("of 1000 frame(s) from a key frame on arrived in time"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(SnapshotFailureTest, UnwritableFile) {
    const auto& sim = StartSim(SmallSim(4));
    // The parent directory does not exist, so opening the output fails and the error names the
    // path.
    const std::string file = (dir_ / "no such dir" / "shot.bmp").string();
    const RunResult r = RunCtl(ArgsFor(sim, {"snapshot", "--channel", "2", "-o", file}));
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("Cannot write " + file));
}

}  // namespace
}  // namespace dvrctl::test
