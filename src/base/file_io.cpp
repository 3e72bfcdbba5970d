/*
 * Positioned read and write loops that go on after signal interruptions and short transfers, and a
 * whole-file reader built on the read loop. ReadRegularFile opens the file, checks its type and
 * size with fstat, then reads exactly that size from offset 0 through ReadFullyAt. The descriptor
 * is closed on every path out of it.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenmar {

bool ReadFullyAt(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        // Each pass reads at offset + done, so the descriptor's file position never moves and a
        // short read resumes where it stopped.
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A zero return is the end of the file before `size` bytes arrived.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t WriteFullyAt(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write that moved no bytes leaves errno unset by the system, so EIO is stored to give
        // the caller a reason.
        if (n == 0) errno = EIO;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& path,
                                                         std::uint64_t maxBytes, std::string* why) {
    const auto fail = [&](std::string reason) -> std::optional<std::vector<std::uint8_t>> {
        if (why != nullptr) *why = std::move(reason);
        return std::nullopt;
    };
    // O_CLOEXEC keeps the descriptor out of any program the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("file too large");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    // An empty file skips the read and comes back as an empty vector.
    const bool read = bytes.empty() || ReadFullyAt(fd, bytes.data(), bytes.size(), 0);
    // errno is saved first, because close may overwrite it.
    const int readErrno = errno;
    ::close(fd);
    if (!read) return fail(std::string("cannot read: ") + std::strerror(readErrno));
    return bytes;
}

}  // namespace quenmar
