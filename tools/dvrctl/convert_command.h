#pragma once

// dvrctl convert FILE --dir DIR: converts a downloaded backup video file into one AVI file per
// camera channel, offline (no connection options), the way the viewer does after a download.
// The files go straight into DIR (created when missing) as S_CHnn.avi (nn = channel 1..16),
// S being FILE's name without a trailing ".mpg" (a download "20260101120000.mpg" gives
// "20260101120000_CH01.avi"; any other name is used whole: "cam.bin_CH01.avi"). A file of that
// name is replaced. Prints "AVI CHnn frames=N fps=F PATH" per file written (N the frames, F
// the frame rate, PATH the file); "cannot open FILE: REASON", the bad record's line and the
// channels that lost frames or got no file go to `err`.
//
// Threads: the caller's; the conversion runs on an AviConvertThread the call waits for.

#include <array>
#include <ostream>
#include <string>

#include "dvrctl_options.h"
#include "playback/backup_convert.h"

namespace dvrctl {

// S: the file name of `videoFile` without a trailing ".mpg".
std::string ConvertBaseName(const std::string& videoFile);
// DIR/S_CH01.avi .. DIR/S_CH16.avi.
std::array<std::string, quenmar::kBackupChannels> ConvertAviPaths(const std::string& videoFile,
                                                                  const std::string& dir);

// Converts o.inputFile into o.dir. Exit status: 0 when the file was read to its end without a
// bad record and gave at least one AVI file (all finished); 1 otherwise; 2 when FILE or DIR is
// missing.
int RunConvert(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace dvrctl
