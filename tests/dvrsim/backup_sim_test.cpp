// The simulator's backup download through a viewer's sockets: the list, whole transfers that
// equal the dumped reference files, the pause of live video, replaced and refused requests,
// and what each backup fault does on the wire.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "backup_list.h"
#include "base/byte_order.h"
#include "dvr_simulator.h"
#include "sim_viewer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using quenmar::GetU32;
using quenmar::PktHdr;
using quenmar::test::WaitFor;
using test::ShortTimings;
using test::SimViewer;

constexpr std::int64_t kStart = 1204718400;  // 2008-03-05 12:00:00, civil

// BackupSimOptions passes this as archiveStart, so each test that keeps it expects the first file
// to be named from it. In the listing test, five two-second files run from 120000 to 120008.
SimOptions BackupSimOptions(int files = 2, int seconds = 2) {
    // The result starts from test::SmallSimOptions(2) and then sets the frame rate and GOP to 10.
    // It sets `files` archive files of `seconds` each, starting at kStart. The 4096-byte backup
    // chunk is the figure the tests check as the cap and the first size of each video payload.
    SimOptions o = test::SmallSimOptions(2);
    o.fps = 10;
    o.gop = 10;
    o.archiveFiles = files;
    o.archiveSeconds = seconds;
    o.archiveStart = kStart;
    o.backupChunk = 4096;
    return o;
}

// `code` is copied from the header's idxCmd. word(at) reads a 32-bit header value at byte `at`.
// For backup video, byte 12 holds the file's whole video size, byte 16 holds zero and byte 20 the
// payload length. For backup audio, byte 12 is the packet's position in the audio file.
struct MediaPacket {
    std::uint32_t code = 0;
    PktHdr pkt;
    std::vector<std::uint8_t> payload;
    std::uint32_t word(std::size_t at) const { return GetU32(pkt, at); }
};

// Decoded from one kBackupEntryBytes record: the name comes from the first 24 bytes, cut at the
// first NUL, and the size is a little-endian u32 at byte 24.
struct ListEntry {
    std::string name;
    std::uint32_t size = 0;
};

struct ListPage {
    // These are read from header bytes 12, 16 and 28. sentSoFar counts entries sent so far, this
    // page included. The listing test checks that it runs 2, 3, 5.
    std::uint32_t sentSoFar = 0, total = 0, count = 0;
    std::vector<ListEntry> entries;
};

// What a transfer brought, up to and including its end notice.
struct Download {
    // The payloads of backup video and backup audio packets, concatenated in arrival order. Live
    // video payloads are never kept.
    std::vector<std::uint8_t> video, audio;
    std::vector<MediaPacket> packets;  // every backup packet, payloads included
    // Set only when a CMD_DATA_BACKUP_END arrives. False means reading stopped because a packet
    // failed to arrive in time or the receive failed.
    bool ended = false;
};

// List replies arrive on the command connection, through ReadCommand and NetRecvData_CMD. File
// data arrives on the media connection, through NetRecvData_Video.
class BackupViewer : public SimViewer {
  public:
    using SimViewer::SimViewer;

