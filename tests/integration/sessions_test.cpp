// The session engine against the DVR simulator, in-process on loopback: connect and login
// through both entries, rights and channel profiles, five slots, keep-alive, logout, a DVR that
// goes away, the command receive thread's lists and hostile input, the stream receive thread's
// queue choice, and the exit sequence.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "dvr_simulator.h"
#include "media/stream_receivers.h"
#include "net/dvr_sessions.h"
#include "support/small_sim.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using dvrsim::DvrSimulator;
using dvrsim::SimOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using test::WaitFor;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Builds simulator options for the given channel count with a 352 by 240 picture; that size comes
// back as the control words and as each frame header's nWidth.
SimOptions SmallSim(std::uint32_t channels = 4) {
    return test::SmallSimOptions(channels, 352, 240, 10);
}

// Only idleMs changes, set to 20 ms; every other stream timing keeps its StreamTimings default.
StreamTimings FastStreamTimings() {
    StreamTimings t;
    t.idleMs = 20;
    return t;
}

// Shortens the transfer limit to 500 ms, the connect limit to 1000 ms and the exit logout pause to
// 10 ms. The defaults are 5 s transfers and 300 ms exit pauses, so failing waits here end much
// sooner.
SessionOptions FastOptions() {
    SessionOptions o;
    o.net.transferLimitMs = 500;
    o.net.connectLimitMs = 1000;
    o.exitLogoutPauseMs = 10;
    return o;
}

// One object serves as session observer, command listener and audio sink. Each callback appends a
// fixed text event under the mutex, because callbacks arrive on receive threads while the test
// thread reads. Tests compare these strings exactly, so changing a format breaks them.
class RecordingObserver : public SessionObserver, public CommandListener, public AudioSink {
  public:
    void ShowProgress() override { Add("progress on"); }
    void HideProgress() override { Add("progress off"); }
    void EnsureNoticeWindow(bool recreate) override {
        Add(recreate ? "notice window new" : "notice window");
    }
    void AddNoticeLine(const std::string& text) override { Add("notice " + text); }
    void OnSlotOnline(int slot, const std::string& name) override {
        Add("online " + std::to_string(slot) + " " + name);
    }
    void OnSlotSelected(int slot) override { Add("select " + std::to_string(slot)); }
    void OnNoDvr() override { Add("no dvr"); }
    void ReleaseToggleButtons(int slot) override { Add("toggles up " + std::to_string(slot)); }
    void OnUserLine(int, const std::string& line) override { Add("user " + line); }
    // Records only the slot and the frame type; the bytes, the second int and the flag are
    // ignored.
    void OnAudioBlock(int slot, int, std::span<const std::uint8_t>, std::uint32_t type,
                      bool) override {
        Add("audio " + std::to_string(slot) + " " + std::to_string(type));
    }

