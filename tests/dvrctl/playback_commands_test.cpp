// playback and event against the simulator's archive: the packets the playback window sends,
// frames whose DVR times move with the transport, an event played on its own channel, an
// event that is not there, and one channel written as an elementary stream.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "dvrctl_fixture.h"
#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"
#include "net/packet.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr dvrsim::CivilDate kArchiveEnd{2008, 3, 31};

dvrsim::SimOptions ArchiveSim(dvrsim::VolMode vol = dvrsim::VolMode::kInFrame) {
    dvrsim::SimOptions o = SmallSim(4);
    o.archiveDays = 2;
    o.archiveEnd = kArchiveEnd;
    o.vol = vol;
    return o;
}

// One channel's line of a second's block.
struct Block {
    unsigned long long frames = 0;
    std::optional<std::int64_t> first;  // civil seconds
    std::optional<std::int64_t> last;
};

std::optional<std::int64_t> CivilSecond(const char* text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return {};
    return dvrsim::DaysFromCivil({y, mo, d}) * 86400 + h * 3600 + mi * 60 + s;
}

// second -> channel -> its line.
std::map<int, std::map<int, Block>> Blocks(const std::string& out) {
    std::map<int, std::map<int, Block>> blocks;
    int second = 0;
    for (const std::string& line : Lines(out)) {
        if (std::sscanf(line.c_str(), "--- %d s ---", &second) == 1) continue;
        int channel = 0;
        Block b;
        if (std::sscanf(line.c_str(), "CH%d frames %llu", &channel, &b.frames) != 2) continue;
        const std::size_t first = line.find(" first ");
        const std::size_t last = line.find(" last ");
        if (first == std::string::npos || last == std::string::npos) continue;
        b.first = CivilSecond(line.c_str() + first + 7);
        b.last = CivilSecond(line.c_str() + last + 6);
        blocks[second][channel] = b;
    }
    return blocks;
}

std::string StartText(std::int64_t civilMinute) {
    const dvrsim::CivilDate d = dvrsim::CivilFromDays(civilMinute / 1440);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", d.year, d.month, d.day,
                  static_cast<int>(civilMinute % 1440 / 60), static_cast<int>(civilMinute % 60));
    return text;
}

// Pictures an elementary stream decodes into, read call by call as a player would; -1 when a
// call fails or no stream header of that size came first.
int DecodedPictures(const std::string& stream, int width, int height) {
    quenmar::XvidDecoder decoder;
    if (!quenmar::XvidInitialize() || !decoder.Create()) return -1;
    std::vector<std::uint8_t> bytes(stream.begin(), stream.end());
    bytes.resize(bytes.size() + quenmar::kDecoderInputPadding, 0);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 3 / 2);
    int pictures = 0;
    bool sawHeader = false;
    for (std::size_t at = 0; at < stream.size();) {
        const quenmar::XvidDecodeResult r =
            decoder.Decode(bytes.data() + at, stream.size() - at, picture.data(), width, 0);
        if (r.consumed <= 0) return -1;
        // The stream header tells the size.
        if (r.type == quenmar::kXvidTypeStreamHeader) {
            if (r.width != width || r.height != height) return -1;
            sawHeader = true;
        }
        pictures += r.type > 0 ? 1 : 0;
        at += static_cast<std::size_t>(r.consumed);
    }
    return sawHeader ? pictures : -1;
}

class PlaybackCommandsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (sim_) sim_->Stop();
    }
    dvrsim::DvrSimulator& StartSim(dvrsim::SimOptions o = ArchiveSim()) {
        sim_ = std::make_unique<dvrsim::DvrSimulator>(std::move(o));
        std::string error;
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }
    // A recorded minute of the archive's last day with recordings after it.
    std::int64_t RecordedMinute() const {
        const std::int64_t noon = dvrsim::DaysFromCivil(kArchiveEnd) * 1440 - 12 * 60;
        return sim_->archive().RecordedAtOrAfter(noon).value();
    }
    // The command packets dvrctl sent once connected (the connect's own live start left
    // out), but keep-alives and the logout.
    std::vector<quenmar::PktHdr> Sent() const {
        std::vector<quenmar::PktHdr> sent;
        bool connected = false;
        for (const dvrsim::ReceivedPacket& p : sim_->Received()) {
            const std::uint32_t code = p.packet.idxCmd();
            if (!connected) {
                connected = code == quenmar::LIVE_REQ_START;
                continue;
            }
            if (code != quenmar::LIVE_ACK_LOGOUT && code != quenmar::CMD_REQ_LOGOUT)
                sent.push_back(p.packet);
        }
        return sent;
    }
    std::vector<std::string> Controls() const {
        std::vector<std::string> lines;
        for (const quenmar::PktHdr& p : Sent()) {
            if (p.idxCmd() != quenmar::PB_REQ_CONTROL) continue;
            lines.push_back(std::to_string(quenmar::GetU16BE(p, 12)) + " " +
                            std::to_string(quenmar::GetU16BE(p, 14)) + " " +
                            std::to_string(quenmar::GetU16BE(p, 16)));
        }
        return lines;
    }

    std::unique_ptr<dvrsim::DvrSimulator> sim_;
};

