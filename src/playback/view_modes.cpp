/*
 * Tracks each DVR slot's view mode (live, remote playback, local file play) and drives the
 * transport buttons. The mode itself is stored in the PlaybackLink, and SetMode is the one writer,
 * so a mode change also stops listening. Mode changes go through SetViewMode to the Enter*Mode
 * steps, which set the screen's controls, send live start or stop when the slot is connected, and
 * store the mode. The transport buttons are debounced by the shared ButtonStamp and dispatch on
 * the current slot's mode: playback sends control packets through SendControlFor, and file play
 * drives LocalPlayHooks. paused_, playbackSpeed_ and startTime_ are shared by all slots, and
 * startTime_ is what the resume paths send again.
 */
#include "playback/view_modes.h"

#include <cstdio>

#include "base/log.h"

namespace quenmar {
namespace {

// The gap between a frame step's play and its pause.
constexpr int kFrameStepMs = 20;
constexpr const char* kPleaseConnect = "Please connect DVR.";
constexpr const char* kPlaybackOnly = "Only playback mode supported !";
constexpr const char* kEmapRefusal = "Function not supported in E-Map mode";

// Slots run from 0 to kDvrSlots - 1. An invalid slot reads as live and is never stored.
bool ValidSlot(int slot) {
    return slot >= 0 && slot < kDvrSlots;
}

}  // namespace

// snprintf bounds the text to 255 characters plus the NUL, cutting anything longer.
std::string LimitedAccountMessage(const AccountRights& rights) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "A Limited user account ! \n\nPlease connect Administrator & Other User "
                  "Account!\n\nCurrent permission RemoteControl = %d, PlayBack = %d Backup = %d",
                  rights.RemoteControl, rights.PlayBack, rights.Backup);
    return text;
}

ViewModes::ViewModes(PlaybackLink& link, PlaybackScreen& screen, LocalPlayHooks* local,
                     ButtonStamp& stamp, std::function<int()> currentSlot)
    : link_(link),
      screen_(screen),
      local_(local),
      stamp_(stamp),
      currentSlot_(std::move(currentSlot)) {}

ViewMode ViewModes::ModeOf(int slot) const {
    return ValidSlot(slot) ? link_.LoadMode(slot) : ViewMode::kLive;
}

// Listening stops only when the stored mode actually changes; storing the same mode again leaves
// it running.
void ViewModes::SetMode(int slot, ViewMode mode) {
    if (!ValidSlot(slot)) return;
    // Listening and talking belong to the mode they were started in (whatever button changed
    // it: the menu, ModeManager, a list, a backup).
    if (local_ != nullptr && link_.LoadMode(slot) != mode && local_->Listening()) {
        local_->StopListening();
    }
    link_.StoreMode(slot, mode);
}

// The play button is shown down exactly while paused_ is true.
void ViewModes::SetPaused(bool paused) {
    paused_ = paused;
    screen_.SetPlayButtonDown(paused);
}

// Does nothing without local play hooks. Picture and audio are stopped before the stream, and the
// audio is held before its thread is told to quit.
void ViewModes::StopLocalPlay() {
    if (local_ == nullptr) return;
    local_->SetFilePlayCommand(kFileStop);
    local_->SetAudioFileCommand(kAudioFileStop);
    local_->StopFileStream();
    local_->SetAudioFileCommand(kAudioFileHold);
    local_->QuitAudioFileThread();
}

// Listening stops even when the requested mode is already set, and in that case nothing else
// happens. In full screen the change is refused without a message; an open E-map refuses it with
// one.
void ViewModes::SetViewMode(ViewMode mode) {
    if (local_ != nullptr && local_->Listening()) local_->StopListening();
    const int slot = Current();
    if (ModeOf(slot) == mode) return;
    // File play stops even when the change is then refused.
    StopLocalPlay();
    if (screen_.FullScreen()) return;
    if (screen_.EmapShown(slot)) {
        screen_.ShowMessage(kEmapRefusal);
        return;
    }
    SetMode(slot, mode);
    switch (mode) {
        case ViewMode::kLive:
            EnterLiveMode();
            break;
        case ViewMode::kPlayback:
            EnterPlaybackMode();
            break;
        case ViewMode::kFilePlay:
            EnterFilePlayMode();
            break;
    }
}

