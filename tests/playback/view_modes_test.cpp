/*
 * Drives ViewModes through fake link, screen and local-player hooks that record every packet,
 * screen call and local call, then checks those logs after button presses, mode changes, slot
 * switches and backups. ButtonStamp reads the fixture's clock and decides which presses are
 * handled, and the fixture moves that clock a second per press so only the hold-off tests meet it.
 * The current slot comes from a lambda over current_, so a test switches slots by assigning it.
 * Screen work scheduled through After waits in a queue until RunDeferred, which is how the second
 * control of Back and Next appears in the log.
 */
#include "playback/view_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quenmar {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What went to the DVRs, as "slot:CODE" or "slot:PB a d s" for transport controls.
struct FakeLink : PlaybackLink {
    bool IsConnected(int slot) const override { return connected[slot]; }
    // Transport controls are spelled out from the three big-endian 16-bit fields at offsets 12, 14
    // and 16, so bytes 0 1 0 0 0 4 there read as "0:PB 1 0 4"; every other command is logged by
    // name only. The packet is kept as well for byte checks, and sendOk is returned as is.
    bool Send(int slot, const PktHdr& pkt) override {
        const std::uint32_t code = pkt.idxCmd();
        std::string line = std::to_string(slot) + ":";
        if (code == PB_REQ_CONTROL) {
            line += "PB " + std::to_string(GetU16BE(pkt, 12)) + " " +
                    std::to_string(GetU16BE(pkt, 14)) + " " + std::to_string(GetU16BE(pkt, 16));
        } else {
            line += CommandName(code);
        }
        sent.push_back(line);
        packets.push_back(pkt);
        return sendOk;
    }
    AccountRights Rights(int slot) const override { return rights[slot]; }
    ViewMode LoadMode(int slot) const override { return stored[slot]; }
    void StoreMode(int slot, ViewMode mode) override { stored[slot] = mode; }

    // Only slots 0 and 1 start connected; the tests use slot 2 as the DVR that is offline.
    bool connected[kDvrSlots] = {true, true, false, false, false};
    // Slot 1's set is the one the limited-account test expects to be refused playback; the empty
    // braces value-initialize the other slots.
    AccountRights rights[kDvrSlots] = {{0, 1, 1, 1, 1}, {2, 0, 1, 0, 0}, {}, {}, {}};
    // StoreMode writes here, so a test can read what ViewModes saved for a slot.
    ViewMode stored[kDvrSlots] = {};
    bool sendOk = true;
    std::vector<std::string> sent;
    std::vector<PktHdr> packets;
};

struct FakeScreen : PlaybackScreen {
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void AddNoticeLine(const std::string& text) override { notices.push_back(text); }
    void ShowControls(ViewMode mode) override { pages.push_back(mode); }
    void SetPlayButtonDown(bool down) override { playDown = down; }
    void SetModeManagerDown(bool down) override { modeManagerDown = down; }
    void RelayPanes(int slot) override { relaid.push_back(slot); }
    void ClearPanes(int slot) override { cleared.push_back(slot); }
    void SetCaptionsShown(bool shown) override { captions = shown; }
    bool FullScreen() const override { return fullScreen; }
    bool EmapShown(int) const override { return emap; }
    // Records the delay and keeps the work instead of running it, so a test sees what was
    // scheduled and decides when it runs.
    void After(int ms, std::function<void()> work) override {
        delays.push_back(ms);
        deferred.push_back(std::move(work));
    }
    // Moves the queue out before running it, so work that schedules more work through After lands
    // in a fresh queue for the next call instead of growing the vector being iterated.
    void RunDeferred() {
        auto work = std::move(deferred);
        deferred.clear();
        for (auto& w : work)
            w();
    }

    std::vector<std::string> messages, notices;
    std::vector<ViewMode> pages;
    std::vector<int> relaid, cleared, delays;
    std::vector<std::function<void()>> deferred;
    bool playDown = false, modeManagerDown = false, captions = true;
    bool fullScreen = false, emap = false;
};

