/*
 * Pins the packet layout: the head written by MakePacket, the repeat form, word byte order and
 * bounds checks on the field accessors. It also covers fixed-width text fields, paging of list
 * answers through ListChunk, the set of known command codes, and fixed answer block sizes.
 */
#include "net/packet.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// Every byte after the 12-byte head starts zero, so a parameter that was never set reads as 0.
TEST(PacketTest, MakePacketHasMagicCodeAndZeroParameters) {
    const PktHdr pkt = MakePacket(PB_REQ_CONTROL);
    const std::uint8_t expectedHead[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0x2C, 0x41, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pkt.bytes[i], expectedHead[i]) << "byte " << i;
    for (std::size_t i = 12; i < kPktHdrSize; ++i) EXPECT_EQ(pkt.bytes[i], 0) << "byte " << i;
    EXPECT_EQ(pkt.idxCmd(), PB_REQ_CONTROL);
}

// The repeat form also writes the code as a little-endian word at 12 and leaves 16 zero.
TEST(PacketTest, RepeatFormCarriesTheCodeAgainAt12) {
    const PktHdr pkt = MakeRepeatPacket(LIVE_ACK_LOGOUT);
    EXPECT_EQ(pkt.bytes[12], 0x00);
    EXPECT_EQ(pkt.bytes[13], 0x43);
    EXPECT_EQ(GetU32(pkt, 12), LIVE_ACK_LOGOUT);
    EXPECT_EQ(GetU32(pkt, 16), 0u);
}

TEST(PacketTest, WordsAreLittleEndianAndShortsBigEndian) {
    PktHdr pkt = MakePacket(PB_REQ_LIST);
    // The word is stored low byte first, from 0x44 at 16 up to 0x11 at 19.
    SetU32(pkt, 16, 0x11223344);
    SetU16BE(pkt, 14, 2026);
    SetU16BE(pkt, 12, 0);
    EXPECT_EQ(pkt.bytes[16], 0x44);
    EXPECT_EQ(pkt.bytes[19], 0x11);
    EXPECT_EQ(pkt.bytes[14], 0x07);  // 2026 = 0x07EA, high byte first
    EXPECT_EQ(pkt.bytes[15], 0xEA);
    EXPECT_EQ(GetU16BE(pkt, 14), 2026);
    EXPECT_EQ(GetU32(pkt, 16), 0x11223344u);
}

// 72 is the last offset a word fits at, so the packet is 76 bytes. A write or read crossing the
// end changes nothing and reads back 0 or "". The offset size_t(-2) checks that the bound holds
// even when offset + 4 wraps around to 2.
TEST(PacketTest, FieldsOutsideThePacketAreNeitherWrittenNorRead) {
    PktHdr pkt = MakePacket(5);
    const PktHdr before = pkt;
    SetU32(pkt, 73, 0xFFFFFFFF);
    SetU16BE(pkt, 75, 0xFFFF);
    SetText(pkt, 70, 8, "ABCDEFGH");
    SetU32(pkt, static_cast<std::size_t>(-2), 1);
    EXPECT_EQ(pkt.bytes, before.bytes);
    EXPECT_EQ(GetU32(pkt, 73), 0u);
    EXPECT_EQ(GetText(pkt, 70, 8), "");
    SetU32(pkt, 72, 0xA1B2C3D4);  // the last word that fits
    EXPECT_EQ(GetU32(pkt, 72), 0xA1B2C3D4u);
}

