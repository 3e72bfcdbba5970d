// The recording files the simulator offers for backup: their records, their pictures (which
// decode, channel by channel, once the fixed stream header is put in front), their audio, the
// list that announces them and the packets that carry them, faults included.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>

#include "backup_archive.h"
#include "backup_list.h"
#include "backup_transfer.h"
#include "base/byte_order.h"
#include "media/mpeg4_header.h"
#include "media/xvid_decoder.h"
#include "net/packet.h"
#include "scene.h"
#include "sim_audio.h"
#include "support/temp_dir.h"

namespace dvrsim {
namespace {

using quenmar::LoadU32LE;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kFps = 10;
constexpr int kChannels = 2;
constexpr int kLoopFrames = 20;  // shorter than a file, so the pictures go round
constexpr int kSeconds = 3;
constexpr std::int64_t kStart = 1204718400;  // 2008-03-05 12:00:00, civil

// One record of a video file: a 32-bit length, then up to 64 header bytes, then the payload.
struct Record {
    std::uint32_t length = 0;
    std::vector<std::uint8_t> header;  // 64 bytes, or fewer when the file ended
    std::vector<std::uint8_t> payload;
    std::uint32_t Word(std::size_t at) const { return LoadU32LE(header.data() + at); }
    // The channel is the low 5 bits of the word at byte 36, so it runs from 0 to 31.
    int channel() const { return static_cast<int>(Word(36) & 0x1F); }
    // Bits 22 and 23 of the first word give the frame type, and 0 means a key frame.
    bool key() const { return ((Word(0) >> 22) & 3) == 0; }
};

// Splits a file into its records; a record whose length is out of reach ends the walk (it is
// returned with what follows it).
std::vector<Record> Records(const std::vector<std::uint8_t>& file) {
    // Each length is read as it stands, and the record takes at most the bytes that remain. A
    // length of 63 gives a 63-byte header and no payload; a huge length takes the rest of the
    // file.
    std::vector<Record> out;
    std::size_t at = 0;
    while (at + 4 <= file.size()) {
        Record r;
        r.length = LoadU32LE(file.data() + at);
        at += 4;
        const std::size_t available = file.size() - at;
        const std::size_t take = std::min<std::size_t>(r.length, available);
        const std::size_t headerBytes = std::min<std::size_t>(take, 64);
        r.header.assign(file.begin() + at, file.begin() + at + headerBytes);
        r.payload.assign(file.begin() + at + headerBytes, file.begin() + at + take);
        at += take;
        out.push_back(std::move(r));
    }
    // The walk stops when fewer than 4 bytes remain, so this catches 1 to 3 trailing bytes that no
    // record holds.
    EXPECT_EQ(at, file.size());
    return out;
}

// The channel whose colour is nearest to the lower half of a picture (below the band that
// marks recorded pictures).
int NearestChannel(const std::vector<std::uint8_t>& i420) {
    // In I420 the U plane starts after the kWidth × kHeight luma bytes and V follows U. At 176x144
    // each chroma plane is 88 × 72, and rows 36 to 71 give 88 × 36 = 3168 samples.
    const int cw = kWidth / 2, ch = kHeight / 2;
    double u = 0, v = 0;
    for (int row = ch / 2; row < ch; ++row) {
        for (int col = 0; col < cw; ++col) {
            u += i420[kWidth * kHeight + row * cw + col];
            v += i420[kWidth * kHeight + cw * ch + row * cw + col];
        }
    }
    const double n = static_cast<double>(cw) * (ch - ch / 2);
    int best = -1;
    double bestDistance = 1e9;
    // The mean U and V are compared with each of the 16 channel colours, and the nearest one wins.
    for (int c = 0; c < 16; ++c) {
        const YuvColor k = ChannelColor(c);
        const double d = std::hypot(u / n - k.u, v / n - k.v);
        if (d < bestDistance) bestDistance = d, best = c;
    }
    return best;
}

class BackupArchiveTest : public ::testing::Test {
  protected:
    // Both loops are encoded once for the whole suite and shared by every test. Channel 0's key
    // frames carry the stream header and channel 1's do not.
    static void SetUpTestSuite() {
        for (int c = 0; c < kChannels; ++c) {
            EncodeParams p;
            p.width = kWidth;
            p.height = kHeight;
            p.fps = kFps;
            p.gop = 10;
            p.loopFrames = kLoopFrames;
            p.vol = c == 0 ? VolMode::kInFrame : VolMode::kNone;  // both kinds of loop
            p.playbackBand = true;
            std::string error;
            loops_.push_back(EncodeChannelLoop(c, p, &error));
            ASSERT_EQ(loops_.back().size(), static_cast<std::size_t>(kLoopFrames)) << error;
        }
    }
    static void TearDownTestSuite() { loops_.clear(); }