    bool RequestList() {
        PktHdr pkt = quenmar::MakePacket(quenmar::BACK_REQ_LIST);
        // Seven big-endian u16 values fill bytes 12 through 25. Every list request in these tests
        // sends the same seven.
        const std::uint16_t values[] = {0, 2007, 3, 1, 2008, 3, 31};
        for (int i = 0; i < 7; ++i)
            quenmar::SetU16BE(pkt, 12 + 2 * i, values[i]);
        return Send(pkt);
    }
    bool RequestFile(const std::string& name) {
        PktHdr pkt = quenmar::MakePacket(quenmar::BACK_REQ_DATA);
        // The name goes into a 64-byte text field at byte 12. The empty and all-space names in
        // NamesNotOfferedGetTheEndAtOnce travel through this same field.
        quenmar::SetText(pkt, 12, 64, name);
        return Send(pkt);
    }
    bool ReadListPage(ListPage* page) {
        PktHdr pkt;
        if (!ReadCommand(&pkt) || pkt.idxCmd() != quenmar::BACK_LIST_RES) return false;
        page->sentSoFar = GetU32(pkt, 12);
        page->total = GetU32(pkt, 16);
        page->count = GetU32(pkt, 28);
        // A count above kMaxBackupPageEntries is refused before the block is sized, so a corrupt
        // header cannot size a huge allocation.
        if (page->count > kMaxBackupPageEntries) return false;
        std::vector<std::uint8_t> block(page->count * kBackupEntryBytes);
        // A page of zero entries has no block, so the receive is skipped. Entries are appended to
        // page->entries, so callers pass a fresh page.
        if (!block.empty() && quenmar::NetRecvData_CMD(slot(), block.data(), block.size()) != 1)
            return false;
        for (std::size_t at = 0; at < block.size(); at += kBackupEntryBytes) {
            const auto name = block.begin() + static_cast<std::ptrdiff_t>(at);
            // The search for the NUL stops at 24 bytes. A name with no NUL keeps all 24 bytes,
            // which the hostile-names case checks on e[4].
            page->entries.push_back({std::string(name, std::find(name, name + 24, 0)),
                                     quenmar::LoadU32LE(block.data() + at + 24)});
        }
        return true;
    }
    // Pages until one carries the list's last entry.
    std::vector<ListPage> ReadList() {
        std::vector<ListPage> pages;
        // `p` is reset after each page because ReadListPage appends to the page it is given.
        // Reading stops at the first failed page or once sentSoFar reaches total. With total 0,
        // the first page already meets that test.
        for (ListPage p; ReadListPage(&p); p = ListPage{}) {
            pages.push_back(p);
            if (p.sentSoFar >= p.total) break;
        }
        return pages;
    }
    // One media packet with its payload (live video and audio included); false when none
    // arrives within the transfer limit.
    bool ReadPacket(MediaPacket* p) {
        // The header is read first, and its code picks where the payload length sits: word 12 for
        // live packets, word 20 for backup media. Any other code, such as the end notice, has no
        // payload, so its length stays 0.
        if (quenmar::NetRecvData_Video(slot(), p->pkt.data(), quenmar::kPktHdrSize) != 1)
            return false;
        p->code = p->pkt.idxCmd();
        std::uint32_t length = 0;
        if (p->code == quenmar::CMD_DATA_VIDEO || p->code == quenmar::CMD_DATA_AUDIO) {
            length = p->word(12);
        } else if (p->code == quenmar::CMD_DATA_BACKUP_VIDEO ||
                   p->code == quenmar::CMD_DATA_BACKUP_AUDIO) {
            length = p->word(20);
        }
        // A length above 16 MiB is refused before the resize. A backup video packet announcing
        // 4096 reads exactly 4096 bytes. If fewer bytes arrive the call returns false, but the
        // header and code are already filled in.
        if (length > 16 * 1024 * 1024) return false;
        p->payload.resize(length);
        return length == 0 || quenmar::NetRecvData_Video(slot(), p->payload.data(), length) == 1;
    }
    // Reads until an end notice; live video frames before the first backup packet are passed
    // over, any after it are counted in `lateFrames`.
    Download ReadDownload(int* lateFrames = nullptr) {
        Download d;
        for (MediaPacket p; ReadPacket(&p);) {
            // Live frames are counted as late only once d.packets holds a backup packet. Frames
            // queued before the transfer started are therefore not blamed on it.
            if (p.code == quenmar::CMD_DATA_VIDEO) {
                if (!d.packets.empty() && lateFrames) ++*lateFrames;
                continue;
            }
            if (p.code == quenmar::CMD_DATA_BACKUP_VIDEO) {
                d.video.insert(d.video.end(), p.payload.begin(), p.payload.end());
            } else if (p.code == quenmar::CMD_DATA_BACKUP_AUDIO) {
                // Each audio packet must start where the collected audio ends. The first one is
                // therefore at 0, and a gap or repeat fails here.
                EXPECT_EQ(p.word(12), d.audio.size());  // its position in the audio file
                d.audio.insert(d.audio.end(), p.payload.begin(), p.payload.end());
            }
            // Any packet that is not live video is recorded, the end notice included. A refused
            // request therefore leaves exactly one packet.
            d.packets.push_back(p);
            if (p.code == quenmar::CMD_DATA_BACKUP_END) {
                d.ended = true;
                break;
            }
        }
        return d;
    }
};

