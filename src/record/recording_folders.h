#pragma once

// The folders recordings were started in. A recording's temporary files lie beside its
// destination, which for a single-channel recording can be any folder the operator picks;
// the viewer remembers those folders so that, at the next start, recordings that a killed
// process left unfinished there can be finished. The list is a plain text file, one folder
// per line, newest last, at most kMaxRecordingFolders lines.
//
// Threads: window thread (one writer); the file is replaced by rename, so a reader never sees
// half of it.

#include <string>
#include <string_view>
#include <vector>

namespace quenmar {

inline constexpr std::size_t kMaxRecordingFolders = 32;
// Below the data root.
inline constexpr std::string_view kRecordingFoldersFile = "Trevun_AVI/RecordingFolders.txt";

// The remembered folders; lines that are empty, not absolute or too long are skipped.
std::vector<std::string> ReadRecordingFolders(const std::string& listPath);
// Adds `folder` (moved to the end when already there); false when the list cannot be written.
bool RememberRecordingFolder(const std::string& listPath, const std::string& folder);
// The folder part of a file path, with its trailing '/'.
std::string FolderOfPath(const std::string& path);

}  // namespace quenmar
