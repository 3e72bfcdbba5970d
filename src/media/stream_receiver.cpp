/*
 * Runs one DVR slot's receive loop. Run polls the slot's flags, and while the slot is connected
 * and live it calls ReceiveOne, which reads a fixed-size packet header and dispatches on its
 * command to the video, audio or backup handler. HandleVideo reads the payload into a growing
 * buffer, updates the slot's entries in ReceiverStatus and feeds the recording sinks. It then
 * takes one snapshot of the view and uses it both to pick a frame queue (ChooseQueue) and to count
 * the frame (CountFrame). ReportStats turns the counters into a line for the selected slot and
 * resets them; buffers are allocated lazily and released when Run ends.
 */
#include "media/stream_receiver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/mpeg4_header.h"
#include "net/transport.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

// Zeroed bytes kept after every payload, so a decoder that reads a little past the end of a
// frame finds zeros there.
constexpr std::size_t kPayloadPadding = 64;

// Backup chunk fields, packet offsets (body offsets 0, 4, 8).
constexpr std::size_t kBackupFileSizeOffset = 12;
constexpr std::size_t kBackupLengthOffset = 20;

// Steady clock, so the stats interval is not affected by changes to the wall clock.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Inclusive at both ends: InRange(2, 0, 2) is true.
bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

}  // namespace

// Each atomic is loaded on its own, so the snapshot is not one instant; what it gives is that
// ChooseQueue and CountFrame for one frame see the same values.
QueueView SnapshotQueueView(const ViewState& view) {
    QueueView v;
    v.groupView = view.m_bGroupView.load() != 0;
    v.curGroup = view.m_nCurGroup.load();
    if (v.groupView && InRange(v.curGroup, 0, kViewGroups - 1)) {
        const auto& row = view.groupTable[static_cast<std::size_t>(v.curGroup)];
        for (int i = 0; i < kGroupPanes; ++i) {
            v.groupRow[static_cast<std::size_t>(i)] = row[static_cast<std::size_t>(i)].load();
        }
    } else {
        v.groupRow.fill(kNoGroupEntry);
    }
    v.multiDvr = view.m_bMultiDvrView.load() != 0;
    v.selChannel = view.m_nSelChannel.load();
    v.indexSelect = view.m_indexSelect.load();
    // recordOnly keeps its default 0, with no channel excluded, when indexSelect is not a valid
    // slot.
    if (InRange(v.indexSelect, 0, kViewSlots - 1))
        v.recordOnly = view.recordOnlyMask[static_cast<std::size_t>(v.indexSelect)].load();
    return v;
}

QueueChoice ChooseQueue(const QueueView& view, int slot, int channel, bool keyFrame) {
    // The number a pane or selection stores for a camera: slot 1, channel 3 gives 19.
    const int display = 16 * slot + channel;
    if (view.groupView) {
        if (!InRange(view.curGroup, 0, kViewGroups - 1)) return {};
        for (int i = 0; i < kGroupPanes; ++i) {
            // The first matching pane wins and is both the queue and the caption pane; with 19
            // found at pane 2 the result is {true, 2, 2}.
            if (view.groupRow[static_cast<std::size_t>(i)] == display) return {true, i, i};
        }
        return {};
    }
    if (view.multiDvr) {
        if (!InRange(slot, 0, 2)) return {};
        // Key frames of every channel are queued, other frames only for the selected camera: with
        // selChannel 19 a P frame of slot 1 channel 3 is queued, one of channel 4 is not.
        if (keyFrame || display == view.selChannel) return {true, channel, -1};
        return {};
    }
    // A set bit marks a channel streamed only for recording: with recordOnly 0x0008, channel 3 of
    // the selected slot is not queued.
    if (slot == view.indexSelect && ((view.recordOnly >> channel) & 1) == 0)
        return {true, channel, -1};
    return {};
}

std::string FormatStatsLine(const StreamCounters& c, int talkPacketsSent) {
    char text[128];
    // An empty interval prints Avg:001 rather than 000; byte totals are truncated to kilobytes, so
    // 1500 bytes show as 001.
    std::snprintf(text, sizeof text, "Avg:%03d I:%03d P:%03d (I:%03d P:%03d) A:%03d/%03d",
                  c.frames == 0 ? 1 : static_cast<int>(c.frames), static_cast<int>(c.iFrames),
                  static_cast<int>(c.pFrames), static_cast<int>(c.iBytes / 1024),
                  static_cast<int>(c.pBytes / 1024), talkPacketsSent,
                  static_cast<int>(c.audioPackets));
    return text;
}

