#pragma once

// A DVR's side of the LAN search for tests: a UDP socket bound to 127.255.255.255 on a probe
// port (ephemeral unless given; SO_REUSEADDR, so several responders share one port) that
// answers each probe with scripted datagrams sent from its own 127/8 address to the probe's
// source address and port.
//
// Threads: the responder runs one thread of its own, joined by the destructor; Probes may be
// called from the test's thread at any time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenmar::test {

struct UdpReply {
    std::string bytes;
    int delayMs = 0;  // before this datagram
};

class UdpResponder {
  public:
    UdpResponder(std::vector<UdpReply> replies, std::string answerFrom = "127.0.0.1",
                 std::uint16_t probePort = 0);
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t probePort() const { return m_probePort; }
    std::vector<std::string> Probes() const;

  private:
    void Run();

    const std::vector<UdpReply> m_replies;
    int m_probeFd = -1;
    int m_answerFd = -1;
    int m_wakeFd = -1;
    std::uint16_t m_probePort = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_probes;
    std::thread m_thread;
};

}  // namespace quenmar::test
