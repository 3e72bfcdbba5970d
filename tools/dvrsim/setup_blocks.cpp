/*
 * Describes the simulated DVR's seven setup block kinds in one table (name, block size, read,
 * answer and write codes), with lookups over it. It builds the default contents of every block,
 * keeps and replaces them in SetupBlocks, and lists for each kind the offsets the DVR keeps itself
 * (carried bytes). Lookups by kind index the table directly, while lookups by name or code scan
 * it. The default blocks put recognisable patterns into carried bytes, and CarriedOffsets names
 * the same offsets.
 */
#include "setup_blocks.h"

#include <algorithm>

#include "base/byte_order.h"
#include "net/packet.h"
#include "setup/byte_field_blocks.h"
#include "setup/camera_record.h"
#include "setup/network_block.h"
#include "setup/quick_info.h"
#include "setup/record_block.h"
#include "setup/setup_fields.h"

namespace dvrsim {
namespace {

using quenmar::PictureByte;
using quenmar::PictureSetting;

struct KindInfo {
    SetupBlockKind kind;
    std::string_view name;
    std::size_t size;
    std::uint32_t read;
    std::uint32_t answer;
    std::uint32_t write;  // 0: none
};

// Info indexes this array by the enumerator's value, so the entries must stay in SetupBlockKind
// order. Quick info has write code 0, so it can only be read.
constexpr KindInfo kKinds[kSetupBlockKinds] = {
    {SetupBlockKind::kQuickInfo, "quickinfo", quenmar::kQuickInfoSize, quenmar::QUICK_INFO,
     quenmar::QUICK_INFO_RES, 0},
    {SetupBlockKind::kCamera, "camera", quenmar::kCameraRecordSize,
     quenmar::CMD_CAMERA_INFO_GET_REQ, quenmar::CMD_CAMERA_INFO_GET_RES,
     quenmar::CMD_CAMERA_INFO_SET_REQ},
    {SetupBlockKind::kDisplay, "display", 331, quenmar::CMD_DISPLAY_INFO_GET_REQ,
     quenmar::CMD_DISPLAY_INFO_GET_RES, quenmar::CMD_DISPLAY_INFO_SET_REQ},
    {SetupBlockKind::kRecord, "record", quenmar::kRecordBlockSize, quenmar::CMD_RECORD_INFO_GET_REQ,
     quenmar::CMD_RECORD_INFO_GET_RES, quenmar::CMD_RECORD_INFO_SET_REQ},
    {SetupBlockKind::kEvent, "event", 26, quenmar::CMD_EVENT_INFO_GET_REQ,
     quenmar::CMD_EVENT_INFO_GET_RES, quenmar::CMD_EVENT_INFO_SET_REQ},
    {SetupBlockKind::kNetwork, "network", quenmar::kNetworkBlockSize,
     quenmar::CMD_NETWORK_INFO_GET_REQ, quenmar::CMD_NETWORK_INFO_GET_RES,
     quenmar::CMD_NETWORK_INFO_SET_REQ},
    {SetupBlockKind::kQuickSetup, "qsetup", 6, quenmar::QONE_INFO, quenmar::QONE_INFO_RES,
     quenmar::CMD_QONE_INFO_SET_REQ},
};

// The kind must be a valid enumerator; nothing checks the index.
const KindInfo& Info(SetupBlockKind kind) {
    return kKinds[static_cast<int>(kind)];
}

void PutText(std::vector<std::uint8_t>& block, std::size_t at, std::size_t field,
             std::string_view text) {
    quenmar::WriteFieldText(std::span(block.data() + at, field), text, true);
}

// Camera names of the first channels; the others are "CAMnn".
constexpr std::string_view kCameraNames[] = {"Lobby",  "Entrance", "Parking", "Office",
                                             "Stairs", "Yard",     "Storage", "Hallway"};

// Channels from 8 on are named from their 1-based number: channel 8 gives "CAM09", channel 15
// gives "CAM16". Brightness steps with the channel, so channel 0 starts at step 3.
std::vector<std::uint8_t> DefaultCamera(int channel) {
    std::vector<std::uint8_t> r(quenmar::kCameraRecordSize, 0);
    r[0] = static_cast<std::uint8_t>(channel);
    std::string name;
    if (channel < static_cast<int>(std::size(kCameraNames))) {
        name = kCameraNames[channel];
    } else {
        name = "CAM" + std::string(1, static_cast<char>('0' + (channel + 1) / 10)) +
               static_cast<char>('0' + (channel + 1) % 10);
    }
    PutText(r, 1, quenmar::kCameraNameField, name);
    r[10] = PictureByte(PictureSetting::kContrast, 5);
    r[11] = PictureByte(PictureSetting::kBrightness, (3 + channel) % quenmar::kPictureSteps);
    r[12] = PictureByte(PictureSetting::kHue, 4);
    r[13] = PictureByte(PictureSetting::kSaturation, 6);
    r[14] = channel == 3 ? 0 : 1;  // "ON" (black and white) on one channel, "OFF" elsewhere
    r[15] = channel == 0 ? 2 : 0;  // "PELCO D" on the first channel, "OFF" elsewhere
    r[16] = 2;                     // "9600"
    r[17] = 2;
    r[18] = static_cast<std::uint8_t>(channel + 1);
    // Kept by the DVR, never written by a viewer.
    r[19] = static_cast<std::uint8_t>(0xC0 | channel);
    r[20] = 0x5A;
    r[21] = 0xA5;
    return r;
}

// Every byte first gets 0xD0 plus the low four bits of its offset (offset 17 holds 0xD1). The
// assignments below then overwrite the nine owned offsets, the ones CarriedOffsets leaves out.
std::vector<std::uint8_t> DefaultDisplay() {
    std::vector<std::uint8_t> d(331);
    // The bytes a viewer carries: 0xD0..0xDF over and over.
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<std::uint8_t>(0xD0 | (i & 0x0F));
    d[0] = 0;   // "1.1 Mode" SINGLE
    d[1] = 5;   // "1.2 Interval" 5 seconds
    d[2] = 1;   // "2.1 Icon" ON
    d[3] = 1;   // "2.2 Title" ON
    d[4] = 1;   // "2.3  Data " ON
    d[5] = 1;   // "3. VIDEO LOSS" OSD+BEEP
    d[54] = 0;  // "4.1 Mode" SINGLE
    d[55] = 4;  // "4.2 Interval" 5 seconds
    d[58] = 0;  // "5. VIDEO FORMAT" NTSC
    return d;
}

// The carried arrays fill offsets 3 to 50: for example, array 1, channel 2 lands at 3 + 16 + 2 =
// 21 as 0x82. The per-channel settings follow at 51, 67 and 83, so the block must hold at least 99
// bytes.
std::vector<std::uint8_t> DefaultRecord() {
    std::vector<std::uint8_t> r(quenmar::kRecordBlockSize);
    r[0] = 0xE7;  // carried
    r[1] = 1;     // "High"
    r[2] = 0;     // not "User Set"
    // Three carried per-channel arrays: 0x40 + channel, 0x80 + channel, 0xC0 + channel.
    for (std::size_t a = 0; a < 3; ++a) {
        for (std::size_t c = 0; c < 16; ++c)
            r[3 + a * 16 + c] = static_cast<std::uint8_t>(0x40 * (a + 1) + c);
    }
    for (std::size_t c = 0; c < 16; ++c) {
        r[51 + c] = c == 0 ? 0 : 2;  // "D1" on channel 1, "CIF" elsewhere
        r[67 + c] = 1;               // "High"
        r[83 + c] = 3;               // 15 (NTSC) or 14 (PAL) frames a second
    }
    return r;
}

std::vector<std::uint8_t> DefaultEvent() {
    std::vector<std::uint8_t> e(26);
    e[0] = 1;  // "1.Sensor" OSD+BEEP
    for (std::size_t i = 1; i <= 16; ++i)
        e[i] = 2;  // "OFF"
    // Channels 1 and 2 override the "OFF" just written by the loop above.
    e[1] = 0;      // "N.O."
    e[2] = 1;      // "N.C."
    e[17] = 0;     // "3.Motion" OSD
    e[18] = 0xE5;  // carried
    e[19] = 1;     // "4.Motion Trace" ON
    e[20] = 0;     // SENSOR
    e[21] = 1;     // MOTION
    e[22] = 2;     // LOSS
    e[23] = 4;     // OFF
    e[24] = 2;     // "30SEC"
    e[25] = 1;     // "7.Pop-Up" ON
    return e;
}

std::vector<std::uint8_t> DefaultNetwork() {
    std::vector<std::uint8_t> n(quenmar::kNetworkBlockSize);
    n[0] = 0;  // STATIC
    const std::uint8_t ip[4] = {127, 0, 0, 1}, mask[4] = {255, 0, 0, 0};
    std::copy_n(ip, 4, n.begin() + 1);
    std::copy_n(mask, 4, n.begin() + 5);
    std::copy_n(ip, 4, n.begin() + 9);
    // Ports are stored big-endian: 9202 becomes 0x23 0xF2.
    quenmar::StoreU16BE(&n[13], 9202);  // video
    quenmar::StoreU16BE(&n[15], 9201);  // command
    quenmar::StoreU16BE(&n[17], 80);    // web
    quenmar::StoreU16BE(&n[19], 9300);  // mobile
    PutText(n, 21, 40, "dvr@example.com");
    n[61] = 0xA7;  // carried
    PutText(n, 62, 30, "smtp.example.com");
    quenmar::StoreU16BE(&n[92], 25);
    PutText(n, 94, 9, "dvrmail");
    PutText(n, 103, 9, "mail1234");
    n[112] = 2;  // EVENT
    PutText(n, 113, 9, "DVRSIM");
    PutText(n, 122, 9, "Lobby");
    return n;
}

// Each device entry is 67 bytes (kind byte plus 18 + 16 + 16 + 16 of text), so the three entries
// start at 104, 171 and 238. Later entries stay zero from construction.
std::vector<std::uint8_t> DefaultQuickInfo() {
    std::vector<std::uint8_t> q(quenmar::kQuickInfoSize);
    PutText(q, 0, 32, "127.0.0.1");
    PutText(q, 32, 32, "dvrsim 2.1.07");
    PutText(q, 64, 40, "00:1A:2B:3C:4D:5E");
    struct Device {
        std::uint8_t kind;
        std::string_view texts[4];
    };
    const Device devices[] = {
        {1, {"ST3500418AS", "500GB", "37%", "212H"}},
        {2, {"WD10EZEX", "1TB", "5%", "1480H"}},
        {5, {"SanDisk Cruzer", "8GB", "", ""}},
    };
    constexpr std::size_t kTextSizes[4] = {18, 16, 16, 16};
    std::size_t at = 104;
    for (const Device& d : devices) {
        q[at] = d.kind;
        std::size_t t = at + 1;
        for (int i = 0; i < 4; ++i) {
            PutText(q, t, kTextSizes[i], d.texts[i]);
            t += kTextSizes[i];
        }
        at += 67;
    }
    return q;
}

std::vector<std::uint8_t> DefaultQuickSetup() {
    // ENGLISH, HIGH, resolution "2", overwrite ON, pre-record OFF, remote id ALL.
    return {0, 1, 1, 1, 0, 4};
}

}  // namespace

std::string_view SetupKindName(SetupBlockKind kind) {
    return Info(kind).name;
}

std::optional<SetupBlockKind> SetupKindFromName(std::string_view name) {
    for (const KindInfo& k : kKinds) {
        if (k.name == name) return k.kind;
    }
    return std::nullopt;
}

// Splits on commas. Because the loop runs while start <= size, the piece after the last comma is
// also parsed. An empty list or an empty piece, as in "camera,", matches no name and fails the
// whole list. Repeated names simply set the same bit again.
std::optional<std::uint32_t> ParseSetupKindList(std::string_view list) {
    std::uint32_t bits = 0;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::optional<SetupBlockKind> kind =
            SetupKindFromName(list.substr(start, comma - start));
        if (!kind) return std::nullopt;
        bits |= SetupKindBit(*kind);
        start = comma + 1;
    }
    return bits;
}

