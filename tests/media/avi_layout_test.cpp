/*
 * These tests check the AVI layout helpers against fixed byte positions and worked sizes. Frame
 * chunks are sized and indexed, and the header from BuildAviHeader is checked tag by tag and word
 * by word at fixed offsets. Index entries and chunk heads are compared as little-endian bytes.
 * Parameterised cases pin how trailing zero bytes are trimmed from the index length, which
 * payloads count as key frames, and how the frame rate is clamped. ParseAviHeader must read back
 * what BuildAviHeader wrote, including the note, and refuse any altered, short or foreign header.
 */
#include "media/avi_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_order.h"

namespace quenmar {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads exactly four bytes at offset; every offset in the tables keeps that inside the header.
std::string TagAt(const std::uint8_t* p, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(p + offset), 4);
}

// Three frames of 1001 bytes, 500 bytes, and 3 bytes that end in two zero bytes.
std::vector<Bytes> ExampleFrames() {
    Bytes a(1001, 0x11);
    a[4] = 0x00;  // intra picture
    Bytes b(500, 0x22);
    b[4] = 0x55;  // predicted picture
    Bytes c = {0x07, 0x00, 0x00};
    return {a, b, c};
}

TEST(AviLayoutTest, ThreeFrameRecordingGivesItsSizesOffsetsAndLengths) {
    // A chunk is 8 bytes plus the data rounded up to an even length, so 1001, 500 and 3 become
    // 1010, 508 and 12. Offsets start at 4, past the movi tag: 4 + 1010 = 1014 and 1014 + 508 =
    // 1522. The movi data totals 1530. Only the last frame loses its two trailing zeros in the
    // index.
    const std::vector<Bytes> frames = ExampleFrames();
    std::uint32_t offset = 4;
    std::uint64_t movi = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> lengths;
    for (const Bytes& frame : frames) {
        offsets.push_back(offset);
        lengths.push_back(AviIndexLength(frame));
        offset += static_cast<std::uint32_t>(AviChunkSize(frame.size()));
        movi += AviChunkSize(frame.size());
    }
    EXPECT_EQ(movi, 1530u);
    EXPECT_EQ(offsets, (std::vector<std::uint32_t>{4, 1014, 1522}));
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{1001, 500, 1}));
    // The movi data starts at 6156 and ends at 7686. Three 16-byte index entries plus the idx1
    // chunk head add 56, giving a 7742-byte file. The RIFF size word excludes its own 8 bytes, so
    // it holds 7734.
    EXPECT_EQ(AviFileSize(3, movi), 7734u + 8);

    const AviCounts counts{3, 1530, 352, 240, AviMicroSecPerFrame(1500)};
    const auto header = BuildAviHeader(counts);
    EXPECT_EQ(LoadU32LE(header.data() + 4), 7734u);
    // 100000000 / 1500 = 66666.67, truncated to 66666 microseconds.
    EXPECT_EQ(counts.microSecPerFrame, 66666u);
}

