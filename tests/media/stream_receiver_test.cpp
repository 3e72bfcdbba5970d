/*
 * Tests StreamReceiver, which reads media packets from one DVR slot's connection and hands each
 * one on. Video frames go into a FrameQueuePool queue picked by ChooseQueue from the view, and
 * every video frame of the slot also goes to the AVI sink. Frames reach local recording, audio
 * blocks the audio sink, and backup chunks the backup writer. Stats lines and group captions go to
 * the observer, and faults to the log. The pure rules are tested first. Then a loopback peer plays
 * the DVR: Feed sends one packet and ReceiveOne must handle exactly that packet. Tests of stopping
 * and logout run the whole loop, THFN_NetRcvManager, on its own thread.
 */
#include "media/stream_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "media/mpeg4_header.h"
#include "support/loopback_peer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using test::LoopbackConnection;
using test::LoopbackListener;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

using test::WaitFor;

// Gives deterministic bytes below 251, shifted by `seed` so that different payloads differ. For
// example, byte 0 of seed 1 is (0 + 17 + 5) % 251 = 22.
std::string Payload(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 17 + 5) % 251);
    return s;
}

// A media packet: the 76-byte header with the first 64 bytes of `h` in its body, then payload.
std::string MediaPacket(std::uint32_t code, const VideoHeader& h, const std::string& payload) {
    // The video header's wire bytes are copied from byte 12 of the packet header, where the
    // receiver reads them.
    PktHdr pkt = MakePacket(code);
    const auto bytes = h.Bytes();
    std::copy_n(bytes.begin(), kVideoHeaderWireSize, pkt.bytes.begin() + 12);
    return std::string(reinterpret_cast<const char*>(pkt.data()), kPktHdrSize) + payload;
}

// Frame type 0 marks a key frame and 1 a P frame. bMotion is set to 1 so that a test can see when
// the receiver replaces it with the slot number.
std::string VideoFrame(int channel, bool key, const std::string& payload, std::uint32_t time = 0) {
    VideoHeader h;
    h.szData = static_cast<std::uint32_t>(payload.size());
    h.nFrameType = key ? 0 : 1;
    h.nChannel = static_cast<std::uint32_t>(channel);
    h.nWidth = 352;
    h.nHeight = 240;
    h.bMotion = 1;
    h.nTime = time;
    return MediaPacket(CMD_DATA_VIDEO, h, payload);
}

// File size, pass and length are written at bytes 12, 16 and 20. `length` can claim more than
// `payload` holds, which is how a chunk cut short is built.
std::string BackupChunk(std::uint32_t code, std::uint32_t fileSize, std::uint32_t pass,
                        const std::string& payload, std::uint32_t length) {
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, fileSize);
    SetU32(pkt, 16, pass);
    SetU32(pkt, 20, length);
    return std::string(reinterpret_cast<const char*>(pkt.data()), kPktHdrSize) + payload;
}

// One recorded sink call. What `a` and `b` hold is chosen by each recording method, so the
// expected lists below follow those encodings.
struct Call {
    std::string what;
    int a = 0;
    int b = 0;
    std::string data;
    bool operator==(const Call&) const = default;
};

// The calls a sink was handed, in order; sinks are called from the receive thread.
class CallLog {
  public:
    // Returns a copy taken under the lock, so a test can compare it while the receive thread is
    // still adding calls.
    std::vector<Call> Calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

  protected:
    static std::string Str(std::span<const std::uint8_t> d) {
        return std::string(reinterpret_cast<const char*>(d.data()), d.size());
    }
    void Add(Call c) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(c));
    }

  private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Every sink at once, recording the calls in order.
