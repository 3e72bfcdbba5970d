/*
 * Checks ProfileStore, which keeps a list of DVR entries and some settings sections in an INI
 * profile. Covered here are the start-up read with its defaults and bounds, and Save choosing
 * between overwriting and adding by alias. Also covered are Delete shifting later sections down,
 * the different corrections each reader applies, and file permissions. The fixture points the data
 * root and the log at a fresh temporary directory before each test, so default paths resolve
 * inside it. Started() builds a store and does the start-up read. File() reparses the profile from
 * disk, so checks see what was written rather than what the store holds in memory.
 */
#include "base/profile_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/data_root.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Fixed credentials mean only alias and address vary between cases. Every other field keeps
// DvrEntry's default.
DvrEntry Entry(const std::string& alias, const std::string& ip) {
    DvrEntry e;
    e.alias = alias;
    e.ip = ip;
    e.id = "admin";
    e.passwd = "1234";
    return e;
}

// The key names of one section, in file order.
std::vector<std::string> KeysOf(const std::string& text, const std::string& section) {
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // The profile uses CRLF endings, and getline removes only the LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            // Every section header switches collection on or off, so keys from later sections are
            // not counted.
            inside = line == "[" + section + "]";
            continue;
        }
        // Lines without '=' are skipped. The key is whatever comes before the first '='.
        if (inside && line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

class ProfileStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The data root is set before any store is built, because default values such as the AVI
        // path are derived from it.
        SetDataRoot((dir_ / "data").string());
        SetLogFile(logPath_.string());
    }
    void TearDown() override { SetLogFile(""); }

    // A store that has done the start-up read of the profile as it is now.
    ProfileStore Started() {
        ProfileStore store(profile_.string());
        store.ReadStartup();
        return store;
    }
    IniDocument File() const { return IniDocument::Parse(ReadFileBytes(profile_)); }
    std::string Log() const { return ReadFileBytes(logPath_); }

    TempDir dir_;
    // This works because dir_ is declared first, and members are initialised in declaration order.
    fs::path profile_ = dir_ / "config/Quenmar/Quenmar.ini";
    fs::path logPath_ = dir_ / "log.txt";
};

TEST_F(ProfileStoreTest, EmptyProfileStartsWithDefaults) {
    ProfileStore store = Started();
    const SelectedDvr& sel = store.selected();
    EXPECT_EQ(sel.count, 0);
    EXPECT_EQ(sel.selectedIndex, 0);
    // Comparing against DvrEntry() shows a missing file changes nothing in the entry. The next
    // lines pin the actual default values.
    EXPECT_EQ(sel.entry, DvrEntry());
    EXPECT_EQ(sel.entry.cmdPort, 9201);
    EXPECT_EQ(sel.entry.videoPort, 9202);
    EXPECT_EQ(sel.entry.aviFps, 10);
    EXPECT_EQ(sel.entry.aviPath, DataRoot() + "/Trevun_AVI/");
    EXPECT_TRUE(store.ListEntries().empty());
    EXPECT_FALSE(fs::exists(profile_));  // reading never creates the file
}

TEST_F(ProfileStoreTest, SelectedIndexWithoutASectionReadsDefaults) {
    fs::create_directories(profile_.parent_path());
    // No [INDEX_7] section exists, so index and count are taken as stored and the entry falls back
    // to defaults. [INDEX_0] is not consulted at start-up.
    WriteFileBytes(profile_, "[Main]\r\nindex=7\r\ncount=3\r\n[INDEX_0]\r\nip=1.2.3.4\r\n");
    ProfileStore store = Started();
    EXPECT_EQ(store.selected().selectedIndex, 7);
    EXPECT_EQ(store.selected().count, 3);
    EXPECT_EQ(store.selected().entry, DvrEntry());
}

