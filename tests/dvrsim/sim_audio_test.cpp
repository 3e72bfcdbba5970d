// The simulator's audio: the packet stream on its own schedule (a made-up clock), then live
// audio and talk-back over loopback as a viewer meets them.

#include "sim_audio.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/g726_codec.h"
#include "base/byte_order.h"
#include "dvr_simulator.h"
#include "net/socket.h"
#include "sim_viewer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using Clock = std::chrono::steady_clock;
using quenmar::PktHdr;
using quenmar::VideoHeader;
using test::SimViewer;
using test::SmallSimOptions;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFullSize = 768;

// --- measuring a decoded tone ---

struct ToneMeasure {
    double frequencyHz = 0;
    double levelDbfs = -200;  // of the sine whose RMS the samples have
};

// Frequency from the first to the last rising zero crossing (interpolated between samples),
// level from the RMS.
ToneMeasure MeasureTone(const std::vector<std::int16_t>& pcm) {
    ToneMeasure m;
    double first = -1, last = -1;
    int crossings = 0;
    double squares = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        squares += static_cast<double>(pcm[i]) * pcm[i];
        if (i == 0 || !(pcm[i - 1] < 0 && pcm[i] >= 0)) continue;
        const double at =
            static_cast<double>(i - 1) + static_cast<double>(-pcm[i - 1]) / (pcm[i] - pcm[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
    }
    if (crossings >= 2) {
        m.frequencyHz = (crossings - 1) * quenmar::kAudioSampleRate / (last - first);
    }
    const double rms = std::sqrt(squares / static_cast<double>(pcm.size()));
    if (rms > 0) m.levelDbfs = 20 * std::log10(rms * std::sqrt(2.0) / 32767.0);
    return m;
}

// Decodes frame `channel` of each payload in turn, as one channel's stream, and measures the
// tone after `settle` frames (the coder adapts at the start).
ToneMeasure MeasureChannel(const std::vector<Bytes>& payloads, int channel, std::size_t settle) {
    quenmar::G726Decoder decoder;
    std::vector<std::int16_t> pcm;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const std::size_t at = quenmar::kAudioFrameBytes * static_cast<std::size_t>(channel);
        if (payloads[i].size() < at + quenmar::kAudioFrameBytes) continue;
        const quenmar::PcmFrame frame =
            decoder.DecodeFrame(std::span<const std::uint8_t, quenmar::kAudioFrameBytes>(
                payloads[i].data() + at, quenmar::kAudioFrameBytes));
        if (i >= settle) pcm.insert(pcm.end(), frame.begin(), frame.end());
    }
    return MeasureTone(pcm);
}

void ExpectTone(const std::vector<Bytes>& payloads, int channel) {
    const ToneMeasure m = MeasureChannel(payloads, channel, 10);
    EXPECT_NEAR(m.frequencyHz, ToneFrequencyHz(channel), 3.0) << "channel " << channel;
    EXPECT_NEAR(m.levelDbfs, kToneLevelDbfs, 1.5) << "channel " << channel;
}

// --- reading a packet of the stream ---

struct AudioPacket {
    VideoHeader header;
    Bytes payload;
};

AudioPacket Parse(const Bytes& packet) {
    AudioPacket p;
    p.header =
        VideoHeader::Read(packet.data() + quenmar::kPktParamOffset, quenmar::kVideoHeaderWireSize);
    p.payload.assign(packet.begin() + quenmar::kPktHdrSize, packet.end());
    return p;
}

// What a viewer reads after a header: the payload only when its size is in range.
std::size_t PayloadSizeRead(std::uint32_t szData) {
    return szData == 0 || szData > quenmar::kMaxVideoFrameSize ? 0 : szData;
}

// =====================================================================================
// The stream on its own schedule.

AudioStreamConfig Config(int blocks = 16, bool type700 = false) {
    AudioStreamConfig c;
    c.blocks = blocks;
    c.type700 = type700;
    return c;
}

