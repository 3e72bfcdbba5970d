/*
 * Keeps the simulated DVR's settings in memory and, when a directory is given, in one file per
 * kind. The constructor starts from the factory settings, and Load then replaces each kind whose
 * file is present and whole. Write runs ApplySetupWrite on the stored blocks, then either counts a
 * rejection or saves the kind's file and counts the acceptance, all under one lock. The write,
 * reject and rejected counts and the last rejection share that lock, while the read, ignore and
 * reboot counts are atomics bumped without it.
 */
#include "setup_store.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dvrsim {
namespace {

namespace fs = std::filesystem;

// A file's bytes, up to `limit` + 1 (enough to tell a file that is too long); nullopt when it
// cannot be opened.
std::optional<std::vector<std::uint8_t>> ReadLimited(const fs::path& file, std::size_t limit) {
    // Reads one byte past the limit so the caller can tell a long file from an exact one: a
    // 99-byte file yields 99 bytes, a 120-byte one yields 100. An empty file yields an empty
    // vector, not nullopt.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string OffsetList(const std::vector<std::size_t>& offsets) {
    std::string text;
    // At most eight offsets are listed; ten offsets print as the first eight followed by " ...".
    constexpr std::size_t kShown = 8;
    for (std::size_t i = 0; i < offsets.size() && i < kShown; ++i)
        text += (i ? " " : "") + std::to_string(offsets[i]);
    if (offsets.size() > kShown) text += " ...";
    return text;
}

}  // namespace

SetupStore::SetupStore(int channels, std::string directory, LogFunction log)
    : directory_(std::move(directory)),
      log_(std::move(log)),
      blocks_(DefaultSetupBlocks(channels)) {}

bool SetupStore::Load(std::string* error) {
    // Without a directory there are no files, and the factory settings from the constructor stay
    // in place.
    if (directory_.empty()) return true;
    std::error_code ec;
    fs::create_directories(directory_, ec);
    if (ec || !fs::is_directory(directory_, ec)) {
        if (error) *error = "--setup-dir " + directory_ + ": cannot make the directory";
        return false;
    }
    std::lock_guard lock(mutex_);
    for (const SetupBlockKind kind : kAllSetupBlockKinds) {
        const fs::path file = fs::path(directory_) / SetupFileName(kind);
        // The camera file holds every channel's record back to back, so four channels need 4 × 22
        // = 88 bytes.
        const std::size_t size = kind == SetupBlockKind::kCamera
                                     ? blocks_.cameras.size() * SetupBlockSize(kind)
                                     : SetupBlockSize(kind);
        std::error_code fileError;
        const bool regular = fs::is_regular_file(file, fileError);
        const std::optional<std::vector<std::uint8_t>> bytes =
            regular ? ReadLimited(file, size) : std::nullopt;
        std::string why;
        // A path that exists but is no regular file is reported as such. A missing file, or one
        // that cannot be opened, falls to "not there".
        if (!regular && fs::exists(file, fileError)) {
            why = "not a regular file";
        } else if (!bytes) {
            why = "not there";
        } else if (bytes->size() != size) {
            // A short file reports its length ("50 bytes, not 99"); a long one reports "more",
            // since ReadLimited stops one byte past the limit.
            why = (bytes->size() > size ? "more" : std::to_string(bytes->size())) +
                  std::string(" bytes, not ") + std::to_string(size);
        } else if (!blocks_.Assign(kind, *bytes)) {
            why = "a record does not name its own channel";
        }
        // Logs one line per kind, whatever the outcome. A file that cannot be used only falls back
        // to factory settings, and Load still returns true.
        log_("setup: " + file.string() +
             (why.empty() ? " read" : ": " + why + "; factory settings"));
    }
    return true;
}

std::vector<std::uint8_t> SetupStore::Block(SetupBlockKind kind) const {
    std::lock_guard lock(mutex_);
    return blocks_.Bytes(kind);
}

std::vector<std::uint8_t> SetupStore::CameraRecord(int channel) const {
    std::lock_guard lock(mutex_);
    if (channel < 0 || static_cast<std::size_t>(channel) >= blocks_.cameras.size()) return {};
    return blocks_.cameras[static_cast<std::size_t>(channel)];
}

SetupBlocks SetupStore::Snapshot() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

SetupWriteResult SetupStore::Write(SetupBlockKind kind, std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    // The check and the change happen under the same lock as the save, so no other write can slip
    // in between them.
    SetupWriteResult result = ApplySetupWrite(kind, block, blocks_);
    const std::string name(SetupKindName(kind));
    if (!result.accepted) {
        RejectLocked(kind, result.why);
        return result;
    }
    // A failed save is only logged. The write still counts as accepted and stays applied in
    // memory.
    Save(kind);
    ++accepted_;
    std::string line = "setup write applied: " + name;
    if (kind == SetupBlockKind::kCamera) line += " channel " + std::to_string(result.channel);
    log_(line);
    if (!result.carriedDiffer.empty()) {
        // This counts writes, not offsets: a write whose carried bytes differ at five places adds
        // one.
        ++carriedDiffer_;
        log_("setup write: " + name + ": carried bytes differ at " +
             OffsetList(result.carriedDiffer) + " (kept as stored)");
    }
    return result;
}

bool SetupStore::Replace(SetupBlockKind kind, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // Skips the write checks and the counts, but still saves the file, so a test can seed both
    // memory and disk.
    if (!blocks_.Assign(kind, bytes)) return false;
    Save(kind);
    return true;
}

void SetupStore::Reject(SetupBlockKind kind, const std::string& why) {
    std::lock_guard lock(mutex_);
    RejectLocked(kind, why);
}

// Caller must hold mutex_. Counts the rejection and keeps it as the last one.
void SetupStore::RejectLocked(SetupBlockKind kind, const std::string& why) {
    ++rejected_;
    lastRejection_ = std::string(SetupKindName(kind)) + ": " + why;
    log_("setup write rejected: " + lastRejection_);
}

SetupCounts SetupStore::Counts() const {
    SetupCounts s;
    {
        // The guarded counts are copied under one lock so they agree with each other. The atomics
        // below are read after it and may include events newer than that copy.
        std::lock_guard lock(mutex_);
        s.accepted = accepted_;
        s.rejected = rejected_;
        s.carriedDiffer = carriedDiffer_;
        s.lastRejection = lastRejection_;
    }
    s.reads = reads_;
    s.ignored = ignored_;
    s.reboots = reboots_;
    return s;
}

void SetupStore::Save(SetupBlockKind kind) {
    if (directory_.empty()) return;
    const fs::path file = fs::path(directory_) / SetupFileName(kind);
    const fs::path temporary = fs::path(directory_) / (SetupFileName(kind) + ".tmp");
    // Writes the kind's whole block; for the camera, that is every channel's record.
    const std::vector<std::uint8_t> bytes = blocks_.Bytes(kind);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // close flushes the stream, so a write error may only show up here.
        out.close();
        if (!out) {
            log_("setup: cannot write " + temporary.string() + "; " + file.string() +
                 " keeps the settings before this write");
            // The temporary file may be left behind, but the real file still holds its previous
            // contents.
            return;
        }
    }
    std::error_code ec;
    // The rename swaps the new contents in at once, so readers see either the old file or the new
    // one, never half of one.
    fs::rename(temporary, file, ec);
    if (ec) log_("setup: cannot rename " + temporary.string() + " to " + file.string());
}

}  // namespace dvrsim
