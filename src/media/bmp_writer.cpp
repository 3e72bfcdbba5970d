/*
 * Builds an uncompressed 24-bit BMP in memory and saves it. EncodeBmp24 checks the sides, stride
 * and buffer length, sizes the file from BmpRowBytes, writes both headers little-endian, then
 * copies each source row into its bottom-up place. WriteBmp24File passes those bytes to
 * ReplaceFileAtomically and returns false at once for an empty result.
 */
#include "media/bmp_writer.h"

#include <algorithm>
#include <string_view>

#include "base/byte_order.h"
#include "base/ini_file.h"

namespace quenmar {

namespace {

// Stored little-endian, 0x4D42 puts 0x42 first and 0x4D second, the two signature bytes in file
// order.
constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM"
constexpr std::uint16_t kBitsPerPixel = 24;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB

void StoreI32LE(std::uint8_t* p, std::int32_t v) {
    StoreU32LE(p, static_cast<std::uint32_t>(v));
}

}  // namespace

// Example: width 5 gives 15 pixel bytes, and (15 + 3) / 4 * 4 = 16, so one padding byte. A width
// of zero or less yields 0.
std::size_t BmpRowBytes(int width) {
    if (width <= 0) return 0;
    return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
}

std::vector<std::uint8_t> EncodeBmp24(std::span<const std::uint8_t> bgr, int width, int height,
                                      std::size_t stride) {
    // With both sides at most 16384, a row is at most 49152 bytes and the whole file stays under
    // 2^32, so the 32-bit size fields cannot wrap.
    if (width < 1 || width > kBmpMaxSide || height < 1 || height > kBmpMaxSide) return {};
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * 3;
    if (stride < pixelBytes) return {};
    // The last row needs only its pixel bytes, not a full stride. Example: width 2, height 3,
    // stride 8 needs 8 * 2 + 6 = 22 bytes. height >= 1 is already checked, so height - 1 never
    // goes negative.
    if (bgr.size() < stride * static_cast<std::size_t>(height - 1) + pixelBytes) return {};

    const std::size_t rowBytes = BmpRowBytes(width);
    const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(height);
    // Zero-filled, so row padding and the header fields not written below stay zero.
    std::vector<std::uint8_t> file(kBmpPixelOffset + imageBytes, 0);

    // BITMAPFILEHEADER
    std::uint8_t* f = file.data();
    StoreU16LE(f + 0, kBmpSignature);
    StoreU32LE(f + 2, static_cast<std::uint32_t>(file.size()));
    StoreU16LE(f + 6, 0);
    StoreU16LE(f + 8, 0);
    StoreU32LE(f + 10, static_cast<std::uint32_t>(kBmpPixelOffset));

    // BITMAPINFOHEADER; a positive height means the rows run bottom-up.
    std::uint8_t* i = file.data() + kBmpFileHeaderSize;
    StoreU32LE(i + 0, static_cast<std::uint32_t>(kBmpInfoHeaderSize));
    StoreI32LE(i + 4, width);
    StoreI32LE(i + 8, height);
    StoreU16LE(i + 12, 1);  // planes
    StoreU16LE(i + 14, kBitsPerPixel);
    StoreU32LE(i + 16, kUncompressed);
    StoreU32LE(i + 20, static_cast<std::uint32_t>(imageBytes));
    StoreI32LE(i + 24, kBmpPixelsPerMetre);
    StoreI32LE(i + 28, kBmpPixelsPerMetre);
    StoreU32LE(i + 32, 0);  // colours used: all
    StoreU32LE(i + 36, 0);  // important colours: all

    // Pixel rows, bottom row first; the padding stays zero.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = bgr.data() + static_cast<std::size_t>(y) * stride;
        // Source row y goes to file row height - 1 - y. With height 3, the top row (y = 0) becomes
        // the last row in the file.
        std::uint8_t* dst =
            file.data() + kBmpPixelOffset + static_cast<std::size_t>(height - 1 - y) * rowBytes;
        std::copy(src, src + pixelBytes, dst);
    }
    return file;
}

bool WriteBmp24File(const std::string& path, std::span<const std::uint8_t> bgr, int width,
                    int height, std::size_t stride) {
    const std::vector<std::uint8_t> file = EncodeBmp24(bgr, width, height, stride);
    // A valid picture always holds at least the 54 header bytes, so an empty vector can only mean
    // EncodeBmp24 refused the input.
    if (file.empty()) return false;
    return ReplaceFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

}  // namespace quenmar