    // Files of kSeconds each, starting at kStart, for the two encoded channels; badRecords asks
    // for the damaged records.
    static BackupArchiveOptions Options(int files = 2, bool badRecords = false) {
        BackupArchiveOptions o;
        o.files = files;
        o.seconds = kSeconds;
        o.startSecond = kStart;
        o.channels = kChannels;
        o.fps = kFps;
        o.width = kWidth;
        o.height = kHeight;
        o.badRecords = badRecords;
        return o;
    }

    static std::vector<std::vector<EncodedFrame>> loops_;
};

std::vector<std::vector<EncodedFrame>> BackupArchiveTest::loops_;

TEST_F(BackupArchiveTest, FilesAreNamedByTheirStartAndSizedExactly) {
    const BackupArchive archive(Options(3), loops_);
    ASSERT_EQ(archive.files().size(), 3u);
    // Each name is its start time as 14 digits, then ".mpg_" and a 3-digit index; each file starts
    // 3 seconds after the one before.
    EXPECT_EQ(archive.files()[0].name, "20080305120000.mpg_001");
    EXPECT_EQ(archive.files()[1].name, "20080305120003.mpg_002");
    EXPECT_EQ(archive.files()[2].name, "20080305120006.mpg_003");
    for (std::size_t i = 0; i < 3; ++i) {
        const BackupFile& f = archive.files()[i];
        EXPECT_EQ(f.name.size(), kBackupNameChars);
        // The reader gives exactly the size the file entry announces.
        EXPECT_EQ(ReadAll(archive.OpenVideo(i)).size(), f.videoSize);
        EXPECT_EQ(ReadAll(archive.OpenAudio(i)).size(), f.audioSize);
        // Audio takes 125 blocks of 768 bytes a second.
        EXPECT_EQ(f.audioSize, static_cast<std::uint64_t>(kSeconds) * 125 * 768);
        // Find returns the index of a known name; an unknown name and an empty one are not found.
        EXPECT_EQ(archive.Find(f.name), i);
    }
    EXPECT_FALSE(archive.Find("20080305120000.mpg_004"));
    EXPECT_FALSE(archive.Find(""));
}

TEST_F(BackupArchiveTest, RecordsRunInTimeOrderChannelByChannelWithBarePictures) {
    const BackupArchive archive(Options(), loops_);
    const std::vector<Record> records = Records(ReadAll(archive.OpenVideo(1)));
    // 3 s × 10 fps × 2 channels gives 60 records.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kSeconds * kFps * kChannels));
    for (std::size_t j = 0; j < records.size(); ++j) {
        const Record& r = records[j];
        // The channels take turns: record j is channel j % 2, frame j / 2 of the file. The loop of
        // 20 frames wraps within the file and starts again at frame 0.
        const int channel = static_cast<int>(j % kChannels);
        const std::size_t frame = j / kChannels;
        const EncodedFrame& source = loops_[channel][frame % kLoopFrames];
        SCOPED_TRACE(j);
        // The length counts the 64-byte header as well as the payload.
        ASSERT_EQ(r.length, 64 + r.payload.size());
        EXPECT_EQ(r.channel(), channel);
        EXPECT_EQ(r.key(), source.key);
        EXPECT_EQ(r.Word(0) >> 22 & 3, source.key ? 0u : 1u);
        EXPECT_EQ(r.Word(0) >> 30 & 1, 0u);                         // progressive
        // The picture size in macroblocks: 176 / 16 = 11 in bits 8 and up, 144 / 16 = 9 in the low
        // bits.
        EXPECT_EQ(r.Word(4), (kWidth / 16) << 8 | (kHeight / 16));  // rate code 0
        // 3 in bits 20 and up means 3/30 s a frame, matching BackupRateDivisor(10).
        EXPECT_EQ(r.Word(16), 3u << 20);                            // 3/30 s a frame
        // The time word is kStart, plus 3 s because this is the second file, plus whole seconds
        // into the file, plus 18000.
        EXPECT_EQ(r.Word(20), kStart + kSeconds + frame / kFps + 18000);
        for (std::size_t at : {8u, 12u, 24u, 28u, 32u, 40u, 60u})
            EXPECT_EQ(r.Word(at), 0u) << at;
        // The picture alone: a stream header in front of a key frame is left out.
        const bool headed = channel == 0 && source.key;  // loop 0 carries headers
        // A channel 0 key frame loses its 30 stream-header bytes; every other payload has its
        // source frame's length.
        ASSERT_EQ(r.payload.size(), source.data.size() - (headed ? 30 : 0));
        EXPECT_EQ(r.payload[3], 0xB6);
        // Compared from the end: the payload is the tail of the source frame.
        EXPECT_TRUE(std::equal(r.payload.rbegin(), r.payload.rend(), source.data.rbegin()));
    }
    // The first record of each channel is a key frame, so each channel can be decoded from the
    // file's start.
    EXPECT_TRUE(records[0].key());
    EXPECT_TRUE(records[1].key());
}

TEST_F(BackupArchiveTest, EachChannelDecodesOnceTheStreamHeaderLeadsItsFirstKeyFrame) {
    ASSERT_TRUE(quenmar::XvidInitialize());
    const BackupArchive archive(Options(), loops_);
    const std::vector<Record> records = Records(ReadAll(archive.OpenVideo(0)));
    for (int channel = 0; channel < kChannels; ++channel) {
        // A fresh decoder for each channel, since the channels' pictures are decoded as separate
        // streams.
        quenmar::XvidDecoder decoder;
        ASSERT_TRUE(decoder.Create());
        std::vector<std::uint8_t> picture(kWidth * kHeight * 3 / 2);
        int decoded = 0;
        bool first = true;
        for (const Record& r : records) {
            if (r.channel() != channel) continue;
            std::vector<std::uint8_t> stream;
            // Only the first picture of a channel gets the header built for 176x144 in front of
            // it, and that picture must be intra.
            if (first) {
                ASSERT_TRUE(r.key());
                ASSERT_TRUE(quenmar::StartsWithIntraPicture(r.payload.data(), r.payload.size()));
                const quenmar::Mpeg4Header h = quenmar::FillMpeg4Header(kWidth, kHeight, false);
                stream.assign(h.begin(), h.end());
            }
            stream.insert(stream.end(), r.payload.begin(), r.payload.end());
            const std::size_t length = stream.size();
            // Zero padding follows the bytes, but the length passed to the decoder leaves it out.
            stream.resize(length + quenmar::kDecoderInputPadding, 0);
            std::size_t offset = 0;
            int type = 0;
            // Up to three calls a record: a call that takes only the header gives no picture (type
            // ≤ 0), and the loop goes on until a picture comes out or the bytes run out.
            for (int call = 0; call < 3 && offset < length && type <= 0; ++call) {
                const quenmar::XvidDecodeResult res = decoder.Decode(
                    stream.data() + offset, length - offset, picture.data(), kWidth, 0);
                ASSERT_GT(res.consumed, 0);
                offset += static_cast<std::size_t>(res.consumed);
                type = res.type;
            }
            // Every record of the channel must give a picture.
            ASSERT_GT(type, 0) << "picture " << decoded << " of channel " << channel;
            if (first) {
                // The first picture of each channel must be coloured nearest to its own channel,
                // not to the other.
                EXPECT_EQ(NearestChannel(picture), channel);
            }
            first = false;
            ++decoded;
        }
        // 30 pictures a channel: 3 seconds at 10 fps.
        EXPECT_EQ(decoded, kSeconds * kFps);
    }
}

TEST_F(BackupArchiveTest, AudioIsTheLiveAudiosBlocksOnePer8ms) {
    const BackupArchive archive(Options(), loops_);
    const std::vector<std::uint8_t> audio = ReadAll(archive.OpenAudio(1));
    ASSERT_EQ(audio.size(), 3 * kBackupAudioSecondBytes);
    // The first two seconds are the live audio's first 250 packets, block for block.
    AudioStream live{AudioStreamConfig{}};
    const auto t0 = AudioStream::Clock::now();
    live.Start(t0);
    for (int k = 0; k < 2 * kBackupAudioBlocksPerSecond; ++k) {
        // Each due time k packet periods after the start gives exactly one packet, whose bytes
        // after the packet header are the file's block k.
        const auto packets = live.TakeDue(t0 + k * kAudioPacketPeriod);
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(packets[0].size(), quenmar::kPktHdrSize + kBackupAudioBlockBytes);
        ASSERT_TRUE(std::equal(packets[0].begin() + quenmar::kPktHdrSize, packets[0].end(),
                               audio.begin() + k * kBackupAudioBlockBytes))
            << "block " << k;
    }
    // Later seconds repeat the second one.
    EXPECT_TRUE(std::equal(audio.begin() + 2 * kBackupAudioSecondBytes, audio.end(),
                           audio.begin() + kBackupAudioSecondBytes));
    // Read in odd pieces, the bytes are the same.
    BackupAudioReader reader = archive.OpenAudio(1);
    std::vector<std::uint8_t> pieces;
    std::vector<std::uint8_t> buffer(1000);
    // Reads take 1 + pieces.size() % 997 bytes, anything from 1 to 997, all within the 1000-byte
    // buffer; a read of 0 ends the loop.
    for (std::size_t n; (n = reader.Read(std::span(buffer).first(1 + pieces.size() % 997))) > 0;)
        pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + n);
    EXPECT_EQ(pieces, audio);
}

TEST_F(BackupArchiveTest, VideoReadInOddPiecesIsTheSameBytes) {
    const BackupArchive archive(Options(2, true), loops_);
    for (std::size_t file = 0; file < 2; ++file) {
        const std::vector<std::uint8_t> whole = ReadAll(archive.OpenVideo(file));
        BackupVideoReader reader = archive.OpenVideo(file);
        std::vector<std::uint8_t> pieces;
        std::vector<std::uint8_t> buffer(700);
        std::size_t step = 1;
        for (std::size_t n; (n = reader.Read(std::span(buffer).first(step))) > 0;) {
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + n);
            // The step cycles through 1, 8, 57 and 400 bytes, so reads keep crossing record
            // boundaries at different places.
            step = step * 7 % 700 + 1;
        }
        EXPECT_EQ(pieces, whole);
        // After the last read the position equals the size.
        EXPECT_EQ(reader.position(), reader.size());
    }
}

