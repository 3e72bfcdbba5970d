// The PTZ packet's bytes: the code little-endian, the channel and value big-endian, zeros
// after; and reading one back.

#include <gtest/gtest.h>

#include "ptz/ptz_packet.h"

namespace quenmar {
namespace {

// Bytes 8 and 9 hold the request code low byte first, bytes 10 to 13 hold channel 5 high byte
// first, and bytes 14 and 15 hold the move value; everything from 16 up to kPktHdrSize is zero,
// which the parser reports as zeroPadding.
TEST(PtzPacketTest, CodeLittleEndianChannelAndValueBigEndianZerosAfter) {
    const PktHdr p = MakePtzPacket({PTZ_REQ_MOVE, kPtzMoveRight}, 5);
    for (std::size_t i = 0; i < kPktMagicSize; ++i)
        EXPECT_EQ(p.bytes[i], kPktMagic[i]);
    EXPECT_EQ(p.bytes[8], 0x01);
    EXPECT_EQ(p.bytes[9], 0x50);
    EXPECT_EQ(p.bytes[10], 0x00);
    EXPECT_EQ(p.bytes[11], 0x00);
    EXPECT_EQ(p.bytes[12], 0x00);
    EXPECT_EQ(p.bytes[13], 0x05);
    EXPECT_EQ(p.bytes[14], 0x11);
    EXPECT_EQ(p.bytes[15], 0x00);
    for (std::size_t i = 16; i < kPktHdrSize; ++i)
        EXPECT_EQ(p.bytes[i], 0) << i;

    const auto fields = ParsePtzPacket(p);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->command, (PtzCommand{PTZ_REQ_MOVE, kPtzMoveRight}));
    EXPECT_EQ(fields->channel, 5);
    EXPECT_TRUE(fields->zeroPadding);
}

TEST(PtzPacketTest, ReadingBack) {
    PktHdr stop = MakePtzPacket(kPtzStopCommand, 15);
    // A single non-zero byte in the padding still parses, with zeroPadding false.
    stop.bytes[75] = 1;
    const auto fields = ParsePtzPacket(stop);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->command.value, 0xFFFF);
    EXPECT_EQ(fields->channel, 15);
    EXPECT_FALSE(fields->zeroPadding);
    // Packets with other request codes parse to nothing, and the description shows channel 2 as
    // ch=03, one higher and two digits wide.
    EXPECT_FALSE(ParsePtzPacket(MakePacket(LIVE_REQ_START)).has_value());
    EXPECT_FALSE(ParsePtzPacket(MakePacket(0x5004)).has_value());
    EXPECT_EQ(DescribePtzPacket({PTZ_REQ_5006, 0x0100}, 2), "PTZ 0x5006 ch=03 value=0x0100");
}

}  // namespace
}  // namespace quenmar
