// Remote setup against the DVR simulator through the real sessions: every kind read, changed,
// written and read again with the bytes the viewer does not own intact; two DVRs whose answers
// never fill each other's pages; a new login that forgets the earlier DVR's blocks; hostile
// answers that no write carries back.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "dvr_simulator.h"
#include "media/stream_receivers.h"
#include "net/dvr_sessions.h"
#include "setup/session_setup_link.h"
#include "setup/setup_form.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using dvrsim::DvrSimulator;
using dvrsim::SetupBlockKind;
using dvrsim::SimOptions;

// Builds the chain StreamReceivers, then DvrSessions, then SessionSetupLink. Each one takes a
// reference to the one before it, so they are created in that order in SetUp.
class RemoteSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        SessionOptions o;
        // Short transfer and connect limits keep waits on silent or failing simulators brief. The
        // 10 ms logout pause shortens teardown.
        o.net.transferLimitMs = 500;
        o.net.connectLimitMs = 1000;
        o.exitLogoutPauseMs = 10;
        streams_ = std::make_unique<StreamReceivers>(pool_, view_, MediaSinks{}, StreamTimings{});
        sessions_ = std::make_unique<DvrSessions>(*streams_, view_, o);
        link_ = std::make_unique<SessionSetupLink>(*sessions_);
    }
    void TearDown() override {
        // The sessions are closed first, while the simulators they talk to are still running. Only
        // then are the simulators stopped.
        sessions_.reset();
        for (auto& sim : sims_)
            sim->Stop();
        SetLogFile("");
    }

    // The simulators are held through unique_ptr, so the returned reference stays valid when sims_
    // grows. A failed Start is only recorded, and the reference is still returned.
    DvrSimulator& StartSim(SimOptions o = test::SmallSimOptions(4)) {
        sims_.push_back(std::make_unique<DvrSimulator>(std::move(o)));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }
    // Connects the simulator; returns its slot.
    int Connect(const DvrSimulator& sim, const std::string& alias) {
        // Logs in as admin/1234 on loopback, using the simulator's own command and video ports.
        SelectedDvr d;
        d.entry.ip = "127.0.0.1";
        d.entry.cmdPort = sim.cmdPort();
        d.entry.videoPort = sim.videoPort();
        d.entry.id = "admin";
        d.entry.passwd = "1234";
        d.entry.alias = alias;
        d.directTreeAlias = alias;
        const ConnectOutcome out = sessions_->OnBtnConnect(d);
        EXPECT_TRUE(out.connected()) << static_cast<int>(out.status);
        // On failure the slot is returned anyway. The first test rejects a negative slot with
        // ASSERT_GE.
        return out.slot;
    }
    SetupGetResult Get(int slot, SetupKind kind, int polls = 500) {
        // The number of polls times pollMs bounds the wait. For example, 10 polls of 10 ms give
        // about 100 ms, shorter than the slow DVR's 600 ms delay in the second test.
        const SetupWaits waits{.polls = polls, .pollMs = 10, .quickInfoPollMs = 5};
        return RunSetupGet(*link_, sessions_->Answers(), slot, kind, waits, [](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
    }
    std::vector<std::uint8_t> Received(int slot, SetupKind kind, int channel = 0) {
        // Camera answers are kept as one record per channel. Every other kind is one block per
        // slot, and `channel` is ignored for it.
        return kind == SetupKind::kCamera ? sessions_->Answers().CameraRecord(slot, channel)
                                          : sessions_->Answers().Setup(slot, kind);
    }

    test::TempDir dir_;
    FrameQueuePool pool_;
    ViewState view_;
    std::vector<std::unique_ptr<DvrSimulator>> sims_;
    std::unique_ptr<StreamReceivers> streams_;
    std::unique_ptr<DvrSessions> sessions_;
    std::unique_ptr<SessionSetupLink> link_;
};

TEST_F(RemoteSetupTest, EveryKindIsReadChangedWrittenAndReadAgainWithItsCarriedBytesIntact) {
    DvrSimulator& sim = StartSim();
    const int slot = Connect(sim, "DVR-A");
    ASSERT_GE(slot, 0);
    struct Case {
        SetupKind kind;
        std::string key, value;
    };
    const Case cases[] = {
        {SetupKind::kCamera, "name", "Garage"},    {SetupKind::kCamera, "brightness", "0"},
        {SetupKind::kDisplay, "osd_title", "OFF"}, {SetupKind::kRecord, "ch02_size", "HALF D1"},
        {SetupKind::kEvent, "alarm4", "NETWORK"},  {SetupKind::kNetwork, "mobile_port", "9400"},
        {SetupKind::kQOne, "language", "GERMAN"},
    };
    // Counts the writes sent so far. After each write the test waits for the simulator's accepted
    // counter to reach this count, so the re-read sees the new value.
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_EQ(Get(slot, c.kind), SetupGetResult::kOk);
        // Camera fields are read from channel 1's record. The other kinds have no channel.
        const int channel = c.kind == SetupKind::kCamera ? 1 : 0;
        if (c.kind == SetupKind::kCamera) {
            // One record per channel follows the flag.
            ASSERT_TRUE(test::WaitFor([&] { return Received(slot, c.kind, 3).size() == 22; }));
        }
        const std::vector<std::uint8_t> received = Received(slot, c.kind, channel);
        std::optional<SetupForm> form = ReadSetupForm(c.kind, received, false, 4);
        ASSERT_TRUE(form.has_value());
        // The value must differ before the change, or reading it back afterwards would prove
        // nothing.
        ASSERT_NE(FormValueText(*form, *form->Find(c.key), true), c.value);
        ASSERT_EQ(SetFormValue(*form, c.key, c.value), std::nullopt);
        // The write block is built from the form and from the received bytes. Those bytes supply
        // what the form does not own, and the simulator's carriedDiffer counter checks that these
        // bytes came back unchanged.
        const SetupWritePlan plan = PrepareSetupWrite(*form, received, {});
        ASSERT_FALSE(plan.refusal.has_value()) << *plan.refusal;
        ASSERT_EQ(RunSetupSet(*link_, slot, c.kind, plan.block), SetupSetResult::kSent);
        ++accepted;
        ASSERT_TRUE(test::WaitFor(
            [&] { return sim.SetupCounters().accepted == static_cast<std::uint64_t>(accepted); }));

        ASSERT_EQ(Get(slot, c.kind), SetupGetResult::kOk);
        if (c.kind == SetupKind::kCamera) {
            ASSERT_TRUE(test::WaitFor([&] { return Received(slot, c.kind, 3).size() == 22; }));
        }
        const std::optional<SetupForm> again =
            ReadSetupForm(c.kind, Received(slot, c.kind, channel), false, 4);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(FormValueText(*again, *again->Find(c.key), true), c.value);
    }
    EXPECT_EQ(sim.SetupCounters().rejected, 0u);
    EXPECT_EQ(sim.SetupCounters().carriedDiffer, 0u);
}

