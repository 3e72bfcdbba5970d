/*
 * Decodes a BMP file held in memory into a top-down picture of 3 bytes per pixel in B, G, R order.
 * A Decoder first reads and checks every header field against the file's size and the caller's
 * BmpLimits, keeping the result in a Layout; Run then hands that Layout to the RLE decoder or the
 * row decoder. Any refusal stores its reason through the optional `why` pointer and yields no
 * picture. ReadBmpFile reads a regular file capped at maxFileBytes, decodes it and logs any reason
 * it gives up.
 */
#include "media/bmp_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/byte_order.h"
#include "base/file_io.h"
#include "base/log.h"

namespace quenmar {
namespace {

// The file header is 14 bytes; the info header's own 4-byte size field follows it at offset 14.
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;

// Where the fields sit in the file header and in the info headers (from the info header's
// start).
constexpr std::size_t kPixelOffsetAt = 10;
constexpr std::size_t kHeaderSizeAt = 14;
constexpr std::size_t kCoreWidthAt = 4;  // 16-bit sides in BITMAPCOREHEADER
constexpr std::size_t kCoreHeightAt = 6;
constexpr std::size_t kCoreBitsAt = 10;
constexpr std::size_t kWidthAt = 4;  // 32-bit signed sides in the larger headers
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kBitsAt = 14;
constexpr std::size_t kCompressionAt = 16;
constexpr std::size_t kColoursUsedAt = 32;
// Only headers larger than the 40-byte one carry the masks inside themselves.
constexpr std::size_t kMasksAt = 40;  // red, green, blue in 52-byte and larger headers

// The compression values this decoder accepts; ReadHeaders refuses any other value.
enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

using Colour = std::array<std::uint8_t, 3>;  // B, G, R

// The accepted header sizes are the core header (12), the info header (40), its 52- and 56-byte
// extensions, and the V4 (108) and V5 (124) headers.
bool IsKnownHeaderSize(std::uint32_t bytes) {
    switch (bytes) {
        case 12:
        case 40:
        case 52:
        case 56:
        case 108:
        case 124:
            return true;
        default:
            return false;
    }
}

// One colour of a bit-field pixel: where its bits sit and how many there are.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
};

// False for a mask whose bits are not one contiguous run.
bool MakeChannel(std::uint32_t mask, Channel* channel) {
    *channel = {};
    // A zero mask gives an empty channel, which Expand turns into 0.
    if (mask == 0) return true;
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    // A run of ones, 2^k - 1, has no bit in common with run + 1. For mask 0x03E0: shift 5, run
    // 0x1F, and 0x1F & 0x20 = 0, so it is accepted. For mask 0x5: run 0x5, and 0x5 & 0x6 = 4, so
    // it is refused.
    if ((run & (run + 1)) != 0) return false;
    *channel = {mask, shift, std::popcount(run)};
    return true;
}

// The channel's value scaled to 8 bits: wider fields keep their top bits, narrower ones are
// stretched so that their largest value is 255.
std::uint8_t Expand(std::uint32_t pixel, const Channel& c) {
    if (c.bits == 0) return 0;
    const std::uint32_t v = (pixel & c.mask) >> c.shift;
    // A 10-bit field keeps v >> 2.
    if (c.bits >= 8) return static_cast<std::uint8_t>(v >> (c.bits - 8));
    const std::uint32_t max = (1u << c.bits) - 1;
    // Rounded scaling of a 5-bit field (max 31): 31 gives (7905 + 15) / 31 = 255, and 16 gives
    // (4080 + 15) / 31 = 132.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// What the headers say, every field checked.
struct Layout {
    // After ReadHeaders, width and rows are both positive and within the limits.
    std::int64_t width = 0;
    std::int64_t rows = 0;
    // Set from a negative height in the file; the rows are then stored top row first.
    bool topDown = false;
    std::uint32_t bits = 0;
    std::uint32_t compression = kRgb;
    std::uint64_t pixelOffset = 0;
    std::vector<Colour> palette;
    // Used only for 16- and 32-bit pixels.
    std::array<Channel, 3> channels{};  // red, green, blue
};

class Decoder {
  public:
    Decoder(std::span<const std::uint8_t> file, const BmpLimits& limits, std::string* why)
        : file_(file), limits_(limits), why_(why) {}

    std::optional<BmpPicture> Run() {
        if (!ReadHeaders()) return std::nullopt;
        if (layout_.compression == kRle8 || layout_.compression == kRle4) return DecodeRle();
        return DecodeRows();
    }

  private:
    // Returns false so that callers can write `return Refuse(...)`; the reason is dropped when
    // `why` is null.
    bool Refuse(std::string reason) {
        if (why_ != nullptr) *why_ = std::move(reason);
        return false;
    }

    std::uint64_t size() const { return file_.size(); }
    // Does no bounds check; every caller checks the offset against size() first.
    const std::uint8_t* at(std::uint64_t offset) const { return file_.data() + offset; }

    bool ReadHeaders();
    bool ReadMasks(std::uint32_t headerBytes, std::uint64_t* tableAt);
    bool ReadPalette(std::uint32_t coloursUsed, std::uint64_t entryBytes, std::uint64_t tableAt);
    BmpPicture Blank() const;
    Colour PaletteColour(unsigned index) const;
    std::optional<BmpPicture> DecodeRows();
    std::optional<BmpPicture> DecodeRle();

    std::span<const std::uint8_t> file_;
    const BmpLimits& limits_;
    std::string* why_;
    Layout layout_;
};

bool Decoder::ReadHeaders() {
    if (size() < 2 || file_[0] != 'B' || file_[1] != 'M') return Refuse("not a BMP file");
    // The limit is checked before any field is read.
    if (size() > limits_.maxFileBytes) return Refuse("file too large");
    if (size() < kFileHeaderBytes + 4) return Refuse("truncated header");
    Layout& l = layout_;
    l.pixelOffset = LoadU32LE(at(kPixelOffsetAt));
    const std::uint32_t headerBytes = LoadU32LE(at(kHeaderSizeAt));
    if (!IsKnownHeaderSize(headerBytes)) {
        return Refuse("unsupported header size " + std::to_string(headerBytes));
    }
    // The whole info header must lie in the file before any of its fields is read.
    if (kFileHeaderBytes + headerBytes > size()) return Refuse("truncated header");

    const std::uint8_t* h = at(kFileHeaderBytes);
    std::uint32_t coloursUsed = 0;
    std::uint64_t entryBytes = 4;
    if (headerBytes == kCoreHeaderBytes) {
        // Core header sides are unsigned 16-bit values, so a core picture is never top-down.
        l.width = LoadU16LE(h + kCoreWidthAt);
        l.rows = LoadU16LE(h + kCoreHeightAt);
        l.bits = LoadU16LE(h + kCoreBitsAt);
        entryBytes = 3;
    } else {
        // Reading through int32 keeps the sign, so a negative height can be seen.
        l.width = static_cast<std::int32_t>(LoadU32LE(h + kWidthAt));
        l.rows = static_cast<std::int32_t>(LoadU32LE(h + kHeightAt));
        l.bits = LoadU16LE(h + kBitsAt);
        l.compression = LoadU32LE(h + kCompressionAt);
        coloursUsed = LoadU32LE(h + kColoursUsedAt);
    }
    if (l.width <= 0) return Refuse("bad width");
    // Zero and INT32_MIN heights are refused; any other negative height marks a top-down picture
    // and is made positive.
    if (l.rows == 0 || l.rows == INT32_MIN) return Refuse("bad height");
    l.topDown = l.rows < 0;
    if (l.topDown) l.rows = -l.rows;
    // Each side is below 2^31, so the product cannot overflow 64 bits.
    if (l.width > limits_.maxSide || l.rows > limits_.maxSide ||
        static_cast<std::uint64_t>(l.width) * static_cast<std::uint64_t>(l.rows) >
            limits_.maxPixels) {
        return Refuse("picture too large");
    }

    switch (l.bits) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            break;
        default:
            return Refuse("unsupported bit count " + std::to_string(l.bits));
    }
    const bool rle = l.compression == kRle8 || l.compression == kRle4;
    switch (l.compression) {
        case kRgb:
            break;
        case kRle8:
        case kRle4:
            // RLE8 needs exactly 8 bits per pixel and RLE4 exactly 4.
            if (l.bits != (l.compression == kRle8 ? 8u : 4u)) {
                return Refuse("compression " + std::to_string(l.compression) + " with " +
                              std::to_string(l.bits) + " bits per pixel");
            }
            break;
        case kBitfields:
        case kAlphaBitfields:
            if (l.bits != 16 && l.bits != 32) {
                return Refuse("bit fields with " + std::to_string(l.bits) + " bits per pixel");
            }
            break;
        default:
            return Refuse("unsupported compression " + std::to_string(l.compression));
    }
    // DecodeRle always places rows bottom-up, so a top-down RLE file is refused.
    if (rle && l.topDown) return Refuse("top-down RLE picture");

    // The mask and palette tables start right after the info header; ReadMasks may move this past
    // the masks of a 40-byte header.
    std::uint64_t tableAt = kFileHeaderBytes + headerBytes;
    if (!ReadMasks(headerBytes, &tableAt)) return false;
    if (l.bits <= 8 && !ReadPalette(coloursUsed, entryBytes, tableAt)) return false;

    // This checks only that the pixels start after the info header and no later than the file's
    // end, which DecodeRows and DecodeRle rely on for size() - pixelOffset.
    if (l.pixelOffset < kFileHeaderBytes + headerBytes)
        return Refuse("pixel offset inside the header");
    if (l.pixelOffset > size()) return Refuse("pixel offset beyond the end of the file");
    return true;
}

bool Decoder::ReadMasks(std::uint32_t headerBytes, std::uint64_t* tableAt) {
    Layout& l = layout_;
    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    // Default masks when the file gives none: 5-5-5 for 16 bits and 8-8-8 for 32 bits.
    if (l.bits == 16) masks = {0x7C00, 0x03E0, 0x001F};
    if (l.bits == 32) masks = {0xFF0000, 0x00FF00, 0x0000FF};
    if (l.compression == kBitfields || l.compression == kAlphaBitfields) {
        const std::uint8_t* m = nullptr;
        // The header's size is already known to fit in the file, so masks inside it need no
        // further check.
        if (headerBytes > kInfoHeaderBytes) {
            m = at(kFileHeaderBytes + kMasksAt);
        } else {
            // A 40-byte header is followed by the masks (and an alpha mask for
            // BI_ALPHABITFIELDS), then the palette.
            const std::uint64_t maskBytes = l.compression == kAlphaBitfields ? 16 : 12;
            if (*tableAt + maskBytes > size()) return Refuse("truncated header");
            m = at(*tableAt);
            *tableAt += maskBytes;
        }
        for (std::size_t i = 0; i < 3; ++i)
            masks[i] = LoadU32LE(m + 4 * i);
        // The masks of a 16-bit pixel must fit in 16 bits.
        if (l.bits == 16 && (masks[0] | masks[1] | masks[2]) > 0xFFFF) {
            return Refuse("bad colour masks");
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!MakeChannel(masks[i], &l.channels[i])) return Refuse("bad colour masks");
    }
    return true;
}

bool Decoder::ReadPalette(std::uint32_t coloursUsed, std::uint64_t entryBytes,
                          std::uint64_t tableAt) {
    // The largest palette for the bit count: for example, 256 entries at 8 bits.
    const std::uint64_t most = 1ull << layout_.bits;
    // A colour count of zero means the full palette.
    const std::uint64_t count = coloursUsed == 0 ? most : coloursUsed;
    if (count > most) return Refuse("bad palette size " + std::to_string(coloursUsed));
    // The count is at most 256 and entryBytes at most 4, so this sum cannot overflow. Only the
    // first three bytes of each entry (B, G, R) are kept.
    if (tableAt + count * entryBytes > size()) return Refuse("truncated palette");
    layout_.palette.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* e = at(tableAt + i * entryBytes);
        layout_.palette[i] = {e[0], e[1], e[2]};
    }
    return true;
}

