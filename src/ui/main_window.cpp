/*
 * Runs the main window. It owns the shared view and display state, the frame queues and decoders,
 * and the worker objects: sessions, streams, recording, audio, decode threads and a keep-alive
 * thread. It turns button and key commands into calls on them. The construction order matters. The
 * constructor only sets up press filters and stamps. Construct creates the decoders and starts
 * every thread. OnInitDialog builds the widgets. Shutdown stops everything in order before
 * destruction. Worker threads report through the observer methods, which only Post work to the GUI
 * thread. A connect runs on one worker at a time, guarded by connecting_, and ends in
 * FinishConnect.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "base/data_root.h"
#include "base/log.h"
#include "media/video_wall_widget.h"
#include "record/recording_folders.h"
#include "ui/channel_tree_widget.h"
#include "ui/command_panel_widget.h"
#include "ui/commands.h"
#include "ui/connecting_window.h"
#include "ui/dark_style_widget.h"
#include "ui/dvr_setup_dialog.h"
#include "ui/logon_dialog.h"
#include "ui/message_box_widget.h"
#include "ui/notice_window.h"
#include "ui/user_list_dialog.h"

namespace quenmar {
namespace {

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
constexpr int kBuffersPerQueue = kFrameQueueBuffersAtStartup;
constexpr char kNoConnection[] = "Please connect DVR.";
constexpr char kDisconnectFirst[] = "Please disconnect DVR to setup. ";
constexpr char kMaxDvrs[] = "Maximum access to 5 DVRs ";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Each filter and stamp gets its own copy of one clock: the options' clock when set, otherwise
// NetTickMs.
PressFilter::TickClock Tick(const MainDialogOptions& options) {
    if (options.tickClock) return options.tickClock;
    return [] { return NetTickMs(); };
}

}  // namespace

// Nothing here starts a thread or touches files. Construct has to run before OnInitDialog, which
// uses the objects StartThreads makes.
MainDialog::MainDialog(ProfileStore& store, MainDialogOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowMinimizeButtonHint),
      store_(store),
      options_(std::move(options)),
      exitFilter_(options_.exitPressFilterMs, Tick(options_)),
      groupFilter_(options_.groupPressFilterMs, Tick(options_)),
      usersFilter_(options_.usersPressFilterMs, Tick(options_)),
      lanSearchFilter_(options_.discoveryPressFilterMs, Tick(options_)),
      wanSearchFilter_(options_.discoveryPressFilterMs, Tick(options_)),
      stamp_([tick = Tick(options_)] { return static_cast<std::int64_t>(tick()); }),
      emapStamp_([tick = Tick(options_)] { return static_cast<std::int64_t>(tick()); }) {}

MainDialog::~MainDialog() {
    // Shutdown returns at once when it has already run. Calling it here covers a window that never
    // went through OnExit or closeEvent.
    Shutdown();
    // The panes and the wall refer to the pane images and the caption board, which are
    // members and go before the base class deletes its children: delete them first.
    delete wall_;
    wall_ = nullptr;
    // The window's destruction: panes go with the widgets; decoders and the settings here.
    decoders_.Destroy();
    // Settings are written only when Construct went all the way through, so a window that failed
    // to start leaves the stored settings untouched.
    if (constructed_) store_.WriteSettings(settings_);
}

// The log's paths are prepared before logging is pointed at the file. When the decoders cannot be
// created, false comes back before any thread starts. constructed_ then stays false, and Shutdown
// and the destructor skip the stop sequence and the settings write.
bool MainDialog::Construct() {
    EnsureFilePath(DataPath(data_file::kLogBak));
    EnsureFilePath(DataPath(data_file::kAviBak));
    SetLogFile(DataPath(data_file::kLog));
    if (!decoders_.Create(kDecoderCount)) return false;
    StartThreads();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    WriteLog(" ");
    WriteLog(" ");
    WriteLog(" =========   Start DRAVO Viewer  ========");
    constructed_ = true;
    return true;
}

// Objects are built in dependency order. The settings come first. Recording, audio, backup and AVI
// objects exist before MediaSinks points at them. Streams take the sinks, and sessions take the
// streams. The talk link sits on the sessions, and the caption drawer uses the streams' status.
// The queues are filled before the decode threads start. The keep-alive thread, which calls into
// the sessions, starts last.
void MainDialog::StartThreads() {
    // These named references pin down which of the window's interfaces each worker object
    // receives.
    SessionObserver* sessionObserver = this;
    CommandListener* listener = this;
    SlotStatusSource& slotStatus = *this;
    ChannelRequester& requester = *this;
    settings_ = store_.ReadSettings();
    recording_ = std::make_unique<RecordingControls>(view_, DataPath(kRecordingFoldersFile),
                                                     options_.avi, options_.raw);
    audioPlayer_ = std::make_unique<AudioPlayer>(view_);
    backupWriter_ = std::make_unique<BackupWriter>(BackupWriterOptions{options_.backupQuietMs, {}});
    aviConvert_ = std::make_unique<AviConvertThread>();
    MediaSinks sinks;
    sinks.backup = backupWriter_.get();
    sinks.observer = this;
    sinks.audio = audioPlayer_.get();
    sinks.avi = &recording_->Avi();
    sinks.localRecord = &recording_->Raw();
    streams_ = std::make_unique<StreamReceivers>(queues_, view_, sinks, options_.stream);
    sessions_ = std::make_unique<DvrSessions>(*streams_, view_, options_.sessions, sessionObserver,
                                              listener);
    talkLink_ = std::make_unique<SessionTalkLink>(*sessions_);
    talk_ = std::make_unique<TalkSender>(
        *talkLink_, [this] { return view_.m_indexSelect.load(); }, &view_.talkPacketsSent);
    audioFile_ = std::make_unique<AudioFilePlayer>(*audioPlayer_, view_, options_.audioFile);
    captionDrawer_ = std::make_unique<CaptionDrawer>(view_, streams_->Status(), display_,
                                                     slotStatus, captionBoard_);
    layouts_ = std::make_unique<DisplayLayouts>(view_, display_, panes_, queues_, requester,
                                                slotStatus, &captionBoard_);
    // Every one of the kFrameQueueSlots queues gets its buffers before any decode thread can read
    // from it.
    for (int j = 0; j < kFrameQueueSlots; ++j)
        queues_.Create(j, kBuffersPerQueue);
    DecodeContext context;
    context.queues = &queues_;
    context.decoders = &decoders_;
    context.view = &view_;
    context.display = &display_;
    context.panes = &panes_;
    context.slotStatus = this;
    context.captions = captionDrawer_.get();
    decodeThreads_ = std::make_unique<DecodeThreads>(context);
    decodeThreads_->Start();
    // The thread runs until Shutdown sets keepAliveStop_ and wakes it.
    keepAliveThread_ = std::thread([this] { KeepAliveLoop(); });
}

// Relies on StartThreads having run, because the audio player and the layouts are used here.
// Widgets are created bottom to top: the video wall, then the panel background over its right
// strip, then the labels. The 500 ms timer starts last, after everything it refreshes exists.
void MainDialog::OnInitDialog() {
    if (options_.suspendPowerSaving) powerSaving_.Suspend();
    audioPlayer_->SetNoiseSettings(store_.ReadNoiseSettings());
    EnsureFilePath(DataPath(data_file::kEmapFile));
    WriteLog("%s", DataPath(data_file::kEmapDir).c_str());

    setWindowTitle("Quenmar");
    setFixedSize(kWindowWidth, kWindowHeight);
    move(0, 0);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    wall_ = new VideoWall(panes_, captionBoard_, layouts_.get(), this);
    wall_->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    // The wall passes the panes' clicks to the layouts itself.

    panelBackground_ = new QWidget(this);
    // The panel strip runs from x 832 to the right edge: 1024 - 832 = 192 pixels wide.
    panelBackground_->setGeometry(832, 0, kWindowWidth - 832, kWindowHeight);
    panelBackground_->setStyleSheet(
        "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #141c2b, stop:1 #0b101a);"
        "border-left: 1px solid #26324a;");

    statsLabel_ = new QLabel(this);
    statsLabel_->setGeometry(30, kWindowHeight - 150, 320, 20);
    statsLabel_->setStyleSheet(
        "color: white; background: transparent; font: 9pt 'DejaVu Sans Mono';");
    // The label lets mouse events through, so clicks beneath it still reach the video wall.
    statsLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);

    watermark_ = new QLabel(this);
    watermark_->setGeometry(500, kWindowHeight - 150, 320, 22);
    watermark_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    watermark_->setStyleSheet(
        "color: rgba(255, 255, 255, 150); background: transparent; font: 700 10pt 'DejaVu Sans';");
    watermark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    watermark_->hide();

    commands_ = new CommandPanel(this);
    connect(commands_, &CommandPanel::commandTriggered, this, &MainDialog::RunCommand);
    CreateAudio();
    CreateModes();
    CreateRecording();
    CreateBackup();
    CreateFilePlay();
    CreatePtz();
    CreateEmap();

    // Groups are loaded before the tree is made, so RefreshTree has their labels.
    groups_.Load(DataPath(data_file::kGroupFile));

    tree_ = new ChannelTreePanel(this);
    tree_->setGeometry(CommandPanel::TreeGeometry());
    connect(tree_, &ChannelTreePanel::itemDoubleClicked, this, &MainDialog::OnTreeDoubleClick);
    RefreshTree();

    progress_ = new ConnectingWindow(this);

    layouts_->LayoutPanes(width(), height());
    UpdateSlotButtons();
    // An application-wide filter lets eventFilter see keys sent to any child of this window.
    qApp->installEventFilter(this);

    connect(&timer2029_, &QTimer::timeout, this, &MainDialog::OnTimer2029);
    timer2029_.start(500);
}

// ---------------------------------------------------------------------------------------
// Commands

void MainDialog::RunCommand(int control) {
    // Nothing runs after shutdown. Dispatch order decides which meaning a control id gets: DVR
    // selectors, splits, channels, E-map commands, then the fixed ids. An id none of these claim
    // goes to PTZ first, and to the mode commands when PTZ does not take it.
    if (shutDown_) return;
    if (const auto slot = SlotOfSelector(control)) return SelectDvr(*slot);
    if (const auto split = SplitOfControl(control)) return SetSplit(*split);
    if (const auto channel = ChannelOfControl(control)) return SelectChannel(*channel);
    if (RunEmapCommand(control)) return;
    switch (control) {
        case kCmdExit:
            OnExit();
            break;
        case kCmdWinMin:
            showMinimized();
            break;
        case kCmdMaxScreen:
        case kCmdFullScreen:
            SetFullScreen(true);
            break;
        case kCmdConnect:
            OnBtnConnect();
            break;
        case kCmdDisconnect:
            OnBtnDisconnect();
            break;
        case kCmdGroup1:
            SelectGroup(0);
            break;
        case kCmdGroup2:
            SelectGroup(1);
            break;
        case kCmdGroup3:
            SelectGroup(2);
            break;
        case kCmdOsd:
            ToggleCaptions();
            break;
        case kCmdWatermark:
            ToggleWatermark();
            break;
        case kCmdSetup:
            OpenSetup();
            break;
        case kCmdConnectedUsers:
            OpenConnectedUsers();
            break;
        case kCmdSavingAvi:
            recording_->OnSavingAvi();
            break;
        case kCmdRecord:
            recording_->OnRecordToggle();
            break;
        case kCmdSpeaker:
            audio_->OnButtonSpk();
            break;
        case kCmdMicrophone:
            audio_->OnButtonMic();
            break;
        case kCmdAudioSetup:
            OpenAudioSetup();
            break;
        case kCmdBackup:
            backup_->OnButtonBackup();
            break;
        case kCmdLocalFile:
            OnButtonFileOpen();
            break;
        case kCmdRemoteSetup:
            OnButtonRemoteControl();
            break;
        case kCmdLanSearch:
            OnButtonLanSearch();
            break;
        case kCmdWanSearch:
            OnButtonWanSearch();
            break;
        default:
            if (!ptz_->OnButton(control)) RunModeCommand(control);
            break;
    }
}

void MainDialog::OnBtnConnect() {
    // Ignored while a connect runs, and when the button filter refuses the press.
    if (connecting_) return;
    if (!sessions_->ButtonFilter().Accept()) return;
    LogonDialog logon(store_, this);
    if (logon.exec() != QDialog::Accepted) return;
    // The selection is copied before the worker starts, so the connect works on this snapshot, not
    // on the store.
    const SelectedDvr dvr = store_.selected();
    StartConnect([this, dvr] { return sessions_->OnBtnConnect(dvr); });
}

void MainDialog::ConnectAlias(const QString& alias) {
    OnTreeDoubleClick(alias);
}

// The tree-log-in flag is set only while the item is classified, and cleared at the end whatever
// the branch. The alias lookup happens here on the GUI thread; only the connect itself goes to the
// worker.
void MainDialog::OnTreeDoubleClick(const QString& text) {
    if (connecting_) return;
    SelectedDvr& selected = store_.selected();
    selected.treeLogin = true;
    WriteLog("TREE Alias = %s", text.toStdString().c_str());
    const TreeAction action = ClassifyTreeItem(text.toStdString());
    switch (action.kind) {
        case TreeAction::kRootItem:
            ShowMessage(this, kMsgTreeRoot);
            break;
        case TreeAction::kGroupNotSet:
            ShowMessage(this, kMsgGroupNotSet);
            break;
        case TreeAction::kConnectGroup:
            ConnectGroup(action.group);
            break;
        case TreeAction::kConnectDvr: {
            // A negative result means every DVR slot is taken.
            if (sessions_->FindFreeSlot() < 0) {
                ShowMessage(this, kMaxDvrs, kNetworkViewerCaption, MessageIcon::kExclamation);
                break;
            }
            if (groupMode_) {
                WriteLog("Group_bControl!!");
                LeaveGroupMode();
            }
            selected.directTreeAlias = text.toStdString();
            const TreeLookupResult lookup = LookUpTreeAlias(store_, selected.directTreeAlias);
            StartConnect([this, lookup] { return sessions_->SetTreeConnect(lookup); });
            break;
        }
    }
    selected.treeLogin = false;
}

void MainDialog::OnBtnDisconnect() {
    if (connecting_) return;
    const DisconnectOutcome out = sessions_->OnBtnDisconnect();
    if (out.message) ShowUserMessage(*out.message);
    if (out.status == DisconnectStatus::kGroupDisconnected) LeaveGroupMode();
}

void MainDialog::SelectDvr(int slot) {
    // `previous` is read before SelectSlot changes the selection, so the mode controls learn both
    // the slot left and the slot entered. Audio stops before the switch, so it stops on the DVR
    // being left.
    if (!sessions_->ButtonFilter().Accept()) return;
    if (groupMode_ && view_.m_bGroupView.load()) view_.m_bGroupView.store(0);
    const int previous = view_.m_indexSelect.load();
    // Listening and talking belong to the DVR being left.
    audio_->StopAll();
    sessions_->SelectSlot(slot);
    modes_->OnSlotSwitched(previous, slot);
    layouts_->ShowSelectWindow(slot);
    DrawEmap();
    UpdateSlotButtons();
}

void MainDialog::SelectGroup(int group) {
    audio_->StopAll();
    // When this group is already connected, the view simply switches to it. Otherwise the group is
    // connected anew under its 1-based number.
    if (groupMode_ && groupSelect_ == group) {
        view_.m_bGroupView.store(1);
        view_.m_nCurGroup.store(group);
        layouts_->ShowSelectWindow(kFirstGroupView + group);
        DrawEmap();
        UpdateSlotButtons();
        return;
    }
    if (!groups_.IsSet(group)) {
        ShowMessage(this, kMsgGroupNotSet);
        return;
    }
    ConnectGroup(group + 1);
}

// Takes the 1-based group number: 1 gives g 0. Every DVR is disconnected before the group view is
// set up. The plan pairs each non-empty DVR name at position k (up to kDvrSlots) with its lookup,
// made here on the GUI thread, so the worker only connects.
void MainDialog::ConnectGroup(int groupNumber) {
    if (!groupFilter_.Accept()) return;
    const int g = groupNumber - 1;
    if (g < 0 || g >= kGroupsUsable || connecting_) return;
    sessions_->DisconnectAll();
    groupSelect_ = g;
    std::array<int, kGroupPanes> row{};
    for (int i = 0; i < kGroupPanes; ++i) {
        row[i] = groups_.Map(g)[i];
        WriteLog("m_idxDispChannel_Vertual[Group_select][i] = %d %d %d ", g, i, row[i]);
    }
    view_.SetGroupRow(g, row);
    view_.m_nCurGroup.store(g);
    view_.m_bGroupView.store(1);
    groupMode_ = true;
    const std::vector<std::string> dvrs = groups_.Dvrs(g);
    display_.groupDvrCount[g].store(static_cast<int>(dvrs.size()));
    tree_->SetConnectedGroup(Q(groups_.Label(g)));
    layouts_->ChangeDisplayMode(3);
    DrawEmap();
    // Group index 0 highlights Group1, 1 highlights Group2, and any other value highlights Group3.
    commands_->SetHighlighted(g == 0 ? kCmdGroup1 : g == 1 ? kCmdGroup2 : kCmdGroup3, true);

    std::vector<std::pair<int, TreeLookupResult>> plan;
    for (int k = 0; k < static_cast<int>(dvrs.size()) && k < kDvrSlots; ++k) {
        WriteLog("TREE theApp.m_sDirectTreeAlias = %s", dvrs[k].c_str());
        if (!dvrs[k].empty()) plan.emplace_back(k, LookUpTreeAlias(store_, dvrs[k]));
    }
    StartConnect([this, plan] {
        // The logouts of the disconnect run on the stream threads; wait until they are done
        // so that every DVR of the group gets the slot of its position.
        for (int i = 0; i < 600 && sessions_->FindUsedSlot() >= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Starts out as connected. Each failure overwrites the status, so the last failing DVR's
        // status wins. The slot reported is the last DVR's. Messages are collected in connect
        // order.
        ConnectOutcome all{ConnectStatus::kConnected, -1, {}};
        for (const auto& [k, lookup] : plan) {
            // The selected slot is set to the group position before each connect, so each DVR's
            // connect runs with its own position selected.
            view_.m_indexSelect.store(k);
            ConnectOutcome one = sessions_->SetTreeConnect(lookup);
            all.messages.insert(all.messages.end(), one.messages.begin(), one.messages.end());
            if (!one.connected()) all.status = one.status;
            all.slot = one.slot;
        }
        return all;
    });
}

// Only view state is cleared here: the group views' E-maps, the group flags, the tree's group mark
// and the group buttons' highlights. Sessions are not disconnected.
void MainDialog::LeaveGroupMode() {
    for (int g = 0; g < kViewGroups; ++g)
        ResetEmapView(kFirstGroupView + g);
    groupMode_ = false;
    view_.m_bGroupView.store(0);
    tree_->SetConnectedGroup({});
    for (int id : {kCmdGroup1, kCmdGroup2, kCmdGroup3})
        commands_->SetHighlighted(id, false);
}

void MainDialog::SetSplit(int mode) {
    // When LeaveEmapForSplit handles the mode, no further mode change happens here. The audio
    // channel is picked in either case.
    if (!LeaveEmapForSplit(mode)) layouts_->ChangeDisplayMode(mode);
    PickSplitAudioChannel(mode);
}

void MainDialog::SelectChannel(int channel) {
    const int slot = CurrentSlot(view_);
    // Channels past the DVR's count are ignored: an 8-channel DVR ignores channels 8..15. Without
    // sessions, ChannelCount reports 16.
    if (channel >= ChannelCount(slot)) return;
    layouts_->ShowSingleChannel(channel);
}

void MainDialog::SetFullScreen(bool on) {
    // The flag is stored before Relayout, which lays the panes out under it. The command panel,
    // its background and the tree hide in full screen.
    display_.m_bFullScreen.store(on ? 1 : 0);
    commands_->SetVisible(!on);
    panelBackground_->setVisible(!on);
    tree_->setVisible(!on);
    layouts_->Relayout();
    update();
}

void MainDialog::ToggleCaptions() {
    // `show` is true when captions are currently off. The button is highlighted while captions are
    // hidden. The board is cleared on hiding so old captions are not left on screen.
    const bool show = display_.m_bShowCaption.load() == 0;
    display_.m_bShowCaption.store(show ? 1 : 0);
    commands_->SetHighlighted(kCmdOsd, !show);
    if (!show) captionBoard_.Clear();
    layouts_->Relayout();
}

void MainDialog::ToggleWatermark() {
    watermarkOn_ = !watermarkOn_;
    commands_->SetHighlighted(kCmdWatermark, watermarkOn_);
    UpdateWatermark();
}

// The watermark marks every picture the window shows (and every grab of it) with the
// program's name and the PC's date and time, so a photo of the screen says when it was taken.
void MainDialog::UpdateWatermark() {
    if (!watermark_) return;
    watermark_->setVisible(watermarkOn_);
    if (watermarkOn_) {
        watermark_->setText("QUENMAR  " +
                            QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
    }
}

void MainDialog::OpenSetup() {
    // Setup opens only when no slot is in use.
    if (sessions_->FindUsedSlot() >= 0) {
        ShowMessage(this, kDisconnectFirst);
        return;
    }
    commands_->SetHighlighted(kCmdSetup, true);
    DvrSetupDialog dialog(store_, display_.m_nBrightness.load(), DataPath(data_file::kGroupFile),
                          this);
    connect(&dialog, &DvrSetupDialog::brightnessChanged, this,
            [this](int value) { display_.m_nBrightness.store(value); });
    connect(&dialog, &DvrSetupDialog::limit16Changed, this,
            [this](int item) { display_.decodeLimit16[CurrentSlot(view_)].store(item + 1); });
    connect(&dialog, &DvrSetupDialog::entryAdded, this,
            [this](const QString& alias) { tree_->AddRegistered(alias); });
    connect(&dialog, &DvrSetupDialog::entryRemoved, this,
            [this](const QString& alias) { tree_->RemoveRegistered(alias); });
    connect(&dialog, &DvrSetupDialog::groupsSaved, this, [this] {
        groups_.Load(DataPath(data_file::kGroupFile));
        RefreshTree();
    });
    dialog.SetRecordSettings(settings_.recMode, settings_.recSavePath);
    connect(&dialog, &DvrSetupDialog::recordSettingsSaved, this,
            [this](int mode, const QString& folder) {
                settings_.recMode = mode;
                settings_.recSavePath = folder.toStdString();
                // Kept at once, so that a crash does not lose the choice.
                store_.WriteSettings(settings_);
            });
    dialog.exec();
    commands_->SetHighlighted(kCmdSetup, false);
}

void MainDialog::OpenConnectedUsers() {
    // The press filter comes first, then the connection check. userList_ points at the dialog only
    // while it runs, so OnUserLine's lines reach it and late lines are dropped.
    if (!usersFilter_.Accept()) return;
    if (!IsConnected(CurrentSlot(view_))) {
        ShowMessage(this, kNoConnection);
        return;
    }
    UserListDialog dialog(this);
    userList_ = &dialog;
    connect(&dialog, &UserListDialog::findUsers, this, [this] { sessions_->SendFindUser(); });
    sessions_->SendFindUser();
    dialog.exec();
    userList_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Keyboard

bool MainDialog::HandleKey(int key) {
    // True means the key was consumed. Only kNone lets the key go on; every other action consumes
    // it, kPassRaw included.
    const KeyResult r = MapMainWindowKey(key);
    switch (r.action) {
        case KeyAction::kNone:
            return false;
        case KeyAction::kSwallow:
            return true;
        case KeyAction::kCommand:
            RunCommand(r.command);
            return true;
        case KeyAction::kLeaveFullScreen:
            if (display_.m_bFullScreen.load()) SetFullScreen(false);
            return true;
        case KeyAction::kPassRaw:
            return true;
    }
    return false;
}

namespace {
// Converts Qt keys to the program's key codes. Digits become '0'..'9'. Letters become 'A'..'Z'
// whatever the shift state, since Qt's letter keys are the upper-case codes. Any other key gives
// 0, which callers treat as unhandled.
int KeyCodeOf(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            return kKeyEscape;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kKeyEnter;
        case Qt::Key_PageUp:
            return kKeyPageUp;
        default:
            break;
    }
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) return '0' + (e->key() - Qt::Key_0);
    if (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z) return 'A' + (e->key() - Qt::Key_A);
    return 0;
}
}  // namespace

// A press whose widget belongs to another top-level window, such as an open dialog, has a
// different window() and passes through untouched.
bool MainDialog::eventFilter(QObject* watched, QEvent* event) {
    // Keys reach the window before any of its controls, as long as no other window (a dialog)
    // has them.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const int key = KeyCodeOf(static_cast<QKeyEvent*>(event));
        if (key != 0 && HandleKey(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
    // Covers key presses sent to the window itself, by the same path as the filter.
    const int key = KeyCodeOf(event);
    if (key != 0 && HandleKey(key)) return;
    QWidget::keyPressEvent(event);
}

void MainDialog::closeEvent(QCloseEvent* event) {
    // A close from the desktop (the window has no close box, but Alt+F4 and logging out still
    // ask) shuts down in order too, so that every thread is joined.
    Shutdown();
    event->accept();
}

// ---------------------------------------------------------------------------------------
// Connect on a worker

void MainDialog::StartConnect(std::function<ConnectOutcome()> work) {
    // exchange lets only one worker run at a time: a call while connecting_ is already set drops
    // its work. Any earlier thread has already finished, because FinishConnect clears the flag
    // only after joining it.
    if (connecting_.exchange(true)) return;
    if (connectThread_.joinable()) connectThread_.join();
    connectThread_ = std::thread([this, work = std::move(work)] {
        const ConnectOutcome outcome = work();
        Post([this, outcome] { FinishConnect(outcome); });
    });
}

void MainDialog::FinishConnect(const ConnectOutcome& outcome) {
    // The worker posted this as its last step, so the join only waits for the thread to exit.
    if (connectThread_.joinable()) connectThread_.join();
    connecting_ = false;
    progress_->hide();
    for (const UserMessage& m : outcome.messages)
        ShowUserMessage(m);
    UpdateSlotButtons();
    emit connectFinished(static_cast<int>(outcome.status), outcome.slot);
}

void MainDialog::ShowUserMessage(const UserMessage& message) {
    ShowMessage(this, Q(message.text), Q(message.caption),
                message.icon == UserMessageIcon::kExclamation ? MessageIcon::kExclamation
                                                              : MessageIcon::kNone);
}

// ---------------------------------------------------------------------------------------
// Observers: called on worker threads, they only queue.

void MainDialog::Post(std::function<void()> work) {
    // A queued invocation runs the lambda later on this object's thread, so worker threads never
    // touch widgets directly.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainDialog::ShowProgress() {
    Post([this] { progress_->ShowOver(this); });
}
void MainDialog::HideProgress() {
    Post([this] { progress_->hide(); });
}

void MainDialog::EnsureNoticeWindow(bool recreate) {
    Post([this, recreate] {
        // With `recreate` the old window is deleted later and a new one built. Otherwise the
        // existing one is only re-placed and shown.
        if (notice_ && recreate) {
            notice_->deleteLater();
            notice_ = nullptr;
        }
        if (!notice_) {
            notice_ = new NoticeWindow(this);
            connect(notice_, &NoticeWindow::sendNotice, this,
                    [this](const QString& text) { sessions_->SendNotice(text.toStdString()); });
        }
        notice_->PlaceBeside(this);
        notice_->show();
    });
}

void MainDialog::AddNoticeLine(const std::string& text) {
    Post([this, text] {
        if (notice_) notice_->AddNoticeLine(Q(text));
    });
}

void MainDialog::HideCurrentPanes() {
    Post([this] { layouts_->HideAllPanes(); });
}

void MainDialog::OnSlotOnline(int slot, const std::string& name) {
    Post([this, slot, name] {
        ApplyChannelProfileSettings(slot);
        WriteLog("theApp.m_strAlias = %s ", name.c_str());
        tree_->AddConnected(Q(name));
        UpdateSlotButtons();
    });
}

void MainDialog::ApplyChannelProfileSettings(int slot) {
    if (slot < 0 || slot >= kViewSlots) return;
    // Settings come from the store's currently selected entry and go to the slot given.
    const DvrEntry& e = store_.selected().entry;
    for (int c = 0; c < 16; ++c)
        display_.autoBright[slot][c].store(e.plov[c] ? 1 : 0);
    display_.brightLow[slot].store(e.fpsMin);
    display_.brightHigh[slot].store(e.fpsMax);
    // The list's item index is one below the rate it shows. The stored index comes from a file
    // anyone may have edited: the largest int stays as it is rather than overflow.
    const int limit16 = e.limite16 < std::numeric_limits<int>::max() ? e.limite16 + 1 : e.limite16;
    display_.decodeLimit16[slot].store(limit16);
    display_.m_nBrightness.store(e.brightness);
    WriteLog("16 MAX VALUE = %d", limit16);
}

void MainDialog::LayOutPanes(int slot) {
    // Outside group mode the layout goes through mode 0 to mode 1. Its four panes show the slot's
    // current page of four: page 2 maps panes to channels 8..11. In group mode the relayout to
    // mode 3 happens only after the group's last DVR, when slot equals the DVR count minus 1.
    Post([this, slot] {
        if (!groupMode_) {
            layouts_->ChangeDisplayMode(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int page = display_.pageOf4[slot].load();
            for (int i = 0; i < 4; ++i)
                display_.map4[i].store(4 * page + i);
            layouts_->ChangeDisplayMode(1);
        } else if (slot == display_.groupDvrCount[groupSelect_].load() - 1) {
            layouts_->ChangeDisplayMode(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            layouts_->ChangeDisplayMode(3);
        }
        const int split = options_.startSplit;
        // A configured start split replaces the layout just set, but only outside group mode.
        if (split >= 0 && !groupMode_) layouts_->ChangeDisplayMode(split);
        // A DVR that came online is the current view now: its video, not the last one's map.
        DrawEmap();
    });
}

void MainDialog::OnSlotSelected(int /*slot*/) {
    Post([this] {
        UpdateSlotButtons();
        // The newly current view shows its own page, or its video.
        DrawEmap();
    });
}

