/*
 * Owns kDvrSlots DVR slots and drives connecting, keep-alive, disconnecting and logging out of
 * them. The constructor builds every slot and a CommandReceiver per slot, attaches the media side
 * with a logout callback, and starts a command thread and a media thread for each slot. A connect
 * runs under m_procMutex: RunConnect claims a free slot, opens the command socket, logs in and
 * reads the control state, and OnBtnConnect_video_socket opens the media socket, starts live video
 * and only then sets glBConnect. Disconnecting sets abort and request flags and releases the slot,
 * while DvrLogout sends the logout and clears the connection flags. Shutdown logs out every slot
 * in use, signals every thread, closes sockets and joins.
 */
#include "net/dvr_sessions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/log.h"

namespace quenmar {
namespace {

// Fills the single %s in format from arg; snprintf cuts the result to 511 characters.
std::string Format(const char* format, const std::string& arg) {
    char text[512];
    std::snprintf(text, sizeof text, format, arg.c_str());
    return text;
}

// Messages attributed to the DVR carry kDvrCaption and the exclamation icon; PlainMessage below
// has neither.
UserMessage DvrMessage(std::string text) {
    return {std::move(text), std::string(kDvrCaption), UserMessageIcon::kExclamation};
}

UserMessage PlainMessage(std::string text) {
    return {std::move(text), std::string(), UserMessageIcon::kNone};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// PressFilter

PressFilter::PressFilter(int intervalMs, TickClock clock)
    : m_intervalMs(static_cast<std::uint32_t>(intervalMs)),
      m_clock(clock ? std::move(clock) : TickClock(NetTickMs)) {}

// A call within m_intervalMs of the stored press time is rejected and becomes the new stored time.
// The unsigned subtraction stays right across tick wrap: last 0xFFFFFFF0 and now 0x10 differ by
// 0x20.
bool PressFilter::Accept() {
    const std::uint32_t now = m_clock();
    if (now - m_lastPress.load() < m_intervalMs) {
        m_lastPress.store(now);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Tree look-up

TreeLookupResult LookUpTreeAlias(ProfileStore& store, const std::string& alias) {
    // The alias is written into the store's selected entry first, because AcceptTreeLogon works on
    // that entry; result.dvr is filled only when the logon is accepted.
    store.selected().directTreeAlias = alias;
    const LogonResult r = store.AcceptTreeLogon();
    TreeLookupResult result;
    result.found = r.accepted;
    result.message = r.message;
    if (r.accepted) result.dvr = store.selected();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Construction, threads, exit

DvrSessions::DvrSessions(SlotMedia& media, ViewState& view, SessionOptions options,
                         SessionObserver* observer, CommandListener* listener)
    : m_media(media),
      m_view(view),
      m_options(std::move(options)),
      m_observer(observer != nullptr ? observer : &m_nullObserver),
      m_buttonFilter(m_options.pressFilterMs, m_options.tickClock) {
    // Every slot exists before any receiver is built, since each receiver takes pointers to all of
    // them.
    std::array<DvrSlot*, kDvrSlots> all{};
    for (int i = 0; i < kDvrSlots; ++i) {
        m_slots[i] = std::make_unique<DvrSlot>(i, m_options.net);
        all[i] = m_slots[i].get();
    }
    for (int i = 0; i < kDvrSlots; ++i) {
        m_cmdReceivers[i] = std::make_unique<CommandReceiver>(*m_slots[i], all, m_view, m_answers,
                                                              listener, m_options.cmdIdleMs);
    }
    // Attached before any thread starts, so media threads find the slots, the logout callback and
    // the end flag already in place.
    m_media.Attach({all, [this](int s) { DvrLogout(s); }, &m_bEndThread});
    m_threads.reserve(2 * kDvrSlots);
    for (int i = 0; i < kDvrSlots; ++i) {
        // Stored as command thread then media thread for each slot; Shutdown joins all of them.
        m_threads.emplace_back(THFN_NetCmdRcv, m_cmdReceivers[i].get());
        m_threads.emplace_back([this, i] { m_media.RunSlot(i); });
    }
}

// Safe to reach after an explicit Shutdown, which m_joined turns into a no-op.
DvrSessions::~DvrSessions() {
    Shutdown();
}

void DvrSessions::SleepMs(int ms) const {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DvrSessions::Shutdown() {
    m_bShuttingDown.store(1);
    // Set before m_procMutex is taken: a connect holding the lock sees ConnectAborted, and its
    // blocked transfer ends on the abort flag, so it returns instead of keeping Shutdown waiting.
    CancelConnect();
    std::lock_guard lock(m_procMutex);
    // A second call, such as the destructor after an explicit Shutdown, ends here.
    if (m_joined) return;
    m_bAliveTimer.store(0);

    // Log out every slot in use. The abort flag first, so that every transfer still waiting
    // on a DVR that no longer answers ends at once.
    for (int i = 0; i < kDvrSlots; ++i) {
        DvrSlot& s = *m_slots[i];
        if (s.m_bDvrUse.load() == 0 && s.glBConnect.load() == 0) continue;
        s.sockets.m_bNetAbort.store(1);
        DvrLogout(i);
        SleepMs(m_options.exitLogoutPauseMs);
    }

    WriteLog("Exit m_bEndThread!");
    // Every end and abort flag is set before any socket closes, so a thread woken by the close
    // already sees it must stop.
    m_bEndThread.store(1);
    for (auto& s : m_slots) {
        s->sockets.m_bNetAbort.store(1);
        s->m_bEndCmdThread.store(1);
        s->m_bEndThread.store(1);
    }
    WriteLog("Exit Socket Close Start");
    for (auto& s : m_slots)
        CloseSlotSockets(s->sockets);
    WriteLog("Exit Socket Close End");

    // Threads still running are joined here; this waits for each receive and media loop to notice
    // its end flag.
    for (std::thread& t : m_threads) {
        if (t.joinable()) t.join();
    }
    m_joined = true;
}

// ---------------------------------------------------------------------------------------------
// Slots

int DvrSessions::FindFreeSlot() const {
    // The lowest free index wins; -1 means every slot is busy.
    for (int i = 0; i < kDvrSlots; ++i) {
        const DvrSlot& s = *m_slots[i];
        // A slot whose logout is still pending is not free yet: its stream thread is about to
        // use its connection.
        if (s.m_bDvrUse.load() == 0 && s.glBReqDisconnect.load() == 0 && s.glBConnect.load() == 0) {
            return i;
        }
    }
    return -1;
}

int DvrSessions::FindUsedSlot() const {
    for (int i = 0; i < kDvrSlots; ++i) {
        if (m_slots[i]->m_bDvrUse.load() != 0) return i;
    }
    return -1;
}

void DvrSessions::ClaimSlot(int slot, const std::string& name) {
    DvrSlot& s = Slot(slot);
    s.m_bDvrUse.store(1);
    s.SetDvrName(name);
}

void DvrSessions::ReleaseSlot(int slot) {
    DvrSlot& s = Slot(slot);
    s.m_bDvrUse.store(0);
    s.SetDvrName(std::string());
}

void DvrSessions::SelectSlot(int slot) {
    if (slot < 0 || slot >= kDvrSlots) return;
    m_view.m_indexSelect.store(slot);
    m_observer->OnSlotSelected(slot);
}

// Picks the lowest slot still in use. With none, the observer is told there is no DVR and
// m_indexSelect keeps its old value.
void DvrSessions::SelectAnotherSlot() {
    const int next = FindUsedSlot();
    if (next < 0) {
        WriteLog("DisConnect Dvr");
        m_observer->OnNoDvr();
        return;
    }
    WriteLog("DisConnect Dvr %d", next);
    SelectSlot(next);
}

void DvrSessions::FreeSlot(int slot) {
    CloseSlotSockets(Slot(slot).sockets);
    ReleaseSlot(slot);
}

// exchange both clears each toggle and reports whether it was on, so each stop is sent to the
// current slot once, even when this is called twice in a row.
void DvrSessions::ReleaseAudioToggles() {
    const int current = CurrentSlot();
    // The window stops the microphone and empties the talk queue first, so that no talk data
    // follows the stop.
    if (m_bTalkOn.exchange(0) != 0) {
        m_observer->OnMicrophoneReleased();
        SendCommand(current, MakeRepeatPacket(TALK_REQ_STOP));
    }
    if (m_bListenOn.exchange(0) != 0) {
        SendCommand(current, MakeRepeatPacket(AUDIO_REQ_STOP));
        m_observer->OnSpeakerReleased();
    }
}

// ---------------------------------------------------------------------------------------------
// Requests

int DvrSessions::SendCommand(int slot, const PktHdr& pkt) {
    // Returns 0 for an index outside the slots, otherwise the result of the send.
    if (slot < 0 || slot >= kDvrSlots) return 0;
    return NetSendData_CMD(Slot(slot).sockets, pkt.data(), kPktHdrSize);
}

int DvrSessions::RequestChannels(int slot, std::uint32_t mask) {
    return SendCommand(slot, MakeChannelRequest(mask));
}

// Sent only to the current slot and only while it is connected; 0 otherwise.
int DvrSessions::SendNotice(const std::string& text) {
    const int current = CurrentSlot();
    if (current < 0 || current >= kDvrSlots || Slot(current).glBConnect.load() == 0) return 0;
    return SendCommand(current, MakeNoticePacket(text));
}

int DvrSessions::SendFindUser() {
    const int current = CurrentSlot();
    if (current < 0 || current >= kDvrSlots || Slot(current).glBConnect.load() == 0) return 0;
    return SendCommand(current, MakePacket(FIND_USER_REQ));
}

// ---------------------------------------------------------------------------------------------
// Connect

ConnectOutcome DvrSessions::OnBtnConnect(const LogonPrompt& logon) {
    if (m_bShuttingDown.load() != 0) return {ConnectStatus::kShuttingDown, -1, {}};
    // Filtered before the logon prompt, so a repeated press never opens a second prompt.
    if (!m_buttonFilter.Accept()) return {ConnectStatus::kIgnored, -1, {}};
    const std::optional<SelectedDvr> dvr = logon ? logon() : std::nullopt;
    if (!dvr) return {ConnectStatus::kLogonCancelled, -1, {}};
    std::lock_guard lock(m_procMutex);
    // Checked again under the lock, as the prompt ran unlocked and shutdown may have begun
    // meanwhile.
    if (m_bShuttingDown.load() != 0) return {ConnectStatus::kShuttingDown, -1, {}};
    return RunConnect(*dvr, ConnectEntry::kButton);
}

ConnectOutcome DvrSessions::OnBtnConnect(const SelectedDvr& dvr) {
    // Wraps the known DVR as a prompt that returns it, so this entry gets the same filter and
    // shutdown checks.
    return OnBtnConnect([&dvr]() -> std::optional<SelectedDvr> { return dvr; });
}

ConnectOutcome DvrSessions::SetTreeConnect(const TreeLookupResult& lookup) {
    if (m_bShuttingDown.load() != 0) return {ConnectStatus::kShuttingDown, -1, {}};
    if (!lookup.found) return {ConnectStatus::kDvrMissing, -1, {PlainMessage(lookup.message)}};
    std::lock_guard lock(m_procMutex);
    if (m_bShuttingDown.load() != 0) return {ConnectStatus::kShuttingDown, -1, {}};
    const int current = CurrentSlot();
    // File playback on the current slot stops before the connect changes the selection.
    if (current >= 0 && current < kDvrSlots && Slot(current).ViewMode.load() == kViewFilePlay) {
        m_observer->StopFilePlay(current);
    }
    WriteLog("====  SetTreeConnect(%d)  =====", current);
    WriteLog("theApp.m_strHostname = %s", lookup.dvr.entry.ip.c_str());
    return RunConnect(lookup.dvr, ConnectEntry::kTree);
}

void DvrSessions::CancelConnect() {
    // Setting the connecting slot's abort flag makes a blocked connect or read inside RunConnect
    // return; m_connectingSlot is -1 when no connect runs.
    m_bCancelConnect.store(1);
    const int slot = m_connectingSlot.load();
    if (slot >= 0 && slot < kDvrSlots) Slot(slot).sockets.m_bNetAbort.store(1);
}

bool DvrSessions::ConnectAborted(const DvrSlot& slot) const {
    return slot.sockets.m_bNetAbort.load() != 0 || m_bCancelConnect.load() != 0 ||
           m_bShuttingDown.load() != 0;
}

// Frees the slot, and picks another slot only when the cancelled one was the current selection.
ConnectOutcome DvrSessions::CancelledConnect(int slot) {
    FreeSlot(slot);
    m_connectingSlot.store(-1);
    if (CurrentSlot() == slot) SelectAnotherSlot();
    return {ConnectStatus::kCancelled, slot, {}};
}

bool DvrSessions::ReceiveLoginPacket(DvrSlot& slot, PktHdr& pkt) {
    std::array<std::uint8_t, kPktHdrSize> bytes{};
    // Holds the read gate just as the receive thread does, so only one reader takes packets from
    // the connection while logging in.
    ReadGateHold hold(slot.m_cmdReadGate);
    if (!NetRecvData_CMD(slot.sockets, bytes.data(), bytes.size())) return false;
    pkt = PacketFromBytes(bytes.data());
    return true;
}

ConnectOutcome DvrSessions::RunConnect(const SelectedDvr& dvr, ConnectEntry entry) {
    const bool button = entry == ConnectEntry::kButton;
    // Cleared first so a cancel left from an earlier connect does not abort this one.
    m_bCancelConnect.store(0);

    ReleaseAudioToggles();

    ConnectParams params;
    params.host = dvr.entry.ip;
    params.cmdPort = dvr.entry.cmdPort;
    params.videoPort = dvr.entry.videoPort;
    params.id = dvr.entry.id;
    params.password = dvr.entry.passwd;
    // An empty alias makes the IP address the slot's name.
    params.name = dvr.entry.alias.empty() ? dvr.entry.ip : dvr.entry.alias;
    params.treeAlias = dvr.directTreeAlias;

    const int slot = FindFreeSlot();
    if (!button) WriteLog("Next index %d ", slot);
    if (slot < 0) {
        return {ConnectStatus::kNoFreeSlot, -1, {DvrMessage("Maximum access to 5 DVRs ")}};
    }
    DvrSlot& s = Slot(slot);
    // Claimed before connecting so FindFreeSlot skips it during this connect; the abort flag and
    // miss counter left from the slot's last use are reset.
    ClaimSlot(slot, params.name);
    s.sockets.m_bNetAbort.store(0);
    s.m_nAliveMiss.store(0);
    m_connectingSlot.store(slot);
    if (button) WriteLog("current Index = [%d] %s ", slot, params.host.c_str());
    if (ConnectAborted(s)) return CancelledConnect(slot);

    // Command connection.
    m_observer->ShowProgress();
    const ConnectResult cmd =
        ConnectWithTimeout(s.sockets, SocketKind::kCommand, params.host, params.cmdPort, button);
    m_observer->HideProgress();
    if (cmd == ConnectResult::kAborted || ConnectAborted(s)) return CancelledConnect(slot);
    if (cmd != ConnectResult::kConnected) {
        // glBReqDisconnect stays set, so FindFreeSlot skips this slot until DvrLogout clears the
        // flag.
        s.glBReqDisconnect.store(1);
        ReleaseSlot(slot);
        s.glBConnect.store(0);
        CloseSlotSockets(s.sockets);
        m_connectingSlot.store(-1);
        SelectAnotherSlot();
        if (!button && m_view.m_bGroupView.load() != 0) m_observer->OnGroupConnectFailed(slot);
        UserMessage message =
            button ? PlainMessage("Cmd Connection timeout")
                   : PlainMessage(Format("Connection Timeout! %s", params.treeAlias));
        return {ConnectStatus::kCmdTimeout, slot, {std::move(message)}};
    }

    // Login.
    const PktHdr login = MakeLoginPacket(params.id, params.password);
    if (!NetSendData_CMD(s.sockets, login.data(), kPktHdrSize)) {
        WriteLog(button ? "Error Send CMD_REQ_LOGIN" : "Error Send CMD_REQ_LOGIN!");
        if (ConnectAborted(s)) return CancelledConnect(slot);
        // Freed at once: a slot that can neither log in nor be disconnected helps nobody.
        FreeSlot(slot);
        m_connectingSlot.store(-1);
        return {ConnectStatus::kLoginSendFailed, slot, {}};
    }
    PktHdr answer;
    if (!ReceiveLoginPacket(s, answer)) {
        if (ConnectAborted(s)) return CancelledConnect(slot);
        WriteLog("Error Rcv CMD_ACK_LOGIN!");
        FreeSlot(slot);
        m_connectingSlot.store(-1);
        return {ConnectStatus::kLoginNoAnswer,
                slot,
                {DvrMessage(Format("Error Rcv CMD_ACK_LOGIN ! %s", params.treeAlias))}};
    }

    const LoginAnswer a = ParseLoginAnswer(answer);
    // A packet that is not a login answer is neither refused nor applied; the connect goes on to
    // read the control state.
    if (a.isLoginAnswer && !a.accepted) {
        UserMessage message = button ? DvrMessage("Login failed. Please check ID, or password.")
                                     : PlainMessage("Login Fail! Cheeck ID or PASSWD!");
        WriteLog("Error LOGIN_FAIL ");
        FreeSlot(slot);
        m_connectingSlot.store(-1);
        SelectAnotherSlot();
        return {ConnectStatus::kLoginRefused, slot, {std::move(message)}};
    }
    if (a.isLoginAnswer) {
        // Nothing an earlier DVR on this slot answered may fill this one's setup pages.
        m_answers.ClearSlotSetup(slot);
        // Both entries read the account word at 32 and the device word at 36, where the login
        // answer carries them.
        s.m_nMaxChannel.store(static_cast<int>(std::min<std::uint32_t>(a.channels, 16)));
        m_nAccount.store(a.account);
        m_nDeviceInfo.store(a.device);
        ApplyChannelProfile(a.channels, s);
        const AccountRights rights = DecodeAccountWord(a.account);
        s.SetRights(rights);
        const DeviceBits device = DecodeDeviceWord(a.device);
        s.SetDeviceBits(device);
        if (button) {
            WriteLog("[%d] LOGIN ORG  %x  Account %d %d %d %d %d : !!! ", slot, a.account,
                     rights.level, rights.RemoteControl, rights.PlayBack, rights.Backup,
                     rights.fourthRight);
        } else {
            WriteLog("Login CMD OK! Max= %d %d", static_cast<int>(a.channels),
                     static_cast<int>(a.device));
            WriteLog("[%d] TREE LOGIN Account  %x  Account %d %d %d %d %d : !!! ", slot, a.account,
                     rights.level, rights.RemoteControl, rights.PlayBack, rights.Backup,
                     rights.fourthRight);
            WriteLog(
                "[%d] TREE LOGIN DeviceInfo  %x  DeviceInfo sys_s1=%d chip_flag=%d "
                "Ntpal=%d : !!!",
                slot, a.device, device.sys_s1, device.chip_flag, device.Ntpal);
        }
        // The notice window is made ready before any level notice is added to it.
        m_observer->EnsureNoticeWindow(button);
        if (const auto text = LevelNoticeText(rights.level, entry)) {
            m_observer->AddNoticeLine(std::string(*text));
        }
    }

    // The DVR's CONTROL_CMD state follows the login answer; its absence is not reported.
    PktHdr state;
    // The button entry keeps only a state whose word at byte 12 is 1; the tree entry keeps
    // whatever packet arrived.
    if (ReceiveLoginPacket(s, state) && (!button || GetU32(state, 12) == 1)) {
        s.StoreControlWords(state);
    }
    if (ConnectAborted(s)) return CancelledConnect(slot);

    m_view.m_bWaitKey.store(1);

    const int previous = CurrentSlot();
    // With no valid current slot the earlier mode counts as live, so EnterLiveMode is not called.
    const int previousMode = previous >= 0 && previous < kDvrSlots ? Slot(previous).ViewMode.load()
                                                                   : static_cast<int>(kViewLive);
    if (button || m_view.m_bGroupView.load() == 0) m_observer->HideCurrentPanes();
    // Set before the media connect, because OnBtnConnect_video_socket takes its slot from
    // CurrentSlot.
    m_view.m_indexSelect.store(slot);
    if (previousMode != kViewLive) m_observer->EnterLiveMode(previous);

    return OnBtnConnect_video_socket(params);
}

ConnectOutcome DvrSessions::OnBtnConnect_video_socket(const ConnectParams& params) {
    WriteLog("Call! OnBtnConnect_video_socket");
    const int slot = CurrentSlot();
    WriteLog("m_indexSelect %d", slot);
    DvrSlot& s = Slot(slot);

    const ConnectResult media =
        ConnectWithTimeout(s.sockets, SocketKind::kMedia, params.host, params.videoPort);
    if (media == ConnectResult::kAborted || ConnectAborted(s)) return CancelledConnect(slot);
    if (media != ConnectResult::kConnected) {
        ConnectOutcome out{ConnectStatus::kVideoTimeout, slot, {}};
        // The disconnect refuses (the slot is not online yet) and says so.
        const DisconnectOutcome d = DisconnectCurrentLocked(true);
        if (d.message) out.messages.push_back(*d.message);
        out.messages.push_back(DvrMessage("Video connection timeout occurred "));
        // Freed, so the operator is not left with a slot that can neither connect nor
        // disconnect.
        FreeSlot(slot);
        m_connectingSlot.store(-1);
        SelectAnotherSlot();
        return out;
    }

    // Stamped on the steady clock just before LIVE_REQ_START is sent.
    s.liveRequestSentNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count(),
                              std::memory_order_relaxed);
    SendCommand(slot, MakeRepeatPacket(LIVE_REQ_START));
    s.ViewMode.store(kViewLive);
    m_observer->OnSlotOnline(slot, s.DvrName());
    // Set after the live request and OnSlotOnline; from here the receive thread reads this
    // connection and the keep-alive tick counts this slot.
    s.glBConnect.store(1);
    m_observer->LayOutPanes(slot);
    m_observer->ResetControls();
    WriteLog("Video Soket Connect Success!");
    // Restarts the keep-alive tick, which stops itself once no slot is selected and connected.
    m_bAliveTimer.store(1);
    m_connectingSlot.store(-1);
    return {ConnectStatus::kConnected, slot, {}};
}

// ---------------------------------------------------------------------------------------------
// Keep-alive, disconnect, logout

void DvrSessions::OnKeepAliveTick() {
    // try_to_lock makes a tick that meets a running connect, disconnect or shutdown skip instead
    // of blocking.
    std::unique_lock lock(m_procMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (m_bAliveTimer.exchange(0) == 0) return;  // stopped; this tick stops it too

    const int current = CurrentSlot();
    if (current < 0 || current >= kDvrSlots || Slot(current).glBConnect.load() == 0) {
        // Stays stopped until the next media connection.
        m_observer->OnConnectionIndicator(false);
        return;
    }
    DvrSlot& s = Slot(current);
    // This tick counts as a miss; the receive thread resets the counter when a keep-alive answer
    // arrives. With aliveMissLimit 3, the fourth tick in a row without an answer disconnects.
    const int misses = s.m_nAliveMiss.fetch_add(1) + 1;
    // With alive checking off the counter is held at 0, the timer restarts and no keep-alive goes
    // out this tick.
    if (s.m_bAliveCheck.load() == 0) {
        s.m_nAliveMiss.store(0);
        m_bAliveTimer.store(1);
        return;
    }
    if (misses > m_options.aliveMissLimit) {
        WriteLog("TM_CHECK_CONNECT01  time out");
        s.m_nAliveMiss.store(0);
        m_observer->OnConnectionIndicator(false);
        // Not an operator's press: the press filter must not swallow it.
        DisconnectCurrentLocked(false);
    } else {
        m_observer->OnConnectionIndicator(true);
    }
    m_bAliveTimer.store(1);
    // Sent to every connected slot, not just the current one.
    const PktHdr keepAlive = MakeRepeatPacket(LIVE_ACK_LOGOUT);
    for (int i = 0; i < kDvrSlots; ++i) {
        if (Slot(i).glBConnect.load() != 0) SendCommand(i, keepAlive);
    }
}

DisconnectOutcome DvrSessions::OnBtnDisconnect() {
    std::unique_lock lock(m_procMutex, std::try_to_lock);
    // A busy lock means a connect, tick or shutdown is running, so the press is answered kBusy
    // rather than waiting.
    if (!lock.owns_lock()) return {DisconnectStatus::kBusy, std::nullopt};
    return DisconnectCurrentLocked(true);
}

// Every caller holds m_procMutex. Refuses with "Not Connect!" when the current slot is not online.
DisconnectOutcome DvrSessions::DisconnectCurrentLocked(bool applyPressFilter) {
    if (applyPressFilter && !m_buttonFilter.Accept()) {
        return {DisconnectStatus::kIgnored, std::nullopt};
    }
    const int current = CurrentSlot();
    if (current < 0 || current >= kDvrSlots || Slot(current).glBConnect.load() == 0) {
        return {DisconnectStatus::kNotConnected, PlainMessage("Not Connect!")};
    }

    m_observer->StopSlotLocalWork(current);
    m_view.m_bMultiDvrView.store(0);
    m_view.m_nSelChannel.store(0);
    ReleaseAudioToggles();

    // In group view every slot both connected and in use is disconnected, not only the current
    // one.
    if (m_view.m_bGroupView.load() != 0) {
        for (int i = 0; i < kDvrSlots; ++i) {
            if (Slot(i).glBConnect.load() != 0 && Slot(i).m_bDvrUse.load() != 0) {
                DisconnectSlotLocked(i);
            }
        }
        m_observer->OnGroupDisconnected();
        SelectAnotherSlot();
        m_observer->OnSlotsChanged();
        return {DisconnectStatus::kGroupDisconnected, std::nullopt};
    }

    DisconnectSlotLocked(current);
    SelectAnotherSlot();
    m_observer->OnSlotsChanged();
    return {DisconnectStatus::kDisconnected, std::nullopt};
}

DisconnectOutcome DvrSessions::DisconnectSlot(int slot) {
    // The index is checked before the lock, so a bad slot never waits for it.
    if (slot < 0 || slot >= kDvrSlots) return {DisconnectStatus::kNotConnected, std::nullopt};
    std::unique_lock lock(m_procMutex, std::try_to_lock);
    if (!lock.owns_lock()) return {DisconnectStatus::kBusy, std::nullopt};
    if (Slot(slot).glBConnect.load() == 0) return {DisconnectStatus::kNotConnected, std::nullopt};
    m_observer->StopSlotLocalWork(slot);
    // View state and audio toggles belong to the current slot, so they are reset only when that
    // slot is the one leaving.
    if (slot == CurrentSlot()) {
        m_view.m_bMultiDvrView.store(0);
        m_view.m_nSelChannel.store(0);
        ReleaseAudioToggles();
    }
    DisconnectSlotLocked(slot);
    SelectAnotherSlot();
    m_observer->OnSlotsChanged();
    return {DisconnectStatus::kDisconnected, std::nullopt};
}

void DvrSessions::StopSlotTransfers(int slot) {
    if (slot < 0 || slot >= kDvrSlots) return;
    // Takes no lock and leaves the slot's flags as they are.
    AbandonCommandStream(Slot(slot).sockets);
}

void DvrSessions::DisconnectSlotLocked(int slot) {
    DvrSlot& s = Slot(slot);
    // glBConnect stays set here; DvrLogout clears it together with glBReqDisconnect.
    s.sockets.m_bNetAbort.store(1);  // every transfer on the slot ends at once
    m_observer->MarkTreeDisconnected(slot);
    s.glBReqDisconnect.store(1);
    ReleaseSlot(slot);
}

void DvrSessions::DisconnectAll() {
    std::lock_guard lock(m_procMutex);
    bool any = false;
    for (int i = 0; i < kDvrSlots; ++i) {
        if (Slot(i).glBConnect.load() != 0 && Slot(i).m_bDvrUse.load() != 0) {
            DisconnectSlotLocked(i);
            any = true;
        }
    }
    // With nothing disconnected the selection and observer are left untouched.
    if (!any) return;
    SelectAnotherSlot();
    m_observer->OnSlotsChanged();
}

void DvrSessions::DvrLogout(int slot) {
    if (slot < 0 || slot >= kDvrSlots) return;
    DvrSlot& s = Slot(slot);
    // Two logouts of the same slot, such as from Shutdown and from the media side's callback, run
    // one after the other.
    std::lock_guard logoutLock(s.m_logoutMutex);
    // A slot that never came online (or was logged out already) has nothing to log out of.
    if (s.glBConnect.load() != 0) {
        // The read lock hands the connection over from the command receive thread before the
        // request goes out, so that thread cannot take the DVR's answer; glBConnect is cleared
        // under it, so it reads nothing more afterwards. (Its read in progress ends at once, as
        // the abort flag is set by now.)
        const ReadGateHold reader(s.m_cmdReadGate,
                                  std::chrono::milliseconds(m_options.net.transferLimitMs));
        const PktHdr logout = MakeLogoutPacket();
        NetSendData_CMD(s.sockets, logout.data(), kPktHdrSize);
        // If the gate was not taken within transferLimitMs the request is still sent but no
        // acknowledgement is read, as the receive thread may still hold the connection.
        if (reader.held()) {
            std::array<std::uint8_t, kPktHdrSize> ack{};
            NetRecvData_CMD(s.sockets, ack.data(), ack.size());
        }
        s.glBConnect.store(0);
    }
    s.glBConnect.store(0);
    s.glBReqDisconnect.store(0);
    // The media queues are emptied on every logout, whether or not the slot was online.
    m_media.ResetQueues();

    bool anyOnline = false;
    for (const auto& other : m_slots) {
        if (other->glBConnect.load() != 0 || other->m_bDvrUse.load() != 0) anyOnline = true;
    }
    // Limits return to defaults only once no slot is connected or in use.
    if (!anyOnline) {
        for (auto& other : m_slots)
            other->SetLimits(ChannelLimits{});
    }
    m_observer->ReleaseToggleButtons(slot);
}

}  // namespace quenmar
