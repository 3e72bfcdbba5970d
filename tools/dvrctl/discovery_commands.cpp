/*
 * Runs the LAN search and WAN lookup commands. Options override the default settings field by
 * field, results go to out and failures to err. A StopWatcher polls the program's stop flag every
 * 20 ms and turns it into a Stop call on the running search or lookup. A bad host name exits as
 * refused; a failed search event, failed lookup or unwritten output file exits as failed.
 */
#include "discovery_commands.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/ini_file.h"
#include "base/log.h"
#include "discovery/lan_search.h"
#include "discovery/wan_lookup.h"
#include "text_escape.h"

namespace dvrctl {
namespace {

// A signal handler may only set the flag, so the flag is looked at this often.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(20);

// Calls `stop` once when the program's stop flag is set, from a thread of its own that ends
// (and is joined) with the object. Nothing runs when there is no flag.
class StopWatcher {
  public:
    // The thread checks the flag under mutex_ and sleeps on wake_ between checks, and wait_for
    // releases the lock while it sleeps. stop runs with mutex_ held and the thread then ends, so
    // stop is called at most once.
    StopWatcher(const std::atomic<bool>* flag, std::function<void()> stop) {
        if (flag == nullptr) return;
        thread_ = std::thread([this, flag, stop = std::move(stop)] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!done_) {
                if (flag->load()) {
                    stop();
                    return;
                }
                wake_.wait_for(lock, kStopCheckInterval);
            }
        });
    }
    // Setting done_ under the lock and notifying ends the wait at once, so the join waits at most
    // for a stop call already running.
    ~StopWatcher() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;  // guarded by mutex_
    std::thread thread_;
};

// Each option given replaces the default. The wait option is the search's quiet time here and the
// lookup's answer time in WanSettingsFor.
quenmar::LanSearchSettings LanSettingsFor(const Options& o) {
    quenmar::LanSearchSettings s;
    const DiscoveryLine& d = o.discovery;
    if (d.broadcast) s.broadcast = *d.broadcast;
    if (d.probePort) s.probePort = *d.probePort;
    if (d.answerPort) s.answerPort = *d.answerPort;
    if (d.localAddress) s.localAddress = *d.localAddress;
    if (o.waitMs) s.quietMs = *o.waitMs;
    if (d.maxMs) s.maxMs = *d.maxMs;
    if (d.maxAnswers) s.maxAnswers = *d.maxAnswers;
    return s;
}

quenmar::WanLookupSettings WanSettingsFor(const Options& o) {
    quenmar::WanLookupSettings s;
    const DiscoveryLine& d = o.discovery;
    if (d.server) s.server = *d.server;
    if (d.port) s.port = *d.port;
    if (o.waitMs) s.answerMs = *o.waitMs;
    return s;
}

void PrintLine(std::ostream& out, const quenmar::LanSearchEvent& event) {
    // Flushed after each line so events show as they arrive.
    out << quenmar::LanEventLine(event, &EscapeText) << "\n" << std::flush;
}

}  // namespace

int RunLanSearchCommand(const Options& o, std::ostream& out, std::ostream& err,
                        const AppSettings& settings) {
    using Event = quenmar::LanSearchEvent;
    quenmar::LanSearch search(LanSettingsFor(o));
    // Declared after search, so it is destroyed, and its thread joined, before search goes away.
    const StopWatcher watcher(settings.stop, [&search] { search.Stop(); });

    int status = kExitOk;
    quenmar::RunLanSearch(
        search,
        [&](const Event& event) {
            PrintLine(out, event);
            // Every event is printed. A failed event also goes to err and makes the exit status
            // failed while the search carries on.
            if (event.kind != Event::Kind::kFailed) return;
            err << event.text << "\n" << std::flush;
            status = kExitFailed;
        },
        [&] {
            // Prints the probe text and its destination to err.
            err << "probe " << EscapeText(search.probeText()) << " -> " << search.destination()
                << "\n"
                << std::flush;
        });
    return status;
}

int RunWanLookupCommand(const Options& o, std::ostream& out, std::ostream& err,
                        const AppSettings& settings) {
    // An absent host name is checked as an empty string.
    const std::string name = o.discovery.hostName.value_or(std::string());
    if (!quenmar::IsWanHostName(name)) {
        err << quenmar::wan_text::kNeedSixCharacters << "\n";
        return kExitRefused;
    }
    quenmar::WanLookup lookup(WanSettingsFor(o));
    quenmar::WanLookupResult result;
    {
        // The watcher ends with this block, so no Stop can arrive after Run has returned.
        const StopWatcher watcher(settings.stop, [&lookup] { lookup.Stop(); });
        result = lookup.Run(name);
    }
    // The log line is written whatever the status.
    if (!result.logLine.empty()) quenmar::WriteLog("%s", result.logLine.c_str());
    if (result.status != quenmar::WanLookupStatus::kAnswer) {
        if (result.status == quenmar::WanLookupStatus::kStopped) {
            err << "The lookup was stopped\n";
        } else {
            err << EscapeText(result.message) << "\n";
        }
        // Only a bad name exits as refused; stops and other failures exit as failed.
        return result.status == quenmar::WanLookupStatus::kBadName ? kExitRefused : kExitFailed;
    }
    // The answer is printed before the output file is tried, so a failed write still leaves it on
    // out.
    out << EscapeText(result.answer) << "\n";
    if (!o.outputFile.empty() &&
        !quenmar::WriteFileAtomically(o.outputFile, result.answer, std::nullopt)) {
        err << "Cannot write " << o.outputFile << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace dvrctl
