/*
 * Holds off the desktop screen saver over the session D-Bus through the freedesktop ScreenSaver
 * interface. Suspend asks for an inhibit and keeps the cookie it returns, and Restore hands that
 * cookie back. screenSaverWasOn_ records that an inhibit is held, so a second Suspend does nothing
 * and so does a Restore with none held.
 */
#include "app/power_saving_qt.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

#include "app/log.h"

namespace quenmar {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

bool ScreenSaverOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(kService).value();
}

}  // namespace

bool PowerSavingGuard::Suspend() {
    // False, with nothing asked, when an inhibit is already held or no screen saver service is
    // registered on the session bus.
    if (screenSaverWasOn_ || !ScreenSaverOnBus()) return false;
    QDBusInterface saver(kService, kPath, kInterface, QDBusConnection::sessionBus());
    const QDBusReply<std::uint32_t> reply =
        saver.call("Inhibit", QStringLiteral("Quenmar"), QStringLiteral("Watching live video"));
    if (!reply.isValid()) return false;
    cookie_ = reply.value();
    screenSaverWasOn_ = true;
    WriteLog("PC old m_bScreenSaver = ON   New  m_bScreenSaver=OFF ");
    return true;
}

void PowerSavingGuard::Restore() {
    if (!screenSaverWasOn_) return;
    screenSaverWasOn_ = false;
    WriteLog("PC old m_bScreenSaver = OFF   New  m_bScreenSaver=ON ");
    // The flag is cleared before the bus check, so the inhibit counts as released even when
    // UnInhibit cannot be sent.
    if (!ScreenSaverOnBus()) return;
    QDBusInterface saver(kService, kPath, kInterface, QDBusConnection::sessionBus());
    saver.call("UnInhibit", cookie_);
}

}  // namespace quenmar
