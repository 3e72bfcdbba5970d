// dvrctl record --raw against the simulator: each channel's pair holds the frames exactly as
// the simulator sent them (70-byte entries: the frame record and the frame's offset in the
// data file), and a second recording into the same folder keeps the first pair.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "dvrctl_fixture.h"
#include "media/video_header.h"
#include "record/raw_recorder.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using quenmar::VideoHeader;
using quenmar::test::ReadFileBytes;
using quenmar::test::TempDir;

struct SentFrame {
    VideoHeader header;
    std::string payload;
};

// What the simulator sent, per session and channel, in order.
class SentFrames {
  public:
    void Add(int session, const VideoHeader& h, std::span<const std::uint8_t> payload) {
        std::lock_guard lock(mutex_);
        frames_[session][h.nChannel].push_back({h, std::string(payload.begin(), payload.end())});
    }
    std::vector<SentFrame> Of(int session, std::uint32_t channel) const {
        std::lock_guard lock(mutex_);
        const auto s = frames_.find(session);
        if (s == frames_.end()) return {};
        const auto c = s->second.find(channel);
        return c == s->second.end() ? std::vector<SentFrame>{} : c->second;
    }
    int FirstSession() const {
        std::lock_guard lock(mutex_);
        return frames_.empty() ? -1 : frames_.begin()->first;
    }

  private:
    mutable std::mutex mutex_;
    std::map<int, std::map<std::uint32_t, std::vector<SentFrame>>> frames_;
};

// One "CHnn frames=F HDRPATH RAWPATH" line.
struct RawPair {
    int channel = 0;  // 1..16
    std::uint32_t frames = 0;
    std::string headerPath;
    std::string dataPath;
};

std::vector<RawPair> RawPairs(const std::string& out) {
    std::vector<RawPair> pairs;
    for (const std::string& text : Lines(out)) {
        RawPair p;
        unsigned frames = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "CH%d frames=%u %n", &p.channel, &frames, &used) != 2 ||
            used == 0) {
            continue;
        }
        p.frames = frames;
        std::istringstream paths(text.substr(static_cast<std::size_t>(used)));
        if (paths >> p.headerPath >> p.dataPath) pairs.push_back(p);
    }
    return pairs;
}

// "RecHdrNN.dat" / "RecRawNN.dat" for a pair kept as "RecHdrNN_YYYYmmdd_HHMMSS.dat"; empty
// for other names.
std::string NameBeforeKept(const std::string& name) {
    const bool kept = name.size() == 28 &&
                      (name.starts_with("RecHdr") || name.starts_with("RecRaw")) &&
                      DigitsAt(name, 6, 2) && name[8] == '_' && DigitsAt(name, 9, 8) &&
                      name[17] == '_' && DigitsAt(name, 18, 6) && name.ends_with(".dat");
    return kept ? name.substr(0, 8) + ".dat" : std::string();
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The pair read back: every entry's record and its frame's bytes, checking that the entries
// are whole, that each offset is where the frames before it end, and that the data file ends
// with the last frame.
std::vector<SentFrame> ReadPair(const std::string& headerPath, const std::string& dataPath) {
    const std::string entries = ReadFileBytes(headerPath);
    const std::string data = ReadFileBytes(dataPath);
    EXPECT_EQ(entries.size() % quenmar::kRawIndexEntrySize, 0u) << headerPath;
    std::vector<SentFrame> frames;
    std::uint64_t offset = 0;
    for (std::size_t at = 0; at + quenmar::kRawIndexEntrySize <= entries.size();
         at += quenmar::kRawIndexEntrySize) {
        const auto* entry = reinterpret_cast<const std::uint8_t*>(entries.data() + at);
        const VideoHeader h = VideoHeader::Read(entry, quenmar::kVideoHeaderSize);
        EXPECT_EQ(U32At(entries, at + quenmar::kVideoHeaderSize), offset)
            << "entry " << frames.size();
        if (offset + h.szData > data.size()) {
            ADD_FAILURE() << "frame " << frames.size() << " runs past the data file";
            break;
        }
        frames.push_back({h, data.substr(offset, h.szData)});
        offset += h.szData;
    }
    EXPECT_EQ(offset, data.size()) << dataPath;
    return frames;
}

TEST(RecordRawTest, EachPairHoldsTheFramesAsSentAndASecondRecordingKeepsTheFirst) {
    auto sent = std::make_shared<SentFrames>();
    dvrsim::SimOptions o = quenmar::test::SmallSimOptions(2);
    o.frameTap = [sent](int session, const VideoHeader& h, std::span<const std::uint8_t> p) {
        sent->Add(session, h, p);
    };
    dvrsim::DvrSimulator sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    TempDir dir;
    const std::vector<std::string> command = {"record",    "--raw", "--dir", dir.path().string(),
                                              "--seconds", "2"};

    const RunResult first = RunCtl(ArgsFor(sim, command), RecordSettings());
    ASSERT_EQ(first.status, kExitOk) << first.err;
    const std::vector<RawPair> pairs = RawPairs(first.out);
    ASSERT_EQ(pairs.size(), 2u) << first.out;
    std::map<std::string, std::string> firstBytes;  // file name -> contents
    std::map<int, std::vector<SentFrame>> recorded;
    for (const RawPair& p : pairs) {
        char name[32];
        std::snprintf(name, sizeof name, "RecHdr%02d.dat", p.channel - 1);
        EXPECT_EQ(p.headerPath, (dir / name).string());
        std::snprintf(name, sizeof name, "RecRaw%02d.dat", p.channel - 1);
        EXPECT_EQ(p.dataPath, (dir / name).string());
        recorded[p.channel] = ReadPair(p.headerPath, p.dataPath);
        EXPECT_EQ(recorded[p.channel].size(), p.frames);
        firstBytes[fs::path(p.headerPath).filename()] = ReadFileBytes(p.headerPath);
        firstBytes[fs::path(p.dataPath).filename()] = ReadFileBytes(p.dataPath);
    }

    const RunResult second = RunCtl(ArgsFor(sim, command), RecordSettings());
    ASSERT_EQ(second.status, kExitOk) << second.err;
    EXPECT_EQ(RawPairs(second.out).size(), 2u) << second.out;
    sim.Stop();  // every frame sent is in the tap now

    // The first recording: from a key frame on, the frames the simulator sent that
    // session, one after the other, record and bytes alike.
    const int session = sent->FirstSession();
    for (const auto& [channel, frames] : recorded) {
        SCOPED_TRACE("CH" + std::to_string(channel));
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().header.nFrameType, 0u);
        const std::vector<SentFrame> tapped =
            sent->Of(session, static_cast<std::uint32_t>(channel - 1));
        auto at = std::find_if(tapped.begin(), tapped.end(), [&](const SentFrame& s) {
            return s.header == frames.front().header && s.payload == frames.front().payload;
        });
        ASSERT_NE(at, tapped.end()) << "the first frame was never sent";
        ASSERT_GE(static_cast<std::size_t>(tapped.end() - at), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i, ++at) {
            EXPECT_EQ(frames[i].header, at->header) << "frame " << i;
            EXPECT_EQ(frames[i].payload, at->payload) << "frame " << i;
        }
    }

    // The second recording moved the first pairs aside under their date, untouched.
    std::map<std::string, std::string> keptBytes;  // the name it had -> contents
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string before = NameBeforeKept(entry.path().filename().string());
        if (!before.empty()) keptBytes[before] = ReadFileBytes(entry.path());
    }
    EXPECT_EQ(keptBytes, firstBytes);
}

}  // namespace
}  // namespace dvrctl::test
