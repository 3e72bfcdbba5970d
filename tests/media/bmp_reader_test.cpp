// The bitmap reader: every pixel layout it takes, both row orders, RLE, and the refusal of
// files that lie about themselves, in memory and from the disk.

#include "media/bmp_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "media/bmp_writer.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Colour = std::array<std::uint8_t, 3>;  // B, G, R

// Expected wherever the reader has no colour to give: an index beyond the palette, a 16-bit pixel
// whose set bits fall outside every mask, and pixels an RLE stream never draws.
constexpr Colour kBlack{0, 0, 0};

// A bitmap file laid out field by field. Masks go into the header when it has room for them
// (52 bytes and more), else right after a 40-byte header; the palette follows, then `pixels`
// as they stand in the file.
struct BmpFields {
    std::uint32_t headerBytes = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    // Stored at header offset 32. With 0, the reader is expected to take the full 2^bits palette
    // from the file.
    std::uint32_t coloursUsed = 0;
    // With a 40-byte header these are written after the header and push the palette and pixels
    // back by 4 bytes each. With a larger header they sit inside it. A 12-byte header never gets
    // them.
    std::vector<std::uint32_t> masks = {};  // red, green, blue
    std::vector<Colour> palette = {};
    Bytes pixels = {};
};

// Writes the 14-byte file header (signature, total size at 2, pixel offset at 10) and then the
// info header at 14, with no checks of its own, so tests can also build files that lie. For the
// 4x4 24-bit file from Valid, the pixels start at 14 + 40 = 54 and the file is 54 + 48 = 102
// bytes.
Bytes Build(const BmpFields& b) {
    // A 12-byte core header has 16-bit width and height and 3-byte B,G,R palette entries. Other
    // headers get 32-bit fields and 4-byte entries.
    const bool core = b.headerBytes == 12;
    const std::size_t entryBytes = core ? 3 : 4;
    const bool masksAfter = b.headerBytes == 40 && !b.masks.empty();
    // For 16 bits with three masks after a 40-byte header, the palette (and here also the pixels)
    // start at 14 + 40 + 12 = 66.
    const std::size_t paletteAt = 14 + b.headerBytes + (masksAfter ? 4 * b.masks.size() : 0);
    const std::size_t pixelsAt = paletteAt + entryBytes * b.palette.size();
    // Zero-filling leaves the reserved bytes, resolutions, important-colour count and each palette
    // entry's fourth byte at zero.
    Bytes f(pixelsAt + b.pixels.size(), 0);
    f[0] = 'B';
    f[1] = 'M';
    StoreU32LE(&f[2], static_cast<std::uint32_t>(f.size()));
    StoreU32LE(&f[10], static_cast<std::uint32_t>(pixelsAt));
    std::uint8_t* h = &f[14];
    StoreU32LE(h, b.headerBytes);
    if (core) {
        StoreU16LE(h + 4, static_cast<std::uint16_t>(b.width));
        StoreU16LE(h + 6, static_cast<std::uint16_t>(b.height));
        StoreU16LE(h + 8, 1);
        StoreU16LE(h + 10, b.bits);
    } else {
        StoreU32LE(h + 4, static_cast<std::uint32_t>(b.width));
        // A negative height, used for top-down pictures, is stored as its two's-complement bit
        // pattern.
        StoreU32LE(h + 8, static_cast<std::uint32_t>(b.height));
        StoreU16LE(h + 12, 1);
        StoreU16LE(h + 14, b.bits);
        StoreU32LE(h + 16, b.compression);
        // The image-size field gets the byte count of `pixels` as given. For RLE that is the coded
        // length.
        StoreU32LE(h + 20, static_cast<std::uint32_t>(b.pixels.size()));
        StoreU32LE(h + 32, b.coloursUsed);
        // Both choices point at file offset 54. The only difference is whether the 12 mask bytes
        // count as part of headerBytes or come before the palette.
        std::uint8_t* m = masksAfter ? &f[14 + 40] : h + 40;
        for (std::size_t i = 0; i < b.masks.size(); ++i)
            StoreU32LE(m + 4 * i, b.masks[i]);
    }
    for (std::size_t i = 0; i < b.palette.size(); ++i) {
        std::copy(b.palette[i].begin(), b.palette[i].end(), &f[paletteAt + entryBytes * i]);
    }
    // Copied verbatim, so callers supply rows already padded (PaddedRows) or raw RLE codes.
    std::copy(b.pixels.begin(), b.pixels.end(), f.begin() + static_cast<std::ptrdiff_t>(pixelsAt));
    return f;
}

