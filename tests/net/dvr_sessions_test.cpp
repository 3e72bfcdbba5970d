// The session procedures against a scripted DVR on loopback, for the paths a well-behaved DVR
// never takes: time-outs, odd login answers, cancellation. The simulator-based tests cover the
// rest (tests/integration).

#include "net/dvr_sessions.h"
#include "media/stream_receivers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/log.h"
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

// Runs the DVR session connect procedures against a DVR played by a thread on a loopback listener.
// The fixture builds a frame queue pool, a StreamReceivers over it and a DvrSessions over that,
// with short net limits so each failing wait ends within a few hundred milliseconds. ScriptDvr
// accepts the command connection, swallows one request header and sends canned bytes built from
// Accepted and State. It then records in sawClose_ whether the client closed its side, and each
// test that checks the flag joins the script thread first so the value is final.
PktHdr Accepted(std::uint32_t account, std::uint32_t device, std::uint32_t channels) {
    PktHdr a = MakePacket(CMD_ACK_LOGIN);
    SetU32(a, 12, kLoginAccepted);
    SetU32(a, 32, account);
    SetU32(a, 36, device);
    SetU32(a, 40, channels);
    return a;
}

// The marker word at 12 decides whether the button entry keeps the state: State(0) is dropped
// there but kept by the tree entry. When kept, 0xABCD at 16 reads back as ControlWords()[0].
PktHdr State(std::uint32_t marker) {
    PktHdr s = MakePacket(CONTROL_CMD);
    SetU32(s, 12, marker);
    SetU32(s, 16, 0xABCD);
    return s;
}

// A press is accepted once at least 1000 ticks have passed since the stored time, so 2400 - 1400 =
// 1000 is accepted while 900 is not. Only ignored presses update the stored time.
TEST(PressFilterTest, AnIgnoredPressMovesTheStoredTimeAnAcceptedOneDoesNot) {
    std::uint32_t now = 0;
    PressFilter filter(1000, [&] { return now; });
    struct Step {
        std::uint32_t at;
        bool accepted;
    };
    // The stored time starts at 0: a press within the first second of the clock is ignored.
    const Step steps[] = {
        {500, false},   // stored time -> 500
        {1400, false},  // 900 after 500: ignored, stored -> 1400
        {2400, true},   // 1000 after: accepted, stored stays 1400
        {2500, true},   // still measured from 1400
        {2401, true},  {3000, true},
    };
    for (const Step& s : steps) {
        now = s.at;
        EXPECT_EQ(filter.Accept(), s.accepted) << s.at;
    }
    // Measured from the stored 1400, the unsigned gap here is far above 1000, so the press is
    // accepted.
    now = 0xFFFFFF00u;  // the tick wraps like a 32-bit tick count
    EXPECT_TRUE(filter.Accept());
}

