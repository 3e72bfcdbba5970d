#pragma once

// Where the command receive threads leave the DVRs' answers for the code that asked: the four
// paged lists (playback, backup, event, log) with their completion flags, and the setup answers
// with theirs. One store serves all five slots.
//
// Setup answers are kept per slot: each block and flag belongs to the slot whose receive thread
// stored it, so a late answer from one DVR never satisfies a wait for, or fills the page of,
// another. The requester empties the kind's block and lowers its flag before each request
// (ClearSetup), and a login empties all of the slot's (ClearSlotSetup).
//
// A list belongs to the request that asked for it. The requester calls BeginRequest(kind, slot)
// before it sends the request: that empties the list, lowers its flag and void state, and
// records which slot asked. From then on only that slot's receive thread may add pages
// (AppendPage); a page from any other slot, or one that comes while no request of its kind is
// outstanding, is refused (the receive thread has read it, so the connection stays in step, and
// logs it). The request ends when its list is taken (TakeRecords) or given up (EndRequest);
// later pages are refused the same way. A wait polls Progress() and decides when the list is
// whole (playback/list_wait.h).
//
// Each list holds at most a fixed number of records (600,000 for the playback, backup and event
// lists, 100,000 log lines); records beyond are dropped, so a DVR that never stops sending
// cannot exhaust memory.
//
// List records keep the entry's raw bytes as the DVR sent them: their layouts belong to the
// code that uses them (playback/list_records.h).
//
// Threads: any thread. Each list and each slot's setup answers have their own lock, held only
// for short copies; the clock given in the options is called on the receive threads, outside any
// lock. Records() and TakeRecords() hand out copies or the moved list, so readers work without a
// lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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

// Milliseconds of the steady clock: the store's default clock, and what a wait polls with.
std::int64_t SteadyNowMs();

// Most records kept per list.
inline constexpr std::size_t kMaxListRecords = 600000;
inline constexpr std::size_t kMaxLogRecords = 100000;

struct AnswerStoreOptions {
    // Indexed by ListKind.
    std::array<std::size_t, kListKinds> maxRecords = {kMaxListRecords, kMaxListRecords,
                                                      kMaxListRecords, kMaxLogRecords};
    // Stamps each page's arrival; must count in the same milliseconds as the wait's Poll.
    std::function<std::int64_t()> nowMs = SteadyNowMs;
};

// Why a list ended without records before it completed.
enum class ListVoid {
    kNone = 0,
    kNotice = 1,  // the DVR's notice "Cann't Find Event Play File" (MarkVoid)
    kEmpty = 2,   // a page announced a total of 0
};

// A snapshot of one list and its request.
struct ListProgress {
    std::uint64_t request = 0;  // the outstanding request (0: none)
    int slot = -1;              // the slot that asked (-1: none)
    std::size_t records = 0;    // records stored so far
    bool done = false;          // a page passed the DVR's completion test (total - 1 <= sent)
    bool announced = false;     // at least one page came, so `total` is known
    std::uint32_t total = 0;    // the total the last page announced
    ListVoid voidState = ListVoid::kNone;
    std::int64_t lastPageMs = -1;  // arrival of the last page (store clock); -1 before any
};

// What became of a page offered by a receive thread.
enum class PageResult {
    kStored = 0,     // all its records were kept (a total-0 page keeps none and voids the list)
    kFull = 1,       // the list was full: some or all of its records were dropped
    kFirstFull = 2,  // as kFull, the first time for this request (log it once)
    kNotAsked = 3,   // no request of this kind outstanding, or another slot asked: dropped
};

struct PageOutcome {
    PageResult result = PageResult::kNotAsked;
    std::size_t kept = 0;     // records of the page that were stored (the first `kept`)
    bool raisedDone = false;  // this page passed the completion test
    int askedBy = -1;         // the slot whose request is outstanding (-1: none)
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
inline constexpr int kSetupCameraChannels = 16;
// The DVR slots whose setup answers are kept.
inline constexpr int kSetupSlots = 5;

class AnswerStore {
  public:
    explicit AnswerStore(AnswerStoreOptions options = {});
    AnswerStore(const AnswerStore&) = delete;
    AnswerStore& operator=(const AnswerStore&) = delete;

