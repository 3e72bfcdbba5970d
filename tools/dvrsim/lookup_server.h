#pragma once

// The host-name lookup server a viewer's WAN search asks: a viewer connects by TCP, sends the
// six characters of a DVR's host name, and reads the answer text, which the server sends
// before it closes the connection. Names it does not know get the default answer, or the
// connection closed without one. Faults: no answer at all (the connection held open), the
// answer in two halves, an answer of kLongLookupAnswerBytes.
//
// Threads: Start, Stop and the destructor are called from one controlling thread. Inside, one
// accept thread, and one thread per connection that reads its request and answers it; the
// accept thread joins the finished ones as it goes, Stop joins the accept thread and every
// other one. Every wait also watches a wake pipe that Stop writes to, so Stop is prompt. The
// request record may be read from any thread. The log sink is called on the server's threads,
// several at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dvrsim {

struct LookupServerOptions {
    std::optional<std::uint16_t> port;           // none: no lookup server; 0 picks a free port
    std::map<std::string, std::string> answers;  // host name -> the answer text
    std::optional<std::string> defaultAnswer;    // for other names; none: closed unanswered
    // Faults.
    bool silent = false;      // read the request, never answer, hold the connection open
    bool split = false;       // the answer goes out in two halves, splitGapMs apart
    bool longAnswer = false;  // the answer text repeated to kLongLookupAnswerBytes
    // Waits; tests may shorten them.
    int requestQuietMs = 1000;  // a request ends after this long without a byte
    int splitGapMs = 100;
    int lingerMs = 1000;  // after the answer, how long the viewer may take to close first

    bool enabled() const { return port.has_value(); }
};

inline constexpr std::size_t kLookupNameBytes = 6;          // a request is complete with these
inline constexpr std::size_t kLookupRequestBytesKept = 64;  // at most this much is read
inline constexpr std::size_t kLookupRequestsKept = 1024;
inline constexpr std::size_t kLongLookupAnswerBytes = 1000;
inline constexpr std::size_t kMaxLookupAnswerBytes = 4096;

class LookupServer {
  public:
    using LogSink = std::function<void(const std::string&)>;

    LookupServer(std::string bindAddress, LookupServerOptions options, LogSink log);
    ~LookupServer();
    LookupServer(const LookupServer&) = delete;
    LookupServer& operator=(const LookupServer&) = delete;

    // Listens on the bind address and options.port. False with `error` set when it cannot.
    bool Start(std::string* error);
    // Closes the listening socket and every connection; joins every thread. Safe to call twice.
    void Stop();

    std::uint16_t port() const { return port_; }
    // The bytes each connection sent as its request (up to kLookupRequestBytesKept; empty when
    // it sent nothing), in the order the requests ended; the last kLookupRequestsKept. A
    // request is recorded before its answer goes out or its connection closes.
    std::vector<std::string> Requests() const;

    // The bytes sent for an answer text: the text, or with the long fault the text repeated
    // to kLongLookupAnswerBytes (blanks for an empty text).
    static std::string AnswerBytes(const std::string& text, bool longAnswer);

  private:
    struct Connection {
        int fd = -1;  // closed by its own thread at its end, before `done` is set
        std::string peer;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Serve(Connection& c);
    std::string ReadRequest(int fd);
    // Waits for `fd` to be readable (or only for `ms`, with fd -1); false when stopped.
    bool WaitReadable(int fd, int ms, bool* readable);
    void HoldUntilClosed(int fd, int limitMs);
    void ReapFinished();

    const std::string bindAddress_;
    const LookupServerOptions options_;
    const LogSink log_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    // The accept thread's own while it runs; Stop's after joining it.
    std::list<std::unique_ptr<Connection>> connections_;

    mutable std::mutex requestsMutex_;
    std::vector<std::string> requests_;  // guarded by requestsMutex_
};

}  // namespace dvrsim
