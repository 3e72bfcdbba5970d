/*
 * Runs CommandReceiver's thread against a loopback connection and checks what it does with each
 * kind of packet. List pages go into an AnswerStore whose clock the test sets, user lines and
 * notices reach a RecordingListener, and setup blocks are kept per slot. Messages go to a log file
 * that the tests read back. The thread handles packets strictly in order, so seeing the effect of
 * a later packet proves every earlier one was read; SendPageAt and Sync are built on this.
 * ListWait is polled at chosen store times to check how lists end.
 */
#include "net/command_receiver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/log.h"
#include "base/view_state.h"
#include "playback/list_wait.h"
#include "support/loopback_peer.h"
#include "support/packet_bytes.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quenmar {
namespace {

using test::LoopbackConnection;
using test::LoopbackListener;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;

using test::WaitFor;

using test::Bytes;

// A list page: header plus n entries whose bytes tell their list position.
std::string ListPage(std::uint32_t code, std::uint32_t sentSoFar, std::uint32_t total,
                     std::uint32_t n, std::size_t entrySize) {
    // Offset 12 holds how many entries have been sent, this page included. Offset 16 holds the
    // list's total and offset 28 this page's entry count. The entries follow the header.
    PktHdr pkt = MakePacket(code);
    SetU32(pkt, 12, sentSoFar);
    SetU32(pkt, 16, total);
    SetU32(pkt, 28, n);
    std::string out = Bytes(pkt);
    for (std::uint32_t k = 0; k < n; ++k) {
        std::string entry(entrySize, '\0');
        // sentSoFar includes this page, so its entries are the n positions just before it:
        // sentSoFar 160 with n 80 gives positions 80 to 159.
        const std::uint32_t position = sentSoFar - n + k;
        // The position as 14 digits plus a NUL fills the first 15 bytes. With the value in the
        // last 4 bytes, entrySize must be at least 19 for the two not to overlap; the sizes used
        // here are 24 and 28.
        std::snprintf(entry.data(), entrySize, "%014u", position);
        // The little-endian value is the position times 7, for example 1393 for position 199,
        // which the log check in the first test looks for.
        StoreU32LE(reinterpret_cast<std::uint8_t*>(entry.data()) + entrySize - 4, position * 7);
        out += entry;
    }
    return out;
}

// Called from the receive thread while the test reads from its own thread, so every access takes
// the mutex. Lines and Notices return copies that stay valid after the lock is released.
class RecordingListener : public CommandListener {
  public:
    void OnUserLine(int slot, const std::string& line) override {
        std::lock_guard lock(mutex);
        // Lines are kept as "slot:line" and notices as "slot:text:kind:number", so one string
        // comparison checks every argument.
        lines.push_back(std::to_string(slot) + ":" + line);
    }
    void OnNotice(int slot, const std::string& text, std::uint32_t kind,
                  std::uint32_t number) override {
        std::lock_guard lock(mutex);
        notices.push_back(std::to_string(slot) + ":" + text + ":" + std::to_string(kind) + ":" +
                          std::to_string(number));
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex);
        return notices;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> notices;
};

// Slot 1 online against a loopback peer that plays the DVR, with its receive thread running.
// The store's clock is the test's: a page is stamped with whatever clock_ holds when the
// receive thread stores it. Its record limits are small, so a flood is cheap to send.
class CommandReceiverTest : public ::testing::Test {
  protected:
    static constexpr int kSlot = 1;
    static constexpr std::size_t kTestCap = 1000;
    static constexpr std::size_t kTestLogCap = 10;

    static AnswerStoreOptions TestOptions(std::atomic<std::int64_t>& clock) {
        AnswerStoreOptions o;
        // One limit per list kind. The fourth entry is the log list's, which the log flood test
        // relies on.
        o.maxRecords = {kTestCap, kTestCap, kTestCap, kTestLogCap};
        o.nowMs = [&clock] { return clock.load(); };
        return o;
    }

    void SetUp() override {
        // The receiver's log goes into this test's own temporary directory, so Log() reads exactly
        // what this run wrote.
        SetLogFile((dir_ / "log.txt").string());
        NetTimings t;
        t.transferLimitMs = 400;
        t.connectLimitMs = 2000;
        // Every slot gets a DvrSlot because the receiver is given all of them and the keep-alive
        // test acts on slot 3. Only slot 1 is connected.
        for (int i = 0; i < kDvrSlots; ++i) {
            slots_[i] = std::make_unique<DvrSlot>(i, t);
            all_[i] = slots_[i].get();
        }
        DvrSlot& s = *slots_[kSlot];
        // Connect first, then Accept. The accepted end becomes peer_, and its writes arrive on
        // slot 1's command socket.
        ASSERT_EQ(
            ConnectWithTimeout(s.sockets, SocketKind::kCommand, "127.0.0.1", listener_.port()),
            ConnectResult::kConnected);
        peer_ = listener_.Accept();
        ASSERT_TRUE(peer_.valid());
        // The slot is marked online before the thread starts. EndFlagEndsTheThreadWhileOffline
        // clears this to test the offline path.
        s.glBConnect = 1;
        receiver_ =
            std::make_unique<CommandReceiver>(s, all_, view_, answers_, &listener, /*idleMs=*/2);
        // thread_ is declared after receiver_, so receiver_ outlives it; the thread is joined in
        // TearDown.
        thread_ = std::thread(THFN_NetCmdRcv, receiver_.get());
    }

