#pragma once

// INI files in the format the Windows private-profile calls read and write, so that files
// copied from a Windows installation keep their meaning and files written here stay readable
// there:
//   [section]            names and keys compare case-insensitively; blanks around them, and
//   key name = value     around values, are not part of them; a value wrapped in a matching
//   ; comment            pair of quotes ('...' or "...") is read without them.
// A write changes only the line of its key (or adds one line, or a section at the end of the
// file); every other byte, comments and line endings included, stays as it was.
//
// Threads: an IniDocument is a plain value, owned by whoever holds it. IniFile holds only its
// path; its calls may run on any thread. Every read-modify-write of any IniFile in the process
// runs under one lock, so two threads writing keys of the same file never lose each other's
// change (other processes writing the same file at the same time still can, as on Windows).

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmar {

// Longest text a string read returns; the Windows callers read into a 261-byte buffer.
inline constexpr std::size_t kIniStringMax = 260;

// The integer read of the Windows calls: leading blanks, an optional sign, then the leading
// decimal digits, wrapping at 32 bits. Text without digits gives 0.
int ParseIniInt(std::string_view text);

// One INI file's text, parsed. Lines keep their exact bytes and their own line endings.
class IniDocument {
  public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view text);
    std::string Serialize() const;

    bool empty() const { return lines_.empty(); }
    // The line ending given to lines this document adds: the file's first one, else CRLF.
    const std::string& newline() const { return newline_; }

    bool HasSection(std::string_view section) const;
    // The stored value (blanks and one pair of quotes removed, not cut to length), or nothing
    // when the section or the key is absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // At most kIniStringMax characters of the value, or of `fallback` when the key is absent.
    // A key that is present with an empty value reads as empty.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    // `fallback` when the key is absent or its value is empty, else ParseIniInt of the value.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

    // Sets a key, adding it after the last key of its section, or adding the section at the
    // end. The value is cut at its first line break or NUL (a line break would otherwise
    // start a line of its own in the file), and written in quotes when a reader would
    // otherwise lose its surrounding blanks or quotes. Returns false, changing nothing, for
    // names that cannot stand in the file (empty key; '=' in a key; ']' in a section name;
    // line breaks; a key starting with '[' or ';').
    bool SetString(std::string_view section, std::string_view key, std::string_view value);
    // Writes the value as "%i" does.
    bool SetInt(std::string_view section, std::string_view key, int value);

  private:
    enum class Kind { kOther, kSection, kKey };
    struct Line {
        std::string text;  // without its line ending
        std::string eol;   // "\r\n", "\n"; on the last line also "\r" (a lone CR) or ""
        Kind kind = Kind::kOther;
        std::string name;  // section name or key, trimmed
    };

    static Line Classify(std::string text, std::string eol, bool firstLine);
    // Index of the section's header line, or lines_.size().
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line inside the section starting at `header`, or lines_.size().
    std::size_t FindKey(std::size_t header, std::string_view key) const;
    void Insert(std::size_t at, std::string text);

    std::vector<Line> lines_;
    std::string newline_ = "\r\n";
};

// One INI file on disk. Reads of a missing file see an empty file. Writes replace the file
// atomically: the new text goes to a temporary file in the same directory, is flushed to the
// disk and then renamed over the old file, so a crash leaves either the old or the new file.
// Missing directories on the way to the file are created. A rewritten file keeps its
// permission bits unless a mode is forced; a new file gets 0666 less the umask, or the
// forced mode.
class IniFile {
  public:
    explicit IniFile(std::string path, std::optional<mode_t> forcedMode = std::nullopt);

    const std::string& path() const { return path_; }

    int GetInt(std::string_view section, std::string_view key, int fallback) const;
    // Returns false when the file could not be written; the file is then unchanged.
    bool WriteInt(std::string_view section, std::string_view key, int value);
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view fallback) const;
    bool WriteString(std::string_view section, std::string_view key, std::string_view text);

    // The file's document: empty when the file does not exist, nothing when it exists but
    // cannot be read (a write must not replace a file it could not read).
    std::optional<IniDocument> Load() const;
    // Replaces the file with the document's text.
    bool Store(const IniDocument& document);
    // Loads, lets `edit` change the document, and stores it once. `edit` returns false to
    // leave the file alone; Update then returns false too.
    bool Update(const std::function<bool(IniDocument&)>& edit);

  private:
    std::string path_;
    std::optional<mode_t> forcedMode_;
};

// Writes `bytes` to `path` through a temporary file in the same directory, fsync and rename;
// the directory is fsynced afterwards. See IniFile for the modes. On failure the old file is
// untouched and no temporary file is left behind.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::optional<mode_t> forcedMode);

// Replaces the file at `path` with `bytes` the same way (a new exclusive temporary file in the
// same directory, fsync, rename, directory fsync), for files whose path may come from outside:
// a symbolic link at `path` is itself replaced by the new file and its target left alone, and
// no directory is ever created (a missing one fails). A regular file keeps its mode (and its
// owner where the process may set it); a new file, or one replacing a link, gets 0666 less the
// umask. A directory or any other thing that is neither a regular file nor a link is refused.
// On failure (a full disk included) the old file is untouched and no temporary file is left.
bool ReplaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace quenmar