    // Returns a copy taken under the lock, so the caller can iterate while threads keep appending.
    std::vector<std::string> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Checks a snapshot once and does not wait; events that come from another thread need WaitFor
    // around this call.
    bool Has(const std::string& e) {
        const auto events = Events();
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

  private:
    void Add(std::string e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// Pairs the queue a frame was found in with the header peeked from it.
struct Queued {
    int queue;
    VideoHeader header;
};

class SessionsTest : public ::testing::Test {
  protected:
    // Sends the log to a file in the temp dir so tests can search it. It then creates every frame
    // queue slot; setup aborts if any Create does not return 1.
    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        for (int i = 0; i < kFrameQueueSlots; ++i)
            ASSERT_EQ(pool_.Create(i, 60), 1);
    }
    // Sessions are destroyed first, before the simulators they talk to are stopped, and the log
    // file is detached last, after both.
    void TearDown() override {
        sessions_.reset();
        for (auto& sim : sims_)
            sim->Stop();
        SetLogFile("");
    }

    // Each simulator is kept in sims_, so the returned reference stays valid for the whole test. A
    // failed Start is reported with its error text, but the test goes on.
    DvrSimulator& StartSim(SimOptions o = SmallSim()) {
        sims_.push_back(std::make_unique<DvrSimulator>(std::move(o)));
        std::string error;
        EXPECT_TRUE(sims_.back()->Start(&error)) << error;
        return *sims_.back();
    }
    // The old DvrSessions holds a reference to *streams_, so it is reset before streams_ is
    // replaced; otherwise it would outlive the receivers it uses. The observer is passed as a
    // media sink and as both the session observer and the command listener.
    DvrSessions& Sessions(SessionOptions o = FastOptions()) {
        sessions_.reset();
        streams_ = std::make_unique<StreamReceivers>(
            pool_, view_, MediaSinks{nullptr, nullptr, nullptr, &observer_, nullptr},
            FastStreamTimings());
        sessions_ =
            std::make_unique<DvrSessions>(*streams_, view_, std::move(o), &observer_, &observer_);
        return *sessions_;
    }

    // Builds a loopback entry using the simulator's own command and video ports. The alias fills
    // both the entry alias and directTreeAlias. The default admin / 1234 pair logs in
    // successfully; a different password is refused.
    static SelectedDvr Dvr(const DvrSimulator& sim, const std::string& alias = "DVR-A",
                           const std::string& id = "admin", const std::string& pw = "1234") {
        SelectedDvr d;
        d.entry.ip = "127.0.0.1";
        d.entry.cmdPort = sim.cmdPort();
        d.entry.videoPort = sim.videoPort();
        d.entry.id = id;
        d.entry.passwd = pw;
        d.entry.alias = alias;
        d.directTreeAlias = alias;
        return d;
    }
    // A successful tree lookup that carries the given DVR and an empty third field.
    static TreeLookupResult Tree(const SelectedDvr& dvr) { return {true, dvr, {}}; }

    // Connects through the button entry and expects success; on failure it prints the status as an
    // integer. The outcome is returned so callers can read the slot.
    ConnectOutcome Connect(const DvrSimulator& sim, const std::string& alias = "DVR-A") {
        ConnectOutcome out = sessions_->OnBtnConnect(Dvr(sim, alias));
        EXPECT_TRUE(out.connected()) << static_cast<int>(out.status);
        return out;
    }

    // Empties the queues in index order, peeking and popping while Peek returns 1. The result is
    // grouped by queue, not by arrival time. The buffer has the maximum frame size, so any frame
    // fits.
    std::vector<Queued> Drain() {
        std::vector<Queued> out;
        std::vector<std::uint8_t> buf(kFrameQueueMaxFrameSize);
        for (int q = 0; q < kFrameQueueSlots; ++q) {
            FrameQueuePool::Access a = pool_.Lock(q);
            VideoHeader h;
            while (a.Peek(buf, h) == 1) {
                out.push_back({q, h});
                a.Pop();
            }
        }
        return out;
    }
    // Sums the queue counts without removing anything.
    int QueuedCount() {
        int n = 0;
        for (int q = 0; q < kFrameQueueSlots; ++q)
            n += pool_.Lock(q).Count();
        return n;
    }
    // Frames queued from now on, after the view has settled.
    std::vector<Queued> FramesFor(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Drain();
    }

    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }
    // Polls the log file for up to ms, 5000 by default, because receive threads write their lines
    // asynchronously.
    bool LogHas(const std::string& s, int ms = 5000) const {
        return WaitFor([&] { return Log().find(s) != std::string::npos; }, ms);
    }
    // Looks only at the first simulator and counts the received packets whose idxCmd equals code.
    int CountReceived(std::uint32_t code) {
        int n = 0;
        for (const auto& r : sims_.front()->Received())
            n += r.packet.idxCmd() == code ? 1 : 0;
        return n;
    }

    test::TempDir dir_;
    std::vector<std::unique_ptr<DvrSimulator>> sims_;
    FrameQueuePool pool_;
    ViewState view_;
    RecordingObserver observer_;
    std::unique_ptr<StreamReceivers> streams_;
    std::unique_ptr<DvrSessions> sessions_;
};

// ---- connect and login ----

TEST_F(SessionsTest, AcceptedLoginBringsTheSlotOnlineWithLiveVideo) {
    DvrSimulator& sim = StartSim();
    DvrSessions& s = Sessions();
    const ConnectOutcome out = Connect(sim, "Front door");
    // The first connect takes the first free slot, 0.
    EXPECT_EQ(out.slot, 0);
    EXPECT_TRUE(out.messages.empty());
    const DvrSlot& slot = s.Slot(0);
    EXPECT_EQ(slot.glBConnect, 1);
    EXPECT_EQ(slot.m_bDvrUse, 1);
    EXPECT_EQ(slot.DvrName(), "Front door");
    // Four channels, as SmallSim's default count sets.
    EXPECT_EQ(slot.m_nMaxChannel, 4);
    EXPECT_EQ(slot.Limits(), (ChannelLimits{3, 0}));
    EXPECT_EQ(s.CurrentSlot(), 0);
    EXPECT_TRUE(s.KeepAliveTimerRunning());
    // The DVR's state words that follow the login answer.
    EXPECT_EQ(slot.ControlWords(), (std::array<std::uint32_t, 4>{0xF, 10, 352, 240}));
    EXPECT_EQ(view_.m_bWaitKey, 1);
    // Progress is shown and hidden around the login; then the button entry creates a new notice
    // window, adds the rights notice, and finally reports the slot online.
    EXPECT_THAT(observer_.Events(), ElementsAre("progress on", "progress off", "notice window new",
                                                "notice Administor Login!", "online 0 Front door"));
    // The live start request is sent exactly once per connect.
    EXPECT_TRUE(WaitFor([&] { return CountReceived(LIVE_REQ_START) == 1; }));

    // With one DVR in normal view, bMotion carries the slot (0) and the queue equals the channel.
    // So every queue seen is below the channel count of 4.
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() >= 8; }));
    for (const Queued& q : Drain()) {
        EXPECT_EQ(q.header.bMotion, 0u);  // the slot
        EXPECT_EQ(q.header.nChannel, static_cast<std::uint32_t>(q.queue));
        EXPECT_LT(q.queue, 4);
    }
    // Log lines are matched byte for byte, trailing spaces included.
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("current Index = [0] 127.0.0.1 \n"));
    EXPECT_THAT(log, HasSubstr("[0] LOGIN ORG  0  Account 0 1 1 1 1 : !!! \n"));
    EXPECT_THAT(log, HasSubstr("Call! OnBtnConnect_video_socket\n"));
    EXPECT_THAT(log, HasSubstr("m_indexSelect 0\n"));
    EXPECT_THAT(log, HasSubstr("Video Soket Connect Success!\n"));
}

