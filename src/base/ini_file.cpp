#include "base/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace quenmar {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// The Windows read drops one matching pair of quotes around a value.
std::string_view Unquote(std::string_view s) {
    if (s.size() > 1 && IsQuote(s.front()) && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Quotes a value whose surrounding blanks or quotes the reader would otherwise strip, so
// that every value reads back as it was written.
std::string ValueForFile(std::string_view value) {
    const auto cut = value.find_first_of(std::string_view("\r\n\0", 3));
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    const bool blankEdge =
        !value.empty() && (kBlanks.find(value.front()) != std::string_view::npos ||
                           kBlanks.find(value.back()) != std::string_view::npos);
    if (blankEdge || Unquote(value).size() != value.size()) {
        std::string quoted;
        quoted.reserve(value.size() + 2);
        quoted.push_back('"');
        quoted.append(value);
        quoted.push_back('"');
        return quoted;
    }
    return std::string(value);
}

std::mutex& UpdateMutex() {
    static std::mutex m;
    return m;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Opens a new, exclusive temporary file next to `target`; its name goes to `tmpPath`.
int CreateTempFile(const std::string& dir, const std::string& name, mode_t mode,
                   std::string* tmpPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmpPath = dir + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1));
        const int fd = ::open(tmpPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Splits `path` into its directory ("." when it has none) and file name; false when the path
// names no file (empty, or ending in a slash).
bool SplitPath(const std::string& path, std::string* dir, std::string* name) {
    const std::filesystem::path p(path);
    *dir = p.parent_path().string();
    if (dir->empty()) *dir = ".";
    *name = p.filename().string();
    return !name->empty() && *name != "." && *name != "..";
}

// Writes `bytes` into a new temporary file in `dir`, flushes it to the disk and renames it to
// `target` (a path in `dir`), then flushes the directory. With `mode` the file gets exactly
// those bits, else 0666 less the umask; with `owner` it is handed to that file's owner where
// the process may do so. On failure the temporary file is removed and `target` is untouched.
bool ReplaceThroughTempFile(const std::string& dir, const std::string& name,
                            const std::string& target, std::string_view bytes,
                            std::optional<mode_t> mode, const struct stat* owner) {
    // Files whose mode is set afterwards start private so their text is never readable by
    // others in between.
    std::string tmp;
    const int fd = CreateTempFile(dir, name, mode ? 0600 : 0666, &tmp);
    if (fd < 0) return false;

    bool ok = true;
    if (owner != nullptr && ::fchown(fd, owner->st_uid, owner->st_gid) != 0) {
        // Only root can hand a rewritten file back to its owner; anyone else owns it already.
    }
    if (mode) ok = ::fchmod(fd, *mode) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

}  // namespace

int ParseIniInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && kBlanks.find(text[i]) != std::string_view::npos)
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// IniDocument

IniDocument::Line IniDocument::Classify(std::string text, std::string eol, bool firstLine) {
    Line line{std::move(text), std::move(eol), Kind::kOther, {}};
    std::string_view view = line.text;
    if (firstLine && view.substr(0, kUtf8Bom.size()) == kUtf8Bom) view.remove_prefix(3);
    view = Trim(view);
    if (view.empty()) return line;
    if (view.front() == '[') {
        view.remove_prefix(1);
        const auto close = view.find(']');
        line.kind = Kind::kSection;
        line.name = Trim(view.substr(0, close));
        return line;
    }
    if (view.front() == ';') return line;
    const auto eq = view.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Kind::kKey;
    line.name = Trim(view.substr(0, eq));
    return line;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument doc;
    bool newlineSeen = false;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view body = text.substr(0, lf);
        std::string eol;
        if (lf != std::string_view::npos) {
            if (!body.empty() && body.back() == '\r') {
                body.remove_suffix(1);
                eol = "\r\n";
            } else {
                eol = "\n";
            }
            if (!newlineSeen) {
                doc.newline_ = eol;
                newlineSeen = true;
            }
        } else if (!body.empty() && body.back() == '\r') {
            // A text that ends in a lone CR: the CR ends its last line, as it does for the
            // Windows reader. Kept in the text, it would change the line's meaning the moment
            // a write adds a line after it and so turns it into a CRLF.
            body.remove_suffix(1);
            eol = "\r";
        }
        doc.lines_.push_back(Classify(std::string(body), std::move(eol), doc.lines_.empty()));
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    }
    return doc;
}

std::string IniDocument::Serialize() const {
    std::string out;
    for (const Line& line : lines_) {
        out.append(line.text);
        out.append(line.eol);
    }
    return out;
}

std::size_t IniDocument::FindSection(std::string_view section) const {
    section = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection && EqualNoCase(lines_[i].name, section)) return i;
    }
    return lines_.size();
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const {
    key = Trim(key);
    for (std::size_t i = header + 1; i < lines_.size(); ++i) {
        if (lines_[i].kind == Kind::kSection) break;
        if (lines_[i].kind == Kind::kKey && EqualNoCase(lines_[i].name, key)) return i;
    }
    return lines_.size();
}

