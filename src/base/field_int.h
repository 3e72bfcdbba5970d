#pragma once

// How an edit field's text reads as an integer, for every dialog that asks for one: blanks
// around it are allowed, anything else after the digits is not; a zero must be written as a
// plain "0". Numbers beyond the int range read as the nearest bound (and then fail any range
// check). And the refusals the dialogs show.
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace quenmar {

inline constexpr char kEnterIntegerMessage[] = "Please enter an integer.";

// Nothing when the text is not an integer.
std::optional<int> ParseFieldInt(std::string_view text);

// "Please enter an integer between MIN and MAX."
std::string IntRangeText(int min, int max);

}  // namespace quenmar
