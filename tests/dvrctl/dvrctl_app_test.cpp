// dvrctl run in-process against the simulator on loopback: live statistics for the channels
// asked for, the DVR's refusal and absence, the user list, a notice, the log file, and the
// command lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "base/log.h"
#include "dvrctl_fixture.h"
#include "dvrctl_options.h"
#include "net/packet.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test owns at most one simulator through sim_; TearDown stops it even when an assertion
// ended the test early.
class DvrctlAppTest : public ::testing::Test {
  protected:
    // sim_ is still null in tests that never call StartSim, such as the one aimed at an unused
    // port.
    void TearDown() override {
        if (sim_) sim_->Stop();
    }
    // A second call replaces the earlier simulator. The returned reference stays valid until the
    // next StartSim or the end of the test.
    dvrsim::DvrSimulator& StartSim(dvrsim::SimOptions o = SmallSim()) {
        sim_ = std::make_unique<dvrsim::DvrSimulator>(std::move(o));
        std::string error;
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void. A failed Start is recorded, and the test goes on to fail at the
        // connection.
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }

    std::unique_ptr<dvrsim::DvrSimulator> sim_;
};

// Per-channel frame counts of the block printed for `second`.
std::map<int, unsigned long long> FramesOfBlock(const std::string& out, int second) {
    // Keyed by the channel number as printed, so CH03 is key 3. A second line for the same channel
    // in one block overwrites the first.
    std::map<int, unsigned long long> frames;
    bool inBlock = false;
    for (const std::string& line : Lines(out)) {
        // Every line starting with "--- " opens a new block. Only a header that matches exactly,
        // such as "--- 2 s ---" for second 2, turns inBlock on, and the next header turns it off
        // again.
        if (line.rfind("--- ", 0) == 0) {
            inBlock = line == "--- " + std::to_string(second) + " s ---";
            continue;
        }
        int channel = 0;
        unsigned long long n = 0;
        // sscanf returns 2 only when both numbers parse after the literal "CH" and " frames ".
        // "CH03 frames 25" gives frames[3] = 25, while "Avg:" lines and headers are skipped.
        if (inBlock && std::sscanf(line.c_str(), "CH%d frames %llu", &channel, &n) == 2) {
            frames[channel] = n;
        }
    }
    return frames;
}

