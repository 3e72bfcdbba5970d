#pragma once

// Runs the viewer's --script on its window: one step every 500 ms. A step that starts a
// connect holds the next step until the connect has finished; the next then comes 500 ms
// later. Steps that press "Load Background Image" leave their path for the file dialog, which
// takes it through TakePictureAnswer.
//
// Threads: GUI thread only.

#include <QObject>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer_script.h"

namespace quenmar {

class MainDialog;

class ScriptRunner : public QObject {
    Q_OBJECT
  public:
    ScriptRunner(MainDialog& window, std::vector<ScriptStep> steps, int stepMs = 500);

    // Starts the steps: the first 500 ms from now, or 500 ms after a connect under way ends.
    void Start();
    // Steps not yet run.
    int left() const { return static_cast<int>(steps_.size() - next_); }
    // The answer for the "Load Background Image" dialog a step opened, once.
    std::optional<std::string> TakePictureAnswer();

    // A left click at a point of the window: pressed and released on the widget there.
    static void ClickAt(QWidget& window, int x, int y);

  private:
    void Schedule();
    void RunNext();

    MainDialog& window_;
    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    const int stepMs_;
    QTimer timer_;
    bool waitingForConnect_ = false;
    std::optional<std::string> pictureAnswer_;
};

}  // namespace quenmar
