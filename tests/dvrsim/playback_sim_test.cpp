// The simulator's lists and remote playback, through a viewer's sockets.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "dvr_simulator.h"
#include "playback/list_records.h"
#include "playback/playback_packets.h"
#include "sim_viewer.h"

namespace dvrsim {
namespace {

using quenmar::GetU32;
using quenmar::PktHdr;
using quenmar::VideoHeader;
using test::SimViewer;
using SteadyClock = std::chrono::steady_clock;

// Starts a DvrSimulator over a five-day archive and drives it through PlaybackViewer, which adds
// list paging, frame reading and playback commands on top of SimViewer's command and media
// sockets. Each test asks for lists or playback and checks what arrives against the simulator's
// own Archive, which supplies the expected record counts, texts, minutes and event flags. A paged
// list answer is a header packet followed by a block of fixed-size records, and that block must be
// read before the next packet. Playback checks compare the simulator's FramesSent with the frames
// the viewer has read to tell when the stream has gone quiet. Fault options switch the simulator
// into misbehaving list and notice modes.
constexpr CivilDate kArchiveEnd{2008, 3, 5};
// Largest number of records on one list page: it is passed as pageRecords and checked as the upper
// bound of every page's count.
constexpr int kPage = 50;

SimOptions ArchiveSimOptions(std::uint32_t channels = 2) {
    SimOptions o = test::SmallSimOptions(channels);
    o.archiveDays = 5;
    o.archiveEnd = kArchiveEnd;
    o.lists.pageRecords = kPage;
    // With the last-single fault, the final record is held back by this many milliseconds, and
    // LastSingleFault checks that it arrives no sooner.
    o.lists.lastSingleLateMs = 300;
    return o;
}

// Builds a list request for an explicit day range as six big-endian 16-bit fields from byte 14:
// first year, month and day, then last year, month and day. For example, last.year lands at byte
// 20.
PktHdr ListRequest(CivilDate first, CivilDate last) {
    PktHdr pkt = quenmar::MakePacket(quenmar::PB_REQ_LIST);
    const int fields[] = {first.year, first.month, first.day, last.year, last.month, last.day};
    for (int i = 0; i < 6; ++i)
        quenmar::SetU16BE(pkt, 14 + 2 * i, static_cast<std::uint16_t>(fields[i]));
    return pkt;
}

// One list answer packet. endIndex is one past the index of its last record, total is the size of
// the whole list, and count is the number of records in the block that follows. arrived is the
// local time the packet was read.
struct Page {
    std::uint32_t endIndex = 0, total = 0, count = 0;
    std::vector<std::string> texts;  // each record's text up to its NUL (at most 20 bytes)
    std::vector<quenmar::ListRecord> records;
    SteadyClock::time_point arrived;
};

struct Frame {
    VideoHeader header;
    // Subtracts a fixed 18000 from the header's nTime. The tests compare the result with archive
    // minutes times 60 and with the seconds given to TimeText.
    std::int64_t civilSecond() const { return static_cast<std::int64_t>(header.nTime) - 18000; }
};

// A viewer with the list and playback steps the tests need.
class PlaybackViewer : public SimViewer {
  public:
    explicit PlaybackViewer(const DvrSimulator& sim) : SimViewer(sim), sim_(sim) {}