void MainDialog::OnNoDvr() {
    Post([this] {
        commands_->SetConnectionLamp(false);
        layouts_->ClearPanes();
        UpdateSlotButtons();
    });
}

void MainDialog::OnConnectionIndicator(bool on) {
    Post([this, on] { commands_->SetConnectionLamp(on); });
}

void MainDialog::StopSlotLocalWork(int slot) {
    // The disconnecting thread finishes the slot's recordings itself: nothing may be left to
    // a window that is about to go.
    if (recording_ && slot >= 0 && slot < kViewSlots) recording_->StopSlot(slot);
    // The DVR's cameras are no longer toured.
    if (ptz_) ptz_->StopSlot(slot);
    Post([this, slot] {
        if (slot < 0 || slot >= kViewSlots) return;
        display_.pageOf4[slot].store(0);
        display_.pageOf8[slot].store(0);
        display_.pageOf9[slot].store(0);
        display_.ResetPaneMaps();
        view_.m_nSelChannel.store(0);
        // A site plan is shown only while its DVR is connected.
        ResetEmapView(slot);
    });
}

void MainDialog::ResetControls() {
    Post([this] {
        if (ptz_) ptz_->ResetButtons();
    });
}

void MainDialog::ReleaseToggleButtons(int /*slot*/) {
    Post([this] {
        if (ptz_) ptz_->ResetButtons();
    });
}