TEST_F(RemoteSetupTest, TwoDvrsNeverFillEachOthersPagesAndANewLoginForgetsTheOldOne) {
    SimOptions slow = test::SmallSimOptions(4);
    // Simulator A answers every setup request 600 ms late.
    slow.faults.setup.delayMs = 600;
    DvrSimulator& a = StartSim(slow);
    DvrSimulator& b = StartSim();
    std::vector<std::uint8_t> other = b.SetupBlock(SetupBlockKind::kDisplay);
    other[1] = 17;  // a 17 s sequence: B's display differs from A's
    ASSERT_TRUE(b.SetSetupBlock(SetupBlockKind::kDisplay, other));
    const int slotA = Connect(a, "DVR-A");
    const int slotB = Connect(b, "DVR-B");
    ASSERT_NE(slotA, slotB);

    // A answers too late for its wait; meanwhile B is asked and answers.
    EXPECT_EQ(Get(slotA, SetupKind::kDisplay, 10), SetupGetResult::kTimedOut);
    EXPECT_EQ(Get(slotB, SetupKind::kDisplay), SetupGetResult::kOk);
    EXPECT_EQ(Received(slotB, SetupKind::kDisplay), other);
    // A's late answer lands on A's slot only.
    ASSERT_TRUE(
        test::WaitFor([&] { return Received(slotA, SetupKind::kDisplay).size() == 331; }, 5000));
    // A's slot holds A's own block, and B's slot still holds B's changed one.
    EXPECT_EQ(Received(slotA, SetupKind::kDisplay), a.SetupBlock(SetupBlockKind::kDisplay));
    EXPECT_EQ(Received(slotB, SetupKind::kDisplay), other);

    // B leaves; A is connected again on a slot: nothing of before remains on it.
    sessions_->SelectSlot(slotB);
    ASSERT_EQ(sessions_->DisconnectSlot(slotB).status, DisconnectStatus::kDisconnected);
    DvrSimulator& c = StartSim();
    const int slotC = Connect(c, "DVR-C");
    // The new login takes over the slot that was freed. An empty display answer there shows that
    // B's old block was cleared.
    ASSERT_EQ(slotC, slotB);  // the slot that held B's display block
    EXPECT_TRUE(Received(slotC, SetupKind::kDisplay).empty());
}

TEST_F(RemoteSetupTest, HostileAnswersAreReadSafelyAndNoWriteCarriesAValueOutsideItsList) {
    SimOptions o = test::SmallSimOptions(4);
    // Makes the simulator send hostile setup answers.
    o.faults.setup.hostile = true;
    DvrSimulator& sim = StartSim(o);
    const int slot = Connect(sim, "DVR-A");
    int refused = 0;
    for (SetupKind kind :
         {SetupKind::kQuickInfo, SetupKind::kCamera, SetupKind::kDisplay, SetupKind::kRecord,
          SetupKind::kEvent, SetupKind::kNetwork, SetupKind::kQOne}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const SetupGetResult r = Get(slot, kind, 100);
        if (r != SetupGetResult::kOk) continue;  // an answer the receive thread dropped
        // Camera answers are checked on up to 16 channel records. Any record whose form cannot be
        // read is skipped.
        for (int channel = 0; channel < (kind == SetupKind::kCamera ? 16 : 1); ++channel) {
            const std::vector<std::uint8_t> received = Received(slot, kind, channel);
            const std::optional<SetupForm> form = ReadSetupForm(kind, received, false, 4);
            if (!form) continue;
            for (std::size_t i = 0; i < form->fields.size(); ++i)
                FormValueText(*form, i, true);  // every text read within its field
            const SetupWritePlan plan = PrepareSetupWrite(*form, received, {});
            // A refused plan is only counted, and nothing is sent for it. At least one refusal is
            // required at the end.
            if (plan.refusal) {
                ++refused;
                continue;
            }
            // Network blocks are only checked for refusal; they are never sent.
            if (kind != SetupKind::kNetwork) {
                ASSERT_EQ(RunSetupSet(*link_, slot, kind, plan.block), SetupSetResult::kSent);
            }
        }
    }
    EXPECT_GT(refused, 0);
    // What did go out was every value inside its list: the DVR took every write.
    EXPECT_TRUE(test::WaitFor([&] { return sim.SetupCounters().rejected == 0u; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sim.SetupCounters().rejected, 0u) << sim.SetupCounters().lastRejection;
}

}  // namespace
}  // namespace quenmar
