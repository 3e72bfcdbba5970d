#pragma once

// Positioned reads and writes that finish what they start: the system may move fewer bytes
// than asked, or be interrupted by a signal, and a file format written in place must not be
// left with half of a field.
//
// Threads: plain functions on a descriptor the caller owns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

// Reads exactly `size` bytes at `offset`; false on an error or the end of the file.
bool ReadFullyAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset);

// Writes all of `data` at `offset`; returns how many bytes reached the file (all of them,
// unless the system refused the rest, errno then saying why: EIO for a write that made no
// progress).
std::size_t WriteFullyAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset);

// The whole of a regular file of at most `maxBytes` (a file picked by the operator or found in a
// folder). It is opened without blocking, so a FIFO is refused at once instead of waited on.
// Nothing for anything else, with `why` set to "cannot open: REASON", "not a regular file",
// "file too large" or "cannot read: REASON".
std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path,
                                                         std::uint64_t maxBytes, std::string* why);

}  // namespace quenmar