TEST_F(ProfileStoreTest, DamagedCountIsBounded) {
    fs::create_directories(profile_.parent_path());
    for (const auto& [stored, expected] :
         std::vector<std::pair<std::string, int>>{{"-4", 0}, {"2000000000", 35}, {"12", 12}}) {
        WriteFileBytes(profile_, "[Main]\r\ncount=" + stored + "\r\n");
        EXPECT_EQ(Started().selected().count, expected) << stored;
    }
}

TEST_F(ProfileStoreTest, SaveWritesTheEntryInItsKeyOrderAndSelectsIt) {
    ProfileStore store = Started();
    DvrEntry e = Entry("Shop", "127.0.0.1");
    // plov[15] is the sixteenth element, and is stored under PLOV16 because key numbers start at
    // 01.
    e.plov[15] = 1;
    e.limite16 = 7;
    e.audioCheck = 1;  // not the dialog's: never written
    const SaveResult r = store.Save(e);
    ASSERT_EQ(r.status, SaveStatus::kSaved);
    EXPECT_TRUE(r.message.empty());
    EXPECT_TRUE(r.isNew);
    // The first save into an empty list gets entry number 0 and becomes the selection.
    EXPECT_EQ(r.entryNumber, 0);
    EXPECT_EQ(store.selected().count, 1);
    EXPECT_EQ(store.selected().selectedIndex, 0);
    EXPECT_EQ(store.selected().entry.alias, "Shop");
    EXPECT_EQ(store.selected().entry.limite16, 7);

    const std::string text = ReadFileBytes(profile_);
    // This is the exact key order of an entry section. AUDIOCHECK and AVI_fccsel do not appear.
    const std::vector<std::string> expectedKeys = {
        "index",   "CmdPort",  "VideoPort", "ip",         "Alias",  "ID",     "PASSWD", "AUTOLOGIN",
        "AVI_FPS", "AVI_PATH", "LIMITE16",  "BRIGHTNESS", "FPSMAX", "FPSMIN", "PLOV01", "PLOV02",
        "PLOV03",  "PLOV04",   "PLOV05",    "PLOV06",     "PLOV07", "PLOV08", "PLOV09", "PLOV10",
        "PLOV11",  "PLOV12",   "PLOV13",    "PLOV14",     "PLOV15", "PLOV16"};
    EXPECT_EQ(KeysOf(text, "INDEX_0"), expectedKeys);
    EXPECT_EQ(KeysOf(text, "Main"), (std::vector<std::string>{"index", "count"}));
    const IniDocument doc = File();
    EXPECT_EQ(doc.GetString("INDEX_0", "PASSWD", ""), "1234");
    EXPECT_EQ(doc.GetInt("INDEX_0", "PLOV16", -1), 1);
    // The default AVI path is written out in full, not left empty.
    EXPECT_EQ(doc.GetString("INDEX_0", "AVI_PATH", ""), DataRoot() + "/Trevun_AVI/");

    // What was saved is what the next start reads.
    EXPECT_EQ(Started().selected().entry, store.selected().entry);
}

TEST_F(ProfileStoreTest, AliasDecidesBetweenOverwriteAndNewEntry) {
    ProfileStore store = Started();
    ASSERT_EQ(store.Save(Entry("A", "1.1.1.1")).entryNumber, 0);
    ASSERT_EQ(store.Save(Entry("B", "2.2.2.2")).entryNumber, 1);

    struct Case {
        const char* alias;
        const char* ip;
        int entry;
        bool isNew;
        int count;
    };
    // The cases run in order against one store. The count grows only when the alias is new, and
    // the saved entry always becomes the selection.
    const Case cases[] = {
        {"A", "3.3.3.3", 0, false, 2},  // known alias, other address: overwritten
        {"C", "2.2.2.2", 2, true, 3},   // known address, new alias: a second entry
        {"b", "2.2.2.2", 3, true, 4},   // aliases compare with case
        {"B", "9.9.9.9", 1, false, 4},
    };
    for (const Case& c : cases) {
        const SaveResult r = store.Save(Entry(c.alias, c.ip));
        EXPECT_EQ(r.status, SaveStatus::kSaved) << c.alias;
        EXPECT_EQ(r.entryNumber, c.entry) << c.alias;
        EXPECT_EQ(r.isNew, c.isNew) << c.alias;
        EXPECT_EQ(store.selected().count, c.count) << c.alias;
        EXPECT_EQ(store.selected().selectedIndex, c.entry) << c.alias;
        // Rereading the file confirms the address landed in the section of the reported entry
        // number.
        EXPECT_EQ(File().GetString(DvrSectionName(c.entry), "ip", ""), c.ip) << c.alias;
    }
    // ListEntries gives alias and address in entry order, with the overwritten A and B showing
    // their latest addresses.
    EXPECT_EQ(store.ListEntries(),
              (std::vector<DvrListItem>{
                  {"A", "3.3.3.3"}, {"B", "9.9.9.9"}, {"C", "2.2.2.2"}, {"b", "2.2.2.2"}}));
}

