#pragma once

// DVR groups: up to three 16-pane views whose panes each show one channel of some
// registered DVR. The group file (Group_Dvr.ini under the data root) names, for every
// virtual channel 1..16 of a group, the DVR's alias and the DVR's channel. Connecting a
// group puts each distinct DVR of the group in its own slot (in order of first use), so a
// virtual channel maps to the display channel 16 * slot + channel - 1.
//
// Threads: owned by the window thread.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quenmar {

inline constexpr int kGroupsInFile = 4;  // sections read and labelled
inline constexpr int kGroupsUsable = 3;  // groups that can be edited, mapped and connected
inline constexpr int kVirtualChannels = 16;
inline constexpr int kGroupRowEntries = 17;  // entry 16 of every row is spare
inline constexpr int kNoChannel = -1;

struct GroupRow {
    std::string host;  // alias of the DVR, or empty
    int rch = 0;       // the DVR's channel 1..16; 0 none
};

// The message of a refused group save, formatted with the two lines (1-based, later one
// first) and the clashing number.
std::string DuplicateGroupMessage(int laterLine, int earlierLine, int value);

class DvrGroups {
  public:
    // Reads the whole file (missing file or keys: empty hosts, channel 0) and rebuilds every
    // derived table.
    void Load(const std::string& groupFile);
    // Rebuilds the derived tables from hosts and channels already held (for tests and the
    // dialog's preview).
    void SetRows(int group, const std::array<GroupRow, kVirtualChannels>& rows);

    const std::array<GroupRow, kVirtualChannels>& Rows(int group) const { return rows_.at(group); }
    // The distinct DVRs of a group in order of first use; entry 0 is always virtual channel
    // 1's host, even when empty. Position = the slot the DVR gets.
    const std::vector<std::string>& Dvrs(int group) const { return dvrs_.at(group); }
    // "Group%02d_Set" / "Group%02d_NotSet".
    const std::string& Label(int group) const { return labels_.at(group); }
    bool IsSet(int group) const { return !rows_.at(group)[0].host.empty(); }
    // Display channel of each pane (16 * slot + channel - 1) or kNoChannel; groups 0..2.
    const std::array<int, kGroupRowEntries>& Map(int group) const { return map_.at(group); }

  private:
    void Rebuild(int group);

    std::array<std::array<GroupRow, kVirtualChannels>, kGroupsInFile> rows_{};
    std::array<std::vector<std::string>, kGroupsInFile> dvrs_{};
    std::array<std::string, kGroupsInFile> labels_{};
    std::array<std::array<int, kGroupRowEntries>, kGroupsUsable> map_{};
};

// Writes one virtual channel of a group (1-based group and channel numbers).
bool SaveGroupChannel(const std::string& groupFile, int group, int virtualChannel,
                      const std::string& host, int channel);

// The group dialog's save: checks the 16 rows (channel text converted as a decimal number,
// non-numbers 0) for duplicates, logs each row's check line and, when there is none, writes
// all rows and logs "Save DVR". Returns the duplicate message when refused, nullopt when
// saved. `written` is false when the file could not be written.
std::optional<std::string> SaveGroupRows(const std::string& groupFile, int group,
                                         const std::array<GroupRow, kVirtualChannels>& rows,
                                         bool* written);

// What a double click on a channel tree item asks for.
struct TreeAction {
    enum Kind {
        kRootItem,      // "Please double-click DVR in capital letter"
        kGroupNotSet,   // "The channels are not grouped. Please group them."
        kConnectGroup,  // group number in `group` (1..9)
        kConnectDvr,    // alias in the item text
    } kind;
    int group = 0;
};
TreeAction ClassifyTreeItem(const std::string& text);

inline constexpr const char* kTreeRootConnected = "Connect DVR";
inline constexpr const char* kTreeRootRegistered = "Registered DVR";
inline constexpr const char* kTreeRootGrouping = "Grouping DVR";
inline constexpr const char* kMsgTreeRoot = "Please double-click DVR in capital letter";
inline constexpr const char* kMsgGroupNotSet = "The channels are not grouped. Please group them.";
inline constexpr const char* kMsgNotSubChannel = "Please double-click DVR's sub channel.";

}  // namespace quenmar