void MainDialog::OnGroupDisconnected() {
    Post([this] { LeaveGroupMode(); });
}

void MainDialog::MarkTreeDisconnected(int slot) {
    // The name is read on the calling thread, before posting, while the slot still holds it.
    const std::string name = sessions_->Slot(slot).DvrName();
    Post([this, name] { tree_->RemoveConnected(Q(name)); });
}

void MainDialog::OnSlotsChanged() {
    Post([this] { UpdateSlotButtons(); });
}

void MainDialog::OnGroupConnectFailed(int slot) {
    (void)slot;
    Post([this] {
        layouts_->ChangeDisplayMode(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        layouts_->ChangeDisplayMode(3);
    });
}

void MainDialog::OnStatsLine(int slot, const std::string& text) {
    (void)slot;
    {
        std::lock_guard lock(statsMutex_);
        // Only the newest text is kept, under the mutex.
        statsText_ = text;
    }
    // At most one post is pending at a time. The post clears the flag before reading the text, so
    // a line arriving during it posts again. Three lines before the GUI runs give a single post
    // showing the third.
    if (!statsPending_.exchange(true)) {
        Post([this] {
            statsPending_ = false;
            if (statsLabel_) statsLabel_->setText(statsText());
        });
    }
}

QString MainDialog::statsText() const {
    std::lock_guard lock(statsMutex_);
    return Q(statsText_);
}

void MainDialog::DrawGroupCaption(int pane, int slot, int channel) {
    if (captionDrawer_) captionDrawer_->DrawGroupCaption(pane, slot, channel);
}

void MainDialog::OnUserLine(int slot, const std::string& line) {
    (void)slot;
    Post([this, line] {
        if (userList_) userList_->AddLine(Q(line));
    });
}

void MainDialog::OnNotice(int slot, const std::string& text, std::uint32_t kind,
                          std::uint32_t number) {
    // Kind 1 is shown in a box, kind 3 carries a number; every notice goes to the notice
    // window. A missing event recording pauses the slot that asked for it (its list wait was
    // already voided by the receive thread).
    const bool eventMissing = kind == 1 && text == "Cann't Find Event Play File";
    if (kind == 1) WriteLog("Notice Message = %s", text.c_str());
    // A kind-3 notice gets its number appended: text "Count" with number 5 gives "Count 5".
    const std::string line =
        kind == 3 ? text + " " + std::to_string(static_cast<int>(number)) : text;
    Post([this, slot, text, kind, line, eventMissing] {
        if (eventMissing) modes_->SetPause(slot);
        if (kind == 1) ShowNoticeBox(slot, text);
        // The notice window is made here on first use and never recreated, unlike
        // EnsureNoticeWindow.
        if (!notice_) {
            notice_ = new NoticeWindow(this);
            connect(notice_, &NoticeWindow::sendNotice, this,
                    [this](const QString& t) { sessions_->SendNotice(t.toStdString()); });
            notice_->PlaceBeside(this);
        }
        notice_->show();
        notice_->AddNoticeLine(Q(line));
    });
}

bool MainDialog::SendChannelMask(int slot, std::uint16_t mask) {
    // Channels being recorded keep streaming whatever the layout shows; those no pane shows
    // are only recorded, not decoded.
    if (recording_ && slot >= 0 && slot < kViewSlots) {
        // With channels 0x000F shown and 0x0030 recorded, the record-only mask is 0x0030 and
        // 0x003F is requested. True only when the request returns 1.
        const std::uint16_t recorded = recording_->LiveMask(slot);
        view_.recordOnlyMask[static_cast<std::size_t>(slot)].store(
            static_cast<std::uint16_t>(recorded & ~mask));
        mask = static_cast<std::uint16_t>(mask | recorded);
    }
    return sessions_ && sessions_->RequestChannels(slot, mask) == 1;
}

bool MainDialog::IsConnected(int slot) const {
    // Each slot query checks sessions_ and the slot range first. Out of range or without sessions,
    // it answers "not connected", the live view mode, or 16 channels.
    return sessions_ && slot >= 0 && slot < kDvrSlots &&
           sessions_->Slot(slot).glBConnect.load() != 0;
}

bool MainDialog::DisconnectRequested(int slot) const {
    return sessions_ && slot >= 0 && slot < kDvrSlots &&
           sessions_->Slot(slot).glBReqDisconnect.load() != 0;
}

int MainDialog::ViewModeOf(int slot) const {
    return (sessions_ && slot >= 0 && slot < kDvrSlots) ? sessions_->Slot(slot).ViewMode.load()
                                                        : kViewLive;
}

int MainDialog::ChannelCount(int slot) const {
    return (sessions_ && slot >= 0 && slot < kDvrSlots) ? sessions_->Slot(slot).m_nMaxChannel.load()
                                                        : 16;
}

// ---------------------------------------------------------------------------------------
// Timers, tree, buttons

void MainDialog::KeepAliveLoop() {
    // The lock is released around each tick, so Shutdown can set the stop flag while a tick runs.
    // The flag is checked after every wake, so Shutdown's notify ends the loop without waiting out
    // the period.
    std::unique_lock lock(keepAliveMutex_);
    while (!keepAliveStop_) {
        keepAliveWake_.wait_for(lock, std::chrono::milliseconds(options_.keepAlivePeriodMs));
        if (keepAliveStop_) break;
        lock.unlock();
        sessions_->OnKeepAliveTick();
        lock.lock();
    }
}

void MainDialog::OnTimer2029() {
    // Runs every 500 ms: the event lamp, the recording state, and the watermark's clock text.
    commands_->SetEventLamp(display_.eventIndicator.load() != 0);
    recording_->RefreshState();
    UpdateWatermark();
}

void MainDialog::RefreshTree() {
    QStringList registered;
    for (const DvrListItem& item : store_.ListEntries())
        registered << Q(item.name);
    tree_->SetRegistered(registered);
    QStringList labels;
    for (int g = 0; g < kGroupsUsable; ++g)
        labels << Q(groups_.Label(g));
    tree_->SetGroupLabels(labels);
}

void MainDialog::UpdateSlotButtons() {
    if (!commands_) return;
    const int current = CurrentSlot(view_);
    for (int s = 0; s < kDvrSlots; ++s) {
        QToolButton* b = commands_->Button(kCmdSelectDvr1 + s);
        if (!b) continue;
        // A button is enabled only for a slot in use. It is checked only for the current slot, and
        // only outside the group view. An unnamed slot's tooltip counts from 1: slot 0 gives
        // "Connect Dvr 1".
        const bool used = sessions_->Slot(s).m_bDvrUse.load() != 0;
        b->setEnabled(used);
        b->setCheckable(true);
        b->setChecked(used && s == current && !view_.m_bGroupView.load());
        const std::string name = sessions_->Slot(s).DvrName();
        b->setToolTip(name.empty() ? QString("Connect Dvr %1").arg(s + 1) : Q(name));
    }
}

// ---------------------------------------------------------------------------------------
// Exit

bool MainDialog::OnExit() {
    // Reports true once shutdown has run. A press refused by the exit filter gives false and
    // leaves everything running.
    if (shutDown_) return true;
    if (!exitFilter_.Accept()) return false;
    ExitNow();
    return true;
}

void MainDialog::ExitNow() {
    if (shutDown_) return;
    Shutdown();
    hide();
    emit exited();
}

// Runs once. A window that was never constructed only gets the flag. The order is: keep-alive
// thread joined, connect cancelled and its thread joined, dialogs closed, recordings and backup
// finished, audio stopped, sessions logged out and their threads joined, decode threads stopped,
// queues reset.
void MainDialog::Shutdown() {
    if (shutDown_ || !constructed_) {
        shutDown_ = true;
        return;
    }
    shutDown_ = true;
    powerSaving_.Restore();
    WriteLog("===== OnExit =====");
    timer2029_.stop();
    qApp->removeEventFilter(this);
    {
        std::lock_guard lock(keepAliveMutex_);
        keepAliveStop_ = true;
    }
    keepAliveWake_.notify_all();
    if (keepAliveThread_.joinable()) keepAliveThread_.join();
    sessions_->CancelConnect();
    if (connectThread_.joinable()) connectThread_.join();
    connecting_ = false;
    // An open remote setup sheet or DVR search dialog ends its exchanges and closes.
    CloseRemoteSetup();
    CloseDiscovery();
    if (captureDialog_) captureDialog_->reject();
    // Every recording is finished before anything else can hold the exit up.
    StopFilePlay();
    if (ptz_) ptz_->Shutdown();
    recording_->StopAll();
    StopBackup();
    // The DVR hears the end of listening and talking before the logout; the devices close.
    if (audio_) audio_->StopAll();
    audioFile_->Stop();
    // Talking may take up to the network transfer limit to drain before the sessions log out.
    talk_->WaitIdle(std::chrono::milliseconds(options_.sessions.net.transferLimitMs));
    audioPlayer_->StopAllSoundTaps();
    // Logs out every connected DVR, sets every end flag, closes the sockets, joins the
    // receive threads.
    sessions_->Shutdown();
    decodeThreads_->Stop();
    // The queues are emptied only after the decode threads stop, so no thread is still reading
    // them.
    queues_.ResetAll(ResetPolicy::Always);
    WriteLog("Exit dDecodeDispThread");
    WriteLog("========  End Normal Exit DRAVO Viewer =======");
    WriteLog("%s", "");
    WriteLog("%s", "");
}

}  // namespace quenmar
