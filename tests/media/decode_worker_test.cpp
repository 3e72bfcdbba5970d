#include "media/decode_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "bit_string.h"
#include "display_fakes.h"
#include "media/display_layouts.h"
#include "support/temp_dir.h"
#include "xvid_test_frames.h"

namespace quenmar {
namespace {

using test::EncodeTestFrames;
using test::TestFrame;

constexpr test::TestColour kRed{81, 90, 240};
constexpr test::TestColour kBlue{41, 240, 110};

// Streams encoded once for all tests: key frames every 5 pictures.
struct Streams {
    std::vector<TestFrame> bare176 = EncodeTestFrames(176, 144, kRed, 12, 5, false, false);
    std::vector<TestFrame> own176 = EncodeTestFrames(176, 144, kRed, 12, 5, false, true);
    std::vector<TestFrame> bare352 = EncodeTestFrames(352, 288, kBlue, 6, 5, false, false);
    std::vector<TestFrame> own352 = EncodeTestFrames(352, 288, kBlue, 6, 5, false, true);
    std::vector<TestFrame> interlaced = EncodeTestFrames(176, 144, kBlue, 6, 5, true, false);
    std::vector<TestFrame> dark = EncodeTestFrames(64, 48, {30, 128, 128}, 2, 5, false, false);
};
const Streams& Frames() {
    static const Streams streams;
    return streams;
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DecodeWorkerTest : public ::testing::Test {
  protected:
    DecodeWorkerTest()
        : drawer_(view_, status_, display_, slots_, board_),
          layouts_(view_, display_, panes_, queues_, requester_, slots_, &board_,
                   LayoutTimings{0, 0}) {
        for (int j = 0; j < kFrameQueueSlots; ++j)
            queues_.Create(j, 60);
        slots_.connected[0].store(1);
        ctx_.queues = &queues_;
        ctx_.decoders = &decoders_;
        ctx_.view = &view_;
        ctx_.display = &display_;
        ctx_.panes = &panes_;
        ctx_.slotStatus = &slots_;
        ctx_.captions = &drawer_;
        ctx_.nowMs = [this] { return now_; };
        layouts_.LayoutPanes(1024, 768);
        SetLogFile((dir_ / "log.txt").string());
    }
    ~DecodeWorkerTest() override { SetLogFile(""); }

    void SetUp() override { ASSERT_TRUE(decoders_.Create()); }

    static VideoHeader Header(const TestFrame& f, int channel, int width, int height, int keyIndex,
                              int slot = 0) {
        VideoHeader h;
        h.szData = static_cast<std::uint32_t>(f.data.size());
        h.nKeyIndex = static_cast<std::uint32_t>(keyIndex);
        h.nFrameType = f.key ? 0 : 1;
        h.bMotion = static_cast<std::uint32_t>(slot);
        h.nChannel = static_cast<std::uint32_t>(channel);
        h.nWidth = static_cast<std::uint32_t>(width);
        h.nHeight = static_cast<std::uint32_t>(height);
        return h;
    }
    // Queues frame `index` of a stream (its key index counts from the group's key frame).
    void Put(int queue, const std::vector<TestFrame>& stream, int index, int channel, int width,
             int height, int slot = 0) {
        const TestFrame& f = stream[static_cast<std::size_t>(index)];
        queues_.Put(queue, f.data, Header(f, channel, width, height, index % 5, slot));
    }
    // The next pass of the loop, late enough that the pacing lets it take a frame.
    DecodeOutcome Next(DecodeWorker& worker) {
        now_ += 5000;
        return worker.Step();
    }
    std::string Log() { return ReadAll(dir_ / "log.txt"); }
    // The colour in the middle of a pane's picture.
    std::uint32_t Centre(int layout, int pane) {
        std::uint32_t pixel = 0;
        panes_.pane(layout, pane)->ReadFront([&](const std::uint32_t* px, int w, int h, int) {
            if (w > 0 && h > 0) pixel = px[(h / 2) * w + w / 2];
        });
        return pixel;
    }
    static bool IsRed(std::uint32_t p) {
        return ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
    }
    static bool IsBlue(std::uint32_t p) {
        return ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) > 200;
    }

    test::TempDir dir_;
    std::int64_t now_ = 1'000'000;
    FrameQueuePool queues_;
    DecoderPool decoders_;
    ViewState view_;
    ReceiverStatus status_;
    DisplayState display_;
    PaneBank panes_;
    test::FakeSlots slots_;
    test::RecordingRequester requester_;
    CaptionBoard board_;
    CaptionDrawer drawer_;
    DisplayLayouts layouts_;
    DecodeContext ctx_;
};

TEST_F(DecodeWorkerTest, TheHeaderJoinsTheFirstFrameAndEachSizeChangeOnly) {
    const Streams& s = Frames();
    DecodeWorker worker(0, ctx_);
    ASSERT_TRUE(worker.ok());
    EXPECT_TRUE(worker.needHeader(0));

    struct Expect {
        const std::vector<TestFrame>* stream;
        int index, width, height;
        HeaderPlacement placement;
        int extraBytes;  // bytes beyond the frame's own
    };
    const Expect steps[] = {
        {&s.bare176, 0, 176, 144, HeaderPlacement::kInFront, 30},  // first frame
        {&s.bare176, 1, 176, 144, HeaderPlacement::kNone, 0},      // same size: unchanged
        {&s.bare352, 0, 352, 288, HeaderPlacement::kInFront, 30},  // size change
        {&s.bare352, 1, 352, 288, HeaderPlacement::kNone, 0},
        {&s.own176, 0, 176, 144, HeaderPlacement::kReplaced, 0},  // carries its own header
        {&s.own176, 1, 176, 144, HeaderPlacement::kNone, 0},
        {&s.own176, 5, 176, 144, HeaderPlacement::kNone, 0},  // its next key frame
    };
    for (const Expect& e : steps) {
        Put(0, *e.stream, e.index, 0, e.width, e.height);
        const DecodeOutcome out = Next(worker);
        const std::size_t frameSize = (*e.stream)[static_cast<std::size_t>(e.index)].data.size();
        SCOPED_TRACE(testing::Message() << e.width << "x" << e.height << " frame " << e.index);
        EXPECT_EQ(out.step, DecodeStep::kShown);
        EXPECT_EQ(out.placement, e.placement);
        EXPECT_EQ(out.bytesToDecoder, frameSize + e.extraBytes);
        EXPECT_EQ(out.panesDrawn, 1);
        EXPECT_GT(out.pictureType, 0);
        EXPECT_FALSE(worker.needHeader(0));
        const std::uint32_t centre = Centre(kSplit1, 0);
        EXPECT_TRUE(e.stream == &s.bare352 ? IsBlue(centre) : IsRed(centre)) << std::hex << centre;
    }
    EXPECT_EQ(decoders_.m_nLastWidth.load(), 176);
    EXPECT_EQ(decoders_.m_nLastHeight.load(), 144);
}

// The largest frame a queue takes, behind the stream header the first frame gets, ends exactly
// where the decode thread's frame room ends; the decoder reads a few bytes past the end of its
// input. The room's end is followed by an unreadable page, so without the zeroed padding the
// worker puts there this would fault.
TEST_F(DecodeWorkerTest, TheLargestFrameDecodesWithItsPaddingBeforeTheGuardPage) {
    const std::vector<std::uint8_t>& key = Frames().bare176[0].data;
    struct Case {
        const char* name;
        std::uint8_t filler;
        bool pictureAtTheEnd;  // else filler alone: the decoder searches it to the end
    };
    const Case cases[] = {{"zeroes, then a picture", 0x00, true},
                          {"zeroes", 0x00, false},
                          {"ones", 0xFF, false},
                          {"start-code bytes", 0x01, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeWorker worker(0, ctx_);
        ASSERT_TRUE(worker.ok());
        TestFrame big;
        big.key = true;
        big.data.assign(kFrameQueueMaxFrameSize, c.filler);
        if (c.pictureAtTheEnd) std::copy(key.begin(), key.end(), big.data.end() - key.size());
        const VideoHeader h = Header(big, 0, 176, 144, 0);
        ASSERT_EQ(queues_.Put(0, big.data, h), 1);
        const DecodeOutcome out = Next(worker);
        EXPECT_EQ(out.placement, HeaderPlacement::kInFront);
        EXPECT_EQ(out.bytesToDecoder, kMpeg4HeaderSize + kFrameQueueMaxFrameSize);
        if (c.pictureAtTheEnd) {
            EXPECT_EQ(out.step, DecodeStep::kShown);
            EXPECT_TRUE(IsRed(Centre(kSplit1, 0)));
        }
    }
}

TEST(GuardedBufferTest, TheBytesEndAtAnUnreadablePage) {
    GuardedBuffer buffer(1000);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), 1000u);
    std::fill_n(buffer.data(), buffer.size(), 0x5A);  // every byte is writable
    EXPECT_EQ(buffer.data()[999], 0x5A);
    EXPECT_DEATH(
        {
            volatile const std::uint8_t* past = buffer.data() + buffer.size();
            std::uint8_t value = *past;
            (void)value;
        },
        "");
}

TEST_F(DecodeWorkerTest, AStreamHeaderOfAnotherSizeIsRefusedBeforeAnyPictureIsWritten) {
    const Streams& s = Frames();
    DecodeWorker worker(0, ctx_);
    Put(0, s.own176, 0, 0, 176, 144);
    ASSERT_EQ(Next(worker).step, DecodeStep::kShown);
    // A key frame whose own stream header says 352 x 288 while the record says 176 x 144.
    Put(0, s.own352, 0, 0, 176, 144);
    const DecodeOutcome bad = Next(worker);
    EXPECT_EQ(bad.step, DecodeStep::kRejected);
    EXPECT_EQ(bad.decodeCalls, 0);  // the decoder never sees it
    EXPECT_NE(Log().find("Decode Stream Size Error 352 x 288 / 176 x 144"), std::string::npos);
    // Its predicted frame gets the record's size back in front: at worst a garbled picture
    // of the right size.
    Put(0, s.own352, 1, 0, 176, 144);
    EXPECT_EQ(Next(worker).placement, HeaderPlacement::kInFront);
    // The next key frame of the right size gets the header again and shows.
    Put(0, s.bare176, 0, 0, 176, 144);
    const DecodeOutcome good = Next(worker);
    EXPECT_EQ(good.step, DecodeStep::kShown);
    EXPECT_TRUE(IsRed(Centre(kSplit1, 0)));
}

// A small frame whose layer header announces a huge picture: the decoder would size its buffers
// for it (about 840 MB and seconds for 8176 x 8176) before returning. It must never see it,
// wherever in the frame the header stands.
TEST_F(DecodeWorkerTest, ALayerHeaderAnnouncingAnotherSizeNeverReachesTheDecoder) {
    const Streams& s = Frames();
    const Mpeg4Header huge = FillMpeg4Header(8176, 8176, false);
    DecodeWorker worker(0, ctx_);
    Put(0, s.bare176, 0, 0, 176, 144);
    ASSERT_EQ(Next(worker).step, DecodeStep::kShown);
    const std::vector<std::uint8_t>& picture = s.bare176[1].data;
    struct Case {
        const char* name;
        std::size_t at;  // where the huge header goes in front of the picture's bytes
    };
    for (const Case& c :
         {Case{"at the start", 0}, Case{"after 30 bytes", 30}, Case{"after 4 bytes", 4}}) {
        SCOPED_TRACE(c.name);
        TestFrame frame;
        frame.data.assign(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(c.at));
        frame.data.insert(frame.data.end(), huge.begin(), huge.end());
        frame.data.insert(frame.data.end(), picture.begin(), picture.end());
        queues_.Put(0, frame.data, Header(frame, 0, 176, 144, 1));
        const DecodeOutcome out = Next(worker);
        EXPECT_EQ(out.step, DecodeStep::kRejected);
        EXPECT_EQ(out.decodeCalls, 0);
        EXPECT_EQ(decoders_.Acquire(0).streamWidth(), 176);
    }
    EXPECT_NE(Log().find("Decode Stream Size Error 8176 x 8176 / 176 x 144"), std::string::npos);
}

// A key frame carrying the program's own stream header edited: the layer's version and the
// width of its quantisers, the picture's quantiser rewritten to that width. The picture's
// quantiser starts on a byte, `padding` zero bytes after the header (stuffing the decoder
// skips on its way to the picture's start code).
std::vector<std::uint8_t> EditedKeyFrame(const std::vector<std::uint8_t>& picture,
                                         std::uint32_t version, int quantBits,
                                         const test::BitString& quant, std::size_t padding) {
    // In the stored header the layer's version is bits 74..77 and not_8_bit (clear) is bit 223.
    constexpr std::size_t kVersionBit = 74;
    constexpr std::size_t kNotEightBit = 223;
    const Mpeg4Header stored = FillMpeg4Header(176, 144, false);
    test::BitString header(stored);
    EXPECT_EQ(header.Get(kVersionBit, 4), 2u);
    EXPECT_EQ(header.Get(kNotEightBit, 1), 0u);
    header.Replace(kNotEightBit, 1, test::BitString().Put(1, 1).Put(quantBits, 4).Put(8, 4));
    header.Replace(kVersionBit, 4, test::BitString().Put(version, 4));

    // The intra picture's header: start code, coding type, modulo time base (ones ended by a
    // zero), marker, 15-bit time increment, marker, coded, intra DC threshold, quantiser.
    test::BitString vop(picture);
    constexpr std::size_t kTimeBase = 34;
    std::size_t at = kTimeBase;
    while (vop.Get(at, 1) == 1)
        ++at;
    at += 1 + 1 + 15 + 1 + 1 + 3;
    EXPECT_EQ(vop.Get(at, 5), 4u);  // the quantiser the test frames are coded with
    vop.Replace(at, 5, quant);
    // More whole seconds in the time base move the quantiser onto a byte.
    const std::size_t ones = (8 - at % 8) % 8;
    vop.Replace(kTimeBase, 0, test::BitString().Put(0xFF, static_cast<int>(ones)));

    std::vector<std::uint8_t> frame = header.Bytes();
    frame.insert(frame.end(), padding, 0);
    const std::vector<std::uint8_t> rest = vop.Bytes();
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

// The decoder looks quantisers up in tables made for 5-bit ones. A layer asking for none has it
// read its quantiser with an empty read, which returns the next 32 bits when the quantiser
// starts on a 32-bit word: here a 0 bit and the coded picture, a number in the hundreds of
// millions, and the table read crashes the process (the four paddings put the quantiser on a
// word whatever the buffer's alignment). One asking for 9 or 15 bits reads up to 256 KB past
// the tables. Such a frame never reaches the decoder now. The same edit with 3- and 4-bit
// quantisers decodes, so the frames are otherwise sound.
TEST_F(DecodeWorkerTest, ALayerAskingForQuantisersTheDecoderCannotTakeIsRefused) {
    const Streams& s = Frames();
    const std::vector<std::uint8_t>& picture = s.bare176[0].data;
    DecodeWorker worker(0, ctx_);
    struct Case {
        std::uint32_t version;
        int quantBits;
        std::uint32_t quant;
        int quantFieldBits;  // what the picture carries in place of its quantiser
        const char* log;     // nullptr: decodes and shows
    };
    const Case cases[] = {
        {2, 4, 4, 4, nullptr},
        {2, 0, 0, 1, "Decode Stream Header Error quant 0 bits"},
        {2, 15, 0x7FFF, 15, "Decode Stream Header Error quant 15 bits"},
        {2, 9, 0x1FF, 9, "Decode Stream Header Error quant 9 bits"},
        {2, 3, 4, 3, nullptr},
        {3, 4, 4, 4, "Decode Stream Header Error version 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "version " << c.version << ", " << c.quantBits << " bits");
        for (std::size_t padding = 0; padding < 4; ++padding) {
            TestFrame frame;
            frame.key = true;
            frame.data = EditedKeyFrame(picture, c.version, c.quantBits,
                                        test::BitString().Put(c.quant, c.quantFieldBits), padding);
            queues_.Put(0, frame.data, Header(frame, 0, 176, 144, 0));
            const DecodeOutcome out = Next(worker);
            if (c.log == nullptr) {
                EXPECT_EQ(out.step, DecodeStep::kShown);
                EXPECT_TRUE(IsRed(Centre(kSplit1, 0)));
                continue;
            }
            EXPECT_EQ(out.step, DecodeStep::kRejected);
            EXPECT_EQ(out.decodeCalls, 0);
        }
        if (c.log != nullptr) {
            // Logged once for the four frames in a row.
            const std::string log = Log();
            const std::size_t first = log.find(c.log);
            EXPECT_NE(first, std::string::npos);
            if (first != std::string::npos) {
                EXPECT_EQ(log.find(c.log, first + 1), std::string::npos);
            }
        }
    }
}

TEST_F(DecodeWorkerTest, HeaderFieldsOutOfRangeDropTheFrameWithALogLine) {
    const Streams& s = Frames();
    struct Case {
        const char* what;
        std::function<void(VideoHeader&)> change;
        bool multi;
        const char* logLine;
    };
    const Case cases[] = {
        {"bMP4P", [](VideoHeader& h) { h.bMP4P = 1; }, false, "videoHeader.bMP4P Error"},
        {"decoder index", [](VideoHeader& h) { h.bMotion = 3, h.nChannel = 5; }, true,
         "VELTRO ERROR realchannel = 53"},
        {"huge index", [](VideoHeader& h) { h.bMotion = 0xFFFFFFFF; }, true,
         "VELTRO ERROR realchannel = 2147483647"},
        {"channel", [](VideoHeader& h) { h.nChannel = 17; }, false, "Decode Channel Error 17"},
        {"too wide", [](VideoHeader& h) { h.nWidth = 722; }, false,
         "Decode Picture Size Error 722 x 144"},
        {"too high", [](VideoHeader& h) { h.nHeight = 578; }, false,
         "Decode Picture Size Error 176 x 578"},
        {"zero", [](VideoHeader& h) { h.nWidth = 0; }, false, "Decode Picture Size Error 0 x 144"},
        {"odd", [](VideoHeader& h) { h.nHeight = 145; }, false,
         "Decode Picture Size Error 176 x 145"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecodeWorker worker(0, ctx_);
        view_.m_bMultiDvrView.store(c.multi ? 1 : 0);
        VideoHeader h = Header(s.bare176[0], 0, 176, 144, 0);
        c.change(h);
        queues_.Put(0, s.bare176[0].data, h);
        const DecodeOutcome out = Next(worker);
        EXPECT_EQ(out.step, DecodeStep::kRejected);
        EXPECT_EQ(out.decodeCalls, 0);
        EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
        EXPECT_EQ(Centre(kSplit1, 0), 0u);  // nothing was ever drawn
    }
}

TEST_F(DecodeWorkerTest, PacingFollowsTheQueueAndAnEmptyQueueWaits100ms) {
    const Streams& s = Frames();
    DecodeWorker worker(0, ctx_);
    for (int i = 0; i < 30; ++i)
        Put(0, s.bare176, 0, 0, 176, 144);
    DecodeOutcome out = Next(worker);
    EXPECT_EQ(out.pending, 29);
    EXPECT_EQ(worker.frameDelayMs(), 16);
    now_ += 15;
    EXPECT_EQ(worker.Step().step, DecodeStep::kWaiting);
    now_ += 1;
    EXPECT_EQ(worker.Step().pending, 28);

    queues_.ResetAll(ResetPolicy::Always);
    now_ += 1000;
    EXPECT_EQ(worker.Step().step, DecodeStep::kQueueEmpty);
    EXPECT_EQ(worker.frameDelayMs(), 100);
    now_ += 99;
    EXPECT_EQ(worker.Step().step, DecodeStep::kWaiting);
    now_ += 1;
    EXPECT_EQ(worker.Step().step, DecodeStep::kQueueEmpty);

    // A busy queue is skipped, not waited for.
    Put(0, s.bare176, 0, 0, 176, 144);
    {
        FrameQueuePool::Access held = queues_.Lock(0);
        EXPECT_EQ(Next(worker).step, DecodeStep::kQueueBusy);
    }
    EXPECT_EQ(Next(worker).step, DecodeStep::kShown);
}

TEST_F(DecodeWorkerTest, SixteenPaneLayoutDecodesOnlyTheFirstFramesOfOtherChannels) {
    const Streams& s = Frames();
    layouts_.ChangeDisplayMode(kSplit16);
    struct Case {
        int selected;
        int viewMode;
        std::vector<DecodeStep> steps;
    };
    const auto kS = DecodeStep::kShown, kD = DecodeStep::kDecimated;
    const Case cases[] = {
        {0, 0, {kS, kS, kS, kD, kD, kS, kS}},  // limit 3; the next key frame starts again
        {5, 0, {kS, kS, kS, kS, kS, kS, kS}},  // the selected channel: all
        {0, 3, {kS, kS, kS, kS, kS, kS, kS}},  // file play: all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " mode " << c.viewMode);
        view_.m_nSelChannel.store(c.selected);
        slots_.viewMode[0].store(c.viewMode);
        DecodeWorker worker(5, ctx_);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            Put(5, s.bare176, static_cast<int>(i), 5, 176, 144);
            EXPECT_EQ(Next(worker).step, c.steps[i]) << "frame " << i;
        }
    }
}

TEST_F(DecodeWorkerTest, FortyNinePaneLayoutDecodesKeyFramesOnlyOfOtherChannels) {
    const Streams& s = Frames();
    slots_.connected[1].store(1);
    layouts_.ChangeDisplayMode(kSplit49);
    ASSERT_EQ(view_.m_bMultiDvrView.load(), 1);
    layouts_.SelectPane(16 + 2);  // DVR 1, channel 2
    DecodeWorker selected(2, ctx_), other(3, ctx_);
    for (int i = 0; i < 4; ++i) {
        Put(2, s.bare176, i, 2, 176, 144, 1);
        Put(3, s.bare176, i, 3, 176, 144, 1);
        const DecodeOutcome a = Next(selected);
        const DecodeOutcome b = Next(other);
        EXPECT_EQ(a.step, DecodeStep::kShown) << i;
        EXPECT_EQ(a.decoderIndex, 18);
        EXPECT_EQ(b.step, i == 0 ? DecodeStep::kShown : DecodeStep::kDecimated) << i;
    }
    // The selected channel's frames go into its small pane and into the large pane.
    EXPECT_TRUE(IsRed(Centre(kSplit49, 18)));
    EXPECT_TRUE(IsRed(Centre(kSplit49, kLargePane49)));
    EXPECT_TRUE(IsRed(Centre(kSplit49, 19)));
    EXPECT_EQ(Centre(kSplit49, 2), 0u);  // DVR 0's row is not drawn for DVR 1's frames
}

TEST_F(DecodeWorkerTest, AfterALayoutChangePredictedFramesWaitForAKeyFrameOnAnyChannel) {
    const Streams& s = Frames();
    layouts_.ChangeDisplayMode(kSplit4);
    DecodeWorker w0(0, ctx_), w1(1, ctx_);
    Put(0, s.bare176, 0, 0, 176, 144);
    EXPECT_EQ(Next(w0).step, DecodeStep::kShown);
    EXPECT_EQ(view_.m_bWaitKey.load(), 0);
    Put(0, s.bare176, 1, 0, 176, 144);
    EXPECT_EQ(Next(w0).step, DecodeStep::kShown);

    layouts_.ChangeDisplayMode(kSplit16);
    EXPECT_EQ(view_.m_bWaitKey.load(), 1);
    for (int i : {2, 3}) {
        Put(0, s.bare176, i, 0, 176, 144);
        const DecodeOutcome held = Next(w0);
        EXPECT_EQ(held.step, DecodeStep::kHeld) << i;
        EXPECT_GT(held.pictureType, 0) << "decoded all the same";
        EXPECT_EQ(held.panesDrawn, 0);
    }
    EXPECT_EQ(Centre(kSplit16, 0), 0u);
    Put(1, s.own176, 0, 1, 176, 144);
    EXPECT_EQ(Next(w1).step, DecodeStep::kShown);
    EXPECT_EQ(view_.m_bWaitKey.load(), 0);
    Put(0, s.bare176, 4, 0, 176, 144);
    EXPECT_EQ(Next(w0).step, DecodeStep::kShown);
    EXPECT_TRUE(IsRed(Centre(kSplit16, 0)));
}

TEST_F(DecodeWorkerTest, AChannelIsDrawnIntoEveryVisiblePaneThatShowsIt) {
    const Streams& s = Frames();
    layouts_.ChangeDisplayMode(kSplit16);
    view_.m_bWaitKey.store(0);
    display_.map16[9].store(5);
    view_.m_nSelChannel.store(5);
    DecodeWorker worker(5, ctx_);
    Put(5, s.bare176, 0, 5, 176, 144);
    DecodeOutcome out = Next(worker);
    EXPECT_EQ(out.panesDrawn, 2);
    EXPECT_EQ(display_.m_nPaintCount.load(), 2u);
    EXPECT_TRUE(IsRed(Centre(kSplit16, 5)));
    EXPECT_TRUE(IsRed(Centre(kSplit16, 9)));
    EXPECT_EQ(Centre(kSplit16, 4), 0u);

    // A hidden pane costs no conversion.
    panes_.pane(kSplit16, 9)->SetVisible(false);
    const auto before = panes_.pane(kSplit16, 9)->picturesConverted();
    Put(5, s.bare176, 1, 5, 176, 144);
    out = Next(worker);
    EXPECT_EQ(out.panesDrawn, 1);
    EXPECT_EQ(panes_.pane(kSplit16, 9)->picturesConverted(), before);

    // While the DVR is being disconnected nothing is shown.
    slots_.disconnect[0].store(1);
    Put(5, s.bare176, 2, 5, 176, 144);
    EXPECT_EQ(Next(worker).step, DecodeStep::kHeld);
}

TEST_F(DecodeWorkerTest, CaptionsFollowTheFrames) {
    const Streams& s = Frames();
    layouts_.ChangeDisplayMode(kSplit16);
    status_.motionFlag[0][3].store(1);
    status_.lastKeyTime.Set({27, 3, 14, 5, 2, 124, 2, 64, 0});
    DecodeWorker worker(3, ctx_);
    view_.m_nSelChannel.store(3);
    Put(3, s.bare176, 0, 3, 176, 144);
    ASSERT_EQ(Next(worker).step, DecodeStep::kShown);
    const std::vector<Caption> captions = board_.Snapshot();
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0].text, "04 2024-03-05 14:03:27 M");
    EXPECT_EQ(captions[0].colour, CaptionColour::kGreen);
    EXPECT_EQ(captions[0].origin, (CaptionOrigin{628, 20}));
    EXPECT_EQ(display_.eventIndicator.load(), 1);
}

TEST_F(DecodeWorkerTest, AutomaticBrightnessStepsOnKeyFrames) {
    const Streams& s = Frames();
    display_.autoBright[0][0].store(1);
    panes_.pane(kSplit1, 0)->SetGeometry({0, 0, 64, 48, 64, 48});
    DecodeWorker worker(0, ctx_);
    Put(0, s.dark, 0, 0, 64, 48);  // mean luma about 30 < 60
    ASSERT_EQ(Next(worker).step, DecodeStep::kShown);
    EXPECT_EQ(display_.brightOffset[0][0].load(), 10);
    Put(0, s.dark, 1, 0, 64, 48);  // not a key frame: no step
    ASSERT_EQ(Next(worker).step, DecodeStep::kShown);
    EXPECT_EQ(display_.brightOffset[0][0].load(), 10);
}

TEST_F(DecodeWorkerTest, InterlacedFramesDecodeWithTheInterlacedHeader) {
    const Streams& s = Frames();
    DecodeWorker worker(0, ctx_);
    for (int i = 0; i < 3; ++i) {
        const TestFrame& f = s.interlaced[static_cast<std::size_t>(i)];
        VideoHeader h = Header(f, 0, 176, 144, i);
        h.bInterlace = 1;
        queues_.Put(0, f.data, h);
        EXPECT_EQ(Next(worker).step, DecodeStep::kShown) << i;
    }
    EXPECT_EQ(display_.m_bInterlaced.load(), 1);
    EXPECT_TRUE(IsBlue(Centre(kSplit1, 0)));
}

// All 17 threads run; four channels stream into the 4-pane layout from a producer thread.
TEST_F(DecodeWorkerTest, ThreadsDecodeTheirQueuesUntilStopped) {
    const Streams& s = Frames();
    layouts_.ChangeDisplayMode(kSplit4);
    ctx_.nowMs = nullptr;  // the real clock
    DecodeThreads threads(ctx_);
    ASSERT_TRUE(threads.Start());
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int i = 0; !stop.load(); i = (i + 1) % 10) {
            for (int c = 0; c < 4; ++c)
                Put(c, c % 2 == 0 ? s.bare176 : s.own176, i, c, 176, 144);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto allShown = [&] {
        for (int c = 0; c < 4; ++c) {
            if (panes_.pane(kSplit4, c)->picturesConverted() < 5) return false;
        }
        return true;
    };
    while (!allShown() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.store(true);
    producer.join();
    threads.Stop();
    EXPECT_TRUE(allShown());
    for (int c = 0; c < 4; ++c)
        EXPECT_TRUE(IsRed(Centre(kSplit4, c))) << c;
}

}  // namespace
}  // namespace quenmar
