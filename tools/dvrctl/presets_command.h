#pragma once

// dvrctl presets [--data-dir DIR] (show | add NUM NAME): the viewer's PTZ preset names and
// user tours, offline (no connection options). The files are the viewer's, under the data
// root: --data-dir, else $QUENMAR_DATA_DIR, else ~/DVR_FILE.
//
// show prints
//   named presets: N
//     NUM position=P NAME          one line per preset with a name (NUM "%03d", 1..128)
//   user U count=C                 for each user 1..5 (C: the steps played)
//     STEP position=P time=T NAME  one line per step (STEP "%02d", 1..10)
// with every name escaped (control bytes as \xNN).
//
// add NUM NAME does what "Add" and then "Save" of "PTZ Setup...." do with row NUM and preset
// number NUM chosen and NAME typed (cut to 8 characters, as the edit does), with a camera
// that is sent nothing. It prints "added NUM position=NUM NAME". A refused name prints the
// dialog's message on stderr and exits 4 (kExitRefused); an alias file that cannot be
// written exits 1.
//
// Threads: the caller's.

#include <ostream>

#include "dvrctl_options.h"

namespace dvrctl {

inline constexpr int kPresetsFirstNumber = 1;
inline constexpr int kPresetsLastNumber = 128;

int RunPresets(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace dvrctl
