/*
 * Turns the words after "emap" into an EmapLine and refuses anything that does not make exactly
 * one action. The action word fixes how many words there must be. Page, camera and the X,Y press
 * are each checked through Whole. The first failure writes its message through `error` and returns
 * nothing, so `error` must point somewhere.
 */
#include "emap_line.h"

#include <charconv>

#include "ui/emap_names.h"

namespace dvrctl {
namespace {

std::optional<int> Whole(const std::string& text, int lowest, int highest) {
    int value = 0;
    // from_chars takes no leading '+' or spaces, and a value past int sets ec, so "+3", " 3" and
    // overflowing text all fail. "12x" stops at 'x' and fails the whole-text check.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<EmapLine> ParseEmapLine(const std::vector<std::string>& words, std::string* error) {
    auto fail = [&](const std::string& text) {
        *error = text;
        return std::nullopt;
    };
    if (words.empty()) return fail("emap needs show, move, init or load");
    EmapLine line;
    const std::string& action = words[0];
    // The counts include the action word itself: "move 2 5 100,200" is four words.
    const std::size_t wanted = action == "show"   ? 1
                               : action == "move" ? 4
                               : action == "init" ? 2
                               : action == "load" ? 3
                                                  : 0;
    if (wanted == 0) return fail("unknown emap action " + action);
    if (words.size() != wanted) {
        return fail(action == "show"   ? "emap show takes nothing more"
                    : action == "move" ? "emap move needs PAGE CAMERA X,Y"
                    : action == "init" ? "emap init needs PAGE"
                                       : "emap load needs PAGE FILE");
    }
    if (action == "show") return line;
    const std::optional<int> page = Whole(words[1], 1, quenmar::kEmapPages);
    if (!page) return fail("emap " + action + " needs a page 1..3");
    line.page = *page;
    if (action == "init") {
        line.action = EmapAction::kInit;
    } else if (action == "load") {
        line.action = EmapAction::kLoad;
        line.file = words[2];
        if (line.file.empty()) return fail("emap load needs a FILE");
    } else {
        line.action = EmapAction::kMove;
        const std::optional<int> camera = Whole(words[2], 1, quenmar::kEmapCamerasPerPage);
        if (!camera) return fail("emap move needs a camera 1..16");
        // Stored 0-based: camera 16 on the command line becomes slot 15.
        line.camera = *camera - 1;
        const std::string& point = words[3];
        // The split is at the first comma, so "100,200,3" leaves "200,3" for y, which Whole
        // refuses.
        const std::size_t comma = point.find(',');
        const std::optional<int> x =
            comma == std::string::npos ? std::nullopt : Whole(point.substr(0, comma), 0, 9999);
        const std::optional<int> y =
            comma == std::string::npos ? std::nullopt : Whole(point.substr(comma + 1), 0, 9999);
        if (!x || !y) return fail("emap move needs the press as X,Y");
        line.x = *x;
        line.y = *y;
    }
    return line;
}

}  // namespace dvrctl
