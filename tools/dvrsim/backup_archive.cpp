/*
 * Simulates a DVR's backup files without storing them. Each file's video is a run of records, one
 * per frame and channel in frame-major order. A record is a 4-byte little-endian length, a frame
 * header and a picture taken from the channel's looped encoded frames. Each file's audio is two
 * coded seconds of tones, with the second one repeated. The constructor clamps the options and
 * fixes every file's name, start and size up front. Readers then produce the bytes on demand from
 * that state, so the announced video size must match exactly what BackupVideoReader emits. With
 * badRecords, one file gets three malformed records spliced in.
 */
#include "backup_archive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "archive.h"
#include "base/byte_order.h"
#include "sim_audio.h"

namespace dvrsim {
namespace {

// How many picture bytes follow the header in the final record, whose length claims far more.
constexpr std::size_t kHugeRecordPayloadBytes = 16;
constexpr std::uint32_t kTimeStampOffset = 18000;  // live and recorded stamps carry it

// The picture inside an encoded frame: from its start code (00 00 01 B6) on, so that a stream
// header in front of a key frame is left out.
std::span<const std::uint8_t> BarePicture(const std::vector<std::uint8_t>& data) {
    // With no start code, the whole frame is used unchanged.
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) {
            return std::span<const std::uint8_t>(data).subspan(i);
        }
    }
    return data;
}

// The first two seconds of every file's audio, coded once for the whole process.
const std::vector<std::uint8_t>& AudioSeconds() {
    // A function-local static, so the tones are coded once, on first use, under the language's
    // thread-safe initialisation.
    static const std::vector<std::uint8_t> seconds = [] {
        std::vector<ToneSource> tones;
        // One encoder and one tone per channel, so each channel's coder state carries on from
        // block to block. A block's bytes are the channels' frames in channel order.
        std::vector<quenmar::G726Encoder> encoders(quenmar::kAudioChannelBlocks);
        for (int c = 0; c < static_cast<int>(quenmar::kAudioChannelBlocks); ++c)
            tones.emplace_back(ToneFrequencyHz(c));
        std::vector<std::uint8_t> bytes;
        bytes.reserve(2 * kBackupAudioSecondBytes);
        for (int block = 0; block < 2 * kBackupAudioBlocksPerSecond; ++block) {
            for (std::size_t c = 0; c < tones.size(); ++c) {
                const quenmar::CodedFrame coded = encoders[c].EncodeFrame(tones[c].NextFrame());
                bytes.insert(bytes.end(), coded.begin(), coded.end());
            }
        }
        return bytes;
    }();
    return seconds;
}

}  // namespace

std::string BackupFileName(std::int64_t civilSecond, int number) {
    char suffix[16];
    // Example: civil second 0 with number 1 gives "19700101000000.mpg_001"; number % 1000 keeps
    // the suffix to three digits.
    std::snprintf(suffix, sizeof suffix, ".mpg_%03d", number % 1000);
    return TimeText(civilSecond) + suffix;
}

std::uint32_t BackupRateDivisor(int fps) {
    const int f = std::max(1, fps);
    // 30 divided by fps, rounded to nearest and kept in 1..1023 so it fits the 10-bit field
    // RecordPrefix writes. fps 25 gives 1, 12 gives 3, 7 gives 4, and 0 or below counts as 1.
    return static_cast<std::uint32_t>(std::clamp((30 + f / 2) / f, 1, 1023));
}

