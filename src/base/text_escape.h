#pragma once

// Texts that come from a DVR are outside input: where they are printed or logged, every byte
// outside printable ASCII (and the backslash itself) is written as \xNN, so a DVR cannot move a
// terminal's cursor, change its colours or forge a line of the program's own output.
//
// Pure function; callable from any thread.

#include <string>
#include <string_view>

namespace quenmar {

std::string EscapeText(std::string_view text);

}  // namespace quenmar
