/*
 * Records live video into AVI files, one Recording per (slot, channel), each with its own mutex,
 * writer and atomic state. RequestStart only arms a recording. OnVideoFrame, on the receive
 * thread, writes frames, splits full files, and drops a failed channel to idle. It also opens the
 * file on a key frame through StartLocked. Stops finish the open file through FinishLocked on the
 * calling thread. Each path collects what happened in an Events value and tells the observer only
 * after the recording's lock is released.
 */
#include "record/avi_recorder.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/log.h"
#include "media/mpeg4_header.h"

namespace quenmar {

namespace {

// Pictures larger than the stream header's 13-bit fields can describe, or empty ones, are not
// something a file can be started with.
constexpr std::uint32_t kMaxPictureSide = 8191;

// Find relies on this test, so an out-of-range slot or channel makes public methods return false,
// empty, idle or zero instead of indexing the arrays.
bool Valid(int slot, int channel) {
    return slot >= 0 && slot < kViewSlots && channel >= 0 && channel < kRecordChannels;
}

// Keeps everything up to and including the last slash, so "rec/day/cam.avi" gives "rec/day/", and
// a bare "cam.avi" gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

}  // namespace

std::string AviStartFailedMessage(int channel, const std::string& destination) {
    char text[64];
    // The channel is shown counting from 1, so channel 0 reads "CH01".
    std::snprintf(text, sizeof text, "CH%02d: the AVI file cannot be created in ", channel + 1);
    return text + FolderOf(destination);
}

std::string AviWriteFailedMessage(int channel, const std::string& keptPath) {
    char text[96];
    std::snprintf(text, sizeof text, "CH%02d: writing the AVI file failed; recording stopped.",
                  channel + 1);
    std::string message = text;
    // keptPath is empty when the file could not be finished, and then the operator gets only the
    // first line.
    if (!keptPath.empty()) message += "\nWhat was recorded is in " + keptPath;
    return message;
}

// state and framesTotal are atomics so State, Frames and ActiveMask can read them without the
// lock; every other field needs the mutex.
struct AviRecorder::Recording {
    Recording(int s, int c, const AviWriterOptions& options)
        : slot(s), channel(c), writer(options) {}

    const int slot;
    const int channel;
    std::atomic<int> state{kAviIdle};           // written under mutex, read anywhere
    std::atomic<std::uint32_t> framesTotal{0};  // likewise

