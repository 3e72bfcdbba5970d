#include "audio/g726_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quenmar {
namespace {

using Samples = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

constexpr double kRate = kAudioSampleRate;
constexpr double kMinus6dBFS = 16384.0;  // peak of the loudest test material

Bytes EncodeAll(const Samples& pcm) {
    G726Encoder encoder;
    Bytes coded;
    for (std::size_t at = 0; at + kAudioFrameSamples <= pcm.size(); at += kAudioFrameSamples) {
        const CodedFrame frame = encoder.EncodeFrame(
            std::span<const std::int16_t, kAudioFrameSamples>(pcm.data() + at, kAudioFrameSamples));
        coded.insert(coded.end(), frame.begin(), frame.end());
    }
    return coded;
}

Samples DecodeAll(const Bytes& coded) {
    G726Decoder decoder;
    Samples pcm;
    for (std::size_t at = 0; at + kAudioFrameBytes <= coded.size(); at += kAudioFrameBytes) {
        const PcmFrame frame = decoder.DecodeFrame(
            std::span<const std::uint8_t, kAudioFrameBytes>(coded.data() + at, kAudioFrameBytes));
        pcm.insert(pcm.end(), frame.begin(), frame.end());
    }
    return pcm;
}

Bytes PackAll(const std::vector<std::uint8_t>& codes) {
    Bytes packed;
    for (std::size_t at = 0; at + kAudioFrameSamples <= codes.size(); at += kAudioFrameSamples) {
        AudioCodes frame;
        std::copy_n(codes.begin() + static_cast<std::ptrdiff_t>(at), kAudioFrameSamples,
                    frame.begin());
        const CodedFrame bytes = PackAudioCodes(frame);
        packed.insert(packed.end(), bytes.begin(), bytes.end());
    }
    return packed;
}

double SnrDb(const Samples& reference, const Samples& decoded, std::size_t skip) {
    double signal = 0;
    double noise = 0;
    for (std::size_t i = skip; i < reference.size() && i < decoded.size(); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - decoded[i]) * (double(reference[i]) - decoded[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// ---- test material (whole frames of 16 kHz audio) ----

Samples Tones(std::initializer_list<double> hz, double peak, double seconds) {
    Samples out(static_cast<std::size_t>(seconds * kRate) / kAudioFrameSamples *
                kAudioFrameSamples);
    const double each = peak / static_cast<double>(hz.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (double f : hz)
            v += each * std::sin(2 * std::numbers::pi * f * double(i) / kRate);
        out[i] = static_cast<std::int16_t>(std::lround(v));
    }
    return out;
}

Samples Sweep(double from_hz, double to_hz, double peak, double seconds) {
    Samples out(static_cast<std::size_t>(seconds * kRate) / kAudioFrameSamples *
                kAudioFrameSamples);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double f = from_hz + (to_hz - from_hz) * double(i) / double(out.size());
        phase += 2 * std::numbers::pi * f / kRate;
        out[i] = static_cast<std::int16_t>(std::lround(peak * std::sin(phase)));
    }
    return out;
}

Samples Noise(double peak, double seconds, std::uint32_t seed) {
    Samples out(static_cast<std::size_t>(seconds * kRate) / kAudioFrameSamples *
                kAudioFrameSamples);
    std::mt19937 rng(seed);  // the raw engine output is the same on every platform
    for (auto& s : out) {
        const double unit = double(rng()) / double(std::mt19937::max()) * 2 - 1;
        s = static_cast<std::int16_t>(std::lround(peak * unit));
    }
    return out;
}

// Noise through a one-pole low-pass (about 400 Hz), scaled to `peak`: a spectrum like speech.
Samples LowPassNoise(double peak, double seconds, std::uint32_t seed) {
    const Samples white = Noise(1000, seconds, seed);
    std::vector<double> smooth(white.size());
    double y = 0;
    double top = 1;
    for (std::size_t i = 0; i < white.size(); ++i) {
        y += 0.15 * (white[i] - y);
        smooth[i] = y;
        top = std::max(top, std::abs(y));
    }
    Samples out(white.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(std::lround(smooth[i] * peak / top));
    }
    return out;
}

// Silence, then a tone burst that starts at full step: the quantizer must adapt quickly.
Samples Burst() {
    Samples out(static_cast<std::size_t>(kRate) / kAudioFrameSamples * kAudioFrameSamples, 0);
    const Samples tone = Tones({700}, kMinus6dBFS, 0.5);
    std::copy(tone.begin(), tone.end(), out.begin() + static_cast<std::ptrdiff_t>(out.size() / 4));
    return out;
}

// ---- packing ----

TEST(AudioCodePacking, EachBitOfAGroupLandsInItsCode) {
    // byte, bit -> code index, value of the code (codes 2 and 5 straddle two bytes)
    struct Case {
        int byte, bit, code, value;
    };
    const Case cases[] = {
        {0, 0, 0, 1}, {0, 1, 0, 2}, {0, 2, 0, 4}, {0, 3, 1, 1}, {0, 4, 1, 2}, {0, 5, 1, 4},
        {0, 6, 2, 1}, {0, 7, 2, 2}, {1, 0, 2, 4}, {1, 1, 3, 1}, {1, 2, 3, 2}, {1, 3, 3, 4},
        {1, 4, 4, 1}, {1, 5, 4, 2}, {1, 6, 4, 4}, {1, 7, 5, 1}, {2, 0, 5, 2}, {2, 1, 5, 4},
        {2, 2, 6, 1}, {2, 3, 6, 2}, {2, 4, 6, 4}, {2, 5, 7, 1}, {2, 6, 7, 2}, {2, 7, 7, 4},
    };
    for (const std::size_t group : {0u, 7u, 15u}) {
        for (const Case& c : cases) {
            CodedFrame packed{};
            packed[3 * group + c.byte] = static_cast<std::uint8_t>(1 << c.bit);
            const AudioCodes codes = UnpackAudioCodes(packed);
            for (std::size_t i = 0; i < kAudioFrameSamples; ++i) {
                const int want = i == 8 * group + c.code ? c.value : 0;
                ASSERT_EQ(codes[i], want)
                    << "group " << group << " byte " << c.byte << " bit " << c.bit << " code " << i;
            }
            EXPECT_EQ(PackAudioCodes(codes), packed);
        }
    }
}

TEST(AudioCodePacking, CodesZeroToSevenPackAsTheUsualLittleEndianStream) {
    AudioCodes codes{};
    for (std::size_t i = 0; i < kAudioFrameSamples; ++i)
        codes[i] = static_cast<std::uint8_t>(i % 8);
    const CodedFrame packed = PackAudioCodes(codes);
    for (std::size_t group = 0; group < kAudioFrameBytes / 3; ++group) {
        EXPECT_EQ(packed[3 * group], 0x88);
        EXPECT_EQ(packed[3 * group + 1], 0xC6);
        EXPECT_EQ(packed[3 * group + 2], 0xFA);
    }
    EXPECT_EQ(UnpackAudioCodes(packed), codes);
}

TEST(AudioCodePacking, AnyFrameRoundTripsAndOnlyTheLowThreeBitsOfACodeArePacked) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        CodedFrame packed;
        for (auto& b : packed)
            b = static_cast<std::uint8_t>(rng());
        EXPECT_EQ(PackAudioCodes(UnpackAudioCodes(packed)), packed);
    }
    AudioCodes wide;
    wide.fill(0xFD);  // low bits 101
    AudioCodes low;
    low.fill(5);
    EXPECT_EQ(PackAudioCodes(wide), PackAudioCodes(low));
}

// ---- the coder ----

// From the reset state the estimate is 0 and the scale factor y is 544, so the first code
// follows from the decision levels alone: log2|d| - y/4 (scaled by 128) against 8, 218 and 331,
// with log2|d| in the standard's 4-bit-exponent, 7-bit-fraction form. Worked by hand:
// |d| = 2 -> 128 - 136 < 8; 3 -> 192 - 136 = 56; 7 -> 352 - 136 = 216 < 218; 8 -> 384 - 136 =
// 248; 13 -> 464 - 136 = 328 < 331; 14 -> 480 - 136 = 344.
TEST(G726Encoder, FirstCodeFromResetFollowsTheDecisionLevels) {
    struct Case {
        int sample14;
        int code;
    };
    const Case cases[] = {
        {0, 7},   {1, 7},    {2, 7},     {3, 1},     {7, 1},      {8, 2},  {13, 2},
        {14, 3},  {8191, 3}, {-1, 7},    {-2, 7},    {-3, 6},     {-7, 6}, {-8, 5},
        {-13, 5}, {-14, 4},  {-8192, 4}, {40000, 3}, {-40000, 4},  // outside 14 bits: clamped, not
                                                                   // wrapped
    };
    for (const Case& c : cases) {
        G726Encoder encoder;
        EXPECT_EQ(encoder.EncodeSample(c.sample14), c.code) << "sample " << c.sample14;
    }
}

TEST(G726Encoder, NeverEmitsTheAllZeroCode) {
    const Bytes coded = EncodeAll(Noise(kMinus6dBFS, 1.0, 3));
    for (std::size_t at = 0; at < coded.size(); at += kAudioFrameBytes) {
        const AudioCodes codes = UnpackAudioCodes(
            std::span<const std::uint8_t, kAudioFrameBytes>(coded.data() + at, kAudioFrameBytes));
        ASSERT_EQ(std::count(codes.begin(), codes.end(), 0), 0) << "frame " << at / 48;
    }
}

TEST(G726Coder, TwoToneSnrAfterAdaptationIsAtLeast24dB) {
    // 440 Hz + 1 kHz peaking at -12 dBFS; the first 20 ms are the quantizer's adaptation.
    const Samples input = Tones({440, 1000}, 8192, 2.0);
    const Samples decoded = DecodeAll(EncodeAll(input));
    ASSERT_EQ(decoded.size(), input.size());
    const double snr = SnrDb(input, decoded, 320);
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GE(snr, 24.0);
}

TEST(G726Coder, ResetReturnsToTheStartingState) {
    const Samples input = Noise(kMinus6dBFS, 0.1, 11);
    const std::span<const std::int16_t, kAudioFrameSamples> first(input.data(), kAudioFrameSamples);
    G726Encoder fresh_encoder;
    G726Decoder fresh_decoder;
    const CodedFrame expected_codes = fresh_encoder.EncodeFrame(first);
    const PcmFrame expected_pcm = fresh_decoder.DecodeFrame(expected_codes);

    G726Encoder encoder;
    G726Decoder decoder;
    for (std::size_t at = 0; at + kAudioFrameSamples <= input.size(); at += kAudioFrameSamples) {
        decoder.DecodeFrame(encoder.EncodeFrame(std::span<const std::int16_t, kAudioFrameSamples>(
            input.data() + at, kAudioFrameSamples)));
    }
    encoder.Reset();
    decoder.Reset();
    EXPECT_EQ(encoder.EncodeFrame(first), expected_codes);
    EXPECT_EQ(decoder.DecodeFrame(expected_codes), expected_pcm);
}

// A run of the largest positive code drives the reconstruction past the 14-bit range; the
// 16-bit output must then stay at the top instead of wrapping into a loud negative click.
TEST(G726Decoder, ReconstructionBeyondFullScaleSaturates) {
    AudioCodes up;
    up.fill(3);
    AudioCodes down;
    down.fill(4);
    for (const AudioCodes& codes : {up, down}) {
        G726Decoder probe;  // sees the 14-bit values
        G726Decoder decoder;
        bool wrapped_somewhere = false;
        for (int frame = 0; frame < 20; ++frame) {
            const PcmFrame pcm = decoder.DecodeFrame(PackAudioCodes(codes));
            for (std::size_t i = 0; i < kAudioFrameSamples; ++i) {
                const int sr = probe.DecodeSample(codes[i]);
                const auto plain_shift = static_cast<std::int16_t>(sr * 4);
                if (sr * 4 > 32767) {
                    EXPECT_EQ(pcm[i], 32767);
                    if (plain_shift < 0) wrapped_somewhere = true;
                } else if (sr * 4 < -32768) {
                    EXPECT_EQ(pcm[i], -32768);
                    if (plain_shift > 0) wrapped_somewhere = true;
                } else {
                    EXPECT_EQ(pcm[i], sr * 4);
                }
            }
        }
        EXPECT_TRUE(wrapped_somewhere) << "the codes never took the reconstruction far enough";
    }
}

// A loud square wave (-1.4 dBFS) makes the reconstruction overshoot the 14-bit range at its
// edges. Those samples come out at the top of the range with the overshoot's sign, where a plain
// shift would have wrapped them into full-scale clicks of the other sign; and once the coder
// has caught up with an edge the output keeps the sign of the input.
TEST(G726Coder, LoudSquareWaveSaturatesInsteadOfWrapping) {
    constexpr std::size_t kHalfPeriod = 40;
    Samples input(static_cast<std::size_t>(kRate) / kAudioFrameSamples * kAudioFrameSamples);
    for (std::size_t i = 0; i < input.size(); ++i) {
        input[i] = (i / kHalfPeriod) % 2 ? -28000 : 28000;
    }
    const Bytes coded = EncodeAll(input);
    const Samples decoded = DecodeAll(coded);
    ASSERT_EQ(decoded.size(), input.size());

    G726Decoder probe;  // sees the 14-bit values
    int saturated = 0;
    int sign_flips = 0;
    for (std::size_t at = 0; at < coded.size(); at += kAudioFrameBytes) {
        const AudioCodes codes = UnpackAudioCodes(
            std::span<const std::uint8_t, kAudioFrameBytes>(coded.data() + at, kAudioFrameBytes));
        for (std::size_t k = 0; k < kAudioFrameSamples; ++k) {
            const std::size_t i = at / kAudioFrameBytes * kAudioFrameSamples + k;
            const int sr = probe.DecodeSample(codes[k]);
            if (sr * 4 > 32767 || sr * 4 < -32768) {
                ++saturated;
                EXPECT_EQ(decoded[i], sr > 0 ? 32767 : -32768) << "sample " << i;
                EXPECT_NE(static_cast<std::int16_t>(sr * 4) > 0, sr > 0) << "sample " << i;
            }
            if (i >= 1600 && i % kHalfPeriod >= kHalfPeriod / 4 &&
                (input[i] > 0) != (decoded[i] > 0)) {
                ++sign_flips;
            }
        }
    }
    EXPECT_GT(saturated, 0);
    EXPECT_EQ(sign_flips, 0);
}

// ---- against sox, an independent implementation of the same algorithm ----

bool SoxAvailable() {
    return std::system("sox --version >/dev/null 2>&1") == 0;
}

void PutU32BE(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(v >> shift));
}

