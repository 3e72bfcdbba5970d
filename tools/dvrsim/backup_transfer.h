#pragma once

// One backup download as the media packets that carry it, step by step.
//
// Packets (76-byte header, little-endian words at packet offsets):
// - CMD_DATA_BACKUP_VIDEO 0x4074: the video file's size at 12, 0 at 16, the chunk length at
//   20; the chunk's bytes follow.
// - CMD_DATA_BACKUP_AUDIO 0x4077: the chunk's byte offset in the audio file at 12, 0 at 16,
//   the chunk length at 20; the chunk's bytes follow.
// - CMD_DATA_BACKUP_END 0x4075: nothing else.
//
// Each step is one video chunk followed by the audio chunks that bring the audio file as far
// along as the video file (by the fraction sent), so the audio is complete with the last video
// chunk; the step after it is the end notice. A name that is not in the list gets the end
// notice alone. The faults (see backup_faults.h) cut a chunk so that exactly their byte count
// of video goes out before they act.
//
// Threads: a BackupTransfer belongs to the one thread that sends it.

#include <cstdint>
#include <optional>
#include <vector>

#include "backup_archive.h"
#include "backup_faults.h"

namespace dvrsim {

inline constexpr std::size_t kDefaultBackupChunkBytes = 65536;
inline constexpr std::size_t kMaxBackupChunkBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kBackupBigChunkBytes = 3 * 1024 * 1024;

struct BackupTransferOptions {
    std::size_t chunkBytes = kDefaultBackupChunkBytes;  // 1..kMaxBackupChunkBytes
    BackupFaults faults;
};

// What the sender does once a step's bytes have gone out.
enum class BackupAfter {
    kContinue,      // ask for the next step
    kDone,          // the transfer is over (its end notice was in the step, unless cut off)
    kStall,         // nothing more, ever; the connections stay
    kCloseMedia,    // close the media connection
    kCloseSession,  // close both connections
};

struct BackupStep {
    std::vector<std::uint8_t> bytes;  // whole packets, except for the short-chunk fault
    BackupAfter after = BackupAfter::kContinue;
    std::uint64_t videoBytes = 0;  // chunk bytes of each kind in `bytes`
    std::uint64_t audioBytes = 0;
};

class BackupTransfer {
  public:
    // A transfer of file `file` of `archive` (which must outlive it).
    BackupTransfer(const BackupArchive& archive, std::size_t file,
                   const BackupTransferOptions& options);
    // The answer to a name the list does not hold: the end notice alone.
    static BackupTransfer Missing();

    BackupStep Next();
    // The end notice of a transfer replaced by a new request, cut after its last whole step;
    // nothing when it is over or stalled (a stalled transfer never ends).
    std::optional<std::vector<std::uint8_t>> CutShort();

    bool over() const { return state_ == State::kOver; }
    bool stalled() const { return state_ == State::kStalled; }
    std::uint64_t videoSent() const { return videoSent_; }
    std::uint64_t audioSent() const { return audioSent_; }

  private:
    enum class State { kSending, kStalled, kOver };
    BackupTransfer() = default;
    BackupStep Finish(BackupAfter after, bool withEnd);
    std::uint64_t VideoChunkLength();
    void AppendAudioCatchUp(BackupStep& step);

    std::optional<BackupVideoReader> video_;
    std::optional<BackupAudioReader> audio_;
    BackupTransferOptions options_;
    State state_ = State::kSending;
    std::uint64_t videoSent_ = 0;
    std::uint64_t audioSent_ = 0;
    std::uint64_t videoChunks_ = 0;
};

// A whole backup packet's header: code, the words at 12, 16 and 20.
std::vector<std::uint8_t> BackupPacketHeader(std::uint32_t code, std::uint32_t word12,
                                             std::uint32_t length);
std::vector<std::uint8_t> BackupEndPacket();

// What the unsolicited fault sends: the first video chunk of the first file, the first audio
// chunk of its audio, and an end notice.
std::vector<std::uint8_t> UnsolicitedBackupPackets(const BackupArchive& archive,
                                                   std::size_t chunkBytes);

}  // namespace dvrsim
