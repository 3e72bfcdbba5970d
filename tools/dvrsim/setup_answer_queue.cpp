#include "setup_answer_queue.h"

namespace dvrsim {

SetupAnswerQueue::SetupAnswerQueue() : thread_([this] { Run(); }) {}

SetupAnswerQueue::~SetupAnswerQueue() {
    Stop();
}

void SetupAnswerQueue::Post(Clock::time_point due, std::function<void()> send) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        // A multimap puts an equal key after the ones already there: posting order holds.
        due_.emplace(due, std::move(send));
    }
    wake_.notify_all();
}

void SetupAnswerQueue::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    due_.clear();
}

void SetupAnswerQueue::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (due_.empty()) {
            wake_.wait(lock, [&] { return stopping_ || !due_.empty(); });
            continue;
        }
        const Clock::time_point first = due_.begin()->first;
        if (Clock::now() < first) {
            // Wakes early for a post that is due sooner, or for the end.
            wake_.wait_until(lock, first);
            continue;
        }
        std::function<void()> send = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        lock.unlock();
        send();
        lock.lock();
    }
}

}  // namespace dvrsim