// Rows as they stand in the file, each padded with zeros to a multiple of 4 bytes.
Bytes PaddedRows(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        // Every earlier row already ends on a multiple of 4, so rounding the running total pads
        // only this row. A 6-byte row becomes 8.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// Palette indexes packed into one row, leftmost pixel in the top bits.
Bytes PackIndexes(const std::vector<unsigned>& indexes, int bits) {
    // 11 indexes take 2 bytes at 1 bit, 6 bytes at 4 bits and 11 bytes at 8 bits.
    Bytes row((indexes.size() * bits + 7) / 8, 0);
    for (std::size_t x = 0; x < indexes.size(); ++x) {
        const std::size_t bit = x * bits;
        // The shift puts pixel x in its slot counted from the top of its byte. At 4 bits, x = 0
        // shifts by 4 and x = 1 by 0. The index is not masked, so it must fit in `bits`.
        row[bit / 8] |= static_cast<std::uint8_t>(indexes[x] << (8 - bits - bit % 8));
    }
    return row;
}

// Low byte first, the order in which 16-bit pixels stand in the file.
Bytes Le16(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (const std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Each value as four little-endian bytes, for writing 32-bit pixels.
Bytes Le32(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (const std::uint32_t v : values) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return out;
}

// The picture's pixels, top row first.
std::vector<Colour> Pixels(const BmpPicture& p) {
    std::vector<Colour> out;
    // Stops at the last whole B,G,R triple.
    for (std::size_t i = 0; i + 2 < p.bgr.size(); i += 3)
        out.push_back({p.bgr[i], p.bgr[i + 1], p.bgr[i + 2]});
    return out;
}

// Decodes with default limits. On failure it records why and returns an empty picture, so the
// calling test fails without touching an absent value.
BmpPicture Decoded(const Bytes& file) {
    std::string why;
    const std::optional<BmpPicture> p = DecodeBmp(file, {}, &why);
    EXPECT_TRUE(p.has_value()) << why;
    if (!p) return {};
    // Checks that the output rows carry no padding: exactly 3 bytes for each pixel.
    EXPECT_EQ(p->bgr.size(), static_cast<std::size_t>(p->width) * p->height * 3);
    return *p;
}

// B = 7x, G = 11y, R = 0x80 + x + y: every pixel differs from its neighbours.
std::vector<std::uint8_t> Gradient(int width, int height) {
    std::vector<std::uint8_t> bgr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bgr.push_back(static_cast<std::uint8_t>(7 * x));
            bgr.push_back(static_cast<std::uint8_t>(11 * y));
            bgr.push_back(static_cast<std::uint8_t>(0x80 + x + y));
        }
    }
    return bgr;
}

// Width times 3 gives file rows that need 3, 2, 1 and 0 padding bytes for widths 1 to 4. Widths 5,
// 7 and 13 repeat those remainders at greater lengths.
TEST(BmpReaderTest, ReadsWhatTheWriterWrites) {
    for (const int width : {1, 2, 3, 4, 5, 7, 13}) {
        const int height = 3;
        const std::vector<std::uint8_t> bgr = Gradient(width, height);
        // The row stride passed is width * 3, because Gradient makes rows with no gaps.
        const BmpPicture p =
            Decoded(EncodeBmp24(bgr, width, height, static_cast<std::size_t>(width) * 3));
        EXPECT_EQ(p.width, width);
        EXPECT_EQ(p.height, height);
        EXPECT_EQ(p.bgr, bgr) << "width " << width;
    }
}

TEST(BmpReaderTest, RowOrderFollowsTheSignOfTheHeight) {
    // File rows: first {1,2,3}, then {4,5,6}; a 2x2 picture needing 2 padding bytes a row.
    const Bytes pixels = PaddedRows({{1, 2, 3, 1, 2, 3}, {4, 5, 6, 4, 5, 6}});
    // With a positive height the first file row is the bottom of the picture, so {4,5,6} comes out
    // on top.
    const BmpPicture bottomUp = Decoded(Build({.width = 2, .height = 2, .pixels = pixels}));
    const BmpPicture topDown = Decoded(Build({.width = 2, .height = -2, .pixels = pixels}));
    // The reported height is positive even when the file stores -2.
    EXPECT_EQ(topDown.height, 2);
    EXPECT_EQ(Pixels(bottomUp), (std::vector<Colour>{{4, 5, 6}, {4, 5, 6}, {1, 2, 3}, {1, 2, 3}}));
    EXPECT_EQ(Pixels(topDown), (std::vector<Colour>{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}}));
}

