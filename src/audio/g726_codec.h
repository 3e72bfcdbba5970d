#pragma once

// The DVR's audio codec: ADPCM with 3-bit codes at 24 kbit/s (ITU-T G.726 at 24 kbit/s, the
// 24 kbit/s mode of G.723), run at 16 kHz. One frame is 128 samples of 16-bit PCM and codes
// into 48 bytes: each 3 bytes hold 8 codes, least significant bits first.
//
// The coder works on 14-bit linear samples: the encoder takes `sample >> 2`, the decoder gives
// the 14-bit reconstruction `<< 2`, saturated to int16 (a plain shift would wrap near full
// scale into loud clicks).
//
// Threads: a coder state belongs to one stream and the one thread that codes it; the free
// functions keep no state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quenmar {

inline constexpr std::size_t kAudioFrameSamples = 128;
inline constexpr std::size_t kAudioFrameBytes = 48;        // 128 codes of 3 bits
inline constexpr std::size_t kAudioPcmFrameBytes = 256;    // 128 samples of 16 bits
inline constexpr std::size_t kAudioChannelBlocks = 16;     // frames in a block, one per channel
inline constexpr std::size_t kAudioBlockBytes = 768;       // 16 frames, channel c at 48 * c
inline constexpr int kAudioSampleRate = 16000;

using AudioCodes = std::array<std::uint8_t, kAudioFrameSamples>;     // each 0..7
using PcmFrame = std::array<std::int16_t, kAudioFrameSamples>;
using CodedFrame = std::array<std::uint8_t, kAudioFrameBytes>;

// 48 packed bytes <-> 128 codes (only the low 3 bits of each code are packed).
AudioCodes UnpackAudioCodes(std::span<const std::uint8_t, kAudioFrameBytes> packed);
CodedFrame PackAudioCodes(const AudioCodes& codes);

// The predictor and quantiser state of one direction; a new object is in the reset state.
struct G726State {
    G726State() { Reset(); }
    void Reset();

    std::int32_t yl;             // locked quantiser scale factor
    std::int16_t yu;             // unlocked quantiser scale factor
    std::int16_t dms;            // short-term mean of F(I)
    std::int16_t dml;            // long-term mean of F(I)
    std::int16_t ap;             // speed control
    std::array<std::int16_t, 2> a;  // pole predictor coefficients
    std::array<std::int16_t, 6> b;  // zero predictor coefficients
    std::array<std::int16_t, 2> pk;  // signs of the previous two partial reconstructions
    std::array<std::int16_t, 6> dq;  // previous quantised differences (floating format)
    std::array<std::int16_t, 2> sr;  // previous reconstructed signals (floating format)
    std::int8_t td;              // tone detector
};

class G726Encoder {
  public:
    void Reset() { m_state.Reset(); }
    // One 14-bit linear sample (already shifted) -> one 3-bit code.
    std::uint8_t EncodeSample(int sample14);
    // 128 samples of 16-bit PCM -> 48 bytes.
    CodedFrame EncodeFrame(std::span<const std::int16_t, kAudioFrameSamples> pcm);

  private:
    G726State m_state;
};

class G726Decoder {
  public:
    void Reset() { m_state.Reset(); }
    // One 3-bit code -> the 14-bit reconstruction.
    int DecodeSample(std::uint8_t code);
    // 48 bytes -> 128 samples of 16-bit PCM (the 14-bit value << 2, saturated).
    PcmFrame DecodeFrame(std::span<const std::uint8_t, kAudioFrameBytes> coded);

  private:
    G726State m_state;
};

}  // namespace quenmar
