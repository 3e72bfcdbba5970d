/*
 * Answers UDP probes on loopback from a background thread. Start checks the options, binds a
 * shared probe socket, an unshared answer socket and a wake pipe, records the bound port, then
 * starts Run. Run polls the probe socket and the pipe, records each loopback probe under
 * probesMutex_ and hands it to Answer, which may wait, may send an empty datagram, and then sends
 * the name one or more times. Stop sets stopping_ under stopMutex_, wakes any WaitUntil through
 * the condition variable and the poll through the pipe, joins, and only then closes every
 * descriptor.
 */
#include "lan_responder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dvrsim {
namespace {

using Clock = std::chrono::steady_clock;

// inet_ntop writes into a buffer of INET_ADDRSTRLEN bytes, which holds any IPv4 text, so the
// result always fits.
std::string Dotted(std::uint32_t networkOrder) {
    in_addr a{};
    a.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool InLoopbackNet(std::uint32_t networkOrder) {
    return (ntohl(networkOrder) >> 24) == 127;
}

// Control and high bytes shown as '?', so that a log line stays one readable line.
std::string Printable(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps the 0x20..0x7E test the same whether char is signed or
        // not; a byte 0xFF is compared as 255.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return text;
}

// With `shared`, other sockets that ask for SO_REUSEADDR may bind the same address and port.
// A port to be picked (0) is bound without the option and given it afterwards: the kernel then
// picks a port no other socket holds, not one that another shared socket happens to hold.
int BoundUdpSocket(const std::string& address, std::uint16_t port, bool shared,
                   std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton returns 1 only for well-formed dotted text, so names such as "localhost" are
    // rejected here.
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        *error = "not an IPv4 address: " + address;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    // For a fixed port, SO_REUSEADDR has to be set before bind to let this socket join others
    // already on the port.
    if (shared && port != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        *error =
            "cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        // The socket is closed on a failed bind, so a caller given -1 owns no descriptor.
        close(fd);
        return -1;
    }
    if (shared && port == 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return fd;
}

}  // namespace

bool IsLoopbackIPv4(const std::string& dotted) {
    in_addr a{};
    // Text that does not parse counts as outside loopback.
    return inet_pton(AF_INET, dotted.c_str(), &a) == 1 && InLoopbackNet(a.s_addr);
}

LanResponder::LanResponder(LanResponderOptions options, LogSink log)
    : options_(std::move(options)), log_(std::move(log)) {}

LanResponder::~LanResponder() {
    Stop();
}

std::string LanResponder::Open() {
    // Both addresses and the name are checked before anything is bound, so bad options leave no
    // socket open.
    if (!IsLoopbackIPv4(options_.bindAddress) || !IsLoopbackIPv4(options_.answerFrom)) {
        return "LAN responder addresses must be in 127.0.0.0/8: " + options_.bindAddress + ", " +
               options_.answerFrom;
    }
    if (options_.name.empty() || options_.name.size() > kMaxLanNameBytes)
        return "LAN responder name must have 1.." + std::to_string(kMaxLanNameBytes) + " bytes";
    std::string error;
    probeFd_ = BoundUdpSocket(options_.bindAddress, options_.probePort, true, &error);
    if (probeFd_ < 0) return error;
    // The answer socket binds port 0 unshared, so answers leave from a port the kernel picks and
    // no other socket holds. On failure the probe socket is still open; Start closes it through
    // CloseAll.
    answerFd_ = BoundUdpSocket(options_.answerFrom, 0, false, &error);
    if (answerFd_ < 0) return error;
    // The pipe lets Stop wake the poll in Run, which has no timeout.
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
    return {};
}

bool LanResponder::Start(std::string* error) {
    // An already running responder is left as it is and reported as started.
    if (thread_.joinable()) return true;
    if (const std::string e = Open(); !e.empty()) {
        CloseAll();
        if (error) *error = e;
        return false;
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // The port is read back so that probePort() gives the kernel's pick when the options asked for
    // 0.
    getsockname(probeFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    probePort_ = ntohs(bound.sin_port);
    {
        std::lock_guard lock(stopMutex_);
        // The flag is cleared on each Start; without this, a Start after Stop would leave
        // stopping_ true, so Run would end after its first probe and WaitUntil would return at
        // once.
        stopping_ = false;
    }
    log_("answering LAN probes on " + options_.bindAddress + ":" + std::to_string(probePort_) +
         " as \"" + Printable(options_.name) + "\" from " + options_.answerFrom);
    // The thread starts only after every descriptor exists, because Run reads them without a lock.
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LanResponder::Stop() {
    // Never started, or already joined: only the descriptors are closed, which makes a second Stop
    // harmless.
    if (!thread_.joinable()) {
        CloseAll();
        return;
    }
    {
        std::lock_guard lock(stopMutex_);
        // Setting the flag under the mutex means a WaitUntil cannot check the predicate, miss the
        // change and then sleep through the notify.
        stopping_ = true;
    }
    stopWake_.notify_all();
    const char wake = 1;
    // The byte makes the pipe readable, so poll in Run returns and the thread ends.
    [[maybe_unused]] const ssize_t w = write(wakePipe_[1], &wake, 1);
    thread_.join();
    // Descriptors are closed only after the join, so the thread never uses a closed or reused
    // descriptor.
    CloseAll();
}

void LanResponder::CloseAll() {
    for (int* fd : {&probeFd_, &answerFd_, &wakePipe_[0], &wakePipe_[1]}) {
        // Each descriptor is set to -1 after closing, so a later call skips it.
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

std::uint64_t LanResponder::ProbesReceived() const {
    std::lock_guard lock(probesMutex_);
    return probes_;
}

std::vector<std::string> LanResponder::LastProbes() const {
    std::lock_guard lock(probesMutex_);
    return {lastProbes_.begin(), lastProbes_.end()};
}

std::uint64_t LanResponder::AnswersSent() const {
    return answers_.load();
}

bool LanResponder::WaitUntil(Clock::time_point until) {
    std::unique_lock lock(stopMutex_);
    // wait_until with a predicate returns the predicate's value, so this is true only when the
    // deadline passes without Stop; if stopping_ is already set it returns false at once.
    return !stopWake_.wait_until(lock, until, [this] { return stopping_; });
}

void LanResponder::Run() {
    for (;;) {
        pollfd fds[2] = {{probeFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // With timeout -1 only a probe, the pipe or a signal ends the wait; EINTR just polls
        // again.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log_(std::string("LAN responder: poll failed: ") + std::strerror(errno));
            return;
        }
        // The pipe is checked before the probe socket, so a pending Stop wins over a waiting
        // probe.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        // A longer probe is cut to the bytes kept (the rest of the datagram is dropped).
        char buffer[kLanProbeBytesKept];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_DONTWAIT keeps a readiness that turns out empty from blocking the thread where Stop
        // could no longer wake it.
        const ssize_t n = recvfrom(probeFd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;  // nothing after all, or an error reported for an earlier send
        const std::string probe(buffer, static_cast<std::size_t>(n));
        if (fromLen != sizeof from || from.sin_family != AF_INET ||
            !InLoopbackNet(from.sin_addr.s_addr)) {
            log_("LAN probe \"" + Printable(probe) + "\" from " + Dotted(from.sin_addr.s_addr) +
                 " outside 127.0.0.0/8 dropped");
            continue;
        }
        {
            std::lock_guard lock(probesMutex_);
            ++probes_;
            lastProbes_.push_back(probe);
            // The deque keeps at most kLanProbeTextsKept (16) texts: the 17th push drops the
            // oldest.
            if (lastProbes_.size() > kLanProbeTextsKept) lastProbes_.pop_front();
        }
        Answer(probe, from.sin_addr.s_addr, ntohs(from.sin_port));
        // Answer may have been cut short by Stop; checking here ends the thread without another
        // poll.
        std::lock_guard lock(stopMutex_);
        if (stopping_) return;
    }
}

void LanResponder::Answer(const std::string& probe, std::uint32_t sourceAddress,
                          std::uint16_t sourcePort) {
    // The delay goes through WaitUntil so Stop can end it; a stopped delay sends nothing at all.
    if (options_.answerDelayMs > 0 &&
        !WaitUntil(Clock::now() + std::chrono::milliseconds(options_.answerDelayMs))) {
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = sourceAddress;
    // answerPort 0 sends the answer back to the probe's own source port.
    to.sin_port = htons(options_.answerPort != 0 ? options_.answerPort : sourcePort);
    auto send = [&](const std::string& bytes) {
        return sendto(answerFd_, bytes.data(), bytes.size(), 0,
                      reinterpret_cast<const sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(bytes.size());
    };
    const std::string source = Dotted(sourceAddress) + ":" + std::to_string(sourcePort);
    const std::string target = Dotted(sourceAddress) + ":" + std::to_string(ntohs(to.sin_port));
    // When the empty datagram fails, the name is not sent either.
    if (options_.emptyFirst && !send({})) {
        log_("LAN answer to " + target + ": " + std::strerror(errno));
        return;
    }
    // floodAnswers of 0, 1 or less still gives exactly one answer.
    const int count = std::max(1, options_.floodAnswers);
    const auto start = Clock::now();
    int sent = 0;
    for (int i = 0; i < count; ++i) {
        // Each gap is measured from start, so answer i leaves at about start + i ms however long
        // the sends take: a count of 3 sends at about 0, 1 and 2 ms.
        if (i > 0 && !WaitUntil(start + std::chrono::milliseconds(i))) break;
        if (!send(options_.name)) {
            log_("LAN answer to " + target + ": " + std::strerror(errno));
            break;
        }
        ++sent;
        // The counter is atomic so AnswersSent can read it from any thread without a lock.
        answers_.fetch_add(1);
    }
    log_("LAN probe \"" + Printable(probe) + "\" from " + source + " answered with \"" +
         Printable(options_.name) + "\" from " + options_.answerFrom + " to " + target +
         (count > 1 ? " (" + std::to_string(sent) + " times)" : "") +
         (options_.emptyFirst ? " after an empty datagram" : ""));
}

}  // namespace dvrsim
