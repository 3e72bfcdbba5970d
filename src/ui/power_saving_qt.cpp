/*
 * Inhibits the desktop screen saver through the freedesktop ScreenSaver interface on the session
 * bus, and releases it again. Suspend and Restore both reach the bus through ScreenSaverBus, which
 * opens the session bus on first use and checks each time that the service is registered. The
 * cookie that Inhibit returns is kept in cookie_ and handed back to UnInhibit. screenSaverWasOn_
 * records whether an inhibit is held, so neither call repeats its work.
 */
#include "ui/power_saving_qt.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "base/log.h"

namespace quenmar {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

std::optional<QDBusConnection> PowerSavingGuard::ScreenSaverBus() {
    if (!bus_) {
        // Without an address Qt would try to start a bus of its own; a session without one
        // has no screen saver to talk to.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
        bus_ = QDBusConnection::sessionBus();
    }
    // This check runs on every call, even for a bus given to the constructor, so a service that
    // has left the bus yields nothing.
    if (!bus_->isConnected() || bus_->interface() == nullptr ||
        !bus_->interface()->isServiceRegistered(kService).value()) {
        return std::nullopt;
    }
    return bus_;
}

bool PowerSavingGuard::Suspend() {
    // A second Suspend while an inhibit is held returns false and keeps the first cookie.
    if (screenSaverWasOn_) return false;
    const std::optional<QDBusConnection> bus = ScreenSaverBus();
    if (!bus) return false;
    QDBusMessage inhibit = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    inhibit << QStringLiteral("Quenmar") << QStringLiteral("Watching live video");
    const QDBusReply<std::uint32_t> reply = bus->call(inhibit);
    if (!reply.isValid()) return false;
    cookie_ = reply.value();
    screenSaverWasOn_ = true;
    WriteLog("PC old m_bScreenSaver = ON   New  m_bScreenSaver=OFF ");
    return true;
}

void PowerSavingGuard::Restore() {
    if (!screenSaverWasOn_) return;
    // The flag is cleared before the bus call, so the guard counts as released even when no bus is
    // found or UnInhibit fails.
    screenSaverWasOn_ = false;
    WriteLog("PC old m_bScreenSaver = OFF   New  m_bScreenSaver=ON ");
    if (const std::optional<QDBusConnection> bus = ScreenSaverBus()) {
        QDBusMessage release =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
        release << cookie_;
        bus->call(release);
    }
}

}  // namespace quenmar
