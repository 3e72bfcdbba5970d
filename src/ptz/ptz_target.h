#pragma once

// Which camera a PTZ button drives: the channel of the selected pane of the current DVR, or,
// while a group is shown, the DVR and channel the group's selected pane shows. The view whose
// mode PTZ follows is CurrentViewIndex (media/display_state.h).
//
// Threads: called on the window thread; the view and display fields are atomics it owns.

#include <optional>

#include "base/view_state.h"
#include "media/display_state.h"

namespace quenmar {

struct PtzTarget {
    int slot = 0;
    int channel = 0;  // 0-based
    bool operator==(const PtzTarget&) const = default;
};

// The camera of the selected pane, or nothing when the pane shows no camera (an empty group
// pane, an entry outside the table).
std::optional<PtzTarget> SelectPtzTarget(const ViewState& view, const DisplayState& display);

}  // namespace quenmar