TEST_F(BackupArchiveTest, TheSecondFileCarriesTheDamagedRecords) {
    const BackupArchive good(Options(), loops_);
    const BackupArchive bad(Options(2, true), loops_);
    // The damaged records go only into the second file, so the first matches the good archive byte
    // for byte.
    EXPECT_EQ(ReadAll(bad.OpenVideo(0)), ReadAll(good.OpenVideo(0)));
    EXPECT_FALSE(bad.files()[0].badRecords);
    ASSERT_TRUE(bad.files()[1].badRecords);
    const std::vector<std::uint8_t> bytes = ReadAll(bad.OpenVideo(1));
    ASSERT_EQ(bytes.size(), bad.files()[1].videoSize);

    const std::vector<Record> records = Records(bytes);
    const std::size_t regular = kSeconds * kFps * kChannels;
    // Three records more than a regular file.
    ASSERT_EQ(records.size(), regular + 3);
    // 30 / 3 × 2 = 20: the extra record comes after the first 10 frames of both channels.
    const std::size_t third = kSeconds * kFps / 3 * kChannels;
    // Channel 31, a whole record, after the first third.
    EXPECT_EQ(records[third].channel(), 31);
    EXPECT_EQ(records[third].length, 64 + records[third].payload.size());
    // Length 63 after the second third (the channel-31 record came before it).
    const std::size_t twoThirds = 2 * kSeconds * kFps / 3 * kChannels + 1;
    EXPECT_EQ(records[twoThirds].length, kBadRecordShortLength);
    EXPECT_EQ(records[twoThirds].header.size(), 63u);
    // The end: a length no file holds, a header and 16 bytes.
    EXPECT_EQ(records.back().length, kBadRecordHugeLength);
    EXPECT_EQ(records.back().header.size(), 64u);
    EXPECT_EQ(records.back().payload.size(), 16u);
    // Everything else is the good file's records.
    std::vector<Record> rest = records;
    // The erasures go from the back, so each index still points at the record it was computed for.
    rest.erase(rest.end() - 1);
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(twoThirds));
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(third));
    const std::vector<Record> goodRecords = Records(ReadAll(good.OpenVideo(1)));
    ASSERT_EQ(rest.size(), goodRecords.size());
    for (std::size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i].payload, goodRecords[i].payload) << i;

    // With one file, that file carries them.
    const BackupArchive single(Options(1, true), loops_);
    EXPECT_TRUE(single.files()[0].badRecords);
}