BackupArchive::BackupArchive(const BackupArchiveOptions& options,
                             const std::vector<std::vector<EncodedFrame>>& loops)
    : options_(options) {
    options_.files = std::clamp(options_.files, 1, kMaxBackupFiles);
    options_.seconds = std::clamp(options_.seconds, 1, kMaxBackupSeconds);
    options_.channels = std::clamp(options_.channels, 1, static_cast<int>(loops.size()));
    options_.fps = std::max(1, options_.fps);
    for (int c = 0; c < options_.channels; ++c) {
        std::vector<Picture> pictures;
        std::uint64_t bytes = 0;
        for (const EncodedFrame& frame : loops[static_cast<std::size_t>(c)]) {
            pictures.push_back({BarePicture(frame.data), frame.key});
            bytes += pictures.back().bytes.size();
        }
        pictures_.push_back(std::move(pictures));
        loopBytes_.push_back(bytes);
    }

    // The second file carries the bad records when there are several files; otherwise the only
    // file does.
    badFile_ = options_.files > 1 ? 1 : 0;
    const std::uint64_t regular = RegularVideoSize();
    const std::uint64_t audio = static_cast<std::uint64_t>(options_.seconds) *
                                kBackupAudioBlocksPerSecond * kBackupAudioBlockBytes;
    for (int k = 0; k < options_.files; ++k) {
        BackupFile f;
        // Files follow each other without gaps: with 60-second files, file k starts k × 60 seconds
        // after startSecond.
        f.startSecond = options_.startSecond + static_cast<std::int64_t>(k) * options_.seconds;
        f.name = BackupFileName(f.startSecond, k + 1);
        f.videoSize = regular;
        f.audioSize = audio;
        if (options_.badRecords && static_cast<std::size_t>(k) == badFile_) {
            f.badRecords = true;
            // The bad records add to this file's video size, so the size still matches what the
            // reader emits.
            badInserts_ = BadRecords(f.startSecond);
            for (const Insert& insert : badInserts_)
                f.videoSize += insert.bytes.size();
        }
        files_.push_back(std::move(f));
    }
}

std::optional<std::size_t> BackupArchive::Find(std::string_view name) const {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].name == name) return i;
    }
    return std::nullopt;
}

std::uint64_t BackupArchive::RecordCount() const {
    // Records are frame-major: record r is frame r / channels of channel r % channels, as LoadNext
    // decodes it.
    return static_cast<std::uint64_t>(options_.seconds) * options_.fps * options_.channels;
}

std::uint64_t BackupArchive::RegularVideoSize() const {
    const std::uint64_t frames = static_cast<std::uint64_t>(options_.seconds) * options_.fps;
    std::uint64_t size = RecordCount() * kBackupRecordPrefixBytes;
    for (std::size_t c = 0; c < pictures_.size(); ++c) {
        const std::uint64_t loop = pictures_[c].size();
        if (loop == 0) continue;
        // Whole loops cost loopBytes_; the remainder is the loop's first frames % loop pictures.
        // Example: 100 frames of a 30-picture loop are 3 loops plus pictures 0..9.
        size += frames / loop * loopBytes_[c];
        for (std::uint64_t i = 0; i < frames % loop; ++i)
            size += pictures_[c][i].bytes.size();
    }
    return size;
}

const BackupArchive::Picture& BackupArchive::PictureOf(int channel, std::uint64_t frame) const {
    const auto& loop = pictures_[static_cast<std::size_t>(channel)];
    return loop[frame % loop.size()];
}

std::array<std::uint8_t, kBackupRecordPrefixBytes> BackupArchive::RecordPrefix(
    std::int64_t fileStart, std::uint64_t frame, int channel, const Picture& p) const {
    std::array<std::uint8_t, kBackupRecordPrefixBytes> out{};
    std::uint8_t* header = out.data() + 4;
    // The length counts the frame header and the picture, not the 4 length bytes themselves. Every
    // header field not set below stays zero.
    quenmar::StoreU32LE(out.data(),
                        static_cast<std::uint32_t>(kBackupFrameHeaderBytes + p.bytes.size()));
    // Bit 22 marks a non-key frame, and bit 30 marks interlaced.
    quenmar::StoreU32LE(header + 0, (p.key ? 0u : 1u) << 22 | (options_.interlaced ? 1u : 0u)
                                                                  << 30);
    const std::uint32_t width16 = static_cast<std::uint32_t>(options_.width / 16) & 0xFF;
    const std::uint32_t height16 = static_cast<std::uint32_t>(options_.height / 16) & 0xFF;
    // Width and height are in 16-pixel units, 8 bits each: 704 × 480 stores 30 | 44 << 8.
    quenmar::StoreU32LE(header + 4, height16 | width16 << 8);  // rate code 0
    quenmar::StoreU32LE(header + 16, (BackupRateDivisor(options_.fps) & 0x3FF) << 20);
    // The stamp is the whole second the frame falls in: frame 50 at 25 fps lies 2 seconds into the
    // file.
    const std::int64_t second =
        fileStart + static_cast<std::int64_t>(frame / static_cast<std::uint64_t>(options_.fps));
    quenmar::StoreU32LE(header + 20, static_cast<std::uint32_t>(second + kTimeStampOffset));
    quenmar::StoreU32LE(header + 36, static_cast<std::uint32_t>(channel) & 0x1F);
    return out;
}

