/*
 * Runs a test program as a forked child with its stdout and stderr sent to two files in the output
 * directory, then lets the test signal it, wait for it with a time limit and read what it wrote.
 * Start must come before Signal and Wait. pid_ holds the running child and goes back to -1 once
 * Wait reaps it, so the destructor kills and reaps only a child that was never waited for.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar::test {

ChildProcess::ChildProcess(std::string program, const std::filesystem::path& outputDir)
    : program_(std::move(program)), outPath_(outputDir / "out"), errPath_(outputDir / "err") {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool ChildProcess::Start(const std::vector<std::string>& args, rlim_t fileLimit,
                         const std::vector<std::string>& environment) {
    std::vector<std::string> all = {program_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child's environment is made here: nothing may allocate between fork and exec.
    std::vector<std::string> env = environment;
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    // The given entries come before the inherited ones in the child's environment.
    for (char** e = environ; *e != nullptr; ++e)
        envp.push_back(*e);
    envp.push_back(nullptr);
    // Both files are close-on-exec; dup2 clears that flag on the copies, so only stdout and stderr
    // reach the exec'd program.
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) return false;
    pid_ = ::fork();
    // execve does not search PATH, so program_ must be a path; a failed exec ends the child with
    // 127, which Wait reports as an ordinary exit status.
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec.
        if (fileLimit != 0) {
            // Soft and hard limits are both fileLimit, and SIGXFSZ is ignored so an oversized
            // write fails with EFBIG.
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    return pid_ > 0;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int ChildProcess::Wait(int limitMs) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limitMs);
    if (!ended) return -1;
    // Cleared so Signal and the destructor never act on a reaped pid that may be reused; for
    // example, a child ended by SIGKILL (9) returns 137 below.
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string ChildProcess::Out() const {
    return ReadFileBytes(outPath_);
}

std::string ChildProcess::Err() const {
    return ReadFileBytes(errPath_);
}

}  // namespace quenmar::test
