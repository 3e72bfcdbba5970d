// The pieces of the DVR's settings blocks: picture steps and their bytes, list items, texts in
// their fields.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "setup/setup_fields.h"

namespace quenmar {
namespace {

using P = PictureSetting;

TEST(PictureStepsTest, StepsAndTheirStoredBytes) {
    struct Case {
        P setting;
        int step;
        int stored;
    };
    const Case cases[] = {
        {P::kContrast, 0, 30},   {P::kContrast, 9, 57},   {P::kBrightness, 0, 30},
        {P::kBrightness, 9, 57}, {P::kHue, 0, 35},        {P::kHue, 9, 62},
        {P::kSaturation, 0, 45}, {P::kSaturation, 9, 72}, {P::kBrightness, 4, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(PictureByte(c.setting, c.step), c.stored);
        EXPECT_EQ(PictureStep(c.setting, static_cast<std::uint8_t>(c.stored)), c.step);
    }
    // Bytes a DVR may send that are no step's: the nearest step, never outside 0..9.
    const Case nearest[] = {
        {P::kBrightness, 0, 0},   {P::kBrightness, 0, 31},  {P::kBrightness, 1, 32},
        {P::kBrightness, 9, 58},  {P::kBrightness, 9, 255}, {P::kHue, 0, 34},
        {P::kSaturation, 9, 200},
    };
    for (const Case& c : nearest) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(PictureStep(c.setting, static_cast<std::uint8_t>(c.stored)), c.step);
    }
    // A step outside 0..9 is never stored as some other byte.
    EXPECT_EQ(PictureByte(P::kSaturation, 12), 72);
    EXPECT_EQ(PictureByte(P::kHue, -1), 35);
}

TEST(SetupListTest, ItemsByIndexAndByText) {
    const SetupList list = {"OFF", "ON", "EVENT"};
    EXPECT_EQ(ListItem(list, 2), "EVENT");
    EXPECT_EQ(ListItem(list, 3), std::nullopt);
    EXPECT_EQ(ListItem(list, -1), std::nullopt);
    EXPECT_EQ(ListIndex(list, "ON"), 1);
    EXPECT_EQ(ListIndex(list, "on"), std::nullopt);
}

TEST(FieldTextTest, ReadWithinTheFieldAndWrittenCutToIt) {
    const std::array<std::uint8_t, 5> full = {'A', 'B', 'C', 'D', 'E'};
    EXPECT_EQ(ReadFieldText(full), "ABCDE");  // no NUL: the field ends the text
    const std::array<std::uint8_t, 5> shorter = {'A', 'B', 0, 'X', 'Y'};
    EXPECT_EQ(ReadFieldText(shorter), "AB");

    std::vector<std::uint8_t> field(9, 0xEE);
    WriteFieldText(field, "ABCDEFGHIJK", true);
    EXPECT_EQ(field, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 0}));
    WriteFieldText(field, "ABCDEFGHIJK", false);
    EXPECT_EQ(field[8], 'I');
    WriteFieldText(field, "Z", true);
    EXPECT_EQ(field, (std::vector<std::uint8_t>{'Z', 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace quenmar