TEST_F(SessionsTest, RefusedLoginFreesTheSlotWithEachEntrysMessage) {
    SimOptions o = SmallSim();
    o.faults.refuseLogin = true;
    DvrSimulator& sim = StartSim(o);
    DvrSessions& s = Sessions();

    // The button entry answers with a titled exclamation message.
    const ConnectOutcome button = s.OnBtnConnect(Dvr(sim));
    EXPECT_EQ(button.status, ConnectStatus::kLoginRefused);
    EXPECT_EQ(button.messages,
              (std::vector<UserMessage>{{"Login failed. Please check ID, or password.",
                                         "DRAVO NetWork Viewer", UserMessageIcon::kExclamation}}));
    // The tree entry uses its own wording and no title or icon for the same refusal.
    const ConnectOutcome tree = s.SetTreeConnect(Tree(Dvr(sim)));
    EXPECT_EQ(tree.status, ConnectStatus::kLoginRefused);
    EXPECT_EQ(tree.messages, (std::vector<UserMessage>{{"Login Fail! Cheeck ID or PASSWD!", "",
                                                        UserMessageIcon::kNone}}));
    // After both refusals, no slot is in use or connected, so the next connect would take slot 0
    // again.
    for (int i = 0; i < kDvrSlots; ++i) {
        EXPECT_EQ(s.Slot(i).m_bDvrUse, 0);
        EXPECT_EQ(s.Slot(i).glBConnect, 0);
    }
    EXPECT_EQ(s.FindFreeSlot(), 0);
    EXPECT_THAT(Log(), HasSubstr("Error LOGIN_FAIL \n"));
    EXPECT_THAT(Log(), HasSubstr("DisConnect Dvr\n"));
    EXPECT_TRUE(observer_.Has("no dvr"));
}

TEST_F(SessionsTest, WrongPasswordIsRefusedByTheDvr) {
    DvrSimulator& sim = StartSim();
    DvrSessions& s = Sessions();
    // Only the password differs from the accepted defaults, and the simulator refuses it just as
    // the refuseLogin fault does; FindUsedSlot returns -1 when no slot is in use.
    const ConnectOutcome out = s.OnBtnConnect(Dvr(sim, "A", "admin", "9999"));
    EXPECT_EQ(out.status, ConnectStatus::kLoginRefused);
    EXPECT_EQ(s.FindUsedSlot(), -1);
}

TEST_F(SessionsTest, RightsFromTheAccountWordForBothEntries) {
    SimOptions o = SmallSim(4);
    // Three accounts with account words 0, 1 and 0x0142, and a device word of 0x0D.
    o.accounts = {{"root", "r", 0}, {"boss", "b", 1}, {"user1", "u", 0x0142}};
    o.deviceWord = 0x0D;
    DvrSimulator& sim = StartSim(o);
    DvrSessions& s = Sessions();
    struct Case {
        const char* id;
        const char* pw;
        ConnectEntry entry;
        AccountRights want;
        const char* notice;
    };
    const Case cases[] = {
        {"root", "r", ConnectEntry::kTree, {0, 1, 1, 1, 1}, "notice Administrator Login!"},
        {"boss", "b", ConnectEntry::kButton, {1, 1, 1, 1, 1}, "notice Administor Login!"},
        {"user1", "u", ConnectEntry::kButton, {2, 1, 0, 1, 0}, "notice User 1 Login!"},
        {"user1", "u", ConnectEntry::kTree, {2, 1, 0, 1, 0}, "notice User 1 Login!"},
    };
    // Nothing disconnects between cases, so they fill slots 0 to 3 in order; the log's [0] to [3]
    // prefixes show it. The id also serves as the alias.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        observer_.Clear();
        const SelectedDvr dvr = Dvr(sim, c.id, c.id, c.pw);
        const ConnectOutcome out =
            c.entry == ConnectEntry::kButton ? s.OnBtnConnect(dvr) : s.SetTreeConnect(Tree(dvr));
        ASSERT_TRUE(out.connected());
        EXPECT_EQ(s.Slot(out.slot).Rights(), c.want);
        // The device word is decoded for both entries.
        EXPECT_EQ(s.Slot(out.slot).Device(), (DeviceBits{1, 1, 1}));
        EXPECT_EQ(s.DeviceInfo(), 0x0Du);
        EXPECT_TRUE(observer_.Has(c.notice));
        // The button entry recreates the notice window, while the tree entry reuses it.
        EXPECT_TRUE(observer_.Has(c.entry == ConnectEntry::kButton ? "notice window new"
                                                                   : "notice window"));
    }
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("====  SetTreeConnect(0)  =====\n"));
    EXPECT_THAT(log, HasSubstr("theApp.m_strHostname = 127.0.0.1\n"));
    EXPECT_THAT(log, HasSubstr("Next index 0 \n"));
    // The device word 0x0D appears here in decimal as 13, and below in hex as "d"; the account
    // word 0x0142 appears as "142".
    EXPECT_THAT(log, HasSubstr("Login CMD OK! Max= 4 13\n"));
    EXPECT_THAT(log, HasSubstr("[0] TREE LOGIN Account  0  Account 0 1 1 1 1 : !!! \n"));
    EXPECT_THAT(log, HasSubstr("[0] TREE LOGIN DeviceInfo  d  DeviceInfo sys_s1=1 chip_flag=1 "
                               "Ntpal=1 : !!!\n"));
    EXPECT_THAT(log, HasSubstr("[1] LOGIN ORG  1  Account 1 1 1 1 1 : !!! \n"));
    EXPECT_THAT(log, HasSubstr("[2] LOGIN ORG  142  Account 2 1 0 1 0 : !!! \n"));
    EXPECT_THAT(log, HasSubstr("[3] TREE LOGIN Account  142  Account 2 1 0 1 0 : !!! \n"));
}

