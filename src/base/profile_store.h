#pragma once

// The application profile: the list of registered DVRs (one section "INDEX_n" per DVR,
// numbered densely from 0, the alias being an entry's identity), the pointer to the selected
// entry (section "Main"), the close-time "SETTINGS" section and the audio noise settings.
// The sections and keys are those the Windows program wrote, so a profile copied from it
// keeps working. The file holds the DVR passwords in plain text (the format has no other
// place for them), so it is created and rewritten readable by its owner only.
//
// ProfileStore is the model behind the registration dialog (DvrSetupDialog), the selection
// dialog (LogonDialog) and the start-up read. It shows nothing: operations that the operator
// must hear about return the message text for the dialog to show.
//
// Threads: a ProfileStore and the SelectedDvr it holds belong to the window thread.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_file.h"

namespace quenmar {

// Entries are numbered 0 .. kMaxDvrEntries - 1.
inline constexpr int kMaxDvrEntries = 35;
inline constexpr int kDvrChannels = 16;
// Permissions of the profile file on creation and after every rewrite.
inline constexpr mode_t kProfileFileMode = 0600;

namespace profile_message {
inline constexpr std::string_view kIpEmpty = "IP Address is empty! ";
inline constexpr std::string_view kListFull = "DVR setup list in full. ";
// Formatted with the entry count and the alias the channel tree asked for.
inline constexpr const char* kDvrGone = "DVR deleted, or changed. Please register again.%d. %s";
}  // namespace profile_message

// "INDEX_n".
std::string DvrSectionName(int n);
// The AVI directory under the data root, with its trailing slash.
std::string DefaultAviPath();

// One registered DVR: every key of an "INDEX_n" section. The member values are what a fresh
// entry holds and what absent keys read as.
struct DvrEntry {
    int index = 0;  // the entry's own number
    std::string ip;
    std::string alias;
    std::uint16_t cmdPort = 9201;
    std::uint16_t videoPort = 9202;
    std::string id;
    std::string passwd;
    int autoLogin = 0;
    int audioCheck = 0;  // read when a DVR is selected; never written
    // A stored 0 (also what an absent key reads as) means 10 wherever the rate is corrected;
    // LoadSelectedDvr takes the stored value as it is.
    int aviFps = 10;
    std::string aviPath = DefaultAviPath();
    int aviFccsel = 0;  // read at start-up only; never written; AVI files do not depend on it
    int limite16 = 4;   // item index of the 16-split frame rate list (shown rate - 1)
    int brightness = 0;
    int fpsMax = 140;
    int fpsMin = 60;
    std::array<int, kDvrChannels> plov{};  // PLOV01 .. PLOV16: auto brightness per channel

    bool operator==(const DvrEntry&) const = default;
};

// The entry the next connection uses, with the state around it.
struct SelectedDvr {
    DvrEntry entry;
    int selectedIndex = 0;  // "Main"/"index" as last read or written
    int count = 0;          // number of entries, 0 .. kMaxDvrEntries
    // Set by the channel tree for a connection it starts: the alias it asked for (the log
    // calls it m_sDirectTreeAlias) and the host text it shows.
    std::string directTreeAlias;
    std::string hostname;
    bool treeLogin = false;
};

// The local recording modes of "REC MODE".
inline constexpr int kRecModeAvi = 0;
inline constexpr int kRecModeRaw = 1;  // "RAW data && Header"

// The "SETTINGS" section, written when the main window closes and read back at start-up, so
// that the recording mode and folder survive a restart. The member values are what a fresh
// profile holds and what absent keys read as.
struct SettingsSection {
    std::string serverIp = "192.168.1.202";
    int serverPort = 0;
    std::string id = "7351";
    std::string pw = "7351";
    std::string recSavePath;    // the local recording folder; empty: the default one
    int recMode = kRecModeAvi;  // kRecModeAvi or kRecModeRaw

