// Media packets as a slot's stream receive thread reads them. The input is the byte stream a
// DVR sends on the media connection: live video frames and audio, backup chunks and the
// backup end, each a 76-byte packet whose sizes say how much follows, in any order and cut
// anywhere. It is written into the slot's real socket and StreamReceiver::ReceiveOne (with
// the statistics step the thread runs after it) reads packets until the stream is used up.
//
// The view is the current DVR's, with local recording on and the statistics line wanted; the
// channels' AVI states cycle through idle, start requested, recording and stop requested
// (channel % 4), so every frame a sink is given passes through one of the AVI paths.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/view_state.h"
#include "keep.h"
#include "loopback_feed.h"
#include "media/frame_queue.h"
#include "media/media_sinks.h"
#include "media/receiver_status.h"
#include "media/stream_receiver.h"
#include "net/dvr_slot.h"

namespace quenmar::fuzz {
namespace {

constexpr int kSlot = 0;
constexpr int kQueueBuffers = 2;

// Every sink at once; reads every byte it is handed, so that a span reaching past what the
// receiver filled shows.
class ReadingSinks : public AviSink,
                     public LocalRecordSink,
                     public BackupSink,
                     public AudioSink,
                     public StreamObserver {
  public:
    void OnVideoFrame(int, int channel, const VideoHeader& header,
                      std::span<const std::uint8_t> payload, int gopMax) override {
        Read(payload);
        sum += static_cast<std::uint64_t>(channel) + header.nWidth + header.nHeight +
               static_cast<std::uint64_t>(gopMax);
    }
    void OnSlotStreamStopped(int slot) override { sum += static_cast<std::uint64_t>(slot); }
    void End(int slot) override { sum += static_cast<std::uint64_t>(slot); }  // BackupSink
    void ChunkLost(int slot) override { sum += static_cast<std::uint64_t>(slot) + 1; }
    void Append(int, const VideoHeader& header, std::span<const std::uint8_t> payload) override {
        Read(payload);
        sum += header.szData;
    }
    void AppendVideo(int, std::uint32_t fileSize, std::span<const std::uint8_t> chunk) override {
        Read(chunk);
        sum += fileSize;
    }
    void AppendAudio(int, std::uint32_t position, std::span<const std::uint8_t> chunk) override {
        Read(chunk);
        sum += position;
    }
    void OnAudioBlock(int, int channel, std::span<const std::uint8_t> block, std::uint32_t type,
                      bool) override {
        sum += channel;
        Read(block);
        sum += type;
    }
    void OnStatsLine(int, const std::string& text) override { sum += text.size(); }
    void DrawGroupCaption(int pane, int slot, int channel) override {
        sum += pane + slot + channel;
    }
    void ShowError(const std::string& text) override { sum += text.size(); }

    void Read(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            sum += b;
    }
    std::uint64_t sum = 0;
};

StreamTimings NoWaits() {
    StreamTimings t;
    t.idleMs = 0;
    t.filePlayMs = 0;
    t.logoutPauseMs = 0;
    t.readErrorPauseMs = 0;
    t.statsIntervalMs = 0;  // the statistics step formats its line after every packet
    return t;
}

// Slot 0 online with its media connection fed by us; made once for the whole run, as the
// receiver's buffers take megabytes.
struct Harness {
    Harness() : slot(kSlot, ImmediateTimings()) {
        feed = std::make_unique<LoopbackFeed>(slot.sockets, SocketKind::kMedia);
        slot.glBConnect = 1;
        for (int q = 0; q < kFrameQueueSlots; ++q)
            pool.Create(q, kQueueBuffers);
        view.m_indexSelect = kSlot;
        view.m_bRecording = 1;
        view.m_bShowStats = 1;
        view.audioChannel[kSlot] = 1;
        view.selectedChannel[kSlot] = 2;
        MediaSinks s;
        s.avi = &sinks;
        s.localRecord = &sinks;
        s.backup = &sinks;
        s.audio = &sinks;
        s.observer = &sinks;
        receiver =
            std::make_unique<StreamReceiver>(slot, view, status, pool, s, nullptr, end, NoWaits());
    }

    // What one input finds, whatever the inputs before it left.
    void Reset() {
        pool.ResetAll(ResetPolicy::Always);
        for (int c = 0; c < 16; ++c) {
            status.gopCount[kSlot][c] = 0;
            status.gopMax[kSlot][c] = 0;
        }
    }

    DvrSlot slot;
    std::unique_ptr<LoopbackFeed> feed;
    ViewState view;
    ReceiverStatus status;
    FrameQueuePool pool;
    ReadingSinks sinks;
    std::atomic<int> end{0};
    std::unique_ptr<StreamReceiver> receiver;
};

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    static fuzz::Harness h;
    h.Reset();
    h.feed->Feed(data, size);
    while (h.receiver->ReceiveOne()) {
        h.receiver->ReportStats();
    }
    h.feed->Drain();
    fuzz::Keep(h.sinks.sum);
    return 0;
}