StreamReceiver::StreamReceiver(DvrSlot& slot, ViewState& view, ReceiverStatus& status,
                               FrameQueuePool& pool, MediaSinks sinks,
                               std::function<void(int)> logout, const std::atomic<int>& globalEnd,
                               StreamTimings timings)
    : m_slot(slot),
      m_s(slot.index()),
      m_view(view),
      m_status(status),
      m_pool(pool),
      m_sinks(sinks),
      m_logout(std::move(logout)),
      m_globalEnd(globalEnd),
      m_timings(timings) {}

bool StreamReceiver::Ending() const {
    return m_slot.m_bEndThread.load() != 0 || m_globalEnd.load() != 0;
}

void StreamReceiver::SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void StreamReceiver::Idle(int ms) {
    // Sleeps in steps of at most 10 ms so that an end request, a connect or a disconnect request
    // is noticed within about one step instead of after the whole wait.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (Ending() || m_slot.glBConnect.load() != 0 || m_slot.glBReqDisconnect.load() != 0) {
            return;
        }
        SleepMs(std::min(ms, 10));
    }
}

void StreamReceiver::EnsureBuffers() {
    // Allocates only when no buffers exist; ReceiveOne calls this too, so it also works before Run
    // or after FreeBuffers.
    if (m_capacity != 0) return;
    m_capacity = kStreamBufferStep;
    m_recv.assign(m_capacity, 0);
    m_work.assign(m_capacity, 0);
    m_backup.assign(kBackupBufferSize, 0);
}

void StreamReceiver::FreeBuffers() {
    m_capacity = 0;
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<std::uint8_t>().swap(m_recv);
    std::vector<std::uint8_t>().swap(m_work);
    std::vector<std::uint8_t>().swap(m_backup);
}

void StreamReceiver::Run() {
    EnsureBuffers();
    while (!Ending()) {
        // A disconnect request is checked before the connect flag, so it is handled even while the
        // slot still reads as connected; the AVI recorder is told before the logout runs.
        if (m_slot.glBReqDisconnect.load() != 0) {
            StreamStopped();
            WriteLog("THFN_NetRcvManager DisConnect");
            if (m_logout) m_logout(m_s);
            SleepMs(m_timings.logoutPauseMs);
            continue;
        }
        if (m_slot.glBConnect.load() == 0) {
            StreamStopped();
            Idle(m_timings.idleMs);
            continue;
        }
        if (m_slot.ViewMode.load() == kViewFilePlay) {
            StreamStopped();
            SleepMs(m_timings.filePlayMs);
            continue;
        }
        if (!ReceiveOne()) {
            // The DVR closed the media connection: nothing more will come for the recordings.
            if (m_slot.sockets.m_mediaPeerClosed.load() != 0) StreamStopped();
            continue;
        }
        // Only a handled packet marks the stream as live, so StreamStopped reaches the AVI
        // recorder only after at least one packet since the last stop.
        m_streaming = true;
        ReportStats();
    }
    StreamStopped();
    FreeBuffers();
    WriteLog("THFN_NetRcvManager m_bEndThread = %d", m_s);
    WriteLog("THFN_NetRcvManager m_bEndThread_Sound = %d", m_s);
    m_slot.m_bEndThread.store(0);
}

void StreamReceiver::StreamStopped() {
    if (!m_streaming) return;
    m_streaming = false;
    if (m_sinks.avi) m_sinks.avi->OnSlotStreamStopped(m_s);
}

