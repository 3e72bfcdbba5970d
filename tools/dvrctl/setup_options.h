#pragma once

// dvrctl setup's part of the command line:
//   setup get KIND [--channel C] [-o FILE] [--show-secrets]
//   setup set KIND [--channel C] [--yes] [--no-verify] [--block-out FILE] [--show-secrets]
//             FIELD=VALUE...
// KIND names one of the DVR's settings blocks: quickinfo, camera, display, record, event,
// network, qsetup. The quick info is read only, and a camera write names its channel.
//
// Whether a FIELD exists and takes VALUE is the settings form's to say; that is checked once
// the DVR's standard is known (its frame-rate items), before anything is sent.
//
// Threads: plain values and functions.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/answer_store.h"

namespace dvrctl {

enum class SetupAction { kNone, kGet, kSet };

struct SetupLine {
    SetupAction action = SetupAction::kNone;
    std::optional<quenmar::SetupKind> kind;
    std::vector<std::pair<std::string, std::string>> values;  // FIELD=VALUE, in the order given
    bool yes = false;          // --yes: the page's Yes/No question answered Yes
    bool noVerify = false;     // --no-verify: no read after the write
    bool showSecrets = false;  // --show-secrets: the SMTP password unmasked
    std::string blockOutFile;  // --block-out: the write block as sent (or as it would be)
};

// The kind's word on the command line, and back.
std::string_view SetupKindWord(quenmar::SetupKind kind);
std::optional<quenmar::SetupKind> SetupKindFromWord(std::string_view word);

// Takes the next word after `setup`: the action, then the kind, then (set) FIELD=VALUE.
// The refusal's text when the word does not fit.
std::optional<std::string> AddSetupWord(SetupLine& line, const std::string& word);

// What is wrong with a whole setup line; empty when nothing. `channel` is --channel
// (0-based, -1 when not given), `haveOutput` whether -o was given.
std::string SetupLineError(const SetupLine& line, int channel, bool haveOutput);

}  // namespace dvrctl
