#include "net/command_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "base/view_state.h"
#include "support/loopback_peer.h"
#include "support/packet_bytes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using test::LoopbackConnection;
using test::LoopbackListener;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

using test::WaitFor;

using test::Bytes;

// A list page: header plus n entries whose bytes tell their list position.
std::string ListPage(std::uint32_t code, std::uint32_t sentSoFar, std::uint32_t total,
                     std::uint32_t n, std::size_t entrySize) {
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, sentSoFar);
    SetU32(pkt, 16, total);
    SetU32(pkt, 28, n);
    std::string out = Bytes(pkt);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::string entry(entrySize, '\0');
        const std::uint32_t position = sentSoFar - n + k;
        std::snprintf(entry.data(), entrySize, "%014u", position);
        StoreU32LE(reinterpret_cast<std::uint8_t*>(entry.data()) + entrySize - 4, position * 7);
        out += entry;
    }
    return out;
}

class RecordingListener : public CommandListener {
  public:
    void OnUserLine(int slot, const std::string& line) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::to_string(slot) + ":" + line);
    }
    void OnNotice(int slot, const std::string& text, std::uint32_t kind,
                  std::uint32_t number) override {
        std::lock_guard lock(mutex);
        notices.push_back(std::to_string(slot) + ":" + text + ":" + std::to_string(kind) + ":" +
                          std::to_string(number));
    }
    void OnQuickSetup(int slot, const std::array<std::uint8_t, 6>& bytes) override {
        std::lock_guard lock(mutex);
        quick.emplace_back(slot, bytes);
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex);
        return notices;
    }
    std::size_t QuickCount() {
        std::lock_guard lock(mutex);
        return quick.size();
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    std::vector<std::pair<int, std::array<std::uint8_t, 6>>> quick;
};

// Slot 1 online against a loopback peer that plays the DVR, with its receive thread running.
class CommandReceiverTest : public ::testing::Test {
  protected:
    static constexpr int kSlot = 1;

    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        NetTimings t;
        t.transferLimitMs = 400;
        t.connectLimitMs = 2000;
        for (int i = 0; i < kDvrSlots; ++i) {
            slots_[i] = std::make_unique<DvrSlot>(i, t);
            all_[i] = slots_[i].get();
        }
        DvrSlot& s = *slots_[kSlot];
        ASSERT_EQ(
            ConnectWithTimeout(s.sockets, SocketKind::kCommand, "127.0.0.1", listener_.port()),
            ConnectResult::kConnected);
        peer_ = listener_.Accept();
        ASSERT_TRUE(peer_.valid());
        s.glBConnect = 1;
        receiver_ =
            std::make_unique<CommandReceiver>(s, all_, view_, answers_, &listener, /*idleMs=*/2);
        thread_ = std::thread(THFN_NetCmdRcv, receiver_.get());
    }

    void TearDown() override {
        StopThread();
        SetLogFile("");
    }

    void StopThread() {
        if (!thread_.joinable()) return;
        slots_[kSlot]->sockets.m_bNetAbort = 1;
        slots_[kSlot]->m_bEndCmdThread = 1;
        thread_.join();
        EXPECT_EQ(slots_[kSlot]->m_bEndCmdThread, 0);  // cleared by the thread as it ends
    }

    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }
    bool LogHas(const std::string& s) const {
        return WaitFor([&] { return Log().find(s) != std::string::npos; });
    }

    test::TempDir dir_;
    LoopbackListener listener_;
    LoopbackConnection peer_;
    std::array<std::unique_ptr<DvrSlot>, kDvrSlots> slots_;
    std::array<DvrSlot*, kDvrSlots> all_{};
    ViewState view_;
    AnswerStore answers_;
    RecordingListener listener;
    std::unique_ptr<CommandReceiver> receiver_;
    std::thread thread_;
};

