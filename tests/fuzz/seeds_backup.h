#pragma once

// The seeds of the backup conversion target (see seeds.h for how the seeds are used).

#include <vector>

#include "seeds.h"

namespace quenmar::fuzz {

// Downloaded backup video files: interleaved channels, a channel that starts with predicted
// pictures, real MPEG-4 frames, and files that end inside a record or hold a bad one.
std::vector<Seed> BackupConvertSeeds();

}  // namespace quenmar::fuzz
