// dvrctl record and recover without a DVR: the command lines they take and refuse, and how a
// run turns the recorders' events into its output and exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "dvrctl_fixture.h"
#include "dvrctl_options.h"
#include "record_progress.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;

// Puts the connection options (host, id, password) ahead of the given words, so each case that
// needs a DVR login parses past it. The recover cases skip this helper because recover refuses
// --host, --id and --password.
std::vector<std::string> WithLogin(std::vector<std::string> args) {
    std::vector<std::string> all = {"--host", "127.0.0.1", "--id", "admin", "--password", "1234"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Each accepted form must parse without error, to exactly the listed fields. The expectations show
// how values are read. "--channel 3" is stored as 2, so channels are kept zero-based. "--frames
// 0x20" reads as 32, so hex is accepted. An absent channel stays -1, and an absent --seconds keeps
// kDefaultLiveSeconds.
TEST(RecordOptionsTest, ReadsEveryFormOfTheCommand) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        int channel;
        std::string output;
        std::string dir;
        std::uint32_t frameLimit;
        int seconds;
        bool raw;
        std::uint64_t maxFileBytes;
    };
    // The second case sits on two limits: --frames 100000000 is the largest accepted count and
    // --max-file-bytes 65536 the smallest accepted size. The rejecting test uses the values one
    // past each limit.
    const Case cases[] = {
        {WithLogin({"record", "--channel", "3", "-o", "a.avi", "--frames", "0x20"}),
         Command::kRecord, 2, "a.avi", "", 32, kDefaultLiveSeconds, false, 0},
        {WithLogin({"record", "--dir", "d", "--frames", "100000000", "--max-file-bytes", "65536"}),
         Command::kRecord, -1, "", "d", 100000000, kDefaultLiveSeconds, false, 65536},
        // --raw before the command is record's flag when the command or an option follows.
        {WithLogin({"--raw", "record", "--dir", "d", "--seconds", "4"}), Command::kRecord, -1, "",
         "d", 0, 4, true, 0},
        {WithLogin({"--raw", "--dir", "d", "record", "--seconds", "4"}), Command::kRecord, -1, "",
         "d", 0, 4, true, 0},
        {WithLogin({"record", "--seconds", "4", "--dir", "d", "--raw"}), Command::kRecord, -1, "",
         "d", 0, 4, true, 0},
        // Offline: no connection options at all.
        {{"recover", "--dir", "d"},
         Command::kRecover,
         -1,
         "",
         "d",
         0,
         kDefaultLiveSeconds,
         false,
         0},
    };
    for (const Case& c : cases) {
        bool help = false;
        std::string error;
        // ParseOptions returns no value when the line is refused and leaves the reason in `error`.
        // ASSERT_TRUE prints that reason and stops the case before any field is read.
        const std::optional<Options> o = ParseOptions(c.args, &help, &error);
        ASSERT_TRUE(o.has_value()) << error;
        EXPECT_EQ(o->command, c.command);
        EXPECT_EQ(o->channel, c.channel);
        EXPECT_EQ(o->outputFile, c.output);
        EXPECT_EQ(o->dir, c.dir);
        EXPECT_EQ(o->frameLimit, c.frameLimit);
        EXPECT_EQ(o->seconds, c.seconds);
        EXPECT_EQ(o->recordRaw, c.raw);
        EXPECT_EQ(o->maxFileBytes, c.maxFileBytes);
        // In every record and recover form, --raw is a bare flag, so no word after it is taken as
        // a raw file name.
        EXPECT_EQ(o->rawFile, "");
    }
}

// Before a list command, --raw takes the next word as its file. In this case it is "record.raw",
// and recordRaw stays false. Compare the record cases above, where --raw is only a flag.
TEST(RecordOptionsTest, ListsKeepTheirRawFile) {
    bool help = false;
    std::string error;
    const auto o = ParseOptions(WithLogin({"--raw", "record.raw", "pblist"}), &help, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->rawFile, "record.raw");
    EXPECT_FALSE(o->recordRaw);
}

