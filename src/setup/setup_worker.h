#pragma once

// Runs the remote setup pages' exchanges off the window thread: one thread takes jobs from a
// queue and runs them one at a time, in the order they were posted, so a page's read and a
// write never overlap on the DVR's command connection.
//
// A job is given a sleep function to wait with. Stop drops the jobs not yet started and makes
// every sleep return at once, so a read that is still polling for its answer ends within a few
// polls. A job that is sending keeps going until its send ends (the transport's own limit).
//
// Results go back through the callbacks the caller gives: they run on the worker thread, so a
// window turns them into a queued call to itself.
//
// Threads: Post and Stop from any thread; the jobs and their callbacks on the worker thread.
// The destructor stops and joins the thread.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/answer_store.h"
#include "setup/setup_exchange.h"

namespace quenmar {

class SetupWorker {
  public:
    using SleepMs = std::function<void(int ms)>;
    using Job = std::function<void(const SleepMs& sleepMs)>;

    SetupWorker();
    ~SetupWorker();
    SetupWorker(const SetupWorker&) = delete;
    SetupWorker& operator=(const SetupWorker&) = delete;

    // Queues a job; false (the job dropped) once the worker is stopping.
    bool Post(Job job);
    // Drops the queued jobs and cuts the running job's waits short. Does not wait.
    void Stop();

  private:
    void Run();
    void Sleep(int ms);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;  // guarded by mutex_
    bool stop_ = false;     // guarded by mutex_
    std::thread thread_;
};

// What a read brought: its result and, when it was answered, copies of the slot's stored
// block of the kind as it stood then (for the camera, also every channel's record that had
// come by then; the later ones are in the store).
struct SetupReadOutcome {
    SetupKind kind = SetupKind::kQuickInfo;
    SetupGetResult result = SetupGetResult::kTimedOut;
    std::vector<std::uint8_t> block;
    std::array<std::vector<std::uint8_t>, kSetupCameraChannels> cameraRecords;
};

// Queues a read of `kind` for `slot`; `done` gets its outcome on the worker thread. The link
// and the store must outlive the worker.
bool PostSetupRead(SetupWorker& worker, SetupLink& link, AnswerStore& answers, int slot,
                   SetupKind kind, SetupWaits waits, std::function<void(SetupReadOutcome)> done);

// Queues a write of a prepared 4500-byte block; `done` gets its result on the worker thread.
bool PostSetupWrite(SetupWorker& worker, SetupLink& link, int slot, SetupKind kind,
                    std::vector<std::uint8_t> block, std::function<void(SetupSetResult)> done);

}  // namespace quenmar
