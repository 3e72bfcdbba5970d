/*
 * Collects recorder callbacks, from any thread, into a list of RecordEvent values guarded by a
 * mutex, which the main thread drains with Take. Each On method fills only the fields its kind
 * uses, drops the slot, and appends through Add.
 */
#include "record_events.h"

#include <utility>

namespace dvrctl {

void RecordEvents::OnAviStarted(int, int channel, const std::string& path) {
    Add({RecordEvent::Kind::kAviStarted, channel, {}, path});
}

void RecordEvents::OnAviFinished(const quenmar::AviFileReport& report) {
    Add({RecordEvent::Kind::kAviFinished, report.channel, report, {}});
}

void RecordEvents::OnAviFailed(int, int channel, const std::string& message) {
    Add({RecordEvent::Kind::kAviFailed, channel, {}, message});
}

void RecordEvents::OnRawRecordingFailed(const std::string& message) {
    // A raw failure belongs to no channel, so the channel is -1.
    Add({RecordEvent::Kind::kRawFailed, -1, {}, message});
}

void RecordEvents::OnRawChannelStopped(int channel, const std::string& why) {
    Add({RecordEvent::Kind::kRawChannelStopped, channel, {}, why});
}

std::vector<RecordEvent> RecordEvents::Take() {
    std::lock_guard lock(m_mutex);
    // Emptying the list under the same lock hands each event to exactly one Take.
    return std::exchange(m_events, {});
}

void RecordEvents::Add(RecordEvent event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

}  // namespace dvrctl
