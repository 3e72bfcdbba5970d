/*
 * Holds the display's shared atomics and the helpers around them. The constructor sets the pane
 * maps to channels in order and gives each slot its default picture limits. MappedChannel and
 * SetMappedChannel address one map by layout number. SetArea and Area publish the pane area as
 * three separate atomics. The free functions turn ViewState's indexes into a clamped slot, group
 * or view, and find a view's audio and selected channel: in ViewState for slots, here for groups.
 */
#include "media/display_state.h"

#include <algorithm>

#include "media/luma_filters.h"

namespace quenmar {

DisplayState::DisplayState() {
    ResetPaneMaps();
    // All kMaxPanesInLayout entries start at i mod 16, so pane 20 shows channel 4;
    // ResetMultiDvrMap later resets only panes 0..47.
    for (int i = 0; i < kMaxPanesInLayout; ++i)
        map49[i].store(i % 16);
    for (int s = 0; s < kViewSlots; ++s) {
        brightLow[s].store(kDefaultBrightLow);
        brightHigh[s].store(kDefaultBrightHigh);
        decodeLimit16[s].store(kDefaultDecodeLimit16);
    }
}

int DisplayState::MappedChannel(int layout, int pane) const {
    // A pane outside the layout, or an unknown layout, gives -1. The loads are relaxed: each value
    // is read on its own, with no ordering against the other maps.
    if (pane < 0 || pane >= PanesIn(layout)) return -1;
    switch (layout) {
        case kSplit1:
            return singleChannel.load(std::memory_order_relaxed);
        case kSplit4:
            return map4[pane].load(std::memory_order_relaxed);
        case kSplit9:
            return map9[pane].load(std::memory_order_relaxed);
        case kSplit16:
            return map16[pane].load(std::memory_order_relaxed);
        case kSplit8:
            return map8[pane].load(std::memory_order_relaxed);
        case kSplit49:
            return map49[pane].load(std::memory_order_relaxed);
        default:
            return -1;
    }
}

void DisplayState::SetMappedChannel(int layout, int pane, int channel) {
    // Out-of-range panes are ignored without any signal to the caller.
    if (pane < 0 || pane >= PanesIn(layout)) return;
    switch (layout) {
        case kSplit1:
            singleChannel.store(channel);
            break;
        case kSplit4:
            map4[pane].store(channel);
            break;
        case kSplit9:
            map9[pane].store(channel);
            break;
        case kSplit16:
            map16[pane].store(channel);
            break;
        case kSplit8:
            map8[pane].store(channel);
            break;
        case kSplit49:
            map49[pane].store(channel);
            break;
        default:
            break;
    }
}

void DisplayState::ResetPaneMaps() {
    for (int i = 0; i < 4; ++i)
        map4[i].store(i);
    for (int i = 0; i < 9; ++i)
        map9[i].store(i);
    for (int i = 0; i < 16; ++i)
        map16[i].store(i);
    for (int i = 0; i < 8; ++i)
        map8[i].store(i);
}

void DisplayState::ResetMultiDvrMap() {
    // Only panes 0..47 are reset; higher panes keep what they hold.
    for (int i = 0; i < 48; ++i)
        map49[i].store(i % 16);
}

void DisplayState::SetArea(const PaneArea& area) {
    // These are three independent stores, so a concurrent Area call can see a mix of this pass and
    // the last one.
    areaCaptionRows_.store(area.captionRows);
    areaWidth_.store(area.width);
    areaHeight_.store(area.height);
}

PaneArea DisplayState::Area() const {
    PaneArea a;
    a.captionRows = areaCaptionRows_.load();
    a.width = areaWidth_.load();
    a.height = areaHeight_.load();
    return a;
}

std::atomic<int>* AudioChannelOf(ViewState& view, DisplayState& display, int v) {
    // Views 0..4 use ViewState's arrays and views 5..7 use this object's group arrays at v - 5.
    // Any other value gives nullptr, so callers that dereference the result must pass a valid
    // view, which CurrentViewIndex always yields.
    if (v >= 0 && v < kViewSlots) return &view.audioChannel[v];
    if (v >= kFirstGroupView && v < kViewCount)
        return &display.groupAudioChannel[v - kFirstGroupView];
    return nullptr;
}

std::atomic<int>* SelectedChannelOf(ViewState& view, DisplayState& display, int v) {
    if (v >= 0 && v < kViewSlots) return &view.selectedChannel[v];
    if (v >= kFirstGroupView && v < kViewCount) {
        return &display.groupSelectedChannel[v - kFirstGroupView];
    }
    return nullptr;
}

int CurrentSlot(const ViewState& view) {
    // Clamping keeps any stored index usable as an array index: 9 becomes 4 and -1 becomes 0.
    return std::clamp(view.m_indexSelect.load(), 0, kViewSlots - 1);
}

int CurrentGroup(const ViewState& view) {
    return std::clamp(view.m_nCurGroup.load(), 0, kViewGroups - 1);
}

int CurrentViewIndex(const ViewState& view) {
    // Example: with the group view on and group 1 current, the result is view 6; with it off and
    // slot 2 current, the result is 2.
    return view.m_bGroupView.load() != 0 ? kFirstGroupView + CurrentGroup(view) : CurrentSlot(view);
}

}  // namespace quenmar
