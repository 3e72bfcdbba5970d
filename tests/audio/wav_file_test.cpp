/*
 * Tests the wave writer and reader, each against the other and against fixed bytes. The writer
 * streams 16-bit PCM frames into a ".part" file, fills in the header sizes and gives the file its
 * final name on Close. The reader turns RIFF bytes into samples, a format, a clipped flag and an
 * error string. Writer tests send the log to a temporary file so that messages about size limits
 * and failed writes can be checked. Reader tests build files chunk by chunk, so each malformed
 * case differs from a good file in a single field.
 */
#include "audio/wav_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/g726_codec.h"
#include "base/log.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;

// Each char is cast to uint8_t first so that bytes of 0x80 and above are not sign-extended. The
// top byte is widened to 32 bits before its shift, since shifting a promoted int with bit 7 set
// into bit 31 would overflow int.
std::uint32_t U32At(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(
        static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
        static_cast<std::uint8_t>(b[at + 2]) << 16 |
        static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}

// The same little-endian assembly for two bytes; both shifted values fit in an int, so no widening
// is needed.
std::uint16_t U16At(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// A frame of one repeated value. In the file each frame takes 256 bytes (128 samples of 2 bytes),
// as the sizes below show: three frames give 768 data bytes.
PcmFrame FrameOf(std::int16_t value) {
    PcmFrame f;
    f.fill(value);
    return f;
}

using test::FileSizeLimit;

// The log lives in its own directory, apart from the files the writer creates, so it never shows
// up among the files whose existence is checked.
class WavWriterTest : public testing::Test {
  protected:
    void SetUp() override { SetLogFile((m_logDir / "log.txt").string()); }
    // The log path is reset before the members are destroyed, so the log no longer points into a
    // directory that is about to be removed.
    void TearDown() override { SetLogFile(""); }

    std::string Dest(const std::string& name) const { return (m_dir / name).string(); }
    std::string Log() const { return test::ReadFileBytes(m_logDir / "log.txt"); }

    test::TempDir m_dir;
    test::TempDir m_logDir;
};

TEST_F(WavWriterTest, ClosedFileHasTheCanonicalHeaderWithItsSizes) {
    WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(Dest("tap.wav"), &error)) << error;
    PcmFrame first{};
    first[0] = -2;
    first[1] = 0x1234;
    first[127] = -32768;
    EXPECT_TRUE(writer.Write(first));
    EXPECT_TRUE(writer.Write(FrameOf(32767)));
    EXPECT_TRUE(writer.Write(FrameOf(1)));
    // 3 frames × 128 samples × 2 bytes = 768; the 44-byte header is not counted.
    EXPECT_EQ(writer.DataBytes(), 768u);
    ASSERT_TRUE(writer.Close(&error)) << error;

    const std::string b = test::ReadFileBytes(Dest("tap.wav"));
    ASSERT_EQ(b.size(), 44u + 768u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own field: the 4 bytes of "WAVE", 24 bytes of fmt
    // chunk and 8 bytes of data header make 36, plus the data.
    EXPECT_EQ(U32At(b, 4), 36u + 768u);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(U32At(b, 16), 16u);
    EXPECT_EQ(U16At(b, 20), 1u);      // PCM
    EXPECT_EQ(U16At(b, 22), 1u);      // mono
    EXPECT_EQ(U32At(b, 24), 16000u);  // samples per second
    // 16000 samples per second × 1 channel × 2 bytes = 32000.
    EXPECT_EQ(U32At(b, 28), 32000u);  // bytes per second
    EXPECT_EQ(U16At(b, 32), 2u);      // block alignment
    EXPECT_EQ(U16At(b, 34), 16u);     // bits per sample
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(U32At(b, 40), 768u);
    EXPECT_EQ(b.substr(44, 4), std::string("\xFE\xFF\x34\x12", 4));  // little-endian samples
    // Offset 44 + 254 is the last sample of the first frame (-32768 as 00 80), followed by the
    // first sample of the second frame (32767 as FF 7F).
    EXPECT_EQ(b.substr(44 + 254, 4), std::string("\x00\x80\xFF\x7F", 4));
    EXPECT_EQ(Log(), "");
}

// Until Close the sound goes to the name with ".part" appended; Close renames it, so a finished
// name only ever holds a complete file.
TEST_F(WavWriterTest, FileTakesItsNameOnlyWhenClosed) {
    const std::string dest = Dest("tap.wav");
    {
        WavWriter writer;
        ASSERT_TRUE(writer.Open(dest));
        EXPECT_TRUE(writer.Write(FrameOf(5)));
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_TRUE(fs::exists(dest + ".part"));
        ASSERT_TRUE(writer.Close());
        EXPECT_TRUE(fs::exists(dest));
        EXPECT_FALSE(fs::exists(dest + ".part"));

        // Reopened on another name: a writer that goes away while open still finishes it.
        ASSERT_TRUE(writer.Open(Dest("second.wav")));
        EXPECT_TRUE(writer.Write(FrameOf(6)));
    }
    // The writer's scope has ended, so its destructor has finished this file: the header sizes
    // must match the one frame, and no ".part" may remain.
    const WavReadResult second = ReadWavFile(Dest("second.wav"));
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.samples, std::vector<std::int16_t>(128, 6));
    EXPECT_FALSE(fs::exists(Dest("second.wav.part")));
}

TEST_F(WavWriterTest, WriteAfterCloseIsIgnored) {
    WavWriter writer;
    ASSERT_TRUE(writer.Open(Dest("tap.wav")));
    EXPECT_TRUE(writer.Write(FrameOf(1)));
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Write(FrameOf(2)));
    EXPECT_TRUE(writer.Close());  // a second Close has nothing to do
    const WavReadResult r = ReadWavFile(Dest("tap.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.samples, std::vector<std::int16_t>(128, 1));
}

// Three separate refusals: a directory that does not exist, a second Open while a file is open
// (which must not create the other ".part"), and a non-16-bit format, which Open rejects before
// touching the disk.
TEST_F(WavWriterTest, OpenSaysWhyItFails) {
    WavWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(Dest("no-such-folder/tap.wav"), &error));
    EXPECT_NE(error.find("cannot create the file"), std::string::npos) << error;
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.Write(FrameOf(1)));

    ASSERT_TRUE(writer.Open(Dest("tap.wav"), &error));
    EXPECT_FALSE(writer.Open(Dest("other.wav"), &error));
    EXPECT_EQ(error, "a wave file is already open");
    EXPECT_FALSE(fs::exists(Dest("other.wav.part")));

    WavWriter eightBit(WavWriterOptions{.format = {16000, 1, 8}});
    EXPECT_FALSE(eightBit.Open(Dest("eight.wav"), &error));
    EXPECT_EQ(error, "unsupported format (16-bit PCM only)");
}

