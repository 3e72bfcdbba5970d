// dvrsim: runs the DVR simulator until interrupted.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "dvr_simulator.h"

namespace {
// Written only by the signal handler; a volatile sig_atomic_t is what a handler may safely write.
// main looks at it every 100 ms.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool wantHelp = false;
    std::string error;
    auto options = dvrsim::ParseSimArguments(args, &wantHelp, &error);
    if (wantHelp) {
        std::cout << dvrsim::SimUsage();
        return 0;
    }
    if (!options) {
        std::cerr << "dvrsim: " << error << "\n" << dvrsim::SimUsage();
        // Exit code 2 is for bad arguments, 1 for any failure to run.
        return 2;
    }
    // Dump mode writes the recording files and exits without starting the simulator.
    if (!options->dumpArchiveDir.empty()) {
        if (!dvrsim::DumpArchive(*options, options->dumpArchiveDir, &error)) {
            std::cerr << "dvrsim: " << error << "\n";
            return 1;
        }
        std::cout << "dvrsim: recording files written to " << options->dumpArchiveDir << "\n";
        return 0;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Ignoring SIGPIPE makes a send on a closed socket fail with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    dvrsim::DvrSimulator sim(*options);
    if (!sim.Start(&error)) {
        std::cerr << "dvrsim: " << error << "\n";
        return 1;
    }
    while (!g_stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim.Stop();
    return 0;
}