TEST_F(SessionsTest, NineAndTwelveChannelDvrsGetTheEightAndSixteenChannelLimits) {
    struct Case {
        std::uint32_t channels;
        ChannelLimits want;
    };
    // Each case starts its own simulator, so sims_ grows. Each case also builds sessions twice:
    // once to read the limits while connected, and once to check that they reset after the only
    // DVR disconnects.
    for (const Case c : {Case{9, {7, 1}}, Case{12, {15, 3}}}) {
        SCOPED_TRACE(c.channels);
        SimOptions o = SmallSim(c.channels);
        o.fps = 2;
        DvrSimulator& sim = StartSim(o);
        DvrSessions& s = Sessions();
        const ConnectOutcome out = Connect(sim);
        EXPECT_EQ(s.Slot(out.slot).Limits(), c.want);
        EXPECT_EQ(s.Slot(out.slot).m_nMaxChannel, static_cast<int>(c.channels));
        sessions_.reset();
        // The limits go back to 15 / 3 when the last DVR goes offline.
        DvrSessions& again = Sessions();
        Connect(sim);
        // Disconnect clears glBConnect asynchronously, so the limits are read only after the wait.
        ASSERT_EQ(again.OnBtnDisconnect().status, DisconnectStatus::kDisconnected);
        ASSERT_TRUE(WaitFor([&] { return again.Slot(0).glBConnect == 0; }));
        EXPECT_EQ(again.Slot(0).Limits(), (ChannelLimits{15, 3}));
        sessions_.reset();
    }
}

TEST_F(SessionsTest, FiveSlotsInUseAndASixthIsRefused) {
    // One channel per DVR keeps five concurrent sessions on one simulator light.
    SimOptions o = SmallSim(1);
    o.fps = 5;
    DvrSimulator& sim = StartSim(o);
    DvrSessions& s = Sessions();
    // Each connect takes the next slot, 0 through 4.
    for (int i = 0; i < kDvrSlots; ++i) {
        const ConnectOutcome out = Connect(sim, "DVR" + std::to_string(i));
        EXPECT_EQ(out.slot, i);
    }
    EXPECT_EQ(s.FindFreeSlot(), -1);
    EXPECT_EQ(sim.LoggedInSessions(), 5);
    // A sixth connect is refused by both entries before anything is sent, and the current slot
    // stays at the last one connected, 4.
    const ConnectOutcome sixth = s.OnBtnConnect(Dvr(sim, "DVR5"));
    EXPECT_EQ(sixth.status, ConnectStatus::kNoFreeSlot);
    EXPECT_EQ(sixth.messages,
              (std::vector<UserMessage>{{"Maximum access to 5 DVRs ", "DRAVO NetWork Viewer",
                                         UserMessageIcon::kExclamation}}));
    const ConnectOutcome tree = s.SetTreeConnect(Tree(Dvr(sim, "DVR5")));
    EXPECT_EQ(tree.status, ConnectStatus::kNoFreeSlot);
    // Nothing changed.
    EXPECT_EQ(s.CurrentSlot(), 4);
    EXPECT_EQ(sim.LoggedInSessions(), 5);
    for (int i = 0; i < kDvrSlots; ++i) {
        EXPECT_EQ(s.Slot(i).glBConnect, 1);
        EXPECT_EQ(s.Slot(i).DvrName(), "DVR" + std::to_string(i));
    }
    EXPECT_THAT(Log(), HasSubstr("Next index -1 \n"));
}

