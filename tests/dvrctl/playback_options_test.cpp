// The command lines of the list, playback and event commands: what each option becomes, and
// the lines refused with the usage text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dvrctl_fixture.h"
#include "dvrctl_options.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;

// Puts the same login options in front of every command line, so each case differs from the others
// only in its command part, which follows the login.
std::vector<std::string> WithLogin(std::vector<std::string> command) {
    std::vector<std::string> args = {"--host", "127.0.0.1", "--id", "admin", "--password", "1234"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// On a refused line, EXPECT_TRUE reports the parser's error text. value_or then hands back a
// default Options, so the later checks fail on values instead of the test stopping on an empty
// optional.
Options Parse(const std::vector<std::string>& command) {
    bool help = false;
    std::string error;
    // The help flag is filled in by the parser but never checked here; only the parsed options and
    // the error text matter.
    const std::optional<Options> o = ParseOptions(WithLogin(command), &help, &error);
    EXPECT_TRUE(o.has_value()) << error;
    return o.value_or(Options{});
}

// Every list option at once: --year 2008 and --month 3 become the single listMonth value, and the
// mark dates are read as dates rather than kept as text.
TEST(PlaybackOptionsTest, ListOptions) {
    const Options o =
        Parse({"pblist", "--year", "2008", "--month", "3", "--wait-ms", "250", "--repeat", "3",
               "--raw", "pb.raw", "--day-marks", "2008-03-15", "--month-marks", "2008-02"});
    EXPECT_EQ(o.command, Command::kPbList);
    EXPECT_EQ(o.listMonth, (YearMonth{2008, 3}));
    EXPECT_EQ(o.waitMs, 250);
    EXPECT_EQ(o.repeat, 3);
    EXPECT_EQ(o.rawFile, "pb.raw");
    EXPECT_EQ(o.dayMarks, (Date{2008, 3, 15}));
    EXPECT_EQ(o.monthMarks, (YearMonth{2008, 2}));

    // With no list options, the optional fields stay empty and repeat falls back to 1, so one
    // listing is asked for.
    const Options plain = Parse({"evlist"});
    EXPECT_EQ(plain.command, Command::kEvList);
    EXPECT_FALSE(plain.listMonth.has_value());
    EXPECT_FALSE(plain.waitMs.has_value());
    EXPECT_EQ(plain.repeat, 1);
}

// --channels takes hex ("0x3" is 3), and each --do time is whole seconds with an optional
// fraction, kept as milliseconds. The controls stay in command-line order, not sorted by time, so
// 2000 comes before 500. Every time is below --seconds 6.
TEST(PlaybackOptionsTest, PlaybackOptions) {
    const Options o =
        Parse({"playback", "--start", "2008-03-15 14:30", "--seconds", "6", "--channels", "0x3",
               "--do", "2:ff", "--do", "0.5:play", "--do", "4.25:live", "--es", "2", "ch2.m4v"});
    EXPECT_EQ(o.command, Command::kPlayback);
    EXPECT_EQ(o.start, (quenmar::PlaybackTime{2008, 3, 15, 14, 30}));
    EXPECT_EQ(o.seconds, 6);
    EXPECT_EQ(o.channels, 0x3u);
    EXPECT_THAT(o.controls,
                ::testing::ElementsAre(TimedControl{2000, TransportControl::kFastForward},
                                       TimedControl{500, TransportControl::kPlay},
                                       TimedControl{4250, TransportControl::kLive}));
    // The stream channel is given one-based on the command line and stored zero-based: --es 2
    // becomes 1.
    EXPECT_EQ(o.esChannel, 1);
    EXPECT_EQ(o.esFile, "ch2.m4v");
}

// An event is picked either by its name or by a minute plus channel and kind; the name form leaves
// eventAt empty.
TEST(PlaybackOptionsTest, EventOptions) {
    const Options byName = Parse({"event", "--name", "20080315100530M03"});
    EXPECT_EQ(byName.command, Command::kEvent);
    EXPECT_EQ(byName.eventName, "20080315100530M03");
    EXPECT_FALSE(byName.eventAt.has_value());

    const Options byMinute =
        Parse({"event", "--at", "2008-03-15 10:05", "--channel", "4", "--kind", "S"});
    EXPECT_EQ(byMinute.eventAt, (quenmar::PlaybackTime{2008, 3, 15, 10, 5}));
    // Like --es, --channel 4 is stored zero-based as 3.
    EXPECT_EQ(byMinute.channel, 3);
    EXPECT_EQ(byMinute.eventKind, 'S');
}

// The fraction has at most three digits and is read as decimal places, so "2.05" is 2050 ms, not
// 2005. Digits are needed on both sides of a point, no sign is allowed, both the time and a known
// control name must be present, and an over-large time such as 999999 seconds is refused.
TEST(PlaybackOptionsTest, ControlTimesAndNames) {
    const struct {
        const char* text;
        std::optional<TimedControl> control;
    } cases[] = {
        {"0:play", TimedControl{0, TransportControl::kPlay}},
        {"1:fb", TimedControl{1000, TransportControl::kFastBack}},
        {"1.5:next", TimedControl{1500, TransportControl::kNext}},
        {"2.05:back", TimedControl{2050, TransportControl::kBack}},
        {"3.125:reverse", TimedControl{3125, TransportControl::kReverse}},
        {"1.2345:ff", std::nullopt},
        {"1.:ff", std::nullopt},
        {".5:ff", std::nullopt},
        {"-1:ff", std::nullopt},
        {"1:stop", std::nullopt},
        {"1", std::nullopt},
        {":play", std::nullopt},
        {"1:", std::nullopt},
        {"999999:play", std::nullopt},
    };
    // EXPECT_EQ on the optionals checks refusals too (nullopt against nullopt), and the streamed
    // text names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(ParseTimedControl(c.text), c.control) << c.text;
}

// Each line must end with the usage exit status, the message prefixed by "dvrctl: ", the usage
// text, and nothing on stdout. Some cases show rules you can't see in the parser's names:
// 2008-02-30 is refused as a date, months and days need two digits, a --do time equal to --seconds
// is refused, and an event name is refused when it is one character too long or holds control
// bytes.
TEST(PlaybackOptionsTest, BadCommandLinesExitWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"pblist", "--year", "2008"}, "--year and --month go together"},
        {{"pblist", "--month", "13", "--year", "2008"}, "--month needs a month 1..12"},
        {{"pblist", "--year", "1970", "--month", "1"}, "--year needs a year 1971..9999"},
        {{"pblist", "--wait-ms", "0"}, "--wait-ms needs a number 1..600000"},
        {{"pblist", "--repeat", "1001"}, "--repeat needs a number 1..1000"},
        {{"pblist", "--raw"}, "--raw needs a file"},
        {{"pblist", "--day-marks", "2008-02-30"}, "--day-marks needs a date YYYY-MM-DD"},
        {{"pblist", "--day-marks", "2008-3-15"}, "--day-marks needs a date YYYY-MM-DD"},
        {{"evlist", "--month-marks", "2008-00"}, "--month-marks needs a month YYYY-MM"},
        {{"evlist", "--year", "2008", "--month", "3"}, "--year belongs to pblist"},
        {{"loglist", "--raw", "x"}, "--raw belongs to pblist and evlist"},
        {{"live", "--wait-ms", "10"}, "--wait-ms belongs to pblist, evlist, loglist, event and backup"},
        {{"playback"}, "playback needs --start"},
        {{"playback", "--start", "2008-03-15"}, "--start needs a date and time"},
        {{"playback", "--start", "2008-03-15 24:01"}, "--start needs a date and time"},
        {{"playback", "--start", "2008-03-15 12:60"}, "--start needs a date and time"},
        {{"playback", "--start", "2008-03-15 1:00"}, "--start needs a date and time"},
        {{"playback", "--start", "2008-03-15 10:00", "--do", "3:fast"}, "--do needs T:CONTROL"},
        {{"playback", "--start", "2008-03-15 10:00", "--seconds", "2", "--do", "2:ff"},
         "--do times must be below --seconds"},
        {{"playback", "--start", "2008-03-15 10:00", "--es", "17", "x"},
         "--es needs a channel 1..16 and a file"},
        {{"playback", "--start", "2008-03-15 10:00", "--es", "1"},
         "--es needs a channel 1..16 and a file"},
        {{"playback", "--start", "2008-03-15 10:00", "--kind", "M"}, "--kind belongs to event"},
        {{"evlist", "--do", "1:ff"}, "--do belongs to playback"},
        {{"live", "--es", "1", "x"}, "--es belongs to playback and event"},
        {{"event"}, "event needs --name or --at, not both"},
        {{"event", "--name", "20080315100530M03", "--at", "2008-03-15 10:05"},
         "event needs --name or --at, not both"},
        {{"event", "--name", "200803151005301M03"}, "--name needs an event name"},
        {{"event", "--name", "2008\x1b[2J"}, "--name needs an event name"},
        {{"event", "--at", "2008-03-15 10:05", "--kind", "M"},
         "event --at needs --channel and --kind"},
        {{"event", "--at", "2008-03-15 10:05", "--channel", "1", "--kind", "X"},
         "--kind needs M or S"},
        {{"event", "--name", "20080315100530M03", "--channel", "4"},
         "--channel and --kind belong to event --at"},
    };
    for (const auto& c : cases) {
        // The message is checked as a substring, so other lines on stderr, such as the usage text,
        // do not break the match.
        const RunResult r = RunCtl(WithLogin(c.args));
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_THAT(r.err, HasSubstr("usage: dvrctl"));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

// 24:00 is accepted as the end of a day, while 24:01 and 12:60 are refused above; 2008-02-29 is
// valid because 2008 is a leap year.
TEST(PlaybackOptionsTest, EndOfDayIsAStartTime) {
    EXPECT_EQ(Parse({"playback", "--start", "2008-02-29 24:00"}).start,
              (quenmar::PlaybackTime{2008, 2, 29, 24, 0}));
}

}  // namespace
}  // namespace dvrctl::test
