/*
 * Window-side recording commands: they read state from the host, check the connection and the
 * folder, hand the work to RecordCommands, and update the buttons through RefreshState. The two
 * recorders report to this object, which is their observer. Their callbacks arrive on receive
 * threads and are turned by Queue into work on this QObject's thread, except the sound tap calls,
 * which run at once on the calling thread. Every folder a recording starts in is written to the
 * folders file, and RecoverInterrupted reads that file back at start-up. Every command returns at
 * once until SetHost has been called.
 */
#include "record/recording_controls_qt.h"

#include <QMetaObject>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/data_root.h"
#include "base/log.h"
#include "net/dvr_slot.h"
#include "record/recording_folders.h"

namespace quenmar {

namespace {

constexpr char kPleaseConnect[] = "Please connect DVR.";

// The check ignores case: "clip.AVI" passes and "avi" (3 characters) fails.
bool EndsWithAvi(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".avi";
}

}  // namespace

// m_commands binds references to m_avi and m_raw, so those two must be declared, and thus built,
// before it.
RecordingControls::RecordingControls(ViewState& view, std::string foldersFile,
                                     AviRecorderOptions avi, RawRecorderOptions raw)
    : m_view(view),
      m_foldersFile(std::move(foldersFile)),
      m_avi(std::move(avi), this),
      m_raw(raw, this),
      m_commands(m_avi, m_raw, view) {}

// Stopping here finishes the files while the recorders are still alive.
RecordingControls::~RecordingControls() {
    StopAll();
}

void RecordingControls::OnSavingAvi() {
    if (m_host == nullptr) return;
    const int slot = m_host->CurrentSlot();
    // In raw mode both commands toggle raw recording of the current slot.
    if (m_host->RecordMode() == kRecModeRaw) return ToggleRaw(slot);
    // A slot in file-play view may record without a connection.
    if (!m_host->IsConnected(slot) && m_host->ViewModeOf(slot) != kViewFilePlay) {
        m_host->ShowMessage(kPleaseConnect);
        RefreshState();
        return;
    }
    const std::string folder = AviFolderOf(m_host->AviFolderSetting());
    // The folder is made only when no channel of the slot is recording.
    const bool starting = m_avi.ActiveMask(slot) == 0;
    if (starting && !MakeFolder(folder)) return RefreshState();
    const AllChannelOutcome out =
        m_commands.ToggleAllChannels(slot, m_host->ChannelCount(slot), folder, m_host->LocalNow());
    // The folder is remembered only when at least one channel accepted its start.
    if (!out.started.empty()) Remember(out.folder);
    // The channel request is sent again so that it includes the recorded channels.
    m_host->RequestChannels();
    RefreshState();
    if (out.openFolder) m_host->OpenFolder(out.folder);
}

void RecordingControls::OnRecordToggle() {
    if (m_host == nullptr) return;
    const int slot = m_host->CurrentSlot();
    if (m_host->RecordMode() == kRecModeRaw) return ToggleRaw(slot);
    const int channel = m_host->SelectedChannel(slot);
    AviFileReport finished;
    switch (m_commands.ToggleSingle(slot, channel, m_host->SingleLayout(), &finished)) {
        case SingleRecordStep::kNotSingleLayout:
            break;
        case SingleRecordStep::kStopped:
            m_host->RequestChannels();
            break;
        // The connection is checked only before a start, so a stop still works after a disconnect.
        case SingleRecordStep::kAskDestination: {
            if (!m_host->IsConnected(slot) && m_host->ViewModeOf(slot) != kViewFilePlay) {
                m_host->ShowMessage(kPleaseConnect);
                break;
            }
            std::optional<std::string> path =
                m_host->AskDestination(AviFolderOf(m_host->AviFolderSetting()));
            // A cancelled dialog or an empty name leaves everything as it was.
            if (!path || path->empty()) break;
            // "clip" becomes "clip.avi".
            if (!EndsWithAvi(*path)) *path += ".avi";
            if (m_commands.StartSingle(slot, channel, *path)) {
                // The chosen folder is remembered so that the next start-up can recover an
                // unfinished file there.
                Remember(FolderOfPath(*path));
                m_host->RequestChannels();
            }
            break;
        }
    }
    RefreshState();
}

void RecordingControls::ToggleRaw(int slot) {
    const std::string folder = RawFolderOf(m_host->RawFolderSetting());
    // The checks apply only when starting; a stop is never blocked.
    if (!m_raw.Active()) {
        if (!m_host->IsConnected(slot)) {
            m_host->ShowMessage(kPleaseConnect);
            return RefreshState();
        }
        if (!MakeFolder(folder)) return RefreshState();
    }
    m_commands.ToggleRaw(slot, folder);
    RefreshState();
}

bool RecordingControls::MakeFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error from create_directories is ignored; success is judged by whether the directory
    // exists afterwards, so an existing folder passes.
    if (std::filesystem::is_directory(folder, error)) return true;
    WriteLog("Recording folder cannot be made %s", folder.c_str());
    if (m_host) m_host->ShowMessage("The recording folder cannot be created:\n" + folder);
    return false;
}

