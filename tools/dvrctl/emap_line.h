#pragma once

// The command line of dvrctl emap: its action and the action's words (see emap_command.h).
//
// Pure parsing; callable from any thread.

#include <optional>
#include <string>
#include <vector>

namespace dvrctl {

enum class EmapAction { kShow, kMove, kInit, kLoad };

struct EmapLine {
    EmapAction action = EmapAction::kShow;
    int page = 0;    // 1..3 (move, init, load)
    int camera = 0;  // 0..15 (move; given as 1..16)
    int x = 0;       // move: the press
    int y = 0;
    std::string file;  // load
};

// The words after "emap"; nothing with `error` set when they do not make an action.
std::optional<EmapLine> ParseEmapLine(const std::vector<std::string>& words, std::string* error);

}  // namespace dvrctl
