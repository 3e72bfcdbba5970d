// pblist, evlist and loglist against the simulator's archive: every record it lists arrives
// in order across pages, the marks agree with the archive, and a void list, an endless list
// and a failed connection end with the viewer's words.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <memory>

#include "dvrctl_fixture.h"
#include "net/packet.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// With archiveDays = 3 below, the archive covers 29 to 31 March 2008.
constexpr dvrsim::CivilDate kArchiveEnd{2008, 3, 31};

dvrsim::SimOptions ArchiveSim() {
    dvrsim::SimOptions o = SmallSim(4);
    o.archiveDays = 3;
    o.archiveEnd = kArchiveEnd;
    o.lists.pageRecords = 97;  // pages that do not divide the lists evenly
    return o;
}

// Works like the app fixture, plus Sent, which counts the request packets the simulator received.
class ListCommandsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (sim_) sim_->Stop();
    }
    dvrsim::DvrSimulator& StartSim(dvrsim::SimOptions o = ArchiveSim()) {
        sim_ = std::make_unique<dvrsim::DvrSimulator>(std::move(o));
        std::string error;
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }
    // The packets of `code` dvrctl sent.
    int Sent(std::uint32_t code) const {
        int n = 0;
        for (const dvrsim::ReceivedPacket& p : sim_->Received())
            n += p.packet.idxCmd() == code ? 1 : 0;
        return n;
    }

    std::unique_ptr<dvrsim::DvrSimulator> sim_;
};

// The record lines "POSITION TEXT VALUE" of an output, without the others.
std::vector<std::string> RecordTexts(const std::string& out, bool* inOrder) {
    // Keeps lines of the form unsigned, word, unsigned; "%63s" keeps the word inside text[64].
    // Summary lines such as "records N total N" fail the first %u and are skipped. *inOrder stays
    // true only when the positions run 0, 1, 2 … in output order, so a record lost, repeated or
    // reordered across pages is caught.
    std::vector<std::string> texts;
    *inOrder = true;
    for (const std::string& line : Lines(out)) {
        unsigned position = 0;
        char text[64] = {};
        unsigned value = 0;
        if (std::sscanf(line.c_str(), "%u %63s %u", &position, text, &value) != 3) continue;
        if (position != texts.size()) *inOrder = false;
        texts.push_back(text);
    }
    return texts;
}

// Minutes since the day count's epoch. For example, day D at 01:30 gives D * 1440 + 90.
std::int64_t CivilMinute(const dvrsim::CivilDate& d, int minuteOfDay) {
    return dvrsim::DaysFromCivil(d) * 1440 + minuteOfDay;
}

TEST_F(ListCommandsTest, PbListPrintsEveryRecordedMinuteInOrder) {
    auto& sim = StartSim();
    const RunResult r = RunCtl(ArgsFor(sim, {"pblist", "--year", "2008", "--month", "3"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::int64_t lastDay = dvrsim::DaysFromCivil(kArchiveEnd);
    // The recorded minutes of the archive's three days, lastDay - 2 through lastDay.
    const std::vector<std::int64_t> minutes = sim.archive().RecordedMinutes(lastDay - 2, lastDay);
    // More than 194 minutes, with 97 records a page, means the list arrives in at least three
    // pages.
    ASSERT_GT(minutes.size(), 97u * 2) << "more than two pages";
    bool inOrder = false;
    const std::vector<std::string> texts = RecordTexts(r.out, &inOrder);
    EXPECT_TRUE(inOrder);
    ASSERT_EQ(texts.size(), minutes.size());
    // TimeText takes seconds, hence minute * 60.
    EXPECT_EQ(texts.front(), dvrsim::TimeText(minutes.front() * 60));
    EXPECT_EQ(texts.back(), dvrsim::TimeText(minutes.back() * 60));
    // The number received has to equal the total announced.
    EXPECT_THAT(r.out, HasSubstr("records " + std::to_string(minutes.size()) + " total " +
                                 std::to_string(minutes.size()) + "\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("invalid")));

    // The request asked for the 13 months up to March 2008.
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        if (p.packet.idxCmd() != quenmar::PB_REQ_LIST) continue;
        // Offsets 14 to 24 are read as big-endian 16-bit fields. The start is checked at 14 and
        // 16, and the end at 20 and 24 (year 2008 and day 31); the end month at 22 is checked in
        // the next test.
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 14), 2007);
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 16), 3);
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 20), 2008);
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 24), 31);
    }
}

