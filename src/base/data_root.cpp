/*
 * Resolves the process-wide data root and builds file paths beneath it. The root is a
 * function-local static, filled from $HOME/DVR_FILE (or /tmp/DVR_FILE) on first use and
 * overwritten by SetDataRoot. DataPath and LocalizeDataPath both join sub-paths onto that same
 * root. Every root passes through Absolute, so it is normalized with no trailing slash.
 */
#include "base/data_root.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace quenmar {
namespace {

std::string& Root() {
    // Filled on the first call without any command-line or environment choice; SetDataRoot
    // replaces it afterwards.
    static std::string root = ResolveDataRoot(std::nullopt, nullptr, std::getenv("HOME"));
    return root;
}

std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    // When absolute() fails the path is kept as given. Example: "data/../x/" from /home/u
    // normalizes to "/home/u/x/", and the loop below trims it to "/home/u/x"; stopping at size 1
    // keeps "/" intact.
    std::string s = ec ? path : abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::string HomeOrTmp(const char* home) {
    // An unset or empty HOME falls back to /tmp.
    return (home != nullptr && *home != '\0') ? std::string(home) : std::string("/tmp");
}

}  // namespace

std::string ResolveDataRoot(const std::optional<std::string>& commandLine, const char* envValue,
                            const char* home) {
    // An empty string counts as no choice at each level, so the next source is tried.
    if (commandLine && !commandLine->empty()) return Absolute(*commandLine);
    if (envValue != nullptr && *envValue != '\0') return Absolute(envValue);
    return Absolute(HomeOrTmp(home) + "/DVR_FILE");
}

std::string ResolveProfilePath(const std::optional<std::string>& commandLine,
                               const char* xdgConfigHome, const char* home) {
    if (commandLine && !commandLine->empty()) return Absolute(*commandLine);
    const std::string configDir = (xdgConfigHome != nullptr && *xdgConfigHome != '\0')
                                      ? std::string(xdgConfigHome)
                                      : HomeOrTmp(home) + "/.config";
    return Absolute(configDir + "/Quenmar/Quenmar.ini");
}

void SetDataRoot(const std::string& root) {
    Root() = Absolute(root);
}

const std::string& DataRoot() {
    return Root();
}

std::string DataPath(std::string_view subPath) {
    // Leading slashes are dropped so the joined path stays under the root; "/EMAP" and "EMAP" give
    // the same result.
    while (!subPath.empty() && subPath.front() == '/')
        subPath.remove_prefix(1);
    std::string path = Root();
    path.push_back('/');
    path.append(subPath);
    return path;
}

std::string LocalizeDataPath(std::string_view path) {
    constexpr std::string_view kWindowsRoot = "C:\\DVR_FILE\\";
    // The whole prefix, trailing backslash included, must match ignoring case;
    // "c:\dvr_file\EMAP\EMAP.txt" becomes DataRoot() + "/EMAP/EMAP.txt".
    if (path.size() < kWindowsRoot.size() ||
        !std::equal(kWindowsRoot.begin(), kWindowsRoot.end(), path.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        return std::string(path);
    }
    std::string rest(path.substr(kWindowsRoot.size()));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return DataPath(rest);
}

}  // namespace quenmar
