#pragma once

// A simulator set up for tests: ephemeral loopback ports, small pictures, a one-second loop
// (quick to encode), nothing logged. Only for test programs that link dvrsim_lib.

#include <cstdint>
#include <string>

#include "dvr_simulator.h"

namespace quenmar::test {

inline dvrsim::SimOptions SmallSimOptions(std::uint32_t channels = 4, int width = 176,
                                          int height = 144, int fps = 30) {
    dvrsim::SimOptions o;
    o.cmdPort = 0;
    o.videoPort = 0;
    o.channels = channels;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.gop = 10;
    o.loopSeconds = 1;
    o.logSink = [](const std::string&) {};
    return o;
}

}  // namespace quenmar::test