// A running simulator and a logged-in viewer with its media connection.
struct Rig {
    // Start, LogIn and ConnectMedia run in that order, each only if the previous one succeeded.
    // The outcome lands in `started` and `loggedIn`, and each test asserts on these before going
    // on.
    explicit Rig(SimOptions o, quenmar::NetTimings timings = ShortTimings())
        : sim(std::move(o)), viewer(sim, timings) {
        std::string error;
        started = sim.Start(&error);
        EXPECT_TRUE(started) << error;
        loggedIn = started && viewer.LogIn() && viewer.ConnectMedia();
        EXPECT_TRUE(loggedIn);
    }
    // Index into the simulator's archive files, with no bounds check. This order matches the order
    // of the list entries.
    const BackupFile& file(std::size_t i) const { return sim.backupArchive().files()[i]; }

    // `sim` is declared before `viewer`, so it is built first, as the viewer's constructor needs
    // it.
    DvrSimulator sim;
    BackupViewer viewer;
    bool started = false;
    bool loggedIn = false;
};

TEST(BackupSimTest, WithoutAStartTheFilesEndWhereTheArchiveEnds) {
    // With archiveStart cleared, the start is worked back from the archive end. Three 60-second
    // files must end there, so the first name is 180 seconds before that end. Putting kStart back
    // shows that an explicit start wins over this.
    SimOptions o = BackupSimOptions(3, 60);
    o.archiveStart.reset();
    o.archiveEnd = CivilDate{2008, 3, 5};
    const BackupArchiveOptions b = BackupArchiveOptionsFor(o, ArchiveEndMinuteFor(o));
    EXPECT_EQ(BackupFileName(b.startSecond, 1), "20080305235700.mpg_001");
    o.archiveStart = kStart;
    EXPECT_EQ(BackupArchiveOptionsFor(o, ArchiveEndMinuteFor(o)).startSecond, kStart);
}

TEST(BackupSimTest, TheListNamesEveryFileWithItsExactSizeInPages) {
    SimOptions o = BackupSimOptions(5);
    // A page size of 2 with 5 files gives pages of 2, 1 and 2, not 2, 2 and 1. sentSoFar
    // accumulates to 2, 3 and 5, and total stays at 5 throughout.
    o.backupPage = 2;
    Rig rig(o);
    ASSERT_TRUE(rig.loggedIn);
    ASSERT_TRUE(rig.viewer.RequestList());
    const std::vector<ListPage> pages = rig.viewer.ReadList();
    ASSERT_EQ(pages.size(), 3u);
    const std::uint32_t counts[] = {2, 1, 2};  // never a last page of one
    std::vector<ListEntry> entries;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].count, counts[i]);
        EXPECT_EQ(pages[i].total, 5u);
        entries.insert(entries.end(), pages[i].entries.begin(), pages[i].entries.end());
        EXPECT_EQ(pages[i].sentSoFar, entries.size());
    }
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, rig.file(i).name);
        // Each listed size must equal the length of the reference bytes for that name, not just be
        // nonzero.
        EXPECT_EQ(entries[i].size, rig.sim.ArchiveFileBytes(entries[i].name).size());
    }
    EXPECT_EQ(entries[0].name, "20080305120000.mpg_001");
    EXPECT_EQ(entries[4].name, "20080305120008.mpg_005");
    EXPECT_EQ(rig.sim.BackupListRequests(), 1u);
}