    std::mutex mutex;
    // Guarded by mutex:
    AviWriter writer;
    std::string destination;  // the first part's name, as asked
    int part = 1;             // the part being written, or waited for
    bool waitingForKey = false;
    int gopMax = 0;
    std::uint32_t frameLimit = 0;  // 0: none
    // Holds the built stream header followed by the key frame, so the span handed to the writer
    // stays valid while Start runs; it is reused by later starts.
    std::vector<std::uint8_t> startBuffer;
};

// What happened under a recording's lock, told to the observer after it is released.
struct AviRecorder::Events {
    std::vector<std::pair<int, std::string>> started;  // channel, path
    std::vector<AviFileReport> finished;
    std::string failure;
};

AviRecorder::AviRecorder(AviRecorderOptions options, AviRecorderObserver* observer)
    : m_options(std::move(options)), m_observer(observer) {
    // All recordings are made here and never replaced, so Find returns a stable non-null pointer
    // for every valid (slot, channel) for the recorder's whole life.
    for (int s = 0; s < kViewSlots; ++s) {
        for (int c = 0; c < kRecordChannels; ++c)
            m_recordings[s][c] = std::make_unique<Recording>(s, c, m_options.writer);
    }
}

AviRecorder::~AviRecorder() {
    StopAll();
}

AviRecorder::Recording* AviRecorder::Find(int slot, int channel) const {
    if (!Valid(slot, channel)) return nullptr;
    return m_recordings[static_cast<std::size_t>(slot)][static_cast<std::size_t>(channel)].get();
}

bool AviRecorder::RequestStart(int slot, int channel, const std::string& destination,
                               std::uint32_t frameLimit) {
    Recording* r = Find(slot, channel);
    // An empty destination is refused before locking, and the state is left untouched.
    if (r == nullptr || destination.empty()) return false;
    std::lock_guard lock(r->mutex);
    if (r->state.load() != kAviIdle) return false;
    r->destination = destination;
    r->frameLimit = frameLimit;
    // The counters are reset here rather than at Stop, so Frames still reads 0 while the channel
    // is idle.
    r->framesTotal.store(0);
    r->part = 1;
    r->waitingForKey = true;
    r->state.store(kAviStartRequested);
    return true;
}

namespace {

int FramesPerSecond(int gopMax) {
    // For example, gopMax 24 gives 25 fps, 0 or a negative value gives 1, and 99 gives 60; callers
    // pass the writer this value times 100, e.g. 2500.
    return std::clamp(gopMax + 1, 1, 60);
}

std::string PartName(const std::string& destination, int part) {
    // Part 1 keeps the destination name as asked; only parts from 2 on go through NumberedName.
    return part <= 1 ? destination : NumberedName(destination, part);
}

}  // namespace

std::optional<AviFileReport> AviRecorder::Stop(int slot, int channel) {
    Recording* r = Find(slot, channel);
    if (r == nullptr) return std::nullopt;
    std::optional<AviFileReport> report;
    {
        std::lock_guard lock(r->mutex);
        if (r->state.load() == kAviIdle) return std::nullopt;
        // With no open writer (a start still pending, or a split waiting for its key frame) there
        // is no report, but the channel still drops to idle.
        if (r->writer.IsOpen()) report = FinishLocked(*r, AviEndReason::kStopped);
        r->waitingForKey = false;
        r->state.store(kAviIdle);
    }
    // The observer is called outside the lock, so it may call back into this recording without
    // deadlocking on the non-recursive mutex.
    if (report && m_observer) m_observer->OnAviFinished(*report);
    return report;
}

std::vector<AviFileReport> AviRecorder::StopSlot(int slot) {
    std::vector<AviFileReport> reports;
    for (int c = 0; c < kRecordChannels; ++c) {
        // Each Stop also notifies the observer, so every report here has already been announced
        // once.
        if (auto report = Stop(slot, c)) reports.push_back(std::move(*report));
    }
    return reports;
}

std::vector<AviFileReport> AviRecorder::StopAll() {
    std::vector<AviFileReport> reports;
    for (int s = 0; s < kViewSlots; ++s) {
        for (AviFileReport& report : StopSlot(s))
            reports.push_back(std::move(report));
    }
    return reports;
}

int AviRecorder::State(int slot, int channel) const {
    const Recording* r = Find(slot, channel);
    return r == nullptr ? kAviIdle : r->state.load();
}

std::uint32_t AviRecorder::Frames(int slot, int channel) const {
    const Recording* r = Find(slot, channel);
    return r == nullptr || r->state.load() == kAviIdle ? 0 : r->framesTotal.load();
}

std::uint16_t AviRecorder::ActiveMask(int slot) const {
    std::uint16_t mask = 0;
    for (int c = 0; c < kRecordChannels; ++c) {
        // For example, active channels 0 and 3 give 0x0009.
        if (State(slot, c) != kAviIdle) mask = static_cast<std::uint16_t>(mask | (1u << c));
    }
    return mask;
}

bool AviRecorder::AnyActive() const {
    for (int s = 0; s < kViewSlots; ++s) {
        if (ActiveMask(s) != 0) return true;
    }
    return false;
}

std::string AviRecorder::Destination(int slot, int channel) const {
    Recording* r = Find(slot, channel);
    if (r == nullptr) return {};
    // Locked, unlike State, because RequestStart may be assigning the string at the same time.
    std::lock_guard lock(r->mutex);
    return r->state.load() == kAviIdle ? std::string() : r->destination;
}

AviFileReport AviRecorder::FinishLocked(Recording& r, AviEndReason reason) {
    AviFileReport report;
    report.slot = r.slot;
    report.channel = r.channel;
    report.reason = reason;
    // Frame count and size are read before End is called.
    report.frames = r.writer.FrameCount();
    report.bytes = r.writer.FinishedSize();
    report.fps = FramesPerSecond(r.gopMax);
    report.path = r.writer.End(report.fps * 100);
    WriteLog("Avi END ch=%d Save Fps = %d", r.channel, report.fps);
    return report;
}

void AviRecorder::OnVideoFrame(int slot, int channel, const VideoHeader& header,
                               std::span<const std::uint8_t> payload, int gopMax) {
    Recording* r = Find(slot, channel);
    if (r == nullptr || r->state.load() == kAviIdle) return;
    Events events;
    {
        std::lock_guard lock(r->mutex);
        if (r->state.load() == kAviIdle) return;
        if (gopMax != r->gopMax) {
            r->gopMax = gopMax;
            if (r->writer.IsOpen()) r->writer.SetProvisionalRate(FramesPerSecond(gopMax) * 100);
        }
        if (!r->waitingForKey) {
            switch (r->writer.Write(payload)) {
                case AviWriteResult::kWritten:
                    r->framesTotal.fetch_add(1);
                    // The key frame that opened the file counts as frame 1, so with a limit of 3
                    // the second write after the start finishes the file.
                    if (r->frameLimit != 0 && r->framesTotal.load() >= r->frameLimit) {
                        events.finished.push_back(FinishLocked(*r, AviEndReason::kStopped));
                        r->state.store(kAviIdle);
                        break;
                    }
                    return;
                case AviWriteResult::kFull:
                    // The file is as large as it may grow: finish it; the next part starts
                    // with a key frame (this one, if it is one).
                    events.finished.push_back(FinishLocked(*r, AviEndReason::kSplit));
                    // framesTotal is not reset, so Frames keeps counting across parts.
                    ++r->part;
                    r->waitingForKey = true;
                    break;
                case AviWriteResult::kFailed:
                case AviWriteResult::kNotOpen: {
                    AviFileReport report = FinishLocked(*r, AviEndReason::kWriteFailed);
                    events.failure = AviWriteFailedMessage(channel, report.path);
                    events.finished.push_back(std::move(report));
                    r->waitingForKey = false;
                    r->state.store(kAviIdle);
                    break;
                }
            }
        }
        // The same path serves a first start and a split, so the frame that filled the old file
        // can open the next part when nFrameType is 0.
        if (r->waitingForKey && header.nFrameType == 0) StartLocked(*r, header, payload, events);
    }
    // Observers hear starts first, then finished files, then the failure message.
    for (const auto& [c, path] : events.started) {
        if (m_observer) m_observer->OnAviStarted(slot, c, path);
    }
    for (const AviFileReport& report : events.finished) {
        if (m_observer) m_observer->OnAviFinished(report);
    }
    if (!events.failure.empty() && m_observer)
        m_observer->OnAviFailed(slot, channel, events.failure);
}

void AviRecorder::StartLocked(Recording& r, const VideoHeader& h,
                              std::span<const std::uint8_t> payload, Events& events) {
    const int c = r.channel;
    // A side of 0 or of 8192 and above is refused; the state stays as it was, so the next key
    // frame is tried.
    if (h.nWidth == 0 || h.nHeight == 0 || h.nWidth > kMaxPictureSide ||
        h.nHeight > kMaxPictureSide) {
        WriteLog("AVI START picture size %u x %u refused ch=%d", h.nWidth, h.nHeight, c);
        return;  // try again on the next key frame
    }
    std::span<const std::uint8_t> first;
    // A payload that already begins with a video object is written as is. Otherwise, when byte 4
    // has its top two bits clear, the built stream header is put in front.
    if (StartsWithVideoObject(payload.data(), payload.size())) {
        WriteLog("AVI START MODE1 Start %d  %d x %d ", c, static_cast<int>(h.nWidth),
                 static_cast<int>(h.nHeight));
        first = payload;
    } else if (payload.size() > 4 && (payload[4] & 0xC0) == 0) {
        WriteLog("AVI START MODE2 Start %d %d %d ", c, static_cast<int>(h.nWidth),
                 static_cast<int>(h.nHeight));
        const Mpeg4Header stream = FillMpeg4Header(h.nWidth, h.nHeight, h.bInterlace != 0);
        r.startBuffer.assign(stream.begin(), stream.end());
        r.startBuffer.insert(r.startBuffer.end(), payload.begin(), payload.end());
        first = r.startBuffer;
    } else {
        return;  // neither form: try again on the next key frame
    }
    const std::string path = PartName(r.destination, r.part);
    r.writer.SetProvisionalRate(FramesPerSecond(r.gopMax) * 100);
    // When the file cannot be started, the channel goes idle and reports a failure, but no
    // finished file.
    if (!r.writer.Start(path, c, h.nWidth, h.nHeight, first)) {
        events.failure = AviStartFailedMessage(c, path);
        r.waitingForKey = false;
        r.state.store(kAviIdle);
        return;
    }
    r.waitingForKey = false;
    r.state.store(kAviRecording);
    r.framesTotal.fetch_add(1);
    events.started.emplace_back(c, path);
    // With a frame limit of 1, the file is finished right after it starts, and both events are
    // reported.
    if (r.frameLimit != 0 && r.framesTotal.load() >= r.frameLimit) {
        events.finished.push_back(FinishLocked(r, AviEndReason::kStopped));
        r.state.store(kAviIdle);
    }
}

void AviRecorder::OnSlotStreamStopped(int slot) {
    // StopSlot would also skip an out-of-range slot through Find; this check returns before the
    // sixteen channel lookups.
    if (slot < 0 || slot >= kViewSlots) return;
    StopSlot(slot);
}

}  // namespace quenmar
