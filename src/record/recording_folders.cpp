/*
 * Keeps a small text list of folders. Reading skips unusable lines and duplicates. Remembering
 * moves the folder to the end, keeps the newest kMaxRecordingFolders, and rewrites the list
 * through a temporary file and a rename.
 */
#include "record/recording_folders.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace quenmar {

namespace {

constexpr std::size_t kMaxFolderText = 4096;

// A usable folder is absolute, at most 4096 characters and free of NUL.
bool Usable(const std::string& folder) {
    return !folder.empty() && folder.front() == '/' && folder.size() <= kMaxFolderText &&
           folder.find('\0') == std::string::npos;
}

}  // namespace

std::vector<std::string> ReadRecordingFolders(const std::string& listPath) {
    std::vector<std::string> folders;
    std::ifstream in(listPath, std::ios::binary);
    std::string line;
    // A missing file gives an empty list, since the stream simply fails.
    while (folders.size() < kMaxRecordingFolders && std::getline(in, line)) {
        // Lines written with CRLF endings are read the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (Usable(line) && std::find(folders.begin(), folders.end(), line) == folders.end())
            folders.push_back(line);
    }
    return folders;
}

bool RememberRecordingFolder(const std::string& listPath, const std::string& folder) {
    // A newline would split the folder into two lines.
    if (!Usable(folder) || folder.find('\n') != std::string::npos) return false;
    std::vector<std::string> folders = ReadRecordingFolders(listPath);
    folders.erase(std::remove(folders.begin(), folders.end(), folder), folders.end());
    folders.push_back(folder);
    if (folders.size() > kMaxRecordingFolders)
        folders.erase(folders.begin(), folders.end() - kMaxRecordingFolders);
    const std::string temp = listPath + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const std::string& f : folders)
            out << f << '\n';
        out.flush();
        // On a failed write the temporary file is removed and the old list stays as it was.
        if (!out) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    return std::rename(temp.c_str(), listPath.c_str()) == 0;
}

std::string FolderOfPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // "/a/b.avi" gives "/a/"; a bare name gives "./".
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace quenmar
