// A camera's 22-byte record as a DVR sends it, and the block a camera write carries; the
// checks of the camera page in their order.

#include <gtest/gtest.h>

#include <vector>

#include "net/packet.h"
#include "setup/camera_record.h"

namespace quenmar {
namespace {

// The record is laid out as: offset 0 for the channel, 1 to 9 for the name, 10 to 13 for contrast,
// brightness, hue and saturation, 14 to 18 for black-and-white and the PTZ protocol, baud, speed
// and id, and three further bytes, 22 in all.
std::vector<std::uint8_t> Record() {
    return {2,    'G',  'a', 't', 'e', 0, 0, 0, 0, 0,  // channel 2, "Gate"
            42,   57,   35,  72,                       // contrast 4, brightness 9, hue 0, sat 9
            1,    2,    3,   4,   200,                 // OFF, PELCO D, 19200, speed 4, id 200
            0xA1, 0xA2, 0xA3};
}

TEST(CameraRecordTest, ARecordDecodesToThePagesSettings) {
    // The second argument is the DVR's channel count. Channel 2 is accepted with 4 channels and
    // refused with 2.
    const auto s = DecodeCameraRecord(Record(), 4);
    ASSERT_TRUE(s.has_value());
    // The three bytes after the PTZ id do not appear in the settings.
    EXPECT_EQ(*s, (CameraSettings{2, "Gate", 4, 9, 0, 9, 1, 2, 3, 4, 200}));
    EXPECT_EQ(CheckCameraSettings(*s), std::nullopt);

    // The channel must be one of the DVR's; the record must be whole.
    EXPECT_FALSE(DecodeCameraRecord(Record(), 2).has_value());
    std::vector<std::uint8_t> cut = Record();
    cut.pop_back();
    // A record cut to 21 bytes is refused.
    EXPECT_FALSE(DecodeCameraRecord(cut, 4).has_value());
    // A name filling its field without a NUL is read within the field.
    std::vector<std::uint8_t> longName = Record();
    for (int i = 1; i <= 9; ++i)
        longName[static_cast<std::size_t>(i)] = 'N';
    // Nine 'N's fill the name field with no NUL. The name stops at the field's end and does not
    // run into the contrast byte.
    EXPECT_EQ(DecodeCameraRecord(longName, 4)->name, "NNNNNNNNN");
}

TEST(CameraRecordTest, TheWriteBlockCarriesTheRecordFromByteFive) {
    CameraSettings s{2, "LongerThan8", 0, 9, 0, 9, 0, 6, 4, 0, 255};
    const std::vector<std::uint8_t> block = EncodeCameraSetBlock(s);
    ASSERT_EQ(block.size(), kSetupBlockSize);
    // The first four bytes of the block stay zero, and the record starts at index 4 with the
    // channel.
    EXPECT_EQ(block[0] | block[1] | block[2] | block[3], 0);
    EXPECT_EQ(block[4], 2);
    const std::vector<std::uint8_t> name(block.begin() + 5, block.begin() + 14);
    // The eleven-character name is cut to eight characters, and a NUL closes it within the
    // nine-byte field.
    EXPECT_EQ(name, (std::vector<std::uint8_t>{'L', 'o', 'n', 'g', 'e', 'r', 'T', 'h', 0}));
    const std::vector<std::uint8_t> rest(block.begin() + 14, block.begin() + 23);
    // Contrast 0 is written as 30, where the sample record held 42 for contrast 4. Brightness 9,
    // hue 0 and saturation 9 give the same bytes as in the sample (57, 35, 72). The record's last
    // three bytes are not written, so zeros start at index 23.
    EXPECT_EQ(rest, (std::vector<std::uint8_t>{30, 57, 35, 72, 0, 6, 4, 0, 255}));
    for (std::size_t i = 23; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0) << i;
}

TEST(CameraRecordTest, TheChecksComeInThePagesOrder) {
    struct Case {
        const char* what;
        CameraSettings settings;
        const char* message;
    };
    // Every value in good is valid, so each case holds only the fault it sets.
    const CameraSettings good{0, "A", 1, 1, 1, 1, 0, 0, 0, 0, 0};
    auto with = [&](auto change) {
        CameraSettings s = good;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"brightness before contrast",
         with([](CameraSettings& s) { s.brightness = 10, s.contrast = 10; }),
         "Please! Check Value Brightness"},
        {"contrast", with([](CameraSettings& s) { s.contrast = -1; }),
         "Please! Check Value Contrast"},
        {"hue", with([](CameraSettings& s) { s.hue = 10; }), "Please! Check Value Hue"},
        {"saturation", with([](CameraSettings& s) { s.saturation = 10; }),
         "Please! Check Value Statura"},
        {"id before speed", with([](CameraSettings& s) { s.ptzId = 256, s.ptzSpeed = 5; }),
         "Please! Check Value PtzID"},
        {"speed", with([](CameraSettings& s) { s.ptzSpeed = 5; }), "Please! Check Value PTZSpeed"},
        {"a black-and-white byte outside its list", with([](CameraSettings& s) { s.bw = 2; }),
         "Please! Check Value BW"},
        {"a protocol byte outside its list", with([](CameraSettings& s) { s.ptzProtocol = 7; }),
         "Please! Check Value PtzProtocol"},
        {"a baud byte outside its list", with([](CameraSettings& s) { s.ptzBaud = 9; }),
         "Please! Check Value PtzBaud"},
        {"a channel no byte holds", with([](CameraSettings& s) { s.channel = 256; }),
         "Please! Check Value Channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckCameraSettings(c.settings), std::optional<std::string>(c.message));
    }
    EXPECT_EQ(CheckCameraSettings(good), std::nullopt);
}

}  // namespace
}  // namespace quenmar
