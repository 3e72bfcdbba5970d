#pragma once

// Sound devices without sound hardware, for tests and dvrctl.
//
// ClockedNullOutput pulls 256 bytes every 8 ms (absolute deadlines, so it keeps the pace of a
// real 16 kHz output over any length of time) and hands what it got to an optional consumer.
// FrameInput plays given samples into the sink as a microphone would: one frame of 128
// samples every 8 ms (the last one padded with silence), then reports the end.
//
// Threads: Start and Stop on the controlling thread; the source, the consumer, the sink and
// the end callback on the device's own thread, which Stop joins.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "audio/audio_devices.h"
#include "audio/paced_loop.h"

namespace quenmar {

class ClockedNullOutput final : public AudioOutputDevice {
  public:
    using Consumer = std::function<void(std::span<const std::uint8_t> played)>;
    explicit ClockedNullOutput(std::chrono::microseconds period = std::chrono::microseconds(8000),
                               Consumer consumer = {});
    ~ClockedNullOutput() override;

    bool Start(AudioOutputSource source) override;
    void Stop() override;
    bool Running() const override { return m_running.load(); }
    // Pulls that got 256 bytes / got nothing, since construction.
    std::uint64_t filled() const { return m_filled.load(); }
    std::uint64_t empty() const { return m_empty.load(); }

  private:
    const std::chrono::microseconds m_period;
    const Consumer m_consumer;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint64_t> m_filled{0};
    std::atomic<std::uint64_t> m_empty{0};
    PacedLoop m_loop;  // last: stopped before the rest goes
};

class FrameInput final : public AudioInputDevice {
  public:
    FrameInput(std::vector<std::int16_t> samples,
               std::chrono::microseconds period = std::chrono::microseconds(8000),
               std::function<void()> onEnd = {});
    ~FrameInput() override;

    bool Start(AudioInputSink sink) override;
    void Stop() override;
    bool Running() const override { return m_running.load(); }
    std::uint64_t framesPushed() const { return m_pushed.load(); }
    bool finished() const { return m_finished.load(); }

  private:
    const std::vector<std::int16_t> m_samples;
    const std::chrono::microseconds m_period;
    const std::function<void()> m_onEnd;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_finished{false};
    std::atomic<std::uint64_t> m_pushed{0};
    PacedLoop m_loop;  // last: stopped before the rest goes
};

}  // namespace quenmar
