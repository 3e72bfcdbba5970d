// "Load Background Image": the chosen picture is copied under the page's own name, and a
// picture that does not load, a copy that cannot be written or a link planted at the copy's
// name change nothing else.

#include "ui/emap_picture_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/bmp_bytes.h"
#include "support/temp_dir.h"
#include "ui/emap_names.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// Builds a 24-bit BMP whose bytes depend on the pixel position and the shade, so pictures made
// with different shades or sizes differ byte for byte. The uint8_t arithmetic wraps past 255.
std::string SmallBmp(int width, int height, std::uint8_t shade) {
    return test::BmpFileBytes(width, height, [&](int x, int y) {
        const auto v = static_cast<std::uint8_t>(shade + (x + y) % 7);
        return std::array<std::uint8_t, 3>{v, static_cast<std::uint8_t>(v + 1),
                                           static_cast<std::uint8_t>(v + 2)};
    });
}

// Each test works in a fresh temporary folder with an empty EMAP subfolder as the copy
// destination.
class EmapPictureCopyTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory(emap_); }
    test::TempDir dir_;
    // Declared after dir_, so dir_ is built first and its path is ready when this initializer
    // runs.
    fs::path emap_ = dir_ / "EMAP";
};

// The source's own name plays no part: group index 1, page 3 names the copy with group number 2
// and part 3.
TEST_F(EmapPictureCopyTest, ThePictureIsCopiedUnderThePagesName) {
    const std::string source = SmallBmp(7, 5, 40);
    test::WriteFileBytes(dir_ / "any name.bmp", source);
    const EmapPictureCopy copy =
        CopyEmapPicture((dir_ / "any name.bmp").string(), 1, 3, emap_.string());
    ASSERT_TRUE(copy.picture) << copy.problem;
    EXPECT_EQ(copy.copyPath, (emap_ / "E_MapGroup02_Part03.bmp").string());
    EXPECT_EQ(copy.picture->width, 7);
    EXPECT_EQ(copy.picture->height, 5);
    // A 24-bit source comes back byte for byte.
    EXPECT_EQ(test::ReadFileBytes(copy.copyPath), source);

    // Ungrouped page 1 takes the U name.
    const EmapPictureCopy ungrouped =
        CopyEmapPicture((dir_ / "any name.bmp").string(), kEmapUngrouped, 1, emap_.string());
    EXPECT_EQ(ungrouped.copyPath, (emap_ / "E_MapUse01.bmp").string());
}

// Tries four sources that cannot be loaded: junk after a BMP signature, a header with an absurd
// width, a missing file and a folder. Each fails with the same text and leaves the earlier copy of
// page 2 as it was.
TEST_F(EmapPictureCopyTest, WhatDoesNotLoadChangesNothing) {
    const std::string previous = SmallBmp(3, 3, 90);
    test::WriteFileBytes(emap_ / "E_MapUse02.bmp", previous);
    test::WriteFileBytes(dir_ / "junk.bmp", "BM this is not a picture at all");
    const std::string huge = [] {
        std::string bmp = SmallBmp(2, 2, 0);
        // Offset 18 is the start of the little-endian width field in the BMP info header.
        bmp[18] = '\x00';  // width 0x00FFFF00: far past any size limit
        bmp[19] = '\xFF';
        bmp[20] = '\xFF';
        return bmp;
    }();
    test::WriteFileBytes(dir_ / "huge.bmp", huge);
    for (const fs::path& source :
         {dir_ / "junk.bmp", dir_ / "huge.bmp", dir_ / "missing.bmp", fs::path(dir_.path())}) {
        const EmapPictureCopy copy =
            CopyEmapPicture(source.string(), kEmapUngrouped, 2, emap_.string());
        EXPECT_FALSE(copy.picture) << source;
        EXPECT_EQ(copy.problem, "can not load Bitmap file") << source;
        EXPECT_EQ(test::ReadFileBytes(emap_ / "E_MapUse02.bmp"), previous) << source;
    }
    // Only the earlier copy remains, with no partial or temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(emap_), fs::directory_iterator()), 1);
}

// A picture that loads but cannot be saved reports the save error and leaves whatever blocks the
// name in place.
TEST_F(EmapPictureCopyTest, ACopyThatCannotBeWrittenSaysSo) {
    test::WriteFileBytes(dir_ / "plan.bmp", SmallBmp(4, 4, 10));
    // Something that is not a file stands at the copy's name.
    fs::create_directory(emap_ / "E_MapUse01.bmp");
    const EmapPictureCopy blocked =
        CopyEmapPicture((dir_ / "plan.bmp").string(), kEmapUngrouped, 1, emap_.string());
    EXPECT_FALSE(blocked.picture);
    EXPECT_EQ(blocked.problem, "can not save Bitmap file");
    EXPECT_TRUE(fs::is_directory(emap_ / "E_MapUse01.bmp"));
    // No folder: nothing is made for it.
    const EmapPictureCopy nowhere = CopyEmapPicture((dir_ / "plan.bmp").string(), kEmapUngrouped, 1,
                                                    (dir_ / "gone" / "EMAP").string());
    EXPECT_FALSE(nowhere.picture);
    // A missing destination folder is not created, and neither is any parent folder.
    EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

// A symbolic link at the copy's name is replaced by a plain file holding the new picture, and the
// file the link pointed at keeps its contents.
TEST_F(EmapPictureCopyTest, ALinkAtTheCopysNameIsReplacedNotFollowed) {
    const fs::path victim = dir_ / "victim.txt";
    test::WriteFileBytes(victim, "precious");
    fs::create_symlink(victim, emap_ / "E_MapUse03.bmp");
    const std::string source = SmallBmp(5, 2, 200);
    test::WriteFileBytes(dir_ / "plan.bmp", source);
    const EmapPictureCopy copy =
        CopyEmapPicture((dir_ / "plan.bmp").string(), kEmapUngrouped, 3, emap_.string());
    ASSERT_TRUE(copy.picture) << copy.problem;
    EXPECT_EQ(test::ReadFileBytes(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(emap_ / "E_MapUse03.bmp"));
    EXPECT_EQ(test::ReadFileBytes(emap_ / "E_MapUse03.bmp"), source);
}

// An ungrouped page 0, a group index 3 and a page 4 each yield no picture, and nothing is written
// into the EMAP folder.
TEST_F(EmapPictureCopyTest, NoPageOrMapNamesNoFile) {
    test::WriteFileBytes(dir_ / "plan.bmp", SmallBmp(4, 4, 10));
    for (const auto& [map, page] :
         {std::pair{kEmapUngrouped, 0}, std::pair{3, 1}, std::pair{0, 4}}) {
        const EmapPictureCopy copy =
            CopyEmapPicture((dir_ / "plan.bmp").string(), map, page, emap_.string());
        EXPECT_FALSE(copy.picture) << map << " " << page;
    }
    EXPECT_TRUE(fs::is_empty(emap_));
}

}  // namespace
}  // namespace quenmar
