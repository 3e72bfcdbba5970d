/*
 * Drives a running DvrSimulator through SimViewer clients over real connections and checks what
 * comes back: the login answer and the state packet after it, keep-alive and logout, live video
 * headers, the channel mask, several viewers at once, and notices in both directions. It also
 * covers each injected fault. Every test builds SimOptions from SmallSimOptions, starts the
 * simulator through the SimulatorTest fixture, logs a viewer in, then reads command packets or
 * video frames. Faults are set either in SimOptions before Start or by calling a simulator hook
 * during a session. Where the result appears on another thread, tests poll with WaitUntil or sleep
 * a fixed time before comparing counters.
 */
#include "dvr_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "sim_viewer.h"

namespace dvrsim {
namespace {

using quenmar::GetU32;
using quenmar::PktHdr;
using quenmar::VideoHeader;
using test::Frame;
using test::ReadVideoFrames;
using test::SimViewer;
using test::SmallSimOptions;

// Polls pred every 5 ms. It returns false once more than ms milliseconds (3000 by default) have
// passed with pred still false, so a condition that never holds fails the expectation instead of
// hanging the test.
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 3000) {
    // The deadline uses the steady clock, so a change to the wall clock cannot stretch or cut the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The simulator is a fixture member, so it outlives the viewers declared in a test body, which are
// destroyed when the body returns.
class SimulatorTest : public ::testing::Test {
  protected:
    // Builds the simulator from the options and starts it; if Start fails, the test fails with the
    // error text that Start filled in.
    void StartSim(SimOptions o) {
        sim_ = std::make_unique<DvrSimulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    std::unique_ptr<DvrSimulator> sim_;
};

// An accepted login answer carries the status at offset 12, the account's third field at 32,
// deviceWord at 36 and, at 40, the 9 passed to SmallSimOptions.
TEST_F(SimulatorTest, AcceptedLoginAnswerCarriesTheAccountAndDeviceAndThenTheState) {
    SimOptions o = SmallSimOptions(9);
    o.accounts = {{"oper", "secret12", 0x0142}};
    o.deviceWord = 0x0D;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.ConnectCommand());
    ASSERT_TRUE(v.SendLogin("oper", "secret12"));
    PktHdr answer, state;
    ASSERT_TRUE(v.ReadCommand(&answer));
    EXPECT_EQ(answer.idxCmd(), quenmar::CMD_ACK_LOGIN);
    EXPECT_EQ(GetU32(answer, 12), quenmar::kLoginAccepted);
    EXPECT_EQ(GetU32(answer, 32), 0x0142u);
    EXPECT_EQ(GetU32(answer, 36), 0x0Du);
    EXPECT_EQ(GetU32(answer, 40), 9u);
    // A second packet, CONTROL_CMD with 1 at offset 12, must follow the accepted answer in that
    // order.
    ASSERT_TRUE(v.ReadCommand(&state));
    EXPECT_EQ(state.idxCmd(), quenmar::CONTROL_CMD);
    EXPECT_EQ(GetU32(state, 12), 1u);
    EXPECT_EQ(sim_->LoggedInSessions(), 1);
}

TEST_F(SimulatorTest, WrongPasswordIsRefusedAndNothingFollows) {
    StartSim(SmallSimOptions());
    SimViewer v(*sim_);
    ASSERT_TRUE(v.ConnectCommand());
    ASSERT_TRUE(v.SendLogin("admin", "wrong"));
    PktHdr answer, next;
    ASSERT_TRUE(v.ReadCommand(&answer));
    EXPECT_EQ(answer.idxCmd(), quenmar::CMD_ACK_LOGIN);
    EXPECT_NE(GetU32(answer, 12), quenmar::kLoginAccepted);
    // After a refusal, no further command packet can be read, and the session is not counted as
    // logged in.
    EXPECT_FALSE(v.ReadCommand(&next));
    EXPECT_EQ(sim_->LoggedInSessions(), 0);
}

TEST_F(SimulatorTest, KeepAliveIsAnsweredAndLogoutEndsTheLogin) {
    StartSim(SmallSimOptions());
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    // The keep-alive is a repeat packet carrying LIVE_ACK_LOGOUT, and its answer is
    // LIVE_ACK_LOGOUT_RES.
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr pkt;
    ASSERT_TRUE(v.ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::LIVE_ACK_LOGOUT_RES);

    PktHdr logout = quenmar::MakePacket(quenmar::CMD_REQ_LOGOUT);
    // The logout request needs kLogoutSubCode at offset 12 alongside its command code.
    quenmar::SetU32(logout, 12, quenmar::kLogoutSubCode);
    ASSERT_TRUE(v.Send(logout));
    ASSERT_TRUE(v.ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::CMD_ACK_LOGOUT);
    EXPECT_EQ(sim_->LoggedInSessions(), 0);
}

TEST_F(SimulatorTest, LiveVideoStartsOnKeyFramesWithHeadersMatchingTheOptions) {
    SimOptions o = SmallSimOptions(4);
    o.interlaced = true;
    o.fps = 15;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    // The clock is read right after live video starts, so the frame times below can be compared
    // with a 5-second tolerance.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::int64_t shownNow = now + local.tm_gmtoff;  // local time read as UTC

    // Reads 48 frames across the four channels, then groups them by channel so each channel's
    // sequence is checked on its own.
    const std::vector<Frame> frames = ReadVideoFrames(v, 4 * 12);
    ASSERT_EQ(frames.size(), 48u);
    std::map<std::uint32_t, std::vector<const Frame*>> byChannel;
    for (const Frame& f : frames)
        byChannel[f.header.nChannel].push_back(&f);
    ASSERT_EQ(byChannel.size(), 4u);
    for (const auto& [channel, list] : byChannel) {
        // Each channel must start on a key frame: key index 0 and frame type 0.
        const VideoHeader& first = list.front()->header;
        EXPECT_EQ(first.nKeyIndex, 0u) << "channel " << channel;
        EXPECT_EQ(first.nFrameType, 0u) << "channel " << channel;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const VideoHeader& h = list[i]->header;
            EXPECT_EQ(h.szData, list[i]->payload.size());
            // Within a channel the key index counts 0 to 9 and wraps, and only index 0 is frame
            // type 0; for example the eleventh frame (i = 10) has index 0 and is a key frame
            // again.
            EXPECT_EQ(h.nKeyIndex, i % 10);
            EXPECT_EQ(h.nFrameType == 0, i % 10 == 0);
            EXPECT_EQ(h.nWidth, 176u);
            EXPECT_EQ(h.nHeight, 144u);
            EXPECT_EQ(h.bInterlace, 1u);
            EXPECT_EQ(h.nRateDivisor, 1u);  // 30 / (1 + 1) = 15 interlaced pictures a second
            EXPECT_EQ(h.bMP4P, 0u);
            // Each frame's nTime must equal shownNow plus 18000, give or take 5 seconds.
            EXPECT_NEAR(static_cast<double>(h.nTime) - 18000, static_cast<double>(shownNow), 5);
        }
    }
}

TEST_F(SimulatorTest, ChannelMaskLimitsTheStreamAndANewChannelStartsOnAKeyFrame) {
    SimOptions o = SmallSimOptions(4);
    o.fps = 60;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    // Mask 0b0101 sets bits 0 and 2, selecting channels 0 and 2.
    ASSERT_TRUE(v.SendMask(0b0101));
    // Frames already under way may still show other channels; after a settling period only
    // the masked ones arrive.
    ReadVideoFrames(v, 20);
    std::set<std::uint32_t> seen;
    for (const Frame& f : ReadVideoFrames(v, 40))
        seen.insert(f.header.nChannel);
    EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 2}));

    // Mask 0b0010 switches to channel 1 alone, and its first frame must be a key frame even though
    // the stream was already running.
    ASSERT_TRUE(v.SendMask(0b0010));
    std::vector<Frame> frames = ReadVideoFrames(v, 80);
    const Frame* firstOfChannel1 = nullptr;
    for (const Frame& f : frames) {
        if (f.header.nChannel == 1) {
            firstOfChannel1 = &f;
            break;
        }
    }
    ASSERT_NE(firstOfChannel1, nullptr);
    EXPECT_EQ(firstOfChannel1->header.nKeyIndex, 0u);
    EXPECT_EQ(firstOfChannel1->header.nFrameType, 0u);
    std::set<std::uint32_t> later;
    // The last 20 of the 80 frames must all be channel 1, well past the switch.
    for (std::size_t i = frames.size() - 20; i < frames.size(); ++i)
        later.insert(frames[i].header.nChannel);
    EXPECT_EQ(later, (std::set<std::uint32_t>{1}));
}

