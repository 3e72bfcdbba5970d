#pragma once

// A DVR's network settings: the 131-byte answer to a network read (0x7014) and the block a
// network write (0x7113) carries it in, at bytes 4..134.
//
//     0  type: "STATIC", "DHCP", "PPPOE"       62  SMTP server, 30 bytes
//     1  IP address, one octet a byte          92  SMTP port, high byte first
//     5  subnet mask, 9 gateway                94  SMTP id, 9 bytes, NUL-ended
//    13  video port, 15 command port,         103  SMTP password, 9 bytes, NUL-ended
//    17  web port, 19 mobile port (each       112  mail: "OFF", "ONCE", "EVENT"
//        high byte first)                     113  DVR name, 122 DVR location, 9 bytes each,
//    21  mail address, 40 bytes                    NUL-ended
//    61  no field: sent back as received
//
// The 40- and 30-byte texts may fill their fields without a NUL.
//
// Threads: plain values and functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "setup/setup_fields.h"

namespace quenmar {

inline constexpr std::size_t kNetworkBlockSize = 131;
inline constexpr int kMaxNetworkPort = 50000;
inline constexpr int kMaxSmtpPort = 255;

const SetupList& NetworkTypeList();
const SetupList& MailPeriodList();

struct NetworkSettings {
    int type = 0;  // list bytes as received (possibly outside their lists)
    std::array<int, 4> ip{};
    std::array<int, 4> mask{};
    std::array<int, 4> gateway{};
    int videoPort = 0;
    int cmdPort = 0;
    int webPort = 0;
    int mobilePort = 0;
    std::string mailTo;
    std::string smtpServer;
    int smtpPort = 0;
    std::string smtpId;
    std::string smtpPassword;
    int mailPeriod = 0;
    std::string dvrName;
    std::string dvrLocation;
    bool operator==(const NetworkSettings&) const = default;
};

// Nothing when the answer is not 131 bytes.
std::optional<NetworkSettings> DecodeNetworkBlock(std::span<const std::uint8_t> block);

// The network page's checks in its order (octets, ports, texts), then the two lists: the
// message of the first that fails, or nothing.
std::optional<std::string> CheckNetworkSettings(const NetworkSettings& s);

// The 4500-byte write block: the block as received (`received`, 131 bytes) at bytes 4..134
// with the settings' fields written over it, so that bytes no field covers go back as the
// DVR sent them. The settings must have passed the checks.
std::vector<std::uint8_t> EncodeNetworkSetBlock(std::span<const std::uint8_t> received,
                                                const NetworkSettings& s);

}  // namespace quenmar
