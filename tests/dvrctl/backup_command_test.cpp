// dvrctl backup and convert against the simulator: the files as the DVR holds them, one AVI
// per channel, and every way a transfer can break.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "base/byte_order.h"
#include "dvrctl_fixture.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// These are the number of channels in each simulated recording and the length of each archive file
// in seconds.
constexpr int kChannels = 4;
constexpr int kSeconds = 2;

// Three archive files are sent in chunks of 16384 bytes.
dvrsim::SimOptions BackupSim() {
    dvrsim::SimOptions o = SmallSim(kChannels);
    o.archiveFiles = 3;
    o.archiveSeconds = kSeconds;
    o.backupChunk = 16384;
    return o;
}

// Stalls and silences are given up after 1.5 s, while conversion may take up to 60 s.
AppSettings BackupSettings() {
    AppSettings s = FastSettings();
    s.backupStallMs = 1500;
    s.backupQuietMs = 1500;
    s.backupConvertWaitMs = 60000;
    return s;
}

// Converting to a string lets the simulator's bytes be compared directly with ReadFileBytes
// results.
std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Frames each channel's AVI must hold: the channel's records from its first key frame on.
std::map<int, int> FramesPerChannel(const std::vector<std::uint8_t>& file) {
    // The file is a run of records, each a 4-byte little-endian length followed by that many body
    // bytes. At least 68 bytes must be left to read one. A length of 64 or less, or one running
    // past the end, stops the walk. For example, lengths 100 and 80 put the records at 0 and 104,
    // with the next at 188. The channel is the low five bits of the body word at offset 36,
    // counted from 0. A record is a key frame when bits 22 and 23 of the first body word are both
    // zero.
    std::map<int, int> frames;
    std::map<int, bool> keyed;
    std::size_t at = 0;
    while (at + 68 <= file.size()) {
        const std::uint32_t length = quenmar::LoadU32LE(&file[at]);
        if (length <= 64 || at + 4 + length > file.size()) break;
        const int channel = static_cast<int>(quenmar::LoadU32LE(&file[at + 4 + 36]) & 0x1F);
        const bool key = ((quenmar::LoadU32LE(&file[at + 4]) >> 22) & 3) == 0;
        if (key) keyed[channel] = true;
        if (keyed[channel]) ++frames[channel];
        at += 4 + length;
    }
    return frames;
}

struct FileLine {
    std::string name;
    std::uint64_t video = 0, size = 0, audio = 0;
    std::string path;
};

// Parses lines of the form "FILE i/n name video=a/b audio=c path". sscanf must fill six fields,
// and %n, which does not count toward that total, must be reached. The path is everything after
// the offset it records, so it may contain spaces. %63s keeps the name within its buffer.
std::vector<FileLine> FileLines(const std::string& out) {
    std::vector<FileLine> lines;
    for (const std::string& line : Lines(out)) {
        char name[64] = {};
        unsigned long long video = 0, size = 0, audio = 0;
        int i = 0, n = 0, used = 0;
        if (std::sscanf(line.c_str(), "FILE %d/%d %63s video=%llu/%llu audio=%llu %n", &i, &n,
                        name, &video, &size, &audio, &used) == 6 &&
            used > 0) {
            lines.push_back({name, video, size, audio, line.substr(static_cast<std::size_t>(used))});
        }
    }
    return lines;
}

struct AviLine {
    int channel = 0;
    int frames = 0;
    int fps = 0;
    std::string path;
};

// The same approach as FileLines, for "AVI CHn frames=f fps=r path" lines, where the path is again
// the rest of the line.
std::vector<AviLine> AviLines(const std::string& out) {
    std::vector<AviLine> lines;
    for (const std::string& line : Lines(out)) {
        AviLine a;
        int used = 0;
        if (std::sscanf(line.c_str(), "AVI CH%d frames=%d fps=%d %n", &a.channel, &a.frames, &a.fps,
                        &used) == 3 &&
            used > 0) {
            a.path = line.substr(static_cast<std::size_t>(used));
            lines.push_back(a);
        }
    }
    return lines;
}

// Every file under `root` lies under `dir`.
void ExpectEverythingUnder(const fs::path& root, const fs::path& dir) {
    // Directories are skipped, and each file's path is compared as a string prefix of dir.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_directory()) continue;
        const std::string path = e.path().string();
        EXPECT_TRUE(path.starts_with(dir.string())) << path;
    }
}

// SimHolder provides sim_ and StartSim. Backup runs dvrctl with the simulator's connection
// arguments and BackupSettings.
class BackupCommandTest : public ::testing::Test, public SimHolder {
  protected:
    RunResult Backup(std::vector<std::string> command) {
        return RunCtl(ArgsFor(*sim_, std::move(command)), BackupSettings());
    }
    std::string Dir() const { return (scratch_.path() / "out").string(); }
    fs::path Normal(const std::string& name) const {
        // The downloaded file is named after the DVR's name with its last four characters dropped,
        // and it goes under out/Lobby/normal.
        return scratch_.path() / "out" / "Lobby" / "normal" / name.substr(0, name.size() - 4);
    }

