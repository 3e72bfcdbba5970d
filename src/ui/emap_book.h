#pragma once

// The E-map's state and its settings file: which page each view shows, the move mode and the
// selected camera, and the icon positions and picture paths of the map being shown, read from
// and written to "EmapMove.ini" (section "EmapButtonMove").
//
// Views are those of the display: 0..4 the DVR slots, which share the ungrouped map, and 5..7
// the groups 0..2, each with a map of its own. Page 0 means the view shows video.
//
// Every write names a page of a view that shows one: a view showing video writes nothing (a
// page 0 would give negative icon numbers and keys no map has). Positions read from the file
// are held to the window, so a hand-edited value cannot put an icon out of reach.
//
// Threads: GUI thread only (the window owns the book; nothing here blocks on a peer, the file
// is small and local).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "ui/emap_names.h"
#include "ui/emap_positions.h"

namespace quenmar {

inline constexpr int kEmapViews = 8;  // 5 DVR slots, then 3 groups
inline constexpr int kEmapFirstGroupView = 5;

// The map a view shows: kEmapUngrouped for the DVR slots, the group index for 5..7; nothing
// for any other view.
std::optional<int> EmapMapOfView(int view);

// An icon position that reached the file, with its log line.
struct EmapWrite {
    int icon = -1;
    EmapPoint at;
    std::string logLine;  // as logged
};

class EmapBook {
  public:
    // `iniPath`: the settings file (the data root's "EmapMove.ini").
    explicit EmapBook(std::string iniPath);

    const std::string& iniPath() const { return iniPath_; }

    // The page view `view` shows, 0 for video (and for a view outside 0..7).
    int Page(int view) const;
    // Sets it (page 0..3); false, changing nothing, outside the ranges.
    bool SetPage(int view, int page);

    // Reads the 48 positions and 3 picture paths of the view's map. Missing keys give (0, 0)
    // and an empty path; an unreadable file counts as empty.
    void LoadMapOf(int view);
    int loadedMap() const { return loadedMap_; }
    // Position of icon 0..47 of the loaded map.
    EmapPoint Position(int icon) const;
    // The picture path a page's key names (a "C:\DVR_FILE\..." path mapped to the data root),
    // or empty when the key is absent or empty.
    std::string PicturePath(int page) const;

    // The move mode: while on, a press in the map moves the selected camera's icon.
    bool moveMode() const { return moveMode_; }
    // Toggles it; switching it off selects camera 0 again. Returns the new state.
    bool ToggleMoveMode();
    int selectedCamera() const { return selectedCamera_; }
    void SelectCamera(int camera);

    // A press at (x, y) in window pixels while the move mode is on and `view` shows a page:
    // moves the selected camera's icon of that page there when the press lies in the move
    // area, stores it and writes it. Nothing otherwise (also when the file cannot be written:
    // the icon stays where the file says it is).
    std::optional<EmapWrite> MoveSelected(int view, int x, int y);
    // Lines the shown page's 16 icons up in their two columns and writes them; nothing when
    // `view` shows no page. One entry per icon written.
    std::vector<EmapWrite> InitPage(int view);
    // Stores a page's picture path in the view's map (after its copy was written). False when
    // the view shows no page or the file cannot be written.
    bool StorePicture(int view, const std::string& path);

  private:
    bool WritePosition(int map, int icon, EmapPoint at);

    std::string iniPath_;
    std::array<int, kEmapViews> pages_{};
    bool moveMode_ = false;
    int selectedCamera_ = 0;
    int loadedMap_ = kEmapUngrouped;
    std::array<EmapPoint, kEmapIcons> positions_{};
    std::array<std::string, kEmapPages> pictures_{};
};

}  // namespace quenmar