TEST(BackupSimTest, ListFaultsShowInThePages) {
    struct Case {
        const char* name;
        std::function<void(BackupFaults&)> set;
        std::function<void(const std::vector<ListPage>&, const Rig&)> check;
    };
    // Each case sets one list fault in a fresh simulator and reads only the first page. With the
    // default two files, that page holds both ordinary entries.
    const std::vector<Case> cases = {
        {"size 0", [](BackupFaults& f) { f.size0 = true; },
         [](const std::vector<ListPage>& pages, const Rig&) {
             ASSERT_EQ(pages.size(), 1u);
             ASSERT_EQ(pages[0].entries.size(), 2u);
             for (const ListEntry& e : pages[0].entries)
                 EXPECT_EQ(e.size, 0u);
         }},
        {"total 0", [](BackupFaults& f) { f.listTotal0 = true; },
         [](const std::vector<ListPage>& pages, const Rig& rig) {
             ASSERT_EQ(pages.size(), 1u);
             EXPECT_EQ(pages[0].total, 0u);
             ASSERT_EQ(pages[0].entries.size(), 2u);
             EXPECT_EQ(pages[0].entries[1].name, rig.file(1).name);
         }},
        {"hostile names", [](BackupFaults& f) { f.hostileNames = *ParseBackupNameFaults("all"); },
         [](const std::vector<ListPage>& pages, const Rig& rig) {
             ASSERT_EQ(pages.size(), 1u);
             const auto& e = pages[0].entries;
             ASSERT_EQ(e.size(), 9u);
             EXPECT_EQ(e[1].name, "../../../tmp/e.mpg_001");
             EXPECT_EQ(e[4].name.size(), 24u);  // no NUL within the field
             EXPECT_EQ(e[5].name, "");
             // The last of the nine entries is an ordinary one, with file 0's name and video size.
             EXPECT_EQ(e[8].name, rig.file(0).name);
             EXPECT_EQ(e[8].size, rig.file(0).videoSize);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = BackupSimOptions();
        c.set(o.faults.backup);
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestList());
        std::vector<ListPage> pages;
        ListPage p;
        // Only one page is read, so the check does not rely on sentSoFar and total, which the
        // total-0 fault alters.
        ASSERT_TRUE(rig.viewer.ReadListPage(&p));  // total 0 never looks complete
        pages.push_back(p);
        c.check(pages, rig);
    }
}

TEST(BackupSimTest, AFileGoesOutWholeAndLiveVideoWaitsForTheNextLiveStart) {
    const SimOptions o = BackupSimOptions();
    Rig rig(o);
    ASSERT_TRUE(rig.loggedIn);
    // Live video is running and four frames are read before the request, so the test can show the
    // transfer pausing it.
    ASSERT_TRUE(rig.viewer.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_REQ_START)));
    ASSERT_EQ(test::ReadVideoFrames(rig.viewer, 4).size(), 4u);

    const BackupFile& file = rig.file(1);
    ASSERT_TRUE(rig.viewer.RequestFile(file.name));
    int lateFrames = 0;
    const Download d = rig.viewer.ReadDownload(&lateFrames);
    ASSERT_TRUE(d.ended);
    EXPECT_EQ(lateFrames, 0);  // no live picture once the transfer began
    EXPECT_EQ(d.video, rig.sim.ArchiveFileBytes(file.name));
    EXPECT_EQ(d.audio, rig.sim.ArchiveAudioBytes(file.name));
    EXPECT_EQ(d.video.size(), file.videoSize);
    // Every video chunk header repeats the whole file size at byte 12, carries zero at byte 16,
    // and holds at most backupChunk (4096) bytes.
    for (const MediaPacket& p : d.packets) {
        if (p.code != quenmar::CMD_DATA_BACKUP_VIDEO) continue;
        EXPECT_EQ(p.word(12), file.videoSize);
        EXPECT_EQ(p.word(16), 0u);
        EXPECT_LE(p.payload.size(), 4096u);
    }

    // The dump holds the same bytes.
    quenmar::test::TempDir tmp;
    std::string error;
    // DumpArchive with the same options must write byte-for-byte what went over the wire. It
    // writes the audio beside the video with a ".audio" suffix.
    ASSERT_TRUE(DumpArchive(o, (tmp / "dump").string(), &error)) << error;
    const std::string dumpedVideo = quenmar::test::ReadFileBytes(tmp / "dump" / file.name);
    const std::string dumpedAudio =
        quenmar::test::ReadFileBytes(tmp / "dump" / (file.name + ".audio"));
    EXPECT_EQ(dumpedVideo, std::string(d.video.begin(), d.video.end()));
    EXPECT_EQ(dumpedAudio, std::string(d.audio.begin(), d.audio.end()));

    // The simulator may update its counters after the viewer has read the end notice, so the count
    // is polled.
    EXPECT_TRUE(WaitFor([&] { return rig.sim.BackupTransfersCompleted() == 1; }));
    EXPECT_EQ(rig.sim.BackupRequests(), 1u);
    EXPECT_EQ(rig.sim.BackupEndsSent(), 1u);
    EXPECT_EQ(rig.sim.BackupVideoBytesSent(file.name), file.videoSize);
    EXPECT_EQ(rig.sim.BackupAudioBytesSent(), file.audioSize);

    // Nothing more comes (not even live video) until the viewer starts live again.
    MediaPacket p;
    // ReadPacket should wait out the transfer limit and fail. If something does arrive, its code
    // is printed.
    EXPECT_FALSE(rig.viewer.ReadPacket(&p)) << "packet 0x" << std::hex << p.code;
    ASSERT_TRUE(rig.viewer.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_REQ_START)));
    const std::vector<test::Frame> frames = test::ReadVideoFrames(rig.viewer, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.nFrameType, 0u);  // each channel starts on a key frame
    EXPECT_EQ(frames[1].header.nFrameType, 0u);
}

