#pragma once

// SIGINT and SIGTERM end the viewer the orderly way (recordings finished, DVRs logged out,
// threads joined) instead of killing it: the handler only writes the signal number into a
// pipe, and the window thread reads it and runs the exit.
//
// Threads: constructed and destroyed on the window thread; the callback runs there. One
// instance at a time.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace quenmar {

class QuitSignals : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~QuitSignals() override;
    bool installed() const { return m_notifier != nullptr; }

  private:
    void Drain();

    std::function<void(int)> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace quenmar