class RecordingSinks : public CallLog,
                       public LocalRecordSink,
                       public BackupSink,
                       public AudioSink,
                       public StreamObserver {
  public:
    // a is the slot, b the motion flag exactly as received.
    void Append(int slot, const VideoHeader& h, std::span<const std::uint8_t> d) override {
        Add({"rec", slot, static_cast<int>(h.bMotion), Str(d)});
    }
    void AppendVideo(int slot, std::uint32_t size, std::span<const std::uint8_t> d) override {
        // a is the chunk's file-size field, b the slot.
        Add({"backup-video", static_cast<int>(size), slot, Str(d)});
    }
    void AppendAudio(int slot, std::uint32_t position, std::span<const std::uint8_t> d) override {
        Add({"backup-audio", static_cast<int>(position), slot, Str(d)});
    }
    void ChunkLost(int slot) override { Add({"backup-lost", 0, slot, ""}); }
    void End(int slot) override { Add({"backup-end", 0, slot, ""}); }
    void OnAudioBlock(int slot, int channel, std::span<const std::uint8_t> d, std::uint32_t type,
                      bool live) override {
        // a is slot * 100 + channel, b is type * 2 + live. For example, slot 0, channel 3, type 1,
        // live gives a = 3 and b = 3.
        Add({"audio", slot * 100 + channel, static_cast<int>(type) * 2 + (live ? 1 : 0), Str(d)});
    }
    void OnStatsLine(int slot, const std::string& text) override { Add({"stats", slot, 0, text}); }
    void DrawGroupCaption(int pane, int slot, int channel) override {
        // b packs slot and channel. For example, 102 is channel 2 of slot 1.
        Add({"caption", pane, slot * 100 + channel, ""});
    }
    void ShowError(const std::string& text) override { Add({"error", 0, 0, text}); }
};

// The AVI recorder's share, apart: it sees every frame.
class AviCalls : public CallLog, public AviSink {
  public:
    void OnVideoFrame(int slot, int channel, const VideoHeader& h, std::span<const std::uint8_t> d,
                      int gopMax) override {
        // a: slot * 100 + channel; b: gopMax * 10 + (key frame ? 1 : 0)
        Add({"avi-frame", slot * 100 + channel, gopMax * 10 + (h.nFrameType == 0 ? 1 : 0), Str(d)});
    }
    void OnSlotStreamStopped(int slot) override { Add({"avi-stream-stopped", slot, 0, ""}); }
};

// A frame taken out of a queue, with its header as the receiver rewrote it.
struct Queued {
    int queue;
    VideoHeader header;
    std::string payload;
};

class StreamReceiverTest : public ::testing::Test {
  protected:
    // The log goes to a file in the temporary directory, so tests can search it. Every queue must
    // be created (Create returns 1) before the receiver pushes into it.
    void SetUp() override {
        SetLogFile((dir_ / "log.txt").string());
        for (int i = 0; i < kFrameQueueSlots; ++i)
            ASSERT_EQ(pool_.Create(i, 8), 1);
    }
    void TearDown() override { SetLogFile(""); }

    // Brings slot `s` online against a fresh loopback peer and makes its receiver.
    void Open(int s, StreamTimings timings = Timings()) {
        NetTimings t;
        t.transferLimitMs = 500;
        slot_ = std::make_unique<DvrSlot>(s, t);
        ASSERT_EQ(
            ConnectWithTimeout(slot_->sockets, SocketKind::kMedia, "127.0.0.1", listener_.port()),
            ConnectResult::kConnected);
        peer_ = listener_.Accept();
        ASSERT_TRUE(peer_.valid());
        // Marks the slot online. The loop in THFN_NetRcvManager idles once this is 0.
        slot_->glBConnect = 1;
        // The AVI calls are kept apart from the others, so tests of the recorder are not mixed
        // with captions or audio.
        MediaSinks sinks{&avi_, &sinks_, &sinks_, &sinks_, &sinks_};
        receiver_ = std::make_unique<StreamReceiver>(
            *slot_, view_, status_, pool_, sinks,
            [this](int s) {
                lastLogout_ = s;
                ++logouts_;
            },
            globalEnd_, timings);
    }

    static StreamTimings Timings() {
        StreamTimings t;
        // A 20 ms idle keeps the threaded tests quick to notice a change of flags.
        t.idleMs = 20;
        t.statsIntervalMs = 0;
        return t;
    }

    // Sends and handles one packet.
    void Feed(const std::string& bytes) {
        // The packet is sent whole before ReceiveOne runs, so each Feed finds the next packet at a
        // header boundary only if the previous one was consumed exactly.
        ASSERT_TRUE(peer_.SendAll(bytes));
        EXPECT_TRUE(receiver_->ReceiveOne());
    }

