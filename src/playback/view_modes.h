#pragma once

// The view mode of each DVR slot — live, remote playback or local file play — and everything
// that moves a slot from one to another: the Select Mode menu, the ModeManager button, the
// transport buttons, the playback start at a chosen date and time, the pause a DVR asks for
// when an event's recording is missing, and the resumption after a backup. Each transition
// tells the DVR what it must know (live start or stop, playback start, transport control) and
// the window which page of controls to show.
//
// The window supplies three small interfaces: the link to the DVR slots, the screen, and
// (later features) local file play and audio, which may be absent. Nothing here blocks: the
// 20 ms between the two controls of a frame step is a deferred call the window schedules.
//
// Threads: GUI thread only. The slots' modes live in the slots (through the link), where the
// receive threads read them.

#include <cstdint>
#include <functional>
#include <string>

#include "net/dvr_slot.h"
#include "playback/button_stamp.h"
#include "playback/playback_packets.h"

namespace quenmar {

enum class ViewMode : int {
    kLive = kViewLive,
    kPlayback = kViewPlayback,
    kFilePlay = kViewFilePlay,
};

// The commands of the local file player (0 stop, 1 play, 2 pause, 5 step back, 6 fast back,
// 7 step forward, 8 fast forward) and of its audio file (0 play, 1 and 3 stop).
inline constexpr int kFileStop = 0;
inline constexpr int kFilePlay = 1;
inline constexpr int kFilePause = 2;
inline constexpr int kFileStepBack = 5;
inline constexpr int kFileFastBack = 6;
inline constexpr int kFileStepForward = 7;
inline constexpr int kFileFastForward = 8;
inline constexpr int kAudioFilePlay = 0;
inline constexpr int kAudioFileStop = 1;
inline constexpr int kAudioFileHold = 3;

// The DVR slots as the modes see them.
class PlaybackLink {
  public:
    virtual ~PlaybackLink() = default;
    virtual bool IsConnected(int slot) const = 0;
    // Sends a command packet on the slot's command connection; false when the send failed.
    virtual bool Send(int slot, const PktHdr& pkt) = 0;
    virtual AccountRights Rights(int slot) const = 0;
    // The slot's mode, kept in the slot, where its receive threads read it too (a login
    // makes it live).
    virtual ViewMode LoadMode(int slot) const = 0;
    virtual void StoreMode(int slot, ViewMode mode) = 0;
};

// What the window shows.
class PlaybackScreen {
  public:
    virtual ~PlaybackScreen() = default;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void AddNoticeLine(const std::string& text) = 0;
    // The page of mode controls under the fixed part of the command panel.
    virtual void ShowControls(ViewMode mode) = 0;
    // The Play button: down means paused.
    virtual void SetPlayButtonDown(bool down) = 0;
    virtual void SetModeManagerDown(bool down) = 0;
    virtual void RelayPanes(int slot) = 0;
    // Clears the slot's panes (nothing streams in the new mode yet).
    virtual void ClearPanes(int slot) = 0;
    virtual void SetCaptionsShown(bool shown) = 0;
    virtual bool FullScreen() const = 0;
    virtual bool EmapShown(int slot) const = 0;
    // Runs `work` on the GUI thread after `ms` milliseconds.
    virtual void After(int ms, std::function<void()> work) = 0;
};

// Local file play and audio listening, when present (later features).
class LocalPlayHooks {
  public:
    virtual ~LocalPlayHooks() = default;
    virtual void SetFilePlayCommand(int command) = 0;
    virtual void SetAudioFileCommand(int command) = 0;
    virtual void StopFileStream() = 0;       // the file-stream thread ends
    virtual void QuitAudioFileThread() = 0;  // the audio-file thread ends
    virtual bool AudioFileEnabled() const = 0;
    // Moves the audio file to the picture being shown (before audio play resumes).
    virtual void SeekAudioToPicture() = 0;
    // The speaker or the microphone is on; stopping stops both (a mode change ends them).
    virtual bool Listening() const = 0;
    virtual void StopListening() = 0;
    virtual void TrimReceivedAudio(int slot) = 0;
};

// The limited-account message with the three rights of a slot.
std::string LimitedAccountMessage(const AccountRights& rights);

class ViewModes {
  public:
    // `currentSlot` tells which slot the buttons act on. `local` may be null.
    ViewModes(PlaybackLink& link, PlaybackScreen& screen, LocalPlayHooks* local, ButtonStamp& stamp,
              std::function<int()> currentSlot);

    ViewMode ModeOf(int slot) const;
    bool paused() const { return paused_; }
    int playbackSpeed() const { return playbackSpeed_; }
    const PlaybackTime& playbackStartTime() const { return startTime_; }

    // --- the Select Mode menu and the ModeManager button ---
    void SetViewMode(ViewMode mode);
    void OnModeLiveView();
    void OnModePlayback();
    void OnModeFileplay();
    void OnButtonModemanager();

    // --- transitions (also used by the lists, backup and file play) ---
    void EnterLiveMode();
    void EnterPlaybackMode();
    void EnterFilePlayMode();
    // Starts remote playback of the current slot from `time` (0x4110), playing.
    bool SendPlaybackStart(const PlaybackTime& time);
    // After the DVR accepted an event start: the slot plays back, playing.
    void OnEventPlaybackStarted();
    // A local file was opened and plays: the Play button is up.
    void OnFilePlayStarted();
    // Back to the current slot's live or playback mode (the stream it had before).
    void ResumeViewMode();
    // After a backup of `slot` ended (done, failed or cancelled): the slot streams again what
    // its mode shows; when it is not the current slot, only the DVR is told.
    void ResumeAfterBackup(int slot);

    // --- slot switching: the page of the new slot's mode, nothing sent ---
    void OnSlotSwitched(int oldSlot, int newSlot);

    // --- transport ---
    void OnButtonPlay();
    void OnButtonFastBack();
    void OnButtonBack();
    void OnButtonNext();
    void OnButtonFastForward();
    void OnButtonReversePlay();
    // The DVR found no recording for an event: pause `slot` if it plays back.
    void SetPause(int slot);

    // Sends 0x412C for the current slot after the connection and mode checks.
    bool SendPlaybackControl(PlaybackAction action, PlaybackDirection direction,
                             std::uint16_t speed);

  private:
    bool SendControlFor(int slot, PlaybackAction action, PlaybackDirection direction,
                        std::uint16_t speed);
    void StepFrame(PlaybackDirection direction);
    void SetMode(int slot, ViewMode mode);
    void SetPaused(bool paused);
    void StopLocalPlay();
    void OnSendLiveStart(int slot);
    void OnSendLiveStop(int slot);
    int Current() const { return currentSlot_(); }

    PlaybackLink& link_;
    PlaybackScreen& screen_;
    LocalPlayHooks* local_;
    ButtonStamp& stamp_;
    std::function<int()> currentSlot_;
    bool paused_ = false;
    int playbackSpeed_ = 1;
    PlaybackTime startTime_;
};

}  // namespace quenmar