bool IniDocument::HasSection(std::string_view section) const {
    return FindSection(section) < lines_.size();
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    const std::size_t header = FindSection(section);
    if (header >= lines_.size()) return std::nullopt;
    const std::size_t at = FindKey(header, key);
    if (at >= lines_.size()) return std::nullopt;
    const std::string& text = lines_[at].text;
    return std::string(Unquote(Trim(std::string_view(text).substr(text.find('=') + 1))));
}

std::string IniDocument::GetString(std::string_view section, std::string_view key,
                                   std::string_view fallback) const {
    std::string value = Find(section, key).value_or(std::string(fallback));
    if (value.size() > kIniStringMax) value.resize(kIniStringMax);
    return value;
}

int IniDocument::GetInt(std::string_view section, std::string_view key, int fallback) const {
    const std::optional<std::string> value = Find(section, key);
    if (!value || value->empty()) return fallback;
    return ParseIniInt(*value);
}

void IniDocument::Insert(std::size_t at, std::string text) {
    if (at > 0) {
        // The line before must end; a last line ended by a lone CR gets the LF that makes it
        // a CRLF (a second ending would add an empty line).
        std::string& eol = lines_[at - 1].eol;
        if (eol.empty()) {
            eol = newline_;
        } else if (eol == "\r") {
            eol = "\r\n";
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  Classify(std::move(text), newline_, at == 0));
}

bool IniDocument::SetString(std::string_view section, std::string_view key,
                            std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (HasLineBreakOrNul(section) || section.find(']') != std::string_view::npos) return false;
    if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';') {
        return false;
    }
    const std::string stored = ValueForFile(value);

    const std::size_t header = FindSection(section);
    if (header >= lines_.size()) {
        Insert(lines_.size(), "[" + std::string(section) + "]");
        Insert(lines_.size(), std::string(key) + "=" + stored);
        return true;
    }
    const std::size_t at = FindKey(header, key);
    if (at < lines_.size()) {
        // Keep the key's spelling as the file has it.
        Line& line = lines_[at];
        line = Classify(line.name + "=" + stored, std::move(line.eol), at == 0);
        return true;
    }
    std::size_t after = header;
    for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != Kind::kSection; ++i) {
        if (lines_[i].kind == Kind::kKey) after = i;
    }
    Insert(after + 1, std::string(key) + "=" + stored);
    return true;
}

bool IniDocument::SetInt(std::string_view section, std::string_view key, int value) {
    return SetString(section, key, std::to_string(value));
}

// ---------------------------------------------------------------------------------------------
// IniFile

bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::optional<mode_t> forcedMode) {
    namespace fs = std::filesystem;
    // Write through a symbolic link rather than replacing the link with a file.
    std::string target = path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    std::string dir;
    std::string name;
    if (!SplitPath(target, &dir, &name)) return false;

    std::error_code ec;
    fs::create_directories(dir, ec);  // a real failure shows when the file is created

    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return false;
    std::optional<mode_t> mode = forcedMode;
    if (!mode && exists) mode = st.st_mode & 07777;
    return ReplaceThroughTempFile(dir, name, target, bytes, mode, exists ? &st : nullptr);
}

bool ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
    std::string dir;
    std::string name;
    if (!SplitPath(path, &dir, &name)) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing file is made new; a missing directory fails when the temporary is made.
        if (errno != ENOENT) return false;
        return ReplaceThroughTempFile(dir, name, path, bytes, std::nullopt, nullptr);
    }
    // rename() replaces a symbolic link itself, never its target; the new file is then a new
    // file, with the umask's mode.
    if (S_ISLNK(st.st_mode))
        return ReplaceThroughTempFile(dir, name, path, bytes, std::nullopt, nullptr);
    if (!S_ISREG(st.st_mode)) return false;
    return ReplaceThroughTempFile(dir, name, path, bytes, st.st_mode & 07777, &st);
}

IniFile::IniFile(std::string path, std::optional<mode_t> forcedMode)
    : path_(std::move(path)), forcedMode_(forcedMode) {}

std::optional<IniDocument> IniFile::Load() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return IniDocument();
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return IniDocument::Parse(text);
}

bool IniFile::Store(const IniDocument& document) {
    std::lock_guard lock(UpdateMutex());
    return WriteFileAtomically(path_, document.Serialize(), forcedMode_);
}

bool IniFile::Update(const std::function<bool(IniDocument&)>& edit) {
    std::lock_guard lock(UpdateMutex());
    std::optional<IniDocument> document = Load();
    if (!document || !edit(*document)) return false;
    return WriteFileAtomically(path_, document->Serialize(), forcedMode_);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
    return Load().value_or(IniDocument()).GetInt(section, key, fallback);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
    return Load().value_or(IniDocument()).GetString(section, key, fallback);
}

bool IniFile::WriteInt(std::string_view section, std::string_view key, int value) {
    return Update([&](IniDocument& doc) { return doc.SetInt(section, key, value); });
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view text) {
    return Update([&](IniDocument& doc) { return doc.SetString(section, key, text); });
}

}  // namespace quenmar