    void TearDown() override {
        // The thread is stopped first, so no receive-thread code runs while the log file is
        // changed.
        StopThread();
        SetLogFile("");
    }

    void StopThread() {
        // EndFlagEndsTheThreadWhileOffline joins the thread itself, so TearDown may find nothing
        // to join.
        if (!thread_.joinable()) return;
        // The abort flag is raised as well as the end flag, the same abort the logout hand-over
        // uses to take the connection back from the thread.
        slots_[kSlot]->sockets.m_bNetAbort = 1;
        slots_[kSlot]->m_bEndCmdThread = 1;
        thread_.join();
        EXPECT_EQ(slots_[kSlot]->m_bEndCmdThread, 0);  // cleared by the thread as it ends
    }

    std::string Log() const { return test::ReadFileBytes(dir_ / "log.txt"); }
    std::size_t LogCount(const std::string& s) const {
        const std::string log = Log();
        // Reads the whole log again and counts every match, so repeated report lines can be
        // checked by number.
        std::size_t n = 0;
        for (std::size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1))
            ++n;
        return n;
    }
    // Sends bytes at the given store time and waits until the receive thread has stored
    // them (a stored page carries that time).
    void SendPageAt(ListKind kind, std::int64_t atMs, const std::string& bytes) {
        // The clock is set before sending, so the store stamps this page with atMs. Waiting for
        // lastPageMs to equal it is the only signal used, so each call needs a time different from
        // the last stored page. A refused page does not update lastPageMs, so this wait fails for
        // it.
        clock_ = atMs;
        ASSERT_TRUE(peer_.SendAll(bytes));
        ASSERT_TRUE(WaitFor([&] { return answers_.Progress(kind).lastPageMs == atMs; }));
    }
    // Sends a user line after whatever came before and waits for it: everything sent earlier
    // has then been read and handled, and the connection is in step.
    void Sync() {
        // The count is taken before sending, so the wait looks for exactly this one new line. A
        // FIND_USER_RES line reaches the listener whatever list request is open, which makes it a
        // usable marker.
        const std::size_t before = listener.Lines().size();
        PktHdr user = MakePacket(FIND_USER_RES);
        SetText(user, 12, 20, "sync");
        ASSERT_TRUE(peer_.SendAll(Bytes(user)));
        ASSERT_TRUE(WaitFor([&] { return listener.Lines().size() == before + 1; }));
    }
    bool LogHas(const std::string& s) const {
        // Log lines are written on the receive thread, so the check waits for them instead of
        // reading once.
        return WaitFor([&] { return Log().find(s) != std::string::npos; });
    }

    // dir_ is declared first, so the temporary directory outlives everything that writes to it.
    // clock_ comes before answers_, whose clock lambda holds a reference to it.
    test::TempDir dir_;
    LoopbackListener listener_;
    LoopbackConnection peer_;
    std::array<std::unique_ptr<DvrSlot>, kDvrSlots> slots_;
    std::array<DvrSlot*, kDvrSlots> all_{};
    ViewState view_;
    std::atomic<std::int64_t> clock_{1000};
    AnswerStore answers_{TestOptions(clock_)};
    RecordingListener listener;
    std::unique_ptr<CommandReceiver> receiver_;
    std::thread thread_;
};

