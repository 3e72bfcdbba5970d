/*
 * Tests FrameQueuePool, a fixed set of slots where each slot holds a ring of frame buffers made by
 * Create. Every read or write goes through an Access handle from Lock or TryLock, and the handle
 * holds that slot's lock while it lives. Put writes a header and bytes at the next ring position,
 * growing that one buffer when needed. Peek copies the head without removing it, Pop removes it,
 * and a full ring drops its oldest frame and counts the drop. The threaded tests check lock
 * contention, ResetAll policies and frame integrity under concurrent producers and consumers.
 */
#include "media/frame_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

// Frame bytes that depend on (seed, index), so a torn or misplaced frame shows.
std::vector<std::uint8_t> MakeFrame(std::uint32_t size, std::uint32_t seed) {
    // The bytes come from a deterministic linear congruential sequence, so the same (size, seed)
    // always rebuilds identical bytes and a reader can compare against a fresh copy instead of
    // keeping the original.
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// The concurrent test stores this hash in the header, so a consumer can detect bytes from another
// frame or a half-written frame without knowing the producer's data.
std::uint32_t Checksum(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// Each field depends on the tag, so a header from a different frame compares unequal. reserved64
// keeps only the tag's low 16 bits.
VideoHeader HeaderFor(std::uint32_t size, std::uint32_t tag) {
    VideoHeader h;
    h.szData = size;
    h.nKeyIndex = tag;
    h.nTime = tag * 3 + 7;
    h.reserved64 = static_cast<std::uint16_t>(tag);
    return h;
}

// Returns Put's result unchanged: 1 when the frame was queued, 0 when it was refused.
int PutFrame(FrameQueuePool::Access& access, std::uint32_t size, std::uint32_t tag) {
    return access.Put(MakeFrame(size, tag), HeaderFor(size, tag));
}

// Peeks the head and checks it is the frame PutFrame made for (size, tag).
void ExpectHead(FrameQueuePool::Access& access, std::uint32_t size, std::uint32_t tag) {
    // The destination is sized to the largest accepted frame because Peek refuses a destination
    // shorter than the frame. It is cut to the frame's size afterwards so only real payload bytes
    // are compared.
    std::vector<std::uint8_t> out(kFrameQueueMaxFrameSize);
    VideoHeader header;
    ASSERT_EQ(access.Peek(out, header), 1);
    EXPECT_EQ(header, HeaderFor(size, tag));
    out.resize(size);
    EXPECT_EQ(out, MakeFrame(size, tag));
}

// The expected sizes in the other tests follow from these values, for example 102400 + 204800 =
// 307200 after one growth step.
TEST(FrameQueueTest, ConstantsKeepTheirValues) {
    EXPECT_EQ(kFrameQueueSlots, 17);
    EXPECT_EQ(kFrameQueueBuffersAtStartup, 60);
    EXPECT_EQ(kFrameBufferInitialSize, 102400u);
    EXPECT_EQ(kFrameBufferGrowthStep, 204800u);
}

TEST(FrameQueueTest, StartUpCreatesEverySlotEmpty) {
    FrameQueuePool pool;
    for (int slot = 0; slot < kFrameQueueSlots; ++slot) {
        ASSERT_EQ(pool.Create(slot, kFrameQueueBuffersAtStartup), 1);
        auto access = pool.Lock(slot);
        EXPECT_EQ(access.Capacity(), 60);
        EXPECT_TRUE(access.IsEmpty());
        EXPECT_EQ(access.BufferSize(59), kFrameBufferInitialSize);
    }
}

// A one-buffer ring puts every frame at position 0 once the previous one is popped. Growth adds
// whole steps to the current size until the frame fits: 333333 > 102400 gives 307200, which is
// still too small, so it becomes 512000.
TEST(FrameQueueTest, BufferGrowsInStepsFromItsCurrentSizeAndNeverShrinks) {
    struct Case {
        std::vector<std::uint32_t> sizes;  // put one after another at ring position 0
        std::uint32_t finalSize;
    };
    const Case cases[] = {
        {{102400}, 102400},                    // the exact boundary stays
        {{102401}, 307200},                    // one step
        {{333333}, 512000},                    // two steps
        {{102401, 1000}, 307200},              // never shrinks
        {{307200, 307201}, 512000},            // grows from its current size
        {{kFrameQueueMaxFrameSize}, 1126400},  // the largest frame accepted
        {{0}, 102400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes.back());
        FrameQueuePool pool;
        // A capacity of 1 means the read position wraps back to 0 after each Pop.
        ASSERT_EQ(pool.Create(4, 1), 1);
        auto access = pool.Lock(4);
        std::uint32_t tag = 0;
        for (std::uint32_t size : c.sizes) {
            ASSERT_EQ(PutFrame(access, size, ++tag), 1);
            ExpectHead(access, size, tag);
            ASSERT_EQ(access.Pop(), 1);
        }
        // 1126400 is 102400 plus five 204800 steps, the most growth any single accepted frame can
        // cause.
        EXPECT_EQ(access.BufferSize(0), c.finalSize);
    }
}

// The first frame goes to position 0 and the second to position 1. Only buffer 1 grows, to 307200,
// and the small frame at position 0 still reads back intact.
TEST(FrameQueueTest, OnlyTheBufferAtTheWritePositionGrows) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(0, 3), 1);
    auto access = pool.Lock(0);
    ASSERT_EQ(PutFrame(access, 10, 1), 1);
    ASSERT_EQ(PutFrame(access, 102401, 2), 1);
    EXPECT_EQ(access.BufferSize(0), 102400u);
    EXPECT_EQ(access.BufferSize(1), 307200u);
    EXPECT_EQ(access.BufferSize(2), 102400u);
    ExpectHead(access, 10, 1);
    access.Pop();
    ExpectHead(access, 102401, 2);
}

