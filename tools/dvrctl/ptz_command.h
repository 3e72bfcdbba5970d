#pragma once

// dvrctl ptz: one PTZ button press (or a press, a hold and a second press; a run of Preset
// Run presses; a user's tour) sent as the viewer sends it, on the viewer's own PTZ core, to
// the camera on --channel of the DVR connected. Every packet sent is printed with the time
// since the first press.
//
// Threads: the main thread, apart from the link, which the controller's worker and the tour
// thread call; what they print is kept and printed by the main thread.

#include "run_context.h"

namespace dvrctl {

int RunPtz(Run& r);

}  // namespace dvrctl