// A Sun .au file of 3-bit G.723 codes (encoding 25), 16 kHz mono. sox unpacks the codes
// least significant bits first, the same order as our frames, so the bytes go in unchanged.
// The header carries the usual 4-byte (empty) annotation field.
std::string SunAuG723(const Bytes& coded) {
    std::string au = ".snd";
    PutU32BE(au, 28);
    PutU32BE(au, static_cast<std::uint32_t>(coded.size()));
    PutU32BE(au, 25);
    PutU32BE(au, kAudioSampleRate);
    PutU32BE(au, 1);
    PutU32BE(au, 0);
    au.append(coded.begin(), coded.end());
    return au;
}

Samples SoxDecode(const Bytes& coded) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "in.au", SunAuG723(coded));
    const std::string command = "sox '" + (dir / "in.au").string() + "' -t raw -e signed -b 16 '" +
                                (dir / "out.raw").string() + "' 2>'" + (dir / "sox.log").string() +
                                "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "sox failed: " << test::ReadFileBytes(dir / "sox.log");
        return {};
    }
    const std::string raw = test::ReadFileBytes(dir / "out.raw");
    Samples out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                           static_cast<std::uint8_t>(raw[2 * i + 1]) << 8);
    }
    return out;
}

struct Comparison {
    std::size_t samples = 0;
    std::size_t differing = 0;
    int max_difference = 0;
};

