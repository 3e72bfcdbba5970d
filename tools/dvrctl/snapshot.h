#pragma once

// dvrctl's snapshot: takes the next key frame of one channel from the live frame queues, and
// the frames after it when asked, and decodes them the way the viewer's decode threads do: a
// DecodeWorker on the program's decoders, with the stream header joined to the frame, up to
// three decode calls and every size check. It keeps the last picture decoded, as the decoder
// produced it: the viewer's de-interlace filter and pane conversion are left out, so the
// picture can be compared with another decoder's.
//
// The worker reads its frames from a queue of its own, into which the taker copies exactly the
// frames it has chosen; the live queues only ever lose frames to the taker. The worker's pacing
// clock is replaced by one that is always due: a snapshot decodes as fast as frames arrive.
//
// Threads: everything here belongs to dvrctl's main thread. The live queues are shared with the
// stream receive threads through their own locks; the view and the slot status are read (and
// the view's wait-for-key flag written) as a decode thread would.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/view_state.h"
#include "media/decode_worker.h"
#include "media/decoder_pool.h"
#include "media/display_state.h"
#include "media/frame_queue.h"
#include "media/pane_image.h"

namespace dvrctl {

// A decoded picture: Y (width x height), then U and V (width/2 x height/2 each), packed.
struct SnapshotPicture {
    int width = 0;  // 0 while nothing has been decoded
    int height = 0;
    std::vector<std::uint8_t> i420;
};

class SnapshotTaker {
  public:
    // `channel` 0..15, `frames` >= 1. The decoders must have been created; the live queues,
    // decoders, view and slot status must outlive the taker.
    SnapshotTaker(quenmar::FrameQueuePool& liveQueues, quenmar::DecoderPool& decoders,
                  quenmar::ViewState& view, const quenmar::SlotStatusSource& slots, int channel,
                  int frames);
    SnapshotTaker(const SnapshotTaker&) = delete;
    SnapshotTaker& operator=(const SnapshotTaker&) = delete;

    // False when the buffers could not be allocated.
    bool ok() const;

    // Empties the live queues: frames of other channels, and of this channel before its next
    // key frame, are thrown away; from the key frame on each frame is decoded, until `frames`
    // have been taken. A key frame that does not decode is not counted: the taker waits for
    // the next one. Returns done().
    bool Poll();
    bool done() const { return taken_ >= frames_; }

    int taken() const { return taken_; }
    int decoded() const { return decoded_; }
    // Key frames that could not be decoded (bad size, decoder error).
    int keyFramesRejected() const { return keyFramesRejected_; }
    // The last picture decoded.
    const SnapshotPicture& picture() const { return picture_; }
    // What the worker did with the key frame taken (how the stream header joined it, how many
    // decode calls it needed).
    const quenmar::DecodeOutcome& keyFrameOutcome() const { return keyFrameOutcome_; }

  private:
    void Decode(const quenmar::VideoHeader& header);

    quenmar::FrameQueuePool& live_;
    const int channel_;
    const int frames_;
    std::vector<std::uint8_t> frame_;
    quenmar::FrameQueuePool decodeQueue_;
    quenmar::DisplayState display_;
    quenmar::PaneBank panes_;
    std::int64_t clockMs_ = 0;
    std::unique_ptr<quenmar::DecodeWorker> worker_;
    bool queueReady_ = false;
    int taken_ = 0;
    int decoded_ = 0;
    int keyFramesRejected_ = 0;
    SnapshotPicture picture_;
    quenmar::DecodeOutcome keyFrameOutcome_;
};

// The picture converted to rows of B, G, R bytes (BT.601 limited range), top row first, 3 *
// width bytes each; empty when the picture has no valid size.
std::vector<std::uint8_t> SnapshotToBgr(const SnapshotPicture& picture);

}  // namespace dvrctl
