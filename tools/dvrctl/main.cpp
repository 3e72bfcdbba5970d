// dvrctl: a command-line client on the session engine. Connects to one DVR the way the Connect
// button does, then shows live video statistics, lists the connected users or sends a notice.
// Exit status: 0 done, 1 the DVR refused or failed (its message is printed), 2 bad command
// line, 3 the connection was lost during "live".

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "dvrctl_options.h"
#include "frame_tally.h"
#include "media/frame_queue.h"
#include "media/view_state.h"
#include "net/dvr_sessions.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// What the receive threads hand to the window, kept for the main thread to print.
class Printer : public quenmar::StreamObserver, public quenmar::CommandListener {
  public:
    void OnStatsLine(int, const std::string& text) override {
        std::lock_guard lock(m_mutex);
        m_stats = text;
    }
    void OnUserLine(int, const std::string& line) override {
        std::lock_guard lock(m_mutex);
        m_users.push_back(line);
        int position = 0, total = 0;
        if (std::sscanf(line.c_str(), "[%d/ %d]", &position, &total) == 2 &&
            static_cast<unsigned>(position) >= static_cast<unsigned>(total) - 1u) {
            m_usersComplete = true;
        }
    }
    void OnNotice(int, const std::string& text, std::uint32_t, std::uint32_t) override {
        std::lock_guard lock(m_mutex);
        std::cout << "Notice: " << text << "\n" << std::flush;
    }
    std::string Stats() {
        std::lock_guard lock(m_mutex);
        return m_stats;
    }
    std::vector<std::string> Users(bool* complete) {
        std::lock_guard lock(m_mutex);
        *complete = m_usersComplete;
        return m_users;
    }

  private:
    std::mutex m_mutex;
    std::string m_stats;
    std::vector<std::string> m_users;
    bool m_usersComplete = false;
};

std::string StatusText(quenmar::ConnectStatus status) {
    using quenmar::ConnectStatus;
    switch (status) {
        case ConnectStatus::kLoginSendFailed:
            return "Error Send CMD_REQ_LOGIN";
        case ConnectStatus::kCancelled:
            return "Connect cancelled";
        case ConnectStatus::kIgnored:
            return "Connect ignored (pressed too soon)";
        default:
            return "Connect failed";
    }
}

int RunLive(quenmar::DvrSessions& sessions, quenmar::FrameQueuePool& pool, Printer& printer,
            const dvrctl::Options& o, int slot) {
    const quenmar::DvrSlot& s = sessions.Slot(slot);
    std::uint32_t mask = 0;
    for (int c = 0; c < s.m_nMaxChannel.load(); ++c)
        mask |= 1u << c;
    if (o.channels) {
        mask = *o.channels;
        if (!sessions.RequestChannels(slot, mask)) {
            std::cerr << "Error Send CONTROL_CMD\n";
            return 1;
        }
    }
    dvrctl::FrameTally tally(pool);
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start + std::chrono::seconds(1);
    for (int second = 1; second <= o.seconds && !g_stop;) {
        tally.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Clock::now() < next) continue;
        next += std::chrono::seconds(1);
        sessions.OnKeepAliveTick();
        if (s.m_bDvrUse.load() == 0) {
            std::cerr << "Connection lost\n";
            return 3;
        }
        tally.Drain();
        const auto counts = tally.Take();
        std::cout << "--- " << second << " s ---\n";
        for (int c = 0; c < quenmar::kChannelsPerDvr; ++c) {
            if (mask & (1u << c)) std::cout << dvrctl::FormatTallyLine(c, counts[c]) << "\n";
        }
        const std::string stats = printer.Stats();
        if (!stats.empty()) std::cout << stats << "\n";
        std::cout << std::flush;
        ++second;
    }
    return 0;
}

int RunUsers(quenmar::DvrSessions& sessions, Printer& printer) {
    if (!sessions.SendFindUser()) {
        std::cerr << "Error Send FIND_USER_REQ\n";
        return 1;
    }
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    bool complete = false;
    std::vector<std::string> lines;
    while (!g_stop && Clock::now() < until) {
        lines = printer.Users(&complete);
        if (complete) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const std::string& line : lines)
        std::cout << line << "\n";
    if (!complete) {
        std::cerr << "The user list did not arrive completely\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    bool wantHelp = false;
    std::string error;
    const std::optional<dvrctl::Options> options = dvrctl::ParseOptions(args, &wantHelp, &error);
    if (wantHelp) {
        std::cout << dvrctl::Usage();
        return 0;
    }
    if (!options) {
        std::cerr << "dvrctl: " << error << "\n" << dvrctl::Usage();
        return 2;
    }
    const dvrctl::Options& o = *options;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    if (!o.logFile.empty()) {
        if (!quenmar::EnsureFilePath(o.logFile)) {
            std::cerr << "dvrctl: cannot create " << o.logFile << "\n";
            return 2;
        }
        quenmar::SetLogFile(o.logFile);
    }

    quenmar::FrameQueuePool pool;
    for (int i = 0; i < quenmar::kFrameQueueSlots; ++i) {
        pool.Create(i, quenmar::kFrameQueueBuffersAtStartup);
    }
    quenmar::ViewState view;
    view.m_bShowStats = 1;
    Printer printer;
    quenmar::MediaSinks sinks;
    sinks.observer = &printer;
    quenmar::DvrSessions sessions(pool, view, quenmar::SessionOptions{}, nullptr, sinks, &printer);

    quenmar::SelectedDvr dvr;
    dvr.entry.ip = o.host;
    dvr.entry.cmdPort = o.cmdPort;
    dvr.entry.videoPort = o.videoPort;
    dvr.entry.id = o.id;
    dvr.entry.passwd = o.password;
    dvr.entry.alias = o.host;
    dvr.directTreeAlias = o.host;
    const quenmar::ConnectOutcome connected = sessions.OnBtnConnect(dvr);
    if (!connected.connected()) {
        if (connected.messages.empty()) std::cerr << StatusText(connected.status) << "\n";
        for (const quenmar::UserMessage& m : connected.messages)
            std::cerr << m.text << "\n";
        return 1;
    }

    int status = 0;
    switch (o.command) {
        case dvrctl::Command::kLive:
            status = RunLive(sessions, pool, printer, o, connected.slot);
            break;
        case dvrctl::Command::kUsers:
            status = RunUsers(sessions, printer);
            break;
        case dvrctl::Command::kNotice:
            if (sessions.SendNotice(o.noticeText)) {
                std::cout << "Notice sent\n";
            } else {
                std::cerr << "Error Send NOTICE_MSG\n";
                status = 1;
            }
            break;
    }
    sessions.Shutdown();
    return status;
}
