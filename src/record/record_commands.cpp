/*
 * Maps the configured folder settings to recording folders, builds the all-channel AVI file names,
 * and turns the record commands into calls on the AVI and raw recorders. ToggleAllChannels walks
 * the channels of one slot, starting the idle ones and stopping the rest, and gathers what
 * happened for the caller. The single-channel toggle is split in two: ToggleSingle either stops
 * the channel or tells the caller to ask for a destination, and StartSingle then starts it. Raw
 * recording is tied to ViewState's m_bRecording flag, which is set only after a successful Start
 * and cleared before Stop.
 */
#include "record/record_commands.h"

#include <cstdio>

#include "base/data_root.h"
#include "base/log.h"

namespace quenmar {

namespace {

// An empty folder stays empty, so a name appended to it has no folder part.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string AviFolderOf(const std::string& configured) {
    // An empty or one-character setting falls back to the data root folder.
    if (configured.size() < 2) return DataPath(data_file::kAviDir);
    return WithSlash(LocalizeDataPath(configured));
}

std::string RawFolderOf(const std::string& configured) {
    if (configured.size() < 2) return DataPath(data_file::kRawRecordDir);
    return WithSlash(LocalizeDataPath(configured));
}

std::string AllChannelAviName(const std::string& folder, const std::tm& localTime, int channel) {
    char stamp[32];
    // strftime returns 0 when the stamp does not fit, and the buffer is then unspecified, so it is
    // blanked and the name becomes "mpeg4__CH_01.avi".
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &localTime) == 0) stamp[0] = '\0';
    char name[64];
    // Channels are shown 1-based: c = 0 gives "_CH_01.avi".
    std::snprintf(name, sizeof name, "mpeg4_%s_CH_%02d.avi", stamp, channel + 1);
    return WithSlash(folder) + name;
}

RecordCommands::RecordCommands(AviRecorder& avi, RawRecorder& raw, ViewState& view)
    : m_avi(avi), m_raw(raw), m_view(view) {}

AllChannelOutcome RecordCommands::ToggleAllChannels(int slot, int channelCount,
                                                    const std::string& folder, const std::tm& now) {
    AllChannelOutcome out;
    out.folder = WithSlash(folder);
    // An out-of-range slot gives an empty outcome, with openFolder false.
    if (slot < 0 || slot >= kViewSlots) return out;
    // A count of 0, a negative count or one above kRecordChannels falls back to kRecordChannels.
    const int channels =
        channelCount > 0 && channelCount <= kRecordChannels ? channelCount : kRecordChannels;
    for (int c = 0; c < channels; ++c) {
        // Each channel is decided on its own, so one call can start some channels and stop others.
        if (m_avi.State(slot, c) == kAviIdle) {
            const std::string name = AllChannelAviName(out.folder, now, c);
            WriteLog("AVI FILE NAME =  %s", name.c_str());
            if (m_avi.RequestStart(slot, c, name)) out.started.push_back(c);
        } else {
            WriteLog("End Avi [%d]  %s", slot, m_avi.Destination(slot, c).c_str());
            // A stopped channel is listed even when Stop returned no report.
            if (auto report = m_avi.Stop(slot, c)) out.files.push_back(std::move(*report));
            out.stopped.push_back(c);
        }
    }
    // Channels started in this same call keep the mask non-zero, so the folder opens only when
    // every channel of the slot ended up stopped.
    out.openFolder = !out.stopped.empty() && m_avi.ActiveMask(slot) == 0;
    return out;
}

SingleRecordStep RecordCommands::ToggleSingle(int slot, int channel, bool singleLayout,
                                              AviFileReport* finished) {
    if (!singleLayout) return SingleRecordStep::kNotSingleLayout;
    // Every state other than idle falls through to Stop.
    if (m_avi.State(slot, channel) == kAviIdle) return SingleRecordStep::kAskDestination;
    // A start still waiting for its key frame is cancelled the same way: a channel that never
    // sends one must not hold the button down for good.
    auto report = m_avi.Stop(slot, channel);
    if (report && finished) *finished = std::move(*report);
    return SingleRecordStep::kStopped;
}

bool RecordCommands::StartSingle(int slot, int channel, const std::string& destination) {
    return m_avi.RequestStart(slot, channel, destination);
}

bool RecordCommands::ToggleRaw(int slot, const std::string& folder,
                               std::vector<RawChannelReport>* reports) {
    // When recording is on it is stopped whatever `slot` is passed.
    if (m_raw.Active()) {
        std::vector<RawChannelReport> closed = StopRaw();
        if (reports) *reports = std::move(closed);
        return false;
    }
    if (!m_raw.Start(slot, folder)) return false;
    // Start failed above leaves the flag untouched.
    m_view.m_bRecording.store(1);
    return true;
}

std::vector<RawChannelReport> RecordCommands::StopRaw() {
    // Off first, so the receive threads stop handing frames before the files close.
    m_view.m_bRecording.store(0);
    return m_raw.Stop();
}

}  // namespace quenmar
