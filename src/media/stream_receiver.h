#pragma once

// The stream receive thread of one DVR slot (THFN_NetRcvManager): while the slot is online it
// reads the media connection packet by packet (live video frames, live audio, backup chunks),
// puts each video frame into the frame queue of its channel or pane, feeds the AVI recorder,
// local recording, the backup writer and the audio player, keeps the per-channel motion, sensor
// and group statistics, and once a second hands the current DVR's statistics line to the
// window. It also performs the logout of its slot when a disconnect has been asked for.
//
// Every field a DVR sends is checked before it indexes anything:
// - video szData 0 or above 1048576: "Data Size Error %d / %d"; the payload is not consumed;
// - video nChannel outside 0..15: the payload is read (so the stream stays in step), then the
//   frame is dropped with "Video Channel Error %d / %d";
// - audio payloads above 768 bytes: the first 768 are used, the rest read and thrown away;
// - backup chunks longer than the 1 MiB backup buffer: read and handed on in pieces.
//
// Threads: Run executes on the slot's own std::thread (started and joined by the session
// manager); the object's buffers and counters belong to that thread. It reads ViewState and
// the slot's flags without locks (atomics), writes its own slot's entries of ReceiverStatus
// (among them the framesReceived / framesQueued statistics, relaxed increments), puts
// frames into the FrameQueuePool (per-slot locks) and calls the sinks on this thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/frame_queue.h"
#include "media/media_sinks.h"
#include "media/receiver_status.h"
#include "media/video_header.h"
#include "net/dvr_slot.h"
#include "net/packet.h"

namespace quenmar {

inline constexpr std::size_t kStreamBufferStep = 1048576;
inline constexpr std::size_t kBackupBufferSize = 1048576;
inline constexpr std::size_t kAudioPayloadMax = 768;  // 16 blocks of 48 bytes
inline constexpr std::size_t kAudioBlockSize = 48;
inline constexpr std::uint32_t kAudioTypeBlock0 = 700;

// Waits of the loop, in milliseconds. The defaults are the protocol's; tests shorten them.
struct StreamTimings {
    int idleMs = 1000;          // while the slot is offline (ends early when it comes online)
    int filePlayMs = 20;        // while the slot plays a local file
    int logoutPauseMs = 3;      // after a logout
    int readErrorPauseMs = 10;  // after a failed payload read
    int statsIntervalMs = 1000;
};

// The view as one frame sees it.
struct QueueView {
    bool groupView = false;
    int curGroup = 0;
    std::array<int, kGroupPanes> groupRow{};  // the current group's row (group view only)
    bool multiDvr = false;
    int selChannel = 0;
    int indexSelect = 0;
    std::uint16_t recordOnly = 0;  // the current slot's channels streamed only for recording
};
QueueView SnapshotQueueView(const ViewState& view);

struct QueueChoice {
    bool queue = false;
    int queueIndex = -1;  // frame queue, and the frame's nChannel from now on
    int groupPane = -1;   // pane whose caption is drawn (group view only)

    bool operator==(const QueueChoice&) const = default;
};

// Where a frame of DVR `slot`, camera `channel` goes:
// - group view: the first pane 0..16 of the current group that shows 16 * slot + channel;
//   none -> not queued;
// - multi-DVR view: slots 0..2 only; key frames always, others only for the selected channel
//   (16 * slot + channel); queue = channel;
// - otherwise: only the current slot's frames, but not those of channels streamed only for
//   recording; queue = channel.
QueueChoice ChooseQueue(const QueueView& view, int slot, int channel, bool keyFrame);

// Frame statistics of the current second.
struct StreamCounters {
    std::uint64_t frames = 0;
    std::uint64_t iFrames = 0;
    std::uint64_t pFrames = 0;
    std::uint64_t iBytes = 0;
    std::uint64_t pBytes = 0;
    std::uint64_t audioPackets = 0;
};

// "Avg:%03d I:%03d P:%03d (I:%03d P:%03d) A:%03d/%03d": frames (1 when none), I and P frames,
// I and P kilobytes (truncated), talk-back packets sent, audio packets received.
std::string FormatStatsLine(const StreamCounters& counters, int talkPacketsSent);

class StreamReceiver {
  public:
    // `logout` runs the slot's logout (DvrLogout) when a disconnect is asked for. `globalEnd`
    // is the program's end flag; the slot's own is m_bEndThread.
    StreamReceiver(DvrSlot& slot, ViewState& view, ReceiverStatus& status, FrameQueuePool& pool,
                   MediaSinks sinks, std::function<void(int)> logout,
                   const std::atomic<int>& globalEnd, StreamTimings timings = {});

    // The thread body: loops until the slot's or the global end flag is set.
    void Run();

    // Reads one packet and handles it. Returns false when no packet was handled (the header
    // read failed, or a disconnect was asked for meanwhile).
    bool ReceiveOne();
    // The once-a-second statistics step (current slot only).
    void ReportStats();

    // For tests: the current capacity of the receive and work buffers.
    std::size_t BufferCapacity() const { return m_capacity; }
    const StreamCounters& Counters() const { return m_counters; }

  private:
    void HandleVideo(const PktHdr& pkt);
    void HandleAudio(const PktHdr& pkt);
    void HandleBackupChunk(const PktHdr& pkt, bool video);
    void CountFrame(const VideoHeader& h, const QueueView& view);
    // The live stream stopped (logout, offline, file play, the DVR closed the media
    // connection, end): tells the AVI recorder once.
    void StreamStopped();
    // Reads and throws away `size` bytes of the media connection in pieces.
    bool Discard(std::uint64_t size);
    void EnsureBuffers();
    void FreeBuffers();
    // Sleeps up to ms, waking early when the thread must end or the slot's state changes.
    void Idle(int ms);
    void SleepMs(int ms);
    bool Ending() const;

    DvrSlot& m_slot;
    const int m_s;
    ViewState& m_view;
    ReceiverStatus& m_status;
    FrameQueuePool& m_pool;
    const MediaSinks m_sinks;
    const std::function<void(int)> m_logout;
    const std::atomic<int>& m_globalEnd;
    const StreamTimings m_timings;

    std::size_t m_capacity = 0;
    std::vector<std::uint8_t> m_recv;
    std::vector<std::uint8_t> m_work;
    std::vector<std::uint8_t> m_backup;
    std::array<std::uint8_t, kAudioPayloadMax> m_audio{};
    StreamCounters m_counters;
    std::int64_t m_lastReportMs = 0;
    bool m_streaming = false;  // packets came since the last stop
};

// The thread function: runs the receiver and returns 0 when it ends.
int THFN_NetRcvManager(StreamReceiver* receiver);

}  // namespace quenmar
