#pragma once

// The 66-byte frame record that heads every media packet's body (its first 64 bytes) and
// travels with each frame through the frame queues and the local recording files.
// Little-endian, packed; read and written field by field at fixed offsets.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenmar {

inline constexpr std::size_t kVideoHeaderSize = 66;
// The part of the record carried in a media packet's 64-byte body.
inline constexpr std::size_t kVideoHeaderWireSize = 64;
// Largest video payload a DVR may send.
inline constexpr std::uint32_t kMaxVideoFrameSize = 1048576;

struct VideoHeader {
    std::uint32_t szData = 0;        // 0: payload byte count
    std::uint32_t nKeyIndex = 0;     // 4: 0 on the first frame of a group of pictures
    std::uint32_t nFrameType = 0;    // 8: 0 intra, else predicted; 700 in audio: block 0
    std::uint32_t bMotion = 0;       // 12: motion flag; the receiver stores the DVR slot here
    std::uint32_t bSensor = 0;       // 16: sensor flag
    std::uint32_t nChannel = 0;      // 20: camera channel 0..15, or pane 0..16 in a group view
    std::uint32_t nWidth = 0;        // 24
    std::uint32_t nHeight = 0;       // 28
    std::uint32_t bInterlace = 0;    // 32
    std::uint32_t reserved36 = 0;    // 36: carried unchanged
    std::uint32_t nRateDivisor = 0;  // 40: pictures per second = 60 (or 30 interlaced) / (n+1)
    std::uint32_t bMP4P = 0;         // 44: must be 0
    std::uint32_t reserved48 = 0;    // 48
    std::uint32_t reserved52 = 0;    // 52
    std::uint32_t nTime = 0;         // 56: seconds; shown as nTime - 18000 broken down as UTC
    std::uint32_t reserved60 = 0;    // 60
    std::uint16_t reserved64 = 0;    // 64: not on the wire; set to 0 by the receiver

    // Reads the first `size` bytes of a record (64 from a packet body, 66 from a queue or a
    // file); fields beyond `size` stay 0.
    static VideoHeader Read(const std::uint8_t* bytes, std::size_t size = kVideoHeaderSize);
    // Writes all 66 bytes.
    void Write(std::uint8_t* bytes) const;
    std::array<std::uint8_t, kVideoHeaderSize> Bytes() const;

    bool operator==(const VideoHeader&) const = default;
};

}  // namespace quenmar
