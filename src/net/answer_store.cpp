/*
 * Keeps the DVRs' paged list answers and setup blocks. Every list and every slot's setup has its
 * own mutex. A list is tied to one request id and one slot: BeginRequest opens the request,
 * AppendPage on the receive thread adds pages only while that request is open and comes from that
 * slot, and TakeRecords or EndRequest closes it. Waiters watch Progress. Setup blocks are stored
 * per slot, with a done flag and a count per kind, and the camera answer is also kept per channel.
 */
#include "net/answer_store.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace quenmar {

std::int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AnswerStore::AnswerStore(AnswerStoreOptions options) : m_options(std::move(options)) {}

std::uint64_t AnswerStore::BeginRequest(ListKind kind, int slot) {
    // Ids start at 1 and only increase, so 0 always means "no request" and an old id never matches
    // a newer request.
    const std::uint64_t request = m_nextRequest.fetch_add(1);
    List& list = ListAt(kind);
    std::vector<ListRecord> old;
    {
        std::lock_guard lock(list.mutex);
        old.swap(list.records);
        list.request = request;
        list.slot = slot;
        list.done = false;
        list.announced = false;
        list.total = 0;
        list.voidState = ListVoid::kNone;
        list.lastPageMs = -1;
        list.fullSeen = false;
    }
    // `old` (possibly hundreds of thousands of records) is freed here, outside the lock.
    return request;
}

std::optional<std::vector<ListRecord>> AnswerStore::TakeRecords(ListKind kind,
                                                                std::uint64_t request) {
    List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    // Taking ends the request but leaves done, total and the void state in place, so Progress
    // still shows how the list finished.
    if (request == 0 || list.request != request) return std::nullopt;
    std::vector<ListRecord> taken;
    taken.swap(list.records);
    list.request = 0;
    list.slot = -1;
    return taken;
}

void AnswerStore::EndRequest(ListKind kind, std::uint64_t request) {
    List& list = ListAt(kind);
    std::vector<ListRecord> old;
    {
        std::lock_guard lock(list.mutex);
        // A stale id, for example from a wait that timed out after a newer BeginRequest, leaves
        // the newer request untouched.
        if (request == 0 || list.request != request) return;
        old.swap(list.records);
        list.request = 0;
        list.slot = -1;
    }
    // Nobody will take a list given up; it is freed here, outside the lock.
}

ListProgress AnswerStore::Progress(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    ListProgress p;
    p.request = list.request;
    p.slot = list.slot;
    p.records = list.records.size();
    p.done = list.done;
    p.announced = list.announced;
    p.total = list.total;
    p.voidState = list.voidState;
    p.lastPageMs = list.lastPageMs;
    return p;
}

PageOutcome AnswerStore::AppendPage(ListKind kind, int slot, std::uint32_t total, bool complete,
                                    std::vector<ListRecord> records) {
    const std::int64_t now = m_options.nowMs();
    const std::size_t cap = MaxRecords(kind);
    List& list = ListAt(kind);
    PageOutcome out;
    std::lock_guard lock(list.mutex);
    // Filled in before the check, so a refused page still reports which slot, if any, is being
    // waited for.
    out.askedBy = list.slot;
    if (list.request == 0 || list.slot != slot) return out;  // kNotAsked

    list.announced = true;
    list.total = total;
    list.lastPageMs = now;
    // A total-0 page neither sets done nor keeps records; the empty void state is what tells the
    // wait that the list has ended.
    if (total == 0) {
        // An empty list: nothing of this page is kept, and the wait ends at once.
        list.voidState = ListVoid::kEmpty;
        out.result = PageResult::kStored;
        return out;
    }
    // For example, with a cap of 600000, 599990 stored and a 25-record page, room is 10: ten are
    // kept, the result is kFirstFull, and every later overflowing page gives kFull.
    const std::size_t room = cap > list.records.size() ? cap - list.records.size() : 0;
    out.kept = std::min(room, records.size());
    list.records.insert(
        list.records.end(), std::make_move_iterator(records.begin()),
        std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(out.kept)));
    if (out.kept < records.size()) {
        out.result = list.fullSeen ? PageResult::kFull : PageResult::kFirstFull;
        list.fullSeen = true;
    } else {
        out.result = PageResult::kStored;
    }
    // The completion test is made once per page, after its entries.
    if (complete) {
        list.done = true;
        list.doneCount.fetch_add(1);
        out.raisedDone = true;
    }
    return out;
}