    std::vector<Queued> Drain() {
        // Empties the queues in index order, each in arrival order. Peek returns 1 while a frame
        // is waiting, and the payload is cut to the header's szData.
        std::vector<Queued> out;
        std::vector<std::uint8_t> buf(kFrameQueueMaxFrameSize);
        for (int q = 0; q < kFrameQueueSlots; ++q) {
            FrameQueuePool::Access a = pool_.Lock(q);
            VideoHeader h;
            while (a.Peek(buf, h) == 1) {
                out.push_back({q, h, std::string(buf.begin(), buf.begin() + h.szData)});
                a.Pop();
            }
        }
        return out;
    }

    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }

    test::TempDir dir_;
    LoopbackListener listener_;
    LoopbackConnection peer_;
    std::unique_ptr<DvrSlot> slot_;
    ViewState view_;
    ReceiverStatus status_;
    FrameQueuePool pool_;
    RecordingSinks sinks_;
    AviCalls avi_;
    std::atomic<int> logouts_{0};
    std::atomic<int> lastLogout_{-1};
    std::atomic<int> globalEnd_{0};
    std::unique_ptr<StreamReceiver> receiver_;
};

// ---- pure rules ----

QueueView Normal(int indexSelect) {
    // Every group entry is set to kNoGroupEntry, so no pane shows anything until a case fills one.
    QueueView v;
    v.indexSelect = indexSelect;
    v.groupRow.fill(kNoGroupEntry);
    return v;
}

// Group entries pack 16 * slot + channel. A choice is whether to queue, the queue index, and the
// pane (-1 outside group view). In group view the queue is the first pane showing the channel. In
// the multi-DVR view, key frames of slots 0..2 are always queued, P frames only for the selected
// channel (18 is slot 1, channel 2), and slots 3 and 4 never.
TEST(ChooseQueueTest, NormalGroupAndMultiDvrViews) {
    QueueView group = Normal(0);
    group.groupView = true;
    group.curGroup = 1;
    group.groupRow[0] = 16 * 0 + 3;
    group.groupRow[5] = 16 * 1 + 2;
    group.groupRow[9] = 16 * 1 + 2;  // shown twice: the first pane wins
    group.groupRow[16] = 16 * 4 + 15;
    QueueView badGroup = group;
    badGroup.curGroup = 3;
    QueueView multi = Normal(0);
    multi.multiDvr = true;
    multi.selChannel = 18;
    QueueView recording = Normal(2);
    // Bit 7 marks channel 7 as streamed only for recording, so its frames are not queued while
    // channel 6's are.
    recording.recordOnly = 1u << 7;  // streamed for a recording, shown by no pane

    struct Case {
        const char* name;
        QueueView view;
        int slot, channel;
        bool key;
        QueueChoice want;
    };
    const Case cases[] = {
        {"current slot", Normal(2), 2, 7, false, {true, 7, -1}},
        {"other slot", Normal(2), 1, 7, true, {}},
        {"recorded only", recording, 2, 7, true, {}},
        {"recorded and shown", recording, 2, 6, false, {true, 6, -1}},
        {"group pane 0", group, 0, 3, false, {true, 0, 0}},
        {"group first pane", group, 1, 2, false, {true, 5, 5}},
        {"group pane 16", group, 4, 15, true, {true, 16, 16}},
        {"group not shown", group, 2, 3, true, {}},
        {"group out of range", badGroup, 0, 3, true, {}},
        {"multi key frame", multi, 2, 9, true, {true, 9, -1}},
        {"multi P not selected", multi, 1, 3, false, {}},
        {"multi P selected", multi, 1, 2, false, {true, 2, -1}},
        {"multi slot 3 key", multi, 3, 2, true, {}},
        {"multi slot 3 P", multi, 3, 2, false, {}},
        {"multi slot 4 selected",
         [] {
             QueueView v = Normal(0);
             v.multiDvr = true;
             v.selChannel = 16 * 4 + 1;
             return v;
         }(),
         4,
         1,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseQueue(c.view, c.slot, c.channel, c.key), c.want);
    }
}

