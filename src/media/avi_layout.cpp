#include "media/avi_layout.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace quenmar {
namespace {

// Offsets of the header fields that vary, and of the fixed parts ParseAviHeader checks.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kMainHeaderAt = 32;     // avih body
constexpr std::size_t kStreamHeaderAt = 108;  // strh body
constexpr std::size_t kBitmapInfoAt = 172;    // strf body
constexpr std::size_t kFirstJunkAt = 212;
constexpr std::size_t kFirstJunkBodyAt = kFirstJunkAt + 8;
constexpr std::size_t kOdmlListAt = 4340;
constexpr std::size_t kDmlhBodyAt = 4360;
constexpr std::size_t kSecondJunkAt = 4608;
constexpr std::size_t kSecondJunkBodyAt = kSecondJunkAt + 8;
constexpr std::size_t kMoviSizeAt = kAviMoviListOffset + 4;

// Where the destination note starts: after the JUNK text and its NUL.
constexpr std::size_t kNoteAt = kFirstJunkBodyAt + kAviJunkText.size() + 1;
static_assert(kNoteAt + kAviNoteMax + 1 <= kOdmlListAt, "the note and its NUL fit the JUNK");

constexpr std::uint32_t kFlagHasIndex = 0x10;
constexpr std::uint32_t kFlagKeyFrame = 0x10;
constexpr std::uint32_t kStreamScale = 1000;

constexpr int kMinRateX100 = 100;   // 1 frame per second
constexpr int kMaxRateX100 = 6000;  // 60 frames per second

// A fixed tag or size of the layout: what BuildAviHeader writes and ParseAviHeader expects.
struct FixedField {
    std::size_t offset;
    const char* fourcc;   // when set, the four characters
    std::uint32_t value;  // else this u32
};

constexpr FixedField kFixedFields[] = {
    {0, "RIFF", 0},       {8, "AVI ", 0},       {12, "LIST", 0},       {16, nullptr, 4588},
    {20, "hdrl", 0},      {24, "avih", 0},      {28, nullptr, 56},     {88, "LIST", 0},
    {92, nullptr, 4244},  {96, "strl", 0},      {100, "strh", 0},      {104, nullptr, 56},
    {108, "vids", 0},     {112, "xvid", 0},     {164, "strf", 0},      {168, nullptr, 40},
    {172, nullptr, 40},   {188, "XVID", 0},     {212, "JUNK", 0},      {216, nullptr, 4120},
    {4340, "LIST", 0},    {4344, nullptr, 260}, {4348, "odml", 0},     {4352, "dmlh", 0},
    {4356, nullptr, 248}, {4608, "JUNK", 0},    {4612, nullptr, 1528}, {6144, "LIST", 0},
    {6152, "movi", 0},
};

void PutTag(std::uint8_t* p, const char* fourcc) {
    std::memcpy(p, fourcc, 4);
}

bool HasTag(const std::uint8_t* p, const char* fourcc) {
    return std::memcmp(p, fourcc, 4) == 0;
}

std::uint16_t Saturate16(std::uint32_t v) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
}

