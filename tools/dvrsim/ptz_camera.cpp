/*
 * Models one pan-tilt-zoom camera per channel in virtual milliseconds. Every command and state
 * query first calls AdvanceTo, which replays a running pattern's recorded steps and moves the view
 * by the current motion up to that time. Only then is the command applied. Motion commands set
 * direction rates; pattern commands record, save and replay timed motion steps in repeating
 * rounds; preset commands store and recall views under a number chosen beforehand. PtzCameras
 * routes each parsed packet to its channel's camera under one mutex and hands back the state after
 * the command.
 */
#include "ptz_camera.h"

#include <algorithm>
#include <cmath>

#include "base/byte_order.h"

namespace dvrsim {
namespace {

// Packet byte offsets: channel and value are big-endian 16-bit fields, and every byte from
// kPaddingOffset to the end is padding.
constexpr std::size_t kChannelOffset = 12;
constexpr std::size_t kValueOffset = 14;
constexpr std::size_t kPaddingOffset = 16;
// The zoom-1 view stays inside the world.
constexpr double kCentreMin = 0.5;
// The centre stays half a view inside each edge of the world.
constexpr double kCentreMax = kPtzWorldViews - 0.5;
constexpr int kMaxPresetNumber = 255;

bool IsMotionCode(std::uint32_t code) {
    return code == quenmar::PTZ_REQ_MOVE || code == quenmar::PTZ_REQ_5002 ||
           code == quenmar::PTZ_REQ_5003;
}

bool IsMotionValue(std::uint32_t code, std::uint16_t value) {
    if (code == quenmar::PTZ_REQ_MOVE) {
        return value == kPtzUp || value == kPtzDown || value == kPtzLeft || value == kPtzRight ||
               value == kPtzStop;
    }
    return value == kPtzOn || value == kPtzOff || value == kPtzStop;
}

std::string Number(int n) {
    return std::to_string(n);
}

}  // namespace

const char* PtzPatternName(PtzPatternState state) {
    switch (state) {
        case PtzPatternState::kIdle:
            return "idle";
        case PtzPatternState::kRecording:
            return "recording";
        case PtzPatternState::kRunning:
            return "running";
    }
    return "?";
}

const char* PtzOutcomeName(PtzOutcome outcome) {
    switch (outcome) {
        case PtzOutcome::kApplied:
            return "applied";
        case PtzOutcome::kNoEffect:
            return "no-effect";
        case PtzOutcome::kBadValue:
            return "bad-value";
        case PtzOutcome::kUnknownCode:
            return "unknown-code";
        case PtzOutcome::kBadChannel:
            return "bad-channel";
        case PtzOutcome::kNotLoggedIn:
            return "not-logged-in";
    }
    return "?";
}

bool IsPtzCode(std::uint32_t code) {
    // Any code from 0x5000 to 0x50FF counts as PTZ; those without a case in PtzCamera::Apply get
    // kUnknownCode there.
    return (code & 0xFFFFFF00u) == 0x5000u;
}

PtzCommand ParsePtzPacket(const quenmar::PktHdr& packet) {
    PtzCommand c;
    c.code = packet.idxCmd();
    c.channel = quenmar::LoadU16BE(packet.data() + kChannelOffset);
    c.value = quenmar::LoadU16BE(packet.data() + kValueOffset);
    // Nonzero padding is only reported; the command is still parsed.
    c.paddingNonZero = std::any_of(packet.bytes.begin() + kPaddingOffset, packet.bytes.end(),
                                   [](std::uint8_t b) { return b != 0; });
    return c;
}

// --- one camera ---

PtzResult PtzCamera::Result(PtzOutcome outcome, std::string note) {
    return PtzResult{outcome, std::move(note)};
}

std::optional<std::size_t> PtzCamera::PatternSteps() const {
    if (!pattern_) return std::nullopt;
    return pattern_->steps.size();
}

// Moves the view for the time from lastMs_ to ms, and a time not past lastMs_ changes nothing.
// Pan, tilt and focus move linearly and are clamped. Zoom is multiplied by the factor raised to
// the elapsed seconds, so two seconds of zooming in multiply it by the factor squared.
void PtzCamera::MoveUntil(std::int64_t ms) {
    if (ms <= lastMs_) return;
    const double seconds = static_cast<double>(ms - lastMs_) / 1000.0;
    lastMs_ = ms;
    if (motion_.pan != 0) {
        view_.x = std::clamp(view_.x + motion_.pan * kPtzPanViewsPerSecond * seconds, kCentreMin,
                             kCentreMax);
    }
    if (motion_.tilt != 0) {
        view_.y = std::clamp(view_.y + motion_.tilt * kPtzPanViewsPerSecond * seconds, kCentreMin,
                             kCentreMax);
    }
    if (motion_.zoom != 0) {
        view_.zoom =
            std::clamp(view_.zoom * std::pow(kPtzZoomFactorPerSecond, motion_.zoom * seconds),
                       kPtzMinZoom, kPtzMaxZoom);
    }
    if (motion_.focus != 0) {
        view_.focus = std::clamp(view_.focus + motion_.focus * kPtzFocusPerSecond * seconds,
                                 -kPtzMaxFocus, kPtzMaxFocus);
    }
}

// Each round starts again from the view saved when recording began, with no motion and step 0
// next.
void PtzCamera::StartRound(std::int64_t ms) {
    lastMs_ = ms;
    view_ = pattern_->start;
    motion_ = {};
    nextStep_ = 0;
}

void PtzCamera::AdvanceTo(std::int64_t nowMs) {
    if (!started_) {
        started_ = true;
        lastMs_ = nowMs;
    }
    // Time never runs back here: an earlier nowMs is treated as lastMs_.
    nowMs = std::max(nowMs, lastMs_);
    while (running_) {
        const Pattern& p = *pattern_;
        // Steps fall due at their offsets from the start of the current round: with roundMs 5000,
        // round 2 and offset 1200, a step is due at runStartMs_ + 11200.
        const std::int64_t roundStart = runStartMs_ + round_ * p.roundMs;
        if (nextStep_ < p.steps.size()) {
            const PatternStep& step = p.steps[nextStep_];
            const std::int64_t at = roundStart + step.offsetMs;
            if (at > nowMs) break;
            MoveUntil(at);
            ApplyMotion(step.code, step.value);
            ++nextStep_;
        } else {
            // After the last step, the rest of the round runs with whatever motion is set, up to
            // the round's end.
            if (roundStart + p.roundMs > nowMs) break;
            // Every round starts alike, so the rounds wholly in the past are passed over: a
            // long time between two looks costs no more than a short one.
            round_ = (nowMs - runStartMs_) / p.roundMs;
            StartRound(runStartMs_ + round_ * p.roundMs);
        }
    }
    MoveUntil(nowMs);
}

PtzResult PtzCamera::ApplyMotion(std::uint32_t code, std::uint16_t value) {
    if (code == quenmar::PTZ_REQ_MOVE) {
        switch (value) {
            case kPtzUp:
                motion_.pan = 0, motion_.tilt = -1;
                break;
            case kPtzDown:
                motion_.pan = 0, motion_.tilt = 1;
                break;
            case kPtzLeft:
                motion_.pan = -1, motion_.tilt = 0;
                break;
            case kPtzRight:
                motion_.pan = 1, motion_.tilt = 0;
                break;
            // Only kPtzStop reaches this: Apply checks the value first, and pattern steps hold
            // only values that passed that check.
            default:  // stop
                motion_ = {};
        }
    } else {
        // Zoom or focus only, with on +1, off -1 and stop 0; pan and tilt are left as they are.
        const int direction = value == kPtzOn ? 1 : value == kPtzOff ? -1 : 0;
        (code == quenmar::PTZ_REQ_5002 ? motion_.zoom : motion_.focus) = direction;
    }
    return {};
}

PtzResult PtzCamera::ApplyPattern(std::uint16_t value, std::int64_t nowMs) {
    switch (value) {
        case kPtzOn:
            running_ = false;
            recording_ = true;
            recordStartMs_ = nowMs;
            // Recording stops a running pattern and starts from the current view; the round length
            // is set when recording ends.
            recorded_ = Pattern{view_, {}, 1};
            return {};
        case kPtzOff:
            if (!recording_) return Result(PtzOutcome::kNoEffect, "no pattern is being recorded");
            recording_ = false;
            // The round lasts as long as the recording did, at least 1 ms, because AdvanceTo
            // divides by it.
            recorded_.roundMs = std::max<std::int64_t>(1, nowMs - recordStartMs_);
            // The new pattern replaces any saved one but does not run; the stop value starts it.
            pattern_ = std::move(recorded_);
            recorded_ = {};
            return {};
        case kPtzStop:
            if (recording_) return Result(PtzOutcome::kNoEffect, "a pattern is being recorded");
            if (!pattern_) return Result(PtzOutcome::kNoEffect, "no pattern saved");
            running_ = true;
            runStartMs_ = nowMs;
            round_ = 0;
            StartRound(nowMs);
            return {};
        default:
            return Result(PtzOutcome::kBadValue, "not a pattern command");
    }
}

PtzResult PtzCamera::ApplyPreset(std::uint16_t value) {
    if (value == kPtzOn) {
        presets_[presetNumber_] = view_;
        return {};
    }
    if (value == kPtzOff) {
        if (presets_.erase(presetNumber_) == 0) {
            return Result(PtzOutcome::kNoEffect,
                          "preset " + Number(presetNumber_) + " was not stored");
        }
        return {};
    }
    // Any value besides on and off is a preset number to recall.
    if (value > kMaxPresetNumber) return Result(PtzOutcome::kBadValue, "not a preset command");
    const auto preset = presets_.find(value);
    if (preset == presets_.end())
        return Result(PtzOutcome::kNoEffect, "preset " + Number(value) + " not stored");
    // A recall ends a running pattern and any motion before the view jumps.
    running_ = false;
    motion_ = {};
    view_ = preset->second;
    return {};
}

PtzResult PtzCamera::Apply(std::uint32_t code, std::uint16_t value, std::int64_t nowMs) {
    AdvanceTo(nowMs);
    // The advanced time is never earlier than an earlier command's, so recorded step offsets never
    // go down.
    nowMs = lastMs_;
    if (IsMotionCode(code)) {
        if (!IsMotionValue(code, value)) return Result(PtzOutcome::kBadValue, "not a motion");
        const bool stop = code == quenmar::PTZ_REQ_MOVE && value == kPtzStop;
        // A move-stop leaves a running pattern running; it only clears motion until the pattern's
        // next step.
        if (running_ && !stop) {
            // The operator takes over from the pattern.
            running_ = false;
            motion_ = {};
        }
        ApplyMotion(code, value);
        if (recording_) {
            // Past the step limit the motion still takes effect but is not added to the pattern.
            if (recorded_.steps.size() >= kPtzMaxPatternSteps) {
                return Result(PtzOutcome::kApplied, "pattern full (" +
                                                        std::to_string(kPtzMaxPatternSteps) +
                                                        " commands); not recorded");
            }
            recorded_.steps.push_back({nowMs - recordStartMs_, code, value});
        }
        return {};
    }
    switch (code) {
        case quenmar::PTZ_REQ_5005:
            return ApplyPattern(value, nowMs);
        case quenmar::PTZ_REQ_5006:
            return ApplyPreset(value);
        case quenmar::PTZ_REQ_5007:
            if (value != kPtzOn && value != kPtzOff)
                return Result(PtzOutcome::kBadValue, "not an infrared command");
            ir_ = value == kPtzOn;
            return {};
        case quenmar::PTZ_REQ_5008:
            if (value == kPtzOn) {
                // On toggles the flip; off ends a running pattern instead.
                flipped_ = !flipped_;
                return {};
            }
            if (value != kPtzOff) return Result(PtzOutcome::kBadValue, "not a flip command");
            if (!running_) return Result(PtzOutcome::kNoEffect, "no pattern running");
            running_ = false;
            motion_ = {};
            return {};
        case quenmar::PTZ_REQ_5009:
            if (value < 1 || value > kMaxPresetNumber)
                return Result(PtzOutcome::kBadValue, "preset numbers are 1..255");
            presetNumber_ = value;
            return {};
        default:
            return Result(PtzOutcome::kUnknownCode, "not a PTZ command of this camera");
    }
}

PtzState PtzCamera::StateAt(std::int64_t nowMs) {
    AdvanceTo(nowMs);
    PtzState s;
    s.view = view_;
    s.ir = ir_;
    s.flipped = flipped_;
    s.pattern = recording_ ? PtzPatternState::kRecording
                : running_ ? PtzPatternState::kRunning
                           : PtzPatternState::kIdle;
    return s;
}

// --- every channel's camera ---

PtzCameras::PtzCameras(int channels) : cameras_(static_cast<std::size_t>(std::max(0, channels))) {}

PtzResult PtzCameras::Apply(const PtzCommand& command, std::int64_t nowMs,
                            std::optional<PtzState>* after) {
    // Cleared first, so a rejected channel leaves no state behind; `after` must not be null.
    after->reset();
    // The channel check needs no lock because cameras_ is never resized after construction.
    if (command.channel >= cameras_.size()) {
        return PtzResult{PtzOutcome::kBadChannel, "channel " + std::to_string(command.channel) +
                                                      " (0-based) of " +
                                                      std::to_string(cameras_.size())};
    }
    std::lock_guard lock(mutex_);
    PtzCamera& camera = cameras_[command.channel];
    PtzResult result = camera.Apply(command.code, command.value, nowMs);
    *after = camera.StateAt(nowMs);
    return result;
}

std::optional<PtzState> PtzCameras::State(int channel, std::int64_t nowMs) {
    if (channel < 0 || static_cast<std::size_t>(channel) >= cameras_.size()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return cameras_[static_cast<std::size_t>(channel)].StateAt(nowMs);
}

}  // namespace dvrsim