TEST(AviLayoutTest, EveryFieldOfTheHeadersSitsAtItsOffset) {
    const AviCounts counts{3, 1530, 352, 240, 66666};
    const auto header = BuildAviHeader(counts);
    const std::uint8_t* p = header.data();

    struct Tag {
        std::size_t offset;
        const char* text;
    };
    const Tag tags[] = {{0, "RIFF"},    {8, "AVI "},    {12, "LIST"},   {20, "hdrl"},
                        {24, "avih"},   {88, "LIST"},   {96, "strl"},   {100, "strh"},
                        {108, "vids"},  {112, "xvid"},  {164, "strf"},  {188, "XVID"},
                        {212, "JUNK"},  {4340, "LIST"}, {4348, "odml"}, {4352, "dmlh"},
                        {4608, "JUNK"}, {6144, "LIST"}, {6152, "movi"}};
    for (const Tag& tag : tags)
        EXPECT_EQ(TagAt(p, tag.offset), tag.text) << tag.offset;

    struct U32 {
        std::size_t offset;
        std::uint32_t value;
    };
    // Each size word spans from its own chunk to the next tag. For example, hdrl at 12 with 4588
    // ends at 12 + 8 + 4588 = 4608, where the JUNK chunk begins. That JUNK, with 1528, ends at
    // 6144, where the movi LIST begins. The movi size, 1534, is the 4-byte tag plus the 1530 data
    // bytes.
    const U32 words[] = {{4, 7734},
                         {16, 4588},
                         {28, 56},
                         {92, 4244},
                         {104, 56},
                         {168, 40},
                         {216, 4120},
                         {4344, 260},
                         {4356, 248},
                         {4612, 1528},
                         {6148, 1534},
                         // avih
                         {32, 66666},
                         {36, 0},
                         {40, 0},
                         {44, 0x10},
                         {48, 3},
                         {52, 0},
                         {56, 1},
                         {60, 0},
                         {64, 352},
                         {68, 240},
                         {72, 0},
                         {76, 0},
                         {80, 0},
                         {84, 0},
                         // strh (after type and handler)
                         {116, 0},
                         {124, 0},
                         {128, 1000},
                         {132, 15000},
                         {136, 0},
                         {140, 3},
                         {144, 65535},
                         {148, 10000},
                         {152, 0},
                         // strf (bit count and planes are u16, below)
                         {172, 40},
                         {176, 352},
                         {180, 240},
                         {192, 6 * 352 * 240},
                         {196, 0},
                         {200, 0},
                         {204, 0},
                         {208, 0},
                         // dmlh: the total frames
                         {4360, 3}};
    for (const U32& word : words)
        EXPECT_EQ(LoadU32LE(p + word.offset), word.value) << word.offset;

    struct U16 {
        std::size_t offset;
        std::uint16_t value;
    };
    const U16 halves[] = {{120, 0},   {122, 0},   {156, 0}, {158, 0},
                          {160, 352}, {162, 240}, {184, 1}, {186, 24}};
    for (const U16& half : halves)
        EXPECT_EQ(LoadU16LE(p + half.offset), half.value) << half.offset;

    // The JUNK bodies hold the text and zero bytes only, and so does the rest of dmlh.
    struct Zeros {
        std::size_t from;
        std::size_t to;
    };
    // These ranges run from the end of each JUNK text to the next chunk, and from after the dmlh
    // frame count at 4360 to 4608.
    const Zeros zeros[] = {
        {220 + kAviJunkText.size(), 4340}, {4364, 4608}, {4616 + kAviJunkText.size(), 6144}};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 220), kAviJunkText.size()),
              kAviJunkText);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 4616), kAviJunkText.size()),
              kAviJunkText);
    for (const Zeros& range : zeros) {
        for (std::size_t i = range.from; i < range.to; ++i) {
            ASSERT_EQ(p[i], 0) << "byte " << i;
        }
    }
}

TEST(AviLayoutTest, IndexEntryAndChunkHeadAreLittleEndianRecords) {
    // The flags word is 0x10 for a key frame and 0 otherwise. Offset 1014 is 0x3F6 and length 500
    // is 0x1F4, both stored low byte first.
    const auto key = AviIndexEntry(true, 1014, 500);
    const Bytes expectedKey = {'0',  '0',  'd', 'c', 0x10, 0,    0, 0,
                               0xF6, 0x03, 0,   0,   0xF4, 0x01, 0, 0};
    EXPECT_EQ(Bytes(key.begin(), key.end()), expectedKey);
    const auto other = AviIndexEntry(false, 4, 1);
    EXPECT_EQ(LoadU32LE(other.data() + 4), 0u);

    const auto head = AviChunkHead(1001);
    // 1001 is 0x3E9, and the size in the head is the unpadded length. The chunk size then pads odd
    // lengths: 1 and 2 both give 10.
    EXPECT_EQ(Bytes(head.begin(), head.end()), (Bytes{'0', '0', 'd', 'c', 0xE9, 0x03, 0, 0}));
    EXPECT_EQ(AviChunkSize(0), 8u);
    EXPECT_EQ(AviChunkSize(1), 10u);
    EXPECT_EQ(AviChunkSize(2), 10u);
}

// A payload with its expected index length and its key flag when the frame is not the first.
struct TrimCase {
    const char* name;
    Bytes payload;
    std::uint32_t indexLength;
    bool keyWhenNotFirst;
};

class AviTrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(AviTrimTest, IndexLengthAndKeyFlag) {
    // With first set to true, every payload counts as a key frame, whatever its bytes.
    const TrimCase& c = GetParam();
    // An exact-size copy, so that ASan sees a read past the payload.
    const auto payload = std::make_unique<std::uint8_t[]>(c.payload.size());
    if (!c.payload.empty()) std::memcpy(payload.get(), c.payload.data(), c.payload.size());
    const std::span<const std::uint8_t> bytes(payload.get(), c.payload.size());
    EXPECT_EQ(AviIndexLength(bytes), c.indexLength);
    EXPECT_EQ(AviIsKeyFrame(bytes, false), c.keyWhenNotFirst);
    EXPECT_TRUE(AviIsKeyFrame(bytes, true));
}

