/*
 * Reads the 131-byte network answer into NetworkSettings, checks the settings in the network
 * page's order, and writes them back inside a 4500-byte block. Offsets are those of the answer;
 * the write block holds the answer from byte 4, so each field sits 4 bytes later there. Ports go
 * both ways as 16-bit values, high byte first. The encoder copies the received answer first and
 * writes every field over it, which is how byte 61, covered by no field, goes back unchanged.
 */
#include "setup/network_block.h"

#include <algorithm>

#include "base/byte_order.h"
#include "net/packet.h"

namespace quenmar {

namespace {

// For example, the video port at answer offset 13 is written at block bytes 17 and 18.
constexpr std::size_t kBlockStart = 4;  // where the write block carries the settings

// kShortText is the 9-byte size shared by the SMTP id, SMTP password, DVR name and DVR location.
constexpr std::size_t kType = 0, kIp = 1, kMask = 5, kGateway = 9, kVideoPort = 13, kCmdPort = 15,
                      kWebPort = 17, kMobilePort = 19, kMailTo = 21, kMailToSize = 40,
                      kSmtpServer = 62, kSmtpServerSize = 30, kSmtpPort = 92, kSmtpId = 94,
                      kSmtpPassword = 103, kMailPeriod = 112, kDvrName = 113, kDvrLocation = 122,
                      kShortText = 9;

std::array<int, 4> ReadOctets(std::span<const std::uint8_t> b, std::size_t at) {
    return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}

// Bytes read from a DVR are always 0..255, so this check matters for values typed on the page,
// such as an octet of 300.
bool Octets(const std::array<int, 4>& o) {
    return std::all_of(o.begin(), o.end(), [](int v) { return v >= 0 && v < 256; });
}

// Both ends are allowed: with max 50000, port 50000 passes and 50001 fails.
bool Port(int v, int max) {
    return v >= 0 && v <= max;
}

}  // namespace

const SetupList& NetworkTypeList() {
    static const SetupList list = {"STATIC", "DHCP", "PPPOE"};
    return list;
}

const SetupList& MailPeriodList() {
    static const SetupList list = {"OFF", "ONCE", "EVENT"};
    return list;
}

std::optional<NetworkSettings> DecodeNetworkBlock(std::span<const std::uint8_t> b) {
    if (b.size() != kNetworkBlockSize) return std::nullopt;
    NetworkSettings s;
    s.type = b[kType];
    s.ip = ReadOctets(b, kIp);
    s.mask = ReadOctets(b, kMask);
    s.gateway = ReadOctets(b, kGateway);
    // High byte first: the bytes 0x1F 0x90 give port 8080.
    s.videoPort = LoadU16BE(&b[kVideoPort]);
    s.cmdPort = LoadU16BE(&b[kCmdPort]);
    s.webPort = LoadU16BE(&b[kWebPort]);
    s.mobilePort = LoadU16BE(&b[kMobilePort]);
    s.mailTo = ReadFieldText(b.subspan(kMailTo, kMailToSize));
    s.smtpServer = ReadFieldText(b.subspan(kSmtpServer, kSmtpServerSize));
    s.smtpPort = LoadU16BE(&b[kSmtpPort]);
    s.smtpId = ReadFieldText(b.subspan(kSmtpId, kShortText));
    s.smtpPassword = ReadFieldText(b.subspan(kSmtpPassword, kShortText));
    s.mailPeriod = b[kMailPeriod];
    s.dvrName = ReadFieldText(b.subspan(kDvrName, kShortText));
    s.dvrLocation = ReadFieldText(b.subspan(kDvrLocation, kShortText));
    return s;
}

std::optional<std::string> CheckNetworkSettings(const NetworkSettings& s) {
    if (!Octets(s.ip)) return "Please! Check Value IPAddress";
    if (!Octets(s.mask)) return "Please! Check Value SubNetMask";
    if (!Octets(s.gateway)) return "Please! Check Value Gateway";
    if (!Port(s.videoPort, kMaxNetworkPort)) return "Please! Check Value VideoPort";
    if (!Port(s.cmdPort, kMaxNetworkPort)) return "Please! Check Value CommandPort";
    if (!Port(s.webPort, kMaxNetworkPort)) return "Please! Check Value WebPort";
    if (!Port(s.mobilePort, kMaxNetworkPort)) return "Please! Check Value MobilePort";
    if (!Port(s.smtpPort, kMaxSmtpPort)) return "Please! Check Value SendmailPort";
    // The 40- and 30-byte texts may fill their fields, while the SMTP id, DVR name and DVR
    // location allow 8 characters, one byte short of their fields.
    if (s.mailTo.size() > kMailToSize) return "Please! Check Value Sendmail over 40 ";
    if (s.smtpId.size() > kShortText - 1) return "Please! Check Value SendmailServerID over 8 ";
    if (s.smtpServer.size() > kSmtpServerSize) {
        return "Please! Check Value SendmailServer over 30 ";
    }
    if (s.dvrLocation.size() > kShortText - 1) {
        return "Please! Check Value Dvrname_Location over 8 ";
    }
    if (s.dvrName.size() > kShortText - 1) return "Please! Check Value Dvrname_Name over 8 ";
    // The list bytes come last, after the octets, ports and texts, so a bad type is reported only
    // when everything before it passes.
    if (!ListItem(NetworkTypeList(), s.type)) return "Please! Check Value Network Type";
    if (!ListItem(MailPeriodList(), s.mailPeriod)) return "Please! Check Value Period";
    return std::nullopt;
}

std::vector<std::uint8_t> EncodeNetworkSetBlock(std::span<const std::uint8_t> received,
                                                const NetworkSettings& s) {
    std::vector<std::uint8_t> block(kSetupBlockSize, 0);
    const std::span<std::uint8_t> b(block.data() + kBlockStart, kNetworkBlockSize);
    // An answer of any other size is not copied, so the settings region starts as zeros and byte
    // 61 goes out as 0.
    if (received.size() == kNetworkBlockSize)
        std::copy(received.begin(), received.end(), b.begin());
    b[kType] = static_cast<std::uint8_t>(s.type);
    for (std::size_t i = 0; i < 4; ++i) {
        b[kIp + i] = static_cast<std::uint8_t>(s.ip[i]);
        b[kMask + i] = static_cast<std::uint8_t>(s.mask[i]);
        b[kGateway + i] = static_cast<std::uint8_t>(s.gateway[i]);
    }
    // The checks keep ports within 0..50000, so the cast to 16 bits loses nothing.
    StoreU16BE(&b[kVideoPort], static_cast<std::uint16_t>(s.videoPort));
    StoreU16BE(&b[kCmdPort], static_cast<std::uint16_t>(s.cmdPort));
    StoreU16BE(&b[kWebPort], static_cast<std::uint16_t>(s.webPort));
    StoreU16BE(&b[kMobilePort], static_cast<std::uint16_t>(s.mobilePort));
    WriteFieldText(b.subspan(kMailTo, kMailToSize), s.mailTo, false);
    WriteFieldText(b.subspan(kSmtpServer, kSmtpServerSize), s.smtpServer, false);
    StoreU16BE(&b[kSmtpPort], static_cast<std::uint16_t>(s.smtpPort));
    WriteFieldText(b.subspan(kSmtpId, kShortText), s.smtpId, true);
    WriteFieldText(b.subspan(kSmtpPassword, kShortText), s.smtpPassword, true);
    b[kMailPeriod] = static_cast<std::uint8_t>(s.mailPeriod);
    WriteFieldText(b.subspan(kDvrName, kShortText), s.dvrName, true);
    WriteFieldText(b.subspan(kDvrLocation, kShortText), s.dvrLocation, true);
    return block;
}

}  // namespace quenmar