BmpPicture Decoder::Blank() const {
    BmpPicture picture;
    picture.width = static_cast<int>(layout_.width);
    picture.height = static_cast<int>(layout_.rows);
    // This cannot overflow: width times rows was checked against maxPixels.
    picture.bgr.assign(static_cast<std::size_t>(layout_.width * layout_.rows * 3), 0);
    return picture;
}

// An index past the palette's end draws black.
Colour Decoder::PaletteColour(unsigned index) const {
    return index < layout_.palette.size() ? layout_.palette[index] : Colour{0, 0, 0};
}

std::optional<BmpPicture> Decoder::DecodeRows() {
    const Layout& l = layout_;
    const std::uint64_t rowBits = static_cast<std::uint64_t>(l.width) * l.bits;
    // Rows are padded to whole 32-bit words. Example: 5 pixels at 24 bits gives rowBits 120 and
    // rowBytes (120 + 31) / 32 * 4 = 16, while the last row needs only 15 bytes.
    const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    // The last row's padding is not needed, and some writers leave it out.
    const std::uint64_t needed =
        rowBytes * static_cast<std::uint64_t>(l.rows - 1) + (rowBits + 7) / 8;
    // ReadHeaders made pixelOffset <= size(), so the subtraction cannot wrap.
    if (needed > size() - l.pixelOffset) {
        Refuse("truncated pixel data");
        return std::nullopt;
    }

    BmpPicture picture = Blank();
    const std::size_t width = static_cast<std::size_t>(l.width);
    // For 1, 4 and 8 bits this gives 0x1, 0xF and 0xFF; for wider pixels the mask is unused.
    const std::uint32_t indexMask = (1u << (l.bits < 16 ? l.bits : 1)) - 1;
    for (std::int64_t y = 0; y < l.rows; ++y) {
        // In a bottom-up file, the file's last row is the picture's first.
        const std::int64_t fileRow = l.topDown ? y : l.rows - 1 - y;
        const std::uint8_t* src =
            at(l.pixelOffset + static_cast<std::uint64_t>(fileRow) * rowBytes);
        std::uint8_t* dst = picture.bgr.data() + static_cast<std::size_t>(y) * width * 3;
        for (std::size_t x = 0; x < width; ++x, dst += 3) {
            Colour c{};
            switch (l.bits) {
                case 1:
                case 4:
                case 8: {
                    const std::size_t bit = x * l.bits;
                    // Indexes are packed from the most significant bit. At 4 bits, x = 0 gives
                    // shift 4 (the high nibble) and x = 1 gives bit 4 and shift 0 (the low
                    // nibble).
                    const unsigned shift = 8 - l.bits - static_cast<unsigned>(bit % 8);
                    c = PaletteColour((src[bit / 8] >> shift) & indexMask);
                    break;
                }
                case 16: {
                    // The channels are held as red, green, blue and written in reverse as B, G, R.
                    const std::uint32_t v = LoadU16LE(src + 2 * x);
                    c = {Expand(v, l.channels[2]), Expand(v, l.channels[1]),
                         Expand(v, l.channels[0])};
                    break;
                }
                case 24:
                    // 24-bit pixels are already stored as B, G, R.
                    c = {src[3 * x], src[3 * x + 1], src[3 * x + 2]};
                    break;
                default: {  // 32
                    // Bits outside the three masks, such as alpha, are ignored.
                    const std::uint32_t v = LoadU32LE(src + 4 * x);
                    c = {Expand(v, l.channels[2]), Expand(v, l.channels[1]),
                         Expand(v, l.channels[0])};
                    break;
                }
            }
            dst[0] = c[0];
            dst[1] = c[1];
            dst[2] = c[2];
        }
    }
    return picture;
}