TEST_F(PlaybackCommandsTest, PlaysFromTheChosenMinuteWithMovingTimes) {
    auto& sim = StartSim();
    const std::int64_t minute = RecordedMinute();
    const RunResult r = RunCtl(ArgsFor(
        sim, {"playback", "--start", StartText(minute), "--seconds", "3", "--channels", "0x3"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;

    // The playback window's packets: live stop, the start with the minute, the channels.
    const std::vector<quenmar::PktHdr> sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].idxCmd(), quenmar::LIVE_REQ_STOP);
    EXPECT_EQ(sent[1].idxCmd(), quenmar::PB_ACK_LOGOUT);
    const dvrsim::CivilDate day = dvrsim::CivilFromDays(minute / 1440);
    EXPECT_EQ(quenmar::GetU32(sent[1], 16), static_cast<std::uint32_t>(day.year));
    EXPECT_EQ(quenmar::GetU32(sent[1], 24), static_cast<std::uint32_t>(day.day));
    EXPECT_EQ(quenmar::GetU32(sent[1], 28), static_cast<std::uint32_t>(minute % 1440 / 60));
    EXPECT_EQ(quenmar::GetU32(sent[1], 32), static_cast<std::uint32_t>(minute % 60));
    EXPECT_EQ(sent[2].idxCmd(), quenmar::CONTROL_CMD);

    const auto blocks = Blocks(r.out);
    ASSERT_EQ(blocks.size(), 3u) << r.out;
    for (const auto& [second, channels] : blocks)
        EXPECT_THAT(channels, ::testing::SizeIs(2)) << "CH01 and CH02 only, second " << second;
    // Recorded time from the chosen minute on, moving with the wall clock.
    const Block& b2 = blocks.at(2).at(1);
    const Block& b3 = blocks.at(3).at(1);
    ASSERT_TRUE(b2.first && b3.last) << r.out;
    EXPECT_GE(*b2.first, minute * 60);
    EXPECT_LT(*b2.first, minute * 60 + 60);
    EXPECT_GT(*b3.last, *b2.first) << r.out;
    EXPECT_GT(blocks.at(3).at(2).frames, 0u);
}

TEST_F(PlaybackCommandsTest, FastForwardRunsTheRecordingFaster) {
    auto& sim = StartSim();
    const RunResult r =
        RunCtl(ArgsFor(sim, {"playback", "--start", StartText(RecordedMinute()), "--seconds", "6",
                             "--channels", "0x1", "--do", "3:ff"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(r.out, HasSubstr("PB = 1 0 4\n"));
    EXPECT_THAT(Controls(), ElementsAre("1 0 4"));
    // Recorded time covered in two seconds at normal speed, and in two seconds of fast
    // forward (the second after the press left out): the same wall time, so a plain ratio.
    const auto blocks = Blocks(r.out);
    ASSERT_EQ(blocks.size(), 6u) << r.out;
    const Block &n0 = blocks.at(2).at(1), &n1 = blocks.at(3).at(1);
    const Block &f0 = blocks.at(5).at(1), &f1 = blocks.at(6).at(1);
    ASSERT_TRUE(n0.first && n1.last && f0.first && f1.last) << r.out;
    const std::int64_t normal = *n1.last - *n0.first;
    const std::int64_t fast = *f1.last - *f0.first;
    EXPECT_GE(fast, 2 * std::max<std::int64_t>(normal, 1)) << r.out;
}

TEST_F(PlaybackCommandsTest, PauseStopsTheFramesAndNextMovesOneFrame) {
    auto& sim = StartSim();
    const RunResult r =
        RunCtl(ArgsFor(sim, {"playback", "--start", StartText(RecordedMinute()), "--seconds", "4",
                             "--channels", "0x1", "--do", "0.3:play", "--do", "2.5:next"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(Controls(), ElementsAre("2 0 1", "1 0 1", "2 0 1"));
    EXPECT_THAT(r.out, ::testing::StartsWith("PB = 2 0 1\n"));
    EXPECT_THAT(r.out, HasSubstr("PB = 1 0 1\nPB = 2 0 1\n"));
    const auto blocks = Blocks(r.out);
    ASSERT_EQ(blocks.size(), 4u) << r.out;
    EXPECT_EQ(blocks.at(2).at(1).frames, 0u) << r.out;
    // The step's play lasts 20 ms: a frame, or two when the pause came late.
    EXPECT_GE(blocks.at(3).at(1).frames, 1u) << r.out;
    EXPECT_LE(blocks.at(3).at(1).frames, 2u) << r.out;
    EXPECT_EQ(blocks.at(4).at(1).frames, 0u) << r.out;
}

TEST_F(PlaybackCommandsTest, AfterLiveTheRemoteControlsAreNotSent) {
    auto& sim = StartSim();
    const RunResult r = RunCtl(
        ArgsFor(sim, {"playback", "--start", StartText(RecordedMinute()), "--seconds", "2", "--do",
                      "0.2:live", "--do", "0.5:ff", "--do", "0.8:reverse", "--do", "1:live"}));
    // Live view has no transport buttons; reverse play is refused by the control's own check.
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.err, "Only playback mode supported !\n");
    EXPECT_THAT(Controls(), ::testing::IsEmpty());
    int liveStarts = 0;
    for (const quenmar::PktHdr& p : Sent())
        liveStarts += p.idxCmd() == quenmar::LIVE_REQ_START ? 1 : 0;
    EXPECT_EQ(liveStarts, 1);
    EXPECT_THAT(r.out, HasSubstr("Send OnSendLiveStart!\n"));
    // Live video flows again.
    EXPECT_GT(Blocks(r.out).at(2).at(1).frames, 0u) << r.out;
}

TEST_F(PlaybackCommandsTest, EventFoundByMinutePlaysOnItsChannel) {
    auto& sim = StartSim();
    const std::int64_t lastDay = dvrsim::DaysFromCivil(kArchiveEnd);
    const dvrsim::ArchiveEvent* event = nullptr;
    for (const dvrsim::ArchiveEvent& e : sim.archive().events()) {
        if (e.startSecond / 86400 == lastDay && e.channel == 2 &&
            e.kind == dvrsim::EventKind::kMotion) {
            event = &e;
            break;
        }
    }
    ASSERT_NE(event, nullptr);
    const RunResult r = RunCtl(ArgsFor(sim, {"event", "--at", StartText(event->startSecond / 60),
                                             "--channel", "3", "--kind", "M", "--seconds", "2"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    std::vector<std::string> names;
    for (const quenmar::PktHdr& p : Sent()) {
        if (p.idxCmd() == quenmar::CMD_EVENT_START_REQ)
            names.push_back(quenmar::GetText(p, 12, 18));
    }
    // The first event of that minute, kind and channel is the one asked for.
    EXPECT_THAT(names, ElementsAre(event->Text()));
    const auto blocks = Blocks(r.out);
    ASSERT_EQ(blocks.size(), 2u) << r.out;
    ASSERT_THAT(blocks.at(2), ::testing::SizeIs(1));
    const Block& b = blocks.at(2).at(3);
    EXPECT_GT(b.frames, 0u) << r.out;
    ASSERT_TRUE(b.first.has_value());
    EXPECT_GE(*b.first, event->startSecond / 60 * 60);
}

TEST_F(PlaybackCommandsTest, EventThatIsNotListedIsRefusedHere) {
    auto& sim = StartSim();
    // 00:00 of a day before the archive: nothing there.
    const RunResult r = RunCtl(
        ArgsFor(sim, {"event", "--at", "2008-03-01 00:00", "--channel", "1", "--kind", "S"}));
    EXPECT_EQ(r.status, kExitRefused);
    EXPECT_EQ(r.err, "Cann't Find File!! Sensor\n");
    bool eventStart = false;
    for (const quenmar::PktHdr& p : Sent())
        eventStart |= p.idxCmd() == quenmar::CMD_EVENT_START_REQ;
    EXPECT_FALSE(eventStart);
}

TEST_F(PlaybackCommandsTest, EventWhoseRecordingIsMissingPausesAndFails) {
    dvrsim::SimOptions o = ArchiveSim();
    o.faults.eventMissing = true;
    auto& sim = StartSim(o);
    const RunResult r =
        RunCtl(ArgsFor(sim, {"event", "--name", "20080331100530M02", "--seconds", "5"}));
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.out, HasSubstr("Notice: Cann't Find Event Play File\nPB = 2 0 1\n"));
    EXPECT_EQ(r.err, "Cann't Find Event Play File\n");
    EXPECT_THAT(Controls(), ElementsAre("2 0 1"));
}

TEST_F(PlaybackCommandsTest, ADvrThatGoesAwayEndsPlaybackAsLost) {
    dvrsim::SimOptions o = ArchiveSim();
    o.faults.closeMidPacketAfterSec = 1;
    auto& sim = StartSim(o);
    AppSettings settings = FastSettings();
    settings.session.aliveMissLimit = 2;
    const RunResult r = RunCtl(
        ArgsFor(sim, {"playback", "--start", StartText(RecordedMinute()), "--seconds", "30"}),
        settings);
    EXPECT_EQ(r.status, kExitLost) << r.out;
    EXPECT_EQ(r.err, "Connection lost\n");
}

TEST_F(PlaybackCommandsTest, ElementaryStreamOfOneChannel) {
    for (const dvrsim::VolMode vol : {dvrsim::VolMode::kInFrame, dvrsim::VolMode::kNone}) {
        auto& sim = StartSim(ArchiveSim(vol));
        quenmar::test::TempDir dir;
        const std::string file = (dir / "ch2.m4v").string();
        const RunResult r = RunCtl(ArgsFor(sim, {"playback", "--start", StartText(RecordedMinute()),
                                                 "--seconds", "2", "--es", "2", file}));
        ASSERT_EQ(r.status, kExitOk) << r.err;
        int frames = 0;
        const std::size_t at = r.out.find("CH02: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "CH02: %d frame(s)", &frames), 1);
        const std::string bytes = quenmar::test::ReadFileBytes(file);
        ASSERT_GT(bytes.size(), quenmar::kMpeg4HeaderSize);
        // A stream header first: the DVR's own, or the one put in front of a bare picture.
        EXPECT_TRUE(quenmar::StartsWithVideoObject(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // Every frame written decodes, the first one included.
        EXPECT_EQ(DecodedPictures(bytes, 176, 144), frames);
        if (vol == dvrsim::VolMode::kNone) {
            const quenmar::Mpeg4Header header = quenmar::FillMpeg4Header(176, 144, false);
            EXPECT_EQ(bytes.substr(0, header.size()), std::string(header.begin(), header.end()));
        }
        sim_->Stop();
    }
}

}  // namespace
}  // namespace dvrctl::test
