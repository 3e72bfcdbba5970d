// dvrctl setup against the simulator: every kind read, changed and read back with the bytes
// the DVR keeps for itself intact; hostile answers shown escaped and never written back; the
// page's refusals and questions; the limited account; writes the DVR ignores; reads it never
// answers; the raw answer and write block files; and the command lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvrctl_fixture.h"
#include "dvrctl_options.h"
#include "setup_edit.h"
#include "setup_options.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using dvrsim::SetupBlockKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reads answered within 3 s; every channel a camera read waits for comes well within that.
AppSettings SetupSettings(int polls = 300) {
    // Starts from FastSettings and changes only the setup waits. polls is the count of waits
    // before a read is given up: 300 by default, and 20 in the time-out test so that its
    // unanswered reads fail sooner.
    AppSettings s = FastSettings();
    s.setupWaits.polls = polls;
    s.setupCameraQuietMs = 2000;
    return s;
}

RunResult RunSetupLine(const dvrsim::DvrSimulator& sim, std::vector<std::string> words,
                       const AppSettings& settings = SetupSettings()) {
    // Callers pass only the words after "setup"; ArgsFor adds what is needed to reach the
    // simulator.
    words.insert(words.begin(), "setup");
    return RunCtl(ArgsFor(sim, words), settings);
}