TEST(BackupSimTest, ARequestDuringATransferCutsItAndItsEndComesFirst) {
    // Chunks of 1024 bytes at 64 KiB/s slow down the first one-second file. This leaves time for
    // the second request to arrive while it is still going.
    SimOptions o = BackupSimOptions(2, 1);
    o.backupChunk = 1024;
    o.backupRateKBps = 64;
    Rig rig(o);
    ASSERT_TRUE(rig.loggedIn);
    const BackupFile& first = rig.file(0);
    const BackupFile& second = rig.file(1);
    ASSERT_TRUE(rig.viewer.RequestFile(first.name));
    MediaPacket p;
    ASSERT_TRUE(rig.viewer.ReadPacket(&p));
    ASSERT_EQ(p.code, quenmar::CMD_DATA_BACKUP_VIDEO);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.viewer.RequestFile(second.name));

    // The rest of the first file's last steps, then its end notice.
    const Download cut = rig.viewer.ReadDownload();
    ASSERT_TRUE(cut.ended);
    std::vector<std::uint8_t> firstVideo = p.payload;
    firstVideo.insert(firstVideo.end(), cut.video.begin(), cut.video.end());
    const std::vector<std::uint8_t> firstWhole = rig.sim.ArchiveFileBytes(first.name);
    ASSERT_LT(firstVideo.size(), firstWhole.size());
    EXPECT_TRUE(std::equal(firstVideo.begin(), firstVideo.end(), firstWhole.begin()));

    // Then the second file, whole, from its start.
    const Download whole = rig.viewer.ReadDownload();
    ASSERT_TRUE(whole.ended);
    ASSERT_FALSE(whole.packets.empty());
    EXPECT_EQ(whole.packets[0].word(12), second.videoSize);
    EXPECT_EQ(whole.video, rig.sim.ArchiveFileBytes(second.name));
    EXPECT_EQ(whole.audio, rig.sim.ArchiveAudioBytes(second.name));
    // The rate limit holds it back: its bytes take at least about their time at 64 KiB/s.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The bound allows 20% slack and subtracts two 1024-byte chunks. For example, 67584 bytes of
    // video and audio give 0.8 × 65536 / 65536 = 0.8 s.
    EXPECT_GE(seconds, 0.8 * (second.videoSize + second.audioSize - 2048) / (64.0 * 1024));

    // There are two end notices, one for the cut file and one for the whole file, but only the
    // whole transfer counts as completed.
    EXPECT_TRUE(WaitFor([&] { return rig.sim.BackupEndsSent() == 2; }));
    EXPECT_EQ(rig.sim.BackupTransfersCompleted(), 1u);
    EXPECT_EQ(rig.sim.BackupRequests(), 2u);
}

