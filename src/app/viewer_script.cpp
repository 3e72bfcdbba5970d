/*
 * Splits a --script string at ';' and turns each piece into a ScriptStep. A piece is either "click
 * X,Y" with both coordinates in 0..9999, "load-image PATH" with a nonempty path, or a bare control
 * number in 0..65535. Blank pieces are skipped, and the first piece that fits none of these forms
 * fails the whole script with a message naming it.
 */
#include "app/viewer_script.h"

#include <charconv>

namespace quenmar {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr int kLargestControl = 65535;
constexpr int kLargestCoordinate = 9999;

std::string_view Trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // Example: for "  12 ", first is 2 and the last non-blank is 3, so the length is 3 - 2 + 1 =
    // 2, which gives "12".
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// A whole decimal number in 0..largest.
std::optional<int> Number(std::string_view s, int largest) {
    s = Trim(s);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars must use up the whole trimmed text. "12x" stops at 'x' and is rejected, and so is
    // a leading '+'; "-1" parses but fails the range check.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < 0 ||
        value > largest) {
        return std::nullopt;
    }
    return value;
}

std::optional<ScriptStep> ParseStep(std::string_view text) {
    ScriptStep step;
    step.text = std::string(text);
    constexpr std::string_view kClick = "click ";
    constexpr std::string_view kLoad = "load-image ";
    // Each prefix includes its space, so "click" alone or "clicked" falls through to the number
    // check and fails there.
    if (text.starts_with(kClick)) {
        const std::string_view point = text.substr(kClick.size());
        const std::size_t comma = point.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        const std::optional<int> x = Number(point.substr(0, comma), kLargestCoordinate);
        const std::optional<int> y = Number(point.substr(comma + 1), kLargestCoordinate);
        if (!x || !y) return std::nullopt;
        step.kind = ScriptStep::Kind::kClick;
        step.x = *x;
        step.y = *y;
        return step;
    }
    if (text.starts_with(kLoad)) {
        step.kind = ScriptStep::Kind::kLoadImage;
        step.path = std::string(Trim(text.substr(kLoad.size())));
        if (step.path.empty()) return std::nullopt;
        return step;
    }
    const std::optional<int> control = Number(text, kLargestControl);
    if (!control) return std::nullopt;
    step.kind = ScriptStep::Kind::kPress;
    step.control = *control;
    return step;
}

}  // namespace

std::optional<std::vector<ScriptStep>> ParseViewerScript(std::string_view script,
                                                         std::string* error) {
    std::vector<ScriptStep> steps;
    while (!script.empty()) {
        const std::size_t end = script.find(';');
        const std::string_view text = Trim(script.substr(0, end));
        // After the last ';' the rest is the final piece, and an empty rest ends the loop, so a
        // trailing ';' adds no step.
        script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
        if (text.empty()) continue;
        std::optional<ScriptStep> step = ParseStep(text);
        if (!step) {
            if (error) {
                *error = "script step \"" + std::string(text) +
                         "\" is not a control number, click X,Y or load-image PATH";
            }
            return std::nullopt;
        }
        steps.push_back(std::move(*step));
    }
    return steps;
}

}  // namespace quenmar
