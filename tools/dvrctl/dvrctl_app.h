#pragma once

// dvrctl's whole run, callable in-process: parses the command line, connects to one DVR the
// way the Connect button does, runs the command and logs out. The program's main is a thin
// shell around it; the tests call it directly against the simulator.
//
// Threads: RunDvrctl runs on its caller's thread, which plays the session engine's window
// thread, and writes `out` and `err` only from there. The receive threads' share (statistics
// line, user lines, notices) is collected under a lock and printed by that thread.

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "media/stream_receivers.h"
#include "net/dvr_sessions.h"
#include "setup/setup_exchange.h"

namespace dvrctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // the DVR refused or failed; its message is printed
inline constexpr int kExitUsage = 2;       // bad command line (usage printed)
inline constexpr int kExitLost = 3;        // the connection was lost
inline constexpr int kExitRefused = 4;     // refused here, before anything was sent for it
inline constexpr int kExitNotApplied = 5;  // setup set: the DVR did not take every field

// Waits and limits; the defaults are the program's, tests shorten them.
struct AppSettings {
    quenmar::SessionOptions session;
    quenmar::StreamTimings stream;
    int usersWaitMs = 5000;      // for the whole user list
    int snapshotWaitMs = 10000;  // for the key frame and the frames after it
    // record --frames: how long a channel may take to send its first key frame.
    int recordKeyFrameWaitMs = 10000;
    // backup: a file fails when no chunk came for this long; after a Cancel the next file
    // waits for the cancelled one's end or this much quiet.
    int backupStallMs = 30000;
    int backupQuietMs = 10000;
    // backup: how long the AVI conversions may take after the last file.
    int backupConvertWaitMs = 600000;
    // setup: the read's polls (the viewer's 1000 x 10 ms), and for a camera read of every
    // channel, how long without a further record ends it.
    quenmar::SetupWaits setupWaits;
    int setupCameraQuietMs = 1000;
    // Ends live and the waits early when set (the program's SIGINT / SIGTERM handler).
    const std::atomic<bool>* stop = nullptr;
};

// Runs dvrctl with `args` (without the program name); returns its exit status.
int RunDvrctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const AppSettings& settings = {});

}  // namespace dvrctl
