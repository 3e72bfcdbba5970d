// Reading and writing a DVR's settings blocks: the read's clearing, sending, polling and
// results with their log lines; only the slot that asked can answer it; the write's header and
// block, and what a failed write does to the slot.

#include "setup/setup_exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace quenmar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Records what is sent; an answer can be stored when the request goes out or on a given poll.
class FakeLink final : public SetupLink {
  public:
    // Records the slot and command code, then runs onRequest before returning. A test can
    // therefore store the answer while the request is going out.
    bool SendRequest(int slot, const PktHdr& packet) override {
        requests.push_back({slot, packet.idxCmd()});
        if (onRequest) onRequest();
        return requestOk;
    }
    BlockSendResult SendWithBlock(int slot, const PktHdr& packet,
                                  std::span<const std::uint8_t> block) override {
        // The block's contents are not kept, only its size. The preset writeResult decides the
        // outcome.
        writes.push_back({slot, packet.idxCmd()});
        lastBlockSize = block.size();
        return writeResult;
    }
    void Abandon(int slot) override { abandoned.push_back(slot); }

    struct Sent {
        int slot;
        std::uint32_t code;
        bool operator==(const Sent&) const = default;
    };
    bool requestOk = true;
    BlockSendResult writeResult = BlockSendResult::kSent;
    std::function<void()> onRequest;
    std::vector<Sent> requests, writes;
    std::vector<int> abandoned;
    std::size_t lastBlockSize = 0;
};

class SetupExchangeTest : public ::testing::Test {
  protected:
    // Each test logs into a file in its own temporary directory, so Log() sees only that test's
    // lines. TearDown passes an empty name before the directory is removed.
    void SetUp() override { SetLogFile((dir_ / "log.txt").string()); }
    void TearDown() override { SetLogFile(""); }
    std::string Log() { return test::ReadFileBytes(dir_ / "log.txt"); }

    // Runs a read whose sleep counts the polls and runs `onPoll(n)` before poll n.
    SetupGetResult Get(int slot, SetupKind kind, std::function<void(int)> onPoll = {}) {
        // Clearing sleeps_ makes each Get count only its own waits.
        sleeps_.clear();
        // The sleep given to RunSetupGet records each wait and runs onPoll, so answers arrive at a
        // chosen poll without real delay.
        return RunSetupGet(link_, answers_, slot, kind, waits_, [&](int ms) {
            sleeps_.push_back(ms);
            if (onPoll) onPoll(static_cast<int>(sleeps_.size()));
        });
    }

    test::TempDir dir_;
    FakeLink link_;
    AnswerStore answers_;
    // A read makes at most 50 polls, waiting 10 ms between them, or 5 ms for the quick information
    // page.
    SetupWaits waits_{.polls = 50, .pollMs = 10, .quickInfoPollMs = 5};
    std::vector<int> sleeps_;
};

TEST_F(SetupExchangeTest, AReadIsAnsweredOnlyByTheSlotThatAsked) {
    const std::vector<std::uint8_t> mine(331, 7), other(331, 9);
    // A late answer of slot 0 and another DVR's answer come while slot 2 waits: neither counts.
    const SetupGetResult r = Get(2, SetupKind::kDisplay, [&](int poll) {
        if (poll == 3) answers_.StoreSetup(0, SetupKind::kDisplay, other);
        // The answer stored at poll 3 is for slot 0 and leaves slot 2 waiting. Slot 2's own answer
        // at poll 10 ends the read after ten sleeps.
        if (poll == 10) answers_.StoreSetup(2, SetupKind::kDisplay, mine);
    });
    EXPECT_EQ(r, SetupGetResult::kOk);
    EXPECT_EQ(sleeps_.size(), 10u);
    EXPECT_EQ(answers_.Setup(2, SetupKind::kDisplay), mine);
    // The answer stays stored for slot 2, but its done flag is cleared, so a later read waits for
    // a fresh answer.
    EXPECT_FALSE(answers_.IsSetupDone(2, SetupKind::kDisplay));  // lowered again
    EXPECT_EQ(link_.requests, (std::vector<FakeLink::Sent>{{2, CMD_DISPLAY_INFO_GET_REQ}}));
    EXPECT_THAT(Log(), HasSubstr("RemoteDisplayinfoGetReq  1...\n"));
    EXPECT_THAT(Log(), HasSubstr("RemoteDisplayinfoGetReq  3...\n"));
}

TEST_F(SetupExchangeTest, ABlockFromBeforeTheRequestIsEmptiedAndNeverSatisfiesIt) {
    // This 99-byte answer is already stored when the read starts. The read clears it, so nothing
    // satisfies the read and it times out with the store left empty.
    answers_.StoreSetup(1, SetupKind::kRecord, std::vector<std::uint8_t>(99, 1));
    EXPECT_EQ(Get(1, SetupKind::kRecord), SetupGetResult::kTimedOut);
    // 50 polls have 49 waits between them.
    EXPECT_EQ(sleeps_.size(), 49u);  // 50 polls, a sleep between each two
    EXPECT_TRUE(answers_.Setup(1, SetupKind::kRecord).empty());
    EXPECT_THAT(Log(), HasSubstr("RemoteRecordinfoGetReq  2...\n"));
    EXPECT_THAT(Log(), Not(HasSubstr("RemoteRecordinfoGetReq  3...")));
    EXPECT_EQ(SetupGetMessage(SetupGetResult::kTimedOut),
              std::optional<std::string>("Request Time Out! click reload button"));
}

