#pragma once

// The FIELD=VALUE words of `dvrctl setup set` applied to a settings form, as the page's
// controls would take them: list fields by item text, numbers within what the page's edit
// accepts, texts no longer than the page's edit holds.
//
// Threads: plain functions.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/answer_store.h"
#include "setup/setup_form.h"

namespace dvrctl {

using SetupValues = std::vector<std::pair<std::string, std::string>>;

// Applies `values` in order; the first refusal ("unknown field KEY", "KEY must be one of:
// ...", "KEY takes at most N characters", ...) stops it, the form then half edited.
std::optional<std::string> ApplySetupValues(quenmar::SetupForm& form, const SetupValues& values);

// A form of the kind over a block of zeros (a camera record of channel 0): its fields are the
// DVR's, so the words can be checked before anything is asked of it.
quenmar::SetupForm BlankSetupForm(quenmar::SetupKind kind, bool pal);

}  // namespace dvrctl
