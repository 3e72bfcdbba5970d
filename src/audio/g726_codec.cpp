#include "audio/g726_codec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

// ADPCM at 24 kbit/s following the computational steps of ITU-T G.726 (block names of the
// standard in the comments). Every register keeps the width the standard gives it, so the
// int16_t casts below are deliberate: they wrap exactly where the standard's 16-bit
// arithmetic does, which keeps the coder in step with every other conforming coder.

namespace quenmar {
namespace {

// The 24 kbit/s tables. Codes 0..3 carry a non-negative difference of magnitude class
// 0..3, codes 7..4 a negative one (one's complement); the encoder never emits 0 (the
// standard avoids the all-zero word), the decoder accepts it as class 0.

// QUAN: decision levels of the normalized log magnitude (log2 scaled by 128).
constexpr std::array<int, 3> kDecisionLevels = {8, 218, 331};
// RECONST: normalized log output of each code; -2048 stands for minus infinity (DQ = 0).
constexpr std::array<int, 8> kLogOutput = {-2048, 135, 273, 373, 373, 273, 135, -2048};
// FUNCTW: scale factor multiplier W(I), in the scale of YU.
constexpr std::array<int, 8> kScaleMultiplier = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
// FUNCTF: F(I) for the speed control, scaled by 512.
constexpr std::array<int, 8> kRateFunction = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int kYuMin = 544;
constexpr int kYuMax = 5120;
constexpr int kSample14Min = -8192;
constexpr int kSample14Max = 8191;

std::int16_t Wrap16(int v) {
    return static_cast<std::int16_t>(v);
}

// The exponent of the floating formats: the number of significant bits of a non-negative
// value, at most 15.
int Exponent(int magnitude) {
    return std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude))), 15);
}

// FMULT: a predictor coefficient (already >> 2) times a value in the 4-bit exponent, 6-bit
// mantissa floating format, with the standard's rounding.
int FloatMultiply(int an, int srn) {
    const int anmag = an > 0 ? an : (-an) & 0x1FFF;
    const int anexp = Exponent(anmag) - 6;
    const int anmant = anmag == 0 ? 32 : anexp >= 0 ? anmag >> anexp : anmag << -anexp;
    const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
    const int product = wanexp >= 0 ? (wanmant << wanexp) & 0x7FFF : wanmant >> -wanexp;
    return (an ^ srn) < 0 ? -product : product;
}

// FLOAT A / FLOAT B: a sign-magnitude value into the floating format (negative values carry
// the sign below bit 10).
std::int16_t ToFloat(int magnitude, bool negative) {
    if (magnitude == 0) return Wrap16(negative ? 0xFC20 : 0x20);
    const int exp = Exponent(magnitude);
    const int value = (exp << 6) + ((magnitude << 6) >> exp);
    return Wrap16(negative ? value - 0x400 : value);
}

struct Estimate {
    int sez;  // zero-section estimate
    int se;   // signal estimate
};

// FMULT, ACCUM: the predictor's estimate from the six quantized differences and the two
// reconstructed signals.
Estimate Predict(const G726State& s) {
    int zeros = 0;
    for (std::size_t i = 0; i < 6; ++i)
        zeros += FloatMultiply(s.b[i] >> 2, s.dq[i]);
    const std::int16_t sezi = Wrap16(zeros);
    const std::int16_t sei =
        Wrap16(sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]));
    return {sezi >> 1, sei >> 1};
}

// MIX with LIMA: the quantizer scale factor, between the unlocked and locked factors.
int ScaleFactor(const G726State& s) {
    if (s.ap >= 256) return s.yu;
    const int locked = s.yl >> 6;
    const int dif = s.yu - locked;
    const int al = s.ap >> 2;
    if (dif > 0) return locked + ((dif * al) >> 6);
    if (dif < 0) return locked + ((dif * al + 0x3F) >> 6);  // sign-magnitude product
    return locked;
}

