// Talk-back: the queue bound, the order on the wire and the stop.

#include "audio/talk_sender.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "support/wait.h"

namespace quenmar {
namespace {

using std::chrono::milliseconds;

// Records what would go on the wire; can be held shut to play a DVR that stopped reading.
class RecordingLink : public TalkLink {
  public:
    bool SendTalkFrame(int slot, std::span<const std::uint8_t> frame) override {
        std::unique_lock lock(m_mutex);
        ++m_sending;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_blocked; });
        --m_sending;
        m_wire.push_back("frame " + std::to_string(slot) + " " + std::to_string(frame[0]));
        return m_frameResult;
    }
    bool SendTalkControl(int slot, std::uint32_t code) override {
        std::lock_guard lock(m_mutex);
        m_wire.push_back(std::string(CommandName(code)) + " " + std::to_string(slot));
        return true;
    }
    void Block(bool on) {
        std::lock_guard lock(m_mutex);
        m_blocked = on;
        m_changed.notify_all();
    }
    bool WaitSending() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, milliseconds(5000), [this] { return m_sending > 0; });
    }
    std::vector<std::string> Wire() {
        std::lock_guard lock(m_mutex);
        return m_wire;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_blocked = false;
    int m_sending = 0;
    bool m_frameResult = true;
    std::vector<std::string> m_wire;
};

// A constant signal; frames of different levels code to different first bytes, which tell
// them apart on the wire.
std::array<std::int16_t, kAudioFrameSamples> Pcm(std::int16_t v) {
    std::array<std::int16_t, kAudioFrameSamples> a{};
    a.fill(v);
    return a;
}

TEST(TalkPacketTest, CarriesCode3AndTheLengthAt12) {
    const PktHdr pkt = MakeTalkDataPacket(48);
    EXPECT_EQ(pkt.idxCmd(), 3u);
    EXPECT_EQ(GetU32(pkt, 12), 48u);
    for (std::size_t i = 0; i < kPktMagic.size(); ++i)
        EXPECT_EQ(pkt.bytes[i], kPktMagic[i]);
    for (std::size_t i = 16; i < kPktHdrSize; ++i)
        EXPECT_EQ(pkt.bytes[i], 0) << i;
}

TEST(TalkSenderTest, AFourthFrameQueuedBeforeTheSenderRunsDropsTheOldest) {
    RecordingLink link;
    std::atomic<int> current{0};
    std::atomic<int> sentStat{0};
    TalkSender talk(
        link, [&] { return current.load(); }, &sentStat);
    // Hold the sender inside the send of the first frame so that the next four queue up.
    link.Block(true);
    talk.Begin(0, false);
    talk.Capture(0, Pcm(0));
    ASSERT_TRUE(link.WaitSending());
    G726Encoder mirror;  // the same encoder steps, to know each frame's first byte
    std::vector<int> firstBytes;
    firstBytes.push_back(mirror.EncodeFrame(Pcm(0))[0]);
    for (std::int16_t v : {4000, -4000, 12000, -12000}) {
        talk.Capture(0, Pcm(v));
        firstBytes.push_back(mirror.EncodeFrame(Pcm(v))[0]);
    }
    EXPECT_EQ(talk.counters().dropped, 1u);
    link.Block(false);
    ASSERT_TRUE(talk.WaitIdle(milliseconds(5000)));
    const std::vector<std::string> want = {
        "frame 0 " + std::to_string(firstBytes[0]),  // the one in flight
        "frame 0 " + std::to_string(firstBytes[2]),  // firstBytes[1] was dropped
        "frame 0 " + std::to_string(firstBytes[3]),
        "frame 0 " + std::to_string(firstBytes[4]),
    };
    EXPECT_EQ(link.Wire(), want);
    EXPECT_EQ(talk.counters().sent, 4u);
    EXPECT_EQ(sentStat.load(), 4);
}

