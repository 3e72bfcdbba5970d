#pragma once

// The byte layout of the AVI files the program writes: the 6156 bytes of headers in front of
// the frame chunks ("RIFF" .. "movi"), the frame chunks ("00dc", length, payload, a pad byte
// when the length is odd) and the 16-byte index entries of "idx1". Pure functions, bytes in
// and bytes out; the writer and the recovery of interrupted files are built on them.
//
// Threads: plain functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quenmar {

// Everything in front of the first frame chunk.
inline constexpr std::size_t kAviHeaderSize = 6156;
// The "LIST" .. "movi" triple.
inline constexpr std::size_t kAviMoviListOffset = 6144;
inline constexpr std::size_t kAviIndexEntrySize = 16;
// The text of both JUNK chunks, followed by zero bytes.
inline constexpr std::string_view kAviJunkText = "This Movie File was made by ZAN in Brakmor...";
// The largest file the writer lets grow (the 32-bit RIFF size and old readers).
inline constexpr std::uint64_t kAviMaxFileBytes = 2147483647;

struct AviCounts {
    std::uint32_t frames = 0;            // F
    std::uint32_t moviBytes = 0;         // M: the chunks, 8 + payload rounded up to even each
    std::uint32_t width = 0;             // W
    std::uint32_t height = 0;            // H
    std::uint32_t microSecPerFrame = 0;  // U

    bool operator==(const AviCounts&) const = default;
};

// The RIFF size (offset 4) and the movi list size (offset 6148).
enum class AviSizeFields {
    // 16 F + M + 6156 and M + 4: a finished file, its index behind the chunks.
    kFinished,
    // Both 0, "up to the end of the file": the headers of a file still being written. Players
    // then read every whole chunk the file holds, however far it has grown since the headers
    // were last written, and skip a partial chunk at its end. Sizes that promise more than
    // the file holds (the finished values, or values written before the chunks they count
    // reached the disk) make them read a partial tail chunk as a corrupt frame.
    kOpenEnded,
};

// The headers of a file with these counts. `destinationNote` (at most kAviNoteMax bytes, cut
// there) is written into the first JUNK chunk after its text and NUL: a temporary file keeps
// there the name it is meant to get, so that an interrupted recording can be finished under
// it; a finished file has none.
inline constexpr std::size_t kAviNoteMax = 2048;
std::array<std::uint8_t, kAviHeaderSize> BuildAviHeader(
    const AviCounts& counts, std::string_view destinationNote = {},
    AviSizeFields sizeFields = AviSizeFields::kFinished);

// What ParseAviHeader reads back from the headers of a file this program wrote.
struct ParsedAviHeader {
    AviCounts counts;  // moviBytes is 0 when the headers are open-ended
    std::string destinationNote;
    AviSizeFields sizeFields = AviSizeFields::kFinished;
};
// Nullopt unless the bytes start with the fixed tags, sizes and text of BuildAviHeader's
// layout and the note is a path text (no control characters) ended by a NUL within
// kAviNoteMax bytes.
std::optional<ParsedAviHeader> ParseAviHeader(std::span<const std::uint8_t> bytes);

// A frame chunk's size in the file: 8 + the payload rounded up to even.
std::uint64_t AviChunkSize(std::uint64_t payloadSize);
// The chunk's head: "00dc" and the payload length.
std::array<std::uint8_t, 8> AviChunkHead(std::uint32_t payloadSize);

// The index length of a payload: its length less up to three trailing zero bytes (never more
// than the payload has).
std::uint32_t AviIndexLength(std::span<const std::uint8_t> payload);
// A frame is a key frame when it is the first of the file, or when its byte 4 is below 0x40
// (an intra picture); payloads shorter than 5 bytes are not.
bool AviIsKeyFrame(std::span<const std::uint8_t> payload, bool firstFrame);
// "00dc", flags (0x10 key frame, else 0), offset from the "movi" fourcc, length.
std::array<std::uint8_t, kAviIndexEntrySize> AviIndexEntry(bool key, std::uint32_t offset,
                                                           std::uint32_t length);

// U for a frame rate given in hundredths of a frame per second: 10^8 / rate, with the rate
// clamped to 1..60 frames per second first.
std::uint32_t AviMicroSecPerFrame(int framesPerSecondX100);
// The stream header's rate (scale 1000): 1000 * (10^6 / U); 0 when U is 0.
std::uint32_t AviStreamRate(std::uint32_t microSecPerFrame);

// The size of a finished file: 6156 + M + 8 + 16 F.
std::uint64_t AviFileSize(std::uint32_t frames, std::uint64_t moviBytes);

}  // namespace quenmar
