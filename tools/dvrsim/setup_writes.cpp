/*
 * Checks a 4500-byte setup write block against its kind's rules and, only when every check passes,
 * copies the viewer-owned bytes into the stored settings. A camera block names its channel and
 * replaces record bytes 1..18 of that channel's record. For the other kinds, a region the size of
 * the stored block is cut from the block (from offset 4 for the network block, 0 otherwise). That
 * region goes through its kind's check, has its carried-byte differences noted, and then has every
 * byte but the carried ones copied in. The first failed check is the rejection reason, and nothing
 * is changed.
 */
#include "setup_writes.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "net/packet.h"
#include "setup/byte_field_blocks.h"
#include "setup/camera_record.h"
#include "setup/network_block.h"
#include "setup/record_block.h"
#include "setup/setup_fields.h"

namespace dvrsim {
namespace {

using Bytes = std::span<const std::uint8_t>;
using quenmar::SetupList;

// Camera write layout: the channel is at block byte 4, and block bytes 5..22 are record bytes
// 1..18. Record byte 0 and record bytes 19..21 are never touched.
constexpr std::size_t kCameraChannelAt = 4;
constexpr std::size_t kCameraRecordAt = 5;   // record byte 1 is here
constexpr std::size_t kCameraOwnedEnd = 19;  // record bytes 1..18 are written
constexpr std::size_t kNetworkAt = 4;
// The block's per-channel arrays, as many as the record settings hold.
constexpr std::size_t kRecordChannels = std::tuple_size_v<decltype(quenmar::RecordSettings{}.size)>;
// Channel c's size, quality and rate bytes sit at these offsets plus c; for example, the third
// channel's quality byte is at 67 + 2 = 69.
constexpr std::size_t kRecordQuickMode = 1, kRecordUserSet = 2, kRecordSizes = 51,
                      kRecordQualities = 67, kRecordRates = 83;

std::string ByteText(std::size_t offset, int value) {
    return "byte " + std::to_string(offset) + " is " + std::to_string(value);
}

// Why `value` at `offset` is no item of the list, or nothing.
std::optional<std::string> OutsideList(const std::string& what, const SetupList& list,
                                       std::size_t offset, int value, int bias = 0) {
    // Subtracts the bias before the lookup, so with bias 1 a stored byte of 1 is item 0.
    if (quenmar::ListItem(list, value - bias)) return std::nullopt;
    return what + ": " + ByteText(offset, value) + ", outside its list of " +
           std::to_string(list.size());
}

bool HasNul(Bytes field) {
    return std::find(field.begin(), field.end(), std::uint8_t{0}) != field.end();
}

// Offsets in `carried` where the written region and the stored block differ.
std::vector<std::size_t> CarriedDiffer(SetupBlockKind kind, Bytes written,
                                       const std::vector<std::uint8_t>& stored) {
    std::vector<std::size_t> differ;
    // Offsets past the end of either block are skipped.
    for (const std::size_t at : CarriedOffsets(kind)) {
        if (at < written.size() && at < stored.size() && written[at] != stored[at])
            differ.push_back(at);
    }
    return differ;
}

// Applies every byte of `written` to `stored` except the carried ones.
void ApplyOwned(SetupBlockKind kind, Bytes written, std::vector<std::uint8_t>& stored) {
    // binary_search needs the carried offsets in ascending order. The copy stops at the shorter of
    // the two blocks.
    const std::vector<std::size_t>& carried = CarriedOffsets(kind);
    for (std::size_t i = 0; i < stored.size() && i < written.size(); ++i) {
        if (!std::binary_search(carried.begin(), carried.end(), i)) stored[i] = written[i];
    }
}

std::optional<std::string> CheckCamera(Bytes block, std::size_t channels) {
    // The channel byte is unsigned, so only the upper bound needs checking; with 4 channels, a
    // byte of 4 is rejected.
    const int channel = block[kCameraChannelAt];
    if (static_cast<std::size_t>(channel) >= channels) {
        return "channel " + std::to_string(channel) + " is not below the channel count " +
               std::to_string(channels);
    }
    // Record byte k is block byte kCameraRecordAt + k - 1.
    const auto at = [&](std::size_t k) { return kCameraRecordAt + k - 1; };
    // The name field, starting at record byte 1, must contain a NUL terminator somewhere.
    if (!HasNul(block.subspan(at(1), quenmar::kCameraNameField)))
        return "the name has no NUL within its 9 bytes";
    struct Picture {
        const char* what;
        quenmar::PictureSetting setting;
        std::size_t recordOffset;
    };
    constexpr Picture kPictures[] = {{"contrast", quenmar::PictureSetting::kContrast, 10},
                                     {"brightness", quenmar::PictureSetting::kBrightness, 11},
                                     {"hue", quenmar::PictureSetting::kHue, 12},
                                     {"saturation", quenmar::PictureSetting::kSaturation, 13}};
    for (const Picture& p : kPictures) {
        const std::uint8_t v = block[at(p.recordOffset)];
        // A byte is on a step only if turning it into a step and back gives the same byte. A value
        // between two steps maps to a neighbouring step, whose byte differs.
        if (quenmar::PictureByte(p.setting, quenmar::PictureStep(p.setting, v)) != v) {
            return std::string(p.what) + ": " + ByteText(at(p.recordOffset), v) +
                   ", not one of its steps " + std::to_string(quenmar::PictureByte(p.setting, 0)) +
                   ", " + std::to_string(quenmar::PictureByte(p.setting, 1)) + " ... " +
                   std::to_string(quenmar::PictureByte(p.setting, quenmar::kPictureSteps - 1));
        }
    }
    if (auto why = OutsideList("black and white", quenmar::CameraBwList(), at(14), block[at(14)]))
        return why;
    if (auto why = OutsideList("PTZ protocol", quenmar::PtzProtocolList(), at(15), block[at(15)]))
        return why;
    if (auto why = OutsideList("PTZ baud rate", quenmar::PtzBaudList(), at(16), block[at(16)]))
        return why;
    if (block[at(17)] > quenmar::kMaxPtzSpeed)
        return "PTZ speed: " + ByteText(at(17), block[at(17)]) + ", more than 4";
    return std::nullopt;
}

std::optional<std::string> CheckByteFields(const quenmar::ByteFieldLayout& layout, Bytes region) {
    // Each field's offset is relative to the region. The first field outside its list is the one
    // reported.
    for (const quenmar::ByteField& f : layout.fields) {
        if (auto why =
                OutsideList("\"" + f.label + "\"", *f.list, f.offset, region[f.offset], f.bias))
            return why;
    }
    return std::nullopt;
}

std::optional<std::string> CheckRecord(Bytes region) {
    // User Set is a flag, so only 0 and 1 are accepted.
    if (region[kRecordUserSet] > 1)
        return "User Set: " + ByteText(kRecordUserSet, region[kRecordUserSet]) + ", not 0 or 1";
    // The quick modes are the list's first three items ("User Set" is byte 2).
    const SetupList quickModes(quenmar::RecordModeList().begin(),
                               quenmar::RecordModeList().begin() + 3);
    if (auto why = OutsideList("mode", quickModes, kRecordQuickMode, region[kRecordQuickMode]))
        return why;
    for (std::size_t c = 0; c < kRecordChannels; ++c) {
        // Builds a two-digit channel label: c = 0 gives "CH01", c = 11 gives "CH12".
        const std::string ch = "CH" + std::string(1, static_cast<char>('0' + (c + 1) / 10)) +
                               static_cast<char>('0' + (c + 1) % 10);
        if (auto why = OutsideList(ch + " size", quenmar::RecordSizeList(), kRecordSizes + c,
                                   region[kRecordSizes + c]))
            return why;
        if (auto why = OutsideList(ch + " quality", quenmar::RecordQualityList(),
                                   kRecordQualities + c, region[kRecordQualities + c]))
            return why;
        if (auto why = OutsideList(ch + " frame rate", quenmar::RecordRateList(false),
                                   kRecordRates + c, region[kRecordRates + c]))
            return why;
    }
    return std::nullopt;
}

std::optional<std::string> CheckNetwork(Bytes region) {
    const std::optional<quenmar::NetworkSettings> s = quenmar::DecodeNetworkBlock(region);
    // A region that does not decode is rejected before any field check.
    if (!s) return "not a network block";
    // The viewer's own checks: ports, texts that fit their fields (a 9-byte text without its
    // NUL reads as 9 characters, one too many), the two lists.
    return quenmar::CheckNetworkSettings(*s);
}

// The block a write replaces; none for the information page, which is only read, and the
// camera, whose records are written one at a time.
std::vector<std::uint8_t>* StoredBlock(SetupBlockKind kind, SetupBlocks& blocks) {
    // Quick info gets null so its write is refused. The camera also gets null from Single, but
    // ApplySetupWrite handles it before reaching this.
    return kind == SetupBlockKind::kQuickInfo ? nullptr : blocks.Single(kind);
}

}  // namespace

SetupWriteResult ApplySetupWrite(SetupBlockKind kind, Bytes block, SetupBlocks& blocks) {
    SetupWriteResult result;
    // Any size other than exactly kSetupBlockSize is refused before the kind is even looked at.
    if (block.size() != quenmar::kSetupBlockSize) {
        result.why = "a block of " + std::to_string(block.size()) + " bytes, not 4500";
        return result;
    }
    if (kind == SetupBlockKind::kCamera) {
        // Set before the check, so a rejected camera write still reports the channel it named.
        result.channel = block[kCameraChannelAt];
        if (auto why = CheckCamera(block, blocks.cameras.size())) {
            result.why = *why;
            return result;
        }
        std::vector<std::uint8_t>& record =
            blocks.cameras[static_cast<std::size_t>(result.channel)];
        // Copies 18 bytes: block 5..22 into record 1..18. No carried-byte comparison is made for
        // the camera, so its carriedDiffer stays empty.
        std::copy(block.begin() + kCameraRecordAt,
                  block.begin() + kCameraRecordAt + (kCameraOwnedEnd - 1), record.begin() + 1);
        result.accepted = true;
        return result;
    }
    std::vector<std::uint8_t>* stored = StoredBlock(kind, blocks);
    if (stored == nullptr) {
        result.why = "the DVR takes no write of it";
        return result;
    }
    // The block always holds 4500 bytes, so this slice fits; for the network it spans bytes
    // 4..134.
    const Bytes region =
        block.subspan(kind == SetupBlockKind::kNetwork ? kNetworkAt : 0, stored->size());
    std::optional<std::string> why;
    switch (kind) {
        case SetupBlockKind::kDisplay:
            why = CheckByteFields(quenmar::DisplayLayout(), region);
            break;
        case SetupBlockKind::kEvent:
            why = CheckByteFields(quenmar::EventLayout(), region);
            break;
        case SetupBlockKind::kQuickSetup:
            why = CheckByteFields(quenmar::QuickSetupLayout(), region);
            break;
        case SetupBlockKind::kRecord:
            why = CheckRecord(region);
            break;
        case SetupBlockKind::kNetwork:
            why = CheckNetwork(region);
            break;
        case SetupBlockKind::kQuickInfo:
        case SetupBlockKind::kCamera:
            break;
    }
    if (why) {
        result.why = *why;
        return result;
    }
    // Carried-byte differences are reported but never block the write, and ApplyOwned leaves those
    // bytes at their stored values.
    result.carriedDiffer = CarriedDiffer(kind, region, *stored);
    ApplyOwned(kind, region, *stored);
    result.accepted = true;
    return result;
}

}  // namespace dvrsim
