/*
 * Runs queued jobs one after another on one thread and wraps setup reads and writes as such jobs.
 * Post and Stop change the queue and the stop flag under the mutex, then notify the condition
 * variable. Run waits on it between jobs, and Sleep waits on it inside a job. A read job copies
 * what the store holds before its callback runs.
 */
#include "setup/setup_worker.h"

#include <chrono>
#include <utility>

namespace quenmar {

// thread_ is the last member declared, so the mutex, condition variable, queue and flag already
// exist when Run starts using them.
SetupWorker::SetupWorker() : thread_([this] { Run(); }) {}

SetupWorker::~SetupWorker() {
    Stop();
    // Stop comes first so Run's wait can return; join then waits for any job still running to end.
    if (thread_.joinable()) thread_.join();
}

bool SetupWorker::Post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return false;
        jobs_.push_back(std::move(job));
    }
    // Notified after the lock is released, so the woken worker does not block on the mutex at
    // once.
    wake_.notify_all();
    return true;
}

void SetupWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
}

void SetupWorker::Sleep(int ms) {
    std::unique_lock lock(mutex_);
    // Returns after ms or as soon as stop_ is set; the predicate keeps a spurious wakeup from
    // ending the sleep early.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

void SetupWorker::Run() {
    const SleepMs sleep = [this](int ms) { Sleep(ms); };
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        // Checked before the queue, so once stopping the loop exits even if jobs remain.
        if (stop_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // The lock is released while the job runs, so Post, Stop and the job's own Sleep can take
        // the mutex.
        lock.unlock();
        job(sleep);
        lock.lock();
    }
}

bool PostSetupRead(SetupWorker& worker, SetupLink& link, AnswerStore& answers, int slot,
                   SetupKind kind, SetupWaits waits, std::function<void(SetupReadOutcome)> done) {
    return worker.Post([&link, &answers, slot, kind, waits,
                        done = std::move(done)](const SetupWorker::SleepMs& sleepMs) {
        SetupReadOutcome outcome;
        outcome.kind = kind;
        outcome.result = RunSetupGet(link, answers, slot, kind, waits, sleepMs);
        // Only an answered read copies the block and records; on any other result they stay empty.
        if (outcome.result == SetupGetResult::kOk) {
            outcome.block = answers.Setup(slot, kind);
            if (kind == SetupKind::kCamera) {
                for (int c = 0; c < kSetupCameraChannels; ++c)
                    outcome.cameraRecords[static_cast<std::size_t>(c)] =
                        answers.CameraRecord(slot, c);
            }
        }
        done(std::move(outcome));
    });
}

bool PostSetupWrite(SetupWorker& worker, SetupLink& link, int slot, SetupKind kind,
                    std::vector<std::uint8_t> block, std::function<void(SetupSetResult)> done) {
    return worker.Post([&link, slot, kind, block = std::move(block),
                        done = std::move(done)](const SetupWorker::SleepMs&) {
        done(RunSetupSet(link, slot, kind, block));
    });
}

}  // namespace quenmar