// At most three trailing zero bytes are dropped: four_zeros gives 1, and four_zeros_at_end keeps
// one of its four zeros, giving 7 of 10. A frame that is not first is key only when it has a fifth
// byte whose top two bits are clear. 0x3F, 0x10 and 0x00 qualify; 0x40, 0x50 and 0x80 don't.
INSTANTIATE_TEST_SUITE_P(
    Payloads, AviTrimTest,
    testing::Values(TrimCase{"empty", {}, 0, false}, TrimCase{"one_zero", {0}, 0, false},
                    TrimCase{"one_byte", {9}, 1, false}, TrimCase{"two_zeros", {0, 0}, 0, false},
                    TrimCase{"two_bytes_zero_end", {9, 0}, 1, false},
                    TrimCase{"three_zeros", {0, 0, 0}, 0, false},
                    TrimCase{"three_bytes_two_zeros_end", {7, 0, 0}, 1, false},
                    TrimCase{"four_zeros", {0, 0, 0, 0}, 1, false},
                    TrimCase{"four_bytes_no_zero_end", {0, 0, 1, 0xB6}, 4, false},
                    TrimCase{"five_zeros", {0, 0, 0, 0, 0}, 2, true},
                    TrimCase{"five_intra", {0, 0, 1, 0xB6, 0x3F}, 5, true},
                    TrimCase{"five_predicted", {0, 0, 1, 0xB6, 0x40}, 5, false},
                    TrimCase{"one_zero_at_end", {0, 0, 1, 0xB6, 0x50, 0x12, 0}, 6, false},
                    TrimCase{"three_zeros_at_end", {0, 0, 1, 0xB6, 0x10, 0x12, 0, 0, 0}, 6, true},
                    TrimCase{"four_zeros_at_end", {0, 0, 1, 0xB6, 0x80, 5, 0, 0, 0, 0}, 7, false},
                    TrimCase{"zero_inside", {0, 0, 1, 0xB6, 0x00, 0, 0, 0, 7}, 9, true}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

struct RateCase {
    int framesPerSecondX100;
    std::uint32_t microSecPerFrame;
    std::uint32_t streamRate;
};

class AviRateTest : public testing::TestWithParam<RateCase> {};

// Rates below 100 hundredths (0, -300, 50) give one frame per second, and rates above 6000 give
// 60. The microseconds are truncated: 100000000 / 6000 gives 16666.
TEST_P(AviRateTest, RateIsClampedToOneToSixtyFramesPerSecond) {
    const RateCase& c = GetParam();
    const std::uint32_t u = AviMicroSecPerFrame(c.framesPerSecondX100);
    EXPECT_EQ(u, c.microSecPerFrame);
    EXPECT_EQ(AviStreamRate(u), c.streamRate);
}

INSTANTIATE_TEST_SUITE_P(Rates, AviRateTest,
                         testing::Values(RateCase{0, 1000000, 1000}, RateCase{-300, 1000000, 1000},
                                         RateCase{50, 1000000, 1000}, RateCase{100, 1000000, 1000},
                                         RateCase{1500, 66666, 15000}, RateCase{6000, 16666, 60000},
                                         RateCase{100000, 16666, 60000}));

// A frame time of 0 gives a rate of 0.
TEST(AviLayoutTest, StreamRateOfNoFrameTimeIsZero) {
    EXPECT_EQ(AviStreamRate(0), 0u);
}

TEST(AviLayoutTest, HeadersReadBackWithTheirCountsAndNote) {
    const AviCounts counts{42, 0, 704, 480, 33333};
    const std::string note = "/home/op/Trevun_AVI/mpeg4_20240102_030405_CH_01.avi";
    // The open-ended form writes 0 into the RIFF size at 4 and the movi size at 6148. Parsing
    // still returns the counts, the note and the form.
    const auto open = BuildAviHeader(counts, note, AviSizeFields::kOpenEnded);
    EXPECT_EQ(LoadU32LE(open.data() + 4), 0u);
    EXPECT_EQ(LoadU32LE(open.data() + 6148), 0u);
    const auto parsed = ParseAviHeader(open);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->counts, counts);
    EXPECT_EQ(parsed->destinationNote, note);
    EXPECT_EQ(parsed->sizeFields, AviSizeFields::kOpenEnded);
    // The note follows the text and its NUL.
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(open.data() + 220 + kAviJunkText.size() + 1),
                    note.size()),
        note);

    const AviCounts finished{42, 9000, 704, 480, 33333};
    // Without a note, the finished form is built and parsed back with an empty note.
    const auto parsedFinished = ParseAviHeader(BuildAviHeader(finished));
    ASSERT_TRUE(parsedFinished.has_value());
    EXPECT_EQ(parsedFinished->counts, finished);
    EXPECT_EQ(parsedFinished->destinationNote, "");
    EXPECT_EQ(parsedFinished->sizeFields, AviSizeFields::kFinished);
}