TEST_F(BackupArchiveTest, DumpWritesTheReferenceBytes) {
    const BackupArchive archive(Options(2, true), loops_);
    quenmar::test::TempDir tmp;
    const auto dir = tmp / "dump" / "nested";
    std::string error;
    // The nested directory does not exist yet, so the dump must create it.
    ASSERT_TRUE(DumpBackupArchive(archive, dir, &error)) << error;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 4u);  // nothing left under a temporary name
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& name = archive.files()[i].name;
        const std::string video = quenmar::test::ReadFileBytes(dir / name);
        const std::string audio = quenmar::test::ReadFileBytes(dir / (name + ".audio"));
        const auto wantVideo = ReadAll(archive.OpenVideo(i));
        const auto wantAudio = ReadAll(archive.OpenAudio(i));
        EXPECT_EQ(video, std::string(wantVideo.begin(), wantVideo.end())) << name;
        EXPECT_EQ(audio, std::string(wantAudio.begin(), wantAudio.end())) << name;
    }
    // A directory that cannot be made is an error, not a crash.
    quenmar::test::WriteFileBytes(tmp / "file", "x");
    EXPECT_FALSE(DumpBackupArchive(archive, tmp / "file" / "sub", &error));
    EXPECT_FALSE(error.empty());
}

// The cases match 30 / fps rounded down and never below 1: 25 gives 1, and 60 gives 1 rather than
// 0.
TEST(BackupRateDivisorTest, FramesLastWholeThirtiethsOfASecond) {
    const std::map<int, std::uint32_t> cases = {{30, 1}, {15, 2}, {10, 3}, {6, 5},
                                                {5, 6},  {1, 30}, {60, 1}, {25, 1}};
    for (const auto& [fps, b] : cases)
        EXPECT_EQ(BackupRateDivisor(fps), b) << fps;
}

// --- the list ---

struct ParsedPage {
    std::uint32_t sentSoFar, total, count;
    std::vector<BackupEntryBytes> entries;
};

