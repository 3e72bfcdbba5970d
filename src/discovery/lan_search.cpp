/*
 * Sends one UDP broadcast probe and gathers DVR answers on the same socket until the network goes
 * quiet, a time or count limit is reached, Stop is called or polling fails. Start checks the
 * addresses, binds the answer port, enables broadcast and sends the probe. Listen then polls the
 * socket together with the wake event, which Stop signals after setting its atomic flag.
 * RunLanSearch frames both calls as events, and LanEventLine turns each event into a display line.
 */
#include "discovery/lan_search.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "discovery/own_address.h"
#include "discovery/poll_wait.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;

std::string Format(const char* format, const std::string& a, const std::string& b) {
    char text[512];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
    return text;
}

std::string CannotListen(int port) {
    char text[64];
    std::snprintf(text, sizeof text, lan_text::kCannotListen, port);
    return text;
}

}  // namespace

LanSearch::LanSearch(LanSearchSettings settings) : settings_(std::move(settings)) {}

LanSearch::~LanSearch() {
    CloseSocket();
}

void LanSearch::CloseSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void LanSearch::Stop() {
    stopped_.store(true);
    wake_.Signal();
}

std::optional<std::string> LanSearch::Start() {
    destination_ = settings_.broadcast + ":" + std::to_string(settings_.probePort);
    const std::optional<in_addr> broadcast = ParseIpv4(settings_.broadcast);
    if (!broadcast) return Format(lan_text::kCannotSend, destination_, "not an IPv4 address");
    // The loopback guard's refusal text is returned as it is, before any socket is opened.
    if (auto refused = RefuseDestination(*broadcast, settings_.loopbackOnly)) return refused;
    std::string own = settings_.localAddress;
    if (!own.empty() && !ParseIpv4(own))
        return Format(lan_text::kCannotSend, destination_, "the own address is not IPv4: " + own);
    // The address ProbeOwnAddress chooses from the setting and the interface list becomes part of
    // the probe text.
    own = ProbeOwnAddress(*broadcast, own, ListInterfaceAddresses());
    probeText_ = ProbeText(own);

    CloseSocket();
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return CannotListen(settings_.answerPort);
    // Bound before the probe leaves, and the probe sent from this socket: an answer that
    // comes at once already finds its socket.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(settings_.answerPort);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        CloseSocket();
        return CannotListen(settings_.answerPort);
    }
    socklen_t length = sizeof local;
    // With answerPort 0 the system picks the port, and getsockname reads it back so answerPort()
    // reports the real one; if that call fails, boundPort_ keeps its earlier value.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        boundPort_ = ntohs(local.sin_port);
    const int on = 1;
    // Sending to a broadcast address fails without SO_BROADCAST, so a failure here closes the
    // socket and returns the system's reason.
    if (setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        const int error = errno;
        CloseSocket();
        return Format(lan_text::kCannotSend, destination_, std::strerror(error));
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = *broadcast;
    to.sin_port = htons(settings_.probePort);
    for (;;) {
        const ssize_t sent = sendto(fd_, probeText_.data(), probeText_.size(), MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // An interrupted send is retried; a short count is reported as EMSGSIZE, and the socket is
        // closed.
        if (sent == static_cast<ssize_t>(probeText_.size())) return std::nullopt;
        if (sent < 0 && errno == EINTR) continue;
        const int error = sent < 0 ? errno : EMSGSIZE;
        CloseSocket();
        return Format(lan_text::kCannotSend, destination_, std::strerror(error));
    }
}

LanSearchEnd LanSearch::Listen(const std::function<void(const LanAnswer&)>& onAnswer) {
    // Start failed or was never run: kStopped if Stop came first, else kFailed.
    if (fd_ < 0) return stopped_.load() ? LanSearchEnd::kStopped : LanSearchEnd::kFailed;
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(settings_.maxMs);
    // Both deadlines are measured from now; only quietEnd moves, after each answer.
    Clock::time_point quietEnd = Clock::now() + std::chrono::milliseconds(settings_.quietMs);
    int count = 0;
    LanSearchEnd end = LanSearchEnd::kQuiet;
    while (!stopped_.load()) {
        if (count >= settings_.maxAnswers) {
            end = LanSearchEnd::kAnswerLimit;
            break;
        }
        // The poll waits for the earlier deadline, and that choice decides what a timeout means:
        // with quietMs 3000 and maxMs 15000, silence gives kQuiet, while answers that keep pushing
        // quietEnd past the limit lead to kTimeLimit.
        const bool limitFirst = limit <= quietEnd;
        const PollResult waited =
            WaitSocket(fd_, POLLIN, wake_.fd(), limitFirst ? limit : quietEnd);
        if (waited == PollResult::kWoken) break;
        if (waited == PollResult::kTimeOut) {
            end = limitFirst ? LanSearchEnd::kTimeLimit : LanSearchEnd::kQuiet;
            break;
        }
        if (waited == PollResult::kError) {
            WriteLog("LAN search: poll failed: %s", std::strerror(errno));
            end = LanSearchEnd::kFailed;
            break;
        }
        // One byte more than is kept, so the text always has room for its end.
        char buffer[kLanAnswerMax + 1] = {};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // Only kLanAnswerMax bytes are received; the rest of a longer datagram is discarded.
        const ssize_t got = recvfrom(fd_, buffer, kLanAnswerMax, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            // Poll may report a datagram that is gone by the time it is read, so EAGAIN simply
            // polls again.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // An ICMP error from an earlier send, say: not an answer, not the end either.
            WriteLog("LAN search: receive failed: %s", std::strerror(errno));
            continue;
        }
        if (got == 0) continue;  // an empty datagram is not an answer
        // A sender address that is short or not IPv4 is skipped without being counted.
        if (fromLength < sizeof from || from.sin_family != AF_INET) continue;
        LanAnswer answer;
        // Only accepted answers are numbered, so skipped datagrams leave no gaps, and the same
        // count feeds the maxAnswers check.
        answer.number = ++count;
        answer.host.assign(buffer, strnlen(buffer, static_cast<std::size_t>(got)));
        answer.ip = DottedAddress(from.sin_addr);
        onAnswer(answer);
        quietEnd = Clock::now() + std::chrono::milliseconds(settings_.quietMs);
    }
    // A Stop during the run overrides any other end, even one decided just before.
    if (stopped_.load()) end = LanSearchEnd::kStopped;
    // The socket is closed after every Listen, so a new search must call Start again.
    CloseSocket();
    return end;
}

LanSearchEnd RunLanSearch(LanSearch& search, const std::function<void(const LanSearchEvent&)>& emit,
                          const std::function<void()>& onProbeSent) {
    // kStarted and kEnded are emitted whatever happens, so every listener sees both framing
    // events.
    emit(LanSearchEvent{LanSearchEvent::Kind::kStarted, {}, {}});
    LanSearchEnd end = LanSearchEnd::kFailed;
    if (std::optional<std::string> failure = search.Start()) {
        WriteLog("LAN search: %s", failure->c_str());
        emit(LanSearchEvent{LanSearchEvent::Kind::kFailed, {}, *failure});
    } else {
        if (onProbeSent) onProbeSent();
        end = search.Listen([&emit](const LanAnswer& answer) {
            emit(LanSearchEvent{LanSearchEvent::Kind::kAnswer, answer, {}});
        });
    }
    emit(LanSearchEvent{LanSearchEvent::Kind::kEnded, {}, {}});
    return end;
}

std::string LanEventLine(const LanSearchEvent& event, std::string (*show)(std::string_view)) {
    switch (event.kind) {
        case LanSearchEvent::Kind::kStarted:
            return std::string(lan_text::kStart);
        case LanSearchEvent::Kind::kEnded:
            return std::string(lan_text::kEnd);
        case LanSearchEvent::Kind::kFailed:
            return event.text;
        case LanSearchEvent::Kind::kAnswer: {
            const std::string host = show(event.answer.host);
            const std::string ip = show(event.answer.ip);
            // EscapeText can turn each byte into four characters, hence four times the answer size
            // plus room for the format and the dotted address.
            char line[kLanAnswerMax * 4 + 128];
            std::snprintf(line, sizeof line, lan_text::kAnswerLine, event.answer.number,
                          host.c_str(), ip.c_str());
            return line;
        }
    }
    return {};
}

std::string ShowPrintable(std::string_view text) {
    std::string out(text);
    // Unlike EscapeText, this keeps the length: each control, DEL or non-ASCII byte becomes one
    // '?', and the backslash stays as it is.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
    return out;
}

}  // namespace quenmar
