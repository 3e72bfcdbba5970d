// The 24-bit bitmap writer: header fields at their offsets, row padding, bottom-up row order,
// refusal of pictures it cannot describe, and the file it writes.

#include "media/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/byte_order.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

// A picture whose every byte tells where it came from: B = x, G = y, R = 0x80 + x + y, with
// `extra` junk bytes (0xEE) after each row to stand for a wider stride.
std::vector<std::uint8_t> Gradient(int width, int height, std::size_t extra) {
    // Row pitch in bytes: width 5 with extra 0 gives 15, and width 4 with extra 5 gives 17. The
    // buffer is prefilled with 0xEE, so every byte not written below stays junk, including the
    // tail after the last row.
    const std::size_t stride = static_cast<std::size_t>(width) * 3 + extra;
    std::vector<std::uint8_t> bgr(stride * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel x of row y starts 3·x bytes into its row, stored in blue, green, red order.
            std::uint8_t* p = bgr.data() + static_cast<std::size_t>(y) * stride + 3 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            // Red stays below 0x100 for every size used here, at most 0x80 + 15 + 15.
            p[2] = static_cast<std::uint8_t>(0x80 + x + y);
        }
    }
    return bgr;
}

// The width, height and resolution fields are signed, so the unsigned little-endian read is
// reinterpreted before it is compared.
std::int32_t LoadI32LE(const std::uint8_t* p) {
    return static_cast<std::int32_t>(LoadU32LE(p));
}

TEST(BmpWriterTest, HeaderFieldsForAWidthThatNeedsPadding) {
    const std::vector<std::uint8_t> bgr = Gradient(5, 3, 0);
    // A stride of 15 is exactly 5 pixels of 3 bytes, so the source has no junk between rows.
    const std::vector<std::uint8_t> f = EncodeBmp24(bgr, 5, 3, 15);
    // 54 bytes is the 14-byte file header plus the 40-byte info header, which gives 54 + 48 = 102
    // bytes in all.
    ASSERT_EQ(f.size(), 54u + 16u * 3u);  // 15-byte rows padded to 16
    const std::uint8_t* d = f.data();
    // BITMAPFILEHEADER
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[1], 'M');
    // The size field must equal the whole file, 102 bytes here.
    EXPECT_EQ(LoadU32LE(d + 2), f.size());
    EXPECT_EQ(LoadU16LE(d + 6), 0);
    EXPECT_EQ(LoadU16LE(d + 8), 0);
    EXPECT_EQ(LoadU32LE(d + 10), 54u);
    // BITMAPINFOHEADER
    EXPECT_EQ(LoadU32LE(d + 14), 40u);
    EXPECT_EQ(LoadI32LE(d + 18), 5);
    EXPECT_EQ(LoadI32LE(d + 22), 3);  // positive: bottom-up
    // One plane and 24 bits per pixel; the compression field of 0 below means uncompressed rows.
    EXPECT_EQ(LoadU16LE(d + 26), 1);
    EXPECT_EQ(LoadU16LE(d + 28), 24);
    EXPECT_EQ(LoadU32LE(d + 30), 0u);
    // The image size counts the padded rows only: 16 × 3 = 48.
    EXPECT_EQ(LoadU32LE(d + 34), 48u);
    // 2835 pixels per metre is about 72 dots per inch, on both axes.
    EXPECT_EQ(LoadI32LE(d + 38), 2835);
    EXPECT_EQ(LoadI32LE(d + 42), 2835);
    EXPECT_EQ(LoadU32LE(d + 46), 0u);
    EXPECT_EQ(LoadU32LE(d + 50), 0u);
}

TEST(BmpWriterTest, RowBytesRoundUpToFour) {
    const struct {
        int width;
        std::size_t bytes;
    } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {6, 20}, {7, 24}, {704, 2112}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BmpRowBytes(c.width), c.bytes) << c.width;
}