    // Reads one paged answer's packet and its records; false when none comes.
    bool ReadPage(std::uint32_t code, Page* page) {
        PktHdr pkt;
        if (!ReadCommand(&pkt) || pkt.idxCmd() != code) return false;
        page->arrived = SteadyClock::now();
        page->endIndex = GetU32(pkt, 12);
        page->total = GetU32(pkt, 16);
        page->count = GetU32(pkt, 28);
        // Caps the count so that a bad header cannot size a huge block. A count over 1000 is
        // treated as no page, which ends a ReadList.
        if (page->count > 1000) return false;
        std::vector<std::uint8_t> block(page->count * quenmar::kPbListEntrySize);
        // The records arrive as one block on the command slot right after the packet. The whole
        // block has to be consumed, or the next ReadCommand would start inside it.
        if (!block.empty() && quenmar::NetRecvData_CMD(slot(), block.data(), block.size()) != 1) {
            return false;
        }
        for (std::size_t at = 0; at < block.size(); at += quenmar::kPbListEntrySize) {
            const auto begin = block.begin() + static_cast<std::ptrdiff_t>(at);
            // Record indexes count back from endIndex. With endIndex 100 and count 50, the first
            // record is 50 and the last is 99.
            quenmar::ListRecord r{
                page->endIndex - page->count + static_cast<std::uint32_t>(at / 24),
                page->total,
                {begin, begin + quenmar::kPbListEntrySize}};
            // Keeps the first 20 bytes of each record, cut at the NUL, as the text the list tests
            // compare.
            page->texts.push_back(quenmar::FieldText({r.raw.data(), 20}));
            page->records.push_back(std::move(r));
        }
        return true;
    }
    // Pages until the last record (endIndex reaches total).
    std::vector<Page> ReadList(std::uint32_t code) {
        std::vector<Page> pages;
        Page p;
        while (ReadPage(code, &p)) {
            pages.push_back(p);
            // Stops on the completing page. A total of zero ends after the first page, since 0 >=
            // 0. A page that fails to read also ends the loop, so a short answer shows up as fewer
            // records.
            if (p.endIndex >= p.total) break;
            // ReadPage appends to texts and records, so p is reset after each stored page. Without
            // the reset, later pages would carry earlier pages' records as well.
            p = Page{};
        }
        return pages;
    }

    bool ReadFrame(Frame* f) {
        PktHdr pkt;
        std::vector<std::uint8_t> payload;
        while (ReadMedia(&pkt, &f->header, &payload)) {
            // Media packets other than video are skipped.
            if (pkt.idxCmd() != quenmar::CMD_DATA_VIDEO) continue;
            // The frame is counted before the size check, so a frame whose payload length differs
            // from szData still counts toward framesRead_ even though false is returned.
            ++framesRead_;
            return payload.size() == f->header.szData;
        }
        return false;
    }
    std::vector<Frame> ReadFrames(int n) {
        std::vector<Frame> frames;
        Frame f;
        // Stops at the first failed read, so callers compare the returned size with n.
        while (static_cast<int>(frames.size()) < n && ReadFrame(&f))
            frames.push_back(f);
        return frames;
    }

