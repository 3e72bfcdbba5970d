// The recording settings: the block's fields, the bytes it carries, the checks, and the
// frame-rate budget of "User Set" with its exact message.

#include <gtest/gtest.h>

#include <vector>

#include "net/packet.h"
#include "setup/record_block.h"

namespace quenmar {
namespace {

// Sets User Set mode with the given size, quality 1 and the given rate on every channel, leaving
// the other fields at their defaults.
RecordSettings UserSet(int size, int rate) {
    RecordSettings s;
    s.mode = static_cast<int>(RecordMode::kUserSet);
    s.size.fill(size);
    s.quality.fill(1);
    s.rate.fill(rate);
    return s;
}

TEST(RecordBlockTest, FieldsAndCarriedBytes) {
    std::vector<std::uint8_t> answer(kRecordBlockSize);
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(0x80 + i);
    answer[1] = 2;  // Low
    answer[2] = 0;
    // Sizes are at offsets 51 to 66, qualities at 67 to 82 and rates at 83 to 98, one byte per
    // channel.
    for (std::size_t c = 0; c < 16; ++c) {
        answer[51 + c] = static_cast<std::uint8_t>(c % 3);
        answer[67 + c] = 1;
        answer[83 + c] = static_cast<std::uint8_t>(c % 10);
    }
    const auto s = DecodeRecordBlock(answer);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->mode, static_cast<int>(RecordMode::kLow));
    // Channel 4's size byte is 4 % 3 = 1, and channel 12's rate byte is 12 % 10 = 2. Both are read
    // as they are.
    EXPECT_EQ(s->size[4], 1);
    EXPECT_EQ(s->rate[12], 2);
    EXPECT_EQ(CheckRecordSettings(*s), std::nullopt);
    // Written back unchanged, the block is the answer.
    const std::vector<std::uint8_t> same = EncodeRecordBlock(answer, *s);
    ASSERT_EQ(same.size(), kSetupBlockSize);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), same.begin()));

    RecordSettings user = *s;
    // User Set is written by setting byte 2 to 1. Byte 1 keeps the quick mode, Low. Decoding the
    // block's first kRecordBlockSize bytes gives User Set again.
    user.mode = static_cast<int>(RecordMode::kUserSet);
    user.rate[0] = 9;
    const std::vector<std::uint8_t> block = EncodeRecordBlock(answer, user);
    EXPECT_EQ(block[1], 2);  // the quick mode as it was
    EXPECT_EQ(block[2], 1);
    EXPECT_EQ(block[83], 9);
    // Bytes outside the fields keep the answer's values.
    for (std::size_t i : {0u, 3u, 27u, 50u})
        EXPECT_EQ(block[i], answer[i]) << i;
    EXPECT_EQ(DecodeRecordBlock(std::span(block).first(kRecordBlockSize))->mode,
              static_cast<int>(RecordMode::kUserSet));
}

TEST(RecordBlockTest, ValuesOutsideTheirListsAreRefusedByName) {
    RecordSettings s = UserSet(0, 0);
    s.quality[6] = 3;
    EXPECT_EQ(CheckRecordSettings(s), "Please! Check Value CH07 Qulity");
    // When several values are invalid, the message follows the order of the checks: the mode, then
    // sizes, then qualities. Channels are named from CH01 up, so index 6 is CH07.
    s.size[2] = 3;
    EXPECT_EQ(CheckRecordSettings(s), "Please! Check Value CH03 Size");
    s.mode = 4;
    EXPECT_EQ(CheckRecordSettings(s), "Please! Check Value Mode");
    RecordSettings r = UserSet(0, 0);
    // A rate byte of 10 is refused, while 9 is valid (the last budget case uses it).
    r.rate[15] = 10;
    EXPECT_EQ(CheckRecordSettings(r), "Please! Check Value CH16 Fps");
}

TEST(RecordBudgetTest, TheRatesMustFitTheModelsBudget) {
    struct Case {
        const char* what;
        RecordSettings settings;
        bool pal;
        bool fullModel;
        std::optional<std::string> message;
    };
    // Channel 1's rate 0 is 60 fps, which raises the CIF sum from 480 to 510.
    RecordSettings oneOver = UserSet(2, 1);  // 16 x 30 fps at CIF = 480
    oneOver.rate[0] = 0;                     // 60 fps: 510
    // In the expected messages, setfps for CIF is half the summed rate: 510 gives 255 and PAL's
    // 416 gives 208. It is compared with Maxfps, 240 for NTSC and 200 for PAL. Low, High and Super
    // are the excess, half of it and a quarter of it, rounded down: 15, 7 and 3.
    const Case cases[] = {
        {"NTSC, S1 model: exactly the maximum", UserSet(2, 1), false, false, std::nullopt},
        {"NTSC, S1 model: over", oneOver, false, false,
         "Over then  total fps \n\nLow Base Maxfps=240  setfps = 255 \n\nLow= 15fps High= 7fps "
         "Super= 3fps "},
        {"NTSC, full model: 16 x 15 fps at D1", UserSet(0, 3), false, true, std::nullopt},
        {"NTSC, S1 model: 16 x 15 fps at D1", UserSet(0, 3), false, false,
         "Over then  total fps \n\nLow Base Maxfps=240  setfps = 480 \n\nLow= 240fps High= "
         "120fps Super= 60fps "},
        {"PAL, S1 model: 16 x 26 fps at CIF", UserSet(2, 1), true, false,
         "Over then  total fps \n\nLow Base Maxfps=200  setfps = 208 \n\nLow= 8fps High= 4fps "
         "Super= 2fps "},
        {"one frame a second counts 2 whatever the size", UserSet(0, 9), false, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The full model accepts 16 channels at 15 fps in D1, which the S1 model refuses.
        EXPECT_EQ(CheckRecordBudget(c.settings, c.pal, c.fullModel), c.message);
    }
}

}  // namespace
}  // namespace quenmar
