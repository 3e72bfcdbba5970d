#pragma once

// A wake-up for a thread that sleeps in poll(): Signal from any thread makes the descriptor
// readable until Clear. Lets a search or a lookup be stopped at once without polling a flag.
//
// Threads: Signal and Clear may be called from any thread; fd() is constant.

namespace quenmar {

class WakeEvent {
  public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // -1 when the system gave no descriptor; Signal and Clear then do nothing, and a waiter
    // only sees its own time limits.
    int fd() const { return fd_; }
    void Signal();
    void Clear();

  private:
    const int fd_;
};

}  // namespace quenmar
