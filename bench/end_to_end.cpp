// end_to_end: the viewer against a DVR, end to end, as an operator would run it.
//
// The DVR simulator program runs as a child process (so its processor time is not the
// client's) and streams 16 channels of 704 x 480 MPEG-4 at 30 frames per second on the
// loopback. The viewer's main window runs in this process on Qt's offscreen platform: it
// connects to the simulator through a temporary profile (16-split limit 30, i.e. LIMITE16=29),
// goes to the 16-pane layout and shows the channels for the measured period. Reported:
// - the time from sending LIVE_REQ_START to the first picture painted in a pane;
// - frames displayed per second per pane: pictures converted into a visible pane, and the
//   paint events that drew a picture (repaints coalesce, so paints <= pictures);
// - the client's processor time (getrusage, user + system) per displayed frame;
// - where every frame received went: displayed, or dropped by one of the pipeline's rules
//   (decimation, the wait for a key frame, the queue's oldest-frame drop, the queue reset of
//   a layout change, frames for no shown pane), and what is left: frames lost.
//
// It is a program, not a micro-benchmark: run it on a quiet machine, e.g.
//   build/bench/end_to_end --seconds 20
//   taskset -c 0 build/bench/end_to_end     (the viewer, and the simulator, on one core)

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_options.h"
#include "app/client_app.h"
#include "base/data_root.h"
#include "base/log.h"
#include "media/decode_worker.h"
#include "media/display_layouts.h"
#include "media/frame_queue.h"
#include "media/layout_geometry.h"
#include "media/pane_image.h"
#include "net/dvr_sessions.h"
#include "net/packet.h"
#include "ui/commands.h"
#include "ui/main_window.h"

#ifndef QUENMAR_DVRSIM_PATH
// Default for --dvrsim, which is also spliced into the usage text. execv does not search PATH, so
// a bare name like this one is looked up in the current directory.
#define QUENMAR_DVRSIM_PATH "dvrsim"
#endif

namespace quenmar {
namespace {

using Clock = std::chrono::steady_clock;
// Size of every per-channel and per-pane array here. It stays 16 whatever --channels or --panes
// say, so pane figures always read the 16-pane layout's panes.
constexpr int kPanes = 16;
// Every read of connection state, receiver counters and recordings uses this slot index.
constexpr int kSlot = 0;  // the one DVR connects in the first slot

// Steady-clock nanoseconds. Snapshots store it, and Run subtracts a pane's firstPaintNs from it to
// know how much of the warm-up is left.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
    std::string dvrsim = QUENMAR_DVRSIM_PATH;
    // Accepted from 0.5 to 3600 by ParseOptions.
    double seconds = 20;
    // Counted from the first painted picture, not from the connect.
    double warmup = 3;
    // Only passed to the simulator. The arrays stay kPanes long, so channels it does not stream
    // just show zero rates.
    int channels = 16;
    int width = 704;
    int height = 480;
    int fps = 30;
    int gop = 30;
    int limite16 = 29;  // the profile's value; the decode limit is one more
    // ParseOptions accepts only 1 or 16. The value picks startSplit and the layout command Run
    // falls back on.
    int panes = 16;     // the layout shown: 1 or 16 panes
    // Turns on the Saving AVI command for the measured period and the ReportRecording check after
    // it.
    bool record = false;
    // Echoes the simulator's stderr lines through the reader thread.
    bool verbose = false;
};

// Raw string pieces concatenated with the macro, so the default path appears in the text. Printed
// to stdout for --help and to stderr by main when parsing fails.
const char kUsage[] = R"(Usage: end_to_end [options]

Streams from the DVR simulator (a child process) to the viewer's window (this process, Qt
offscreen platform) in the 16-pane layout and reports display rate, lost frames, processor
time per displayed frame and the start-up latency.

  --dvrsim PATH      the simulator program (default )" QUENMAR_DVRSIM_PATH R"()
  --seconds S        length of the measured period (default 20)
  --warmup S         from the first picture to the measured period (default 3)
  --channels N       channels the simulator streams, 1..16 (default 16)
  --size WxH         picture size (default 704x480)
  --fps N            frames per second per channel (default 30)
  --gop N            pictures from one key frame to the next (default 30)
  --limite16 N       the profile's LIMITE16: frames per group decoded for channels that are
                     not selected in the 16-pane layout, minus one (default 29, i.e. 30)
  --panes 1|16       the layout shown (default 16); the pane figures are the 16-pane layout's
  --record           "Saving AVI" over all channels for the measured period, and a count of
                     the frames in the files against the frames received meanwhile
  --verbose          echo the simulator's log lines
  --help             this text
)";

