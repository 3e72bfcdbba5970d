#pragma once

// Uncompressed 24-bit Windows bitmaps (BMP): a BITMAPFILEHEADER, a BITMAPINFOHEADER and the
// pixel rows, bottom row first, each row B, G, R per pixel and padded with zero bytes to a
// multiple of 4. Every header field is written at its offset, little-endian.
//
// Pure functions over caller-owned memory (WriteBmp24File also writes the file); callable from
// any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr std::size_t kBmpFileHeaderSize = 14;
inline constexpr std::size_t kBmpInfoHeaderSize = 40;
inline constexpr std::size_t kBmpPixelOffset = kBmpFileHeaderSize + kBmpInfoHeaderSize;
// 72 dots per inch, in pixels per metre: what most programs write and expect.
inline constexpr std::int32_t kBmpPixelsPerMetre = 2835;
// The largest side accepted; it keeps every size field far from overflowing.
inline constexpr int kBmpMaxSide = 16384;

// Bytes of one pixel row in the file: 3 * width rounded up to a multiple of 4.
std::size_t BmpRowBytes(int width);

// The whole file for a picture of `width` x `height` pixels given as rows of B, G, R bytes,
// top row first, `stride` bytes from one row's start to the next. Empty when a side is not
// 1..kBmpMaxSide, `stride` is shorter than a row, or `bgr` is too short for the picture.
std::vector<std::uint8_t> EncodeBmp24(std::span<const std::uint8_t> bgr, int width, int height,
                                      std::size_t stride);

// Writes EncodeBmp24's bytes to `path` through ReplaceFileAtomically: a new temporary file in
// the same directory, renamed over the old file once complete. A symbolic link at `path` is
// replaced, not followed; a missing directory is not created. False when the picture is
// invalid or the file cannot be written completely; the old file is then untouched.
bool WriteBmp24File(const std::string& path, std::span<const std::uint8_t> bgr, int width,
                    int height, std::size_t stride);

}  // namespace quenmar
