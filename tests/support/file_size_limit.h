#pragma once

// Makes writes past `bytes` fail with EFBIG (SIGXFSZ ignored) until it goes: a full disk for
// one test, without a full disk.

#include <sys/resource.h>

#include <csignal>

namespace quenmar::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

  private:
    rlimit m_saved{};
    sighandler_t m_savedSignal = SIG_DFL;
    bool m_ok = false;
};

}  // namespace quenmar::test
