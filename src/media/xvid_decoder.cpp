/*
 * Wraps the Xvid library's decoder handle. XvidInitialize runs the library's global setup only
 * once per process. Create then makes one handle, Decode runs one low-delay decode call per frame,
 * and the destructor frees the handle. The caller chooses the output per call: the I420 picture
 * goes into the caller's buffer, or, with kNothing, the call only reads headers to learn the
 * stream's size.
 */
#include "media/xvid_decoder.h"

#include <xvid.h>

#include <cstring>
#include <mutex>

namespace quenmar {

bool XvidInitialize() {
    static std::once_flag once;
    static bool ok = false;
    // A failed initialisation is also remembered: later calls return false without trying again.
    std::call_once(once, [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = XVID_VERSION;
        init.cpu_flags = 0;  // detect the processor's features
        ok = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
    });
    return ok;
}

XvidDecoder::~XvidDecoder() {
    if (handle_ != nullptr) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
}

bool XvidDecoder::Create() {
    // Calling Create again leaves an existing handle in place.
    if (handle_ != nullptr) return true;
    if (!XvidInitialize()) return false;
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    // A size of 0 leaves the picture size to the stream's headers.
    create.width = 0;
    create.height = 0;
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return false;
    handle_ = create.handle;
    return true;
}

XvidDecodeResult XvidDecoder::Decode(const std::uint8_t* bitstream, std::size_t length,
                                     std::uint8_t* picture, int stride, int brightness,
                                     XvidOutput output) {
    XvidDecodeResult result;
    if (handle_ == nullptr) {
        // A negative consumed count is what callers treat as an error, so it also reports a
        // decoder that was never created.
        result.consumed = -1;
        return result;
    }
    xvid_dec_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_VERSION;
    frame.general = XVID_LOWDELAY;
    frame.bitstream = const_cast<std::uint8_t*>(bitstream);
    frame.length = static_cast<int>(length);
    if (output == XvidOutput::kI420) {
        frame.output.csp = XVID_CSP_I420;
        // Only the luma plane and its stride are passed to the library.
        frame.output.plane[0] = picture;
        frame.output.stride[0] = stride;
    } else {
        // A null colour space makes the library decode without writing a picture anywhere.
        frame.output.csp = XVID_CSP_NULL;
    }
    frame.brightness = brightness;

    xvid_dec_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_VERSION;
    result.consumed = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    result.type = stats.type;
    // The stream size is copied only when the library reports a stream header; the type itself is
    // always copied.
    if (stats.type == XVID_TYPE_VOL) {
        result.width = stats.data.vol.width;
        result.height = stats.data.vol.height;
    }
    return result;
}

}  // namespace quenmar