// Drains the answer chunk by chunk. Words at 12, 16 and 28 of each packet are taken as entries
// sent so far, total and count, and the entries follow the packet header.
std::vector<ParsedPage> Pages(ListAnswer answer) {
    std::vector<ParsedPage> pages;
    while (auto chunk = answer.Next()) {
        const std::vector<std::uint8_t>& b = chunk->bytes;
        EXPECT_GE(b.size(), quenmar::kPktHdrSize);
        EXPECT_EQ(LoadU32LE(b.data() + 8), quenmar::BACK_LIST_RES);
        ParsedPage p{
            LoadU32LE(b.data() + 12), LoadU32LE(b.data() + 16), LoadU32LE(b.data() + 28), {}};
        // The packet is exactly its header and `count` entries, with no partial entry.
        EXPECT_EQ(b.size(), quenmar::kPktHdrSize + p.count * kBackupEntryBytes);
        for (std::size_t at = quenmar::kPktHdrSize; at + kBackupEntryBytes <= b.size();
             at += kBackupEntryBytes) {
            BackupEntryBytes e;
            std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), kBackupEntryBytes, e.begin());
            p.entries.push_back(e);
        }
        pages.push_back(std::move(p));
    }
    return pages;
}

TEST(BackupListTest, PagesCountEntriesSoFarAndNeverEndOnALoneEntry) {
    struct Case {
        int entries, page;
        std::vector<std::uint32_t> counts;
    };
    // 11 entries at 10 a page go out as 9 and 2, not 10 and 1, and 5 at 2 a page as 2, 1 and 2, so
    // the last page never holds a single entry.
    const std::vector<Case> cases = {
        {3, 10, {3}},      {10, 10, {10}}, {11, 10, {9, 2}},     {20, 10, {10, 10}},
        {5, 2, {2, 1, 2}}, {1, 1, {1}},    {161, 200, {159, 2}},
    };
    for (const Case& c : cases) {
        std::vector<BackupEntryBytes> entries;
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(
                MakeBackupEntry("f" + std::to_string(i), static_cast<std::uint32_t>(i)));
        const std::vector<ParsedPage> pages = Pages(BackupListAnswer(entries, {c.page, 0, false}));
        ASSERT_EQ(pages.size(), c.counts.size()) << c.entries << "/" << c.page;
        std::uint32_t sent = 0;
        std::vector<BackupEntryBytes> all;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            sent += c.counts[i];
            EXPECT_EQ(pages[i].count, c.counts[i]);
            EXPECT_EQ(pages[i].sentSoFar, sent);
            EXPECT_EQ(pages[i].total, static_cast<std::uint32_t>(c.entries));
            // The viewer's completion test holds on the last page only.
            EXPECT_EQ(pages[i].sentSoFar >= pages[i].total - 1, i + 1 == pages.size());
            all.insert(all.end(), pages[i].entries.begin(), pages[i].entries.end());
        }
        // Joined together, the pages carry every entry once and in order.
        EXPECT_EQ(all, entries);
    }
    // With the third option set, the single page reports a total of 0 while it still carries all
    // four entries.
    const std::vector<ParsedPage> zero = Pages(
        BackupListAnswer(std::vector<BackupEntryBytes>(4, MakeBackupEntry("x", 1)), {10, 0, true}));
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].total, 0u);
    EXPECT_EQ(zero[0].count, 4u);
}

TEST_F(BackupArchiveTest, ListEntriesNameEveryFileWithItsSizeAndTheHostileOnes) {
    const BackupArchive archive(Options(2), loops_);
    // The name is the bytes up to the first NUL within the 24-byte name field; the size is the
    // word at byte 24.
    auto name = [](const BackupEntryBytes& e) {
        const auto end = std::find(e.begin(), e.begin() + 24, 0);
        return std::string(e.begin(), end);
    };
    auto size = [](const BackupEntryBytes& e) { return LoadU32LE(e.data() + 24); };

    const auto plain = BackupListEntries(archive, {});
    ASSERT_EQ(plain.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(name(plain[i]), archive.files()[i].name);
        // Names are 22 characters, so byte 22 is the NUL that ends them.
        EXPECT_EQ(plain[i][22], 0);  // NUL-padded
        EXPECT_EQ(size(plain[i]), archive.files()[i].videoSize);
    }

    BackupFaults faults;
    // Every name fault at once.
    faults.hostileNames = *ParseBackupNameFaults("all");
    const auto hostile = BackupListEntries(archive, faults);
    std::vector<std::string> names;
    for (const auto& e : hostile)
        names.push_back(name(e));
    const std::string first = archive.files()[0].name, second = archive.files()[1].name;
    // The real first file, then the hostile names: a relative climb, an absolute path, a short
    // name, a name filling all 24 bytes, an empty name and 22 spaces; then the real second file
    // and a duplicate of the first.
    const std::vector<std::string> want = {first,
                                           "../../../tmp/e.mpg_001",
                                           "/tmp/evil0000.mpg_001",
                                           "a.mpg",
                                           first + "99",
                                           "",
                                           std::string(22, ' '),
                                           second,
                                           first};
    EXPECT_EQ(names, want);
    // The 24-byte name leaves no NUL in the name field.
    EXPECT_EQ(std::find(hostile[4].begin(), hostile[4].begin() + 24, 0), hostile[4].begin() + 24);
    EXPECT_EQ(size(hostile[1]), kHostileEntrySize);
    EXPECT_EQ(hostile.back(), hostile.front());

    // size0 sets every entry's size to 0.
    faults.size0 = true;
    for (const auto& e : BackupListEntries(archive, faults))
        EXPECT_EQ(size(e), 0u);
}

