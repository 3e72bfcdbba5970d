#pragma once

// The simulated DVR's settings while it runs: the seven blocks (see setup_blocks.h), the
// writes applied to them (see setup_writes.h), their files when a directory is given, and
// the counts a test reads.
//
// With a directory, each kind's file (quickinfo.bin, camera.bin, ...) is read at Load when it
// is there and has the kind's size (for camera.bin, one record per channel, each naming its
// own channel); otherwise the kind keeps its factory settings and a line says why. After each
// accepted write the kind's file is written again, to a temporary name first and then renamed
// over the old one, so that a file is always whole.
//
// Threads: every member may be called from any thread; one mutex guards the blocks and the
// files, so a write is applied and saved before another is looked at, and whoever sees a write
// counted finds it applied and saved. The log function is called with that mutex held.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "setup_blocks.h"
#include "setup_writes.h"

namespace dvrsim {

// Counts over all sessions since the start.
struct SetupCounts {
    std::uint64_t reads = 0;          // read requests handled (answered or withheld)
    std::uint64_t accepted = 0;       // writes applied
    std::uint64_t rejected = 0;       // writes refused (a failed check, or before a login)
    std::uint64_t carriedDiffer = 0;  // applied writes whose carried bytes differed
    std::uint64_t ignored = 0;        // writes read and dropped (--fault-setup-ignore-writes)
    std::uint64_t reboots = 0;        // network writes that closed every connection
    std::string lastRejection;        // "<kind>: <why>" of the last refused write
};

class SetupStore {
  public:
    using LogFunction = std::function<void(const std::string&)>;

    SetupStore(int channels, std::string directory, LogFunction log);

    // Creates the directory if needed and reads its files. False with `error` set when the
    // directory cannot be made.
    bool Load(std::string* error);

    std::vector<std::uint8_t> Block(SetupBlockKind kind) const;
    // One channel's record; empty for a channel the DVR does not have.
    std::vector<std::uint8_t> CameraRecord(int channel) const;
    SetupBlocks Snapshot() const;

    // Checks and applies a write's 4500-byte block, saves the kind's file, counts and logs it
    // ("setup write rejected: <kind>: <why>", "... carried bytes differ ...").
    SetupWriteResult Write(SetupBlockKind kind, std::span<const std::uint8_t> block);
    // Puts bytes in place of a kind's stored ones as they are, unchecked (tests; the file is
    // written too). False, nothing changed, when SetupBlocks::Assign refuses them.
    bool Replace(SetupBlockKind kind, std::span<const std::uint8_t> bytes);
    // A write refused without looking at it (before a login).
    void Reject(SetupBlockKind kind, const std::string& why);

    void CountRead() { ++reads_; }
    void CountIgnored() { ++ignored_; }
    void CountReboot() { ++reboots_; }
    SetupCounts Counts() const;

  private:
    void Save(SetupBlockKind kind);  // with mutex_ held
    void RejectLocked(SetupBlockKind kind, const std::string& why);

    const std::string directory_;
    const LogFunction log_;
    mutable std::mutex mutex_;
    SetupBlocks blocks_;                                             // guarded by mutex_
    std::uint64_t accepted_ = 0, rejected_ = 0, carriedDiffer_ = 0;  // guarded by mutex_
    std::string lastRejection_;                                      // guarded by mutex_
    std::atomic<std::uint64_t> reads_{0}, ignored_{0}, reboots_{0};
};

}  // namespace dvrsim
