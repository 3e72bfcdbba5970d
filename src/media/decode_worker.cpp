/*
 * Runs one decode loop per frame queue slot. Step takes the head frame once the pacing delay has
 * passed and copies it behind 30 free bytes of a guarded buffer. Process then checks the header,
 * decimates unselected channels, joins the stream header and drives the leased decoder for up to
 * three calls. A decoded picture is smoothed, feeds the automatic brightness and is drawn by
 * DisplayFrame into each pane of the layout that maps its channel. lastRejectedSize_ limits
 * refusal logs to one per distinct size or field until a picture decodes. DecodeThreads builds one
 * worker and thread per slot and joins them all on Stop.
 */
#include "media/decode_worker.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <new>
#include <optional>

#include "base/log.h"
#include "media/decode_pacing.h"
#include "media/luma_filters.h"
#include "media/mpeg4_header.h"
#include "media/mpeg4_layer.h"

namespace quenmar {

namespace {

// Longest single sleep while waiting for the next take, so the end flags are seen promptly.
constexpr std::int64_t kMaxWaitSleepMs = 10;

// With nothrow new, a failed allocation leaves a null pointer that ok() reports, instead of
// throwing out of the constructor.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size) {
    // Uninitialised: pages are committed only when a frame first uses them.
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

std::uint64_t SizeKey(std::uint64_t width, std::uint64_t height) {
    // Width goes in the high 32 bits and height in the low 32; 720 x 576 gives 720·2^32 + 576.
    return width << 32 | height;
}

// Outside the sizes' keys (they never reach 2^63), so a refused header field and a refused
// size take turns in the once-in-a-row logging.
std::uint64_t HeaderFieldKey(LayerFault fault, std::uint32_t value) {
    // Bit 63 marks a header field, the fault sits from bit 32 up and the refused value in the low
    // 32 bits.
    return 1ull << 63 | static_cast<std::uint64_t>(fault) << 32 | value;
}

}  // namespace

// frame_ is sized for the free header bytes, the largest queued frame and the decoder padding.
DecodeWorker::DecodeWorker(int slot, DecodeContext context)
    : slot_(slot),
      ctx_(std::move(context)),
      frame_(kMpeg4HeaderSize + kFrameQueueMaxFrameSize + kDecoderInputPadding),
      picture_(Allocate(kPictureBufferSize)) {
    // Every decoder starts out needing a stream header, so its first frame from this worker
    // carries one.
    needHeader_.fill(true);
}

std::int64_t DecodeWorker::Now() const {
    // A clock supplied in the context replaces the steady clock.
    if (ctx_.nowMs) return ctx_.nowMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool DecodeWorker::needHeader(int decoderIndex) const {
    // An out-of-range index reports false instead of reading past the array.
    if (decoderIndex < 0 || decoderIndex > kHighestDecoderIndex) return false;
    return needHeader_[static_cast<std::size_t>(decoderIndex)];
}

std::int64_t DecodeWorker::MsUntilNextTake() const {
    // An overdue take reads as 0, meaning due now.
    return std::max<std::int64_t>(0, lastTake_ + frameDelay_ - Now());
}

DecodeOutcome DecodeWorker::Step() {
    DecodeOutcome out;
    if (!ok()) return out;
    const std::int64_t now = Now();
    // The take is stamped before the queue is tried. A busy queue therefore waits the previous
    // delay again, and an empty one waits 100 ms.
    if (lastTake_ + frameDelay_ > now) return out;  // kWaiting
    lastTake_ = now;

    VideoHeader header;
    int pending = -1;
    {
        FrameQueuePool::Access access = ctx_.queues->TryLock(slot_);
        if (!access) {
            out.step = DecodeStep::kQueueBusy;
            return out;
        }
        // -1 means the queue is empty. Any other value counts the frames behind the head and
        // drives the pacing in Process.
        pending = access.PendingAfterHead();
        if (pending == -1) {
            frameDelay_ = kEmptyQueueDelayMs;
            out.step = DecodeStep::kQueueEmpty;
            return out;
        }
        // The frame lands just after the 30 free bytes, so a header can be put in front of it
        // without moving it.
        const int peeked = access.Peek(
            std::span<std::uint8_t>(frame_.data() + kMpeg4HeaderSize, kFrameQueueMaxFrameSize),
            header);
        // The head is popped whether or not Peek succeeded, so an unreadable frame does not block
        // the queue.
        access.Pop();
        if (peeked == 0) {
            out.step = DecodeStep::kRejected;
            return out;
        }
        // Peek checked szData against the room it was given.
        std::fill_n(frame_.data() + kMpeg4HeaderSize + header.szData, kDecoderInputPadding, 0);
    }
    // Process runs after the queue access has gone out of scope, so decoding and drawing never
    // hold the queue slot.
    try {
        return Process(header, pending);
    } catch (const std::exception&) {
        // An exception from the checks or the decoding drops the frame as rejected, and the loop
        // goes on.
        WriteLog("Error Decord and Display Error!");
        out.step = DecodeStep::kRejected;
        return out;
    }
}

void DecodeWorker::RefuseLayer(const RefusedLayer& refused, int width, int height) {
    const LayerHeader& layer = refused.header;
    switch (refused.fault) {
        case LayerFault::kOtherSize: {
            // A layer with no size falls back to a default LayerSize for the key and the log line.
            const LayerSize size = layer.size.value_or(LayerSize{});
            RefuseStreamSize(SizeKey(size.width, size.height), static_cast<int>(size.width),
                             static_cast<int>(size.height), width, height);
            return;
        }
        case LayerFault::kQuantBits:
        case LayerFault::kReservedVersion: {
            const bool quant = refused.fault == LayerFault::kQuantBits;
            // Shares lastRejectedSize_ with the picture sizes, so alternating refusals of sizes
            // and fields are each logged.
            const std::uint64_t key =
                HeaderFieldKey(refused.fault, quant ? layer.quantBits : layer.version);
            // This field and value were refused last, so the log line was already written.
            if (key == lastRejectedSize_) return;
            lastRejectedSize_ = key;
            if (quant) {
                WriteLog("Decode Stream Header Error quant %u bits", layer.quantBits);
            } else {
                WriteLog("Decode Stream Header Error version %u", layer.version);
            }
            return;
        }
    }
}

void DecodeWorker::RefuseStreamSize(std::uint64_t key, int streamWidth, int streamHeight, int width,
                                    int height) {
    // Once per size in a row, so a stream of such frames cannot flood the log.
    if (key == lastRejectedSize_) return;
    lastRejectedSize_ = key;
    WriteLog("Decode Stream Size Error %d x %d / %d x %d", streamWidth, streamHeight, width,
             height);
}

// Checks run in order, each setting out.step first, so an early return reports which stage dropped
// the frame.
DecodeOutcome DecodeWorker::Process(const VideoHeader& h, int pending) {
    ViewState& view = *ctx_.view;
    DisplayState& display = *ctx_.display;
    DecodeOutcome out;
    out.pending = pending;

    // Pacing by the depth of the queue.
    const bool interlaced = h.bInterlace != 0;
    // The delay is set before any check, so every frame taken, even one dropped below, paces the
    // next take by this header's rate and the queue depth.
    frameDelay_ = FrameDelayMs(pending, h.nRateDivisor, interlaced);
    display.m_bInterlaced.store(interlaced ? 1 : 0, std::memory_order_relaxed);

    out.step = DecodeStep::kRejected;
    if (h.bMP4P != 0) {
        WriteLog("videoHeader.bMP4P Error");
        return out;
    }

    // Key frame bookkeeping and the hold after a view change.
    if (h.nKeyIndex == 0) {
        sinceKey_ = 0;
    } else if (sinceKey_ != 0) {
        // A frame after at least one decoded frame since the key ends a hold. The wait-key logic
        // below can set the hold again.
        hold_ = false;
    }
    const int current = CurrentSlot(view);
    const int m = display.splitMode[current].load(std::memory_order_relaxed);
    const bool keyFrame = h.nFrameType == 0;
    // The 49-pane layout never holds. Elsewhere, once m_bWaitKey is set in the shared ViewState,
    // frames are held until a key frame (nFrameType 0) arrives, and that key frame clears the flag
    // for every thread.
    if (m == kSplit49) {
        hold_ = false;
    } else if (view.m_bWaitKey.load() != 0) {
        if (keyFrame) {
            view.m_bWaitKey.store(0);
            hold_ = false;
        } else {
            hold_ = true;
        }
    }

    // Decimation of the channels that are not selected.
    const std::int64_t channel = h.nChannel;
    const int selected = view.m_nSelChannel.load(std::memory_order_relaxed);
    out.step = DecodeStep::kDecimated;
    // In 16 panes, unless the slot's view mode is 3, an unselected channel decodes only its first
    // decodeLimit16 frames after each key index 0. With a limit of 2, the frames at sinceKey_ 0
    // and 1 decode and the rest are dropped until the next key.
    if (m == kSplit16 && ctx_.slotStatus->ViewModeOf(current) != 3 && channel != selected &&
        sinceKey_ >= display.decodeLimit16[current].load(std::memory_order_relaxed)) {
        return out;
    }
    // In 49 panes, channels other than selected % 16 decode only while sinceKey_ is 0. For
    // example, selected 20 keeps channel 4 fully decoded.
    if (m == kSplit49 && channel != selected % 16 && sinceKey_ != 0) return out;

    // The decoder of this frame.
    out.step = DecodeStep::kRejected;
    const bool multi = view.m_bMultiDvrView.load(std::memory_order_relaxed) != 0;
    // In the multi-DVR view, bMotion picks a block of 16 decoders; bMotion 2 with channel 5 gives
    // decoder 37. The sum is computed in 64 bits, so large header fields cannot wrap before the
    // bound check.
    const std::int64_t d = multi ? 16 * static_cast<std::int64_t>(h.bMotion) + channel : channel;
    if (d > kHighestDecoderIndex) {
        WriteLog("VELTRO ERROR realchannel = %d",
                 static_cast<int>(std::min<std::int64_t>(d, INT_MAX)));
        return out;
    }
    out.decoderIndex = static_cast<int>(d);
    // The channel indexes the per-channel display arrays. In a single-DVR view the decoder bound
    // alone would still let it reach kHighestDecoderIndex.
    if (channel >= kDisplayChannels) {
        WriteLog("Decode Channel Error %d", static_cast<int>(channel));
        return out;
    }
    const int c = static_cast<int>(channel);
    // A refused picture size is logged only when it differs from the last refusal.
    if (!IsAcceptedPictureSize(h.nWidth, h.nHeight)) {
        if (SizeKey(h.nWidth, h.nHeight) != lastRejectedSize_) {
            lastRejectedSize_ = SizeKey(h.nWidth, h.nHeight);
            WriteLog("Decode Picture Size Error %u x %u", h.nWidth, h.nHeight);
        }
        return out;
    }
    const int width = static_cast<int>(h.nWidth);
    const int height = static_cast<int>(h.nHeight);

    bool decoded = false;
    {
        // The lease holds this decoder's mutex until the block ends. That covers the size
        // bookkeeping, the header join and every decode call.
        DecoderPool::Lease lease = ctx_.decoders->Acquire(out.decoderIndex);
        if (!lease) {
            WriteLog("Decoder Missing %d", out.decoderIndex);
            return out;
        }
        bool& needHeader = needHeader_[static_cast<std::size_t>(d)];
        // A size that differs from the one stored for this decoder is recorded and published as
        // the last size. It also forces a stream header, so the decoder learns the new size.
        if (h.nWidth != lease.storedWidth() || h.nHeight != lease.storedHeight()) {
            lease.StoreSize(h.nWidth, h.nHeight);
            ctx_.decoders->m_nLastWidth.store(width);
            ctx_.decoders->m_nLastHeight.store(height);
            needHeader = true;
        }
        // The span ends before the padding, so JoinStreamHeader clamps szData to the frame room.
        const JoinedFrame joined = JoinStreamHeader(
            std::span<std::uint8_t>(frame_.data(), kMpeg4HeaderSize + kFrameQueueMaxFrameSize),
            h.szData, needHeader, FillMpeg4Header(h.nWidth, h.nHeight, interlaced));
        // Cleared once the header has been joined. Every refusal below sets it again, so the next
        // frame to this decoder brings a header.
        needHeader = false;
        out.placement = joined.placement;
        out.bytesToDecoder = joined.bytes.size();
        // A layer header in the frame that announces another size would have the decoder
        // size its buffers for it (up to 8191 x 8191) before the check below refuses it; one
        // that asks for quantisers of another width crashes it.
        if (const std::optional<RefusedLayer> refused =
                FindRefusedLayer(joined.bytes, h.nWidth, h.nHeight)) {
            RefuseLayer(*refused, width, height);
            // The next frame to this decoder carries the record's header again.
            needHeader = true;
            return out;
        }

        ++sinceKey_;
        int brightness = display.m_nBrightness.load(std::memory_order_relaxed);
        // Outside 49 panes, a channel with automatic brightness uses its tracked offset instead of
        // the global brightness.
        if (m != kSplit49 && display.autoBright[current][c].load(std::memory_order_relaxed) != 0) {
            brightness = display.brightOffset[current][c].load(std::memory_order_relaxed);
        }

        // Up to three calls: a stream header, possibly a second one the frame carries, then
        // the picture. The picture is written only once the decoder's stream has announced
        // the size the header gives, so the buffer never takes more than it was sized for.
        const std::uint8_t* bits = joined.bytes.data();
        std::size_t remaining = joined.bytes.size();
        // Each call consumes part of the bytes. The loop stops after three calls, when the bytes
        // run out, or when a picture arrives.
        for (int call = 0; call < 3 && remaining > 0; ++call) {
            // Until the decoder's stream announces the header's size, it is asked for no output,
            // so picture_ never receives a picture of another size.
            const bool sizeKnown = lease.streamWidth() == width && lease.streamHeight() == height;
            const XvidDecodeResult r =
                lease.decoder().Decode(bits, remaining, picture_.get(), width, brightness,
                                       sizeKnown ? XvidOutput::kI420 : XvidOutput::kNothing);
            ++out.decodeCalls;
            out.pictureType = r.type;
            if (r.consumed > 0) {
                // Clamped so that bits stays within the joined bytes even if the decoder reports
                // more than it was given.
                const std::size_t used = std::min(static_cast<std::size_t>(r.consumed), remaining);
                bits += used;
                remaining -= used;
            }
            // A header prepended to a picture typically goes like this: call 1 returns the stream
            // header with a matching size, and call 2, now with sizeKnown true, returns the
            // picture.
            if (r.type == kXvidTypeStreamHeader) {
                lease.SetStreamSize(r.width, r.height);
                if (r.width != width || r.height != height) {
                    RefuseStreamSize(SizeKey(static_cast<std::uint32_t>(r.width),
                                             static_cast<std::uint32_t>(r.height)),
                                     r.width, r.height, width, height);
                    needHeader = true;  // give the next frame the size the header states
                    return out;
                }
                continue;
            }
            // A positive type is a picture.
            if (r.type > 0) {
                if (!sizeKnown) {
                    // The decoder made a picture of a size it never announced: nothing was
                    // written, and nothing can be shown.
                    RefuseStreamSize(SizeKey(0, 0), lease.streamWidth(), lease.streamHeight(),
                                     width, height);
                    needHeader = true;
                    return out;
                }
                decoded = true;
                break;
            }
        }
    }
    if (!decoded) {
        out.step = DecodeStep::kNotDecoded;
        return out;
    }
    // A decoded picture resets the refusal memory, so the next bad size is logged again.
    lastRejectedSize_ = ~0ull;

    out.step = DecodeStep::kHeld;
    // Held frames skip smoothing, brightness tracking and drawing, yet they have already counted
    // toward sinceKey_.
    if (hold_ || ctx_.slotStatus->DisconnectRequested(current)) return out;

    const std::size_t lumaSize = static_cast<std::size_t>(width) * height;
    // Smoothing and brightness tracking use the luma plane only (width x height bytes at the start
    // of picture_), and only on key index 0 frames.
    if (display.m_bSmooth.load(std::memory_order_relaxed) != 0 && h.nKeyIndex == 0) {
        SmoothLuma(picture_.get(), lumaSize);
    }
    if (display.autoBright[current][c].load(std::memory_order_relaxed) != 0 && h.nKeyIndex == 0) {
        const int mean = MiddleThirdMean(picture_.get(), lumaSize);
        std::atomic<int>& offset = display.brightOffset[current][c];
        // The new offset comes from the previous offset, the middle-third luma mean and the slot's
        // low and high bounds.
        offset.store(NextBrightOffset(offset.load(), mean,
                                      display.brightLow[current].load(std::memory_order_relaxed),
                                      display.brightHigh[current].load(std::memory_order_relaxed)));
    }

    out.step = DecodeStep::kShown;
    // A drawing exception is logged. The frame still reports kShown, with panesDrawn 0.
    try {
        out.panesDrawn = DisplayFrame(h, width, height);
    } catch (const std::exception&) {
        WriteLog("Decord and Display Error!");
    }
    return out;
}

// Returns the number of panes whose SetPicture accepted this frame.
int DecodeWorker::DisplayFrame(const VideoHeader& h, int width, int height) {
    ViewState& view = *ctx_.view;
    DisplayState& display = *ctx_.display;
    PaneBank& panes = *ctx_.panes;
    const int current = CurrentSlot(view);
    const bool groupView = view.m_bGroupView.load(std::memory_order_relaxed) != 0;
    // In group view the layout of the current group applies; otherwise the layout of the current
    // slot.
    const int mp = groupView ? display.splitMode[kFirstGroupView + CurrentGroup(view)].load()
                             : display.splitMode[current].load();
    const int c = static_cast<int>(h.nChannel);
    // The caption uses the slot named by bMotion when it is a view slot, and the current slot
    // otherwise.
    const int captionSlot = h.bMotion < kViewSlots ? static_cast<int>(h.bMotion) : current;

    bool filtered = false;
    int drawn = 0;
    // Draws into one pane: its caption, then the picture (de-interlaced once per frame) at the
    // pane's size. Hidden panes cost nothing.
    auto draw = [&](PaneImage* pane, int slot, int position, bool caption) {
        if (pane == nullptr || !pane->visible()) return;
        if (caption && ctx_.captions != nullptr) ctx_.captions->DrawCaption(c, slot, position);
        // Filtering happens before the first visible pane only, so all panes of one frame get the
        // same filtered picture.
        if (!filtered) {
            DeinterlaceLuma(picture_.get(), width, height, width);
            filtered = true;
        }
        // A pane counts as drawn only when SetPicture accepted the picture.
        if (pane->SetPicture(PackedI420(picture_.get(), width, height), ctx_.scaling)) {
            pane->Present();
            ++drawn;
        }
    };

    switch (mp) {
        case kSplit1:
            // A single pane shows only the channel chosen in singleChannel.
            if (c == display.singleChannel.load())
                draw(panes.pane(kSplit1, 0), captionSlot, 1, true);
            break;
        case kSplit4:
        case kSplit9:
        case kSplit8:
            for (int i = 0; i < PanesIn(mp); ++i) {
                if (display.MappedChannel(mp, i) == c)
                    draw(panes.pane(mp, i), captionSlot, 1, true);
            }
            break;
        case kSplit16:
            for (int i = 0; i < 16; ++i) {
                if (display.map16[i].load() != c) continue;
                // The paint count rises for each pane mapped to the channel, whether or not it is
                // visible.
                display.m_nPaintCount.fetch_add(1, std::memory_order_relaxed);
                // Captions are left out in group view.
                draw(panes.pane(kSplit16, i), captionSlot, 1, !groupView);
            }
            break;
        case kSplit49: {
            if (h.bMotion > 2) break;  // the multi-DVR view has rows for DVRs 0..2 only
            const int s = static_cast<int>(h.bMotion);
            bool captioned = false;
            // Row s covers panes 16s to 16s + 15. Only channel 1 is captioned, at its first mapped
            // pane in the row.
            for (int i = 16 * s; i < 16 * s + 16; ++i) {
                if (display.map49[i].load() != c) continue;
                draw(panes.pane(kSplit49, i), s, s, c == 1 && !captioned);
                captioned = captioned || c == 1;
            }
            // The large pane shows the selected channel across the rows; selected 37 is row 2,
            // channel 5.
            if (16 * s + c == view.m_nSelChannel.load()) {
                draw(panes.pane(kSplit49, kLargePane49), s, 3, true);
            }
            break;
        }
        default:
            break;
    }
    return drawn;
}

void DecodeWorker::Run(const std::atomic<int>& endFlag, const std::atomic<int>& globalEnd) {
    if (!ok()) {
        WriteLog("Buffer Error!");
        return;
    }
    while (endFlag.load() == 0 && globalEnd.load() == 0) {
        const DecodeOutcome out = Step();
        // Only passes that took a frame are counted, each under its own step.
        if (out.step >= DecodeStep::kRejected) {
            DisplayState& display = *ctx_.display;
            display.decodeSteps[static_cast<std::size_t>(out.step)].fetch_add(
                1, std::memory_order_relaxed);
            if (out.panesDrawn > 0) {
                display.framesDrawn.fetch_add(1, std::memory_order_relaxed);
                display.panesDrawn.fetch_add(static_cast<std::uint64_t>(out.panesDrawn),
                                             std::memory_order_relaxed);
            }
        }
        if (out.step == DecodeStep::kWaiting) {
            const std::int64_t wait =
                std::clamp<std::int64_t>(MsUntilNextTake(), 1, kMaxWaitSleepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        } else if (out.step == DecodeStep::kQueueBusy) {
            // A busy queue is retried after a yield, without sleeping.
            std::this_thread::yield();
        }
    }
}

DecodeThreads::DecodeThreads(DecodeContext context) : ctx_(std::move(context)) {}

DecodeThreads::~DecodeThreads() {
    Stop();
}

bool DecodeThreads::Start(int count) {
    // Already-running threads are left as they are, and true is returned.
    if (running()) return true;
    globalEnd_.store(0);
    bool all = true;
    // The count is bounded to the slots, so endFlags_[j] stays in range.
    count = std::clamp(count, 0, kFrameQueueSlots);
    for (int j = 0; j < count; ++j) {
        // The flag is cleared before its thread starts, because a leftover 1 from an earlier Stop
        // would end the loop at once.
        endFlags_[j].store(0);
        auto worker = std::make_unique<DecodeWorker>(j, ctx_);
        if (!worker->ok()) {
            WriteLog("Buffer Error!");
            all = false;
            // A worker that failed to allocate is discarded; the remaining slots still get
            // threads.
            continue;
        }
        DecodeWorker* w = worker.get();
        workers_.push_back(std::move(worker));
        // The thread reads endFlags_ and globalEnd_ owned by this object, so the threads must be
        // joined before it is destroyed, as the destructor does.
        threads_.emplace_back([this, w, j] { w->Run(endFlags_[j], globalEnd_); });
    }
    return all;
}

void DecodeThreads::Stop() {
    // Both kinds of flag are set, so every loop condition fails at its next check.
    globalEnd_.store(1);
    for (auto& flag : endFlags_)
        flag.store(1);
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    // Workers are freed only after the joins, since the threads use them until then.
    workers_.clear();
}

}  // namespace quenmar