struct FakeLocal : LocalPlayHooks {
    void SetFilePlayCommand(int c) override { calls.push_back("file " + std::to_string(c)); }
    void SetAudioFileCommand(int c) override { calls.push_back("audio " + std::to_string(c)); }
    void StopFileStream() override { calls.push_back("stop stream"); }
    void QuitAudioFileThread() override { calls.push_back("quit audio"); }
    bool AudioFileEnabled() const override { return audio; }
    void SeekAudioToPicture() override { calls.push_back("seek"); }
    bool Listening() const override { return listening; }
    // Clears the flag as well as logging, so a later stop has nothing left to stop; the
    // staying-in-a-mode test relies on listening remaining true when this is not called.
    void StopListening() override {
        listening = false;
        calls.push_back("stop listening");
    }
    void TrimReceivedAudio(int slot) override { calls.push_back("trim " + std::to_string(slot)); }

    bool audio = false, listening = false;
    std::vector<std::string> calls;
};

class ViewModesTest : public ::testing::Test {
  protected:
    // Every press comes 1 s after the one before, unless a test moves the clock itself.
    void Press(void (ViewModes::*button)()) {
        // Moving the clock first keeps presses 1000 ms apart, which the stamp test shows passes
        // every interval it uses, so ordinary presses are never held off.
        now_ += 1000;
        (modes_.*button)();
    }
    // Entering playback from live already sends LIVE_REQ_STOP on slot 0; clearing the logs leaves
    // each test only its own output.
    void InPlayback() {
        modes_.SetViewMode(ViewMode::kPlayback);
        link_.sent.clear();
        screen_.messages.clear();
    }

    std::int64_t now_ = 100'000;
    // Read through the lambda given to modes_, so assigning it changes the current slot without
    // calling ViewModes.
    int current_ = 0;
    FakeLink link_;
    FakeScreen screen_;
    FakeLocal local_;
    ButtonStamp stamp_{[this] { return now_; }};
    // Declared after the fakes and the stamp because it is built from them; members are
    // constructed in declaration order, so moving it up would hand it objects not yet built.
    ViewModes modes_{link_, screen_, &local_, stamp_, [this] { return current_; }};
};

TEST(ButtonStampTest, AStoredOrIgnoredPressHoldsOffTheNextOnes) {
    std::int64_t now = 50'000;
    ButtonStamp stamp([&] { return now; });
    // Two FF presses 200 ms apart with nothing stored in the last 400 ms: both handled.
    EXPECT_TRUE(stamp.Pass(kTransportPressMs));
    now += 200;
    EXPECT_TRUE(stamp.Pass(kTransportPressMs));

    struct Step {
        std::int64_t after;  // ms after the step before
        bool store;          // a handled remote control press (stores the stamp)
        int interval;
        bool handled;
    };
    // Trace from 51200: the remote press passes and stores; 51400 and 51700 are within 400 ms of
    // the latest stamp and each re-stamps; 52200, 52300 and 52400 pass since handled presses store
    // nothing; 52500 is 800 ms past 51700 and re-stamps; 53499 is 999 ms later and re-stamps;
    // 54499 is exactly 1000 ms later and passes, so a gap equal to the interval is enough.
    const Step steps[] = {
        {1000, true, kRemotePressMs, true},      // remote control, handled, stores
        {200, false, kTransportPressMs, false},  // FF 200 ms later: ignored, stores
        {300, false, kTransportPressMs, false},  // 300 ms after that: ignored again
        {500, false, kTransportPressMs, true},   // 500 ms after that: handled
        {100, false, kTransportPressMs, true},   // a handled press stored nothing: the
        {100, false, kTransportPressMs, true},   // stamp is still the last ignored press
        {100, false, kLongPressMs, false},       // 800 ms after it: too soon for 1000 ms
        {999, false, kLongPressMs, false},       // 999 ms after that one: still too soon
        {1000, false, kLongPressMs, true},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        now += s.after;
        const bool handled = stamp.Pass(s.interval);
        EXPECT_EQ(handled, s.handled);
        // Only the handled remote press stores here; ignored presses stamp inside Pass, as the
        // steps show.
        if (handled && s.store) stamp.Store();
    }
}

