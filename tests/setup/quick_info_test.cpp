// The DVR's information page: the answer's texts within their fields and the devices shown
// by kind, at most four disks and four USB devices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/quick_info.h"

namespace quenmar {
namespace {

void Put(std::vector<std::uint8_t>& a, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), a.begin() + static_cast<std::ptrdiff_t>(at));
}

// Device entry d: kind, then its four texts "dN-a" .. "dN-d".
void Device(std::vector<std::uint8_t>& a, int d, std::uint8_t kind) {
    const std::size_t at = 104 + static_cast<std::size_t>(d) * 67;
    a[at] = kind;
    const std::size_t offsets[4] = {1, 19, 35, 51};
    for (int t = 0; t < 4; ++t)
        Put(a, at + offsets[t], "d" + std::to_string(d) + "-" + static_cast<char>('a' + t));
}

TEST(QuickInfoTest, TextsAndTheDevicesShown) {
    std::vector<std::uint8_t> a(kQuickInfoSize, 0);
    Put(a, 0, "127.0.0.20");
    Put(a, 32, std::string(32, 'V'));  // fills its field: read within it
    Put(a, 64, "00:11:22:33:44:55");
    const std::uint8_t kinds[11] = {1, 5, 2, 4, 9, 1, 1, 5, 4, 5, 5};
    for (int d = 0; d < 11; ++d)
        Device(a, d, kinds[d]);

    const auto info = DecodeQuickInfo(a);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ip, "127.0.0.20");
    EXPECT_EQ(info->version, std::string(32, 'V'));
    EXPECT_EQ(info->mac, "00:11:22:33:44:55");
    ASSERT_EQ(info->disks.size(), 4u);
    EXPECT_EQ(info->disks[0], (DiskInfo{"d0-a", "d0-b", "d0-c", "d0-d"}));
    EXPECT_EQ(info->disks[3].model, "d6-a");
    EXPECT_EQ(info->dvdrom, "d3-a");  // the first optical drive
    ASSERT_EQ(info->usb.size(), 4u);
    EXPECT_EQ(info->usb[0], (UsbInfo{"d1-a", "d1-b"}));
    EXPECT_EQ(info->usb[3].first, "d10-a");
    EXPECT_FALSE(DecodeQuickInfo(std::vector<std::uint8_t>(840, 0)).has_value());
}

}  // namespace
}  // namespace quenmar
