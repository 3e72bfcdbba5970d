#include "support/private_sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>
#include <thread>

extern char** environ;

namespace quenmar::test {
namespace {

using Clock = std::chrono::steady_clock;

// Each server in the process gets names of its own.
std::atomic<int> g_serverCount{0};

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct Child {
    pid_t pid = -1;
    int outputFd = -1;  // the read end of its standard output, when captured
};

// Starts argv[0] (looked up in PATH) with standard input and error on /dev/null, standard
// output into a pipe when captureOutput, and no other inherited descriptor. `environment`
// replaces the process's environment when given.
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>* environment,
            bool captureOutput) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    if (environment != nullptr) {
        for (const std::string& entry : *environment)
            env.push_back(const_cast<char*>(entry.c_str()));
        env.push_back(nullptr);
    }

    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    Child child;
    const int failed = posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(),
                                    environment != nullptr ? env.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (captureOutput) close(pipeFds[1]);
    if (failed != 0) {
        if (captureOutput) close(pipeFds[0]);
        return {};
    }
    if (captureOutput) child.outputFd = pipeFds[0];
    return child;
}

// The child's wait status once it has ended, or nothing if it is still running at the limit.
std::optional<int> WaitForExit(pid_t pid, int limitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return -1;  // not our child any more
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Asks the child to end, insists after a while, and always reaps it.
void EndChild(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitForExit(pid, 3000)) return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Reads from fd until end of file, `limit` bytes, or the deadline.
std::string ReadFrom(int fd, std::size_t limit, Clock::time_point deadline) {
    std::string data;
    char chunk[4096];
    while (data.size() < limit) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = poll(&ready, 1, RemainingMs(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) break;
        const ssize_t got = read(fd, chunk, std::min(sizeof(chunk), limit - data.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.append(chunk, static_cast<std::size_t>(got));
    }
    return data;
}

bool WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A client configuration that never starts a server by itself and keeps its cookie out of
// the user's home.
std::string ClientConfig(const std::filesystem::path& dir) {
    return "autospawn = no\ncookie-file = " + (dir / "cookie").string() + "\n";
}

// How long one pactl call may take inside a wait that ends at `deadline`.
int PollLimitMs(Clock::time_point deadline) {
    return std::max(1, std::min(RemainingMs(deadline), 5000));
}

constexpr int kAwakeLatencyMs = 10;
constexpr int kSettledLatencyMs = 100;

// A sink's "Latency: 1205872 usec, configured 10000 usec".
struct SinkLatency {
    long long currentUs = 0;
    long long configuredUs = 0;
};

// The latency line in the listing of the sink named `name`.
std::optional<SinkLatency> ParseSinkLatency(const std::string& listing, const std::string& name) {
    const std::size_t named = listing.find("\tName: " + name + "\n");
    if (named == std::string::npos) return std::nullopt;
    const std::string key = "\tLatency: ";
    const std::size_t at = listing.find(key, named);
    if (at == std::string::npos || listing.find("Sink #", named) < at) return std::nullopt;
    SinkLatency latency;
    if (std::sscanf(listing.c_str() + at + key.size(), "%lld usec, configured %lld usec",
                    &latency.currentUs, &latency.configuredUs) != 2) {
        return std::nullopt;
    }
    return latency;
}

// Once sound support is used, the process never falls back on a user's server, also
// between two private servers (when Qt reconnects): where no private server or
// NoSoundServer says otherwise, PULSE_SERVER names a socket that cannot exist. A named
// server also keeps libpulse from starting one of its own (it autospawns only when none is
// named). Settled for the rest of the process; nothing on disk.
void SettleSafeSoundEnvironment() {
    static std::once_flag once;
    std::call_once(once,
                   [] { setenv("PULSE_SERVER", "unix:/nonexistent/quenmar-no-sound-server", 1); });
}

std::string ExitDescription(int status) {
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second) {
            setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            unsetenv(it->first.c_str());
        }
    }
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name.c_str(), value.c_str(), 1);
}