TEST_F(SessionsTest, LoginWithoutAnswerReportsAndFreesTheSlot) {
    SimOptions o = SmallSim();
    // The simulator receives the login but never answers it.
    o.faults.silentLogin = true;
    DvrSimulator& sim = StartSim(o);
    DvrSessions& s = Sessions();
    const ConnectOutcome out = s.OnBtnConnect(Dvr(sim, "Gate"));
    EXPECT_EQ(out.status, ConnectStatus::kLoginNoAnswer);
    // The button message ends with the DVR's alias, here "Gate".
    EXPECT_EQ(out.messages,
              (std::vector<UserMessage>{{"Error Rcv CMD_ACK_LOGIN ! Gate", "DRAVO NetWork Viewer",
                                         UserMessageIcon::kExclamation}}));
    EXPECT_EQ(s.Slot(0).m_bDvrUse, 0);
    EXPECT_EQ(s.FindFreeSlot(), 0);
    EXPECT_THAT(Log(), HasSubstr("Error Rcv CMD_ACK_LOGIN!\n"));
}

// ---- keep-alive, logout, a DVR that goes away ----

TEST_F(SessionsTest, KeepAliveTimesOutTheCurrentSlotOnTheEleventhTickOnly) {
    // Two DVRs on one simulator; the second connect makes slot 1 current.
    DvrSimulator& sim = StartSim(SmallSim(2));
    DvrSessions& s = Sessions();
    Connect(sim, "first");
    Connect(sim, "second");
    ASSERT_EQ(s.CurrentSlot(), 1);

    // Answered: the counter goes back to 0 after each tick.
    for (int i = 1; i <= 3; ++i) {
        // The packet the simulator counts for each tick is LIVE_ACK_LOGOUT. With two DVRs online,
        // i ticks give 2 * i packets.
        s.OnKeepAliveTick();
        ASSERT_TRUE(WaitFor([&] { return s.Slot(1).m_nAliveMiss == 0; }));
        // Every tick goes to both DVRs.
        ASSERT_TRUE(WaitFor([&] { return CountReceived(LIVE_ACK_LOGOUT) == 2 * i; }));
    }
    // Let the last answers arrive before the DVR falls silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // From here every tick is a miss. Miss counting happens inside OnKeepAliveTick, so the checks
    // below need no wait.
    sim.StopAnsweringKeepAlives();
    for (int tick = 1; tick <= 10; ++tick) {
        s.OnKeepAliveTick();
        ASSERT_EQ(s.Slot(1).m_bDvrUse, 1) << tick;
        ASSERT_EQ(s.Slot(1).m_nAliveMiss, tick);
    }
    // The eleventh miss frees slot 1 and moves the current slot to 0. The timer keeps running
    // because slot 0 is still online.
    s.OnKeepAliveTick();
    EXPECT_EQ(s.Slot(1).m_bDvrUse, 0);
    EXPECT_EQ(s.CurrentSlot(), 0);
    EXPECT_TRUE(s.KeepAliveTimerRunning());
    ASSERT_TRUE(WaitFor([&] { return s.Slot(1).glBConnect == 0; }));
    // The disconnect request flag is cleared once the connection is gone.
    EXPECT_EQ(s.Slot(1).glBReqDisconnect, 0);
    EXPECT_EQ(s.Slot(0).glBConnect, 1);
    EXPECT_EQ(s.Slot(0).m_bDvrUse, 1);
    EXPECT_TRUE(WaitFor([&] { return sim.LoggedInSessions() == 1; }));
    EXPECT_THAT(Log(), HasSubstr("TM_CHECK_CONNECT01  time out\n"));
    EXPECT_THAT(Log(), HasSubstr("DisConnect Dvr 0\n"));
    EXPECT_TRUE(observer_.Has("select 0"));
    EXPECT_TRUE(observer_.Has("toggles up 1"));
}

TEST_F(SessionsTest, NoKeepAliveIsSentWhileTheCheckIsOff) {
    DvrSimulator& sim = StartSim(SmallSim(1));
    DvrSessions& s = Sessions();
    Connect(sim);
    sim.StopAnsweringKeepAlives();
    // With the check off, 25 ticks, more than the 11 that drop a slot, send nothing and count no
    // miss.
    s.Slot(0).m_bAliveCheck = 0;
    for (int i = 0; i < 25; ++i)
        s.OnKeepAliveTick();
    EXPECT_EQ(s.Slot(0).glBConnect, 1);
    EXPECT_EQ(s.Slot(0).m_nAliveMiss, 0);
    EXPECT_EQ(CountReceived(LIVE_ACK_LOGOUT), 0);
    // Turning the check back on makes the next tick send exactly one packet.
    s.Slot(0).m_bAliveCheck = 1;
    s.OnKeepAliveTick();
    EXPECT_TRUE(WaitFor([&] { return CountReceived(LIVE_ACK_LOGOUT) == 1; }));
}

