// The preset name file and the tour file: defaults, the key names a Windows installation
// uses, values that cannot be trusted, and saves that keep what they do not own and replace
// the file in one step.

#include "ptz/ptz_files.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// Writes a file as a Windows installation or a person would leave it.
void WriteFileBytes(const fs::path& file, const std::string& bytes) {
    // The tests start from an empty temporary directory, so the parent folder is made here; the
    // code under test is expected not to create data/ when it only reads.
    fs::create_directories(file.parent_path());
    test::WriteFileBytes(file, bytes);
}

// Each test gets a fresh temporary directory and sends the log to log.txt inside it, so tests can
// search for the lines a load or save writes.
class PtzFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    // The log is reset here, before dir_, a member, removes the directory together with the
    // fixture.
    void TearDown() override { SetLogFile(""); }

    // Lists the names in data/ so a test can check that a save left no extra file behind;
    // directory_iterator throws if data/ does not exist, so call it only after something was
    // written there.
    std::vector<std::string> DataFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_ / "data"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // Declared before alias_ and tours_ because members are initialised in declaration order and
    // both paths are built from dir_.
    TempDir dir_;
    std::string alias_ = (dir_ / "data" / "Ptz_Usr_Alias.ini").string();
    std::string tours_ = (dir_ / "data" / "Ptz_Usr_Preset.ini").string();
};

// With neither file present, preset names read as empty with position 0, and each tour takes its
// defaults: user index u, step s gives position u*10+s+1 and the name Pre plus three digits. For
// example tours[2].position[4] is 2*10+4+1 = 25 and tours[4].position[9] is 50. Every dwell time
// is 2, so all ten steps count.
TEST_F(PtzFilesTest, MissingFilesReadAsDefaults) {
    const PtzPresetNames names = LoadPresetNames(alias_);
    for (int p = 0; p < kPtzPresetNames; ++p) {
        EXPECT_EQ(names.position[p], 0) << p;
        EXPECT_EQ(names.alias[p], "") << p;
    }
    const PtzTourTable tours = LoadTours(tours_);
    EXPECT_EQ(tours[0].position[0], 1);
    EXPECT_EQ(tours[0].name[0], "Pre001");
    EXPECT_EQ(tours[2].position[4], 25);
    EXPECT_EQ(tours[2].name[4], "Pre025");
    EXPECT_EQ(tours[4].position[9], 50);
    EXPECT_EQ(tours[4].name[9], "Pre050");
    for (const PtzTour& tour : tours) {
        for (int t : tour.time)
            EXPECT_EQ(t, 2);
        EXPECT_EQ(tour.Count(), 10);
    }
    EXPECT_FALSE(fs::exists(dir_ / "data")) << "reading creates nothing";
}

// Numbers are padded to at least two digits and never cut, so 1 gives "Preset01" and 100 gives
// "Preset100".
TEST_F(PtzFilesTest, KeysAreNamedAsWindowsWritesThem) {
    EXPECT_EQ(PtzPositionKey(1), "Preset01 Position");
    EXPECT_EQ(PtzAliasKey(99), "Preset99 Alias");
    EXPECT_EQ(PtzAliasKey(100), "Preset100 Alias");
    EXPECT_EQ(PtzPositionKey(128), "Preset128 Position");
    EXPECT_EQ(PtzTimeKey(10), "Preset10 Time");
    EXPECT_EQ(PtzNameKey(3), "Preset03 Name");
    EXPECT_EQ(PtzTourSection(5), "PtzUserGroup 05");

    // A CRLF file as Windows leaves it: key PresetNN lands at index NN-1, so Preset99 fills index
    // 98 and Preset128 fills 127.
    WriteFileBytes(alias_,
                   "[PtzUserAlias]\r\nPreset99 Alias=Gate\r\nPreset99 Position=7\r\n"
                   "Preset100 Alias=Dock\r\nPreset100 Position=200\r\n"
                   "Preset128 Alias=Roof\r\nPreset128 Position=255\r\n");
    const PtzPresetNames names = LoadPresetNames(alias_);
    EXPECT_EQ(names.alias[98], "Gate");
    EXPECT_EQ(names.position[98], 7);
    EXPECT_EQ(names.alias[99], "Dock");
    EXPECT_EQ(names.position[99], 200);
    EXPECT_EQ(names.alias[127], "Roof");
    EXPECT_EQ(names.position[127], 255);
}

