#pragma once

// The display state the receive threads consult for every frame.
//
// ViewState: owned by the window thread, which is its only writer apart from m_indexSelect and
// m_bWaitKey (also written by the session code while it connects or disconnects) and
// talkPacketsSent (counted by the talk-back sender, taken by the statistics). The command and
// stream receive threads read it without locks: every field is an atomic, read one at a time.
// A group table row that changes while a frame is being placed may be seen half old, half new;
// the layout change that comes with it empties the queues anyway.

#include <array>
#include <atomic>
#include <cstdint>

namespace quenmar {

inline constexpr int kViewSlots = 5;
inline constexpr int kViewGroups = 3;
inline constexpr int kGroupPanes = 17;
inline constexpr int kStatusChannels = 17;
inline constexpr int kNoGroupEntry = -1;

struct ViewState {
    ViewState();
    ViewState(const ViewState&) = delete;
    ViewState& operator=(const ViewState&) = delete;

    std::atomic<int> m_indexSelect{0};  // the current DVR slot
    std::atomic<int> m_bGroupView{0};   // a group is shown (group mode)
    std::atomic<int> m_nCurGroup{0};    // 0..2
    // Per group, the pane contents: 16 * slot + channel, or kNoGroupEntry.
    std::array<std::array<std::atomic<int>, kGroupPanes>, kViewGroups> groupTable;
    // Per group: 1 when the group's captions are off.
    std::array<std::atomic<int>, kViewGroups> groupCaptionOff{};
    std::atomic<int> m_bMultiDvrView{0};
    // The selected pane's channel; 16 * slot + channel in the multi-DVR view.
    std::atomic<int> m_nSelChannel{0};
    // Per slot: the channel whose audio block is played, and the channel whose group length
    // gives the AVI frame rate.
    std::array<std::atomic<int>, kViewSlots> audioChannel{};
    std::array<std::atomic<int>, kViewSlots> selectedChannel{};
    std::atomic<int> m_bRecording{0};  // local recording on
    // Per slot: channels the DVR streams only because they are being recorded (no pane of the
    // view shows them); their frames are recorded but not decoded.
    std::array<std::atomic<std::uint16_t>, kViewSlots> recordOnlyMask{};
    std::atomic<int> m_bShowStats{0};  // the statistics line is wanted
    std::atomic<int> m_bWaitKey{0};    // decoders show nothing until the next key frame
    // Talk-back packets sent since the last statistics line.
    std::atomic<int> talkPacketsSent{0};

    // Sets a whole group row; entries outside 0..79 are stored as kNoGroupEntry.
    void SetGroupRow(int group, const std::array<int, kGroupPanes>& entries);
};

}  // namespace quenmar
