// The group file (Group_Dvr.ini): any file text loaded the way the window loads it, each
// group's rows, DVR list, label and display map read back (the map into the view's group
// table, as connecting a group does), the tree label classified, a group saved again the way
// the group dialog saves it, one channel saved alone, and the result loaded once more.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/dvr_groups.h"
#include "base/view_state.h"
#include "keep.h"
#include "scratch_dir.h"

namespace quenmar::fuzz {
namespace {

std::uint64_t ReadGroups(const DvrGroups& groups, ViewState& view) {
    std::uint64_t sum = 0;
    for (int g = 0; g < kGroupsInFile; ++g) {
        for (const GroupRow& row : groups.Rows(g))
            sum += row.host.size() + static_cast<std::uint32_t>(row.rch);
        for (const std::string& dvr : groups.Dvrs(g))
            sum += dvr.size();
        sum += groups.IsSet(g);
        const TreeAction action = ClassifyTreeItem(groups.Label(g));
        sum += static_cast<std::uint32_t>(action.kind) + static_cast<std::uint32_t>(action.group);
    }
    for (int g = 0; g < kGroupsUsable; ++g) {
        std::array<int, kGroupPanes> row{};
        for (int i = 0; i < kGroupPanes; ++i)
            row[i] = groups.Map(g)[i];
        view.SetGroupRow(g, row);
        for (int i = 0; i < kGroupPanes; ++i)
            sum += static_cast<std::uint32_t>(view.groupTable[g][i].load());
    }
    return sum;
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    const std::string path = fuzz::WriteScratchFile("Group_Dvr.ini", data, size);
    ViewState view;
    // On the heap: clang 14 crashes compiling a DvrGroups defined as a variable.
    const auto groups = std::make_unique<DvrGroups>();
    groups->Load(path);
    std::uint64_t sum = fuzz::ReadGroups(*groups, view);

    // One group saved per input (they all take the same path): the first that is set.
    int saved = 0;
    while (saved + 1 < kGroupsUsable && !groups->IsSet(saved))
        ++saved;
    bool written = false;
    const std::optional<std::string> refused =
        SaveGroupRows(path, saved + 1, groups->Rows(saved), &written);
    sum += written + (refused ? refused->size() : 0);
    const GroupRow& sixth = groups->Rows(0)[5];
    sum += SaveGroupChannel(path, 1, 6, sixth.host, sixth.rch);

    const auto again = std::make_unique<DvrGroups>();
    again->Load(path);
    sum += fuzz::ReadGroups(*again, view);
    fuzz::Keep(sum);
    return 0;
}
