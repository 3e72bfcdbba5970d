#pragma once

// The five DVR slots and everything that brings a DVR online and takes it offline again: slot
// bookkeeping, connect and login through the Connect button or the channel tree, the media
// connection with the live request, the keep-alive tick, disconnect, logout and the exit
// sequence. It also owns the command and stream receive threads of the five slots.
//
// Nothing here shows anything. Messages for the operator are returned (UserMessage: text,
// caption, icon) for the caller to show; window-side effects (progress window, slot buttons,
// channel tree, panes, notice window, toggle buttons) go through SessionObserver.
//
// Threads:
// - Connect (OnBtnConnect, SetTreeConnect) blocks its caller for up to about 30 s with the
//   protocol's limits (10 s command connection, 5 s login answer, 5 s CONTROL_CMD state,
//   10 s media connection), so the window runs it on a worker thread. Connects, disconnects,
//   keep-alive ticks and the exit sequence are serialised by one lock; a keep-alive tick or a
//   disconnect that comes while a connect runs is skipped (the window thread could not have
//   run it either while it was connecting). CancelConnect and Shutdown end a running connect
//   at once through the slot's abort flag.
// - The observer is called on the thread that runs the step: the connecting thread for the
//   connect, the caller's for disconnect, slot selection and the keep-alive tick, and the
//   slot's stream receive thread for the logout's ReleaseToggleButtons. Observer methods
//   called from receive threads must not wait for the window thread, which may be inside
//   Shutdown joining them.
// - ViewState belongs to the window thread; this class writes m_indexSelect, m_bWaitKey,
//   m_bMultiDvrView and m_nSelChannel as the procedures require.
// - The toggle flags m_bTalkOn / m_bListenOn are the window's microphone and speaker buttons;
//   connect and disconnect release them.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/profile_store.h"
#include "base/view_state.h"
#include "net/answer_store.h"
#include "net/command_receiver.h"
#include "net/dvr_slot.h"
#include "net/slot_media.h"
#include "net/transport.h"

namespace quenmar {

// The caption of most of the session's message boxes.
inline constexpr std::string_view kDvrCaption = "DRAVO NetWork Viewer";

enum class UserMessageIcon { kNone, kExclamation };

struct UserMessage {
    std::string text;
    std::string caption;  // empty: the application's title
    UserMessageIcon icon = UserMessageIcon::kNone;

    bool operator==(const UserMessage&) const = default;
};

// A button's press filter: a press less than the interval after the stored press time is
// ignored and moves the stored time to now; any other press goes ahead and leaves the stored
// time as it is. Several buttons share one filter. Safe from any thread.
class PressFilter {
  public:
    using TickClock = std::function<std::uint32_t()>;
    PressFilter(int intervalMs, TickClock clock);
    bool Accept();

  private:
    const std::uint32_t m_intervalMs;
    const TickClock m_clock;
    std::atomic<std::uint32_t> m_lastPress{0};
};

enum class ConnectStatus {
    kConnected,
    kIgnored,         // press filter
    kLogonCancelled,  // the log-on dialog did not close with OK
    kDvrMissing,      // tree entry: the alias is no longer registered
    kNoFreeSlot,
    kCmdTimeout,
    kLoginSendFailed,
    kLoginNoAnswer,
    kLoginRefused,
    kVideoTimeout,
    kCancelled,  // CancelConnect or Shutdown
    kShuttingDown,
};

struct ConnectOutcome {
    ConnectStatus status = ConnectStatus::kIgnored;
    int slot = -1;
    std::vector<UserMessage> messages;  // to show, in order

