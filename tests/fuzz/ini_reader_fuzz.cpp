// The INI reader: any file text, read from a file the way every INI file of the program is
// read (IniFile::Load), its values read back by section and key, and keys written into it.
// Besides the sanitizers, the target checks the promises the format makes:
// - the parsed text serializes back to exactly the file's bytes;
// - a key that SetString accepted reads back as the value given, cut at its first line break
//   or NUL, and reads the same once the document has been written out and parsed again.
// A broken promise aborts, which the fuzzer reports like a crash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ini_file.h"
#include "keep.h"
#include "scratch_dir.h"

namespace quenmar::fuzz {
namespace {

constexpr std::size_t kMaxSections = 3;
constexpr std::size_t kMaxKeys = 5;
constexpr std::size_t kLinesScanned = 64;
constexpr std::size_t kValueLength = 40;

[[noreturn]] void Broken(const char* promise) {
    std::fprintf(stderr, "ini_reader: %s\n", promise);
    std::abort();
}

// Names to ask for: some the program uses, and those the input's own lines suggest (the text
// in brackets, the text before an '='), so reads and writes hit existing entries too.
struct Names {
    std::vector<std::string> sections{"Main", "INDEX_0"};
    std::vector<std::string> keys{"index", "count"};
};

Names NamesIn(std::string_view text) {
    Names names;
    for (std::size_t line = 0; line < kLinesScanned && !text.empty(); ++line) {
        const std::string_view body = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), body.size() + 1));
        const auto open = body.find('[');
        if (open != std::string_view::npos && names.sections.size() < kMaxSections + 2) {
            const std::string_view rest = body.substr(open + 1);
            names.sections.emplace_back(rest.substr(0, rest.find(']')));
        }
        const auto eq = body.find('=');
        if (eq != std::string_view::npos && names.keys.size() < kMaxKeys + 2) {
            names.keys.emplace_back(body.substr(0, eq));
        }
    }
    return names;
}

// What a value written with SetString reads back as.
std::string ReadBackOf(std::string_view value) {
    return std::string(value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3))));
}

std::uint64_t ReadAll(const IniDocument& doc, const Names& names) {
    std::uint64_t sum = 0;
    for (const std::string& s : names.sections) {
        sum += doc.HasSection(s);
        for (const std::string& k : names.keys) {
            const std::optional<std::string> found = doc.Find(s, k);
            const std::string text = doc.GetString(s, k, "fallback");
            if (text.size() > kIniStringMax) Broken("a string read longer than its limit");
            sum += text.size() + static_cast<std::uint32_t>(doc.GetInt(s, k, -1));
            if (found) sum += found->size();
        }
    }
    return sum;
}

void WriteAndCheck(IniDocument& doc, const Names& names, std::string_view text) {
    std::vector<std::pair<std::string, std::string>> written;
    std::size_t at = 0;
    for (const std::string& s : names.sections) {
        for (const std::string& k : names.keys) {
            const std::string_view value = text.substr(std::min(at, text.size()), kValueLength);
            at += 7;
            if (!doc.SetString(s, k, value)) continue;
            if (doc.Find(s, k) != ReadBackOf(value)) Broken("a key set reads back otherwise");
            written.emplace_back(s, k);
        }
    }
    doc.SetInt(names.sections.back(), names.keys.back(), static_cast<int>(text.size()));
    // A later key may have replaced an earlier one of the same names (they compare without
    // case), so the text written out must read as the document does now.
    const IniDocument reread = IniDocument::Parse(doc.Serialize());
    for (const auto& [s, k] : written) {
        if (reread.Find(s, k) != doc.Find(s, k)) {
            Broken("a key set reads back otherwise once written out");
        }
    }
}

}  // namespace
}  // namespace quenmar::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmar;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IniFile file(fuzz::WriteScratchFile("input.ini", data, size));
    std::optional<IniDocument> doc = file.Load();
    if (!doc) fuzz::Broken("an existing file could not be read");
    if (doc->Serialize() != text) fuzz::Broken("the text does not serialize back unchanged");

    const fuzz::Names names = fuzz::NamesIn(text);
    std::uint64_t sum = fuzz::ReadAll(*doc, names);
    sum += file.GetString(names.sections.back(), names.keys.back(), "").size() +
           static_cast<std::uint32_t>(file.GetInt(names.sections.back(), names.keys.back(), 0));
    fuzz::WriteAndCheck(*doc, names, text);
    sum += fuzz::ReadAll(*doc, names);
    fuzz::Keep(sum);
    return 0;
}
