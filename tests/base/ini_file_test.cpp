/*
 * Checks three pieces. IniDocument parses INI text into a document that serializes back byte for
 * byte, reads names without case using rules like the Windows profile calls, and edits only the
 * lines a change needs. IniFile reads a path into such a document and writes changes back to the
 * whole file. ReplaceFileAtomically replaces a file's contents in one step. Several tests make the
 * disk fail on purpose and then check that the old file is whole and no temporary file is left.
 * Tests that change umask, file size limits or signal handling set them back afterwards.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A file as the Windows calls leave it, with the things people add by hand.
const std::string kWindowsFile =
    "; settings of the site\r\n"
    "[Main]\r\n"
    "index=1\r\n"
    "Count = 2\r\n"
    "\r\n"
    "[ Network ]\r\n"
    "Virtual01 Host = 127.0.0.5 \r\n"
    "Name=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Lone=\"abc\r\n"
    "Empty=\r\n"
    "   ; indented comment=with equals\r\n"
    "\r\n"
    "[Other]\r\n"
    "key=value\r\n"
    "[main]\r\n"
    "index=99\r\n";

// Returns the permission bits, including setuid, setgid and sticky, without the file type. A
// failed stat is recorded as a test failure.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Counts the direct entries of a directory, used to prove that no temporary file is left next to
// the target.
std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(IniDocumentTest, ReadsWindowsStyleText) {
    const IniDocument doc = IniDocument::Parse(kWindowsFile);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Main", "index", "1"},  // the first of two sections with one name counts
        {"MAIN", "count", "2"},  // names compare without case; blanks trimmed
        {"network", "VIRTUAL01 HOST", "127.0.0.5"},  // blanks inside a key, around a value
        {"Network", "Name", "  padded  "},           // quotes keep the blanks inside them
        {"Network", "Single", "x"},
        {"Network", "Lone", "\"abc"},  // no matching pair: the quote is text
        {"Network", "Empty", ""},      // present and empty is not absent
        {"Network", "Missing", "dflt"},
        {"Network", "; indented comment", "dflt"},
        {"Nowhere", "index", "dflt"},
        {"Other", "KEY", "value"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.GetString(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    }
    // The newline style is taken from the first line ending in the text.
    EXPECT_EQ(doc.newline(), "\r\n");
    // Parsing keeps every byte, including comments, blank lines, padding and the second [main]
    // section that reads ignore.
    EXPECT_EQ(doc.Serialize(), kWindowsFile);
}

TEST(IniDocumentTest, ChangingAKeyRewritesOnlyItsLine) {
    IniDocument doc = IniDocument::Parse(kWindowsFile);
    ASSERT_TRUE(doc.SetString("network", "virtual01 host", "127.0.0.9"));
    std::string expected = kWindowsFile;
    expected.replace(expected.find("Virtual01 Host = 127.0.0.5 "), 27, "Virtual01 Host=127.0.0.9");
    EXPECT_EQ(doc.Serialize(), expected);
}

TEST(IniDocumentTest, NewKeyFollowsTheLastKeyOfItsSection) {
    IniDocument doc = IniDocument::Parse(kWindowsFile);
    ASSERT_TRUE(doc.SetInt("Network", "Port", 9201));
    std::string expected = kWindowsFile;
    // 8 is the length of "Empty=\r\n". Port therefore lands after the section's last key, ahead of
    // the indented comment and blank line that close the section.
    expected.insert(expected.find("Empty=\r\n") + 8, "Port=9201\r\n");
    EXPECT_EQ(doc.Serialize(), expected);

    // A section with no keys gets its first key right under its header.
    doc = IniDocument::Parse("[A]\n; note\n\n[B]\nx=1\n");
    ASSERT_TRUE(doc.SetString("a", "k", "v"));
    EXPECT_EQ(doc.Serialize(), "[A]\nk=v\n; note\n\n[B]\nx=1\n");
}

TEST(IniDocumentTest, NewSectionGoesToTheEndInTheFilesLineEndings) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"", "[S]\r\nk=v\r\n"},                                // a new file gets CRLF
        {"[A]\nx=1\n", "[A]\nx=1\n[S]\nk=v\n"},                // LF stays LF
        {"[A]\r\nx=1", "[A]\r\nx=1\r\n[S]\r\nk=v\r\n"},        // missing last line ending added
        {"[A]\nx=1\r\ny=2\n", "[A]\nx=1\r\ny=2\n[S]\nk=v\n"},  // mixed: first ending wins
        {"no line ending", "no line ending\r\n[S]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        IniDocument doc = IniDocument::Parse(c.before);
        ASSERT_TRUE(doc.SetString("S", "k", "v"));
        EXPECT_EQ(doc.Serialize(), c.after) << c.before;
    }
}

// Found by the ini_reader fuzz target: the last line "[\r" was a section named "\r" until a
// write added a line after it and so turned its CR into a CRLF; read back, it was a section
// named "" that hid the one the write had added.
TEST(IniDocumentTest, ALoneCarriageReturnEndsTheLastLine) {
    const std::string found("\n:[\n[\r");
    IniDocument doc = IniDocument::Parse(found);
    EXPECT_EQ(doc.Serialize(), found);
    EXPECT_TRUE(doc.HasSection(""));
    ASSERT_TRUE(doc.SetString("Main", "index", "1"));
    ASSERT_TRUE(doc.SetString("", "index", "2"));
    EXPECT_EQ(doc.Serialize(), "\n:[\n[\r\nindex=2\n[Main]\nindex=1\n");
    // Read back, the section named "" still holds the key written to it, so the earlier lone CR no
    // longer splits its header.
    EXPECT_EQ(IniDocument::Parse(doc.Serialize()).Find("", "index"), "2");

    // A value on such a line reads without the CR, before and after a write.
    IniDocument values = IniDocument::Parse("[S]\nk=v\r");
    EXPECT_EQ(values.Find("S", "k"), "v");
    ASSERT_TRUE(values.SetString("S", "n", "1"));
    EXPECT_EQ(values.Serialize(), "[S]\nk=v\r\nn=1\n");
    EXPECT_EQ(IniDocument::Parse(values.Serialize()).Find("S", "k"), "v");
}

TEST(IniDocumentTest, EveryWritableValueReadsBackAsWritten) {
    // Each value is one a reader could change: blanks it trims, a pair of matching quotes it
    // strips, or text that looks like a comment, a section or a second '='.
    const std::string values[] = {
        "plain", "",     " lead",      "trail ", "\tboth\t",        "\"q\"",          "'q'",
        "\"",    "'a\"", "\"mid\"dle", "a=b=c",  "; not a comment", "[not a section]"};
    for (const std::string& v : values) {
        IniDocument doc = IniDocument::Parse("[S]\r\n");
        ASSERT_TRUE(doc.SetString("S", "k", v));
        const IniDocument reread = IniDocument::Parse(doc.Serialize());
        EXPECT_EQ(reread.GetString("S", "k", "dflt"), v) << doc.Serialize();
    }
    // Quotes are added only where a reader would lose something.
    IniDocument doc;
    doc.SetString("S", "a", "plain");
    doc.SetString("S", "b", " lead");
    EXPECT_EQ(doc.Serialize(), "[S]\r\na=plain\r\nb=\" lead\"\r\n");
}

TEST(IniDocumentTest, LineBreaksCannotAddLinesOfTheirOwn) {
    IniDocument doc = IniDocument::Parse("[S]\r\n");
    ASSERT_TRUE(doc.SetString("S", "k", "a\r\n[Main]\r\nindex=5"));
    // The value is cut at its first line break, so the injected section and key never reach the
    // text.
    EXPECT_EQ(doc.Serialize(), "[S]\r\nk=a\r\n");
    ASSERT_TRUE(doc.SetString("S", "n", std::string("x\0y", 3)));
    // A NUL ends the value in the same way.
    EXPECT_EQ(doc.GetString("S", "n", ""), "x");
}

TEST(IniDocumentTest, RefusesNamesTheFileCannotHold) {
    // Refused names are empty or blank keys, keys holding '=' or starting with '[' or ';', any
    // name holding a line break or NUL, and sections holding ']'. A refusal leaves the document
    // exactly as parsed.
    const std::pair<std::string, std::string> bad[] = {
        {"S", ""},    {"S", "  "},     {"S", "a=b"},
        {"S", "[x"},  {"S", ";x"},     {"S", "a\nb"},
        {"a]b", "k"}, {"a\r\nb", "k"}, {std::string("a\0b", 3), "k"},
    };
    for (const auto& [section, key] : bad) {
        IniDocument doc = IniDocument::Parse(kWindowsFile);
        EXPECT_FALSE(doc.SetString(section, key, "v")) << section << "/" << key;
        EXPECT_EQ(doc.Serialize(), kWindowsFile);
    }
}

TEST(IniDocumentTest, StringsAreCutTo260Characters) {
    const std::string longText(300, 'x');
    IniDocument doc;
    ASSERT_TRUE(doc.SetString("S", "k", longText));
    // Find returns the stored text whole. GetString cuts both stored values and the caller's
    // default to kIniStringMax characters.
    EXPECT_EQ(doc.Find("S", "k"), longText);
    EXPECT_EQ(doc.GetString("S", "k", ""), std::string(kIniStringMax, 'x'));
    EXPECT_EQ(doc.GetString("S", "absent", longText), std::string(kIniStringMax, 'x'));
}

TEST(IniDocumentTest, IntegersReadLikeTheWindowsCall) {
    struct Case {
        const char* line;  // nullptr: key absent
        int expected;
    };
    // Leading blanks and one sign are accepted, and digits stop at the first other character. Hex
    // is not read, quotes are stripped first, and an empty value gives the default just like an
    // absent key. Digits wrap modulo 2^32: 2147483648 gives INT_MIN, 4294967295 gives -1, and
    // 4294967306 is 2^32 + 10, so it gives 10.
    const Case cases[] = {
        {"k=12", 12},
        {"k=  -7", -7},
        {"k=+5", 5},
        {"k=12abc", 12},
        {"k=abc", 0},
        {"k=- 5", 0},
        {"k=0x10", 0},
        {"k=\"42\"", 42},
        {"k=\" 42\"", 42},
        {"k=", -3},
        {"k=\"\"", -3},
        {nullptr, -3},
        {"k=2147483647", INT_MAX},
        {"k=2147483648", INT_MIN},
        {"k=-2147483648", INT_MIN},
        {"k=4294967295", -1},
        {"k=4294967296", 0},
        {"k=4294967306", 10},
    };
    for (const Case& c : cases) {
        // In the absent case another key is written, so the section exists but k does not.
        const std::string text = std::string("[S]\r\n") + (c.line ? c.line : "other=1") + "\r\n";
        EXPECT_EQ(IniDocument::Parse(text).GetInt("S", "k", -3), c.expected) << text;
    }
}

TEST(IniDocumentTest, IntegersAreWrittenInDecimal) {
    IniDocument doc;
    doc.SetInt("S", "neg", -5);
    doc.SetInt("S", "min", INT_MIN);
    EXPECT_EQ(doc.Serialize(), "[S]\r\nneg=-5\r\nmin=-2147483648\r\n");
}

// Each test gets its own fresh temporary directory.
class IniFileTest : public ::testing::Test {
  protected:
    TempDir dir_;
};

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndWritesCreateItsDirectories) {
    const fs::path file = dir_ / "a/b/c.ini";
    IniFile ini(file.string());
    EXPECT_EQ(ini.GetInt("S", "k", 7), 7);
    EXPECT_EQ(ini.GetString("S", "k", "d"), "d");
    // A missing file is not an error: Load gives an empty document, not an empty optional.
    ASSERT_TRUE(ini.Load().has_value());
    EXPECT_TRUE(ini.Load()->empty());

    ASSERT_TRUE(ini.WriteString("S", "k", "v"));
    ASSERT_TRUE(ini.WriteInt("S", "n", 42));
    // The missing a/b directories are created, and a new file gets CRLF endings.
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nk=v\r\nn=42\r\n");
    EXPECT_EQ(ini.GetInt("s", "N", 0), 42);
    EXPECT_EQ(FilesIn(file.parent_path()), 1u);  // no temporary file left behind
}

// Apart from the changed line and the appended section, the file must match its old bytes exactly.
TEST_F(IniFileTest, WriteKeepsEveryOtherByteOfAWindowsFile) {
    const fs::path file = dir_ / "site.ini";
    WriteFileBytes(file, kWindowsFile);
    IniFile ini(file.string());
    ASSERT_TRUE(ini.WriteString("OTHER", "key", "changed"));
    ASSERT_TRUE(ini.WriteInt("Fresh", "n", 1));
    std::string expected = kWindowsFile;
    expected.replace(expected.find("key=value"), 9, "key=changed");
    expected += "[Fresh]\r\nn=1\r\n";
    EXPECT_EQ(ReadFileBytes(file), expected);
}

TEST_F(IniFileTest, UpdateStoresManyKeysAtOnceOrNothing) {
    const fs::path file = dir_ / "u.ini";
    WriteFileBytes(file, "[A]\nx=1\n");
    IniFile ini(file.string());
    // The callback edits the document but returns false, so nothing may be stored.
    EXPECT_FALSE(ini.Update([](IniDocument& doc) {
        doc.SetInt("A", "x", 2);
        return false;
    }));
    EXPECT_EQ(ReadFileBytes(file), "[A]\nx=1\n");

    // Returning true stores all 30 keys in one write, and section A keeps its value.
    EXPECT_TRUE(ini.Update([](IniDocument& doc) {
        for (int i = 0; i < 30; ++i)
            doc.SetInt("B", "k" + std::to_string(i), i);
        return true;
    }));
    EXPECT_EQ(ini.GetInt("B", "k29", -1), 29);
    EXPECT_EQ(ini.GetInt("A", "x", -1), 1);
}

TEST_F(IniFileTest, ModesOfNewAndRewrittenFiles) {
    // A umask of 022 makes a new file come out as 0644.
    const mode_t oldMask = ::umask(022);
    const fs::path plain = dir_ / "plain.ini";
    IniFile plainIni(plain.string());
    ASSERT_TRUE(plainIni.WriteInt("S", "k", 1));
    EXPECT_EQ(ModeOf(plain), 0644u);
    fs::permissions(plain, static_cast<fs::perms>(0640));
    ASSERT_TRUE(plainIni.WriteInt("S", "k", 2));
    EXPECT_EQ(ModeOf(plain), 0640u);  // an existing file keeps its bits

    const fs::path priv = dir_ / "private.ini";
    // The second argument forces a mode that is applied again on every rewrite, even after the
    // file's bits were widened.
    IniFile privIni(priv.string(), 0600);
    ASSERT_TRUE(privIni.WriteInt("S", "k", 1));
    EXPECT_EQ(ModeOf(priv), 0600u);
    fs::permissions(priv, static_cast<fs::perms>(0644));
    ASSERT_TRUE(privIni.WriteInt("S", "k", 2));
    EXPECT_EQ(ModeOf(priv), 0600u);  // a forced mode is restored on every rewrite
    ::umask(oldMask);
}

// IniFile writes into the link's target and keeps the link, unlike ReplaceFileAtomically below,
// which replaces the link itself.
TEST_F(IniFileTest, WritesThroughASymbolicLink) {
    const fs::path real = dir_ / "real.ini";
    const fs::path link = dir_ / "link.ini";
    WriteFileBytes(real, "[S]\r\n");
    fs::create_symlink(real, link);
    ASSERT_TRUE(IniFile(link.string()).WriteInt("S", "k", 3));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(real), "[S]\r\nk=3\r\n");
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
    const fs::path file = dir_ / "keep.ini";
    WriteFileBytes(file, kWindowsFile);
    IniFile ini(file.string());

    // The disk runs out of room while the new text is written.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = ini.WriteString("Main", "index", "2");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(file), kWindowsFile);
    // Only the original file remains, so the partly written temporary file was removed.
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

TEST_F(IniFileTest, UnreadableOrNonFileTargetIsNeverReplaced) {
    // A directory where the file should be: it cannot be read, so nothing is written.
    const fs::path asDir = dir_ / "dir.ini";
    fs::create_directory(asDir);
    WriteFileBytes(asDir / "inside", "x");
    IniFile ini(asDir.string());
    EXPECT_FALSE(ini.Load().has_value());
    EXPECT_EQ(ini.GetInt("S", "k", 5), 5);
    EXPECT_FALSE(ini.WriteInt("S", "k", 1));
    EXPECT_FALSE(ini.Store(IniDocument::Parse("[S]\r\n")));
    EXPECT_TRUE(fs::is_directory(asDir));
    EXPECT_EQ(FilesIn(dir_.path()), 1u);
}

TEST_F(IniFileTest, ReadOnlyDirectoryFailsTheWriteAndKeepsTheFile) {
    // Root ignores directory permissions, so the write would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    const fs::path sub = dir_ / "ro";
    fs::create_directory(sub);
    const fs::path file = sub / "f.ini";
    WriteFileBytes(file, "[S]\r\nk=1\r\n");
    fs::permissions(sub, static_cast<fs::perms>(0500));
    const bool written = IniFile(file.string()).WriteInt("S", "k", 2);
    // Write permission is given back before the checks, so the temporary directory can still be
    // removed if a check fails.
    fs::permissions(sub, static_cast<fs::perms>(0700));
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileBytes(file), "[S]\r\nk=1\r\n");
}

// ---------------------------------------------------------------------------------------------
// ReplaceFileAtomically

// True when a temporary file of a replacement is still lying anywhere under `dir`.
bool TemporaryLeft(const fs::path& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    }
    return false;
}

// Each case prepares a path, states whether it may be replaced and the resulting mode, and adds
// checks of its own. Links, dangling or not, are replaced by a regular file and their targets are
// left alone. A missing directory, a directory, a fifo and a trailing slash are refused.
TEST(ReplaceFileTest, ReplacesFilesAndLinksOnlyWhereItMay) {
    const std::string kNew = "new contents\n";
    struct Case {
        const char* what;
        // Prepares the directory and returns the path to replace.
        std::function<fs::path(const fs::path&)> setUp;
        bool replaced;
        mode_t mode;  // of the file at the path afterwards, when replaced
        // Further checks of what is around the path afterwards.
        std::function<void(const fs::path&)> check;
    };
    const Case cases[] = {
        {"new file", [](const fs::path& d) { return d / "new.bmp"; }, true, 0644,
         [](const fs::path&) {}},
        {"existing file keeps its mode",
         [](const fs::path& d) {
             WriteFileBytes(d / "old.bmp", "old");
             fs::permissions(d / "old.bmp", static_cast<fs::perms>(0640));
             return d / "old.bmp";
         },
         true, 0640, [](const fs::path&) {}},
        {"link is replaced, its target untouched",
         [](const fs::path& d) {
             WriteFileBytes(d / "target.bmp", "target");
             fs::permissions(d / "target.bmp", static_cast<fs::perms>(0600));
             fs::create_symlink(d / "target.bmp", d / "link.bmp");
             return d / "link.bmp";
         },
         true, 0644,
         [](const fs::path& d) {
             EXPECT_FALSE(fs::is_symlink(d / "link.bmp"));
             EXPECT_EQ(ReadFileBytes(d / "target.bmp"), "target");
             EXPECT_EQ(ModeOf(d / "target.bmp"), 0600u);
         }},
        {"dangling link is replaced, nothing made at its target",
         [](const fs::path& d) {
             fs::create_symlink(d / "nowhere.bmp", d / "dangling.bmp");
             return d / "dangling.bmp";
         },
         true, 0644,
         [](const fs::path& d) {
             EXPECT_FALSE(fs::is_symlink(d / "dangling.bmp"));
             EXPECT_FALSE(fs::exists(d / "nowhere.bmp"));
         }},
        {"missing directory", [](const fs::path& d) { return d / "missing" / "f.bmp"; }, false, 0,
         [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "missing")); }},
        {"directory",
         [](const fs::path& d) {
             fs::create_directory(d / "dir.bmp");
             return d / "dir.bmp";
         },
         false, 0, [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "dir.bmp")); }},
        {"fifo",
         [](const fs::path& d) {
             EXPECT_EQ(::mkfifo((d / "fifo.bmp").c_str(), 0644), 0);
             return d / "fifo.bmp";
         },
         false, 0, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo.bmp")); }},
        {"path ending in a slash", [](const fs::path& d) { return fs::path(d.string() + "/"); },
         false, 0, [](const fs::path&) {}},
    };
    // Set so that new files come out as 0644 in the expected modes.
    const mode_t oldMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = c.setUp(dir.path());
        EXPECT_EQ(ReplaceFileAtomically(path.string(), kNew), c.replaced);
        if (c.replaced) {
            // symlink_status is used so that a link left in place fails the check instead of being
            // followed.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
            EXPECT_EQ(ReadFileBytes(path), kNew);
            EXPECT_EQ(ModeOf(path), c.mode);
        }
        c.check(dir.path());
        EXPECT_FALSE(TemporaryLeft(dir.path()));
    }
    ::umask(oldMask);
}

TEST(ReplaceFileTest, FailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const fs::path file = dir / "keep.bmp";
    const std::string old(100, 'o');
    WriteFileBytes(file, old);
    bool replaced = true;
    {
        // The disk runs out of room half-way through the new contents.
        const test::FileSizeLimit limit(old.size());
        ASSERT_TRUE(limit.ok());
        replaced = ReplaceFileAtomically(file.string(), std::string(2 * old.size(), 'n'));
    }
    EXPECT_FALSE(replaced);
    EXPECT_EQ(ReadFileBytes(file), old);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace quenmar