    // Waits until the simulator has sent more frames than were read (at most `limit`).
    bool WaitForMore(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = SteadyClock::now() + limit;
        // Polls every 5 ms.
        while (sim_.FramesSent() <= framesRead_) {
            if (SteadyClock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Waits until the simulator sends no more for `quiet`, and reads what it sent.
    std::vector<Frame> DrainUntilQuiet(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        // Samples FramesSent once per quiet period until two samples match, then reads exactly the
        // frames sent but not yet read: with 5 read and 9 sent, it reads 4. Frames sent after the
        // last sample stay in the socket for a later read.
        std::uint64_t sent = sim_.FramesSent();
        for (;;) {
            std::this_thread::sleep_for(quiet);
            const std::uint64_t now = sim_.FramesSent();
            if (now == sent) break;
            sent = now;
        }
        return ReadFrames(static_cast<int>(sent - framesRead_));
    }

    // The tests use action 1 to play and 2 to pause, direction 0 for forward and 1 for backward;
    // speed is a multiplier such as 4.
    bool Control(int action, int direction, int speed) {
        return Send(quenmar::MakePlaybackControl(static_cast<quenmar::PlaybackAction>(action),
                                                 static_cast<quenmar::PlaybackDirection>(direction),
                                                 static_cast<std::uint16_t>(speed)));
    }

    // Splits a minute count into a civil date and a time of day. A minute 615 minutes into its day
    // is sent as 10:15.
    bool StartPlayback(std::int64_t civilMinute) {
        const CivilDate d = CivilFromDays(civilMinute / kMinutesPerDay);
        const int minuteOfDay = static_cast<int>(civilMinute % kMinutesPerDay);
        return Send(quenmar::MakePlaybackStart(
            {d.year, d.month, d.day, minuteOfDay / 60, minuteOfDay % 60}));
    }

    std::uint64_t framesRead() const { return framesRead_; }

  private:
    // Used only to poll FramesSent. The fixture declares viewer_ after sim_, so the simulator
    // outlives the viewer that holds this reference.
    const DvrSimulator& sim_;
    std::uint64_t framesRead_ = 0;
};

class PlaybackSimTest : public ::testing::Test {
  protected:
    // The order matters: the simulator must be listening before the viewer logs in, and login
    // comes before the media connection. An ASSERT_* in this void helper only returns from the
    // helper, so a failed start shows up in the test's later checks.
    void StartSim(SimOptions o = ArchiveSimOptions()) {
        sim_ = std::make_unique<DvrSimulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        viewer_ = std::make_unique<PlaybackViewer>(*sim_);
        ASSERT_TRUE(viewer_->LogIn());
        ASSERT_TRUE(viewer_->ConnectMedia());
    }
    // A recorded minute with at least `length` recorded minutes from it on.
    std::int64_t RecordedStretch(int length) const {
        const Archive& a = sim_->archive();
        // Scans from the archive's first minute and keeps the whole stretch before endMinute. A
        // length of 2 needs m and m+1 both recorded. If no stretch is found, it records a failure
        // and returns the first minute so that the test can still finish.
        for (std::int64_t m = a.firstMinute(); m + length < a.endMinute(); ++m) {
            bool whole = true;
            for (int i = 0; i < length; ++i)
                whole = whole && a.IsRecorded(m + i);
            if (whole) return m;
        }
        ADD_FAILURE() << "no recorded stretch";
        return a.firstMinute();
    }
    PlaybackViewer& v() { return *viewer_; }

    // Declared before viewer_, so it is destroyed after the viewer, which refers to it.
    std::unique_ptr<DvrSimulator> sim_;
    std::unique_ptr<PlaybackViewer> viewer_;
};

// --- lists ---

TEST_F(PlaybackSimTest, PlaybackListPagesHoldTheRecordedMinutesOfTheAskedDays) {
    StartSim();
    const Archive& a = sim_->archive();
    struct Case {
        PktHdr request;
        CivilDate first, last;
    };
    // The second case is the month request. Its expected range starts a year before the asked
    // month and ends at the month's last day, which covers the whole archive.
    const Case cases[] = {
        {ListRequest({2008, 3, 2}, {2008, 3, 3}), {2008, 3, 2}, {2008, 3, 3}},
        {quenmar::MakePlaybackListRequest(2008, 3), {2007, 3, 1}, {2008, 3, 31}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(v().Send(c.request));
        const std::vector<Page> pages = v().ReadList(quenmar::PB_LIST_RES);
        // The archive's recorded minutes in the asked days give both the expected record count
        // and, in order, the expected texts.
        const auto minutes = a.RecordedMinutes(DaysFromCivil(c.first), DaysFromCivil(c.last));
        ASSERT_FALSE(pages.empty());
        ASSERT_EQ(pages.back().endIndex, minutes.size());
        std::vector<std::string> texts;
        std::uint32_t sent = 0;
        for (const Page& p : pages) {
            EXPECT_EQ(p.total, minutes.size());
            EXPECT_LE(p.count, static_cast<std::uint32_t>(kPage));
            // Pages must be contiguous: a first page of 50 ends at 50, and the next ends at 50
            // plus its own count.
            EXPECT_EQ(p.endIndex, sent + p.count);
            sent = p.endIndex;
            texts.insert(texts.end(), p.texts.begin(), p.texts.end());
        }
        ASSERT_EQ(texts.size(), minutes.size());
        // The range runs from the first second of the first day to the last second of the last
        // day. The check then compares TimeText strings directly.
        const std::string from = TimeText(DaysFromCivil(c.first) * 86400);
        const std::string to = TimeText((DaysFromCivil(c.last) + 1) * 86400 - 1);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(texts[i], TimeText(minutes[i] * 60));
            EXPECT_TRUE(texts[i] >= from && texts[i] <= to) << texts[i];
        }
    }
}

TEST_F(PlaybackSimTest, EventAndLogListsHoldTheArchivesEventsAndLog) {
    StartSim();
    const Archive& a = sim_->archive();
    ASSERT_TRUE(v().Send(quenmar::MakeEventListRequest()));
    std::vector<std::string> texts;
    // Events are paged like playback lists. Each record must parse as a valid event whose text
    // matches the archive's event in the same position.
    for (const Page& p : v().ReadList(quenmar::EVENT_LIST_RES)) {
        EXPECT_EQ(p.total, a.events().size());
        for (const auto& r : p.records) {
            const quenmar::EventEntry e = quenmar::ParseEventEntry(r);
            EXPECT_TRUE(e.valid()) << e.text;
            texts.push_back(e.text);
        }
    }
    ASSERT_EQ(texts.size(), a.events().size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i], a.events()[i].Text());

    ASSERT_TRUE(v().Send(quenmar::MakeLogListRequest()));
    // The log is not paged: each entry comes in its own packet with no record block. The packet
    // carries the entry's index at byte 44, the total at 48, its time text at 12 and its event
    // text at 26.
    for (std::size_t i = 0; i < a.log().size(); ++i) {
        PktHdr pkt;
        ASSERT_TRUE(v().ReadCommand(&pkt));
        ASSERT_EQ(pkt.idxCmd(), quenmar::LOG_LIST_RES);
        EXPECT_EQ(GetU32(pkt, 44), i);
        EXPECT_EQ(GetU32(pkt, 48), a.log().size());
        EXPECT_EQ(quenmar::GetText(pkt, 12, 14), TimeText(a.log()[i].second));
        EXPECT_EQ(quenmar::GetText(pkt, 26, 17), a.log()[i].event);
    }
}

TEST_F(PlaybackSimTest, AListWithNothingInItIsAnsweredWithTheMissingFileNotice) {
    StartSim();
    // This range lies before the archive's five days ending at kArchiveEnd, so it holds no
    // recorded minutes and the answer is a notice rather than an empty page.
    ASSERT_TRUE(v().Send(ListRequest({2007, 3, 1}, {2007, 3, 31})));
    PktHdr pkt;
    ASSERT_TRUE(v().ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::NOTICE_MSG);
    EXPECT_EQ(GetU32(pkt, 12), 1u);
    EXPECT_EQ(quenmar::GetText(pkt, 20, 56), "Cann't Find Event Play File");
}

TEST_F(PlaybackSimTest, TotalZeroFaultAnswersEveryListWithNothing) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.totalZero = true;
    StartSim(o);
    for (const PktHdr& request :
         {quenmar::MakePlaybackListRequest(2008, 3), quenmar::MakeEventListRequest()}) {
        ASSERT_TRUE(v().Send(request));
        Page p;
        // Each list answer code is the request code plus one. With a total of zero, the single
        // page carries no records.
        ASSERT_TRUE(v().ReadPage(request.idxCmd() + 1, &p));
        EXPECT_EQ(p.total, 0u);
        EXPECT_EQ(p.count, 0u);
        EXPECT_EQ(p.endIndex, 0u);
    }
    ASSERT_TRUE(v().Send(quenmar::MakeLogListRequest()));
    PktHdr pkt;
    ASSERT_TRUE(v().ReadCommand(&pkt));
    EXPECT_EQ(pkt.idxCmd(), quenmar::LOG_LIST_RES);
    // The log answer is still one packet, with a total of 0 at byte 48.
    EXPECT_EQ(GetU32(pkt, 48), 0u);
}

TEST_F(PlaybackSimTest, LastSingleFaultSendsTheLastRecordAloneAfterTheCompletingPage) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.lastSingle = true;
    StartSim(o);
    const auto asked = SteadyClock::now();
    ASSERT_TRUE(v().Send(quenmar::MakeEventListRequest()));
    const std::vector<Page> pages = v().ReadList(quenmar::EVENT_LIST_RES);
    ASSERT_GE(pages.size(), 2u);
    const Page& before = pages[pages.size() - 2];
    const Page& last = pages.back();
    // The completing page stops one short of total. The held-back last record then comes alone, no
    // sooner than lastSingleLateMs after the request.
    EXPECT_EQ(before.endIndex, before.total - 1);
    EXPECT_EQ(last.count, 1u);
    EXPECT_EQ(last.endIndex, last.total);
    EXPECT_GE(last.arrived - asked, std::chrono::milliseconds(300));
}

TEST_F(PlaybackSimTest, OversizeFaultSendsAPageBeyondTheBlockWithAllItsRecords) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.oversize = true;
    StartSim(o);
    ASSERT_TRUE(v().Send(quenmar::MakePlaybackListRequest(2008, 3)));
    const std::vector<Page> pages = v().ReadList(quenmar::PB_LIST_RES);
    ASSERT_GE(pages.size(), 2u);
    // The first page carries 188 records, more than fit in kSetupBlockSize bytes. ReadPage still
    // reads all of them because the count stays under its cap of 1000.
    EXPECT_EQ(pages[0].count, 188u);
    EXPECT_GT(pages[0].count * quenmar::kPbListEntrySize, quenmar::kSetupBlockSize);
    EXPECT_EQ(pages.back().endIndex, pages.back().total);
}

TEST_F(PlaybackSimTest, BadRecordsFaultMixesHostileRecordsIntoTheLists) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.badRecords = true;
    StartSim(o);
    struct Case {
        PktHdr request;
        bool event;
    };
    for (const Case& c : {Case{quenmar::MakePlaybackListRequest(2008, 3), false},
                          Case{quenmar::MakeEventListRequest(), true}}) {
        ASSERT_TRUE(v().Send(c.request));
        int valid = 0, invalid = 0;
        for (const Page& p : v().ReadList(c.request.idxCmd() + 1)) {
            for (const auto& r : p.records) {
                const bool ok = c.event ? quenmar::ParseEventEntry(r).valid()
                                        : quenmar::ParsePlaybackEntry(r).valid();
                ok ? ++valid : ++invalid;
            }
        }
        // Across all pages of each list, more than 50 records parse and at least 9 do not.
        EXPECT_GT(valid, 50);
        EXPECT_GE(invalid, 9);
    }
}

