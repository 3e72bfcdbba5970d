#pragma once

// MainDialog: the one window of the viewer. It owns the subsystems — decoders, frame
// queues, the DVR sessions with their receive threads, the display layouts and the decode
// threads, the groups — and the widgets that show them: the video wall, the command buttons,
// the channel tree, the notice window. Commands arrive from the buttons, the keyboard and the
// tree and are forwarded to the subsystems.
//
// Threads: the window and everything it calls run on the GUI thread, except
// - a connect, which runs on a worker thread (the DVR may take ~30 s to answer) while the
//   window keeps painting and the progress window stays responsive; its outcome comes back
//   as a queued call;
// - the keep-alive tick, which runs once a second on a thread of its own so that a DVR that
//   stopped reading can never stall the window;
// - the receive and decode threads inside the subsystems.
// Every callback from those threads (SessionObserver, StreamObserver, CommandListener) only
// queues work onto the GUI thread and never waits for it. Shutdown joins every thread.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_commands.h"
#include "audio/audio_devices.h"
#include "audio/audio_file_player.h"
#include "audio/audio_player.h"
#include "audio/session_talk_link.h"
#include "audio/talk_sender.h"
#include "base/dvr_groups.h"
#include "base/view_state.h"
#include "discovery/discovery_settings.h"
#include "media/caption_board.h"
#include "media/decode_worker.h"
#include "media/decoder_pool.h"
#include "media/display_layouts.h"
#include "media/display_state.h"
#include "media/frame_queue.h"
#include "media/pane_image.h"
#include "media/stream_receivers.h"
#include "net/command_receiver.h"
#include "net/dvr_sessions.h"
#include "playback/backup_controls_qt.h"
#include "playback/backup_convert.h"
#include "playback/backup_writer.h"
#include "playback/button_stamp.h"
#include "playback/file_stream.h"
#include "playback/playback_lists_qt.h"
#include "playback/view_modes.h"
#include "ptz/ptz_controls_qt.h"
#include "record/recording_controls_qt.h"
#include "setup/setup_exchange.h"
#include "ui/capture_dialog.h"
#include "ui/emap_book.h"
#include "ui/notice_window.h"
#include "ui/power_saving_qt.h"
#include "ui/user_list_dialog.h"

class QDialog;
class QLabel;
class QSlider;
class QToolButton;

