#pragma once

// The names of the E-map: which control is which camera icon, and the keys and file names under
// which each map keeps its pictures and icon positions. A map is the ungrouped one (shared by
// the five DVR views) or the map of group 0..2; each has pages 1..3 with 16 camera icons each,
// numbered 0..47 across the pages.
//
// The keys are those of "EmapMove.ini" (section "EmapButtonMove") as the Windows program wrote
// them, so a file copied from it keeps its meaning: picture keys count groups from 0, position
// keys from 1.
//
// Pure functions; callable from any thread. Pages, cameras, icons and groups outside their
// ranges give nothing (or an empty name), never a key for a page 0 or a negative icon.

#include <optional>
#include <string>

namespace quenmar {

inline constexpr char kEmapMoveFile[] = "EmapMove.ini";  // in the data root
inline constexpr char kEmapSection[] = "EmapButtonMove";
inline constexpr int kEmapPages = 3;
inline constexpr int kEmapCamerasPerPage = 16;
inline constexpr int kEmapIcons = kEmapPages * kEmapCamerasPerPage;
inline constexpr int kEmapGroups = 3;
inline constexpr int kEmapUngrouped = -1;  // the map of the five DVR views

// Icon index (page - 1) * 16 + camera, for page 1..3 and camera 0..15.
std::optional<int> EmapIconIndex(int page, int camera);

// The control of icon 0..47: 1131 + i for the first 32, 1164 + (i - 32) for the rest; and back.
std::optional<int> EmapIconControl(int icon);
std::optional<int> EmapIconOfControl(int control);

// "EmapBackImageU_0P" for the ungrouped map, "EmapBackImageGgg_pp" (group index) for a group.
std::string EmapPictureKey(int group, int page);
// "EmapCam%d_X" / "_Y" for the ungrouped map, "EmapGroup%02d_Cam%d_X" / "_Y" (group number,
// index + 1) for a group. `axis` is 'X' or 'Y'.
std::string EmapPositionKey(int group, int icon, char axis);
// The name of a loaded picture's copy in the EMAP folder: "E_MapUse0P.bmp", or
// "E_MapGroupGG_PartPP.bmp" with the group number.
std::string EmapCopyName(int group, int page);
// The program's own picture for a page when the key names none: "emap-P.bmp".
std::string EmapDefaultPictureName(int page);

}  // namespace quenmar
