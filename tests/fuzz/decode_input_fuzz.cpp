// The decode input path: frame records as a decode thread takes them from its frame queue,
// through the checks of the record's fields, the placement of the 30-byte stream header and
// the Xvid decode calls. The input is a sequence of records, each the 66 bytes of a
// VideoHeader as the queue keeps it followed by its frame: szData bytes, or what is left of
// the input when szData asks for more. Every record is put into the queue and taken out by
// one DecodeWorker::Step.
//
// Speed: everything heavy is made once for the whole run — one decoder (the frames' decoder
// index is their channel, so channels other than 0 are refused as a missing decoder), the
// worker with its frame and picture buffers, the queue — and pictures are kept small: the
// record's width and height are taken modulo 177 and 145, so no picture exceeds 176 x 144 (a
// layer header in a frame that announces any other size is refused before the decoder sees
// it).
// The panes are hidden and the luma filters off, so a decoded picture costs nothing more.
// Each input starts with the stream header placed again (the decoder is told it holds no
// picture size), so an input decodes the same way whatever came before it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/view_state.h"
#include "media/decode_worker.h"
#include "media/decoder_pool.h"
#include "media/display_state.h"
#include "media/frame_queue.h"
#include "media/layout_geometry.h"
#include "media/mpeg4_header.h"
#include "media/pane_image.h"
#include "media/video_header.h"

namespace quenmar::fuzz {
namespace {

constexpr int kQueue = 0;
constexpr std::uint32_t kWidthModulus = 177;
constexpr std::uint32_t kHeightModulus = 145;

class OnlineSlots : public SlotStatusSource {
  public:
    bool IsConnected(int) const override { return true; }
    bool DisconnectRequested(int) const override { return false; }
    int ViewModeOf(int) const override { return 0; }
    int ChannelCount(int) const override { return 16; }
};

struct Harness {
    Harness() {
        if (!decoders.Create(1) || queues.Create(kQueue, 2) != 1) std::abort();
        panes.pane(kSplit1, 0)->SetVisible(false);
        DecodeContext ctx;
        ctx.queues = &queues;
        ctx.decoders = &decoders;
        ctx.view = &view;
        ctx.display = &display;
        ctx.panes = &panes;
        ctx.slotStatus = &slots;
        ctx.nowMs = [this] { return now; };
        worker = std::make_unique<DecodeWorker>(kQueue, ctx);
        if (!worker->ok()) std::abort();
    }

    void StartInput() {
        queues.Lock(kQueue).Reset();
        DecoderPool::Lease lease = decoders.Acquire(0);
        lease.StoreSize(0, 0);  // the next frame gets the stream header again
        view.m_bWaitKey = 0;
    }

    // Queues one record and lets the worker take it, late enough for its pacing.
    void Decode(VideoHeader h, std::span<const std::uint8_t> frame) {
        h.nWidth %= kWidthModulus;
        h.nHeight %= kHeightModulus;
        queues.Put(kQueue, frame, h);
        now += 1'000'000;
        worker->Step();
    }

    FrameQueuePool queues;
    DecoderPool decoders;
    ViewState view;
    DisplayState display;
    PaneBank panes;
    OnlineSlots slots;
    std::int64_t now = 1'000'000;
    std::unique_ptr<DecodeWorker> worker;
};

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    static fuzz::Harness h;
    h.StartInput();
    while (size >= kVideoHeaderSize) {
        VideoHeader header = VideoHeader::Read(data, kVideoHeaderSize);
        data += kVideoHeaderSize;
        size -= kVideoHeaderSize;
        const std::size_t frameSize = std::min<std::size_t>(header.szData, size);
        header.szData = static_cast<std::uint32_t>(frameSize);
        h.Decode(header, std::span<const std::uint8_t>(data, frameSize));
        data += frameSize;
        size -= frameSize;
    }
    return 0;
}