// An 8-character text fills the field with no terminator, so nulInsideField is false for it.
struct TextCase {
    const char* text;
    const char* stored;      // what the 8-byte field reads back as
    bool nulInsideField;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class LoginTextTest : public ::testing::TestWithParam<TextCase> {};

// GetText reads at most the field width, so "12345678" reads back whole without a NUL. "123456789"
// is cut to 8 and does not spill into the field at 24.
TEST_P(LoginTextTest, EightByteFieldsAreCutOrPadded) {
    const TextCase& c = GetParam();
    PktHdr pkt = MakePacket(CMD_REQ_LOGIN);
    SetU32(pkt, 12, kLoginSubCode);
    SetText(pkt, 16, 8, c.text);
    SetText(pkt, 24, 8, "pw");
    EXPECT_EQ(GetText(pkt, 16, 8), c.stored);
    bool nul = false;
    for (int i = 16; i < 24; ++i) nul = nul || pkt.bytes[i] == 0;
    EXPECT_EQ(nul, c.nulInsideField);
    EXPECT_EQ(pkt.bytes[24], 'p');  // the neighbouring field is untouched
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginTextTest,
                         ::testing::Values(TextCase{"admin", "admin", true},
                                           TextCase{"12345678", "12345678", false},
                                           TextCase{"123456789", "12345678", false},
                                           TextCase{"", "", true}));

// A shorter write zero-fills the rest of the field, so no 'x' from the first write survives in
// bytes 22 to 51.
TEST(PacketTest, ShortTextIsZeroPaddedOverOldContents) {
    PktHdr pkt = MakePacket(NOTICE_MSG);
    SetText(pkt, 20, 32, std::string(32, 'x'));
    SetText(pkt, 20, 32, "hi");
    EXPECT_EQ(GetText(pkt, 20, 32), "hi");
    for (int i = 22; i < 52; ++i) EXPECT_EQ(pkt.bytes[i], 0);
}

struct ChunkCase {
    std::uint32_t sentSoFar, total, count;
    bool complete;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.sentSoFar << "/" << c.total << " n=" << c.count;
}

class ListChunkTest : public ::testing::TestWithParam<ChunkCase> {};

// Completion means sentSoFar >= total - 1 in unsigned arithmetic, and count plays no part. So 199
// of 200 completes, while total 0 wraps total - 1 to 0xFFFFFFFF, which only a sentSoFar of
// 0xFFFFFFFF reaches.
TEST_P(ListChunkTest, CompletionUsesUnsignedArithmetic) {
    const ChunkCase& c = GetParam();
    PktHdr pkt = MakePacket(PB_LIST_RES);
    SetU32(pkt, 12, c.sentSoFar);
    SetU32(pkt, 16, c.total);
    SetU32(pkt, 28, c.count);
    const ListChunk chunk = ListChunk::From(pkt);
    EXPECT_EQ(chunk.sentSoFar, c.sentSoFar);
    EXPECT_EQ(chunk.total, c.total);
    EXPECT_EQ(chunk.count, c.count);
    EXPECT_EQ(chunk.IsComplete(), c.complete);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListChunkTest,
                         ::testing::Values(ChunkCase{80, 200, 80, false},
                                           ChunkCase{160, 200, 80, false},
                                           ChunkCase{200, 200, 40, true},
                                           ChunkCase{199, 200, 39, true},  // position >= total-1
                                           ChunkCase{1, 1, 1, true},
                                           ChunkCase{0, 1, 0, true},
                                           ChunkCase{0, 0, 0, false},  // total 0 never completes
                                           ChunkCase{0xFFFFFFFE, 0, 0, false},
                                           ChunkCase{0xFFFFFFFF, 0, 0, true}));

// FirstPosition is sentSoFar minus count, so pages ending at 80, 160 and 200 start at 0, 80 and
// 160. Only the last page meets 200 >= 199.
TEST(ListChunkTest, PagesOf80_80_40GivePositions0To199) {
    std::uint32_t next = 0;
    int completions = 0;
    for (auto [sent, n] : {std::pair{80u, 80u}, {160u, 80u}, {200u, 40u}}) {
        PktHdr pkt = MakePacket(PB_LIST_RES);
        SetU32(pkt, 12, sent);
        SetU32(pkt, 16, 200);
        SetU32(pkt, 28, n);
        const ListChunk chunk = ListChunk::From(pkt);
        EXPECT_EQ(chunk.FirstPosition(), next);
        next += chunk.count;
        completions += chunk.IsComplete();
    }
    EXPECT_EQ(next, 200u);
    EXPECT_EQ(completions, 1);
}

// Close neighbours of known codes, such as 0x4060 next to 0x4062 and 0x7011 next to 0x7010, are
// not known codes.
TEST(PacketTest, KnownCodesAndFixedBlocks) {
    for (std::uint32_t code : {1u, 2u, 3u, 5u, 0x4062u, 0x4141u, 0x4301u, 0x7010u, 0x7014u,
                               0x8001u, 0x8011u, 0x5009u}) {
        EXPECT_TRUE(IsKnownCommandCode(code)) << std::hex << code;
    }
    for (std::uint32_t code : {0u, 4u, 0x4060u, 0x7011u, 0x5004u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(IsKnownCommandCode(code)) << std::hex << code;
    }
    EXPECT_EQ(FixedAnswerBlockSize(QUICK_INFO_RES), 841u);
    EXPECT_EQ(FixedAnswerBlockSize(CMD_EVENT_INFO_GET_RES), 26u);
    EXPECT_EQ(FixedAnswerBlockSize(CMD_NETWORK_INFO_GET_RES), 131u);
    EXPECT_EQ(FixedAnswerBlockSize(PB_LIST_RES), 0u);
}

}  // namespace
}  // namespace quenmar
