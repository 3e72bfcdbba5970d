/*
 * Tests the reading of MPEG-4 layer headers, which start with the code 00 00 01 20.
 * ReadLayerHeader reads the version, the size and the quantiser precision from the header at a
 * given offset. FindRefusedLayer scans a whole byte run for layer start codes and reports the
 * first header it refuses, with the fault found. The headers come from three sources:
 * FillMpeg4Header, a real encoder's key frame, and WriteLayer, which builds them bit by bit so
 * that each field before the precision can be varied.
 */
#include "media/mpeg4_layer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bit_string.h"
#include "media/mpeg4_header.h"
#include "xvid_test_frames.h"

namespace quenmar {
namespace {

// Copies the header into a vector so that a test can cut it short or put other bytes in front of
// it.
std::vector<std::uint8_t> Bytes(const Mpeg4Header& h) {
    return {h.begin(), h.end()};
}

// Reads the header whose start code begins at byte `at` and keeps only its size. The size is empty
// when the header carries none, as with a non-rectangular shape.
std::optional<LayerSize> ReadLayerSize(std::span<const std::uint8_t> bits, std::size_t at) {
    return ReadLayerHeader(bits, at).size;
}

// The size of the first layer header refused for its size.
std::optional<LayerSize> FindOtherLayerSize(std::span<const std::uint8_t> bits, std::uint32_t width,
                                            std::uint32_t height) {
    // Asks whether some layer in `bits` is refused when the stream is expected to be `width` by
    // `height`.
    const std::optional<RefusedLayer> refused = FindRefusedLayer(bits, width, height);
    if (!refused) return std::nullopt;
    // Only a size mismatch is expected here. A precision or version refusal fails the test, but
    // its header size is still returned.
    EXPECT_EQ(refused->fault, LayerFault::kOtherSize);
    return refused->header.size;
}

// Headers from FillMpeg4Header range from 2x2 to 8176x8176, interlaced or not. Their layer start
// code stands at byte 4, and their size must read back exactly. The same size is never refused;
// any other size reports the header's own size.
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
        // Widening by 2 makes the expected size differ, so the header is refused and the refusal
        // carries what it really holds.
        EXPECT_EQ(FindOtherLayerSize(bytes, c.width + 2, c.height), (LayerSize{c.width, c.height}));
    }
}

// The encoder's key frame carries a layer header, and its size is found. The P frame after it has
// no layer header, so nothing can be refused there, whatever size is expected.
TEST(Mpeg4LayerTest, ReadsTheSizeAnEncoderWroteIntoItsKeyFrame) {
    const std::vector<test::TestFrame> frames =
        test::EncodeTestFrames(352, 288, {81, 90, 240}, 2, 5, false, true);
    ASSERT_TRUE(frames[0].key);
    EXPECT_EQ(FindOtherLayerSize(frames[0].data, 352, 288), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(frames[0].data, 176, 144), (LayerSize{352, 288}));
    EXPECT_EQ(FindOtherLayerSize(frames[1].data, 176, 144), std::nullopt);  // no layer header
}

// With the last four bytes removed, the reader still returns a size. The width is whole, but the
// height is read partly from zeros past the end. FindRefusedLayer reads the same partial size.
TEST(Mpeg4LayerTest, AHeaderCutShortReadsItsMissingBitsAsZero) {
    std::vector<std::uint8_t> bytes = Bytes(FillMpeg4Header(8176, 8176, false));
    // Cut in the middle of the height: what is left of it reads as the decoder reads it from
    // the zeroed tail, which is still not the record's size.
    bytes.resize(bytes.size() - 4);
    const std::optional<LayerSize> size = ReadLayerSize(bytes, 4);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 8176u);
    EXPECT_NE(size->height, 8176u);
    // The truncated header is compared against 176x144. It is refused for its size, and the
    // refusal reports the same partial size that ReadLayerSize returned.
    EXPECT_EQ(FindOtherLayerSize(bytes, 176, 144), size);
    // Only the start code: every field reads 0, the quantiser precision keeps its default.
    EXPECT_EQ(ReadLayerHeader(std::vector<std::uint8_t>{0, 0, 1, 0x20}, 0),
              (LayerHeader{1, LayerSize{0, 0}, kDefaultQuantBits}));
}

