#pragma once

// Texts that come from a DVR are outside input: they are printed with every byte outside
// printable ASCII (and the backslash itself) written as \xNN, so a DVR cannot move the
// terminal's cursor, change its colours or forge a line of dvrctl's own output.
//
// Pure function; callable from any thread.

#include <string>
#include <string_view>

namespace dvrctl {

std::string EscapeText(std::string_view text);

}  // namespace dvrctl