TEST_F(WavWriterTest, StopsAcceptingBeforeTheSizeLimitAndSaysSo) {
    EXPECT_EQ(kWavMaxDataBytes, 0xFFFFFFFFull - 36);  // RIFF size = 36 + data size, 32 bits
    // With a 1000-byte limit three frames (768 bytes) fit, and a fourth would make 1024.
    WavWriter writer(WavWriterOptions{.format = {}, .maxDataBytes = 1000});
    ASSERT_TRUE(writer.Open(Dest("tap.wav")));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(writer.Write(FrameOf(static_cast<std::int16_t>(i))));
    EXPECT_FALSE(writer.Full());
    EXPECT_FALSE(writer.Write(FrameOf(3)));  // 1024 bytes would pass 1000
    EXPECT_TRUE(writer.Full());
    // Once Full is set, the writer refuses every later write, even a 2-byte one that would still
    // fit under the limit.
    EXPECT_FALSE(writer.Write(std::vector<std::int16_t>(1, 4)));  // even one that would fit
    std::string error;
    EXPECT_TRUE(writer.Close(&error)) << error;  // the file itself is fine
    EXPECT_NE(Log().find("size limit reached at 768 bytes"), std::string::npos) << Log();

    const WavReadResult r = ReadWavFile(Dest("tap.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.samples.size(), 384u);
    // 384 samples are the three accepted frames, and the last of them holds the value 2.
    EXPECT_EQ(r.samples.back(), 2);
}

TEST_F(WavWriterTest, FailedWriteIsReportedByCloseAndEarlierSoundStaysReadable) {
    WavWriter writer;
    ASSERT_TRUE(writer.Open(Dest("tap.wav")));
    std::string error;
    {
        // 656 bytes hold the header and two frames (44 + 512), leaving 100 bytes for the 256 of
        // the third frame. The limit stays in force through Close, so Close has to work with the
        // same file.
        FileSizeLimit limit(44 + 512 + 100);
        ASSERT_TRUE(limit.ok());
        EXPECT_TRUE(writer.Write(FrameOf(7)));
        EXPECT_TRUE(writer.Write(FrameOf(8)));
        EXPECT_FALSE(writer.Write(FrameOf(9)));  // only 100 of its 256 bytes fit
        EXPECT_FALSE(writer.Write(FrameOf(10)));
        EXPECT_FALSE(writer.Close(&error));
    }
    EXPECT_NE(error.find("write failed"), std::string::npos) << error;
    EXPECT_NE(Log().find("write failed"), std::string::npos) << Log();

    const WavReadResult r = ReadWavFile(Dest("tap.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    // The partial frame is removed, so the file is 556 bytes and its header describes only frames
    // 7 and 8.
    EXPECT_FALSE(r.clipped);  // the torn piece was cut off, the sizes describe the rest
    std::vector<std::int16_t> expected(128, 7);
    expected.insert(expected.end(), 128, 8);
    EXPECT_EQ(r.samples, expected);
    EXPECT_EQ(fs::file_size(Dest("tap.wav")), 44u + 512u);
}

// The sound output thread writes while another thread closes. Every write that was accepted
// is in the file, whole and in order, and nothing after the Close. (The size limit only keeps
// the file small should the closing thread be starved; the outcome is the same either way.)
TEST_F(WavWriterTest, WriteAndCloseFromTwoThreads) {
    // 16 << 20 is 16 MiB of data.
    WavWriter writer(WavWriterOptions{.format = {}, .maxDataBytes = 16u << 20});
    ASSERT_TRUE(writer.Open(Dest("tap.wav")));
    std::atomic<std::uint32_t> accepted{0};
    std::thread soundThread([&] {
        for (std::uint32_t n = 0;; ++n) {
            if (!writer.Write(FrameOf(static_cast<std::int16_t>(n)))) return;
            // This is stored only after Write has returned true, so it counts accepted frames and
            // never counts a refused one.
            accepted = n + 1;
        }
    });
    // Waiting for 20 accepted frames makes Close land while writes are still under way.
    ASSERT_TRUE(test::WaitFor([&] { return accepted.load() >= 20; }));
    std::string error;
    EXPECT_TRUE(writer.Close(&error)) << error;
    soundThread.join();
    EXPECT_FALSE(writer.Write(FrameOf(0)));

    const WavReadResult r = ReadWavFile(Dest("tap.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    // Read after the join, so this holds the final count of accepted frames.
    ASSERT_EQ(r.samples.size(), std::size_t{accepted.load()} * 128);
    for (std::size_t i = 0; i < r.samples.size(); ++i) {
        // Sample i belongs to frame i / 128, whose value is the frame number truncated to 16 bits.
        ASSERT_EQ(r.samples[i], static_cast<std::int16_t>(i / 128)) << "sample " << i;
    }
}

TEST_F(WavWriterTest, WhatIsWrittenReadsBackWithItsFormat) {
    // 8000 Hz with two channels, so a whole sample frame is two values.
    WavWriter writer(WavWriterOptions{.format = {8000, 2, 16}});
    ASSERT_TRUE(writer.Open(Dest("stereo.wav")));
    const std::vector<std::int16_t> samples = {-32768, 32767, 0, -1, 1234, -1234};
    EXPECT_TRUE(writer.Write(samples));
    // Three values do not fill a whole number of two-channel frames, so the whole write is
    // refused.
    EXPECT_FALSE(writer.Write(std::vector<std::int16_t>(3, 0)));  // not whole sample frames
    ASSERT_TRUE(writer.Close());
    const WavReadResult r = ReadWavFile(Dest("stereo.wav"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.format.sampleRate, 8000u);
    EXPECT_EQ(r.format.channels, 2u);
    EXPECT_EQ(r.format.bitsPerSample, 16u);
    EXPECT_EQ(r.samples, samples);
}

// ---- reading outside files ----

using Bytes = std::vector<std::uint8_t>;

// Little-endian, least significant byte first, like every multi-byte field in a RIFF file.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A chunk; `declared` overrides the size field; odd bodies get their pad byte unless told.
Bytes Chunk(const char* id, const Bytes& body, std::int64_t declared = -1, bool pad = true) {
    // The four id characters are copied without a terminator.
    Bytes b(id, id + 4);
    Put32(b, declared >= 0 ? static_cast<std::uint32_t>(declared)
                           : static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // The pad byte keeps the next chunk on an even offset and is not counted in the size field.
    if (pad && body.size() % 2) b.push_back(0);
    return b;
}

// The byte rate and block alignment are derived from the arguments; for example, Fmt(1, 2, 16)
// writes 64000 and 4. A size of 14 cuts off the bits-per-sample field, and 18 or 40 adds zero
// bytes.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::size_t size = 16) {
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, 16000);
    Put32(b, 16000u * channels * bits / 8);
    Put16(b, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(b, bits);
    b.resize(size, 0);  // longer fmt chunks carry extra fields; a short one is cut
    return Chunk("fmt ", b);
}

// By default the RIFF size is "WAVE" plus the chunks, which is the file size minus 8.
Bytes Riff(std::initializer_list<Bytes> chunks, std::int64_t riffSize = -1) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, riffSize >= 0 ? static_cast<std::uint32_t>(riffSize)
                           : static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes Pcm16(std::initializer_list<std::int16_t> samples) {
    Bytes b;
    for (std::int16_t s : samples)
        Put16(b, static_cast<std::uint16_t>(s));
    return b;
}

Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

TEST(WavReader, TableOfWellFormedAndMalformedInputs) {
    const Bytes fmt = Fmt(1, 1, 16);
    const Bytes data = Chunk("data", Pcm16({1, -2, 3}));
    const Bytes good = Riff({fmt, data});
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;  // empty when the file reads
        std::vector<std::int16_t> samples;
        bool clipped = false;
    };
    // Worked values: an 8-bit byte b becomes (b - 128) × 256, so 0x80 → 0, 0xFF → 32512 and 0x00 →
    // -32768. A 5-byte data body yields two samples and drops the odd byte. Cutting at 12 +
    // fmt.size() + 6 stops inside the data chunk's 8-byte header. The 0x7FFFFFF0-byte junk chunk
    // reaches past the end, so the fmt chunk behind it is never found.
    const Case cases[] = {
        {"canonical", good, "", {1, -2, 3}},
        {"empty", {}, "too short for a RIFF header", {}},
        {"truncated header", Cut(good, 10), "too short for a RIFF header", {}},
        {"not RIFF",
         Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "not a RIFF WAVE file",
         {}},
        {"not WAVE",
         Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '},
         "not a RIFF WAVE file",
         {}},
        {"header only", Riff({}), "no fmt chunk", {}},
        {"fmt too short", Riff({Fmt(1, 1, 16, 14), data}), "fmt chunk too short (14 bytes)", {}},
        {"fmt with extra fields", Riff({Fmt(1, 1, 16, 18), data}), "", {1, -2, 3}},
        {"float samples", Riff({Fmt(3, 1, 32), data}), "not PCM (format tag 3)", {}},
        {"extensible", Riff({Fmt(0xFFFE, 1, 16, 40), data}), "not PCM (format tag 65534)", {}},
        {"24-bit", Riff({Fmt(1, 1, 24), data}), "unsupported sample size (24 bits)", {}},
        {"no channels", Riff({Fmt(1, 0, 16), data}), "bad channel count 0", {}},
        {"no data chunk", Riff({fmt}), "no data chunk", {}},
        {"data before fmt", Riff({data, fmt}), "", {1, -2, 3}},
        {"only data", Riff({data}), "no fmt chunk", {}},
        {"odd chunk with its pad", Riff({Chunk("LIST", {1, 2, 3}), fmt, data}), "", {1, -2, 3}},
        {"odd data chunk", Riff({fmt, Chunk("data", {1, 0, 2, 0, 9})}), "", {1, 2}},
        {"odd last chunk without pad", Riff({fmt, Chunk("data", {1, 0, 9}, -1, false)}), "", {1}},
        {"data size beyond the file",
         Riff({fmt, Chunk("data", Pcm16({5, 6}), 1000)}),
         "",
         {5, 6},
         true},
        {"data size 0xFFFFFFFF",
         Riff({fmt, Chunk("data", Pcm16({5, 6}), 0xFFFFFFFF)}),
         "",
         {5, 6},
         true},
        {"file ends in a sample", Cut(good, good.size() - 1), "", {1, -2}, true},
        {"file ends in the data header",
         Cut(Riff({fmt, data}), 12 + fmt.size() + 6),
         "no data chunk",
         {}},
        {"empty data", Riff({fmt, Chunk("data", {})}), "", {}},
        {"huge unknown chunk first",
         Riff({Chunk("junk", {0, 0}, 0x7FFFFFF0), fmt, data}),
         "no fmt chunk",
         {}},
        {"wrong RIFF size", Riff({fmt, data}, 0), "", {1, -2, 3}},
        {"8-bit widened",
         Riff({Fmt(1, 1, 8), Chunk("data", {0x80, 0xFF, 0x00})}),
         "",
         {0, 32512, -32768}},
        {"stereo, partial last frame",
         Riff({Fmt(1, 2, 16), Chunk("data", Pcm16({1, 2, 3}))}),
         "",
         {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the input's size, so that ASan sees any read past its end.
        const auto copy =
            std::make_unique<std::uint8_t[]>(std::max<std::size_t>(c.bytes.size(), 1));
        std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
        // The span keeps the true input size; the allocation of at least one byte only gives the
        // empty case a real pointer.
        const WavReadResult r = ParseWav(std::span<const std::uint8_t>(copy.get(), c.bytes.size()));
        // A case succeeds exactly when its expected error is empty, so the error text and the flag
        // are checked together.
        EXPECT_EQ(r.ok, c.error.empty());
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.samples, c.samples);
        EXPECT_EQ(r.clipped, c.clipped);
    }
}

TEST(WavReader, FileErrorsAreReported) {
    test::TempDir dir;
    const WavReadResult missing = ReadWavFile((dir / "missing.wav").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("cannot open"), std::string::npos) << missing.error;
    const WavReadResult folder = ReadWavFile(dir.path().string());
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.error, "not a regular file");
    test::WriteFileBytes(dir / "text.wav", "hello");
    // A 5-byte file opens and is read, so the error comes from parsing, not from the file system.
    EXPECT_EQ(ReadWavFile((dir / "text.wav").string()).error, "too short for a RIFF header");
}

}  // namespace
}  // namespace quenmar
