// dvrctl: a command-line client on the session engine. Connects to one DVR the way the Connect
// button does, then shows live video statistics, lists the connected users, sends a notice,
// writes a snapshot of a channel, prints the DVR's playback, event and log lists, plays back
// a recording or an event with the playback window's controls, or records channels into AVI
// files or raw recordings; offline, it finishes recordings a killed run left unfinished. Exit
// status: 0 done, 1 the DVR refused, failed or did not answer in time, or a file could not be
// written (the message is printed), 2 bad command line, 3 the connection was lost, 4 refused
// here with nothing sent for it. SIGINT and SIGTERM end the command early; a recording's files
// are finished first.

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "dvrctl_app.h"

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnSignal(int) {
    g_stop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    dvrctl::AppSettings settings;
    settings.stop = &g_stop;
    return dvrctl::RunDvrctl(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             settings);
}
