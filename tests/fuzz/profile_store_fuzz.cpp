// The application profile: any file text taken as the profile, then what the program does
// with it — the start-up read, the dialogs' entry list and entry reads, the selection of an
// entry (by number and by a tree alias), the noise settings, and the writes: the
// registration dialog's save and delete, the close-time settings and the noise settings —
// and the result read once more at start-up.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/data_root.h"
#include "base/profile_store.h"
#include "keep.h"
#include "scratch_dir.h"

namespace quenmar::fuzz {
namespace {

std::uint64_t Sum(const DvrEntry& e) {
    std::uint64_t sum = static_cast<std::uint32_t>(e.index) + e.cmdPort + e.videoPort;
    sum += e.ip.size() + e.alias.size() + e.id.size() + e.passwd.size() + e.aviPath.size();
    sum += static_cast<std::uint32_t>(e.autoLogin + e.audioCheck + e.aviFps + e.aviFccsel +
                                      e.limite16 + e.brightness + e.fpsMax + e.fpsMin);
    for (int v : e.plov)
        sum += static_cast<std::uint32_t>(v);
    return sum;
}

std::uint64_t Sum(const NoiseSettings& s) {
    std::uint64_t sum = static_cast<std::uint32_t>(s.noiseAuto);
    for (int v : s.channel)
        sum += static_cast<std::uint32_t>(v);
    return sum;
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    static const bool rooted = (SetDataRoot(fuzz::ScratchDir()), true);
    (void)rooted;
    const std::string path = fuzz::WriteScratchFile("Quenmar.ini", data, size);

    ProfileStore store(path);
    store.ReadStartup();
    const int count = store.selected().count;
    const int selected = store.selected().selectedIndex;
    std::uint64_t sum = fuzz::Sum(store.selected().entry);

    const std::vector<DvrListItem> items = store.ListEntries();
    for (const DvrListItem& item : items)
        sum += item.name.size() + item.address.size();
    sum += static_cast<std::uint32_t>(store.StoredSelectedIndex());
    for (int n : {0, count - 1, selected})
        sum += fuzz::Sum(store.LoadForDialog(n));
    store.LoadSelectedDvr(DvrSectionName(selected));
    const NoiseSettings noise = store.ReadNoiseSettings();
    sum += fuzz::Sum(store.selected().entry) + fuzz::Sum(noise);

    sum += store.AcceptLogon(std::max(0, selected)).message.size();
    store.selected().directTreeAlias = items.empty() ? std::string("DVR") : items.back().name;
    store.selected().treeLogin = true;
    sum += store.AcceptTreeLogon().message.size();

    const SaveResult saved = store.Save(store.LoadForDialog(0));
    sum += saved.message.size() + static_cast<std::uint32_t>(saved.entryNumber);
    const int last = store.selected().count - 1;
    sum += static_cast<int>(store.Delete(last, store.LoadForDialog(last).alias));
    sum += store.WriteSettings(SettingsSection{}) + store.WriteNoiseSettings(noise);

    ProfileStore reread(path);
    reread.ReadStartup();
    sum += fuzz::Sum(reread.selected().entry) + reread.ListEntries().size();
    fuzz::Keep(sum);
    return 0;
}