TEST_F(PlaybackSimTest, EndlessFaultGoesOnUntilStoppedAndDoesNotHoldUpTheStop) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.endless = true;
    StartSim(o);
    ASSERT_TRUE(v().Send(quenmar::MakeEventListRequest()));
    std::uint32_t previous = 0;
    // ReadList would never end here, because endIndex keeps rising but stays below total - 1.
    // Pages are read one at a time instead.
    for (int i = 0; i < 10; ++i) {
        Page p;
        ASSERT_TRUE(v().ReadPage(quenmar::EVENT_LIST_RES, &p));
        EXPECT_GT(p.endIndex, previous);
        EXPECT_LT(p.endIndex, p.total - 1u);
        previous = p.endIndex;
    }
    // Keep-alives are still answered while the pages flow.
    ASSERT_TRUE(v().Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    bool answered = false;
    // Pages keep arriving between other packets, so each page's record block is read off the
    // socket before the next ReadCommand. Up to 200 packets are tried before the test gives up on
    // the answer.
    for (int i = 0; i < 200 && !answered; ++i) {
        PktHdr pkt;
        if (!v().ReadCommand(&pkt)) break;
        answered = pkt.idxCmd() == quenmar::LIVE_ACK_LOGOUT_RES;
        if (pkt.idxCmd() == quenmar::EVENT_LIST_RES) {
            std::vector<std::uint8_t> block(GetU32(pkt, 28) * quenmar::kPbListEntrySize);
            ASSERT_EQ(quenmar::NetRecvData_CMD(v().slot(), block.data(), block.size()), 1);
        }
    }
    EXPECT_TRUE(answered);
    // The viewer stops reading; the simulator still stops at once.
    const auto t0 = SteadyClock::now();
    // Stop must return within 2 s, even though the viewer has stopped reading and the endless list
    // is still sending.
    sim_->Stop();
    EXPECT_LT(SteadyClock::now() - t0, std::chrono::seconds(2));
}

