#pragma once

// Files for the fuzz targets that read from disk: one scratch directory per process, made on
// first use and removed with everything in it when the process ends normally (scripts/fuzz
// runs the targets inside a directory of its own, which also catches what a crash leaves).
//
// The directory goes under $TMPDIR when that is set, else under /dev/shm when it is usable,
// else under /tmp: every INI rewrite is flushed to the disk, which costs milliseconds per input
// on a real disk and nothing in memory.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quenmar::fuzz {

const std::string& ScratchDir();

// Replaces the scratch file `name` with the bytes and returns its path.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace quenmar::fuzz
