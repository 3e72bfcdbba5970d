#pragma once

// Where the program keeps its files. Every file the program writes lies under one data root
// (~/DVR_FILE unless QUENMAR_DATA_DIR or --data-dir says otherwise), with the sub-paths the
// files have always had, so a data folder copied from another installation keeps working.
// The application profile (DVR list and settings) lives apart, under the user's config dir.
//
// Threads: SetDataRoot is called on the main thread before any worker starts; afterwards the
// root is read-only and any thread may read it.

#include <optional>
#include <string>
#include <string_view>

namespace quenmar {

// Sub-paths below the data root.
namespace data_file {
inline constexpr std::string_view kLog = "MPEG4/LOG/DRAVO_M4_LOG.txt";
inline constexpr std::string_view kLogBak = "MPEG4/LOG/DRAVO_M4_LOG.bak";
inline constexpr std::string_view kAviDir = "Trevun_AVI/";
inline constexpr std::string_view kAviBak = "Trevun_AVI/Avi.bak";
inline constexpr std::string_view kRawRecordDir = "RAW_REC/";
inline constexpr std::string_view kEmapFile = "EMAP/EMAP.txt";
inline constexpr std::string_view kEmapDir = "EMAP";
inline constexpr std::string_view kGroupFile = "Group_Dvr.ini";
inline constexpr std::string_view kPtzAliasFile = "Ptz_Usr_Alias.ini";
inline constexpr std::string_view kPtzPresetFile = "Ptz_Usr_Preset.ini";
}  // namespace data_file

// Picks the data root: the command-line choice, else the environment's, else $HOME/DVR_FILE.
// Relative choices are made absolute against the current directory.
std::string ResolveDataRoot(const std::optional<std::string>& commandLine, const char* envValue,
                            const char* home);

// Picks the application profile: the command-line choice, else
// $XDG_CONFIG_HOME/Quenmar/Quenmar.ini, else $HOME/.config/Quenmar/Quenmar.ini.
std::string ResolveProfilePath(const std::optional<std::string>& commandLine,
                               const char* xdgConfigHome, const char* home);

void SetDataRoot(const std::string& root);
// The data root without a trailing slash.
const std::string& DataRoot();

// DataRoot() + "/" + sub-path; a sub-path ending in '/' keeps its slash (directory names).
std::string DataPath(std::string_view subPath);

// Maps a path written by the Windows program ("C:\DVR_FILE\Trevun_AVI\") to this machine
// (DataRoot() + "/Trevun_AVI/"); any other text is returned unchanged.
std::string LocalizeDataPath(std::string_view path);

}  // namespace quenmar