// "KEY=VALUE" lines as a map (a camera of every channel keeps its "CHnn " in the key).
std::map<std::string, std::string> Values(const std::string& out) {
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(out)) {
        // Splits at the first '=' only, so a value may hold further '=' characters. Lines without
        // '=' are skipped, and a repeated key keeps its last value. For example, "CH03 name=Gate"
        // gives the key "CH03 name" and the value "Gate".
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, which
    // the size checks then catch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a kind the DVR keeps and a viewer only carries (each camera record's).
std::vector<std::uint8_t> CarriedBytes(const dvrsim::DvrSimulator& sim, SetupBlockKind kind) {
    const std::vector<std::uint8_t> block = sim.SetupBlock(kind);
    // The camera block is cut into 22-byte records, each with its own carried offsets; every other
    // kind is treated as one record spanning its whole block.
    const std::size_t unit = kind == SetupBlockKind::kCamera ? 22 : block.size();
    std::vector<std::uint8_t> carried;
    // With 4 camera records (88 bytes), bases 0, 22, 44 and 66 are visited; a trailing partial
    // record is skipped, and the unit > 0 guard keeps an empty block from looping forever.
    for (std::size_t base = 0; unit > 0 && base + unit <= block.size(); base += unit) {
        for (const std::size_t offset : dvrsim::CarriedOffsets(kind))
            carried.push_back(block.at(base + offset));
    }
    return carried;
}

// Setup writes that reached the simulator, whatever became of them.
int SetupWritesReceived(const dvrsim::DvrSimulator& sim) {
    // The six write commands that appear in the "sent 0x71.." lines of the cases: camera, display,
    // record, event, network and quick setup, in that order.
    const std::set<std::uint32_t> writes = {0x7103, 0x7105, 0x7107, 0x7109, 0x7113, 0x7115};
    int count = 0;
    // Counts every write packet the simulator received, accepted or not, so 0 proves nothing was
    // sent at all.
    for (const dvrsim::ReceivedPacket& p : sim.Received())
        count += writes.count(p.packet.idxCmd()) != 0 ? 1 : 0;
    return count;
}

class SetupCommandTest : public ::testing::Test, public SimHolder {
  protected:
    // Each test gets its own temporary directory for block and answer files.
    quenmar::test::TempDir dir_;
};

TEST_F(SetupCommandTest, EveryKindIsChangedAndReadBackWithItsCarriedBytesIntact) {
    struct Case {
        SetupBlockKind kind;
        std::vector<std::string> target;  // KIND and its options
        std::vector<std::string> changes;
        std::string sent;
        bool verified;  // network writes reboot the DVR and are not read back
    };
    const Case cases[] = {
        {SetupBlockKind::kCamera,
         {"camera", "--channel", "3"},
         {"name=Gate", "brightness=7", "ptz_protocol=PELCO P"},
         "sent 0x7103 76+4500 bytes",
         true},
        {SetupBlockKind::kDisplay,
         {"display"},
         {"osd_title=OFF", "spot_interval=3", "video_loss=BEEP"},
         "sent 0x7105 76+4500 bytes",
         true},
        {SetupBlockKind::kRecord,
         {"record"},
         {"mode=Low", "ch02_quality=Low", "ch16_fps=30", "ch01_size=HALF D1"},
         "sent 0x7107 76+4500 bytes",
         true},
        {SetupBlockKind::kEvent,
         {"event"},
         {"alarm3=NETWORK", "sensor_in16=N.C.", "record_time=3MIN"},
         "sent 0x7109 76+4500 bytes",
         true},
        {SetupBlockKind::kNetwork,
         {"network", "--yes"},
         {"dvr_name=Yard", "smtp_port=26", "mail_period=ONCE", "web_port=8080"},
         "sent 0x7113 76+4500 bytes",
         false},
        {SetupBlockKind::kQuickSetup,
         {"qsetup"},
         {"language=GERMAN", "remote_id=3", "prerecord=ON"},
         "sent 0x7115 76+4500 bytes",
         true},
    };
    // Each kind runs against a freshly started simulator, so the accepted counter and the stored
    // blocks start clean for every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        dvrsim::DvrSimulator& sim = StartSim(SmallSim());
        std::vector<std::string> get = {"get"};
        get.insert(get.end(), c.target.begin(), c.target.end());
        if (c.kind == SetupBlockKind::kNetwork) get.pop_back();  // --yes belongs to set

        // The first read gives the current values that the expected read-back is built from.
        const RunResult before = RunSetupLine(sim, get);
        ASSERT_EQ(before.status, kExitOk) << before.err;
        const std::map<std::string, std::string> old = Values(before.out);
        for (const std::string& change : c.changes) {
            const std::string key = change.substr(0, change.find('='));
            // Each changed key must be a field of the read, and must differ from its old value;
            // otherwise the read-back could not show that the write took effect.
            ASSERT_EQ(old.count(key), 1u) << key;
            ASSERT_NE(key + "=" + old.at(key), change) << "the case must change " << key;
        }
        // Snapshots taken before the write: the kind's carried bytes, and channel 1's camera
        // record. The camera case edits channel 3, and the other kinds edit no camera record, so
        // channel 1 must come through untouched in every case.
        const std::vector<std::uint8_t> carried = CarriedBytes(sim, c.kind);
        const std::vector<std::uint8_t> otherCamera = sim.CameraRecordBytes(0);

        const std::string blockFile = (dir_.path() / "block.bin").string();
        std::vector<std::string> set = {"set"};
        set.insert(set.end(), c.target.begin(), c.target.end());
        // The --block-out option is placed before the FIELD=VALUE words, and the values follow in
        // the case's order.
        set.insert(set.end(), {"--block-out", blockFile});
        set.insert(set.end(), c.changes.begin(), c.changes.end());
        const RunResult written = RunSetupLine(sim, set);
        EXPECT_EQ(written.status, kExitOk) << written.err;
        // Kinds that are read back print "verified" after the sent line; network prints only the
        // sent line.
        if (c.verified) {
            EXPECT_THAT(Lines(written.out), ElementsAre(c.sent, "verified"));
        } else {
            EXPECT_THAT(Lines(written.out), ElementsAre(c.sent));
        }
        // The block file holds the 4500-byte block from the "76+4500" sent line.
        EXPECT_EQ(ReadBytes(blockFile).size(), 4500u);

        const RunResult after = RunSetupLine(sim, get);
        ASSERT_EQ(after.status, kExitOk) << after.err;
        // The expected read-back is the old map with only the changed keys replaced, so any other
        // field that moved fails the comparison.
        std::map<std::string, std::string> expected = old;
        for (const std::string& change : c.changes) {
            const std::size_t equals = change.find('=');
            expected[change.substr(0, equals)] = change.substr(equals + 1);
        }
        EXPECT_EQ(Values(after.out), expected);

        const dvrsim::SetupCounts counts = sim.SetupCounters();
        // Exactly one write accepted, none rejected, and no carried byte changed, both by the
        // simulator's own count and by the byte snapshots.
        EXPECT_EQ(counts.accepted, 1u);
        EXPECT_EQ(counts.rejected, 0u) << counts.lastRejection;
        EXPECT_EQ(counts.carriedDiffer, 0u);
        EXPECT_EQ(CarriedBytes(sim, c.kind), carried);
        EXPECT_EQ(sim.CameraRecordBytes(0), otherCamera);
        // Stopped before the next case starts another simulator.
        sim.Stop();
    }
}

