// The simulator's live channel requests: each is logged with its mask and changes what
// streams; the channel disconnect fault closes a session at its N-th request.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "sim_viewer.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using quenmar::PktHdr;
using quenmar::test::WaitFor;
using test::SimViewer;

class ChannelRequestSimTest : public ::testing::Test {
  protected:
    // Every test calls this once before touching sim_; disconnectAt is the request count at which
    // the simulator closes a session. The first test passes 0 and expects no disconnect, although
    // the command line refuses 0 (see the second test).
    void Start(int disconnectAt) {
        SimOptions o = test::SmallSimOptions(16);
        o.faults.channelDisconnectAfterRequests = disconnectAt;
        // The sink captures the shared_ptr by value, so the Lines block lives as long as the
        // simulator keeps the sink. The mutex is there because Logged reads the same vector while
        // the simulator appends to it.
        o.logSink = [lines = lines_](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->text.push_back(line);
        };
        sim_ = std::make_unique<DvrSimulator>(o);
        std::string error;
        // A fatal assertion inside this void helper only returns from Start, not from the test.
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    // Polls through WaitFor until some logged line contains text as a substring, and returns false
    // if WaitFor gives up first.
    bool Logged(const std::string& text) const {
        return WaitFor([&] {
            std::lock_guard lock(lines_->mutex);
            for (const std::string& l : lines_->text) {
                if (l.find(text) != std::string::npos) return true;
            }
            return false;
        });
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> text;
    };
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    std::unique_ptr<DvrSimulator> sim_;
};

TEST_F(ChannelRequestSimTest, ARequestIsLoggedAndOnlyItsChannelsStream) {
    Start(0);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    // 0x0008 sets only bit 3, so the zero-based nChannel checked below is 3, which the comment
    // under this line calls channel 4.
    ASSERT_TRUE(v.SendMask(0x0008));
    EXPECT_TRUE(Logged("session 1: live channels 0x0008"));
    // Frames already under way may still come for the old mask; then channel 4 alone.
    const std::vector<test::Frame> frames = test::ReadVideoFrames(v, 60);
    // At least 30 frames are required so that the last ten checked come well after any frames
    // still on their way under the old mask.
    ASSERT_GE(frames.size(), 30u);
    // frames.size() - 10 cannot wrap, because the size was just checked to be at least 30.
    for (std::size_t i = frames.size() - 10; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].header.nChannel, 3u) << i;
}

TEST_F(ChannelRequestSimTest, TheDisconnectFaultClosesTheSessionAtItsNthRequest) {
    // With 2, the first channel request must leave the session open and the second must close it.
    Start(2);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    ASSERT_TRUE(v.SendMask(0x00FF));
    // This command draws an answer, and reading that answer proves the connection is still open
    // after the first request.
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr answer;
    ASSERT_TRUE(v.ReadCommand(&answer)) << "open after the first";
    ASSERT_TRUE(v.SendMask(0x0008));
    EXPECT_FALSE(v.ReadCommand(&answer)) << "closed after the second";
    ASSERT_TRUE(WaitFor([&] { return sim_->LoggedInSessions() == 0; }));
    // The closing request's mask is logged even though the session ends on it.
    EXPECT_TRUE(Logged("session 1: live channels 0x0008"));
    EXPECT_TRUE(Logged("channel request 2 taken; closing the session"));

    bool help = false;
    std::string error;
    const auto o = ParseSimArguments({"--fault-channel-disconnect", "3"}, &help, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->faults.channelDisconnectAfterRequests, 3);
    // 0 is refused on the command line, so the fault can only be turned on there with a positive
    // count.
    EXPECT_FALSE(ParseSimArguments({"--fault-channel-disconnect", "0"}, &help, &error));
    EXPECT_NE(SimUsage().find("--fault-channel-disconnect N"), std::string::npos);
}

}  // namespace
}  // namespace dvrsim
