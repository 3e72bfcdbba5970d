// The simulator's media-only drop and its frame tap.

#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dvr_simulator.h"
#include "net/socket.h"
#include "sim_viewer.h"

namespace dvrsim {
namespace {

using quenmar::PktHdr;
using quenmar::VideoHeader;
using test::Frame;
using test::ReadVideoFrames;
using test::SimViewer;
using test::SmallSimOptions;

// True once the simulator has closed the viewer's media connection: whatever was still on its
// way is read and dropped, then the end of the stream arrives. A connection that merely falls
// silent never ends, and the limit (a safety net, not a timing check) runs out.
bool MediaClosedByPeer(SimViewer& v, int limitMs = 10000) {
    const std::shared_ptr<quenmar::Socket> socket = v.slot().Get(quenmar::SocketKind::kMedia);
    if (!socket) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (std::chrono::steady_clock::now() < until) {
        if (socket->WaitReady(POLLIN, 100) <= 0) continue;
        const ssize_t n = socket->Receive(buffer.data(), buffer.size());
        if (n == 0) return true;
    }
    return false;
}

bool AnswersKeepAlive(SimViewer& v) {
    PktHdr answer;
    return v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)) && v.ReadCommand(&answer) &&
           answer.idxCmd() == quenmar::LIVE_ACK_LOGOUT_RES;
}

struct DropCase {
    const char* name;
    int dropAfterSec;  // the timed fault; -1: the hook instead
};

class MediaDropTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(MediaDropTest, ClosesTheMediaConnectionsWhileCommandsGoOn) {
    SimOptions o = SmallSimOptions(2);
    o.faults.dropMediaAfterSec = GetParam().dropAfterSec;
    DvrSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;

    SimViewer a(sim), b(sim);
    ASSERT_TRUE(a.LogIn());
    ASSERT_TRUE(a.StartLive());
    ASSERT_TRUE(b.LogIn());
    ASSERT_TRUE(b.StartLive());
    if (GetParam().dropAfterSec < 0) {
        ASSERT_EQ(ReadVideoFrames(a, 4).size(), 4u);
        ASSERT_EQ(ReadVideoFrames(b, 4).size(), 4u);
        sim.DropMedia();
    }

    EXPECT_TRUE(MediaClosedByPeer(a));
    EXPECT_TRUE(MediaClosedByPeer(b));
    EXPECT_TRUE(AnswersKeepAlive(a));
    EXPECT_TRUE(AnswersKeepAlive(b));
    EXPECT_EQ(sim.LoggedInSessions(), 2);
    // Nothing streams any more, yet the sessions stay.
    const std::uint64_t sent = sim.FramesSent();
    EXPECT_TRUE(AnswersKeepAlive(a));
    EXPECT_EQ(sim.FramesSent(), sent);
}

INSTANTIATE_TEST_SUITE_P(Drop, MediaDropTest,
                         ::testing::Values(DropCase{"Hook", -1}, DropCase{"AfterLogin", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaDropOptionTest, IsReadFromTheCommandLineAndListedInTheUsage) {
    bool help = false;
    std::string error;
    const auto o = ParseSimArguments({"--fault-drop-media-after", "12"}, &help, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->faults.dropMediaAfterSec, 12);
    EXPECT_EQ(ParseSimArguments({}, &help, &error)->faults.dropMediaAfterSec, -1);
    EXPECT_FALSE(ParseSimArguments({"--fault-drop-media-after", "-3"}, &help, &error));
    EXPECT_FALSE(ParseSimArguments({"--fault-drop-media-after"}, &help, &error));
    EXPECT_NE(SimUsage().find("--fault-drop-media-after S"), std::string::npos);
}

// What the tap saw, per (session, channel), in call order.
class TapRecord {
  public:
    void Add(int session, const VideoHeader& header, std::span<const std::uint8_t> payload) {
        std::lock_guard lock(mutex_);
        frames_[{session, header.nChannel}].push_back(
            {header, std::vector<std::uint8_t>(payload.begin(), payload.end())});
    }
    std::map<std::pair<int, std::uint32_t>, std::vector<Frame>> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<int, std::uint32_t>, std::vector<Frame>> frames_;
};

TEST(FrameTapTest, SeesTheFramesEachViewerReceivesInOrder) {
    auto record = std::make_shared<TapRecord>();
    SimOptions o = SmallSimOptions(3);
    o.frameTap = [record](int session, const VideoHeader& h, std::span<const std::uint8_t> p) {
        record->Add(session, h, p);
    };
    DvrSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    SimViewer a(sim), b(sim);
    ASSERT_TRUE(a.LogIn());
    ASSERT_TRUE(a.StartLive());
    // a's media connection is paired with its session once its frames come; only then may b
    // log in (a media connection goes to the newest session from its address that has none).
    const std::vector<Frame> seenA = ReadVideoFrames(a, 45);
    ASSERT_EQ(seenA.size(), 45u);
    ASSERT_TRUE(b.LogIn());
    ASSERT_TRUE(b.StartLive());
    ASSERT_TRUE(b.SendMask(0b100));
    // b's first frames may still come from every channel; read well past the mask change.
    const std::vector<Frame> seenB = ReadVideoFrames(b, 40);
    ASSERT_EQ(seenB.size(), 40u);
    // Stopping joins the streaming threads, so the record is complete and still.
    sim.Stop();

    const auto tapped = record->frames();
    std::map<int, std::map<std::uint32_t, std::vector<Frame>>> bySession;
    for (const auto& [key, frames] : tapped)
        bySession[key.first][key.second] = frames;
    ASSERT_EQ(bySession.size(), 2u);
    const int sessionA = bySession.begin()->first;  // the first to log in has the lower number
    const int sessionB = std::next(bySession.begin())->first;
    EXPECT_EQ(bySession[sessionA].size(), 3u);
    EXPECT_TRUE(bySession[sessionB].count(2));

    // Per channel, what a viewer read is the start of what was tapped for its session: the
    // same headers and bytes in the same order (frames sent after its last read only follow).
    for (const auto& [session, seen] : {std::pair{sessionA, &seenA}, std::pair{sessionB, &seenB}}) {
        std::map<std::uint32_t, std::vector<Frame>> read;
        for (const Frame& f : *seen)
            read[f.header.nChannel].push_back(f);
        for (const auto& [channel, frames] : read) {
            const std::vector<Frame>& sent = bySession[session][channel];
            ASSERT_GE(sent.size(), frames.size()) << "session " << session << " ch " << channel;
            EXPECT_TRUE(std::equal(frames.begin(), frames.end(), sent.begin()))
                << "session " << session << " channel " << channel;
            EXPECT_EQ(sent.front().header.nFrameType, 0u);
        }
    }
}

}  // namespace
}  // namespace dvrsim