TEST_F(SetupCommandTest, QuickSetupBlockOutHoldsTheBytesTheDvrApplied) {
    dvrsim::DvrSimulator& sim = StartSim(SmallSim());
    const std::string blockFile = (dir_.path() / "qsetup.bin").string();
    const RunResult r = RunSetupLine(
        sim, {"set", "qsetup", "--block-out", blockFile, "language=FRENCH", "quality=USER"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::vector<std::uint8_t> block = ReadBytes(blockFile);
    ASSERT_EQ(block.size(), 4500u);
    EXPECT_EQ(block[0], 10);  // "FRENCH"
    EXPECT_EQ(block[1], 3);   // "USER"
    const std::vector<std::uint8_t> stored = sim.SetupBlock(SetupBlockKind::kQuickSetup);
    // The simulator stores six quick-setup bytes, and they equal the first six bytes of the
    // 4500-byte block that was written.
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 6), stored);
}

TEST_F(SetupCommandTest, OutputFileHoldsTheAnswerAsReceived) {
    dvrsim::DvrSimulator& sim = StartSim(SmallSim());
    struct Case {
        std::vector<std::string> get;
        std::vector<std::uint8_t> expected;
    };
    // The expected bytes are taken from the simulator before any read. The plain "camera" read
    // gives every record, and "--channel 2" gives the record at index 1.
    const Case cases[] = {
        {{"quickinfo"}, sim.SetupBlock(SetupBlockKind::kQuickInfo)},
        {{"display"}, sim.SetupBlock(SetupBlockKind::kDisplay)},
        {{"network"}, sim.SetupBlock(SetupBlockKind::kNetwork)},
        {{"camera"}, sim.SetupBlock(SetupBlockKind::kCamera)},  // every record, channel order
        {{"camera", "--channel", "2"}, sim.CameraRecordBytes(1)},
    };
    for (const Case& c : cases) {
        // The trace adds the word count, so the two camera cases ("camera 1" and "camera 3") can
        // be told apart.
        SCOPED_TRACE(c.get.front() + " " + std::to_string(c.get.size()));
        // Each case writes the same file name, so each read must replace the file rather than
        // append to it.
        const std::string file = (dir_.path() / "answer.bin").string();
        std::vector<std::string> words = {"get"};
        words.insert(words.end(), c.get.begin(), c.get.end());
        words.insert(words.end(), {"-o", file});
        const RunResult r = RunSetupLine(sim, words);
        ASSERT_EQ(r.status, kExitOk) << r.err;
        // Guards against two empty vectors comparing equal and the case passing without testing
        // anything.
        EXPECT_FALSE(c.expected.empty());
        EXPECT_EQ(ReadBytes(file), c.expected);
    }
}

TEST_F(SetupCommandTest, CameraOfEveryChannelPrefixesItsLinesAndOneChannelDoesNot) {
    dvrsim::DvrSimulator& sim = StartSim(SmallSim(4));
    const RunResult all = RunSetupLine(sim, {"get", "camera"});
    ASSERT_EQ(all.status, kExitOk) << all.err;
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 40u);  // ten fields for each of the four channels
    const char* const keys[] = {"name", "contrast",     "brightness", "hue",       "saturation",
                                "bw",   "ptz_protocol", "ptz_baud",   "ptz_speed", "ptz_id"};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 10; ++k) {
            EXPECT_THAT(lines[static_cast<std::size_t>(c * 10 + k)],
                        ::testing::StartsWith("CH0" + std::to_string(c + 1) + " " + keys[k] + "="));
        }
    }
    const RunResult one = RunSetupLine(sim, {"get", "camera", "--channel", "3"});
    ASSERT_EQ(one.status, kExitOk) << one.err;
    std::vector<std::string> third(lines.begin() + 20, lines.begin() + 30);
    for (std::string& line : third)
        line.erase(0, 5);  // "CH03 "
    EXPECT_EQ(Lines(one.out), third);
}

