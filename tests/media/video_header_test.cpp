/*
 * Checks VideoHeader's byte layout in both directions. Bytes() must put each 32-bit field
 * little-endian at the offset listed in kFields, and the 16-bit reserved64 at 64. Read() must take
 * the fields back from the same places. One table drives both directions, so each offset is stated
 * once. A read limited to kVideoHeaderWireSize bytes must leave the trailing field zero.
 */
#include "media/video_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quenmar {
namespace {

// Pairs a field's name, used for SCOPED_TRACE, with a pointer to the member and its byte offset,
// so one loop can set or read any field.
struct Field {
    const char* name;
    std::uint32_t VideoHeader::*member;
    std::size_t offset;
};

// Every 32-bit field of the record with its byte offset.
const Field kFields[] = {
    {"szData", &VideoHeader::szData, 0},
    {"nKeyIndex", &VideoHeader::nKeyIndex, 4},
    {"nFrameType", &VideoHeader::nFrameType, 8},
    {"bMotion", &VideoHeader::bMotion, 12},
    {"bSensor", &VideoHeader::bSensor, 16},
    {"nChannel", &VideoHeader::nChannel, 20},
    {"nWidth", &VideoHeader::nWidth, 24},
    {"nHeight", &VideoHeader::nHeight, 28},
    {"bInterlace", &VideoHeader::bInterlace, 32},
    {"reserved36", &VideoHeader::reserved36, 36},
    {"nRateDivisor", &VideoHeader::nRateDivisor, 40},
    {"bMP4P", &VideoHeader::bMP4P, 44},
    {"reserved48", &VideoHeader::reserved48, 48},
    {"reserved52", &VideoHeader::reserved52, 52},
    {"nTime", &VideoHeader::nTime, 56},
    {"reserved60", &VideoHeader::reserved60, 60},
};

TEST(VideoHeaderTest, EachFieldIsWrittenLittleEndianAtItsOffset) {
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        VideoHeader h;
        h.*f.member = 0x44332211;
        const auto bytes = h.Bytes();
        // The expected image starts all zero. For the field at offset 8 only bytes 8 to 11 hold 11
        // 22 33 44, which proves the order and that no other field was touched.
        std::array<std::uint8_t, kVideoHeaderSize> expected{};
        expected[f.offset] = 0x11;
        expected[f.offset + 1] = 0x22;
        expected[f.offset + 2] = 0x33;
        expected[f.offset + 3] = 0x44;
        EXPECT_EQ(bytes, expected);
    }
    // reserved64 is the one 16-bit field, so it is checked on its own: 0xBBAA must land as AA at
    // 64 and BB at 65.
    VideoHeader h;
    h.reserved64 = 0xBBAA;
    std::array<std::uint8_t, kVideoHeaderSize> expected{};
    expected[64] = 0xAA;
    expected[65] = 0xBB;
    EXPECT_EQ(h.Bytes(), expected);
}

TEST(VideoHeaderTest, ReadTakesEachFieldFromItsOffset) {
    std::array<std::uint8_t, kVideoHeaderSize> bytes{};
    // Each byte holds its index plus one, so each field reads a value that names its place. Offset
    // 4 takes bytes 5, 6, 7 and 8, giving 0x08070605.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    const VideoHeader h = VideoHeader::Read(bytes.data());
    for (const Field& f : kFields) {
        SCOPED_TRACE(f.name);
        const auto b = static_cast<std::uint32_t>(f.offset + 1);
        EXPECT_EQ(h.*f.member, b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24);
    }
    // reserved64 takes the values 65 and 66 from offsets 64 and 65, giving 0x4241.
    EXPECT_EQ(h.reserved64, 65 | 66 << 8);
    // Writing the read header back must give the input again, so no byte was dropped or moved.
    EXPECT_EQ(h.Bytes(), bytes);
}

TEST(VideoHeaderTest, WireReadOf64BytesLeavesTheTrailingFieldZero) {
    std::array<std::uint8_t, kVideoHeaderSize> bytes;
    bytes.fill(0xFF);
    // Only the first kVideoHeaderWireSize bytes of an all-0xFF buffer are taken. reserved60 and
    // szData show that the bytes inside that length are still read.
    const VideoHeader h = VideoHeader::Read(bytes.data(), kVideoHeaderWireSize);
    EXPECT_EQ(h.reserved64, 0);
    EXPECT_EQ(h.reserved60, 0xFFFFFFFFu);
    EXPECT_EQ(h.szData, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace quenmar
