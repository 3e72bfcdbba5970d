/*
 * Runs a small TCP server that answers host-name lookups. An accept thread polls the listening
 * socket beside a wake pipe, starts one thread per connection and joins the finished ones. Each
 * connection thread reads a request until it has six bytes or the peer goes quiet or closes, and
 * records it in a shared bounded list under requestsMutex_. It then answers from the name map or
 * the default, whole or in two halves, half-closes, and waits for the viewer to close. Stop sets
 * stopping_ and writes the wake pipe, which every poll here watches, then joins every thread.
 */
#include "lookup_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim_io.h"

namespace dvrsim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAnswerSendTimeoutMs = 3000;  // a viewer that takes no byte for this long is gone

// Milliseconds left until t, floored at 0 so that a past deadline gives 0 rather than a negative
// poll timeout, which poll would take as no timeout at all.
int MsUntil(Clock::time_point t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, ms));
}

// Control and high bytes shown as '?', so that a log line stays one readable line.
std::string Printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return text;
}

}  // namespace

LookupServer::LookupServer(std::string bindAddress, LookupServerOptions options, LogSink log)
    : bindAddress_(std::move(bindAddress)), options_(std::move(options)), log_(std::move(log)) {}

LookupServer::~LookupServer() {
    Stop();
}

// Appends whole copies until there are at least kLongLookupAnswerBytes, then cuts, so the last
// copy may end mid-text; a 300-byte text gives four copies, 1200 bytes, cut to 1000. An empty text
// would never grow the string, hence the blanks.
std::string LookupServer::AnswerBytes(const std::string& text, bool longAnswer) {
    if (!longAnswer) return text;
    if (text.empty()) return std::string(kLongLookupAnswerBytes, ' ');
    std::string bytes;
    bytes.reserve(kLongLookupAnswerBytes + text.size());
    while (bytes.size() < kLongLookupAnswerBytes)
        bytes += text;
    bytes.resize(kLongLookupAnswerBytes);
    return bytes;
}

bool LookupServer::Start(std::string* error) {
    // Already running: a second Start does nothing and still reports success.
    if (acceptThread_.joinable()) return true;
    // A missing port becomes 0, which picks a free port; port_ is read back from the socket, so
    // port() gives the real one.
    listenFd_ = ListenOn(bindAddress_, options_.port.value_or(0), error);
    if (listenFd_ < 0) return false;
    // On failure the listening socket is closed and reset, so a later Start begins from nothing.
    if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
        if (error) *error = std::string("pipe: ") + std::strerror(errno);
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = LocalPort(listenFd_);
    // Cleared so that a server stopped earlier can be started again.
    stopping_ = false;
    log_("answering host-name lookups on " + bindAddress_ + ":" + std::to_string(port_) + " (" +
         std::to_string(options_.answers.size()) + " names" +
         (options_.defaultAnswer ? ", and a default" : "") + ")");
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LookupServer::Stop() {
    if (!acceptThread_.joinable()) return;
    // Set before the wake byte, so a thread woken by the pipe already sees stopping_. The byte is
    // never read, so the pipe stays readable and every later poll also returns at once.
    stopping_ = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t w = write(wakePipe_[1], &wake, 1);
    acceptThread_.join();
    // The connection threads are joined only after the accept thread, because the accept thread
    // alone touches connections_ while it runs.
    for (auto& c : connections_) {
        c->thread.join();
    }
    connections_.clear();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
}

std::vector<std::string> LookupServer::Requests() const {
    std::lock_guard lock(requestsMutex_);
    return requests_;
}

// Joins only the threads whose done flag is set, which happens after their socket is closed, so
// these joins return at once.
void LookupServer::ReapFinished() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!(*it)->done) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = connections_.erase(it);
    }
}

void LookupServer::AcceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        // An interrupted poll just repeats the loop. Any other poll failure ends the accept
        // thread, and the connections already open are left for Stop to join.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            log_(std::string("lookup server: poll failed: ") + std::strerror(errno));
            return;
        }
        // The wake pipe is checked before the listening socket, so Stop ends the loop even while
        // connections are queued.
        if (fds[1].revents != 0) return;
        ReapFinished();
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // A failed accept, for example a peer that left before it was taken, is skipped.
        if (fd < 0) continue;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->peer = PeerAddress(fd);
        // The reference stays valid because each Connection lives in its own unique_ptr, and its
        // list entry is erased only after its thread has been joined.
        Connection& ref = *c;
        connections_.push_back(std::move(c));
        ref.thread = std::thread([this, &ref] {
            Serve(ref);
            close(ref.fd);  // the end the viewer reads until
            ref.fd = -1;
            // done is set last, so ReapFinished joins only a thread that has finished with its
            // socket.
            ref.done = true;
        });
    }
}

