// A long playback list through the real command receive thread: a peer on a loopback
// connection sends 580,000 records in pages of 187 (the most one page may carry), the receive
// thread turns them into records and stores them, and a list wait polls until it takes them.
// The figure is the whole time from the request to the taken list; the counters give the
// heap the taken list occupies and the peak resident set of the process.
//
// Argument: 1 writes the receive thread's log line per record to a log file (as the viewer
// does), 0 runs with logging off. A second benchmark sends more than the record limit and
// checks that the list stops at the limit.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "base/view_state.h"
#include "net/answer_store.h"
#include "net/command_receiver.h"
#include "net/dvr_slot.h"
#include "net/packet.h"
#include "net/transport.h"
#include "playback/list_wait.h"

namespace quenmar {
namespace {

constexpr std::uint32_t kListRecords = 580000;
constexpr std::uint32_t kPerPage = 187;
constexpr int kSlot = 0;

// Resident set size and its peak from /proc, in kB (0 when unreadable).
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// Heap bytes in use (small blocks and mapped ones).
double HeapMb() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The bytes a DVR sends for `records` records in full pages, the last page short; `total` is
// what every page announces.
std::string ListBytes(std::uint32_t records, std::uint32_t total) {
    std::string out;
    out.reserve(static_cast<std::size_t>(records) * 24 + (records / kPerPage + 1) * kPktHdrSize);
    for (std::uint32_t sent = 0; sent < records;) {
        const std::uint32_t count = std::min(kPerPage, records - sent);
        sent += count;
        PktHdr pkt = MakePacket(PB_LIST_RES);
        SetU32(pkt, 12, sent);
        SetU32(pkt, 16, total);
        SetU32(pkt, 28, count);
        out.append(reinterpret_cast<const char*>(pkt.data()), kPktHdrSize);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t position = sent - count + k;
            char entry[24] = {};
            // A real minute of 2026 for each record, as a DVR's list has.
            std::snprintf(entry, 20, "2026%02u%02u%02u%02u00", 1 + position / 44640 % 12,
                          1 + position / 1440 % 28, position / 60 % 24, position % 60);
            StoreU32LE(reinterpret_cast<std::uint8_t*>(entry) + 20, position);
            out.append(entry, sizeof entry);
        }
    }
    return out;
}

// A listening socket on 127.0.0.1 at an ephemeral port.
class Listener {
  public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
    }
    ~Listener() {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::uint16_t port() const { return m_port; }
    int Accept() const { return ::accept(m_fd, nullptr, nullptr); }

  private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Slot 0 online against a loopback peer, its receive thread running.
class ListRig {
  public:
    explicit ListRig(bool withLog) {
        if (withLog) {
            m_logPath = std::filesystem::temp_directory_path() /
                        ("list_bench_" + std::to_string(::getpid()) + ".txt");
            SetLogFile(m_logPath.string());
        } else {
            SetLogFile("");
        }
        for (int i = 0; i < kDvrSlots; ++i) {
            m_slots[i] = std::make_unique<DvrSlot>(i, NetTimings{});
            m_all[i] = m_slots[i].get();
        }
        DvrSlot& slot = *m_slots[kSlot];
        if (ConnectWithTimeout(slot.sockets, SocketKind::kCommand, "127.0.0.1",
                               m_listener.port()) != ConnectResult::kConnected) {
            return;
        }
        m_peer = m_listener.Accept();
        slot.glBConnect = 1;
        m_receiver = std::make_unique<CommandReceiver>(slot, m_all, m_view, m_answers, nullptr);
        m_thread = std::thread(THFN_NetCmdRcv, m_receiver.get());
    }
    ~ListRig() {
        if (m_thread.joinable()) {
            m_slots[kSlot]->sockets.m_bNetAbort = 1;
            m_slots[kSlot]->m_bEndCmdThread = 1;
            m_thread.join();
        }
        if (m_peer >= 0) ::close(m_peer);
        SetLogFile("");
        if (!m_logPath.empty()) std::filesystem::remove(m_logPath);
    }
    bool ok() const { return m_thread.joinable() && m_peer >= 0; }
    int peer() const { return m_peer; }
    AnswerStore& answers() { return m_answers; }
    DvrSlot& slot() { return *m_slots[kSlot]; }

  private:
    std::filesystem::path m_logPath;
    Listener m_listener;
    int m_peer = -1;
    std::array<std::unique_ptr<DvrSlot>, kDvrSlots> m_slots;
    std::array<DvrSlot*, kDvrSlots> m_all{};
    ViewState m_view;
    AnswerStore m_answers;
    std::unique_ptr<CommandReceiver> m_receiver;
    std::thread m_thread;
};

void BM_PlaybackList580k(benchmark::State& state) {
    ListRig rig(state.range(0) != 0);
    if (!rig.ok()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    const std::string bytes = ListBytes(kListRecords, kListRecords);
    double listMb = 0;
    for (auto _ : state) {
        const double before = HeapMb();
        const std::uint64_t id = rig.answers().BeginRequest(ListKind::kPlayback, kSlot);
        ListWait wait(rig.answers(), ListKind::kPlayback, id, SteadyNowMs());
        std::thread peer([&] { SendAll(rig.peer(), bytes); });
        while (wait.Poll(SteadyNowMs()) == ListWaitState::kWaiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(9));
        peer.join();
        std::vector<ListRecord> records = wait.TakeRecords();
        listMb = HeapMb() - before;
        if (records.size() != kListRecords) {
            state.SkipWithError("list not taken whole");
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = kListRecords;
    state.counters["list_MB"] = listMb;
    state.counters["peak_rss_MB"] = static_cast<double>(StatusKb("VmHWM")) / 1024.0;
}
BENCHMARK(BM_PlaybackList580k)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 700,000 records of a list that never ends: the store keeps 600,000 and the rest is read and
// dropped, so the memory stays that of a full list.
void BM_EndlessListStopsAtTheLimit(benchmark::State& state) {
    ListRig rig(false);
    if (!rig.ok()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    constexpr std::uint32_t kSent = 700000;
    const std::string bytes = ListBytes(kSent, 0xFFFFFFF0u);
    double storedMb = 0;
    std::uint32_t round = 0;
    for (auto _ : state) {
        const double before = HeapMb();
        const std::uint64_t id = rig.answers().BeginRequest(ListKind::kPlayback, kSlot);
        // After the flood, a CONTROL_CMD state the slot keeps: once it is seen, every page
        // before it has been read.
        ++round;
        PktHdr marker = MakePacket(CONTROL_CMD);
        SetU32(marker, 12, 1);
        SetU32(marker, 16, round);
        const std::string sentinel(reinterpret_cast<const char*>(marker.data()), kPktHdrSize);
        std::thread peer([&] { SendAll(rig.peer(), bytes + sentinel); });
        while (rig.slot().ControlWords()[0] != round)
            std::this_thread::sleep_for(std::chrono::milliseconds(9));
        peer.join();
        storedMb = HeapMb() - before;
        const std::size_t kept = rig.answers().Size(ListKind::kPlayback);
        rig.answers().EndRequest(ListKind::kPlayback, id);
        if (kept != kMaxListRecords) {
            state.SkipWithError("list not held at the limit");
            break;
        }
    }
    state.counters["sent"] = kSent;
    state.counters["kept"] = static_cast<double>(kMaxListRecords);
    state.counters["stored_MB"] = storedMb;
    state.counters["peak_rss_MB"] = static_cast<double>(StatusKb("VmHWM")) / 1024.0;
}
BENCHMARK(BM_EndlessListStopsAtTheLimit)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What one of the receive thread's record lines costs on its own (the log opens, appends and
// closes its file for every line), to read the difference between the two list runs by.
void BM_RecordLogLine(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("list_bench_line_" + std::to_string(::getpid()) + ".txt");
    SetLogFile(path.string());
    std::uint32_t position = 0;
    for (auto _ : state) {
        WriteLog(" %d %d %d %s", static_cast<int>(position), 580000, static_cast<int>(position),
                 "20260101000000");
        ++position;
    }
    SetLogFile("");
    std::filesystem::remove(path);
}
BENCHMARK(BM_RecordLogLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quenmar
