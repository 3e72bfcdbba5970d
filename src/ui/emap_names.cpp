/*
 * Maps E-map numbers onto one another and onto names. These are a page and camera to an icon
 * index, an icon to a control id and back, and a map (kEmapUngrouped or a group) with a page or
 * icon to ini keys and BMP file names. Every function checks its inputs first and returns nothing
 * or an empty string when they are out of range. EmapBook treats that as a refusal and does not
 * touch the file.
 */
#include "ui/emap_names.h"

#include <cstdio>

namespace quenmar {
namespace {

constexpr int kFirstIconControl = 1131;   // icons 0..31
constexpr int kSecondIconControl = 1164;  // icons 32..47
constexpr int kFirstBlock = 32;

bool ValidGroup(int group) {
    return group == kEmapUngrouped || (group >= 0 && group < kEmapGroups);
}
bool ValidPage(int page) {
    return page >= 1 && page <= kEmapPages;
}
bool ValidIcon(int icon) {
    return icon >= 0 && icon < kEmapIcons;
}

}  // namespace

std::optional<int> EmapIconIndex(int page, int camera) {
    if (!ValidPage(page) || camera < 0 || camera >= kEmapCamerasPerPage) return std::nullopt;
    return (page - 1) * kEmapCamerasPerPage + camera;
}

std::optional<int> EmapIconControl(int icon) {
    if (!ValidIcon(icon)) return std::nullopt;
    // Icon 31 gives 1162, icon 32 gives 1164, and icon 47 gives 1179.
    return icon < kFirstBlock ? kFirstIconControl + icon : kSecondIconControl + icon - kFirstBlock;
}

std::optional<int> EmapIconOfControl(int control) {
    // The upper bounds are exclusive, so control 1163 lies outside both blocks and gives nothing.
    if (control >= kFirstIconControl && control < kFirstIconControl + kFirstBlock)
        return control - kFirstIconControl;
    if (control >= kSecondIconControl && control < kSecondIconControl + kEmapIcons - kFirstBlock)
        return kFirstBlock + control - kSecondIconControl;
    return std::nullopt;
}

std::string EmapPictureKey(int group, int page) {
    if (!ValidGroup(group) || !ValidPage(page)) return {};
    char key[40];
    if (group == kEmapUngrouped)
        std::snprintf(key, sizeof key, "EmapBackImageU_%02d", page);
    else
        std::snprintf(key, sizeof key, "EmapBackImageG%02d_%02d", group, page);
    return key;
}

std::string EmapPositionKey(int group, int icon, char axis) {
    if (!ValidGroup(group) || !ValidIcon(icon) || (axis != 'X' && axis != 'Y')) return {};
    char key[40];
    if (group == kEmapUngrouped)
        std::snprintf(key, sizeof key, "EmapCam%d_%c", icon, axis);
    else
        std::snprintf(key, sizeof key, "EmapGroup%02d_Cam%d_%c", group + 1, icon, axis);
    return key;
}

std::string EmapCopyName(int group, int page) {
    if (!ValidGroup(group) || !ValidPage(page)) return {};
    char name[40];
    if (group == kEmapUngrouped)
        std::snprintf(name, sizeof name, "E_MapUse%02d.bmp", page);
    else
        std::snprintf(name, sizeof name, "E_MapGroup%02d_Part%02d.bmp", group + 1, page);
    return name;
}

std::string EmapDefaultPictureName(int page) {
    if (!ValidPage(page)) return {};
    // Page 2 gives "emap-2.bmp", and a page outside 1..kEmapPages gives an empty name.
    return "emap-" + std::to_string(page) + ".bmp";
}

}  // namespace quenmar
