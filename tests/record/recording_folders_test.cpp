/*
 * Tests the list of recording folders kept in a text file. ReadRecordingFolders gives the listed
 * folders oldest first, RememberRecordingFolder adds one and reports whether the list was written,
 * and FolderOfPath gives the folder part of a file path with its trailing slash. Each test uses
 * its own temporary directory, so the list file starts absent.
 */
#include "record/recording_folders.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quenmar {
namespace {

TEST(RecordingFoldersTest, NewestLastWithoutRepeatsAndBounded) {
    test::TempDir dir;
    const std::string list = (dir / "folders.txt").string();
    EXPECT_TRUE(ReadRecordingFolders(list).empty());  // no file yet
    ASSERT_TRUE(RememberRecordingFolder(list, "/srv/a/"));
    ASSERT_TRUE(RememberRecordingFolder(list, "/srv/b/"));
    // A folder already in the list moves to the end and is not added a second time, so the list
    // reads b then a.
    ASSERT_TRUE(RememberRecordingFolder(list, "/srv/a/"));  // moves to the end
    EXPECT_EQ(ReadRecordingFolders(list), (std::vector<std::string>{"/srv/b/", "/srv/a/"}));
    // Adding kMaxRecordingFolders + 5 new folders overflows the bound. The oldest entries are
    // dropped, and the newest, /f(kMax+4)/, ends the list.
    for (std::size_t i = 0; i < kMaxRecordingFolders + 5; ++i)
        ASSERT_TRUE(RememberRecordingFolder(list, "/f" + std::to_string(i) + "/"));
    const std::vector<std::string> folders = ReadRecordingFolders(list);
    ASSERT_EQ(folders.size(), kMaxRecordingFolders);
    EXPECT_EQ(folders.back(), "/f" + std::to_string(kMaxRecordingFolders + 4) + "/");
}

TEST(RecordingFoldersTest, OnlyAbsolutePlainFolderLinesAreUsed) {
    test::TempDir dir;
    const std::string list = (dir / "folders.txt").string();
    test::WriteFileBytes(dir / "folders.txt", "relative/\r\n/ok/\r\n\n/ok/\n" +
                                                  std::string("/nul\0x/", 7) + "\n/" +
                                                  std::string(5000, 'x') + "\n");
    // Only the first "/ok/" is kept, with its CR LF ending removed. The relative line, the blank
    // line, the repeat, the line holding a NUL and the 5001-character line are all skipped.
    EXPECT_EQ(ReadRecordingFolders(list), (std::vector<std::string>{"/ok/"}));
    EXPECT_FALSE(RememberRecordingFolder(list, "relative/"));
    EXPECT_FALSE(RememberRecordingFolder(list, "/two\nlines/"));
    // The list's directory does not exist, so the write cannot happen and false comes back.
    EXPECT_FALSE(RememberRecordingFolder((dir / "missing" / "list.txt").string(), "/a/"));
}

TEST(RecordingFoldersTest, FolderOfAPath) {
    EXPECT_EQ(FolderOfPath("/srv/rec/a.avi"), "/srv/rec/");
    // A bare file name has no slash, so its folder is "./".
    EXPECT_EQ(FolderOfPath("a.avi"), "./");
    EXPECT_EQ(FolderOfPath("/a.avi"), "/");
}

}  // namespace
}  // namespace quenmar
