#pragma once

// Sound for tests without a sound card and without a user's sound server.
//
// PrivateSoundServer runs a PulseAudio daemon of the test's own: its runtime, state, home
// and configuration directories and its socket live in a temporary directory, and it loads
// only a null sink (whose monitor the test records) and a sine source (which the test
// captures), both made the defaults. No module that touches hardware is loaded, and it
// works for root (CI containers) as well as for a normal user. Recorders on the sink's
// monitor and on the source keep both working in short blocks, so that a stream starts at
// once, as on a sound card. While the server lives, the process's PULSE_SERVER points at
// it and the client configuration forbids autospawn; on destruction the processes are
// ended and reaped and the directory removed.
//
// NoSoundServer makes the process see no sound server at all: PULSE_SERVER names a socket
// that does not exist, and autospawn is off so that no client starts a server by itself.
// The first of either also settles, for the rest of the process, that outside them
// (between two servers, say) PULSE_SERVER names a socket that cannot exist, so that no
// client reaches a user's server or starts one.
//
// Qt Multimedia (6.4) keeps its server connections for the whole process. When a server
// goes away it reconnects a few seconds later, to whatever PULSE_SERVER names then; but if
// that attempt finds no server at all, it never tries again, and Qt sound stays dead in
// that process. So a test that lets Qt meet no server (NoSoundServer, or the gap between
// two servers) belongs in a process of its own: ctest runs each test alone, and a test can
// use a gtest death test ("threadsafe" style) to get a fresh process.
//
// Threads: construct and destroy on the test's main thread, before starting threads that
// read the environment (setenv is not thread-safe). RecordMonitor and the other methods
// may be called from any one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace quenmar::test {

// Sets environment variables for its lifetime and puts back what was there before.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value);

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct SoundServerOptions {
    int sineFrequencyHz = 700;
    // Longest wait for the daemon to answer before the server counts as failed.
    int readyLimitMs = 15000;
};

class PrivateSoundServer {
  public:
    static constexpr int kSampleRate = 16000;

    explicit PrivateSoundServer(SoundServerOptions options = {});
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // True once the daemon answers and its devices work; otherwise error() says why.
    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }

    // "unix:<socket>", the value PULSE_SERVER has while the server lives.
    const std::string& address() const { return m_address; }
    // Names unique to this server, so that a client still holding the device list of an
    // earlier server cannot mistake it for this one.
    const std::string& sinkName() const { return m_sinkName; }
    const std::string& sourceName() const { return m_sourceName; }

    // What plays on the null sink during the next durationMs, as 16 kHz mono samples. Gives
    // up (returning what arrived) when the recorder has not delivered within
    // durationMs + limitMs.
    std::vector<std::int16_t> RecordMonitor(int durationMs, int limitMs = 10000) const;

    // How much each stream playing on the null sink has queued ("Buffer Latency", in
    // microseconds): empty when none plays, nothing when the server could not be asked.
    std::optional<std::vector<long long>> SinkStreamQueuesUs() const;

    // Runs `pactl <args>` against this server; its standard output, or nothing when it
    // failed or did not finish within limitMs.
    std::optional<std::string> Pactl(const std::vector<std::string>& args,
                                     int limitMs = 5000) const;

  private:
    using Clock = std::chrono::steady_clock;

    bool Launch();
    bool WaitUntilAnswering(Clock::time_point deadline);
    bool KeepDevicesAwake(Clock::time_point deadline);
    std::vector<std::int16_t> Record(const std::string& device, int durationMs,
                                     Clock::time_point deadline) const;
    void Shutdown();
    std::string DaemonLogTail() const;

    SoundServerOptions m_options;
    TempDir m_dir;
    ScopedEnvironment m_environment;
    std::string m_address;
    std::string m_sinkName;
    std::string m_sourceName;
    pid_t m_pid = -1;
    std::vector<pid_t> m_awakePids;  // the recorders that keep the devices awake
    bool m_ready = false;
    std::string m_error;
};

class NoSoundServer {
  public:
    NoSoundServer();
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;

  private:
    TempDir m_dir;
    ScopedEnvironment m_environment;
};

// Root mean square of the samples; 0 for none.
double RmsLevel(std::span<const std::int16_t> samples);

// The frequency in Hz that carries the most energy, searched between lowHz and highHz with
// a resolution well below 1 Hz for a second of samples (Hann window, a Goertzel scan two
// bins apart, then a fine scan around the best point); 0 for silence or fewer than 64
// samples. The cost grows with the square of the length: a second takes a fraction of one.
double DominantFrequencyHz(std::span<const std::int16_t> samples, int sampleRate = 16000,
                           double lowHz = 50.0, double highHz = 7900.0);

}  // namespace quenmar::test
