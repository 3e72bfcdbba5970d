// The PTZ controller carries presses out in press order on its own thread: sends, pauses and
// how the buttons show, in one sequence; the window never waits; offline DVRs get nothing;
// tours are started, bound to their camera, and stopped by presses on the same camera.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ptz/ptz_controller.h"
#include "ptz_test_link.h"
#include "support/virtual_clock.h"
#include "support/wait.h"

namespace quenmar {
namespace {

// Sends and button changes in the order they happened, with the clock's time.
class EventLog final : public PtzLink, public PtzButtonView {
  public:
    explicit EventLog(WaitClock& clock) : m_clock(clock) {}
    bool SlotOnline(int slot) const override { return slot != m_offline; }
    bool Send(int slot, const PktHdr& packet) override {
        const auto f = ParsePtzPacket(packet);
        char text[64];
        std::snprintf(text, sizeof text, "%lld dvr%d ch%d %04X/%04X",
                      static_cast<long long>(m_clock.NowMs()), slot, f ? f->channel : -1,
                      f ? static_cast<unsigned>(f->command.code) : 0u,
                      f ? static_cast<unsigned>(f->command.value) : 0u);
        Add(text);
        return true;
    }
    void ShowPressed(PtzButton b, bool pressed) override {
        Add(std::to_string(m_clock.NowMs()) + (pressed ? " +" : " -") +
            std::string(PtzButtons()[static_cast<std::size_t>(b)].toolTip));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Only the sends.
    std::vector<std::string> sends() const {
        std::vector<std::string> out;
        for (const std::string& e : events()) {
            if (e.find(" dvr") != std::string::npos) out.push_back(e);
        }
        return out;
    }
    void SetOffline(int slot) { m_offline = slot; }

  private:
    void Add(std::string e) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(e));
    }
    WaitClock& m_clock;
    int m_offline = -1;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class PtzControllerTest : public ::testing::Test {
  protected:
    test::VirtualClock clock_{1000000};
    EventLog log_{clock_};
    PtzTourRunner tours_{log_, &clock_};
    PtzController controller_{log_, log_, tours_, &clock_};
    PtzPanel panel_;

    void Press(PtzButton b, PtzTarget target) { controller_.Submit(target, panel_.Press(b)); }
};

TEST_F(PtzControllerTest, PressesGoOutInOrderWithTheirPauses) {
    Press(PtzButton::kZoomIn, {1, 4});
    Press(PtzButton::kZoomIn, {1, 4});
    Press(PtzButton::kPresetRun, {1, 4});
    controller_.WaitUntilIdle();
    EXPECT_EQ(log_.events(),
              (std::vector<std::string>{
                  // Zoom In: the tours on the camera stopped first.
                  "150 -PTZ Left", "150 -PTZ Right", "150 -PTZ Up", "150 -PTZ Down", "150 -Zoom In",
                  "150 -Zoom Out", "150 -180 Filp ", "150 -PTZ Stop", "150 -Pattern Run",
                  "150 dvr1 ch4 5002/0100", "150 +Zoom In",
                  // Zoom In again.
                  "300 -PTZ Left", "300 -PTZ Right", "300 -PTZ Up", "300 -PTZ Down", "300 -Zoom In",
                  "300 -Zoom Out", "300 -180 Filp ", "300 -PTZ Stop", "300 -Pattern Run",
                  "300 dvr1 ch4 5002/FFFF", "300 -Zoom In",
                  // Preset Run.
                  "450 -PTZ Left", "450 -PTZ Right", "450 -PTZ Up", "450 -PTZ Down", "450 -Zoom In",
                  "450 -Zoom Out", "450 -180 Filp ", "450 -PTZ Stop", "450 -Pattern Run",
                  "450 +Preset Run", "450 dvr1 ch4 5001/FFFF", "550 dvr1 ch4 5001/FFFF",
                  "650 dvr1 ch4 5006/0001", "750 -Preset Run"}));
    EXPECT_FALSE(controller_.Busy());
}

TEST_F(PtzControllerTest, AnOfflineDvrGetsNothingButTheButtonsStillShow) {
    log_.SetOffline(2);
    Press(PtzButton::kFlip, {2, 0});
    controller_.WaitUntilIdle();
    EXPECT_TRUE(log_.sends().empty());
    EXPECT_EQ(log_.events().front(), "0 +180 Filp ");
}

TEST(PtzControllerStopTest, TheWindowNeverWaitsAndStopDropsWhatIsQueued) {
    test::VirtualClock clock(0);  // the first pause never ends by itself
    EventLog log(clock);
    PtzTourRunner tours(log, &clock);
    PtzController controller(log, log, tours, &clock);
    PtzPanel panel;
    controller.Submit({0, 0}, panel.Press(PtzButton::kFlip));
    for (int i = 0; i < 50; ++i)
        controller.Submit({0, 0}, panel.Press(PtzButton::kPresetRun));
    EXPECT_TRUE(controller.Busy());
    // The flip went out; its pause holds the rest.
    ASSERT_TRUE(test::WaitFor([&] { return !log.sends().empty(); }));
    EXPECT_EQ(log.sends(), std::vector<std::string>{"0 dvr0 ch0 5008/0100"});
    controller.Stop();
    EXPECT_FALSE(controller.Busy());
    EXPECT_EQ(log.sends().size(), 1u);
    controller.Submit({0, 0}, panel.Press(PtzButton::kUp));  // after Stop: dropped
    EXPECT_EQ(log.sends().size(), 1u);
}

TEST_F(PtzControllerTest, ToursKeepTheirCameraAndStopForPressesOnIt) {
    clock_.SetLimit(0);  // tours wait for their second step; pauses end at once below
    PtzTour tour;
    tour.position = {21, 22, 0, 0, 0, 0, 0, 0, 0, 0};
    tour.time = {30, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    clock_.SetLimit(1000);
    controller_.Submit({0, 2}, panel_.PressUser(0, false), tour);
    controller_.WaitUntilIdle();
    ASSERT_TRUE(tours_.Running(0));
    EXPECT_EQ(tours_.TargetOf(0), (PtzTarget{0, 2}));
    // Another DVR becomes current; its channel 3 moves: the tour goes on.
    Press(PtzButton::kUp, {1, 2});
    controller_.WaitUntilIdle();
    EXPECT_TRUE(tours_.Running(0));
    // A move on the tour's own camera stops it and releases its button.
    Press(PtzButton::kLeft, {0, 2});
    controller_.WaitUntilIdle();
    EXPECT_FALSE(tours_.Running(0));
    const std::vector<std::string> events = log_.events();
    const auto at = [&](const std::string& tail) {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].size() >= tail.size() &&
                events[i].compare(events[i].size() - tail.size(), tail.size(), tail) == 0)
                return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_GE(at("dvr0 ch2 5006/0015"), 0);  // step 1 (21) on the first DVR's camera
    EXPECT_LT(at("+User01"), at("dvr1 ch2 5001/1000"));
    EXPECT_LT(at("-User01"), at("dvr0 ch2 5001/0100"));
    for (const std::string& e : log_.sends()) {
        if (e.find("5006/") != std::string::npos) {
            EXPECT_NE(e.find("dvr0 ch2"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quenmar