TEST(FormatStatsLineTest, CountsKilobytesAndAudio) {
    struct Case {
        StreamCounters c;
        int talk;
        const char* want;
    };
    const Case cases[] = {
        {{}, 0, "Avg:001 I:000 P:000 (I:000 P:000) A:000/000"},
        {{30, 1, 29, 2047, 1024 * 100, 7}, 12, "Avg:030 I:001 P:029 (I:001 P:100) A:012/007"},
        {{480, 16, 464, 0, 1023, 0}, 0, "Avg:480 I:016 P:464 (I:000 P:000) A:000/000"},
        {{1234, 0, 0, 0, 0, 0}, 0, "Avg:1234 I:000 P:000 (I:000 P:000) A:000/000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatStatsLine(c.c, c.talk), c.want);
}

// 18000 seconds (five hours) are taken off nTime before it is broken down as UTC, so 18000 is the
// epoch and 0 falls on 31 December 1969 at 19:00. The fields are sec, min, hour, mday, mon,
// year-1900, wday, yday and dst. The largest nTime still breaks down.
TEST(BreakDownKeyTimeTest, ShiftedByFiveHoursAndBrokenDownAsUtc) {
    struct Case {
        std::uint32_t nTime;
        KeyTime want;  // sec, min, hour, mday, mon, year-1900, wday, yday, dst
    };
    const Case cases[] = {
        {18000, {0, 0, 0, 1, 0, 70, 4, 0, 0}},
        {0, {0, 0, 19, 31, 11, 69, 3, 364, 0}},  // before 1970, not far in the future
        {1704067200u + 18000 + 3723, {3, 2, 1, 1, 0, 124, 1, 0, 0}},  // 2024-01-01 01:02:03
        {0xFFFFFFFFu, {15, 28, 1, 7, 1, 206, 0, 37, 0}},              // 2106-02-07 01:28:15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nTime);
        const std::optional<KeyTime> t = BreakDownKeyTime(c.nTime);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(*t, c.want);
    }
}

// ---- the receiver on a connection ----

TEST_F(StreamReceiverTest, NormalViewQueuesTheCurrentSlotsFramesByChannel) {
    // Frames of slot 2 go to the queue of their channel while slot 2 is current. Once another DVR
    // is current, the last key frame is not queued, yet it still updates the status. Key, P, key
    // leaves a GOP count of 0 and a GOP maximum of 1.
    Open(2);
    view_.m_indexSelect = 2;
    const std::string key = Payload(1000, 1), p = Payload(300, 2);
    Feed(VideoFrame(5, true, key));
    Feed(VideoFrame(5, false, p));
    Feed(VideoFrame(15, false, p));
    view_.m_indexSelect = 0;  // another DVR is current now
    Feed(VideoFrame(5, true, key));

    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].queue, 5);
    EXPECT_EQ(q[0].payload, key);
    // The receiver stores the slot in bMotion of the queued copy, while the status keeps the
    // motion flag.
    EXPECT_EQ(q[0].header.bMotion, 2u);  // the slot, not the motion flag
    EXPECT_EQ(q[0].header.nChannel, 5u);
    EXPECT_EQ(q[1].queue, 5);
    EXPECT_EQ(q[1].payload, p);
    EXPECT_EQ(q[2].queue, 15);
    EXPECT_EQ(status_.motionFlag[2][5], 1);
    EXPECT_EQ(status_.gopCount[2][5], 0);  // reset by the last key frame
    EXPECT_EQ(status_.gopMax[2][5], 1);
}

// Group 2 shows channel 2 of slot 1 in pane 16. Its frame is queued at 16 with nChannel rewritten
// to 16, and the caption for pane 16 is drawn. Row entry 3 names slot 0, so it does not match this
// slot. Channel 4 is in no pane and is dropped.
TEST_F(StreamReceiverTest, GroupViewRemapsToThePaneAndDrawsItsCaption) {
    Open(1);
    view_.m_bGroupView = 1;
    view_.m_nCurGroup = 2;
    std::array<int, kGroupPanes> row;
    row.fill(kNoGroupEntry);
    row[16] = 16 * 1 + 2;
    row[3] = 16 * 0 + 2;  // channel 2 of another DVR
    view_.SetGroupRow(2, row);
    const std::string key = Payload(500, 3);
    Feed(VideoFrame(2, true, key));
    Feed(VideoFrame(4, true, key));  // no pane shows it

    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].queue, 16);
    EXPECT_EQ(q[0].header.nChannel, 16u);
    EXPECT_EQ(q[0].header.bMotion, 1u);
    EXPECT_EQ(sinks_.Calls(), (std::vector<Call>{{"caption", 16, 102, ""}}));

    sinks_.Clear();
    // Turning captions off for group 2 still queues the frame but draws nothing.
    view_.groupCaptionOff[2] = 1;
    Feed(VideoFrame(2, true, key));
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_TRUE(sinks_.Calls().empty());
}