std::string SetupFileName(SetupBlockKind kind) {
    return std::string(Info(kind).name) + ".bin";
}

std::size_t SetupBlockSize(SetupBlockKind kind) {
    return Info(kind).size;
}

std::uint32_t SetupReadCode(SetupBlockKind kind) {
    return Info(kind).read;
}

std::uint32_t SetupAnswerCode(SetupBlockKind kind) {
    return Info(kind).answer;
}

// A 0 in the table means the kind has no write command.
std::optional<std::uint32_t> SetupWriteCode(SetupBlockKind kind) {
    const std::uint32_t code = Info(kind).write;
    return code == 0 ? std::nullopt : std::optional(code);
}

std::optional<SetupBlockKind> SetupKindOfRead(std::uint32_t code) {
    for (const KindInfo& k : kKinds) {
        if (k.read == code) return k.kind;
    }
    return std::nullopt;
}

std::optional<SetupBlockKind> SetupKindOfWrite(std::uint32_t code) {
    for (const KindInfo& k : kKinds) {
        // The non-zero test keeps a code of 0 from matching a read-only kind.
        if (k.write != 0 && k.write == code) return k.kind;
    }
    return std::nullopt;
}

// Cameras are kept as one record per channel, so there is no single block for them and this
// returns nullptr.
std::vector<std::uint8_t>* SetupBlocks::Single(SetupBlockKind kind) {
    switch (kind) {
        case SetupBlockKind::kQuickInfo:
            return &quickInfo;
        case SetupBlockKind::kDisplay:
            return &display;
        case SetupBlockKind::kRecord:
            return &record;
        case SetupBlockKind::kEvent:
            return &event;
        case SetupBlockKind::kNetwork:
            return &network;
        case SetupBlockKind::kQuickSetup:
            return &quickSetup;
        case SetupBlockKind::kCamera:
            break;
    }
    return nullptr;
}