TEST_F(SetupExchangeTest, EachKindSendsItsRequestAndLogsItsFailure) {
    struct Case {
        SetupKind kind;
        std::uint32_t code;
        const char* failure;
        int pollMs;
    };
    const Case cases[] = {
        {SetupKind::kQuickInfo, QUICK_INFO, "Error Send QUICK_INFO", 5},
        {SetupKind::kCamera, CMD_CAMERA_INFO_GET_REQ, "Error Send CAMERA_INFO", 10},
        {SetupKind::kDisplay, CMD_DISPLAY_INFO_GET_REQ, "Error Send Display_RES", 10},
        {SetupKind::kRecord, CMD_RECORD_INFO_GET_REQ, "Error Send CMD_RECORD_INFO_GET_REQ", 10},
        {SetupKind::kEvent, CMD_EVENT_INFO_GET_REQ, "Error Send Eventinfo", 10},
        {SetupKind::kNetwork, CMD_NETWORK_INFO_GET_REQ, "Error Send NETWORK_INFO", 10},
        {SetupKind::kQOne, QONE_INFO, "Error Send QONE_INFO", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        link_.requests.clear();
        link_.requestOk = true;
        // The answer comes with the request: the quick setup's too.
        link_.onRequest = [&] { answers_.StoreSetup(3, c.kind, std::vector<std::uint8_t>(6)); };
        EXPECT_EQ(Get(3, c.kind), SetupGetResult::kOk);
        EXPECT_TRUE(sleeps_.empty());
        EXPECT_EQ(link_.requests, (std::vector<FakeLink::Sent>{{3, c.code}}));

        link_.onRequest = nullptr;
        link_.requestOk = false;
        EXPECT_EQ(Get(3, c.kind), SetupGetResult::kSendFailed);
        EXPECT_THAT(Log(), HasSubstr(std::string(c.failure) + "\n"));
        // Quick information polls every 5 ms, taken from quickInfoPollMs. Every other kind polls
        // every 10 ms.
        EXPECT_EQ(SetupGet(link_, answers_, 3, c.kind, waits_).PollIntervalMs(), c.pollMs);
    }
    EXPECT_EQ(SetupGetMessage(SetupGetResult::kSendFailed),
              std::optional<std::string>("Send Message Error!"));
}

TEST_F(SetupExchangeTest, AWriteThatMayHaveLeftInPartAbandonsTheSlot) {
    const std::vector<std::uint8_t> block(kSetupBlockSize, 0);
    struct Case {
        SetupKind kind;
        BlockSendResult sent;
        SetupSetResult result;
        const char* log;  // nullptr: none
    };
    // If nothing left the link, the result is kNotSent and the slot is kept. A failure on the
    // packet or on the block means part of the write may have gone out, so the slot is abandoned.
    const Case cases[] = {
        {SetupKind::kCamera, BlockSendResult::kSent, SetupSetResult::kSent, nullptr},
        {SetupKind::kDisplay, BlockSendResult::kNothingSent, SetupSetResult::kNotSent,
         "Error Send CMD_DISPLAY_INFO_SET_REQ"},
        {SetupKind::kRecord, BlockSendResult::kPacketFailed, SetupSetResult::kAbandoned,
         "Error Send CMD_RECORD_INFO_SET_REQ"},
        {SetupKind::kEvent, BlockSendResult::kBlockFailed, SetupSetResult::kAbandoned,
         "Error Recv CMD_EVENT_INFO_SET_REQ_DATA"},
        {SetupKind::kNetwork, BlockSendResult::kBlockFailed, SetupSetResult::kAbandoned,
         "Error Recv CMD_NETWORK_INFO_SET_REQ_DATA"},
        {SetupKind::kQOne, BlockSendResult::kPacketFailed, SetupSetResult::kAbandoned,
         "Error Send QONE_INFO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        link_.writes.clear();
        link_.abandoned.clear();
        link_.writeResult = c.sent;
        EXPECT_EQ(RunSetupSet(link_, 4, c.kind, block), c.result);
        // Each write goes out once, with the kind's set code and the full kSetupBlockSize block.
        EXPECT_EQ(link_.writes, (std::vector<FakeLink::Sent>{{4, SetupSetCode(c.kind)}}));
        EXPECT_EQ(link_.lastBlockSize, kSetupBlockSize);
        EXPECT_EQ(link_.abandoned, c.result == SetupSetResult::kAbandoned ? std::vector<int>{4}
                                                                          : std::vector<int>{});
        if (c.log != nullptr) {
            EXPECT_THAT(Log(), HasSubstr(std::string(c.log) + "\n"));
        }
    }
    // The information page is only read.
    link_.writes.clear();
    // Quick information has no write: the result is kNotSent and nothing is sent.
    EXPECT_EQ(RunSetupSet(link_, 4, SetupKind::kQuickInfo, block), SetupSetResult::kNotSent);
    EXPECT_TRUE(link_.writes.empty());
}

}  // namespace
}  // namespace quenmar
