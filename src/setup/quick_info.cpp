/*
 * Splits the 841-byte information answer into three leading texts and eleven 67-byte device
 * entries (104 + 11 * 67 = 841). Each entry is sorted by its kind byte into disks, one optical
 * drive or USB devices.
 */
#include "setup/quick_info.h"

#include "setup/setup_fields.h"

namespace quenmar {

namespace {

constexpr std::size_t kDevices = 104;
constexpr std::size_t kDeviceSize = 67;
// Together with the kind byte, these texts make up an entry: 1 + 18 + 16 + 16 + 16 = 67.
constexpr std::size_t kTextSizes[4] = {18, 16, 16, 16};

}  // namespace

std::optional<QuickInfo> DecodeQuickInfo(std::span<const std::uint8_t> a) {
    if (a.size() != kQuickInfoSize) return std::nullopt;
    QuickInfo info;
    info.ip = ReadFieldText(a.subspan(0, 32));
    info.version = ReadFieldText(a.subspan(32, 32));
    info.mac = ReadFieldText(a.subspan(64, 40));
    for (int d = 0; d < kQuickInfoDevices; ++d) {
        const std::span<const std::uint8_t> entry =
            a.subspan(kDevices + static_cast<std::size_t>(d) * kDeviceSize, kDeviceSize);
        std::array<std::string, 4> texts;
        std::size_t at = 1;
        for (std::size_t t = 0; t < 4; ++t) {
            texts[t] = ReadFieldText(entry.subspan(at, kTextSizes[t]));
            at += kTextSizes[t];
        }
        // Entries of other kinds are skipped, and disks past the fourth, optical drives after the
        // first and USB devices past the fourth are dropped.
        switch (entry[0]) {
            case 1:
            case 2:
                if (info.disks.size() < kShownDisks)
                    info.disks.push_back({texts[0], texts[1], texts[2], texts[3]});
                break;
            case 4:
                if (!info.dvdrom) info.dvdrom = texts[0];
                break;
            case 5:
                if (info.usb.size() < kShownUsbDevices) info.usb.push_back({texts[0], texts[1]});
                break;
            default:
                break;
        }
    }
    return info;
}

}  // namespace quenmar