void ViewModes::OnModeLiveView() {
    screen_.AddNoticeLine("LiveView..Mode");
    SetViewMode(ViewMode::kLive);
}

void ViewModes::OnModePlayback() {
    // Remote playback is guarded by the Backup right.
    const AccountRights rights = link_.Rights(Current());
    // Only a Backup right of exactly 1 lets the mode change; any other value shows the rights
    // message.
    if (rights.Backup != 1) {
        screen_.ShowMessage(LimitedAccountMessage(rights));
        return;
    }
    screen_.AddNoticeLine("Playback..Mode");
    SetViewMode(ViewMode::kPlayback);
}

void ViewModes::OnModeFileplay() {
    screen_.AddNoticeLine("FilePlay..Mode");
    SetViewMode(ViewMode::kFilePlay);
}

// Toggles between the modes: any mode other than live goes to live, and live goes to playback. It
// bypasses SetViewMode, so no full-screen, E-map or rights check applies here.
void ViewModes::OnButtonModemanager() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    WriteLog("!! OnButtonModemanager !!");
    const int slot = Current();
    if (local_ != nullptr) {
        local_->TrimReceivedAudio(slot);
        local_->StopFileStream();
        local_->QuitAudioFileThread();
    }
    if (ModeOf(slot) != ViewMode::kLive) {
        WriteLog("LIVE MODE");
        EnterLiveMode();
    } else {
        WriteLog("PB MODE");
        EnterPlaybackMode();
    }
}

void ViewModes::OnSendLiveStart(int slot) {
    WriteLog("Send OnSendLiveStart!");
    if (!link_.Send(slot, MakeLiveStart())) WriteLog("Error Send LIVE_ACK_LOGOUT");
    // The mode is stored even when the send failed.
    SetMode(slot, ViewMode::kLive);
}

void ViewModes::OnSendLiveStop(int slot) {
    WriteLog("OnSendLiveStop mode Live");
    if (!link_.Send(slot, MakeLiveStop())) WriteLog("Error Send LIVE_ACK_LOGOUT");
}

void ViewModes::EnterLiveMode() {
    const int slot = Current();
    screen_.SetModeManagerDown(false);
    SetPaused(true);
    screen_.ShowControls(ViewMode::kLive);
    if (link_.IsConnected(slot)) OnSendLiveStart(slot);
    // Stored again so an unconnected slot still ends up in live mode, since OnSendLiveStart, which
    // also stores it, only runs when connected.
    SetMode(slot, ViewMode::kLive);
    screen_.RelayPanes(slot);
}

void ViewModes::EnterPlaybackMode() {
    const int slot = Current();
    screen_.SetModeManagerDown(true);
    SetPaused(true);
    screen_.ShowControls(ViewMode::kPlayback);
    if (link_.IsConnected(slot)) OnSendLiveStop(slot);
    SetMode(slot, ViewMode::kPlayback);
    screen_.ClearPanes(slot);
}

void ViewModes::EnterFilePlayMode() {
    const int slot = Current();
    SetPaused(true);
    screen_.ShowControls(ViewMode::kFilePlay);
    if (link_.IsConnected(slot)) OnSendLiveStop(slot);
    SetMode(slot, ViewMode::kFilePlay);
    screen_.RelayPanes(slot);
    screen_.SetCaptionsShown(false);
    screen_.ClearPanes(slot);
}

bool ViewModes::SendPlaybackStart(const PlaybackTime& time) {
    const int slot = Current();
    // The time is kept even if the send fails, so the resume paths ask for the same start again.
    startTime_ = time;
    const bool sent = link_.Send(slot, MakePlaybackStart(time));
    if (!sent) WriteLog("Error Send PB_ACK_LOGOUT");
    SetMode(slot, ViewMode::kPlayback);
    // The transport page belongs to playback, whichever page was up when the time was chosen.
    screen_.SetModeManagerDown(true);
    screen_.ShowControls(ViewMode::kPlayback);
    screen_.RelayPanes(slot);
    // Unpaused last: after the start, the play button shows playing.
    SetPaused(false);
    return sent;
}

void ViewModes::OnEventPlaybackStarted() {
    const int slot = Current();
    SetMode(slot, ViewMode::kPlayback);
    screen_.SetModeManagerDown(true);
    screen_.ShowControls(ViewMode::kPlayback);
    screen_.SetCaptionsShown(true);
    SetPaused(false);
}