void RecordingControls::Remember(const std::string& folder) {
    if (!m_foldersFile.empty()) RememberRecordingFolder(m_foldersFile, folder);
}

void RecordingControls::StopSlot(int slot) {
    m_avi.StopSlot(slot);
    if (m_raw.Active() && m_raw.Slot() == slot) m_commands.StopRaw();
    // StopSlot may run on any thread, so the button update is queued.
    Queue([this] { RefreshState(); });
}

void RecordingControls::StopAll() {
    m_avi.StopAll();
    if (m_raw.Active()) m_commands.StopRaw();
}

void RecordingControls::RefreshState() {
    if (m_host == nullptr) return;
    const int slot = m_host->CurrentSlot();
    // Raw recording counts only when it is bound to the current slot, and it lights both buttons.
    const bool raw = m_raw.Active() && m_raw.Slot() == slot;
    const int channel = m_host->SelectedChannel(slot);
    m_host->ShowRecordingState(raw || m_avi.ActiveMask(slot) != 0,
                               raw || m_avi.State(slot, channel) != kAviIdle);
}

// Caller folders come first, then the remembered ones, then the default; after a trailing '/' is
// added, "/a" and "/a/" are scanned once.
std::vector<RecoveredAvi> RecordingControls::RecoverInterrupted(std::vector<std::string> folders) {
    if (!m_foldersFile.empty()) {
        for (std::string& f : ReadRecordingFolders(m_foldersFile))
            folders.push_back(std::move(f));
    }
    folders.push_back(DataPath(data_file::kAviDir));
    std::vector<std::string> seen;
    std::vector<RecoveredAvi> recovered;
    for (std::string folder : folders) {
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
        seen.push_back(folder);
        for (RecoveredAvi& r : RecoverAviFolder(folder))
            recovered.push_back(std::move(r));
    }
    if (!recovered.empty() && m_host) {
        std::string text = "Recordings interrupted last time were finished:";
        for (const RecoveredAvi& r : recovered)
            text += "\n" + (r.path.empty() ? r.tempPath + " (could not be finished)" : r.path);
        m_host->ShowMessage(text);
    }
    return recovered;
}

void RecordingControls::Queue(std::function<void()> work) {
    // A queued invokeMethod runs the functor in this object's thread event loop, not on the
    // calling receive thread.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void RecordingControls::OnAviStarted(int slot, int channel, const std::string& path) {
    if (!m_soundTap.start) return;
    // NAME.avi records its sound into NAME.wav.
    std::string wav = path;
    const std::size_t dot = wav.rfind('.');
    const std::size_t slash = wav.rfind('/');
    // The extension is cut only when the dot follows the last '/': "/x/a.avi" gives "/x/a.wav",
    // and "/rec.d/clip" gives "/rec.d/clip.wav".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) wav.resize(dot);
    m_soundTap.start(slot, channel, wav + ".wav");
}

void RecordingControls::OnAviFinished(const AviFileReport& report) {
    // A split ends one file but not the recording, so the sound goes on.
    if (m_soundTap.stop && report.reason != AviEndReason::kSplit) {
        m_soundTap.stop(report.slot, report.channel);
    }
    Queue([this] {
        if (m_host) m_host->RequestChannels();
        RefreshState();
    });
}

void RecordingControls::OnAviFailed(int /*slot*/, int /*channel*/, const std::string& message) {
    Queue([this, message] {
        RefreshState();
        if (m_host) m_host->ShowMessage(message);
    });
}

void RecordingControls::OnRawRecordingFailed(const std::string& message) {
    Queue([this, message] {
        // On the window thread this closes the remaining files and clears the flag.
        m_commands.StopRaw();
        RefreshState();
        if (m_host) m_host->ShowMessage(message);
    });
}

void RecordingControls::OnRawChannelStopped(int channel, const std::string& why) {
    Queue([this, channel, why] {
        RefreshState();
        char head[16];
        // Channel 0 gives "CH01: ".
        std::snprintf(head, sizeof head, "CH%02d: ", channel + 1);
        if (m_host) m_host->ShowMessage(head + why);
    });
}

}  // namespace quenmar