Comparison Compare(const Samples& ours, const Samples& theirs) {
    Comparison c;
    c.samples = ours.size();
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        const int diff = std::abs(ours[i] - theirs[i]);
        if (diff != 0) ++c.differing;
        c.max_difference = std::max(c.max_difference, diff);
    }
    return c;
}

TEST(G726Decoder, MatchesSoxOnEncodedMaterial) {
    if (!SoxAvailable()) GTEST_SKIP() << "sox is not installed (scripts/install-deps brings it)";
    struct Material {
        const char* name;
        Samples pcm;
    };
    const Material materials[] = {
        {"tone 440 Hz -6 dBFS", Tones({440}, kMinus6dBFS, 2.0)},
        {"tone 3 kHz -12 dBFS", Tones({3000}, 8192, 2.0)},
        {"two tones -12 dBFS", Tones({440, 1000}, 8192, 2.0)},
        {"sweep 50 Hz..7.9 kHz -6 dBFS", Sweep(50, 7900, kMinus6dBFS, 4.0)},
        {"low-pass noise -6 dBFS", LowPassNoise(kMinus6dBFS, 2.0, 1)},
        {"white noise -30 dBFS", Noise(518, 2.0, 2)},
        {"silence then burst", Burst()},
    };
    Comparison total;
    for (const Material& m : materials) {
        const Bytes coded = EncodeAll(m.pcm);
        const Samples ours = DecodeAll(coded);
        const Samples theirs = SoxDecode(coded);
        ASSERT_EQ(theirs.size(), ours.size()) << m.name;
        const Comparison c = Compare(ours, theirs);
        EXPECT_LE(c.max_difference, 4) << m.name;
        EXPECT_LE(double(c.differing), 0.001 * double(c.samples)) << m.name;
        // sox's decoding of our codes is also close to what went in.
        EXPECT_GE(SnrDb(m.pcm, theirs, 320), 12.0) << m.name;
        total.samples += c.samples;
        total.differing += c.differing;
        total.max_difference = std::max(total.max_difference, c.max_difference);
    }
    RecordProperty("samples", std::to_string(total.samples));
    RecordProperty("differing", std::to_string(total.differing));
    RecordProperty("max_difference", std::to_string(total.max_difference));
    std::printf("decoded %zu samples: %zu differ from sox (max %d)\n", total.samples,
                total.differing, total.max_difference);
}