bool StreamReceiver::ReceiveOne() {
    EnsureBuffers();
    std::array<std::uint8_t, kPktHdrSize> bytes{};
    if (!NetRecvData_Video(m_slot.sockets, bytes.data(), bytes.size())) {
        WriteLog("Error Rcv VIDEO_REQ_DATA");
        // A read that fails at once (the slot is being disconnected, or its socket is gone)
        // would otherwise turn this loop into a spin until the logout comes.
        SleepMs(m_slot.sockets.timings().pollMs);
        return false;
    }
    // A disconnect asked for while the header was being read wins: the packet is dropped and its
    // payload left unread.
    if (m_slot.glBReqDisconnect.load() != 0) {
        WriteLog("2. glBReqDisconnect");
        return false;
    }
    const PktHdr pkt = PacketFromBytes(bytes.data());
    const std::uint32_t code = pkt.idxCmd();
    // Set before each handler so the catch below can log which kind of packet was in progress;
    // after an exception the packet still counts as handled.
    const char* failure = nullptr;
    try {
        switch (code) {
            case CMD_DATA_VIDEO:
                failure = "TRY! ERROR RECV CMD_DATA_VIDEO !";
                HandleVideo(pkt);
                break;
            case CMD_DATA_AUDIO:
                failure = "TRY! ERROR RECV AUDIO !";
                HandleAudio(pkt);
                break;
            case CMD_DATA_BACKUP_VIDEO:
                failure = "TRY! ERROR RECV BACKUP  VIDEO!";
                HandleBackupChunk(pkt, true);
                break;
            case CMD_DATA_BACKUP_AUDIO:
                failure = "TRY! ERROR RECV BACKUP  AUDIO!";
                HandleBackupChunk(pkt, false);
                break;
            case CMD_DATA_BACKUP_END:
                failure = "TRY! ERROR RECV BACKUP  VIDEO!";
                WriteLog("!!!!! RECV  Back Finish!!!!!!");
                if (m_sinks.backup) m_sinks.backup->End(m_s);
                break;
            default:
                break;  // the 76 bytes only; ignored
        }
    } catch (...) {
        WriteLog("%s", failure);
    }
    return true;
}