    bool connected() const { return status == ConnectStatus::kConnected; }
};

enum class DisconnectStatus { kDisconnected, kGroupDisconnected, kIgnored, kNotConnected, kBusy };

struct DisconnectOutcome {
    DisconnectStatus status = DisconnectStatus::kIgnored;
    std::optional<UserMessage> message;
};

// Window-side effects of the session procedures. Every default does nothing.
class SessionObserver {
  public:
    virtual ~SessionObserver() = default;
    // --- connect ---
    virtual void ShowProgress() {}  // "DVR Connecting.....Wait!"
    virtual void HideProgress() {}
    virtual void OnMicrophoneReleased() {}  // the talk-back toggle went up
    virtual void OnSpeakerReleased() {}     // the listen toggle went up
    virtual void StopFilePlay(int /*slot*/) {}
    // Tree entry in group mode, command connection timed out: clear the group's connected mark
    // of this DVR and re-lay the 16-pane group view.
    virtual void OnGroupConnectFailed(int /*slot*/) {}
    // The notice window: the button entry recreates it, the tree entry creates it if missing.
    virtual void EnsureNoticeWindow(bool /*recreate*/) {}
    virtual void AddNoticeLine(const std::string& /*text*/) {}
    virtual void HideCurrentPanes() {}
    // The previous current slot was not in live view.
    virtual void EnterLiveMode(int /*previousSlot*/) {}
    // The media connection is up: tree entry, slot button (showing `name`), group mark.
    virtual void OnSlotOnline(int /*slot*/, const std::string& /*name*/) {}
    // The slot is online: lay out its panes (four-pane page, or the group's 16 panes).
    virtual void LayOutPanes(int /*slot*/) {}
    // Audio, recording and PTZ controls back to idle.
    virtual void ResetControls() {}
    // --- slot selection ---
    virtual void OnSlotSelected(int /*slot*/) {}
    virtual void OnNoDvr() {}  // no slot in use: connection buttons, layout cleared
    // --- keep-alive ---
    virtual void OnConnectionIndicator(bool /*on*/) {}
    // --- disconnect ---
    // File play, audio-file thread, PTZ keys, AVI recording of the slot, the view's layout
    // state (pages, pane maps, selection).
    virtual void StopSlotLocalWork(int /*slot*/) {}
    virtual void OnGroupDisconnected() {}
    virtual void MarkTreeDisconnected(int /*slot*/) {}
    virtual void OnSlotsChanged() {}  // slot buttons, layouts and indicators
    // --- logout (stream receive thread, or the exit sequence) ---
    virtual void ReleaseToggleButtons(int /*slot*/) {}
};

// Waits and limits. The defaults are the protocol's; tests shorten them.
struct SessionOptions {
    NetTimings net;
    int cmdIdleMs = 2;
    int pressFilterMs = 1000;
    int aliveMissLimit = 10;  // disconnected on the tick after this many misses
    int exitLogoutPauseMs = 300;
    PressFilter::TickClock tickClock;  // empty: NetTickMs
};

// The tree entry's look-up of a registered alias (window thread, where the ProfileStore
// lives). Not found: the message to show.
struct TreeLookupResult {
    bool found = false;
    SelectedDvr dvr;
    std::string message;
};
TreeLookupResult LookUpTreeAlias(ProfileStore& store, const std::string& alias);

// The Connect button's log-on dialog: the entry to connect, or nothing when cancelled.
using LogonPrompt = std::function<std::optional<SelectedDvr>()>;

class DvrSessions {
  public:
    // Starts the five command and five stream receive threads (the latter running `media`).
    // The media and view must outlive this object; observer and listener may be null.
    DvrSessions(SlotMedia& media, ViewState& view, SessionOptions options = {},
                SessionObserver* observer = nullptr, CommandListener* listener = nullptr);
    // Runs Shutdown.
    ~DvrSessions();
    DvrSessions(const DvrSessions&) = delete;
    DvrSessions& operator=(const DvrSessions&) = delete;

    DvrSlot& Slot(int slot) { return *m_slots.at(static_cast<std::size_t>(slot)); }
    const DvrSlot& Slot(int slot) const { return *m_slots.at(static_cast<std::size_t>(slot)); }
    AnswerStore& Answers() { return m_answers; }
    ViewState& View() { return m_view; }
    PressFilter& ButtonFilter() { return m_buttonFilter; }

    // --- slots ---
    // First slot that is not in use and has no logout pending, or -1.
    int FindFreeSlot() const;
    // First slot in use, or -1.
    int FindUsedSlot() const;
    void ClaimSlot(int slot, const std::string& name);
    void ReleaseSlot(int slot);
    // Makes the slot current and tells the window.
    void SelectSlot(int slot);
    int CurrentSlot() const { return m_view.m_indexSelect.load(); }

    // --- connect ---
    // Connect button: press filter, then the log-on dialog, then connect and login.
    ConnectOutcome OnBtnConnect(const LogonPrompt& logon);
    // The same with a log-on dialog that has already chosen `dvr`.
    ConnectOutcome OnBtnConnect(const SelectedDvr& dvr);
    // Channel tree: connects the DVR found by LookUpTreeAlias.
    ConnectOutcome SetTreeConnect(const TreeLookupResult& lookup);
    // Ends a connect in progress (any thread); it returns kCancelled with its slot freed.
    void CancelConnect();

