#pragma once

// The one time stamp that the transport, mode and list buttons, the backup and file-open
// buttons, slot switching and the remote control button share, each with its own interval.
//
// A press that comes sooner than its interval after the stamp is ignored and moves the stamp to
// now, so a run of fast presses keeps being ignored; a press that passes leaves the stamp as it
// is. The remote control button, and a remote setup request when it is sent, store the stamp
// when handled, so that a press of any of these buttons shortly after them is ignored.
//
// Threads: GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>

namespace quenmar {

inline constexpr int kTransportPressMs = 400;  // transport, ModeManager, event list
inline constexpr int kLongPressMs = 1000;      // backup, file open, slot switching
inline constexpr int kRemotePressMs = 300;     // remote control, remote setup

class ButtonStamp {
  public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic

    explicit ButtonStamp(Clock clock) : clock_(std::move(clock)) {}

    // True when a press with this interval is to be handled.
    bool Pass(int intervalMs);
    // Stores now (a handled remote control press, a remote setup request sent).
    void Store() { stamp_ = clock_(); }

  private:
    Clock clock_;
    std::optional<std::int64_t> stamp_;  // none until the first store
};

}  // namespace quenmar