// The files start with a comment, a foreign section, an extra key and another user's group, none
// of which the two saves own.
TEST_F(PtzFilesTest, SavesKeepLinesAndSectionsTheyDoNotOwn) {
    WriteFileBytes(alias_,
                   "; written by hand\n[Other]\nkeep=1\n[PtzUserAlias]\nPreset02 Alias=Old\n"
                   "Extra Key=stays\n");
    WriteFileBytes(tours_,
                   "[PtzUserGroup 01]\nPreset01 Time=9\nNote=mine\n[PtzUserGroup 02]\n"
                   "Preset01 Name=Two\n[Tail]\nz=26\n");

    // Only rows 1 and 127 are set; every other row saves as an empty alias with position 0.
    PtzPresetNames names;
    names.alias[1] = "Door";
    names.position[1] = 12;
    names.alias[127] = "Last";
    names.position[127] = 3;
    ASSERT_TRUE(SavePresetNames(alias_, names));
    // Setting step 10's time to 0 leaves nine non-zero dwell times, which is why Count() reads
    // back as 9 below.
    PtzTour tour = DefaultPtzTour(1);
    tour.position[0] = 12;
    tour.time[0] = 5;
    tour.name[0] = "Door";
    tour.time[9] = 0;
    ASSERT_TRUE(SaveTour(tours_, 1, tour));

    // rfind(prefix, 0) == 0 means the file still begins with these exact bytes, so the comment,
    // the [Other] section and the section header keep their order.
    const std::string aliasText = ReadFileBytes(alias_);
    EXPECT_EQ(aliasText.rfind("; written by hand\n[Other]\nkeep=1\n[PtzUserAlias]\n", 0), 0u)
        << aliasText;
    // The file was written with LF only, and the rewritten key, the unknown key and the newly
    // added Preset128 key all end in a bare LF.
    EXPECT_NE(aliasText.find("Preset02 Alias=Door\n"), std::string::npos);
    EXPECT_NE(aliasText.find("Extra Key=stays\n"), std::string::npos);
    EXPECT_NE(aliasText.find("Preset128 Position=3\n"), std::string::npos);

    const PtzPresetNames namesBack = LoadPresetNames(alias_);
    EXPECT_EQ(namesBack.alias, names.alias);
    EXPECT_EQ(namesBack.position, names.position);
    const PtzTourTable toursBack = LoadTours(tours_);
    EXPECT_EQ(toursBack[0].position, tour.position);
    EXPECT_EQ(toursBack[0].time, tour.time);
    EXPECT_EQ(toursBack[0].name, tour.name);
    EXPECT_EQ(toursBack[0].Count(), 9);
    EXPECT_EQ(toursBack[1].name[0], "Two") << "another user's section is not touched";

    IniFile tourFile(tours_);
    EXPECT_EQ(tourFile.GetString("PtzUserGroup 01", "Note", ""), "mine");
    EXPECT_EQ(tourFile.GetString("Tail", "z", ""), "26");
    // Saving user 1 adds nothing to group 02, which keeps only the key it already had.
    EXPECT_EQ(tourFile.GetString("PtzUserGroup 02", "Preset01 Time", "<absent>"), "<absent>");
    EXPECT_EQ(IniFile(alias_).GetString("Other", "keep", ""), "1");
}