TEST_F(SetupCommandTest, SlowAnswersAreAwaited) {
    dvrsim::SimOptions o = SmallSim(4);
    // Setup answers are delayed by 200 ms; both the 40-line camera read and the verified
    // quick-setup write must still succeed.
    o.faults.setup.delayMs = 200;
    dvrsim::DvrSimulator& sim = StartSim(o);
    const RunResult camera = RunSetupLine(sim, {"get", "camera"});
    ASSERT_EQ(camera.status, kExitOk) << camera.err;
    EXPECT_EQ(Lines(camera.out).size(), 40u);
    const RunResult qsetup = RunSetupLine(sim, {"set", "qsetup", "overwrite=OFF"});
    EXPECT_EQ(qsetup.status, kExitOk) << qsetup.err;
    EXPECT_THAT(Lines(qsetup.out), ElementsAre("sent 0x7115 76+4500 bytes", "verified"));
}

TEST_F(SetupCommandTest, SmtpPasswordIsMaskedUnlessAskedFor) {
    dvrsim::DvrSimulator& sim = StartSim(SmallSim());
    const std::vector<std::uint8_t> network = sim.SetupBlock(SetupBlockKind::kNetwork);
    // The stored password is taken as the C string at offset 103 of the network block. It must be
    // non-empty, or the masking checks below would prove nothing.
    const std::string password(reinterpret_cast<const char*>(network.data() + 103));
    ASSERT_FALSE(password.empty());

    const RunResult masked = RunSetupLine(sim, {"get", "network"});
    ASSERT_EQ(masked.status, kExitOk) << masked.err;
    EXPECT_EQ(Values(masked.out).at("smtp_password"), "********");
    // The raw password must not appear anywhere in the output, not just under its own key.
    EXPECT_THAT(masked.out, ::testing::Not(HasSubstr(password)));

    const RunResult shown = RunSetupLine(sim, {"get", "network", "--show-secrets"});
    ASSERT_EQ(shown.status, kExitOk) << shown.err;
    EXPECT_EQ(Values(shown.out).at("smtp_password"), password);

    // A new password goes out, and stays masked in what is printed.
    const RunResult set = RunSetupLine(sim, {"set", "network", "--yes", "smtp_password=n3wpass"});
    ASSERT_EQ(set.status, kExitOk) << set.err;
    // The new password must not be echoed by the set either; the reread with --show-secrets then
    // proves it reached the DVR.
    EXPECT_THAT(set.out, ::testing::Not(HasSubstr("n3wpass")));
    const RunResult reread = RunSetupLine(sim, {"get", "network", "--show-secrets"});
    EXPECT_EQ(Values(reread.out).at("smtp_password"), "n3wpass");
}

TEST_F(SetupCommandTest, HostileAnswersAreShownEscapedAndNeverWrittenBack) {
    dvrsim::SimOptions o = SmallSim(4);
    // With hostile answers, the simulator's setup blocks carry values outside their lists and
    // texts with control bytes.
    o.faults.setup.hostile = true;
    dvrsim::DvrSimulator& sim = StartSim(o);

    // Every list byte of the display is outside its list.
    const RunResult display = RunSetupLine(sim, {"get", "display"});
    ASSERT_EQ(display.status, kExitOk) << display.err;
    const std::map<std::string, std::string> values = Values(display.out);
    // Each of the nine display fields shows its out-of-list byte with a leading "?".
    EXPECT_EQ(values.size(), 9u);
    for (const auto& [key, value] : values)
        EXPECT_THAT(value, ::testing::StartsWith("?")) << key;

    // Texts with control bytes come out escaped: nothing reaches the terminal raw.
    const RunResult info = RunSetupLine(sim, {"get", "quickinfo"});
    ASSERT_EQ(info.status, kExitOk) << info.err;
    EXPECT_THAT(info.out, HasSubstr("\\x1B"));
    for (const char ch : info.out) {
        const auto byte = static_cast<unsigned char>(ch);
        // Only newlines and printable ASCII may reach stdout.
        EXPECT_TRUE(ch == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
    }

    // Records of channels the DVR does not have are not shown.
    const RunResult camera = RunSetupLine(sim, {"get", "camera"});
    ASSERT_EQ(camera.status, kExitOk) << camera.err;
    std::set<std::string> channels;
    for (const std::string& line : Lines(camera.out))
        channels.insert(line.substr(0, 4));
    EXPECT_EQ(channels, (std::set<std::string>{"CH01", "CH02", "CH03", "CH04"}));

    // A field outside its list keeps the page from writing, whatever else is changed.
    const std::vector<std::vector<std::string>> writes = {
        {"display", "osd_title=OFF"},
        {"qsetup", "language=GERMAN"},
        {"event", "popup=OFF"},
        {"camera", "--channel", "2", "name=x"},
        {"network", "--yes", "dvr_name=x"},
    };
    // Each kind must refuse the write on its own, with nothing on stdout; the count after the loop
    // then proves no write packet left for any kind.
    for (const std::vector<std::string>& write : writes) {
        std::vector<std::string> words = {"set"};
        words.insert(words.end(), write.begin(), write.end());
        const RunResult r = RunSetupLine(sim, words);
        EXPECT_EQ(r.status, kExitRefused) << write.front() << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr("Please! Check Value")) << write.front();
        EXPECT_EQ(r.out, "") << write.front();
    }
    EXPECT_EQ(SetupWritesReceived(sim), 0);
}