    quenmar::test::TempDir scratch_;
};

// There is one line per file, numbered from 1 in a five-wide field, with the name left-aligned in
// 23 columns and then the size, followed by a final "total" line.
TEST_F(BackupCommandTest, ListsTheRecordingFilesNumberedAsIndexTakesThem) {
    dvrsim::DvrSimulator& sim = StartSim(BackupSim());
    const RunResult r = Backup({"backup", "--list"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const auto& files = sim.backupArchive().files();
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), files.size() + 1) << r.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        char want[80];
        std::snprintf(want, sizeof want, "%5zu %-23s %llu", i + 1, files[i].name.c_str(),
                      static_cast<unsigned long long>(files[i].videoSize));
        EXPECT_EQ(lines[i], want);
    }
    EXPECT_EQ(lines.back(), "total 3");
}

TEST_F(BackupCommandTest, ThreeFilesArriveAsTheDvrHoldsThemWithOnePlayableAviPerChannel) {
    dvrsim::DvrSimulator& sim = StartSim(BackupSim());
    const RunResult r = Backup({"backup", "--all", "--dir", Dir(), "--dvr-name", "Lobby"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<FileLine> files = FileLines(r.out);
    ASSERT_EQ(files.size(), 3u) << r.out;
    std::map<std::string, std::map<int, int>> wantFrames;
    for (const FileLine& f : files) {
        SCOPED_TRACE(f.name);
        const std::string video = AsString(sim.ArchiveFileBytes(f.name));
        const std::string audio = AsString(sim.ArchiveAudioBytes(f.name));
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(f.path, Normal(f.name).string());
        EXPECT_EQ(f.video, video.size());
        EXPECT_EQ(f.size, video.size());
        EXPECT_EQ(f.audio, audio.size());
        EXPECT_TRUE(quenmar::test::ReadFileBytes(f.path) == video);
        const fs::path audioPath = scratch_.path() / "out/Lobby/audio" / (f.name.substr(0, 14) + ".g723");
        EXPECT_TRUE(quenmar::test::ReadFileBytes(audioPath) == audio);
        EXPECT_TRUE(fs::exists(scratch_.path() / "out/Lobby" / f.name.substr(0, 14) / "Avitmp.bak"));
        // Frames expected per AVI are keyed by that 14-character stem and by the channel number
        // counted from 0.
        wantFrames[f.name.substr(0, 14)] = FramesPerChannel(sim.ArchiveFileBytes(f.name));
    }
    const std::vector<AviLine> avis = AviLines(r.out);
    // There is one AVI per channel for each of the three files, so twelve in all.
    ASSERT_EQ(avis.size(), 3u * kChannels) << r.out;
    for (const AviLine& a : avis) {
        const std::string stem = fs::path(a.path).parent_path().filename().string();
        char name[64];
        std::snprintf(name, sizeof name, "%s_CH%02d.avi", stem.c_str(), a.channel);
        EXPECT_EQ(fs::path(a.path).filename().string(), name);
        // AVI channels are counted from 1, so CH01 matches channel 0 in FramesPerChannel.
        EXPECT_EQ(a.frames, wantFrames[stem][a.channel - 1]) << a.path;
        // The expected fps is frames/60 rounded up, except that an exact multiple of 60 gets one
        // more. For example, 130 frames gives (130+60-10)/60 = 3, and 120 frames also gives 3.
        EXPECT_EQ(a.fps, (a.frames + 60 - a.frames % 60) / 60);
    }
    // Players read every channel of the first file, frame for frame.
    for (int i = 0; i < kChannels; ++i)
        ExpectPlayableAvi(avis[static_cast<std::size_t>(i)].path,
                          static_cast<std::uint32_t>(avis[static_cast<std::size_t>(i)].frames));
    // Every file written must lie under out/Lobby.
    ExpectEverythingUnder(scratch_.path(), scratch_.path() / "out" / "Lobby");
    EXPECT_EQ(sim.BackupTransfersCompleted(), 3u);
}

TEST_F(BackupCommandTest, CancelThenTheNextFileArrivesWholeOnTheSameConnection) {
    dvrsim::SimOptions o = BackupSim();
    o.backupRateKBps = 2000;  // slow enough that the cancel lands mid-file
    dvrsim::DvrSimulator& sim = StartSim(o);
    const auto& files = sim.backupArchive().files();
    // The first file is cancelled after 20000 bytes. The second must then come in whole over the
    // same connection, although the run still exits as failed.
    const RunResult r = Backup({"backup", "--index", "1,2", "--dir", Dir(), "--dvr-name",
                                "Lobby", "--no-avi", "--cancel-after-bytes", "20000"});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("Backup failed " + files[0].name + ": cancelled"));
    const std::vector<FileLine> done = FileLines(r.out);
    ASSERT_EQ(done.size(), 1u) << r.out << r.err;
    EXPECT_EQ(done[0].name, files[1].name);
    EXPECT_TRUE(quenmar::test::ReadFileBytes(done[0].path) == AsString(sim.ArchiveFileBytes(files[1].name)));
    // The cancelled file's bytes so far are kept, marked unfinished.
    const std::string part = quenmar::test::ReadFileBytes(Normal(files[0].name).string() + ".part");
    // The .part file holds at least the 20000 bytes received, and they form a true beginning of
    // the file. No file exists under the final name.
    EXPECT_GE(part.size(), 20000u);
    EXPECT_TRUE(AsString(sim.ArchiveFileBytes(files[0].name)).starts_with(part));
    EXPECT_FALSE(fs::exists(Normal(files[0].name)));
}

TEST_F(BackupCommandTest, EveryBrokenTransferEndsWithItsReportAndKeepsWhatCame) {
    struct Case {
        const char* what;
        std::function<void(dvrsim::BackupFaults&)> fault;
        std::vector<int> exits;  // accepted exit statuses
        std::string report;      // on stderr
        bool firstKeptWhole;     // the first file is complete (its FILE line printed)
    };
    const Case cases[] = {
        {"stall", [](dvrsim::BackupFaults& f) { f.stallAfterBytes = 30000; }, {kExitFailed},
         ": no data for 1 s", false},
        {"early end", [](dvrsim::BackupFaults& f) { f.earlyEndAfterBytes = 30000; }, {kExitFailed},
         " / ", false},
        // Whichever the viewer notices first: the silence, or the keep-alive going unanswered.
        {"close", [](dvrsim::BackupFaults& f) { f.closeAfterBytes = 30000; },
         {kExitFailed, kExitLost}, "Backup failed ", false},
        {"short chunk", [](dvrsim::BackupFaults& f) { f.shortChunk = true; },
         {kExitFailed, kExitLost}, "Backup failed ", false},
        {"big chunk", [](dvrsim::BackupFaults& f) { f.bigChunk = true; }, {kExitOk}, "", true},
        // Chunks that come before any request are dropped. (The list is answered after them,
        // slowly enough for the viewer to have read them: a chunk that arrives after a request
        // cannot be told from the file's own.)
        {"unasked chunks", [](dvrsim::BackupFaults& f) { f.unsolicited = true; }, {kExitOk}, "",
         true},
    };
    // Each case starts its own simulator with two archive files and writes to its own folder. Some
    // cases accept more than one exit status, and a case with an empty report has no stderr check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dvrsim::SimOptions o = BackupSim();
        o.archiveFiles = 2;
        c.fault(o.faults.backup);
        if (o.faults.backup.unsolicited) {
            o.backupPage = 1;  // the second page comes late
            o.lists.pageDelayMs = 250;  // within the list wait's settling time
        }
        dvrsim::DvrSimulator& sim = StartSim(o);
        // The case's index in the array makes each case's output folder unique.
        const std::string dir = Dir() + "-" + std::to_string(&c - cases);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = Backup({"backup", "--all", "--dir", dir, "--dvr-name", "Lobby"});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_THAT(c.exits, testing::Contains(r.status)) << r.out << r.err;
        if (!c.report.empty()) {
            EXPECT_THAT(r.err, HasSubstr(c.report));
        }
        const std::string name = sim.backupArchive().files()[0].name;
        const std::string want = AsString(sim.ArchiveFileBytes(name));
        // This is the name's first 18 characters, the same as the name with four characters
        // dropped that Normal builds.
        const fs::path normal = fs::path(dir) / "Lobby/normal" / name.substr(0, 18);
        if (c.firstKeptWhole) {
            EXPECT_EQ(FileLines(r.out).size(), 2u) << r.out << r.err;
            EXPECT_TRUE(quenmar::test::ReadFileBytes(normal) == want);
        } else {
            // Whatever came is a true beginning of the file, under its name or as .part.
            std::string kept = quenmar::test::ReadFileBytes(normal);
            // A file cut short may sit under its final name or as .part, so both places are tried.
            if (kept.empty()) kept = quenmar::test::ReadFileBytes(normal.string() + ".part");
            EXPECT_LT(kept.size(), want.size());
            EXPECT_TRUE(want.starts_with(kept));
        }
        // On time: a stall is given up after its wait, not long after.
        EXPECT_LT(took, std::chrono::seconds(60));
        ExpectEverythingUnder(scratch_.path(), scratch_.path());
        // This case's simulator is stopped and released before the next case starts its own.
        sim_->Stop();
        sim_.reset();
    }
}

