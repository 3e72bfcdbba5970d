#include "setup_answers.h"

#include <algorithm>
#include <string_view>

#include "base/byte_order.h"
#include "net/packet.h"

namespace dvrsim {
namespace {

// Fills a text field completely, without a NUL, from `text` repeated.
void FillField(std::vector<std::uint8_t>& block, std::size_t at, std::size_t size,
               std::string_view text) {
    for (std::size_t i = 0; i < size; ++i)
        block[at + i] = static_cast<std::uint8_t>(text[i % text.size()]);
}

// Control bytes, an escape sequence that clears a terminal, a delete and a high byte.
constexpr std::string_view kNasty = "\x01\x1b[2J\x07\x7f\xff\x08";

void HostileCamera(std::vector<std::uint8_t>& r) {
    const bool even = r[0] % 2 == 0;
    FillField(r, 1, 9, even ? std::string_view("NONULNAME") : kNasty);
    r[10] = 31;   // contrast between steps 30 and 33
    r[11] = 255;  // brightness far above step 9 (57)
    r[12] = 0;    // hue below step 0 (35)
    r[13] = 44;   // saturation just below step 0 (45)
    r[14] = 2;    // black and white: "ON", "OFF"
    r[15] = 7;    // PTZ protocol: seven items
    r[16] = 255;  // PTZ baud rate: five items
    r[17] = 5;    // PTZ speed 0..4
}

void HostileDisplay(std::vector<std::uint8_t>& d) {
    d[0] = 2;     // SINGLE, QUAD
    d[1] = 0;     // seconds 1..30: 0 is below the list
    d[2] = 3;     // OFF, ON, EVENT
    d[3] = 2;     // OFF, ON
    d[4] = 2;     // OFF, ON
    d[5] = 4;     // four announcements
    d[54] = 2;    // SINGLE, QUAD
    d[55] = 255;  // seconds as index 0..29
    d[58] = 2;    // NTSC, PAL
}

void HostileRecord(std::vector<std::uint8_t>& r) {
    r[1] = 7;  // three quick modes
    r[2] = 2;  // neither quick (0) nor "User Set" (1)
    for (std::size_t c = 0; c < 16; ++c) {
        r[51 + c] = c % 2 ? 3 : 255;   // three sizes
        r[67 + c] = c % 2 ? 255 : 3;   // three qualities
        r[83 + c] = c % 2 ? 10 : 255;  // ten frame rates
    }
}

void HostileEvent(std::vector<std::uint8_t>& e) {
    e[0] = 4;
    for (std::size_t i = 1; i <= 16; ++i)
        e[i] = i % 2 ? 3 : 255;
    e[17] = 4;
    e[19] = 2;
    for (std::size_t i = 20; i < 24; ++i)
        e[i] = 5;
    e[24] = 9;
    e[25] = 2;
}

void HostileNetwork(std::vector<std::uint8_t>& n) {
    n[0] = 3;  // STATIC, DHCP, PPPOE
    quenmar::StoreU16BE(&n[13], 65535);
    quenmar::StoreU16BE(&n[15], 50001);
    quenmar::StoreU16BE(&n[17], 65535);
    quenmar::StoreU16BE(&n[19], 50001);
    FillField(n, 21, 40, "mail-address-without-its-nul@");
    FillField(n, 62, 30, "smtp-server-without-nul.");
    quenmar::StoreU16BE(&n[92], 256);
    FillField(n, 94, 9, "NONULID!!");
    FillField(n, 103, 9, kNasty);
    n[112] = 3;  // OFF, ONCE, EVENT
    FillField(n, 113, 9, "NONULNAME");
    FillField(n, 122, 9, "NONULLOCA");
}

void HostileQuickInfo(std::vector<std::uint8_t>& q) {
    // The address stays a loopback one; control bytes follow it up to the field's end.
    constexpr std::string_view kAddress = "127.0.0.1";
    std::fill(q.begin(), q.end(), std::uint8_t{0});
    std::copy(kAddress.begin(), kAddress.end(), q.begin());
    FillField(q, kAddress.size(), 32 - kAddress.size(), kNasty);
    FillField(q, 32, 32, std::string("V\x1b[2J") + std::string(kNasty));
    FillField(q, 64, 40, "00:1A:2B:\x07\x08:");
    // Five disks, an optical drive and five USB devices: more than the page shows.
    constexpr std::uint8_t kKinds[11] = {1, 2, 1, 2, 1, 4, 5, 5, 5, 5, 5};
    constexpr std::size_t kTextSizes[4] = {18, 16, 16, 16};
    for (std::size_t d = 0; d < 11; ++d) {
        const std::size_t at = 104 + d * 67;
        q[at] = kKinds[d];
        std::size_t t = at + 1;
        for (const std::size_t size : kTextSizes) {
            FillField(q, t, size, d % 2 ? std::string_view("DEVICE-TEXT-NO-NUL") : kNasty);
            t += size;
        }
    }
}

std::vector<std::uint8_t> AnswerBytes(SetupBlockKind kind, const std::vector<std::uint8_t>& block,
                                      bool shortBlock) {
    const quenmar::PktHdr pkt = quenmar::MakePacket(SetupAnswerCode(kind));
    const std::size_t size = shortBlock && !block.empty() ? block.size() - 1 : block.size();
    std::vector<std::uint8_t> bytes(quenmar::kPktHdrSize + size);
    std::copy(pkt.bytes.begin(), pkt.bytes.end(), bytes.begin());
    std::copy_n(block.begin(), size, bytes.begin() + quenmar::kPktHdrSize);
    return bytes;
}

}  // namespace

SetupBlocks HostileSetupBlocks(const SetupBlocks& blocks) {
    SetupBlocks h = blocks;
    for (auto& r : h.cameras)
        HostileCamera(r);
    if (!h.cameras.empty()) {
        // Records of channels the DVR does not have: the channel count, and 255.
        for (const int channel : {static_cast<int>(blocks.cameras.size()), 255}) {
            std::vector<std::uint8_t> r = h.cameras.front();
            r[0] = static_cast<std::uint8_t>(channel);
            h.cameras.push_back(std::move(r));
        }
    }
    HostileDisplay(h.display);
    HostileRecord(h.record);
    HostileEvent(h.event);
    HostileNetwork(h.network);
    HostileQuickInfo(h.quickInfo);
    h.quickSetup = {15, 4, 4, 2, 2, 5};  // each one past its list
    return h;
}

std::vector<std::vector<std::uint8_t>> SetupAnswerPackets(SetupBlockKind kind,
                                                          const SetupBlocks& stored,
                                                          const SetupAnswerFaults& faults) {
    const SetupBlocks blocks = faults.hostile ? HostileSetupBlocks(stored) : stored;
    std::vector<std::vector<std::uint8_t>> packets;
    if (kind == SetupBlockKind::kCamera) {
        for (const auto& record : blocks.cameras)
            packets.push_back(AnswerBytes(kind, record, faults.shortBlock));
        return packets;
    }
    packets.push_back(AnswerBytes(kind, blocks.Bytes(kind), faults.shortBlock));
    return packets;
}

}  // namespace dvrsim