// Entry sizes differ by list: 24 bytes for playback and event entries, 28 for backup.
TEST_F(CommandReceiverTest, PagesOfEightyEightyAndFortyGiveTwoHundredRecordsAndOneCompletion) {
    struct Kind {
        std::uint32_t code;
        ListKind kind;
        std::size_t entrySize;
    };
    for (const Kind k :
         {Kind{PB_LIST_RES, ListKind::kPlayback, 24}, Kind{BACK_LIST_RES, ListKind::kBackup, 28},
          Kind{EVENT_LIST_RES, ListKind::kEvent, 24}}) {
        SCOPED_TRACE(k.code);
        // One request per kind, made for the connected slot 1, so its pages are accepted.
        answers_.BeginRequest(k.kind, kSlot);
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 80, 200, 80, k.entrySize)));
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 160, 200, 80, k.entrySize)));
        // Two pages of 80 give 160 records. sentSoFar 160 of a total of 200 has not reached the
        // end, so the list is not done.
        ASSERT_TRUE(WaitFor([&] { return answers_.Size(k.kind) == 160; }));
        EXPECT_FALSE(answers_.IsDone(k.kind));
        // The 40-entry page brings sentSoFar to the total of 200 and completes the list exactly
        // once.
        ASSERT_TRUE(peer_.SendAll(ListPage(k.code, 200, 200, 40, k.entrySize)));
        ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(k.kind); }));
        EXPECT_EQ(answers_.DoneCount(k.kind), 1u);

        const std::vector<ListRecord> records = answers_.Records(k.kind);
        ASSERT_EQ(records.size(), 200u);
        // Each position is sentSoFar minus the page's count plus the entry's index, so a gap or a
        // reordering between pages would show here.
        for (std::uint32_t i = 0; i < 200; ++i) {
            EXPECT_EQ(records[i].position, i);
            EXPECT_EQ(records[i].total, 200u);
            ASSERT_EQ(records[i].raw.size(), k.entrySize);
            char want[16];
            std::snprintf(want, sizeof want, "%014u", i);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[i].raw.data()), 14), want);
        }
    }
    // The entry's value and text are logged with its position and the total.
    EXPECT_THAT(Log(), HasSubstr(" 199 200 1393 00000000000199\n"));
    // The completed event list is also reported in the log with this fixed text.
    EXPECT_THAT(Log(), HasSubstr("pDlg->m_Ack_RecvEVENT_LIST_RES = TRUE!!\n"));
}

// A list's wait driven against the real receive thread: the pages arrive at given store times,
// the wait is polled after each one (and must still be waiting before the last), then once at
// the end.
TEST_F(CommandReceiverTest, PagedListsEndAsTheirWaitsSay) {
    // Each page's atMs and the final poll count from the case's base time.
    struct Page {
        std::uint32_t sentSoFar;
        std::uint32_t total;
        std::uint32_t count;
        std::int64_t atMs;  // store time at which the page arrives
    };
    struct Case {
        const char* name;
        std::vector<Page> pages;
        std::int64_t pollAtMs;  // the final poll
        ListWaitState want;
        std::size_t records;
    };
    // A page that reaches its total is taken at once. A list one entry short is taken after the
    // settle time, which the third and fourth cases place above 249 ms and at most 300 ms. A total
    // of 0 voids the list at once and discards any entries. Pages that never reach the total end
    // in a time-out with no records.
    const Case cases[] = {
        {"10/20/25 of 25",
         {{10, 25, 10, 1}, {20, 25, 10, 2}, {25, 25, 5, 3}},
         3,
         ListWaitState::kTaken,
         25},
        {"80/80/40 of 200",
         {{80, 200, 80, 1}, {160, 200, 80, 2}, {200, 200, 40, 3}},
         3,
         ListWaitState::kTaken,
         200},
        // The DVR's test passes at 80 of 81; the last page comes 250 ms later, within the
        // settle time, and is taken with the rest.
        {"80 + 1 of 81, last page late",
         {{80, 81, 80, 1}, {81, 81, 1, 251}},
         251,
         ListWaitState::kTaken,
         81},
        // The same without the last page: taken as it is once the settle time has passed.
        {"80 of 81, last page never comes", {{80, 81, 80, 1}}, 1 + 300, ListWaitState::kTaken, 80},
        {"a complete page with no entries", {{4, 5, 0, 1}}, 1 + 300, ListWaitState::kTaken, 0},
        {"total 0", {{0, 0, 0, 1}}, 1, ListWaitState::kVoid, 0},
        {"total 0 with stray entries", {{3, 0, 3, 1}}, 1, ListWaitState::kVoid, 0},
        {"pages that never complete",
         {{80, 500, 80, 1}, {160, 500, 80, 2}},
         54000,
         ListWaitState::kTimedOut,
         0},
    };
    struct Kind {
        std::uint32_t code;
        ListKind kind;
        const char* voidText;
        const char* timeOutText;
    };
    const Kind kinds[] = {
        {PB_LIST_RES, ListKind::kPlayback, "Play  Back List Void!", "PB List Time Out!"},
        {EVENT_LIST_RES, ListKind::kEvent, "Event List Void!", "Event List Time Out!"},
    };
    // base grows by 100000 per case, so each case's times differ from every earlier one.
    // SendPageAt's wait therefore cannot match an earlier case's lastPageMs.
    std::int64_t base = 10000;
    for (const Kind& k : kinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(k.code));
            base += 100000;
            clock_ = base;
            const std::uint64_t id = answers_.BeginRequest(k.kind, kSlot);
            // The wait starts at base, the time of its request.
            ListWait wait(answers_, k.kind, id, base);
            for (std::size_t i = 0; i < c.pages.size(); ++i) {
                const Page& p = c.pages[i];
                // Polling one millisecond before the last page checks that neither the earlier
                // pages nor the time passed has ended the wait.
                if (i + 1 == c.pages.size()) {
                    // Just before the last page: nothing has ended the wait yet.
                    ASSERT_EQ(wait.Poll(base + p.atMs - 1), ListWaitState::kWaiting);
                }
                SendPageAt(k.kind, base + p.atMs,
                           ListPage(k.code, p.sentSoFar, p.total, p.count, 24));
            }
            // The final poll decides the case; for the time-out case it comes 54 seconds after the
            // start.
            ASSERT_EQ(wait.Poll(base + c.pollAtMs), c.want);
            const std::vector<ListRecord> records = wait.TakeRecords();
            ASSERT_EQ(records.size(), c.records);
            for (std::size_t i = 0; i < records.size(); ++i)
                EXPECT_EQ(records[i].position, i);
            // Only void and time-out end with a message, and each list kind has its own texts. A
            // taken list ends with an empty message.
            const char* message = "";
            if (c.want == ListWaitState::kVoid) message = k.voidText;
            if (c.want == ListWaitState::kTimedOut) message = k.timeOutText;
            EXPECT_EQ(wait.Message(), message);
            // Whatever the end, the request is over: a late page is refused.
            EXPECT_EQ(answers_.Progress(k.kind).request, 0u);
        }
    }
}