// The bytes in front hold a lone 01 and a complete start code with type B6, which is not a layer
// code. The scanner must step over both and still find the layer header behind them. Empty input
// and a bare three-byte prefix find nothing.
TEST(Mpeg4LayerTest, StartCodesAreFoundAnywhereAndOnlyLayerOnesCount) {
    const Mpeg4Header h = FillMpeg4Header(720, 576, false);
    std::vector<std::uint8_t> bytes{0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB6, 0x00, 0x00};
    bytes.insert(bytes.end(), h.begin(), h.end());
    EXPECT_EQ(FindOtherLayerSize(bytes, 176, 144), (LayerSize{720, 576}));
    EXPECT_EQ(FindOtherLayerSize(bytes, 720, 576), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(std::vector<std::uint8_t>{}, 1, 1), std::nullopt);
    EXPECT_EQ(FindOtherLayerSize(std::vector<std::uint8_t>{0, 0, 1}, 1, 1), std::nullopt);
}

// A layer header written field by field: the fields that decide where the quantiser precision
// stands, the others at fixed values.
struct LayerFields {
    std::uint32_t version = 0;    // 0: no layer identifier (version 1)
    std::uint32_t shape = 0;      // rectangular, binary, binary only, grayscale
    std::uint32_t sprite = 0;     // none, static, global motion
    bool parRatio = false;        // extended pixel ratio (16 more bits)
    bool vbv = false;             // control parameters with VBV fields
    // A value of 0 or more writes the flag set, the precision in 4 bits, then 8 in the next 4
    // bits. With -1 the reader must keep kDefaultQuantBits, which is 5 in the cases below.
    std::int32_t precision = -1;  // -1: not_8_bit clear
};

// Writes, in order: the 32-bit start code, a 1-bit and an 8-bit field, then the identifier flag.
// When the flag is set, 4 bits of version and 3 zero bits follow. Every later field depends on the
// version, the shape or the sprite kind, so each case moves the precision to a different bit
// offset.
std::vector<std::uint8_t> WriteLayer(const LayerFields& f) {
    test::BitString b;
    b.Put(0x00000120, 32).Put(0, 1).Put(4, 8);
    if (f.version != 0) {
        b.Put(1, 1).Put(f.version, 4).Put(0, 3);
    } else {
        b.Put(0, 1);
    }
    // A header without an identifier counts as version 1. That decides whether the sprite field is
    // 1 or 2 bits wide and whether the extra shape bits are written.
    const std::uint32_t version = f.version == 0 ? 1 : f.version;
    // Ratio code 15 is followed by 16 more bits; any other code is not.
    b.Put(f.parRatio ? 15 : 1, 4);
    if (f.parRatio) b.Put(0xFFFF, 16);
    // With the control parameters flag set, 4 bits follow, then 79 one-bits. A reader that
    // miscounts them lands on ones instead of the precision.
    if (f.vbv) {
        b.Put(1, 1).Put(1, 2).Put(1, 1).Put(1, 1);
        for (int i = 0; i < 79; ++i)
            b.Put(1, 1);
    } else {
        b.Put(0, 1);
    }
    b.Put(f.shape, 2);
    // Grayscale shape adds 4 bits only outside version 1.
    if (f.shape == 3 && version != 1) b.Put(0, 4);
    b.Put(1, 1).Put(25, 16).Put(1, 1).Put(1, 1).Put(1, 5);  // fixed rate: 5 bits for 25
    // Shape 2 ends the header before size, sprite and precision. The reader must then report no
    // size and keep the default precision.
    if (f.shape != 2) {
        // Only the rectangular shape carries a size: 352 and 288 in 13 bits each, between marker
        // bits.
        if (f.shape == 0) b.Put(1, 1).Put(352, 13).Put(1, 1).Put(288, 13).Put(1, 1);
        // The sprite kind is 1 bit wide in version 1 and 2 bits wide otherwise. For example,
        // version 2 with sprite 2 writes binary 10.
        b.Put(0, 1).Put(1, 1).Put(f.sprite, version == 1 ? 1 : 2);
        if (f.sprite == 1 || f.sprite == 2) {
            // A static sprite writes four 14-bit fields of ones before the 9 bits that both sprite
            // kinds carry, and one more bit after them.
            if (f.sprite == 1) b.Put(0x3FFF, 14).Put(0x3FFF, 14).Put(0x3FFF, 14).Put(0x3FFF, 14);
            b.Put(0x1FF, 9);
            if (f.sprite == 1) b.Put(1, 1);
        }
        // Outside version 1, a non-rectangular shape puts one more bit before the precision flag.
        if (version != 1 && f.shape != 0) b.Put(1, 1);
        if (f.precision >= 0) {
            b.Put(1, 1).Put(static_cast<std::uint32_t>(f.precision), 4).Put(8, 4);
        } else {
            b.Put(0, 1);
        }
    }
    b.Put(0x3FF, 10);  // what follows: ones, so a reading that strays shows
    return b.Bytes();
}