// RLE8 / RLE4: pairs of (count, value) draw `count` pixels of one index (RLE4: two indexes
// taking turns); a zero count starts a code: 0 end of row, 1 end of picture, 2 a move right
// and up, 3..255 that many indexes following literally, padded to an even byte count. Rows run
// bottom-up. Pixels beyond the right edge are dropped; every x and y only grows, so the work
// stays bounded by the picture and the file.
std::optional<BmpPicture> Decoder::DecodeRle() {
    const Layout& l = layout_;
    const bool rle8 = l.compression == kRle8;
    BmpPicture picture = Blank();
    // Flips y because RLE rows run bottom-up while the picture is top-down; points outside the
    // picture are dropped.
    const auto put = [&](std::int64_t x, std::int64_t y, unsigned index) {
        if (x >= l.width || y >= l.rows) return;
        const Colour c = PaletteColour(index);
        std::uint8_t* dst =
            picture.bgr.data() + static_cast<std::size_t>(((l.rows - 1 - y) * l.width + x) * 3);
        dst[0] = c[0];
        dst[1] = c[1];
        dst[2] = c[2];
    };
    const auto truncated = [&]() -> std::optional<BmpPicture> {
        Refuse("truncated pixel data");
        return std::nullopt;
    };

    std::uint64_t p = l.pixelOffset;
    std::int64_t x = 0;
    std::int64_t y = 0;
    while (y < l.rows) {
        // p never passes size(), since every step that advances it is checked or clamped, so this
        // subtraction cannot wrap.
        if (size() - p < 2) return truncated();
        const unsigned count = file_[p];
        const unsigned value = file_[p + 1];
        p += 2;
        if (count > 0) {
            // Once x is past the right edge, drawn becomes 0 but x still moves on by the full
            // count.
            const std::int64_t drawn =
                std::min<std::int64_t>(count, std::max<std::int64_t>(0, l.width - x));
            for (std::int64_t i = 0; i < drawn; ++i) {
                // RLE4 takes the high nibble first, then the low one, in turn.
                const unsigned index = rle8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F);
                put(x + i, y, index);
            }
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            // Rows never reached stay black, as Blank filled them with zeros.
            return picture;
        } else if (value == 2) {
            if (size() - p < 2) return truncated();
            // A delta that carries y to rows or beyond ends the loop.
            x += file_[p];
            y += file_[p + 1];
            p += 2;
        } else {
            // An RLE4 literal packs two indexes per byte: a value of 5 takes 3 bytes, and padding
            // raises that to 4.
            const std::uint64_t bytes = rle8 ? value : (value + 1) / 2;
            if (size() - p < bytes) return truncated();
            const std::int64_t drawn =
                std::min<std::int64_t>(value, std::max<std::int64_t>(0, l.width - x));
            for (std::int64_t i = 0; i < drawn; ++i) {
                const std::uint8_t b = file_[p + static_cast<std::uint64_t>(rle8 ? i : i / 2)];
                put(x + i, y, rle8 ? b : (i % 2 == 0 ? b >> 4 : b & 0x0F));
            }
            x += value;
            // The padding byte may be missing at the very end of the file.
            p += std::min<std::uint64_t>((bytes + 1) & ~std::uint64_t{1}, size() - p);
        }
    }
    // The last row was passed without an end-of-picture code; the picture is still returned.
    return picture;  // every row reached
}

}  // namespace

std::optional<BmpPicture> DecodeBmp(std::span<const std::uint8_t> file, const BmpLimits& limits,
                                    std::string* why) {
    return Decoder(file, limits, why).Run();
}

std::optional<BmpPicture> ReadBmpFile(const std::string& path, const BmpLimits& limits,
                                      std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<BmpPicture> {
        WriteLog("Bitmap file %s: %s", path.c_str(), reason.c_str());
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    std::string reason;
    // Files larger than maxFileBytes, or files that are not regular, are refused here with the
    // reader's reason.
    const std::optional<std::vector<std::uint8_t>> bytes =
        ReadRegularFile(path, limits.maxFileBytes, &reason);
    if (!bytes) return fail(std::move(reason));
    std::optional<BmpPicture> picture = DecodeBmp(*bytes, limits, &reason);
    if (!picture) return fail(std::move(reason));
    return picture;
}

}  // namespace quenmar