struct BadHeaderCase {
    const char* name;
    std::size_t offset;
    Bytes bytes;
};

class AviBadHeaderTest : public testing::TestWithParam<BadHeaderCase> {};

TEST_P(AviBadHeaderTest, IsRefused) {
    // Each case overwrites a few bytes of a header that parses, and parsing must then fail.
    // hdrl_size writes 0x11ED, one above 4588. strf_size writes 41 for 40, dmlh_size writes 256
    // for 248, and movi_size_below_tag writes 2, less than its 4-byte tag. note_without_end writes
    // kAviNoteMax + 1 bytes with no NUL.
    auto header =
        BuildAviHeader(AviCounts{1, 10, 352, 240, 33333}, "/tmp/a.avi", AviSizeFields::kOpenEnded);
    ASSERT_TRUE(ParseAviHeader(header).has_value());
    const BadHeaderCase& c = GetParam();
    ASSERT_LE(c.offset + c.bytes.size(), header.size());
    std::memcpy(header.data() + c.offset, c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(ParseAviHeader(header).has_value());
}

// The note starts after the first JUNK text and its NUL, at body offset 220.
const std::size_t kNoteOffset = 220 + kAviJunkText.size() + 1;

INSTANTIATE_TEST_SUITE_P(
    Mutations, AviBadHeaderTest,
    testing::Values(BadHeaderCase{"riff_tag", 0, {'R', 'I', 'F', 'X'}},
                    BadHeaderCase{"hdrl_size", 16, {0xED, 0x11, 0, 0}},
                    BadHeaderCase{"strh_type", 108, {'a', 'u', 'd', 's'}},
                    BadHeaderCase{"strf_size", 168, {41, 0, 0, 0}},
                    BadHeaderCase{"junk_text", 220, {'t'}},
                    BadHeaderCase{"dmlh_size", 4356, {0, 1, 0, 0}},
                    BadHeaderCase{"movi_tag", 6152, {'m', 'o', 'v', 'e'}},
                    BadHeaderCase{"movi_size_below_tag", 6148, {2, 0, 0, 0}},
                    BadHeaderCase{"note_control_character", kNoteOffset + 3, {'\n'}},
                    BadHeaderCase{"note_without_end", kNoteOffset, Bytes(kAviNoteMax + 1, 'a')}),
    [](const testing::TestParamInfo<BadHeaderCase>& info) { return std::string(info.param.name); });

TEST(AviLayoutTest, ShortOrForeignBytesAreRefused) {
    // One byte short, empty input, and a full-size run of text must all be refused.
    const auto header = BuildAviHeader(AviCounts{1, 10, 352, 240, 33333});
    EXPECT_FALSE(ParseAviHeader(std::span(header.data(), header.size() - 1)).has_value());
    EXPECT_FALSE(ParseAviHeader({}).has_value());
    const Bytes text(kAviHeaderSize, 'x');
    EXPECT_FALSE(ParseAviHeader(text).has_value());
}

TEST(AviLayoutTest, NoteIsCutAtItsLimit) {
    // A note longer than kAviNoteMax is stored and read back as its first kAviNoteMax characters,
    // even with default counts.
    const std::string longNote(kAviNoteMax + 100, 'n');
    const auto parsed =
        ParseAviHeader(BuildAviHeader(AviCounts{}, longNote, AviSizeFields::kOpenEnded));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->destinationNote, longNote.substr(0, kAviNoteMax));
}

}  // namespace
}  // namespace quenmar
