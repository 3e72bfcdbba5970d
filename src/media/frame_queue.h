#pragma once

// The process-wide pool of frame queues that carries compressed video frames from the threads
// that receive or read them to the decode threads.
//
// The pool has 17 slots, addressed by display channel index 0..16 (a DVR's camera channel, or
// a pane index in a group view). Each slot is a ring of N pre-allocated frame buffers with one
// 66-byte VideoHeader record per buffer, kept packed as bytes. The queue treats frames as
// opaque; the only header field it reads is szData, the frame's byte count.
//
// Threads and ownership:
// - Producers: the five stream receive threads (one per DVR connection) and the local file
//   playback thread. They call Put(slot, ...) on the pool, which waits for that slot's lock
//   only: a producer never loses a frame because another slot, or the consumer, is busy.
// - Consumer of slot j: decode thread j only. It calls TryLock(j) and, when it gets the slot,
//   PendingAfterHead, Peek and Pop through the accessor; when the slot is busy it skips its turn.
// - Reset of all slots: the GUI thread, through ResetAll (disconnect and layout change with
//   ResetPolicy::SkipBusy, shutdown with ResetPolicy::Always).
// - Create and Free: the GUI thread at start-up (before the decode threads start) and the
//   pool's destruction at exit, when no other thread uses the pool any more.
// Every slot's ring state (buffers, sizes, headers, read position, count) is guarded by that
// slot's own mutex and is reachable only through an Access object that holds it, so a slot
// cannot be touched without its lock. DroppedOldest and DiscardedByReset are atomic counters
// (relaxed increments under the slot's lock) readable at any time. Nothing else is shared.
//
// Misuse (a slot index outside 0..16, a slot without storage, a frame too large, a Peek
// destination too small) fails without effect; each kind is logged the first time it happens
// per slot, so a misbehaving caller cannot flood the log.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "media/video_header.h"

namespace quenmar {

inline constexpr int kFrameQueueSlots = 17;
// Buffers per slot as the main window creates them at start-up.
inline constexpr int kFrameQueueBuffersAtStartup = 60;
inline constexpr std::uint32_t kFrameBufferInitialSize = 102400;
// A buffer too small for a frame grows by this much at a time, and never shrinks.
inline constexpr std::uint32_t kFrameBufferGrowthStep = 204800;
// Largest frame a slot accepts: the largest video payload a DVR may send. It is also the size
// the decode threads give Peek, so every queued frame can be taken out again.
inline constexpr std::uint32_t kFrameQueueMaxFrameSize = kMaxVideoFrameSize;

// How ResetAll treats a slot whose lock is held by another thread.
enum class ResetPolicy {
    SkipBusy,  // disconnect, layout or view change: leave that slot as it is
    Always,    // shutdown: wait for the lock and reset every slot
};

class FrameQueuePool {
    struct Slot;

  public:
    // Holds one slot's lock for its lifetime and is the only way to reach that slot's ring.
    // Falsy when it holds no lock: TryLock found the slot busy, the slot index was out of
    // range, or it was moved from. On a falsy accessor every operation fails without effect.
    // Must not outlive the pool. Move-only; used by the thread that obtained it.
    class Access {
      public:
        Access() = default;
        Access(Access&&) noexcept = default;
        Access& operator=(Access&&) noexcept = default;

        explicit operator bool() const { return slot_ != nullptr && lock_.owns_lock(); }

        // Appends the frame (header.szData bytes of `frame`) and its header. On a full ring the
        // oldest unread frame is dropped first and counted. Returns 1, or 0 when the slot has
        // no storage, `frame` is shorter than szData, szData exceeds kFrameQueueMaxFrameSize or
        // a buffer cannot grow; then nothing changes.
        int Put(std::span<const std::uint8_t> frame, const VideoHeader& header);
        // Copies the oldest unread frame to the start of `destination` and its header into
        // `header` without removing it. Returns 1, or 0 when the slot is empty or has no
        // storage, or when the frame is longer than `destination` (then neither is written;
        // the caller can Pop the frame to get past it).
        int Peek(std::span<std::uint8_t> destination, VideoHeader& header) const;
        // Removes the oldest unread frame. Returns 1, or 0 when the slot is empty.
        int Pop();
        // Frames that stay queued once the head is taken: count - 1, or -1 when empty.
        int PendingAfterHead() const;
        bool IsEmpty() const;
        // Empties the slot (counting the unread frames in DiscardedByReset); buffers keep
        // their current sizes.
        void Reset();

        // For statistics and tests.
        int Capacity() const;  // N, 0 without storage
        int Count() const;
        int ReadIndex() const;
        // Current allocation of the buffer at ring position `position`; 0 when out of range.
        std::uint32_t BufferSize(int position) const;

      private:
        friend class FrameQueuePool;
        Access(Slot* slot, std::unique_lock<std::mutex> lock)
            : slot_(slot), lock_(std::move(lock)) {}

        // The slot when this accessor holds its lock and the slot has storage, else null (and
        // the first such misuse is logged under `operation`).
        Slot* Ready(const char* operation) const;

        Slot* slot_ = nullptr;
        std::unique_lock<std::mutex> lock_;
    };

    // All slots start without storage.
    FrameQueuePool();
    // Frees every slot. No other thread may use the pool any more.
    ~FrameQueuePool();
    FrameQueuePool(const FrameQueuePool&) = delete;
    FrameQueuePool& operator=(const FrameQueuePool&) = delete;

    // Frees the slot's old storage, then gives it `buffers` buffers of kFrameBufferInitialSize
    // bytes (allocated without touching their pages) and an empty ring. Returns 1, or 0 when
    // the slot index or the count is invalid or memory runs out (the slot is then left
    // without storage). Waits for the slot's lock.
    int Create(int slot, int buffers);
    // Releases the slot's storage; the slot then has none. Waits for the slot's lock.
    void Free(int slot);

    // Waits for the slot's lock. Falsy only for a slot index outside 0..16.
    [[nodiscard]] Access Lock(int slot);
    // Takes the slot's lock only if it is free; falsy when busy or out of range.
    [[nodiscard]] Access TryLock(int slot);

    // Producer shortcut: Lock(slot).Put(frame, header). Must not be called while this thread
    // holds an accessor of the same slot.
    int Put(int slot, std::span<const std::uint8_t> frame, const VideoHeader& header);

    // Resets every slot that has storage. Returns how many slots were reset; with SkipBusy a
    // slot whose lock is held elsewhere is skipped and keeps its frames.
    int ResetAll(ResetPolicy policy);

    // Frames dropped from this slot because a Put found its ring full; 0 for a bad index.
    std::uint64_t DroppedOldest(int slot) const;
    // Unread frames thrown away by Reset (layout and view changes, disconnect); 0 for a bad
    // index. With DroppedOldest it accounts for every frame put that no consumer took, until
    // the slot's storage is freed or created anew.
    std::uint64_t DiscardedByReset(int slot) const;

  private:
    Slot* SlotAt(int slot, const char* operation) const;

    std::unique_ptr<Slot[]> slots_;
    mutable std::atomic<bool> badSlotLogged_{false};
};

}  // namespace quenmar
