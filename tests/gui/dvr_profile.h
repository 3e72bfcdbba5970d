#pragma once

// The viewer's profile for simulated DVRs: entry i is "dvr<i>" (admin / 1234) on 127.0.0.1 at
// the simulator's ports, entry 0 selected.

#include <string>
#include <vector>

#include "dvr_simulator.h"

namespace quenmar::test {

inline std::string DvrProfile(const std::vector<const dvrsim::DvrSimulator*>& sims) {
    std::string profile = "[Main]\r\nindex=0\r\ncount=" + std::to_string(sims.size()) + "\r\n";
    for (std::size_t i = 0; i < sims.size(); ++i) {
        const std::string n = std::to_string(i);
        profile += "[INDEX_" + n + "]\r\nindex=" + n + "\r\nip=127.0.0.1\r\nAlias=dvr" + n +
                   "\r\nID=admin\r\nPASSWD=1234\r\nCmdPort=" + std::to_string(sims[i]->cmdPort()) +
                   "\r\nVideoPort=" + std::to_string(sims[i]->videoPort()) + "\r\n";
    }
    return profile;
}

}  // namespace quenmar::test