void StreamReceiver::HandleVideo(const PktHdr& pkt) {
    VideoHeader h = VideoHeader::Read(pkt.data() + kPktParamOffset, kVideoHeaderWireSize);
    // Cleared whatever Read left there, so every header passed on carries 0 in this field.
    h.reserved64 = 0;
    if (h.szData == 0 || h.szData > kMaxVideoFrameSize) {
        // The payload is left unread, as it has always been: its length cannot be trusted.
        WriteLog("Data Size Error %d / %d", static_cast<int>(h.szData),
                 static_cast<int>(kMaxVideoFrameSize));
        return;
    }
    const std::size_t size = h.szData;
    // Grows in whole steps and never shrinks until FreeBuffers: with a nonzero MPEG-4 header size,
    // szData 1,048,576 raises capacity from 1,048,576 to 2,097,152.
    if (size + kMpeg4HeaderSize > m_capacity) {
        while (size + kMpeg4HeaderSize > m_capacity)
            m_capacity += kStreamBufferStep;
        m_recv.assign(m_capacity, 0);
        m_work.assign(m_capacity, 0);
    }

    // nChannel is unsigned, so this one comparison rejects every value at or above
    // kChannelsPerDvr.
    const bool channelOk = h.nChannel < kChannelsPerDvr;
    const int c = static_cast<int>(h.nChannel);
    if (channelOk) {
        // The flags are published as soon as the channel is valid, even if the payload read then
        // fails.
        m_status.motionFlag[m_s][c].store(h.bMotion != 0 ? 1 : 0);
        m_status.sensorFlag[m_s][c].store(h.bSensor != 0 ? 1 : 0);
    }

    if (!NetRecvData_Video(m_slot.sockets, m_recv.data(), size)) {
        WriteLog("Error Rcv Video Stream");
        SleepMs(m_timings.readErrorPauseMs);
        return;
    }
    // Zero padding after the payload, clipped to the space left so it never writes past the
    // buffer.
    std::memset(m_recv.data() + size, 0, std::min(kPayloadPadding, m_capacity - size));
    if (!channelOk) {
        // Read to keep the stream in step, then dropped: the channel would index past every
        // per-channel table.
        WriteLog("Video Channel Error %d / %d", static_cast<int>(h.nChannel), kChannelsPerDvr);
        return;
    }
    m_status.framesReceived[m_s][c].fetch_add(1, std::memory_order_relaxed);
    const std::span<const std::uint8_t> payload(m_recv.data(), size);
    const bool key = h.nFrameType == 0;

    auto& gopCount = m_status.gopCount[m_s][c];
    auto& gopMax = m_status.gopMax[m_s][c];
    // A key frame restarts the P-frame count; gopMax only rises. Only this slot's thread writes
    // these entries, so a plain load then store keeps the maximum.
    if (key) {
        gopCount.store(0);
    } else {
        const int n = gopCount.fetch_add(1) + 1;
        if (n > gopMax.load()) gopMax.store(n);
    }

    // Both sinks get the frame before view routing, so recording does not depend on whether any
    // pane shows it.
    if (m_view.m_bRecording.load() != 0 && m_sinks.localRecord) {
        m_sinks.localRecord->Append(m_s, h, payload);
    }
    if (m_sinks.avi) m_sinks.avi->OnVideoFrame(m_s, c, h, payload, gopMax.load());

    // In the header that goes into the queue, bMotion now holds the slot index and, below,
    // nChannel the queue index; the motion flag was already published above.
    h.bMotion = static_cast<std::uint32_t>(m_s);
    const QueueView view = SnapshotQueueView(m_view);
    const QueueChoice choice = ChooseQueue(view, m_s, c, key);
    if (choice.queue) {
        // The caption is drawn only for a group-view pick, and only when the current group's
        // captions are not switched off.
        if (choice.groupPane >= 0 && m_sinks.observer &&
            m_view.groupCaptionOff[static_cast<std::size_t>(view.curGroup)].load() == 0) {
            m_sinks.observer->DrawGroupCaption(choice.groupPane, m_s, c);
        }
        h.nChannel = static_cast<std::uint32_t>(choice.queueIndex);
        if (m_pool.Put(choice.queueIndex, payload, h) == 1) {
            m_status.framesQueued[m_s][c].fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Counts every frame that passed the channel check, queued or not; CountFrame uses only the
    // type, size and time, which the rewrites above leave unchanged.
    CountFrame(h, view);
}

void StreamReceiver::CountFrame(const VideoHeader& h, const QueueView& view) {
    // Only the selected slot's frames count, except in multi-DVR view, where every slot's frames
    // do.
    if (!view.multiDvr && m_s != view.indexSelect) return;
    ++m_counters.frames;
    if (h.nFrameType != 0) {
        ++m_counters.pFrames;
        m_counters.pBytes += h.szData;
        return;
    }
    ++m_counters.iFrames;
    m_counters.iBytes += h.szData;
    // In multi-DVR view slots 0..2 write their own cell instead of lastKeyTime; a time that cannot
    // be broken down leaves both as they were.
    const std::optional<KeyTime> t = BreakDownKeyTime(h.nTime);
    if (!t) return;
    if (view.multiDvr && InRange(m_s, 0, 2)) {
        m_status.lastKeyTimeOf[static_cast<std::size_t>(m_s)].Set(*t);
    } else {
        m_status.lastKeyTime.Set(*t);
    }
}

void StreamReceiver::HandleAudio(const PktHdr& pkt) {
    // Counted before any check, so packets with a bad size count too.
    ++m_counters.audioPackets;
    m_slot.audioPackets.fetch_add(1, std::memory_order_relaxed);
    const VideoHeader h = VideoHeader::Read(pkt.data() + kPktParamOffset, kVideoHeaderWireSize);
    if (h.szData == 0 || h.szData > kMaxVideoFrameSize) {
        m_slot.audioSizeErrors.fetch_add(1, std::memory_order_relaxed);
        WriteLog("Error pAudioHeader_Recv->szData= %d /%d", static_cast<int>(h.szData),
                 static_cast<int>(kMaxVideoFrameSize));
        return;
    }
    m_audio.fill(0);
    // At most 768 bytes are kept: with szData 1000, the first 768 are read here and the other 232
    // discarded below.
    const std::size_t keep = std::min<std::size_t>(h.szData, kAudioPayloadMax);
    if (!NetRecvData_Video(m_slot.sockets, m_audio.data(), keep)) {
        WriteLog("Error Rcv Audio Stream");
        return;
    }
    if (h.szData > kAudioPayloadMax) {
        m_slot.audioSizeErrors.fetch_add(1, std::memory_order_relaxed);
        WriteLog("Audio Size Error %d / %d", static_cast<int>(h.szData),
                 static_cast<int>(kAudioPayloadMax));
        if (!Discard(h.szData - kAudioPayloadMax)) {
            WriteLog("Error Rcv Audio Stream");
            return;
        }
    }
    int k = 0;
    // Block 0 for frames of type kAudioTypeBlock0, otherwise the block of the slot's chosen audio
    // channel, falling back to 0 when that value is out of range.
    if (h.nFrameType != kAudioTypeBlock0) {
        k = m_view.audioChannel[static_cast<std::size_t>(m_s)].load();
        if (!InRange(k, 0, kChannelsPerDvr - 1)) k = 0;
    }
    // Block k spans bytes 48k to 48k + 47, so k = 5 needs szData of at least 288.
    if (h.szData < kAudioBlockSize * static_cast<std::size_t>(k + 1)) {
        // The DVR did not send the block that is played: nothing to decode.
        m_slot.audioSizeErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (m_sinks.audio) {
        m_sinks.audio->OnAudioBlock(
            m_s, k,
            std::span<const std::uint8_t>(m_audio.data() + kAudioBlockSize * k, kAudioBlockSize),
            h.nFrameType, m_slot.ViewMode.load() == kViewLive);
    }
}

void StreamReceiver::HandleBackupChunk(const PktHdr& pkt, bool video) {
    const std::uint32_t field = GetU32(pkt, kBackupFileSizeOffset);  // size, or audio position
    const std::uint32_t length = GetU32(pkt, kBackupLengthOffset);
    (video ? m_slot.backupVideoBytes : m_slot.backupAudioBytes).fetch_add(length);
    // A chunk larger than the buffer is passed on in pieces, so no byte of the file is lost.
    std::uint32_t left = length;
    // A 2,621,440-byte chunk is read and handed on as 1,048,576, 1,048,576 and 524,288 bytes, each
    // with the same field value; the byte counter above already holds the whole length even if a
    // read fails.
    while (left > 0) {
        const std::size_t piece = std::min<std::size_t>(left, m_backup.size());
        if (!NetRecvData_Video(m_slot.sockets, m_backup.data(), piece)) {
            WriteLog("Error Rcv Video Stream  %d", static_cast<int>(length));
            if (m_sinks.observer) m_sinks.observer->ShowError("Error Rcv Video Stream");
            if (m_sinks.backup) m_sinks.backup->ChunkLost(m_s);
            return;
        }
        if (m_sinks.backup) {
            const std::span<const std::uint8_t> chunk(m_backup.data(), piece);
            if (video) {
                m_sinks.backup->AppendVideo(m_s, field, chunk);
            } else {
                m_sinks.backup->AppendAudio(m_s, field, chunk);
            }
        }
        left -= static_cast<std::uint32_t>(piece);
    }
}

bool StreamReceiver::Discard(std::uint64_t size) {
    // Uses the backup buffer as scratch and stops at the first failed read, leaving the rest
    // unread.
    while (size > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, m_backup.size()));
        if (!NetRecvData_Video(m_slot.sockets, m_backup.data(), piece)) return false;
        size -= piece;
    }
    return true;
}

void StreamReceiver::ReportStats() {
    // Only the selected slot reports, so only that slot's thread takes the shared talk-back
    // counter.
    if (m_s != m_view.m_indexSelect.load()) return;
    const std::int64_t now = NowMs();
    if (now - m_lastReportMs < m_timings.statsIntervalMs) return;
    m_lastReportMs = now;
    // The talk-back count is reset at each report even when the stats line is not shown.
    const int talk = m_view.talkPacketsSent.exchange(0);
    if (m_view.m_bShowStats.load() != 0 && m_sinks.observer) {
        m_sinks.observer->OnStatsLine(m_s, FormatStatsLine(m_counters, talk));
    }
    // Counters restart after each report whether or not a line was sent.
    m_counters = StreamCounters{};
}

int THFN_NetRcvManager(StreamReceiver* receiver) {
    if (receiver != nullptr) receiver->Run();
    return 0;
}

}  // namespace quenmar
