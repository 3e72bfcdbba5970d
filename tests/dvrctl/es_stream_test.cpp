// One channel's frames as an elementary stream: where it starts, when the stream header is
// put in front, and what is left out.

#include "es_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "media/mpeg4_header.h"
#include "support/temp_dir.h"

namespace dvrctl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A bare picture: start code 00 00 01 B6, the coding type in the top bits of byte 4.
Bytes Picture(bool intra, std::uint8_t tag) {
    return {0x00, 0x00, 0x01, 0xB6, static_cast<std::uint8_t>(intra ? 0x00 : 0x40), tag};
}

quenmar::VideoHeader Header(int channel, bool key, std::size_t size, std::uint32_t width = 176,
                            std::uint32_t height = 144) {
    quenmar::VideoHeader h;
    h.nChannel = static_cast<std::uint32_t>(channel);
    h.nFrameType = key ? 0 : 1;
    h.szData = static_cast<std::uint32_t>(size);
    h.nWidth = width;
    h.nHeight = height;
    return h;
}

void Add(EsStream& es, int channel, bool key, const Bytes& frame, std::uint32_t width = 176) {
    es.Add(Header(channel, key, frame.size(), width), frame);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(EsStreamTest, StartsAtTheChannelsFirstKeyFrameWithTheStreamHeaderInFront) {
    EsStream es(2);
    Add(es, 2, false, Picture(false, 1));  // before any key frame: left out
    Add(es, 1, true, Picture(true, 2));    // another channel
    Add(es, 2, true, Picture(true, 3));
    Add(es, 2, false, Picture(false, 4));
    Add(es, 0, false, Picture(false, 5));
    const quenmar::Mpeg4Header vol = quenmar::FillMpeg4Header(176, 144, false);
    EXPECT_EQ(es.bytes(),
              Concat({Bytes(vol.begin(), vol.end()), Picture(true, 3), Picture(false, 4)}));
    EXPECT_EQ(es.frames(), 2);
    EXPECT_EQ(es.headersAdded(), 1);
}

TEST(EsStreamTest, KeyFramesWithTheirOwnHeaderStayAsTheyAre) {
    EsStream es(0);
    const quenmar::Mpeg4Header vol = quenmar::FillMpeg4Header(352, 240, true);
    const Bytes key = Concat({Bytes(vol.begin(), vol.end()), Picture(true, 1)});
    Add(es, 0, true, key);
    Add(es, 0, false, Picture(false, 2));
    EXPECT_EQ(es.bytes(), Concat({key, Picture(false, 2)}));
    EXPECT_EQ(es.headersAdded(), 0);
}

TEST(EsStreamTest, AKeyFrameOfAnUnusableSizeIsSkippedWithItsGroup) {
    EsStream es(0);
    Add(es, 0, true, Picture(true, 1), 0);  // no size to put in a header
    Add(es, 0, false, Picture(false, 2));
    EXPECT_EQ(es.frames(), 0);
    EXPECT_EQ(es.keyFramesSkipped(), 1);
    Add(es, 0, true, Picture(true, 3));
    EXPECT_EQ(es.frames(), 1);
}

TEST(EsStreamTest, StopsWholeAtTheLimit) {
    EsStream es(0, quenmar::kMpeg4HeaderSize + 12);
    Add(es, 0, true, Picture(true, 1));    // 30 + 6
    Add(es, 0, false, Picture(false, 2));  // 42
    Add(es, 0, false, Picture(false, 3));  // would pass the limit
    Add(es, 0, true, Picture(true, 4));
    EXPECT_EQ(es.frames(), 2);
    EXPECT_EQ(es.bytes().size(), quenmar::kMpeg4HeaderSize + 12);
    EXPECT_TRUE(es.cut());
}

TEST(EsStreamTest, WritesTheStreamToItsFile) {
    quenmar::test::TempDir dir;
    EsStream es(0);
    Add(es, 0, true, Picture(true, 1));
    const std::string path = (dir / "ch1.m4v").string();
    ASSERT_TRUE(es.Write(path));
    const std::string text = quenmar::test::ReadFileBytes(path);
    EXPECT_EQ(Bytes(text.begin(), text.end()), es.bytes());
    // A file where a directory should be.
    EXPECT_FALSE(es.Write((dir / "ch1.m4v" / "x.m4v").string()));
}

}  // namespace
}  // namespace dvrctl
