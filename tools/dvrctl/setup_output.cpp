/*
 * Turns settings forms into the lines `dvrctl setup` prints: one KEY=VALUE line per field, a "not
 * applied" line for each written field the DVR's reread does not match, and the line that reports
 * a sent block.
 */
#include "setup_output.h"

#include <cstdio>

#include "net/packet.h"
#include "text_escape.h"

namespace dvrctl {

std::vector<std::string> SetupFormLines(const quenmar::SetupForm& form, bool showSecrets,
                                        const std::string& prefix) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        lines.push_back(prefix + form.fields[i].key + "=" +
                        EscapeText(quenmar::FormValueText(form, i, showSecrets)));
    }
    return lines;
}

std::vector<std::string> NotAppliedLines(const quenmar::SetupForm& written,
                                         const quenmar::SetupForm& reread, bool showSecrets) {
    std::vector<std::string> lines;
    // Only the written form's fields are checked, so fields that appear only in the reread are
    // never reported.
    for (std::size_t i = 0; i < written.fields.size(); ++i) {
        const std::string& key = written.fields[i].key;
        // A field missing from the reread counts as not applied and prints dvr=(none).
        const std::optional<std::size_t> there = reread.Find(key);
        // Compared unmasked, so that a password that did not take is found too.
        const std::string wanted = quenmar::FormValueText(written, i, true);
        const std::string shown = there ? quenmar::FormValueText(reread, *there, true) : "";
        // Values are compared unmasked, but showSecrets still decides how they are printed below.
        if (there && wanted == shown) continue;
        lines.push_back("not applied: " + key + " wanted=" +
                        EscapeText(quenmar::FormValueText(written, i, showSecrets)) + " dvr=" +
                        (there ? EscapeText(quenmar::FormValueText(reread, *there, showSecrets))
                               : std::string("(none)")));
    }
    return lines;
}

std::string SentLine(std::uint32_t code, std::size_t blockBytes) {
    char text[64];
    // Prints the header size and the block size separately, with the code padded to four hex
    // digits: code 0x7103 with a 4500-byte block gives "sent 0x7103 76+4500 bytes" when the header
    // is 76 bytes.
    std::snprintf(text, sizeof text, "sent 0x%04X %zu+%zu bytes", static_cast<unsigned>(code),
                  quenmar::kPktHdrSize, blockBytes);
    return text;
}

}  // namespace dvrctl
