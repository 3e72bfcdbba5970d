#pragma once

// Answers a viewer's LAN search as a DVR does: a probe datagram ("<viewer address>:1234") that
// reaches the probe port is answered with one datagram holding the DVR's host name, sent to
// the probe's source address. Several responders (simulators in one process, or several
// programs) can share one probe port: each binds it with SO_REUSEADDR, and a broadcast probe
// reaches all of them. Only loopback is ever spoken to: the bind and answer addresses must be
// in 127.0.0.0/8, and a probe from elsewhere is dropped with a log line.
//
// Threads: Start, Stop and the destructor are called from one controlling thread. Inside, one
// thread receives the probes and answers them one after the other (a delay or a flood holds
// back the next probe; both end at once at Stop). The counters and the probe record may be
// read from any thread. The log sink is called on the responder's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvrsim {

struct LanResponderOptions {
    std::string name;                             // the host name answered; empty: no responder
    std::string bindAddress = "127.255.255.255";  // where probes are received
    std::uint16_t probePort = 9204;               // 0 picks a free port
    std::uint16_t answerPort = 9205;              // 0: the probe's source port
    std::string answerFrom = "127.0.0.1";         // the answers' source address
    int answerDelayMs = 0;                        // wait this long before answering
    // Faults. Each probe is answered this many times, one answer a millisecond (0 or 1: once).
    int floodAnswers = 0;
    bool emptyFirst = false;  // an empty datagram goes out before the answer

    bool enabled() const { return !name.empty(); }
};

// The longest name a responder sends, and the probe bytes it keeps of each probe.
inline constexpr std::size_t kMaxLanNameBytes = 1024;
inline constexpr std::size_t kLanProbeBytesKept = 64;
inline constexpr int kMaxLanFloodAnswers = 100000;

// True for dotted IPv4 text inside 127.0.0.0/8.
bool IsLoopbackIPv4(const std::string& dotted);

class LanResponder {
  public:
    using LogSink = std::function<void(const std::string&)>;

    LanResponder(LanResponderOptions options, LogSink log);
    ~LanResponder();
    LanResponder(const LanResponder&) = delete;
    LanResponder& operator=(const LanResponder&) = delete;

    // Binds the probe and answer sockets and starts answering. False with `error` set when it
    // cannot (an address outside loopback included).
    bool Start(std::string* error);
    // Ends a running delay or flood, closes the sockets and joins the thread. Safe to call twice.
    void Stop();

    // The probe port bound (the one picked, for port 0); 0 before Start.
    std::uint16_t probePort() const { return probePort_; }
    // Probes taken from loopback senders, and the last kLanProbeTextsKept of their texts (at
    // most kLanProbeBytesKept bytes each), oldest first. A probe is counted before its answer
    // goes out.
    std::uint64_t ProbesReceived() const;
    std::vector<std::string> LastProbes() const;
    // Answers with the name sent (a flood counts each one; the empty datagrams do not).
    std::uint64_t AnswersSent() const;

    static constexpr std::size_t kLanProbeTextsKept = 16;

  private:
    // Checks the options, binds the sockets and opens the wake pipe; the error, or empty.
    std::string Open();
    void Run();
    void Answer(const std::string& probe, std::uint32_t sourceAddress, std::uint16_t sourcePort);
    // Waits until `until` or Stop; false when stopped.
    bool WaitUntil(std::chrono::steady_clock::time_point until);
    void CloseAll();

    const LanResponderOptions options_;
    const LogSink log_;
    int probeFd_ = -1;
    int answerFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t probePort_ = 0;
    std::thread thread_;

    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopping_ = false;  // guarded by stopMutex_

    mutable std::mutex probesMutex_;
    std::uint64_t probes_ = 0;            // guarded by probesMutex_
    std::deque<std::string> lastProbes_;  // guarded by probesMutex_
    std::atomic<std::uint64_t> answers_{0};
};

}  // namespace dvrsim