TEST_F(CommandReceiverTest, SecondRequestDoesNotEndAtOnceWithTheFirstList) {
    // The first list is completed but never taken, so its request stays open until the second
    // BeginRequest replaces it.
    const std::uint64_t first = answers_.BeginRequest(ListKind::kPlayback, kSlot);
    ListWait firstWait(answers_, ListKind::kPlayback, first, 1000);
    SendPageAt(ListKind::kPlayback, 1001, ListPage(PB_LIST_RES, 25, 25, 25, 24));
    ASSERT_TRUE(answers_.IsDone(ListKind::kPlayback));  // complete, but nobody took it

    const std::uint64_t second = answers_.BeginRequest(ListKind::kPlayback, kSlot);
    ListWait secondWait(answers_, ListKind::kPlayback, second, 2000);
    // Even 300 ms after the second request, the earlier completed list must not count as the
    // answer to the new one.
    EXPECT_EQ(secondWait.Poll(2000), ListWaitState::kWaiting);
    EXPECT_EQ(secondWait.Poll(2000 + 300), ListWaitState::kWaiting);
    // The first wait lost its request to the second and ends silently.
    EXPECT_EQ(firstWait.Poll(2000), ListWaitState::kCancelled);
    EXPECT_EQ(firstWait.Message(), "");

    // Time 2400 differs from the first page's 1001, so the old stamp cannot satisfy SendPageAt's
    // wait.
    SendPageAt(ListKind::kPlayback, 2400, ListPage(PB_LIST_RES, 3, 3, 3, 24));
    ASSERT_EQ(secondWait.Poll(2400), ListWaitState::kTaken);
    EXPECT_EQ(secondWait.TakeRecords().size(), 3u);
}

TEST_F(CommandReceiverTest, PagesAndVoidNoticeFromAnotherSlotAreDropped) {
    PktHdr notice = MakePacket(NOTICE_MSG);
    // Offset 12 holds the notice's kind, here 1. The text sits in 56 bytes from offset 20.
    SetU32(notice, 12, 1);
    SetText(notice, 20, 56, "Cann't Find Event Play File");

    // Slot 3 asked; slot 1's DVR answers anyway.
    const std::uint64_t id = answers_.BeginRequest(ListKind::kEvent, 3);
    ListWait wait(answers_, ListKind::kEvent, id, 1000);
    // The page and the notice go in one write. Sync's marker sent after them shows both were read
    // before the checks.
    ASSERT_TRUE(peer_.SendAll(ListPage(EVENT_LIST_RES, 5, 5, 5, 24) + Bytes(notice)));
    Sync();
    EXPECT_EQ(answers_.Size(ListKind::kEvent), 0u);
    EXPECT_FALSE(answers_.IsDone(ListKind::kEvent));
    EXPECT_EQ(wait.Poll(1000 + 300), ListWaitState::kWaiting);
    // The log line names the code, the slot it came from and the slot that asked.
    EXPECT_THAT(Log(), HasSubstr("List Not Requested 0x00004082 slot 1 asked 3\n"));
    // Position 4 of 5, with the value 4 times 7 = 28, is what a stored entry would have logged.
    EXPECT_THAT(Log(), Not(HasSubstr(" 4 5 28 00000000000004\n")));  // not logged as stored
    // The notice itself still reaches the listener.
    ASSERT_EQ(listener.Notices().size(), 1u);

    // With no request outstanding, pages are dropped the same way.
    wait.Cancel();
    // After Cancel no request is open, so the asking slot is logged as -1.
    ASSERT_TRUE(peer_.SendAll(ListPage(PB_LIST_RES, 2, 2, 2, 24)));
    Sync();
    EXPECT_EQ(answers_.Size(ListKind::kPlayback), 0u);
    EXPECT_THAT(Log(), HasSubstr("List Not Requested 0x00004062 slot 1 asked -1\n"));

    // From the slot that asked, the notice voids the wait.
    const std::uint64_t own = answers_.BeginRequest(ListKind::kEvent, kSlot);
    // This time the asking slot and the sending slot match, so the same notice voids the list.
    ListWait ownWait(answers_, ListKind::kEvent, own, 2000);
    ASSERT_TRUE(peer_.SendAll(Bytes(notice)));
    // Waiting for the second notice shows this packet was read before the wait is polled.
    ASSERT_TRUE(WaitFor([&] { return listener.Notices().size() == 2; }));
    EXPECT_EQ(ownWait.Poll(2000), ListWaitState::kVoid);
    EXPECT_EQ(ownWait.Message(), "Event List Void!");
}