TEST_F(SetupCommandTest, PageRefusalsAndUnansweredQuestionsSendNothing) {
    struct Case {
        std::string name;
        std::function<void(dvrsim::SimOptions&)> dvr;
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {"ptz speed",
         {},
         {"set", "camera", "--channel", "1", "ptz_speed=5"},
         "Please! Check Value PTZSpeed\n"},
        {"ptz id",
         {},
         {"set", "camera", "--channel", "1", "ptz_id=256"},
         "Please! Check Value PtzID\n"},
        {"smtp port",
         {},
         {"set", "network", "--yes", "smtp_port=300"},
         "Please! Check Value SendmailPort\n"},
        {"subnet mask",
         {},
         {"set", "network", "--yes", "mask=255.0.0.256"},
         "Please! Check Value SubNetMask\n"},
        {"quad spot on an S1 model",
         [](dvrsim::SimOptions& o) { o.deviceWord = 1u << 3; },
         {"set", "display", "spot_mode=QUAD"},
         "S1  Model... Don't setup Spot_Quad!\n"},
        {"frame-rate budget",
         {},
         [] {
             // Builds all 16 channels as "ch01".."ch16", with a size and an fps word for each,
             // after the mode.
             std::vector<std::string> w = {"set", "record", "mode=User Set"};
             for (int c = 1; c <= 16; ++c) {
                 const std::string ch = (c < 10 ? "ch0" : "ch") + std::to_string(c);
                 w.push_back(ch + "_size=D1");
                 w.push_back(ch + "_fps=60");
             }
             return w;
         }(),
         // NTSC, S1 model: 480 allowed; 16 channels of D1 at 60 count 3840.
         "Over then  total fps \n\nLow Base Maxfps=240  setfps = 1920 \n\nLow= 1680fps "
         "High= 840fps Super= 420fps \n"},
        {"network without --yes",
         {},
         {"set", "network", "dvr_name=Yard"},
         "Disconnect & Dvr Reboot... \n\nAre you sure to Nework config ? \n"},
        {"video format without --yes",
         {},
         {"set", "display", "video_format=PAL"},
         "Disconnect & Dvr Reboot... \n\nAre you sure to NTSC<->PAL config ? \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dvrsim::SimOptions o = SmallSim();
        // Most cases leave dvr empty; only the S1 case changes the device word before the
        // simulator starts.
        if (c.dvr) c.dvr(o);
        dvrsim::DvrSimulator& sim = StartSim(o);
        const RunResult r = RunSetupLine(sim, c.words);
        EXPECT_EQ(r.status, kExitRefused) << r.err;
        EXPECT_THAT(r.err, ::testing::StartsWith(c.message));
        EXPECT_EQ(r.out, "");
        // Refusals and questions happen before any write: no write packet was received, and none
        // was accepted.
        EXPECT_EQ(SetupWritesReceived(sim), 0);
        EXPECT_EQ(sim.SetupCounters().accepted, 0u);
        sim.Stop();
    }
}

TEST_F(SetupCommandTest, FrameRateBudgetFollowsTheDvrsStandardAndModel) {
    // PAL, full model: 800 allowed; 16 channels of CIF at 50 count exactly 800 and are sent.
    dvrsim::SimOptions o = SmallSim();
    // The first run (16 channels of CIF at 50) must be accepted and verified.
    o.deviceWord = (1u << 2) | 1u;
    dvrsim::DvrSimulator& sim = StartSim(o);
    std::vector<std::string> words = {"set", "record", "mode=User Set"};
    for (int c = 1; c <= 16; ++c) {
        const std::string ch = (c < 10 ? "ch0" : "ch") + std::to_string(c);
        words.push_back(ch + "_size=CIF");
        words.push_back(ch + "_fps=50");
    }
    const RunResult fits = RunSetupLine(sim, words);
    EXPECT_EQ(fits.status, kExitOk) << fits.err;
    EXPECT_THAT(Lines(fits.out), ElementsAre("sent 0x7107 76+4500 bytes", "verified"));

    // One channel more at HALF D1 (100 instead of 50) is over by 50.
    words.push_back("ch16_size=HALF D1");
    const RunResult over = RunSetupLine(sim, words);
    EXPECT_EQ(over.status, kExitRefused);
    EXPECT_EQ(over.err,
              "Over then  total fps \n\nLow Base Maxfps=400  setfps = 425 \n\nLow= 25fps "
              "High= 12fps Super= 6fps \n");
    // The counter stays at the one earlier write, so the over-budget set sent nothing.
    EXPECT_EQ(sim.SetupCounters().accepted, 1u);
}

TEST_F(SetupCommandTest, LimitedAccountIsRefusedBeforeAnythingIsSent) {
    dvrsim::SimOptions o = SmallSim();
    o.accounts = {{"admin", "1234", 0x0082}};  // user 1 with the playback right only
    dvrsim::DvrSimulator& sim = StartSim(o);
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"get", "display"},
          std::vector<std::string>{"set", "qsetup", "language=GERMAN"}}) {
        const RunResult r = RunSetupLine(sim, words);
        EXPECT_EQ(r.status, kExitRefused);
        EXPECT_EQ(r.err,
                  "A Limited user account ! \n\nPlease connect Administrator & Other User "
                  "Account!\n\nCurrent permission RemoteControl = 0, PlayBack = 1 Backup = 0\n");
        EXPECT_EQ(r.out, "");
    }
    // Zero reads shows the refusal comes before the page is even read, for get and set alike.
    EXPECT_EQ(sim.SetupCounters().reads, 0u);
    EXPECT_EQ(SetupWritesReceived(sim), 0);
}

