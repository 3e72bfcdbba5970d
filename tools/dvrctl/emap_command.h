#pragma once

// dvrctl emap [--data-dir DIR] [--group G] ACTION: the viewer's site plans, offline (no
// connection options), on the same core as the window's E-map commands. The files are the
// viewer's, under the data root (--data-dir, else $QUENMAR_DATA_DIR, else ~/DVR_FILE): the
// map's keys in "EmapMove.ini" and its picture copies in EMAP/. Without --group the map is the
// one the five DVR views share; --group 1..3 names a group's map.
//
//   show                    "map ungrouped" or "map group G", then per page
//                           "page P picture PATH" (or "page P picture none") and one
//                           "  camera C icon I x=X y=Y" line per camera (C 1..16, I 0..47);
//                           paths escaped (\xNN)
//   move PAGE CAMERA X,Y    a press at X,Y in move mode with camera CAMERA (1..16) of page
//                           PAGE (1..3) selected: the icon goes to X-10,Y-10; prints the
//                           viewer's log line ("EMAP Move Button x ..."); a press outside
//                           the map's area is refused with nothing written (exit 4)
//   init PAGE               "initialization Camera Point": one "[C] Init ..." line per icon
//   load PAGE FILE          "Load Background Image" with FILE chosen: prints
//                           "picture PATH" (the copy); a picture that does not load or a copy
//                           that cannot be written prints the viewer's message (exit 1)
// A settings file that cannot be written exits 1.
//
// Threads: the caller's.

#include <ostream>

#include "dvrctl_options.h"

namespace dvrctl {

int RunEmap(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace dvrctl