// The microphone keeps capturing on its own thread while the DVR has stopped reading (the
// send blocks); when it reads again, what reaches the wire is in capture order, nothing twice,
// and every frame is either sent or counted as dropped.
TEST(TalkSenderTest, CaptureGoesOnWhileTheDvrStopsReading) {
    RecordingLink link;
    TalkSender talk(link, [] { return 0; });
    talk.Begin(0, false);
    // Noise frames; a mirror encoder tells which frame each one on the wire was.
    constexpr int kFrames = 300;
    std::vector<std::array<std::int16_t, kAudioFrameSamples>> pcm(kFrames);
    std::uint32_t seed = 12345;
    for (auto& f : pcm) {
        for (auto& v : f) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<std::int16_t>(static_cast<int>(seed >> 16) - 32768) / 4;
        }
    }
    link.Block(true);
    std::thread microphone([&] {
        for (const auto& f : pcm)
            talk.Capture(0, f);
    });
    ASSERT_TRUE(link.WaitSending());
    microphone.join();  // the whole capture ran while the DVR read nothing
    link.Block(false);
    ASSERT_TRUE(talk.WaitIdle(milliseconds(5000)));

    G726Encoder mirror;
    std::vector<int> firstBytes;
    for (const auto& f : pcm)
        firstBytes.push_back(mirror.EncodeFrame(f)[0]);
    const std::vector<std::string> wire = link.Wire();
    const TalkCounters c = talk.counters();
    EXPECT_EQ(c.captured, static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(c.sent, wire.size());
    EXPECT_EQ(c.sent + c.dropped, c.captured);
    EXPECT_LE(wire.size(), 1 + kTalkQueueFrames);  // the one in flight and the newest three
    // The last frames captured are the ones that went out, in order.
    ASSERT_GE(wire.size(), kTalkQueueFrames);
    for (std::size_t k = 0; k < kTalkQueueFrames; ++k) {
        const std::size_t w = wire.size() - kTalkQueueFrames + k;
        const std::size_t f = kFrames - kTalkQueueFrames + k;
        EXPECT_EQ(wire[w], "frame 0 " + std::to_string(firstBytes[f])) << k;
    }
}

TEST(TalkSenderTest, NothingOfATalkFollowsItsStopAndARestartComesAfterTheStop) {
    RecordingLink link;
    TalkSender talk(link, [] { return 2; });
    link.Block(true);
    talk.Begin(2, true);
    talk.Capture(2, Pcm(1000));
    ASSERT_TRUE(link.WaitSending());
    talk.Capture(2, Pcm(2000));
    talk.Capture(2, Pcm(3000));
    talk.End(2, true);           // the queued two are thrown away
    talk.Capture(2, Pcm(4000));  // after the end: ignored
    talk.Begin(2, true);         // talking again at once
    link.Block(false);
    ASSERT_TRUE(talk.WaitIdle(milliseconds(5000)));
    const std::vector<std::string> wire = link.Wire();
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_EQ(wire[0], "TALK_REQ_START 2");
    EXPECT_EQ(wire[1].rfind("frame 2 ", 0), 0u);  // the frame that was in flight
    EXPECT_EQ(wire[2], "TALK_REQ_STOP 2");
    EXPECT_EQ(wire[3], "TALK_REQ_START 2");
    EXPECT_EQ(talk.counters().dropped, 2u);
}

TEST(TalkSenderTest, OnlyTheCurrentSlotIsServed) {
    RecordingLink link;
    std::atomic<int> current{1};
    TalkSender talk(link, [&] { return current.load(); });
    talk.Begin(0, false);
    talk.Capture(0, Pcm(500));
    EXPECT_FALSE(talk.WaitIdle(milliseconds(50)));  // slot 0's frame waits
    EXPECT_TRUE(link.Wire().empty());
    talk.End(0, false);
    EXPECT_TRUE(talk.WaitIdle(milliseconds(5000)));
    EXPECT_TRUE(link.Wire().empty());
}

}  // namespace
}  // namespace quenmar