std::uint32_t Saturate32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// A note is a path as the operator's system spells it: no control characters.
bool IsPlainPathText(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::array<std::uint8_t, kAviHeaderSize> BuildAviHeader(const AviCounts& counts,
                                                        std::string_view destinationNote,
                                                        AviSizeFields sizeFields) {
    std::array<std::uint8_t, kAviHeaderSize> h{};
    std::uint8_t* p = h.data();
    for (const FixedField& field : kFixedFields) {
        if (field.fourcc != nullptr) {
            PutTag(p + field.offset, field.fourcc);
        } else {
            StoreU32LE(p + field.offset, field.value);
        }
    }
    const std::uint32_t f = counts.frames;
    const std::uint32_t w = counts.width;
    const std::uint32_t hgt = counts.height;
    const std::uint32_t u = counts.microSecPerFrame;

    if (sizeFields == AviSizeFields::kFinished) {
        StoreU32LE(p + kRiffSizeAt, Saturate32(AviFileSize(counts.frames, counts.moviBytes) - 8));
        StoreU32LE(p + kMoviSizeAt, Saturate32(std::uint64_t{counts.moviBytes} + 4));
    }  // else both stay 0: "up to the end of the file" (see AviSizeFields)

    // avih: U, max bytes per second, granularity, flags, total frames, initial frames,
    // streams, suggested buffer size, width, height, four reserved.
    std::uint8_t* avih = p + kMainHeaderAt;
    StoreU32LE(avih + 0, u);
    StoreU32LE(avih + 12, kFlagHasIndex);
    StoreU32LE(avih + 16, f);
    StoreU32LE(avih + 24, 1);
    StoreU32LE(avih + 32, w);
    StoreU32LE(avih + 36, hgt);

    // strh: type, handler (fixed above), flags, priority, language, initial frames, scale,
    // rate, start, length, suggested buffer size, quality, sample size, frame rectangle.
    std::uint8_t* strh = p + kStreamHeaderAt;
    StoreU32LE(strh + 20, kStreamScale);
    StoreU32LE(strh + 24, AviStreamRate(u));
    StoreU32LE(strh + 32, f);
    StoreU32LE(strh + 36, 65535);
    StoreU32LE(strh + 40, 10000);
    StoreU16LE(strh + 52, Saturate16(w));
    StoreU16LE(strh + 54, Saturate16(hgt));

    // strf: size (fixed above), width, height, planes, bit count, compression (fixed above),
    // image size, resolutions and colours 0.
    std::uint8_t* strf = p + kBitmapInfoAt;
    StoreU32LE(strf + 4, w);
    StoreU32LE(strf + 8, hgt);
    StoreU16LE(strf + 12, 1);
    StoreU16LE(strf + 14, 24);
    StoreU32LE(strf + 20, Saturate32(std::uint64_t{6} * w * hgt));

    std::memcpy(p + kFirstJunkBodyAt, kAviJunkText.data(), kAviJunkText.size());
    std::memcpy(p + kSecondJunkBodyAt, kAviJunkText.data(), kAviJunkText.size());
    const std::size_t noteSize = std::min(destinationNote.size(), kAviNoteMax);
    if (noteSize > 0) std::memcpy(p + kNoteAt, destinationNote.data(), noteSize);

    // The OpenDML header's total frames: players that read it take it for the file's frame
    // count, so it carries F like avih and strh.
    StoreU32LE(p + kDmlhBodyAt, f);
    return h;
}

std::optional<ParsedAviHeader> ParseAviHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kAviHeaderSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    for (const FixedField& field : kFixedFields) {
        if (field.fourcc != nullptr ? !HasTag(p + field.offset, field.fourcc)
                                    : LoadU32LE(p + field.offset) != field.value) {
            return std::nullopt;
        }
    }
    if (std::memcmp(p + kFirstJunkBodyAt, kAviJunkText.data(), kAviJunkText.size()) != 0 ||
        p[kFirstJunkBodyAt + kAviJunkText.size()] != 0) {
        return std::nullopt;
    }

    ParsedAviHeader parsed;
    const std::uint8_t* avih = p + kMainHeaderAt;
    parsed.counts.microSecPerFrame = LoadU32LE(avih + 0);
    parsed.counts.frames = LoadU32LE(avih + 16);
    parsed.counts.width = LoadU32LE(avih + 32);
    parsed.counts.height = LoadU32LE(avih + 36);
    const std::uint32_t moviSize = LoadU32LE(p + kMoviSizeAt);
    parsed.sizeFields = moviSize == 0 ? AviSizeFields::kOpenEnded : AviSizeFields::kFinished;
    // An open-ended movi list ("LIST" size 0) does not say how long it is; a finished one
    // counts its "movi" fourcc.
    if (moviSize != 0) {
        if (moviSize < 4) return std::nullopt;
        parsed.counts.moviBytes = moviSize - 4;
    }

    // The note ends at its NUL, which must come within kAviNoteMax bytes.
    const auto* noteBegin = reinterpret_cast<const char*>(p + kNoteAt);
    const std::size_t noteLength = strnlen(noteBegin, kAviNoteMax + 1);
    if (noteLength > kAviNoteMax) return std::nullopt;
    const std::string_view note(noteBegin, noteLength);
    if (!IsPlainPathText(note)) return std::nullopt;
    parsed.destinationNote.assign(note);
    return parsed;
}

std::uint64_t AviChunkSize(std::uint64_t payloadSize) {
    return 8 + payloadSize + (payloadSize & 1);
}

std::array<std::uint8_t, 8> AviChunkHead(std::uint32_t payloadSize) {
    std::array<std::uint8_t, 8> head{};
    PutTag(head.data(), "00dc");
    StoreU32LE(head.data() + 4, payloadSize);
    return head;
}

std::uint32_t AviIndexLength(std::span<const std::uint8_t> payload) {
    // Up to three trailing zero bytes are not counted, and never more than there are.
    std::size_t length = payload.size();
    const std::size_t floor = length >= 3 ? length - 3 : 0;
    while (length > floor && payload[length - 1] == 0)
        --length;
    return Saturate32(length);
}

bool AviIsKeyFrame(std::span<const std::uint8_t> payload, bool firstFrame) {
    if (firstFrame) return true;
    return payload.size() >= 5 && payload[4] < 0x40;
}

std::array<std::uint8_t, kAviIndexEntrySize> AviIndexEntry(bool key, std::uint32_t offset,
                                                           std::uint32_t length) {
    std::array<std::uint8_t, kAviIndexEntrySize> entry{};
    PutTag(entry.data(), "00dc");
    StoreU32LE(entry.data() + 4, key ? kFlagKeyFrame : 0);
    StoreU32LE(entry.data() + 8, offset);
    StoreU32LE(entry.data() + 12, length);
    return entry;
}

std::uint32_t AviMicroSecPerFrame(int framesPerSecondX100) {
    const int rate = std::clamp(framesPerSecondX100, kMinRateX100, kMaxRateX100);
    return static_cast<std::uint32_t>(100000000 / rate);
}

std::uint32_t AviStreamRate(std::uint32_t microSecPerFrame) {
    if (microSecPerFrame == 0) return 0;
    return Saturate32(std::uint64_t{kStreamScale} * (1000000u / microSecPerFrame));
}

std::uint64_t AviFileSize(std::uint32_t frames, std::uint64_t moviBytes) {
    return kAviHeaderSize + moviBytes + 8 + std::uint64_t{kAviIndexEntrySize} * frames;
}

}  // namespace quenmar
