/*
 * Test doubles for the display's session side. RecordingRequester keeps every (slot, mask) pair it
 * is asked to send, under a mutex, and answers with a settable result. FakeSlots serves per-slot
 * status from public atomic arrays that tests write directly from any thread.
 */
#pragma once

// Stand-ins for the session side of the display: a channel requester that records what it
// would send, and slot status with settable flags.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "media/display_state.h"

namespace quenmar::test {

class RecordingRequester : public ChannelRequester {
  public:
    bool SendChannelMask(int slot, std::uint16_t mask) override {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(slot, mask);
        return succeed_;
    }
    std::vector<std::pair<int, std::uint16_t>> Sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // succeed_ decides what each later SendChannelMask returns; the pair is recorded whether it
    // succeeds or not.
    void SetSucceed(bool succeed) { succeed_ = succeed; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, std::uint16_t>> sent_;
    bool succeed_ = true;
};

class FakeSlots : public SlotStatusSource {
  public:
    // Every slot starts with 16 channels, while the other arrays start at zero, so no slot is
    // connected until a test stores 1.
    FakeSlots() {
        for (auto& c : channels)
            c.store(16);
    }
    bool IsConnected(int slot) const override { return Get(connected, slot) != 0; }
    bool DisconnectRequested(int slot) const override { return Get(disconnect, slot) != 0; }
    int ViewModeOf(int slot) const override { return Get(viewMode, slot); }
    int ChannelCount(int slot) const override { return Get(channels, slot); }

    std::array<std::atomic<int>, kViewSlots> connected{};
    std::array<std::atomic<int>, kViewSlots> disconnect{};
    std::array<std::atomic<int>, kViewSlots> viewMode{};
    std::array<std::atomic<int>, kViewSlots> channels{};

  private:
    // A slot outside 0..kViewSlots-1 reads as 0, so it counts as disconnected with no channels
    // instead of indexing past the array.
    static int Get(const std::array<std::atomic<int>, kViewSlots>& a, int slot) {
        return slot >= 0 && slot < kViewSlots ? a[slot].load() : 0;
    }
};

}  // namespace quenmar::test