TEST_F(StreamReceiverTest, MultiDvrViewQueuesKeyFramesAndTheSelectedChannelsOthers) {
    // In the multi-DVR view, both key frames are queued, and so is the P frame of the selected
    // channel (slot 1, channel 2). Channel 3's P frame is not queued, but all four frames are
    // still counted.
    Open(1);
    view_.m_bMultiDvrView = 1;
    view_.m_indexSelect = 0;
    view_.m_nSelChannel = 16 * 1 + 2;
    const std::string key = Payload(400, 1), p = Payload(100, 2);
    Feed(VideoFrame(2, true, key));
    Feed(VideoFrame(2, false, p));
    Feed(VideoFrame(3, false, p));  // not selected
    Feed(VideoFrame(3, true, key));
    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].queue, 2);
    EXPECT_EQ(q[1].queue, 2);
    EXPECT_EQ(q[1].payload, p);
    EXPECT_EQ(q[2].queue, 3);
    // Every slot counts in this view, and slots 0..2 keep their own key time.
    EXPECT_EQ(receiver_->Counters().frames, 4u);
    EXPECT_EQ(receiver_->Counters().iFrames, 2u);
}

TEST_F(StreamReceiverTest, MultiDvrViewNeverQueuesSlotsThreeAndFour) {
    // Slot 3 is never queued in this view, even when its own channel is the selected one.
    Open(3);
    view_.m_bMultiDvrView = 1;
    view_.m_nSelChannel = 16 * 3 + 2;
    Feed(VideoFrame(2, true, Payload(100, 1)));
    Feed(VideoFrame(2, false, Payload(100, 2)));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(StreamReceiverTest, KeyFrameTimesGoToTheCurrentOrThePerDvrEntry) {
    // nTime 18000 + 61 is 00:01:01 after the five-hour shift, so index 0 (seconds) and index 1
    // (minutes) are both 1. In the multi-DVR view, 18000 + 7200 goes to the slot's own entry as 2
    // hours, and the shared entry keeps the earlier time.
    Open(1);
    view_.m_indexSelect = 1;
    Feed(VideoFrame(0, true, Payload(10, 1), 18000 + 61));
    EXPECT_EQ(status_.lastKeyTime.Get()[1], 1);  // 00:01:01
    EXPECT_EQ(status_.lastKeyTime.Get()[0], 1);
    view_.m_bMultiDvrView = 1;
    Feed(VideoFrame(0, true, Payload(10, 1), 18000 + 7200));
    EXPECT_EQ(status_.lastKeyTimeOf[1].Get()[2], 2);  // 02:00:00
    EXPECT_EQ(status_.lastKeyTime.Get()[1], 1);       // unchanged
}

TEST_F(StreamReceiverTest, BadSizesAreLoggedAndTheNextHeaderIsRead) {
    Open(0);
    // Sizes of 0, and above 1048576, are refused and logged. The header is consumed but no payload
    // is read, so the following good frame is still read from its own header. 0xFFFFFFFF is logged
    // as -1.
    for (std::uint32_t bad : {0u, 1048577u, 0xFFFFFFFFu}) {
        VideoHeader h;
        h.szData = bad;
        // Header only: the size cannot be trusted, so nothing after it is consumed.
        Feed(MediaPacket(CMD_DATA_VIDEO, h, ""));
    }
    const std::string key = Payload(800, 9);
    Feed(VideoFrame(1, true, key));
    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].payload, key);
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Data Size Error 0 / 1048576\n"));
    EXPECT_THAT(log, HasSubstr("Data Size Error 1048577 / 1048576\n"));
    EXPECT_THAT(log, HasSubstr("Data Size Error -1 / 1048576\n"));
}

