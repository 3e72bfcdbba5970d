#pragma once

// A PTZ link for tests: records every packet sent (with the clock's time and the slot) and
// answers whether a slot is online from a table the test sets.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/wait_clock.h"
#include "ptz/ptz_link.h"
#include "ptz/ptz_packet.h"

namespace quenmar::test {

struct SentPtz {
    std::int64_t ms = 0;
    int slot = 0;
    int channel = 0;
    PtzCommand command;
};

class RecordingPtzLink final : public PtzLink {
  public:
    explicit RecordingPtzLink(WaitClock& clock) : m_clock(clock) {
        for (auto& o : m_online)
            o.store(true);
    }
    bool SlotOnline(int slot) const override {
        return slot >= 0 && slot < 5 && m_online[static_cast<std::size_t>(slot)].load();
    }
    bool Send(int slot, const PktHdr& packet) override {
        const auto fields = ParsePtzPacket(packet);
        std::lock_guard lock(m_mutex);
        if (fields) m_sent.push_back({m_clock.NowMs(), slot, fields->channel, fields->command});
        return true;
    }
    void SetOnline(int slot, bool online) {
        m_online[static_cast<std::size_t>(slot)].store(online);
    }
    std::vector<SentPtz> sent() const {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_sent.size();
    }

  private:
    WaitClock& m_clock;
    std::array<std::atomic<bool>, 5> m_online;
    mutable std::mutex m_mutex;
    std::vector<SentPtz> m_sent;
};

}  // namespace quenmar::test
