#pragma once

// A camera's settings as a DVR keeps them: the 22-byte record of a camera answer (0x7004, one
// per channel) and the block a camera write (0x7103) carries.
//
//   record  0  channel (0-based)          block  4      channel
//           1  name, 9 bytes, NUL-ended          5..22  record bytes 1..18, in order
//          10  contrast   (step + 10) * 3
//          11  brightness (step + 10) * 3
//          12  hue         step * 3 + 35
//          13  saturation (step + 15) * 3
//          14  black and white: "ON", "OFF"
//          15  PTZ protocol, 16 PTZ baud rate (lists below)
//          17  PTZ speed 0..4, 18 PTZ camera id 0..255
//          19..21 kept as received, never sent back
//
// Threads: plain values and functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/answer_store.h"
#include "setup/setup_fields.h"

namespace quenmar {

// kCameraRecordSize (22) comes with the answers the receive threads keep.
inline constexpr std::size_t kCameraNameField = 9;
inline constexpr int kMaxPtzSpeed = 4;

const SetupList& CameraBwList();
const SetupList& PtzProtocolList();
const SetupList& PtzBaudList();

struct CameraSettings {
    int channel = 0;  // 0-based
    std::string name;
    int contrast = 0;  // steps 0..9
    int brightness = 0;
    int hue = 0;
    int saturation = 0;
    int bw = 0;  // list bytes as received (possibly outside their lists)
    int ptzProtocol = 0;
    int ptzBaud = 0;
    int ptzSpeed = 0;
    int ptzId = 0;
    bool operator==(const CameraSettings&) const = default;
};

// The settings of a received record; nothing when it is not 22 bytes or its channel is not
// below `channelCount` (the DVR's own count).
std::optional<CameraSettings> DecodeCameraRecord(std::span<const std::uint8_t> record,
                                                 int channelCount);

// The checks of the camera page's "Set Config", in its order: the message of the first that
// fails ("Please! Check Value Brightness", ... "Please! Check Value PTZSpeed", and for a list
// byte outside its list "Please! Check Value BW" / "PtzProtocol" / "PtzBaud"), or nothing.
std::optional<std::string> CheckCameraSettings(const CameraSettings& s);

// The 4500-byte block of a camera write. The settings must have passed the checks.
std::vector<std::uint8_t> EncodeCameraSetBlock(const CameraSettings& s);

}  // namespace quenmar
