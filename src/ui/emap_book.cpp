/*
 * Holds the E-map's state in memory and mirrors one map's icon positions and picture paths to the
 * ini file. pages_ records the page each view shows. LoadMapOf fills positions_ and pictures_ for
 * a view's map and sets loadedMap_. MoveSelected, InitPage and StorePicture write the file first
 * and change the cached arrays only when the file write succeeds and the map is the loaded one.
 * Each read or write opens the file again by path, and Position and PicturePath answer only for
 * the map last loaded.
 */
#include "ui/emap_book.h"

#include <algorithm>

#include "base/data_root.h"
#include "base/ini_file.h"
#include "base/log.h"

namespace quenmar {
namespace {

// An icon is 20 x 20 and must stay inside the 1024 x 768 window.
constexpr int kMaxIconX = 1024 - 20;
// Works out to 1004 and 748, so a stored x of 1100 is read as 1004 and an x of -5 as 0.
constexpr int kMaxIconY = 768 - 20;

bool ValidView(int view) {
    return view >= 0 && view < kEmapViews;
}

// "EmapCam3_X 120": a key and its value, as the log lines show them.
std::string KeyAndValue(int map, int icon, char axis, int value) {
    return EmapPositionKey(map, icon, axis) + " " + std::to_string(value);
}

}  // namespace

// Views 0..4 give kEmapUngrouped, view 6 gives group 1, and view 8 or -1 gives nothing.
std::optional<int> EmapMapOfView(int view) {
    if (!ValidView(view)) return std::nullopt;
    return view < kEmapFirstGroupView ? kEmapUngrouped : view - kEmapFirstGroupView;
}

EmapBook::EmapBook(std::string iniPath) : iniPath_(std::move(iniPath)) {}

int EmapBook::Page(int view) const {
    return ValidView(view) ? pages_[static_cast<std::size_t>(view)] : 0;
}

bool EmapBook::SetPage(int view, int page) {
    // Page 0 is accepted because it means the view shows video; pages run 0..kEmapPages.
    if (!ValidView(view) || page < 0 || page > kEmapPages) return false;
    pages_[static_cast<std::size_t>(view)] = page;
    return true;
}

void EmapBook::LoadMapOf(int view) {
    const std::optional<int> map = EmapMapOfView(view);
    if (!map) return;
    // A file that cannot be read becomes an empty document, so every icon loads at (0, 0) and
    // every path is empty, and loadedMap_ still changes.
    const IniDocument doc = IniFile(iniPath_).Load().value_or(IniDocument());
    loadedMap_ = *map;
    for (int icon = 0; icon < kEmapIcons; ++icon) {
        const int x = doc.GetInt(kEmapSection, EmapPositionKey(*map, icon, 'X'), 0);
        const int y = doc.GetInt(kEmapSection, EmapPositionKey(*map, icon, 'Y'), 0);
        positions_[static_cast<std::size_t>(icon)] = {std::clamp(x, 0, kMaxIconX),
                                                      std::clamp(y, 0, kMaxIconY)};
    }
    for (int page = 1; page <= kEmapPages; ++page) {
        const std::string value = doc.GetString(kEmapSection, EmapPictureKey(*map, page), "");
        pictures_[static_cast<std::size_t>(page - 1)] =
            value.empty() ? "" : LocalizeDataPath(value);
    }
}

EmapPoint EmapBook::Position(int icon) const {
    if (icon < 0 || icon >= kEmapIcons) return {};
    return positions_[static_cast<std::size_t>(icon)];
}

std::string EmapBook::PicturePath(int page) const {
    if (page < 1 || page > kEmapPages) return {};
    return pictures_[static_cast<std::size_t>(page - 1)];
}

bool EmapBook::ToggleMoveMode() {
    moveMode_ = !moveMode_;
    if (!moveMode_) selectedCamera_ = 0;
    return moveMode_;
}

void EmapBook::SelectCamera(int camera) {
    if (camera >= 0 && camera < kEmapCamerasPerPage) selectedCamera_ = camera;
}

bool EmapBook::WritePosition(int map, int icon, EmapPoint at) {
    const std::string keyX = EmapPositionKey(map, icon, 'X');
    const std::string keyY = EmapPositionKey(map, icon, 'Y');
    // Either key is empty only for a map or icon out of range, and then the file is not touched.
    if (keyX.empty() || keyY.empty()) return false;
    const bool written = IniFile(iniPath_).Update([&](IniDocument& doc) {
        // Because of &&, Y is set only after X was set.
        return doc.SetInt(kEmapSection, keyX, at.x) && doc.SetInt(kEmapSection, keyY, at.y);
    });
    if (!written) {
        WriteLog("EMAP cannot write %s", iniPath_.c_str());
        return false;
    }
    // Positions of a map other than the loaded one are left out of the cache; they are read from
    // the file at the next LoadMapOf.
    if (map == loadedMap_) positions_[static_cast<std::size_t>(icon)] = at;
    return true;
}

std::optional<EmapWrite> EmapBook::MoveSelected(int view, int x, int y) {
    const int page = Page(view);
    const std::optional<int> map = EmapMapOfView(view);
    // Page returns 0 for an invalid view as well as for a view showing video, so page < 1 refuses
    // both.
    if (!moveMode_ || page < 1 || !map) return std::nullopt;
    const std::optional<EmapPoint> at = EmapMoveTarget(x, y);
    // Resolves the selected camera to its icon on this page, for example page 2 and camera 3 give
    // kEmapCamerasPerPage + 3.
    const std::optional<int> icon = EmapIconIndex(page, selectedCamera_);
    if (!at || !icon || !WritePosition(*map, *icon, *at)) return std::nullopt;
    EmapWrite write{*icon, *at,
                    "EMAP Move Button x " + KeyAndValue(*map, *icon, 'X', at->x) + " y " +
                        KeyAndValue(*map, *icon, 'Y', at->y)};
    WriteLog("%s", write.logLine.c_str());
    return write;
}

std::vector<EmapWrite> EmapBook::InitPage(int view) {
    std::vector<EmapWrite> writes;
    const int page = Page(view);
    const std::optional<int> map = EmapMapOfView(view);
    if (page < 1 || !map) return writes;
    for (int camera = 0; camera < kEmapCamerasPerPage; ++camera) {
        const std::optional<int> icon = EmapIconIndex(page, camera);
        const std::optional<EmapPoint> at = EmapInitPosition(camera);
        // A camera whose write fails is skipped and the rest are still tried, so the result can
        // have fewer entries than cameras.
        if (!icon || !at || !WritePosition(*map, *icon, *at)) continue;
        EmapWrite write{*icon, *at,
                        "[" + std::to_string(camera) + "] Init " +
                            KeyAndValue(*map, *icon, 'X', at->x) +
                            "  == " + KeyAndValue(*map, *icon, 'Y', at->y)};
        WriteLog("%s", write.logLine.c_str());
        writes.push_back(std::move(write));
    }
    return writes;
}

bool EmapBook::StorePicture(int view, const std::string& path) {
    const int page = Page(view);
    const std::optional<int> map = EmapMapOfView(view);
    if (page < 1 || !map) return false;
    const std::string key = EmapPictureKey(*map, page);
    if (key.empty()) return false;
    const bool written = IniFile(iniPath_).Update(
        [&](IniDocument& doc) { return doc.SetString(kEmapSection, key, path); });
    if (!written) {
        WriteLog("EMAP cannot write %s", iniPath_.c_str());
        return false;
    }
    // The path is cached as given; only LoadMapOf passes stored values through LocalizeDataPath.
    if (*map == loadedMap_) pictures_[static_cast<std::size_t>(page - 1)] = path;
    return true;
}

}  // namespace quenmar
