#pragma once

// The window's recording commands: "Saving AVI" (key A) over all channels of the current DVR,
// the Record toggle of the selected channel in the one-pane layout, and, in the record mode
// "RAW data && Header", raw recording of the current DVR. It owns the two recorders (the
// stream receive threads write through them), shows their state on the buttons through the
// host, tells the operator when a recording stops on its own, and finishes at start-up the
// recordings a killed process left behind.
//
// Threads: the window thread, except the recorder callbacks, which come from the stream
// receive threads and are queued onto the window thread. It must outlive the receive threads
// (the window stops them first).

#include <QObject>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/view_state.h"
#include "media/avi_recovery.h"
#include "record/avi_recorder.h"
#include "record/raw_recorder.h"
#include "record/record_commands.h"

namespace quenmar {

// What the recording commands need from the window.
class RecordingHost {
  public:
    virtual ~RecordingHost() = default;
    virtual int CurrentSlot() const = 0;
    virtual bool IsConnected(int slot) const = 0;
    virtual int ViewModeOf(int slot) const = 0;
    virtual int ChannelCount(int slot) const = 0;
    // The selected channel of the slot (its audio channel), 0..15.
    virtual int SelectedChannel(int slot) const = 0;
    virtual bool SingleLayout() const = 0;
    virtual int RecordMode() const = 0;
    // The configured folders, as stored (the AVI path of the DVR entry, REC SAVE PATH).
    virtual std::string AviFolderSetting() const = 0;
    virtual std::string RawFolderSetting() const = 0;
    // The save dialog of the Record toggle; nullopt when cancelled.
    virtual std::optional<std::string> AskDestination(const std::string& folder) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void OpenFolder(const std::string& folder) = 0;
    // Sends the current view's live channel request again (it includes recorded channels).
    virtual void RequestChannels() = 0;
    // The buttons: any recording of the current DVR; the selected channel's recording.
    virtual void ShowRecordingState(bool slotRecording, bool channelRecording) = 0;
    virtual std::tm LocalNow() const = 0;
};

class RecordingControls : public QObject, private AviRecorderObserver, private RawRecorderObserver {
    Q_OBJECT

  public:
    RecordingControls(ViewState& view, std::string foldersFile, AviRecorderOptions avi = {},
                      RawRecorderOptions raw = {});
    ~RecordingControls() override;

    // Set once the window is built; the commands do nothing before.
    void SetHost(RecordingHost* host) { m_host = host; }
    // The sound recorded beside the AVI file of (slot, channel): started with the wave file's
    // path when the file starts, stopped when it ends. Called on the thread that starts or
    // ends the file (a receive thread, or the one that stops it); set before any recording.
    struct SoundTap {
        std::function<void(int slot, int channel, const std::string& wavPath)> start;
        std::function<void(int slot, int channel)> stop;
    };
    void SetSoundTap(SoundTap tap) { m_soundTap = std::move(tap); }
    AviRecorder& Avi() { return m_avi; }
    RawRecorder& Raw() { return m_raw; }

    // The commands.
    void OnSavingAvi();
    void OnRecordToggle();
    // The slot went away (disconnect; any thread) / the viewer exits: every recording of it
    // is finished before the call returns.
    void StopSlot(int slot);
    void StopAll();
    // The buttons follow the current DVR and channel.
    void RefreshState();
    // The channels of `slot` being recorded, for the live channel request.
    std::uint16_t LiveMask(int slot) const { return m_avi.ActiveMask(slot); }
    // Finishes the interrupted recordings in these folders, the remembered ones and the
    // default AVI folder; tells the operator when there were any.
    std::vector<RecoveredAvi> RecoverInterrupted(std::vector<std::string> folders);

  private:
    void ToggleRaw(int slot);
    bool MakeFolder(const std::string& folder);
    void Remember(const std::string& folder);
    // AviRecorderObserver / RawRecorderObserver (stream receive threads): queued.
    void OnAviStarted(int slot, int channel, const std::string& path) override;
    void OnAviFinished(const AviFileReport& report) override;
    void OnAviFailed(int slot, int channel, const std::string& message) override;
    void OnRawRecordingFailed(const std::string& message) override;
    void OnRawChannelStopped(int channel, const std::string& why) override;
    void Queue(std::function<void()> work);

    ViewState& m_view;
    const std::string m_foldersFile;
    AviRecorder m_avi;
    RawRecorder m_raw;
    RecordCommands m_commands;
    RecordingHost* m_host = nullptr;
    SoundTap m_soundTap;
};

}  // namespace quenmar
