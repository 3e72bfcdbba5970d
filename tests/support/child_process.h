#pragma once

// A program of this project run as a child process, its stdout and stderr in files, for the
// tests that need a whole process (signals, resource limits, the viewer's command line).

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quenmar::test {

class ChildProcess {
  public:
    // `program`: the executable; its output goes to `outputDir`/out and `outputDir`/err.
    ChildProcess(std::string program, const std::filesystem::path& outputDir);
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the program; with `fileLimit` the child may write no file past that many bytes
    // (and a write past it fails instead of killing the child). `environment` entries
    // ("NAME=VALUE") are set in the child only.
    bool Start(const std::vector<std::string>& args, rlim_t fileLimit = 0,
               const std::vector<std::string>& environment = {});
    void Signal(int signal);
    // The exit status, 128 + the signal that ended it, or -1 when it did not end within
    // `limitMs` (a safety net for a broken build, never a timing assertion).
    int Wait(int limitMs = 60000);

    std::string Out() const;
    std::string Err() const;

  private:
    const std::string program_;
    const std::filesystem::path outPath_;
    const std::filesystem::path errPath_;
    pid_t pid_ = -1;
};

}  // namespace quenmar::test