TEST_F(ViewModesTest, TransportButtonsSendTheirControlsInPlayback) {
    InPlayback();
    struct Case {
        void (ViewModes::*button)();
        std::vector<std::string> sent;  // including the deferred second control
        int speed;
    };
    // The cases share one ViewModes, so each starts where the last left off: the first Play starts
    // from the pause the mode was entered in, the second pauses, and ReversePlay keeps the speed
    // of 4 left by FastForward.
    const Case cases[] = {
        {&ViewModes::OnButtonPlay, {"0:PB 1 0 1"}, 1},  // paused on entry: plays
        {&ViewModes::OnButtonPlay, {"0:PB 2 0 1"}, 1},  // playing: pauses
        {&ViewModes::OnButtonFastBack, {"0:PB 1 1 2"}, 2},
        {&ViewModes::OnButtonBack, {"0:PB 1 1 1", "0:PB 2 0 1"}, 1},
        {&ViewModes::OnButtonNext, {"0:PB 1 0 1", "0:PB 2 0 1"}, 1},
        {&ViewModes::OnButtonFastForward, {"0:PB 1 0 4"}, 4},
        {&ViewModes::OnButtonReversePlay, {"0:PB 1 1 1"}, 4},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        link_.sent.clear();
        screen_.delays.clear();
        Press(c.button);
        // Back and Next schedule their second control through After; running the queue adds it to
        // the log.
        screen_.RunDeferred();
        EXPECT_EQ(link_.sent, c.sent);
        EXPECT_EQ(modes_.playbackSpeed(), c.speed);
        // One 20 ms delay per deferred control: none for single-control buttons, one for Back and
        // Next.
        EXPECT_EQ(screen_.delays, std::vector<int>(c.sent.size() - 1, 20));
    }
    EXPECT_THAT(screen_.messages, IsEmpty());
    // The packets themselves: the fast-forward control.
    const PktHdr& ff = link_.packets[link_.packets.size() - 2];
    const std::uint8_t expected[6] = {0, 1, 0, 0, 0, 4};
    EXPECT_TRUE(std::equal(expected, expected + 6, ff.bytes.begin() + 12));
}

TEST_F(ViewModesTest, PressesWithin400msOfTheStampAreIgnoredAndKeepBeingIgnored) {
    // Clock trace: FastForward at 101000 and 101200 both pass since nothing is stored; the stamp
    // at 101200 makes 101500 too soon, that press re-stamps, so Next at 101800 is also too soon
    // and re-stamps; FastBack at 102200 is exactly 400 ms later and passes.
    InPlayback();
    Press(&ViewModes::OnButtonFastForward);
    now_ += 200;
    modes_.OnButtonFastForward();  // nothing stored yet: handled too
    stamp_.Store();                // as a remote control press does
    now_ += 300;
    modes_.OnButtonFastForward();  // ignored, stores
    now_ += 300;
    modes_.OnButtonNext();  // 300 ms after the ignored one: ignored too
    now_ += 400;
    modes_.OnButtonFastBack();
    EXPECT_THAT(link_.sent, ElementsAre("0:PB 1 0 4", "0:PB 1 0 4", "0:PB 1 1 2"));
}

