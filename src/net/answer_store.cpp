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
    out.askedBy = list.slot;
    if (list.request == 0 || list.slot != slot) return out;  // kNotAsked

    list.announced = true;
    list.total = total;
    list.lastPageMs = now;
    if (total == 0) {
        // An empty list: nothing of this page is kept, and the wait ends at once.
        list.voidState = ListVoid::kEmpty;
        out.result = PageResult::kStored;
        return out;
    }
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
    return cap > list.records.size() ? cap - list.records.size() : 0;
}

bool AnswerStore::MarkVoid(ListKind kind, int slot) {
    List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
    if (list.request == 0 || list.slot != slot) return false;
    list.voidState = ListVoid::kNotice;
    return true;
}

std::vector<ListRecord> AnswerStore::Records(ListKind kind) const {
    const List& list = ListAt(kind);
    std::lock_guard lock(list.mutex);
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

void AnswerStore::StoreSetup(SetupKind kind, std::span<const std::uint8_t> block) {
    if (kind == SetupKind::kCamera && block.size() == kCameraRecordSize && block[0] < 16) {
        std::lock_guard lock(m_cameraMutex);
        m_cameraRecords[block[0]].assign(block.begin(), block.end());
    }
    SetupBlock& setup = SetupAt(kind);
    {
        std::lock_guard lock(setup.mutex);
        setup.bytes.assign(block.begin(), block.end());
    }
    if (kind != SetupKind::kQOne) setup.done.store(1, std::memory_order_release);
}

std::vector<std::uint8_t> AnswerStore::Setup(SetupKind kind) const {
    const SetupBlock& setup = SetupAt(kind);
    std::lock_guard lock(setup.mutex);
    return setup.bytes;
}

std::vector<std::uint8_t> AnswerStore::CameraRecord(int channel) const {
    if (channel < 0 || channel >= 16) return {};
    std::lock_guard lock(m_cameraMutex);
    return m_cameraRecords[static_cast<std::size_t>(channel)];
}

}  // namespace quenmar