TEST(FrameQueueTest, ReadPositionWrapsAround) {
    for (int n : {60, 3, 1}) {
        SCOPED_TRACE(n);
        FrameQueuePool pool;
        ASSERT_EQ(pool.Create(16, n), 1);
        auto access = pool.Lock(16);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(PutFrame(access, 100 + i, i), 1);
        // PendingAfterHead counts the frames behind the head, so a full ring of n reports n - 1
        // and an empty ring reports -1.
        EXPECT_EQ(access.PendingAfterHead(), n - 1);
        for (int i = 0; i < n; ++i) {
            ExpectHead(access, 100 + i, i);
            ASSERT_EQ(access.Pop(), 1);
        }
        EXPECT_TRUE(access.IsEmpty());
        // After n pops the read position has gone all the way round to 0, so the next write also
        // lands at 0.
        EXPECT_EQ(access.ReadIndex(), 0);

        // The next frame lands at position 0: a large one grows buffer 0 only.
        ASSERT_EQ(PutFrame(access, 102401, 99), 1);
        EXPECT_EQ(access.BufferSize(0), 307200u);
        if (n > 1) {
            EXPECT_EQ(access.BufferSize(n - 1), 102400u);
        }
        ExpectHead(access, 102401, 99);
    }
}

// The write position is the read position plus the number queued, not a separate counter reset on
// empty. After two puts and two pops both sit at 2, so frame 3 grows buffer 2 and frame 4 wraps to
// buffer 0.
TEST(FrameQueueTest, WritePositionFollowsTheReadPosition) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(1, 3), 1);
    auto access = pool.Lock(1);
    PutFrame(access, 10, 1);
    PutFrame(access, 10, 2);
    access.Pop();
    access.Pop();
    EXPECT_EQ(access.ReadIndex(), 2);
    ASSERT_EQ(PutFrame(access, 102401, 3), 1);
    ASSERT_EQ(PutFrame(access, 333333, 4), 1);  // wraps to position 0
    EXPECT_EQ(access.BufferSize(2), 307200u);
    EXPECT_EQ(access.BufferSize(0), 512000u);
    EXPECT_EQ(access.BufferSize(1), 102400u);
}