TEST(BackupNameFaultsTest, WordsAreParsed) {
    EXPECT_EQ(ParseBackupNameFaults("traversal"), kNameTraversal);
    EXPECT_EQ(ParseBackupNameFaults("short,dup"), kNameShort | kNameDup);
    EXPECT_EQ(ParseBackupNameFaults("nonul,blank"), kNameNoNul | kNameBlank);
    // The empty string, unknown words, empty items between commas and upper case are all refused.
    for (const char* bad : {"", "evil", "short,", ",dup", "short,,dup", "ALL"})
        EXPECT_FALSE(ParseBackupNameFaults(bad)) << bad;
}

// --- the transfer ---

struct Packet {
    // The header words at bytes 8, 12, 16 and 20: code, two words named by their offsets, and the
    // announced length.
    std::uint32_t code = 0, word12 = 0, word16 = 0, length = 0;
    std::vector<std::uint8_t> payload;
};

struct Received {
    std::vector<Packet> packets;
    std::vector<std::uint8_t> video, audio;
    BackupAfter after = BackupAfter::kContinue;
    int steps = 0;
};

// Runs a transfer to its last step, splitting what it sends into packets.
Received RunToEnd(BackupTransfer& t, int maxSteps = 100000) {
    Received r;
    std::vector<std::uint8_t> wire;
    for (; r.steps < maxSteps; ++r.steps) {
        const BackupStep step = t.Next();
        wire.insert(wire.end(), step.bytes.begin(), step.bytes.end());
        r.after = step.after;
        if (step.after != BackupAfter::kContinue) break;
    }
    std::size_t at = 0;
    while (at + quenmar::kPktHdrSize <= wire.size()) {
        Packet p;
        p.code = LoadU32LE(wire.data() + at + 8);
        p.word12 = LoadU32LE(wire.data() + at + 12);
        p.word16 = LoadU32LE(wire.data() + at + 16);
        p.length = LoadU32LE(wire.data() + at + 20);
        at += quenmar::kPktHdrSize;
        if (p.code != quenmar::CMD_DATA_BACKUP_END) {
            const std::size_t n = std::min<std::size_t>(p.length, wire.size() - at);
            p.payload.assign(wire.begin() + at, wire.begin() + at + n);
            at += n;
            // Any data packet that is not video counts as audio.
            auto& into = p.code == quenmar::CMD_DATA_BACKUP_VIDEO ? r.video : r.audio;
            if (p.code == quenmar::CMD_DATA_BACKUP_AUDIO) {
                // An audio packet's word at 12 is the number of audio bytes sent before it, that
                // is its offset.
                EXPECT_EQ(p.word12, r.audio.size());
            }
            into.insert(into.end(), p.payload.begin(), p.payload.end());
        }
        r.packets.push_back(std::move(p));
    }
    EXPECT_EQ(at, wire.size());
    return r;
}

std::size_t Count(const Received& r, std::uint32_t code) {
    return std::count_if(r.packets.begin(), r.packets.end(),
                         [&](const Packet& p) { return p.code == code; });
}

TEST_F(BackupArchiveTest, ATransferSendsTheFilesBytesInChunksWithTheAudioKeptAlong) {
    const BackupArchive archive(Options(), loops_);
    const auto video = ReadAll(archive.OpenVideo(1));
    const auto audio = ReadAll(archive.OpenAudio(1));
    BackupTransferOptions options;
    options.chunkBytes = 4096;
    BackupTransfer t(archive, 1, options);
    const Received r = RunToEnd(t);
    EXPECT_EQ(r.after, BackupAfter::kDone);
    EXPECT_TRUE(t.over());
    EXPECT_EQ(r.video, video);
    EXPECT_EQ(r.audio, audio);
    ASSERT_FALSE(r.packets.empty());
    EXPECT_EQ(r.packets.front().code, quenmar::CMD_DATA_BACKUP_VIDEO);
    EXPECT_EQ(r.packets.back().code, quenmar::CMD_DATA_BACKUP_END);
    EXPECT_EQ(Count(r, quenmar::CMD_DATA_BACKUP_END), 1u);
    std::uint64_t videoSoFar = 0, audioSoFar = 0;
    for (const Packet& p : r.packets) {
        if (p.code == quenmar::CMD_DATA_BACKUP_END) continue;
        EXPECT_EQ(p.word16, 0u);
        EXPECT_EQ(p.length, p.payload.size());
        EXPECT_LE(p.length, 4096u);
        if (p.code == quenmar::CMD_DATA_BACKUP_VIDEO) {
            // A video packet's word at 12 is the size of the whole video file.
            EXPECT_EQ(p.word12, video.size());
            // Before each video chunk the audio is no further along than the video.
            EXPECT_LE(audioSoFar * video.size(), videoSoFar * audio.size() + 4096 * video.size());
            videoSoFar += p.length;
        } else {
            audioSoFar += p.length;
            EXPECT_LE(audioSoFar * video.size(), videoSoFar * audio.size() + 4096 * video.size());
        }
    }
    // Once the transfer is over, CutShort has nothing left to end.
    EXPECT_EQ(t.CutShort(), std::nullopt);  // over: nothing to cut
}