void ViewModes::OnFilePlayStarted() {
    SetPaused(false);
}

// Only the current slot is resumed. Playback re-enters its mode (which pauses) and then sends
// startTime_ again, which unpauses; file play is left as it is.
void ViewModes::ResumeViewMode() {
    switch (ModeOf(Current())) {
        case ViewMode::kLive:
            WriteLog("START_LIVE_MODE");
            EnterLiveMode();
            break;
        case ViewMode::kPlayback:
            WriteLog("Start_PB_MODE");
            EnterPlaybackMode();
            SendPlaybackStart(startTime_);
            break;
        case ViewMode::kFilePlay:
            break;
    }
}

void ViewModes::ResumeAfterBackup(int slot) {
    const ViewMode mode = ModeOf(slot);
    // For the current slot the whole screen is rebuilt as in ResumeViewMode.
    if (slot == Current()) {
        switch (mode) {
            case ViewMode::kLive:
                WriteLog("Back End  goto LIVE_MODE");
                EnterLiveMode();
                return;
            case ViewMode::kPlayback:
                WriteLog("Back End  goto PB_MODE");
                EnterPlaybackMode();
                SendPlaybackStart(startTime_);
                return;
            case ViewMode::kFilePlay:
                WriteLog(".......");
                return;
        }
    }
    // The operator has moved on to another DVR: only the DVR that sent the files is told to
    // go on with what it streamed before; the screen stays with the current slot.
    if (!link_.IsConnected(slot)) return;
    switch (mode) {
        case ViewMode::kLive:
            WriteLog("Back End  goto LIVE_MODE");
            OnSendLiveStart(slot);
            break;
        case ViewMode::kPlayback:
            WriteLog("Back End  goto PB_MODE");
            if (!link_.Send(slot, MakePlaybackStart(startTime_))) WriteLog("Error Send PB_ACK_LOGOUT");
            break;
        case ViewMode::kFilePlay:
            WriteLog(".......");
            break;
    }
}

void ViewModes::OnSlotSwitched(int oldSlot, int newSlot) {
    // Only local file play stops on a switch. The controls are rebuilt only when the two slots'
    // modes differ.
    if (ModeOf(oldSlot) == ViewMode::kFilePlay && local_ != nullptr)
        local_->SetFilePlayCommand(kFileStop);
    if (ModeOf(oldSlot) != ModeOf(newSlot)) screen_.ShowControls(ModeOf(newSlot));
}

bool ViewModes::SendPlaybackControl(PlaybackAction action, PlaybackDirection direction,
                                    std::uint16_t speed) {
    return SendControlFor(Current(), action, direction, speed);
}

bool ViewModes::SendControlFor(int slot, PlaybackAction action, PlaybackDirection direction,
                               std::uint16_t speed) {
    // The connection is checked before the mode, so an unconnected slot always gets the connect
    // message.
    if (!link_.IsConnected(slot)) {
        screen_.ShowMessage(kPleaseConnect);
        return false;
    }
    if (ModeOf(slot) != ViewMode::kPlayback) {
        screen_.ShowMessage(kPlaybackOnly);
        return false;
    }
    const bool sent = link_.Send(slot, MakePlaybackControl(action, direction, speed));
    if (!sent) WriteLog("Error Send PB_REQ_LIST");
    WriteLog("PB = %d %d %d", static_cast<int>(action), static_cast<int>(direction),
             static_cast<int>(speed));
    return sent;
}

void ViewModes::StepFrame(PlaybackDirection direction) {
    const int slot = Current();
    // A step resets the speed to 1 before sending play at speed 1.
    playbackSpeed_ = 1;
    if (!SendControlFor(slot, PlaybackAction::kPlay, direction, 1)) return;
    // The pause follows a moment later, so the DVR sends about one picture. It goes to the
    // same slot, and only while that slot still plays back.
    screen_.After(kFrameStepMs, [this, slot] {
        if (link_.IsConnected(slot) && ModeOf(slot) == ViewMode::kPlayback) {
            SendControlFor(slot, PlaybackAction::kPause, PlaybackDirection::kForward,
                           static_cast<std::uint16_t>(playbackSpeed_));
        }
    });
}

