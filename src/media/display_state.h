#pragma once

// Everything the decode threads read about what the window shows, besides ViewState: the
// split layout, pages and corner flag of each view, the pane-to-channel map of each layout,
// the per-group selection, the picture settings (brightness, automatic brightness, smoothing,
// the 16-pane decode limit), the caption switches and the pane area. Also the two interfaces
// through which the display reaches the DVR sessions.
//
// Views: 0..4 are the DVR slots (the normal view of the current DVR), 5..7 the three groups.
//
// Threads: the GUI thread writes every field (the layout code of DisplayLayouts and the
// window's commands); the decode threads read them per frame, and write only brightOffset
// (automatic brightness), m_bInterlaced, m_nPaintCount and the decode statistics (relaxed
// increments, read by anyone). Every field is an atomic read and written one at a time,
// without locks: a layout change may be seen half done by a frame in flight, which is why a
// layout change also empties the queues and clears the panes.

#include <array>
#include <atomic>
#include <cstdint>

#include "base/view_state.h"
#include "media/layout_geometry.h"

namespace quenmar {

inline constexpr int kViewCount = 8;
inline constexpr int kFirstGroupView = 5;
// Channel indexes of a decode thread's frames: camera channels 0..15, or panes 0..16 of a
// group view.
inline constexpr int kDisplayChannels = 17;
// Frames decoded per group of pictures for channels that are not selected, 16-pane layout.
inline constexpr int kDefaultDecodeLimit16 = 3;

// Sends the live channel request (CONTROL_CMD with a 16-bit channel mask) to a DVR.
// Implemented by the session manager; called on the GUI thread under the layout lock.
class ChannelRequester {
  public:
    virtual ~ChannelRequester() = default;
    // True when the request was sent.
    virtual bool SendChannelMask(int slot, std::uint16_t mask) = 0;
};

// What the display needs to know about each DVR slot's session. Implemented by the session
// manager over its per-slot atomics; called from the GUI thread and from decode threads.
class SlotStatusSource {
  public:
    virtual ~SlotStatusSource() = default;
    virtual bool IsConnected(int slot) const = 0;          // glBConnect
    virtual bool DisconnectRequested(int slot) const = 0;  // glBReqDisconnect
    virtual int ViewModeOf(int slot) const = 0;            // 0 live, 1 playback, 3 file play
    virtual int ChannelCount(int slot) const = 0;          // channels the DVR reported
};

struct DisplayState {
    DisplayState();
    DisplayState(const DisplayState&) = delete;
    DisplayState& operator=(const DisplayState&) = delete;

    // --- per view (0..7) ---
    std::array<std::atomic<int>, kViewCount> splitMode{};
    std::array<std::atomic<int>, kViewCount> prevSplitMode{};
    std::array<std::atomic<int>, kViewCount> pageOf4{};  // 0..3
    std::array<std::atomic<int>, kViewCount> pageOf8{};  // 0 or 1
    std::array<std::atomic<int>, kViewCount> pageOf9{};  // 0 or 1
    std::array<std::atomic<int>, kViewCount> cornerFlag{};

    // --- pane-to-channel maps, one per layout ---
    std::atomic<int> singleChannel{0};
    std::array<std::atomic<int>, 4> map4{};
    std::array<std::atomic<int>, 9> map9{};
    std::array<std::atomic<int>, 16> map16{};
    std::array<std::atomic<int>, 8> map8{};
    std::array<std::atomic<int>, kMaxPanesInLayout> map49{};
    // The channel pane `pane` of `layout` shows; -1 outside the layout.
    int MappedChannel(int layout, int pane) const;
    void SetMappedChannel(int layout, int pane, int channel);
    // Panes 16 s + c show channel c (s = 0..2); the large pane keeps its channel.
    void ResetMultiDvrMap();
    // Panes of the 4-, 9-, 16- and 8-pane layouts back to channels in order.
    void ResetPaneMaps();

    // --- groups (0..2): the pane selected, the number of DVRs (they use slots 0 .. n - 1),
    // and the audio and selected channel of the group views (those of the slots are in
    // ViewState) ---
    std::array<std::atomic<int>, kViewGroups> groupSelPane{};
    std::array<std::atomic<int>, kViewGroups> groupDvrCount{};
    std::array<std::atomic<int>, kViewGroups> groupAudioChannel{};
    std::array<std::atomic<int>, kViewGroups> groupSelectedChannel{};

    // --- picture settings; [slot][channel] ---
    std::atomic<int> m_nBrightness{0};
    std::array<std::array<std::atomic<int>, kDisplayChannels>, kViewSlots> autoBright{};
    std::array<std::array<std::atomic<int>, kDisplayChannels>, kViewSlots> brightOffset{};
    std::array<std::atomic<int>, kViewSlots> brightLow{};
    std::array<std::atomic<int>, kViewSlots> brightHigh{};
    std::array<std::atomic<int>, kViewSlots> decodeLimit16{};
    std::atomic<int> m_bSmooth{0};
    std::atomic<int> m_bInterlaced{0};            // of the last frame taken
    std::atomic<std::uint64_t> m_nPaintCount{0};  // pictures drawn in the 16-pane layout

    // --- decode statistics, for diagnostics and benchmarks; never reset ---
    // Frames the decode threads took out of their queues, by what became of them (indexed by
    // DecodeStep; the steps that take no frame stay 0); of the shown ones, those drawn into
    // at least one pane, and the panes drawn in all.
    static constexpr int kDecodeStepKinds = 8;
    std::array<std::atomic<std::uint64_t>, kDecodeStepKinds> decodeSteps{};
    std::atomic<std::uint64_t> framesDrawn{0};
    std::atomic<std::uint64_t> panesDrawn{0};

    // --- captions, panel, pane area ---
    std::atomic<int> m_bShowCaption{1};
    std::atomic<int> captionEnable{1};  // the second caption switch
    std::atomic<int> m_bFullScreen{0};
    std::atomic<int> eventIndicator{0};  // the event lamp: 1 lit
    std::atomic<int> channelRequestState{0};
    // The pane area of the last layout pass (T0, W, H).
    void SetArea(const PaneArea& area);
    PaneArea Area() const;

  private:
    std::atomic<int> areaCaptionRows_{13};
    std::atomic<int> areaWidth_{0};
    std::atomic<int> areaHeight_{0};
};

// The audio channel and the selected channel of view v (slots in ViewState, groups here);
// nullptr for a view outside 0..7.
std::atomic<int>* AudioChannelOf(ViewState& view, DisplayState& display, int v);
std::atomic<int>* SelectedChannelOf(ViewState& view, DisplayState& display, int v);

// The view shown now: the group view 5 + m_nCurGroup, else the current slot.
int CurrentViewIndex(const ViewState& view);
// The current slot, held to 0..4.
int CurrentSlot(const ViewState& view);
// The current group, held to 0..2.
int CurrentGroup(const ViewState& view);

}  // namespace quenmar