    // --- online ---
    // The 1000 ms keep-alive timer's tick (window timer or a command-line loop). Does nothing
    // while the timer is stopped (see KeepAliveTimerRunning).
    void OnKeepAliveTick();
    bool KeepAliveTimerRunning() const { return m_bAliveTimer.load() != 0; }
    // Disconnect button (current slot).
    DisconnectOutcome OnBtnDisconnect();
    // Disconnects every online slot (leaving group mode, connecting a group).
    void DisconnectAll();
    // Disconnects one slot whose command stream can no longer be trusted (a write that left in
    // part), as the Disconnect button would without its press filter. Window thread. kBusy
    // while a connect or another disconnect runs: the slot's transfers were stopped by
    // StopSlotTransfers already, and its keep-alive check ends it.
    DisconnectOutcome DisconnectSlot(int slot);
    // Any thread: every transfer of the slot ends at once and its command connection is closed,
    // so nothing more reaches the DVR from it.
    void StopSlotTransfers(int slot);
    // Logout exchange and reset; run by the slot's stream receive thread, and at exit.
    void DvrLogout(int slot);

    // --- requests on the command connection ---
    int SendCommand(int slot, const PktHdr& pkt);
    // The live channel request (CONTROL_CMD) with bit c set for each channel c wanted.
    int RequestChannels(int slot, std::uint32_t mask);
    // To the current slot, only when it is online.
    int SendNotice(const std::string& text);
    int SendFindUser();

    // The last login's account and device words.
    std::uint32_t Account() const { return m_nAccount.load(); }
    std::uint32_t DeviceInfo() const { return m_nDeviceInfo.load(); }

    // The exit sequence: logs out every slot in use, sets every end flag, closes the sockets
    // and joins every thread. Ends within a few seconds even when a DVR has stopped answering.
    // Safe to call twice; nothing may be used afterwards but the destructor.
    void Shutdown();

    std::atomic<int> m_bTalkOn{0};
    std::atomic<int> m_bListenOn{0};

  private:
    struct ConnectParams {
        std::string host;
        std::uint16_t cmdPort = 0;
        std::uint16_t videoPort = 0;
        std::string id;
        std::string password;
        std::string name;       // the alias the slot is claimed with
        std::string treeAlias;  // shown in the messages that end in %s
    };

    ConnectOutcome RunConnect(const SelectedDvr& dvr, ConnectEntry entry);
    ConnectOutcome OnBtnConnect_video_socket(const ConnectParams& params);
    ConnectOutcome CancelledConnect(int slot);
    bool ConnectAborted(const DvrSlot& slot) const;
    // Reads one command packet while the connect owns the connection.
    bool ReceiveLoginPacket(DvrSlot& slot, PktHdr& pkt);
    DisconnectOutcome DisconnectCurrentLocked(bool applyPressFilter);
    void DisconnectSlotLocked(int slot);
    void SelectAnotherSlot();
    void FreeSlot(int slot);
    void ReleaseAudioToggles();
    void SleepMs(int ms) const;

    SlotMedia& m_media;
    ViewState& m_view;
    const SessionOptions m_options;
    SessionObserver* const m_observer;
    SessionObserver m_nullObserver;
    PressFilter m_buttonFilter;

    std::array<std::unique_ptr<DvrSlot>, kDvrSlots> m_slots;
    AnswerStore m_answers;

    std::atomic<std::uint32_t> m_nAccount{0};
    std::atomic<std::uint32_t> m_nDeviceInfo{0};
    std::atomic<int> m_bAliveTimer{0};  // the keep-alive timer is running
    std::atomic<int> m_connectingSlot{-1};
    std::atomic<int> m_bCancelConnect{0};
    std::atomic<int> m_bShuttingDown{0};
    std::atomic<int> m_bEndThread{0};  // the program-wide end flag of the stream threads

    std::mutex m_procMutex;  // connects, disconnects, ticks, exit
    bool m_joined = false;   // guarded by m_procMutex

    std::array<std::unique_ptr<CommandReceiver>, kDvrSlots> m_cmdReceivers;
    std::vector<std::thread> m_threads;
};

}  // namespace quenmar
