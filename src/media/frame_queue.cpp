#include "media/frame_queue.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "base/log.h"

namespace quenmar {

// One ring. Everything but the atomics is guarded by `mutex`.
struct FrameQueuePool::Slot {
    std::mutex mutex;
    int index = 0;     // the slot's own number, for log lines
    int capacity = 0;  // N; 0 means no storage
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers;
    std::vector<std::uint32_t> bufferSizes;
    std::vector<std::uint8_t> headers;  // N packed records; record k at kVideoHeaderSize * k
    int readIndex = 0;                  // ring position of the oldest unread frame
    int count = 0;                      // unread frames

    std::atomic<std::uint64_t> droppedOldest{0};
    std::atomic<std::uint64_t> discardedByReset{0};

    // Each kind of misuse is logged the first time only.
    std::atomic<bool> noStorageLogged{false};
    std::atomic<bool> tooLargeLogged{false};
    std::atomic<bool> shortFrameLogged{false};
    std::atomic<bool> smallDestinationLogged{false};
    std::atomic<bool> allocationLogged{false};
    std::atomic<bool> unlockedUseLogged{false};

    std::uint8_t* HeaderAt(int position) {
        return headers.data() + kVideoHeaderSize * static_cast<std::size_t>(position);
    }
    const std::uint8_t* HeaderAt(int position) const {
        return headers.data() + kVideoHeaderSize * static_cast<std::size_t>(position);
    }