TEST_F(CommandReceiverTest, PagesOfEightyEightyAndFortyGiveTwoHundredRecordsAndOneCompletion) {
    struct Kind {
        std::uint32_t code;
        ListKind kind;
        std::size_t entrySize;
    };
    for (const Kind k :
         {Kind{PB_LIST_RES, ListKind::kPlayback, 24}, Kind{BACK_LIST_RES, ListKind::kBackup, 28},
          Kind{EVENT_LIST_RES, ListKind::kEvent, 24}}) {
        SCOPED_TRACE(k.code);
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 80, 200, 80, k.entrySize)));
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 160, 200, 80, k.entrySize)));
        ASSERT_TRUE(WaitFor([&] { return answers_.Size(k.kind) == 160; }));
        EXPECT_FALSE(answers_.IsDone(k.kind));
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 200, 200, 40, k.entrySize)));
        ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(k.kind); }));
        EXPECT_EQ(answers_.DoneCount(k.kind), 1u);

        const std::vector<ListRecord> records = answers_.Records(k.kind);
        ASSERT_EQ(records.size(), 200u);
        for (std::uint32_t i = 0; i < 200; ++i) {
            EXPECT_EQ(records[i].position, i);
            EXPECT_EQ(records[i].total, 200u);
            ASSERT_EQ(records[i].raw.size(), k.entrySize);
            char want[16];
            std::snprintf(want, sizeof want, "%014u", i);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[i].raw.data()), 14), want);
        }
    }
    // The entry's value and text are logged with its position and the total.
    EXPECT_THAT(Log(), HasSubstr(" 199 200 1393 00000000000199\n"));
    EXPECT_THAT(Log(), HasSubstr("pDlg->m_Ack_RecvEVENT_LIST_RES = TRUE!!\n"));
}

TEST_F(CommandReceiverTest, EmptyPageCompletesByPositionsAlone) {
    ASSERT_TRUE(peer_.SendAll(ListPage(PB_LIST_RES, 4, 5, 0, 24)));
    ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(ListKind::kPlayback); }));
    EXPECT_EQ(answers_.Size(ListKind::kPlayback), 0u);
}

TEST_F(CommandReceiverTest, TotalZeroNeverCompletes) {
    ASSERT_TRUE(peer_.SendAll(ListPage(EVENT_LIST_RES, 3, 0, 3, 24)));
    ASSERT_TRUE(WaitFor([&] { return answers_.Size(ListKind::kEvent) == 3; }));
    EXPECT_FALSE(answers_.IsDone(ListKind::kEvent));
}

TEST_F(CommandReceiverTest, OversizedPagesAreSkippedAndTheConnectionStaysInStep) {
    struct Case {
        std::uint32_t code;
        ListKind kind;
        std::size_t entrySize;
        std::uint32_t n;
    };
    const Case cases[] = {
        {PB_LIST_RES, ListKind::kPlayback, 24, 188},  // 4512 bytes, one entry too many
        {BACK_LIST_RES, ListKind::kBackup, 28, 161},
        {EVENT_LIST_RES, ListKind::kEvent, 24, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The oversized page claims to complete the list; it must not.
        ASSERT_TRUE(peer_.SendAll(ListPage(c.code, c.n, c.n, c.n, c.entrySize)));
        ASSERT_TRUE(peer_.SendAll(ListPage(c.code, 2, 3, 2, c.entrySize)));
        ASSERT_TRUE(WaitFor([&] { return answers_.Size(c.kind) == 2; }));
        const std::vector<ListRecord> records = answers_.Records(c.kind);
        EXPECT_EQ(records[0].position, 0u);
        EXPECT_EQ(records[1].position, 1u);
        EXPECT_TRUE(answers_.IsDone(c.kind));
        EXPECT_EQ(answers_.DoneCount(c.kind), 1u);  // the good page, not the oversized one
    }
    EXPECT_THAT(Log(), HasSubstr("List Size Error 0x00004062 4512 / 4500\n"));
    EXPECT_THAT(Log(), HasSubstr("List Size Error 0x00004072 4508 / 4500\n"));
}

TEST_F(CommandReceiverTest, LargestPagesThatFitAreKept) {
    ASSERT_TRUE(peer_.SendAll(ListPage(PB_LIST_RES, 187, 187, 187, 24)));
    ASSERT_TRUE(peer_.SendAll(ListPage(BACK_LIST_RES, 160, 160, 160, 28)));
    ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(ListKind::kBackup); }));
    EXPECT_EQ(answers_.Size(ListKind::kPlayback), 187u);
    EXPECT_EQ(answers_.Size(ListKind::kBackup), 160u);
}

TEST_F(CommandReceiverTest, UnknownCodeIsLoggedAndTheNextPacketRead) {
    PktHdr unknown = MakePacket(0x9999);
    SetU32(unknown, 12, 0x9999);
    PktHdr user = MakePacket(FIND_USER_RES);
    SetText(user, 12, 20, "admin 127.0.0.1");
    SetU32(user, 32, 0);
    SetU32(user, 36, 1);
    ASSERT_TRUE(peer_.SendAll(Bytes(unknown) + Bytes(user)));
    ASSERT_TRUE(WaitFor([&] { return listener.Lines().size() == 1; }));
    EXPECT_EQ(listener.Lines()[0], "1:[0/ 1] admin 127.0.0.1 ");
    EXPECT_THAT(Log(), HasSubstr("rcvPktHdr.idxCmd= 0x00009999\n"));
    EXPECT_THAT(Log(), HasSubstr("[0/ 1] admin 127.0.0.1 \n"));
}