// LOG, SUBTB, QUAN: the difference signal into a code.
int Quantize(int d, int y) {
    const int dqm = std::abs(d);
    const int exp = Exponent(dqm >> 1);
    const int mant = ((dqm << 7) >> exp) & 0x7F;
    const int dln = Wrap16((exp << 7) + mant - (y >> 2));
    int level = 0;
    while (level < 3 && dln >= kDecisionLevels[level])
        ++level;
    if (d < 0) return 7 - level;
    return level == 0 ? 7 : level;
}

// RECONST, ADDA, ANTILOG: the quantized difference in sign-magnitude (sign at bit 15,
// as a negative int16).
int Dequantize(int code, int y) {
    const bool negative = (code & 4) != 0;
    const int dql = kLogOutput[code] + (y >> 2);
    if (dql < 0) return negative ? -0x8000 : 0;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dq = (dqt << 7) >> (14 - dex);
    return negative ? dq - 0x8000 : dq;
}

// ADDB: the reconstructed signal.
int Reconstruct(int se, int dq) {
    return Wrap16(dq < 0 ? se - (dq & 0x3FFF) : se + dq);
}

// Every adaptation step after a sample: TRANS, FUNCTW, FILTD, LIMB, FILTE, UPA1/UPA2 with
// LIMC/LIMD, UPB, FLOAT A/B, TONE, FILTA/FILTB, SUBTC/FILTC.
void Adapt(G726State& s, int y, int code, int dq, int sr, int dqsez) {
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // TRANS: a large difference while a tone is detected means a transition (e.g. modem
    // data), which resets the predictor.
    const int ylint = s.yl >> 15;
    const int ylfrac = (s.yl >> 10) & 0x1F;
    const int thr = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    const int dqthr = (thr + (thr >> 1)) >> 1;
    const bool transition = s.td != 0 && mag > dqthr;

    s.yu = Wrap16(std::clamp(y + ((kScaleMultiplier[code] - y) >> 5), kYuMin, kYuMax));
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (transition) {
        s.a.fill(0);
        s.b.fill(0);
    } else {
        const int pks1 = pk0 ^ s.pk[0];
        a2p = s.a[1] - (s.a[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191) {
                a2p -= 0x100;
            } else if (fa1 > 8191) {
                a2p += 0xFF;
            } else {
                a2p += fa1 >> 5;
            }
            if (pk0 ^ s.pk[1]) {
                a2p = a2p <= -12160 ? -12288 : a2p >= 12416 ? 12288 : a2p - 0x80;
            } else {
                a2p = a2p <= -12416 ? -12288 : a2p >= 12160 ? 12288 : a2p + 0x80;
            }
        }
        s.a[1] = Wrap16(a2p);

        int a1 = s.a[0] - (s.a[0] >> 8);
        if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
        const int a1ul = 15360 - a2p;
        s.a[0] = Wrap16(std::clamp(a1, -a1ul, a1ul));

        for (std::size_t i = 0; i < 6; ++i) {
            int bi = s.b[i] - (s.b[i] >> 8);
            if (mag != 0) bi += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
            s.b[i] = Wrap16(bi);
        }
    }

    for (std::size_t i = 5; i > 0; --i)
        s.dq[i] = s.dq[i - 1];
    s.dq[0] = ToFloat(mag, dq < 0);
    s.sr[1] = s.sr[0];
    s.sr[0] = sr == -32768 ? Wrap16(0xFC20) : ToFloat(std::abs(sr), sr < 0);
    s.pk[1] = s.pk[0];
    s.pk[0] = static_cast<std::int16_t>(pk0);

    // TONE: a strongly negative second pole coefficient means a narrow-band signal.
    s.td = transition ? 0 : (a2p < -11776 ? 1 : 0);

    const int fi = kRateFunction[code];
    s.dms = Wrap16(s.dms + ((fi - s.dms) >> 5));
    s.dml = Wrap16(s.dml + (((fi << 2) - s.dml) >> 7));
    if (transition) {
        s.ap = 256;
    } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
        s.ap = Wrap16(s.ap + ((0x200 - s.ap) >> 4));
    } else {
        s.ap = Wrap16(s.ap + ((-s.ap) >> 4));
    }
}

