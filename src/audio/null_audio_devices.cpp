/*
 * Gives each null device a step for its PacedLoop, so pacing, the thread and the join all come
 * from the loop. The output's step pulls one PCM buffer per tick, counts the pull as empty or
 * filled, and passes the bytes to the consumer. The input's step pushes the next frame of samples
 * to the sink until none are left, then marks itself finished and calls the end callback. Start
 * stops a running loop before it begins.
 */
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
    m_loop.Stop();
    m_running.store(true);
    m_loop.Start(m_period, [this, source = std::move(source)] {
        std::array<std::uint8_t, kAudioPcmFrameBytes> buffer{};
        const std::size_t n = source(buffer);
        if (n == 0) {
            m_empty.fetch_add(1);
        } else {
            m_filled.fetch_add(1);
            if (m_consumer) {
                // The length is capped at the buffer, so a source that reports more than 256 bytes
                // still passes only the bytes that exist.
                m_consumer(
                    std::span<const std::uint8_t>(buffer.data(), std::min(n, buffer.size())));
            }
        }
        // The output never ends by itself; only Stop ends the loop.
        return true;
    });
    return true;
}

void ClockedNullOutput::Stop() {
    m_loop.Stop();
    m_running.store(false);
}

FrameInput::FrameInput(std::vector<std::int16_t> samples, std::chrono::microseconds period,
                       std::function<void()> onEnd)
    : m_samples(std::move(samples)), m_period(period), m_onEnd(std::move(onEnd)) {}

FrameInput::~FrameInput() {
    Stop();
}

bool FrameInput::Start(AudioInputSink sink) {
    m_loop.Stop();
    m_finished.store(false);
    m_running.store(true);
    // `at` lives in this lambda, so each Start plays the samples again from the first one.
    m_loop.Start(m_period, [this, sink = std::move(sink), at = std::size_t{0}]() mutable {
        if (at >= m_samples.size()) {
            m_finished.store(true);
            if (m_onEnd) m_onEnd();
            return false;
        }
        std::array<std::int16_t, kAudioFrameSamples> frame{};
        // With 300 samples the frames hold 128, 128, then 44 samples followed by 84 zeros from the
        // zeroed array; the fourth step finds at == 300 and ends.
        const std::size_t n = std::min(frame.size(), m_samples.size() - at);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(at), n, frame.begin());
        at += n;
        sink(frame);
        m_pushed.fetch_add(1);
        return true;
    });
    return true;
}

void FrameInput::Stop() {
    m_loop.Stop();
    m_running.store(false);
}

}  // namespace quenmar