    void Release() {
        buffers.clear();
        buffers.shrink_to_fit();
        bufferSizes.clear();
        bufferSizes.shrink_to_fit();
        headers.clear();
        headers.shrink_to_fit();
        capacity = 0;
        readIndex = 0;
        count = 0;
    }
};

namespace {

// Uninitialised on purpose: the pages of a buffer are committed only when a frame is first
// copied into it, so the start-up allocation of all slots costs address space, not memory.
std::unique_ptr<std::uint8_t[]> AllocateBuffer(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
}

void LogOnce(std::atomic<bool>& logged, const char* operation, const char* what, int slot) {
    if (!logged.exchange(true, std::memory_order_relaxed)) {
        WriteLog("FrameQueue %s: %s (slot %d)", operation, what, slot);
    }
}

}  // namespace

// ---- Access ----

FrameQueuePool::Slot* FrameQueuePool::Access::Ready(const char* operation) const {
    if (!*this) {
        // A falsy accessor: the caller ignored a failed TryLock or used a moved-from one. There
        // is no slot to attribute it to when the index was bad, and that was logged already.
        if (slot_ != nullptr) {
            LogOnce(slot_->unlockedUseLogged, operation, "used without the slot's lock",
                    slot_->index);
        }
        return nullptr;
    }
    if (slot_->capacity == 0) {
        LogOnce(slot_->noStorageLogged, operation, "slot has no storage", slot_->index);
        return nullptr;
    }
    return slot_;
}

int FrameQueuePool::Access::Put(std::span<const std::uint8_t> frame, const VideoHeader& header) {
    Slot* s = Ready("Put");
    if (s == nullptr) return 0;
    const std::uint32_t size = header.szData;
    if (size > kFrameQueueMaxFrameSize) {
        LogOnce(s->tooLargeLogged, "Put", "frame larger than the queue accepts", s->index);
        return 0;
    }
    if (frame.size() < size) {
        LogOnce(s->shortFrameLogged, "Put", "frame shorter than its szData", s->index);
        return 0;
    }

    // On a full ring this is the oldest unread frame's position, which the new frame replaces.
    const int k = (s->readIndex + s->count) % s->capacity;
    if (size > s->bufferSizes[k]) {
        // Grown in fixed steps from the current size so that a channel whose frames creep
        // upwards does not reallocate on every frame. The old contents need not be kept: the
        // new frame overwrites them, and only szData bytes are ever read back.
        std::uint32_t grown = s->bufferSizes[k];
        while (grown < size)
            grown += kFrameBufferGrowthStep;
        auto buffer = AllocateBuffer(grown);
        if (!buffer) {
            LogOnce(s->allocationLogged, "Put", "out of memory growing a buffer", s->index);
            return 0;
        }
        s->buffers[k] = std::move(buffer);
        s->bufferSizes[k] = grown;
    }

    if (s->count == s->capacity) {
        // The consumer has fallen a whole ring behind; the oldest frame is the least useful.
        s->readIndex = (s->readIndex + 1) % s->capacity;
        --s->count;
        s->droppedOldest.fetch_add(1, std::memory_order_relaxed);
    }
    if (size != 0) std::memcpy(s->buffers[k].get(), frame.data(), size);
    header.Write(s->HeaderAt(k));
    ++s->count;
    return 1;
}

int FrameQueuePool::Access::Peek(std::span<std::uint8_t> destination, VideoHeader& header) const {
    const Slot* s = Ready("Peek");
    if (s == nullptr || s->count == 0) return 0;
    const VideoHeader stored = VideoHeader::Read(s->HeaderAt(s->readIndex), kVideoHeaderSize);
    if (stored.szData > destination.size()) {
        LogOnce(slot_->smallDestinationLogged, "Peek", "destination smaller than the frame",
                s->index);
        return 0;
    }
    if (stored.szData != 0) {
        std::memcpy(destination.data(), s->buffers[s->readIndex].get(), stored.szData);
    }
    header = stored;
    return 1;
}

int FrameQueuePool::Access::Pop() {
    Slot* s = Ready("Pop");
    if (s == nullptr || s->count == 0) return 0;
    s->readIndex = (s->readIndex + 1) % s->capacity;
    --s->count;
    return 1;
}

int FrameQueuePool::Access::PendingAfterHead() const {
    const Slot* s = Ready("PendingAfterHead");
    return s == nullptr ? -1 : s->count - 1;
}

bool FrameQueuePool::Access::IsEmpty() const {
    const Slot* s = Ready("IsEmpty");
    return s == nullptr || s->count == 0;
}

void FrameQueuePool::Access::Reset() {
    Slot* s = Ready("Reset");
    if (s == nullptr) return;
    s->discardedByReset.fetch_add(static_cast<std::uint64_t>(s->count), std::memory_order_relaxed);
    s->readIndex = 0;
    s->count = 0;
}

int FrameQueuePool::Access::Capacity() const {
    return *this ? slot_->capacity : 0;
}

int FrameQueuePool::Access::Count() const {
    return *this ? slot_->count : 0;
}

int FrameQueuePool::Access::ReadIndex() const {
    return *this ? slot_->readIndex : 0;
}

std::uint32_t FrameQueuePool::Access::BufferSize(int position) const {
    if (!*this || position < 0 || position >= slot_->capacity) return 0;
    return slot_->bufferSizes[position];
}

// ---- FrameQueuePool ----

FrameQueuePool::FrameQueuePool() : slots_(std::make_unique<Slot[]>(kFrameQueueSlots)) {
    for (int i = 0; i < kFrameQueueSlots; ++i)
        slots_[i].index = i;
}

FrameQueuePool::~FrameQueuePool() = default;

FrameQueuePool::Slot* FrameQueuePool::SlotAt(int slot, const char* operation) const {
    if (slot < 0 || slot >= kFrameQueueSlots) {
        if (!badSlotLogged_.exchange(true, std::memory_order_relaxed)) {
            WriteLog("FrameQueue %s: slot %d out of range", operation, slot);
        }
        return nullptr;
    }
    return &slots_[slot];
}

int FrameQueuePool::Create(int slot, int buffers) {
    Slot* s = SlotAt(slot, "Create");
    if (s == nullptr) return 0;
    if (buffers < 1) {
        WriteLog("FrameQueue Create: invalid buffer count %d (slot %d)", buffers, slot);
        return 0;
    }
    std::lock_guard lock(s->mutex);
    s->Release();
    try {
        s->buffers.resize(static_cast<std::size_t>(buffers));
        s->bufferSizes.assign(static_cast<std::size_t>(buffers), kFrameBufferInitialSize);
        s->headers.assign(kVideoHeaderSize * static_cast<std::size_t>(buffers), 0);
    } catch (const std::bad_alloc&) {
        s->Release();
        WriteLog("FrameQueue Create: out of memory (slot %d, %d buffers)", slot, buffers);
        return 0;
    }
    for (auto& buffer : s->buffers) {
        buffer = AllocateBuffer(kFrameBufferInitialSize);
        if (!buffer) {
            s->Release();
            WriteLog("FrameQueue Create: out of memory (slot %d, %d buffers)", slot, buffers);
            return 0;
        }
    }
    s->capacity = buffers;
    return 1;
}

void FrameQueuePool::Free(int slot) {
    Slot* s = SlotAt(slot, "Free");
    if (s == nullptr) return;
    std::lock_guard lock(s->mutex);
    s->Release();
}

FrameQueuePool::Access FrameQueuePool::Lock(int slot) {
    Slot* s = SlotAt(slot, "Lock");
    if (s == nullptr) return {};
    return Access(s, std::unique_lock(s->mutex));
}

FrameQueuePool::Access FrameQueuePool::TryLock(int slot) {
    Slot* s = SlotAt(slot, "TryLock");
    if (s == nullptr) return {};
    std::unique_lock lock(s->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return {};
    return Access(s, std::move(lock));
}

int FrameQueuePool::Put(int slot, std::span<const std::uint8_t> frame, const VideoHeader& header) {
    return Lock(slot).Put(frame, header);
}

int FrameQueuePool::ResetAll(ResetPolicy policy) {
    int reset = 0;
    for (int i = 0; i < kFrameQueueSlots; ++i) {
        Access access = policy == ResetPolicy::Always ? Lock(i) : TryLock(i);
        // A slot without storage has nothing to reset and is not worth a log line here.
        if (!access || access.Capacity() == 0) continue;
        access.Reset();
        ++reset;
    }
    return reset;
}

std::uint64_t FrameQueuePool::DroppedOldest(int slot) const {
    const Slot* s = SlotAt(slot, "DroppedOldest");
    return s == nullptr ? 0 : s->droppedOldest.load(std::memory_order_relaxed);
}

std::uint64_t FrameQueuePool::DiscardedByReset(int slot) const {
    const Slot* s = SlotAt(slot, "DiscardedByReset");
    return s == nullptr ? 0 : s->discardedByReset.load(std::memory_order_relaxed);
}

}  // namespace quenmar