TEST_F(CommandReceiverTest, UserTextWithoutNulStopsAtItsField) {
    PktHdr user = MakePacket(FIND_USER_RES);
    SetText(user, 12, 20, std::string(20, 'u'));
    SetU32(user, 32, 0xFFFFFFFF);  // positions are shown as they come, signed
    SetU32(user, 36, 7);
    ASSERT_TRUE(peer_.SendAll(Bytes(user)));
    ASSERT_TRUE(WaitFor([&] { return listener.Lines().size() == 1; }));
    EXPECT_EQ(listener.Lines()[0], "1:[-1/ 7] " + std::string(20, 'u') + " ");
}

TEST_F(CommandReceiverTest, KeepAliveAnswerResetsTheCurrentSlotsCounter) {
    view_.m_indexSelect = 3;  // another slot is current; the answer comes from slot 1
    slots_[3]->m_nAliveMiss = 7;
    slots_[kSlot]->m_nAliveMiss = 5;
    ASSERT_TRUE(peer_.SendAll(Bytes(MakeRepeatPacket(LIVE_ACK_LOGOUT_RES))));
    ASSERT_TRUE(WaitFor([&] { return slots_[3]->m_nAliveMiss == 0; }));
    EXPECT_EQ(slots_[kSlot]->m_nAliveMiss, 5);
}

TEST_F(CommandReceiverTest, ControlStateIsStoredOnlyWhenMarked) {
    PktHdr ignored = MakePacket(CONTROL_CMD);
    SetU32(ignored, 12, 0);
    SetU32(ignored, 16, 99);
    PktHdr state = MakePacket(CONTROL_CMD);
    SetU32(state, 12, 1);
    SetU32(state, 16, 0xFFFF);
    SetU32(state, 20, 30);
    SetU32(state, 24, 352);
    SetU32(state, 28, 240);
    ASSERT_TRUE(peer_.SendAll(Bytes(ignored)));
    ASSERT_TRUE(peer_.SendAll(Bytes(state)));
    ASSERT_TRUE(WaitFor([&] { return slots_[kSlot]->ControlWords()[0] == 0xFFFF; }));
    EXPECT_EQ(slots_[kSlot]->ControlWords(), (std::array<std::uint32_t, 4>{0xFFFF, 30, 352, 240}));
}

TEST_F(CommandReceiverTest, LogListLinesCompleteByTheirPosition) {
    for (std::uint32_t i = 0; i < 3; ++i) {
        PktHdr line = MakePacket(LOG_LIST_RES);
        SetText(line, 12, 14, "20240102030405");
        SetText(line, 26, 17, "POWER ON");
        SetU32(line, 44, i);
        SetU32(line, 48, 3);
        ASSERT_TRUE(peer_.SendAll(Bytes(line)));
        if (i == 1) {
            ASSERT_TRUE(WaitFor([&] { return answers_.Size(ListKind::kLog) == 2; }));
            EXPECT_FALSE(answers_.IsDone(ListKind::kLog));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(ListKind::kLog); }));
    const std::vector<ListRecord> records = answers_.Records(ListKind::kLog);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].position, 2u);
    EXPECT_EQ(records[2].total, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[2].raw.data()), 14),
              "20240102030405");
}