TEST_F(ListCommandsTest, PbListAsksUpToThisMonthByDefault) {
    dvrsim::SimOptions o = ArchiveSim();
    // With no archiveEnd the single archive day ends today, and pblist is run with no --year or
    // --month.
    o.archiveEnd.reset();  // up to now
    o.archiveDays = 1;
    auto& sim = StartSim(o);
    const RunResult r = RunCtl(ArgsFor(sim, {"pblist"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const dvrsim::CivilDate today = dvrsim::LocalToday();
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        if (p.packet.idxCmd() != quenmar::PB_REQ_LIST) continue;
        // The request's end year and month must be the local date's.
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 20), today.year);
        EXPECT_EQ(quenmar::GetU16BE(p.packet, 22), today.month);
    }
    EXPECT_EQ(Sent(quenmar::PB_REQ_LIST), 1);
}

TEST_F(ListCommandsTest, PbListMarksAgreeWithTheArchive) {
    auto& sim = StartSim();
    const RunResult r =
        RunCtl(ArgsFor(sim, {"pblist", "--year", "2008", "--month", "3", "--day-marks",
                             "2008-03-30", "--month-marks", "2008-03"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // Indices 0 to 1440; the marking loop stops below 1440.
    std::bitset<1441> marked;
    std::vector<std::string> days;
    for (const std::string& line : Lines(r.out)) {
        int h0 = 0, m0 = 0, h1 = 0, m1 = 0, y = 0, mo = 0, d = 0;
        // "08:00-08:30" marks minutes 480 to 509, with the end left out. A date line such as
        // "2008-03-30" reads only 2008 here, because '-' is not ':', so it falls through to the
        // 10-character day form.
        if (std::sscanf(line.c_str(), "%d:%d-%d:%d", &h0, &m0, &h1, &m1) == 4) {
            for (int m = h0 * 60 + m0; m < h1 * 60 + m1 && m < 1440; ++m)
                marked[static_cast<std::size_t>(m)] = true;
        } else if (std::sscanf(line.c_str(), "%d-%d-%d", &y, &mo, &d) == 3 && line.size() == 10) {
            days.push_back(line);
        }
    }
    const dvrsim::CivilDate day{2008, 3, 30};
    int recorded = 0;
    for (int m = 0; m < 1440; ++m) {
        // Checked in both directions: every recorded minute must be marked, and every marked
        // minute must be recorded.
        const bool isRecorded = sim.archive().IsRecorded(CivilMinute(day, m));
        recorded += isRecorded ? 1 : 0;
        EXPECT_EQ(marked[static_cast<std::size_t>(m)], isRecorded) << "minute " << m;
    }
    EXPECT_GT(recorded, 0);
    // The archive holds three days; one day in five may have no recording at all.
    std::vector<std::string> expectedDays;
    // Days 29 to 31 that have any recorded minute, in ascending order, must be exactly the month
    // marks printed.
    for (int d = 29; d <= 31; ++d) {
        bool any = false;
        for (int m = 0; m < 1440 && !any; ++m)
            any = sim.archive().IsRecorded(CivilMinute({2008, 3, d}, m));
        if (any) expectedDays.push_back("2008-03-" + std::to_string(d));
    }
    EXPECT_EQ(days, expectedDays);
}

TEST_F(ListCommandsTest, RepeatedRequestsGiveTheSameListAndRawWritesTheRecords) {
    auto& sim = StartSim();
    quenmar::test::TempDir dir;
    const std::string raw = (dir / "pb.raw").string();
    const RunResult r = RunCtl(
        ArgsFor(sim, {"pblist", "--year", "2008", "--month", "3", "--repeat", "2", "--raw", raw}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // first runs up to the second request's header and keeps its own header.
    const std::string first = r.out.substr(0, r.out.find("--- request 2 ---\n"));
    const std::string second = r.out.substr(first.size());
    ASSERT_THAT(first, ::testing::StartsWith("--- request 1 ---\n"));
    ASSERT_THAT(second, ::testing::StartsWith("--- request 2 ---\n"));
    // Both requests, compared after their header lines, have to print the same text.
    EXPECT_EQ(first.substr(first.find('\n')), second.substr(second.find('\n')));
    EXPECT_EQ(Sent(quenmar::PB_REQ_LIST), 2);

    bool inOrder = false;
    const std::vector<std::string> texts = RecordTexts(second, &inOrder);
    const std::string bytes = quenmar::test::ReadFileBytes(raw);
    // The raw file holds one request's records, kPbListEntrySize bytes each.
    ASSERT_EQ(bytes.size(), texts.size() * quenmar::kPbListEntrySize);
    // c_str() reads up to the first NUL byte, so the first entry starts with its text,
    // NUL-terminated. The last record's text is read from 24 bytes before the end of the file.
    EXPECT_EQ(std::string(bytes.c_str()), texts.front());
    EXPECT_EQ(std::string(bytes.c_str() + bytes.size() - 24), texts.back());
}

TEST_F(ListCommandsTest, ListsThatDoNotComeEndWithTheViewersWords) {
    const struct {
        const char* name;
        std::vector<std::string> command;
        dvrsim::ListFaults faults;
        const char* message;
    } cases[] = {
        {"void playback", {"pblist"}, {.totalZero = true}, "Play  Back List Void!"},
        {"void event", {"evlist"}, {.totalZero = true}, "Event List Void!"},
        {"endless playback",
         {"pblist", "--wait-ms", "400"},
         {.endless = true},
         "PB List Time Out!"},
        {"endless event",
         {"evlist", "--wait-ms", "400"},
         {.endless = true},
         "Event List Time Out!"},
        {"endless log", {"loglist", "--wait-ms", "400"}, {.endless = true}, "Time Out!"},
    };
    // Each case starts its own simulator with the fault and stops it before the next case replaces
    // it. --wait-ms 400 bounds how long the endless cases wait.
    for (const auto& c : cases) {
        dvrsim::SimOptions o = ArchiveSim();
        o.faults.lists = c.faults;
        auto& sim = StartSim(o);
        const RunResult r = RunCtl(ArgsFor(sim, c.command));
        EXPECT_EQ(r.status, kExitFailed) << c.name;
        // stderr has to be exactly the viewer's text, including the two spaces in "Play  Back".
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.name;
        // A failed list prints no "records" summary line.
        EXPECT_THAT(r.out, Not(HasSubstr("records "))) << c.name;
        sim_->Stop();
    }
}

TEST_F(ListCommandsTest, HostileRecordsAreListedEscapedAndMarkedInvalid) {
    dvrsim::SimOptions o = ArchiveSim();
    o.faults.lists.badRecords = true;
    auto& sim = StartSim(o);
    const RunResult r = RunCtl(ArgsFor(sim, {"evlist", "--day-marks", "2008-03-31"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    int invalid = 0;
    for (const std::string& line : Lines(r.out)) {
        // Every character must be printable ASCII. Bytes above 0x7F are negative where char is
        // signed, so they fail the first comparison as well.
        for (const char c : line)
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << line;
        // At least three records have to end in " invalid".
        if (line.size() > 8 && line.compare(line.size() - 8, 8, " invalid") == 0) ++invalid;
    }
    EXPECT_GE(invalid, 3);
    // Only the archive's own events are marked.
    for (const std::string& line : Lines(r.out)) {
        int channel = 0, h = 0, m = 0;
        char kind = 0;
        // The mark lines, "CHnn K HH:MM", may only name the four channels the simulator has, so
        // the bad records add no marks.
        if (std::sscanf(line.c_str(), "CH%d %c %d:%d", &channel, &kind, &h, &m) != 4) continue;
        EXPECT_GE(channel, 1);
        EXPECT_LE(channel, 4);
    }
}

TEST_F(ListCommandsTest, EvListMarksEachEventOnItsChannel) {
    auto& sim = StartSim();
    const RunResult r = RunCtl(ArgsFor(sim, {"evlist", "--day-marks", "2008-03-31"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    bool inOrder = false;
    // The positions count every archive event, all three days, in order.
    EXPECT_EQ(RecordTexts(r.out, &inOrder).size(), sim.archive().events().size());
    EXPECT_TRUE(inOrder);
    const std::int64_t day = dvrsim::DaysFromCivil(kArchiveEnd);
    int checked = 0;
    for (const dvrsim::ArchiveEvent& e : sim.archive().events()) {
        // Only events of 31 March are checked, the day asked for with --day-marks; the day index
        // is startSecond / 86400.
        if (e.startSecond / 86400 != day) continue;
        const int minute = static_cast<int>(e.startSecond % 86400 / 60);
        char line[32];
        // Archive channels count from zero and are printed from one; the kind is printed as its
        // character.
        std::snprintf(line, sizeof line, "CH%02d %c %02d:%02d\n", e.channel + 1,
                      static_cast<char>(e.kind), minute / 60, minute % 60);
        EXPECT_THAT(r.out, HasSubstr(line));
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ListCommandsTest, LogListPrintsTheDvrsLogRows) {
    auto& sim = StartSim();
    const RunResult r = RunCtl(ArgsFor(sim, {"loglist"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const auto& log = sim.archive().log();
    ASSERT_FALSE(log.empty());
    const std::vector<std::string> lines = Lines(r.out);
    // One line per DVR log row, plus the summary line.
    ASSERT_EQ(lines.size(), log.size() + 1);
    // The first row is printed as its position padded to five places, then the time and the event
    // text, separated by tabs.
    EXPECT_EQ(lines.front(),
              "    0\t" + dvrsim::TimeText(log.front().second) + "\t" + log.front().event);
    EXPECT_EQ(lines.back(),
              "records " + std::to_string(log.size()) + " total " + std::to_string(log.size()));
}

}  // namespace
}  // namespace dvrctl::test