    // --- Lists: the requester's side ---
    // Opens a request of `kind` for `slot` (0..4), replacing any outstanding one: empties the
    // list, lowers the flag and the void state, forgets the last page. Call it before sending
    // the request. Returns the request's id (never 0) for Progress, TakeRecords, EndRequest.
    std::uint64_t BeginRequest(ListKind kind, int slot);
    // Moves the list out and ends the request, if `request` is still the outstanding one;
    // nullopt otherwise (nothing changes).
    std::optional<std::vector<ListRecord>> TakeRecords(ListKind kind, std::uint64_t request);
    // Ends the request without taking its list (time-out, cancel): the list is freed and later
    // pages are refused. Nothing happens if `request` is no longer the outstanding one.
    void EndRequest(ListKind kind, std::uint64_t request);
    ListProgress Progress(ListKind kind) const;

    // --- Lists: the receive thread's side ---
    // Offers one page that came from `slot`: its records (in list order), the total it
    // announced and whether it passed the DVR's completion test. Stamps the page's arrival
    // when it is stored.
    PageOutcome AppendPage(ListKind kind, int slot, std::uint32_t total, bool complete,
                           std::vector<ListRecord> records);
    // How many more records a page from `slot` may add now; nullopt when no request of that
    // slot is outstanding. Lets the receive thread log what it is about to store before the
    // waiting side can see it.
    std::optional<std::size_t> PageRoom(ListKind kind, int slot) const;
    // The DVR's "Cann't Find Event Play File": voids the outstanding request of `kind` when
    // `slot` is the one that asked. Returns whether it did. The command receive thread calls
    // it for the playback and event lists before the notice reaches its listener.
    bool MarkVoid(ListKind kind, int slot);

    // --- Lists: plain reads (diagnostics, tests) ---
    std::vector<ListRecord> Records(ListKind kind) const;  // a copy
    std::size_t Size(ListKind kind) const;
    // playbackListDone, backupListDone, eventListDone, logListDone.
    bool IsDone(ListKind kind) const;
    // How often the flag was raised since the store was made.
    std::uint64_t DoneCount(ListKind kind) const { return ListAt(kind).doneCount.load(); }
    std::size_t MaxRecords(ListKind kind) const;

    // --- Setup answers, per slot (0..4; any other slot is ignored or reads as empty) ---
    // Stores the block `slot` answered and raises the kind's flag (quickInfoDone,
    // cameraInfoDone, ...). A camera answer is one channel's record: it is also kept as that
    // channel's record (channel 0..15; the receive thread drops channels the DVR does not have).
    void StoreSetup(int slot, SetupKind kind, std::span<const std::uint8_t> block);
    // The block last stored for the slot; empty when none came since it was cleared.
    std::vector<std::uint8_t> Setup(int slot, SetupKind kind) const;
    bool IsSetupDone(int slot, SetupKind kind) const;
    void ClearSetupDone(int slot, SetupKind kind);
    // Empties the kind's block (for the camera, every channel's record too) and lowers its flag.
    void ClearSetup(int slot, SetupKind kind);
    // Every kind of the slot (a new login: nothing of an earlier DVR may remain).
    void ClearSlotSetup(int slot);
    // The camera record the slot last sent for a channel 0..15; empty when none came yet.
    std::vector<std::uint8_t> CameraRecord(int slot, int channel) const;
    // How often the slot's flag of the kind was raised since the store was made.
    std::uint64_t SetupCount(int slot, SetupKind kind) const;

  private:
    struct List {
        mutable std::mutex mutex;
        // All guarded by mutex.
        std::vector<ListRecord> records;
        std::uint64_t request = 0;
        int slot = -1;
        bool done = false;
        bool announced = false;
        std::uint32_t total = 0;
        ListVoid voidState = ListVoid::kNone;
        std::int64_t lastPageMs = -1;
        bool fullSeen = false;
        std::atomic<std::uint64_t> doneCount{0};
    };
    // One slot's answers, all guarded by the slot's lock.
    struct SlotSetup {
        mutable std::mutex mutex;
        std::array<std::vector<std::uint8_t>, kSetupKinds> blocks;
        std::array<bool, kSetupKinds> done{};
        std::array<std::uint64_t, kSetupKinds> count{};
        std::array<std::vector<std::uint8_t>, kSetupCameraChannels> cameraRecords;
    };

    List& ListAt(ListKind kind) { return m_lists[static_cast<int>(kind)]; }
    const List& ListAt(ListKind kind) const { return m_lists[static_cast<int>(kind)]; }
    SlotSetup* SetupOf(int slot);
    const SlotSetup* SetupOf(int slot) const;

    const AnswerStoreOptions m_options;
    std::atomic<std::uint64_t> m_nextRequest{1};
    std::array<List, kListKinds> m_lists;
    std::array<SlotSetup, kSetupSlots> m_setup;
};

}  // namespace quenmar
