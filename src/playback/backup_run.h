#pragma once

// One backup run: the files the operator picked, downloaded one after another from one DVR
// slot through the BackupWriter, each handed to the AVI conversion when the DVR has ended it.
//
// The run is polled (the progress window's 100 ms timer, dvrctl's loop) and never blocks:
// - a file is requested (BACK_REQ_DATA) once the writer is free: not before the tail of a
//   cancelled file has ended or gone quiet;
// - the DVR's END finishes the file: complete when every announced byte came, otherwise it
//   failed ("%u / %u") but is kept and converted, and the run goes on;
// - a name that could leave the save folder is skipped ("Unsafe backup name %s") and counts as
//   failed; the run goes on;
// - the run ends with "Backup failed %s: %s" when a request cannot be sent, an output cannot
//   be created, the slot goes offline, no chunk comes for `stallMs`, a chunk cannot be read or
//   an output cannot be written;
// - Cancel ends it at once ("Progress OnCancel"); the file's bytes so far stay as NAME.part.
// When it ends with files failed it logs "Backup incomplete: %d of %d files failed". Files
// never attempted count as failed.
//
// Threads: one thread drives the run (Start, Poll, Cancel, the getters); the writer it reads
// is fed by the stream receive threads, the conversion hook runs what it is given elsewhere.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/packet.h"
#include "playback/backup_names.h"
#include "playback/backup_progress.h"
#include "playback/backup_writer.h"

namespace quenmar {

// The DVR slots as a run sees them.
class BackupLink {
  public:
    virtual ~BackupLink() = default;
    virtual bool IsConnected(int slot) const = 0;
    // Sends a command packet on the slot's command connection; false when the send failed.
    virtual bool Send(int slot, const PktHdr& pkt) = 0;
};

struct BackupRunOptions {
    int stallMs = 30000;  // a file fails when no chunk came for this long
    // Hands an ended file to the AVI conversion (empty: none).
    std::function<void(const BackupPaths& paths)> convert;
    // Milliseconds of the writer's clock; empty: the steady clock.
    std::function<std::int64_t()> clockMs;
};

enum class BackupRunEnd { kDone, kFailed, kCancelled };

struct BackupFileReport {
    int number = 0;  // 1..total
    int total = 0;
    BackupListEntry entry;
    bool complete = false;
    bool converted = false;  // handed to the conversion
    std::string error;       // why it failed: the text after "Backup failed NAME: "
    std::uint64_t videoBytes = 0;
    std::uint32_t fileSize = 0;
    std::uint64_t audioBytes = 0;
    std::string videoPath;  // where its bytes are (NAME, or NAME.part when given up)
    std::string audioPath;
    std::optional<BackupPaths> paths;  // none for an unsafe name
};

class BackupRun {
  public:
    BackupRun(BackupWriter& writer, BackupLink& link, BackupRunOptions options = {});

    // Starts downloading `files` (in this order) for `slot` into `saveDirectory`/`dvrName`.
    // False when a run is under way.
    bool Start(int slot, std::string dvrName, std::string saveDirectory,
               std::vector<BackupListEntry> files);
    // Advances the run.
    void Poll();
    // The operator's Cancel: ends the run at once.
    void Cancel();

    bool running() const { return state_ != State::kIdle; }
    int slot() const { return slot_; }
    BackupProgress Progress() const;
    // The reports of the files finished since the last call, in order.
    std::vector<BackupFileReport> TakeReports();
    // How the run ended, once, after it ended.
    std::optional<BackupRunEnd> TakeEnd();

  private:
    enum class State { kIdle, kRequest, kReceiving };

    std::int64_t Now() const;
    // Requests files[filesDone_] when the writer is free; false while it must wait.
    bool RequestNext();
    void CheckReceiving();
    void FinishFile(BackupFileReport report);
    void FailRun(BackupFileReport report, bool drain);
    void EndRun(BackupRunEnd end);
    BackupFileReport ReportFromStatus(const BackupFileStatus& status) const;

    BackupWriter& writer_;
    BackupLink& link_;
    const BackupRunOptions options_;
    State state_ = State::kIdle;
    int slot_ = -1;
    std::string dvrName_;
    std::string saveDirectory_;
    std::vector<BackupListEntry> files_;
    int filesDone_ = 0;
    int filesComplete_ = 0;
    std::optional<BackupPaths> paths_;  // of the file being received
    std::vector<BackupFileReport> reports_;
    std::optional<BackupRunEnd> end_;
    std::string lastName_;
};

}  // namespace quenmar
