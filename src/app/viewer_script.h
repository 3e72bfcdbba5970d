#pragma once

// The viewer's --script: steps separated by ';', run one after another on the window.
//   1128              press the command with this control number, as its button does
//   click 400,300     a left click at this point of the window (client pixels)
//   load-image PATH   press "Load Background Image" and answer its file dialog with PATH
// Blanks around a step are ignored, and so are empty steps (a trailing ';').
//
// Pure parsing; callable from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmar {

struct ScriptStep {
    enum class Kind { kPress, kClick, kLoadImage };
    Kind kind = Kind::kPress;
    int control = 0;  // kPress
    int x = 0;        // kClick
    int y = 0;
    std::string path;  // kLoadImage
    std::string text;  // the step as written, for messages

    bool operator==(const ScriptStep&) const = default;
};

// The steps, or nothing with `error` saying which step is wrong.
std::optional<std::vector<ScriptStep>> ParseViewerScript(std::string_view script,
                                                         std::string* error);

}  // namespace quenmar
