/*
 * Checks the login helpers one function at a time: account and device word decoding, the mapping
 * from channel count to limits, the level notice texts, login answer parsing and the request
 * packet builders. It also pins a new DvrSlot's defaults, the words StoreControlWords takes from a
 * state packet, and ReadGate's bounded and scoped waits across threads.
 */
#include "net/dvr_slot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "base/byte_order.h"

namespace quenmar {
namespace {

// The level is the low four bits, so 0x0183 gives 3 and 0xFFFFFFFF gives 15. Words exactly 0 or 1
// grant every right. Otherwise 0x100 is RemoteControl, 0x80 PlayBack, 0x40 Backup and 0x20 the
// fourth right, so 0x0142 = 0x100 + 0x40 + 2 gives level 2 with remote control and backup.
TEST(DecodeAccountWordTest, RightsAndLevelFromTheAccountWord) {
    struct Case {
        std::uint32_t word;
        AccountRights want;  // level, RemoteControl, PlayBack, Backup, fourth
    };
    const Case cases[] = {
        {0x0000, {0, 1, 1, 1, 1}},  // administrator: everything
        {0x0001, {1, 1, 1, 1, 1}},  // bit 0 is part of the level, still everything
        {0x0142, {2, 1, 0, 1, 0}},  // user 1: remote control and backup
        {0x0002, {2, 0, 0, 0, 0}},  // user 1 without rights
        {0x0183, {3, 1, 1, 0, 0}},
        {0x0024, {4, 0, 0, 0, 1}},  // only the fourth right
        {0x01E4, {4, 1, 1, 1, 1}},
        {0x0011, {1, 0, 0, 0, 0}},  // level 1 but not exactly 1: bits decide
        {0xFFFFFFFF, {15, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(DecodeAccountWord(c.word), c.want);
    }
}

// Bit 1 and all bits above 3 are ignored, so 0xFFFFFFF2 decodes to nothing, while 0xD = 8 + 4 + 1
// sets all three.
TEST(DecodeDeviceWordTest, PicksBitsThreeTwoAndZero) {
    struct Case {
        std::uint32_t word;
        DeviceBits want;  // sys_s1, chip_flag, Ntpal
    };
    const Case cases[] = {
        {0x0, {0, 0, 0}}, {0x1, {0, 0, 1}}, {0x4, {0, 1, 0}},        {0x8, {1, 0, 0}},
        {0xD, {1, 1, 1}}, {0x2, {0, 0, 0}}, {0xFFFFFFF2, {0, 0, 0}}, {0xFFFFFFFF, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(DecodeDeviceWord(c.word), c.want);
    }
}

// 4 and 5 map to {3, 0}, and 8 and 9 map to {7, 1}. Every other count tested, including 0, 12 and
// 0xFFFFFFFF, falls back to {15, 3}, and ApplyChannelProfile must store the same limits in the
// slot.
TEST(ChannelLimitsTest, FourEightAndSixteenChannelProfiles) {
    struct Case {
        std::uint32_t count;
        ChannelLimits want;
    };
    const Case cases[] = {
        {4, {3, 0}},   {5, {3, 0}},  {8, {7, 1}},  {9, {7, 1}},           {16, {15, 3}},
        {12, {15, 3}}, {0, {15, 3}}, {1, {15, 3}}, {6, {15, 3}},          {10, {15, 3}},
        {17, {15, 3}}, {3, {15, 3}}, {7, {15, 3}}, {0xFFFFFFFF, {15, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ChannelLimitsFor(c.count), c.want);
        DvrSlot slot(0, NetTimings{});
        ApplyChannelProfile(c.count, slot);
        EXPECT_EQ(slot.Limits(), c.want);
    }
}

// Levels 0 and 1 share the administrator text, which is spelled differently per entry. Levels 2 to
// 4 map to users 1 to 3, and levels 5 and 15 give no notice.
TEST(LevelNoticeTextTest, EachEntryHasItsOwnAdministratorText) {
    EXPECT_EQ(LevelNoticeText(0, ConnectEntry::kButton), "Administor Login!");
    EXPECT_EQ(LevelNoticeText(1, ConnectEntry::kButton), "Administor Login!");
    EXPECT_EQ(LevelNoticeText(0, ConnectEntry::kTree), "Administrator Login!");
    EXPECT_EQ(LevelNoticeText(1, ConnectEntry::kTree), "Administrator Login!");
    for (ConnectEntry e : {ConnectEntry::kButton, ConnectEntry::kTree}) {
        EXPECT_EQ(LevelNoticeText(2, e), "User 1 Login!");
        EXPECT_EQ(LevelNoticeText(3, e), "User 2 Login!");
        EXPECT_EQ(LevelNoticeText(4, e), "User 3 Login!");
        EXPECT_EQ(LevelNoticeText(5, e), std::nullopt);
        EXPECT_EQ(LevelNoticeText(15, e), std::nullopt);
    }
}

// accepted follows the word at 12 (0x1001 yes, 0x1000 no), while isLoginAnswer depends only on the
// command code.
TEST(ParseLoginAnswerTest, ReadsAccountDeviceAndChannelsAtTheirOffsets) {
    PktHdr answer = MakePacket(CMD_ACK_LOGIN);
    SetU32(answer, 12, 0x1001);
    SetU32(answer, 32, 0x0142);
    SetU32(answer, 36, 0x000D);
    SetU32(answer, 40, 9);
    const LoginAnswer a = ParseLoginAnswer(answer);
    EXPECT_TRUE(a.isLoginAnswer);
    EXPECT_TRUE(a.accepted);
    EXPECT_EQ(a.account, 0x0142u);
    EXPECT_EQ(a.device, 0x000Du);
    EXPECT_EQ(a.channels, 9u);

    SetU32(answer, 12, 0x1000);
    EXPECT_FALSE(ParseLoginAnswer(answer).accepted);
    EXPECT_TRUE(ParseLoginAnswer(answer).isLoginAnswer);

    PktHdr other = MakePacket(CONTROL_CMD);
    SetU32(other, 12, 0x1001);  // the accepted value under another code is not a login
    EXPECT_FALSE(ParseLoginAnswer(other).isLoginAnswer);
    EXPECT_FALSE(ParseLoginAnswer(other).accepted);
}

// Id and password take 8-byte fields at 16 and 24. The notice text takes 32 bytes at 20, so 40
// characters keep only 32, and bytes from 52 stay zero.
TEST(RequestPacketsTest, LoginFieldsAreEightBytesZeroPaddedOrCut) {
    const PktHdr login = MakeLoginPacket("admin", "12345678901");
    EXPECT_EQ(login.idxCmd(), CMD_REQ_LOGIN);
    EXPECT_EQ(GetU32(login, 12), 1u);
    EXPECT_EQ(std::memcmp(login.data() + 16, "admin\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(login.data() + 24, "12345678", 8), 0);  // cut, no NUL
    for (std::size_t i = 32; i < kPktHdrSize; ++i)
        EXPECT_EQ(login.bytes[i], 0) << i;

    const PktHdr logout = MakeLogoutPacket();
    EXPECT_EQ(logout.idxCmd(), 1u);
    EXPECT_EQ(GetU32(logout, 12), 2u);

    const PktHdr control = MakeChannelRequest(0x8001);
    EXPECT_EQ(control.idxCmd(), CONTROL_CMD);
    EXPECT_EQ(GetU32(control, 12), 0u);
    EXPECT_EQ(GetU32(control, 16), 0x8001u);

    const std::string longText(40, 'x');
    const PktHdr notice = MakeNoticePacket(longText);
    EXPECT_EQ(notice.idxCmd(), NOTICE_MSG);
    EXPECT_EQ(GetU32(notice, 12), 5u);
    EXPECT_EQ(GetU32(notice, 16), 1u);
    EXPECT_EQ(GetText(notice, 20, 32), std::string(32, 'x'));
    for (std::size_t i = 52; i < kPktHdrSize; ++i)
        EXPECT_EQ(notice.bytes[i], 0) << i;
}

// StoreControlWords copies the words at 16, 20, 24 and 28 in that order.
TEST(DvrSlotTest, StartsOfflineWithSixteenChannelsAndKeepAliveCheckOn) {
    DvrSlot slot(3, NetTimings{});
    EXPECT_EQ(slot.index(), 3);
    EXPECT_EQ(slot.m_bDvrUse, 0);
    EXPECT_EQ(slot.glBConnect, 0);
    EXPECT_EQ(slot.m_nMaxChannel, 16);
    EXPECT_EQ(slot.m_bAliveCheck, 1);
    EXPECT_EQ(slot.m_nAliveMiss, 0);
    EXPECT_EQ(slot.Limits(), (ChannelLimits{15, 3}));
    EXPECT_EQ(slot.DvrName(), "");

    PktHdr state = MakePacket(CONTROL_CMD);
    SetU32(state, 16, 11);
    SetU32(state, 20, 22);
    SetU32(state, 24, 33);
    SetU32(state, 28, 44);
    slot.StoreControlWords(state);
    EXPECT_EQ(slot.ControlWords(), (std::array<std::uint32_t, 4>{11, 22, 33, 44}));
}

// The main thread holds the gate, so the other thread's 30 ms wait fails. The waiter's hold,
// allowed 5 s, can only succeed after Release runs.
TEST(ReadGateTest, ABoundedWaitGivesUpWhileAnotherReaderHoldsTheGate) {
    ReadGate gate;
    gate.Acquire();
    bool got = true;
    std::thread other([&] { got = gate.AcquireFor(std::chrono::milliseconds(30)); });
    other.join();
    EXPECT_FALSE(got);
    std::thread waiter([&] {
        ReadGateHold hold(gate, std::chrono::seconds(5));
        got = hold.held();
    });
    gate.Release();
    waiter.join();
    EXPECT_TRUE(got);
    ReadGateHold again(gate);  // released by the waiter's hold
    EXPECT_TRUE(again.held());
}

}  // namespace
}  // namespace quenmar
