// The display, event and quick setup blocks: each field read from its byte, a byte outside its
// list refused by name, and the write block carrying every byte no field covers as received.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "net/packet.h"
#include "setup/byte_field_blocks.h"

namespace quenmar {
namespace {

// An answer whose every byte is its offset's low bits mixed, so carried bytes are visible.
std::vector<std::uint8_t> Answer(std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 + i % 32);
    return b;
}

// Finds the position of the field with this key in the layout's list. An unknown key fails the
// test and returns 0, so the caller can still index safely within the test.
std::size_t FieldIndex(const ByteFieldLayout& layout, const std::string& key) {
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        if (layout.fields[i].key == key) return i;
    }
    ADD_FAILURE() << "no field " << key;
    return 0;
}

TEST(ByteFieldBlocksTest, LayoutsHaveTheirSizesFieldsAndOffsets) {
    struct Case {
        const ByteFieldLayout& layout;
        std::size_t size;
        std::size_t fields;
        const char* lastKey;
        std::size_t lastOffset;
    };
    // The display layout spreads nine fields over 331 bytes, so most of its bytes belong to no
    // field and are carried from the answer into the write block.
    const Case cases[] = {
        {DisplayLayout(), 331, 9, "video_format", 58},
        {EventLayout(), 26, 25, "popup", 25},
        {QuickSetupLayout(), 6, 6, "remote_id", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastKey);
        EXPECT_EQ(c.layout.size, c.size);
        ASSERT_EQ(c.layout.fields.size(), c.fields);
        EXPECT_EQ(c.layout.fields.back().key, c.lastKey);
        EXPECT_EQ(c.layout.fields.back().offset, c.lastOffset);
    }
    // The event layout has 25 fields over 26 bytes. The later test shows that the uncovered byte
    // is offset 18.
    EXPECT_EQ(EventLayout().fields[FieldIndex(EventLayout(), "sensor_in16")].offset, 16u);
    EXPECT_EQ(EventLayout().fields[FieldIndex(EventLayout(), "alarm4")].offset, 23u);
}

TEST(ByteFieldBlocksTest, AWriteBlockIsTheAnswerWithThePagesBytesOverIt) {
    const ByteFieldLayout& display = DisplayLayout();
    std::vector<std::uint8_t> answer = Answer(331);
    // A valid page: every field at item 1 (the interval's byte is its seconds).
    for (const ByteField& f : display.fields)
        answer[f.offset] = static_cast<std::uint8_t>(1 + f.bias);
    // Decoding takes each field's bias off its byte, so the bytes written as 1 + bias all come
    // back as index 1.
    const auto indexes = DecodeByteFields(display, answer);
    ASSERT_TRUE(indexes.has_value());
    EXPECT_EQ(*indexes, std::vector<int>(9, 1));
    EXPECT_EQ(CheckByteFields(display, *indexes), std::nullopt);

    std::vector<int> changed = *indexes;
    changed[FieldIndex(display, "video_format")] = 0;   // NTSC
    // With a bias of 1, index 29 for the interval becomes byte 30 at offset 1. With a bias of 0,
    // index 0 for video_format becomes byte 0 at offset 58. These are the only two bytes that
    // differ from the answer in the check below.
    changed[FieldIndex(display, "seq_interval")] = 29;  // 30 s
    const std::vector<std::uint8_t> block = EncodeByteFieldBlock(display, answer, changed);
    // The block always has kSetupBlockSize bytes: the 331-byte answer with the page's fields over
    // it, then zeros to the end.
    ASSERT_EQ(block.size(), kSetupBlockSize);
    for (std::size_t i = 0; i < 331; ++i) {
        const std::uint8_t want = i == 58 ? 0 : i == 1 ? 30 : answer[i];
        ASSERT_EQ(block[i], want) << i;
    }
    for (std::size_t i = 331; i < block.size(); ++i)
        ASSERT_EQ(block[i], 0) << i;
}

TEST(ByteFieldBlocksTest, AByteOutsideItsListIsRefusedByItsLabel) {
    struct Case {
        const ByteFieldLayout& layout;
        std::size_t offset;
        std::uint8_t value;
        const char* message;
    };
    const Case cases[] = {
        {DisplayLayout(), 58, 2, "Please! Check Value 5. VIDEO FORMAT"},
        {DisplayLayout(), 1, 0, "Please! Check Value 1.2 Interval"},  // byte = seconds
        {EventLayout(), 7, 3, "Please! Check Value 2.Sensor In 07"},
        {EventLayout(), 24, 9, "Please! Check Value 6.Record Time"},
        {QuickSetupLayout(), 0, 15, "Please! Check Value 1. Language"},
        {QuickSetupLayout(), 5, 5, "Please! Check Value 6. Remote-ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each field is set to its bias, its first item, so every field is valid. The one byte
        // changed afterwards is then the only fault, and the message names its label.
        std::vector<std::uint8_t> answer(c.layout.size, 0);
        for (const ByteField& f : c.layout.fields)
            answer[f.offset] = static_cast<std::uint8_t>(f.bias);  // every field's first item
        answer[c.offset] = c.value;
        const auto indexes = DecodeByteFields(c.layout, answer);
        ASSERT_TRUE(indexes.has_value());
        EXPECT_EQ(CheckByteFields(c.layout, *indexes), std::optional<std::string>(c.message));
    }
    // An event answer one byte short of its 26 is refused, not decoded.
    EXPECT_FALSE(DecodeByteFields(EventLayout(), std::vector<std::uint8_t>(25, 0)).has_value());
}

TEST(ByteFieldBlocksTest, TheEventBlocksUnshownByteGoesBackAsReceived) {
    std::vector<std::uint8_t> answer(26, 0);
    // Offset 18 belongs to no event field. Its unusual value has to reach the block unchanged.
    answer[18] = 0x77;
    const auto indexes = DecodeByteFields(EventLayout(), answer);
    ASSERT_TRUE(indexes.has_value());
    const std::vector<std::uint8_t> block = EncodeByteFieldBlock(EventLayout(), answer, *indexes);
    EXPECT_EQ(block[18], 0x77);
    // The indexes come from the answer itself, so the block's first 26 bytes equal the answer byte
    // for byte.
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), block.begin()));
}

}  // namespace
}  // namespace quenmar