TEST_F(PlaybackSimTest, EndlessFaultEndsWhenTheViewerGoesAway) {
    SimOptions o = ArchiveSimOptions();
    o.faults.lists.endless = true;
    StartSim(o);
    ASSERT_TRUE(v().Send(quenmar::MakePlaybackListRequest(2008, 3)));
    Page p;
    ASSERT_TRUE(v().ReadPage(quenmar::PB_LIST_RES, &p));
    // With the viewer destroyed, the simulator must end the session on its own. The count is
    // polled every 10 ms for up to 10 s.
    viewer_.reset();
    const auto end = SteadyClock::now() + std::chrono::seconds(10);
    while (sim_->LoggedInSessions() > 0 && SteadyClock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim_->LoggedInSessions(), 0);
}

TEST_F(PlaybackSimTest, NoticeFloodFaultSendsItsNoticesAfterLogin) {
    SimOptions o = ArchiveSimOptions();
    o.faults.noticeFlood = 25;
    StartSim(o);
    // The 25 notices come unasked right after login, numbered 1 to 25 at byte 16, each with
    // nonempty text.
    for (std::uint32_t i = 1; i <= 25; ++i) {
        PktHdr pkt;
        ASSERT_TRUE(v().ReadCommand(&pkt));
        ASSERT_EQ(pkt.idxCmd(), quenmar::NOTICE_MSG);
        EXPECT_EQ(GetU32(pkt, 12), 1u);
        EXPECT_EQ(GetU32(pkt, 16), i);
        EXPECT_FALSE(quenmar::GetText(pkt, 20, 56).empty());
    }
}