// Random codes push the decoder through states no encoder produces: huge scale factors, tone
// and transition detection, reconstructions beyond 14 bits. sox writes the 14-bit value << 2
// wrapped to 16 bits, so that is what is compared here.
// sox 14.4 takes the exponent of a zero predictor coefficient as 1 where the standard takes 0
// (its log2plus1 replaced the table search), so while a coefficient is exactly zero its
// product can come out doubled. Random codes keep coefficients near zero, so some samples
// differ; the differences stay short and the decoders stay in step. (The same happens with
// loud white noise, which is why the material above is band-limited at high level.)
TEST(G726Decoder, FollowsSoxThroughRandomCodeStreams) {
    if (!SoxAvailable()) GTEST_SKIP() << "sox is not installed (scripts/install-deps brings it)";
    std::mt19937 rng(2024);
    std::vector<std::uint8_t> codes(kAudioFrameSamples * 1000);
    for (auto& c : codes)
        c = static_cast<std::uint8_t>(rng() & 7);

    G726Decoder decoder;
    Samples ours(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        ours[i] = static_cast<std::int16_t>(decoder.DecodeSample(codes[i]) * 4);
    }
    const Samples theirs = SoxDecode(PackAll(codes));
    ASSERT_EQ(theirs.size(), ours.size());

    std::size_t differing = 0;
    std::size_t longest_run = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        run = ours[i] != theirs[i] ? run + 1 : 0;
        differing += ours[i] != theirs[i];
        longest_run = std::max(longest_run, run);
    }
    std::printf("random codes: %zu of %zu samples differ from sox, longest run %zu\n", differing,
                ours.size(), longest_run);
    EXPECT_LE(double(differing), 0.01 * double(ours.size()));
    EXPECT_LE(longest_run, 8u);
}

}  // namespace
}  // namespace quenmar
