/*
 * Maps each setup kind to its command-line word and back, and builds a setup line one word at a
 * time. AddSetupWord fills the action, then the kind, then FIELD=VALUE pairs. It knows which word
 * comes next from which fields are already set. SetupLineError then judges the finished line
 * together with --channel and -o.
 */
#include "setup_options.h"

#include <array>

namespace dvrctl {
namespace {

using quenmar::SetupKind;

struct KindWord {
    const char* word;
    SetupKind kind;
};
// Both lookups search this one table. kKindList below repeats its words for messages, so the two
// must be kept in step.
constexpr std::array<KindWord, quenmar::kSetupKinds> kKindWords = {{
    {"quickinfo", SetupKind::kQuickInfo},
    {"camera", SetupKind::kCamera},
    {"display", SetupKind::kDisplay},
    {"record", SetupKind::kRecord},
    {"event", SetupKind::kEvent},
    {"network", SetupKind::kNetwork},
    {"qsetup", SetupKind::kQOne},
}};

constexpr char kKindList[] = "quickinfo, camera, display, record, event, network or qsetup";

}  // namespace

std::string_view SetupKindWord(SetupKind kind) {
    for (const KindWord& k : kKindWords) {
        if (k.kind == kind) return k.word;
    }
    // Returned for a kind that has no entry in the table.
    return "?";
}

std::optional<SetupKind> SetupKindFromWord(std::string_view word) {
    for (const KindWord& k : kKindWords) {
        if (word == k.word) return k.kind;
    }
    return std::nullopt;
}

std::optional<std::string> AddSetupWord(SetupLine& line, const std::string& word) {
    // The first word must be the action. An empty action means nothing has been taken yet.
    if (line.action == SetupAction::kNone) {
        if (word == "get") {
            line.action = SetupAction::kGet;
        } else if (word == "set") {
            line.action = SetupAction::kSet;
        } else {
            return "setup needs get or set, not " + word;
        }
        return std::nullopt;
    }
    // A failed lookup leaves kind unset, and the refusal lists every accepted word.
    if (!line.kind) {
        line.kind = SetupKindFromWord(word);
        if (!line.kind) return "unknown setup KIND " + word + " (" + kKindList + ")";
        return std::nullopt;
    }
    // A get takes nothing after its kind.
    if (line.action != SetupAction::kSet) return "unexpected argument " + word;
    const std::size_t equals = word.find('=');
    // The split is at the first '=': "name=Gate" gives ("name", "Gate"), "a=b=c" gives ("a",
    // "b=c"), and "name=" gives an empty value. "=x" is refused because it has no field.
    if (equals == std::string::npos || equals == 0) {
        return "setup set needs FIELD=VALUE, not " + word;
    }
    line.values.emplace_back(word.substr(0, equals), word.substr(equals + 1));
    return std::nullopt;
}

// Checks run in this order and only the first failure is reported, so a missing action hides every
// later problem.
std::string SetupLineError(const SetupLine& line, int channel, bool haveOutput) {
    if (line.action == SetupAction::kNone) return "setup needs get or set";
    if (!line.kind) return std::string("setup needs a KIND (") + kKindList + ")";
    const bool camera = *line.kind == SetupKind::kCamera;
    if (channel >= 0 && !camera) return "--channel goes with setup camera";
    if (line.action == SetupAction::kGet) {
        if (line.yes || line.noVerify || !line.blockOutFile.empty()) {
            return "--yes, --no-verify and --block-out go with setup set";
        }
        return {};
    }
    // These checks apply to set only; get has already returned above.
    if (*line.kind == SetupKind::kQuickInfo) return "quickinfo is read only: setup get quickinfo";
    if (haveOutput) return "-o goes with setup get (setup set writes its block with --block-out)";
    if (camera && channel < 0) return "setup set camera needs --channel";
    if (line.values.empty()) return "setup set needs FIELD=VALUE";
    return {};
}

}  // namespace dvrctl