// --- playback ---

TEST_F(PlaybackSimTest, PlaybackRunsInRecordedTimeAtSpeedOne) {
    StartSim();
    // Mask bit 0 selects channel 0 alone.
    ASSERT_TRUE(v().SendMask(0b01));
    const std::int64_t minute = RecordedStretch(2);
    const auto t0 = SteadyClock::now();
    ASSERT_TRUE(v().StartPlayback(minute));
    const std::vector<Frame> frames = v().ReadFrames(61);
    const auto elapsed = SteadyClock::now() - t0;
    ASSERT_EQ(frames.size(), 61u);
    // The first frame is the key frame (type 0, index 0) at the start of the chosen minute, and
    // nKeyIndex then counts 0 to 9 through each group of 10.
    EXPECT_EQ(frames.front().civilSecond(), minute * 60);
    EXPECT_EQ(frames.front().header.nFrameType, 0u);
    EXPECT_EQ(frames.front().header.nKeyIndex, 0u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const VideoHeader& h = frames[i].header;
        EXPECT_EQ(h.nChannel, 0u);
        EXPECT_EQ(h.nKeyIndex, i % 10);
        const Archive& a = sim_->archive();
        // The motion and sensor flags follow the archive's events for channel 0 at each frame's
        // second.
        EXPECT_EQ(h.bMotion != 0, a.EventActive(0, EventKind::kMotion, frames[i].civilSecond()));
        EXPECT_EQ(h.bSensor != 0, a.EventActive(0, EventKind::kSensor, frames[i].civilSecond()));
    }
    // Two recorded seconds, and not sent faster than they last.
    EXPECT_EQ(frames.back().civilSecond() - frames.front().civilSecond(), 2);
    // 60 frame intervals at 33 ms each give a floor of 1980 ms.
    EXPECT_GE(elapsed, 60 * std::chrono::milliseconds(33));
}