TEST_F(BackupArchiveTest, AMissingNameGetsTheEndAlone) {
    // A transfer for a name the archive does not have.
    BackupTransfer t = BackupTransfer::Missing();
    const Received r = RunToEnd(t);
    ASSERT_EQ(r.packets.size(), 1u);
    EXPECT_EQ(r.packets[0].code, quenmar::CMD_DATA_BACKUP_END);
    EXPECT_EQ(r.after, BackupAfter::kDone);
}

TEST_F(BackupArchiveTest, AReplacedTransferGetsItsEndAfterItsLastWholeChunk) {
    const BackupArchive archive(Options(), loops_);
    BackupTransferOptions options;
    options.chunkBytes = 1000;
    BackupTransfer t(archive, 0, options);
    t.Next();
    t.Next();
    // Two Next calls send two whole chunks of 1000 bytes.
    EXPECT_EQ(t.videoSent(), 2000u);
    const auto end = t.CutShort();
    ASSERT_TRUE(end);
    // Cutting short gives the end packet; after that the transfer is over and Next gives no bytes.
    EXPECT_EQ(*end, BackupEndPacket());
    EXPECT_TRUE(t.over());
    EXPECT_TRUE(t.Next().bytes.empty());
}

struct FaultCase {
    const char* name;
    BackupFaults faults;
    std::uint64_t videoBytes;  // video bytes that go out (~0: the whole file)
    bool end;                  // an end notice closes them
    BackupAfter after;
};

TEST_F(BackupArchiveTest, FaultsActAfterExactlyTheirByteCount) {
    const BackupArchive archive(Options(), loops_);
    const auto video = ReadAll(archive.OpenVideo(0));
    const std::uint64_t all = video.size();
    // Builds a fault set with the one field the lambda sets.
    auto f = [](auto set) {
        BackupFaults faults;
        set(faults);
        return faults;
    };
    // Counts are byte-exact: 5001 is not a multiple of the 4096-byte chunk. Limits past the file's
    // end let the whole file go out first. The short chunk case sends one full chunk and then half
    // of one.
    const std::vector<FaultCase> cases = {
        {"stall", f([](BackupFaults& x) { x.stallAfterBytes = 5000; }), 5000, false,
         BackupAfter::kStall},
        {"stall at 0", f([](BackupFaults& x) { x.stallAfterBytes = 0; }), 0, false,
         BackupAfter::kStall},
        {"stall past the end", f([](BackupFaults& x) { x.stallAfterBytes = 1 << 30; }), all, false,
         BackupAfter::kStall},
        {"early end", f([](BackupFaults& x) { x.earlyEndAfterBytes = 5000; }), 5000, true,
         BackupAfter::kDone},
        {"early end past the end", f([](BackupFaults& x) { x.earlyEndAfterBytes = 1 << 30; }), all,
         true, BackupAfter::kDone},
        {"close", f([](BackupFaults& x) { x.closeAfterBytes = 5001; }), 5001, false,
         BackupAfter::kCloseSession},
        {"short chunk", f([](BackupFaults& x) { x.shortChunk = true; }), 4096 + 2048, false,
         BackupAfter::kCloseMedia},
        {"big chunk", f([](BackupFaults& x) { x.bigChunk = true; }), all, true, BackupAfter::kDone},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        BackupTransferOptions options;
        options.chunkBytes = 4096;
        options.faults = c.faults;
        BackupTransfer t(archive, 0, options);
        const Received r = RunToEnd(t);
        EXPECT_EQ(r.after, c.after);
        ASSERT_EQ(r.video.size(), c.videoBytes);
        EXPECT_TRUE(std::equal(r.video.begin(), r.video.end(), video.begin()));
        EXPECT_EQ(Count(r, quenmar::CMD_DATA_BACKUP_END), c.end ? 1u : 0u);
        // A stall lasts: later calls stall again and the transfer can never be cut short.
        if (c.after == BackupAfter::kStall) {
            EXPECT_TRUE(t.stalled());
            EXPECT_EQ(t.Next().after, BackupAfter::kStall);
            EXPECT_EQ(t.CutShort(), std::nullopt);  // a stalled transfer never ends
        }
    }
}