TEST_F(CommandReceiverTest, EndlessPagesStopAtTheLimitWithOneLogLinePerRequest) {
    struct Kind {
        std::uint32_t code;
        ListKind kind;
        std::size_t entrySize;
        std::uint32_t perPage;
    };
    // perPage is the most entries one page holds for each entry size: 187 × 24 = 4488 and 160 × 28
    // = 4480 bytes, both within 4500.
    for (const Kind k : {Kind{PB_LIST_RES, ListKind::kPlayback, 24, 187},
                         Kind{EVENT_LIST_RES, ListKind::kEvent, 24, 187},
                         Kind{BACK_LIST_RES, ListKind::kBackup, 28, 160}}) {
        SCOPED_TRACE(k.code);
        for (int request = 0; request < 2; ++request) {
            answers_.BeginRequest(k.kind, kSlot);
            // Twice the limit, announced as a list that never ends.
            std::string flood;
            // For 187 per page the flood is 11 pages, or 2057 records. The total 0xFFFFFFF0 is
            // never reached, so only the limit stops the list.
            for (std::uint32_t sent = k.perPage; sent <= 2 * kTestCap + k.perPage;
                 sent += k.perPage)
                flood += ListPage(k.code, sent, 0xFFFFFFF0u, k.perPage, k.entrySize);
            ASSERT_TRUE(peer_.SendAll(flood));
            Sync();
            // Sync comes after the whole flood, so every page has been handled and the store holds
            // exactly the limit.
            EXPECT_EQ(answers_.Size(k.kind), kTestCap);
        }
        char line[64];
        std::snprintf(line, sizeof line, "List Full 0x%08x slot 1\n", k.code);
        // Two requests give two lines: each BeginRequest allows the overflow to be reported once
        // more.
        EXPECT_EQ(LogCount(line), 2u);
    }
    // Log lines have their own limit.
    answers_.BeginRequest(ListKind::kLog, kSlot);
    for (std::uint32_t i = 0; i < 2 * kTestLogCap; ++i) {
        // Each log line is a single-record packet. Offset 44 holds the position and offset 48 the
        // total, here 1000, far above the cap of 10.
        PktHdr line = MakePacket(LOG_LIST_RES);
        SetU32(line, 44, i);
        SetU32(line, 48, 1000);
        ASSERT_TRUE(peer_.SendAll(Bytes(line)));
    }
    Sync();
    EXPECT_EQ(answers_.Size(ListKind::kLog), kTestLogCap);
    // Twenty lines against a cap of ten still give only one overflow line for the request.
    EXPECT_EQ(LogCount("List Full 0x00004131 slot 1\n"), 1u);
}

TEST_F(CommandReceiverTest, OversizedPagesAreSkippedAndTheConnectionStaysInStep) {
    struct Case {
        std::uint32_t code;
        ListKind kind;
        std::size_t entrySize;
        std::uint32_t n;
    };
    // Each count is one entry more than 4500 bytes hold: 188 × 24 = 4512 and 161 × 28 = 4508,
    // matching the logged sizes. The 400 event entries go far beyond.
    const Case cases[] = {
        {PB_LIST_RES, ListKind::kPlayback, 24, 188},  // 4512 bytes, one entry too many
        {BACK_LIST_RES, ListKind::kBackup, 28, 161},
        {EVENT_LIST_RES, ListKind::kEvent, 24, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        answers_.BeginRequest(c.kind, kSlot);
        // The oversized page claims to complete the list; it must not.
        ASSERT_TRUE(peer_.SendAll(ListPage(c.code, c.n, c.n, c.n, c.entrySize)));
        // This page is parsed correctly only if the oversized page's entries were consumed, and
        // its positions 0 and 1 show that.
        ASSERT_TRUE(peer_.SendAll(ListPage(c.code, 2, 3, 2, c.entrySize)));
        ASSERT_TRUE(WaitFor([&] { return answers_.Size(c.kind) == 2; }));
        const std::vector<ListRecord> records = answers_.Records(c.kind);
        EXPECT_EQ(records[0].position, 0u);
        EXPECT_EQ(records[1].position, 1u);
        EXPECT_TRUE(answers_.IsDone(c.kind));
        EXPECT_EQ(answers_.DoneCount(c.kind), 1u);  // the good page, not the oversized one
    }
    EXPECT_THAT(Log(), HasSubstr("List Size Error 0x00004062 4512 / 4500\n"));
    EXPECT_THAT(Log(), HasSubstr("List Size Error 0x00004072 4508 / 4500\n"));
}

TEST_F(CommandReceiverTest, LargestPagesThatFitAreKept) {
    answers_.BeginRequest(ListKind::kPlayback, kSlot);
    answers_.BeginRequest(ListKind::kBackup, kSlot);
    // Playback is sent first. Packets are handled in order, so waiting for the backup list covers
    // both.
    ASSERT_TRUE(peer_.SendAll(ListPage(PB_LIST_RES, 187, 187, 187, 24)));
    ASSERT_TRUE(peer_.SendAll(ListPage(BACK_LIST_RES, 160, 160, 160, 28)));
    ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(ListKind::kBackup); }));
    EXPECT_EQ(answers_.Size(ListKind::kPlayback), 187u);
    EXPECT_EQ(answers_.Size(ListKind::kBackup), 160u);
}