TEST_F(PlaybackSimTest, FastPlayIsKeyFramesFourTimesAsFastAndReverseGoesBack) {
    StartSim();
    // Mask bit 1 selects channel 1 alone. Starting one minute into a three-minute stretch leaves
    // recorded time on both sides for fast forward and for reverse.
    ASSERT_TRUE(v().SendMask(0b10));
    ASSERT_TRUE(v().StartPlayback(RecordedStretch(3) + 1));
    // Five frames move the stream off its key frame. The pause and drain then clear frames in
    // flight, so the fast frames are counted from a clean point.
    ASSERT_EQ(v().ReadFrames(5).size(), 5u);
    ASSERT_TRUE(v().Control(2, 0, 1));
    v().DrainUntilQuiet();

    const auto t0 = SteadyClock::now();
    ASSERT_TRUE(v().Control(1, 0, 4));
    const std::vector<Frame> fast = v().ReadFrames(13);
    const auto elapsed = SteadyClock::now() - t0;
    ASSERT_EQ(fast.size(), 13u);
    for (const Frame& f : fast) {
        EXPECT_EQ(f.header.nChannel, 1u);
        EXPECT_EQ(f.header.nKeyIndex, 0u);
        EXPECT_EQ(f.header.nFrameType, 0u);
    }
    // 12 steps of a group (10 frames at 30 fps) are 4 recorded seconds, sent in a quarter of
    // that.
    EXPECT_EQ(fast.back().civilSecond() - fast.front().civilSecond(), 4);
    // Each step covers 333 ms of recorded time, and at speed 4 that comes to about 83 ms apiece.
    EXPECT_GE(elapsed, 12 * std::chrono::milliseconds(83));

    ASSERT_TRUE(v().Control(2, 0, 1));
    v().DrainUntilQuiet();
    ASSERT_TRUE(v().Control(1, 1, 1));
    // Reverse at speed 1 sends key frames only. Seven frames are 6 steps of 10, that is 60 frames
    // or 2 recorded seconds, and no step moves forward.
    const std::vector<Frame> back = v().ReadFrames(7);
    ASSERT_EQ(back.size(), 7u);
    for (std::size_t i = 1; i < back.size(); ++i) {
        EXPECT_EQ(back[i].header.nKeyIndex, 0u);
        EXPECT_LE(back[i].civilSecond(), back[i - 1].civilSecond());
    }
    EXPECT_EQ(back.front().civilSecond() - back.back().civilSecond(), 2);
}

TEST_F(PlaybackSimTest, PauseStopsTheFramesAndPlayThenPauseStepsOneFrame) {
    StartSim();
    ASSERT_TRUE(v().SendMask(0b01));
    ASSERT_TRUE(v().StartPlayback(RecordedStretch(2)));
    std::vector<Frame> frames = v().ReadFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_TRUE(v().Control(2, 0, 1));
    // Frames already on their way when the pause arrives are kept, so lastKeyIndex belongs to the
    // very last frame sent.
    for (const Frame& f : v().DrainUntilQuiet())
        frames.push_back(f);
    std::uint32_t lastKeyIndex = frames.back().header.nKeyIndex;

    // Next: play and pause at once; one frame, the one after. Twice when the first step
    // lands on a key frame, so that the step back below stays within one group.
    for (int steps = 0; steps < 2; ++steps) {
        ASSERT_TRUE(v().Control(1, 0, 1));
        ASSERT_TRUE(v().Control(2, 0, 1));
        // Waiting until the step frame has been counted keeps DrainUntilQuiet from returning empty
        // when the step is sent after its first quiet period.
        ASSERT_TRUE(v().WaitForMore());
        frames = v().DrainUntilQuiet();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].header.nKeyIndex, (lastKeyIndex + 1) % 10);
        lastKeyIndex = frames[0].header.nKeyIndex;
        if (lastKeyIndex != 0) break;
    }

    // Back: one key frame back, the start of this group.
    const std::int64_t second = frames[0].civilSecond();
    ASSERT_TRUE(v().Control(1, 1, 1));
    ASSERT_TRUE(v().Control(2, 0, 1));
    ASSERT_TRUE(v().WaitForMore());
    frames = v().DrainUntilQuiet();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].header.nKeyIndex, 0u);
    EXPECT_EQ(frames[0].civilSecond(), second);
}

TEST_F(PlaybackSimTest, ChannelsOfANewChannelRequestStartOnAKeyFrame) {
    StartSim();
    ASSERT_TRUE(v().SendMask(0b01));
    ASSERT_TRUE(v().StartPlayback(RecordedStretch(2)));
    ASSERT_EQ(v().ReadFrames(3).size(), 3u);  // now off the key frame
    ASSERT_TRUE(v().SendMask(0b11));
    // Channel 1 joins while channel 0 is mid-group, yet channel 1's first frame within the next 40
    // must be a key frame.
    const std::vector<Frame> frames = v().ReadFrames(40);
    ASSERT_EQ(frames.size(), 40u);
    const Frame* first = nullptr;
    for (const Frame& f : frames) {
        if (f.header.nChannel == 1) {
            first = &f;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->header.nKeyIndex, 0u);
    EXPECT_EQ(first->header.nFrameType, 0u);

    // A new channel request restarts every channel on a key frame, as in live video: the
    // viewer empties its queues when it lays its panes out again.
    ASSERT_TRUE(v().Control(2, 0, 1));
    v().DrainUntilQuiet();
    ASSERT_TRUE(v().SendMask(0b01));
    ASSERT_TRUE(v().Control(1, 0, 1));
    // After the mask is set back to channel 0, play resumes channel 0 on a key frame, even if it
    // was paused mid-group.
    const std::vector<Frame> after = v().ReadFrames(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].header.nChannel, 0u);
    EXPECT_EQ(after[0].header.nKeyIndex, 0u);
}

