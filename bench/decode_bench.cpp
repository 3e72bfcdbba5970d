// What displaying costs on top of decoding: 16 channels of 704 x 480 MPEG-4 (the simulator's
// scenes, key frame every 30 pictures), one frame per iteration, channel after channel.
// - BM_DecodeAlone: the Xvid decode call(s) of each frame, nothing else.
// - BM_WholePath: a decode thread's whole pass per frame: queue take, pacing, checks, decode,
//   de-interlace, conversion and scaling into the frame's pane of the 16-pane layout of a
//   1024 x 768 window (203 x 133 or 204 x 133 pixels), caption, repaint request. Every frame is
//   decoded (the 16-pane decimation is switched off) so both runs decode the same frames;
//   the argument picks the scaling order (0: scale then convert, 1: convert then scale).
// - BM_WholePathDecimated: the same with the default decimation (3 frames per group of
//   channels other than the selected one), as the program runs.
// - BM_PaneConversion: the conversion into one 16-pane cell alone, both orders.
// items_per_second is frames per second on one core.
//
// The frames come from the simulator's encoder; without it linked in, the benchmarks report
// an error and do nothing.

#include <benchmark/benchmark.h>

#if __has_include("scene_encoder.h")
#define QUENMAR_HAVE_DVRSIM 1
#include "scene_encoder.h"
#endif

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/caption_board.h"
#include "media/decode_input.h"
#include "media/decode_worker.h"
#include "media/display_layouts.h"
#include "media/xvid_decoder.h"