TEST_F(CommandReceiverTest, UnknownCodeIsLoggedAndTheNextPacketRead) {
    // An unknown code with a header only. The user packet after it must still be parsed from the
    // right place.
    PktHdr unknown = MakePacket(0x9999);
    SetU32(unknown, 12, 0x9999);
    PktHdr user = MakePacket(FIND_USER_RES);
    SetText(user, 12, 20, "admin 127.0.0.1");
    // Offsets 32 and 36 give the two numbers shown in brackets, 0 and 1, before the name.
    SetU32(user, 32, 0);
    SetU32(user, 36, 1);
    ASSERT_TRUE(peer_.SendAll(Bytes(unknown) + Bytes(user)));
    ASSERT_TRUE(WaitFor([&] { return listener.Lines().size() == 1; }));
    EXPECT_EQ(listener.Lines()[0], "1:[0/ 1] admin 127.0.0.1 ");
    EXPECT_THAT(Log(), HasSubstr("rcvPktHdr.idxCmd= 0x00009999\n"));
    EXPECT_THAT(Log(), HasSubstr("[0/ 1] admin 127.0.0.1 \n"));
}

TEST_F(CommandReceiverTest, UserTextWithoutNulStopsAtItsField) {
    PktHdr user = MakePacket(FIND_USER_RES);
    // Twenty 'u's fill the field with no terminator, so the line must end at the field and not run
    // into the numbers after it.
    SetText(user, 12, 20, std::string(20, 'u'));
    SetU32(user, 32, 0xFFFFFFFF);  // positions are shown as they come, signed
    SetU32(user, 36, 7);
    ASSERT_TRUE(peer_.SendAll(Bytes(user)));
    ASSERT_TRUE(WaitFor([&] { return listener.Lines().size() == 1; }));
    EXPECT_EQ(listener.Lines()[0], "1:[-1/ 7] " + std::string(20, 'u') + " ");
}

TEST_F(CommandReceiverTest, KeepAliveAnswerResetsTheCurrentSlotsCounter) {
    view_.m_indexSelect = 3;  // another slot is current; the answer comes from slot 1
    slots_[3]->m_nAliveMiss = 7;
    slots_[kSlot]->m_nAliveMiss = 5;
    ASSERT_TRUE(peer_.SendAll(Bytes(MakeRepeatPacket(LIVE_ACK_LOGOUT_RES))));
    // The counter reset goes to the slot selected in view_, not to the slot whose connection
    // carried the answer.
    ASSERT_TRUE(WaitFor([&] { return slots_[3]->m_nAliveMiss == 0; }));
    EXPECT_EQ(slots_[kSlot]->m_nAliveMiss, 5);
}

TEST_F(CommandReceiverTest, ControlStateIsStoredOnlyWhenMarked) {
    PktHdr ignored = MakePacket(CONTROL_CMD);
    // Offset 12 is the marker. With 0 the packet is skipped; with 1 the words at 16, 20, 24 and 28
    // are stored.
    SetU32(ignored, 12, 0);
    SetU32(ignored, 16, 99);
    PktHdr state = MakePacket(CONTROL_CMD);
    SetU32(state, 12, 1);
    SetU32(state, 16, 0xFFFF);
    SetU32(state, 20, 30);
    SetU32(state, 24, 352);
    SetU32(state, 28, 240);
    ASSERT_TRUE(peer_.SendAll(Bytes(ignored)));
    ASSERT_TRUE(peer_.SendAll(Bytes(state)));
    // Only the marked packet sets word 0 to 0xFFFF. It was sent second, so once this is seen the
    // skipped packet has been handled, and its 99 must not appear.
    ASSERT_TRUE(WaitFor([&] { return slots_[kSlot]->ControlWords()[0] == 0xFFFF; }));
    EXPECT_EQ(slots_[kSlot]->ControlWords(), (std::array<std::uint32_t, 4>{0xFFFF, 30, 352, 240}));
}