TEST(BackupSimTest, NamesNotOfferedGetTheEndAtOnce) {
    SimOptions o = BackupSimOptions();
    o.faults.backup.hostileNames = *ParseBackupNameFaults("all");
    // Nothing here waits out a silence: a sanitizer build on a loaded machine gets time.
    quenmar::NetTimings patient = ShortTimings();
    // The longer limit costs nothing here, since every request is answered with an end notice.
    patient.transferLimitMs = 6000;
    Rig rig(o, patient);
    ASSERT_TRUE(rig.loggedIn);
    const std::string first = rig.file(0).name;
    // The names include one the hostile list itself shows, a real name with "99" appended, an
    // empty name, 22 spaces, and a real name cut to 18 characters. Each must yield the end notice
    // alone.
    for (const std::string& name :
         {std::string("nosuchfile.mpg_001"), std::string("../../../tmp/e.mpg_001"),
          std::string("a.mpg"), first + "99", std::string(), std::string(22, ' '),
          first.substr(0, 18)}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rig.viewer.RequestFile(name));
        const Download d = rig.viewer.ReadDownload();
        ASSERT_TRUE(d.ended);
        EXPECT_EQ(d.packets.size(), 1u);  // the end notice alone
    }
    // The duplicate entry's name is a real file's.
    ASSERT_TRUE(rig.viewer.RequestFile(first));
    const Download d = rig.viewer.ReadDownload();
    EXPECT_EQ(d.video, rig.sim.ArchiveFileBytes(first));
    // The seven refused requests and the final one are all counted as requests.
    EXPECT_EQ(rig.sim.BackupRequests(), 8u);
}

