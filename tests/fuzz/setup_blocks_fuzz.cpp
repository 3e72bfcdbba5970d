// A DVR's settings blocks as the remote setup pages read them: the first byte picks the kind,
// the rest is the block. Whatever the DVR sent, every field reads within the block, and a
// write the pages' checks let through carries only values inside their lists and ranges: read
// back, its form names every list item and asks for nothing more.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "keep.h"
#include "net/packet.h"
#include "setup/setup_form.h"

namespace {

using namespace quenmar;

// Where a kind's write block carries the answer, and how long the answer is.
struct Carried {
    std::size_t at;
    std::size_t size;
};

Carried CarriedOf(SetupKind kind) {
    switch (kind) {
        case SetupKind::kNetwork:
            return {4, 131};
        case SetupKind::kCamera:
            return {0, 0};  // its block is no answer: checked by its fields below
        case SetupKind::kDisplay:
            return {0, 331};
        case SetupKind::kRecord:
            return {0, 99};
        case SetupKind::kEvent:
            return {0, 26};
        case SetupKind::kQOne:
            return {0, 6};
        default:
            return {0, 0};
    }
}

bool EveryListItemKnown(const SetupForm& form) {
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        const FormField& f = form.fields[i];
        if (f.type == FormFieldType::kList && !ListItem(*f.list, form.numbers[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto kind = static_cast<SetupKind>(data[0] % kSetupKinds);
    const bool pal = (data[0] & 0x80) != 0;
    const std::span<const std::uint8_t> received(data + 1, size - 1);
    const std::optional<SetupForm> form = ReadSetupForm(kind, received, pal, 16);
    if (!form) return 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < form->fields.size(); ++i) {
        for (char c : FormValueText(*form, i, true))
            sum += static_cast<std::uint8_t>(c);
    }
    fuzz::Keep(sum);

    const SetupContext context{.pal = pal, .fullModel = (data[0] & 0x40) != 0};
    const SetupWritePlan plan = PrepareSetupWrite(*form, received, context);
    if (plan.refusal) {
        if (!plan.block.empty()) std::abort();
        return 0;
    }
    if (plan.block.size() != kSetupBlockSize) std::abort();
    if (kind == SetupKind::kCamera) {
        // The block carries the record's bytes 1..18 from byte 5.
        std::vector<std::uint8_t> record(kCameraRecordSize, 0);
        record[0] = plan.block[4];
        std::copy(plan.block.begin() + 5, plan.block.begin() + 23, record.begin() + 1);
        const std::optional<SetupForm> back = ReadSetupForm(kind, record, pal, 256);
        if (!back || !EveryListItemKnown(*back) || record[10] % 3 != 0) std::abort();
        return 0;
    }
    const Carried c = CarriedOf(kind);
    const std::span<const std::uint8_t> written(plan.block.data() + c.at, c.size);
    const std::optional<SetupForm> back = ReadSetupForm(kind, written, pal, 16);
    if (!back || !EveryListItemKnown(*back)) std::abort();
    return 0;
}
