/*
 * Reads and writes the program's profile INI file: a Main section with the selected entry number
 * and the entry count, one INDEX_n section per DVR entry, a SETTINGS section and a noise section.
 * Every read loads the whole file again through Read(), and every write is one file_.Update, so a
 * save loads, edits and stores the file once. selected_ caches the selected entry, the entry count
 * and the selected number. ReadStartup fills the count from the file, Save and Delete keep it in
 * step, and the list, save, delete and logon calls bound their loops by it. The startup, dialog
 * and logon readers each apply their own fallbacks for AVI_FPS and LIMITE16.
 */
#include "base/profile_store.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "base/data_root.h"
#include "base/log.h"

namespace quenmar {
namespace {

constexpr std::string_view kMain = "Main";
constexpr std::string_view kSettings = "SETTINGS";
constexpr std::string_view kNoiseSection = "VELTRO_MISC_0";

// What the rate reads as when the key is absent: 0, which the corrections turn into 10.
constexpr int kAviFpsStoredDefault = 0;
// The rate used wherever the stored or given rate is 0.
constexpr int kAviFpsFallback = 10;
// A LIMITE16 of 0 becomes 3 when read at start-up but 4 when read for the dialog.
constexpr int kLimite16StartupFallback = 3;
constexpr int kLimite16DialogFallback = 4;

// Formats one int into a short name, for example ("INDEX_%d", 12) gives "INDEX_12"; a longer
// result would be cut at 31 characters.
std::string Numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// Channels are counted from 0, but keys from 1 with two digits: channel 0 is "PLOV01" and channel
// 9 is "PLOV10".
std::string PlovKey(int channel) {
    return Numbered("PLOV%02d", channel + 1);
}
std::string NoiseKey(int channel) {
    return Numbered("NOISE_CH%02d", channel + 1);
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf uses up a va_list, so the length is measured on a copy and the text is then written
// from the original. A negative size (an encoding error) gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

std::string TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// For example, a stored 70000 reads as 4464 (70000 - 65536).
std::uint16_t ReadPort(const IniDocument& doc, std::string_view section, std::string_view key,
                       std::uint16_t fallback) {
    // Ports are 16-bit; a larger stored number wraps as it did when stored into a WORD.
    return static_cast<std::uint16_t>(doc.GetInt(section, key, fallback));
}

// Stored AVI paths may come from the Windows program ("C:\DVR_FILE\Trevun_AVI\").
std::string ReadAviPath(const IniDocument& doc, std::string_view section,
                        std::size_t shortestKept) {
    // A stored path shorter than shortestKept falls back to the default directory. With 1 only an
    // empty path does; with 2 a one-character path does as well.
    const std::string stored = doc.GetString(section, "AVI_PATH", "");
    if (stored.size() < shortestKept) return DefaultAviPath();
    return LocalizeDataPath(stored);
}

// Keys every reader takes the same way.
void ReadCommonKeys(const IniDocument& doc, std::string_view section, DvrEntry* e) {
    // The fallbacks are the member initializers of a default DvrEntry.
    const DvrEntry defaults;
    e->cmdPort = ReadPort(doc, section, "CmdPort", defaults.cmdPort);
    e->videoPort = ReadPort(doc, section, "VideoPort", defaults.videoPort);
    e->ip = doc.GetString(section, "ip", defaults.ip);
    e->alias = doc.GetString(section, "Alias", defaults.alias);
    e->id = doc.GetString(section, "ID", defaults.id);
    e->passwd = doc.GetString(section, "PASSWD", defaults.passwd);
    e->autoLogin = doc.GetInt(section, "AUTOLOGIN", defaults.autoLogin);
    e->fpsMax = doc.GetInt(section, "FPSMAX", defaults.fpsMax);
    e->fpsMin = doc.GetInt(section, "FPSMIN", defaults.fpsMin);
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        e->plov[ch] = doc.GetInt(section, PlovKey(ch), defaults.plov[ch]);
    }
}

// Unlike the startup and dialog reads, an AVI_FPS of 0 is kept as 0 here. AVI_fccsel, LIMITE16 and
// BRIGHTNESS are not read, so the entry keeps the values it already held for them.
void LoadSelected(const IniDocument& doc, std::string_view section, DvrEntry* e) {
    const DvrEntry defaults;
    ReadCommonKeys(doc, section, e);
    e->index = doc.GetInt(section, "index", defaults.index);
    e->aviFps = doc.GetInt(section, "AVI_FPS", kAviFpsStoredDefault);
    e->aviPath = ReadAviPath(doc, section, 2);
    if (e->alias.empty()) e->alias = e->ip;
    e->audioCheck = doc.GetInt(section, "AUDIOCHECK", defaults.audioCheck);
}

// Reads every key a save writes, plus AUDIOCHECK and AVI_fccsel. Delete relies on this to carry an
// entry from one section to the next.
DvrEntry LoadDialogEntry(const IniDocument& doc, int n) {
    const std::string section = DvrSectionName(n);
    DvrEntry e;
    ReadCommonKeys(doc, section, &e);
    e.index = doc.GetInt(section, "index", e.index);
    e.audioCheck = doc.GetInt(section, "AUDIOCHECK", e.audioCheck);
    e.aviFccsel = doc.GetInt(section, "AVI_fccsel", e.aviFccsel);
    e.aviFps = doc.GetInt(section, "AVI_FPS", kAviFpsStoredDefault);
    if (e.aviFps == 0) e.aviFps = kAviFpsFallback;
    e.aviPath = ReadAviPath(doc, section, 1);
    e.limite16 = doc.GetInt(section, "LIMITE16", e.limite16);
    if (e.limite16 == 0) e.limite16 = kLimite16DialogFallback;
    e.brightness = doc.GetInt(section, "BRIGHTNESS", e.brightness);
    if (e.alias.empty()) e.alias = e.ip;
    return e;
}

// The keys a save writes, in the order the program has always written them. AUDIOCHECK and
// AVI_fccsel are not among them.
bool WriteEntryKeys(IniDocument& doc, std::string_view section, int n, const DvrEntry& e) {
    // Each later call stands before "&& ok", so one failed key does not skip the rest. The index
    // written is n, not e.index.
    bool ok = doc.SetInt(section, "index", n);
    ok = doc.SetInt(section, "CmdPort", e.cmdPort) && ok;
    ok = doc.SetInt(section, "VideoPort", e.videoPort) && ok;
    ok = doc.SetString(section, "ip", e.ip) && ok;
    ok = doc.SetString(section, "Alias", e.alias) && ok;
    ok = doc.SetString(section, "ID", e.id) && ok;
    ok = doc.SetString(section, "PASSWD", e.passwd) && ok;
    ok = doc.SetInt(section, "AUTOLOGIN", e.autoLogin) && ok;
    ok = doc.SetInt(section, "AVI_FPS", e.aviFps == 0 ? kAviFpsFallback : e.aviFps) && ok;
    ok = doc.SetString(section, "AVI_PATH", e.aviPath.empty() ? DefaultAviPath() : e.aviPath) && ok;
    ok = doc.SetInt(section, "LIMITE16", e.limite16) && ok;
    ok = doc.SetInt(section, "BRIGHTNESS", e.brightness) && ok;
    ok = doc.SetInt(section, "FPSMAX", e.fpsMax) && ok;
    ok = doc.SetInt(section, "FPSMIN", e.fpsMin) && ok;
    for (int ch = 0; ch < kDvrChannels; ++ch)
        ok = doc.SetInt(section, PlovKey(ch), e.plov[ch]) && ok;
    return ok;
}

// The entry whose stored alias is exactly `alias`, among the first `count`; -1 if none.
int FindAlias(const IniDocument& doc, int count, std::string_view alias) {
    // Compares against GetString's result, which has its blanks and quotes removed and is cut to
    // kIniStringMax. The match is exact and case-sensitive, and the lowest number wins when
    // aliases repeat.
    for (int i = 0; i < count; ++i) {
        if (doc.GetString(DvrSectionName(i), "Alias", "") == alias) return i;
    }
    return -1;
}

}  // namespace

std::string DvrSectionName(int n) {
    return Numbered("INDEX_%d", n);
}

std::string DefaultAviPath() {
    return DataPath(data_file::kAviDir);
}

ProfileStore::ProfileStore(std::string profilePath)
    : file_(std::move(profilePath), kProfileFileMode) {}

IniDocument ProfileStore::Read() const {
    // A file that exists but cannot be read reads as empty, so every key then gives its fallback.
    return file_.Load().value_or(IniDocument());
}

void ProfileStore::ReadStartup() {
    DvrEntry& e = selected_.entry;
    const DvrEntry defaults;
    e.aviFps = kAviFpsFallback;

    const IniDocument doc = Read();
    // The stored index is not checked against the count; a missing INDEX_n section makes the entry
    // read its defaults.
    selected_.selectedIndex = doc.GetInt(kMain, "index", 0);
    // The count bounds every loop over the entries; a damaged value must not make them run
    // through two billion sections or below zero.
    selected_.count = std::clamp(doc.GetInt(kMain, "count", 0), 0, kMaxDvrEntries);

    const std::string section = DvrSectionName(selected_.selectedIndex);
    ReadCommonKeys(doc, section, &e);
    // A negative AVI_fccsel is raised to 0.
    e.aviFccsel = std::max(0, doc.GetInt(section, "AVI_fccsel", defaults.aviFccsel));
    e.aviFps = doc.GetInt(section, "AVI_FPS", kAviFpsStoredDefault);
    if (e.aviFps == 0) e.aviFps = kAviFpsFallback;
    e.aviPath = ReadAviPath(doc, section, 1);
    e.limite16 = doc.GetInt(section, "LIMITE16", defaults.limite16);
    if (e.limite16 == 0) e.limite16 = kLimite16StartupFallback;
    e.brightness = doc.GetInt(section, "BRIGHTNESS", defaults.brightness);
}

void ProfileStore::LoadSelectedDvr(std::string_view section) {
    LoadSelected(Read(), section, &selected_.entry);
}

DvrEntry ProfileStore::LoadForDialog(int n) const {
    return LoadDialogEntry(Read(), n);
}

int ProfileStore::StoredSelectedIndex() const {
    return Read().GetInt(kMain, "index", 0);
}

std::vector<DvrListItem> ProfileStore::ListEntries() const {
    const IniDocument doc = Read();
    std::vector<DvrListItem> items;
    for (int i = 0; i < selected_.count; ++i) {
        const std::string section = DvrSectionName(i);
        // An entry without an alias is listed under its address.
        DvrListItem item{doc.GetString(section, "Alias", ""), doc.GetString(section, "ip", "")};
        if (item.name.empty()) item.name = item.address;
        items.push_back(std::move(item));
    }
    return items;
}

SaveResult ProfileStore::Save(const DvrEntry& values) {
    SaveResult result;
    DvrEntry e = values;
    // Blanks around the address are never part of it; an address of blanks only is empty.
    e.ip = TrimBlanks(e.ip);
    if (e.ip.empty()) {
        result.status = SaveStatus::kEmptyAddress;
        result.message = profile_message::kIpEmpty;
        return result;
    }
    if (e.alias.empty()) e.alias = e.ip;
    // The same corrections SaveEntry applies, so that the selected entry never holds a rate
    // or a directory the section would not read back.
    if (e.aviFps == 0) e.aviFps = kAviFpsFallback;
    if (e.aviPath.empty()) e.aviPath = DefaultAviPath();

    // The lambda works on this copy. selected_ changes only after the file was written.
    int count = selected_.count;
    int n = -1;
    const bool written = file_.Update([&](IniDocument& doc) {
        // An entry with the same alias is overwritten in place; otherwise the entry is appended.
        // For example, with count 3 a new alias gets n = 3, count becomes 4 and the keys go to
        // INDEX_3.
        n = FindAlias(doc, count, e.alias);
        if (n < 0) {
            n = count;
            if (n >= kMaxDvrEntries) {
                result.status = SaveStatus::kListFull;
                result.message = profile_message::kListFull;
                // Returning false stores nothing. The status set here is checked right after
                // Update returns.
                return false;
            }
            result.isNew = true;
            ++count;
        }
        bool ok = doc.SetInt(kMain, "index", n);
        ok = doc.SetInt(kMain, "count", count) && ok;
        return WriteEntryKeys(doc, DvrSectionName(n), n, e) && ok;
    });
    if (result.status == SaveStatus::kListFull) return result;
    // The lambda may have set isNew before the store failed. The result otherwise keeps the status
    // it was built with.
    if (!written) {
        result.isNew = false;
        return result;
    }

    // AUDIOCHECK and AVI_fccsel are not the dialog's; the selected entry keeps its own.
    e.index = n;
    e.audioCheck = selected_.entry.audioCheck;
    e.aviFccsel = selected_.entry.aviFccsel;
    selected_.entry = e;
    selected_.count = count;
    selected_.selectedIndex = n;
    result.status = SaveStatus::kSaved;
    result.entryNumber = n;
    return result;
}

// Writes only the entry's keys. Main's index and count are left alone.
bool ProfileStore::SaveEntry(std::string_view section, int n, const DvrEntry& values) {
    return file_.Update([&](IniDocument& doc) { return WriteEntryKeys(doc, section, n, values); });
}

// Entries after the deleted one move down one section. For example, deleting 1 of 4 copies INDEX_2
// to INDEX_1 and INDEX_3 to INDEX_2, then sets the count to 3. INDEX_3 stays in the file but lies
// beyond the count. Each target section keeps its own AUDIOCHECK and AVI_fccsel, which
// WriteEntryKeys does not write.
DeleteStatus ProfileStore::Delete(int selected, std::string_view alias) {
    const int count = selected_.count;
    if (count <= 0 || selected < 0) return DeleteStatus::kNothingSelected;
    // These lines are logged before the range check, so an out-of-range request is logged too.
    WriteLog("m_strAlias = %s ", std::string(alias).c_str());
    WriteLog("nIndex = %d   theApp.m_nIndexCount= %d", selected, count);
    if (selected >= count) return DeleteStatus::kOutOfRange;

    // All moves and both Main keys go in one store; if it fails, the file and selected_ stay as
    // they were.
    const bool written = file_.Update([&](IniDocument& doc) {
        bool ok = true;
        for (int j = selected + 1; j < count; ++j) {
            const DvrEntry moved = LoadDialogEntry(doc, j);
            ok = WriteEntryKeys(doc, DvrSectionName(j - 1), j - 1, moved) && ok;
        }
        ok = doc.SetInt(kMain, "count", count - 1) && ok;
        return doc.SetInt(kMain, "index", 0) && ok;
    });
    if (!written) return DeleteStatus::kWriteFailed;
    selected_.count = count - 1;
    selected_.selectedIndex = 0;
    return DeleteStatus::kDeleted;
}

LogonResult ProfileStore::AcceptLogon(int selected) {
    // An out-of-range selection loads nothing but is still accepted. The WriteInt result is not
    // checked.
    if (selected >= 0 && selected < selected_.count) {
        LoadSelectedDvr(DvrSectionName(selected));
        selected_.selectedIndex = selected;
        // The choice holds for this run even if it cannot be remembered for the next.
        file_.WriteInt(kMain, "index", selected);
    }
    return {true, {}};
}

LogonResult ProfileStore::AcceptTreeLogon() {
    WriteLog("theApp.m_sDirectTreeAlias0 = %s", selected_.directTreeAlias.c_str());
    const IniDocument doc = Read();
    // The alias is looked up only among the first selected_.count entries.
    const int n = FindAlias(doc, selected_.count, selected_.directTreeAlias);
    if (n < 0) {
        // The message is built from kDvrGone with the count and the alias as its arguments.
        return {false, Format(profile_message::kDvrGone, selected_.count,
                              selected_.directTreeAlias.c_str())};
    }
    LoadSelected(doc, DvrSectionName(n), &selected_.entry);
    // treeLogin is cleared only when the alias was found.
    selected_.treeLogin = false;
    return {true, {}};
}

SettingsSection ProfileStore::ReadSettings() const {
    const IniDocument doc = Read();
    SettingsSection s;
    s.serverIp = doc.GetString(kSettings, "SERVER IP", s.serverIp);
    s.serverPort = doc.GetInt(kSettings, "SERVER PORT", s.serverPort);
    s.id = doc.GetString(kSettings, "ID", s.id);
    s.pw = doc.GetString(kSettings, "PW", s.pw);
    s.recSavePath = doc.GetString(kSettings, "REC SAVE PATH", s.recSavePath);
    // A mode this program does not know records as AVI rather than not at all.
    const int mode = doc.GetInt(kSettings, "REC MODE", s.recMode);
    // For example, a stored REC MODE of 7 reads as AVI.
    s.recMode = mode == kRecModeRaw ? kRecModeRaw : kRecModeAvi;
    return s;
}

bool ProfileStore::WriteSettings(const SettingsSection& s) {
    return file_.Update([&](IniDocument& doc) {
        bool ok = doc.SetString(kSettings, "SERVER IP", s.serverIp);
        ok = doc.SetInt(kSettings, "SERVER PORT", s.serverPort) && ok;
        ok = doc.SetString(kSettings, "ID", s.id) && ok;
        ok = doc.SetString(kSettings, "PW", s.pw) && ok;
        ok = doc.SetString(kSettings, "REC SAVE PATH", s.recSavePath) && ok;
        return doc.SetInt(kSettings, "REC MODE", s.recMode) && ok;
    });
}

NoiseSettings ProfileStore::ReadNoiseSettings() const {
    const IniDocument doc = Read();
    NoiseSettings s;
    s.noiseAuto = doc.GetInt(kNoiseSection, "NOISE_AUTO", s.noiseAuto);
    for (int ch = 0; ch < kDvrChannels; ++ch) {
        // Keys run NOISE_CH01 upward, one per channel.
        s.channel[ch] = doc.GetInt(kNoiseSection, NoiseKey(ch), s.channel[ch]);
    }
    return s;
}

bool ProfileStore::WriteNoiseSettings(const NoiseSettings& s) {
    // The switch and every channel level are written in one store.
    return file_.Update([&](IniDocument& doc) {
        bool ok = doc.SetInt(kNoiseSection, "NOISE_AUTO", s.noiseAuto);
        for (int ch = 0; ch < kDvrChannels; ++ch) {
            ok = doc.SetInt(kNoiseSection, NoiseKey(ch), s.channel[ch]) && ok;
        }
        return ok;
    });
}

}  // namespace quenmar
