/*
 * Runs one WAN lookup over a non-blocking TCP socket. Before opening anything, Run checks the stop
 * flag, the name, the server setting, the server's IPv4 form and the loopback guard; it then
 * connects, sends the name and reads the answer. Each wait goes through WaitSocket with the wake
 * descriptor, so Stop ends any of them at once with kStopped. Failure builds every error result,
 * and Descriptor closes the socket on each return path.
 */
#include "discovery/wan_lookup.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "discovery/lan_search.h"
#include "discovery/poll_wait.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

// Owns a socket descriptor and closes it when it goes out of scope; a negative descriptor is left
// alone.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    const int fd_;
};

WanLookupResult Failure(WanLookupStatus status, std::string_view message, std::string logLine,
                        int error = 0) {
    WanLookupResult result;
    result.status = status;
    result.message = std::string(message);
    result.logLine = std::move(logLine);
    result.error = error;
    return result;
}

std::string Where(const WanLookupSettings& s) {
    return s.server + ":" + std::to_string(s.port);
}

}  // namespace

bool IsWanHostName(std::string_view name) {
    return name.size() == kWanNameLength;
}

WanLookup::WanLookup(WanLookupSettings settings) : settings_(std::move(settings)) {}

// The flag is set before the signal, and the descriptor stays readable, so a wait that starts
// later also returns kWoken.
void WanLookup::Stop() {
    stopped_.store(true);
    wake_.Signal();
}

WanLookupResult WanLookup::Run(std::string_view name) {
    if (stopped_.load()) return Failure(WanLookupStatus::kStopped, {}, {});
    // The name is checked before the server, so a bad name is reported even when no server is set.
    if (!IsWanHostName(name))
        return Failure(WanLookupStatus::kBadName, wan_text::kNeedSixCharacters, {});
    if (settings_.server.empty())
        return Failure(WanLookupStatus::kConnectError, wan_text::kConnectError,
                       "WAN lookup: no lookup server is set ([DISCOVERY] WAN SERVER)");
    const std::optional<in_addr> server = ParseIpv4(settings_.server);
    if (!server)
        return Failure(WanLookupStatus::kConnectError, wan_text::kConnectError,
                       "WAN lookup: the lookup server is not an IPv4 address: " +
                           ShowPrintable(settings_.server));
    if (std::optional<std::string> refused = RefuseDestination(*server, settings_.loopbackOnly))
        return Failure(WanLookupStatus::kRefused, *refused, "WAN lookup: " + *refused);

    const Descriptor fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return Failure(WanLookupStatus::kSocketError, wan_text::kSocketError,
                       std::string("WAN lookup: socket() failed: ") + std::strerror(errno), errno);

    // The connect, bounded: a server that never completes the handshake cannot hold the
    // lookup longer than connectMs.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = *server;
    to.sin_port = htons(settings_.port);
    // The connect deadline is fixed before connect() so that the call's own time counts against
    // connectMs.
    const auto connectEnd = Clock::now() + std::chrono::milliseconds(settings_.connectMs);
    int rc = connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A non-blocking connect normally returns EINPROGRESS; that case and an interrupted call both
    // finish below by waiting for the socket to become writable.
    if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
        const int error = errno;
        return Failure(
            WanLookupStatus::kConnectError, wan_text::kConnectError,
            "WAN lookup: connect to " + Where(settings_) + " failed: " + std::strerror(error),
            error);
    }
    if (rc != 0) {
        const PollResult waited = WaitSocket(fd.get(), POLLOUT, wake_.fd(), connectEnd);
        if (waited == PollResult::kWoken || stopped_.load())
            return Failure(WanLookupStatus::kStopped, {}, {});
        // A wait that timed out or failed is reported as ETIMEDOUT; when the socket became
        // writable, SO_ERROR holds the connect's own result, which is 0 on success.
        int error = ETIMEDOUT;
        if (waited == PollResult::kReady) {
            socklen_t length = sizeof error;
            if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        }
        if (error != 0)
            return Failure(
                WanLookupStatus::kConnectError, wan_text::kConnectError,
                "WAN lookup: connect to " + Where(settings_) + " failed: " + std::strerror(error),
                error);
    }

    // The request: the name's six bytes, all of them, within the answer time.
    const auto answerEnd = Clock::now() + std::chrono::milliseconds(settings_.answerMs);
    std::size_t sent = 0;
    while (sent < name.size()) {
        // Sends may be partial, so the loop resumes at sent; MSG_NOSIGNAL turns a closed peer into
        // an EPIPE error instead of a signal.
        const ssize_t n = send(fd.get(), name.data() + sent, name.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const PollResult waited = WaitSocket(fd.get(), POLLOUT, wake_.fd(), answerEnd);
            if (waited == PollResult::kWoken) return Failure(WanLookupStatus::kStopped, {}, {});
            if (waited == PollResult::kTimeOut)
                return Failure(WanLookupStatus::kTimeOut, wan_text::kTimeOut,
                               "WAN lookup: " + Where(settings_) + " took no request in time");
            continue;
        }
        // A send that returns 0 sets no errno, so it is reported as EPIPE.
        const int error = n < 0 ? errno : EPIPE;
        return Failure(
            WanLookupStatus::kNoAnswer, std::to_string(error),
            "WAN lookup: sending to " + Where(settings_) + " failed: " + std::strerror(error),
            error);
    }

    // The answer: after its first bytes, the rest until the size limit, the server's close or
    // a quiet spell, all before answerEnd.
    std::string answer;
    int error = 0;
    for (;;) {
        // Until the first bytes arrive only answerEnd bounds the wait; after that each wait also
        // ends quietMs after it starts. With 10000 and 300, bytes at 2 s give a deadline of 2.3 s
        // unless more arrive.
        Clock::time_point due = answerEnd;
        if (!answer.empty())
            due = std::min(due, Clock::now() + std::chrono::milliseconds(settings_.quietMs));
        const PollResult waited = WaitSocket(fd.get(), POLLIN, wake_.fd(), due);
        if (waited == PollResult::kWoken) return Failure(WanLookupStatus::kStopped, {}, {});
        if (waited == PollResult::kTimeOut) break;
        if (waited == PollResult::kError) {
            error = errno;
            break;
        }
        char buffer[kWanAnswerMax];
        // Only the room left is asked for, so the answer never passes kWanAnswerMax: with 390
        // bytes held, at most 9 more are read.
        const ssize_t n = recv(fd.get(), buffer, kWanAnswerMax - answer.size(), 0);
        if (n > 0) {
            answer.append(buffer, static_cast<std::size_t>(n));
            if (answer.size() >= kWanAnswerMax) break;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) error = errno;
        break;  // closed, or failed
    }
    // Bytes already read win over a later error or close.
    if (!answer.empty()) {
        WanLookupResult result;
        result.status = WanLookupStatus::kAnswer;
        result.answer = std::move(answer);
        result.message = ShowPrintable(result.answer);
        return result;
    }
    // With no error and the deadline passed, nothing ever came, since the quiet limit applies only
    // after bytes.
    if (error == 0 && Clock::now() >= answerEnd)
        return Failure(WanLookupStatus::kTimeOut, wan_text::kTimeOut,
                       "WAN lookup: no answer from " + Where(settings_));
    // The server closed (error 0) or the link failed: the error number, as the dialog has
    // always shown it.
    return Failure(WanLookupStatus::kNoAnswer, std::to_string(error),
                   "WAN lookup: " + Where(settings_) + " ended without an answer" +
                       (error != 0 ? std::string(": ") + std::strerror(error) : std::string()),
                   error);
}

}  // namespace quenmar