TEST_F(SimulatorTest, SeveralViewersAreServedAtOnceAndListedAsUsers) {
    SimOptions o = SmallSimOptions(2);
    o.accounts = {{"admin", "1234", 0}, {"guest", "g", 2}};
    StartSim(o);
    SimViewer a(*sim_), b(*sim_);
    ASSERT_TRUE(a.LogIn("admin", "1234"));
    ASSERT_TRUE(a.StartLive());
    ASSERT_TRUE(b.LogIn("guest", "g"));
    ASSERT_TRUE(b.StartLive());
    EXPECT_EQ(ReadVideoFrames(a, 10).size(), 10u);
    EXPECT_EQ(ReadVideoFrames(b, 10).size(), 10u);

    ASSERT_TRUE(b.Send(quenmar::MakePacket(quenmar::FIND_USER_REQ)));
    std::set<std::string> users;
    PktHdr pkt;
    // FIND_USER_REQ is answered with one FIND_USER_RES per logged-in user: offset 32 holds the
    // index (0, then 1), offset 36 the count 2, and a 20-byte text at 12 holds the name and
    // address. The loop stops early if a read fails.
    for (int i = 0; i < 2 && b.ReadCommand(&pkt); ++i) {
        ASSERT_EQ(pkt.idxCmd(), quenmar::FIND_USER_RES);
        EXPECT_EQ(GetU32(pkt, 32), static_cast<std::uint32_t>(i));
        EXPECT_EQ(GetU32(pkt, 36), 2u);
        EXPECT_EQ(pkt.bytes[31], 0);  // the text ends inside its field
        users.insert(quenmar::GetText(pkt, 12, 20));
    }
    // Both results are collected into a set, so the order in which the two users are listed does
    // not matter.
    EXPECT_EQ(users, (std::set<std::string>{"admin 127.0.0.1", "guest 127.0.0.1"}));
}

