#pragma once

// The pieces every settings block of a DVR is made of: list fields (a byte holding the index
// of an item of a fixed list), the picture values of a camera (a byte per setting that the
// pages show as a step 0..9), and texts in fixed-size fields.
//
// A DVR's block is outside input: a list byte outside its list is kept as it came (the page
// shows no choice and refuses to write it), a picture value outside its steps reads as the
// nearest step, and a text is read only within its field, up to its first NUL.
//
// Threads: plain values and functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenmar {

// A fixed list of item texts.
using SetupList = std::vector<std::string_view>;

// The item text of `index`, or nothing when the byte is outside the list.
std::optional<std::string_view> ListItem(const SetupList& list, int index);
// The index of `text` in the list, or nothing.
std::optional<int> ListIndex(const SetupList& list, std::string_view text);

// The picture settings of a camera and how each step 0..9 is stored.
enum class PictureSetting { kContrast, kBrightness, kHue, kSaturation };
inline constexpr int kPictureSteps = 10;  // 0..9

// The stored byte of `step` (0..9): contrast and brightness (step + 10) * 3, hue
// step * 3 + 35, saturation (step + 15) * 3.
std::uint8_t PictureByte(PictureSetting setting, int step);
// The step a stored byte shows as: the step whose byte is nearest, 0..9.
int PictureStep(PictureSetting setting, std::uint8_t stored);

// The text of a field: the bytes up to the first NUL, or the whole field when it has none.
std::string ReadFieldText(std::span<const std::uint8_t> field);
// Writes `text` into a field, cut to the field (to one byte less when `terminated`, so the
// field always ends in a NUL), the rest zero.
void WriteFieldText(std::span<std::uint8_t> field, std::string_view text, bool terminated);

}  // namespace quenmar
