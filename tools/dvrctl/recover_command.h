#pragma once

// dvrctl recover --dir DIR: finishes the AVI recordings that a killed dvrctl or viewer left
// unfinished in DIR, offline, and prints "recovered frames=F PATH" for each.
//
// Threads: the caller's.

#include <ostream>

#include "dvrctl_options.h"

namespace dvrctl {

// Exit status: 0 when every recording found was finished (or none was there), 1 otherwise.
int RunRecover(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace dvrctl