namespace quenmar {
namespace {

constexpr int kChannels = 16;
constexpr int kWidth = 704;
constexpr int kHeight = 480;
constexpr int kLoopFrames = 60;
constexpr int kGop = 30;

struct Frame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

// [channel][index], encoded once.
const std::vector<std::vector<Frame>>* Loops(std::string* error) {
#ifdef QUENMAR_HAVE_DVRSIM
    static const auto loops = [] {
        auto all = std::make_unique<std::vector<std::vector<Frame>>>();
        dvrsim::EncodeParams p;
        p.width = kWidth;
        p.height = kHeight;
        p.fps = 30;
        p.gop = kGop;
        p.loopFrames = kLoopFrames;
        p.vol = dvrsim::VolMode::kInFrame;
        for (int c = 0; c < kChannels; ++c) {
            std::string e;
            std::vector<Frame> frames;
            for (auto& f : dvrsim::EncodeChannelLoop(c, p, &e))
                frames.push_back({std::move(f.data), f.key});
            if (frames.size() != kLoopFrames)
                return std::unique_ptr<std::vector<std::vector<Frame>>>();
            all->push_back(std::move(frames));
        }
        return all;
    }();
    if (!loops) *error = "encoding failed";
    return loops.get();
#else
    *error = "decode_bench needs dvrsim_lib linked in (for EncodeChannelLoop)";
    return nullptr;
#endif
}

void BM_DecodeAlone(benchmark::State& state) {
    std::string error;
    const auto* loops = Loops(&error);
    if (loops == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::array<XvidDecoder, kChannels> decoders;
    for (auto& d : decoders) {
        if (!d.Create()) {
            state.SkipWithError("decoder creation failed");
            return;
        }
    }
    std::vector<std::uint8_t> picture(kPictureBufferSize);
    std::int64_t n = 0;
    for (auto _ : state) {
        const int channel = static_cast<int>(n % kChannels);
        const Frame& f = (*loops)[channel][static_cast<std::size_t>((n / kChannels) % kLoopFrames)];
        const std::uint8_t* bits = f.data.data();
        std::size_t left = f.data.size();
        for (int call = 0; call < 3 && left > 0; ++call) {
            const XvidDecodeResult r =
                decoders[channel].Decode(bits, left, picture.data(), kWidth, 0);
            if (r.consumed > 0) {
                bits += r.consumed;
                left -= std::min<std::size_t>(static_cast<std::size_t>(r.consumed), left);
            }
            if (r.type > 0) break;
        }
        benchmark::DoNotOptimize(picture.data());
        ++n;
    }
    state.SetItemsProcessed(n);
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMicrosecond);

class Requester : public ChannelRequester {
  public:
    bool SendChannelMask(int, std::uint16_t) override { return true; }
};

class Online : public SlotStatusSource {
  public:
    bool IsConnected(int slot) const override { return slot == 0; }
    bool DisconnectRequested(int) const override { return false; }
    int ViewModeOf(int) const override { return 0; }
    int ChannelCount(int) const override { return kChannels; }
};

void WholePath(benchmark::State& state, PaneScaling scaling, int decodeLimit) {
    std::string error;
    const auto* loops = Loops(&error);
    if (loops == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    FrameQueuePool queues;
    for (int j = 0; j < kFrameQueueSlots; ++j)
        queues.Create(j, 8);
    DecoderPool decoders;
    if (!decoders.Create()) {
        state.SkipWithError("decoder creation failed");
        return;
    }
    ViewState view;
    ReceiverStatus status;
    DisplayState display;
    PaneBank panes;
    Online online;
    Requester requester;
    CaptionBoard board;
    CaptionDrawer drawer(view, status, display, online, board);
    DisplayLayouts layouts(view, display, panes, queues, requester, online, &board,
                           LayoutTimings{0, 0});
    layouts.LayoutPanes(1024, 768);
    layouts.ChangeDisplayMode(kSplit16);
    display.decodeLimit16[0].store(decodeLimit);

    std::int64_t clock = 0;
    DecodeContext ctx;
    ctx.queues = &queues;
    ctx.decoders = &decoders;
    ctx.view = &view;
    ctx.display = &display;
    ctx.panes = &panes;
    ctx.slotStatus = &online;
    ctx.captions = &drawer;
    ctx.nowMs = [&clock] { return clock; };
    ctx.scaling = scaling;
    std::vector<std::unique_ptr<DecodeWorker>> workers;
    for (int c = 0; c < kChannels; ++c)
        workers.push_back(std::make_unique<DecodeWorker>(c, ctx));

    std::int64_t n = 0, shown = 0;
    for (auto _ : state) {
        const int channel = static_cast<int>(n % kChannels);
        const int index = static_cast<int>((n / kChannels) % kLoopFrames);
        const Frame& f = (*loops)[channel][static_cast<std::size_t>(index)];
        VideoHeader h;
        h.szData = static_cast<std::uint32_t>(f.data.size());
        h.nKeyIndex = static_cast<std::uint32_t>(index % kGop);
        h.nFrameType = f.key ? 0 : 1;
        h.nChannel = static_cast<std::uint32_t>(channel);
        h.nWidth = kWidth;
        h.nHeight = kHeight;
        queues.Put(channel, f.data, h);
        clock += 1000;  // never wait for the pacing
        if (workers[channel]->Step().panesDrawn > 0) ++shown;
        panes.pane(kSplit16, channel)->RepaintDelivered();
        ++n;
    }
    state.SetItemsProcessed(n);
    state.counters["shown"] =
        benchmark::Counter(static_cast<double>(shown) / static_cast<double>(n));
}

void BM_WholePath(benchmark::State& state) {
    WholePath(state,
              state.range(0) == 0 ? PaneScaling::kScaleThenConvert : PaneScaling::kConvertThenScale,
              1 << 30);
}
BENCHMARK(BM_WholePath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WholePathDecimated(benchmark::State& state) {
    WholePath(state, PaneScaling::kScaleThenConvert, kDefaultDecodeLimit16);
}
BENCHMARK(BM_WholePathDecimated)->Unit(benchmark::kMicrosecond);

void BM_PaneConversion(benchmark::State& state) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    const int w = 203, h = 133;
    std::vector<std::uint32_t> pane(static_cast<std::size_t>(w) * h);
    std::vector<std::uint8_t> scratch;
    const PaneScaling scaling =
        state.range(0) == 0 ? PaneScaling::kScaleThenConvert : PaneScaling::kConvertThenScale;
    for (auto _ : state) {
        ConvertI420ToPane(PackedI420(picture.data(), kWidth, kHeight),
                          reinterpret_cast<std::uint8_t*>(pane.data()), w * 4, w, h, scratch,
                          scaling);
        benchmark::DoNotOptimize(pane.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaneConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmar
