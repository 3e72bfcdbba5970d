/*
 * Sends one PTZ press, or a hold, a run of Preset Run presses or a user's tour, through the
 * viewer's PTZ controller and tour runner, and prints every packet sent. PtzRun owns the link,
 * panel, controller and tour runner. The panel turns a button into actions, Press submits them and
 * polls until the controller is idle, and Wait sleeps in short steps while printing gathered
 * lines, ticking the session each second and watching for a stop. The link is called from the
 * controller's and tour runner's threads, so it buffers its lines under a mutex for the main
 * thread to print.
 */
#include "ptz_command.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/data_root.h"
#include "ptz/ptz_controller.h"
#include "ptz/ptz_files.h"
#include "ptz/ptz_tour_runner.h"

namespace dvrctl {

namespace {

using Clock = std::chrono::steady_clock;
using quenmar::PtzButton;

// kTick bounds each sleep, so stops and printed packets are noticed within 100 ms; kKeepAlive
// spaces the calls to Run::Tick.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr auto kKeepAlive = std::chrono::seconds(1);

// The DVR's command connection, with each packet sent kept as a line for the main thread.
class PrintingLink final : public quenmar::PtzLink {
  public:
    // Times printed are measured from `start`, the moment PtzRun was built.
    PrintingLink(quenmar::DvrSessions& sessions, Clock::time_point start)
        : m_sessions(sessions), m_start(start) {}

    // A slot counts as online only when it is in range and its connect flag is exactly 1.
    bool SlotOnline(int slot) const override {
        return slot >= 0 && slot < quenmar::kDvrSlots &&
               m_sessions.Slot(slot).glBConnect.load() == 1;
    }
    // The packet is sent before it is described. A packet ParsePtzPacket cannot read is still sent
    // but leaves no line, and a failed send is kept as "... (not sent)".
    bool Send(int slot, const quenmar::PktHdr& packet) override {
        const bool sent = m_sessions.SendCommand(slot, packet) > 0;
        const auto fields = quenmar::ParsePtzPacket(packet);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        // Senders run on the controller's and tour runner's threads while Print runs on the main
        // thread.
        std::lock_guard lock(m_mutex);
        if (fields) {
            m_lines.push_back("+" + std::to_string(ms) + " ms " +
                              quenmar::DescribePtzPacket(fields->command, fields->channel) +
                              (sent ? "" : " (not sent)"));
        }
        return sent;
    }
    // The lines are swapped out under the lock and written after it, so a sender never waits on
    // the output stream.
    void Print(std::ostream& out) {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(m_mutex);
            lines.swap(m_lines);
        }
        for (const std::string& line : lines)
            out << line << "\n";
        out << std::flush;
    }

  private:
    quenmar::DvrSessions& m_sessions;
    const Clock::time_point m_start;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// dvrctl has no buttons to show.
class NoButtons final : public quenmar::PtzButtonView {
  public:
    void ShowPressed(PtzButton, bool) override {}
};

// Both Step actions map to kStep and both pattern run and end map to kPatternRun; the panel state
// set in Go decides what the shared button does. Go handles tour and preset set/goto before it
// asks here.
std::optional<PtzButton> ButtonOf(PtzAction action) {
    switch (action) {
        case PtzAction::kUp:
            return PtzButton::kUp;
        case PtzAction::kDown:
            return PtzButton::kDown;
        case PtzAction::kLeft:
            return PtzButton::kLeft;
        case PtzAction::kRight:
            return PtzButton::kRight;
        case PtzAction::kZoomIn:
            return PtzButton::kZoomIn;
        case PtzAction::kZoomOut:
            return PtzButton::kZoomOut;
        case PtzAction::kFocusIn:
            return PtzButton::kFocusIn;
        case PtzAction::kFocusOut:
            return PtzButton::kFocusOut;
        case PtzAction::kStop:
            return PtzButton::kStop;
        case PtzAction::kIrOn:
            return PtzButton::kIrOpen;
        case PtzAction::kIrOff:
            return PtzButton::kIrClose;
        case PtzAction::kFlip:
            return PtzButton::kFlip;
        case PtzAction::kStepOn:
        case PtzAction::kStepOff:
            return PtzButton::kStep;
        case PtzAction::kPatternStart:
            return PtzButton::kPatternStart;
        case PtzAction::kPatternSave:
            return PtzButton::kPatternSave;
        case PtzAction::kPatternRun:
        case PtzAction::kPatternEnd:
            return PtzButton::kPatternRun;
        case PtzAction::kPresetClear:
            return PtzButton::kPresetClear;
        case PtzAction::kPresetRun:
            return PtzButton::kPresetRun;
        default:
            return std::nullopt;
    }
}

// The moves and lens actions: pressed, held, pressed again.
bool IsHold(PtzAction action) {
    // Relies on kUp through kFocusOut being declared in one unbroken range of PtzAction.
    return action >= PtzAction::kUp && action <= PtzAction::kFocusOut;
}

class PtzRun {
  public:
    // Members are built in declaration order: m_start before the link that reads it, and the tour
    // runner before the controller that is handed it. The first keep-alive is due one second after
    // start.
    explicit PtzRun(Run& r)
        : m_r(r),
          m_start(Clock::now()),
          m_link(r.sessions, m_start),
          m_tours(m_link),
          m_controller(m_link, m_buttons, m_tours),
          m_target{r.slot, r.o.channel},
          m_nextTick(m_start + kKeepAlive) {}

