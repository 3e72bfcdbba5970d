#pragma once

// Where a backup download's chunks go: the current file's video and audio outputs, and what
// the run needs to know about them (bytes so far, the size the DVR announces, when the last
// chunk came, whether the DVR ended the file or a chunk was lost).
//
// The outputs are written as NAME.part and get their names when the DVR ends the file, so a
// file under its own name has had its end; a file given up (Cancel, a stall, a lost
// connection) keeps its bytes so far as NAME.part.
//
// Only the slot that downloads is listened to: chunks of any other slot, and chunks that come
// while no file is open, are read by their receive thread (the stream stays in step) and
// dropped. After a file was given up the DVR may still be sending it; until its END comes, or
// no chunk has come for `quietMs`, the writer is draining: the tail is dropped and no new file
// may begin, so the next file never receives the old one's bytes.
//
// Threads: the sink methods run on the stream receive threads, the rest on the thread that
// drives the run (the window's, dvrctl's main thread). Every field is under one lock, held
// for the length of a chunk's write, so giving a file up never races a write in progress.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "media/media_sinks.h"
#include "playback/backup_names.h"

namespace quenmar {

struct BackupWriterOptions {
    int quietMs = 10000;  // draining ends after this long without a chunk
    // Milliseconds of a monotonic clock; empty: the steady clock.
    std::function<std::int64_t()> clockMs;
};

enum class BackupFileEnd {
    kNone,      // still receiving (or nothing begun)
    kEnded,     // the DVR ended the file; the outputs have their names
    kLost,      // a chunk could not be read: the connection failed
    kWriteFailed,
};

struct BackupFileStatus {
    bool open = false;              // a file is being received
    int slot = -1;
    std::uint64_t videoBytes = 0;   // video bytes written
    std::uint32_t fileSize = 0;     // the size announced (list, then each chunk)
    std::uint64_t audioBytes = 0;
    std::uint32_t audioPosition = 0;
    std::int64_t lastChunkMs = 0;   // the last chunk of this file, or its start
    BackupFileEnd end = BackupFileEnd::kNone;
    std::string error;              // kWriteFailed: what failed
    std::string videoPath;          // where the video bytes are now (NAME.part or NAME)
    std::string audioPath;
};

class BackupWriter final : public BackupSink {
  public:
    explicit BackupWriter(BackupWriterOptions options = {});
    ~BackupWriter() override;
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // --- the run's thread ---
    // Creates the folders and the two outputs (NAME.part, emptied) and listens to `slot`.
    // False with `error` set when a file is still open or being drained, or an output cannot
    // be created (nothing is then open).
    bool Begin(int slot, const BackupPaths& paths, std::uint32_t fileSize, std::string* error);
    // Gives the current file up: the outputs are closed and keep their .part names. With
    // `drain`, the slot's remaining chunks are dropped until its END or `quietMs` of quiet.
    // Returns the file's status as it was closed (no chunk is written after it).
    BackupFileStatus Abandon(bool drain);
    // After the run has read an ended file's status: ready for the next Begin.
    void Release();
    BackupFileStatus Status() const;
    // True while the tail of an abandoned file may still come.
    bool Draining() const;
    // Chunks dropped so far (another slot, no file open, draining).
    std::uint64_t DroppedChunks() const;

    // --- BackupSink: the stream receive threads ---
    void AppendVideo(int slot, std::uint32_t fileSize, std::span<const std::uint8_t> chunk) override;
    void AppendAudio(int slot, std::uint32_t position, std::span<const std::uint8_t> chunk) override;
    void ChunkLost(int slot) override;
    void End(int slot) override;

  private:
    std::int64_t Now() const;
    // Under the lock: true when a chunk of `slot` belongs to the open file; else counts it and
    // notes the activity of a draining slot.
    bool Accept(int slot);
    void CloseFiles();
    bool WriteAll(int fd, std::span<const std::uint8_t> bytes);

    const BackupWriterOptions options_;
    mutable std::mutex mutex_;
    int videoFd_ = -1;
    int audioFd_ = -1;
    std::string videoFinal_;
    std::string audioFinal_;
    BackupFileStatus status_;
    int drainSlot_ = -1;
    std::int64_t drainSinceMs_ = 0;
    std::uint64_t dropped_ = 0;
    bool loggedDrop_ = false;
};

}  // namespace quenmar