std::vector<BackupArchive::Insert> BackupArchive::BadRecords(std::int64_t fileStart) const {
    const std::uint64_t frames = static_cast<std::uint64_t>(options_.seconds) * options_.fps;
    const std::uint64_t channels = static_cast<std::uint64_t>(options_.channels);
    const Picture& key = PictureOf(0, 0);
    std::vector<Insert> inserts;

    // A whole, well-formed record of a channel no DVR has.
    {
        const std::uint64_t frame = frames / 3;
        auto prefix = RecordPrefix(fileStart, frame, 0, key);
        quenmar::StoreU32LE(prefix.data() + 4 + 36, kBadRecordChannel);
        // Each insert goes just before the record whose index is beforeRecord, here channel 0 of
        // the frame. Inserts must stay in ascending order, because LoadNext only looks at the next
        // one.
        Insert insert{frame * channels, {prefix.begin(), prefix.end()}};
        insert.bytes.insert(insert.bytes.end(), key.bytes.begin(), key.bytes.end());
        inserts.push_back(std::move(insert));
    }
    // A length too small for the frame header: 63 bytes of a header follow it.
    {
        const std::uint64_t frame = 2 * frames / 3;
        const auto prefix = RecordPrefix(fileStart, frame, 0, key);
        Insert insert{frame * channels, {}};
        // The length field holds kBadRecordShortLength, and exactly that many header bytes follow,
        // with no picture.
        insert.bytes.resize(4 + kBadRecordShortLength);
        quenmar::StoreU32LE(insert.bytes.data(), kBadRecordShortLength);
        std::copy_n(prefix.begin() + 4, kBadRecordShortLength, insert.bytes.begin() + 4);
        inserts.push_back(std::move(insert));
    }
    // A length no file holds, at the end: a header and a few payload bytes, then nothing.
    {
        const auto prefix = RecordPrefix(fileStart, frames > 0 ? frames - 1 : 0, 0, key);
        // Placed before record RecordCount, that is, after the last regular record. LoadNext
        // checks inserts before it tests for the end, so this one is still emitted.
        Insert insert{frames * channels, {prefix.begin(), prefix.end()}};
        quenmar::StoreU32LE(insert.bytes.data(), kBadRecordHugeLength);
        const std::size_t n = std::min(kHugeRecordPayloadBytes, key.bytes.size());
        insert.bytes.insert(insert.bytes.end(), key.bytes.begin(), key.bytes.begin() + n);
        inserts.push_back(std::move(insert));
    }
    return inserts;
}

BackupVideoReader BackupArchive::OpenVideo(std::size_t file) const {
    // An index past the end opens the last file; the constructor guarantees there is at least one.
    return BackupVideoReader(*this, std::min(file, files_.size() - 1));
}

BackupAudioReader BackupArchive::OpenAudio(std::size_t file) const {
    return BackupAudioReader(files_[std::min(file, files_.size() - 1)].audioSize);
}

BackupVideoReader::BackupVideoReader(const BackupArchive& archive, std::size_t file)
    : archive_(&archive),
      fileStart_(archive.files_[file].startSecond),
      size_(archive.files_[file].videoSize) {
    // Only the bad file sees the inserts. The reader keeps a pointer to the archive, which must
    // outlive it.
    if (archive.files_[file].badRecords) inserts_ = &archive.badInserts_;
}

std::span<const std::uint8_t> BackupVideoReader::Part(std::size_t i) const {
    if (i == 0) {
        // Part 0 is the insert or the record prefix, and part 1 is the picture; an insert has no
        // part 1.
        return insert_ != nullptr ? std::span<const std::uint8_t>(*insert_)
                                  : std::span<const std::uint8_t>(prefix_);
    }
    return insert_ != nullptr ? std::span<const std::uint8_t>() : picture_;
}