    // Runs on every return from Go. The controller and tours are stopped first so nothing more is
    // sent, then the last lines are printed.
    ~PtzRun() {
        m_controller.Stop();
        m_tours.StopAll();
        m_link.Print(m_r.out);
    }

    // Carries the presses out; the exit status.
    int Go() {
        const Options& o = m_r.o;
        quenmar::PtzPanel& panel = m_panel;
        if (o.ptzAction == PtzAction::kTour) return Tour();
        if (o.ptzAction == PtzAction::kPresetSet) return Press(panel.StorePreset(o.ptzPreset));
        if (o.ptzAction == PtzAction::kPresetGoto) return Press(panel.GotoPreset(o.ptzPreset));
        const PtzButton button = *ButtonOf(o.ptzAction);
        // The state the viewer's buttons would be in for this press.
        if (o.ptzAction == PtzAction::kStepOff) panel.SetStepMode(true);
        if (o.ptzAction == PtzAction::kPatternEnd) panel.SetShown(PtzButton::kPatternRun, true);
        if (o.ptzAction == PtzAction::kPresetRun) {
            // Presses Preset Run --count times starting from preset --from, stopping at the first
            // status that is not kExitOk.
            panel.SetPresetNo(o.ptzFrom);
            int status = kExitOk;
            for (int i = 0; i < o.ptzCount && status == kExitOk; ++i)
                status = Press(panel.Press(button));
            return status;
        }
        // With --step the Step button goes first, and the action is pressed only once that press
        // has been carried out.
        if (o.ptzStep) {
            if (const int status = Press(panel.Press(PtzButton::kStep)); status != kExitOk) {
                return status;
            }
            return Press(panel.Press(button));
        }
        int status = Press(panel.Press(button));
        // A second press follows only if the panel still shows the button held down after the
        // first.
        if (status == kExitOk && IsHold(o.ptzAction) && panel.Pressed(button)) {
            // A hold: the button is pressed again after --ms.
            status = Wait(std::chrono::milliseconds(o.ptzHoldMs));
            if (status == kExitOk) status = Press(panel.Press(button));
        }
        return status;
    }

  private:
    // Starts user --user's tour from the preset file, lets it run --seconds, then presses the user
    // button again to stop it, unless the tour runner reports it already finished.
    int Tour() {
        const Options& o = m_r.o;
        const std::string root = quenmar::ResolveDataRoot(
            o.dataDir.empty() ? std::nullopt : std::optional<std::string>(o.dataDir),
            std::getenv("QUENMAR_DATA_DIR"), std::getenv("HOME"));
        const quenmar::PtzTourTable table =
            quenmar::LoadTours(root + "/" + std::string(quenmar::data_file::kPtzPresetFile));
        // --user is 1-based: user 2 reads table row 1.
        const int user = o.ptzUser - 1;
        const quenmar::PtzTour& tour = table[static_cast<std::size_t>(user)];
        int status = Press(m_panel.PressUser(user, false), tour);
        if (status != kExitOk) return status;
        status = Wait(std::chrono::seconds(o.seconds));
        if (status != kExitOk) return status;
        if (!m_tours.Running(user)) {
            m_r.out << "tour " << o.ptzUser << " ended by itself\n";
            return kExitOk;
        }
        return Press(m_panel.PressUser(user, true));
    }

    // Queues a press and waits until it has been carried out.
    int Press(quenmar::PtzActions actions, const quenmar::PtzTour& tour = {}) {
        // An empty action list means the panel made nothing of the press; nothing is submitted and
        // the run exits as refused.
        if (actions.empty()) return kExitRefused;
        m_controller.Submit(m_target, std::move(actions), tour);
        // Busy is polled once per tick. A stop request ends the wait with kExitOk, and a lost
        // session ends it with Wait's kExitLost.
        while (m_controller.Busy() && !m_r.Stopped()) {
            if (const int status = Wait(kTick); status != kExitOk) return status;
        }
        return kExitOk;
    }

    // Waits, keeping the connection alive and printing what went out meanwhile.
    int Wait(Clock::duration d) {
        // The loop prints before it checks the deadline, so packets sent during the last sleep are
        // still printed. A 250 ms wait sleeps 100, 100, then 50 ms. Ticks advance on a fixed
        // one-second grid from start, not from the moment each tick ran.
        const Clock::time_point until = Clock::now() + d;
        while (true) {
            m_link.Print(m_r.out);
            if (m_r.Stopped()) return kExitOk;
            const Clock::time_point now = Clock::now();
            if (now >= m_nextTick) {
                m_nextTick += kKeepAlive;
                if (!m_r.Tick()) return kExitLost;
            }
            if (now >= until) return kExitOk;
            std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kTick));
        }
    }

    Run& m_r;
    const Clock::time_point m_start;
    PrintingLink m_link;
    NoButtons m_buttons;
    quenmar::PtzTourRunner m_tours;
    quenmar::PtzController m_controller;
    quenmar::PtzPanel m_panel;
    const quenmar::PtzTarget m_target;
    Clock::time_point m_nextTick;
};

}  // namespace

// PtzRun's destructor runs after Go returns, stopping the controller and tours and printing the
// remaining lines.
int RunPtz(Run& r) {
    PtzRun run(r);
    return run.Go();
}

}  // namespace dvrctl
