#pragma once

// Converts a downloaded backup video file (see backup_records.h) into one AVI file per camera
// channel, and the worker thread that does so after each download.
//
// For each channel c: only the records of channel c count; those before the channel's first
// intra picture (a payload starting 00 00 01 B6 with coding type I) are skipped. That picture
// starts the channel's own AviWriter with the picture size of its header and the 30-byte MPEG-4
// stream header (FillMpeg4Header) in front of it; every later record of the channel is written
// as it is. The file is read once and all channels are fed in the same pass. At the end a
// channel that wrote n frames is finished with n' = n + 60 - n % 60 and n' / 60 frames per
// second (a backup file holds one minute), in channel order; an existing file at the
// destination (the same recording downloaded again) is replaced.
//
// The first record that is invalid or cut short ends the reading: what was converted before it
// is finished all the same. A stop request ends the conversion at the next record and deletes
// its temporary files; no AVI file appears.
//
// Log lines: " === AVI THREAD START  === AviThreadCount = %d ",
// " === AVI THREAD END  === AviThreadCount = %d ", "File Open error",
// "AVI COUNT [%d] %04d fps %02d", "Bad record length %u at %llu", "File read error at %llu: %s",
// "AVI CONVERT [%d] no AVI: a %u x %u picture cannot be started",
// "AVI CONVERT [%d] file full at %u frames, the later frames left out",
// "AVI CONVERT [%d] write failed, %u frames kept", "AVI CONVERT stopped: %s",
// "AVI CONVERT dropped %s: the converter has stopped"; and those of AviWriter.
//
// Threads: ConvertBackupToAvi runs on its caller's thread and uses writers of its own, never
// the live recorder's. AviConvertThread owns one worker thread, which runs the jobs one after
// another and calls Done; its methods may be called from any thread except the worker itself
// (Stop and the destructor join it, so never from Done).

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/backup_records.h"

namespace quenmar {

struct AviConvertJob {
    std::string videoPath;                              // the downloaded video file
    std::array<std::string, kBackupChannels> aviPaths;  // destination of channel 0..15
};

struct ChannelAvi {
    int channel = 0;
    int frames = 0;        // n: frames written
    int roundedCount = 0;  // n' = n + 60 - n % 60
    int fps = 0;           // n' / 60 (the writer keeps the file's rate within 1..60)
    std::string path;      // where End put it; empty when the file could not be finished
};

struct AviConvertResult {
    bool opened = false;           // the video file could be opened ("File Open error" otherwise)
    std::string openError;         // the system's reason when it could not
    bool stopped = false;          // a stop request ended it early (its temporary files deleted)
    std::string badRecord;         // "" or the text logged for the first invalid/short record
    std::vector<ChannelAvi> avis;  // one per channel that had frames, channel order
    // The texts logged for channels that got no file or lost frames.
    std::vector<std::string> channelErrors;

    // The whole file was read and converted.
    bool ReadToEnd() const { return opened && !stopped && badRecord.empty(); }
};

// Converts synchronously; `stop` is polled between records.
AviConvertResult ConvertBackupToAvi(const AviConvertJob& job, const std::atomic<bool>& stop);

// The conversion worker: one thread, jobs run in the order queued, none skipped.
class AviConvertThread {
  public:
    // Called on the worker thread after each job that ran, also a stopped one (jobs dropped
    // from the queue by Stop are not reported).
    using Done = std::function<void(const AviConvertJob&, const AviConvertResult&)>;

    explicit AviConvertThread(Done done = {});
    ~AviConvertThread();  // Stop()
    AviConvertThread(const AviConvertThread&) = delete;
    AviConvertThread& operator=(const AviConvertThread&) = delete;

    // Queues a job; after Stop the job is dropped with a log line.
    void Enqueue(AviConvertJob job);
    // A job is queued or running (Done included).
    bool Busy() const;
    // Waits until no job is queued or running; false when `timeoutMs` passed first.
    bool WaitIdle(int timeoutMs);
    // Stops the running job (its temporary files deleted), drops the queue and joins the
    // worker. Idempotent.
    void Stop();
    // Conversions started so far (AviThreadCount).
    int Count() const;

  private:
    void Run();

    const Done m_done;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a job or the end for the worker
    std::condition_variable m_idle;  // the queue ran empty and no job runs
    // Guarded by m_mutex:
    std::deque<AviConvertJob> m_queue;
    bool m_running = false;
    bool m_quit = false;

    std::atomic<bool> m_stopJob{false};  // polled by the running conversion
    std::atomic<int> m_count{0};
    std::mutex m_joinMutex;  // one Stop joins, the others wait for it
    std::thread m_thread;    // last: started once the members above exist
};

}  // namespace quenmar
