/*
 * Receives one backup file at a time into NAME.part outputs, renaming them to their final names
 * when the DVR ends the file. Begin opens a file for one slot, the receive threads' Append,
 * ChunkLost and End calls feed or finish it, and the run's thread reads Status and then calls
 * Release or Abandon. Abandon with drain makes the writer drop that slot's leftover chunks until
 * its END or quietMs without a chunk. Every public method takes mutex_, so a write never overlaps
 * a close.
 */
#include "playback/backup_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/log.h"

namespace quenmar {
namespace {

constexpr char kPartSuffix[] = ".part";

int OpenEmpty(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

BackupWriter::BackupWriter(BackupWriterOptions options) : options_(std::move(options)) {}

BackupWriter::~BackupWriter() {
    // The lock makes sure no receive thread is still writing to a descriptor while it is closed.
    std::lock_guard lock(mutex_);
    CloseFiles();
}

std::int64_t BackupWriter::Now() const {
    if (options_.clockMs) return options_.clockMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool BackupWriter::Begin(int slot, const BackupPaths& paths, std::uint32_t fileSize,
                         std::string* error) {
    std::lock_guard lock(mutex_);
    // A file whose end has been set but not yet cleared by Release or Abandon also blocks Begin,
    // so the run must read each ended status first.
    if (status_.open || status_.end != BackupFileEnd::kNone) {
        *error = "a file is still open";
        return false;
    }
    // Example: with quietMs 10000, a tail chunk at 5000 and Begin at 12000, the slot is still
    // draining; from 15000 on Begin may go ahead.
    if (drainSlot_ >= 0 && Now() - drainSinceMs_ < options_.quietMs) {
        *error = "the previous file is still coming";
        return false;
    }
    // Once the quiet time has passed, draining is over even without the old file's END.
    drainSlot_ = -1;
    // The same paths serve the folders and the files, so what is created is what is opened.
    std::error_code ec;
    for (const std::string* dir : {&paths.folder, &paths.aviFolder}) {
        // Folder errors land in ec and are ignored; a folder that cannot be made shows up as the
        // open failure below.
        std::filesystem::create_directories(*dir, ec);
    }
    std::filesystem::create_directories(std::filesystem::path(paths.video).parent_path(), ec);
    std::filesystem::create_directories(std::filesystem::path(paths.audio).parent_path(), ec);
    // The empty AVI marker is created as a side effect; failing to create it does not stop the
    // file.
    const int marker = OpenEmpty(paths.aviMarker);
    if (marker >= 0) ::close(marker);

    const std::string videoPart = paths.video + kPartSuffix;
    const std::string audioPart = paths.audio + kPartSuffix;
    videoFd_ = OpenEmpty(videoPart);
    if (videoFd_ < 0) {
        *error = Reason("cannot create " + videoPart, errno);
        return false;
    }
    audioFd_ = OpenEmpty(audioPart);
    if (audioFd_ < 0) {
        *error = Reason("cannot create " + audioPart, errno);
        ::close(videoFd_);
        videoFd_ = -1;
        return false;
    }
    videoFinal_ = paths.video;
    audioFinal_ = paths.audio;
    // The previous file's counters, end, error and paths are cleared only here, after both outputs
    // opened.
    status_ = BackupFileStatus{};
    status_.open = true;
    status_.slot = slot;
    status_.fileSize = fileSize;
    status_.lastChunkMs = Now();
    status_.videoPath = videoPart;
    status_.audioPath = audioPart;
    // Lets the next dropped chunk be logged once more, so each file logs at most one drop.
    loggedDrop_ = false;
    return true;
}

void BackupWriter::CloseFiles() {
    if (videoFd_ >= 0) ::close(videoFd_);
    if (audioFd_ >= 0) ::close(audioFd_);
    videoFd_ = -1;
    audioFd_ = -1;
}

BackupFileStatus BackupWriter::Abandon(bool drain) {
    std::lock_guard lock(mutex_);
    // The copy is taken before anything is reset, so the caller sees the byte counts and end that
    // the file had.
    const BackupFileStatus closed = status_;
    const bool wasOpen = status_.open;
    CloseFiles();
    // Draining starts only when a file was actually open; abandoning an already ended or idle
    // writer starts none.
    if (wasOpen && drain) {
        drainSlot_ = status_.slot;
        drainSinceMs_ = Now();
    }
    status_.open = false;
    // Clearing end lets the next Begin pass its first check; with drain set it still waits out the
    // tail.
    status_.end = BackupFileEnd::kNone;
    return closed;
}

void BackupWriter::Release() {
    std::lock_guard lock(mutex_);
    // Only a closed file's end is cleared; ChunkLost leaves the file open, so a lost file needs
    // Abandon before the next Begin.
    if (!status_.open) status_.end = BackupFileEnd::kNone;
}

BackupFileStatus BackupWriter::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool BackupWriter::Draining() const {
    std::lock_guard lock(mutex_);
    return drainSlot_ >= 0 && Now() - drainSinceMs_ < options_.quietMs;
}

std::uint64_t BackupWriter::DroppedChunks() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool BackupWriter::Accept(int slot) {
    if (status_.open && slot == status_.slot) return true;
    ++dropped_;
    // The quiet time of a draining slot counts from its latest chunk.
    if (slot == drainSlot_) drainSinceMs_ = Now();
    if (!loggedDrop_) {
        loggedDrop_ = true;
        WriteLog("Backup chunk of slot %d dropped (%s)", slot,
                 slot == drainSlot_ ? "cancelled file" : "no file requested");
    }
    return false;
}

bool BackupWriter::WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a partial write advances done and writes the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write leaves errno unset, so EIO is set to give Reason a meaningful
            // message.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void BackupWriter::AppendVideo(int slot, std::uint32_t fileSize,
                               std::span<const std::uint8_t> chunk) {
    std::lock_guard lock(mutex_);
    // Once an end is set (write failure, lost chunk), later chunks of the file are ignored and not
    // counted.
    if (!Accept(slot) || status_.end != BackupFileEnd::kNone) return;
    // The stall clock moves when a chunk arrives, even if writing it then fails.
    status_.lastChunkMs = Now();
    // The DVR's size in each chunk replaces the size announced by the list.
    status_.fileSize = fileSize;
    if (!WriteAll(videoFd_, chunk)) {
        status_.end = BackupFileEnd::kWriteFailed;
        status_.error = Reason("cannot write " + status_.videoPath, errno);
        return;
    }
    status_.videoBytes += chunk.size();
}

void BackupWriter::AppendAudio(int slot, std::uint32_t position,
                               std::span<const std::uint8_t> chunk) {
    std::lock_guard lock(mutex_);
    if (!Accept(slot) || status_.end != BackupFileEnd::kNone) return;
    status_.lastChunkMs = Now();
    status_.audioPosition = position;
    if (!WriteAll(audioFd_, chunk)) {
        status_.end = BackupFileEnd::kWriteFailed;
        status_.error = Reason("cannot write " + status_.audioPath, errno);
        return;
    }
    status_.audioBytes += chunk.size();
}

void BackupWriter::ChunkLost(int slot) {
    std::lock_guard lock(mutex_);
    if (!Accept(slot) || status_.end != BackupFileEnd::kNone) return;
    status_.end = BackupFileEnd::kLost;
}

void BackupWriter::End(int slot) {
    std::lock_guard lock(mutex_);
    // The END of an abandoned file when no file of that slot is open ends draining at once, so
    // Begin need not wait for quietMs.
    if (slot == drainSlot_ && !(status_.open && status_.slot == slot)) {
        drainSlot_ = -1;  // the abandoned file's END: what follows is the next file's
        return;
    }
    if (!Accept(slot) || status_.end != BackupFileEnd::kNone) return;
    CloseFiles();
    status_.open = false;
    status_.end = BackupFileEnd::kEnded;
    status_.lastChunkMs = Now();
    // The outputs get their names only now: a file under its own name has had its end.
    for (auto [part, final] : {std::pair{&status_.videoPath, &videoFinal_},
                               std::pair{&status_.audioPath, &audioFinal_}}) {
        // Each output is renamed on its own: if only one rename fails, the other keeps its final
        // name, and the status takes the failure's error (the audio's if both fail).
        if (std::rename(part->c_str(), final->c_str()) == 0) {
            *part = *final;
        } else {
            status_.end = BackupFileEnd::kWriteFailed;
            status_.error = Reason("cannot rename " + *part, errno);
        }
    }
}

}  // namespace quenmar