TEST_F(SetupCommandTest, YesSendsNetworkAndVideoFormatChangesWithoutReadingBack) {
    dvrsim::DvrSimulator& sim = StartSim(SmallSim());
    const std::string blockFile = (dir_.path() / "network.bin").string();
    // Refused without --yes, its block still written for a look.
    const RunResult asked =
        RunSetupLine(sim, {"set", "network", "--block-out", blockFile, "dvr_name=Yard"});
    EXPECT_EQ(asked.status, kExitRefused);
    const std::vector<std::uint8_t> block = ReadBytes(blockFile);
    ASSERT_EQ(block.size(), 4500u);
    // The new dvr_name sits as a C string at byte 117 of the block file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 4 + 113)), "Yard");
    EXPECT_EQ(SetupWritesReceived(sim), 0);

    const RunResult format = RunSetupLine(sim, {"set", "display", "--yes", "video_format=PAL"});
    EXPECT_EQ(format.status, kExitOk) << format.err;
    EXPECT_THAT(Lines(format.out), ElementsAre("sent 0x7105 76+4500 bytes"));
    // With --yes the format change goes out without a read-back, and the display block's byte 58
    // now holds 1.
    EXPECT_EQ(sim.SetupBlock(SetupBlockKind::kDisplay).at(58), 1);

    // The same format again asks nothing and is read back.
    const RunResult same =
        RunSetupLine(sim, {"set", "display", "video_format=PAL", "osd_data=OFF"});
    EXPECT_EQ(same.status, kExitOk) << same.err;
    EXPECT_THAT(Lines(same.out), ElementsAre("sent 0x7105 76+4500 bytes", "verified"));
}

TEST_F(SetupCommandTest, WritesTheDvrIgnoresAreNamedFieldByField) {
    dvrsim::SimOptions o = SmallSim();
    // The simulator accepts writes but keeps its old values.
    o.faults.setup.ignoreWrites = true;
    dvrsim::DvrSimulator& sim = StartSim(o);
    const RunResult r = RunSetupLine(sim, {"set", "qsetup", "language=GERMAN", "remote_id=2"});
    // The read-back names each field the DVR did not take, with the wanted value and the DVR's
    // value, and exits with kExitNotApplied.
    EXPECT_EQ(r.status, kExitNotApplied) << r.err;
    EXPECT_THAT(Lines(r.out), ElementsAre("sent 0x7115 76+4500 bytes",
                                          "not applied: language wanted=GERMAN dvr=ENGLISH",
                                          "not applied: remote_id wanted=2 dvr=ALL"));
    // The counter counts writes, not fields: two fields in one write give 1.
    EXPECT_EQ(sim.SetupCounters().ignored, 1u);

    const RunResult unchecked =
        RunSetupLine(sim, {"set", "qsetup", "--no-verify", "language=GERMAN"});
    EXPECT_EQ(unchecked.status, kExitOk) << unchecked.err;
    EXPECT_THAT(Lines(unchecked.out), ElementsAre("sent 0x7115 76+4500 bytes"));
    EXPECT_EQ(sim.SetupCounters().ignored, 2u);
}

