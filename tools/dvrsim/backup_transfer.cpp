/*
 * Turns one recording file into media steps. Each Next call emits one video chunk from the
 * archive's video reader, then the audio chunks that keep the audio level with the video by
 * fraction sent. The faults act only between steps: VideoChunkLength shortens chunks so that each
 * byte limit falls on a step boundary, and Next checks the limits before reading. The state moves
 * from sending to stalled or over and never back.
 */
#include "backup_transfer.h"

#include <algorithm>

#include "base/byte_order.h"
#include "net/packet.h"

namespace dvrsim {
namespace {

// Grows `out` by `length`, lets the reader fill what it can, and shrinks back to what was
// delivered. A reader near its end therefore leaves no zero padding.
template <typename Reader>
void AppendFromReader(Reader& reader, std::uint64_t length, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    const std::size_t n = reader.Read(std::span<std::uint8_t>(out).subspan(at));
    out.resize(at + n);
}

}  // namespace

std::vector<std::uint8_t> BackupPacketHeader(std::uint32_t code, std::uint32_t word12,
                                             std::uint32_t length) {
    quenmar::PktHdr pkt = quenmar::MakePacket(code);
    quenmar::SetU32(pkt, 12, word12);
    quenmar::SetU32(pkt, 16, 0);
    quenmar::SetU32(pkt, 20, length);
    return {pkt.bytes.begin(), pkt.bytes.end()};
}

std::vector<std::uint8_t> BackupEndPacket() {
    const quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::CMD_DATA_BACKUP_END);
    return {pkt.bytes.begin(), pkt.bytes.end()};
}

BackupTransfer::BackupTransfer(const BackupArchive& archive, std::size_t file,
                               const BackupTransferOptions& options)
    : video_(archive.OpenVideo(file)), audio_(archive.OpenAudio(file)), options_(options) {
    // A chunk size of 0 would make every chunk empty, so videoSent_ would never advance and the
    // transfer would never end.
    options_.chunkBytes = std::clamp<std::size_t>(options_.chunkBytes, 1, kMaxBackupChunkBytes);
}

BackupTransfer BackupTransfer::Missing() {
    // Both readers are left empty, which Next treats as a missing file and answers with the end
    // notice.
    return BackupTransfer();
}

BackupStep BackupTransfer::Finish(BackupAfter after, bool withEnd) {
    // Once over, every later Next answers kDone with no bytes. The close fault passes withEnd
    // false, so no end notice precedes the close.
    state_ = State::kOver;
    BackupStep step;
    step.after = after;
    if (withEnd) step.bytes = BackupEndPacket();
    return step;
}

std::uint64_t BackupTransfer::VideoChunkLength() {
    const BackupFaults& f = options_.faults;
    std::uint64_t length = options_.chunkBytes;
    if (f.bigChunk && videoChunks_ == 0) length = kBackupBigChunkBytes;
    length = std::min(length, video_->size() - videoSent_);
    // Example: 65536-byte chunks with a stall limit of 100000 give 65536, then 34464. Exactly
    // 100000 bytes are out when the next Next finds the limit reached. Limits already passed are
    // skipped, since subtracting would underflow.
    for (const std::int64_t limit : {f.stallAfterBytes, f.closeAfterBytes, f.earlyEndAfterBytes}) {
        if (limit >= 0 && static_cast<std::uint64_t>(limit) > videoSent_)
            length = std::min(length, static_cast<std::uint64_t>(limit) - videoSent_);
    }
    return length;
}

void BackupTransfer::AppendAudioCatchUp(BackupStep& step) {
    const std::uint64_t videoSize = video_->size();
    const std::uint64_t audioSize = audio_->size();
    // Both sizes stay far below 2^32 x 2^31, so the product cannot overflow.
    const std::uint64_t target = videoSize == 0 ? audioSize : audioSize * videoSent_ / videoSize;
    while (audioSent_ < target) {
        const std::uint64_t length =
            std::min<std::uint64_t>(options_.chunkBytes, audioSize - audioSent_);
        const std::vector<std::uint8_t> header = BackupPacketHeader(
            quenmar::CMD_DATA_BACKUP_AUDIO, static_cast<std::uint32_t>(audioSent_),
            static_cast<std::uint32_t>(length));
        step.bytes.insert(step.bytes.end(), header.begin(), header.end());
        const std::size_t before = step.bytes.size();
        AppendFromReader(*audio_, length, step.bytes);
        const std::uint64_t n = step.bytes.size() - before;
        if (n == 0) break;  // cannot happen: the reader holds audioSize bytes
        audioSent_ += n;
        step.audioBytes += n;
    }
}