std::int16_t SaturatedPcm(int sr) {
    return static_cast<std::int16_t>(std::clamp(sr * 4, -32768, 32767));
}

}  // namespace

void G726State::Reset() {
    yl = 34816;
    yu = 544;
    dms = 0;
    dml = 0;
    ap = 0;
    a.fill(0);
    b.fill(0);
    pk.fill(0);
    dq.fill(32);
    sr.fill(32);
    td = 0;
}

AudioCodes UnpackAudioCodes(std::span<const std::uint8_t, kAudioFrameBytes> packed) {
    AudioCodes codes{};
    for (std::size_t group = 0; group < kAudioFrameBytes / 3; ++group) {
        const std::uint32_t bits = static_cast<std::uint32_t>(packed[3 * group]) |
                                   static_cast<std::uint32_t>(packed[3 * group + 1]) << 8 |
                                   static_cast<std::uint32_t>(packed[3 * group + 2]) << 16;
        for (std::size_t k = 0; k < 8; ++k) {
            codes[8 * group + k] = static_cast<std::uint8_t>((bits >> (3 * k)) & 7);
        }
    }
    return codes;
}

CodedFrame PackAudioCodes(const AudioCodes& codes) {
    CodedFrame packed{};
    for (std::size_t group = 0; group < kAudioFrameBytes / 3; ++group) {
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            bits |= static_cast<std::uint32_t>(codes[8 * group + k] & 7) << (3 * k);
        }
        packed[3 * group] = static_cast<std::uint8_t>(bits);
        packed[3 * group + 1] = static_cast<std::uint8_t>(bits >> 8);
        packed[3 * group + 2] = static_cast<std::uint8_t>(bits >> 16);
    }
    return packed;
}

std::uint8_t G726Encoder::EncodeSample(int sample14) {
    G726State& s = m_state;
    const Estimate estimate = Predict(s);
    const int y = ScaleFactor(s);
    const int d = std::clamp(sample14, kSample14Min, kSample14Max) - estimate.se;  // SUBTA
    const int code = Quantize(d, y);
    const int dq = Dequantize(code, y);
    const int sr = Reconstruct(estimate.se, dq);
    const int dqsez = Wrap16(sr + estimate.sez - estimate.se);  // ADDC
    Adapt(s, y, code, dq, sr, dqsez);
    return static_cast<std::uint8_t>(code);
}

CodedFrame G726Encoder::EncodeFrame(std::span<const std::int16_t, kAudioFrameSamples> pcm) {
    AudioCodes codes;
    for (std::size_t i = 0; i < kAudioFrameSamples; ++i)
        codes[i] = EncodeSample(pcm[i] >> 2);
    return PackAudioCodes(codes);
}

int G726Decoder::DecodeSample(std::uint8_t code) {
    G726State& s = m_state;
    const int i = code & 7;
    const Estimate estimate = Predict(s);
    const int y = ScaleFactor(s);
    const int dq = Dequantize(i, y);
    const int sr = Reconstruct(estimate.se, dq);
    const int dqsez = Wrap16(sr - estimate.se + estimate.sez);  // ADDC
    Adapt(s, y, i, dq, sr, dqsez);
    return sr;
}

PcmFrame G726Decoder::DecodeFrame(std::span<const std::uint8_t, kAudioFrameBytes> coded) {
    const AudioCodes codes = UnpackAudioCodes(coded);
    PcmFrame pcm;
    for (std::size_t i = 0; i < kAudioFrameSamples; ++i) {
        pcm[i] = SaturatedPcm(DecodeSample(codes[i]));
    }
    return pcm;
}

}  // namespace quenmar
