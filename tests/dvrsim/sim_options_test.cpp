/*
 * Checks that ParseSimArguments turns command lines into SimOptions. Each test passes an argument
 * vector through the Parse helper and compares the returned fields against the defaults or against
 * the values it gave. Refused lines must return no options and a non-empty error text. A --help
 * line must set the help flag, and the SimUsage text must name every listed option. The tests
 * share no state, and each call parses its own fresh vector.
 */
#include <gtest/gtest.h>

#include <map>

#include "dvr_simulator.h"

namespace dvrsim {
namespace {

// Wraps ParseSimArguments so a test needs only the argument vector. The help flag is dropped, and
// the error text is copied out only when the caller passes a string, so tests of success can
// ignore it.
std::optional<SimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    bool help = false;
    std::string e;
    auto o = ParseSimArguments(args, &help, &e);
    // The parser always writes into the local string, so a null `error` from the caller never
    // reaches it.
    if (error) *error = e;
    return o;
}

// An empty vector must still return options; these are the values every field keeps when no option
// names it.
TEST(SimOptionsTest, DefaultsAreTheDvrsPorts) {
    auto o = Parse({});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->cmdPort, 9201);
    EXPECT_EQ(o->videoPort, 9202);
    EXPECT_EQ(o->bindAddress, "127.0.0.1");
    EXPECT_EQ(o->channels, 16u);
}

