#pragma once

// What the dvrctl tests share: a small simulator on ephemeral loopback ports, short limits,
// a command line aimed at the simulator, and a run that captures both output streams.

#include <sstream>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "dvrctl_app.h"
#include "support/small_sim.h"

namespace dvrctl::test {

inline dvrsim::SimOptions SmallSim(std::uint32_t channels = 4) {
    return quenmar::test::SmallSimOptions(channels);
}

inline AppSettings FastSettings() {
    AppSettings s;
    s.session.net.transferLimitMs = 500;
    s.session.net.connectLimitMs = 500;
    s.stream.idleMs = 20;
    s.stream.statsIntervalMs = 300;
    s.session.exitLogoutPauseMs = 10;
    s.usersWaitMs = 2000;
    s.snapshotWaitMs = 3000;
    return s;
}

// The global options for `sim`, then `command`.
inline std::vector<std::string> ArgsFor(const dvrsim::DvrSimulator& sim,
                                        std::vector<std::string> command,
                                        const std::string& password = "1234") {
    std::vector<std::string> args = {"--host",       "127.0.0.1",
                                     "--cmd-port",   std::to_string(sim.cmdPort()),
                                     "--video-port", std::to_string(sim.videoPort()),
                                     "--id",         "admin",
                                     "--password",   password};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline RunResult RunCtl(const std::vector<std::string>& args,
                        const AppSettings& settings = FastSettings()) {
    std::ostringstream out, err;
    RunResult r;
    r.status = RunDvrctl(args, out, err, settings);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Lines of `text`, without their newlines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace dvrctl::test
