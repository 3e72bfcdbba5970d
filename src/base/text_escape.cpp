/*
 * Copies printable ASCII bytes through and writes each other byte, and the backslash, as \xNN in
 * uppercase hex.
 */
#include "base/text_escape.h"

#include <cstdio>

namespace quenmar {

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out.push_back(c);
            continue;
        }
        // Four characters and the terminator; for example, byte 0x1B becomes the text \x1B.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    }
    return out;
}

}  // namespace quenmar
