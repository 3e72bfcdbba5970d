/*
 * Converts between a settings block's raw bytes and what the pages show. List bytes become item
 * texts and back. Picture bytes become steps 0..9 and back through a per-setting scale and offset.
 * Fixed-size text fields become strings and back.
 */
#include "setup/setup_fields.h"

#include <algorithm>
#include <cstring>

namespace quenmar {

namespace {

struct PictureCoding {
    int scale;  // byte = step * scale + offset
    int offset;
};

PictureCoding CodingOf(PictureSetting setting) {
    switch (setting) {
        case PictureSetting::kContrast:
        case PictureSetting::kBrightness:
            return {3, 30};
        case PictureSetting::kHue:
            return {3, 35};
        case PictureSetting::kSaturation:
            return {3, 45};
    }
    return {3, 30};
}

}  // namespace

std::optional<std::string_view> ListItem(const SetupList& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
    return list[static_cast<std::size_t>(index)];
}

std::optional<int> ListIndex(const SetupList& list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::uint8_t PictureByte(PictureSetting setting, int step) {
    const PictureCoding c = CodingOf(setting);
    // A step outside 0..9 is pulled in first, so -2 stores as step 0, and a hue step of 12 stores
    // as 9 * 3 + 35 = 62.
    const int clamped = std::clamp(step, 0, kPictureSteps - 1);
    return static_cast<std::uint8_t>(clamped * c.scale + c.offset);
}

int PictureStep(PictureSetting setting, std::uint8_t stored) {
    const PictureCoding c = CodingOf(setting);
    // Bytes at or below the offset read as step 0. For contrast, 40 gives (20 + 3) / 6 = 3, since
    // byte 39 is nearer than 42. 255 gives 75, which is cut to 9.
    if (stored <= c.offset) return 0;
    // The nearest step, halves rounding up.
    const int step = (2 * (static_cast<int>(stored) - c.offset) + c.scale) / (2 * c.scale);
    return std::min(step, kPictureSteps - 1);
}

std::string ReadFieldText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void WriteFieldText(std::span<std::uint8_t> field, std::string_view text, bool terminated) {
    // Zeroing the whole field first leaves no old bytes after a shorter text.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    if (field.empty()) return;
    const std::size_t room = terminated ? field.size() - 1 : field.size();
    const std::size_t n = std::min(room, text.size());
    std::memcpy(field.data(), text.data(), n);
}

}  // namespace quenmar