// The first put and pop move the read position to 1. This shows a refused Pop does not move it and
// a refused Peek leaves both the destination and the header untouched.
TEST(FrameQueueTest, EmptySlotRefusesPopAndPeekWithoutChange) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(0, 4), 1);
    auto access = pool.Lock(0);
    PutFrame(access, 10, 1);
    access.Pop();  // read position now 1

    EXPECT_EQ(access.Pop(), 0);
    EXPECT_EQ(access.PendingAfterHead(), -1);
    EXPECT_TRUE(access.IsEmpty());
    EXPECT_EQ(access.ReadIndex(), 1);

    std::vector<std::uint8_t> out(64, 0xAA);
    VideoHeader header = HeaderFor(5, 5);
    EXPECT_EQ(access.Peek(out, header), 0);
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0xAA));
    EXPECT_EQ(header, HeaderFor(5, 5));
}

// Reset empties the ring and rewinds the read position to 0, but keeps the capacity and any grown
// buffers. Buffer 1 stays at 307200, and the next put lands at 0 and grows it from 102400 to
// 512000.
TEST(FrameQueueTest, ResetEmptiesTheSlotAndKeepsItsBuffers) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(7, 4), 1);
    auto access = pool.Lock(7);
    PutFrame(access, 10, 1);
    PutFrame(access, 102401, 2);
    PutFrame(access, 10, 3);
    access.Pop();

    access.Reset();
    EXPECT_TRUE(access.IsEmpty());
    EXPECT_EQ(access.PendingAfterHead(), -1);
    EXPECT_EQ(access.ReadIndex(), 0);
    EXPECT_EQ(access.Capacity(), 4);
    EXPECT_EQ(access.BufferSize(1), 307200u);

    ASSERT_EQ(PutFrame(access, 333333, 4), 1);
    EXPECT_EQ(access.BufferSize(0), 512000u);
    ExpectHead(access, 333333, 4);
}

// The inner scope releases the lock before Create runs again. A second Create replaces the whole
// ring: the capacity drops to 2, buffers start at the initial size, and positions beyond the ring
// report size 0.
TEST(FrameQueueTest, CreateOnASlotWithStorageStartsAfresh) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(3, 4), 1);
    {
        auto access = pool.Lock(3);
        PutFrame(access, 333333, 1);
        PutFrame(access, 10, 2);
    }
    ASSERT_EQ(pool.Create(3, 2), 1);
    auto access = pool.Lock(3);
    EXPECT_EQ(access.Capacity(), 2);
    EXPECT_TRUE(access.IsEmpty());
    EXPECT_EQ(access.ReadIndex(), 0);
    EXPECT_EQ(access.BufferSize(0), 102400u);
    EXPECT_EQ(access.BufferSize(2), 0u);  // beyond the new ring
}

// Five puts into a ring of three overwrite frames 0 and 1. DroppedOldest counts those two, and
// frames 2 to 4 remain in order. A slot that was never created reports 0 drops.
TEST(FrameQueueTest, FullRingDropsTheOldestFrame) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(9, 3), 1);
    auto access = pool.Lock(9);
    for (std::uint32_t tag = 0; tag < 5; ++tag)
        ASSERT_EQ(PutFrame(access, 50 + tag, tag), 1);

    EXPECT_EQ(access.Count(), 3);
    EXPECT_EQ(access.PendingAfterHead(), 2);
    EXPECT_EQ(pool.DroppedOldest(9), 2u);
    EXPECT_EQ(pool.DroppedOldest(8), 0u);
    for (std::uint32_t tag = 2; tag < 5; ++tag) {
        ExpectHead(access, 50 + tag, tag);
        ASSERT_EQ(access.Pop(), 1);
    }
    EXPECT_TRUE(access.IsEmpty());
}