TEST_F(ViewModesTest, RemoteTransportOutsidePlaybackIsRefusedWithNothingSent) {
    // Slot 0 connected in live; slot 2 not connected.
    Press(&ViewModes::OnButtonReversePlay);
    // File play is refused with the same message; entering it sends LIVE_REQ_STOP, cleared so the
    // final check sees transport sends only.
    modes_.SetViewMode(ViewMode::kFilePlay);
    link_.sent.clear();
    Press(&ViewModes::OnButtonReversePlay);
    // Slot 2 is not connected, so the refusal asks for a connection instead of naming the mode.
    current_ = 2;
    Press(&ViewModes::OnButtonReversePlay);
    EXPECT_THAT(screen_.messages,
                ElementsAre("Only playback mode supported !", "Only playback mode supported !",
                            "Please connect DVR."));
    EXPECT_THAT(link_.sent, IsEmpty());
    // Live mode: the other transport buttons do nothing at all.
    current_ = 1;
    screen_.messages.clear();
    for (auto b :
         {&ViewModes::OnButtonPlay, &ViewModes::OnButtonFastForward, &ViewModes::OnButtonNext})
        Press(b);
    EXPECT_THAT(screen_.messages, IsEmpty());
    EXPECT_THAT(link_.sent, IsEmpty());
}

TEST_F(ViewModesTest, FilePlayTransportGoesToTheLocalPlayer) {
    modes_.SetViewMode(ViewMode::kFilePlay);
    local_.audio = true;
    local_.calls.clear();
    Press(&ViewModes::OnButtonPlay);  // paused on entry: plays, audio follows the picture
    Press(&ViewModes::OnButtonPlay);
    Press(&ViewModes::OnButtonFastBack);
    Press(&ViewModes::OnButtonBack);
    Press(&ViewModes::OnButtonNext);
    Press(&ViewModes::OnButtonFastForward);
    // With audio enabled each press sets the file command and then the audio command; only the
    // first Play also seeks the audio to the picture.
    EXPECT_THAT(local_.calls,
                ElementsAre("file 1", "seek", "audio 0", "file 2", "audio 3", "file 6", "audio 3",
                            "file 5", "audio 3", "file 7", "audio 3", "file 8", "audio 3"));
    // The DVR hears only the stop sent on entering file play; file-play transport goes to the
    // local hooks alone.
    EXPECT_THAT(link_.sent, ElementsAre("0:LIVE_REQ_STOP"));
}

TEST_F(ViewModesTest, ModeChangesTellTheDvrAndShowTheirPage) {
    modes_.OnModePlayback();
    EXPECT_EQ(modes_.ModeOf(0), ViewMode::kPlayback);
    // The mode is saved through the link's StoreMode as well as held by ViewModes.
    EXPECT_EQ(link_.stored[0], ViewMode::kPlayback);
    // Playback is entered paused, which is why the first Play in the transport test plays.
    EXPECT_TRUE(modes_.paused());
    EXPECT_TRUE(screen_.modeManagerDown);
    modes_.OnModeFileplay();
    modes_.OnModeLiveView();
    // Playback and file play each stop the live stream; only returning to live starts it.
    EXPECT_THAT(link_.sent, ElementsAre("0:LIVE_REQ_STOP", "0:LIVE_REQ_STOP", "0:LIVE_REQ_START"));
    EXPECT_THAT(screen_.pages,
                ElementsAre(ViewMode::kPlayback, ViewMode::kFilePlay, ViewMode::kLive));
    EXPECT_THAT(screen_.notices, ElementsAre("Playback..Mode", "FilePlay..Mode", "LiveView..Mode"));
    // Going back to live does not show the captions again.
    EXPECT_FALSE(screen_.captions);  // file play hid them
    // ModeManager toggles live and playback.
    link_.sent.clear();
    // From live the first press goes to playback and the second back to live, matching the stop
    // then start.
    Press(&ViewModes::OnButtonModemanager);
    Press(&ViewModes::OnButtonModemanager);
    EXPECT_THAT(link_.sent, ElementsAre("0:LIVE_REQ_STOP", "0:LIVE_REQ_START"));
    // A slot that is not connected changes mode without sending.
    current_ = 2;
    link_.sent.clear();
    modes_.SetViewMode(ViewMode::kFilePlay);
    EXPECT_EQ(modes_.ModeOf(2), ViewMode::kFilePlay);
    EXPECT_THAT(link_.sent, IsEmpty());
}

