/*
 * Turns a camera answer's 22-byte record into CameraSettings, checks settings in the camera page's
 * order, and builds the 4500-byte block of a camera write. Picture bytes become steps through
 * PictureStep on the way in and go back through PictureByte on the way out, while list bytes
 * travel unchanged. EncodeCameraSetBlock takes settings that CheckCameraSettings has passed, since
 * it only narrows each value to a byte.
 */
#include "setup/camera_record.h"

#include "net/packet.h"

namespace quenmar {

namespace {

constexpr std::size_t kBlockChannel = 4;
// Record byte k lands at block byte k + 4: the contrast at record byte 10 goes to block byte 14,
// and the PTZ id at record byte 18 goes to block byte 22.
constexpr std::size_t kBlockRecord = 5;  // record byte 1 goes here

}  // namespace

const SetupList& CameraBwList() {
    static const SetupList list = {"ON", "OFF"};
    return list;
}

const SetupList& PtzProtocolList() {
    static const SetupList list = {"OFF",     "PELCO P",  "PELCO D", "P-D[OSD]",
                                   "FASTRAX", "LPT_A100", "DSC_230"};
    return list;
}

const SetupList& PtzBaudList() {
    static const SetupList list = {"2400", "4800", "9600", "19200", "115200"};
    return list;
}

std::optional<CameraSettings> DecodeCameraRecord(std::span<const std::uint8_t> r,
                                                 int channelCount) {
    // A channel byte equal to or above channelCount refuses the record: with four channels, a
    // record for channel 4 gives nothing.
    if (r.size() != kCameraRecordSize || r[0] >= channelCount) return std::nullopt;
    CameraSettings s;
    s.channel = r[0];
    s.name = ReadFieldText(r.subspan(1, kCameraNameField));
    s.contrast = PictureStep(PictureSetting::kContrast, r[10]);
    s.brightness = PictureStep(PictureSetting::kBrightness, r[11]);
    s.hue = PictureStep(PictureSetting::kHue, r[12]);
    s.saturation = PictureStep(PictureSetting::kSaturation, r[13]);
    // List bytes are kept as received, even outside their lists, so CheckCameraSettings can name
    // the bad one.
    s.bw = r[14];
    s.ptzProtocol = r[15];
    s.ptzBaud = r[16];
    s.ptzSpeed = r[17];
    s.ptzId = r[18];
    return s;
}

std::optional<std::string> CheckCameraSettings(const CameraSettings& s) {
    const auto step = [](int v) { return v >= 0 && v < kPictureSteps; };
    if (!step(s.brightness)) return "Please! Check Value Brightness";
    if (!step(s.contrast)) return "Please! Check Value Contrast";
    if (!step(s.hue)) return "Please! Check Value Hue";
    if (!step(s.saturation)) return "Please! Check Value Statura";
    if (s.ptzId < 0 || s.ptzId > 255) return "Please! Check Value PtzID";
    if (s.ptzSpeed < 0 || s.ptzSpeed > kMaxPtzSpeed) return "Please! Check Value PTZSpeed";
    if (!ListItem(CameraBwList(), s.bw)) return "Please! Check Value BW";
    if (!ListItem(PtzProtocolList(), s.ptzProtocol)) return "Please! Check Value PtzProtocol";
    if (!ListItem(PtzBaudList(), s.ptzBaud)) return "Please! Check Value PtzBaud";
    if (s.channel < 0 || s.channel > 255) return "Please! Check Value Channel";
    return std::nullopt;
}

std::vector<std::uint8_t> EncodeCameraSetBlock(const CameraSettings& s) {
    // The block starts from zeros rather than a received record, so block bytes 0..3 stay zero and
    // record bytes 19..21 are never sent.
    std::vector<std::uint8_t> block(kSetupBlockSize, 0);
    block[kBlockChannel] = static_cast<std::uint8_t>(s.channel);
    // Record byte k goes to block byte kBlockRecord + k - 1.
    const auto at = [&](std::size_t recordOffset) -> std::uint8_t& {
        return block[kBlockRecord + recordOffset - 1];
    };
    WriteFieldText(std::span(&at(1), kCameraNameField), s.name, true);
    at(10) = PictureByte(PictureSetting::kContrast, s.contrast);
    at(11) = PictureByte(PictureSetting::kBrightness, s.brightness);
    at(12) = PictureByte(PictureSetting::kHue, s.hue);
    at(13) = PictureByte(PictureSetting::kSaturation, s.saturation);
    at(14) = static_cast<std::uint8_t>(s.bw);
    at(15) = static_cast<std::uint8_t>(s.ptzProtocol);
    at(16) = static_cast<std::uint8_t>(s.ptzBaud);
    at(17) = static_cast<std::uint8_t>(s.ptzSpeed);
    at(18) = static_cast<std::uint8_t>(s.ptzId);
    return block;
}

}  // namespace quenmar