// The third put replaces frame 1 at position 0 and grows only that buffer, so frame 2 at position
// 1 becomes the head unchanged.
TEST(FrameQueueTest, FullRingGrowingTheOldestBufferKeepsTheOthers) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(9, 2), 1);
    auto access = pool.Lock(9);
    PutFrame(access, 10, 1);
    PutFrame(access, 20, 2);
    ASSERT_EQ(PutFrame(access, 102401, 3), 1);  // replaces frame 1 at position 0
    EXPECT_EQ(access.BufferSize(0), 307200u);
    ExpectHead(access, 20, 2);
    access.Pop();
    ExpectHead(access, 102401, 3);
}

// Each out-of-range index, including INT_MIN and INT_MAX, is refused by every pool call. The falsy
// Access from Lock refuses every operation without writing into the destination.
TEST(FrameQueueTest, BadSlotIndexesAreRefused) {
    FrameQueuePool pool;
    const auto frame = MakeFrame(10, 1);
    for (int slot : {-1, 17, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(pool.Create(slot, 4), 0);
        pool.Free(slot);
        EXPECT_FALSE(pool.Lock(slot));
        EXPECT_FALSE(pool.TryLock(slot));
        EXPECT_EQ(pool.Put(slot, frame, HeaderFor(10, 1)), 0);
        EXPECT_EQ(pool.DroppedOldest(slot), 0u);

        auto access = pool.Lock(slot);
        std::vector<std::uint8_t> out(16, 0xAA);
        VideoHeader header;
        EXPECT_EQ(access.Put(frame, HeaderFor(10, 1)), 0);
        EXPECT_EQ(access.Peek(out, header), 0);
        EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xAA));
        EXPECT_EQ(access.Pop(), 0);
        EXPECT_EQ(access.PendingAfterHead(), -1);
        EXPECT_TRUE(access.IsEmpty());
        access.Reset();
    }
}

// A non-positive count is refused before any existing storage is touched, so the ring of 4 stays
// in place.
TEST(FrameQueueTest, InvalidBufferCountsAreRefused) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(2, 4), 1);
    for (int n : {0, -1, INT_MIN})
        EXPECT_EQ(pool.Create(2, n), 0);
    EXPECT_EQ(pool.Lock(2).Capacity(), 4);  // the old storage is kept
}

// Both a slot that was never created and a freed slot still lock successfully (the Access is
// truthy), yet every operation refuses and Capacity is 0.
TEST(FrameQueueTest, SlotWithoutStorageRefusesEverything) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(6, 2), 1);
    pool.Free(6);
    for (int slot : {5, 6}) {  // never created, and freed
        SCOPED_TRACE(slot);
        auto access = pool.Lock(slot);
        ASSERT_TRUE(access);
        std::vector<std::uint8_t> out(16, 0xAA);
        VideoHeader header;
        EXPECT_EQ(access.Put(MakeFrame(10, 1), HeaderFor(10, 1)), 0);
        EXPECT_EQ(access.Peek(out, header), 0);
        EXPECT_EQ(out, std::vector<std::uint8_t>(16, 0xAA));
        EXPECT_EQ(access.Pop(), 0);
        EXPECT_EQ(access.PendingAfterHead(), -1);
        EXPECT_TRUE(access.IsEmpty());
        EXPECT_EQ(access.Capacity(), 0);
        access.Reset();
    }
}

