#pragma once

// dvrctl's playback and event: remote playback from a date and time, or of one event, started
// with the packets the viewer's playback window sends, with transport presses at given times,
// a line per second and channel of the frames that came (with the DVR's time stamps), and
// optionally one channel written as an elementary stream.
//
// Threads: dvrctl's main thread.

#include "run_context.h"

namespace dvrctl {

int RunPlayback(Run& r);
int RunEvent(Run& r);

}  // namespace dvrctl
