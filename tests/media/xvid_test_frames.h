#pragma once

// Real MPEG-4 frames for the decode tests: a solid-colour picture encoded with libxvidcore the
// way the DVRs code theirs (MPEG quantisation, a 30000-unit clock, half-pel), so that the
// fixed 30-byte stream header describes them. Each frame keeps only its picture; key frames
// can carry that 30-byte header in front, as some DVRs send them.

#include <xvid.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"

namespace quenmar::test {

struct TestColour {
    std::uint8_t y, u, v;
};

struct TestFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

// `count` frames of width x height in `colour`, a key frame every `gop`; `ownHeader` puts the
// filled 30-byte header in front of each key frame. The luma carries a faint pattern that
// moves, so predicted frames are not empty.
inline std::vector<TestFrame> EncodeTestFrames(int width, int height, TestColour colour, int count,
                                               int gop, bool interlaced, bool ownHeader) {
    std::vector<TestFrame> frames;
    if (!XvidInitialize()) return frames;
    xvid_enc_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = width;
    create.height = height;
    create.fincr = 1001;  // ~30 pictures per second; prime to the clock, so it is kept
    create.fbase = static_cast<int>(kMpeg4HeaderTimeResolution);
    create.max_key_interval = gop;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0) return frames;

    const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> picture(lumaSize * 3 / 2);
    std::vector<std::uint8_t> bits(lumaSize * 2 + 4096);
    const Mpeg4Header header = FillMpeg4Header(width, height, interlaced);
    for (int i = 0; i < count; ++i) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int ripple = ((x + y + 3 * i) / 8) % 2 == 0 ? 2 : -2;
                picture[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint8_t>(colour.y + ripple);
            }
        }
        std::memset(picture.data() + lumaSize, colour.u, lumaSize / 4);
        std::memset(picture.data() + lumaSize * 5 / 4, colour.v, lumaSize / 4);

        xvid_enc_frame_t frame;
        std::memset(&frame, 0, sizeof frame);
        frame.version = XVID_VERSION;
        frame.vol_flags = XVID_VOL_MPEGQUANT | (interlaced ? XVID_VOL_INTERLACING : 0);
        frame.vop_flags = XVID_VOP_HALFPEL | (interlaced ? XVID_VOP_TOPFIELDFIRST : 0);
        frame.quant = 4;
        frame.type = i % gop == 0 ? XVID_TYPE_IVOP : XVID_TYPE_PVOP;
        frame.input.csp = XVID_CSP_PLANAR;
        frame.input.plane[0] = picture.data();
        frame.input.plane[1] = picture.data() + lumaSize;
        frame.input.plane[2] = picture.data() + lumaSize * 5 / 4;
        frame.input.stride[0] = width;
        frame.input.stride[1] = width / 2;
        frame.input.stride[2] = width / 2;
        frame.bitstream = bits.data();
        frame.length = static_cast<int>(bits.size());
        const int size = xvid_encore(create.handle, XVID_ENC_ENCODE, &frame, nullptr);
        if (size <= 0) break;
        // Keep the picture only: drop the encoder's own stream headers.
        std::size_t start = 0;
        while (start + 3 < static_cast<std::size_t>(size) &&
               !(bits[start] == 0 && bits[start + 1] == 0 && bits[start + 2] == 1 &&
                 bits[start + 3] == 0xB6)) {
            ++start;
        }
        TestFrame out;
        out.key = (frame.out_flags & XVID_KEYFRAME) != 0;
        const std::size_t prefix = out.key && ownHeader ? header.size() : 0;
        const std::size_t bytes = static_cast<std::size_t>(size) - start;
        out.data.resize(prefix + bytes);
        if (prefix > 0) std::memcpy(out.data.data(), header.data(), prefix);
        std::memcpy(out.data.data() + prefix, bits.data() + start, bytes);
        frames.push_back(std::move(out));
    }
    xvid_encore(create.handle, XVID_ENC_DESTROY, nullptr, nullptr);
    return frames;
}

}  // namespace quenmar::test