// A 999-byte destination is one byte short of the 1000-byte frame, so Peek refuses and leaves
// everything unchanged, including the queue. With exactly 1000 bytes it succeeds, and the 0xAA at
// index 1000 shows nothing was written past the end.
TEST(FrameQueueTest, PeekNeverWritesPastTheDestination) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(0, 2), 1);
    auto access = pool.Lock(0);
    PutFrame(access, 1000, 1);

    std::vector<std::uint8_t> out(1100, 0xAA);
    VideoHeader header = HeaderFor(5, 5);
    EXPECT_EQ(access.Peek(std::span(out).first(999), header), 0);
    EXPECT_EQ(out, std::vector<std::uint8_t>(1100, 0xAA));
    EXPECT_EQ(header, HeaderFor(5, 5));
    EXPECT_EQ(access.PendingAfterHead(), 0);  // still queued

    ASSERT_EQ(access.Peek(std::span(out).first(1000), header), 1);
    EXPECT_EQ(header, HeaderFor(1000, 1));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, MakeFrame(1000, 1).begin()));
    EXPECT_EQ(out[1000], 0xAA);
}

// Put checks szData against the largest frame size and against the supplied byte count before
// choosing a buffer. That is why no buffer grows and nothing is queued in any of these cases.
TEST(FrameQueueTest, PutRefusesFramesItCannotHold) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(0, 2), 1);
    auto access = pool.Lock(0);
    // szData beyond the largest video payload (no buffer is grown for it).
    const auto big = MakeFrame(kFrameQueueMaxFrameSize + 1, 1);
    EXPECT_EQ(access.Put(big, HeaderFor(kFrameQueueMaxFrameSize + 1, 1)), 0);
    EXPECT_EQ(access.Put(big, HeaderFor(0xFFFFFFFFu, 1)), 0);
    // Fewer bytes than szData claims.
    EXPECT_EQ(access.Put(MakeFrame(99, 2), HeaderFor(100, 2)), 0);
    EXPECT_TRUE(access.IsEmpty());
    EXPECT_EQ(access.BufferSize(0), 102400u);
}

