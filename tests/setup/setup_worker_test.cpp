// The setup pages' worker: jobs run one at a time, in order, off the posting thread; a stop
// drops what has not started and cuts a running wait short; reads and writes hand back their
// outcome with the stored block as it stood when the answer came.

#include "setup/setup_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quenmar {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Answers a request by storing `answer` for the slot, or stays silent; writes end as told.
class StoringLink final : public SetupLink {
  public:
    // Keeps a reference to the store, so the store must outlive the link; each test declares it
    // first.
    explicit StoringLink(AnswerStore& answers) : answers_(answers) {}
    // When an answer is set, stores it for the slot as a camera answer if the packet's command is
    // the camera get code, and as a display answer otherwise. It always reports the request as
    // sent, so an empty answer leaves the reader polling until it times out.
    bool SendRequest(int slot, const PktHdr& packet) override {
        if (!answer.empty()) {
            const SetupKind kind = packet.idxCmd() == SetupGetCode(SetupKind::kCamera)
                                       ? SetupKind::kCamera
                                       : SetupKind::kDisplay;
            answers_.StoreSetup(slot, kind, answer);
        }
        return true;
    }
    // Records the size of each block it is given and returns whatever writeResult the test set.
    BlockSendResult SendWithBlock(int, const PktHdr&,
                                  std::span<const std::uint8_t> block) override {
        blockSizes.push_back(block.size());
        return writeResult;
    }
    void Abandon(int slot) override { abandoned.push_back(slot); }

    std::vector<std::uint8_t> answer;
    BlockSendResult writeResult = BlockSendResult::kSent;
    std::vector<std::size_t> blockSizes;
    std::vector<int> abandoned;

  private:
    AnswerStore& answers_;
};

// Each job sleeps 1 ms through the worker's sleep, then records its index and thread under the
// mutex. Job 4 fulfils the promise, so the test knows all five jobs have run before the worker
// goes out of scope.
TEST(SetupWorkerTest, JobsRunInOrderOneAtATimeOffThePostingThread) {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::promise<void> last;
    {
        SetupWorker worker;
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(worker.Post([&, i](const SetupWorker::SleepMs& sleepMs) {
                sleepMs(1);
                std::lock_guard lock(m);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
                if (i == 4) last.set_value();
            }));
        }
        // Without this wait, the worker could be destroyed before the queued jobs had run.
        last.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (const std::thread::id& id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

// The first job blocks in a 60-second sleep while the second waits in the queue. Stop must cut
// that sleep short and drop the queued job, and any Post after Stop must return false. waited is
// only read after the worker has been joined at the end of the scope.
TEST(SetupWorkerTest, AStopCutsTheRunningWaitShortAndDropsWhatHasNotStarted) {
    constexpr int kLongWaitMs = 60000;
    std::promise<void> started;
    bool laterRan = false;
    steady_clock::duration waited{};
    {
        SetupWorker worker;
        worker.Post([&](const SetupWorker::SleepMs& sleepMs) {
            started.set_value();
            const auto from = steady_clock::now();
            sleepMs(kLongWaitMs);
            waited = steady_clock::now() - from;
        });
        worker.Post([&](const SetupWorker::SleepMs&) { laterRan = true; });
        // Waiting here makes sure Stop arrives while the first job is sleeping, not before that
        // job has started.
        started.get_future().wait();
        worker.Stop();
        EXPECT_FALSE(worker.Post([&](const SetupWorker::SleepMs&) { laterRan = true; }));
    }  // joined here
    EXPECT_LT(waited, milliseconds(kLongWaitMs));
    EXPECT_FALSE(laterRan);
}

TEST(SetupWorkerTest, AReadHandsBackTheBlockAsItStoodWhenTheAnswerCame) {
    AnswerStore answers;
    StoringLink link(answers);
    // Allows up to 200 polls, 1 ms apart, before the read gives up.
    const SetupWaits waits{.polls = 200, .pollMs = 1, .quickInfoPollMs = 1};
    struct Case {
        std::vector<std::uint8_t> answer;
        SetupGetResult result;
    };
    // A 331-byte answer of 7s comes back as kOk with the same bytes. An empty answer stores
    // nothing, so the read comes back as kTimedOut with an empty block.
    const std::vector<Case> cases = {{std::vector<std::uint8_t>(331, 7), SetupGetResult::kOk},
                                     {{}, SetupGetResult::kTimedOut}};
    for (const Case& c : cases) {
        link.answer = c.answer;
        // Each case gets a new worker, but the store and the link are shared between cases.
        SetupWorker worker;
        std::promise<SetupReadOutcome> got;
        ASSERT_TRUE(PostSetupRead(worker, link, answers, 3, SetupKind::kDisplay, waits,
                                  [&](SetupReadOutcome o) { got.set_value(std::move(o)); }));
        const SetupReadOutcome o = got.get_future().get();
        EXPECT_EQ(o.kind, SetupKind::kDisplay);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.block, c.answer);
    }
}

TEST(SetupWorkerTest, ACameraReadCopiesTheRecordsThatHaveCome) {
    AnswerStore answers;
    StoringLink link(answers);
    // Byte 0 of the record is 5, so the outcome must hold the record in cameraRecords[5] and leave
    // the other entries, such as entry 0, empty.
    std::vector<std::uint8_t> record(kCameraRecordSize, 40);
    record[0] = 5;  // channel 6
    link.answer = record;
    SetupWorker worker;
    std::promise<SetupReadOutcome> got;
    PostSetupRead(worker, link, answers, 1, SetupKind::kCamera, {.polls = 200, .pollMs = 1},
                  [&](SetupReadOutcome o) { got.set_value(std::move(o)); });
    const SetupReadOutcome o = got.get_future().get();
    ASSERT_EQ(o.result, SetupGetResult::kOk);
    EXPECT_EQ(o.cameraRecords[5], record);
    EXPECT_TRUE(o.cameraRecords[0].empty());
}

TEST(SetupWorkerTest, AWriteReportsWhatBecameOfItsBlock) {
    AnswerStore answers;
    StoringLink link(answers);
    // Maps each link result to the result the write must report. Only kBlockFailed leads to
    // kAbandoned.
    const std::vector<std::pair<BlockSendResult, SetupSetResult>> cases = {
        {BlockSendResult::kSent, SetupSetResult::kSent},
        {BlockSendResult::kNothingSent, SetupSetResult::kNotSent},
        {BlockSendResult::kBlockFailed, SetupSetResult::kAbandoned}};
    for (const auto& [sent, expected] : cases) {
        link.writeResult = sent;
        SetupWorker worker;
        std::promise<SetupSetResult> got;
        PostSetupWrite(worker, link, 2, SetupKind::kEvent, std::vector<std::uint8_t>(4500, 1),
                       [&](SetupSetResult r) { got.set_value(r); });
        EXPECT_EQ(got.get_future().get(), expected);
    }
    // Each of the three writes hands the whole 4500-byte block to the link, and only the failed
    // block causes slot 2 to be abandoned.
    EXPECT_EQ(link.blockSizes, (std::vector<std::size_t>{4500, 4500, 4500}));
    EXPECT_EQ(link.abandoned, (std::vector<int>{2}));
}

}  // namespace
}  // namespace quenmar
