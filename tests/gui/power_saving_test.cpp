// The screen-saver inhibit against a private session bus with a stand-in screen saver.

#include "ui/power_saving_qt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "qt_app.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

// Answers Inhibit with a cookie and records UnInhibit, as a desktop's screen saver does.
class FakeScreenSaver : public QDBusVirtualObject {
  public:
    // Gives no introspection data; callers reach Inhibit and UnInhibit through handleMessage
    // alone.
    QString introspect(const QString&) const override { return {}; }
    // Answers the two screen-saver calls on whatever thread the object lives on; returning false
    // for any other member tells Qt the message was not handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == "Inhibit") {
            ++inhibits;
            // The reply carries the cookie 4711; the test later expects UnInhibit to hand back
            // this same value in released.
            connection.send(message.createReply(QVariant::fromValue<uint>(4711)));
            return true;
        }
        if (message.member() == "UnInhibit") {
            // A call without arguments gives an invalid QVariant, so released stays 0, the value
            // that means no release arrived.
            released = message.arguments().value(0).toUInt();
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    // Atomic because handleMessage writes these on saverThread while the test thread reads them.
    std::atomic<int> inhibits{0};
    std::atomic<uint> released{0};
};

// A dbus-daemon of the test's own, on a socket in a temporary directory.
class PrivateBus {
  public:
    // Starts dbus-daemon in a child and reads the address it prints; if pipe, fork or exec fails,
    // address_ stays empty and the tests skip.
    explicit PrivateBus(const std::string& dir) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The child's stdout becomes the pipe, so --print-address=1 writes there.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            const std::string listen = "--address=unix:path=" + dir + "/bus";
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   listen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent drops its write end so that a daemon which exits without printing gives end
        // of file instead of a read that never returns.
        close(out[1]);
        char line[512] = {};
        FILE* f = fdopen(out[0], "r");
        if (f && std::fgets(line, sizeof line, f)) {
            address_ = line;
            // Strips the trailing newline the daemon prints after the address.
            while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) {
                address_.pop_back();
            }
        }
        if (f) std::fclose(f);
    }
    // waitpid reaps the terminated daemon so no zombie outlives the test.
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

  private:
    pid_t pid_ = -1;
    std::string address_;
};

TEST(PowerSavingTest, InhibitsTheScreenSaverAndReleasesItWithTheLogLines) {
    test::EnsureQtApp();
    test::TempDir dir;
    PrivateBus bus(dir.path().string());
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";

    QDBusConnection saverSide =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "saver");
    ASSERT_TRUE(saverSide.isConnected());
    // The stand-in answers on a thread of its own, as the desktop's would in its process.
    QThread saverThread;
    saverThread.start();
    FakeScreenSaver saver;
    saver.moveToThread(&saverThread);
    // The object path and service name are the ones the guard is expected to call; both must be
    // registered before the guard is created.
    ASSERT_TRUE(saverSide.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver));
    ASSERT_TRUE(saverSide.registerService("org.freedesktop.ScreenSaver"));

    QDBusConnection viewerSide =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "viewer");
    // Set before the guard exists so its ON and OFF log lines land in the file read below.
    SetLogFile((dir / "log.txt").string());
    {
        PowerSavingGuard guard(viewerSide);
        EXPECT_TRUE(guard.Suspend());
        EXPECT_TRUE(guard.screenSaverWasOn());
        EXPECT_FALSE(guard.Suspend());  // once is enough
    }                                   // the guard releases what it took
    // Unregistered and the thread stopped before the counters are read, so no later call can
    // change them.
    saverSide.unregisterObject("/org/freedesktop/ScreenSaver");
    saverThread.quit();
    saverThread.wait();
    EXPECT_EQ(saver.inhibits.load(), 1);
    EXPECT_EQ(saver.released.load(), 4711u);
    const std::string log = test::ReadFileBytes(dir / "log.txt");
    SetLogFile("");
    // The log lines must match byte for byte, odd spacing included.
    EXPECT_NE(log.find(" PC old m_bScreenSaver = ON   New  m_bScreenSaver=OFF \n"),
              std::string::npos);
    EXPECT_NE(log.find(" PC old m_bScreenSaver = OFF   New  m_bScreenSaver=ON \n"),
              std::string::npos);
    // Named connections are process-wide in Qt; disconnecting them keeps a later connectToBus with
    // the same name from getting this one.
    QDBusConnection::disconnectFromBus("viewer");
    QDBusConnection::disconnectFromBus("saver");
}

TEST(PowerSavingTest, WithoutAScreenSaverNothingHappens) {
    test::EnsureQtApp();
    test::TempDir dir;
    PrivateBus bus(dir.path().string());
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon here";
    QDBusConnection viewerSide =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "lonely");
    // Nobody owns the screen-saver name on this bus, so Suspend reports false and no earlier state
    // is recorded.
    PowerSavingGuard guard(viewerSide);
    EXPECT_FALSE(guard.Suspend());
    EXPECT_FALSE(guard.screenSaverWasOn());
    QDBusConnection::disconnectFromBus("lonely");
}

}  // namespace
}  // namespace quenmar