TEST_F(SessionsTest, DisconnectLogsOutAndFreesTheSlot) {
    DvrSimulator& sim = StartSim(SmallSim(2));
    DvrSessions& s = Sessions();
    Connect(sim);
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() > 0; }));
    // The outcome returns at once with no message, while glBConnect only clears later, on the
    // receive side.
    const DisconnectOutcome d = s.OnBtnDisconnect();
    EXPECT_EQ(d.status, DisconnectStatus::kDisconnected);
    EXPECT_FALSE(d.message.has_value());
    EXPECT_EQ(s.Slot(0).m_bDvrUse, 0);
    ASSERT_TRUE(WaitFor([&] { return s.Slot(0).glBConnect == 0; }));
    EXPECT_EQ(s.Slot(0).glBReqDisconnect, 0);
    EXPECT_TRUE(WaitFor([&] { return sim.LoggedInSessions() == 0; }));
    bool sawLogout = false;
    // The logout packet is recognised by command index 1 together with the word at offset 12 being
    // 2.
    for (const auto& r : sim.Received()) {
        if (r.packet.idxCmd() == 1 && GetU32(r.packet, 12) == 2) sawLogout = true;
    }
    EXPECT_TRUE(sawLogout);
    EXPECT_TRUE(observer_.Has("no dvr"));
    EXPECT_TRUE(LogHas("THFN_NetRcvManager DisConnect\n"));
    EXPECT_THAT(Log(), HasSubstr("DisConnect Dvr\n"));

    // Offline now: the next disconnect refuses, the keep-alive timer stops itself.
    const DisconnectOutcome again = s.OnBtnDisconnect();
    EXPECT_EQ(again.status, DisconnectStatus::kNotConnected);
    EXPECT_EQ(again.message, (UserMessage{"Not Connect!", "", UserMessageIcon::kNone}));
    s.OnKeepAliveTick();
    EXPECT_FALSE(s.KeepAliveTimerRunning());

    // The slot can be used again.
    const ConnectOutcome back = Connect(sim);
    EXPECT_EQ(back.slot, 0);
    EXPECT_TRUE(WaitFor([&] { return QueuedCount() > 0; }));
}

TEST_F(SessionsTest, DvrClosingMidStreamEndsInACleanDisconnect) {
    DvrSimulator& sim = StartSim(SmallSim(2));
    SessionOptions o = FastOptions();
    // A 150 ms transfer limit lets the stream read fail soon after the simulator cuts a packet
    // short.
    o.net.transferLimitMs = 150;
    DvrSessions& s = Sessions(o);
    Connect(sim);
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() > 0; }));
    sim.CloseMidPacket();
    ASSERT_TRUE(LogHas("Error Rcv VIDEO_REQ_DATA\n"));
    // Eleven ticks, the count that times out an unanswered slot, free the slot after the media
    // connection fails.
    for (int tick = 0; tick < 11; ++tick)
        s.OnKeepAliveTick();
    EXPECT_EQ(s.Slot(0).m_bDvrUse, 0);
    ASSERT_TRUE(WaitFor([&] { return s.Slot(0).glBConnect == 0; }));
    EXPECT_EQ(s.Slot(0).glBReqDisconnect, 0);
    const auto start = Clock::now();
    // Destroying the sessions must end their threads within 6 s.
    sessions_.reset();
    EXPECT_LT(MsSince(start), 6000);
}

TEST_F(SessionsTest, ShutdownEndsWithinSixSecondsWhenTheDvrHasGoneSilent) {
    DvrSimulator& sim = StartSim(SmallSim(2));
    SessionOptions o;  // the protocol's own limits: 5 s transfers, 300 ms exit pauses
    DvrSessions& s = Sessions(o);
    Connect(sim);
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() > 0; }));
    // Media stalls and keep-alives go unanswered, and the 200 ms pause lets the receive threads
    // settle into waiting. Shutdown must still finish under 6 s despite the default 5 s transfer
    // limit.
    sim.StallMedia();
    sim.StopAnsweringKeepAlives();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    s.Shutdown();
    EXPECT_LT(MsSince(start), 6000);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Exit m_bEndThread!\n"));
    EXPECT_THAT(log, HasSubstr("Exit Socket Close Start\n"));
    EXPECT_THAT(log, HasSubstr("Exit Socket Close End\n"));
    EXPECT_THAT(log, HasSubstr("THFN_NetRcvManager m_bEndThread = 0\n"));
}