// Steps 7 and 8 have two Time keys each, and Preset06 comes after Preset07, so key order in the
// file does not matter.
TEST_F(PtzFilesTest, ValuesFromTheFileAreBoundedOrDropped) {
    const std::string longName(1000, 'x');
    WriteFileBytes(tours_,
                   "[PtzUserGroup 01]\n"
                   "Preset01 Time=65535\n"
                   "Preset02 Time=65536\n"
                   "Preset03 Time=-1\n"
                   "Preset04 Time=4294967298\n"
                   "Preset05 Time=abc\n"
                   "Preset07 Time=99999999999999999999\n"
                   "Preset08 Time= +12 \n"
                   "Preset06 Time=\n"
                   "Preset07 Position=-5\n"
                   "Preset08 Position=99999999999999999999999999999999\n"
                   "Preset09 Position=zz\n"
                   "Preset10 Name=" +
                       longName + "\n");
    const PtzTour tour = LoadTours(tours_)[0];
    // 65535 is kept, while 65536, -1 and the two oversized numbers read as 0 and are not wrapped;
    // " +12 " reads as 12 despite the spaces and the sign.
    EXPECT_EQ(tour.time[0], 65535);
    EXPECT_EQ(tour.time[1], 0);
    EXPECT_EQ(tour.time[2], 0);
    // Wrapped at 32 bits, 4294967298 would have become 2; the time read does not do that, unlike
    // the alias position read at the end of this test.
    EXPECT_EQ(tour.time[3], 0) << "not wrapped into range";
    EXPECT_EQ(tour.time[6], 0);
    EXPECT_EQ(tour.time[7], 12);
    EXPECT_EQ(tour.time[4], 0) << "a value without digits reads as 0";
    EXPECT_EQ(tour.time[5], 2) << "an empty value reads as the default";
    EXPECT_EQ(tour.position[6], -5) << "kept; whoever sends checks the range";
    EXPECT_FALSE(IsPtzPresetNumber(tour.position[6]));
    EXPECT_EQ(tour.position[8], 0);
    // A 1000-character name is cut to kIniStringMax bytes rather than refused.
    EXPECT_EQ(tour.name[9].size(), kIniStringMax);
    // The out-of-range time is logged with the group and step numbers as the file writes them,
    // here group 1, key Preset02.
    EXPECT_NE(ReadFileBytes(dir_ / "log.txt").find("PTZ tour time out of range [1][2] 65536"),
              std::string::npos);

    WriteFileBytes(
        alias_, "[PtzUserAlias]\nPreset01 Alias=" + longName + "\nPreset01 Position=4294967301\n");
    const PtzPresetNames names = LoadPresetNames(alias_);
    EXPECT_EQ(names.alias[0].size(), kIniStringMax);
    // 4294967301 - 2^32 = 5, so the position read keeps the low 32 bits.
    EXPECT_EQ(names.position[0], 5) << "the integer read wraps at 32 bits, as on Windows";
}

// Counts the files renamed into `dir` while `save` runs: an atomic rewrite is one rename of
// a finished temporary file over the target.
int RenamesInto(const fs::path& dir, const std::string& name, const std::function<bool()>& save) {
    // The watch is set up before save runs, and IN_NONBLOCK lets the read loop stop once the
    // queued events run out instead of blocking.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    EXPECT_TRUE(save());
    int renames = 0;
    // alignas makes the cast of the buffer start to inotify_event valid.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // The save has already returned, so its events are queued; when the queue is empty, read
        // fails with EAGAIN and the loop ends.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Only renames whose target name is the file count; the temporary file's own events
            // carry another name and pass.
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == event->name) ++renames;
            EXPECT_FALSE((event->mask & IN_CLOSE_WRITE) && event->len > 0 && name == event->name)
                << "the file itself is never written in place";
            // Each record is the fixed header followed by len bytes of padded name, so the next
            // record starts there.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(fd);
    return renames;
}

