#pragma once

// dvrctl's pblist, evlist and loglist: the DVR's playback, event and log lists, printed record
// by record, optionally written as received and shown as the calendars would mark them.
//
// Threads: dvrctl's main thread.

#include <optional>
#include <string>

#include "playback/playback_packets.h"
#include "run_context.h"

namespace dvrctl {

int RunPbList(Run& r);
int RunEvList(Run& r);
int RunLogList(Run& r);

// The event of the DVR's list that starts in that minute with that kind and channel (0..15),
// looked up as the event calendar does. Sets `status` and returns nullopt when the list could
// not be had (its message printed) or has no such event ("Cann't Find File!! Motion" or
// "... Sensor" printed, status 4).
std::optional<std::string> FindEventName(Run& r, const quenmar::PlaybackTime& at, char kind,
                                         int channel, int* status);

}  // namespace dvrctl