TEST(BmpReaderTest, PaletteIndexesOfEveryWidth) {
    const std::vector<Colour> palette = {
        {10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}, {130, 140, 150}};
    struct Case {
        int bits;
        std::uint32_t coloursUsed;  // 0: the whole 2^bits palette is in the file
        std::size_t entries;
    };
    // The third number is how many entries Build writes. The cases with coloursUsed 0 therefore
    // write the full 2, 16 or 256, while the cases with 2 and 5 check a palette shorter than the
    // bits allow.
    const Case cases[] = {{1, 0, 2}, {1, 2, 2}, {4, 5, 5}, {4, 0, 16}, {8, 5, 5}, {8, 0, 256}};
    constexpr int kWidth = 11;  // rows of 1-bit pixels span two bytes, of 4-bit ones six
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.entries << " colours");
        // Entries past the fifth are filler and are never indexed, because every index is below
        // `used`.
        std::vector<Colour> filePalette(c.entries, Colour{1, 1, 1});
        std::copy_n(palette.begin(), std::min(c.entries, palette.size()), filePalette.begin());
        // At 1 bit only indexes 0 and 1 exist, so `used` is 2. Otherwise it is 5.
        const unsigned used = static_cast<unsigned>(std::min<std::size_t>(c.entries, 5));
        std::vector<std::vector<unsigned>> rows(2);  // file order: bottom row first
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < kWidth; ++x)
                rows[y].push_back(static_cast<unsigned>(x + 3 * y) % used);
        }
        const Bytes file = Build(
            {.width = kWidth,
             .height = 2,
             .bits = static_cast<std::uint16_t>(c.bits),
             .coloursUsed = c.coloursUsed,
             .palette = filePalette,
             .pixels = PaddedRows({PackIndexes(rows[0], c.bits), PackIndexes(rows[1], c.bits)})});
        const std::vector<Colour> got = Pixels(Decoded(file));
        ASSERT_EQ(got.size(), 2u * kWidth);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // File row 0 is the bottom row, which comes second in top-first output: hence 1 -
                // y.
                EXPECT_EQ(got[(1 - y) * kWidth + x], palette[rows[y][x]]) << x << "," << y;
            }
        }
    }
}

TEST(BmpReaderTest, IndexPastThePaletteIsBlack) {
    // The single byte 0x1F holds index 1 in its high nibble, which gives {4,5,6}. Its low nibble
    // is index 15, past the two-colour palette.
    const Bytes file = Build({.width = 2,
                              .height = 1,
                              .bits = 4,
                              .coloursUsed = 2,
                              .palette = {{1, 2, 3}, {4, 5, 6}},
                              .pixels = PaddedRows({{0x1F}})});
    EXPECT_EQ(Pixels(Decoded(file)), (std::vector<Colour>{{4, 5, 6}, kBlack}));
}