class SessionsLoopbackTest : public ::testing::Test {
  protected:
    // streams_ must exist before sessions_, which is built over *streams_. The 300 ms connect and
    // 400 ms transfer limits bound how long the time-out tests block, and every frame queue slot
    // is created up front and must report 1.
    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        for (int i = 0; i < kFrameQueueSlots; ++i)
            ASSERT_EQ(pool_.Create(i, 4), 1);
        SessionOptions o;
        o.net.transferLimitMs = 400;
        o.net.connectLimitMs = 300;
        o.exitLogoutPauseMs = 0;
        StreamTimings stream;
        stream.idleMs = 20;
        streams_ = std::make_unique<StreamReceivers>(pool_, view_, MediaSinks{}, stream);
        sessions_ = std::make_unique<DvrSessions>(*streams_, view_, o);
    }
    // The join is conditional because tests that never call ScriptDvr leave dvr_ empty, and tests
    // that joined it already leave it unjoinable.
    void TearDown() override {
        sessions_.reset();
        if (dvr_.joinable()) dvr_.join();
        SetLogFile("");
    }

    // The tree entry's time-out message quotes the "Yard" alias set here.
    SelectedDvr Dvr(std::uint16_t cmdPort, std::uint16_t videoPort) {
        SelectedDvr d;
        d.entry.ip = "127.0.0.1";
        d.entry.cmdPort = cmdPort;
        d.entry.videoPort = videoPort;
        d.entry.id = "admin";
        d.entry.passwd = "1234";
        d.entry.alias = "Yard";
        d.directTreeAlias = "Yard";
        return d;
    }

    // Plays a DVR on the command connection: reads the login, sends `reply`, then keeps the
    // connection until the client closes it (whether it did is left in `sawClose_`).
    void ScriptDvr(std::string reply) {
        // reply is captured by value because the thread outlives the call. Any early return, such
        // as no accept within 3000 ms or a short header read, leaves sawClose_ false. An empty
        // reply sends nothing, so the client stays in its login wait.
        dvr_ = std::thread([this, reply] {
            LoopbackConnection c = cmd_.Accept(3000);
            if (!c.valid()) return;
            if (c.ReadUpTo(kPktHdrSize, 3000).size() != kPktHdrSize) return;
            if (!reply.empty()) c.SendAll(reply);
            sawClose_ = c.WaitForEnd(4000);
        });
    }

    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }

    test::TempDir dir_;
    FrameQueuePool pool_;
    ViewState view_;
    LoopbackListener cmd_;
    LoopbackListener media_;
    std::unique_ptr<StreamReceivers> streams_;
    std::unique_ptr<DvrSessions> sessions_;
    std::thread dvr_;
    std::atomic<bool> sawClose_{false};
};

// With both ports unused, the command connection fails on each entry. The entries then differ only
// in their message text and in whether the failure is logged.
TEST_F(SessionsLoopbackTest, CommandConnectionTimeoutEachEntrysMessage) {
    const std::uint16_t nobody = test::UnusedLoopbackPort();
    const ConnectOutcome button = sessions_->OnBtnConnect(Dvr(nobody, nobody));
    EXPECT_EQ(button.status, ConnectStatus::kCmdTimeout);
    EXPECT_EQ(button.messages,
              (std::vector<UserMessage>{{"Cmd Connection timeout", "", UserMessageIcon::kNone}}));
    EXPECT_THAT(Log(), HasSubstr("Error Code :: "));  // refused attempts are logged

    // The failed slot's pending logout runs on its stream thread; then it is free again.
    ASSERT_TRUE(WaitFor([&] { return sessions_->FindFreeSlot() == 0; }));
    SetLogFile((dir_ / "log.txt").string());
    const ConnectOutcome tree = sessions_->SetTreeConnect({true, Dvr(nobody, nobody), {}});
    EXPECT_EQ(tree.status, ConnectStatus::kCmdTimeout);
    EXPECT_EQ(tree.messages,
              (std::vector<UserMessage>{{"Connection Timeout! Yard", "", UserMessageIcon::kNone}}));
    EXPECT_THAT(Log(), Not(HasSubstr("Error Code :: ")));  // the tree entry logs nothing
    // A failed tree connect leaves no slot marked used.
    EXPECT_EQ(sessions_->FindUsedSlot(), -1);
}

// The script accepts the login with 16 channels and sends a state, so only the media connection to
// an unused port times out. The slot must then be released and the command connection closed.
TEST_F(SessionsLoopbackTest, MediaConnectionTimeoutFreesTheSlot) {
    ScriptDvr(Bytes(Accepted(0, 0, 16)) + Bytes(State(1)));
    const std::uint16_t nobody = test::UnusedLoopbackPort();
    const ConnectOutcome out = sessions_->OnBtnConnect(Dvr(cmd_.port(), nobody));
    EXPECT_EQ(out.status, ConnectStatus::kVideoTimeout);
    EXPECT_EQ(out.messages,
              (std::vector<UserMessage>{{"Not Connect!", "", UserMessageIcon::kNone},
                                        {"Video connection timeout occurred ",
                                         "DRAVO NetWork Viewer", UserMessageIcon::kExclamation}}));
    EXPECT_EQ(sessions_->Slot(0).m_bDvrUse, 0);
    EXPECT_EQ(sessions_->Slot(0).glBConnect, 0);
    EXPECT_EQ(sessions_->FindFreeSlot(), 0);
    dvr_.join();
    EXPECT_TRUE(sawClose_);  // the command connection was closed, not left hanging
}

