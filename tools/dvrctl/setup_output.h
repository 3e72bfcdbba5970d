#pragma once

// How `dvrctl setup` prints a DVR's settings: one "KEY=VALUE" line per field of the form in
// block order, the value as the page names it (list items by their text, "?N" for a byte
// outside its list, picture settings as steps 0..9), every value escaped as dvrctl escapes
// texts from a DVR, and the SMTP password masked unless asked for. A camera of every channel
// prefixes each line with its channel ("CH03 name=Gate").
//
// Threads: plain functions.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "setup/setup_form.h"

namespace dvrctl {

std::vector<std::string> SetupFormLines(const quenmar::SetupForm& form, bool showSecrets,
                                        const std::string& prefix = {});

// "not applied: KEY wanted=X dvr=Y" for each field whose value the DVR does not show as
// written; none when every field took. `written` and `reread` are forms of the same kind.
std::vector<std::string> NotAppliedLines(const quenmar::SetupForm& written,
                                         const quenmar::SetupForm& reread, bool showSecrets);

// "sent 0x7103 76+4500 bytes".
std::string SentLine(std::uint32_t code, std::size_t blockBytes);

}  // namespace dvrctl