TEST_F(PlaybackSimTest, EventStartPlaysTheEventsChannelFromItsMinute) {
    StartSim();
    const Archive& a = sim_->archive();
    const ArchiveEvent* event = nullptr;
    for (const ArchiveEvent& e : a.events()) {
        // Picks the channel-1 event that starts earliest within its minute.
        if (e.channel == 1 && (!event || e.startSecond % 60 < event->startSecond % 60)) event = &e;
    }
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(v().Send(quenmar::MakeEventStart(event->Text())));
    const std::vector<Frame> frames = v().ReadFrames(40);
    ASSERT_EQ(frames.size(), 40u);
    // Event playback starts on the minute that holds the event: a start second of 125 gives frames
    // from second 120.
    EXPECT_EQ(frames.front().civilSecond(), event->startSecond / 60 * 60);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.header.nChannel, 1u);
        EXPECT_EQ(f.header.bMotion != 0, a.EventActive(1, EventKind::kMotion, f.civilSecond()));
        EXPECT_EQ(f.header.bSensor != 0, a.EventActive(1, EventKind::kSensor, f.civilSecond()));
    }
}

TEST_F(PlaybackSimTest, AMissingEventIsAnsweredWithTheNotice) {
    struct Case {
        bool fault;
        bool realName;
    };
    // Covers two ways to miss: a made-up name with no fault, and a real event name with the
    // eventMissing fault on.
    for (const Case& c : {Case{false, false}, Case{true, true}}) {
        SimOptions o = ArchiveSimOptions();
        o.faults.eventMissing = c.fault;
        StartSim(o);
        const std::string name =
            c.realName ? sim_->archive().events().front().Text() : "20080303101010M09";
        ASSERT_TRUE(v().Send(quenmar::MakeEventStart(name)));
        PktHdr pkt;
        ASSERT_TRUE(v().ReadCommand(&pkt));
        EXPECT_EQ(pkt.idxCmd(), quenmar::NOTICE_MSG);
        EXPECT_EQ(GetU32(pkt, 12), 1u);
        EXPECT_EQ(quenmar::GetText(pkt, 20, 56), "Cann't Find Event Play File");
        // After 200 ms, still no frames may have been sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(sim_->FramesSent(), 0u);
        // The viewer is reset before the simulator because it refers to it, and the next case
        // starts a fresh pair.
        viewer_.reset();
        sim_.reset();
    }
}

TEST_F(PlaybackSimTest, LiveStartEndsPlaybackAndLiveStopEndsEverything) {
    StartSim();
    ASSERT_TRUE(v().SendMask(0b01));
    ASSERT_TRUE(v().StartPlayback(RecordedStretch(2)));
    ASSERT_EQ(v().ReadFrames(2).size(), 2u);
    ASSERT_TRUE(v().Send(quenmar::MakeLiveStart()));
    // After the frames under way, live frames stamped with today's time.
    const std::int64_t today = DaysFromCivil(LocalToday());
    bool live = false;
    Frame f;
    // Frames already under way from playback may arrive first. A frame dated no more than a day
    // before today counts as live, while playback frames come from the archive ending at
    // kArchiveEnd.
    for (int i = 0; i < 60 && !live && v().ReadFrame(&f); ++i)
        live = f.civilSecond() / 86400 >= today - 1;
    EXPECT_TRUE(live);

    ASSERT_TRUE(v().Send(quenmar::MakeLiveStop()));
    // After live stop and a drain, FramesSent must not grow during the following 300 ms.
    v().DrainUntilQuiet();
    const std::uint64_t sent = sim_->FramesSent();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sim_->FramesSent(), sent);
}

}  // namespace
}  // namespace dvrsim
