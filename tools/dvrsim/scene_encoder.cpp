/*
 * Turns rendered I420 pictures into MPEG-4 frames with the Xvid library. Create makes one Xvid
 * encoder whose clock matches the fixed stream header. Encode feeds it one picture at a time,
 * drops everything before the picture start code and, on key frames in kInFrame mode, puts that
 * header in front. Xvid's global set-up runs once per process, before the first encoder is made.
 * EncodeChannelLoop drives one fresh encoder over a whole rendered loop and forces a key frame at
 * each multiple of the gop.
 */
#include "scene_encoder.h"

#include <xvid.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>

#include "media/mpeg4_header.h"
#include "scene.h"

namespace dvrsim {
namespace {

// Xvid's global state has to be set up before any encoder exists; call_once makes Create calls
// from several threads run it exactly once.
void InitXvidOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = XVID_VERSION;
        xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
    });
}

// Offset of the first picture start code (00 00 01 B6), or size when there is none.
std::size_t FindPicture(const std::uint8_t* data, std::size_t size) {
    // The last start checked is size - 4, so all four bytes read lie inside the buffer; a buffer
    // under four bytes yields size.
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return i;
    }
    // Returning size makes Encode copy size - start = 0 picture bytes instead of reading past the
    // output.
    return size;
}

}  // namespace

// Starts from base / fps and searches outward, trying one step above before one below, for the
// nearest increment sharing no factor with the base. With the 30000-unit clock and 30 fps, ideal
// is 1000 (gcd 1000), then 1001 has gcd 1, so 1001 is returned (29.97 pictures a second). An fps
// of 0 or less counts as 1.
int FrameIncrementFor(int fps) {
    const int base = static_cast<int>(quenmar::kMpeg4HeaderTimeResolution);
    const int ideal = std::max(1, base / std::max(1, fps));
    for (int delta = 0; delta < ideal; ++delta) {
        if (std::gcd(ideal + delta, base) == 1) return ideal + delta;
        if (ideal - delta > 0 && std::gcd(ideal - delta, base) == 1) return ideal - delta;
    }
    return 1;
}

std::unique_ptr<SceneEncoder> SceneEncoder::Create(const EncodeParams& params, std::string* error) {
    InitXvidOnce();
    xvid_enc_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.width = params.width;
    create.height = params.height;
    create.fincr = FrameIncrementFor(params.fps);
    create.fbase = static_cast<int>(quenmar::kMpeg4HeaderTimeResolution);
    create.max_key_interval = params.gop;
    // No B-frames, so pictures come out in input order and each EncodedFrame is exactly one
    // rendered picture.
    create.max_bframes = 0;
    if (xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr) < 0) {
        if (error) *error = "xvid encoder creation failed";
        return nullptr;
    }
    // The SceneEncoder owns the Xvid handle from here; its destructor destroys it.
    return std::unique_ptr<SceneEncoder>(new SceneEncoder(create.handle, params));
}

// The output buffer is reused by every Encode call; for 704 x 480 it holds 704 * 480 * 2 + 4096 =
// 679,936 bytes.
SceneEncoder::SceneEncoder(void* handle, const EncodeParams& params)
    : handle_(handle),
      params_(params),
      bitstream_(static_cast<std::size_t>(params.width) * params.height * 2 + 4096) {}

SceneEncoder::~SceneEncoder() {
    xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
}

std::optional<EncodedFrame> SceneEncoder::Encode(const std::uint8_t* i420, bool key,
                                                 std::string* error) {
    const int w = params_.width, h = params_.height;
    xvid_enc_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_VERSION;
    // MPEG quantisation, half-pel only and the fixed quantiser 5 keep the coding within what the
    // 30-byte header declares.
    frame.vol_flags = XVID_VOL_MPEGQUANT | (params_.interlaced ? XVID_VOL_INTERLACING : 0);
    frame.vop_flags = XVID_VOP_HALFPEL | (params_.interlaced ? XVID_VOP_TOPFIELDFIRST : 0);
    frame.motion = 0;
    frame.quant = 5;
    frame.type = key ? XVID_TYPE_IVOP : XVID_TYPE_PVOP;
    frame.input.csp = XVID_CSP_PLANAR;
    // Xvid reads the planes only; its input structure just has no const.
    std::uint8_t* picture = const_cast<std::uint8_t*>(i420);
    frame.input.plane[0] = picture;
    // The Y plane is w * h bytes and each chroma plane w * h / 4, so for 704 x 480 U starts at
    // 337,920 and V at 422,400.
    frame.input.plane[1] = picture + w * h;
    frame.input.plane[2] = picture + w * h * 5 / 4;
    frame.input.stride[0] = w;
    frame.input.stride[1] = w / 2;
    frame.input.stride[2] = w / 2;
    frame.bitstream = bitstream_.data();
    frame.length = static_cast<int>(bitstream_.size());
    // The return is the byte count written to bitstream_; zero is treated as a failure too.
    const int size = xvid_encore(handle_, XVID_ENC_ENCODE, &frame, nullptr);
    if (size <= 0) {
        if (error) *error = "xvid encoding failed";
        return std::nullopt;
    }
    // The encoder puts its own, longer stream headers before key frames; keep only the
    // picture and, where asked, put the fixed 30-byte header in front of it.
    const bool isKey = (frame.out_flags & XVID_KEYFRAME) != 0;
    const std::size_t start = FindPicture(bitstream_.data(), static_cast<std::size_t>(size));
    const bool withHeader = isKey && params_.vol == VolMode::kInFrame;
    const quenmar::Mpeg4Header header = quenmar::FillMpeg4Header(
        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), params_.interlaced);
    const std::size_t prefix = withHeader ? header.size() : 0;
    EncodedFrame out;
    out.key = isKey;
    // Size is header plus the bytes from the start code on: a 5,000-byte key frame whose picture
    // starts at 20 becomes 30 + 4,980 = 5,010 bytes.
    out.data.resize(prefix + static_cast<std::size_t>(size) - start);
    if (withHeader) std::memcpy(out.data.data(), header.data(), prefix);
    std::memcpy(out.data.data() + prefix, bitstream_.data() + start,
                static_cast<std::size_t>(size) - start);
    return out;
}

// A fresh encoder per loop makes picture 0 a key frame whatever ran before. With gop 30 and 300
// pictures, keys fall at 0, 30, ..., 270, so replaying picture 0 after 299 starts a clean group.
std::vector<EncodedFrame> EncodeChannelLoop(int channel, const EncodeParams& params,
                                            std::string* error) {
    const std::unique_ptr<SceneEncoder> encoder = SceneEncoder::Create(params, error);
    if (!encoder) return {};
    std::vector<std::uint8_t> picture;
    std::vector<EncodedFrame> loop;
    loop.reserve(params.loopFrames);
    for (int i = 0; i < params.loopFrames; ++i) {
        RenderScene(channel, i, params.loopFrames, params.width, params.height, picture,
                    params.playbackBand);
        std::optional<EncodedFrame> frame =
            encoder->Encode(picture.data(), i % params.gop == 0, error);
        if (!frame) {
            // Replaces Encode's own message with one naming the picture that failed.
            if (error) *error = "xvid encoding failed at picture " + std::to_string(i);
            return {};
        }
        loop.push_back(std::move(*frame));
    }
    return loop;
}

}  // namespace dvrsim
