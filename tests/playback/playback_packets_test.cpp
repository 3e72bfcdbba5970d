#include "playback/playback_packets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quenmar {
namespace {

// The 76 bytes a packet must have: the magic, the code (little-endian) and the given bytes at
// their offsets; everything else zero. Written out byte by byte so the expectation does not
// lean on the packet helpers it checks.
std::vector<std::uint8_t> Want(std::uint32_t code,
                               const std::map<std::size_t, std::vector<std::uint8_t>>& fields) {
    std::vector<std::uint8_t> bytes(76, 0);
    for (std::uint8_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<std::uint8_t>(code >> (8 * i));
    for (const auto& [offset, value] : fields) {
        for (std::size_t i = 0; i < value.size(); ++i)
            bytes.at(offset + i) = value[i];
    }
    return bytes;
}

std::vector<std::uint8_t> Got(const PktHdr& pkt) {
    return std::vector<std::uint8_t>(pkt.bytes.begin(), pkt.bytes.end());
}

std::vector<std::uint8_t> Text(const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

TEST(PlaybackPacketsTest, ListRequestAsksForThirteenMonthsUpToTheGivenOne) {
    struct Case {
        int year;
        int month;
        std::vector<std::uint8_t> body;  // offsets 12..25, 16-bit big-endian values
    };
    const Case cases[] = {
        // 2025-12-01 .. 2026-12-31
        {2026, 12, {0, 0, 0x07, 0xE9, 0, 12, 0, 1, 0x07, 0xEA, 0, 12, 0, 31}},
        // The viewer's fixed request: 2007-03-01 .. 2008-03-31
        {2008, 3, {0, 0, 0x07, 0xD7, 0, 3, 0, 1, 0x07, 0xD8, 0, 3, 0, 31}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(Got(MakePlaybackListRequest(c.year, c.month)), Want(0x4061, {{12, c.body}}));
    }
}

TEST(PlaybackPacketsTest, CodeOnlyAndRepeatFormRequests) {
    EXPECT_EQ(Got(MakeEventListRequest()), Want(0x4081, {}));
    EXPECT_EQ(Got(MakeLogListRequest()), Want(0x4130, {}));
    EXPECT_EQ(Got(MakeLiveStart()), Want(0x4200, {{12, {0x00, 0x42, 0, 0}}}));
    EXPECT_EQ(Got(MakeLiveStop()), Want(0x4202, {{12, {0x02, 0x42, 0, 0}}}));
}

TEST(PlaybackPacketsTest, PlaybackStartCarriesTheMinuteAsLittleEndianWords) {
    const PktHdr pkt =
        MakePlaybackStart({.year = 2026, .month = 12, .day = 31, .hour = 23, .minute = 59});
    EXPECT_EQ(Got(pkt), Want(0x4110, {{12, {0x10, 0x41, 0, 0}},
                                      {16, {0xEA, 0x07, 0, 0}},
                                      {20, {12, 0, 0, 0}},
                                      {24, {31, 0, 0, 0}},
                                      {28, {23, 0, 0, 0}},
                                      {32, {59, 0, 0, 0}}}));
}

TEST(PlaybackPacketsTest, ControlTriplesOfTheTransportButtons) {
    using A = PlaybackAction;
    using D = PlaybackDirection;
    struct Case {
        A action;
        D direction;
        std::uint16_t speed;
        std::vector<std::uint8_t> body;
    };
    const Case cases[] = {
        {A::kPause, D::kForward, 1, {0, 2, 0, 0, 0, 1}},  // pause
        {A::kPlay, D::kForward, 1, {0, 1, 0, 0, 0, 1}},   // play, step forward
        {A::kPlay, D::kBackward, 2, {0, 1, 0, 1, 0, 2}},  // fast back
        {A::kPlay, D::kBackward, 1, {0, 1, 0, 1, 0, 1}},  // step back
        {A::kPlay, D::kForward, 4, {0, 1, 0, 0, 0, 4}},   // fast forward
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(Got(MakePlaybackControl(c.action, c.direction, c.speed)),
                  Want(0x412C, {{12, c.body}}));
    }
}

TEST(PlaybackPacketsTest, EventStartSendsSeventeenCharactersAndTheirNul) {
    const std::string name = "20260315100530M03";
    ASSERT_EQ(name.size(), 17u);
    // Byte 29, just after the NUL, stays zero too.
    EXPECT_EQ(Got(MakeEventStart(name)), Want(0x4083, {{12, Text(name)}, {29, {0, 0}}}));
    // A longer name is cut to its first 17 characters; the NUL still follows.
    EXPECT_EQ(Got(MakeEventStart(name + "XYZ")), Want(0x4083, {{12, Text(name)}}));
    // A shorter one is sent as it is, zero-padded.
    EXPECT_EQ(Got(MakeEventStart("2026")), Want(0x4083, {{12, Text("2026")}}));
}

}  // namespace
}  // namespace quenmar
