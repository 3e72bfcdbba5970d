/*
 * Covers two checks made on a frame before it is decoded. IsAcceptedPictureSize accepts only even,
 * non-zero sizes within 720 × 576. JoinStreamHeader takes a buffer with kMpeg4HeaderSize free
 * bytes ahead of the frame and reports how the stream header was placed: put in front, written
 * over the frame's own 30-byte header, or not used. The bytes it returns are what the decoder
 * would receive.
 */
#include "media/decode_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace quenmar {
namespace {

TEST(PictureSizeTest, OnlyEvenSizesUpTo720x576) {
    struct Case {
        std::uint32_t w, h;
        bool ok;
    };
    // A width of 706 passes and 722 fails, which brackets the 720 limit; heights of 576 and 578 do
    // the same for the 576 limit.
    const Case cases[] = {
        {704, 480, true},  {720, 576, true},         {2, 2, true},
        {706, 480, true},  {722, 576, false},        {720, 578, false},
        {0, 480, false},   {704, 0, false},          {705, 480, false},
        {704, 481, false}, {0xFFFFFFFF, 480, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAcceptedPictureSize(c.w, c.h), c.ok) << c.w << "x" << c.h;
}

// A buffer laid out as a decode thread's: 30 free bytes, then the frame.
std::vector<std::uint8_t> Buffered(const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> buffer(kMpeg4HeaderSize, 0xEE);
    buffer.insert(buffer.end(), frame.begin(), frame.end());
    // 64 junk bytes follow the frame, so the buffer is longer than the header room plus the frame.
    buffer.resize(buffer.size() + 64, 0xEE);
    return buffer;
}

std::vector<std::uint8_t> Picture(std::size_t size) {
    // Begins with the 00 00 01 B6 start code of an MPEG-4 picture. The bytes after it count up
    // from 5, and for the sizes used here (at most 100) they never form another start code.
    std::vector<std::uint8_t> p = {0x00, 0x00, 0x01, 0xB6, 0x10};
    while (p.size() < size)
        p.push_back(static_cast<std::uint8_t>(p.size()));
    return p;
}

const Mpeg4Header kHeader = FillMpeg4Header(352, 288, false);

TEST(JoinStreamHeaderTest, APictureGetsTheHeaderInFront) {
    const auto frame = Picture(100);
    auto buffer = Buffered(frame);
    // A plain picture that needs the header gets the 30 bytes prepended: 100 + 30 = 130 bytes.
    const JoinedFrame j = JoinStreamHeader(buffer, frame.size(), true, kHeader);
    EXPECT_EQ(j.placement, HeaderPlacement::kInFront);
    ASSERT_EQ(j.bytes.size(), frame.size() + kMpeg4HeaderSize);
    EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), j.bytes.begin()));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), j.bytes.begin() + kMpeg4HeaderSize));
}

TEST(JoinStreamHeaderTest, AFramesOwnThirtyByteHeaderIsReplaced) {
    std::vector<std::uint8_t> frame(kMpeg4HeaderTemplate.begin(), kMpeg4HeaderTemplate.end());
    const auto picture = Picture(100);
    frame.insert(frame.end(), picture.begin(), picture.end());
    auto buffer = Buffered(frame);
    // The frame opens with a full 30-byte header, so that header is overwritten in place and the
    // size stays the same.
    const JoinedFrame j = JoinStreamHeader(buffer, frame.size(), true, kHeader);
    EXPECT_EQ(j.placement, HeaderPlacement::kReplaced);
    ASSERT_EQ(j.bytes.size(), frame.size());
    EXPECT_TRUE(std::equal(kHeader.begin(), kHeader.end(), j.bytes.begin()));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), j.bytes.begin() + kMpeg4HeaderSize));
}

TEST(JoinStreamHeaderTest, AHeaderOfAnotherLengthIsKeptAndTheTemplateGoesInFront) {
    // A video object start code, then a picture at byte 20: not a 30-byte header.
    std::vector<std::uint8_t> frame(kMpeg4HeaderTemplate.begin(),
                                    kMpeg4HeaderTemplate.begin() + 20);
    const auto picture = Picture(60);
    frame.insert(frame.end(), picture.begin(), picture.end());
    auto buffer = Buffered(frame);
    const JoinedFrame j = JoinStreamHeader(buffer, frame.size(), true, kHeader);
    EXPECT_EQ(j.placement, HeaderPlacement::kInFront);
    // 80 frame bytes plus a 30-byte header in front, which shows the truncated 20-byte header is
    // kept as data.
    EXPECT_EQ(j.bytes.size(), frame.size() + kMpeg4HeaderSize);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), j.bytes.begin() + kMpeg4HeaderSize));
}

TEST(JoinStreamHeaderTest, WithoutNeedTheFrameGoesAsItIs) {
    for (const auto& frame : {Picture(40), std::vector<std::uint8_t>(kMpeg4HeaderTemplate.begin(),
                                                                     kMpeg4HeaderTemplate.end())}) {
        auto buffer = Buffered(frame);
        const JoinedFrame j = JoinStreamHeader(buffer, frame.size(), false, kHeader);
        EXPECT_EQ(j.placement, HeaderPlacement::kNone);
        // Without need, the result points into the buffer just past the header room, which shows
        // the frame is not copied.
        EXPECT_EQ(j.bytes.data(), buffer.data() + kMpeg4HeaderSize);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), j.bytes.begin(), j.bytes.end()));
    }
}

TEST(JoinStreamHeaderTest, ShortFramesAndBuffersStayInBounds) {
    // A frame too short to hold a 30-byte header of its own gets one in front.
    const std::vector<std::uint8_t> tiny = {0x00, 0x00, 0x01, 0x00, 0x00};
    auto buffer = Buffered(tiny);
    EXPECT_EQ(JoinStreamHeader(buffer, tiny.size(), true, kHeader).placement,
              HeaderPlacement::kInFront);
    // A frame size beyond the buffer is cut to the buffer.
    const JoinedFrame cut = JoinStreamHeader(buffer, 1 << 20, false, kHeader);
    EXPECT_EQ(cut.bytes.size(), buffer.size() - kMpeg4HeaderSize);
    std::vector<std::uint8_t> small(10);
    // A 10-byte buffer cannot even hold the 30 bytes of header room, so nothing is returned.
    EXPECT_TRUE(JoinStreamHeader(small, 5, true, kHeader).bytes.empty());
}

}  // namespace
}  // namespace quenmar