Clock::time_point Slot(Clock::time_point start, std::int64_t k) {
    return start + k * kAudioPacketPeriod;
}

struct LayoutCase {
    const char* name;
    int blocks;
    bool type700;
    std::uint32_t szData;
    std::uint32_t frameType;
};

class AudioPacketLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AudioPacketLayoutTest, HeaderFieldsAndTheFirstFramesOfTheFullBlock) {
    const LayoutCase& c = GetParam();
    AudioStream stream(Config(c.blocks, c.type700));
    AudioStream full(Config());
    const Clock::time_point t0 = Clock::now();
    stream.Start(t0);
    full.Start(t0);
    for (int k = 0; k < 3; ++k) {
        const std::vector<Bytes> packets = stream.TakeDue(Slot(t0, k));
        const std::vector<Bytes> reference = full.TakeDue(Slot(t0, k));
        ASSERT_EQ(packets.size(), 1u);
        const Bytes& bytes = packets[0];
        ASSERT_EQ(bytes.size(), quenmar::kPktHdrSize + c.szData);
        EXPECT_TRUE(
            std::equal(quenmar::kPktMagic.begin(), quenmar::kPktMagic.end(), bytes.begin()));
        EXPECT_EQ(quenmar::LoadU32LE(bytes.data() + 8), quenmar::CMD_DATA_AUDIO);
        EXPECT_EQ(quenmar::LoadU32LE(bytes.data() + 12), c.szData);
        EXPECT_EQ(quenmar::LoadU32LE(bytes.data() + 20), c.frameType);
        // Every other header byte is zero.
        for (std::size_t at = 12; at < quenmar::kPktHdrSize; ++at) {
            if (at >= 12 && at < 16) continue;
            if (at >= 20 && at < 24) continue;
            EXPECT_EQ(bytes[at], 0) << "header byte " << at;
        }
        // Channel c's frame does not depend on how many others are sent.
        EXPECT_TRUE(std::equal(bytes.begin() + quenmar::kPktHdrSize, bytes.end(),
                               reference[0].begin() + quenmar::kPktHdrSize));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AudioPacketLayoutTest,
                         ::testing::Values(LayoutCase{"Full", 16, false, 768, 0},
                                           LayoutCase{"Type700", 16, true, 768, 700},
                                           LayoutCase{"OneBlock", 1, false, 48, 0},
                                           LayoutCase{"FiveBlocks", 5, false, 240, 0},
                                           LayoutCase{"FiveBlocksType700", 5, true, 240, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioStreamTest, EveryChannelCarriesItsToneAtMinusTwelveDbfs) {
    AudioStream stream(Config());
    const Clock::time_point t0 = Clock::now();
    stream.Start(t0);
    std::vector<Bytes> payloads;
    for (int k = 0; k < 80; ++k)
        payloads.push_back(Parse(stream.TakeDue(Slot(t0, k)).at(0)).payload);
    for (int c = 0; c < 16; ++c)
        ExpectTone(payloads, c);
}

TEST(AudioStreamTest, KeepsAbsoluteDeadlinesWhateverTheWakeUpsLag) {
    AudioStream stream(Config());
    const Clock::time_point t0 = Clock::now();
    stream.Start(t0);
    EXPECT_EQ(stream.TakeDue(t0).size(), 1u);
    // Woken a little early: nothing; a little late, every time: one packet each, and the
    // schedule does not slide with the lateness.
    EXPECT_TRUE(stream.TakeDue(t0 + std::chrono::milliseconds(7)).empty());
    for (int k = 1; k <= 1000; ++k) {
        ASSERT_EQ(stream.TakeDue(Slot(t0, k) + std::chrono::milliseconds(5)).size(), 1u) << k;
        ASSERT_EQ(stream.NextDue(), Slot(t0, k + 1));
    }
    // Late by 20 periods: the 20 missed packets and the one due now, back to back.
    EXPECT_EQ(stream.TakeDue(Slot(t0, 1021)).size(), 21u);
    EXPECT_EQ(stream.NextDue(), Slot(t0, 1022));
    // Late by two seconds: only what fits in the catch-up window (250 ms, 32 slots) goes out,
    // and the schedule goes on from there.
    EXPECT_EQ(stream.TakeDue(Slot(t0, 1272)).size(), 32u);
    EXPECT_EQ(stream.NextDue(), Slot(t0, 1273));
}

TEST(AudioStreamTest, StopsAndStartsAfreshWithResetCoders) {
    AudioStream stream(Config());
    const Clock::time_point t0 = Clock::now();
    stream.Start(t0);
    const Bytes first = stream.TakeDue(t0).at(0);
    const Bytes second = stream.TakeDue(Slot(t0, 1)).at(0);
    EXPECT_NE(first, second);  // the coders adapt from their reset state
    stream.Stop();
    EXPECT_FALSE(stream.running());
    EXPECT_FALSE(stream.NextDue());
    EXPECT_TRUE(stream.TakeDue(Slot(t0, 50)).empty());

    const Clock::time_point t1 = Slot(t0, 100);
    stream.Start(t1);
    EXPECT_EQ(stream.NextDue(), t1);
    EXPECT_EQ(stream.TakeDue(t1), std::vector<Bytes>{first});
    EXPECT_EQ(stream.TakeDue(Slot(t1, 1)), std::vector<Bytes>{second});
}

// Faults: the szData of each packet, call by call, when the stream is asked at each slot.
struct FaultCase {
    const char* name;
    AudioStreamConfig config;
    // The szData values the call at slot k returns.
    std::function<std::vector<std::uint32_t>(int k)> expected;
};

AudioStreamConfig WithFault(int AudioStreamConfig::*field, int afterSec) {
    AudioStreamConfig c;
    c.*field = afterSec;
    return c;
}

class AudioFaultScheduleTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(AudioFaultScheduleTest, SendsExactlyTheFaultsPacketsInOrder) {
    const FaultCase& c = GetParam();
    AudioStream stream(c.config);
    AudioStream clean(Config());
    const Clock::time_point t0 = Clock::now();
    stream.Start(t0);
    clean.Start(t0);
    int tonePackets = 0;
    for (int k = 0; k < 400; ++k) {
        const std::vector<Bytes> packets = stream.TakeDue(Slot(t0, k));
        std::vector<std::uint32_t> sizes;
        for (const Bytes& bytes : packets) {
            const AudioPacket p = Parse(bytes);
            sizes.push_back(p.header.szData);
            ASSERT_EQ(p.payload.size(), PayloadSizeRead(p.header.szData)) << "slot " << k;
            if (p.payload.empty()) continue;
            // The tone goes on as if nothing had happened: the n-th packet with a payload
            // starts with the n-th packet of a clean stream; an oversize one then has filler.
            const Bytes reference = Parse(clean.TakeDue(Slot(t0, tonePackets++)).at(0)).payload;
            ASSERT_TRUE(std::equal(reference.begin(), reference.end(), p.payload.begin()))
                << "slot " << k;
            ASSERT_TRUE(std::all_of(p.payload.begin() + kFullSize, p.payload.end(),
                                    [](std::uint8_t b) { return b == kAudioFillerByte; }))
                << "slot " << k;
        }
        ASSERT_EQ(sizes, c.expected(k)) << "slot " << k;
    }
}

std::vector<std::uint32_t> Repeat(std::size_t n, std::uint32_t size) {
    return std::vector<std::uint32_t>(n, size);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AudioFaultScheduleTest,
    ::testing::Values(
        FaultCase{"BadSizeAfterOneSecond", WithFault(&AudioStreamConfig::badSizeAfterSec, 1),
                  [](int k) {
                      if (k == 125) return std::vector<std::uint32_t>{0, kAudioBadSize, 768};
                      return Repeat(1, 768);
                  }},
        FaultCase{"BadSizeAtOnce", WithFault(&AudioStreamConfig::badSizeAfterSec, 0),
                  [](int k) {
                      if (k == 0) return std::vector<std::uint32_t>{0, kAudioBadSize, 768};
                      return Repeat(1, 768);
                  }},
        FaultCase{"OversizeAfterTwoSeconds", WithFault(&AudioStreamConfig::oversizeAfterSec, 2),
                  [](int k) { return Repeat(1, k < 250 ? 768 : kAudioOversize); }},
        FaultCase{"BurstAfterOneSecond", WithFault(&AudioStreamConfig::burstAfterSec, 1),
                  [](int k) { return Repeat(k == 125 ? kAudioBurstPackets : 1, 768); }}),
    [](const auto& info) { return std::string(info.param.name); });

// =====================================================================================
// Live audio over loopback.

struct MediaPacket {
    bool magicOk = false;
    std::uint32_t code = 0;
    VideoHeader header;
    Bytes payload;
};

// Reads one media packet the way the viewer does: a video or audio payload follows only when
// its szData is 1..1048576; any other code has none.
bool ReadMediaPacket(SimViewer& v, MediaPacket* p) {
    PktHdr pkt;
    if (quenmar::NetRecvData_Video(v.slot(), pkt.data(), quenmar::kPktHdrSize) != 1) return false;
    p->magicOk =
        std::equal(quenmar::kPktMagic.begin(), quenmar::kPktMagic.end(), pkt.bytes.begin());
    p->code = pkt.idxCmd();
    p->header =
        VideoHeader::Read(pkt.data() + quenmar::kPktParamOffset, quenmar::kVideoHeaderWireSize);
    const bool media = p->code == quenmar::CMD_DATA_VIDEO || p->code == quenmar::CMD_DATA_AUDIO;
    p->payload.assign(media ? PayloadSizeRead(p->header.szData) : 0, 0);
    return p->payload.empty() ||
           quenmar::NetRecvData_Video(v.slot(), p->payload.data(), p->payload.size()) == 1;
}

// Reads media packets until `count` audio packets came (others are passed over).
std::vector<MediaPacket> ReadAudio(SimViewer& v, std::size_t count) {
    std::vector<MediaPacket> audio;
    MediaPacket p;
    while (audio.size() < count && ReadMediaPacket(v, &p)) {
        if (p.code == quenmar::CMD_DATA_AUDIO) audio.push_back(p);
    }
    return audio;
}

std::vector<Bytes> Payloads(const std::vector<MediaPacket>& packets) {
    std::vector<Bytes> out;
    for (const MediaPacket& p : packets)
        if (!p.payload.empty()) out.push_back(p.payload);
    return out;
}

bool MediaQuiet(SimViewer& v, int ms) {
    const std::shared_ptr<quenmar::Socket> socket = v.slot().Get(quenmar::SocketKind::kMedia);
    return socket && socket->WaitReady(POLLIN, ms) <= 0;
}

// Sends the audio stop and a user-list request behind it; the list's answer shows the stop
// was handled, and from then on the simulator's count of audio packets is final. Meanwhile
// reads the media connection (so that a backlog never blocks the simulator) until every audio
// packet it sent has been read. `audioRead`: audio packets read before. Returns the audio
// packets read here; `handled` tells whether the stop's handling was seen.
std::vector<MediaPacket> StopAudioAndDrain(SimViewer& v, const DvrSimulator& sim,
                                           std::uint64_t audioRead, bool* handled) {
    std::atomic<bool> confirmed{false};
    std::thread stopper([&] {
        bool ok = v.Send(quenmar::MakeRepeatPacket(quenmar::AUDIO_REQ_STOP)) &&
                  v.Send(quenmar::MakePacket(quenmar::FIND_USER_REQ));
        PktHdr answer;
        while (ok && (ok = v.ReadCommand(&answer)) && answer.idxCmd() != quenmar::FIND_USER_RES) {
        }
        confirmed = ok;
    });
    std::vector<MediaPacket> drained;
    const std::shared_ptr<quenmar::Socket> socket = v.slot().Get(quenmar::SocketKind::kMedia);
    const auto limit = Clock::now() + std::chrono::seconds(20);  // a safety net only
    while (socket && Clock::now() < limit) {
        if (confirmed && audioRead == sim.AudioPacketsSent()) break;
        if (socket->WaitReady(POLLIN, 20) <= 0) continue;
        MediaPacket p;
        if (!ReadMediaPacket(v, &p)) break;
        if (p.code != quenmar::CMD_DATA_AUDIO) continue;
        ++audioRead;
        drained.push_back(std::move(p));
    }
    stopper.join();
    *handled = confirmed && audioRead == sim.AudioPacketsSent();
    return drained;
}

class LiveAudioTest : public ::testing::Test {
  protected:
    void StartSim(SimOptions o) {
        o.logSink = [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        };
        sim_ = std::make_unique<DvrSimulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        viewer_ = std::make_unique<SimViewer>(*sim_);
        ASSERT_TRUE(viewer_->LogIn());
        ASSERT_TRUE(viewer_->ConnectMedia());
    }
    bool StartAudio() { return viewer_->Send(quenmar::MakeRepeatPacket(quenmar::AUDIO_REQ_START)); }
    bool Logged(const std::string& text) {
        std::lock_guard lock(logMutex_);
        for (const std::string& line : log_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // The log outlives the simulator, which writes to it until it has stopped.
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::unique_ptr<DvrSimulator> sim_;
    std::unique_ptr<SimViewer> viewer_;
};

TEST_F(LiveAudioTest, TonesArePacedFromStartUntilStopAndStartAgainFresh) {
    StartSim(SmallSimOptions(2));
    const Clock::time_point asked = Clock::now();
    ASSERT_TRUE(StartAudio());
    const std::vector<MediaPacket> packets = ReadAudio(*viewer_, 100);
    const Clock::duration took = Clock::now() - asked;
    ASSERT_EQ(packets.size(), 100u);
    for (const MediaPacket& p : packets) {
        EXPECT_TRUE(p.magicOk);
        EXPECT_EQ(p.header.szData, kFullSize);
        EXPECT_EQ(p.header.nFrameType, 0u);
        ASSERT_EQ(p.payload.size(), kFullSize);
    }
    // Paced, not a burst: the hundredth packet is due 99 periods after the start.
    EXPECT_GE(took, std::chrono::milliseconds(500));
    // Every channel has its tone, those beyond the two of this simulator too.
    for (int c = 0; c < 16; ++c)
        ExpectTone(Payloads(packets), c);

    bool handled = false;
    const std::vector<MediaPacket> tail = StopAudioAndDrain(*viewer_, *sim_, 100, &handled);
    ASSERT_TRUE(handled);
    for (const MediaPacket& p : tail)
        EXPECT_EQ(p.header.szData, kFullSize);
    EXPECT_TRUE(MediaQuiet(*viewer_, 300));  // a running stream sends every 8 ms
    EXPECT_TRUE(Logged("audio stop"));

    // Started again, the stream begins from the coders' reset state: the same first packet.
    ASSERT_TRUE(StartAudio());
    const std::vector<MediaPacket> again = ReadAudio(*viewer_, 2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].payload, packets[0].payload);
    EXPECT_EQ(again[1].payload, packets[1].payload);
}

TEST_F(LiveAudioTest, AudioAndVideoShareTheMediaConnectionPacketByPacket) {
    StartSim(SmallSimOptions(2));
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::LIVE_REQ_START)));
    ASSERT_TRUE(StartAudio());
    int video = 0, audio = 0;
    for (int i = 0; i < 300; ++i) {
        MediaPacket p;
        ASSERT_TRUE(ReadMediaPacket(*viewer_, &p)) << "packet " << i;
        // A byte out of step would show as a wrong magic, code or size.
        ASSERT_TRUE(p.magicOk) << "packet " << i;
        if (p.code == quenmar::CMD_DATA_VIDEO) {
            ++video;
            EXPECT_LT(p.header.nChannel, 2u);
        } else {
            ASSERT_EQ(p.code, quenmar::CMD_DATA_AUDIO) << "packet " << i;
            ASSERT_EQ(p.header.szData, kFullSize) << "packet " << i;
            ++audio;
        }
    }
    EXPECT_GT(video, 0);
    EXPECT_GT(audio, 0);
}

struct OptionCase {
    const char* name;
    bool type700;
    int blocks;
    std::uint32_t szData;
    std::uint32_t frameType;
};

class AudioOptionTest : public LiveAudioTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(AudioOptionTest, PacketsFollowTheOptions) {
    const OptionCase& c = GetParam();
    SimOptions o = SmallSimOptions(2);
    o.audioType700 = c.type700;
    o.audioBlocks = c.blocks;
    StartSim(o);
    ASSERT_TRUE(StartAudio());
    const std::vector<MediaPacket> packets = ReadAudio(*viewer_, 40);
    ASSERT_EQ(packets.size(), 40u);
    for (const MediaPacket& p : packets) {
        EXPECT_EQ(p.header.szData, c.szData);
        EXPECT_EQ(p.header.nFrameType, c.frameType);
    }
    ExpectTone(Payloads(packets), 0);
    ExpectTone(Payloads(packets), c.blocks - 1);
}

INSTANTIATE_TEST_SUITE_P(Options, AudioOptionTest,
                         ::testing::Values(OptionCase{"Type700", true, 16, 768, 700},
                                           OptionCase{"ThreeBlocks", false, 3, 144, 0},
                                           OptionCase{"OneBlockType700", true, 1, 48, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WireFaultCase {
    const char* name;
    int FaultOptions::*field;
    std::size_t readBeforeStop;
    // Checks the whole sequence of audio packets read, from the start to the stop.
    std::function<void(const std::vector<MediaPacket>&)> check;
};

class AudioWireFaultTest : public LiveAudioTest,
                           public ::testing::WithParamInterface<WireFaultCase> {};

TEST_P(AudioWireFaultTest, TheViewerReadsThemAndStaysInStep) {
    const WireFaultCase& c = GetParam();
    SimOptions o = SmallSimOptions(2);
    o.faults.*c.field = 0;  // at the audio start
    StartSim(o);
    ASSERT_TRUE(StartAudio());
    std::vector<MediaPacket> packets = ReadAudio(*viewer_, c.readBeforeStop);
    ASSERT_EQ(packets.size(), c.readBeforeStop);
    bool handled = false;
    for (MediaPacket& p : StopAudioAndDrain(*viewer_, *sim_, packets.size(), &handled))
        packets.push_back(std::move(p));
    ASSERT_TRUE(handled);
    for (const MediaPacket& p : packets)
        ASSERT_TRUE(p.magicOk);
    c.check(packets);
}

std::vector<std::uint32_t> Sizes(const std::vector<MediaPacket>& packets) {
    std::vector<std::uint32_t> sizes;
    for (const MediaPacket& p : packets)
        sizes.push_back(p.header.szData);
    return sizes;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AudioWireFaultTest,
    ::testing::Values(
        WireFaultCase{"BadSize", &FaultOptions::audioBadSizeAfterSec, 20,
                      [](const std::vector<MediaPacket>& packets) {
                          std::vector<std::uint32_t> expected = {0, kAudioBadSize};
                          expected.resize(packets.size(), kFullSize);
                          EXPECT_EQ(Sizes(packets), expected);
                          EXPECT_TRUE(packets[0].payload.empty());
                          EXPECT_TRUE(packets[1].payload.empty());
                          ExpectTone(Payloads(packets), 3);
                      }},
        WireFaultCase{"Oversize", &FaultOptions::audioOversizeAfterSec, 20,
                      [](const std::vector<MediaPacket>& packets) {
                          EXPECT_EQ(Sizes(packets), Repeat(packets.size(), kAudioOversize));
                          for (const MediaPacket& p : packets) {
                              EXPECT_TRUE(std::all_of(
                                  p.payload.begin() + kFullSize, p.payload.end(),
                                  [](std::uint8_t b) { return b == kAudioFillerByte; }));
                          }
                          ExpectTone(Payloads(packets), 15);
                      }},
        // Stopped as soon as the first packet came, it still brings the whole burst: the
        // burst goes out before the stop can be handled.
        WireFaultCase{"Burst", &FaultOptions::audioBurstAfterSec, 1,
                      [](const std::vector<MediaPacket>& packets) {
                          EXPECT_GE(packets.size(), static_cast<std::size_t>(kAudioBurstPackets));
                          EXPECT_EQ(Sizes(packets), Repeat(packets.size(), kFullSize));
                          ExpectTone(Payloads(packets), 7);
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// =====================================================================================
// Talk-back over loopback.

Bytes TalkFrame(int index, std::size_t size = quenmar::kAudioFrameBytes) {
    Bytes frame(size);
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<std::uint8_t>(index * 31 + static_cast<int>(i));
    return frame;
}

bool SendTalk(SimViewer& v, const Bytes& block, std::uint32_t announced) {
    PktHdr pkt = quenmar::MakePacket(quenmar::CMD_TALK_DATA);
    quenmar::SetU32(pkt, 12, announced);
    return v.Send(pkt) &&
           (block.empty() || quenmar::NetSendData_CMD(v.slot(), block.data(), block.size()) == 1);
}
bool SendTalk(SimViewer& v, const Bytes& block) {
    return SendTalk(v, block, static_cast<std::uint32_t>(block.size()));
}

// A keep-alive answered: everything sent before it on the command connection was handled.
bool AnswersKeepAlive(SimViewer& v) {
    PktHdr answer;
    if (!v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT))) return false;
    while (v.ReadCommand(&answer)) {
        if (answer.idxCmd() == quenmar::LIVE_ACK_LOGOUT_RES) return true;
    }
    return false;
}

class TalkTest : public LiveAudioTest {};

TEST_F(TalkTest, BlocksOfATalkAreKeptInOrderAndWrittenToTheFile) {
    quenmar::test::TempDir dir;
    struct Tapped {
        std::mutex mutex;
        std::vector<std::pair<int, Bytes>> blocks;
    };
    auto tapped = std::make_shared<Tapped>();
    SimOptions o = SmallSimOptions(2);
    o.talkOutPath = (dir / "talk.raw").string();
    o.talkTap = [tapped](int session, std::span<const std::uint8_t> block) {
        std::lock_guard lock(tapped->mutex);
        tapped->blocks.emplace_back(session, Bytes(block.begin(), block.end()));
    };
    StartSim(o);
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_START)));
    std::vector<Bytes> sent;
    std::string fileBytes;
    for (int i = 0; i < 40; ++i) {
        sent.push_back(TalkFrame(i));
        fileBytes.append(sent.back().begin(), sent.back().end());
        ASSERT_TRUE(SendTalk(*viewer_, sent.back()));
    }
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_STOP)));
    ASSERT_TRUE(AnswersKeepAlive(*viewer_));

