#include "snapshot.h"

#include <libyuv/convert_argb.h>

#include <span>

#include "media/decode_input.h"

namespace dvrctl {

namespace {

// Each reading of the worker's clock is this much later than the one before, so a frame is
// always due whatever delay the pacing asked for (a delay fits in an int).
constexpr std::int64_t kClockStepMs = std::int64_t{1} << 32;
constexpr int kDecodeQueueBuffers = 2;

}  // namespace

SnapshotTaker::SnapshotTaker(quenmar::FrameQueuePool& liveQueues, quenmar::DecoderPool& decoders,
                             quenmar::ViewState& view, const quenmar::SlotStatusSource& slots,
                             int channel, int frames)
    : live_(liveQueues), channel_(channel), frames_(frames) {
    frame_.resize(quenmar::kFrameQueueMaxFrameSize);
    queueReady_ = decodeQueue_.Create(channel_, kDecodeQueueBuffers) == 1;
    // One view, one pane layout, and no pane shown: the picture stays as the decoder wrote it.
    for (int v = 0; v < quenmar::kViewCount; ++v)
        display_.splitMode[v].store(quenmar::kSplit1);
    display_.singleChannel.store(-1);
    for (int layout = 0; layout < quenmar::kLayoutCount; ++layout) {
        for (int i = 0; i < quenmar::PanesIn(layout); ++i) {
            if (quenmar::PaneImage* pane = panes_.pane(layout, i)) pane->SetVisible(false);
        }
    }
    quenmar::DecodeContext context;
    context.queues = &decodeQueue_;
    context.decoders = &decoders;
    context.view = &view;
    context.display = &display_;
    context.panes = &panes_;
    context.slotStatus = &slots;
    context.nowMs = [this] { return clockMs_ += kClockStepMs; };
    worker_ = std::make_unique<quenmar::DecodeWorker>(channel_, std::move(context));
}

bool SnapshotTaker::ok() const {
    return queueReady_ && worker_->ok();
}

bool SnapshotTaker::Poll() {
    if (!ok()) return done();
    for (int q = 0; q < quenmar::kFrameQueueSlots; ++q) {
        if (q != channel_) live_.Lock(q).Reset();
    }
    while (!done()) {
        quenmar::VideoHeader h;
        {
            // One frame at a time, so the stream receive thread never waits for a decode.
            quenmar::FrameQueuePool::Access queue = live_.Lock(channel_);
            if (queue.IsEmpty()) break;
            const int peeked = queue.Peek(frame_, h);
            queue.Pop();
            if (peeked != 1) continue;
        }
        if (h.nChannel != static_cast<std::uint32_t>(channel_)) continue;
        if (taken_ == 0 && h.nFrameType != 0) continue;  // not yet at a key frame
        Decode(h);
    }
    return done();
}

void SnapshotTaker::Decode(const quenmar::VideoHeader& h) {
    const bool keyFrame = taken_ == 0;
    if (decodeQueue_.Put(channel_, std::span<const std::uint8_t>(frame_.data(), h.szData), h) != 1)
        return;
    const quenmar::DecodeOutcome out = worker_->Step();
    // Whatever the worker did not take must not be decoded with the next frame.
    decodeQueue_.Lock(channel_).Reset();
    const bool decoded =
        out.step == quenmar::DecodeStep::kShown || out.step == quenmar::DecodeStep::kHeld;
    if (!decoded && keyFrame) {
        ++keyFramesRejected_;
        return;
    }
    if (keyFrame) keyFrameOutcome_ = out;
    ++taken_;
    if (!decoded) return;
    ++decoded_;
    // The worker decoded only after checking the size against its picture buffer and the
    // decoder's stream, so the picture holds exactly this many bytes.
    picture_.width = static_cast<int>(h.nWidth);
    picture_.height = static_cast<int>(h.nHeight);
    const std::size_t bytes = static_cast<std::size_t>(picture_.width) * picture_.height * 3 / 2;
    picture_.i420.assign(worker_->picture(), worker_->picture() + bytes);
}

std::vector<std::uint8_t> SnapshotToBgr(const SnapshotPicture& picture) {
    const int w = picture.width;
    const int h = picture.height;
    if (!quenmar::IsAcceptedPictureSize(static_cast<std::uint32_t>(w),
                                        static_cast<std::uint32_t>(h)) ||
        picture.i420.size() < static_cast<std::size_t>(w) * h * 3 / 2) {
        return {};
    }
    const std::uint8_t* y = picture.i420.data();
    const std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    const std::uint8_t* v = u + static_cast<std::size_t>(w / 2) * (h / 2);
    const std::size_t stride = static_cast<std::size_t>(w) * 3;
    std::vector<std::uint8_t> bgr(stride * static_cast<std::size_t>(h));
    // libyuv's RGB24 is B, G, R in memory, the order of a bitmap's pixels.
    if (libyuv::I420ToRGB24Matrix(y, w, u, w / 2, v, w / 2, bgr.data(), static_cast<int>(stride),
                                  &libyuv::kYuvI601Constants, w, h) != 0) {
        return {};
    }
    return bgr;
}

}  // namespace dvrctl
