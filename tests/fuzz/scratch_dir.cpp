/*
 * Gives each process one scratch directory, made on the first ScratchDir call through a
 * function-local static and removed with all its contents when that static is destroyed at normal
 * exit; WriteScratchFile builds every file path from it.
 */
#include "scratch_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quenmar::fuzz {
namespace {

namespace fs = std::filesystem;

std::string BaseDir() {
    // An empty TMPDIR counts as unset and falls through to /dev/shm.
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') return tmp;
    if (::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return "/tmp";
}

// Owns the directory; its destructor runs at exit.
struct Scratch {
    Scratch() {
        std::string pattern = BaseDir() + "/quenmar-fuzz-XXXXXX";
        // mkdtemp replaces the six X's in place, so pattern itself becomes the directory's path.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("quenmar fuzz: mkdtemp");
            std::abort();  // a file target without its directory would test nothing
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace

const std::string& ScratchDir() {
    static const Scratch scratch;
    return scratch.path;
}

std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string path = ScratchDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failed final flush also aborts.
    if (!out) {
        std::fprintf(stderr, "quenmar fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
    return path;
}

}  // namespace quenmar::fuzz