TEST_F(StreamReceiverTest, BadChannelsAreReadPastAndDropped) {
    // Channels 16, 17, 255 and -1 are refused. Their payloads are read past, so the stream stays
    // in step. The motion flags of channels 1..15 stay untouched; only channel 0's good frame may
    // set one.
    Open(0);
    for (int bad : {16, 17, 255, -1}) {
        Feed(VideoFrame(bad, true, Payload(700, 4)));
    }
    const std::string key = Payload(600, 5);
    Feed(VideoFrame(0, true, key));
    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].payload, key);
    EXPECT_THAT(Log(), HasSubstr("Video Channel Error 16 / 16\n"));
    EXPECT_THAT(Log(), HasSubstr("Video Channel Error -1 / 16\n"));
    for (int c = 1; c < kStatusChannels; ++c)
        EXPECT_EQ(status_.motionFlag[0][c], 0) << c;
}

TEST_F(StreamReceiverTest, AFrameWithinThirtyBytesOfTheBufferGrowsItFirst) {
    // A 1048560-byte payload leaves 16 bytes free in the 1048576-byte buffer, fewer than 30, so
    // the buffer doubles before the read. The peer sends from a thread because a write this large
    // may block until the receiver reads.
    Open(0);
    const std::string big = Payload(1048560, 6);
    std::thread dvr([&] { peer_.SendAll(VideoFrame(3, true, big)); });
    EXPECT_TRUE(receiver_->ReceiveOne());
    dvr.join();
    EXPECT_EQ(receiver_->BufferCapacity(), 2u * 1048576u);
    const std::vector<Queued> q = Drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].payload, big);
}

// Every frame of slot 1 goes to the recorder, with b = gopMax * 10 + key. A P frame before any key
// gives 10, and the key gives 11. Two P frames after it raise the maximum to 2, giving 20. Channel
// 9 has its own maximum of 1. The channel-16 frame reaches no sink.
TEST_F(StreamReceiverTest, EveryFrameOfTheSlotGoesToTheAviRecorderWithItsChannelsGopMax) {
    Open(1);
    view_.m_indexSelect = 0;  // another DVR is shown: the recorder still gets every frame
    Feed(VideoFrame(4, false, Payload(50, 1)));
    Feed(VideoFrame(4, true, Payload(60, 2)));
    Feed(VideoFrame(4, false, Payload(60, 3)));
    Feed(VideoFrame(4, false, Payload(60, 4)));
    Feed(VideoFrame(9, false, Payload(60, 5)));
    // A channel outside 0..15 reaches nobody.
    VideoHeader bad;
    bad.szData = 30;
    bad.nFrameType = 1;
    bad.nChannel = 16;
    Feed(MediaPacket(CMD_DATA_VIDEO, bad, Payload(30, 6)));
    const std::vector<Call> want = {
        {"avi-frame", 104, 10, Payload(50, 1)}, {"avi-frame", 104, 11, Payload(60, 2)},
        {"avi-frame", 104, 10, Payload(60, 3)}, {"avi-frame", 104, 20, Payload(60, 4)},
        {"avi-frame", 109, 10, Payload(60, 5)},
    };
    EXPECT_EQ(avi_.Calls(), want);
}

TEST_F(StreamReceiverTest, TheRecorderHearsOnceThatTheSlotsStreamStopped) {
    // While the loop runs, taking the slot offline makes the recorder hear once that the stream
    // stopped. Setting m_bEndThread ends the loop without a second call.
    Open(3);
    std::thread t(THFN_NetRcvManager, receiver_.get());
    ASSERT_TRUE(peer_.SendAll(VideoFrame(2, true, Payload(100, 1))));
    ASSERT_TRUE(WaitFor([&] { return avi_.Calls().size() == 1; }));
    slot_->glBConnect = 0;  // offline: the loop idles from now on
    ASSERT_TRUE(WaitFor([&] { return avi_.Calls().size() == 2; }));
    slot_->m_bEndThread = 1;
    t.join();
    const std::vector<Call> calls = avi_.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "avi-frame");
    EXPECT_EQ(calls[1], (Call{"avi-stream-stopped", 3, 0, ""}));
}

