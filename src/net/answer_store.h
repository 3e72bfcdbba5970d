#pragma once

// Where the command receive threads leave the DVRs' answers for the code that asked: the four
// paged lists (playback, backup, event, log) with their completion flags, and the setup answers
// with theirs. One store serves all five slots, as only one request of each kind is outstanding
// at a time.
//
// A requester empties the list (or clears the flag), sends its request, polls the completion
// flag, and reads the list once the flag is up; the receive thread only ever appends and raises
// flags. List records keep the entry's raw bytes as the DVR sent them: their layouts belong to
// the Parts that use them.
//
// Threads: any thread. Each list and each setup block has its own lock; flags are atomics. A
// snapshot is a copy, so readers never hold a lock while they work.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace quenmar {

enum class ListKind { kPlayback = 0, kBackup = 1, kEvent = 2, kLog = 3 };
inline constexpr int kListKinds = 4;

struct ListRecord {
    std::uint32_t position = 0;  // place in the whole list (counted from 0)
    std::uint32_t total = 0;     // length of the whole list as the answer announced it
    // The entry as received; for the log list, which has no data block, the answer packet's
    // 64 parameter bytes (time text at 0, event text at 14, position at 32, total at 36).
    std::vector<std::uint8_t> raw;

    bool operator==(const ListRecord&) const = default;
};

// The setup answers, one stored block each.
enum class SetupKind {
    kQuickInfo = 0,
    kCamera = 1,
    kDisplay = 2,
    kRecord = 3,
    kEvent = 4,
    kNetwork = 5,
    kQOne = 6
};
inline constexpr int kSetupKinds = 7;

// The camera answer carries one channel's record; the store keeps one per channel.
inline constexpr std::size_t kCameraRecordSize = 22;

class AnswerStore {
  public:
    AnswerStore() = default;
    AnswerStore(const AnswerStore&) = delete;
    AnswerStore& operator=(const AnswerStore&) = delete;

    // --- Lists ---
    void Append(ListKind kind, std::vector<ListRecord> records);
    std::vector<ListRecord> Records(ListKind kind) const;
    std::size_t Size(ListKind kind) const;
    // Empties the list (before a new request).
    void Clear(ListKind kind);

    // playbackListDone, backupListDone, eventListDone, logListDone.
    void SetDone(ListKind kind) {
        ListAt(kind).doneCount.fetch_add(1);
        ListAt(kind).done.store(1, std::memory_order_release);
    }
    void ClearDone(ListKind kind) { ListAt(kind).done.store(0, std::memory_order_release); }
    bool IsDone(ListKind kind) const {
        return ListAt(kind).done.load(std::memory_order_acquire) != 0;
    }
    // How often the flag was raised since the store was made (for diagnostics and tests).
    std::uint64_t DoneCount(ListKind kind) const { return ListAt(kind).doneCount.load(); }

    // --- Setup answers ---
    // Stores the block and raises the kind's flag (quickInfoDone, cameraInfoDone, ...). The
    // quick setup block is stored without a flag, as its page takes it directly.
    void StoreSetup(SetupKind kind, std::span<const std::uint8_t> block);
    std::vector<std::uint8_t> Setup(SetupKind kind) const;
    void ClearSetupDone(SetupKind kind) { SetupAt(kind).done.store(0); }
    bool IsSetupDone(SetupKind kind) const { return SetupAt(kind).done.load() != 0; }
    // The camera record last received for a channel 0..15; empty when none came yet.
    std::vector<std::uint8_t> CameraRecord(int channel) const;

  private:
    struct List {
        mutable std::mutex mutex;
        std::vector<ListRecord> records;  // guarded by mutex
        std::atomic<int> done{0};
        std::atomic<std::uint64_t> doneCount{0};
    };
    struct SetupBlock {
        mutable std::mutex mutex;
        std::vector<std::uint8_t> bytes;  // guarded by mutex
        std::atomic<int> done{0};
    };

    List& ListAt(ListKind kind) { return m_lists[static_cast<int>(kind)]; }
    const List& ListAt(ListKind kind) const { return m_lists[static_cast<int>(kind)]; }
    SetupBlock& SetupAt(SetupKind kind) { return m_setup[static_cast<int>(kind)]; }
    const SetupBlock& SetupAt(SetupKind kind) const { return m_setup[static_cast<int>(kind)]; }

    std::array<List, kListKinds> m_lists;
    std::array<SetupBlock, kSetupKinds> m_setup;
    mutable std::mutex m_cameraMutex;
    std::array<std::vector<std::uint8_t>, 16> m_cameraRecords;  // guarded by m_cameraMutex
};

}  // namespace quenmar
