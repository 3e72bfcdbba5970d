#pragma once

// What the recorders report during a record run, kept for dvrctl's main thread: the AVI
// recorder's starts, finished files and failures, and the raw recorder's failures.
//
// Threads: the On... methods run on whichever thread caused them (the stream receive thread
// for a frame, the main thread for a stop) and only append under the lock; Take belongs to
// the main thread, which prints.

#include <mutex>
#include <string>
#include <vector>

#include "record/avi_recorder.h"
#include "record/raw_recorder.h"

namespace dvrctl {

struct RecordEvent {
    enum class Kind {
        kAviStarted,         // `channel`'s file was started on its key frame
        kAviFinished,        // `report`
        kAviFailed,          // `channel` stopped on its own; `text` the message
        kRawFailed,          // the whole raw recording stopped; `text` the message
        kRawChannelStopped,  // `channel` of the raw recording stopped; `text` why
    };
    Kind kind = Kind::kAviStarted;
    int channel = -1;
    quenmar::AviFileReport report;
    std::string text;
};

class RecordEvents final : public quenmar::AviRecorderObserver,
                           public quenmar::RawRecorderObserver {
  public:
    void OnAviStarted(int slot, int channel, const std::string& path) override;
    void OnAviFinished(const quenmar::AviFileReport& report) override;
    void OnAviFailed(int slot, int channel, const std::string& message) override;
    void OnRawRecordingFailed(const std::string& message) override;
    void OnRawChannelStopped(int channel, const std::string& why) override;

    // The events since the last call, in the order they came.
    std::vector<RecordEvent> Take();

  private:
    void Add(RecordEvent event);

    std::mutex m_mutex;
    std::vector<RecordEvent> m_events;  // guarded by m_mutex
};

}  // namespace dvrctl