TEST_F(DvrctlAppTest, LiveShowsTheMaskedChannelsAndTheStatistics) {
    const auto& sim = StartSim();
    // Mask 0x5 sets bits 0 and 2, which the DVR numbers from one as CH01 and CH03.
    const RunResult r = RunCtl(ArgsFor(sim, {"live", "--seconds", "2", "--channels", "0x5"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, HasSubstr("--- 1 s ---"));
    // By the second block the DVR sends only what was asked for: CH01 and CH03.
    const auto frames = FramesOfBlock(r.out, 2);
    // Exactly two channels may appear in that block, so any frames of a channel left out of the
    // mask fail the size check.
    ASSERT_EQ(frames.size(), 2u) << r.out;
    EXPECT_GT(frames.at(1), 0u);
    EXPECT_GT(frames.at(3), 0u);
    // These two checks cover the whole output, every block included, and not only block 2.
    EXPECT_THAT(r.out, Not(HasSubstr("CH02")));
    EXPECT_THAT(r.out, Not(HasSubstr("CH04")));
    EXPECT_THAT(r.out, HasSubstr("Avg:"));
}

TEST_F(DvrctlAppTest, LiveWithoutMaskShowsEveryChannelOfTheDvr) {
    // A two-channel simulator: with no --channels, block 1 must hold exactly CH01 and CH02.
    const auto& sim = StartSim(SmallSim(2));
    const RunResult r = RunCtl(ArgsFor(sim, {"live", "--seconds", "1"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const auto frames = FramesOfBlock(r.out, 1);
    ASSERT_EQ(frames.size(), 2u) << r.out;
    EXPECT_GT(frames.at(1), 0u);
    EXPECT_GT(frames.at(2), 0u);
}

TEST_F(DvrctlAppTest, WrongPasswordPrintsTheLoginMessage) {
    const auto& sim = StartSim();
    // ArgsFor's third argument replaces its default password "1234".
    const RunResult r = RunCtl(ArgsFor(sim, {"live", "--seconds", "1"}, "wrong"));
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("Login failed. Please check ID, or password."));
    EXPECT_THAT(r.out, Not(HasSubstr("--- 1 s ---")));
    // The refused login must leave no session open on the DVR.
    EXPECT_EQ(sim.LoggedInSessions(), 0);
}

TEST_F(DvrctlAppTest, UnusedPortPrintsTheCommandConnectionTimeout) {
    // A loopback port nobody listens on: bound once, then given back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    ::close(fd);

    // No simulator is started here, so FastSettings' 500 ms connect limit bounds how long the run
    // waits.
    const RunResult r = RunCtl({"--host", "127.0.0.1", "--cmd-port", port, "--id", "admin",
                                "--password", "1234", "users"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("Cmd Connection timeout"));
}

TEST_F(DvrctlAppTest, UsersPrintsTheConnectedUserLines) {
    const auto& sim = StartSim();
    const RunResult r = RunCtl(ArgsFor(sim, {"users"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    // The only user the simulator reports is dvrctl's own admin login from loopback.
    EXPECT_THAT(lines[0], StartsWith("[0/ 1] admin 127.0.0.1"));
}

TEST_F(DvrctlAppTest, NoticeReachesTheDvr) {
    auto& sim = StartSim();
    const RunResult r = RunCtl(ArgsFor(sim, {"notice", "Door 3 open"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Notice sent"));
    std::vector<std::string> notices;
    // ElementsAre below requires exactly one NOTICE_MSG packet among everything the simulator
    // received, carrying the given text.
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        if (p.packet.idxCmd() == quenmar::NOTICE_MSG)
            notices.push_back(quenmar::GetText(p.packet, 20, 32));
    }
    EXPECT_THAT(notices, ::testing::ElementsAre("Door 3 open"));
}

TEST_F(DvrctlAppTest, LogOptionWritesTheLogAndLetsGoOfItAfterwards) {
    const auto& sim = StartSim();
    quenmar::test::TempDir dir;
    // "new dir" does not exist yet and has a space in its name, so --log has to create the
    // directory and accept such a path.
    const std::string log = (dir / "new dir" / "dvrctl.log").string();
    std::vector<std::string> args = ArgsFor(sim, {"users"});
    // --log is put in front of the global options, so the option is accepted before --host.
    args.insert(args.begin(), {"--log", log});
    const RunResult r = RunCtl(args);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::string text = quenmar::test::ReadFileBytes(log);
    EXPECT_THAT(text, HasSubstr("LOGIN ORG"));
    EXPECT_THAT(text, HasSubstr("[0/ 1] admin"));
    // After the run no log file is set any more, so later tests in this process do not write into
    // this temporary directory.
    EXPECT_EQ(quenmar::LogFilePath(), "");
}

TEST_F(DvrctlAppTest, WithoutLogOptionNothingIsLogged) {
    const auto& sim = StartSim();
    ASSERT_EQ(RunCtl(ArgsFor(sim, {"users"})).status, kExitOk);
    EXPECT_EQ(quenmar::LogFilePath(), "");
}

// There is no simulator here; every case has to be refused while the command line is parsed,
// before any connection is made.
TEST(DvrctlCommandLineTest, BadCommandLinesExitWithUsage) {
    const std::vector<std::string> base = {"--host", "127.0.0.1",  "--id",
                                           "admin",  "--password", "1234"};
    // Appends extra words after the complete base options, so each with(...) case has host, id and
    // password.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "--host is required"},
        {{"--host"}, "--host needs an address"},
        {{"--host", "127.0.0.1", "--password", "1234", "users"}, "--id is required"},
        {{"--host", "127.0.0.1", "--id", "admin", "users"}, "--password is required"},
        {with({}), "a command is required"},
        {with({"play"}), "unknown command play"},
        {with({"users", "--fast"}), "unknown option --fast"},
        {with({"users", "extra"}), "unexpected argument extra"},
        {with({"--cmd-port", "0", "users"}), "--cmd-port needs a port number"},
        {with({"--video-port", "65536", "users"}), "--video-port needs a port number"},
        {with({"live", "--seconds", "0"}), "--seconds needs a number"},
        {with({"live", "--seconds", "-3"}), "--seconds needs a number"},
        {with({"live", "--channels", "0x10000"}), "--channels needs a mask"},
        {with({"live", "--channels"}), "--channels needs a mask"},
        {with({"users", "--seconds", "5"}),
         "--seconds belongs to live, playback, event, record, listen, play-file and ptz tour"},
        {with({"notice"}), "notice needs a text"},
        {with({"notice", ""}), "notice needs a text"},
        {with({"snapshot", "-o", "a.bmp"}), "snapshot needs --channel and -o"},
        {with({"snapshot", "--channel", "1"}), "snapshot needs --channel and -o"},
        {with({"snapshot", "--channel", "0", "-o", "a.bmp"}), "--channel needs a channel 1..16"},
        {with({"snapshot", "--channel", "17", "-o", "a.bmp"}), "--channel needs a channel 1..16"},
        {with({"snapshot", "--channel", "1", "-o", "a.bmp", "--frames", "0"}),
         "--frames needs a number 1..1000"},
        {with({"snapshot", "--channel", "1", "-o", "a.bmp", "--frames", "1001"}),
         "--frames needs a number 1..1000"},
        {with({"live", "--channel", "1"}),
         "--channel belongs to snapshot, event, record, listen, codec and ptz"},
        {with({"users", "-o", "a.bmp"}), "-o belongs to snapshot"},
    };
    // Each case has to exit with kExitUsage, print "dvrctl: " and its message plus the usage text
    // to stderr, and print nothing to stdout. HasSubstr allows more text around the message. The
    // bounds come from the table: port 0 and 65536, seconds 0 and -3, a mask of 0x10000 and
    // channels 0 and 17 are all refused.
    for (const auto& c : cases) {
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_THAT(r.err, HasSubstr("usage: dvrctl"));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

TEST(DvrctlCommandLineTest, HelpPrintsUsageAndSucceeds) {
    // --help given after the command still wins. Usage goes to stdout rather than stderr, and the
    // exit is kExitOk.
    const RunResult r = RunCtl({"users", "--help"});
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_THAT(r.out, StartsWith("usage: dvrctl"));
    EXPECT_THAT(r.out, HasSubstr("snapshot --channel C -o FILE [--frames N]"));
    EXPECT_EQ(r.err, "");
}

// This calls ParseOptions directly. Options may follow the command, and --output fills the same
// outputFile that -o names.
TEST(DvrctlCommandLineTest, SnapshotChannelsAreCountedFromOne) {
    bool help = false;
    std::string error;
    const auto o = ParseOptions({"snapshot", "--channel", "16", "--host", "h", "--id", "i",
                                 "--password", "", "--output", "x.bmp", "--frames", "0x10"},
                                &help, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->command, Command::kSnapshot);
    // The printed channel 16 is stored zero-based as 15.
    EXPECT_EQ(o->channel, 15);
    EXPECT_EQ(o->outputFile, "x.bmp");
    // --frames takes hex: 0x10 gives 16.
    EXPECT_EQ(o->frames, 16);
    // An empty password is accepted and kept, unlike a missing --password, which is refused.
    EXPECT_EQ(o->password, "");
}

}  // namespace
}  // namespace dvrctl::test