TEST_F(ProfileStoreTest, AddressIsTrimmedAndStandsInForAnEmptyAlias) {
    ProfileStore store = Started();
    // Leading and trailing blanks and tabs are trimmed. An empty alias is then replaced by the
    // trimmed address.
    const SaveResult r = store.Save(Entry("", "  127.0.0.7\t"));
    ASSERT_EQ(r.status, SaveStatus::kSaved);
    EXPECT_EQ(store.selected().entry.ip, "127.0.0.7");
    EXPECT_EQ(store.selected().entry.alias, "127.0.0.7");
    EXPECT_EQ(File().GetString("INDEX_0", "ip", ""), "127.0.0.7");
    EXPECT_EQ(File().GetString("INDEX_0", "Alias", ""), "127.0.0.7");
    // Saved again the same way, it is the same entry.
    EXPECT_EQ(store.Save(Entry("", "127.0.0.7 ")).isNew, false);
}

TEST_F(ProfileStoreTest, EmptyAddressIsRefusedAndNothingWritten) {
    ProfileStore store = Started();
    // An address of only whitespace counts as empty after trimming, and is refused before the file
    // is even created.
    for (const char* ip : {"", "   ", "\t"}) {
        const SaveResult r = store.Save(Entry("Named", ip));
        EXPECT_EQ(r.status, SaveStatus::kEmptyAddress);
        EXPECT_EQ(r.message, "IP Address is empty! ");
        EXPECT_EQ(store.selected().count, 0);
        EXPECT_FALSE(fs::exists(profile_));
    }
}

TEST_F(ProfileStoreTest, ListHoldsThirtyFiveEntries) {
    ProfileStore store = Started();
    for (int i = 0; i < kMaxDvrEntries; ++i) {
        // The aliases are distinct, so every save adds an entry, even though all of them share one
        // address.
        const SaveResult r = store.Save(Entry("dvr" + std::to_string(i), "127.0.1.1"));
        ASSERT_EQ(r.status, SaveStatus::kSaved) << i;
        ASSERT_EQ(r.entryNumber, i);
    }
    EXPECT_EQ(store.selected().count, 35);
    const std::string before = ReadFileBytes(profile_);

    // A 36th new alias is refused. The file bytes and the selection (the last saved entry, 34)
    // stay as they were.
    const SaveResult full = store.Save(Entry("one too many", "127.0.1.2"));
    EXPECT_EQ(full.status, SaveStatus::kListFull);
    EXPECT_EQ(full.message, "DVR setup list in full. ");
    EXPECT_FALSE(full.isNew);
    EXPECT_EQ(store.selected().count, 35);
    EXPECT_EQ(store.selected().selectedIndex, 34);
    EXPECT_EQ(ReadFileBytes(profile_), before);

    // A known alias can still be changed.
    EXPECT_EQ(store.Save(Entry("dvr3", "127.0.1.9")).status, SaveStatus::kSaved);
}