TEST(BmpReaderTest, SixteenAndThirtyTwoBitLayouts) {
    struct Case {
        const char* what;
        BmpFields fields;
        std::vector<Colour> expected;
    };
    // Fields are scaled to 0..255, so a full field gives 255. A 5-bit 16 gives 132 and a 6-bit 32
    // gives 130. In the 10-bit case the red field 0x201 gives 128 and the 4s in green and blue
    // give 1. Bits outside every mask are ignored: 0x8000 under 5-5-5 masks, and the AA and FF top
    // bytes in the 32-bit cases.
    const Case cases[] = {
        {"16 bits, 5-5-5 without masks",
         {.bits = 16, .pixels = PaddedRows({Le16({0x7C00, 0x03E0, 0x001F, 0x4210})})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {132, 132, 132}}},
        {"16 bits, 5-5-5 masks after the header",
         {.bits = 16,
          .compression = 3,
          .masks = {0x7C00, 0x03E0, 0x001F},
          .pixels = PaddedRows({Le16({0x7C00, 0x03E0, 0x001F, 0x8000})})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, kBlack}},
        {"16 bits, 5-6-5 masks after the header",
         {.bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = PaddedRows({Le16({0xF800, 0x07E0, 0x001F, 0x8410})})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {132, 130, 132}}},
        {"16 bits, 5-6-5 masks in a V4 header",
         {.headerBytes = 108,
          .bits = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = PaddedRows({Le16({0xF800, 0x07E0, 0x001F, 0xFFFF})})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}},
        {"32 bits, B G R unused",
         {.bits = 32, .pixels = Le32({0xAA00'00FF, 0x0000'FF00, 0x00FF'0000, 0x0012'3456})},
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x56, 0x34, 0x12}}},
        {"32 bits, R G B masks after the header",
         {.bits = 32,
          .compression = 3,
          .masks = {0x0000'00FF, 0x0000'FF00, 0x00FF'0000},
          .pixels = Le32({0xFF00'00FF, 0x0000'FF00, 0x00FF'0000, 0x0012'3456})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0x12, 0x34, 0x56}}},
        {"32 bits, 10-bit masks in a V5 header",
         {.headerBytes = 124,
          .bits = 32,
          .compression = 3,
          .masks = {0x3FF0'0000, 0x000F'FC00, 0x0000'03FF},
          .pixels = Le32({0x3FF0'0000, 0x000F'FC00, 0x0000'03FF, 0x2010'1004})},
         {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {1, 1, 128}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpFields fields = c.fields;
        // Each case has four pixels. At height 1 that makes 8- or 16-byte rows, which need no
        // padding.
        fields.width = 4;
        EXPECT_EQ(Pixels(Decoded(Build(fields))), c.expected);
    }
}

TEST(BmpReaderTest, CoreHeaderWithThreeBytePaletteEntries) {
    const Bytes eightBit = Build({.headerBytes = 12,
                                  .width = 3,
                                  .height = 2,
                                  .bits = 8,
                                  .palette = std::vector<Colour>(256, Colour{9, 9, 9}),
                                  .pixels = PaddedRows({{0, 1, 2}, {2, 1, 0}})});
    // Give the first three entries colours of their own, 3 bytes each after the 26-byte headers.
    Bytes file = eightBit;
    // The palette starts right after the 14 + 12 header bytes, so entries 0, 1 and 2 become
    // {10,11,12}, {13,14,15} and {16,17,18}. The top row {2,1,0} is printed first.
    for (std::uint8_t i = 0; i < 9; ++i)
        file[26 + i] = static_cast<std::uint8_t>(10 + i);
    EXPECT_EQ(
        Pixels(Decoded(file)),
        (std::vector<Colour>{
            {16, 17, 18}, {13, 14, 15}, {10, 11, 12}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}));

    // 24 bits with a core header and no palette. Each 3-byte row is padded to 4.
    const Bytes rgb = Build(
        {.headerBytes = 12, .width = 1, .height = 2, .pixels = PaddedRows({{1, 2, 3}, {4, 5, 6}})});
    EXPECT_EQ(Pixels(Decoded(rgb)), (std::vector<Colour>{{4, 5, 6}, {1, 2, 3}}));
}

TEST(BmpReaderTest, RunLengthEncodedPictures) {
    const std::vector<Colour> palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    const Colour c0 = palette[0], c1 = palette[1], c2 = palette[2], c3 = palette[3];
    // RLE8, 4x3, file rows bottom first:
    //   row 0: three of index 1, end of row (the fourth pixel is never drawn)
    //   row 1: indexes 2 3 1 literally (padded to 4 bytes), one of index 2, end of row
    //   row 2: move 2 right, two of index 3, end of picture
    const Bytes rle8 = {3, 1, 0, 0, 0, 3, 2, 3, 1, 0, 1, 2, 0, 0, 0, 2, 2, 0, 2, 3, 0, 1};
    EXPECT_EQ(Pixels(Decoded(Build({.width = 4,
                                    .height = 3,
                                    .bits = 8,
                                    .compression = 1,
                                    .coloursUsed = 4,
                                    .palette = palette,
                                    .pixels = rle8}))),
              (std::vector<Colour>{kBlack, kBlack, c3, c3,  // top row
                                   c2, c3, c1, c2,          //
                                   c1, c1, c1, kBlack}));

    // RLE4, 5x2: five pixels alternating indexes 1 and 2, end of row; indexes 3 0 2 literally
    // (two bytes), end of picture.
    const Bytes rle4 = {5, 0x12, 0, 0, 0, 3, 0x30, 0x20, 0, 1};
    // The RLE4 run byte 0x12 alternates indexes 1 and 2 over five pixels. The three literal
    // nibbles fill two bytes, and the two pixels after them in the top row stay black.
    EXPECT_EQ(Pixels(Decoded(Build({.width = 5,
                                    .height = 2,
                                    .bits = 4,
                                    .compression = 2,
                                    .coloursUsed = 4,
                                    .palette = palette,
                                    .pixels = rle4}))),
              (std::vector<Colour>{c3, c0, c2, kBlack, kBlack,  //
                                   c1, c2, c1, c2, c1}));
}

// A valid 24-bit 4x4 picture (12-byte rows, no padding) to break in one place.
Bytes Valid() {
    // Offsets used in RefusesMalformedFiles: width at 18, height at 22, bit count at 28,
    // compression at 30, colours used at 46, pixel offset at 10, file size 102.
    return Build({.width = 4, .height = 4, .pixels = Bytes(48, 0x55)});
}

// Takes the file by value, so each case patches its own copy of `valid`.
Bytes With(Bytes f, std::size_t offset, std::uint32_t value) {
    StoreU32LE(&f[offset], value);
    return f;
}

Bytes With16(Bytes f, std::size_t offset, std::uint16_t value) {
    StoreU16LE(&f[offset], value);
    return f;
}

Bytes Cut(Bytes f, std::size_t size) {
    f.resize(size);
    return f;
}

// One palette entry and 4-pixel rows. A negative height asks for a top-down RLE picture.
Bytes Rle8(const Bytes& codes, std::int32_t height = 2) {
    return Build({.width = 4,
                  .height = height,
                  .bits = 8,
                  .compression = 1,
                  .coloursUsed = 1,
                  .palette = {{1, 2, 3}},
                  .pixels = codes});
}

TEST(BmpReaderTest, RefusesMalformedFiles) {
    constexpr std::size_t kWidthAt = 18, kHeightAt = 22, kBitsAt = 28, kCompressionAt = 30;
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;  // part of the reason given
        BmpLimits limits = {};
    };
    const Bytes valid = Valid();
    // 200 four-byte entries put the pixels at 14 + 40 + 800 = 854. Cutting at 14 + 40 + 600 keeps
    // only 150 of them.
    const Bytes eightBit = Build({.width = 4,
                                  .height = 1,
                                  .bits = 8,
                                  .coloursUsed = 200,
                                  .palette = std::vector<Colour>(200),
                                  .pixels = Bytes(4, 0)});
    // Numbers behind the cases: 54 + 49 = 103 passes the 102-byte end, and 20 falls inside the 54
    // header bytes. The valid file has 16 pixels over a limit of 15, and 102 bytes over a limit of
    // 101. 257 colours is more than 8 bits index. A cut at 60 splits the masks at 54..65. 0x0360
    // has a hole in its set bits. Five rows need 60 bytes where there are 48. The RLE streams lack
    // an end-of-picture code, or stop inside a run, a move or a 4-byte literal.
    const Case cases[] = {
        {"empty", {}, "not a BMP file"},
        {"other signature", With16(valid, 0, 0x4D58), "not a BMP file"},
        {"file header cut", Cut(valid, 12), "truncated header"},
        {"info header cut", Cut(valid, 30), "truncated header"},
        {"unknown header size", With(valid, 14, 64), "unsupported header size 64"},
        {"huge header size", With(valid, 14, 0xFFFFFFFF), "unsupported header size"},
        {"pixel offset beyond the end", With(valid, 10, 54 + 49), "beyond the end"},
        {"pixel offset far beyond the end", With(valid, 10, 0xFFFFFFF0), "beyond the end"},
        {"pixel offset inside the header", With(valid, 10, 20), "inside the header"},
        {"zero width", With(valid, kWidthAt, 0), "bad width"},
        {"negative width", With(valid, kWidthAt, static_cast<std::uint32_t>(-4)), "bad width"},
        {"zero height", With(valid, kHeightAt, 0), "bad height"},
        {"height INT32_MIN", With(valid, kHeightAt, 0x8000'0000u), "bad height"},
        {"side over the limit", valid, "picture too large", {.maxSide = 3}},
        {"pixels over the limit", valid, "picture too large", {.maxPixels = 15}},
        {"huge sides", With(With(valid, kWidthAt, 0x7FFF'FFFF), kHeightAt, 0x7FFF'FFFF),
         "picture too large"},
        {"file over the limit", valid, "file too large", {.maxFileBytes = 101}},
        {"bit count 7", With16(valid, kBitsAt, 7), "unsupported bit count 7"},
        {"bit count 0", With16(valid, kBitsAt, 0), "unsupported bit count 0"},
        {"palette count larger than the file", Cut(eightBit, 14 + 40 + 4 * 150),
         "truncated palette"},
        {"palette count larger than the bits allow", With(eightBit, 46, 257), "bad palette size"},
        {"JPEG compression", With(valid, kCompressionAt, 4), "unsupported compression 4"},
        {"unknown compression", With(valid, kCompressionAt, 0x1234), "unsupported compression"},
        {"RLE8 with 24 bits", With(valid, kCompressionAt, 1), "compression 1 with 24 bits"},
        {"bit fields with 24 bits", With(valid, kCompressionAt, 3), "bit fields with 24 bits"},
        {"masks after the header cut",
         Cut(Build({.bits = 16, .compression = 3, .masks = {1, 2, 4}, .pixels = Bytes(4, 0)}), 60),
         "truncated header"},
        {"mask with a gap",
         Build({.bits = 16,
                .compression = 3,
                .masks = {0x7C00, 0x0360, 0x001F},
                .pixels = Bytes(4, 0)}),
         "bad colour masks"},
        {"16-bit mask wider than the pixel",
         Build({.bits = 16,
                .compression = 3,
                .masks = {0x1F0000, 0x03E0, 0x001F},
                .pixels = Bytes(4, 0)}),
         "bad colour masks"},
        {"last row cut", Cut(valid, valid.size() - 1), "truncated pixel data"},
        {"rows for a taller picture", With(valid, kHeightAt, 5), "truncated pixel data"},
        {"RLE without an end", Rle8({4, 0, 0, 0, 4, 0}), "truncated pixel data"},
        {"RLE code cut", Rle8({4, 0, 0}), "truncated pixel data"},
        {"RLE move cut", Rle8({0, 2, 1}), "truncated pixel data"},
        {"RLE literal run past the end", Rle8({0, 4, 0, 0}), "truncated pixel data"},
        {"top-down RLE", Rle8({0, 1}, -2), "top-down RLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        // Only a part of the reason is matched, so the text can say more, such as the offending
        // value.
        EXPECT_FALSE(DecodeBmp(c.file, c.limits, &why).has_value());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The unbroken files are read, so each case fails for its own reason.
    EXPECT_TRUE(DecodeBmp(valid).has_value());
    EXPECT_TRUE(DecodeBmp(eightBit).has_value());
    // A run of four index-0 pixels, end of row, another run of four, then end of picture (0, 1).
    // This is the same stream as "RLE without an end" plus its terminator.
    EXPECT_TRUE(DecodeBmp(Rle8({4, 0, 0, 0, 4, 0, 0, 1})).has_value());
}

TEST(BmpReaderTest, ReadsRegularFilesAndLinksToThem) {
    test::TempDir dir;
    const std::vector<std::uint8_t> bgr = Gradient(5, 2);
    const fs::path file = dir / "plan.bmp";
    // A 5x2 picture from gap-free rows of 15 bytes.
    ASSERT_TRUE(WriteBmp24File(file.string(), bgr, 5, 2, 15));
    // Reading through the link must give the same picture, so following symlinks is part of the
    // contract.
    fs::create_symlink(file, dir / "link.bmp");
    for (const fs::path& path : {file, dir / "link.bmp"}) {
        std::string why;
        const std::optional<BmpPicture> p = ReadBmpFile(path.string(), {}, &why);
        ASSERT_TRUE(p.has_value()) << path << ": " << why;
        EXPECT_EQ(p->width, 5);
        EXPECT_EQ(p->height, 2);
        EXPECT_EQ(p->bgr, bgr);
    }
}

TEST(BmpReaderTest, ReadFileRefusesWhatIsNoSmallRegularFile) {
    test::TempDir dir;
    const std::vector<std::uint8_t> bgr = Gradient(8, 8);
    // 54 header bytes plus 8 rows of 24 bytes make 246. A limit of 245 refuses the file, and 246
    // at the end accepts it, so the limit is inclusive.
    ASSERT_TRUE(WriteBmp24File((dir / "big.bmp").string(), bgr, 8, 8, 24));  // 54 + 192 bytes
    fs::create_directory(dir / "folder.bmp");
    // A FIFO is neither a directory nor a regular file, and it exists without any writer attached.
    ASSERT_EQ(::mkfifo((dir / "pipe.bmp").c_str(), 0600), 0);
    // Short text fails on its first two bytes, not on its size.
    test::WriteFileBytes(dir / "text.bmp", "not a picture");
    struct Case {
        const char* name;
        const char* reason;
        BmpLimits limits = {};
    };
    const Case cases[] = {
        {"missing.bmp", "cannot open"},
        {"folder.bmp", "not a regular file"},
        // With no writer, a blocking open would never return.
        {"pipe.bmp", "not a regular file"},
        {"big.bmp", "file too large", {.maxFileBytes = 245}},
        {"text.bmp", "not a BMP file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(ReadBmpFile((dir / c.name).string(), c.limits, &why).has_value());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // Exactly at the byte limit, the same file is read.
    EXPECT_TRUE(ReadBmpFile((dir / "big.bmp").string(), {.maxFileBytes = 246}).has_value());
}

}  // namespace
}  // namespace quenmar