// Three rounds of the same two misuses must leave exactly two lines, one per kind, each carrying
// its slot number.
TEST(FrameQueueTest, MisuseIsLoggedOnce) {
    test::TempDir dir;
    const auto log = dir / "log.txt";
    SetLogFile(log.string());
    {
        FrameQueuePool pool;
        for (int i = 0; i < 3; ++i) {
            pool.Put(17, MakeFrame(1, 1), HeaderFor(1, 1));
            pool.Put(4, MakeFrame(1, 1), HeaderFor(1, 1));  // no storage
        }
    }
    SetLogFile("");
    const std::string text = test::ReadFileBytes(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("slot 17 out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("no storage (slot 4)"), std::string::npos) << text;
}

// Holds one slot's lock on its own thread until released.
class SlotHolder {
  public:
    // The constructor spins until the thread has taken the lock, so the calling test starts only
    // once the slot is really busy.
    SlotHolder(FrameQueuePool& pool, int slot)
        : thread_([this, &pool, slot] {
              auto access = pool.Lock(slot);
              held_.store(true);
              while (!release_.load())
                  std::this_thread::yield();
          }) {
        while (!held_.load())
            std::this_thread::yield();
    }
    // Releasing in the destructor joins the thread even when an assertion leaves the test early.
    ~SlotHolder() { Release(); }
    // Release can be called twice: after the first join the thread is no longer joinable.
    void Release() {
        release_.store(true);
        if (thread_.joinable()) thread_.join();
    }

  private:
    // held_ is set only after Lock returns, and release_ is polled by the thread to end its hold.
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// TryLock returns a falsy Access at once for a held slot instead of waiting, while other slots
// lock normally. Moving an Access transfers the lock and leaves the source falsy.
TEST(FrameQueueTest, TryLockOnABusySlotIsFalsyAndOtherSlotsStayUsable) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(2, 4), 1);
    ASSERT_EQ(pool.Create(3, 4), 1);
    SlotHolder holder(pool, 2);

    EXPECT_FALSE(pool.TryLock(2));
    EXPECT_TRUE(pool.TryLock(3));
    EXPECT_EQ(pool.Put(3, MakeFrame(10, 1), HeaderFor(10, 1)), 1);

    holder.Release();
    auto access = pool.TryLock(2);
    EXPECT_TRUE(access);
    auto moved = std::move(access);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(access);  // NOLINT(bugprone-use-after-move): moved-from is documented falsy
}

// Sixteen slots have storage and a queued frame; slot 12 has none. With slot 5 held, SkipBusy
// resets and counts the other 15, and once slot 5 is free a second call counts all 16.
TEST(FrameQueueTest, ResetAllSkipBusyLeavesAHeldSlotAlone) {
    FrameQueuePool pool;
    for (int slot = 0; slot < kFrameQueueSlots; ++slot) {
        if (slot == 12) continue;  // no storage: not counted
        ASSERT_EQ(pool.Create(slot, 4), 1);
        ASSERT_EQ(pool.Put(slot, MakeFrame(10, slot), HeaderFor(10, slot)), 1);
    }
    {
        SlotHolder holder(pool, 5);
        EXPECT_EQ(pool.ResetAll(ResetPolicy::SkipBusy), 15);
    }
    for (int slot = 0; slot < kFrameQueueSlots; ++slot) {
        EXPECT_EQ(pool.Lock(slot).IsEmpty(), slot != 5) << slot;
    }
    EXPECT_EQ(pool.ResetAll(ResetPolicy::SkipBusy), 16);
    EXPECT_TRUE(pool.Lock(5).IsEmpty());
}

// Always blocks on a held slot. The -1 sentinel still being there after 20 ms shows ResetAll has
// not returned, and it finally returns 1 because only slot 5 has storage.
TEST(FrameQueueTest, ResetAllAlwaysWaitsForAHeldSlot) {
    FrameQueuePool pool;
    ASSERT_EQ(pool.Create(5, 4), 1);
    ASSERT_EQ(pool.Put(5, MakeFrame(10, 1), HeaderFor(10, 1)), 1);
    SlotHolder holder(pool, 5);

    std::atomic<int> result{-1};
    std::thread resetter([&] { result.store(pool.ResetAll(ResetPolicy::Always)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(result.load(), -1);  // still waiting for slot 5
    holder.Release();
    resetter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(pool.Lock(5).IsEmpty());
}

// Producers put numbered frames whose header carries the producer, the sequence number and a
// checksum of the bytes; one consumer per slot takes them out the way a decode thread does.
// Every frame must arrive whole and in order, except those counted as dropped on a full ring.
TEST(FrameQueueTest, ConcurrentProducersAndConsumersLoseAndTearNothing) {
    struct Producer {
        int slot;
        std::uint32_t id;
    };
    // Slot 0 is shared by three producers; slots 1 and 2 have one each. Slot 2's ring is
    // large enough that nothing may be dropped there.
    const Producer producers[] = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {2, 4}};
    const int slots[] = {0, 1, 2};
    // Rings of 4 and 6 overflow under load, so drops are expected there. Slot 2's 2000 buffers
    // exceed its 1500 frames, so nothing may be dropped.
    const int ringSize[] = {4, 6, 2000};
    constexpr std::uint32_t kFrames = 1500;

    FrameQueuePool pool;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(pool.Create(slots[i], ringSize[i]), 1);

    // Every 97th sequence number gets a frame just over the initial buffer size: seq 5, id 0 gives
    // 102401 + 655 = 103056. Other frames are 1 to 3000 bytes. Consumers recompute this to check
    // szData.
    auto sizeOf = [](std::uint32_t id, std::uint32_t seq) -> std::uint32_t {
        // Mostly small; now and then larger than a buffer so growth races with reads.
        return seq % 97 == 5 ? 102400 + 1 + (seq * 131 + id) % 5000 : 1 + (seq * 7919 + id) % 3000;
    };

    std::atomic<bool> producersDone{false};
    std::vector<std::thread> producerThreads;
    for (const Producer& p : producers) {
        producerThreads.emplace_back([&pool, &sizeOf, p] {
            for (std::uint32_t seq = 0; seq < kFrames; ++seq) {
                const std::uint32_t size = sizeOf(p.id, seq);
                // The seed id * 100000 + seq differs for every producer and frame, so bytes from
                // one frame cannot match another's checksum.
                const auto bytes = MakeFrame(size, p.id * 100000 + seq);
                VideoHeader h;
                h.szData = size;
                h.nChannel = static_cast<std::uint32_t>(p.slot);
                h.bSensor = p.id;
                h.nTime = seq;
                h.reserved48 = Checksum(bytes.data(), bytes.size());
                // Put never refuses here, because a full ring drops its oldest frame instead.
                ASSERT_EQ(pool.Put(p.slot, bytes, h), 1);
                if (seq % 64 == 0) std::this_thread::yield();
            }
        });
    }

    struct Tally {
        std::uint64_t received = 0;
        std::uint64_t errors = 0;
    };
    std::vector<Tally> tallies(3);
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.emplace_back([&, i] {
            const int slot = slots[i];
            std::vector<std::uint8_t> buffer(kFrameQueueMaxFrameSize);
            // One last-seen sequence per producer id, starting at -1 so sequence 0 is accepted.
            std::vector<std::int64_t> lastSeq(5, -1);
            Tally& tally = tallies[i];
            for (;;) {
                // done is read before locking, so an empty ring seen afterwards means every
                // producer had already finished and nothing more can arrive.
                const bool done = producersDone.load();
                auto access = pool.TryLock(slot);
                if (!access) {  // busy: skip this turn
                    std::this_thread::yield();
                    continue;
                }
                if (access.PendingAfterHead() == -1) {
                    if (done) break;
                    // Assigning an empty Access releases the slot before yielding, so producers
                    // are not shut out while the consumer waits.
                    access = {};
                    std::this_thread::yield();
                    continue;
                }
                VideoHeader h;
                // Peek and Pop run under the same lock, so no other thread can change the head
                // between copying it and removing it.
                if (access.Peek(buffer, h) != 1 || access.Pop() != 1) {
                    ++tally.errors;
                    continue;
                }
                access = {};  // release before checking, as a decode thread would
                ++tally.received;
                // A frame counts as whole only if its producer, slot, size and checksum all agree.
                // Sequence numbers must strictly increase per producer: gaps from drops are
                // allowed, but repeats or reordering are errors.
                const bool whole = h.bSensor < 5 &&
                                   h.nChannel == static_cast<std::uint32_t>(slot) &&
                                   h.szData == sizeOf(h.bSensor, h.nTime) &&
                                   Checksum(buffer.data(), h.szData) == h.reserved48;
                if (!whole || static_cast<std::int64_t>(h.nTime) <= lastSeq[h.bSensor]) {
                    ++tally.errors;
                } else {
                    lastSeq[h.bSensor] = h.nTime;
                }
            }
        });
    }
    // A statistics reader, as the GUI would poll the drop counters.
    std::thread stats([&] {
        while (!producersDone.load()) {
            for (int slot : slots)
                (void)pool.DroppedOldest(slot);
            std::this_thread::yield();
        }
    });

    for (auto& t : producerThreads)
        t.join();
    producersDone.store(true);
    for (auto& t : consumers)
        t.join();
    stats.join();

    // Slot 0 expects three producers' worth of frames. On every slot, received plus dropped must
    // account for every frame put.
    const std::uint64_t expected[] = {3 * kFrames, kFrames, kFrames};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(slots[i]);
        EXPECT_EQ(tallies[i].errors, 0u);
        EXPECT_EQ(tallies[i].received + pool.DroppedOldest(slots[i]), expected[i]);
    }
    EXPECT_EQ(pool.DroppedOldest(2), 0u);
}

}  // namespace
}  // namespace quenmar
