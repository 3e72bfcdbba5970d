// AviConvertThread: the worker that converts downloaded backup files one after another.

#include <chrono>
#include <utility>

#include "base/log.h"
#include "playback/backup_convert.h"

namespace quenmar {

// m_thread is initialised last, so by the time Run starts, m_done and the other members it reads
// are already constructed.
AviConvertThread::AviConvertThread(Done done)
    : m_done(std::move(done)), m_thread([this] { Run(); }) {}

AviConvertThread::~AviConvertThread() {
    Stop();
}

void AviConvertThread::Enqueue(AviConvertJob job) {
    {
        std::lock_guard lock(m_mutex);
        // After Stop has set m_quit, the worker has returned or is about to, so a queued job would
        // never run; the job is dropped, and the log line is written after the lock is released.
        if (!m_quit) {
            m_queue.push_back(std::move(job));
            m_wake.notify_one();
            return;
        }
    }
    WriteLog("AVI CONVERT dropped %s: the converter has stopped", job.videoPath.c_str());
}

bool AviConvertThread::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_running || !m_queue.empty();
}

bool AviConvertThread::WaitIdle(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // With a predicate, wait_for returns the predicate's final value, so being idle at the
    // deadline still counts as true; Stop's notify can wake a waiter early, but it waits again
    // while a job runs.
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_running && m_queue.empty(); });
}

void AviConvertThread::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_queue.clear();
        // The flag is never reset: the running ConvertBackupToAvi sees it at its next record, and
        // the worker leaves its loop afterwards.
        m_stopJob.store(true);
    }
    m_wake.notify_all();
    m_idle.notify_all();
    // Concurrent Stop calls take turns here; a later one finds the thread no longer joinable and
    // returns.
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable()) m_thread.join();
}

int AviConvertThread::Count() const {
    return m_count.load();
}

void AviConvertThread::Run() {
    for (;;) {
        AviConvertJob job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            if (m_quit) return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_running = true;
        }
        // The count goes up before the job runs, so the first job logs 1 and Count includes the
        // running one.
        const int count = m_count.fetch_add(1) + 1;
        WriteLog(" === AVI THREAD START  === AviThreadCount = %d ", count);
        const AviConvertResult result = ConvertBackupToAvi(job, m_stopJob);
        WriteLog(" === AVI THREAD END  === AviThreadCount = %d ", count);
        // Done runs outside m_mutex while m_running is still true, so Busy and WaitIdle count Done
        // as part of the job.
        if (m_done) m_done(job, result);
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_idle.notify_all();
    }
}

}  // namespace quenmar