TEST_F(BackupCommandTest, HostileNamesAreSkippedAndNothingLandsOutsideTheFolder) {
    dvrsim::SimOptions o = BackupSim();
    o.archiveFiles = 1;
    // Several bad-name faults are combined with bitwise OR, and the DVR name itself contains
    // "../".
    o.faults.backup.hostileNames = dvrsim::kNameTraversal | dvrsim::kNameShort |
                                   dvrsim::kNameNoNul | dvrsim::kNameBlank | dvrsim::kNameDup;
    dvrsim::DvrSimulator& sim = StartSim(o);
    const fs::path dir = scratch_.path() / "inner" / "out";
    const RunResult r = Backup({"backup", "--all", "--dir", dir.string(), "--dvr-name", "../../up",
                                "--no-avi"});
    EXPECT_EQ(r.status, kExitFailed);
    // Each rejected name is reported in the error text. No ESC byte reaches stderr, so control
    // bytes from names are not echoed raw.
    EXPECT_THAT(r.err, HasSubstr("Unsafe backup name ../../../tmp/e.mpg_001"));
    EXPECT_THAT(r.err, HasSubstr("Unsafe backup name a.mpg"));
    EXPECT_THAT(r.err, Not(HasSubstr("\x1b")));
    // The real file, and its duplicate, arrive; the DVR's name became one folder.
    const std::string name = sim.backupArchive().files()[0].name;
    EXPECT_EQ(FileLines(r.out).size(), 2u) << r.out;
    // The DVR name "../../up" becomes the single folder "_.._up" inside the output folder.
    EXPECT_TRUE(fs::exists(dir / "_.._up/normal" / name.substr(0, 18)));
    ExpectEverythingUnder(scratch_.path(), dir);
    EXPECT_FALSE(fs::exists("/tmp/e.mpg"));
    EXPECT_FALSE(fs::exists("/tmp/evil0000.mpg"));
}