const std::vector<std::uint8_t>* SetupBlocks::Single(SetupBlockKind kind) const {
    return const_cast<SetupBlocks*>(this)->Single(kind);
}

// For cameras, the records are joined in channel order; with no cameras the result is empty.
std::vector<std::uint8_t> SetupBlocks::Bytes(SetupBlockKind kind) const {
    if (const std::vector<std::uint8_t>* block = Single(kind)) return *block;
    std::vector<std::uint8_t> all;
    for (const auto& r : cameras)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// For cameras, the bytes must hold exactly as many records as are stored now, and each record's
// first byte must equal its index. Everything is checked before anything is replaced, so a
// rejected call leaves all records as they were, and the channel count cannot change here.
bool SetupBlocks::Assign(SetupBlockKind kind, std::span<const std::uint8_t> bytes) {
    const std::size_t size = SetupBlockSize(kind);
    if (kind == SetupBlockKind::kCamera) {
        if (bytes.size() != cameras.size() * size) return false;
        for (std::size_t c = 0; c < cameras.size(); ++c) {
            if (bytes[c * size] != c) return false;
        }
        for (std::size_t c = 0; c < cameras.size(); ++c)
            cameras[c].assign(bytes.begin() + c * size, bytes.begin() + (c + 1) * size);
        return true;
    }
    if (bytes.size() != size) return false;
    Single(kind)->assign(bytes.begin(), bytes.end());
    return true;
}

SetupBlocks DefaultSetupBlocks(int channels) {
    SetupBlocks b;
    b.quickInfo = DefaultQuickInfo();
    // The count is clamped to 1..16: 0 gives one camera, 20 gives sixteen.
    for (int c = 0; c < std::clamp(channels, 1, 16); ++c)
        b.cameras.push_back(DefaultCamera(c));
    b.display = DefaultDisplay();
    b.record = DefaultRecord();
    b.event = DefaultEvent();
    b.network = DefaultNetwork();
    b.quickSetup = DefaultQuickSetup();
    return b;
}

// The lists are built once, on first use. Display carries every offset but 0 to 5, 54, 55 and 58
// (322 of 331 offsets). Record carries 0 plus 3 to 50 (49 offsets).
const std::vector<std::size_t>& CarriedOffsets(SetupBlockKind kind) {
    static const std::vector<std::size_t> none;
    static const std::vector<std::size_t> camera = {19, 20, 21};
    static const std::vector<std::size_t> record = [] {
        std::vector<std::size_t> v = {0};
        for (std::size_t i = 3; i <= 50; ++i)
            v.push_back(i);
        return v;
    }();
    static const std::vector<std::size_t> event = {18};
    static const std::vector<std::size_t> network = {61};
    static const std::vector<std::size_t> display = [] {
        std::vector<std::size_t> v;
        for (std::size_t i = 0; i < 331; ++i) {
            const bool owned = i <= 5 || i == 54 || i == 55 || i == 58;
            if (!owned) v.push_back(i);
        }
        return v;
    }();
    switch (kind) {
        case SetupBlockKind::kCamera:
            return camera;
        case SetupBlockKind::kDisplay:
            return display;
        case SetupBlockKind::kRecord:
            return record;
        case SetupBlockKind::kEvent:
            return event;
        case SetupBlockKind::kNetwork:
            return network;
        case SetupBlockKind::kQuickInfo:
        case SetupBlockKind::kQuickSetup:
            return none;
    }
    // Reached only for a value outside the enumerators.
    return none;
}

}  // namespace dvrsim