std::optional<std::size_t> AnswerStore::PageRoom(ListKind kind, int slot) const {
    const List& list = ListAt(kind);
    const std::size_t cap = MaxRecords(kind);
    std::lock_guard lock(list.mutex);
    if (list.request == 0 || list.slot != slot) return std::nullopt;
    // This reads the same limit AppendPage enforces, but the room may shrink before the page is
    // appended.
    return cap > list.records.size() ? cap - list.records.size() : 0;
}

bool AnswerStore::MarkVoid(ListKind kind, int slot) {
    List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    // Only the slot with the outstanding request can void it; the records and done flag stay as
    // they are.
    if (list.request == 0 || list.slot != slot) return false;
    list.voidState = ListVoid::kNotice;
    return true;
}

std::vector<ListRecord> AnswerStore::Records(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    // Copies under the lock; on a large list this holds up the receive thread for the length of
    // the copy.
    return list.records;
}

std::size_t AnswerStore::Size(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    return list.records.size();
}

bool AnswerStore::IsDone(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    return list.done;
}

std::size_t AnswerStore::MaxRecords(ListKind kind) const {
    return m_options.maxRecords[static_cast<std::size_t>(kind)];
}

AnswerStore::SlotSetup* AnswerStore::SetupOf(int slot) {
    return slot >= 0 && slot < kSetupSlots ? &m_setup[static_cast<std::size_t>(slot)] : nullptr;
}

const AnswerStore::SlotSetup* AnswerStore::SetupOf(int slot) const {
    return slot >= 0 && slot < kSetupSlots ? &m_setup[static_cast<std::size_t>(slot)] : nullptr;
}

void AnswerStore::StoreSetup(int slot, SetupKind kind, std::span<const std::uint8_t> block) {
    SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return;
    const auto k = static_cast<std::size_t>(kind);
    std::lock_guard lock(setup->mutex);
    // Only a record of exactly the camera size whose first byte is a channel below 16 is also kept
    // per channel; the block itself is stored in every case.
    if (kind == SetupKind::kCamera && block.size() == kCameraRecordSize &&
        block[0] < kSetupCameraChannels) {
        setup->cameraRecords[block[0]].assign(block.begin(), block.end());
    }
    setup->blocks[k].assign(block.begin(), block.end());
    setup->done[k] = true;
    // The count only grows: ClearSetup lowers the flag but never resets it.
    ++setup->count[k];
}

std::vector<std::uint8_t> AnswerStore::Setup(int slot, SetupKind kind) const {
    const SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return {};
    std::lock_guard lock(setup->mutex);
    return setup->blocks[static_cast<std::size_t>(kind)];
}

bool AnswerStore::IsSetupDone(int slot, SetupKind kind) const {
    const SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return false;
    std::lock_guard lock(setup->mutex);
    return setup->done[static_cast<std::size_t>(kind)];
}

void AnswerStore::ClearSetupDone(int slot, SetupKind kind) {
    SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return;
    std::lock_guard lock(setup->mutex);
    // Lowers the flag but keeps the block, so Setup still returns the last answer.
    setup->done[static_cast<std::size_t>(kind)] = false;
}

void AnswerStore::ClearSetup(int slot, SetupKind kind) {
    SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return;
    const auto k = static_cast<std::size_t>(kind);
    std::lock_guard lock(setup->mutex);
    setup->blocks[k].clear();
    setup->done[k] = false;
    if (kind == SetupKind::kCamera) {
        // The per-channel records are emptied only together with the camera kind.
        for (std::vector<std::uint8_t>& record : setup->cameraRecords)
            record.clear();
    }
}

void AnswerStore::ClearSlotSetup(int slot) {
    // Each kind takes and releases the slot's lock separately, so a reader can see some kinds
    // cleared and others not yet.
    for (int k = 0; k < kSetupKinds; ++k)
        ClearSetup(slot, static_cast<SetupKind>(k));
}

std::vector<std::uint8_t> AnswerStore::CameraRecord(int slot, int channel) const {
    const SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr || channel < 0 || channel >= kSetupCameraChannels) return {};
    std::lock_guard lock(setup->mutex);
    return setup->cameraRecords[static_cast<std::size_t>(channel)];
}

std::uint64_t AnswerStore::SetupCount(int slot, SetupKind kind) const {
    const SlotSetup* setup = SetupOf(slot);
    if (setup == nullptr) return 0;
    std::lock_guard lock(setup->mutex);
    return setup->count[static_cast<std::size_t>(kind)];
}

}  // namespace quenmar