    EXPECT_EQ(sim_->TalkBlocks(), sent);
    EXPECT_EQ(sim_->TalkStarts(), 1u);
    EXPECT_EQ(sim_->TalkStops(), 1u);
    EXPECT_EQ(sim_->StrayTalkBlocks(), 0u);
    EXPECT_EQ(quenmar::test::ReadFileBytes(dir / "talk.raw"), fileBytes);
    {
        std::lock_guard lock(tapped->mutex);
        ASSERT_EQ(tapped->blocks.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(tapped->blocks[i].second, sent[i]) << i;
    }
    EXPECT_TRUE(Logged("talk start"));
    EXPECT_TRUE(Logged("talk stop after 40 blocks"));
}

TEST_F(TalkTest, BlocksOutsideATalkAreReadLoggedAndDropped) {
    StartSim(SmallSimOptions(2));
    ASSERT_TRUE(SendTalk(*viewer_, TalkFrame(1)));
    ASSERT_TRUE(SendTalk(*viewer_, TalkFrame(2)));
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_START)));
    ASSERT_TRUE(SendTalk(*viewer_, TalkFrame(3)));
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_STOP)));
    ASSERT_TRUE(SendTalk(*viewer_, TalkFrame(4)));
    // The connection stays in step: the keep-alive behind them is read as a packet.
    ASSERT_TRUE(AnswersKeepAlive(*viewer_));

    EXPECT_EQ(sim_->TalkBlocks(), std::vector<Bytes>{TalkFrame(3)});
    EXPECT_EQ(sim_->StrayTalkBlocks(), 3u);
    EXPECT_TRUE(Logged("stray talk block of 48 bytes"));
    EXPECT_TRUE(Logged("1 more stray talk blocks dropped"));
}