TEST_F(ProfileStoreTest, DeletingTheFirstOfThreeMovesTheOthersDown) {
    ProfileStore store = Started();
    DvrEntry c = Entry("C", "3.3.3.3");
    c.limite16 = 0;  // moved as the dialog shows it: 4
    c.cmdPort = 7001;
    store.Save(Entry("A", "1.1.1.1"));
    store.Save(Entry("B", "2.2.2.2"));
    store.Save(c);

    // Delete takes the selected index and its alias. B and C move down to INDEX_0 and INDEX_1,
    // with their index key rewritten and other keys such as CmdPort carried over.
    EXPECT_EQ(store.Delete(0, "A"), DeleteStatus::kDeleted);
    EXPECT_EQ(store.selected().count, 2);
    EXPECT_EQ(store.selected().selectedIndex, 0);
    const IniDocument doc = File();
    EXPECT_EQ(doc.GetInt("Main", "count", -1), 2);
    EXPECT_EQ(doc.GetInt("Main", "index", -1), 0);
    EXPECT_EQ(doc.GetString("INDEX_0", "Alias", ""), "B");
    EXPECT_EQ(doc.GetString("INDEX_1", "Alias", ""), "C");
    EXPECT_EQ(doc.GetInt("INDEX_1", "index", -1), 1);
    EXPECT_EQ(doc.GetInt("INDEX_1", "CmdPort", -1), 7001);
    EXPECT_EQ(doc.GetInt("INDEX_1", "LIMITE16", -1), 4);
    // The old last section stays, beyond the count.
    EXPECT_EQ(doc.GetString("INDEX_2", "Alias", ""), "C");
    EXPECT_EQ(store.ListEntries(), (std::vector<DvrListItem>{{"B", "2.2.2.2"}, {"C", "3.3.3.3"}}));

    // The log records the deleted alias, and the index together with the count before deletion
    // (3).
    const std::string log = Log();
    EXPECT_NE(log.find(" m_strAlias = A \n"), std::string::npos) << log;
    EXPECT_NE(log.find(" nIndex = 0   theApp.m_nIndexCount= 3\n"), std::string::npos) << log;
}

TEST_F(ProfileStoreTest, DeleteOutsideTheListChangesNothing) {
    ProfileStore store = Started();
    // With no entries, any delete reports that nothing is selected.
    EXPECT_EQ(store.Delete(0, "A"), DeleteStatus::kNothingSelected);
    store.Save(Entry("A", "1.1.1.1"));
    const std::string before = ReadFileBytes(profile_);
    // -1 means no selection. Index 1 with a count of 1 is past the end: it is logged with both
    // numbers, and nothing is written.
    EXPECT_EQ(store.Delete(-1, "A"), DeleteStatus::kNothingSelected);
    EXPECT_EQ(store.Delete(1, "X"), DeleteStatus::kOutOfRange);
    EXPECT_NE(Log().find("nIndex = 1   theApp.m_nIndexCount= 1"), std::string::npos);
    EXPECT_EQ(store.selected().count, 1);
    EXPECT_EQ(ReadFileBytes(profile_), before);

    EXPECT_EQ(store.Delete(0, "A"), DeleteStatus::kDeleted);  // the last one: nothing moves
    EXPECT_EQ(store.selected().count, 0);
    EXPECT_TRUE(store.ListEntries().empty());
}

// A profile as the Windows program left it.
const std::string kOldProfile =
    "[Main]\r\n"
    "index=1\r\n"
    "count=2\r\n"
    "[INDEX_0]\r\n"
    "index=0\r\n"
    "ip=1.1.1.1\r\n"
    "Alias=First\r\n"
    "[INDEX_1]\r\n"
    "index=1\r\n"
    "CmdPort=70001\r\n"
    "ip=site.example\r\n"
    "Alias=\r\n"
    "AVI_FPS=0\r\n"
    "AVI_PATH=\r\n"
    "LIMITE16=0\r\n"
    "BRIGHTNESS=-20\r\n"
    "AVI_fccsel=-5\r\n"
    "AUDIOCHECK=1\r\n"
    "PLOV03=1\r\n";

