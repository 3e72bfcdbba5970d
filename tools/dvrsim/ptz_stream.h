#pragma once

// The live pictures of one session's PTZ channels: each frame renders the camera's state of
// the moment (see ptz_view.h) and encodes it with the coding of the channels' recorded loops
// (see scene_encoder.h), so the viewer decodes both alike. Each session has its own encoders:
// its stream then starts on its own key frame and never misses a predicted frame, whatever
// the other viewers do.
//
// Threads: owned and used by one session's streaming thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ptz_camera.h"
#include "ptz_view.h"
#include "scene_encoder.h"

namespace dvrsim {

class PtzLiveStreams {
  public:
    // Pictures of the params' size, fps and coding; channels 0..channels-1.
    PtzLiveStreams(const EncodeParams& params, int channels);

    // The next frame of `channel` showing its camera at `state`: a key frame when `key`,
    // otherwise a predicted one. The channel's encoder is made on its first frame. Nullopt
    // with `error` set when the encoder cannot be made or fails, or the channel is out of
    // range; the channel then stays off for good (Failed) and the caller sends something else.
    std::optional<EncodedFrame> Next(int channel, const PtzState& state, bool key,
                                     std::string* error);
    bool Failed(int channel) const;

  private:
    struct Channel {
        std::unique_ptr<SceneEncoder> encoder;
        bool failed = false;
    };
    EncodeParams params_;
    PtzViewRenderer renderer_;
    std::vector<std::uint8_t> picture_;
    std::vector<Channel> channels_;
};

}  // namespace dvrsim
