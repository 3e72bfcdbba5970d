/*
 * Checks the logging helpers against fixed expectations. FormatLogLine gives a fixed-width
 * timestamp, then the message. SetLogFile empties the target file, and each WriteLog call appends
 * one line, returning 1, or 0 while no file name is set. Messages are cut to 399 characters, and
 * lines from concurrent threads never mix. EnsureFilePath creates missing directories and empties
 * the file. The LogTest fixture turns logging off after each test, so a later test never writes
 * into a directory that belonged to an earlier one.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace quenmar {
namespace {

class LogTest : public ::testing::Test {
  protected:
    // TearDown runs before the members are destroyed, so logging is switched off while dir_ still
    // exists.
    void TearDown() override { SetLogFile(""); }
    test::TempDir dir_;
};

TEST(LogLineTest, TimeStampThenOneBlankThenMessage) {
    // Each field is zero-padded to two digits, except the last, which gets three: 5 becomes "05"
    // and 15 becomes "015". The result ends in a newline.
    EXPECT_EQ(FormatLogLine(5, 14, 3, 27, 15, "hello"), "05:14:03:27:015 hello\n");
    // A message that starts with a blank shows two blanks after the time.
    EXPECT_EQ(FormatLogLine(31, 0, 0, 0, 999, " =========   Start"),
              "31:00:00:00:999  =========   Start\n");
}

TEST_F(LogTest, SetLogFileEmptiesTheFileAndLinesAreAppended) {
    const auto file = dir_ / "log.txt";
    test::WriteFileBytes(file, "previous run\n");
    SetLogFile(file.string());
    EXPECT_EQ(test::ReadFileBytes(file), "");
    // WriteLog formats like printf and returns 1 once the line has been appended to the named
    // file.
    EXPECT_EQ(WriteLog("nIndex = %d   theApp.m_nIndexCount= %d", 2, 3), 1);
    EXPECT_EQ(WriteLog("%s", "second"), 1);
    const std::string text = test::ReadFileBytes(file);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("\\d\\d:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d nIndex = 2"
                                          "   theApp.m_nIndexCount= 3\n"
                                          "\\d\\d:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d second\n")))
        << text;
}

TEST_F(LogTest, NothingIsWrittenWhileTheNameIsEmpty) {
    SetLogFile("");
    EXPECT_EQ(WriteLog("lost"), 0);
}

TEST_F(LogTest, LongMessagesAreCutTo399Characters) {
    const auto file = dir_ / "log.txt";
    SetLogFile(file.string());
    WriteLog("%s", std::string(1000, 'a').c_str());
    const std::string text = test::ReadFileBytes(file);
    // The timestamp is 15 characters ("05:14:03:27:015"). With one blank, the message starts at
    // byte 16, so the line totals 16 + 399 + 1 newline = 416 bytes.
    ASSERT_EQ(text.size(), 16 + 399 + 1u);
    EXPECT_EQ(text.substr(16), std::string(399, 'a') + "\n");
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
    const auto file = dir_ / "log.txt";
    SetLogFile(file.string());
    // Eight threads each write 200 lines, so 1600 lines are expected. A line split by another
    // thread's write fails the regex, and a lost line changes the count.
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                WriteLog("thread %d line %03d %s", t, i, "xxxxxxxxxxxx");
        });
    }
    for (auto& th : threads)
        th.join();
    std::istringstream in(test::ReadFileBytes(file));
    const std::regex shape(
        "\\d\\d:\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d thread \\d line \\d\\d\\d xxxxxxxxxxxx");
    int lines = 0;
    for (std::string line; std::getline(in, line); ++lines) {
        // ASSERT stops at the first bad line, so one broken write does not flood the output.
        ASSERT_TRUE(std::regex_match(line, shape)) << line;
    }
    EXPECT_EQ(lines, kThreads * kLines);
}

TEST_F(LogTest, EnsureFilePathCreatesMissingDirectoriesAndEmptiesTheFile) {
    const std::string path = (dir_ / "MPEG4/LOG/DRAVO_M4_LOG.bak").string();
    // Both missing directory levels are created. The second call, made on an existing file that
    // holds data, returns 1 and truncates it.
    EXPECT_EQ(EnsureFilePath(path), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "MPEG4/LOG"));
    test::WriteFileBytes(path, "data");
    EXPECT_EQ(EnsureFilePath(path), 1);
    EXPECT_EQ(test::ReadFileBytes(path), "");
}

TEST_F(LogTest, EnsureFilePathStripsTrailingBlanksFromDirectoryNames) {
    const std::string path = (dir_ / "EMAP  /EMAP.txt").string();
    EXPECT_EQ(EnsureFilePath(path), 0);  // the file's own directory has the blanks in its name
    // The call reports 0, yet the directory it leaves behind is "EMAP", with the trailing blanks
    // stripped.
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "EMAP"));
}

TEST_F(LogTest, EnsureFilePathFailsWhereNoDirectoryCanBeMade) {
    const auto blocker = dir_ / "file";
    test::WriteFileBytes(blocker, "x");
    // A regular file stands where the first directory level must go, so nothing below it can be
    // made.
    EXPECT_EQ(EnsureFilePath((blocker / "sub/a.txt").string()), 0);
}

}  // namespace
}  // namespace quenmar
