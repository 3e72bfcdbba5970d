/*
 * Turns SIGINT and SIGTERM into a callback on the window thread with a self-pipe. The handler
 * writes the signal number as one byte into the pipe, a QSocketNotifier watches the read end, and
 * Drain empties the pipe and calls the callback.
 */
#include "app/quit_signals_qt.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace quenmar {

namespace {

// The pipe's ends; the handler may only touch what is async-signal-safe.
int g_pipe[2] = {-1, -1};

extern "C" void OnQuitSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // write is async-signal-safe. On the non-blocking pipe a full buffer makes it fail, and the
    // byte is then dropped while the bytes already waiting still wake Drain.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void SetHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    // A second instance, or a failed pipe2, installs no handler and leaves installed() false.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::Drain);
    SetHandler(SIGINT, OnQuitSignal);
    SetHandler(SIGTERM, OnQuitSignal);
}

QuitSignals::~QuitSignals() {
    if (m_notifier == nullptr) return;
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::Drain() {
    std::array<unsigned char, 16> bytes{};
    ssize_t n;
    int last = 0;
    while ((n = ::read(g_pipe[0], bytes.data(), bytes.size())) > 0)
        last = bytes[static_cast<std::size_t>(n - 1)];
    if (last != 0 && m_onSignal) m_onSignal(last);
}

}  // namespace quenmar