bool BackupVideoReader::LoadNext() {
    part_ = 0;
    partOffset_ = 0;
    // Pending inserts come first and do not advance nextRecord_, so several inserts before the
    // same record are emitted one after another.
    if (inserts_ != nullptr && nextInsert_ < inserts_->size() &&
        (*inserts_)[nextInsert_].beforeRecord == nextRecord_) {
        insert_ = &(*inserts_)[nextInsert_].bytes;
        ++nextInsert_;
        return true;
    }
    insert_ = nullptr;
    if (nextRecord_ >= archive_->RecordCount()) {
        // part_ 2 with no next record is what makes Read stop.
        part_ = 2;
        return false;
    }
    const std::uint64_t channels = static_cast<std::uint64_t>(archive_->options_.channels);
    const std::uint64_t frame = nextRecord_ / channels;
    const int channel = static_cast<int>(nextRecord_ % channels);
    const BackupArchive::Picture& p = archive_->PictureOf(channel, frame);
    prefix_ = archive_->RecordPrefix(fileStart_, frame, channel, p);
    picture_ = p.bytes;
    ++nextRecord_;
    return true;
}

std::size_t BackupVideoReader::Read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Skips parts that are used up or empty. When both are done (part_ 2), the next record or
        // insert is loaded.
        while (part_ < 2 && partOffset_ >= Part(part_).size()) {
            ++part_;
            partOffset_ = 0;
        }
        if (part_ >= 2) {
            if (!LoadNext()) break;
            continue;
        }
        const std::span<const std::uint8_t> part = Part(part_);
        // Read returns less than requested only at the end of the file, and 0 once the end is
        // reached.
        const std::size_t n = std::min(out.size() - done, part.size() - partOffset_);
        std::memcpy(out.data() + done, part.data() + partOffset_, n);
        partOffset_ += n;
        done += n;
    }
    position_ += done;
    return done;
}

BackupAudioReader::BackupAudioReader(std::uint64_t size) : size_(size), seconds_(&AudioSeconds()) {}

std::size_t BackupAudioReader::Read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size() && position_ < size_) {
        // Seconds from the second on repeat the second.
        const std::uint64_t second = position_ / kBackupAudioSecondBytes;
        // Second 0 is read from the first stored second and every later second from the second
        // stored one. Example: a position 2.5 seconds in reads half-way into stored second 1.
        const std::size_t offset =
            static_cast<std::size_t>(std::min<std::uint64_t>(second, 1) * kBackupAudioSecondBytes +
                                     position_ % kBackupAudioSecondBytes);
        // A copy never crosses the end of the stored bytes or the end of the file; the loop then
        // restarts inside stored second 1.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
            {out.size() - done, seconds_->size() - offset, size_ - position_}));
        std::memcpy(out.data() + done, seconds_->data() + offset, n);
        position_ += n;
        done += n;
    }
    return done;
}

namespace {

template <typename Reader>
std::vector<std::uint8_t> ReadWhole(Reader& reader) {
    // One Read fills the buffer, since Read only returns short at the end; the resize trims the
    // buffer to what arrived.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(reader.size()));
    bytes.resize(reader.Read(bytes));
    return bytes;
}

// Writes a reader's bytes to `path` through `path`.part, renamed when complete.
template <typename Reader>
bool WriteThrough(Reader reader, const std::filesystem::path& path, std::string* error) {
    std::filesystem::path temporary = path;
    temporary += ".part";
    // The target name only appears once the whole file is written, so a failed run leaves no
    // truncated file under that name.
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        if (error) *error = "cannot create " + temporary.string() + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const std::size_t n = reader.Read(buffer);
        if (n == 0) break;
        if (std::fwrite(buffer.data(), 1, n, f) != n) {
            ok = false;
            break;
        }
    }
    // errno is saved before fclose can change it.
    const int savedErrno = errno;
    // This also fails when the reader stopped short of the size it announced.
    ok = std::fclose(f) == 0 && ok && reader.position() == reader.size();
    if (!ok) {
        if (error) *error = "cannot write " + temporary.string() + ": " + std::strerror(savedErrno);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error) *error = "cannot rename " + temporary.string() + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> ReadAll(BackupVideoReader reader) {
    return ReadWhole(reader);
}

std::vector<std::uint8_t> ReadAll(BackupAudioReader reader) {
    return ReadWhole(reader);
}

bool DumpBackupArchive(const BackupArchive& archive, const std::filesystem::path& dir,
                       std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    for (std::size_t i = 0; i < archive.files().size(); ++i) {
        const std::filesystem::path video = dir / archive.files()[i].name;
        std::filesystem::path audio = video;
        audio += ".audio";
        // Each file's audio goes next to its video as name + ".audio". The first failure stops the
        // dump, and files already written stay in place.
        if (!WriteThrough(archive.OpenVideo(i), video, error) ||
            !WriteThrough(archive.OpenAudio(i), audio, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace dvrsim