TEST_F(SessionsTest, ShutdownCancelsAConnectWaitingForItsLoginAnswer) {
    SimOptions so = SmallSim();
    so.faults.silentLogin = true;
    DvrSimulator& sim = StartSim(so);
    SessionOptions o;
    DvrSessions& s = Sessions(o);
    ConnectOutcome out;
    // The connect blocks on the worker thread until the login answer arrives, which never happens.
    // The test waits until exactly one packet, the login request, has arrived before calling
    // Shutdown.
    std::thread worker([&] { out = s.OnBtnConnect(Dvr(sim)); });
    ASSERT_TRUE(WaitFor([&] { return sim.Received().size() == 1; }));  // the login request
    const auto start = Clock::now();
    s.Shutdown();
    // The worker writes out, so the join must come before out is read.
    worker.join();
    EXPECT_LT(MsSince(start), 6000);
    EXPECT_EQ(out.status, ConnectStatus::kCancelled);
    EXPECT_EQ(s.Slot(0).m_bDvrUse, 0);
}

// ---- the command receive thread ----

std::vector<std::uint8_t> ListPage(std::uint32_t code, std::uint32_t sentSoFar, std::uint32_t total,
                                   std::uint32_t n, std::size_t entrySize) {
    // Builds one list page. The word at offset 12 is the count sent so far, 16 the total, and 28
    // the entries in this page. Each entry is entrySize zero bytes that begin with a 14-digit
    // position. Positions run from sentSoFar - n to sentSoFar - 1, so the page (160, 200, 80)
    // carries positions 80 to 159.
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, sentSoFar);
    SetU32(pkt, 16, total);
    SetU32(pkt, 28, n);
    std::vector<std::uint8_t> out(pkt.bytes.begin(), pkt.bytes.end());
    for (std::uint32_t k = 0; k < n; ++k) {
        std::vector<std::uint8_t> entry(entrySize, 0);
        std::snprintf(reinterpret_cast<char*>(entry.data()), entrySize, "%014u", sentSoFar - n + k);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return out;
}

TEST_F(SessionsTest, ListOfEightyEightyAndFortyGivesTwoHundredRecordsAndOneCompletion) {
    DvrSimulator& sim = StartSim(SmallSim(1));
    DvrSessions& s = Sessions();
    Connect(sim);
    // The list must be opened with BeginRequest before pages arrive.
    s.Answers().BeginRequest(ListKind::kPlayback, 0);  // as the list button does
    sim.SendCommandBytes(ListPage(PB_LIST_RES, 80, 200, 80, 24));
    sim.SendCommandBytes(ListPage(PB_LIST_RES, 160, 200, 80, 24));
    // After two pages, 160 of the 200 records are held and the list is not done yet.
    ASSERT_TRUE(WaitFor([&] { return s.Answers().Size(ListKind::kPlayback) == 160; }));
    EXPECT_FALSE(s.Answers().IsDone(ListKind::kPlayback));
    sim.SendCommandBytes(ListPage(PB_LIST_RES, 200, 200, 40, 24));
    ASSERT_TRUE(WaitFor([&] { return s.Answers().IsDone(ListKind::kPlayback); }));
    // The third page completes the list exactly once.
    EXPECT_EQ(s.Answers().DoneCount(ListKind::kPlayback), 1u);
    const std::vector<ListRecord> records = s.Answers().Records(ListKind::kPlayback);
    ASSERT_EQ(records.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(records[i].position, i);
        char want[16];
        std::snprintf(want, sizeof want, "%014u", i);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(records[i].raw.data()), 14), want);
    }
}

TEST_F(SessionsTest, UnknownCodeIsLoggedAndTheNextPacketRead) {
    DvrSimulator& sim = StartSim(SmallSim(1));
    DvrSessions& s = Sessions();
    Connect(sim, "Lobby");
    // The unknown code is logged in hex. The command thread then keeps reading, so a find-user
    // request still gets its answer line.
    sim.SendUnknownCode();
    ASSERT_TRUE(LogHas("rcvPktHdr.idxCmd= 0x00009999\n"));
    ASSERT_EQ(s.SendFindUser(), 1);
    ASSERT_TRUE(WaitFor([&] { return observer_.Has("user [0/ 1] admin 127.0.0.1 "); }));
    EXPECT_THAT(Log(), HasSubstr("[0/ 1] admin 127.0.0.1 \n"));
}