TEST_F(SimulatorTest, NoticesFromTheViewerAreLoggedAndNoticesArePushed) {
    SimOptions o = SmallSimOptions(1);
    o.verbose = true;
    auto lines = std::make_shared<std::vector<std::string>>();
    auto linesMutex = std::make_shared<std::mutex>();
    // The sink is called from simulator threads, so the lines are guarded by a mutex; shared
    // pointers keep both alive in every copy of the sink.
    o.logSink = [lines, linesMutex](const std::string& l) {
        std::lock_guard lock(*linesMutex);
        lines->push_back(l);
    };
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    // The viewer's notice has two 32-bit values at offsets 12 and 16 and a 32-byte text at 20.
    PktHdr notice = quenmar::MakePacket(quenmar::NOTICE_MSG);
    quenmar::SetU32(notice, 12, 5);
    quenmar::SetU32(notice, 16, 1);
    quenmar::SetText(notice, 20, 32, "hello DVR");
    ASSERT_TRUE(v.Send(notice));

    // A pushed notice arrives with its two numbers at offsets 12 and 16 and its text in a 56-byte
    // field at 20.
    sim_->PushNotice("Sensor 3 alarm", 3, 42);
    PktHdr pkt;
    ASSERT_TRUE(v.ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::NOTICE_MSG);
    EXPECT_EQ(GetU32(pkt, 12), 3u);
    EXPECT_EQ(GetU32(pkt, 16), 42u);
    EXPECT_EQ(quenmar::GetText(pkt, 20, 56), "Sensor 3 alarm");

    auto logHas = [&](const std::string& text) {
        std::lock_guard lock(*linesMutex);
        for (const std::string& l : *lines) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    };
    // The viewer's notice is logged on a simulator thread, so the test waits for it; the
    // packet-name line is checked only after that line has appeared.
    EXPECT_TRUE(WaitUntil([&] { return logHas("notice from the viewer: \"hello DVR\""); }));
    EXPECT_TRUE(logHas("NOTICE_MSG (0x8001)"));
    const auto received = sim_->Received();
    // Received holds the packets the simulator got, in order; with the login first, the notice
    // must be the last of at least two.
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.back().packet.idxCmd(), quenmar::NOTICE_MSG);
}

// --- faults ---

TEST_F(SimulatorTest, RefusedLoginFault) {
    // With refuseLogin set, the viewer's LogIn fails.
    SimOptions o = SmallSimOptions(1);
    o.faults.refuseLogin = true;
    StartSim(o);
    SimViewer v(*sim_);
    EXPECT_FALSE(v.LogIn());
}

// With silentLogin set, the login is sent but no answer ever arrives.
TEST_F(SimulatorTest, SilentLoginFaultLeavesTheViewerWaiting) {
    SimOptions o = SmallSimOptions(1);
    o.faults.silentLogin = true;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.ConnectCommand());
    ASSERT_TRUE(v.SendLogin("admin", "1234"));
    PktHdr pkt;
    EXPECT_FALSE(v.ReadCommand(&pkt));
}

TEST_F(SimulatorTest, DelayedLoginFaultAnswersLate) {
    SimOptions o = SmallSimOptions(1);
    // With a 400 ms login delay, LogIn must take at least that long.
    o.faults.loginDelayMs = 400;
    StartSim(o);
    SimViewer v(*sim_);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(v.LogIn());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));
}

TEST_F(SimulatorTest, KeepAliveStopFault) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    // The hook stops keep-alive answers during a live session, so no answer can be read.
    sim_->StopAnsweringKeepAlives();
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr pkt;
    EXPECT_FALSE(v.ReadCommand(&pkt));
}