PrivateSoundServer::PrivateSoundServer(SoundServerOptions options) : m_options(options) {
    SettleSafeSoundEnvironment();
    const std::string suffix =
        std::to_string(getpid()) + "_" + std::to_string(g_serverCount.fetch_add(1));
    m_sinkName = "quenmar_sink_" + suffix;
    m_sourceName = "quenmar_sine_" + suffix;
    m_address = "unix:" + (m_dir / "native").string();

    WriteText(m_dir / "client.conf", ClientConfig(m_dir.path()));
    m_environment.Set("PULSE_SERVER", m_address);
    m_environment.Set("PULSE_CLIENTCONFIG", (m_dir / "client.conf").string());

    const auto deadline = Clock::now() + std::chrono::milliseconds(m_options.readyLimitMs);
    m_ready = Launch() && WaitUntilAnswering(deadline) && KeepDevicesAwake(deadline);
    if (!m_ready) Shutdown();
}

PrivateSoundServer::~PrivateSoundServer() {
    Shutdown();
}

bool PrivateSoundServer::Launch() {
    const std::filesystem::path& dir = m_dir.path();
    std::error_code ec;
    for (const char* sub : {"runtime", "home", "state", "config"}) {
        std::filesystem::create_directory(dir / sub, ec);
    }
    // The daemon refuses a runtime directory that others may enter.
    chmod((dir / "runtime").c_str(), 0700);

    // Only virtual devices: no module-udev-detect, no ALSA, nothing from /etc/pulse/default.pa.
    // The sine source is a sine generator playing into a second null sink, offered as a
    // source of its own by remapping that sink's monitor: module-sine-source would do it in
    // one module, but it has a fixed latency of two seconds, so a capture would take two
    // seconds to open and get its sound in two-second lumps, unlike a microphone.
    const std::string rate = " rate=" + std::to_string(kSampleRate);
    const std::string toneSink = m_sourceName + "_tone";
    const std::string script =
        "load-module module-native-protocol-unix socket=\"" + (dir / "native").string() +
        "\" auth-cookie=\"" + (dir / "cookie").string() + "\"\n" +
        "load-module module-null-sink sink_name=" + m_sinkName + rate + " channels=1\n" +
        "load-module module-null-sink sink_name=" + toneSink + rate + " channels=1\n" +
        "load-module module-sine sink=" + toneSink + rate +
        " frequency=" + std::to_string(m_options.sineFrequencyHz) + "\n" +
        "load-module module-remap-source source_name=" + m_sourceName + " master=" + toneSink +
        ".monitor channels=1" + rate + "\n" + "set-default-sink " + m_sinkName + "\n" +
        "set-default-source " + m_sourceName + "\n";
    if (!WriteText(dir / "server.pa", script)) {
        m_error = "cannot write the server script";
        return false;
    }

    // A clean environment: nothing of the user's session (display, session bus, runtime
    // directory) reaches the daemon. Root needs no --system: the daemon only warns.
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment = {
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + (dir / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
        "PULSE_RUNTIME_PATH=" + (dir / "runtime").string(),
        "PULSE_STATE_PATH=" + (dir / "state").string(),
        "XDG_CONFIG_HOME=" + (dir / "config").string(),
        "PULSE_CLIENTCONFIG=" + (dir / "client.conf").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-session-bus").string(),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir / "no-system-bus").string(),
        "LANG=C",
    };
    const std::vector<std::string> argv = {
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--system=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--realtime=no",
        "--high-priority=no",
        "--disallow-exit=yes",
        "--log-target=file:" + (dir / "daemon.log").string(),
        "-F",
        (dir / "server.pa").string(),
    };
    const Child child = Spawn(argv, &environment, false);
    if (child.pid <= 0) {
        m_error = "cannot start pulseaudio (is it installed?)";
        return false;
    }
    m_pid = child.pid;
    return true;
}

bool PrivateSoundServer::WaitUntilAnswering(Clock::time_point deadline) {
    const std::string expected = "Default Sink: " + m_sinkName;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_error = "pulseaudio " + ExitDescription(status) + ": " + DaemonLogTail();
            return false;
        }
        const std::optional<std::string> info = Pactl({"info"}, PollLimitMs(deadline));
        if (info && info->find(expected) != std::string::npos) return true;
        if (Clock::now() >= deadline) {
            m_error = "pulseaudio did not answer in time: " + DaemonLogTail();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Idle, a null sink renders two seconds ahead, so the first stream after a pause would wait
// that long before it is heard (on the test's sink) or fed (from the tone sink behind the
// sine source); a sound card starts at once. A recorder asking for a short latency on each
// keeps their blocks short; once the sink's silence rendered ahead has run out and the
// source has delivered in short blocks, both answer like a card.
bool PrivateSoundServer::KeepDevicesAwake(Clock::time_point deadline) {
    for (const std::string& device : {m_sinkName + ".monitor", m_sourceName}) {
        const std::vector<std::string> argv = {
            "pacat",
            "--record",
            "--server=" + m_address,
            "--device=" + device,
            "--raw",
            "--latency-msec=" + std::to_string(kAwakeLatencyMs),
        };
        const pid_t pid = Spawn(argv, nullptr, false).pid;
        if (pid <= 0) {
            m_error = "cannot start pacat (is pulseaudio-utils installed?)";
            return false;
        }
        m_awakePids.push_back(pid);
    }
    for (;;) {
        const std::optional<std::string> sinks = Pactl({"list", "sinks"}, PollLimitMs(deadline));
        const std::optional<SinkLatency> latency =
            sinks ? ParseSinkLatency(*sinks, m_sinkName) : std::nullopt;
        if (latency && latency->configuredUs <= kAwakeLatencyMs * 1000 &&
            latency->currentUs < kSettledLatencyMs * 1000) {
            break;
        }
        if (Clock::now() >= deadline) {
            m_error = "the null sink never settled to a short latency";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    constexpr int kProbeMs = 20;
    if (Record(m_sourceName, kProbeMs, deadline).size() < kProbeMs * (kSampleRate / 1000)) {
        m_error = "the sine source delivered nothing";
        return false;
    }
    return true;
}

void PrivateSoundServer::Shutdown() {
    for (const pid_t pid : m_awakePids)
        EndChild(pid);
    m_awakePids.clear();
    EndChild(m_pid);
    m_pid = -1;
}

std::string PrivateSoundServer::DaemonLogTail() const {
    std::string log = ReadFileBytes(m_dir / "daemon.log");
    constexpr std::size_t kTail = 1500;
    if (log.size() > kTail) log = log.substr(log.size() - kTail);
    return log.empty() ? "(no log)" : log;
}

std::optional<std::string> PrivateSoundServer::Pactl(const std::vector<std::string>& args,
                                                     int limitMs) const {
    std::vector<std::string> argv = {"pactl", "--server=" + m_address};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    const Child child = Spawn(argv, nullptr, true);
    if (child.pid <= 0) return std::nullopt;
    std::string output = ReadFrom(child.outputFd, std::string::npos, deadline);
    close(child.outputFd);
    const std::optional<int> status = WaitForExit(child.pid, RemainingMs(deadline));
    if (!status) {
        EndChild(child.pid);
        return std::nullopt;
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
    return output;
}

std::optional<std::vector<long long>> PrivateSoundServer::SinkStreamQueuesUs() const {
    // "0\tname\tmodule\tspec\tstate" per sink: the index of ours.
    const std::optional<std::string> sinks = Pactl({"list", "short", "sinks"});
    if (!sinks) return std::nullopt;
    const std::size_t named = sinks->find("\t" + m_sinkName + "\t");
    if (named == std::string::npos) return std::nullopt;
    const std::size_t lineStart = sinks->rfind('\n', named);
    const std::string index =
        sinks->substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                      named - (lineStart == std::string::npos ? 0 : lineStart + 1));

    const std::optional<std::string> inputs = Pactl({"list", "sink-inputs"});
    if (!inputs) return std::nullopt;
    std::vector<long long> queues;
    const std::string header = "Sink Input #";
    for (std::size_t at = inputs->find(header); at != std::string::npos;) {
        const std::size_t next = inputs->find(header, at + header.size());
        const std::string block = inputs->substr(at, next == std::string::npos ? next : next - at);
        at = next;
        if (block.find("\tSink: " + index + "\n") == std::string::npos) continue;
        const std::string key = "Buffer Latency: ";
        const std::size_t latency = block.find(key);
        queues.push_back(
            latency == std::string::npos ? -1 : std::atoll(block.c_str() + latency + key.size()));
    }
    return queues;
}

std::vector<std::int16_t> PrivateSoundServer::RecordMonitor(int durationMs, int limitMs) const {
    return Record(m_sinkName + ".monitor", durationMs,
                  Clock::now() + std::chrono::milliseconds(durationMs + limitMs));
}

std::vector<std::int16_t> PrivateSoundServer::Record(const std::string& device, int durationMs,
                                                     Clock::time_point deadline) const {
    const std::vector<std::string> argv = {
        "pacat",
        "--record",
        "--server=" + m_address,
        "--device=" + device,
        "--rate=" + std::to_string(kSampleRate),
        "--channels=1",
        "--format=s16le",
        "--raw",
        // Small fragments, so the bytes arrive as they are played rather than in seconds.
        "--latency-msec=20",
    };
    const std::size_t wanted =
        static_cast<std::size_t>(std::max(durationMs, 0)) * (kSampleRate / 1000) * 2;
    const Child child = Spawn(argv, nullptr, true);
    if (child.pid <= 0) return {};
    const std::string bytes = ReadFrom(child.outputFd, wanted, deadline);
    close(child.outputFd);
    EndChild(child.pid);

    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return samples;
}

NoSoundServer::NoSoundServer() {
    SettleSafeSoundEnvironment();
    WriteText(m_dir / "client.conf", ClientConfig(m_dir.path()));
    m_environment.Set("PULSE_SERVER", "unix:" + (m_dir / "no-sound-server-here").string());
    m_environment.Set("PULSE_CLIENTCONFIG", (m_dir / "client.conf").string());
}

double RmsLevel(std::span<const std::int16_t> samples) {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

namespace {

// Energy of `signal` at `frequency` (Goertzel).
double PowerAt(const std::vector<double>& signal, double frequency, int sampleRate) {
    const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const double x : signal) {
        const double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

}  // namespace

double DominantFrequencyHz(std::span<const std::int16_t> samples, int sampleRate, double lowHz,
                           double highHz) {
    const std::size_t n = samples.size();
    if (n < 64 || sampleRate <= 0 || highHz <= lowHz) return 0.0;
    // The window keeps a strong tone's side lobes from hiding its neighbourhood.
    std::vector<double> signal(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        signal[i] = samples[i] * w;
    }
    // The window's main lobe is four bins wide, so a scan two bins apart lands on it.
    const double bin = static_cast<double>(sampleRate) / n;
    double best = 0.0;
    double bestPower = 0.0;
    for (double f = lowHz; f <= highHz; f += 2 * bin) {
        const double power = PowerAt(signal, f, sampleRate);
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    if (bestPower <= 0.0) return 0.0;
    const double coarse = best;
    for (double f = coarse - 2 * bin; f <= coarse + 2 * bin; f += bin / 25.0) {
        const double power = PowerAt(signal, f, sampleRate);
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

}  // namespace quenmar::test
