#include "support/udp_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace quenmar::test {

UdpResponder::UdpResponder(std::vector<UdpReply> replies, std::string answerFrom,
                           std::uint16_t probePort)
    : m_replies(std::move(replies)) {
    m_probeFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_answerFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    // A port to be picked is bound before it is shared: the system then picks one that no
    // other socket holds, not one another shared socket (another test's) happens to hold.
    const int on = 1;
    if (probePort != 0) setsockopt(m_probeFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.255.255.255", &a.sin_addr);
    a.sin_port = htons(probePort);
    if (bind(m_probeFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("responder: cannot bind the probe port");
    if (probePort == 0) setsockopt(m_probeFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof a;
    // With probePort 0 the system picks the port, so getsockname reads it back for probePort().
    getsockname(m_probeFd, reinterpret_cast<sockaddr*>(&a), &length);
    m_probePort = ntohs(a.sin_port);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, answerFrom.c_str(), &from.sin_addr);
    if (bind(m_answerFd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        throw std::runtime_error("responder: cannot bind " + answerFrom);
    m_thread = std::thread([this] { Run(); });
}

UdpResponder::~UdpResponder() {
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    // join returns only after Run has seen the eventfd, so the descriptors are closed after the
    // thread has stopped using them.
    m_thread.join();
    close(m_probeFd);
    close(m_answerFd);
    close(m_wakeFd);
}

std::vector<std::string> UdpResponder::Probes() const {
    std::lock_guard lock(m_mutex);
    return m_probes;
}

void UdpResponder::Run() {
    for (;;) {
        pollfd fds[2] = {{m_probeFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(fds, 2, -1) < 0) continue;
        // The eventfd is never read, so once it is written it stays readable. Checking it first
        // makes a stop request win over waiting probes.
        if (fds[1].revents != 0) return;
        // A longer datagram is truncated to 256 bytes, and the stored probe holds only those
        // bytes.
        char buffer[256];
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t n = recvfrom(m_probeFd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&source), &length);
        if (n < 0) continue;
        {
            std::lock_guard lock(m_mutex);
            m_probes.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        for (const UdpReply& reply : m_replies) {
            if (reply.delayMs > 0) {
                pollfd wake{m_wakeFd, POLLIN, 0};
                // A delay waits on the eventfd, so destruction cuts a pending delay short and
                // drops the remaining replies.
                if (poll(&wake, 1, reply.delayMs) > 0) return;
            }
            sendto(m_answerFd, reply.bytes.data(), reply.bytes.size(), 0,
                   reinterpret_cast<sockaddr*>(&source), sizeof source);
        }
    }
}

}  // namespace quenmar::test