// Each refused line runs the whole program through RunCtl. Several cases sit just outside a range:
// --frames 0 and 100000001, and --max-file-bytes 65535 and 2147483648. Others pair options that
// exclude each other, or give recover a connection option it refuses.
TEST(RecordOptionsTest, BadCommandLinesExitWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {WithLogin({"record", "--seconds", "1"}), "record needs --channel and -o, or --dir"},
        {WithLogin({"record", "--channel", "1", "--seconds", "1"}),
         "record needs --channel and -o, or --dir"},
        {WithLogin({"record", "-o", "a.avi", "--dir", "d", "--seconds", "1"}),
         "record needs --channel and -o, or --dir"},
        {WithLogin({"record", "--dir", "d"}), "record needs --seconds or --frames"},
        {WithLogin({"record", "--dir", "d", "--seconds", "1", "--frames", "5"}),
         "record needs --seconds or --frames"},
        {WithLogin({"record", "--dir", "d", "--frames", "0"}),
         "--frames needs a number 1..100000000"},
        {WithLogin({"record", "--dir", "d", "--frames", "100000001"}),
         "--frames needs a number 1..100000000"},
        {WithLogin(
             {"record", "--channel", "1", "-o", "a.avi", "--channels", "3", "--seconds", "1"}),
         "--channels goes with --dir"},
        {WithLogin({"record", "--channel", "1", "-o", "a.avi", "--raw", "--seconds", "1"}),
         "--raw goes with --dir"},
        {WithLogin({"record", "--dir", "d", "--channels", "0", "--seconds", "1"}),
         "record --channels needs a channel"},
        {WithLogin({"record", "--dir", "d", "--raw", "--frames", "5"}),
         "--raw records for --seconds, not --frames"},
        {WithLogin(
             {"record", "--dir", "d", "--raw", "--seconds", "1", "--max-file-bytes", "70000"}),
         "--max-file-bytes belongs to AVI files"},
        {WithLogin({"record", "--dir", "d", "--seconds", "1", "--max-file-bytes", "65535"}),
         "--max-file-bytes needs a number 65536..2147483647"},
        {WithLogin({"record", "--dir", "d", "--seconds", "1", "--max-file-bytes", "2147483648"}),
         "--max-file-bytes needs a number 65536..2147483647"},
        {WithLogin({"record", "--dir", "", "--seconds", "1"}), "--dir needs a folder"},
        {WithLogin({"--raw", "--repeat", "2", "pblist"}), "--raw needs a file"},
        {WithLogin({"live", "--dir", "d"}), "--dir belongs to record, recover, backup and convert"},
        {WithLogin({"users", "--frames", "3"}), "--frames belongs to snapshot and record"},
        {WithLogin({"snapshot", "--channel", "1", "-o", "a.bmp", "--max-file-bytes", "70000"}),
         "--max-file-bytes belongs to record"},
        {{"record", "--dir", "d", "--seconds", "1"}, "--host is required"},
        {{"recover"}, "recover needs --dir"},
        {{"recover", "--dir", "d", "--host", "127.0.0.1"},
         "recover works offline and takes no --host"},
        {{"--id", "admin", "recover", "--dir", "d"}, "recover works offline and takes no --id"},
        {{"recover", "--dir", "d", "--password", ""},
         "recover works offline and takes no --password"},
        {{"recover", "--dir", "d", "--video-port", "9202"},
         "recover works offline and takes no --video-port"},
        {{"recover", "--dir", "d", "--seconds", "1"},
         "--seconds belongs to live, playback, event, record, listen, play-file and ptz tour"},
    };
    for (const auto& c : cases) {
        // The message is passed to EXPECT_EQ only so that a failing case names itself in the test
        // output.
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        // The reason must appear with the "dvrctl: " prefix, followed somewhere by the usage text.
        // Standard output must stay empty, so nothing is printed before the line is refused.
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_THAT(r.err, HasSubstr("usage: dvrctl"));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// Checks that the usage text lists both record forms, the size option and the offline recover
// form.
TEST(RecordOptionsTest, UsageShowsRecordAndRecover) {
    const std::string usage = Usage();
    EXPECT_THAT(usage, HasSubstr("record --channel C -o FILE (--seconds N | --frames N)"));
    EXPECT_THAT(usage, HasSubstr("record [--channels MASK] --dir DIR --seconds N --raw"));
    EXPECT_THAT(usage, HasSubstr("--max-file-bytes B"));
    EXPECT_THAT(usage, HasSubstr("dvrctl [--log FILE] recover --dir DIR"));
}

// --- the run's output and status ---

RecordEvent Started(int channel) {
    // Carries only the kind, the channel and the text "x.avi". The report is left default-built,
    // so none of its numbers reach the output.
    return {RecordEvent::Kind::kAviStarted, channel, {}, "x.avi"};
}

// Fixes fps at 30 and bytes at 123456. The expected lines below rely on those values; for example,
// "CH03 frames=90 fps=30 bytes=123456 /d/a.avi" comes from Finished(2, kSplit, "/d/a.avi", 90).
RecordEvent Finished(int channel, quenmar::AviEndReason reason, const std::string& path,
                     std::uint32_t frames = 150) {
    quenmar::AviFileReport report;
    report.channel = channel;
    report.path = path;
    report.frames = frames;
    report.fps = 30;
    report.bytes = 123456;
    report.reason = reason;
    return {RecordEvent::Kind::kAviFinished, channel, report, {}};
}

// Builds a failure event from just its kind, channel and message, with an empty report.
RecordEvent Failure(RecordEvent::Kind kind, int channel, const std::string& text) {
    return {kind, channel, {}, text};
}

// `wanted` is a bit mask of zero-based channels, printed one-based. For example, 0b100 selects
// channel 2, which prints as CH03. AllDone is read before ReportNeverStarted, and failed() only
// after it, because "no key frame" lines come from ReportNeverStarted.
TEST(RecordProgressTest, PrintsFilesAndFailuresAndKnowsWhenTheRunIsOver) {
    using quenmar::AviEndReason;
    using Kind = RecordEvent::Kind;
    struct Case {
        const char* name;
        std::uint32_t wanted;
        std::vector<RecordEvent> events;
        std::vector<int> givenUp;
        bool allDone;
        bool failed;  // after ReportNeverStarted
        std::string out;
        std::string err;
    };
    // A kSplit file is printed but leaves its channel waiting, so only a later kStopped part ends
    // it. With mask 0b10001, channel 4 never starts, so the run is not done and CH05 reports no
    // key frame. A kStopped file with an empty path is reported as unfinished. Channels 40, -3 and
    // 99 lie outside the mask: channel 0 is still waiting, and the bare "bad" message is printed
    // without a CHnn prefix.
    const Case cases[] = {
        {"a split is no end; the last part is",
         0b100,
         {Started(2), Finished(2, AviEndReason::kSplit, "/d/a.avi", 90),
          Finished(2, AviEndReason::kStopped, "/d/a_2.avi", 60)},
         {},
         true,
         false,
         "CH03 frames=90 fps=30 bytes=123456 /d/a.avi\n"
         "CH03 frames=60 fps=30 bytes=123456 /d/a_2.avi\n",
         ""},
        {"waiting for the next part",
         0b100,
         {Started(2), Finished(2, AviEndReason::kSplit, "/d/a.avi")},
         {},
         false,
         false,
         "CH03 frames=150 fps=30 bytes=123456 /d/a.avi\n",
         ""},
        {"a write failure keeps what was written",
         0b1,
         {Started(0), Finished(0, AviEndReason::kWriteFailed, "/d/b.avi"),
          Failure(Kind::kAviFailed, 0, "CH01: writing the AVI file failed; recording stopped.")},
         {},
         true,
         true,
         "CH01 frames=150 fps=30 bytes=123456 /d/b.avi\n",
         "CH01: writing the AVI file failed; recording stopped.\n"},
        {"a start failure is not also a missing key frame",
         0b10,
         {Failure(Kind::kAviFailed, 1, "CH02: the AVI file cannot be created in /x/")},
         {},
         true,
         true,
         "",
         "CH02: the AVI file cannot be created in /x/\n"},
        {"a channel that never started",
         0b10001,
         {Started(0), Finished(0, AviEndReason::kStopped, "/d/c.avi")},
         {},
         false,
         true,
         "CH01 frames=150 fps=30 bytes=123456 /d/c.avi\n",
         "CH05: no key frame\n"},
        {"given up waiting for a key frame",
         0b1000,
         {},
         {3},
         true,
         true,
         "",
         "CH04: no key frame\n"},
        {"a file that could not be finished",
         0b1,
         {Started(0), Finished(0, AviEndReason::kStopped, "")},
         {},
         true,
         true,
         "",
         "CH01: the AVI file could not be finished (150 frames); dvrctl recover --dir on its "
         "folder finishes it\n"},
        {"the raw recording stopped",
         0b11,
         {Failure(Kind::kRawFailed, -1, "raw failed")},
         {},
         true,
         true,
         "",
         "raw failed\n"},
        {"a raw channel stopped",
         0b1,
         {Failure(Kind::kRawChannelStopped, 0, "a write failed")},
         {},
         true,
         true,
         "",
         "CH01: a write failed\n"},
        {"channels out of range are not followed",
         0b1,
         {Started(40), Failure(Kind::kAviFailed, -3, "bad")},
         {99},
         false,
         true,
         "",
         "bad\nCH01: no key frame\n"},
    };
    // Each case gets its own RecordProgress and its own streams, so no output carries over between
    // cases. SCOPED_TRACE names the case in every failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out, err;
        RecordProgress progress(c.wanted, out, err);
        for (const RecordEvent& e : c.events)
            progress.Apply(e);
        for (const int channel : c.givenUp)
            progress.GiveUp(channel);
        EXPECT_EQ(progress.AllDone(), c.allDone);
        progress.ReportNeverStarted();
        EXPECT_EQ(progress.failed(), c.failed);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
}

// Raw reports arrive together through ApplyRaw. Every pair is printed to standard output, and each
// reported channel counts as started, so ReportNeverStarted adds nothing to standard error.
TEST(RecordProgressTest, RawPairsArePrintedAndCountAsStarted) {
    std::ostringstream out, err;
    RecordProgress progress(0b11, out, err);
    quenmar::RawChannelReport ok;
    ok.channel = 0;
    ok.frames = 60;
    ok.headerPath = "/d/RecHdr00.dat";
    ok.dataPath = "/d/RecRaw00.dat";
    // The second report copies the first, so it keeps frames=60. It differs only in channel, the
    // failed flag and its paths.
    quenmar::RawChannelReport cut = ok;
    cut.channel = 1;
    cut.failed = true;
    cut.headerPath = "/d/RecHdr01.dat";
    cut.dataPath = "/d/RecRaw01.dat";
    progress.ApplyRaw({ok, cut});
    progress.ReportNeverStarted();
    EXPECT_EQ(out.str(),
              "CH01 frames=60 /d/RecHdr00.dat /d/RecRaw00.dat\n"
              "CH02 frames=60 /d/RecHdr01.dat /d/RecRaw01.dat\n");
    EXPECT_EQ(err.str(), "");
    // One pair with `failed` set is enough to make the run fail, even though its line still goes
    // to standard output.
    EXPECT_TRUE(progress.failed());  // the second pair stopped on its own
}

}  // namespace
}  // namespace dvrctl::test
