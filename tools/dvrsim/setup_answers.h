#pragma once

// The simulated DVR's answers to the setup reads, as the bytes it sends on the command
// connection: each answer is the 76-byte packet with the answer code (all parameters zero)
// followed at once by the kind's block, which the viewer reads by the size its code fixes.
// The camera read is answered with one answer per channel, channel 0 first.
//
// The faults bend them: a kind's block one byte short (the viewer's next packet then starts a
// byte early), and hostile blocks made to hurt a viewer: list bytes outside their lists,
// picture bytes off their steps, 9-byte texts without a NUL, the 40- and 30-byte texts filling
// their fields, ports above their limits, camera records for channels the DVR does not have
// (the channel count and 255), and quick-info texts without a NUL, with control bytes, in
// more devices than a page shows. Addresses stay those of the stored block.
//
// Threads: plain values and functions.

#include <cstdint>
#include <optional>
#include <vector>

#include "setup_blocks.h"

namespace dvrsim {

struct SetupAnswerFaults {
    bool hostile = false;
    bool shortBlock = false;  // every block of this answer one byte short
};

// The answer bytes to a read of `kind`: one packet and its block, or one per camera record.
std::vector<std::vector<std::uint8_t>> SetupAnswerPackets(SetupBlockKind kind,
                                                          const SetupBlocks& blocks,
                                                          const SetupAnswerFaults& faults);

// The hostile variant of the stored blocks (the camera: the records of the DVR's channels,
// made hostile, then the two records of channels it does not have).
SetupBlocks HostileSetupBlocks(const SetupBlocks& blocks);

}  // namespace dvrsim