// One file is read three ways: the start-up read, LoadForDialog and LoadSelectedDvr. Each corrects
// a different set of keys.
TEST_F(ProfileStoreTest, EachReaderAppliesItsOwnCorrections) {
    fs::create_directories(profile_.parent_path());
    WriteFileBytes(profile_, kOldProfile);
    ProfileStore store = Started();
    const DvrEntry& sel = store.selected().entry;
    EXPECT_EQ(store.selected().selectedIndex, 1);
    // For example, 70001 wraps to 4465.
    EXPECT_EQ(sel.cmdPort, 70001 - 65536);  // 16-bit, as it was held
    EXPECT_EQ(sel.videoPort, 9202);
    // A missing VideoPort takes 9202, and an AVI_FPS of 0 is replaced by 10.
    EXPECT_EQ(sel.aviFps, 10);
    EXPECT_EQ(sel.aviPath, DefaultAviPath());
    // A stored LIMITE16 of 0 reads as 3 at start-up, but as 4 in LoadForDialog.
    EXPECT_EQ(sel.limite16, 3);
    EXPECT_EQ(sel.brightness, -20);
    // The negative AVI_fccsel reads as 0.
    EXPECT_EQ(sel.aviFccsel, 0);
    EXPECT_EQ(sel.alias, "");      // start-up keeps an empty alias
    EXPECT_EQ(sel.audioCheck, 0);  // not a start-up key
    // PLOV03 lands in plov[2].
    EXPECT_EQ(sel.plov[2], 1);

    // Unlike start-up, the dialog loader replaces an empty alias with the address.
    const DvrEntry dialog = store.LoadForDialog(1);
    EXPECT_EQ(dialog.limite16, 4);
    EXPECT_EQ(dialog.aviFps, 10);
    EXPECT_EQ(dialog.aviPath, DefaultAviPath());
    EXPECT_EQ(dialog.alias, "site.example");
    // StoredSelectedIndex reads Main's index from the file.
    EXPECT_EQ(store.StoredSelectedIndex(), 1);

    // LoadSelectedDvr leaves LIMITE16 and BRIGHTNESS alone and takes AVI_FPS as stored.
    store.selected().entry.limite16 = 12;
    store.selected().entry.brightness = 55;
    // sel refers to the store's selected entry, so the reload is seen through it.
    store.LoadSelectedDvr("INDEX_1");
    EXPECT_EQ(sel.limite16, 12);
    EXPECT_EQ(sel.brightness, 55);
    EXPECT_EQ(sel.aviFps, 0);
    EXPECT_EQ(sel.aviPath, DefaultAviPath());
    EXPECT_EQ(sel.alias, "site.example");
    EXPECT_EQ(sel.audioCheck, 1);
    // LoadSelectedDvr also reads AUDIOCHECK and the section's own index key, both of which
    // start-up skips.
    EXPECT_EQ(sel.index, 1);

    // In the list, the empty alias shows as the address.
    EXPECT_EQ(store.ListEntries(),
              (std::vector<DvrListItem>{{"First", "1.1.1.1"}, {"site.example", "site.example"}}));
}

TEST_F(ProfileStoreTest, AviPathsFromWindowsAndShortOnes) {
    fs::create_directories(profile_.parent_path());
    struct Case {
        const char* stored;
        std::string startup;
        std::string selected;
    };
    // A stored path beginning with the drive folder, in any letter case, is moved under DataRoot()
    // with backslashes turned into slashes. A path naming the default folder becomes
    // DefaultAviPath(). Other paths are kept as stored by the start-up read.
    const Case cases[] = {
        {"C:\\DVR_FILE\\Trevun_AVI\\", DefaultAviPath(), DefaultAviPath()},
        {"c:\\dvr_file\\Clips\\", DataRoot() + "/Clips/", DataRoot() + "/Clips/"},
        {"/srv/avi/", "/srv/avi/", "/srv/avi/"},
        {"x", "x", DefaultAviPath()},  // LoadSelectedDvr wants at least 2 characters
    };
    for (const Case& c : cases) {
        // With no Main section, the selected index is 0, so INDEX_0 is the section both readers
        // load.
        WriteFileBytes(profile_, std::string("[INDEX_0]\r\nAVI_PATH=") + c.stored + "\r\n");
        ProfileStore store = Started();
        EXPECT_EQ(store.selected().entry.aviPath, c.startup) << c.stored;
        store.LoadSelectedDvr("INDEX_0");
        EXPECT_EQ(store.selected().entry.aviPath, c.selected) << c.stored;
    }
}