// Passes the general options once each, but --user twice, which shows that repeated --user lines
// add accounts in order rather than replacing one another.
TEST(SimOptionsTest, EveryOptionIsRead) {
    // A command port of 0 is accepted here, while 70000 is refused in WrongLinesAreRefused.
    auto o = Parse({"--bind",
                    "127.0.0.2",
                    "--cmd-port",
                    "0",
                    "--video-port",
                    "9302",
                    "--user",
                    "op:pa:ss:0x142",
                    "--user",
                    "x:y:1",
                    "--device-word",
                    "13",
                    "--channels",
                    "9",
                    "--size",
                    "352x288",
                    "--fps",
                    "25",
                    "--gop",
                    "12",
                    "--interlaced",
                    "--vol",
                    "none",
                    "--loop-seconds",
                    "3",
                    "--verbose",
                    "--notice-after",
                    "5",
                    "--notice-text",
                    "hi",
                    "--fault-keepalive-stop-after",
                    "7",
                    "--fault-bad-channel-after",
                    "2",
                    "--fault-login-delay",
                    "300",
                    "--fault-refuse-login"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->bindAddress, "127.0.0.2");
    EXPECT_EQ(o->videoPort, 9302);
    // The id ends at the first colon and the account word starts after the last one, so
    // "op:pa:ss:0x142" gives id "op" and keeps the inner colon in the password. The word may be
    // written in hex.
    ASSERT_EQ(o->accounts.size(), 2u);
    EXPECT_EQ(o->accounts[0].id, "op");
    EXPECT_EQ(o->accounts[0].password, "pa:ss");  // the word follows the last colon
    EXPECT_EQ(o->accounts[0].accountWord, 0x142u);
    EXPECT_EQ(o->deviceWord, 13u);
    EXPECT_EQ(o->channels, 9u);
    // --size gives width and height from one WxH token. The refused cases show that a bare width
    // fails, and that 721x480 and 703x480 fail too.
    EXPECT_EQ(o->width, 352);
    EXPECT_EQ(o->height, 288);
    EXPECT_EQ(o->fps, 25);
    EXPECT_EQ(o->gop, 12);
    EXPECT_TRUE(o->interlaced);
    // The word "none" maps to VolMode::kNone; an unknown word such as "maybe" is refused.
    EXPECT_EQ(o->vol, VolMode::kNone);
    EXPECT_EQ(o->loopSeconds, 3);
    EXPECT_TRUE(o->verbose);
    EXPECT_EQ(o->noticeAfterSec, 5);
    EXPECT_EQ(o->noticeText, "hi");
    // Each fault value lands in its own field of `faults`, with no unit conversion: 7 stays 7 and
    // 300 stays 300.
    EXPECT_EQ(o->faults.keepAliveStopAfterSec, 7);
    EXPECT_EQ(o->faults.badChannelAfterSec, 2);
    EXPECT_EQ(o->faults.loginDelayMs, 300);
    EXPECT_TRUE(o->faults.refuseLogin);
}

// Defaults are parsed first, so each flag below is shown to change a value that starts elsewhere.
TEST(SimOptionsTest, ArchiveListAndPlaybackFaultOptionsAreRead) {
    auto defaults = Parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->archiveDays, 14);
    EXPECT_FALSE(defaults->archiveEnd);  // today
    EXPECT_EQ(defaults->lists.pageRecords, 80);
    // With no option given, the list-fault group reports Any() as false; the list flags below then
    // set its members.
    EXPECT_FALSE(defaults->faults.lists.Any());

    // Flags such as --fault-list-endless take no value, so the next token is read as an option.
    // --fault-notice-flood takes a count, and 0 is refused.
    auto o = Parse({"--archive-days", "30", "--archive-end", "2008-09-08", "--list-page", "187",
                    "--list-page-delay-ms", "15", "--fault-list-total-zero",
                    "--fault-list-last-single", "--fault-list-oversize", "--fault-list-endless",
                    "--fault-bad-records", "--fault-event-missing", "--fault-notice-flood", "12"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->archiveDays, 30);
    // archiveEnd is set only by a valid YYYY-MM-DD date. Feb 30, month 13, 1970-01-05, slashes and
    // unpadded digits are all refused.
    ASSERT_TRUE(o->archiveEnd);
    EXPECT_EQ(*o->archiveEnd, (CivilDate{2008, 9, 8}));  // "08" and "09" are decimal
    // 187 is accepted while 188 and 0 are refused, so the page size lies in 1..187.
    EXPECT_EQ(o->lists.pageRecords, 187);
    EXPECT_EQ(o->lists.pageDelayMs, 15);
    EXPECT_TRUE(o->faults.lists.totalZero);
    EXPECT_TRUE(o->faults.lists.lastSingle);
    EXPECT_TRUE(o->faults.lists.oversize);
    EXPECT_TRUE(o->faults.lists.endless);
    EXPECT_TRUE(o->faults.lists.badRecords);
    EXPECT_TRUE(o->faults.eventMissing);
    EXPECT_EQ(o->faults.noticeFlood, 12);
}

// Each audio fault time defaults to -1, a value the command line cannot give, since -1 is refused
// for --fault-audio-bad-size-after.
TEST(SimOptionsTest, AudioAndTalkOptionsAreRead) {
    auto defaults = Parse({});
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->audioType700);
    EXPECT_EQ(defaults->audioBlocks, 16);
    EXPECT_TRUE(defaults->talkOutPath.empty());
    EXPECT_EQ(defaults->faults.audioBadSizeAfterSec, -1);
    EXPECT_EQ(defaults->faults.audioOversizeAfterSec, -1);
    EXPECT_EQ(defaults->faults.audioBurstAfterSec, -1);

    // 0 is accepted as a fault time, unlike the negative default. 86400 shows that large second
    // counts pass.
    auto o = Parse({"--audio-type700", "--audio-blocks", "1", "--talk-out", "/tmp/talk.raw",
                    "--fault-audio-bad-size-after", "3", "--fault-audio-oversize-after", "0",
                    "--fault-audio-burst-after", "86400"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->audioType700);
    EXPECT_EQ(o->audioBlocks, 1);
    EXPECT_EQ(o->talkOutPath, "/tmp/talk.raw");
    EXPECT_EQ(o->faults.audioBadSizeAfterSec, 3);
    EXPECT_EQ(o->faults.audioOversizeAfterSec, 0);
    EXPECT_EQ(o->faults.audioBurstAfterSec, 86400);
    // 16 is accepted while 17 and 0 are refused, so the block count lies in 1..16.
    EXPECT_EQ(Parse({"--audio-blocks", "16"})->audioBlocks, 16);
}

// Backup defaults: 3 files of 60 seconds, no start time, pages of 10, chunks of 65536 bytes, a
// rate of 0, no dump directory and no backup fault set.
TEST(SimOptionsTest, BackupOptionsAreRead) {
    auto defaults = Parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->archiveFiles, 3);
    EXPECT_EQ(defaults->archiveSeconds, 60);
    EXPECT_FALSE(defaults->archiveStart);
    EXPECT_EQ(defaults->backupPage, 10);
    EXPECT_EQ(defaults->backupChunk, 65536u);
    EXPECT_EQ(defaults->backupRateKBps, 0);
    EXPECT_TRUE(defaults->dumpArchiveDir.empty());
    EXPECT_FALSE(defaults->faults.backup.Any());

    // The byte limits accept 0 and go up to 4294967295, while 4294967296 and -1 are refused.
    // --fault-backup-names appears twice to show that the lists combine.
    auto o = Parse({"--archive-files",
                    "7",
                    "--archive-seconds",
                    "15",
                    "--archive-start",
                    "20080305235959",
                    "--backup-page",
                    "160",
                    "--backup-chunk",
                    "1000",
                    "--backup-rate",
                    "512",
                    "--dump-archive",
                    "/tmp/ref",
                    "--fault-backup-stall-after",
                    "100",
                    "--fault-backup-early-end",
                    "0",
                    "--fault-backup-close-after",
                    "4294967295",
                    "--fault-backup-short-chunk",
                    "--fault-backup-big-chunk",
                    "--fault-backup-names",
                    "traversal,nonul",
                    "--fault-backup-names",
                    "dup",
                    "--fault-backup-size0",
                    "--fault-backup-list-total0",
                    "--fault-backup-bad-records",
                    "--fault-backup-unsolicited"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->archiveFiles, 7);
    EXPECT_EQ(o->archiveSeconds, 15);
    ASSERT_TRUE(o->archiveStart);
    // TimeText must return the same 14 digits, so the start time is parsed exactly. Hour 24,
    // minute 60, second 60, Feb 30, 13 digits and a start in 1970 are refused.
    EXPECT_EQ(TimeText(*o->archiveStart), "20080305235959");
    EXPECT_EQ(o->backupPage, 160);
    EXPECT_EQ(o->backupChunk, 1000u);
    EXPECT_EQ(o->backupRateKBps, 512);
    EXPECT_EQ(o->dumpArchiveDir, "/tmp/ref");
    const BackupFaults& f = o->faults.backup;
    EXPECT_EQ(f.stallAfterBytes, 100);
    EXPECT_EQ(f.earlyEndAfterBytes, 0);
    EXPECT_EQ(f.closeAfterBytes, 4294967295LL);
    EXPECT_TRUE(f.shortChunk);
    EXPECT_TRUE(f.bigChunk);
    // Comma lists and repeated options are ORed together: "traversal,nonul" and then "dup" yield
    // all three bits. An unknown word, or an empty item after a trailing comma, is refused.
    EXPECT_EQ(f.hostileNames, kNameTraversal | kNameNoNul | kNameDup);
    EXPECT_TRUE(f.size0);
    EXPECT_TRUE(f.listTotal0);
    EXPECT_TRUE(f.badRecords);
    EXPECT_TRUE(f.unsolicited);
}

// Both responders start off: the LAN one until a non-empty name is given, the lookup one while it
// has no port and no answers.
TEST(SimOptionsTest, DiscoveryOptionsAreRead) {
    auto defaults = Parse({});
    ASSERT_TRUE(defaults);
    EXPECT_FALSE(defaults->lan.enabled());
    EXPECT_EQ(defaults->lan.bindAddress, "127.255.255.255");
    EXPECT_EQ(defaults->lan.probePort, 9204);
    EXPECT_EQ(defaults->lan.answerPort, 9205);
    EXPECT_EQ(defaults->lan.answerFrom, "127.0.0.1");
    EXPECT_EQ(defaults->lan.answerDelayMs, 0);
    EXPECT_EQ(defaults->lan.floodAnswers, 0);
    EXPECT_FALSE(defaults->lan.emptyFirst);
    EXPECT_FALSE(defaults->lookup.enabled());
    EXPECT_TRUE(defaults->lookup.answers.empty());
    EXPECT_FALSE(defaults->lookup.defaultAnswer);

    // The C++ literal doubles each backslash, so the parser sees an escaped backslash, then "01",
    // then \x00, \x1F and \xfe. These become one backslash, a NUL and two raw bytes, and the hex
    // digits may be in either case.
    auto o = Parse({"--lan-name",
                    "DVR\\\\01\\x00\\x1F\\xfe",
                    "--lan-bind",
                    "127.0.0.9",
                    "--lan-probe-port",
                    "0",
                    "--lan-answer-port",
                    "0",
                    "--lan-answer-from",
                    "127.0.0.2",
                    "--lan-answer-delay-ms",
                    "250",
                    "--fault-lan-flood",
                    "40",
                    "--fault-lan-empty",
                    "--lookup-port",
                    "0",
                    "--lookup",
                    "ABC123=127.0.0.5 9201",
                    "--lookup",
                    "X=a=b\\x0a",
                    "--lookup",
                    "ABC123=again",
                    "--lookup-default",
                    "",
                    "--fault-lookup-silent",
                    "--fault-lookup-split",
                    "--fault-lookup-long"});
    ASSERT_TRUE(o);
    // The length 9 is needed because the expected text holds a NUL; without it the string would
    // stop after "DVR\01".
    EXPECT_EQ(o->lan.name, std::string("DVR\\01\0\x1f\xfe", 9));
    EXPECT_EQ(o->lan.bindAddress, "127.0.0.9");
    EXPECT_EQ(o->lan.probePort, 0);
    EXPECT_EQ(o->lan.answerPort, 0);
    EXPECT_EQ(o->lan.answerFrom, "127.0.0.2");
    EXPECT_EQ(o->lan.answerDelayMs, 250);
    EXPECT_EQ(o->lan.floodAnswers, 40);
    EXPECT_TRUE(o->lan.emptyFirst);
    // lookup.port is optional, so an explicit 0 is a set value that differs from no port at all.
    ASSERT_TRUE(o->lookup.port);
    EXPECT_EQ(*o->lookup.port, 0);
    // "X=a=b\x0a" gives "a=b\n": the text keeps any later '=' and uses the same escapes as
    // --lan-name. A seven-character name such as "ABC1234" is refused.
    const std::map<std::string, std::string> answers = {{"ABC123", "again"}, {"X", "a=b\n"}};
    EXPECT_EQ(o->lookup.answers, answers);  // the name ends at the first '='; the last wins
    // An empty --lookup-default still sets the optional, so an empty default answer differs from
    // having none. A lone backslash is refused.
    ASSERT_TRUE(o->lookup.defaultAnswer);
    EXPECT_EQ(*o->lookup.defaultAnswer, "");
    EXPECT_TRUE(o->lookup.silent);
    EXPECT_TRUE(o->lookup.split);
    EXPECT_TRUE(o->lookup.longAnswer);
    // An empty name leaves the responder off.
    EXPECT_FALSE(Parse({"--lan-name", ""})->lan.enabled());
}

// Each vector must fail on its own, returning no options and a non-empty error. The cases cover
// missing values, out-of-range numbers, bad formats, unknown options and broken escapes.
TEST(SimOptionsTest, WrongLinesAreRefused) {
    // Many cases sit just past an accepted value: 17 channels, list page 188, backup page 161,
    // close-after 4294967296, a 1025-byte LAN name and a 4097-byte lookup answer.
    const std::vector<std::vector<std::string>> bad = {
        {"--cmd-port"},
        {"--cmd-port", "70000"},
        {"--channels", "17"},
        {"--channels", "0"},
        {"--size", "704"},
        {"--size", "721x480"},
        {"--size", "703x480"},
        {"--fps", "0"},
        {"--vol", "maybe"},
        {"--user", "nocolon"},
        {"--user", "a:b:word"},
        {"--frobnicate"},
        {"--fault-stall-media-after", "x"},
        {"--archive-days", "0"},
        {"--archive-days", "367"},
        {"--archive-end", "2008-02-30"},
        {"--archive-end", "2008-13-01"},
        {"--archive-end", "1970-01-05"},
        {"--archive-end", "2008/03/01"},
        {"--archive-end", "2008-3-1"},
        {"--list-page", "0"},
        {"--list-page", "188"},
        {"--list-page-delay-ms", "-1"},
        {"--fault-notice-flood", "0"},
        {"--audio-blocks", "0"},
        {"--audio-blocks", "17"},
        {"--audio-blocks"},
        {"--talk-out"},
        {"--talk-out", ""},
        {"--fault-audio-bad-size-after", "-1"},
        {"--fault-audio-oversize-after", "soon"},
        {"--fault-audio-burst-after"},
        {"--archive-files", "0"},
        {"--archive-files", "1000"},
        {"--archive-seconds", "0"},
        {"--archive-seconds", "3601"},
        {"--archive-start", "2008030512000"},
        {"--archive-start", "20080230120000"},
        {"--archive-start", "20080305240000"},
        {"--archive-start", "20080305126000"},
        {"--archive-start", "20080305120060"},
        {"--archive-start", "19700101000000"},
        {"--archive-start", "2008-03-05 12:0"},
        {"--backup-page", "0"},
        {"--backup-page", "161"},
        {"--backup-chunk", "0"},
        {"--backup-chunk", "16777217"},
        {"--backup-rate", "-1"},
        {"--dump-archive"},
        {"--dump-archive", ""},
        {"--fault-backup-stall-after", "-1"},
        {"--fault-backup-early-end"},
        {"--fault-backup-close-after", "4294967296"},
        {"--fault-backup-names", "evil"},
        {"--fault-backup-names", "short,"},
        {"--fault-backup-names"},
        {"--lan-name"},
        {"--lan-name", "bad\\q"},
        {"--lan-name", "cut\\x4"},
        {"--lan-name", "trailing\\"},
        {"--lan-name", std::string(1025, 'n')},
        {"--lan-bind", "203.0.113.255"},
        {"--lan-bind", "198.51.100.255"},
        {"--lan-bind", "127.0.0"},
        {"--lan-answer-from", "192.0.2.1"},
        {"--lan-answer-from"},
        {"--lan-probe-port", "65536"},
        {"--lan-answer-port", "-1"},
        {"--lan-answer-delay-ms", "600001"},
        {"--fault-lan-flood", "0"},
        {"--fault-lan-flood", "100001"},
        {"--lookup-port", "port"},
        {"--lookup", "ABC123"},
        {"--lookup", "=text"},
        {"--lookup", "ABC1234=text"},
        {"--lookup", "ABC123=\\xZZ"},
        {"--lookup", "ABC123=" + std::string(4097, 't')},
        {"--lookup-default"},
        {"--lookup-default", "\\"},
    };
    // args[0] is streamed into each failure so the failing case is named. The error check also
    // catches a line that is refused without any message.
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

// --help returns no options but sets the flag, so a caller tells a help request apart from a
// refusal by reading `help`.
TEST(SimOptionsTest, HelpIsAskedFor) {
    bool help = false;
    std::string error;
    EXPECT_FALSE(ParseSimArguments({"--help"}, &help, &error));
    EXPECT_TRUE(help);
    // Entries with a placeholder such as N, S or FILE also fix the argument name in the usage
    // text, because find must match the whole substring.
    for (const char* option : {"--fault-close-mid-packet-after",
                               "--archive-days",
                               "--archive-end",
                               "--list-page",
                               "--list-page-delay-ms",
                               "--fault-list-total-zero",
                               "--fault-list-last-single",
                               "--fault-list-oversize",
                               "--fault-list-endless",
                               "--fault-bad-records",
                               "--fault-event-missing",
                               "--fault-notice-flood",
                               "--audio-type700",
                               "--audio-blocks N",
                               "--talk-out FILE",
                               "--fault-audio-bad-size-after S",
                               "--fault-audio-oversize-after S",
                               "--fault-audio-burst-after S",
                               "--archive-files N",
                               "--archive-seconds S",
                               "--archive-start YYYYMMDDhhmmss",
                               "--backup-page N",
                               "--backup-chunk B",
                               "--backup-rate KBPS",
                               "--dump-archive DIR",
                               "--fault-backup-stall-after B",
                               "--fault-backup-early-end B",
                               "--fault-backup-close-after B",
                               "--fault-backup-short-chunk",
                               "--fault-backup-big-chunk",
                               "--fault-backup-names LIST",
                               "--fault-backup-size0",
                               "--fault-backup-list-total0",
                               "--fault-backup-bad-records",
                               "--fault-backup-unsolicited",
                               "--lan-name TEXT",
                               "--lan-bind ADDR",
                               "--lan-probe-port P",
                               "--lan-answer-port P",
                               "--lan-answer-from ADDR",
                               "--lan-answer-delay-ms MS",
                               "--lookup-port P",
                               "--lookup NAME=TEXT",
                               "--lookup-default TEXT",
                               "--fault-lan-flood N",
                               "--fault-lan-empty",
                               "--fault-lookup-silent",
                               "--fault-lookup-split",
                               "--fault-lookup-long"}) {
        // A missing substring fails for that option alone and names it in the message.
        EXPECT_NE(SimUsage().find(option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace dvrsim