BackupStep BackupTransfer::Next() {
    if (state_ == State::kOver) return BackupStep{{}, BackupAfter::kDone, 0, 0};
    if (state_ == State::kStalled) return BackupStep{{}, BackupAfter::kStall, 0, 0};
    if (!video_) return Finish(BackupAfter::kDone, true);

    const BackupFaults& f = options_.faults;
    const std::uint64_t size = video_->size();
    auto reached = [&](std::int64_t limit) {
        // Capping at size makes a limit beyond the file act once the whole file is out.
        return limit >= 0 && videoSent_ >= std::min(static_cast<std::uint64_t>(limit), size);
    };
    // The stall is checked before the close and the early end, so it wins when several limits are
    // reached together.
    if (reached(f.stallAfterBytes)) {
        state_ = State::kStalled;
        return BackupStep{{}, BackupAfter::kStall, 0, 0};
    }
    if (reached(f.closeAfterBytes)) return Finish(BackupAfter::kCloseSession, false);
    if (reached(f.earlyEndAfterBytes) || videoSent_ >= size)
        return Finish(BackupAfter::kDone, true);

    const std::uint64_t length = VideoChunkLength();
    BackupStep step;
    step.bytes =
        BackupPacketHeader(quenmar::CMD_DATA_BACKUP_VIDEO, static_cast<std::uint32_t>(size),
                           static_cast<std::uint32_t>(length));
    const std::size_t before = step.bytes.size();
    AppendFromReader(*video_, length, step.bytes);
    std::uint64_t sent = step.bytes.size() - before;

    // The short chunk: the second one, or the first of a file that fits in one.
    const std::uint64_t firstLength =
        std::min<std::uint64_t>(f.bigChunk ? kBackupBigChunkBytes : options_.chunkBytes, size);
    // firstLength is the first chunk's length without the byte limits. A longer file has its
    // second chunk cut; otherwise its only chunk is cut.
    const std::uint64_t shortIndex = size > firstLength ? 1 : 0;
    const bool cutChunk = f.shortChunk && videoChunks_ == shortIndex;
    ++videoChunks_;
    if (cutChunk) {
        // The header still announces the full length, so half the bytes (rounded down) leave the
        // packet incomplete, and no audio follows it.
        sent /= 2;
        step.bytes.resize(before + static_cast<std::size_t>(sent));
        step.after = BackupAfter::kCloseMedia;
        state_ = State::kOver;
    }
    videoSent_ += sent;
    step.videoBytes = sent;
    if (!cutChunk) AppendAudioCatchUp(step);
    return step;
}

std::optional<std::vector<std::uint8_t>> BackupTransfer::CutShort() {
    // A stalled or finished transfer yields nothing, so only an active one gets an end notice.
    if (state_ != State::kSending) return std::nullopt;
    state_ = State::kOver;
    return BackupEndPacket();
}

std::vector<std::uint8_t> UnsolicitedBackupPackets(const BackupArchive& archive,
                                                   std::size_t chunkBytes) {
    chunkBytes = std::clamp<std::size_t>(chunkBytes, 1, kMaxBackupChunkBytes);
    // Fresh readers of file 0 make both chunks start at byte 0, so the audio header's offset is 0.
    BackupVideoReader video = archive.OpenVideo(0);
    BackupAudioReader audio = archive.OpenAudio(0);
    const std::uint64_t videoLength = std::min<std::uint64_t>(chunkBytes, video.size());
    const std::uint64_t audioLength = std::min<std::uint64_t>(chunkBytes, audio.size());
    std::vector<std::uint8_t> out =
        BackupPacketHeader(quenmar::CMD_DATA_BACKUP_VIDEO, static_cast<std::uint32_t>(video.size()),
                           static_cast<std::uint32_t>(videoLength));
    AppendFromReader(video, videoLength, out);
    const std::vector<std::uint8_t> audioHeader = BackupPacketHeader(
        quenmar::CMD_DATA_BACKUP_AUDIO, 0, static_cast<std::uint32_t>(audioLength));
    out.insert(out.end(), audioHeader.begin(), audioHeader.end());
    AppendFromReader(audio, audioLength, out);
    const std::vector<std::uint8_t> end = BackupEndPacket();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

}  // namespace dvrsim