TEST_F(CommandReceiverTest, SetupAnswersAreStoredWithTheirFlags) {
    struct Case {
        std::uint32_t code;
        SetupKind kind;
        std::size_t size;
        bool flag;
    };
    const Case cases[] = {
        {QUICK_INFO_RES, SetupKind::kQuickInfo, 841, true},
        {CMD_CAMERA_INFO_GET_RES, SetupKind::kCamera, 22, true},
        {CMD_DISPLAY_INFO_GET_RES, SetupKind::kDisplay, 331, true},
        {CMD_RECORD_INFO_GET_RES, SetupKind::kRecord, 99, true},
        {CMD_EVENT_INFO_GET_RES, SetupKind::kEvent, 26, true},
        {CMD_NETWORK_INFO_GET_RES, SetupKind::kNetwork, 131, true},
        {QONE_INFO_RES, SetupKind::kQOne, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string block(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i)
            block[i] = static_cast<char>((i * 3 + 1) & 0x7F);
        block[0] = 2;  // the camera record's channel
        ASSERT_TRUE(peer_.SendAll(Bytes(MakePacket(c.code)) + block));
        ASSERT_TRUE(WaitFor([&] { return answers_.Setup(c.kind).size() == c.size; }));
        const std::vector<std::uint8_t> stored = answers_.Setup(c.kind);
        EXPECT_EQ(std::string(stored.begin(), stored.end()), block);
        EXPECT_EQ(answers_.IsSetupDone(c.kind), c.flag);
    }
    EXPECT_EQ(answers_.CameraRecord(2).size(), 22u);
    EXPECT_EQ(listener.QuickCount(), 1u);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Size 22 \n"));
    EXPECT_THAT(log, HasSubstr("PTZProtocol\t46\n"));  // byte 15 of the record: 15*3+1
    EXPECT_THAT(log, HasSubstr("sizeof(KDisplay) = 332\n"));
    EXPECT_THAT(log, HasSubstr("KEvent Size = 26 \n"));
    EXPECT_THAT(log, HasSubstr("EVENT SENSOR [0] 4\n"));
    EXPECT_THAT(log, HasSubstr(" T_Knetwork Size\t\t131  \n"));
    EXPECT_THAT(log, HasSubstr(" nIp      4.7.10.13  \n"));
}

TEST_F(CommandReceiverTest, RecordAnswerWhoseBlockNeverArrivesIsDroppedAndLogged) {
    ASSERT_TRUE(peer_.SendAll(Bytes(MakePacket(CMD_RECORD_INFO_GET_RES)) + std::string(50, 'r')));
    EXPECT_TRUE(LogHas("Error Recv CMD_RECORD_INFO_GET_RES Data\n"));
    EXPECT_FALSE(answers_.IsSetupDone(SetupKind::kRecord));
    EXPECT_TRUE(answers_.Setup(SetupKind::kRecord).empty());
}

TEST_F(CommandReceiverTest, NoticesReachTheListenerWithKindAndNumber) {
    PktHdr notice = MakePacket(NOTICE_MSG);
    SetU32(notice, 12, 3);
    SetU32(notice, 16, 42);
    SetText(notice, 20, 56, "Cann't Find Event Play File");
    PktHdr full = MakePacket(NOTICE_MSG);
    SetU32(full, 12, 1);
    SetText(full, 20, 56, std::string(56, 'n'));  // fills the packet, no NUL
    ASSERT_TRUE(peer_.SendAll(Bytes(notice) + Bytes(full)));
    ASSERT_TRUE(WaitFor([&] { return listener.Notices().size() == 2; }));
    EXPECT_EQ(listener.Notices()[0], "1:Cann't Find Event Play File:3:42");
    EXPECT_EQ(listener.Notices()[1], "1:" + std::string(56, 'n') + ":1:0");
}

TEST_F(CommandReceiverTest, AfterTheLogoutTakesTheConnectionNothingMoreIsRead) {
    DvrSlot& s = *slots_[kSlot];
    // The logout's hand-over: abort, take the read lock, go offline under it.
    s.sockets.m_bNetAbort = 1;
    ASSERT_TRUE(s.m_cmdReadGate.AcquireFor(std::chrono::seconds(2)));
    s.glBConnect = 0;
    s.sockets.m_bNetAbort = 0;
    s.m_cmdReadGate.Release();

    PktHdr user = MakePacket(FIND_USER_RES);
    SetText(user, 12, 20, "late");
    ASSERT_TRUE(peer_.SendAll(Bytes(user)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(listener.Lines().empty());
    // The packet is still there for whoever owns the connection now.
    std::array<std::uint8_t, kPktHdrSize> got{};
    ASSERT_EQ(NetRecvData_CMD(s.sockets, got.data(), got.size()), 1);
    EXPECT_EQ(PacketFromBytes(got.data()).idxCmd(), FIND_USER_RES);
}

TEST_F(CommandReceiverTest, EndFlagEndsTheThreadWhileOffline) {
    slots_[kSlot]->glBConnect = 0;
    const auto start = Clock::now();
    slots_[kSlot]->m_bEndCmdThread = 1;
    thread_.join();
    EXPECT_EQ(slots_[kSlot]->m_bEndCmdThread, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(FormatNoticeLineTest, DateTimeThenText) {
    EXPECT_EQ(FormatNoticeLine(2024, 3, 9, 7, 5, 1, "User 1 Login!"),
              "2024-03-09:07:05:01 User 1 Login!");
}

}  // namespace
}  // namespace quenmar