TEST_F(SetupCommandTest, ReadsTheDvrNeverAnswersTimeOutAndWriteNothing) {
    dvrsim::SimOptions o = SmallSim();
    o.faults.setup.silentKinds = dvrsim::SetupKindBit(SetupBlockKind::kDisplay) |
                                 dvrsim::SetupKindBit(SetupBlockKind::kCamera) |
                                 dvrsim::SetupKindBit(SetupBlockKind::kQuickInfo);
    dvrsim::DvrSimulator& sim = StartSim(o);
    const std::vector<std::vector<std::string>> lines = {
        {"get", "display"},   {"set", "display", "osd_title=OFF"},
        {"get", "camera"},    {"set", "camera", "--channel", "2", "name=Gate"},
        {"get", "quickinfo"},
    };
    for (const std::vector<std::string>& words : lines) {
        // Only 20 polls here, so each unanswered read gives up quickly.
        const RunResult r = RunSetupLine(sim, words, SetupSettings(20));
        // A set must read its page first, so an unanswered kind fails the set with the same
        // time-out, before anything is written.
        EXPECT_EQ(r.status, kExitFailed) << words[1];
        EXPECT_EQ(r.err, "Request Time Out! click reload button\n") << words[1];
        EXPECT_EQ(r.out, "") << words[1];
    }
    EXPECT_EQ(SetupWritesReceived(sim), 0);
}