TEST(BmpWriterTest, PixelsRoundTripBottomUpWithZeroPadding) {
    // Widths 4 to 7 give pixel rows of 12, 15, 18 and 21 bytes, so every padding length from 0 to
    // 3 is exercised.
    for (const int width : {4, 5, 6, 7}) {
        constexpr int kHeight = 4;
        const std::size_t stride = static_cast<std::size_t>(width) * 3 + 5;  // junk after rows
        const std::vector<std::uint8_t> bgr = Gradient(width, kHeight, 5);
        const std::vector<std::uint8_t> f = EncodeBmp24(bgr, width, kHeight, stride);
        const std::size_t row = BmpRowBytes(width);
        // The file holds only tightly padded rows, so the junk past each source row never reaches
        // it.
        ASSERT_EQ(f.size(), 54 + row * kHeight) << width;
        for (int y = 0; y < kHeight; ++y) {
            // Picture row y is file row kHeight - 1 - y.
            const std::uint8_t* fileRow = f.data() + 54 + (kHeight - 1 - y) * row;
            for (int x = 0; x < width; ++x) {
                EXPECT_EQ(fileRow[3 * x + 0], x) << width << " " << x << "," << y;
                EXPECT_EQ(fileRow[3 * x + 1], y) << width << " " << x << "," << y;
                EXPECT_EQ(fileRow[3 * x + 2], 0x80 + x + y) << width << " " << x << "," << y;
            }
            // The source holds 0xEE after each row, so a zero here shows the padding is written by
            // the encoder, not copied from the stride's junk.
            for (std::size_t p = static_cast<std::size_t>(width) * 3; p < row; ++p)
                EXPECT_EQ(fileRow[p], 0) << "padding, width " << width << " row " << y;
        }
    }
}

TEST(BmpWriterTest, RefusesPicturesItCannotDescribe) {
    const std::vector<std::uint8_t> bgr = Gradient(4, 4, 0);
    const struct {
        const char* what;
        int width;
        int height;
        std::size_t stride;
        std::size_t bytes;
    } cases[] = {
        {"zero width", 0, 4, 12, bgr.size()},
        {"negative height", 4, -4, 12, bgr.size()},
        {"zero height", 4, 0, 12, bgr.size()},
        {"stride shorter than a row", 4, 4, 11, bgr.size()},
        {"buffer one byte short", 4, 4, 12, bgr.size() - 1},
        {"buffer too short for the stride", 4, 4, 13, bgr.size()},
        {"side above the limit", kBmpMaxSide + 1, 1, 3 * (kBmpMaxSide + 1), bgr.size()},
    };
    // Each case breaks one rule and must yield an empty vector rather than a partial file.
    for (const auto& c : cases) {
        EXPECT_TRUE(
            EncodeBmp24(std::span(bgr.data(), c.bytes), c.width, c.height, c.stride).empty())
            << c.what;
    }
    // The last row needs only its pixels, not a whole stride.
    const std::vector<std::uint8_t> tight(3 * 13 + 12, 0x40);
    // 3 × 13 + 12 = 51 bytes is the least a 4 × 4 picture with stride 13 needs. The 48-byte
    // gradient above falls short of that and is refused.
    EXPECT_FALSE(EncodeBmp24(tight, 4, 4, 13).empty());
}

TEST(BmpWriterTest, WritesTheEncodedFile) {
    test::TempDir dir;
    const std::vector<std::uint8_t> bgr = Gradient(3, 2, 0);
    const std::string path = (dir / "shot.bmp").string();
    // The existing file is longer than the new one, so the comparison below shows its tail does
    // not survive the write.
    test::WriteFileBytes(path,
                         "old contents that are longer than the new file ..............."
                         "...............................................................");
    // Stride 9 is three tight pixels. The written bytes must equal what the encoder returns for
    // the same input.
    ASSERT_TRUE(WriteBmp24File(path, bgr, 3, 2, 9));
    const std::vector<std::uint8_t> expected = EncodeBmp24(bgr, 3, 2, 9);
    EXPECT_EQ(test::ReadFileBytes(path), std::string(expected.begin(), expected.end()));

    // Writing into a directory that does not exist fails, and so does a picture the encoder
    // refuses, such as width 0.
    EXPECT_FALSE(WriteBmp24File((dir / "missing" / "shot.bmp").string(), bgr, 3, 2, 9));
    EXPECT_FALSE(WriteBmp24File((dir / "bad.bmp").string(), bgr, 0, 2, 9));
}

TEST(BmpWriterTest, FailedWriteLeavesTheOldFileWhole) {
    test::TempDir dir;
    const std::string path = (dir / "shot.bmp").string();
    const std::string old(100, 'o');
    test::WriteFileBytes(path, old);
    const std::vector<std::uint8_t> bgr = Gradient(16, 16, 0);  // 54 + 768 bytes
    // Starts true so that the check below passes only if the write reports failure.
    bool written = true;
    {
        // The disk runs out of room part of the way into the new file.
        const test::FileSizeLimit limit(old.size());
        // Written files are capped at 100 bytes until the block ends. The 822-byte bitmap cannot
        // fit, so the write must fail part way.
        ASSERT_TRUE(limit.ok());
        written = WriteBmp24File(path, bgr, 16, 16, 48);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(test::ReadFileBytes(path), old);
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()),
                                       std::filesystem::directory_iterator());
    // Only the original file remains in the directory, so any partial output must have been
    // removed.
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";
}

}  // namespace
}  // namespace quenmar
