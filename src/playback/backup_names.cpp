/*
 * Parses the 28-byte entries of a DVR's backup list and builds the local paths a downloaded
 * recording is written to. IsSafeBackupName gates MakeBackupPaths: any entry that fails gives
 * nullopt, so no path is built from a name that was not checked. The DVR's registered name passes
 * through SafeDvrFolder before it becomes a folder. UnsafeBackupNameText gives the escaped text
 * shown for a refused entry.
 */
#include "playback/backup_names.h"

#include <cstdio>

#include "base/byte_order.h"
#include "base/text_escape.h"

namespace quenmar {
namespace {

constexpr std::size_t kDvrFolderMax = 64;
constexpr std::size_t kVideoNameCut = 4;  // ".mpg_001" loses "_001"
constexpr std::size_t kStemCut = 8;       // and the stem loses ".mpg_001"

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
}

// Adds '/' only to a non-empty directory that lacks one, so an empty save directory gives relative
// paths such as "DVR/normal/...".
std::string WithSlash(std::string_view dir) {
    std::string out(dir);
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

}  // namespace

BackupListEntry ParseBackupEntry(const ListRecord& record) {
    BackupListEntry entry;
    entry.position = record.position;
    // A short record leaves the name empty and terminated false, so IsSafeBackupName refuses the
    // entry.
    if (record.raw.size() < kBackupEntrySize) return entry;
    const std::uint8_t* bytes = record.raw.data();
    std::size_t length = 0;
    while (length < kBackupNameField && bytes[length] != 0)
        ++length;
    // A name that fills all 24 bytes with no NUL keeps terminated false, which makes it unsafe.
    entry.terminated = length < kBackupNameField;
    entry.fileName.assign(reinterpret_cast<const char*>(bytes), length);
    entry.fileSize = LoadU32LE(bytes + kBackupSizeOffset);
    return entry;
}

std::string BackupRowName(const BackupListEntry& entry) {
    // Example: a 22-character name with size 0 is shown as its first 17 characters.
    if (entry.fileSize == 0 && entry.fileName.size() > kBackupShortShown)
        return entry.fileName.substr(0, kBackupShortShown);
    return entry.fileName;
}

bool IsSafeBackupName(const BackupListEntry& entry) {
    const std::string& name = entry.fileName;
    if (!entry.terminated) return false;
    if (name.size() < kBackupNameMin || name.size() > kBackupNameMax) return false;
    if (name.front() == '.') return false;
    for (const char c : name) {
        if (!IsNameChar(c)) return false;
    }
    return true;
}

std::string SafeDvrFolder(std::string_view dvrName) {
    std::string out;
    for (const char c : dvrName) {
        if (out.size() >= kDvrFolderMax) break;
        const bool keep = IsNameChar(c) || c == ' ';
        // Leading dots and blanks are dropped rather than replaced, so "..x" becomes "x"; once a
        // character is kept, later dots and blanks stay.
        if (out.empty() && (c == '.' || c == ' ')) continue;
        out += keep ? c : '_';
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    // A name of only dots and blanks, or an empty one, gives the folder "DVR".
    return out.empty() ? std::string("DVR") : out;
}

std::optional<BackupPaths> MakeBackupPaths(std::string_view saveDirectory,
                                           std::string_view dvrName, const BackupListEntry& entry) {
    if (!IsSafeBackupName(entry)) return std::nullopt;
    const std::string& name = entry.fileName;
    // A safe name has at least 9 characters, so both cuts leave at least one.
    const std::string videoName = name.substr(0, name.size() - kVideoNameCut);
    const std::string stem = name.substr(0, name.size() - kStemCut);
    BackupPaths paths;
    paths.folder = WithSlash(saveDirectory) + SafeDvrFolder(dvrName);
    paths.video = paths.folder + "/normal/" + videoName;
    paths.audio = paths.folder + "/audio/" + stem + ".g723";
    paths.aviFolder = paths.folder + "/" + stem;
    paths.aviMarker = paths.aviFolder + "/Avitmp.bak";
    for (int i = 0; i < kBackupAviChannels; ++i) {
        char suffix[16];
        // Channels are numbered from 1 with two digits: i = 0 gives "_CH01.avi" and i = 15 gives
        // "_CH16.avi".
        std::snprintf(suffix, sizeof suffix, "_CH%02d.avi", i + 1);
        paths.avi[static_cast<std::size_t>(i)] = paths.aviFolder + "/" + stem + suffix;
    }
    return paths;
}

std::string UnsafeBackupNameText(const BackupListEntry& entry) {
    return "Unsafe backup name " + EscapeText(entry.fileName);
}

}  // namespace quenmar