    bool operator==(const SettingsSection&) const = default;
};

// The audio noise filter, section "VELTRO_MISC_0".
struct NoiseSettings {
    int noiseAuto = 1;
    std::array<int, kDvrChannels> channel{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

    bool operator==(const NoiseSettings&) const = default;
};

// One line of the dialogs' name and address lists.
struct DvrListItem {
    std::string name;  // the alias, or the address when the alias is empty
    std::string address;

    bool operator==(const DvrListItem&) const = default;
};

enum class SaveStatus { kSaved, kEmptyAddress, kListFull, kWriteFailed };
struct SaveResult {
    SaveStatus status = SaveStatus::kWriteFailed;
    std::string message;  // for the dialog to show; empty when saved or when the write failed
    int entryNumber = -1;
    bool isNew = false;  // the window then adds the alias to the channel tree
};

enum class DeleteStatus { kDeleted, kNothingSelected, kOutOfRange, kWriteFailed };

struct LogonResult {
    bool accepted = false;  // the dialog closes with OK
    std::string message;    // for the dialog to show when not accepted
};

class ProfileStore {
  public:
    explicit ProfileStore(std::string profilePath);

    const std::string& path() const { return file_.path(); }
    SelectedDvr& selected() { return selected_; }
    const SelectedDvr& selected() const { return selected_; }

    // The start-up read: "Main"/"index" and "count", then that entry's section with the
    // start-up corrections (AVI_FPS 0 -> 10, empty AVI_PATH -> default, LIMITE16 0 -> 3,
    // negative AVI_fccsel -> 0; the alias stays empty if empty). A count outside
    // 0 .. kMaxDvrEntries is taken as the nearest bound.
    void ReadStartup();

    // Reads one entry section into the selected entry. LIMITE16, BRIGHTNESS and AVI_fccsel
    // keep their values; AVI_FPS is taken as stored; an AVI_PATH shorter than 2 characters
    // reads as the default; an empty alias reads as the address.
    void LoadSelectedDvr(std::string_view section);

    // Entry n as the registration dialog shows it: LIMITE16 0 -> 4, AVI_FPS 0 -> 10, empty
    // AVI_PATH -> default, empty alias -> address.
    DvrEntry LoadForDialog(int n) const;
    // "Main"/"index" as stored: the entry the registration dialog opens with.
    int StoredSelectedIndex() const;
    // Entries 0 .. count - 1 for the dialogs' lists.
    std::vector<DvrListItem> ListEntries() const;

    // The registration dialog's Save. The alias picks the entry (exact, case-sensitive): an
    // existing alias is overwritten whatever its address, a new one is added at the end.
    // On success the entry becomes the selected one. Nothing is written on failure.
    SaveResult Save(const DvrEntry& values);
    // Writes `values` as section `section` with index n: every key but AUDIOCHECK and
    // AVI_fccsel, AVI_FPS 0 as 10 and an empty AVI path as the default.
    bool SaveEntry(std::string_view section, int n, const DvrEntry& values);

    // The registration dialog's Delete of entry `selected` (the dialog's alias goes to the
    // log). Later entries move down one number; the last section stays in the file beyond
    // the count; the selected index becomes 0. The window removes the alias from the channel
    // tree when this returns kDeleted.
    DeleteStatus Delete(int selected, std::string_view alias);

    // LogonDialog's OK, normal case: entry `selected` (or none, -1) becomes the selected one.
    LogonResult AcceptLogon(int selected);
    // LogonDialog's OK after a channel-tree log-in: looks the tree's alias up among the
    // entries. Found: selects it and clears the tree-log-in flag. Not found: the message.
    LogonResult AcceptTreeLogon();

    // Reads the "SETTINGS" section: absent keys read as the defaults of SettingsSection, the
    // texts as stored, a REC MODE outside 0..1 as 0 (AVI).
    SettingsSection ReadSettings() const;
    bool WriteSettings(const SettingsSection& settings);
    NoiseSettings ReadNoiseSettings() const;
    bool WriteNoiseSettings(const NoiseSettings& settings);

  private:
    IniDocument Read() const;

    IniFile file_;
    SelectedDvr selected_;
};

}  // namespace quenmar