// SaveEntry writes one entry to the named section with the given index. A rate of 0 is stored as
// 10, and an empty path as the default.
TEST_F(ProfileStoreTest, SaveEntryCorrectsRateAndPathAndSkipsTheUnwrittenKeys) {
    ProfileStore store = Started();
    DvrEntry e = Entry("M", "4.4.4.4");
    e.aviFps = 0;
    e.aviPath = "";
    e.audioCheck = 1;
    e.aviFccsel = 3;
    ASSERT_TRUE(store.SaveEntry("INDEX_5", 5, e));
    const IniDocument doc = File();
    EXPECT_EQ(doc.GetInt("INDEX_5", "index", -1), 5);
    EXPECT_EQ(doc.GetInt("INDEX_5", "AVI_FPS", -1), 10);
    EXPECT_EQ(doc.GetString("INDEX_5", "AVI_PATH", ""), DefaultAviPath());
    // Find returns an empty optional for a key that was never written.
    EXPECT_FALSE(doc.Find("INDEX_5", "AUDIOCHECK").has_value());
    EXPECT_FALSE(doc.Find("INDEX_5", "AVI_fccsel").has_value());
}

TEST_F(ProfileStoreTest, SaveKeepsTheFilesOtherContentAndLineEndings) {
    fs::create_directories(profile_.parent_path());
    WriteFileBytes(profile_, kOldProfile + "; hand-written note\r\n[Elsewhere]\r\nx=1\r\n");
    ProfileStore store = Started();
    // "First" is already in INDEX_0, so that entry is overwritten. INDEX_1, the note and the
    // unrelated section must survive byte for byte.
    ASSERT_EQ(store.Save(Entry("First", "1.1.1.9")).entryNumber, 0);
    const std::string text = ReadFileBytes(profile_);
    EXPECT_NE(text.find("[INDEX_1]\r\nindex=1\r\nCmdPort=70001\r\n"), std::string::npos);
    EXPECT_NE(text.find("; hand-written note\r\n[Elsewhere]\r\nx=1\r\n"), std::string::npos);
    // Every LF must follow a CR, so the lines Save writes use the same CRLF endings as the rest of
    // the file.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "LF alone at " << i;
        }
    }
}

