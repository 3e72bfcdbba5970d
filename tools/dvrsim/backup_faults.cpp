/*
 * Turns a comma-separated list of fault words into a BackupNameFault mask, each known word adding
 * its bit. The text "all" sets all five bits at once.
 */
#include "backup_faults.h"

namespace dvrsim {

std::optional<unsigned> ParseBackupNameFaults(const std::string& text) {
    static constexpr struct {
        const char* word;
        unsigned bit;
    } kWords[] = {
        {"traversal", kNameTraversal}, {"short", kNameShort},
        {"nonul", kNameNoNul},         {"dup", kNameDup},
        {"blank", kNameBlank},
    };
    if (text == "all") return kNameTraversal | kNameShort | kNameNoNul | kNameDup | kNameBlank;
    unsigned mask = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        // With no comma left, the length passed is npos, which takes the rest of the text. A
        // repeated word just sets its bit again.
        const std::string word = text.substr(at, comma == std::string::npos ? comma : comma - at);
        bool known = false;
        for (const auto& w : kWords) {
            if (word == w.word) {
                mask |= w.bit;
                known = true;
            }
        }
        // An empty text, ",," or a trailing comma yields an empty word, which fails the whole
        // parse.
        if (!known) return std::nullopt;  // an unknown or empty word
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (mask == 0) return std::nullopt;
    return mask;
}

}  // namespace dvrsim