TEST_F(BackupArchiveTest, TheShortChunkAnnouncesTwiceWhatItCarries) {
    const BackupArchive archive(Options(), loops_);
    BackupTransferOptions options;
    options.chunkBytes = 4096;
    options.faults.shortChunk = true;
    BackupTransfer t(archive, 0, options);
    const Received r = RunToEnd(t);
    const Packet& last = r.packets.back();
    EXPECT_EQ(last.code, quenmar::CMD_DATA_BACKUP_VIDEO);
    // The last chunk announces 4096 bytes but carries 2048, and the transfer then closes the media
    // connection.
    EXPECT_EQ(last.length, 4096u);
    EXPECT_EQ(last.payload.size(), 2048u);
    EXPECT_EQ(Count(r, quenmar::CMD_DATA_BACKUP_VIDEO), 2u);

    // A file of one chunk: its only chunk is the short one.
    options.chunkBytes = 1 << 20;
    BackupTransfer one(archive, 0, options);
    const Received r1 = RunToEnd(one);
    ASSERT_EQ(r1.packets.size(), 1u);
    EXPECT_EQ(r1.packets[0].length, archive.files()[0].videoSize);
    EXPECT_EQ(r1.packets[0].payload.size(), archive.files()[0].videoSize / 2);
}

TEST(BackupBigChunkTest, TheFirstChunkIsThreeMebibytesOfTheTrueBytes) {
    // Large made-up pictures: the archive takes any loop whose first picture is a key frame.
    std::vector<std::vector<EncodedFrame>> loops(2);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 10; ++i) {
            EncodedFrame f;
            f.key = i == 0;
            f.data.assign(100000 + 17 * i, static_cast<std::uint8_t>(c * 16 + i));
            f.data[0] = f.data[1] = 0;
            f.data[2] = 1;
            f.data[3] = 0xB6;
            loops[c].push_back(std::move(f));
        }
    }
    BackupArchiveOptions o;
    o.files = 1;
    o.seconds = 2;
    o.channels = 2;
    o.fps = 10;
    const BackupArchive archive(o, loops);
    const auto video = ReadAll(archive.OpenVideo(0));
    // The file must be larger than the big chunk, so that bytes remain after it.
    ASSERT_GT(video.size(), kBackupBigChunkBytes);
    BackupTransferOptions options;
    options.faults.bigChunk = true;
    BackupTransfer t(archive, 0, options);
    const Received r = RunToEnd(t);
    ASSERT_FALSE(r.packets.empty());
    EXPECT_EQ(r.packets[0].length, kBackupBigChunkBytes);
    EXPECT_EQ(r.packets[0].word12, video.size());
    EXPECT_EQ(r.video, video);
    EXPECT_EQ(r.audio, ReadAll(archive.OpenAudio(0)));
    // One big chunk, then the rest in chunks of 65536 bytes, rounded up.
    EXPECT_EQ(Count(r, quenmar::CMD_DATA_BACKUP_VIDEO),
              1 + (video.size() - kBackupBigChunkBytes + 65535) / 65536);
}

TEST_F(BackupArchiveTest, UnsolicitedPacketsAreAChunkOfEachKindAndAnEnd) {
    const BackupArchive archive(Options(), loops_);
    // 1000 bytes of each kind: a video chunk, an audio chunk and an end packet, so three headers
    // and 2000 payload bytes.
    const std::vector<std::uint8_t> bytes = UnsolicitedBackupPackets(archive, 1000);
    const auto video = ReadAll(archive.OpenVideo(0));
    const auto audio = ReadAll(archive.OpenAudio(0));
    ASSERT_EQ(bytes.size(), 3 * quenmar::kPktHdrSize + 2000);
    EXPECT_EQ(LoadU32LE(bytes.data() + 8), quenmar::CMD_DATA_BACKUP_VIDEO);
    EXPECT_EQ(LoadU32LE(bytes.data() + 12), video.size());
    // The fixed offsets take a 76-byte packet header: video payload at 76, the audio header at
    // 1076, its payload at 1152 and the end at 2152.
    EXPECT_TRUE(std::equal(video.begin(), video.begin() + 1000, bytes.begin() + 76));
    EXPECT_EQ(LoadU32LE(bytes.data() + 1076 + 8), quenmar::CMD_DATA_BACKUP_AUDIO);
    // The audio chunk starts at offset 0 of the audio file.
    EXPECT_EQ(LoadU32LE(bytes.data() + 1076 + 12), 0u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.begin() + 1000, bytes.begin() + 1152));
    EXPECT_EQ(LoadU32LE(bytes.data() + 2152 + 8), quenmar::CMD_DATA_BACKUP_END);
}

}  // namespace
}  // namespace dvrsim
