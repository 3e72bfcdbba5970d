/*
 * Drives the window through a parsed script on a single-shot timer. Start, or a finished connect,
 * calls Schedule; the timer calls RunNext, which runs one step and schedules the next. Whenever
 * the window reports a connect under way, the runner sets waitingForConnect_ and stops, and the
 * window's connectFinished signal resumes it through Schedule.
 */
#include "app/script_runner_qt.h"

#include <QApplication>
#include <QMouseEvent>

#include "base/log.h"
#include "ui/commands.h"
#include "ui/main_window.h"

namespace quenmar {

ScriptRunner::ScriptRunner(MainDialog& window, std::vector<ScriptStep> steps, int stepMs)
    : window_(window), steps_(std::move(steps)), stepMs_(stepMs) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ScriptRunner::RunNext);
    connect(&window_, &MainDialog::connectFinished, this, [this] {
        if (!waitingForConnect_) return;
        waitingForConnect_ = false;
        Schedule();
    });
}

void ScriptRunner::Start() {
    if (window_.connecting()) {
        waitingForConnect_ = true;
        return;
    }
    Schedule();
}

void ScriptRunner::Schedule() {
    // Nothing is scheduled once every step has run, and left() then reads zero.
    if (next_ < steps_.size()) timer_.start(stepMs_);
}

std::optional<std::string> ScriptRunner::TakePictureAnswer() {
    std::optional<std::string> answer = std::move(pictureAnswer_);
    pictureAnswer_.reset();
    return answer;
}

void ScriptRunner::ClickAt(QWidget& window, int x, int y) {
    const QPoint at(x, y);
    QWidget* target = window.childAt(at);
    if (target == nullptr) target = &window;
    const QPointF local = target->mapFrom(&window, QPointF(at));
    const QPointF global = window.mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // The press may have closed or hidden the widget; release only on what is still there.
    QWidget* still = window.childAt(at);
    if (still == nullptr) still = &window;
    if (still != target) return;
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void ScriptRunner::RunNext() {
    if (next_ >= steps_.size() || window_.shutDown()) return;
    if (window_.connecting()) {
        waitingForConnect_ = true;
        return;
    }
    const ScriptStep step = steps_[next_++];
    WriteLog("Script step %s", step.text.c_str());
    switch (step.kind) {
        case ScriptStep::Kind::kPress:
            window_.RunCommand(step.control);
            break;
        case ScriptStep::Kind::kClick:
            ClickAt(window_, step.x, step.y);
            break;
        case ScriptStep::Kind::kLoadImage:
            // The path is offered only while RunCommand runs, so the dialog has to ask for it
            // within that call through TakePictureAnswer. Any answer it did not take is dropped,
            // so a dialog opened later by hand is not answered.
            pictureAnswer_ = step.path;
            window_.RunCommand(kCmdEmapLoad);
            pictureAnswer_.reset();
            break;
    }
    // A step that started a connect holds the next step until connectFinished arrives.
    if (window_.connecting()) {
        waitingForConnect_ = true;
        return;
    }
    Schedule();
}

}  // namespace quenmar
