#pragma once

// The decode and display threads: one per frame queue slot (17), each taking compressed
// frames out of its queue at the pace the queue's depth asks for, decoding them with Xvid,
// post-processing the luma and converting the picture into every visible pane of the current
// layout that shows the frame's channel, with its caption.
//
// Threads and ownership:
// - DecodeWorker: all of its state (buffers, pacing, needHeader, sinceKey, hold) belongs to
//   the one thread that runs it (Step / Run). It takes its queue slot with TryLock, each
//   decoder through DecoderPool::Lease (one lock per handle, held for the frame's decode calls
//   only), reads ViewState / DisplayState / SlotStatusSource atomics, writes m_bWaitKey,
//   m_bInterlaced, m_nPaintCount, the automatic brightness offsets and (from Run, relaxed)
//   the decode statistics (decodeSteps, framesDrawn, panesDrawn), and draws into panes
//   (PaneImage is thread-safe) and captions (CaptionDrawer is).
// - DecodeThreads: created, started and stopped on the GUI thread. Stop sets every thread's
//   end flag and joins them; the shared objects must outlive it.
//
// Outside input: every field of a frame's header is checked before it sizes or indexes
// anything. A frame is dropped with a log line when bMP4P is not 0, when its decoder index is
// above 49 or its channel above 16, when its picture size is not 1..720 x 1..576 with even
// sides, or when the decoder's stream announces another picture size than the header (the
// decoder then writes no picture at all).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/view_state.h"
#include "media/caption_board.h"
#include "media/decode_input.h"
#include "media/decoder_pool.h"
#include "media/display_state.h"
#include "media/frame_queue.h"
#include "media/guarded_buffer.h"
#include "media/mpeg4_layer.h"
#include "media/pane_image.h"

namespace quenmar {

// The objects a decode thread works with; all must outlive the threads.
struct DecodeContext {
    FrameQueuePool* queues = nullptr;
    DecoderPool* decoders = nullptr;
    ViewState* view = nullptr;
    DisplayState* display = nullptr;
    PaneBank* panes = nullptr;
    const SlotStatusSource* slotStatus = nullptr;
    CaptionDrawer* captions = nullptr;  // may be null: no captions
    // Millisecond clock for the pacing; a steady clock when empty.
    std::function<std::int64_t()> nowMs;
    PaneScaling scaling = PaneScaling::kScaleThenConvert;
};

// What one pass of the loop did. The passes from kRejected on took a frame out of the queue.
enum class DecodeStep {
    kWaiting,     // not yet time for the next frame
    kQueueBusy,   // the queue slot was locked elsewhere
    kQueueEmpty,  // nothing queued; next look in 100 ms
    kRejected,    // dropped by a check of its header (logged)
    kDecimated,   // dropped undecoded by the 16- or 49-pane decimation
    kNotDecoded,  // the decoder gave no picture in three calls
    kHeld,        // decoded, not shown (waiting for a key frame, or disconnecting)
    kShown,       // decoded and passed to the display (panesDrawn may still be 0)
};
static_assert(static_cast<int>(DecodeStep::kShown) < DisplayState::kDecodeStepKinds);

struct DecodeOutcome {
    DecodeStep step = DecodeStep::kWaiting;
    int pending = -1;  // frames left in the queue after this one
    int decoderIndex = -1;
    HeaderPlacement placement = HeaderPlacement::kNone;
    std::size_t bytesToDecoder = 0;
    int decodeCalls = 0;
    int pictureType = 0;  // of the decoder's last call
    int panesDrawn = 0;
};

class DecodeWorker {
  public:
    // Allocates the frame and picture buffers; ok() is false when that failed.
    DecodeWorker(int slot, DecodeContext context);
    DecodeWorker(const DecodeWorker&) = delete;
    DecodeWorker& operator=(const DecodeWorker&) = delete;

    bool ok() const { return frame_.data() != nullptr && picture_ != nullptr; }
    int slot() const { return slot_; }

    // One pass of the loop (steps 1 to 16), without sleeping.
    DecodeOutcome Step();
    // Runs passes until either end flag is set; sleeps while it is not time for a frame.
    // Counts every pass that took a frame in DisplayState::decodeSteps.
    void Run(const std::atomic<int>& endFlag, const std::atomic<int>& globalEnd);

    // The thread's state, for its own thread (and tests).
    int frameDelayMs() const { return frameDelay_; }
    int sinceKey() const { return sinceKey_; }
    bool hold() const { return hold_; }
    bool needHeader(int decoderIndex) const;
    // Milliseconds until the next frame may be taken (0 when it may now).
    std::int64_t MsUntilNextTake() const;
    // The picture of the last frame decoded (Y, U, V planes, packed).
    const std::uint8_t* picture() const { return picture_.get(); }

  private:
    DecodeOutcome Process(const VideoHeader& h, int pending);
    // Logs why a layer header in a frame was refused.
    void RefuseLayer(const RefusedLayer& refused, int width, int height);
    // Logs "Decode Stream Size Error" for a stream size the record does not have.
    void RefuseStreamSize(std::uint64_t key, int streamWidth, int streamHeight, int width,
                          int height);
    int DisplayFrame(const VideoHeader& h, int width, int height);
    std::int64_t Now() const;

    const int slot_;
    DecodeContext ctx_;
    // kMpeg4HeaderSize free bytes, then the frame and its zeroed decoder input padding, which
    // ends at an unreadable page.
    GuardedBuffer frame_;
    std::unique_ptr<std::uint8_t[]> picture_;  // kPictureBufferSize
    std::array<bool, kHighestDecoderIndex + 1> needHeader_{};
    int sinceKey_ = 0;
    bool hold_ = false;
    int frameDelay_ = 0;
    std::int64_t lastTake_ = 0;
    // The picture size (or layer header field) last refused, so a stream of bad frames logs
    // once per size.
    std::uint64_t lastRejectedSize_ = ~0ull;
};

class DecodeThreads {
  public:
    explicit DecodeThreads(DecodeContext context);
    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    // Starts the threads of slots 0 .. count - 1. Returns false when a worker's buffers could
    // not be allocated ("Buffer Error!" is logged; the others still run).
    bool Start(int count = kFrameQueueSlots);
    // Sets every end flag and joins every thread.
    void Stop();
    bool running() const { return !threads_.empty(); }

  private:
    DecodeContext ctx_;
    std::atomic<int> globalEnd_{0};
    std::array<std::atomic<int>, kFrameQueueSlots> endFlags_{};
    std::vector<std::unique_ptr<DecodeWorker>> workers_;
    std::vector<std::thread> threads_;
};

}  // namespace quenmar