void ViewModes::OnButtonPlay() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    // Play/pause toggles on paused_, which is one flag for all slots, not per slot.
    switch (ModeOf(Current())) {
        case ViewMode::kPlayback:
            playbackSpeed_ = 1;
            // Playing: a pause at speed 1 is sent and the button shows paused; paused: play
            // forward at speed 1. The flag changes even if the send is refused.
            if (!paused_) {
                SendPlaybackControl(PlaybackAction::kPause, PlaybackDirection::kForward, 1);
                SetPaused(true);
                WriteLog("pb pause");
            } else {
                SendPlaybackControl(PlaybackAction::kPlay, PlaybackDirection::kForward, 1);
                SetPaused(false);
                WriteLog("pb play");
            }
            return;
        case ViewMode::kFilePlay:
            if (local_ == nullptr) return;
            if (paused_) {
                local_->SetFilePlayCommand(kFilePlay);
                SetPaused(false);
                if (local_->AudioFileEnabled()) {
                    // The audio is moved to the picture's position before it plays, so sound
                    // resumes where the picture stands.
                    local_->SeekAudioToPicture();
                    local_->SetAudioFileCommand(kAudioFilePlay);
                }
            } else {
                local_->SetFilePlayCommand(kFilePause);
                SetPaused(true);
                if (local_->AudioFileEnabled()) local_->SetAudioFileCommand(kAudioFileHold);
            }
            return;
        case ViewMode::kLive:
            return;
    }
}

namespace {

// The file command of a transport button in file play, with the audio held.
void FileTransport(LocalPlayHooks* local, int command) {
    if (local == nullptr) return;
    local->SetFilePlayCommand(command);
    if (local->AudioFileEnabled()) local->SetAudioFileCommand(kAudioFileHold);
}

}  // namespace

void ViewModes::OnButtonFastBack() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    switch (ModeOf(Current())) {
        case ViewMode::kPlayback:
            // Fast back is speed 2 backward and fast forward speed 4 forward, and playbackSpeed_
            // keeps that speed for a following frame step's pause.
            playbackSpeed_ = 2;
            SendPlaybackControl(PlaybackAction::kPlay, PlaybackDirection::kBackward, 2);
            return;
        case ViewMode::kFilePlay:
            FileTransport(local_, kFileFastBack);
            return;
        case ViewMode::kLive:
            return;
    }
}

void ViewModes::OnButtonBack() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    switch (ModeOf(Current())) {
        case ViewMode::kPlayback:
            StepFrame(PlaybackDirection::kBackward);
            return;
        case ViewMode::kFilePlay:
            FileTransport(local_, kFileStepBack);
            return;
        case ViewMode::kLive:
            return;
    }
}

void ViewModes::OnButtonNext() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    switch (ModeOf(Current())) {
        case ViewMode::kPlayback:
            StepFrame(PlaybackDirection::kForward);
            return;
        case ViewMode::kFilePlay:
            FileTransport(local_, kFileStepForward);
            return;
        case ViewMode::kLive:
            return;
    }
}

void ViewModes::OnButtonFastForward() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    switch (ModeOf(Current())) {
        case ViewMode::kPlayback:
            playbackSpeed_ = 4;
            SendPlaybackControl(PlaybackAction::kPlay, PlaybackDirection::kForward, 4);
            return;
        case ViewMode::kFilePlay:
            FileTransport(local_, kFileFastForward);
            return;
        case ViewMode::kLive:
            return;
    }
}

void ViewModes::OnButtonReversePlay() {
    if (!stamp_.Pass(kTransportPressMs)) return;
    // The mode is checked by the send: other modes get its refusal.
    SendPlaybackControl(PlaybackAction::kPlay, PlaybackDirection::kBackward, 1);
}

void ViewModes::SetPause(int slot) {
    WriteLog("SetPause!!!");
    // The speed resets to 1 even when the slot is not paused.
    playbackSpeed_ = 1;
    // Only a slot that plays back is paused; a notice from another slot pauses nothing here.
    if (ModeOf(slot) != ViewMode::kPlayback || !link_.IsConnected(slot)) return;
    SendControlFor(slot, PlaybackAction::kPause, PlaybackDirection::kForward, 1);
    // paused_ and the play button change only when the paused slot is the one on screen.
    if (slot == Current()) SetPaused(true);
    if (local_ != nullptr && local_->AudioFileEnabled())
        local_->SetAudioFileCommand(kAudioFileHold);
}

}  // namespace quenmar