TEST_F(ViewModesTest, PlaybackNeedsTheBackupRight) {
    current_ = 1;  // PlayBack 0... and Backup 0: the limited account
    link_.rights[1] = {2, 0, 1, 0, 0};
    // Slot 1's rights make OnModePlayback refuse: the message reports them, the slot stays live
    // and nothing is sent.
    modes_.OnModePlayback();
    EXPECT_THAT(screen_.messages,
                ElementsAre("A Limited user account ! \n\nPlease connect Administrator & Other "
                            "User Account!\n\nCurrent permission RemoteControl = 0, PlayBack = 1 "
                            "Backup = 0"));
    EXPECT_EQ(modes_.ModeOf(1), ViewMode::kLive);
    EXPECT_THAT(link_.sent, IsEmpty());
}

TEST_F(ViewModesTest, TheSameModeOnlyStopsListeningAndAnEmapRefusesAfterStoppingFilePlay) {
    local_.listening = true;
    // Asking for the mode already held stops listening and does nothing else: no send, no page.
    modes_.SetViewMode(ViewMode::kLive);
    EXPECT_THAT(local_.calls, ElementsAre("stop listening"));
    EXPECT_THAT(link_.sent, IsEmpty());
    EXPECT_THAT(screen_.pages, IsEmpty());

    local_.calls.clear();
    screen_.emap = true;
    // With an e-map shown the file-play request runs the local stop sequence first, then refuses
    // and leaves the slot live.
    modes_.SetViewMode(ViewMode::kFilePlay);
    EXPECT_THAT(local_.calls,
                ElementsAre("file 0", "audio 1", "stop stream", "audio 3", "quit audio"));
    EXPECT_THAT(screen_.messages, ElementsAre("Function not supported in E-Map mode"));
    EXPECT_EQ(modes_.ModeOf(0), ViewMode::kLive);
}

TEST_F(ViewModesTest, EveryModeChangeStopsListeningButStayingInAModeDoesNot) {
    InPlayback();
    local_.calls.clear();
    local_.listening = true;
    Press(&ViewModes::OnButtonModemanager);  // playback -> live
    EXPECT_EQ(modes_.ModeOf(0), ViewMode::kLive);
    EXPECT_EQ(std::count(local_.calls.begin(), local_.calls.end(), "stop listening"), 1);

    local_.calls.clear();
    local_.listening = true;
    // Unlike SetViewMode with the current mode, EnterLiveMode on a live slot does not stop
    // listening.
    modes_.EnterLiveMode();  // already live
    EXPECT_EQ(std::count(local_.calls.begin(), local_.calls.end(), "stop listening"), 0);
    EXPECT_TRUE(local_.listening);
}

TEST_F(ViewModesTest, SlotsKeepTheirModesAndSwitchingOnlyChangesThePage) {
    InPlayback();
    current_ = 1;
    // The page follows the new slot's own mode: slot 1 never left live while slot 0 plays back,
    // and nothing is sent.
    modes_.OnSlotSwitched(0, 1);
    EXPECT_EQ(screen_.pages.back(), ViewMode::kLive);
    current_ = 0;
    modes_.OnSlotSwitched(1, 0);
    EXPECT_EQ(screen_.pages.back(), ViewMode::kPlayback);
    EXPECT_EQ(modes_.ModeOf(0), ViewMode::kPlayback);
    EXPECT_EQ(modes_.ModeOf(1), ViewMode::kLive);
    EXPECT_THAT(link_.sent, IsEmpty());
    // Leaving a slot in file play stops its file channels.
    current_ = 1;
    modes_.SetViewMode(ViewMode::kFilePlay);
    local_.calls.clear();
    current_ = 0;
    // Leaving slot 1 in file play only passes 0 to the file command hook.
    modes_.OnSlotSwitched(1, 0);
    EXPECT_THAT(local_.calls, ElementsAre("file 0"));
}

