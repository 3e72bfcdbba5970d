/*
 * Makes one session's live PTZ frames channel by channel. Next checks the channel, makes its
 * encoder on first use, renders the state into the one shared picture buffer and encodes it. Any
 * failure marks the channel failed, so later calls return nullopt at once.
 */
#include "ptz_stream.h"

namespace dvrsim {

PtzLiveStreams::PtzLiveStreams(const EncodeParams& params, int channels)
    : params_(params),
      renderer_(params.width, params.height),
      channels_(static_cast<std::size_t>(std::max(0, channels))) {}

bool PtzLiveStreams::Failed(int channel) const {
    return channel < 0 || static_cast<std::size_t>(channel) >= channels_.size() ||
           channels_[static_cast<std::size_t>(channel)].failed;
}

std::optional<EncodedFrame> PtzLiveStreams::Next(int channel, const PtzState& state, bool key,
                                                 std::string* error) {
    if (Failed(channel)) {
        // The message counts channels from 1, as the picture's channel number does.
        if (error) *error = "channel " + std::to_string(channel + 1) + " has no live PTZ picture";
        return std::nullopt;
    }
    Channel& c = channels_[static_cast<std::size_t>(channel)];
    if (!c.encoder) {
        c.encoder = SceneEncoder::Create(params_, error);
        if (!c.encoder) {
            c.failed = true;
            return std::nullopt;
        }
        key = true;  // a fresh encoder starts with a key frame
    }
    renderer_.Render(channel, state, picture_);
    std::optional<EncodedFrame> frame = c.encoder->Encode(picture_.data(), key, error);
    // The failed encoder is dropped; failed stays set, so it is never used or rebuilt.
    if (!frame) {
        c.failed = true;
        c.encoder.reset();
    }
    return frame;
}

}  // namespace dvrsim
