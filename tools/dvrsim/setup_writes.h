#pragma once

// What the simulated DVR does with a setup write: the 4500-byte block that follows a write
// request (0x7103, 0x7105, 0x7107, 0x7109, 0x7113, 0x7115) is checked and applied to the
// stored settings.
//
// Where the block carries its kind's bytes: the camera's channel at byte 4 and its record
// bytes 1..18 at 5..22; the network block at 4..134; display, record, event and quick setup
// at offset 0. Only the bytes a viewer owns are checked and applied: the channel below the
// channel count, list bytes inside their lists, picture bytes on their exact steps, the PTZ
// speed 0..4, ports up to 50000 and the SMTP port up to 255, and a NUL inside every 9-byte
// text. A write that fails one check changes nothing. The bytes a viewer carries without
// owning keep their stored values whatever the block says; a block whose carried bytes
// differ from the stored ones is applied all the same and reported, so that a viewer that
// does not carry them faithfully is caught.
//
// Threads: plain values and functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "setup_blocks.h"

namespace dvrsim {

struct SetupWriteResult {
    bool accepted = false;
    std::string why;  // the first failed check of a rejected write
    // Carried offsets (of the stored block) whose bytes in the write differ from the stored.
    std::vector<std::size_t> carriedDiffer;
    int channel = -1;  // the camera write's channel
};

// Checks the write block of `kind` against `blocks` (a DVR of blocks.cameras.size() channels)
// and, when it passes, applies its owned bytes to `blocks`. A block of another size than
// 4500 bytes is rejected.
SetupWriteResult ApplySetupWrite(SetupBlockKind kind, std::span<const std::uint8_t> block,
                                 SetupBlocks& blocks);

}  // namespace dvrsim
