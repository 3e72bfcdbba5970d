/*
 * Applies FIELD=VALUE pairs to a setup form, adding a length check for text fields before the
 * form's own SetFormValue. Also builds a blank form over a zero block of each kind's size, so the
 * words can be checked without the DVR.
 */
#include "setup_edit.h"

#include "setup/byte_field_blocks.h"
#include "setup/camera_record.h"
#include "setup/network_block.h"
#include "setup/quick_info.h"
#include "setup/record_block.h"

namespace dvrctl {
namespace {

using quenmar::SetupKind;

// The size ReadSetupForm is given for each kind; 0 only for a kind outside the switch.
std::size_t BlockSize(SetupKind kind) {
    switch (kind) {
        case SetupKind::kQuickInfo:
            return quenmar::kQuickInfoSize;
        case SetupKind::kCamera:
            return quenmar::kCameraRecordSize;
        case SetupKind::kDisplay:
            return quenmar::DisplayLayout().size;
        case SetupKind::kRecord:
            return quenmar::kRecordBlockSize;
        case SetupKind::kEvent:
            return quenmar::EventLayout().size;
        case SetupKind::kNetwork:
            return quenmar::kNetworkBlockSize;
        case SetupKind::kQOne:
            return quenmar::QuickSetupLayout().size;
    }
    return 0;
}

}  // namespace

std::optional<std::string> ApplySetupValues(quenmar::SetupForm& form, const SetupValues& values) {
    for (const auto& [key, value] : values) {
        // A key the form lacks skips the length check and is left to SetFormValue.
        if (const std::optional<std::size_t> at = form.Find(key)) {
            const quenmar::FormField& f = form.fields[*at];
            // The page's edit takes no more; the DVR's field would cut the rest off.
            if (f.type == quenmar::FormFieldType::kText && value.size() > f.maxChars) {
                return key + " takes at most " + std::to_string(f.maxChars) + " characters";
            }
        }
        if (std::optional<std::string> refusal = quenmar::SetFormValue(form, key, value)) {
            return refusal;
        }
    }
    return std::nullopt;
}

quenmar::SetupForm BlankSetupForm(SetupKind kind, bool pal) {
    const std::vector<std::uint8_t> zeros(BlockSize(kind), 0);
    // When even a zero block does not read, it falls back to an empty form carrying only the kind.
    std::optional<quenmar::SetupForm> form = quenmar::ReadSetupForm(kind, zeros, pal);
    if (form) return *form;
    quenmar::SetupForm empty;
    empty.kind = kind;
    return empty;
}

}  // namespace dvrctl
