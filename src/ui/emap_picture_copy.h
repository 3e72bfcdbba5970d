#pragma once

// "Load Background Image": the chosen picture is read (regular BMP files only, within the
// reader's size limits), written again as a 24-bit BMP under the page's own name in the EMAP
// folder, and only then handed back for the settings file and the screen. The copy's path is
// made from the map and page alone: nothing in the chosen file's name or in the settings file
// ever decides where a file is written. The copy replaces whatever stands at its name (a
// symbolic link there is replaced, never followed) through a temporary file and a rename, so
// a failed copy leaves the previous picture whole.
//
// A plain function; the window calls it on the GUI thread (a picture is at most a few tens of
// megabytes of local file).

#include <optional>
#include <string>

#include "media/bmp_reader.h"

namespace quenmar {

inline constexpr char kEmapLoadFailed[] = "can not load Bitmap file";
inline constexpr char kEmapCopyFailed[] = "can not save Bitmap file";

struct EmapPictureCopy {
    std::optional<BmpPicture> picture;  // the picture as copied; nothing on failure
    std::string copyPath;               // where it was written
    std::string problem;                // the message to show on failure
};

// Copies `source` as page `page` (1..3) of map `map` (kEmapUngrouped or a group 0..2) into
// `emapDir`. Logs what failed and why.
EmapPictureCopy CopyEmapPicture(const std::string& source, int map, int page,
                                const std::string& emapDir, const BmpLimits& limits = {});

}  // namespace quenmar