TEST(BackupSimTest, TransferFaultsOnTheWire) {
    // stall: 5000 bytes, then nothing, the session stays; a new request gets no end for it.
    {
        // Each block below builds its own simulator with a single transfer fault.
        SimOptions o = BackupSimOptions();
        o.faults.backup.stallAfterBytes = 5000;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(0).name));
        // With nothing after 5000 bytes, ReadPacket times out and the download is left without an
        // end.
        const Download d = rig.viewer.ReadDownload();  // ends at the read limit
        EXPECT_FALSE(d.ended);
        const auto whole = rig.sim.ArchiveFileBytes(rig.file(0).name);
        ASSERT_EQ(d.video.size(), 5000u);
        EXPECT_TRUE(std::equal(d.video.begin(), d.video.end(), whole.begin()));
        EXPECT_EQ(rig.sim.LoggedInSessions(), 1);
        // A new request after the stall starts file 1 at once. No end notice is ever sent for the
        // stalled file, so the count stays 0.
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(1).name));
        MediaPacket p;
        ASSERT_TRUE(rig.viewer.ReadPacket(&p));
        EXPECT_EQ(p.code, quenmar::CMD_DATA_BACKUP_VIDEO);  // no end notice first
        EXPECT_EQ(p.word(12), rig.file(1).videoSize);
        EXPECT_EQ(rig.sim.BackupEndsSent(), 0u);
    }
    // early end: 5000 bytes, then the end notice.
    {
        SimOptions o = BackupSimOptions();
        o.faults.backup.earlyEndAfterBytes = 5000;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(0).name));
        const Download d = rig.viewer.ReadDownload();
        EXPECT_TRUE(d.ended);
        const auto whole = rig.sim.ArchiveFileBytes(rig.file(0).name);
        ASSERT_EQ(d.video.size(), 5000u);
        EXPECT_TRUE(std::equal(d.video.begin(), d.video.end(), whole.begin()));
    }
    // close: 5000 bytes, then both connections close.
    {
        SimOptions o = BackupSimOptions();
        o.faults.backup.closeAfterBytes = 5000;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(0).name));
        const Download d = rig.viewer.ReadDownload();
        EXPECT_FALSE(d.ended);
        EXPECT_EQ(d.video.size(), 5000u);
        // The sessions count drops to zero once the simulator has closed both connections.
        EXPECT_TRUE(WaitFor([&] { return rig.sim.LoggedInSessions() == 0; }));
    }
    // short chunk: the second chunk carries half of what it announces; the media connection
    // closes and the command connection keeps answering.
    {
        SimOptions o = BackupSimOptions();
        o.faults.backup.shortChunk = true;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(0).name));
        MediaPacket p;
        ASSERT_TRUE(rig.viewer.ReadPacket(&p));
        EXPECT_EQ(p.payload.size(), 4096u);
        // Backup audio packets between the chunks are skipped. The loop leaves when ReadPacket
        // fails on the short payload, and `p` still holds the video header.
        while (rig.viewer.ReadPacket(&p) && p.code == quenmar::CMD_DATA_BACKUP_AUDIO) {
        }
        EXPECT_EQ(p.code, quenmar::CMD_DATA_BACKUP_VIDEO);
        EXPECT_EQ(p.word(20), 4096u);  // announced; its bytes never all come
        // The 6144 bytes are the first full chunk plus the half, 2048 bytes, actually sent of the
        // second.
        EXPECT_TRUE(WaitFor([&] { return rig.sim.BackupVideoBytesSent() == 4096 + 2048; }));
        // The logout request is answered on the command connection, and the session is still
        // counted. Only the media connection was dropped.
        ASSERT_TRUE(rig.viewer.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
        PktHdr answer;
        ASSERT_TRUE(rig.viewer.ReadCommand(&answer));
        EXPECT_EQ(answer.idxCmd(), quenmar::LIVE_ACK_LOGOUT_RES);
        EXPECT_EQ(rig.sim.LoggedInSessions(), 1);
    }
    // big chunk: the first chunk is the whole (small) file, bigger than --backup-chunk.
    {
        SimOptions o = BackupSimOptions();
        o.faults.backup.bigChunk = true;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(0).name));
        const Download d = rig.viewer.ReadDownload();
        ASSERT_TRUE(d.ended);
        ASSERT_FALSE(d.packets.empty());
        // The first payload is the whole video file in one piece, larger than the 4096-byte chunk.
        EXPECT_EQ(d.packets[0].payload.size(), rig.file(0).videoSize);
        EXPECT_EQ(d.video, rig.sim.ArchiveFileBytes(rig.file(0).name));
    }
    // bad records: the second file goes out with them, as the reference has them.
    {
        SimOptions o = BackupSimOptions();
        o.faults.backup.badRecords = true;
        Rig rig(o);
        ASSERT_TRUE(rig.loggedIn);
        ASSERT_TRUE(rig.viewer.RequestFile(rig.file(1).name));
        const Download d = rig.viewer.ReadDownload();
        ASSERT_TRUE(d.ended);
        EXPECT_EQ(d.video, rig.sim.ArchiveFileBytes(rig.file(1).name));
        ASSERT_GT(d.video.size(), 84u);
        // A value of 0xFFFFFFFF sits 84 bytes from the end of the delivered video. The fault has
        // also made file 1 larger than file 0.
        EXPECT_EQ(quenmar::LoadU32LE(d.video.data() + d.video.size() - 84), 0xFFFFFFFFu);
        EXPECT_GT(rig.file(1).videoSize, rig.file(0).videoSize);
    }
}

TEST(BackupSimTest, UnsolicitedChunksComeRightAfterTheLogin) {
    SimOptions o = BackupSimOptions();
    // No request is sent. The fault alone pushes data right after the login.
    o.faults.backup.unsolicited = true;
    Rig rig(o);
    ASSERT_TRUE(rig.loggedIn);
    const Download d = rig.viewer.ReadDownload();
    ASSERT_TRUE(d.ended);
    // The data is a first 4096-byte video chunk of file 0, then one audio packet, then an end
    // notice. BackupRequests stays at 0.
    ASSERT_EQ(d.packets.size(), 3u);
    EXPECT_EQ(d.packets[0].code, quenmar::CMD_DATA_BACKUP_VIDEO);
    EXPECT_EQ(d.packets[1].code, quenmar::CMD_DATA_BACKUP_AUDIO);
    const auto whole = rig.sim.ArchiveFileBytes(rig.file(0).name);
    ASSERT_EQ(d.video.size(), 4096u);
    EXPECT_TRUE(std::equal(d.video.begin(), d.video.end(), whole.begin()));
    EXPECT_EQ(rig.sim.BackupRequests(), 0u);
}

}  // namespace
}  // namespace dvrsim