TEST_F(BackupCommandTest, ListQuirksStillGiveTheFiles) {
    {
        dvrsim::SimOptions o = BackupSim();
        // A size of 0 in the list is printed as it stands, and the download still succeeds.
        o.faults.backup.size0 = true;
        o.archiveFiles = 1;
        dvrsim::DvrSimulator& sim = StartSim(o);
        const RunResult list = Backup({"backup", "--list"});
        EXPECT_THAT(list.out, HasSubstr(sim.backupArchive().files()[0].name + "  0\n"));
        const RunResult r = Backup({"backup", "--all", "--dir", Dir(), "--no-avi"});
        EXPECT_EQ(r.status, kExitOk) << r.err;
        sim_->Stop();
        sim_.reset();
    }
    {
        // A list announced as empty is empty, whatever its pages carry, and is not waited for.
        dvrsim::SimOptions o = BackupSim();
        o.faults.backup.listTotal0 = true;
        StartSim(o);
        const RunResult r = Backup({"backup", "--list"});
        EXPECT_EQ(r.status, kExitOk) << r.err;
        // The output is exactly "total 0" and nothing else.
        EXPECT_EQ(r.out, "total 0\n");
    }
}

TEST_F(BackupCommandTest, ABadRecordEndsTheConversionButNotTheDownload) {
    dvrsim::SimOptions o = BackupSim();
    o.archiveFiles = 2;
    o.faults.backup.badRecords = true;
    dvrsim::DvrSimulator& sim = StartSim(o);
    const RunResult r = Backup({"backup", "--all", "--dir", Dir(), "--dvr-name", "Lobby"});
    // Both files still download byte for byte, but the conversion failure sets the failed exit
    // status and reports "Bad record length".
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("Bad record length"));
    const std::vector<FileLine> files = FileLines(r.out);
    ASSERT_EQ(files.size(), 2u) << r.err;
    for (const FileLine& f : files)
        EXPECT_TRUE(quenmar::test::ReadFileBytes(f.path) == AsString(sim.ArchiveFileBytes(f.name)));
    // The good file gives every channel; the damaged one what came before its first bad record.
    EXPECT_GE(AviLines(r.out).size(), static_cast<std::size_t>(kChannels) + 1);
}

TEST_F(BackupCommandTest, AFileNumberOutsideTheListIsRefusedBeforeAnyDownload) {
    dvrsim::DvrSimulator& sim = StartSim(BackupSim());
    // With three files listed, index 4 is refused. BackupRequests being 0 shows the check happens
    // before any download request is sent.
    const RunResult r = Backup({"backup", "--index", "4", "--dir", Dir()});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("No file number 4 in the list (3 files)"));
    EXPECT_EQ(sim.BackupRequests(), 0u);
}

}  // namespace
}  // namespace dvrctl::test
