#pragma once

// dvrctl lan-search and wan-lookup: the viewer's LAN and WAN DVR search dialogs on the command
// line, on the same discovery core. Neither logs in to a DVR.
//
// lan-search prints the dialog's lines on `out` as they come ("Start Search....",
// "[N] host=NAME  ip=ADDR" per answer, "End Search...."), the answer texts escaped (\xNN), and
// "probe TEXT -> ADDR:PORT" on `err` once the probe has gone out. A search that could not
// start prints its reason where the dialog shows it and on `err` too (exit 1); otherwise exit
// 0, whether DVRs answered or not.
//
// wan-lookup NAME asks the lookup server for NAME's address and prints the answer escaped; -o
// FILE also keeps its bytes as received. A NAME of other than six characters gets the dialog's
// "Please input host name in 6 digits" with nothing sent (exit 4); a failed lookup prints the
// dialog's message ("connect() error", "TimeOut", an error number, the loopback guard's
// refusal) on `err` (exit 1).
//
// Threads: both run on the caller's thread. When AppSettings::stop is set (the program's
// SIGINT / SIGTERM handler), a watcher thread of the run sees it and stops the search or the
// lookup; it is joined before the run returns. A stopped search still ends with
// "End Search...." and exit 0.

#include <ostream>

#include "dvrctl_app.h"
#include "dvrctl_options.h"

namespace dvrctl {

int RunLanSearchCommand(const Options& o, std::ostream& out, std::ostream& err,
                        const AppSettings& settings);
int RunWanLookupCommand(const Options& o, std::ostream& out, std::ostream& err,
                        const AppSettings& settings);

}  // namespace dvrctl