bool LookupServer::WaitReadable(int fd, int ms, bool* readable) {
    // The wake pipe is entry 0, so with fd -1 poll watches the pipe alone, and the call is just a
    // sleep of ms that Stop can cut short.
    pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    const int n = poll(fds, fd >= 0 ? 2 : 1, ms);
    if (readable) *readable = n > 0 && fd >= 0 && fds[1].revents != 0;
    // False whenever a stop was asked for, even when fd also became readable.
    return !stopping_ && fds[0].revents == 0;
}

std::string LookupServer::ReadRequest(int fd) {
    std::string request;
    auto quietUntil = Clock::now() + std::chrono::milliseconds(options_.requestQuietMs);
    // The loop ends once six bytes are in, but one recv may take up to kLookupRequestBytesKept, so
    // a request can be longer than six bytes.
    while (request.size() < kLookupNameBytes) {
        const int wait = MsUntil(quietUntil);
        bool readable = false;
        // A wait of 0 means requestQuietMs passed with no byte; the deadline is pushed back after
        // every chunk, so a slow trickle keeps the read going.
        if (wait == 0 || !WaitReadable(fd, wait, &readable)) break;
        if (!readable) continue;
        char buffer[kLookupRequestBytesKept];
        // request.size() is below 6 here, so at least 58 bytes of room are asked for.
        const ssize_t n = recv(fd, buffer, kLookupRequestBytesKept - request.size(), 0);
        if (n == 0) break;  // the viewer closed (or half-closed) its side
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            break;
        }
        request.append(buffer, static_cast<std::size_t>(n));
        quietUntil = Clock::now() + std::chrono::milliseconds(options_.requestQuietMs);
    }
    return request;
}

// With a negative limit it waits with no time limit, until the viewer closes, a read fails or Stop
// is called. With a limit it also returns when limitMs have passed. Bytes that come in are read
// and dropped.
void LookupServer::HoldUntilClosed(int fd, int limitMs) {
    const auto until =
        limitMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const int wait = limitMs < 0 ? -1 : MsUntil(until);
        bool readable = false;
        if ((limitMs >= 0 && wait == 0) || !WaitReadable(fd, wait, &readable)) return;
        if (!readable) continue;
        char discard[256];
        const ssize_t n = recv(fd, discard, sizeof discard, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    }
}

void LookupServer::Serve(Connection& c) {
    const std::string request = ReadRequest(c.fd);
    {
        std::lock_guard lock(requestsMutex_);
        requests_.push_back(request);
        // Keeps only the newest kLookupRequestsKept requests by dropping the oldest.
        if (requests_.size() > kLookupRequestsKept) requests_.erase(requests_.begin());
    }
    // A request that ends during Stop is recorded but gets no answer.
    if (stopping_) return;
    const std::string what = "lookup of \"" + Printable(request) + "\" (" +
                             std::to_string(request.size()) + " bytes) from " + c.peer;
    if (options_.silent) {
        log_(what + ": held without an answer");
        HoldUntilClosed(c.fd, -1);
        return;
    }
    // The whole request must equal a key byte for byte, so a request with bytes after the six name
    // characters matches only a key that holds them too.
    const auto known = options_.answers.find(request);
    const std::string* text = known != options_.answers.end() ? &known->second
                              : options_.defaultAnswer        ? &*options_.defaultAnswer
                                                              : nullptr;
    if (!text) {
        log_(what + ": unknown name; closed without an answer");
        return;
    }
    const std::string answer = AnswerBytes(*text, options_.longAnswer);
    // With the split fault the first part is size / 2 bytes: 1000 bytes go as 500 and 500, a
    // 7-byte answer as 3 then 4.
    const std::size_t first = options_.split ? answer.size() / 2 : answer.size();
    bool sent =
        SendAll(c.fd, answer.data(), first, stopping_, kAnswerSendTimeoutMs) == IoResult::kDone;
    if (sent && first < answer.size()) {
        // WaitReadable with fd -1 sleeps splitGapMs and returns false if Stop came meanwhile; the
        // second half is then not sent.
        sent = WaitReadable(-1, options_.splitGapMs, nullptr) &&
               SendAll(c.fd, answer.data() + first, answer.size() - first, stopping_,
                       kAnswerSendTimeoutMs) == IoResult::kDone;
    }
    log_(what + (known != options_.answers.end() ? ": answered " : ": default answer ") +
         std::to_string(answer.size()) + " bytes" + (options_.split ? " in two halves" : "") +
         (sent ? "" : ", not all sent"));
    // After a failed send the thread returns at once, and its socket is closed with no shutdown
    // and no linger.
    if (!sent) return;
    // The viewer reads until the connection ends: end it, then let the viewer close first so
    // that nothing it sent unread turns the close into a reset.
    shutdown(c.fd, SHUT_WR);
    HoldUntilClosed(c.fd, options_.lingerMs);
}

}  // namespace dvrsim