TEST_F(StreamReceiverTest, TheRecorderHearsWhenTheDvrClosesTheMediaConnection) {
    // A closed media connection stops the stream as far as the recorder is concerned, even though
    // the slot is still online. It is reported only once.
    Open(1);
    std::thread t(THFN_NetRcvManager, receiver_.get());
    ASSERT_TRUE(peer_.SendAll(VideoFrame(0, true, Payload(100, 1))));
    ASSERT_TRUE(WaitFor([&] { return avi_.Calls().size() == 1; }));
    peer_.Close();  // the slot stays online: only the media connection is gone
    ASSERT_TRUE(WaitFor([&] { return avi_.Calls().size() == 2; }));
    slot_->m_bEndThread = 1;
    t.join();
    EXPECT_EQ(avi_.Calls()[1], (Call{"avi-stream-stopped", 1, 0, ""}));
    EXPECT_EQ(avi_.Calls().size(), 2u);  // once, not again at the end
}

TEST_F(StreamReceiverTest, LocalRecordingGetsFramesWithTheirMotionFlagAsReceived) {
    // With recording on, the frame reaches the local recorder with its received motion flag 1, not
    // with the slot number.
    Open(2);
    view_.m_bRecording = 1;
    const std::string p = Payload(90, 1);
    Feed(VideoFrame(6, false, p));
    EXPECT_EQ(sinks_.Calls(), (std::vector<Call>{{"rec", 2, 1, p}}));
}

TEST_F(StreamReceiverTest, AudioBlockIsChosenByTypeOrTheAudioChannel) {
    // The 768 bytes are 16 blocks of 48, filled with 'A' to 'P'. Type 700 takes block 0. Any other
    // type takes block audioChannel[slot], here 3, which is 'D'. A 48-byte packet of type 1 lacks
    // block 3, so nothing is handed on. Every packet is counted; the oversized, short and empty
    // ones also count as size errors.
    Open(0);
    view_.audioChannel[0] = 3;
    std::string payload(768, '\0');
    for (int k = 0; k < 16; ++k)
        payload.replace(48 * k, 48, std::string(48, char('A' + k)));
    VideoHeader h;
    h.szData = 768;
    h.nFrameType = 700;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, payload));
    h.nFrameType = 1;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, payload));
    // Longer than 16 blocks: the excess is read and thrown away.
    h.szData = 1000;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, payload + std::string(232, 'Z')));
    // Shorter than the chosen block: no block at all (block 0 of type 700 is there).
    h.szData = 48;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, std::string(48, 'a')));
    h.nFrameType = 700;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, std::string(48, 'b')));
    h.szData = 0;
    Feed(MediaPacket(CMD_DATA_AUDIO, h, ""));
    Feed(VideoFrame(0, true, Payload(10, 1)));  // still in step

    const std::vector<Call> want = {
        {"audio", 0, 700 * 2 + 1, std::string(48, 'A')},
        {"audio", 3, 1 * 2 + 1, std::string(48, 'D')},
        {"audio", 3, 1 * 2 + 1, std::string(48, 'D')},
        {"audio", 0, 700 * 2 + 1, std::string(48, 'b')},
    };
    EXPECT_EQ(sinks_.Calls(), want);
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_EQ(receiver_->Counters().audioPackets, 6u);
    EXPECT_EQ(slot_->audioPackets.load(), 6u);
    EXPECT_EQ(slot_->audioSizeErrors.load(), 3u);  // 1000 bytes, too short, none
    EXPECT_THAT(Log(), HasSubstr("Audio Size Error 1000 / 768\n"));
    EXPECT_THAT(Log(), HasSubstr("Error pAudioHeader_Recv->szData= 0 /1048576\n"));
}

TEST_F(StreamReceiverTest, BackupChunksReachTheWriterWithTheirSlotAndBigOnesInPieces) {
    // Backup chunks reach the writer with slot 2. A chunk of 1048576 + 10 bytes arrives as a
    // full-buffer piece and then a 10-byte piece, in order. The byte totals count every piece. The
    // end packet is passed on and logged.
    Open(2);
    const std::string v = Payload(5000, 1), a = Payload(480, 2);
    Feed(BackupChunk(CMD_DATA_BACKUP_VIDEO, 123456, 9, v, 5000));
    Feed(BackupChunk(CMD_DATA_BACKUP_AUDIO, 6543, 8, a, 480));
    // Larger than the receive buffer: every byte still reaches the writer, in order.
    const std::string huge = Payload(1048576 + 10, 3);
    std::thread dvr(
        [&] { peer_.SendAll(BackupChunk(CMD_DATA_BACKUP_VIDEO, 77, 1, huge, 1048576 + 10)); });
    EXPECT_TRUE(receiver_->ReceiveOne());
    dvr.join();
    Feed(BackupChunk(CMD_DATA_BACKUP_END, 0, 0, "", 0));

    const std::vector<Call> want = {
        {"backup-video", 123456, 2, v},
        {"backup-audio", 6543, 2, a},
        {"backup-video", 77, 2, huge.substr(0, 1048576)},
        {"backup-video", 77, 2, huge.substr(1048576)},
        {"backup-end", 0, 2, ""},
    };
    EXPECT_EQ(sinks_.Calls(), want);
    EXPECT_EQ(slot_->backupVideoBytes, 5000u + 1048576u + 10u);
    EXPECT_EQ(slot_->backupAudioBytes, 480u);
    EXPECT_THAT(Log(), HasSubstr("!!!!! RECV  Back Finish!!!!!!\n"));
}

