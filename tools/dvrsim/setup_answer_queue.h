#pragma once

// Sends held-back setup answers when they are due (--fault-setup-delay), on a thread of its
// own, so that a session's command thread goes on reading its viewer's packets (keep-alives
// are answered at once) and its media thread keeps streaming meanwhile. Answers due at the
// same time go out in the order they were posted.
//
// Threads: Post and Stop may be called from any thread; the sends run on the queue's thread,
// one at a time. Stop drops what is not sent yet and joins the thread; the destructor stops.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace dvrsim {

class SetupAnswerQueue {
  public:
    using Clock = std::chrono::steady_clock;

    SetupAnswerQueue();
    ~SetupAnswerQueue();
    SetupAnswerQueue(const SetupAnswerQueue&) = delete;
    SetupAnswerQueue& operator=(const SetupAnswerQueue&) = delete;

    void Post(Clock::time_point due, std::function<void()> send);
    void Stop();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<Clock::time_point, std::function<void()>> due_;  // guarded by mutex_
    bool stopping_ = false;                                        // guarded by mutex_
    std::thread thread_;
};

}  // namespace dvrsim