// If decoded, account 0x0142, device 0xF and 9 channels would give level 2 rights and limits {7,
// 1}. Under code 0x77 the slot keeps its defaults of 16 channels, empty rights and {15, 3}, yet
// the connect still succeeds.
TEST_F(SessionsLoopbackTest, ALoginAnswerUnderAnotherCodeIsNotEvaluated) {
    PktHdr odd = Accepted(0x0142, 0xF, 9);
    SetU32(odd, 8, 0x77);  // not code 1
    ScriptDvr(Bytes(odd) + Bytes(State(1)));
    const ConnectOutcome out = sessions_->OnBtnConnect(Dvr(cmd_.port(), media_.port()));
    ASSERT_TRUE(out.connected());
    const DvrSlot& s = sessions_->Slot(0);
    EXPECT_EQ(s.m_nMaxChannel, 16);
    EXPECT_EQ(s.Rights(), AccountRights{});
    EXPECT_EQ(s.Limits(), (ChannelLimits{15, 3}));
}

TEST_F(SessionsLoopbackTest, ButtonEntryKeepsOnlyAMarkedState) {
    ScriptDvr(Bytes(Accepted(0, 0, 4)) + Bytes(State(0)));
    ASSERT_TRUE(sessions_->OnBtnConnect(Dvr(cmd_.port(), media_.port())).connected());
    EXPECT_EQ(sessions_->Slot(0).ControlWords()[0], 0u);
}

TEST_F(SessionsLoopbackTest, TreeEntryKeepsAnyState) {
    ScriptDvr(Bytes(Accepted(0, 0, 4)) + Bytes(State(0)));
    ASSERT_TRUE(sessions_->SetTreeConnect({true, Dvr(cmd_.port(), media_.port()), {}}).connected());
    EXPECT_EQ(sessions_->Slot(0).ControlWords()[0], 0xABCDu);
}

// The script never answers. The 50 ms pause after slot 0 is claimed gives the worker time to reach
// its login wait before CancelConnect runs.
TEST_F(SessionsLoopbackTest, CancelEndsAConnectWaitingForTheLoginAnswer) {
    ScriptDvr("");  // never answers
    ConnectOutcome out;
    std::thread worker([&] { out = sessions_->OnBtnConnect(Dvr(cmd_.port(), media_.port())); });
    ASSERT_TRUE(WaitFor([&] { return sessions_->Slot(0).m_bDvrUse == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sessions_->CancelConnect();
    worker.join();
    EXPECT_EQ(out.status, ConnectStatus::kCancelled);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(sessions_->Slot(0).m_bDvrUse, 0);
    dvr_.join();
    EXPECT_TRUE(sawClose_);
}

// FindFreeSlot and FindUsedSlot return the lowest matching index. After claiming 0 and 2, they
// give 1 and 0; releasing 0 clears its name and moves the first used index to 2.
TEST_F(SessionsLoopbackTest, SlotBookkeeping) {
    DvrSessions& s = *sessions_;
    EXPECT_EQ(s.FindFreeSlot(), 0);
    EXPECT_EQ(s.FindUsedSlot(), -1);
    s.ClaimSlot(0, "a");
    s.ClaimSlot(2, "c");
    EXPECT_EQ(s.FindFreeSlot(), 1);
    EXPECT_EQ(s.FindUsedSlot(), 0);
    EXPECT_EQ(s.Slot(2).DvrName(), "c");
    s.ReleaseSlot(0);
    EXPECT_EQ(s.FindUsedSlot(), 2);
    EXPECT_EQ(s.Slot(0).DvrName(), "");
    EXPECT_EQ(s.FindFreeSlot(), 0);
    s.SelectSlot(2);
    EXPECT_EQ(s.CurrentSlot(), 2);
    s.SelectSlot(7);  // out of range: ignored
    EXPECT_EQ(s.CurrentSlot(), 2);
    s.ReleaseSlot(2);
    EXPECT_EQ(s.FindUsedSlot(), -1);
}

}  // namespace
}  // namespace quenmar
