#pragma once

// What the record commands do, apart from any window: "Saving AVI" (key A) over all channels of
// the current DVR, the single-channel Record toggle of the one-pane layout, and, when the record
// mode is "RAW data && Header", switching raw recording of the current DVR on and off. The
// window shows the outcome (buttons, indicators, messages, the folder); dvrctl uses the same.
//
// Log lines: "AVI FILE NAME =  %s", "End Avi [%d]  %s".
//
// Threads: the window thread (or dvrctl's main thread). The recorders are thread-safe; stops
// finish their files before these calls return.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/profile_store.h"
#include "base/view_state.h"
#include "record/avi_recorder.h"
#include "record/raw_recorder.h"

namespace quenmar {

// The AVI folder: the configured path (a Windows data path mapped to the data root), or the
// data root's "Trevun_AVI/" when it is shorter than 2 characters. Ends with '/'.
std::string AviFolderOf(const std::string& configured);
// The raw recording folder: the configured one, or the data root's "RAW_REC/". Ends with '/'.
std::string RawFolderOf(const std::string& configured);

// folder + "mpeg4_%Y%m%d_%H%M%S_CH_%02d.avi" (channel + 1).
std::string AllChannelAviName(const std::string& folder, const std::tm& localTime, int channel);

struct AllChannelOutcome {
    std::vector<int> started;  // channels asked to start
    std::vector<int> stopped;  // channels stopped (their files are finished)
    std::vector<AviFileReport> files;
    // The last recording of the slot stopped: show the folder.
    bool openFolder = false;
    std::string folder;
};

enum class SingleRecordStep {
    kNotSingleLayout,  // only the button is reset
    kAskDestination,   // not recording: ask for a file name, then StartSingle
    kStopped,          // was recording (or waiting for its key frame): finished now
};

class RecordCommands {
  public:
    RecordCommands(AviRecorder& avi, RawRecorder& raw, ViewState& view);

    // "Saving AVI" over the channels 0..channelCount-1 of `slot`: each channel that is not
    // recording is asked to start into AllChannelAviName(folder, now, c); each that is, stops.
    AllChannelOutcome ToggleAllChannels(int slot, int channelCount, const std::string& folder,
                                        const std::tm& now);

    // The Record toggle for the selected channel.
    SingleRecordStep ToggleSingle(int slot, int channel, bool singleLayout,
                                  AviFileReport* finished = nullptr);
    // The destination the operator chose; false when the channel is not idle.
    bool StartSingle(int slot, int channel, const std::string& destination);

    // Raw recording of `slot` into `folder`: on when off, off when on. Returns true when it is
    // on afterwards. `reports` receives the closed channels when it went off.
    bool ToggleRaw(int slot, const std::string& folder,
                   std::vector<RawChannelReport>* reports = nullptr);
    // Stops raw recording (disconnect of its slot, exit).
    std::vector<RawChannelReport> StopRaw();

  private:
    AviRecorder& m_avi;
    RawRecorder& m_raw;
    ViewState& m_view;
};

}  // namespace quenmar
