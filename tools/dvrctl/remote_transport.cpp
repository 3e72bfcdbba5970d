/*
 * Turns each transport press into the PB_REQ_CONTROL or live-start packets to send, each with the
 * line to print, while tracking playback, pause and speed. Press checks the live case first,
 * because it is the one press that still does something outside playback. Every other press, and
 * SetPause, returns nullopt once playback_ is false. Control builds one step from raw numbers.
 */
#include "remote_transport.h"

#include "playback/playback_packets.h"

namespace dvrctl {

// Casts the raw numbers to the packet's enums, so Control(2, 0, 1) gives the pause packet and the
// line "PB = 2 0 1".
ControlStep RemoteTransport::Control(std::uint16_t action, std::uint16_t direction,
                                     std::uint16_t speed, int delayBeforeMs) {
    ControlStep step;
    step.delayBeforeMs = delayBeforeMs;
    step.packet =
        quenmar::MakePlaybackControl(static_cast<quenmar::PlaybackAction>(action),
                                     static_cast<quenmar::PlaybackDirection>(direction), speed);
    step.line = "PB = " + std::to_string(action) + " " + std::to_string(direction) + " " +
                std::to_string(speed);
    return step;
}

std::optional<std::vector<ControlStep>> RemoteTransport::Press(TransportControl control) {
    if (control == TransportControl::kLive) {
        if (!playback_) return std::vector<ControlStep>{};
        playback_ = false;
        // Live view shows the Play button pressed.
        paused_ = true;
        ControlStep step;
        step.packet = quenmar::MakeLiveStart();
        step.line = "Send OnSendLiveStart!";
        return std::vector<ControlStep>{step};
    }
    if (!playback_) return std::nullopt;
    switch (control) {
        case TransportControl::kPlay:
            speed_ = 1;
            // Play toggles: from playing (paused_ false) it becomes paused and sends (2,0,1); from
            // paused it sends (1,0,1).
            paused_ = !paused_;
            return std::vector<ControlStep>{paused_ ? Control(2, 0, 1) : Control(1, 0, 1)};
        case TransportControl::kFastForward:
            speed_ = 4;
            return std::vector<ControlStep>{Control(1, 0, 4)};
        case TransportControl::kFastBack:
            speed_ = 2;
            return std::vector<ControlStep>{Control(1, 1, 2)};
        case TransportControl::kNext:
            speed_ = 1;
            // A frame step plays, then pauses kFrameStepGapMs (20 ms) after the play step; paused_
            // is left as it was.
            return std::vector<ControlStep>{Control(1, 0, 1), Control(2, 0, 1, kFrameStepGapMs)};
        case TransportControl::kBack:
            speed_ = 1;
            return std::vector<ControlStep>{Control(1, 1, 1), Control(2, 0, 1, kFrameStepGapMs)};
        case TransportControl::kReverse:
            // Reverse leaves speed_ unchanged.
            return std::vector<ControlStep>{Control(1, 1, 1)};
        case TransportControl::kLive:
            break;
    }
    return std::nullopt;
}

std::optional<std::vector<ControlStep>> RemoteTransport::SetPause() {
    if (!playback_) return std::nullopt;
    speed_ = 1;
    paused_ = true;
    return std::vector<ControlStep>{Control(2, 0, 1)};
}

}  // namespace dvrctl