TEST_F(SessionsTest, HostileFieldsAreDroppedAndTheConnectionsStayInStep) {
    DvrSimulator& sim = StartSim(SmallSim(2));
    DvrSessions& s = Sessions();
    Connect(sim);
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() > 0; }));

    sim.SendBadVideoSize();
    // One byte over the limit: 1048577 against 1048576.
    ASSERT_TRUE(LogHas("Data Size Error 1048577 / 1048576\n"));
    sim.SendBadVideoChannel();
    ASSERT_TRUE(LogHas("Video Channel Error 16 / 16\n"));

    // An audio packet longer than its 16 blocks, between whole frames.
    VideoHeader audio;
    // 2000 data bytes against the 768 that fit. The block is still handed to the audio sink with
    // its frame type, 700, and the excess is only logged.
    audio.szData = 2000;
    audio.nFrameType = 700;
    PktHdr pkt = MakePacket(CMD_DATA_AUDIO);
    const auto hb = audio.Bytes();
    std::copy_n(hb.begin(), kVideoHeaderWireSize, pkt.bytes.begin() + 12);
    std::vector<std::uint8_t> bytes(pkt.bytes.begin(), pkt.bytes.end());
    bytes.resize(bytes.size() + 2000, 0x55);
    sim.SendMediaBytes(bytes);
    ASSERT_TRUE(WaitFor([&] { return observer_.Has("audio 0 700"); }));
    EXPECT_THAT(Log(), HasSubstr("Audio Size Error 2000 / 768\n"));

    // A list page that would overflow the data buffer, then a good one.
    s.Answers().BeginRequest(ListKind::kEvent, 0);
    // 300 entries of 24 bytes make 7200 bytes, above 4500, so this page is dropped. The next good
    // page, with one entry, is the only one stored.
    sim.SendCommandBytes(ListPage(EVENT_LIST_RES, 300, 300, 300, 24));
    sim.SendCommandBytes(ListPage(EVENT_LIST_RES, 1, 2, 1, 24));
    ASSERT_TRUE(WaitFor([&] { return s.Answers().IsDone(ListKind::kEvent); }));
    EXPECT_EQ(s.Answers().Size(ListKind::kEvent), 1u);
    EXPECT_THAT(Log(), HasSubstr("List Size Error 0x00004082 7200 / 4500\n"));

    // Video still flows, frame by frame in step.
    Drain();
    ASSERT_TRUE(WaitFor([&] { return QueuedCount() >= 4; }));
    for (const Queued& q : Drain()) {
        EXPECT_LT(q.queue, 2);
        EXPECT_GT(q.header.szData, 0u);
        EXPECT_EQ(q.header.nWidth, 352u);
    }
    EXPECT_EQ(s.Slot(0).glBConnect, 1);
}

// ---- the stream receive thread's queue choice ----

TEST_F(SessionsTest, FramesReachTheQueuesOfTheNormalGroupAndMultiDvrViews) {
    SimOptions o = SmallSim(4);
    DvrSimulator& sim = StartSim(o);
    DvrSessions& s = Sessions();
    Connect(sim, "zero");
    Connect(sim, "one");
    // Two DVRs on one simulator; slot 1 is current, and bMotion carries the slot of each frame.
    ASSERT_EQ(s.CurrentSlot(), 1);

    // Normal view: the current DVR's channels, queue = channel.
    std::vector<Queued> frames = FramesFor(600);
    ASSERT_FALSE(frames.empty());
    for (const Queued& q : frames) {
        EXPECT_EQ(q.header.bMotion, 1u);
        EXPECT_EQ(q.header.nChannel, static_cast<std::uint32_t>(q.queue));
    }

    // Group view: pane 0 shows DVR 0 channel 1, pane 7 DVR 1 channel 3.
    std::array<int, kGroupPanes> row;
    // A group entry is 16 * slot + channel, so pane 0 holds 1 and pane 7 holds 19. The queue is
    // the pane, and the header's nChannel is rewritten to match it.
    row.fill(kNoGroupEntry);
    row[0] = 16 * 0 + 1;
    row[7] = 16 * 1 + 3;
    view_.SetGroupRow(0, row);
    view_.m_nCurGroup = 0;
    view_.m_bGroupView = 1;
    frames = FramesFor(600);
    ASSERT_FALSE(frames.empty());
    bool pane0 = false, pane7 = false;
    for (const Queued& q : frames) {
        ASSERT_TRUE(q.queue == 0 || q.queue == 7) << q.queue;
        EXPECT_EQ(q.header.nChannel, static_cast<std::uint32_t>(q.queue));
        EXPECT_EQ(q.header.bMotion, q.queue == 0 ? 0u : 1u);
        (q.queue == 0 ? pane0 : pane7) = true;
    }
    EXPECT_TRUE(pane0 && pane7);
    view_.m_bGroupView = 0;

    // Multi-DVR view: key frames of both DVRs, other frames only of the selected channel.
    view_.m_bMultiDvrView = 1;
    // The selected channel 2 is slot 0 channel 2. The longer 1500 ms window gives key frames from
    // both DVRs time to arrive.
    view_.m_nSelChannel = 16 * 0 + 2;
    frames = FramesFor(1500);
    bool keyFromEach[2] = {false, false};
    int others = 0;
    for (const Queued& q : frames) {
        EXPECT_EQ(q.header.nChannel, static_cast<std::uint32_t>(q.queue));
        if (q.header.nFrameType == 0) {
            ASSERT_LT(q.header.bMotion, 2u);
            keyFromEach[q.header.bMotion] = true;
        } else {
            EXPECT_EQ(q.header.bMotion, 0u);
            EXPECT_EQ(q.queue, 2);
            ++others;
        }
    }
    EXPECT_TRUE(keyFromEach[0] && keyFromEach[1]);
    EXPECT_GT(others, 0);
}

}  // namespace
}  // namespace quenmar
