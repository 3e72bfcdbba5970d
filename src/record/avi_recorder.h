#pragma once

// AVI recording of live channels: one recording per (DVR slot, camera channel), each with its
// own AviWriter, destination and state. A command asks for a start with the destination; the
// slot's stream receive thread starts the file on the channel's next key frame (putting the
// 30-byte stream header in front of a bare picture) and writes every later frame of that slot
// and channel, whatever slot the window shows. A stop finishes the file at once on the thread
// that asks for it. A file that would pass the size limit is finished and the recording goes
// on at the next key frame in NAME_2.avi, NAME_3.avi, ...; a write that fails finishes what
// was written, stops the channel and tells the observer.
//
// States per (slot, channel): kAviIdle -> kAviStartRequested (RequestStart) -> kAviRecording
// (first suitable key frame) -> kAviIdle (Stop, StopSlot, StopAll, OnSlotStreamStopped, a
// failure). While a split waits for its key frame the state stays kAviRecording.
//
// Log lines: "AVI START MODE1 Start %d  %d x %d ", "AVI START MODE2 Start %d %d %d ",
// "Avi END ch=%d Save Fps = %d", and those of AviWriter.
//
// Threads: every method may be called from any thread. Each recording has its own lock,
// held only while its writer works (OnVideoFrame on the slot's receive thread, a stop on the
// asking thread); State and ActiveMask read atomics without locking. Observer calls are made
// after the lock is released, on the thread that caused them.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/view_state.h"
#include "media/avi_writer.h"
#include "media/media_sinks.h"
#include "media/video_header.h"

namespace quenmar {

inline constexpr int kAviIdle = 0;
inline constexpr int kAviStartRequested = 1;
inline constexpr int kAviRecording = 2;
inline constexpr int kRecordChannels = 16;

enum class AviEndReason {
    kStopped,      // a stop (command, disconnect, exit)
    kSplit,        // the size limit: the recording goes on in the next part
    kWriteFailed,  // a write failed: what was written is kept, the channel stopped
};

// One finished (or failed) file.
struct AviFileReport {
    int slot = 0;
    int channel = 0;
    std::string path;  // the finished file; empty when it could not be finished
    std::uint32_t frames = 0;
    int fps = 0;  // frames per second written into the file
    std::uint64_t bytes = 0;
    AviEndReason reason = AviEndReason::kStopped;
};

class AviRecorderObserver {
  public:
    virtual ~AviRecorderObserver() = default;
    // The file of (slot, channel) was started on its first key frame.
    virtual void OnAviStarted(int /*slot*/, int /*channel*/, const std::string& /*path*/) {}
    // A file was finished (or could not be).
    virtual void OnAviFinished(const AviFileReport& /*report*/) {}
    // The channel stopped on its own: its temporary files could not be created, or a write
    // failed. `message` is for the operator. The channel is idle now.
    virtual void OnAviFailed(int /*slot*/, int /*channel*/, const std::string& /*message*/) {}
};

// The operator's messages when a channel stops on its own.
std::string AviStartFailedMessage(int channel, const std::string& destination);
std::string AviWriteFailedMessage(int channel, const std::string& keptPath);

struct AviRecorderOptions {
    AviWriterOptions writer;
};

class AviRecorder final : public AviSink {
  public:
    explicit AviRecorder(AviRecorderOptions options = {}, AviRecorderObserver* observer = nullptr);
    ~AviRecorder() override;  // finishes every recording
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Idle -> start requested with this destination. False when the channel is not idle or
    // the slot or channel is out of range. With a frame limit the recording stops by itself
    // (on the receive thread, reported as kStopped) once its file holds that many frames.
    bool RequestStart(int slot, int channel, const std::string& destination,
                      std::uint32_t frameLimit = 0);
    // At once: finishes a started file (nullopt when none was started; a pending start is
    // dropped).
    std::optional<AviFileReport> Stop(int slot, int channel);
    std::vector<AviFileReport> StopSlot(int slot);
    std::vector<AviFileReport> StopAll();

    int State(int slot, int channel) const;
    // Frames written into the recording's files so far (all parts); 0 when idle.
    std::uint32_t Frames(int slot, int channel) const;
    // Bit c set for each channel of the slot that is not idle.
    std::uint16_t ActiveMask(int slot) const;
    bool AnyActive() const;
    // The destination of the recording (the first part's name); empty when idle.
    std::string Destination(int slot, int channel) const;

    // AviSink, on the slot's stream receive thread.
    void OnVideoFrame(int slot, int channel, const VideoHeader& header,
                      std::span<const std::uint8_t> payload, int gopMax) override;
    void OnSlotStreamStopped(int slot) override;

  private:
    struct Recording;
    struct Events;
    Recording* Find(int slot, int channel) const;
    // Both with the recording's lock held.
    static void StartLocked(Recording& r, const VideoHeader& header,
                            std::span<const std::uint8_t> payload, Events& events);
    static AviFileReport FinishLocked(Recording& r, AviEndReason reason);

    const AviRecorderOptions m_options;
    AviRecorderObserver* const m_observer;
    std::array<std::array<std::unique_ptr<Recording>, kRecordChannels>, kViewSlots> m_recordings;
};

}  // namespace quenmar
