#include "media/mpeg4_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/mpeg4_header.h"
#include "xvid_test_frames.h"

namespace quenmar {
namespace {

std::vector<std::uint8_t> Bytes(const Mpeg4Header& h) {
    return {h.begin(), h.end()};
}

TEST(Mpeg4LayerTest, ReadsTheSizeOfTheProgramsOwnStreamHeaders) {
    struct Case {
        std::uint32_t width, height;
        bool interlaced;
    };
    for (const Case& c : {Case{704, 480, false}, Case{352, 240, true}, Case{176, 144, false},
                          Case{8176, 8176, false}, Case{2, 2, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<std::uint8_t> bytes =
            Bytes(FillMpeg4Header(c.width, c.height, c.interlaced));
        ASSERT_TRUE(IsLayerStartCode(bytes, 4));
        EXPECT_EQ(ReadLayerSize(bytes, 4), (LayerSize{c.width, c.height}));
        EXPECT_EQ(FindOtherLayerSize(bytes, c.width, c.height), std::nullopt);
        EXPECT_EQ(FindOtherLayerSize(bytes, c.width + 2, c.height), (LayerSize{c.width, c.height}));
    }
}

TEST(Mpeg4LayerTest, ReadsTheSizeAnEncoderWroteIntoItsKeyFrame) {
    const std::vector<test::TestFrame> frames =
        test::EncodeTestFrames(352, 288, {81, 90, 240}, 2, 5, false, true);
    ASSERT_TRUE(frames[0].key);
    EXPECT_EQ(FindOtherLayerSize(frames[0].data, 352, 288), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(frames[0].data, 176, 144), (LayerSize{352, 288}));
    EXPECT_EQ(FindOtherLayerSize(frames[1].data, 176, 144), std::nullopt);  // no layer header
}

TEST(Mpeg4LayerTest, AHeaderCutShortReadsItsMissingBitsAsZero) {
    std::vector<std::uint8_t> bytes = Bytes(FillMpeg4Header(8176, 8176, false));
    // Cut in the middle of the height: what is left of it reads as the decoder reads it from
    // the zeroed tail, which is still not the record's size.
    bytes.resize(bytes.size() - 4);
    const std::optional<LayerSize> size = ReadLayerSize(bytes, 4);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 8176u);
    EXPECT_NE(size->height, 8176u);
    EXPECT_EQ(FindOtherLayerSize(bytes, 176, 144), size);
    // Only the start code: every field reads 0.
    EXPECT_EQ(ReadLayerSize(std::vector<std::uint8_t>{0, 0, 1, 0x20}, 0), (LayerSize{0, 0}));
}

TEST(Mpeg4LayerTest, StartCodesAreFoundAnywhereAndOnlyLayerOnesCount) {
    const Mpeg4Header h = FillMpeg4Header(720, 576, false);
    std::vector<std::uint8_t> bytes{0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB6, 0x00, 0x00};
    bytes.insert(bytes.end(), h.begin(), h.end());
    EXPECT_EQ(FindOtherLayerSize(bytes, 176, 144), (LayerSize{720, 576}));
    EXPECT_EQ(FindOtherLayerSize(bytes, 720, 576), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(std::vector<std::uint8_t>{}, 1, 1), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(std::vector<std::uint8_t>{0, 0, 1}, 1, 1), std::nullopt);
}

}  // namespace
}  // namespace quenmar
