#pragma once

// Windows bitmaps (BMP) from outside: a picture the operator picks in a file dialog may be any
// bytes at all, so every header field is checked against the file and the limits before it is
// used, and a file is either read whole or refused, never half drawn.
//
// Read: a 14-byte file header ("BM", pixel data offset at 10) and an info header of 12 bytes
// (BITMAPCOREHEADER: 16-bit sides, 3-byte palette entries), 40, 52, 56, 108 or 124 bytes
// (4-byte palette entries). Pixels of 1, 4 or 8 bits index the palette (a colour count of 0
// means 2^bits; an index past the palette's end draws black); 16 bits are 5-5-5 unless
// BI_BITFIELDS masks say otherwise; 24 bits are B, G, R; 32 bits are B, G, R, unused, or
// follow BI_BITFIELDS masks (from a 52-byte or larger header, or the 12 bytes after a 40-byte
// one). Rows run bottom-up for a positive height, top-down for a negative one, and are padded
// to 4 bytes (the last row's padding may be missing). RLE8 and RLE4 pictures are decoded
// (bottom-up only, as Windows defines them); pixels their codes skip stay black, pixels past
// the right edge are dropped, and their data must end with the end-of-picture code or reach
// the top row. Alpha is ignored.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenmar {

struct BmpLimits {
    std::uint64_t maxFileBytes = 64u << 20;
    int maxSide = 8192;
    std::uint64_t maxPixels = 4096ull * 4096ull;
};

struct BmpPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;  // rows top first, 3 * width bytes each (B, G, R), no padding
};

// The picture in a whole BMP file's bytes, or nothing with a short reason in `why` ("not a BMP
// file", "unsupported compression 4", "picture too large", "truncated pixel data", ...).
std::optional<BmpPicture> DecodeBmp(std::span<const std::uint8_t> file,
                                    const BmpLimits& limits = {}, std::string* why = nullptr);

// Reads and decodes the file at `path`: regular files only (a link to one is fine), at most
// limits.maxFileBytes. Opened without blocking, so a FIFO or device there is refused at once.
// A refusal is logged with its reason.
std::optional<BmpPicture> ReadBmpFile(const std::string& path, const BmpLimits& limits = {},
                                      std::string* why = nullptr);

}  // namespace quenmar
