#pragma once

// The playback window's transport buttons as dvrctl presses them: which packets each press
// sends, in order, and the pause state the Play button keeps. It follows the viewer's buttons:
//   play     pause (2,0,1) when playing, play (1,0,1) when paused
//   ff       (1,0,4)           fb       (1,1,2)          reverse  (1,1,1)
//   next     (1,0,1), 20 ms later (2,0,1)      back  (1,1,1), 20 ms later (2,0,1)
//   live     LIVE_REQ_START: the slot leaves playback
// as (action, direction, speed) of PB_REQ_CONTROL. Once live, the remote controls are refused
// with the viewer's "Only playback mode supported !".
//
// Pure state; used by one thread.

#include <optional>
#include <string>
#include <vector>

#include "dvrctl_options.h"
#include "net/packet.h"

namespace dvrctl {

inline constexpr int kFrameStepGapMs = 20;
inline constexpr const char* kOnlyPlaybackText = "Only playback mode supported !";

struct ControlStep {
    int delayBeforeMs = 0;  // after the step before it
    quenmar::PktHdr packet;
    std::string line;  // what dvrctl prints when it is sent: "PB = 2 0 1"
};

class RemoteTransport {
  public:
    // Remote playback has just started, playing.
    RemoteTransport() = default;

    // The steps of one press; nullopt when it is refused (see RefusalText). A `live` press
    // while live sends nothing.
    std::optional<std::vector<ControlStep>> Press(TransportControl control);
    // The DVR's "Cann't Find Event Play File": pause (2,0,1) while in playback.
    std::optional<std::vector<ControlStep>> SetPause();

    bool playback() const { return playback_; }
    bool paused() const { return paused_; }
    int speed() const { return speed_; }

  private:
    static ControlStep Control(std::uint16_t action, std::uint16_t direction, std::uint16_t speed,
                               int delayBeforeMs = 0);

    bool playback_ = true;
    bool paused_ = false;
    int speed_ = 1;
};

}  // namespace dvrctl
