/*
 * Reads the group file and derives, per group, the distinct DVRs in slot order, a label and the
 * pane-to-display-channel map. Load fills the rows of all four sections and calls Rebuild on each;
 * SetRows does the same for one group. Rebuild derives dvrs_ and labels_ for every group, but map_
 * only for the first three. SaveGroupRows looks for clashing claimed channels in a dialog's rows
 * before rewriting one section in a single IniFile::Update. ClassifyTreeItem decides what a
 * double-clicked tree label asks for from its leading characters.
 */
#include "base/dvr_groups.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/ini_file.h"
#include "base/log.h"

namespace quenmar {
namespace {

std::string SectionName(int group) {
    char name[16];
    std::snprintf(name, sizeof name, "Group %02d", group);
    return name;
}

std::string HostKey(int v) {
    char key[24];
    std::snprintf(key, sizeof key, "Virtual%02d Host", v);
    return key;
}

std::string RchKey(int v) {
    char key[24];
    std::snprintf(key, sizeof key, "Virtual%02d Rch", v);
    return key;
}

std::vector<std::string> DistinctHosts(const std::array<GroupRow, kVirtualChannels>& rows) {
    // Entry 0 is always virtual channel 1's host, even when empty; later empty hosts are never
    // added. Hosts A, "", B, A give {A, B}; hosts "", A give {"", A}, so A gets slot 1.
    std::vector<std::string> dvrs{rows[0].host};
    for (const GroupRow& row : rows) {
        if (!row.host.empty() && std::find(dvrs.begin(), dvrs.end(), row.host) == dvrs.end()) {
            dvrs.push_back(row.host);
        }
    }
    return dvrs;
}

// A channel as the file holds it: 1..16, or 0 for none. Anything else (a damaged or edited
// file) is read as none, so that no later step computes with it.
int ReadChannel(const IniDocument& doc, const std::string& section, int v) {
    const int rch = doc.GetInt(section, RchKey(v), 0);
    if (rch >= 0 && rch <= kVirtualChannels) return rch;
    WriteLog("Group File Channel Error %s %s = %d", section.c_str(), RchKey(v).c_str(), rch);
    return 0;
}

// The number a row claims among the group's channels: 16 * slot + channel, or 0 for a row
// without a DVR or with a channel outside 0..16, which claims nothing.
int ClaimedChannel(int slot, int rch) {
    if (slot < 0 || rch < 0 || rch > kVirtualChannels) return 0;
    // Example: slot 1, channel 3 claims 19; slot 0 with channel 0 claims 0, which counts as
    // nothing.
    return slot * 16 + rch;
}

int PositionOf(const std::vector<std::string>& dvrs, const std::string& host) {
    const auto it = std::find(dvrs.begin(), dvrs.end(), host);
    return it == dvrs.end() ? -1 : static_cast<int>(it - dvrs.begin());
}

}  // namespace

std::string DuplicateGroupMessage(int laterLine, int earlierLine, int value) {
    char text[96];
    std::snprintf(text, sizeof text, "Duplicate config.... \nLine= %d Line= %d Value %d", laterLine,
                  earlierLine, value);
    return text;
}

void DvrGroups::Load(const std::string& groupFile) {
    // An unreadable file is treated as empty, so every row gets an empty host and channel 0.
    const IniDocument doc = IniFile(groupFile).Load().value_or(IniDocument{});
    for (int g = 0; g < kGroupsInFile; ++g) {
        const std::string section = SectionName(g + 1);
        for (int v = 1; v <= kVirtualChannels; ++v) {
            rows_[g][v - 1].host = doc.GetString(section, HostKey(v), "");
            rows_[g][v - 1].rch = ReadChannel(doc, section, v);
        }
        // Runs once the group's sixteen rows are read, because the label and map depend on the
        // whole group.
        Rebuild(g);
    }
}

void DvrGroups::SetRows(int group, const std::array<GroupRow, kVirtualChannels>& rows) {
    // at() throws std::out_of_range for a group outside 0..3.
    rows_.at(group) = rows;
    Rebuild(group);
}

void DvrGroups::Rebuild(int g) {
    dvrs_[g] = DistinctHosts(rows_[g]);
    char label[24];
    // The label depends only on whether virtual channel 1 has a host; the printed number is
    // 1-based.
    std::snprintf(label, sizeof label, IsSet(g) ? "Group%02d_Set" : "Group%02d_NotSet", g + 1);
    labels_[g] = label;
    // The fourth section gets a DVR list and a label but no map; map_ holds three groups.
    if (g >= kGroupsUsable) return;
    // Every pane, and the spare entry 16, starts as kNoChannel.
    map_[g].fill(kNoChannel);
    for (int v = 0; v < kVirtualChannels; ++v) {
        const GroupRow& row = rows_[g][v];
        const int k = row.host.empty() ? -1 : PositionOf(dvrs_[g], row.host);
        // A channel outside 1..16 shows nothing; taken as it stands it would name a channel
        // of the slot before this DVR's.
        if (k < 0 || row.rch < 1 || row.rch > kVirtualChannels) continue;
        // Example: dvrs {A, B} and a row with host B, channel 3 give 1 * 16 + 3 - 1 = 18.
        map_[g][v] = k * 16 + row.rch - 1;
    }
}

bool SaveGroupChannel(const std::string& groupFile, int group, int virtualChannel,
                      const std::string& host, int channel) {
    IniFile file(groupFile);
    // Host and channel go through two separate updates, and && skips the channel write when the
    // host write fails.
    return file.WriteString(SectionName(group), HostKey(virtualChannel), host) &&
           file.WriteInt(SectionName(group), RchKey(virtualChannel), channel);
}

std::optional<std::string> SaveGroupRows(const std::string& groupFile, int group,
                                         const std::array<GroupRow, kVirtualChannels>& rows,
                                         bool* written) {
    if (written) *written = false;
    const std::vector<std::string> dvrs = DistinctHosts(rows);
    std::array<int, kVirtualChannels> candidate{};
    for (int i = 0; i < kVirtualChannels; ++i) {
        const int k = rows[i].host.empty() ? -1 : PositionOf(dvrs, rows[i].host);
        candidate[i] = ClaimedChannel(k, rows[i].rch);
        if (k >= 0) {
            WriteLog(
                "%d [%d] check_Host[] = %s  ORG check_rch[]=%d CAL check_rch_cal[%d]= %d "
                "PRECAL check_rch_cal_pre[%d]= %d",
                group, i, rows[i].host.c_str(), rows[i].rch, i, candidate[i], i, candidate[i]);
        }
    }
    for (int i = 0; i < kVirtualChannels; ++i) {
        for (int j = i + 1; j < kVirtualChannels; ++j) {
            // A shared 0 never refuses the save. The first clashing pair in row order is reported:
            // rows 2 and 5 both on A channel 3 give "Line= 5 Line= 2 Value 3".
            if (candidate[i] == candidate[j] && candidate[i] >= 1 && candidate[i] <= 14) {
                return DuplicateGroupMessage(j + 1, i + 1, candidate[i]);
            }
        }
    }
    // One rewrite for all sixteen rows, so a crash never leaves a group half saved.
    const bool ok = IniFile(groupFile).Update([&](IniDocument& doc) {
        for (int v = 1; v <= kVirtualChannels; ++v) {
            if (!doc.SetString(SectionName(group), HostKey(v), rows[v - 1].host) ||
                !doc.SetInt(SectionName(group), RchKey(v), rows[v - 1].rch)) {
                // Returning false makes Update write nothing, so the file stays as it was.
                return false;
            }
        }
        return true;
    });
    if (written) *written = ok;
    if (ok) WriteLog("Save DVR");
    // nullopt comes back even when the write failed; only `written` tells a failed write apart.
    return std::nullopt;
}

TreeAction ClassifyTreeItem(const std::string& text) {
    // substr on a text shorter than 7 takes what is there, so short labels match none of these.
    const std::string head7 = text.substr(0, 7);
    if (head7 == "Connect" || head7 == "Registe" || head7 == "Groupin") {
        return {TreeAction::kRootItem};
    }
    if (text.compare(0, 5, "Group") == 0) {
        // In "Group01_NotSet" index 8 is 'N'; in "Group01_Set" it is 'S'.
        if (text.size() > 8 && text[8] == 'N') return {TreeAction::kGroupNotSet};
        // Takes the characters at 6 and 7: "Group03_Set" gives "3_", which atoi reads as 3.
        const int number = text.size() >= 8 ? std::atoi(text.substr(6, 2).c_str()) : 0;
        return {TreeAction::kConnectGroup, number};
    }
    return {TreeAction::kConnectDvr};
}

}  // namespace quenmar