TEST_F(StreamReceiverTest, ABackupChunkCutShortIsReportedLostAndNothingOfItIsAppended) {
    // The chunk claims 4000 bytes, but only 2000 arrive before the peer closes. The error is
    // shown, then the chunk is reported lost, and no part of it is appended.
    Open(1);
    // Half of a 4000-byte chunk, then the DVR goes.
    const std::string chunk = BackupChunk(CMD_DATA_BACKUP_VIDEO, 9000, 0, Payload(2000, 4), 4000);
    ASSERT_TRUE(peer_.SendAll(chunk));
    peer_.Close();
    receiver_->ReceiveOne();
    EXPECT_EQ(sinks_.Calls(), (std::vector<Call>{{"error", 0, 0, "Error Rcv Video Stream"},
                                                 {"backup-lost", 0, 1, ""}}));
}

TEST_F(StreamReceiverTest, StatisticsLineOfTheCurrentSlotOnly) {
    // Only slot 0, the current slot, reports. Its three frames give Avg:003, 2048 key bytes give
    // I:002, and 1024 + 1024 P bytes give P:002. talkPacketsSent supplies A:004. The second line
    // shows the counters after zeroing. Once slot 1 is current, nothing is reported.
    Open(0);
    view_.m_bShowStats = 1;
    view_.talkPacketsSent = 4;
    Feed(VideoFrame(0, true, Payload(2048, 1)));
    Feed(VideoFrame(0, false, Payload(1024, 2)));
    Feed(VideoFrame(1, false, Payload(1024, 3)));
    receiver_->ReportStats();
    receiver_->ReportStats();  // counters were zeroed by the first line
    view_.m_indexSelect = 1;
    receiver_->ReportStats();  // not the current slot: nothing
    const std::vector<Call> want = {
        {"stats", 0, 0, "Avg:003 I:001 P:002 (I:002 P:002) A:004/000"},
        {"stats", 0, 0, "Avg:001 I:000 P:000 (I:000 P:000) A:000/000"},
    };
    EXPECT_EQ(sinks_.Calls(), want);
}

TEST_F(StreamReceiverTest, LoopLogsOutOnRequestAndEndsOnItsFlag) {
    // A disconnect request while slot 4 is current calls the logout callback with 4. After the
    // slot goes offline and the end flag is set, the loop exits, clears m_bEndThread back to 0 and
    // logs its end.
    Open(4);
    std::thread t(THFN_NetRcvManager, receiver_.get());
    ASSERT_TRUE(peer_.SendAll(VideoFrame(0, true, Payload(100, 1))));
    view_.m_indexSelect = 4;
    slot_->glBReqDisconnect = 1;
    ASSERT_TRUE(WaitFor([&] { return logouts_ > 0; }));
    slot_->glBReqDisconnect = 0;
    slot_->glBConnect = 0;
    slot_->m_bEndThread = 1;
    t.join();
    EXPECT_EQ(slot_->m_bEndThread, 0);
    EXPECT_EQ(lastLogout_, 4);
    EXPECT_THAT(Log(), HasSubstr("THFN_NetRcvManager DisConnect\n"));
    EXPECT_THAT(Log(), HasSubstr("THFN_NetRcvManager m_bEndThread = 4\n"));
    EXPECT_THAT(Log(), HasSubstr("THFN_NetRcvManager m_bEndThread_Sound = 4\n"));
}

}  // namespace
}  // namespace quenmar
