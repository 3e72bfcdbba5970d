#pragma once

// The DVR's information page: the 841-byte answer to a quick info read (0x7002). It is only
// read, never written.
//
//     0  IP address, 32 bytes        104  eleven device entries of 67 bytes: a kind byte,
//    32  software version, 32 bytes        then texts of 18, 16, 16 and 16 bytes
//    64  MAC address, 40 bytes
//
// Kind 1 or 2 is a hard disk (model, size, use %, recording time), 4 an optical drive (its
// first text), 5 a USB device (its first two texts); other kinds are not shown. The page shows
// the first four disks, the first optical drive and the first four USB devices.
//
// Threads: plain values and functions.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr std::size_t kQuickInfoSize = 841;
inline constexpr int kQuickInfoDevices = 11;
inline constexpr int kShownDisks = 4;
inline constexpr int kShownUsbDevices = 4;

struct DiskInfo {
    std::string model, size, use, recordTime;
    bool operator==(const DiskInfo&) const = default;
};

struct UsbInfo {
    std::string first, second;
    bool operator==(const UsbInfo&) const = default;
};

struct QuickInfo {
    std::string ip;
    std::string version;
    std::string mac;
    std::vector<DiskInfo> disks;  // at most kShownDisks
    std::optional<std::string> dvdrom;
    std::vector<UsbInfo> usb;  // at most kShownUsbDevices
};

// Nothing when the answer is not 841 bytes. Texts are read within their fields.
std::optional<QuickInfo> DecodeQuickInfo(std::span<const std::uint8_t> answer);

}  // namespace quenmar
