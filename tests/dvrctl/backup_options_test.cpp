// The command lines of backup and convert.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dvrctl_fixture.h"
#include "dvrctl_options.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;

// Puts the host, id and password options in front of the given arguments, so the cases that need a
// DVR test only the parsing of their own command; convert and the "--host is required" case pass
// bare arguments instead.
std::vector<std::string> WithLogin(std::vector<std::string> args) {
    std::vector<std::string> all = {"--host", "127.0.0.1", "--id", "admin", "--password", "1234"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

TEST(BackupOptionsTest, GoodCommandLinesAreReadAsGiven) {
    bool help = false;
    std::string error;
    // ParseOptions returns an empty result on failure and fills `error`; streaming `error` into
    // the assertion shows why a line meant to pass was refused.
    const auto picked = ParseOptions(
        WithLogin({"backup", "--index", "3,1", "--index", "7", "--dir", "d", "--dvr-name", "Lobby",
                   "--no-avi", "--cancel-after-bytes", "4096"}),
        &help, &error);
    ASSERT_TRUE(picked) << error;
    EXPECT_EQ(picked->command, Command::kBackup);
    // Repeated --index options add up in the order given, and a comma splits one value, so "3,1"
    // then "7" gives 3, 1, 7 with no sorting.
    EXPECT_EQ(picked->backupIndexes, (std::vector<int>{3, 1, 7}));
    EXPECT_EQ(picked->dir, "d");
    EXPECT_EQ(picked->dvrName, "Lobby");
    EXPECT_TRUE(picked->noAvi);
    EXPECT_EQ(picked->cancelAfterBytes, 4096u);

    // Repeated --name options under backup are kept in order as separate names.
    const auto named = ParseOptions(
        WithLogin({"backup", "--name", "20260312140000.mpg_001", "--name",
                   "20260312140100.mpg_002", "--dir", "d"}),
        &help, &error);
    ASSERT_TRUE(named) << error;
    EXPECT_EQ(named->backupNames,
              (std::vector<std::string>{"20260312140000.mpg_001", "20260312140100.mpg_002"}));
    // With no --dvr-name the name falls back to "dvrctl".
    EXPECT_EQ(named->dvrName, "dvrctl");

    // An event's --name is still the one event name.
    const auto event = ParseOptions(WithLogin({"event", "--name", "20260312140000M03"}), &help,
                                    &error);
    ASSERT_TRUE(event) << error;
    // The same --name flag fills eventName under event, so its meaning depends on the command
    // before it.
    EXPECT_EQ(event->eventName, "20260312140000M03");

    // convert takes no login options; its one positional argument becomes inputFile.
    const auto convert = ParseOptions({"convert", "in.mpg", "--dir", "out"}, &help, &error);
    ASSERT_TRUE(convert) << error;
    EXPECT_EQ(convert->command, Command::kConvert);
    EXPECT_EQ(convert->inputFile, "in.mpg");
    EXPECT_EQ(convert->dir, "out");
}

// Each line goes through RunCtl, the whole program rather than ParseOptions alone, and must exit
// kExitUsage with "dvrctl: " and the message on stderr and nothing on stdout. The first two cases
// show that --all with --index is refused like no selector at all, so exactly one selector is
// allowed. "0" and "1,,2" show that list numbers start at 1 and that an empty item is refused. A
// second event --name is refused with the name message.
TEST(BackupOptionsTest, BadCommandLinesExitWithUsage) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {WithLogin({"backup", "--dir", "d"}),
         "backup needs one of --list, --index, --name or --all"},
        {WithLogin({"backup", "--all", "--index", "1", "--dir", "d"}),
         "backup needs one of --list, --index, --name or --all"},
        {WithLogin({"backup", "--all"}), "backup needs --dir"},
        {WithLogin({"backup", "--list", "--dir", "d"}),
         "backup --list takes no --dir, --no-avi or --cancel-after-bytes"},
        {WithLogin({"backup", "--index", "0", "--dir", "d"}),
         "--index needs list numbers from 1 separated by commas"},
        {WithLogin({"backup", "--index", "1,,2", "--dir", "d"}),
         "--index needs list numbers from 1 separated by commas"},
        {WithLogin({"backup", "--all", "--dir", "d", "--cancel-after-bytes", "-1"}),
         "--cancel-after-bytes needs a number of bytes"},
        {WithLogin({"backup", "--all", "--dir", "d", "--dvr-name", ""}), "--dvr-name needs a name"},
        {WithLogin({"live", "--no-avi"}), "--no-avi belongs to backup"},
        {WithLogin({"event", "--name", "a", "--name", "b"}),
         "--name needs an event name of 1..17 printable characters"},
        {{"backup", "--list"}, "--host is required"},
        {{"convert", "in.mpg"}, "convert needs FILE and --dir"},
        {{"convert", "--dir", "d"}, "convert needs FILE and --dir"},
        {{"convert", "in.mpg", "--dir", "d", "--host", "127.0.0.1"},
         "convert works offline and takes no --host"},
        {{"convert", "in.mpg", "extra", "--dir", "d"}, "unexpected argument extra"},
    };
    // The message is also streamed into each EXPECT, so a failure shows which case it came from.
    for (const auto& c : cases) {
        const RunResult r = RunCtl(c.args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr(std::string("dvrctl: ") + c.message));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

}  // namespace
}  // namespace dvrctl::test