// Returns nullopt on the first bad option or value, and main then prints the usage and exits with
// 2. --help prints and exits with 0 from inside the loop.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the next argument by advancing i. Returns nullopt when the option is the last
        // word on the line.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // The whole text must parse and lie in [lo, hi]. "25x" fails because end points at 'x'.
        // Fractions pass and are truncated by the callers' casts, so "--channels 2.7" gives 2.
        auto number = [&](double lo, double hi) -> std::optional<double> {
            const auto v = value();
            if (!v) return std::nullopt;
            char* end = nullptr;
            const double d = std::strtod(v->c_str(), &end);
            if (end == v->c_str() || *end != '\0' || d < lo || d > hi) return std::nullopt;
            return d;
        };
        // Assigned inside the else-if conditions, so a failed number() makes the chain fall
        // through to the final else, which names the option and rejects it.
        std::optional<double> n;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--dvrsim") {
            const auto v = value();
            if (!v) return std::nullopt;
            o.dvrsim = *v;
        } else if (a == "--seconds" && (n = number(0.5, 3600))) {
            o.seconds = *n;
        } else if (a == "--warmup" && (n = number(0, 600))) {
            o.warmup = *n;
        } else if (a == "--channels" && (n = number(1, 16))) {
            o.channels = static_cast<int>(*n);
        } else if (a == "--fps" && (n = number(1, 60))) {
            o.fps = static_cast<int>(*n);
        } else if (a == "--gop" && (n = number(1, 600))) {
            o.gop = static_cast<int>(*n);
        } else if (a == "--limite16" && (n = number(0, 1000))) {
            o.limite16 = static_cast<int>(*n);
        } else if (a == "--size") {
            const auto v = value();
            int w = 0, h = 0;
            // Both sizes must be even and from 16 up to 720 x 576. For example "703x480" is
            // rejected for its odd width, and "800x600" for its size.
            if (!v || std::sscanf(v->c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 ||
                w > 720 || h > 576 || w % 2 != 0 || h % 2 != 0) {
                return std::nullopt;
            }
            o.width = w;
            o.height = h;
        } else if (a == "--panes" && (n = number(1, 16)) && (*n == 1 || *n == 16)) {
            o.panes = static_cast<int>(*n);
        } else if (a == "--record") {
            o.record = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else {
            std::fprintf(stderr, "end_to_end: bad option or value: %s\n", a.c_str());
            return std::nullopt;
        }
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// The simulator as a child process

class SimProcess {
  public:
    // Early returns from Run still end the child and join the reader thread through this. After an
    // explicit Stop it returns at once.
    ~SimProcess() { Stop(); }

    // Forks and runs the program with its standard error on a pipe. Must be called before
    // this process starts any thread (fork copies only the calling thread).
    bool Start(const std::string& path, const std::vector<std::string>& args, bool echo,
               std::string* error) {
        int fds[2];
        // Both ends are close-on-exec. In the child, dup2 makes an STDERR copy without that flag,
        // so the simulator keeps stderr while the original pipe descriptors close at exec.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *error = "pipe failed";
            return false;
        }
        // argv[0] is the path. The pointers refer into `all`, which is still alive in the child's
        // copy of memory when execv runs.
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : all)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        // Taken before fork so the child can tell whether the parent died before the death signal
        // was armed.
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) {
            *error = "fork failed";
            return false;
        }
        if (pid == 0) {
            // The simulator must not outlive a benchmark that dies.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // PR_SET_PDEATHSIG only covers a parent death after the call. If the parent already
            // died, the child has a new parent and leaves here.
            if (getppid() != parent) _exit(1);
            dup2(fds[1], STDERR_FILENO);
            execv(path.c_str(), argv.data());
            // Reached only if execv failed. The line goes down the pipe, so the reader stores it
            // as lastLine_ and WaitListening reports it. _exit skips the stdio buffers and exit
            // handlers copied from the parent.
            const std::string message = "exec " + path + " failed: " + std::strerror(errno) + "\n";
            [[maybe_unused]] ssize_t w = write(STDERR_FILENO, message.data(), message.size());
            _exit(127);
        }
        // Without closing the parent's write end, read in ReadLines would never see end of file,
        // ended_ would never be set, and Stop's join would hang.
        close(fds[1]);
        pid_ = pid;
        readFd_ = fds[0];
        echo_ = echo;
        // The only thread started before Qt, and only after the fork.
        reader_ = std::thread([this] { ReadLines(); });
        return true;
    }

    // Waits for "listening on ADDR command port N, media port M".
    bool WaitListening(int timeoutMs, std::uint16_t* cmdPort, std::uint16_t* mediaPort,
                       std::string* error) {
        // Wakes when the reader has parsed the ports or the pipe has ended. Run allows 120 s
        // because the simulator encodes its loops before listening.
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return cmdPort_ != 0 || ended_; });
        // On a timeout with ports still zero, ended_ tells apart a simulator that exited from one
        // that is still busy.
        if (cmdPort_ == 0) {
            *error = ended_ ? "the simulator ended before listening: " + lastLine_
                            : "no \"listening\" line from the simulator in time";
            return false;
        }
        *cmdPort = cmdPort_;
        *mediaPort = mediaPort_;
        return true;
    }

    pid_t pid() const { return pid_; }

    // The child's processor time so far (user + system), from /proc.
    double CpuSeconds() const {
        // Zero before Start, after Stop, or when /proc cannot be read or parsed.
        if (pid_ <= 0) return 0;
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The last ')' is used because the command name in parentheses may itself contain spaces
        // or ')'. The +2 skips ") ", so the stream starts at the state field.
        const auto nameEnd = text.rfind(')');
        if (nameEnd == std::string::npos) return 0;
        std::istringstream fields(text.substr(nameEnd + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        for (int k = 3; k <= 15 && fields >> field; ++k) {
            // Values are in clock ticks. For example utime 250 plus stime 50 at 100 ticks per
            // second gives 3.0 s.
            if (k == 14) utime = std::stoull(field);
            if (k == 15) stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // SIGTERM, then SIGKILL if it has not ended after 5 s. Returns the child's total
    // processor time (from wait4), or -1.
    double Stop() {
        // pid_ at -1 means no child to stop, and that returns -1.
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        struct rusage usage {};
        int status = 0;
        pid_t done = 0;
        // Up to 500 polls 10 ms apart, which is the 5 s grace before SIGKILL.
        for (int i = 0; i < 500 && done == 0; ++i) {
            // Reaps the child and fills usage with all its processor time, including the loop
            // encoding done before the measurement.
            done = wait4(pid_, &status, WNOHANG, &usage);
            if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(pid_, SIGKILL);
            done = wait4(pid_, &status, 0, &usage);
        }
        // Cleared before the join so a second Stop, from the destructor, returns at once. The join
        // returns once the ended child's pipe reads end of file.
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
        if (readFd_ >= 0) close(readFd_);
        readFd_ = -1;
        // wait4 failed, so usage holds nothing.
        if (done <= 0) return -1;
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
               usage.ru_stime.tv_usec / 1e6;
    }

  private:
    // Splits the pipe's bytes into lines. A partial line waits in pending for its newline, and
    // text left without one at end of file is dropped.
    void ReadLines() {
        // A static local, so it is built once. Only its first match sets the ports.
        static const std::regex kListening(
            R"(listening on \S+ command port (\d+), media port (\d+))");
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(readFd_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(n));
            for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (echo_) std::fprintf(stderr, "  [dvrsim] %s\n", line.c_str());
                std::smatch m;
                // Held per line so WaitListening sees lastLine_ and the ports consistently.
                std::lock_guard lock(mutex_);
                lastLine_ = line;
                if (cmdPort_ == 0 && std::regex_search(line, m, kListening)) {
                    cmdPort_ = static_cast<std::uint16_t>(std::stoi(m[1].str()));
                    mediaPort_ = static_cast<std::uint16_t>(std::stoi(m[2].str()));
                    changed_.notify_all();
                }
            }
        }
        // Set after read returned 0 or an error, so waiters stop waiting for a listening line.
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    // -1 when no child runs. Start sets it, and Stop clears it.
    pid_t pid_ = -1;
    // Read end of the child's stderr pipe. Closed only by Stop, after the reader thread has ended.
    int readFd_ = -1;
    bool echo_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint16_t cmdPort_ = 0;    // guarded by mutex_
    std::uint16_t mediaPort_ = 0;  // guarded by mutex_
    bool ended_ = false;           // guarded by mutex_
    std::string lastLine_;         // guarded by mutex_
};

// ---------------------------------------------------------------------------------------------
// Measuring

double Seconds(const timeval& t) {
    // timeval to seconds. Used for both getrusage fields.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// RUSAGE_SELF covers every thread of the process, and RUSAGE_THREAD only the calling one. Take
// runs on the GUI thread, which is what cpuGui relies on.
double CpuSeconds(int who) {
    struct rusage u {};
    getrusage(who, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Everything counted, at one moment. The counters are read one by one while the pipeline
// runs, so a frame in flight between two of them can be seen on either side.
struct Snapshot {
    // Snapshot time. Rates divide counter differences by differences of this field, not by the
    // requested period.
    std::int64_t ns = 0;
    double cpuSelf = 0;
    double cpuGui = 0;  // this thread: the GUI thread
    // From /proc while the child runs, and 0 if unreadable.
    double cpuSim = 0;
    // Indexed by camera channel of kSlot. converted and painted below are indexed by pane instead.
    std::array<std::uint64_t, kPanes> received{};  // per camera channel
    std::array<std::uint64_t, kPanes> queued{};
    // One counter per DecodeStep kind, read with Step().
    std::array<std::uint64_t, DisplayState::kDecodeStepKinds> steps{};
    std::uint64_t framesDrawn = 0;
    std::uint64_t panesDrawn = 0;
    std::array<std::uint64_t, kPanes> converted{};  // the 16 panes of the 16-pane layout
    std::array<std::uint64_t, kPanes> painted{};
    std::array<std::uint64_t, kPanes> requests{};
    std::uint64_t droppedOldest = 0;
    std::uint64_t discardedByReset = 0;
    // Frames waiting per queue slot at the snapshot. Depth() sums them for the ledger's backlog.
    std::array<int, kFrameQueueSlots> depth{};

    std::uint64_t Received() const { return Sum(received); }
    std::uint64_t Queued() const { return Sum(queued); }
    std::uint64_t Step(DecodeStep s) const { return steps[static_cast<std::size_t>(s)]; }
    // Sum of every step counter. The drain loop compares it between polls to see whether any frame
    // is still being taken.
    std::uint64_t Taken() const { return Sum(steps); }
    std::int64_t Depth() const {
        std::int64_t d = 0;
        for (int v : depth)
            d += v;
        return d;
    }
    // Also used by Run on the converted and painted arrays.
    template <typename A>
    static std::uint64_t Sum(const A& a) {
        std::uint64_t s = 0;
        for (auto v : a)
            s += v;
        return s;
    }
};

// Each counter is read with a relaxed load, one after another. Queue depths are read under each
// queue's own lock, so nothing is frozen across counters.
Snapshot Take(MainDialog& w, const SimProcess& sim) {
    Snapshot s;
    s.ns = NowNs();
    s.cpuSelf = CpuSeconds(RUSAGE_SELF);
    s.cpuGui = CpuSeconds(RUSAGE_THREAD);
    s.cpuSim = sim.CpuSeconds();
    const ReceiverStatus& status = w.streams().Status();
    for (int c = 0; c < kPanes; ++c) {
        s.received[c] = status.framesReceived[kSlot][c].load(std::memory_order_relaxed);
        s.queued[c] = status.framesQueued[kSlot][c].load(std::memory_order_relaxed);
    }
    const DisplayState& d = w.display();
    for (std::size_t k = 0; k < s.steps.size(); ++k)
        s.steps[k] = d.decodeSteps[k].load(std::memory_order_relaxed);
    s.framesDrawn = d.framesDrawn.load(std::memory_order_relaxed);
    s.panesDrawn = d.panesDrawn.load(std::memory_order_relaxed);
    for (int i = 0; i < kPanes; ++i) {
        // Always the 16-pane layout's panes, even when --panes 1 shows another layout.
        const PaneImage* pane = w.panes().pane(kSplit16, i);
        s.converted[i] = pane->picturesConverted();
        s.painted[i] = pane->picturesPainted();
        s.requests[i] = pane->repaintRequests();
    }
    FrameQueuePool& pool = w.streams().Pool();
    for (int j = 0; j < kFrameQueueSlots; ++j) {
        s.droppedOldest += pool.DroppedOldest(j);
        s.discardedByReset += pool.DiscardedByReset(j);
        // The lock returned by Lock(j) lives only for this statement, long enough to read Count().
        s.depth[j] = pool.Lock(j).Count();
    }
    return s;
}

// Runs the event loop until pred() holds (looked at every millisecond) or the time is up.
template <typename Pred>
bool RunUntil(Pred pred, int timeoutMs) {
    // Returns without running an event loop when the condition already holds.
    if (pred()) return true;
    QEventLoop loop;
    QTimer poll;
    // A precise timer so the 1 ms poll is not coarsened by Qt's timer slack.
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    // loop is the context object, so the connection goes away with the loop on return.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    // The result is re-evaluated, so a condition that became true at the timeout still counts.
    // With a predicate that is always false, the call simply runs events for the timeout.
    return pred();
}

// Keeps the event loop running, with paints, sessions and the per-second tick, for the time given.
// Truncated to milliseconds, so 1.2345 s runs 1234 ms.
void RunFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

// Lists the CPUs this process may run on. Under "taskset -c 0" on an 8-thread machine it prints "0
// (1 of 8)".
std::string CpuList() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &set)) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(c);
    }
    return list + " (" + std::to_string(CPU_COUNT(&set)) + " of " +
           std::to_string(std::thread::hardware_concurrency()) + ")";
}

struct Spread {
    double mean = 0, min = 0, max = 0;
    int minAt = 0, maxAt = 0;
};

Spread SpreadOf(const std::array<double, kPanes>& v) {
    Spread s;
    // Seeded from pane 0 with index 0. The strict comparisons keep the lowest index on ties.
    s.min = s.max = v[0];
    for (int i = 0; i < kPanes; ++i) {
        s.mean += v[i] / kPanes;
        if (v[i] < s.min) s.min = v[i], s.minAt = i;
        if (v[i] > s.max) s.max = v[i], s.maxAt = i;
    }
    return s;
}

// Prints row by row, pane 4*row+col, the 4 x 4 order of the 16-pane layout.
void PrintGrid(const char* title, const std::array<double, kPanes>& v,
               const char* format = " %6.2f") {
    std::printf("    %s\n", title);
    for (int row = 0; row < 4; ++row) {
        std::printf("     ");
        for (int col = 0; col < 4; ++col)
            std::printf(format, v[4 * row + col]);
        std::printf("\n");
    }
}

// Where the frames received between two snapshots went.
struct Ledger {
    std::int64_t received = 0;
    std::int64_t displayed = 0;
    // Frames skipped by the decode limit, from DecodeStep::kDecimated.
    std::int64_t decimated = 0;
    std::int64_t held = 0;
    // Oldest frames dropped from a full queue.
    std::int64_t ring = 0;
    std::int64_t reset = 0;
    // Received but never queued: received minus queued.
    std::int64_t notQueued = 0;
    std::int64_t shownNoPane = 0;
    std::int64_t backlog = 0;  // change of the frames waiting in the queues
    std::int64_t rejected = 0;
    std::int64_t notDecoded = 0;
    std::int64_t unaccounted = 0;

    // Frames neither displayed nor dropped by one of the pipeline's rules.
    std::int64_t Lost() const { return rejected + notDecoded + unaccounted; }
};

// Counter differences between two snapshots. With a default Snapshot{} as a, every field is
// counted from zero, which is how the start-up and total columns are formed.
Ledger LedgerOf(const Snapshot& a, const Snapshot& b) {
    const auto d = [](std::uint64_t x, std::uint64_t y) {
        return static_cast<std::int64_t>(y - x);
    };
    Ledger l;
    l.received = d(a.Received(), b.Received());
    l.notQueued = l.received - d(a.Queued(), b.Queued());
    l.ring = d(a.droppedOldest, b.droppedOldest);
    l.reset = d(a.discardedByReset, b.discardedByReset);
    l.backlog = b.Depth() - a.Depth();
    l.decimated = d(a.Step(DecodeStep::kDecimated), b.Step(DecodeStep::kDecimated));
    l.held = d(a.Step(DecodeStep::kHeld), b.Step(DecodeStep::kHeld));
    l.rejected = d(a.Step(DecodeStep::kRejected), b.Step(DecodeStep::kRejected));
    l.notDecoded = d(a.Step(DecodeStep::kNotDecoded), b.Step(DecodeStep::kNotDecoded));
    l.displayed = d(a.framesDrawn, b.framesDrawn);
    // Frames counted in the kShown step but not in framesDrawn, that is, decoded and drawn into no
    // pane.
    l.shownNoPane = d(a.Step(DecodeStep::kShown), b.Step(DecodeStep::kShown)) - l.displayed;
    // Closes the balance. For example received 100, displayed 60, decimated 30, held 5, backlog 3
    // and the rest 0 leave 2 unaccounted.
    l.unaccounted = l.received - l.displayed - l.decimated - l.held - l.ring - l.reset -
                    l.notQueued - l.shownNoPane - l.backlog - l.rejected - l.notDecoded;
    return l;
}

// One column per phase. The phases' snapshots are taken while frames move, so a frame can be
// counted on either side of a boundary (the "unaccounted" row of a phase, +-1 per thread);
// the total, from the start to the drained queues, is exact.
void PrintLedgers(const std::vector<std::pair<const char*, Ledger>>& phases) {
    std::printf("    %-38s", "");
    for (const auto& [name, ledger] : phases)
        std::printf(" %10s", name);
    std::printf("   rule\n");
    // Takes a pointer to a Ledger field, so one routine prints any row across all phases with its
    // rule text.
    auto row = [&](const char* what, std::int64_t Ledger::*field, const char* rule) {
        std::printf("    %-38s", what);
        for (const auto& [name, ledger] : phases)
            std::printf(" %10lld", static_cast<long long>(ledger.*field));
        std::printf("   %s\n", rule);
    };
    row("received (= sent by the DVR)", &Ledger::received, "stream receiver, valid channel");
    row("displayed", &Ledger::displayed, "converted into >= 1 visible pane");
    row("dropped: decimation", &Ledger::decimated, "16-/49-pane decode limit");
    row("dropped: held, waiting for a key frame", &Ledger::held, "decoded, not shown");
    row("dropped: queue full, oldest frame", &Ledger::ring, "ring of 60 full");
    row("dropped: queue reset", &Ledger::reset, "layout/view change");
    row("dropped: for no pane, not queued", &Ledger::notQueued, "not in the current view");
    row("dropped: for no pane, decoded", &Ledger::shownNoPane, "channel not in the layout");
    row("waiting in the queues (change)", &Ledger::backlog, "depth at end - at start");
    row("LOST: rejected by a check", &Ledger::rejected, "bad header or size (logged)");
    row("LOST: no picture from the decoder", &Ledger::notDecoded,
        "no picture in 3 decode calls (a P frame before any key frame)");
    row("LOST: unaccounted", &Ledger::unaccounted, "in flight at a boundary; total: 0");
    // Lost() sums the three LOST rows per phase.
    std::printf("    %-38s", "=> frames lost");
    for (const auto& [name, ledger] : phases)
        std::printf(" %10lld", static_cast<long long>(ledger.Lost()));
    std::printf("\n");
}

// The lines of the viewer's log that report an error.
std::vector<std::string> ErrorLines(const std::string& path) {
    // A missing log reads as no lines. Matches lines with "Error" or "FrameQueue" anywhere in
    // them.
    std::ifstream log(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        if (line.find("Error") != std::string::npos ||
            line.find("FrameQueue") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Stops "Saving AVI" and accounts for the recorded frames: every frame received from each
// channel's first key frame on must be in its file.
void ReportRecording(MainDialog& w, const SimProcess& sim, const Snapshot& before, int gop) {
    // Read before the command below stops the recording, so the counts are those of the finished
    // files.
    std::array<std::uint32_t, kPanes> written{};
    for (int c = 0; c < kPanes; ++c)
        written[c] = w.recording().Avi().Frames(kSlot, c);
    const auto t0 = Clock::now();
    // The same command Run used to start Saving AVI, here to stop it. stopMs is its time on the
    // window thread.
    w.RunCommand(kCmdSavingAvi);
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const Snapshot after = Take(w, sim);
    std::uint64_t files = 0, received = 0, shortfall = 0;
    for (int c = 0; c < kPanes; ++c) {
        // Counted from r0, taken just before the recording began, so the frames before each
        // channel's first key frame are included and allowed for below.
        const std::uint64_t got = after.received[c] - before.received[c];
        received += got;
        files += written[c];
        // Frames before the channel's first key frame are not recorded (at most gop - 1).
        if (got > written[c] + static_cast<std::uint64_t>(gop)) shortfall += got - written[c];
    }
    std::printf(
        "\n  Recording (Saving AVI, 16 channels): %llu frames in the files, %llu received "
        "meanwhile\n    channels short by more than a group of pictures: %llu frames; the stop "
        "(16 files finished) took %.1f ms on the window thread\n",
        static_cast<unsigned long long>(files), static_cast<unsigned long long>(received),
        static_cast<unsigned long long>(shortfall), stopMs);
}

int Run(const Options& o, int argc, char** argv) {
    std::printf("Quenmar end-to-end benchmark\n");
    std::printf("  viewer CPUs: %s\n", CpuList().c_str());

    // The simulator first: fork before Qt or the viewer start any thread.
    SimProcess sim;
    std::string error;
    // Port 0 for both. The real ports come from the simulator's listening line, which
    // WaitListening parses.
    const std::vector<std::string> simArgs = {
        "--bind",       "127.0.0.1",
        "--cmd-port",   "0",
        "--video-port", "0",
        "--channels",   std::to_string(o.channels),
        "--size",       std::to_string(o.width) + "x" + std::to_string(o.height),
        "--fps",        std::to_string(o.fps),
        "--gop",        std::to_string(o.gop),
        // Recorded loops only: a live camera picture would make the figures incomparable.
        "--ptz-channels", "0"};
    // Start of the ready time printed below, which mostly covers the simulator encoding its loops.
    const auto simStart = Clock::now();
    if (!sim.Start(o.dvrsim, simArgs, o.verbose, &error)) {
        std::fprintf(stderr, "end_to_end: %s\n", error.c_str());
        return 1;
    }
    std::uint16_t cmdPort = 0, mediaPort = 0;
    if (!sim.WaitListening(120000, &cmdPort, &mediaPort, &error)) {
        std::fprintf(stderr, "end_to_end: %s\n", error.c_str());
        return 1;
    }
    const double encodeSeconds = std::chrono::duration<double>(Clock::now() - simStart).count();
    // The simulator's processor time up to ready. Later figures are differences of snapshots, so
    // this part is left out.
    const double simCpuStart = sim.CpuSeconds();
    std::printf(
        "  simulator: %s, pid %d, %d channels of %dx%d at %d fps, GOP %d, ports %u/%u;\n"
        "             ready after %.1f s (%.1f s CPU encoding its loops, not counted)\n",
        o.dvrsim.c_str(), static_cast<int>(sim.pid()), o.channels, o.width, o.height, o.fps, o.gop,
        cmdPort, mediaPort, encodeSeconds, simCpuStart);

    // A temporary data directory and profile with the simulator's one entry.
    char pattern[] = "/tmp/quenmar-e2e-XXXXXX";
    // mkdtemp writes the created name into pattern, which then becomes dir.
    if (mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "end_to_end: mkdtemp failed\n");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    // Removes the folder on every return from Run after this point, early ones included, after the
    // window block has ended.
    struct RemoveOnExit {
        std::filesystem::path path;
        ~RemoveOnExit() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeDir{dir};
    const std::string profile = (dir / "Quenmar.ini").string();
    {
        std::ofstream out(profile, std::ios::binary);
        // An INI profile with CRLF line ends: one entry in slot index 0 that points at the
        // simulator's ports, with LIMITE16 from the options.
        out << "[Main]\r\nindex=0\r\ncount=1\r\n[INDEX_0]\r\nindex=0\r\nip=127.0.0.1\r\n"
               "Alias=dvrsim\r\nID=admin\r\nPASSWD=1234\r\nLIMITE16="
            << o.limite16 << "\r\nCmdPort=" << cmdPort << "\r\nVideoPort=" << mediaPort << "\r\n";
    }

    // A platform already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    int result = 0;
    {
        AppOptions a;
        a.dataDir = (dir / "data").string();
        a.profilePath = profile;
        ClientApp app(a);
        MainDialogOptions options;
        // As "--split 16": the layout shown once connected.
        const int layout = o.panes == 1 ? kSplit1 : kSplit16;
        options.startSplit = layout;
        options.suspendPowerSaving = false;
        options.sessions.pressFilterMs = 0;
        options.exitPressFilterMs = 0;
        auto window = std::make_unique<MainDialog>(app.store(), options);
        MainDialog& w = *window;
        // Returns 1 at once. The window, app and folder are undone by their destructors, and sim
        // by SimProcess's destructor.
        if (!w.Construct()) {
            std::fprintf(stderr, "end_to_end: decoders could not be created\n");
            return 1;
        }
        w.OnInitDialog();
        w.show();
        RunUntil([] { return false; }, 200);  // let the window settle

        // Connect, as a double click on the DVR in the channel tree does.
        w.ConnectAlias("dvrsim");
        // Fails when the connect is still in progress after 40 s, or when the slot's glBConnect is
        // not 1 afterwards.
        if (!RunUntil([&] { return !w.connecting(); }, 40000) ||
            w.sessions().Slot(kSlot).glBConnect.load() != 1) {
            std::fprintf(stderr, "end_to_end: the connect failed\n");
            result = 1;
        }
        std::int64_t firstPicture = 0, firstPaint = 0;
        // Takes a pointer to a PaneImage member function, such as firstPaintNs. Over every pane of
        // every layout, it returns the smallest nonzero stamp, or 0 when none has one yet.
        const auto earliest = [&](auto field) {
            std::int64_t t = 0;
            for (int layout = 0; layout < kLayoutCount; ++layout) {
                for (int i = 0; i < PanesIn(layout); ++i) {
                    const std::int64_t v = (w.panes().pane(layout, i)->*field)();
                    if (v != 0 && (t == 0 || v < t)) t = v;
                }
            }
            return t;
        };
        if (result == 0) {
            // Waits up to 5 s for startSplit to apply, then sends the split command itself if the
            // layout still differs.
            RunUntil([&] { return w.layouts().CurrentLayout() == layout; }, 5000);
            if (w.layouts().CurrentLayout() != layout)
                w.RunCommand(layout == kSplit1 ? kCmdSplit1 : kCmdSplit16);
            // Up to 10 s for any pane in any layout to paint its first picture.
            RunUntil([&] { return earliest(&PaneImage::firstPaintNs) != 0; }, 10000);
            firstPicture = earliest(&PaneImage::firstPictureNs);
            firstPaint = earliest(&PaneImage::firstPaintNs);
        }
        // The stamp both start-up figures are measured from. A zero stamp counts as a failed
        // start.
        const std::int64_t liveSent = w.sessions().Slot(kSlot).liveRequestSentNs.load();
        if (result == 0 && (firstPaint == 0 || liveSent == 0)) {
            std::fprintf(stderr, "end_to_end: no picture was painted\n");
            result = 1;
        }

        if (result == 0) {
            // Pane 0 of the 16-pane layout gives the cell size shown in the printout.
            const PaneRect cell = w.panes().pane(kSplit16, 0)->geometry();
            std::printf(
                "  viewer: MainDialog %dx%d, QT_QPA_PLATFORM=%s, layout %d (16 panes of "
                "about %dx%d), 16-split limit %d (LIMITE16=%d)\n",
                w.width(), w.height(), qgetenv("QT_QPA_PLATFORM").constData(),
                w.layouts().CurrentLayout(), cell.width, cell.height,
                w.display().decodeLimit16[kSlot].load(), o.limite16);
            std::printf("\nStart-up (loopback)\n");
            std::printf("  LIVE_REQ_START sent -> first picture converted into a pane: %7.1f ms\n",
                        (firstPicture - liveSent) / 1e6);
            const double startMs = (firstPaint - liveSent) / 1e6;
            std::printf(
                "  LIVE_REQ_START sent -> first picture painted:               %7.1f ms"
                "  (target < 300 ms: %s)\n",
                startMs, startMs < 300 ? "met" : "NOT met");

            // Each pane's first picture: the panes whose channel was streaming already before
            // the last layout change wait for that channel's next key frame.
            RunUntil(
                [&] {
                    for (int i = 0; i < kPanes; ++i) {
                        if (w.panes().pane(kSplit16, i)->firstPaintNs() == 0) return false;
                    }
                    return true;
                },
                static_cast<int>(o.warmup * 1000));
            std::array<double, kPanes> paneFirst{};
            for (int i = 0; i < kPanes; ++i) {
                const std::int64_t t = w.panes().pane(kSplit16, i)->firstPaintNs();
                // -1 marks a pane still unpainted when the warm-up wait ran out.
                paneFirst[i] = t == 0 ? -1 : (t - liveSent) / 1e6;
            }
            PrintGrid("LIVE_REQ_START sent -> each pane's first painted picture, ms (-1: none):",
                      paneFirst, "%8.1f");
            // The rest of the warm-up. With warmup 3 s and the first paint 1.2 s ago it runs 1.8 s
            // more, and nothing when the wait above already used it up.
            RunFor(std::max(0.0, o.warmup - (NowNs() - firstPaint) / 1e9));
            Snapshot r0;
            if (o.record) {
                // Taken before the recording starts, as the reference for ReportRecording's
                // per-channel counts.
                r0 = Take(w, sim);
                w.RunCommand(kCmdSavingAvi);
                RunFor(std::min(2.0, o.warmup));  // every channel's first key frame
            }
            // Start of the measured period. The recording's first two seconds, when recording, are
            // already behind it.
            const Snapshot s0 = Take(w, sim);

            // The measured period, with a line per second.
            std::printf("\nMeasured period: %.1f s, from %.1f s after the first picture\n",
                        o.seconds, o.warmup);
            std::printf(
                "  second  received/s  displayed/s  painted/s  queue depth (sum of 16, "
                "max slot)  ring drops\n");
            Snapshot last = s0;
            int second = 0;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            // Rates divide by the time between the last two snapshots, so a tick that fires late
            // does not inflate them.
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const Snapshot now = Take(w, sim);
                const double dt = (now.ns - last.ns) / 1e9;
                std::printf(
                    "  %6d  %10.1f  %11.1f  %9.1f  %10lld %9d  %10llu\n", ++second,
                    (now.Received() - last.Received()) / dt,
                    (Snapshot::Sum(now.converted) - Snapshot::Sum(last.converted)) / dt,
                    (Snapshot::Sum(now.painted) - Snapshot::Sum(last.painted)) / dt,
                    static_cast<long long>(now.Depth()),
                    *std::max_element(now.depth.begin(), now.depth.end()),
                    static_cast<unsigned long long>(now.droppedOldest - last.droppedOldest));
                last = now;
            });
            tick.start(1000);
            RunFor(o.seconds);
            tick.stop();
            const Snapshot s1 = Take(w, sim);
            // Runs after s1, so stopping the recording falls outside the measured period's
            // figures.
            if (o.record) ReportRecording(w, sim, r0, o.gop);

            // The measured length from the snapshots, not o.seconds.
            const double t = (s1.ns - s0.ns) / 1e9;
            std::array<double, kPanes> shownRate{}, paintRate{}, requestRate{}, recvRate{};
            for (int i = 0; i < kPanes; ++i) {
                shownRate[i] = (s1.converted[i] - s0.converted[i]) / t;
                paintRate[i] = (s1.painted[i] - s0.painted[i]) / t;
                requestRate[i] = (s1.requests[i] - s0.requests[i]) / t;
                recvRate[i] = (s1.received[i] - s0.received[i]) / t;
            }
            const std::uint64_t displayed =
                Snapshot::Sum(s1.converted) - Snapshot::Sum(s0.converted);
            const std::uint64_t paints = Snapshot::Sum(s1.painted) - Snapshot::Sum(s0.painted);
            // Every thread of this process. cpuGui is this thread alone, because Take ran on it.
            const double cpu = s1.cpuSelf - s0.cpuSelf;
            const double cpuGui = s1.cpuGui - s0.cpuGui;
            const double cpuSim = s1.cpuSim - s0.cpuSim;

            std::printf("\n  Frames per second per pane (measured over %.2f s)\n", t);
            const Spread r = SpreadOf(recvRate), sh = SpreadOf(shownRate), pa = SpreadOf(paintRate),
                         rq = SpreadOf(requestRate);
            std::printf(
                "    sent by the DVR (received)      mean %6.2f  min %6.2f (ch %d)  "
                "max %6.2f (ch %d)\n",
                r.mean, r.min, r.minAt, r.max, r.maxAt);
            std::printf(
                "    displayed (pictures into pane)  mean %6.2f  min %6.2f (pane %d)  "
                "max %6.2f (pane %d)\n",
                sh.mean, sh.min, sh.minAt, sh.max, sh.maxAt);
            std::printf(
                "    repaint requests                mean %6.2f  min %6.2f (pane %d)  "
                "max %6.2f (pane %d)\n",
                rq.mean, rq.min, rq.minAt, rq.max, rq.maxAt);
            std::printf(
                "    paint events with a picture     mean %6.2f  min %6.2f (pane %d)  "
                "max %6.2f (pane %d)\n",
                pa.mean, pa.min, pa.minAt, pa.max, pa.maxAt);
            PrintGrid("displayed per second, by pane (4 x 4 as on screen):", shownRate);
            PrintGrid("paints per second, by pane:", paintRate);

            std::printf("\n  Processor time (getrusage, user + system)\n");
            std::printf(
                "    client: %.2f s over %.2f s = %.2f cores; per displayed frame "
                "%.3f ms (%llu frames), per paint %.3f ms\n",
                cpu, t, cpu / t, 1000 * cpu / std::max<double>(1, displayed),
                static_cast<unsigned long long>(displayed),
                1000 * cpu / std::max<double>(1, paints));
            std::printf("    of which the GUI thread (events, painting): %.2f s = %.2f cores\n",
                        cpuGui, cpuGui / t);
            std::printf("    simulator (child process, not counted above): %.2f s = %.2f cores\n",
                        cpuSim, cpuSim / t);

            std::printf(
                "\n  Queues at the end of the period: %lld frames waiting in all "
                "(deepest slot %d): about %.0f ms behind live\n",
                static_cast<long long>(s1.Depth()),
                *std::max_element(s1.depth.begin(), s1.depth.end()),
                1000.0 * s1.Depth() / std::max(1, o.channels) / o.fps);

            // Stop the stream, let the queues drain, and account for every frame of the session.
            w.sessions().SendCommand(kSlot, MakeRepeatPacket(LIVE_REQ_STOP));
            Snapshot prev = Take(w, sim);
            int quiet = 0;
            RunUntil(
                [&] {
                    const Snapshot now = Take(w, sim);
                    const bool still = now.Received() == prev.Received() &&
                                       now.Taken() == prev.Taken() && now.Depth() == 0;
                    quiet = still ? quiet + 1 : 0;
                    prev = now;
                    return quiet >= 300;  // 300 ms without a frame moving
                },
                15000);
            const Snapshot end = Take(w, sim);
            std::printf(
                "\n  Where every frame went. start-up: from the connect to the measured "
                "period;\n  drain: from its end to the queues emptied after "
                "LIVE_REQ_STOP; total: exact\n");
            // Snapshot{} starts the start-up and total columns from zero. Only total is exact,
            // because its end comes after the drain.
            PrintLedgers({{"start-up", LedgerOf(Snapshot{}, s0)},
                          {"measured", LedgerOf(s0, s1)},
                          {"drain", LedgerOf(s1, end)},
                          {"total", LedgerOf(Snapshot{}, end)}});
        }

        // Leave as the Exit button does, and report what the viewer logged as errors, apart
        // from the exit's own (its logout ends the media connection under the receiver).
        const std::vector<std::string> runErrors = ErrorLines(DataPath(data_file::kLog));
        w.OnExit();
        window.reset();
        SetLogFile("");
        // Error lines added by the exit: the count after minus the count before. This holds only
        // while lines are appended to the same log.
        const std::size_t exitErrors =
            ErrorLines(DataPath(data_file::kLog)).size() - runErrors.size();
        std::printf("\n  Viewer log: %zu error line(s) while running%s, %zu during the exit\n",
                    runErrors.size(), runErrors.empty() ? "" : ":", exitErrors);
        // At most eight of the run's error lines are echoed.
        for (std::size_t k = 0; k < runErrors.size() && k < 8; ++k)
            std::printf("    %s\n", runErrors[k].c_str());
    }
    // Stopped after the window is gone. wait4's total includes the encoding at start-up.
    const double simTotal = sim.Stop();
    if (simTotal >= 0) std::printf("  simulator total CPU (incl. encoding): %.2f s\n", simTotal);
    return result;
}

}  // namespace
}  // namespace quenmar

int main(int argc, char** argv) {
    // Parsed before anything forks or any thread starts.
    const auto options = quenmar::ParseOptions(argc, argv);
    if (!options) {
        std::fputs(quenmar::kUsage, stderr);
        return 2;
    }
    // Line buffering makes each per-second line appear at once even when stdout is a pipe or file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return quenmar::Run(*options, argc, argv);
}