namespace quenmar {

class ChannelTreePanel;
class CommandPanel;
class EmapMapWidget;
class RemoteSetupSheet;
class ConnectingWindow;
class VideoWall;

// Waits of the window and its subsystems; the defaults are the program's, tests shorten them.
struct MainDialogOptions {
    SessionOptions sessions;
    StreamTimings stream;
    PlaybackListOptions lists;
    int startSplit = -1;  // the display mode laid out once a DVR is online (--split); -1: none
    int exitPressFilterMs = 1000;
    int groupPressFilterMs = 400;
    int usersPressFilterMs = 2000;
    int keepAlivePeriodMs = 1000;
    bool suspendPowerSaving = true;
    // Recording: the writers' limits; the Record toggle's save dialog and the file manager
    // (tests answer them; empty: the dialog and the desktop's file manager).
    AviRecorderOptions avi;
    RawRecorderOptions raw;
    std::function<std::optional<std::string>(const std::string& folder)> askAviDestination;
    std::function<void(const std::string& folder)> openFolder;
    PressFilter::TickClock tickClock;  // the press filters' millisecond tick; empty: NetTickMs
    // The sound devices (tests give null ones); empty: the desktop's default output and input.
    std::function<std::unique_ptr<AudioOutputDevice>()> makeSoundOutput;
    std::function<std::unique_ptr<AudioInputDevice>()> makeSoundInput;
    AudioFileOptions audioFile;
    // The backup download: its waits, its dialogs (tests answer them), its writer's quiet time.
    BackupControlOptions backup;
    int backupQuietMs = 10000;
    // The File button's open dialog (tests answer it; empty: the desktop's file dialog).
    std::function<std::optional<std::string>(const std::string& folder)> askVideoFile;
    // PTZ: the clock of its pauses and tours, the setup dialog (tests answer it). The two
    // files are the data root's unless given.
    PtzControlOptions ptz;
    // Remote setup ("RemoteControl"): the reads' waits; tests run the sheet themselves
    // (empty: shown modally).
    SetupWaits setupWaits;
    std::function<void(RemoteSetupSheet&)> runSetupSheet;
    // "LAN DVR Search.." and "WAN DVR Search..": the command line's addresses over the
    // profile's [DISCOVERY] section, the searches' waits; tests run the dialogs themselves
    // (empty: shown modally).
    DiscoveryOverrides discovery;
    DiscoveryWaits discoveryWaits;
    int discoveryPressFilterMs = 1000;
    std::function<void(QDialog&)> runDiscoveryDialog;
    // "Capture": the dialog's file and printer choosers (tests answer them); tests run the
    // dialog themselves (empty: shown modally).
    CaptureChoosers capture;
    std::function<void(QDialog&)> runCaptureDialog;
    // The E-map: the press filter of its commands and of "Load Background Image", and Load's
    // file dialog (tests and scripts answer it; empty: the desktop's file dialog).
    int emapPressFilterMs = 400;
    int emapLoadPressFilterMs = 1000;
    std::function<std::optional<std::string>(const std::string& folder)> askEmapPicture;
};

class MainDialog : public QWidget,
                   private SessionObserver,
                   private StreamObserver,
                   private CommandListener,
                   private ChannelRequester,
                   private SlotStatusSource {
    Q_OBJECT

  public:
    // The store holds the registered DVRs and the settings; it must outlive the window.
    MainDialog(ProfileStore& store, MainDialogOptions options = {});
    ~MainDialog() override;

    // The construction steps that can fail: decoders. False means "Decode initialization
    // failed. Please check graphic card." must be shown and the process must end with -1.
    bool Construct();
    // Builds the window (buttons, tree, panes, groups) and starts the timers.
    void OnInitDialog();

    // Runs a command by its control identifier, as a button press does.
    void RunCommand(int control);
    // Connects a registered DVR by alias, as a double click in the channel tree does.
    void ConnectAlias(const QString& alias);
    // The Exit button: press filter, then the orderly shutdown. Returns whether it shut down.
    bool OnExit();
    // The same without the press filter (a signal, the session ending).
    void ExitNow();
    bool shutDown() const { return shutDown_; }
    bool connecting() const { return connecting_.load(); }

    // For tests and the command line.
    DvrSessions& sessions() { return *sessions_; }
    StreamReceivers& streams() { return *streams_; }
    DisplayLayouts& layouts() { return *layouts_; }
    DisplayState& display() { return display_; }
    ViewState& view() { return view_; }
    PaneBank& panes() { return panes_; }
    DvrGroups& groups() { return groups_; }
    ChannelTreePanel* tree() const { return tree_; }
    CommandPanel* commands() const { return commands_; }
    VideoWall* wall() const { return wall_; }
    NoticeWindow* noticeWindow() const { return notice_; }
    bool watermarkOn() const { return watermarkOn_; }
    QString statsText() const;
    ViewModes& modes() { return *modes_; }
    PlaybackLists& lists() { return *lists_; }
    RecordingControls& recording() { return *recording_; }
    AudioCommands& audio() { return *audio_; }
    AudioPlayer& audioPlayer() { return *audioPlayer_; }
    TalkSender& talk() { return *talk_; }
    AudioFilePlayer& audioFile() { return *audioFile_; }
    BackupControls& backup() { return *backup_; }
    PtzControls& ptz() { return *ptz_; }
    FileStream& fileStream() { return *fileStream_; }
    // Opens a downloaded recording and plays it in the current slot, as the File button does
    // once a file is chosen. False when it cannot be indexed.
    bool StartFilePlay(const std::string& path);
    AviConvertThread& aviConversions() { return *aviConvert_; }
    // The DVR notice box of a slot (kind 1 notices), while one is shown.
    QWidget* noticeBox(int slot) const;
    // The picture "Capture" takes (the video area, 817 x 590) and what its printed page says
    // about it: now, the current DVR's registered name and the selected channel.
    QImage CaptureVideo();
    CapturePageInfo CaptureInfo();
    // The E-map: its state, its picture widget and camera icon 0..47.
    EmapBook& emap() { return *emap_; }
    EmapMapWidget* emapMap() const { return emapMap_; }
    QToolButton* emapIcon(int icon) const;

  signals:
    // A connect finished (on the GUI thread), with its outcome's status.
    void connectFinished(int status, int slot);
    void exited();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // --- commands ---
    void OnBtnConnect();
    void OnBtnDisconnect();
    void SelectDvr(int slot);
    void SelectGroup(int group);
    void ConnectGroup(int groupNumber);
    void LeaveGroupMode();
    void SetSplit(int mode);
    void SelectChannel(int channel);
    void SetFullScreen(bool on);
    void ToggleCaptions();
    void ToggleWatermark();
    void OpenSetup();
    void OpenConnectedUsers();
    void OnTreeDoubleClick(const QString& text);
    bool HandleKey(int key);
    // The view modes and the remote playback commands (main_window_modes_qt.cpp).
    class ModeHooks;
    struct ModeHooksDeleter {
        void operator()(ModeHooks* hooks) const;
    };
    void CreateModes();
    bool RunModeCommand(int control);
    // Recording (main_window_recording_qt.cpp).
    class RecordingHooks;
    struct RecordingHooksDeleter {
        void operator()(RecordingHooks* hooks) const;
    };
    void CreateRecording();
    // Audio (main_window_audio_qt.cpp).
    class AudioHooks;
    struct AudioHooksDeleter {
        void operator()(AudioHooks* hooks) const;
    };
    void CreateAudio();
    LocalPlayHooks* LocalHooks();
    // The backup download (main_window_backup_qt.cpp).
    class BackupHooks;
    struct BackupHooksDeleter {
        void operator()(BackupHooks* hooks) const;
    };
    void CreateBackup();
    void StopBackup();
    // Local file play (main_window_fileplay_qt.cpp).
    class FilePlayHooks;
    struct FilePlayHooksDeleter {
        void operator()(FilePlayHooks* hooks) const;
    };
    void CreateFilePlay();
    void OnButtonFileOpen();
    void StopFilePlay();
    // PTZ (main_window_ptz_qt.cpp).
    class PtzHooks;
    struct PtzHooksDeleter {
        void operator()(PtzHooks* hooks) const;
    };
    void CreatePtz();
    // Remote setup (main_window_setup_qt.cpp).
    void OnButtonRemoteControl();
    void CloseRemoteSetup();
    // LAN and WAN DVR search (main_window_discovery_qt.cpp).
    void OnButtonLanSearch();
    void OnButtonWanSearch();
    DiscoverySettings ReadDiscovery() const;
    void RunDiscoveryDialog(QDialog& dialog);
    void CloseDiscovery();
    void OpenAudioSetup();
    // Capture and the E-map (main_window_emap_qt.cpp).
    void OnCapture();
    void CreateEmap();
    bool RunEmapCommand(int control);
    void ShowEmapPage(int page);
    // Shows the current view's page, or its video when it shows none.
    void DrawEmap();
    void HideEmap();
    void OnEmapIcon(int icon);
    void OnEmapPress(QPoint windowPoint);
    void ToggleEmapMove();
    void InitEmapIcons();
    void LoadEmapBackground();
    // A split command while the view shows a page: back to the view's panes in that split.
    bool LeaveEmapForSplit(int mode);
    // The view's page ends (its DVR went, its group was left).
    void ResetEmapView(int view);
    bool EmapShownFor(int slot) const;
    void PlaceEmapIcons(int page);
    // The split buttons make the first pane's channel the audio channel of the current DVR.
    void PickSplitAudioChannel(int mode);
    void ShowNoticeBox(int slot, const std::string& text);

    // --- connect on a worker thread ---
    void StartConnect(std::function<ConnectOutcome()> work);
    void FinishConnect(const ConnectOutcome& outcome);
    void ShowUserMessage(const UserMessage& message);

    // --- start-up and shutdown ---
    void StartThreads();
    void Shutdown();
    void KeepAliveLoop();
    void ApplyChannelProfileSettings(int slot);
    void RefreshTree();
    void UpdateSlotButtons();
    void UpdateWatermark();
    void OnTimer2029();
    void Post(std::function<void()> work);

    // SessionObserver (connecting, receive and keep-alive threads: queue only)
    void ShowProgress() override;
    void HideProgress() override;
    void EnsureNoticeWindow(bool recreate) override;
    void AddNoticeLine(const std::string& text) override;
    void HideCurrentPanes() override;
    void OnSlotOnline(int slot, const std::string& name) override;
    void EnterLiveMode(int previousSlot) override;
    void LayOutPanes(int slot) override;
    void OnSlotSelected(int slot) override;
    void OnNoDvr() override;
    void OnConnectionIndicator(bool on) override;
    void StopSlotLocalWork(int slot) override;
    void ResetControls() override;
    void ReleaseToggleButtons(int slot) override;
    void OnGroupDisconnected() override;
    void MarkTreeDisconnected(int slot) override;
    void OnSlotsChanged() override;
    void OnGroupConnectFailed(int slot) override;
    void OnMicrophoneReleased() override;
    void OnSpeakerReleased() override;
    // StreamObserver (stream receive threads)
    void OnStatsLine(int slot, const std::string& text) override;
    void DrawGroupCaption(int pane, int slot, int channel) override;
    // CommandListener (command receive threads)
    void OnUserLine(int slot, const std::string& line) override;
    void OnNotice(int slot, const std::string& text, std::uint32_t kind,
                  std::uint32_t number) override;
    // ChannelRequester (GUI thread, under the layout lock)
    bool SendChannelMask(int slot, std::uint16_t mask) override;
    // SlotStatusSource (any thread)
    bool IsConnected(int slot) const override;
    bool DisconnectRequested(int slot) const override;
    int ViewModeOf(int slot) const override;
    int ChannelCount(int slot) const override;

    ProfileStore& store_;
    const MainDialogOptions options_;

    // Subsystems, in the order they start. The recorders come first: the receive threads write
    // through them until they are joined.
    std::unique_ptr<RecordingControls> recording_;
    std::unique_ptr<RecordingHooks, RecordingHooksDeleter> recordingHooks_;
    std::unique_ptr<AudioPlayer> audioPlayer_;    // the receive threads append to it
    std::unique_ptr<BackupWriter> backupWriter_;  // the receive threads write through it
    std::unique_ptr<AviConvertThread> aviConvert_;
    SettingsSection settings_;
    DecoderPool decoders_;
    FrameQueuePool queues_;
    ViewState view_;
    DisplayState display_;
    PaneBank panes_;
    CaptionBoard captionBoard_;
    std::unique_ptr<StreamReceivers> streams_;
    std::unique_ptr<DvrSessions> sessions_;
    // Talk-back goes through the sessions' connections: made after them, gone before them.
    std::unique_ptr<SessionTalkLink> talkLink_;
    std::unique_ptr<TalkSender> talk_;
    std::unique_ptr<AudioOutputDevice> soundOut_;
    std::unique_ptr<AudioInputDevice> soundIn_;
    std::unique_ptr<AudioFilePlayer> audioFile_;
    std::unique_ptr<AudioHooks, AudioHooksDeleter> audioHooks_;
    std::unique_ptr<AudioCommands> audio_;
    std::unique_ptr<CaptionDrawer> captionDrawer_;
    std::unique_ptr<DisplayLayouts> layouts_;
    std::unique_ptr<DecodeThreads> decodeThreads_;
    DvrGroups groups_;
    PowerSavingGuard powerSaving_;
    PressFilter exitFilter_;
    PressFilter groupFilter_;
    PressFilter usersFilter_;
    PressFilter lanSearchFilter_;
    PressFilter wanSearchFilter_;
    ButtonStamp stamp_;
    std::unique_ptr<ModeHooks, ModeHooksDeleter> modeHooks_;
    std::unique_ptr<ViewModes> modes_;
    std::unique_ptr<PlaybackLists> lists_;
    std::unique_ptr<BackupHooks, BackupHooksDeleter> backupHooks_;
    std::unique_ptr<BackupControls> backup_;
    // The file-stream thread feeds the queues and the recorder: made after them, gone before.
    std::unique_ptr<FilePlayHooks, FilePlayHooksDeleter> filePlayHooks_;
    std::unique_ptr<FileStream> fileStream_;
    QSlider* fileSlider_ = nullptr;
    // Sends to the DVRs through the sessions: made after them, gone before.
    std::unique_ptr<PtzHooks, PtzHooksDeleter> ptzHooks_;
    std::unique_ptr<PtzControls> ptz_;
    std::array<QPointer<QWidget>, kDvrSlots> noticeBoxes_;
    QPointer<QWidget> setupSheet_;       // the "RemoteControl" sheet while it is open
    QPointer<QDialog> discoveryDialog_;  // the LAN or WAN search dialog while it is open
    QPointer<QDialog> captureDialog_;    // the capture dialog while it is open
    // The E-map: the pages, positions and pictures; its picture widget and its 48 icons; the
    // stamp its commands share.
    std::unique_ptr<EmapBook> emap_;
    EmapMapWidget* emapMap_ = nullptr;
    std::array<QToolButton*, kEmapIcons> emapIcons_{};
    ButtonStamp emapStamp_;

    // Widgets.
    VideoWall* wall_ = nullptr;
    QWidget* panelBackground_ = nullptr;
    CommandPanel* commands_ = nullptr;
    ChannelTreePanel* tree_ = nullptr;
    QLabel* statsLabel_ = nullptr;
    QLabel* watermark_ = nullptr;
    QPointer<NoticeWindow> notice_;
    QPointer<UserListDialog> userList_;
    ConnectingWindow* progress_ = nullptr;
    QTimer timer2029_;

    // Group mode.
    bool groupMode_ = false;
    int groupSelect_ = 0;

    bool watermarkOn_ = false;
    bool shutDown_ = false;
    bool constructed_ = false;

    // The connect worker.
    std::thread connectThread_;
    std::atomic<bool> connecting_{false};

    // The keep-alive thread.
    std::thread keepAliveThread_;
    std::mutex keepAliveMutex_;
    std::condition_variable keepAliveWake_;
    bool keepAliveStop_ = false;  // guarded by keepAliveMutex_

    // The statistics line, written by a stream receive thread.
    mutable std::mutex statsMutex_;
    std::string statsText_;  // guarded by statsMutex_
    std::atomic<bool> statsPending_{false};
};

}  // namespace quenmar