struct TalkSizeCase {
    const char* name;
    std::uint32_t announced;
    // What follows the packet: nothing after a size that ends the session (the connection
    // may be gone before more could be sent).
    std::size_t sentBytes;
    bool sessionStays;
    std::size_t blocksKept;
};

class TalkSizeTest : public LiveAudioTest, public ::testing::WithParamInterface<TalkSizeCase> {};

TEST_P(TalkSizeTest, BlocksUpTo4096BytesAreTakenLargerOnesEndTheSession) {
    const TalkSizeCase& c = GetParam();
    StartSim(SmallSimOptions(2));
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_START)));
    const Bytes block = TalkFrame(9, c.sentBytes);
    ASSERT_TRUE(SendTalk(*viewer_, block, c.announced));
    if (c.sessionStays) {
        ASSERT_TRUE(AnswersKeepAlive(*viewer_));
        EXPECT_EQ(sim_->LoggedInSessions(), 1);
    } else {
        EXPECT_TRUE(quenmar::test::WaitFor([&] { return sim_->LoggedInSessions() == 0; }));
        EXPECT_FALSE(AnswersKeepAlive(*viewer_));
        EXPECT_TRUE(Logged("talk block of " + std::to_string(c.announced) +
                           " bytes (more than 4096); closing the session"));
    }
    const std::vector<Bytes> kept = sim_->TalkBlocks();
    ASSERT_EQ(kept.size(), c.blocksKept);
    if (c.blocksKept == 1) {
        EXPECT_EQ(kept[0], block);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TalkSizeTest,
                         ::testing::Values(TalkSizeCase{"Largest", 4096, 4096, true, 1},
                                           TalkSizeCase{"OneFrame", 48, 48, true, 1},
                                           TalkSizeCase{"Empty", 0, 0, true, 0},
                                           TalkSizeCase{"OneTooMany", 4097, 0, false, 0},
                                           TalkSizeCase{"Huge", 0xFFFFFFFFu, 0, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TalkTest, AnOutputFileThatCannotBeOpenedIsLoggedAndTalkGoesOn) {
    quenmar::test::TempDir dir;
    SimOptions o = SmallSimOptions(2);
    o.talkOutPath = (dir / "no-such-folder" / "talk.raw").string();
    StartSim(o);
    EXPECT_TRUE(Logged("cannot open the talk output"));
    ASSERT_TRUE(viewer_->Send(quenmar::MakeRepeatPacket(quenmar::TALK_REQ_START)));
    ASSERT_TRUE(SendTalk(*viewer_, TalkFrame(5)));
    ASSERT_TRUE(AnswersKeepAlive(*viewer_));
    EXPECT_EQ(sim_->TalkBlocks(), std::vector<Bytes>{TalkFrame(5)});
}

}  // namespace
}  // namespace dvrsim
