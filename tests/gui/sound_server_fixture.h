#pragma once

// A private sound server for GUI tests that play or capture through Qt. Qt keeps one
// connection to the sound server for the whole process and, when a server has gone away (an
// earlier test's), reconnects a few seconds later: QtReachesServer waits until a stream opens
// on this server's sink, and NoStreamPlays until none of this process plays there any more.

#include <chrono>
#include <cstdint>
#include <span>
#include <thread>

#include "audio/qt_audio_devices_qt.h"
#include "support/private_sound_server.h"
#include "support/wait.h"

namespace quenmar::test {

// Limits for a broken build on a loaded machine, never expectations of speed.
inline constexpr int kSoundServerWaitLimitMs = 30000;

inline bool QtReachesServer(const PrivateSoundServer& server,
                            int limitMs = kSoundServerWaitLimitMs) {
    QtAudioOutput output;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (output.Start([](std::span<std::uint8_t>) -> std::size_t { return 0; })) {
            const auto queues = server.SinkStreamQueuesUs();
            output.Stop();
            if (queues && queues->size() == 1) return true;
        }
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline bool NoStreamPlays(const PrivateSoundServer& server, int limitMs = kSoundServerWaitLimitMs) {
    return WaitFor(
        [&] {
            const auto queues = server.SinkStreamQueuesUs();
            return queues && queues->empty();
        },
        limitMs);
}

}  // namespace quenmar::test
