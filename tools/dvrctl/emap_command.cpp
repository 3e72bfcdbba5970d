/*
 * Runs one dvrctl emap action against the viewer's map settings, with no DVR connection. RunEmap
 * picks the data root and opens the map book on the settings file. It then selects the view for
 * the ungrouped map or the chosen group, sets the page, loads that view's map and dispatches on
 * the parsed action. Show reads pictures and icon positions back page by page. Move, init and load
 * go through the book's own write methods and echo the viewer's log lines or the path of the
 * picture copy.
 */
#include "emap_command.h"

#include <cstdlib>

#include "base/data_root.h"
#include "base/log.h"
#include "dvrctl_app.h"
#include "text_escape.h"
#include "ui/emap_book.h"
#include "ui/emap_picture_copy.h"

namespace dvrctl {
namespace {

// The view whose map the run works on: a DVR view for the ungrouped map, else the group's.
int ViewOf(const Options& o) {
    // Group 0 gives view 0. Group G gives kEmapFirstGroupView + G - 1, so group 1 is
    // kEmapFirstGroupView itself and group 3 is two views after it.
    return o.emapGroup == 0 ? 0 : quenmar::kEmapFirstGroupView + o.emapGroup - 1;
}

void Show(quenmar::EmapBook& book, const Options& o, std::ostream& out) {
    out << (o.emapGroup == 0 ? std::string("map ungrouped")
                             : "map group " + std::to_string(o.emapGroup))
        << "\n";
    for (int page = 1; page <= quenmar::kEmapPages; ++page) {
        const std::string picture = book.PicturePath(page);
        out << "page " << page << " picture " << (picture.empty() ? "none" : EscapeText(picture))
            << "\n";
        for (int camera = 0; camera < quenmar::kEmapCamerasPerPage; ++camera) {
            // Each camera slot on each page maps to one icon index, and that index keys the
            // position read from the book. The camera is printed 1-based while the slot counts
            // from 0.
            const int icon = *quenmar::EmapIconIndex(page, camera);
            const quenmar::EmapPoint at = book.Position(icon);
            out << "  camera " << camera + 1 << " icon " << icon << " x=" << at.x << " y=" << at.y
                << "\n";
        }
    }
}

}  // namespace

int RunEmap(const Options& o, std::ostream& out, std::ostream& err) {
    // A given --data-dir wins. Otherwise resolution falls back to the environment variable and
    // then to HOME.
    const std::string root = quenmar::ResolveDataRoot(
        o.dataDir.empty() ? std::nullopt : std::optional<std::string>(o.dataDir),
        std::getenv("QUENMAR_DATA_DIR"), std::getenv("HOME"));
    // The root is set before any DataPath call, so the settings file and picture folder below
    // resolve under it.
    quenmar::SetDataRoot(root);
    const std::string iniPath = quenmar::DataPath(quenmar::kEmapMoveFile);
    quenmar::EmapBook book(iniPath);
    const int view = ViewOf(o);
    const EmapLine& line = o.emap;
    book.SetPage(view, line.page);
    book.LoadMapOf(view);
    const std::optional<int> map = quenmar::EmapMapOfView(view);

    switch (line.action) {
        case EmapAction::kShow:
            Show(book, o, out);
            return kExitOk;
        case EmapAction::kMove: {
            // The press is checked before anything changes, so a refused move leaves the settings
            // file untouched.
            if (!quenmar::EmapMoveTarget(line.x, line.y)) {
                err << "the press " << line.x << "," << line.y
                    << " lies outside the map's area; nothing moved\n";
                return kExitRefused;
            }
            // The window's order is kept: move mode on, camera chosen, then the press that moves
            // it.
            book.ToggleMoveMode();
            book.SelectCamera(line.camera);
            const std::optional<quenmar::EmapWrite> moved = book.MoveSelected(view, line.x, line.y);
            if (!moved) {
                err << "cannot write " << EscapeText(iniPath) << "\n";
                return kExitFailed;
            }
            out << moved->logLine << "\n";
            return kExitOk;
        }
        case EmapAction::kInit: {
            const std::vector<quenmar::EmapWrite> writes = book.InitPage(view);
            for (const quenmar::EmapWrite& w : writes)
                out << w.logLine << "\n";
            // Lines for the writes that succeeded are printed first. Fewer writes than cameras on
            // a page means a write failed.
            if (writes.size() != static_cast<std::size_t>(quenmar::kEmapCamerasPerPage)) {
                err << "cannot write " << EscapeText(iniPath) << "\n";
                return kExitFailed;
            }
            return kExitOk;
        }
        case EmapAction::kLoad: {
            // The viewer makes the folder when it starts; a data root it never ran on lacks it.
            quenmar::EnsureFilePath(quenmar::DataPath(quenmar::data_file::kEmapFile));
            const quenmar::EmapPictureCopy copy = quenmar::CopyEmapPicture(
                line.file, *map, line.page, quenmar::DataPath(quenmar::data_file::kEmapDir));
            if (!copy.picture) {
                err << copy.problem << "\n";
                return kExitFailed;
            }
            // The copy exists by now; only recording its path in the settings file remains.
            if (!book.StorePicture(view, copy.copyPath)) {
                err << "cannot write " << EscapeText(iniPath) << "\n";
                return kExitFailed;
            }
            out << "picture " << EscapeText(copy.copyPath) << "\n";
            return kExitOk;
        }
    }
    // Reached only when the action holds a value outside the four enumerators.
    return kExitFailed;
}

}  // namespace dvrctl