// The files exist before saving, so each save must replace an existing file, and the directory
// listing shows that no temporary file is left.
TEST_F(PtzFilesTest, EachSaveReplacesItsFileOnceAndLeavesNoTemporary) {
    WriteFileBytes(alias_, "[PtzUserAlias]\n");
    WriteFileBytes(tours_, "[PtzUserGroup 03]\n");
    PtzPresetNames names;
    names.alias[5] = "Six";
    EXPECT_EQ(RenamesInto(dir_ / "data", "Ptz_Usr_Alias.ini",
                          [&] { return SavePresetNames(alias_, names); }),
              1);
    EXPECT_EQ(RenamesInto(dir_ / "data", "Ptz_Usr_Preset.ini",
                          [&] { return SaveTour(tours_, 3, DefaultPtzTour(3)); }),
              1);
    std::vector<std::string> files = DataFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Ptz_Usr_Alias.ini", "Ptz_Usr_Preset.ini"}));

    const std::string log = ReadFileBytes(dir_ / "log.txt");
    // A save logs every one of the 128 rows, numbered from 1, as the alias then the position; an
    // empty alias leaves two spaces, as in row 1.
    EXPECT_NE(log.find(" Preset Save [1]  0 \n"), std::string::npos);
    EXPECT_NE(log.find(" Preset Save [6] Six 0 \n"), std::string::npos);
    EXPECT_NE(log.find(" Preset Save [128]  0 \n"), std::string::npos);
}

TEST_F(PtzFilesTest, AFileThatCannotBeReadIsNotReplaced) {
    // With a directory where the alias file should be, the save fails, the directory stays, and
    // the load falls back to empty names.
    fs::create_directories(alias_);  // a directory where the file should be
    PtzPresetNames names;
    names.alias[0] = "A";
    EXPECT_FALSE(SavePresetNames(alias_, names));
    EXPECT_TRUE(fs::is_directory(alias_));
    EXPECT_EQ(LoadPresetNames(alias_).alias[0], "");
    // No file is in the way here, so the refusals come from the user numbers 0 and 6, and neither
    // call creates the tour file.
    EXPECT_FALSE(SaveTour(tours_, 0, DefaultPtzTour(1)));
    EXPECT_FALSE(SaveTour(tours_, 6, DefaultPtzTour(1)));
    EXPECT_FALSE(fs::exists(tours_));
}

// The same text in LF and CRLF form must load alike; spaces around the key, the equals sign and
// the value are dropped, so " Lobby " reads as "Lobby".
TEST_F(PtzFilesTest, WindowsLineEndingsReadTheSameAndStay) {
    const std::string lf =
        "[PtzUserAlias]\nPreset01 Alias = Lobby \nPreset01 Position=8\n"
        "[PtzUserGroup 02]\nPreset01 Position=8\nPreset01 Time=7\nPreset01 Name=Lobby\n";
    std::string crlf;
    // Builds the CRLF form by putting a CR before each LF.
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const std::string lfFile = (dir_ / "lf.ini").string();
    const std::string crlfFile = (dir_ / "crlf.ini").string();
    WriteFileBytes(lfFile, lf);
    WriteFileBytes(crlfFile, crlf);

    EXPECT_EQ(LoadPresetNames(crlfFile).alias, LoadPresetNames(lfFile).alias);
    EXPECT_EQ(LoadPresetNames(crlfFile).alias[0], "Lobby");
    EXPECT_EQ(LoadPresetNames(crlfFile).position[0], 8);
    const PtzTour fromCrlf = LoadTours(crlfFile)[1];
    EXPECT_EQ(fromCrlf.name, LoadTours(lfFile)[1].name);
    EXPECT_EQ(fromCrlf.time[0], 7);
    EXPECT_EQ(fromCrlf.name[0], "Lobby");

    // Only step 1 of user 2 is in the file, so step 10 keeps its default name Pre020 (2*10), and
    // that new key is written with CRLF like the rest.
    ASSERT_TRUE(SaveTour(crlfFile, 2, fromCrlf));
    const std::string saved = ReadFileBytes(crlfFile);
    EXPECT_NE(saved.find("Preset10 Name=Pre020\r\n"), std::string::npos) << saved;
    // Every LF in the saved file must be preceded by a CR; a bare LF would show that a line was
    // written in another style.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == '\n') {
            EXPECT_TRUE(i > 0 && saved[i - 1] == '\r') << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace quenmar