// Each case must yield the written precision, the version with 0 read as 1, and a size only for
// the rectangular shape. For example, "version 2 static sprite" places 4+2+56+9+1 bits between the
// markers and the precision, and must still read 9.
TEST(Mpeg4LayerTest, TheQuantiserPrecisionIsFoundWhateverComesBeforeIt) {
    struct Case {
        const char* name;
        LayerFields fields;
        std::uint32_t quantBits;
    };
    const Case cases[] = {
        {"default", {}, 5},
        {"version 1, 0 bits", {.precision = 0}, 0},
        {"version 2, 15 bits", {.version = 2, .precision = 15}, 15},
        {"version 1 static sprite", {.version = 1, .sprite = 1, .precision = 4}, 4},
        {"version 2 static sprite", {.version = 2, .sprite = 1, .precision = 9}, 9},
        {"version 2 global motion", {.version = 2, .sprite = 2, .precision = 3}, 3},
        {"pixel ratio and VBV", {.parRatio = true, .vbv = true, .precision = 7}, 7},
        {"binary shape, version 2", {.version = 2, .shape = 1, .precision = 6}, 6},
        {"grayscale shape, version 2", {.version = 2, .shape = 3, .precision = 1}, 1},
        {"binary only shape", {.shape = 2}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayerHeader header = ReadLayerHeader(WriteLayer(c.fields), 0);
        EXPECT_EQ(header.quantBits, c.quantBits);
        EXPECT_EQ(header.version, c.fields.version == 0 ? 1u : c.fields.version);
        // Shapes 1 to 3 carry no size, so a present size would mean the reader took bits from
        // elsewhere as width and height.
        EXPECT_EQ(header.size.has_value(), c.fields.shape == 0);
        if (header.size) {
            EXPECT_EQ(*header.size, (LayerSize{352, 288}));
        }
    }
}

// Precisions of 3 to 5 are accepted, and so is the default of 5 when none is written; 0, 2, 6 and
// 15 are refused. Versions 3 and 15 are refused as reserved, whatever precision follows. A
// binary-only shape has no precision and passes.
TEST(Mpeg4LayerTest, QuantisersOtherThan3To5BitsAndReservedVersionsAreRefused) {
    struct Case {
        LayerFields fields;
        std::optional<LayerFault> fault;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{.precision = 0}, LayerFault::kQuantBits},
        {{.precision = 2}, LayerFault::kQuantBits},
        {{.precision = 3}, std::nullopt},
        {{.version = 2, .precision = 5}, std::nullopt},
        {{.precision = 6}, LayerFault::kQuantBits},
        {{.version = 2, .precision = 15}, LayerFault::kQuantBits},
        {{.shape = 2}, std::nullopt},
        {{.version = 3}, LayerFault::kReservedVersion},
        {{.version = 15, .precision = 4}, LayerFault::kReservedVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.fields.version << " precision " << c.fields.precision);
        // Behind other coded bytes, as it stands in a frame.
        std::vector<std::uint8_t> bytes{0x00, 0x00, 0x01, 0xB2, 0x01};
        const std::vector<std::uint8_t> layer = WriteLayer(c.fields);
        bytes.insert(bytes.end(), layer.begin(), layer.end());
        // The expected size equals what WriteLayer always writes, so any refusal here comes from
        // the precision or the version.
        const std::optional<RefusedLayer> refused = FindRefusedLayer(bytes, 352, 288);
        EXPECT_EQ(refused.has_value(), c.fault.has_value());
        if (refused && c.fault) {
            EXPECT_EQ(refused->fault, *c.fault);
        }
    }
    // The size is checked before the precision.
    const std::optional<RefusedLayer> both =
        FindRefusedLayer(WriteLayer({.precision = 0}), 176, 144);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->fault, LayerFault::kOtherSize);
}

}  // namespace
}  // namespace quenmar