TEST_F(ViewModesTest, PlaybackStartsAtTheChosenMinuteAndResumesThereAfterABackup) {
    const PlaybackTime when{2026, 11, 30, 23, 59};
    // Starting playback at a time also enters the mode, unpaused, with no SetViewMode before it.
    ASSERT_TRUE(modes_.SendPlaybackStart(when));
    EXPECT_FALSE(modes_.paused());
    EXPECT_EQ(modes_.ModeOf(0), ViewMode::kPlayback);
    EXPECT_EQ(screen_.pages.back(), ViewMode::kPlayback);
    const PktHdr& start = link_.packets.back();
    // The command code is in the header and again as a 32-bit value at offset 12; the five time
    // fields follow at 16, 20, 24, 28 and 32, and offset 36 stays zero.
    EXPECT_EQ(start.idxCmd(), 0x4110u);
    EXPECT_EQ(GetU32(start, 12), 0x4110u);
    const std::uint32_t fields[5] = {2026, 11, 30, 23, 59};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GetU32(start, 16 + 4 * static_cast<std::size_t>(i)), fields[i]);
    EXPECT_EQ(GetU32(start, 36), 0u);

    link_.sent.clear();
    // Resuming sends the live stop and a PB_ACK_LOGOUT whose offset 28, where the start packet
    // held its fourth field, again holds 23.
    modes_.ResumeViewMode();
    EXPECT_THAT(link_.sent, ElementsAre("0:LIVE_REQ_STOP", "0:PB_ACK_LOGOUT"));
    EXPECT_EQ(GetU32(link_.packets.back(), 28), 23u);
}

TEST_F(ViewModesTest, AfterABackupTheSlotThatSentTheFilesStreamsAgain) {
    // The current slot: the whole live mode (screen and DVR).
    modes_.ResumeAfterBackup(0);
    EXPECT_THAT(link_.sent, ElementsAre("0:LIVE_REQ_START"));
    EXPECT_EQ(screen_.pages.back(), ViewMode::kLive);

    // Another slot that plays back: only its DVR hears, at the minute it played.
    link_.sent.clear();
    screen_.pages.clear();
    modes_.SendPlaybackStart({2026, 5, 6, 7, 8});
    link_.sent.clear();
    link_.stored[1] = ViewMode::kPlayback;
    // Slot 1 is not current and stored as playback, so only its DVR gets PB_ACK_LOGOUT, and offset
    // 28 carries 7, the fourth field given to SendPlaybackStart on slot 0 above.
    modes_.ResumeAfterBackup(1);
    ASSERT_THAT(link_.sent, ElementsAre("1:PB_ACK_LOGOUT"));
    EXPECT_EQ(GetU32(link_.packets.back(), 28), 7u);
    EXPECT_EQ(screen_.pages, std::vector<ViewMode>{ViewMode::kPlayback});  // from the start only

    // A slot that has gone offline meanwhile: nothing.
    link_.sent.clear();
    // Slot 2 is not connected, so nothing is sent.
    modes_.ResumeAfterBackup(2);
    EXPECT_THAT(link_.sent, IsEmpty());
}

TEST_F(ViewModesTest, AMissingEventPausesOnlyASlotThatPlaysBack) {
    modes_.SendPlaybackStart({2026, 1, 2, 3, 4});
    link_.sent.clear();
    modes_.SetPause(1);  // slot 1 is live: nothing is sent for it
    EXPECT_THAT(link_.sent, IsEmpty());
    EXPECT_FALSE(modes_.paused());
    // Slot 0 plays back since SendPlaybackStart, so it gets the pause control and the paused flag,
    // with no message.
    modes_.SetPause(0);
    EXPECT_THAT(link_.sent, ElementsAre("0:PB 2 0 1"));
    EXPECT_TRUE(modes_.paused());
    EXPECT_THAT(screen_.messages, IsEmpty());
}

}  // namespace
}  // namespace quenmar
