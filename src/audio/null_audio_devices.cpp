#include "audio/null_audio_devices.h"

#include <algorithm>
#include <array>

#include "audio/g726_codec.h"

namespace quenmar {

ClockedNullOutput::ClockedNullOutput(std::chrono::microseconds period, Consumer consumer)
    : m_period(period), m_consumer(std::move(consumer)) {}

ClockedNullOutput::~ClockedNullOutput() {
    Stop();
}

bool ClockedNullOutput::Start(AudioOutputSource source) {
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_running.store(true);
    m_thread = std::thread([this, source = std::move(source)] { Run(source); });
    return true;
}

void ClockedNullOutput::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_running.store(false);
}

void ClockedNullOutput::Run(AudioOutputSource source) {
    std::array<std::uint8_t, kAudioPcmFrameBytes> buffer{};
    auto due = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        const std::size_t n = source(buffer);
        if (n == 0) {
            m_empty.fetch_add(1);
        } else {
            m_filled.fetch_add(1);
            if (m_consumer)
                m_consumer(
                    std::span<const std::uint8_t>(buffer.data(), std::min(n, buffer.size())));
        }
        due += m_period;
        lock.lock();
        m_wake.wait_until(lock, due, [this] { return m_stop; });
    }
}

FrameInput::FrameInput(std::vector<std::int16_t> samples, std::chrono::microseconds period,
                       std::function<void()> onEnd)
    : m_samples(std::move(samples)), m_period(period), m_onEnd(std::move(onEnd)) {}

FrameInput::~FrameInput() {
    Stop();
}

bool FrameInput::Start(AudioInputSink sink) {
    Stop();
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_finished.store(false);
    m_running.store(true);
    m_thread = std::thread([this, sink = std::move(sink)] { Run(sink); });
    return true;
}

void FrameInput::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    m_running.store(false);
}

void FrameInput::Run(AudioInputSink sink) {
    std::array<std::int16_t, kAudioFrameSamples> frame{};
    auto due = std::chrono::steady_clock::now();
    std::size_t at = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stop && at < m_samples.size()) {
        lock.unlock();
        const std::size_t n = std::min(frame.size(), m_samples.size() - at);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(n), frame.end(), 0);
        at += n;
        sink(frame);
        m_pushed.fetch_add(1);
        due += m_period;
        lock.lock();
        m_wake.wait_until(lock, due, [this] { return m_stop; });
    }
    const bool reachedEnd = at >= m_samples.size();
    lock.unlock();
    if (reachedEnd) {
        m_finished.store(true);
        if (m_onEnd) m_onEnd();
    }
}

}  // namespace quenmar