TEST_F(SetupCommandTest, FieldsAndValuesTheFormDoesNotTakeAreRefusedBeforeAnyRead) {
    // Four channels, so channels 5 and 16 are out of range for this DVR.
    dvrsim::DvrSimulator& sim = StartSim(SmallSim(4));
    struct Case {
        std::vector<std::string> words;  // after "setup"
        std::string message;
    };
    const Case cases[] = {
        {{"set", "display", "nope=1"}, "unknown field nope"},
        {{"set", "display", "osd_title=MAYBE"}, "osd_title must be one of: OFF, ON"},
        {{"set", "record", "ch17_fps=30"}, "unknown field ch17_fps"},
        {{"set", "record", "ch01_fps=50"}, "ch01_fps must be one of: 60, 30,"},
        {{"set", "camera", "--channel", "1", "brightness=10"}, "brightness must be a number 0..9"},
        {{"set", "camera", "--channel", "1", "name=NineChars"}, "name takes at most 8 characters"},
        {{"set", "network", "--yes", "mask=255.0.0"}, "mask must be four numbers a.b.c.d"},
        {{"set", "network", "--yes", "cmd_port=50001"}, "cmd_port must be a number 0..50000"},
        {{"set", "camera", "--channel", "5", "name=Gate"}, "CH05: the DVR has 4 channels"},
        {{"get", "camera", "--channel", "16"}, "CH16: the DVR has 4 channels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = RunSetupLine(sim, c.words);
        // Each is a usage error reported before any read, as the zero-read count after the loop
        // shows.
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_THAT(r.err, HasSubstr("dvrctl: " + c.message));
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(sim.SetupCounters().reads, 0u);
    EXPECT_EQ(SetupWritesReceived(sim), 0);
}

TEST(SetupCommandLineTest, LinesThatCannotBeSetupCommandsAreRefused) {
    // The login words come first; the words of each case follow them.
    const std::vector<std::string> login = {"--host", "127.0.0.1",  "--id",
                                            "admin",  "--password", "1234"};
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    const Case cases[] = {
        {{"setup"}, "setup needs get or set"},
        {{"setup", "show", "display"}, "setup needs get or set, not show"},
        {{"setup", "get"}, "setup needs a KIND"},
        {{"setup", "get", "bogus"}, "unknown setup KIND bogus"},
        {{"setup", "get", "display", "osd_title=ON"}, "unexpected argument osd_title=ON"},
        {{"setup", "set", "display"}, "setup set needs FIELD=VALUE"},
        {{"setup", "set", "display", "osd_title"}, "setup set needs FIELD=VALUE, not osd_title"},
        {{"setup", "set", "display", "=ON"}, "setup set needs FIELD=VALUE, not =ON"},
        {{"setup", "set", "quickinfo", "ip=x"}, "quickinfo is read only"},
        {{"setup", "set", "camera", "name=Gate"}, "setup set camera needs --channel"},
        {{"setup", "get", "display", "--channel", "1"}, "--channel goes with setup camera"},
        {{"setup", "get", "display", "--yes"},
         "--yes, --no-verify and --block-out go with setup set"},
        {{"setup", "get", "display", "--block-out", "b"},
         "--yes, --no-verify and --block-out go with setup set"},
        {{"setup", "set", "display", "-o", "f", "osd_title=ON"}, "-o goes with setup get"},
        {{"setup", "set", "display", "--block-out"}, "--block-out needs a file"},
        {{"live", "--yes"}, "--yes belongs to setup set"},
        {{"users", "--show-secrets"}, "--show-secrets belongs to setup"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = login;
        args.insert(args.end(), c.words.begin(), c.words.end());
        // No simulator is started; every line must fail as a usage error with nothing on stdout.
        const RunResult r = RunCtl(args);
        EXPECT_EQ(r.status, kExitUsage) << c.message;
        EXPECT_THAT(r.err, HasSubstr("dvrctl: " + c.message));
        EXPECT_EQ(r.out, "") << c.message;
    }
}

TEST(SetupCommandLineTest, WordsAreTakenInOrderWithTheirValuesWhole) {
    bool help = false;
    std::string error;
    // Options and FIELD=VALUE words may be mixed. Values keep their spaces ("User Set") and split
    // at the first '=' only, so "mail=a=b" gives "mail" and "a=b"; the file after --block-out is
    // not taken as a value.
    const auto o = ParseOptions(
        {"--host", "h", "--id", "i", "--password", "p", "setup", "set", "record", "mode=User Set",
         "--no-verify", "ch01_fps=60", "mail=a=b", "--block-out", "b.bin"},
        &help, &error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->command, Command::kSetup);
    EXPECT_EQ(o->setup.action, SetupAction::kSet);
    EXPECT_EQ(o->setup.kind, quenmar::SetupKind::kRecord);
    using Value = std::pair<std::string, std::string>;
    EXPECT_THAT(o->setup.values, ElementsAre(Value{"mode", "User Set"}, Value{"ch01_fps", "60"},
                                             Value{"mail", "a=b"}));
    EXPECT_TRUE(o->setup.noVerify);
    EXPECT_FALSE(o->setup.yes);
    EXPECT_EQ(o->setup.blockOutFile, "b.bin");
}

TEST(SetupFormTest, EveryKindsBlankFormHasTheDvrsFields) {
    struct Case {
        quenmar::SetupKind kind;
        std::size_t fields;
        std::vector<std::string> firstKeys;
    };
    const Case cases[] = {
        {quenmar::SetupKind::kCamera, 10, {"name", "contrast", "brightness"}},
        {quenmar::SetupKind::kDisplay, 9, {"seq_mode", "seq_interval", "osd_icon"}},
        {quenmar::SetupKind::kRecord, 49, {"mode", "ch01_size", "ch01_quality", "ch01_fps"}},
        {quenmar::SetupKind::kEvent, 25, {"sensor", "sensor_in01"}},
        {quenmar::SetupKind::kNetwork, 16, {"type", "ip", "mask", "gateway", "video_port"}},
        {quenmar::SetupKind::kQOne, 6, {"language", "quality", "resolution"}},
    };
    for (const Case& c : cases) {
        const quenmar::SetupForm form = BlankSetupForm(c.kind, false);
        // The field count and the first keys of each blank form are checked in order.
        ASSERT_EQ(form.fields.size(), c.fields) << SetupKindWord(c.kind);
        for (std::size_t i = 0; i < c.firstKeys.size(); ++i)
            EXPECT_EQ(form.fields[i].key, c.firstKeys[i]) << SetupKindWord(c.kind);
    }
}

}  // namespace
}  // namespace dvrctl::test
