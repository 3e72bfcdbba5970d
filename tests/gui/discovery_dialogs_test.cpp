// "LAN DVR Search" and "WAN DVR Search" against DVRs and a lookup server that this test plays
// on loopback: the lines and results the operator sees, the dialogs that cannot be closed
// while a search runs, searches that end at once when their dialog goes; and the main
// window's buttons that open the dialogs with the profile's addresses.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/client_app.h"
#include "base/log.h"
#include "discovery/lan_search_dialog.h"
#include "discovery/wan_search_dialog.h"
#include "gui_test_util.h"
#include "message_capture.h"
#include "qt_app.h"
#include "support/temp_dir.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/dark_style_widget.h"
#include "ui/main_window.h"

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;
using test::Await;

// Milliseconds elapsed on the steady clock since the given time. It is used to show that a close
// or shutdown returned well before the long wait it cut short.
long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Builds an IPv4 address with the port in network byte order. If inet_pton cannot read the text,
// the test fails, but the structure is still returned.
sockaddr_in Ipv4(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_EQ(inet_pton(AF_INET, address, &a.sin_addr), 1) << address;
    return a;
}

// A socket bound to address:port (0: an ephemeral port); -1 on failure.
int BoundSocket(int type, const char* address, std::uint16_t port, bool reuse = false) {
    // SOCK_CLOEXEC keeps the descriptor from being inherited across an exec.
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A port to be picked is bound before it is shared: the system then picks one that no
    // other socket holds, not one another shared socket (another test's) happens to hold.
    const int on = 1;
    // For a fixed port, the reuse flag has to be set before bind so that the bind can share a port
    // another reusing socket holds.
    if (reuse && port != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Ipv4(address, port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    if (reuse && port == 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

// Reads back the port the system picked for a socket bound to port 0. The getsockname result is
// not checked.
std::uint16_t LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

// A thread that serves one socket until the end of the test; `serve` is called whenever the
// socket is readable and returns false to stop early.
class SocketLoop {
  public:
    // Stops and joins the thread on destruction, so serve can never run after the object whose
    // members it uses is gone.
    ~SocketLoop() { Stop(); }

    // Waits in poll, with no timeout, on the served socket and on the read end of a stop pipe. An
    // interrupted poll is retried, and any other poll error ends the thread. Calling Start twice
    // would assign over a joinable std::thread, so each object is started once.
    void Start(int fd, std::function<bool()> serve) {
        ASSERT_EQ(pipe2(stop_, O_CLOEXEC), 0);
        thread_ = std::thread([this, fd, serve = std::move(serve)] {
            for (;;) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                // Both descriptors can be ready at once. Checking the stop pipe first means a
                // pending stop is never delayed by one more serve call.
                if (fds[1].revents != 0 || !serve()) return;
            }
        });
    }

    // Returns at once if Start never ran or Stop already ran, because the thread is then not
    // joinable. Otherwise it wakes the thread through the pipe and joins it before closing both
    // pipe ends.
    void Stop() {
        if (!thread_.joinable()) return;
        const char byte = 1;
        EXPECT_EQ(write(stop_[1], &byte, 1), 1);
        thread_.join();
        close(stop_[0]);
        close(stop_[1]);
    }

  private:
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// DVRs on the loopback network: a probe to 127.255.255.255:port() is answered, to its source,
// with each answer in turn, each from its own address.
class LanDvrs {
  public:
    // from is the loopback address the answer is sent from, and name is the exact datagram
    // payload.
    struct Answer {
        const char* from;
        std::string name;
    };

    // With no answers, probes are still received and recorded.
    LanDvrs() : LanDvrs(std::vector<Answer>{}) {}
    explicit LanDvrs(std::vector<Answer> answers) : answers_(std::move(answers)) {
        probeFd_ = BoundSocket(SOCK_DGRAM, "127.255.255.255", 0, true);
        EXPECT_GE(probeFd_, 0) << "cannot bind 127.255.255.255";
        for (const Answer& a : answers_) {
            // Each answer gets its own sender bound to its own address on an ephemeral port, so
            // the dialog sees every answer arrive from a distinct source IP.
            senders_.push_back(BoundSocket(SOCK_DGRAM, a.from, 0));
            EXPECT_GE(senders_.back(), 0) << a.from;
        }
        // The loop starts last, once every member OnProbe reads has been set up.
        loop_.Start(probeFd_, [this] { return OnProbe(); });
    }
    // The loop is stopped before the sockets it reads and writes are closed.
    ~LanDvrs() {
        loop_.Stop();
        close(probeFd_);
        for (int fd : senders_)
            close(fd);
    }

    std::uint16_t port() const { return LocalPort(probeFd_); }
    // Returns a copy taken under the lock, because the loop's thread appends to probes_.
    std::vector<std::string> probes() const {
        std::lock_guard lock(mutex_);
        return probes_;
    }

  private:
    // Records the probe's bytes, truncated to 256 because of the buffer size. It then sends every
    // answer in order to the probe's source address and port. A failed receive is skipped, and
    // returning true keeps the loop serving until Stop.
    bool OnProbe() {
        char buffer[256];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(probeFd_, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return true;
        {
            std::lock_guard lock(mutex_);
            probes_.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        // senders_ is filled in the constructor with one socket per answer, so the two vectors
        // have the same length. Send failures are not checked.
        for (std::size_t k = 0; k < answers_.size(); ++k) {
            sendto(senders_[k], answers_[k].name.data(), answers_[k].name.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), length);
        }
        return true;
    }

    const std::vector<Answer> answers_;
    int probeFd_ = -1;
    std::vector<int> senders_;
    mutable std::mutex mutex_;
    std::vector<std::string> probes_;
    SocketLoop loop_;  // last: stopped first
};

// The lookup server on 127.0.0.1: reads the 6-byte request of each connection and sends
// `answer`; without one it keeps the connection open and silent.
class LookupServer {
  public:
    explicit LookupServer(std::optional<std::string> answer) : answer_(std::move(answer)) {
        listenFd_ = BoundSocket(SOCK_STREAM, "127.0.0.1", 0);
        EXPECT_GE(listenFd_, 0);
        EXPECT_EQ(listen(listenFd_, 4), 0);
        loop_.Start(listenFd_, [this] { return OnConnection(); });
    }
    // Connections held open by a silent server are closed only here, after the thread has stopped.
    ~LookupServer() {
        loop_.Stop();
        close(listenFd_);
        for (int fd : held_)
            close(fd);
    }

    std::uint16_t port() const { return LocalPort(listenFd_); }
    // Atomic because the loop's thread counts while the test thread reads.
    int connections() const { return connections_.load(); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Collects up to kWanNameLength bytes, waiting at most 5 seconds for each piece, and records
    // whatever arrived even if it is short or empty. Each recv asks only for the bytes still
    // missing, so anything beyond the request length is left unread.
    bool OnConnection() {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return true;
        ++connections_;
        std::string request;
        char buffer[16];
        while (request.size() < kWanNameLength) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(fd, buffer, kWanNameLength - request.size(), 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // With no answer, the connection stays open and silent, so the client's own wait decides
        // when the lookup ends.
        if (!answer_) {
            held_.push_back(fd);
            return true;
        }
        // MSG_NOSIGNAL stops a client that has already gone from raising SIGPIPE in the test
        // process. The connection is closed right after the answer.
        send(fd, answer_->data(), answer_->size(), MSG_NOSIGNAL);
        close(fd);
        return true;
    }

    const std::optional<std::string> answer_;
    int listenFd_ = -1;
    std::vector<int> held_;  // the server's thread only, then the destructor
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    SocketLoop loop_;  // last: stopped first
};

// Copies the dialog's list lines, in display order, as UTF-8 strings.
std::vector<std::string> Lines(const LanSearchDialog& dialog) {
    std::vector<std::string> lines;
    for (int k = 0; k < dialog.lines()->count(); ++k)
        lines.push_back(test::S(dialog.lines()->item(k)->text()));
    return lines;
}

class DiscoveryDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureQtApp(); }
    // Resets the log file name after each test, since one test points it into a temporary
    // directory.
    void TearDown() override { SetLogFile(""); }

    // A press well after any earlier one.
    void Later() { now_ += 5000; }
    // The dialogs' press filter reads time from now_ instead of a real clock, so each test decides
    // which presses fall inside the filter's interval.
    PressFilter::TickClock Tick() {
        return [this] { return now_.load(); };
    }
    // Collects the texts the dialogs would show as messages, so tests compare them without any box
    // appearing.
    std::function<void(const std::string&)> Messages() {
        return [this](const std::string& text) { messages_.push_back(text); };
    }

    // Probes go to the loopback broadcast address at the fake DVRs' port, and answer port 0 lets
    // the system pick the answer port. maxMs is four quiet periods; for example, 1500 gives 6000.
    static LanSearchSettings LanSettings(std::uint16_t probePort, int quietMs) {
        LanSearchSettings s;
        s.broadcast = "127.255.255.255";
        s.probePort = probePort;
        s.answerPort = 0;
        s.quietMs = quietMs;
        s.maxMs = quietMs * 4;
        s.loopbackOnly = true;
        return s;
    }
    // The connect wait is fixed at 5 s and the quiet wait at 200 ms. answerMs is what the tests
    // vary: short to make a silent server time out quickly, long to make a lookup that must be cut
    // short.
    static WanLookupSettings WanSettings(std::string server, std::uint16_t port, int answerMs) {
        WanLookupSettings s;
        s.server = std::move(server);
        s.port = port;
        s.connectMs = 5000;
        s.answerMs = answerMs;
        s.quietMs = 200;
        s.loopbackOnly = true;
        return s;
    }

    // Starts at 100000 so that, unlike in the test that sets 500, the opening search is not
    // filtered.
    std::atomic<std::uint32_t> now_{100000};
    std::vector<std::string> messages_;
};

// The answers wait for the responder's thread: the quiet wait gives it time on a loaded
// machine.
constexpr int kAnswerQuietMs = 1500;

// Each case gets fresh fake DVRs and its own dialog, and checks the full list of lines plus the
// probes the search sent.
TEST_F(DiscoveryDialogsTest, ASearchListsEveryAnswerBetweenItsStartAndEndLines) {
    struct Case {
        const char* name;
        std::vector<LanDvrs::Answer> answers;
        bool answerPortTaken;
        std::vector<std::string> lines;  // "%p": the taken answer port
    };
    // Answers are numbered from 1 in arrival order. Control bytes are shown as ?, and names are
    // cut to 29 characters: the 36-character name keeps A to Z followed by 012.
    const std::vector<Case> cases = {
        {"two DVRs, in arrival order",
         {{"127.0.0.2", "DVR-A"}, {"127.0.0.3", "DVR-B"}},
         false,
         {"Start Search....", "[1] host=DVR-A  ip=127.0.0.2", "[2] host=DVR-B  ip=127.0.0.3",
          "End Search...."}},
        {"nobody answers", {}, false, {"Start Search....", "End Search...."}},
        {"control bytes and a long name",
         {{"127.0.0.2", std::string("DV\x01R\x7f", 5)},
          {"127.0.0.3", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}},
         false,
         {"Start Search....", "[1] host=DV?R?  ip=127.0.0.2",
          "[2] host=ABCDEFGHIJKLMNOPQRSTUVWXYZ012  ip=127.0.0.3", "End Search...."}},
        {"the answer port is taken",
         {{"127.0.0.2", "DVR-A"}},
         true,
         {"Start Search....", "Cannot listen on UDP port %p", "End Search...."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LanDvrs dvrs(c.answers);
        LanSearchSettings settings = LanSettings(dvrs.port(), kAnswerQuietMs);
        int blocker = -1;
        std::vector<std::string> expected = c.lines;
        // Holding a socket on a system-picked port keeps the dialog from listening there. The
        // expected error line then names that port.
        if (c.answerPortTaken) {
            blocker = BoundSocket(SOCK_DGRAM, "0.0.0.0", 0);
            ASSERT_GE(blocker, 0);
            settings.answerPort = LocalPort(blocker);
            expected[1] = "Cannot listen on UDP port " + std::to_string(settings.answerPort);
        }
        LanSearchDialog dialog(settings, Messages(), Tick());
        // Only this case is styled, so the saved picture shows the dark style with two answers
        // listed.
        if (std::string(c.name) == "two DVRs, in arrival order") ApplyDarkStyle(&dialog);
        dialog.show();  // opening the dialog starts the search
        EXPECT_TRUE(dialog.searching());
        ASSERT_TRUE(Await([&] { return !dialog.searching(); }));
        EXPECT_EQ(Lines(dialog), expected);
        EXPECT_EQ(dvrs.probes(), c.answerPortTaken ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"127.0.0.1:1234"});
        if (std::string(c.name) == "two DVRs, in arrival order")
            test::Grab(dialog, "lan_dialog.png");
        if (blocker >= 0) close(blocker);
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DiscoveryDialogsTest, SearchDuringASearchDoesNothingAndALaterSearchStartsAfresh) {
    LanDvrs dvrs(std::vector<LanDvrs::Answer>{{"127.0.0.2", "DVR-A"}});
    LanSearchDialog dialog(LanSettings(dvrs.port(), kAnswerQuietMs), Messages(), Tick());
    dialog.show();
    ASSERT_TRUE(Await([&] { return dialog.lines()->count() >= 2; }));  // the answer is in
    // Moving the clock past the filter makes the click a real press, which the running search then
    // ignores.
    Later();
    dialog.searchButton()->click();
    ASSERT_TRUE(Await([&] { return !dialog.searching(); }));
    const std::vector<std::string> once = {"Start Search....", "[1] host=DVR-A  ip=127.0.0.2",
                                           "End Search...."};
    EXPECT_EQ(Lines(dialog), once);
    // A single probe shows that the press made during the search sent nothing.
    EXPECT_EQ(dvrs.probes().size(), 1u);

    Later();
    dialog.searchButton()->click();
    EXPECT_TRUE(dialog.searching());
    EXPECT_EQ(dialog.lines()->count(), 0);  // cleared at the start
    ASSERT_TRUE(Await([&] { return !dialog.searching(); }));
    // The repeated search lists the same single answer with the same numbering.
    EXPECT_EQ(Lines(dialog), once);  // numbered from 1 again
    EXPECT_EQ(dvrs.probes().size(), 2u);
}

TEST_F(DiscoveryDialogsTest, SearchAndCloseShareOnePressFilter) {
    LanDvrs dvrs;
    now_ = 500;  // less than the interval after the filter's start
    LanSearchDialog dialog(LanSettings(dvrs.port(), 300), Messages(), Tick());
    dialog.show();
    EXPECT_FALSE(dialog.searching());  // the opening search was filtered
    now_ = 1400;                       // 900 ms after the filtered press: filtered again
    dialog.searchButton()->click();
    EXPECT_FALSE(dialog.searching());
    now_ = 2500;
    dialog.searchButton()->click();
    EXPECT_TRUE(dialog.searching());
    now_ = 2600;  // a press that passes leaves the filter's stamp where it was
    dialog.closeButton()->click();
    // The close passed the filter, but because the search was running it was refused with this
    // message instead of closing.
    EXPECT_EQ(messages_, std::vector<std::string>{" Please wait and try again."});
    ASSERT_TRUE(Await([&] { return !dialog.searching(); }));
}

// For each way of closing: during a search the dialog stays open and shows one message; after the
// search, the same way closes it as rejected without another message.
TEST_F(DiscoveryDialogsTest, NoWayOfClosingEndsASearchButAllCloseAfterIt) {
    struct Way {
        const char* name;
        std::function<void(LanSearchDialog&)> close;
    };
    const std::vector<Way> ways = {
        {"Close button", [](LanSearchDialog& d) { d.closeButton()->click(); }},
        {"Esc", [](LanSearchDialog& d) { test::PressKey(&d, Qt::Key_Escape); }},
        {"close box", [](LanSearchDialog& d) { d.close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        messages_.clear();
        LanDvrs dvrs;
        LanSearchDialog dialog(LanSettings(dvrs.port(), 300), Messages(), Tick());
        dialog.show();
        ASSERT_TRUE(dialog.searching());
        // Moves the clock so the close is a real press, not one the filter drops.
        Later();
        way.close(dialog);
        EXPECT_EQ(messages_, std::vector<std::string>{" Please wait and try again."});
        EXPECT_TRUE(dialog.isVisible());

        ASSERT_TRUE(Await([&] { return !dialog.searching(); }));
        EXPECT_EQ(Lines(dialog).back(), "End Search....");
        // Moves the clock again so the second close also passes the filter.
        Later();
        way.close(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(messages_.size(), 1u);
    }
}

TEST_F(DiscoveryDialogsTest, ADialogThatMustGoEndsItsSearchAtOnce) {
    constexpr int kQuietMs = 60000;  // the search would run this long
    struct Way {
        const char* name;
        std::function<void(std::unique_ptr<LanSearchDialog>&)> end;
    };
    const std::vector<Way> ways = {
        {"destroyed", [](std::unique_ptr<LanSearchDialog>& d) { d.reset(); }},
        {"closed by the window's shutdown",
         [](std::unique_ptr<LanSearchDialog>& d) {
             d->CloseNow();
             EXPECT_FALSE(d->isVisible());
             EXPECT_FALSE(d->searching());
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        LanDvrs dvrs;
        auto dialog = std::make_unique<LanSearchDialog>(LanSettings(dvrs.port(), kQuietMs),
                                                        Messages(), Tick());
        dialog->show();
        // The probe has gone out: the search is waiting for answers.
        ASSERT_TRUE(Await([&] { return !dvrs.probes().empty(); }));
        const Clock::time_point start = Clock::now();
        way.end(dialog);
        // Returning in less than kQuietMs shows that the wait was cut short rather than run out.
        EXPECT_LT(ElapsedMs(start), kQuietMs);
        QCoreApplication::processEvents();  // nothing queued may reach a dialog that went
        if (dialog) {
            const std::vector<std::string> lines = Lines(*dialog);
            // A dialog ended this way must never receive the end line.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "End Search...."), 0);
        }
    }
    EXPECT_TRUE(messages_.empty());
}

// The empty name and the five-character name are both refused before any connection is made, so
// the server's count stays at the single lookup below.
TEST_F(DiscoveryDialogsTest, WanNameMustHaveSixCharactersBeforeAnythingIsSent) {
    LookupServer server(std::string("203.0.113.3"));
    WanSearchDialog dialog(WanSettings("127.0.0.1", server.port(), 5000), Messages(), Tick());
    dialog.show();
    for (const char* name : {"", "ABCDE"}) {
        SCOPED_TRACE(name);
        messages_.clear();
        dialog.hostName()->setText(QString::fromLatin1(name));
        Later();
        dialog.searchButton()->click();
        EXPECT_EQ(messages_, std::vector<std::string>{"Please input host name in 6 digits"});
        // A refused name starts no lookup.
        EXPECT_FALSE(dialog.lookingUp());
    }
    // The field holds six characters at most: a seventh is not taken.
    messages_.clear();
    dialog.hostName()->setText(QStringLiteral("ABC123X"));
    EXPECT_EQ(test::S(dialog.hostName()->text()), "ABC123");
    Later();
    dialog.searchButton()->click();
    ASSERT_TRUE(Await([&] { return !dialog.lookingUp(); }));
    // The server's answer is shown as the result exactly as sent.
    EXPECT_EQ(test::S(dialog.result()->text()), "203.0.113.3");
    // The one connection the server saw is the six-character lookup's.
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"ABC123"});
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DiscoveryDialogsTest, WanLookupShowsTheServersAnswerOrWhyThereIsNone) {
    test::TempDir dir;
    SetLogFile((dir / "log.txt").string());
    struct Case {
        const char* name;
        std::optional<std::optional<std::string>> server;  // none: no server set
        int answerMs;
        std::string result;
        std::vector<std::string> messages;
        std::string logged;  // a part of the log line; empty: none
    };
    // Control bytes at the end of an answer show as ?, as they do in LAN names. A silent server
    // with a 300 ms answer wait gives TimeOut. With no server set, the empty server name is
    // reported both as the result and as a message.
    const std::vector<Case> cases = {
        {"an answer",
         std::optional<std::string>("203.0.113.20:9000"),
         5000,
         "203.0.113.20:9000",
         {},
         ""},
        {"an answer with control bytes",
         std::optional<std::string>("203.0.113.7\r\n"),
         5000,
         "203.0.113.7??",
         {},
         ""},
        {"a silent server", std::optional<std::string>(), 300, "TimeOut", {}, "no answer from"},
        {"no server set",
         std::nullopt,
         5000,
         "connect() error",
         {"connect() error"},
         "no lookup server is set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        std::unique_ptr<LookupServer> server;
        // The outer optional decides whether a server runs, and the inner one decides whether that
        // server answers.
        if (c.server) server = std::make_unique<LookupServer>(*c.server);
        // Without a server, the server name is empty and 3035 only fills the port.
        WanSearchDialog dialog(
            WanSettings(server ? "127.0.0.1" : "", server ? server->port() : 3035, c.answerMs),
            Messages(), Tick());
        dialog.show();
        dialog.hostName()->setText(QStringLiteral("DVR001"));
        Later();
        dialog.searchButton()->click();
        // Until the result is in, neither the button nor the name can be used.
        EXPECT_TRUE(dialog.lookingUp());
        EXPECT_FALSE(dialog.searchButton()->isEnabled());
        EXPECT_TRUE(dialog.hostName()->isReadOnly());
        ASSERT_TRUE(Await([&] { return !dialog.lookingUp(); }));
        EXPECT_TRUE(dialog.searchButton()->isEnabled());
        EXPECT_FALSE(dialog.hostName()->isReadOnly());
        EXPECT_EQ(test::S(dialog.result()->text()), c.result);
        EXPECT_EQ(messages_, c.messages);
        if (!c.logged.empty()) {
            // Only the part of the log line given in the case is searched for, anywhere in the log
            // file.
            EXPECT_NE(test::ReadFileBytes(dir / "log.txt").find(c.logged), std::string::npos);
        }
        if (server) {
            // Each running server must have received exactly the six-character name typed.
            EXPECT_EQ(server->requests(), std::vector<std::string>{"DVR001"});
        }
    }
}

TEST_F(DiscoveryDialogsTest, ClosingTheWanDialogStopsItsLookupAtOnce) {
    constexpr int kAnswerMs = 60000;  // the lookup would wait this long
    LookupServer server(std::nullopt);
    WanSearchDialog dialog(WanSettings("127.0.0.1", server.port(), kAnswerMs), Messages(), Tick());
    dialog.show();
    dialog.hostName()->setText(QStringLiteral("DVR001"));
    Later();
    dialog.searchButton()->click();
    // Waiting for the request makes sure the lookup is connected and waiting on the silent server
    // when Esc is pressed.
    ASSERT_TRUE(Await([&] { return !server.requests().empty(); }));
    const Clock::time_point start = Clock::now();
    test::PressKey(&dialog, Qt::Key_Escape);
    EXPECT_LT(ElapsedMs(start), kAnswerMs);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.lookingUp());
    QCoreApplication::processEvents();
    // Events queued by the stopped lookup are delivered by processEvents, and none of them may
    // fill in the result.
    EXPECT_EQ(test::S(dialog.result()->text()), "");
    EXPECT_TRUE(messages_.empty());
}

// The main window opens both dialogs with the profile's [DISCOVERY] addresses, the command
// line's over them, and its waits.
TEST(DiscoveryWindowTest, TheSearchButtonsOpenTheDialogsWithTheProfilesAddresses) {
    test::EnsureQtApp();
    test::MessageCapture messages;
    test::TempDir dir;
    LookupServer server(std::string("127.0.0.5"));
    const std::string profile = (dir / "Quenmar.ini").string();
    test::WriteFileBytes(profile,
                         "[Main]\r\nindex=0\r\ncount=0\r\n[DISCOVERY]\r\n"
                         "BROADCAST=127.255.255.255\r\nLAN PROBE PORT=40404\r\n"
                         "LAN ANSWER PORT=40405\r\nWAN SERVER=127.0.0.9\r\nWAN PORT=4000\r\n");
    AppOptions a;
    a.dataDir = (dir / "data").string();
    a.profilePath = profile;
    ClientApp app(a);

    MainDialogOptions options;
    options.suspendPowerSaving = false;
    // These options override the profile's broadcast address and WAN server and port. The LAN
    // probe and answer ports still come from the profile.
    options.discovery.broadcast = "127.0.0.255";
    options.discovery.wanServer = "127.0.0.1";
    options.discovery.wanPort = server.port();
    // The waits come from the options and appear in each dialog's settings.
    options.discoveryWaits.lanQuietMs = 1234;
    options.discoveryWaits.wanAnswerMs = 4321;
    std::vector<std::string> opened;
    // The window hands each dialog to this callback instead of running it, so the test can inspect
    // and drive the dialog in place.
    options.runDiscoveryDialog = [&](QDialog& dialog) {
        opened.push_back(test::S(dialog.windowTitle()));
        if (auto* lan = qobject_cast<LanSearchDialog*>(&dialog)) {
            // Not shown: a search would listen on the profile's fixed answer port.
            EXPECT_EQ(lan->settings().broadcast, "127.0.0.255");
            EXPECT_EQ(lan->settings().probePort, 40404);
            EXPECT_EQ(lan->settings().answerPort, 40405);
            EXPECT_EQ(lan->settings().quietMs, 1234);
        }
        if (auto* wan = qobject_cast<WanSearchDialog*>(&dialog)) {
            EXPECT_EQ(wan->settings().server, "127.0.0.1");
            EXPECT_EQ(wan->settings().port, server.port());
            EXPECT_EQ(wan->settings().answerMs, 4321);
            wan->show();
            wan->hostName()->setText(QStringLiteral("DVR042"));
            wan->searchButton()->click();
            ASSERT_TRUE(Await([&] { return !wan->lookingUp(); }));
            EXPECT_EQ(test::S(wan->result()->text()), "127.0.0.5");
            test::Grab(*wan, "wan_dialog.png");
            wan->hide();
        }
    };
    MainDialog window(app.store(), options);
    ASSERT_TRUE(window.Construct());
    window.OnInitDialog();
    // Both search buttons and the capture button are enabled once the window is initialised.
    EXPECT_TRUE(window.commands()->Button(kCmdLanSearch)->isEnabled());
    EXPECT_TRUE(window.commands()->Button(kCmdWanSearch)->isEnabled());
    EXPECT_TRUE(window.commands()->Button(kCmdCapture)->isEnabled());

    window.RunCommand(kCmdLanSearch);
    window.RunCommand(kCmdWanSearch);
    // Each command opened its own dialog, in the order the commands ran.
    EXPECT_EQ(opened, (std::vector<std::string>{"LAN DVR Search", "WAN DVR Search"}));
    // Only the WAN dialog searched, using the name typed in the callback.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"DVR042"});
    EXPECT_TRUE(messages.texts().empty());
}

// The window's shutdown ends a lookup under way and closes its dialog.
TEST(DiscoveryWindowTest, TheWindowsShutdownClosesAnOpenSearchDialog) {
    constexpr int kAnswerMs = 60000;  // the lookup would wait this long
    test::EnsureQtApp();
    test::MessageCapture messages;
    test::TempDir dir;
    LookupServer server(std::nullopt);
    const std::string profile = (dir / "Quenmar.ini").string();
    test::WriteFileBytes(profile, "[Main]\r\nindex=0\r\ncount=0\r\n");
    AppOptions a;
    a.dataDir = (dir / "data").string();
    a.profilePath = profile;
    ClientApp app(a);

    MainDialogOptions options;
    options.suspendPowerSaving = false;
    options.discovery.wanServer = "127.0.0.1";
    options.discovery.wanPort = server.port();
    options.discoveryWaits.wanAnswerMs = kAnswerMs;
    MainDialog* window = nullptr;
    bool ran = false;
    // Runs while the WAN dialog is open with a lookup blocked on the silent server, so ExitNow is
    // a shutdown in the middle of a lookup.
    options.runDiscoveryDialog = [&](QDialog& dialog) {
        auto* wan = qobject_cast<WanSearchDialog*>(&dialog);
        ASSERT_NE(wan, nullptr);
        wan->show();
        wan->hostName()->setText(QStringLiteral("DVR042"));
        wan->searchButton()->click();
        ASSERT_TRUE(Await([&] { return !server.requests().empty(); }));
        const Clock::time_point start = Clock::now();
        window->ExitNow();
        // Returning in less than kAnswerMs shows the shutdown did not wait for the lookup's answer
        // timeout.
        EXPECT_LT(ElapsedMs(start), kAnswerMs);
        EXPECT_FALSE(wan->isVisible());
        EXPECT_FALSE(wan->lookingUp());
        ran = true;
    };
    MainDialog w(app.store(), options);
    // The callback reaches the window through this pointer, which is set before any command runs.
    window = &w;
    ASSERT_TRUE(w.Construct());
    w.OnInitDialog();
    w.RunCommand(kCmdWanSearch);
    EXPECT_TRUE(ran);
    // The window reports itself shut down after ExitNow was called from inside the callback.
    EXPECT_TRUE(w.shutDown());
    EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
}  // namespace quenmar
