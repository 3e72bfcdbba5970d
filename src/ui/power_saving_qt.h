#pragma once

// Keeps the desktop's screen saver (and with it the monitor's power-off) away while the
// viewer runs, through the freedesktop ScreenSaver interface on the session bus. Without a
// session bus, or without a screen saver service on it, it does nothing.
//
// Threads: window thread only.

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>

namespace quenmar {

class PowerSavingGuard {
  public:
    // The desktop's session bus, when the session has one (DBUS_SESSION_BUS_ADDRESS); it is
    // only touched by Suspend.
    PowerSavingGuard() = default;
    // Another bus (tests bring their own).
    explicit PowerSavingGuard(QDBusConnection bus) : bus_(std::move(bus)) {}
    ~PowerSavingGuard() { Restore(); }
    PowerSavingGuard(const PowerSavingGuard&) = delete;
    PowerSavingGuard& operator=(const PowerSavingGuard&) = delete;

    // Inhibits the screen saver; logs the switch when one was active. Returns whether it did.
    bool Suspend();
    // Releases the inhibit taken by Suspend, with its log line. Safe to call twice.
    void Restore();

    bool screenSaverWasOn() const { return screenSaverWasOn_; }

  private:
    // The bus with a screen saver on it, or nothing.
    std::optional<QDBusConnection> ScreenSaverBus();

    std::optional<QDBusConnection> bus_;
    bool screenSaverWasOn_ = false;
    std::uint32_t cookie_ = 0;
};

}  // namespace quenmar