// The profile is created with mode 0600. After it is widened to 0644, any rewrite, here of the
// noise settings, sets it back to 0600.
TEST_F(ProfileStoreTest, ProfileIsPrivateOnCreateAndAfterRewrite) {
    ProfileStore store = Started();
    store.Save(Entry("A", "1.1.1.1"));
    struct stat st {};
    ASSERT_EQ(::stat(profile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::permissions(profile_, static_cast<fs::perms>(0644));
    store.WriteNoiseSettings(NoiseSettings());
    ASSERT_EQ(::stat(profile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProfileStoreTest, UnreadableProfileIsNotOverwritten) {
    // The read cannot succeed, so Save reports kWriteFailed, adds no entry, and leaves the
    // directory in place.
    fs::create_directories(profile_);  // a directory where the file should be
    ProfileStore store = Started();
    const SaveResult r = store.Save(Entry("A", "1.1.1.1"));
    EXPECT_EQ(r.status, SaveStatus::kWriteFailed);
    EXPECT_FALSE(r.isNew);
    EXPECT_EQ(store.selected().count, 0);
    EXPECT_TRUE(fs::is_directory(profile_));
}

TEST_F(ProfileStoreTest, LogonSelectsTheChosenEntry) {
    ProfileStore store = Started();
    store.Save(Entry("A", "1.1.1.1"));
    store.Save(Entry("B", "2.2.2.2"));
    store.Save(Entry("A", "1.1.1.5"));  // selected index is now 0

    // Accepting a logon loads that entry into the selection and stores its number as Main's index.
    LogonResult r = store.AcceptLogon(1);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(store.selected().entry.alias, "B");
    EXPECT_EQ(store.selected().selectedIndex, 1);
    EXPECT_EQ(File().GetInt("Main", "index", -1), 1);

    r = store.AcceptLogon(-1);  // nothing chosen: closes, changes nothing
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(store.selected().entry.alias, "B");
}

TEST_F(ProfileStoreTest, TreeLogonFindsTheAliasOrSaysItIsGone) {
    ProfileStore store = Started();
    store.Save(Entry("Gate", "1.1.1.1"));
    DvrEntry yard = Entry("Yard", "2.2.2.2");
    yard.videoPort = 9302;
    store.Save(yard);
    store.AcceptLogon(0);

    // selected() returns a mutable reference, so the test sets the tree-logon request directly.
    store.selected().treeLogin = true;
    store.selected().directTreeAlias = "Yard";
    LogonResult r = store.AcceptTreeLogon();
    EXPECT_TRUE(r.accepted);
    EXPECT_FALSE(store.selected().treeLogin);
    EXPECT_EQ(store.selected().entry.ip, "2.2.2.2");
    EXPECT_EQ(store.selected().entry.videoPort, 9302);
    EXPECT_NE(Log().find(" theApp.m_sDirectTreeAlias0 = Yard\n"), std::string::npos);

    store.selected().treeLogin = true;
    store.selected().directTreeAlias = "yard";
    // Aliases are matched with case here too, so "yard" is not found. The message names it, and
    // treeLogin stays set.
    r = store.AcceptTreeLogon();
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.message, "DVR deleted, or changed. Please register again.2. yard");
    EXPECT_TRUE(store.selected().treeLogin);
}

TEST_F(ProfileStoreTest, SettingsSectionHoldsItsDefaults) {
    ProfileStore store = Started();
    // Writing the defaults into a store with no profile yields exactly this one section, in CRLF,
    // with no Main section.
    ASSERT_TRUE(store.WriteSettings(SettingsSection()));
    EXPECT_EQ(ReadFileBytes(profile_),
              "[SETTINGS]\r\n"
              // The built-in server address, split so it reads as data: nothing contacts it.
              "SERVER IP=192."
              "168.1.202\r\n"
              "SERVER PORT=0\r\n"
              "ID=7351\r\n"
              "PW=7351\r\n"
              "REC SAVE PATH=\r\n"
              "REC MODE=0\r\n");
}

struct StoredSettingsCase {
    const char* name;
    const char* file;  // the profile's text
    SettingsSection expected;
};

// Fields follow SettingsSection's declaration order: server address, port, ID, password, recording
// path, mode.
SettingsSection MakeSettings(std::string ip, int port, std::string id, std::string pw,
                             std::string path, int mode) {
    return {std::move(ip), port, std::move(id), std::move(pw), std::move(path), mode};
}

class StoredSettingsTest : public ProfileStoreTest,
                           public ::testing::WithParamInterface<StoredSettingsCase> {};

// Each case writes its text and compares the whole section as read back.
TEST_P(StoredSettingsTest, ReadsBackAsStored) {
    fs::create_directories(profile_.parent_path());
    WriteFileBytes(profile_, GetParam().file);
    EXPECT_EQ(Started().ReadSettings(), GetParam().expected);
}

// Missing keys take the defaults, and keys present but empty read as empty texts with mode 0.
// LF-only endings are accepted. A mode other than 0 or 1, or one that is not a number, falls back
// to the default. The name field becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredSettingsTest,
    ::testing::Values(
        StoredSettingsCase{"NoFile", "", SettingsSection()},
        StoredSettingsCase{"OtherSectionsOnly", "[Main]\r\ncount=0\r\n", SettingsSection()},
        StoredSettingsCase{"Everything",
                           "[SETTINGS]\r\nSERVER IP=127.0.0.9\r\nSERVER PORT=8080\r\n"
                           "ID=oper\r\nPW=pass word\r\nREC SAVE PATH=/srv/rec/\r\n"
                           "REC MODE=1\r\n",
                           MakeSettings("127.0.0.9", 8080, "oper", "pass word", "/srv/rec/", 1)},
        StoredSettingsCase{"OnlyTheRecording",
                           "[SETTINGS]\nREC MODE=1\nREC SAVE PATH=/home/\xec\x9a\xb4/rec\n",
                           MakeSettings(SettingsSection{}.serverIp, 0, "7351", "7351",
                                        "/home/\xec\x9a\xb4/rec", 1)},
        // A path the Windows program wrote is kept as it is, like every text here.
        StoredSettingsCase{
            "WindowsPath", "[SETTINGS]\r\nREC SAVE PATH=C:\\DVR_FILE\\REC\\\r\n",
            MakeSettings(SettingsSection{}.serverIp, 0, "7351", "7351", "C:\\DVR_FILE\\REC\\", 0)},
        StoredSettingsCase{"EmptyTexts", "[SETTINGS]\r\nID=\r\nPW=\r\nREC MODE=\r\n",
                           MakeSettings(SettingsSection{}.serverIp, 0, "", "", "", 0)},
        StoredSettingsCase{"ModeTwo", "[SETTINGS]\r\nREC MODE=2\r\n", SettingsSection()},
        StoredSettingsCase{"ModeNegative", "[SETTINGS]\r\nREC MODE=-1\r\n", SettingsSection()},
        StoredSettingsCase{"ModeText", "[SETTINGS]\r\nREC MODE=raw\r\n", SettingsSection()},
        StoredSettingsCase{"ModeHuge", "[SETTINGS]\r\nREC MODE=99999999999\r\n",
                           SettingsSection()}),
    [](const auto& info) { return std::string(info.param.name); });

// The first store is destroyed before the restart. The second read shows that writing SETTINGS
// left the entry sections intact.
TEST_F(ProfileStoreTest, SettingsSurviveARestart) {
    SettingsSection s;
    s.serverIp = "127.0.0.8";
    s.serverPort = 3035;
    s.recSavePath = "/var/rec";
    s.recMode = kRecModeRaw;
    {
        ProfileStore store = Started();
        store.Save(Entry("A", "1.1.1.1"));
        ASSERT_TRUE(store.WriteSettings(s));
    }
    const ProfileStore restarted = Started();
    EXPECT_EQ(restarted.ReadSettings(), s);
    EXPECT_EQ(restarted.selected().entry.alias, "A");
}

TEST_F(ProfileStoreTest, NoiseSettingsDefaultToOnAndRoundTrip) {
    ProfileStore store = Started();
    const NoiseSettings defaults = store.ReadNoiseSettings();
    EXPECT_EQ(defaults.noiseAuto, 1);
    // When the section is absent, automatic noise handling and every channel default to 1.
    for (int v : defaults.channel)
        EXPECT_EQ(v, 1);

    NoiseSettings s;
    s.noiseAuto = 0;
    s.channel[2] = 0;
    s.channel[15] = 0;
    // channel[2] is stored as NOISE_CH03 and channel[15] as NOISE_CH16, in section VELTRO_MISC_0.
    ASSERT_TRUE(store.WriteNoiseSettings(s));
    EXPECT_EQ(store.ReadNoiseSettings(), s);
    const IniDocument doc = File();
    EXPECT_EQ(doc.GetInt("VELTRO_MISC_0", "NOISE_CH03", -1), 0);
    EXPECT_EQ(doc.GetInt("VELTRO_MISC_0", "NOISE_CH16", -1), 0);
    EXPECT_EQ(doc.GetInt("VELTRO_MISC_0", "NOISE_CH01", -1), 1);
}

}  // namespace
}  // namespace quenmar