TEST_F(SimulatorTest, ScheduledKeepAliveStopFault) {
    SimOptions o = SmallSimOptions(1);
    // keepAliveStopAfterSec = 0 stops keep-alive answers right after login; the 200 ms sleep lets
    // that scheduled stop take effect before the keep-alive is sent.
    o.faults.keepAliveStopAfterSec = 0;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr pkt;
    EXPECT_FALSE(v.ReadCommand(&pkt));
}

TEST_F(SimulatorTest, StallFaultStopsTheFrames) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    ASSERT_EQ(ReadVideoFrames(v, 3).size(), 3u);
    // After the stall, 200 ms and a drain of up to 10 frames clear anything still in flight;
    // FramesSent must then stay fixed over the next 300 ms.
    sim_->StallMedia();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ReadVideoFrames(v, 10);  // whatever was under way
    const std::uint64_t sent = sim_->FramesSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim_->FramesSent(), sent);
}

TEST_F(SimulatorTest, CloseMidPacketFaultCutsAPacketShort) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    ASSERT_EQ(ReadVideoFrames(v, 2).size(), 2u);
    // After the cut, ReadVideoFrames returns fewer than 1000 frames because the stream ends. The
    // command connection ends too, and the session count drops to zero.
    sim_->CloseMidPacket();
    // Whole frames until the cut; then a packet that never completes.
    EXPECT_LT(ReadVideoFrames(v, 1000).size(), 1000u);
    PktHdr pkt;
    EXPECT_FALSE(v.ReadCommand(&pkt));
    EXPECT_EQ(sim_->LoggedInSessions(), 0);
}

TEST_F(SimulatorTest, BadSizeAndBadChannelFaults) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    // Both faulty headers are queued, and the loop reads up to 100 media packets until it has seen
    // each one. The bad-channel frame has channel 16 and a complete payload.
    sim_->SendBadVideoSize();
    sim_->SendBadVideoChannel();
    bool badSize = false, badChannel = false;
    PktHdr pkt;
    VideoHeader h;
    std::vector<std::uint8_t> payload;
    for (int i = 0; i < 100 && !(badSize && badChannel) && v.ReadMedia(&pkt, &h, &payload); ++i) {
        if (h.szData == quenmar::kMaxVideoFrameSize + 1) badSize = true;  // no payload follows
        if (h.nChannel == 16 && payload.size() == h.szData) badChannel = true;
    }
    EXPECT_TRUE(badSize);
    EXPECT_TRUE(badChannel);
}

TEST_F(SimulatorTest, UnknownCodeFault) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    sim_->SendUnknownCode();
    PktHdr pkt;
    ASSERT_TRUE(v.ReadCommand(&pkt));
    // The fault sends code 0x9999, and the check below confirms that IsKnownCommandCode does not
    // recognise it.
    EXPECT_EQ(pkt.idxCmd(), 0x9999u);
    EXPECT_FALSE(quenmar::IsKnownCommandCode(pkt.idxCmd()));
}

TEST_F(SimulatorTest, RawBytesReachTheViewerInOrder) {
    StartSim(SmallSimOptions(1));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    // Builds a PB_LIST_RES header with 1 at offsets 12, 16 and 28, then appends one entry of
    // kPbListEntrySize bytes of 0xAB. It is sent as raw bytes, so the viewer must read the header
    // first and then the entry.
    PktHdr list = quenmar::MakePacket(quenmar::PB_LIST_RES);
    quenmar::SetU32(list, 12, 1);
    quenmar::SetU32(list, 16, 1);
    quenmar::SetU32(list, 28, 1);
    std::vector<std::uint8_t> bytes(list.bytes.begin(), list.bytes.end());
    bytes.insert(bytes.end(), quenmar::kPbListEntrySize, 0xAB);
    sim_->SendCommandBytes(bytes);
    PktHdr pkt;
    ASSERT_TRUE(v.ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::PB_LIST_RES);
    std::uint8_t entry[quenmar::kPbListEntrySize];
    // The entry is read directly from the viewer's slot, and the call must return 1.
    ASSERT_EQ(quenmar::NetRecvData_CMD(v.slot(), entry, sizeof entry), 1);
    EXPECT_EQ(entry[23], 0xAB);
}

TEST_F(SimulatorTest, StopEndsEveryConnection) {
    StartSim(SmallSimOptions(2));
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    ASSERT_EQ(ReadVideoFrames(v, 2).size(), 2u);
    const auto t0 = std::chrono::steady_clock::now();
    // Stop must return within 2 seconds while a viewer is streaming, and afterwards the viewer's
    // command connection yields no packet.
    sim_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    PktHdr pkt;
    EXPECT_FALSE(v.ReadCommand(&pkt));
}

}  // namespace
}  // namespace dvrsim