TEST_F(CommandReceiverTest, LogListLinesCompleteByTheirPosition) {
    answers_.BeginRequest(ListKind::kLog, kSlot);
    for (std::uint32_t i = 0; i < 3; ++i) {
        PktHdr line = MakePacket(LOG_LIST_RES);
        SetText(line, 12, 14, "20240102030405");
        SetText(line, 26, 17, "POWER ON");
        // Each line is its own record, with its position at offset 44 and the total at 48.
        // Positions 0 and 1 of 3 leave the list open, and position 2 completes it.
        SetU32(line, 44, i);
        SetU32(line, 48, 3);
        ASSERT_TRUE(peer_.SendAll(Bytes(line)));
        if (i == 1) {
            ASSERT_TRUE(WaitFor([&] { return answers_.Size(ListKind::kLog) == 2; }));
            EXPECT_FALSE(answers_.IsDone(ListKind::kLog));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return answers_.IsDone(ListKind::kLog); }));
    const std::vector<ListRecord> records = answers_.Records(ListKind::kLog);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].position, 2u);
    EXPECT_EQ(records[2].total, 3u);
    // The record's raw bytes begin with the text written at offset 12.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[2].raw.data()), 14),
              "20240102030405");
}

TEST_F(CommandReceiverTest, SetupAnswersAreStoredForTheirSlotWithTheirFlags) {
    struct Case {
        std::uint32_t code;
        SetupKind kind;
        std::size_t size;
    };
    // The quick setup answer raises its flag like every other kind.
    const Case cases[] = {
        {QUICK_INFO_RES, SetupKind::kQuickInfo, 841},
        {CMD_CAMERA_INFO_GET_RES, SetupKind::kCamera, 22},
        {CMD_DISPLAY_INFO_GET_RES, SetupKind::kDisplay, 331},
        {CMD_RECORD_INFO_GET_RES, SetupKind::kRecord, 99},
        {CMD_EVENT_INFO_GET_RES, SetupKind::kEvent, 26},
        {CMD_NETWORK_INFO_GET_RES, SetupKind::kNetwork, 131},
        {QONE_INFO_RES, SetupKind::kQOne, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Each block is filled with (i*3+1) & 0x7F, so a logged byte can be traced to its index:
        // 46 is byte 15 and 4 is byte 1.
        std::string block(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i)
            block[i] = static_cast<char>((i * 3 + 1) & 0x7F);
        block[0] = 2;  // the camera record's channel
        ASSERT_TRUE(peer_.SendAll(Bytes(MakePacket(c.code)) + block));
        ASSERT_TRUE(WaitFor([&] { return answers_.IsSetupDone(kSlot, c.kind); }));
        // The stored copy must equal the sent block byte for byte, and it is kept under the slot
        // that sent it.
        const std::vector<std::uint8_t> stored = answers_.Setup(kSlot, c.kind);
        EXPECT_EQ(std::string(stored.begin(), stored.end()), block);
        // Another DVR's page sees nothing of it.
        for (int other : {0, 2, 3, 4}) {
            EXPECT_FALSE(answers_.IsSetupDone(other, c.kind));
            EXPECT_TRUE(answers_.Setup(other, c.kind).empty());
        }
    }
    EXPECT_EQ(answers_.CameraRecord(kSlot, 2).size(), 22u);
    EXPECT_TRUE(answers_.CameraRecord(0, 2).empty());
    const std::string log = Log();
    EXPECT_THAT(log, HasSubstr("Size 22 \n"));
    EXPECT_THAT(log, HasSubstr("PTZProtocol\t46\n"));  // byte 15 of the record: 15*3+1
    EXPECT_THAT(log, HasSubstr("sizeof(KDisplay) = 332\n"));
    EXPECT_THAT(log, HasSubstr("KEvent Size = 26 \n"));
    // The sensor value 4 is byte 1 of the event block under the fill rule.
    EXPECT_THAT(log, HasSubstr("EVENT SENSOR [0] 4\n"));
    EXPECT_THAT(log, HasSubstr(" T_Knetwork Size\t\t131  \n"));
    EXPECT_THAT(log, HasSubstr(" nIp      4.7.10.13  \n"));
}

TEST_F(CommandReceiverTest, CameraRecordsOfChannelsTheDvrDoesNotHaveAreDropped) {
    // With four channels only 0 to 3 are accepted; 4, 15, 16 and 255 lie outside that range.
    slots_[kSlot]->m_nMaxChannel = 4;
    for (int channel : {4, 15, 16, 255, 3}) {
        std::string record(22, 'c');
        record[0] = static_cast<char>(channel);
        // Channel 3 is sent last, so once its record is kept the four before it have been read.
        ASSERT_TRUE(peer_.SendAll(Bytes(MakePacket(CMD_CAMERA_INFO_GET_RES)) + record));
    }
    // Only channel 3's record is kept; the others were read (the stream stayed in step).
    ASSERT_TRUE(WaitFor([&] { return answers_.IsSetupDone(kSlot, SetupKind::kCamera); }));
    EXPECT_EQ(answers_.SetupCount(kSlot, SetupKind::kCamera), 1u);
    EXPECT_EQ(answers_.CameraRecord(kSlot, 3).size(), 22u);
    for (int channel : {4, 15})
        EXPECT_TRUE(answers_.CameraRecord(kSlot, channel).empty());
    // The drop is logged with the record's size, its channel and the DVR's channel count.
    EXPECT_THAT(Log(), HasSubstr("Camera record dropped: 22 bytes, channel 255 of 4\n"));
}

TEST_F(CommandReceiverTest, RecordAnswerWhoseBlockNeverArrivesIsDroppedAndLogged) {
    // Only 50 bytes follow the header, fewer than the 99 the record block takes in the setup test.
    // The test expects an error line and nothing stored.
    ASSERT_TRUE(peer_.SendAll(Bytes(MakePacket(CMD_RECORD_INFO_GET_RES)) + std::string(50, 'r')));
    EXPECT_TRUE(LogHas("Error Recv CMD_RECORD_INFO_GET_RES Data\n"));
    EXPECT_FALSE(answers_.IsSetupDone(kSlot, SetupKind::kRecord));
    EXPECT_TRUE(answers_.Setup(kSlot, SetupKind::kRecord).empty());
}

TEST_F(CommandReceiverTest, NoticesReachTheListenerWithKindAndNumber) {
    PktHdr notice = MakePacket(NOTICE_MSG);
    // Kind 3 and number 42 sit at offsets 12 and 16. The second notice leaves its number unset, so
    // it arrives as 0.
    SetU32(notice, 12, 3);
    SetU32(notice, 16, 42);
    SetText(notice, 20, 56, "Cann't Find Event Play File");
    PktHdr full = MakePacket(NOTICE_MSG);
    SetU32(full, 12, 1);
    SetText(full, 20, 56, std::string(56, 'n'));  // fills the packet, no NUL
    ASSERT_TRUE(peer_.SendAll(Bytes(notice) + Bytes(full)));
    ASSERT_TRUE(WaitFor([&] { return listener.Notices().size() == 2; }));
    EXPECT_EQ(listener.Notices()[0], "1:Cann't Find Event Play File:3:42");
    EXPECT_EQ(listener.Notices()[1], "1:" + std::string(56, 'n') + ":1:0");
}

TEST_F(CommandReceiverTest, AfterTheLogoutTakesTheConnectionNothingMoreIsRead) {
    DvrSlot& s = *slots_[kSlot];
    // The logout's hand-over: abort, take the read lock, go offline under it.
    s.sockets.m_bNetAbort = 1;
    // Taking m_cmdReadGate within 2 s shows the thread gives up reading once aborted. glBConnect
    // is cleared while the gate is held.
    ASSERT_TRUE(s.m_cmdReadGate.AcquireFor(std::chrono::seconds(2)));
    s.glBConnect = 0;
    s.sockets.m_bNetAbort = 0;
    s.m_cmdReadGate.Release();

    PktHdr user = MakePacket(FIND_USER_RES);
    SetText(user, 12, 20, "late");
    ASSERT_TRUE(peer_.SendAll(Bytes(user)));
    // 100 ms gives the thread time to pick up the packet if it were still reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(listener.Lines().empty());
    // The packet is still there for whoever owns the connection now.
    std::array<std::uint8_t, kPktHdrSize> got{};
    // The test reads the header itself. Getting FIND_USER_RES intact shows the receiver left these
    // bytes unread.
    ASSERT_EQ(NetRecvData_CMD(s.sockets, got.data(), got.size()), 1);
    EXPECT_EQ(PacketFromBytes(got.data()).idxCmd(), FIND_USER_RES);
}

TEST_F(CommandReceiverTest, EndFlagEndsTheThreadWhileOffline) {
    // Offline, only the end flag is raised and the abort flag is left alone.
    slots_[kSlot]->glBConnect = 0;
    const auto start = Clock::now();
    slots_[kSlot]->m_bEndCmdThread = 1;
    thread_.join();
    // The thread clears the end flag as it exits, and the 2 s bound limits how long the exit may
    // take.
    EXPECT_EQ(slots_[kSlot]->m_bEndCmdThread, 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

TEST(FormatNoticeLineTest, DateTimeThenText) {
    // Month, day and time fields are padded to two digits, with ':' between the date and the time.
    EXPECT_EQ(FormatNoticeLine(2024, 3, 9, 7, 5, 1, "User 1 Login!"),
              "2024-03-09:07:05:01 User 1 Login!");
}

}  // namespace
}  // namespace quenmar
