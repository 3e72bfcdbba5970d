#pragma once

// Local file playback: a thread (the "ThreadFileStream") that reads a downloaded recording's
// frame records at their recorded pace and hands each, as the live stream would, to a sink
// (the window puts it into the channel's frame queue and feeds the AVI recorder).
//
// Each channel present in the file has a pacer with a command word:
//   0 stop     resets the pacer's frame count, becomes 4
//   1 play     delivers the current frame, becomes 3
//   2 pause    resets the frame count, delivers the current frame, becomes 4
//   3 playing  delivers the current frame whenever the pacer's next frame is due (file_pacing.h)
//   4 idle
//   5 back, 6 fast back       every 10 / 1 ms: back to the key frame before the one shown
//   7 next, 8 fast forward    every 20 (10) / 10 ms: on to the next key frame
// All pacers deliver the one current frame of the file (the records of all channels in file
// order), so a file of n channels plays n records per frame period. Back and fast back that
// find no key frame stop at frame 1 and pause; next and fast forward that find none pause.
// While the Play button is down (SetPaused) every step pauses after one move, and next then
// steps a single frame instead. At the end of the file playing goes on from frame 1 ("End file
// 0"), and the sound, when there is an audio link, starts again from its beginning.
//
// Every frame is read again from the file when it is delivered and checked once more (the
// file may have changed since it was indexed); a bad record is skipped with a log line. Each
// channel's first frame gets the 30-byte MPEG-4 stream header in front of it.
//
// Threads: Start, Stop, SetCommand, SetAllCommands and SetPaused run on the controlling thread
// (the window's); the getters may be called from any thread. The stream thread owns the file,
// the index, the frame buffer and the pacers; it calls the sink, the audio link and the clock.
// The command words are atomics: the controlling thread writes them, and the stream thread
// writes one back only while it still holds the value it acted on, so a command given
// meanwhile is never lost. The thread sleeps on a condition variable until a frame is due or a
// command arrives. Stop (and the destructor, and a new Start) ends and joins it.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/wait_clock.h"
#include "media/video_header.h"
#include "playback/file_pacing.h"
#include "playback/frame_index.h"

namespace quenmar {

inline constexpr int kFileCmdStop = 0;
inline constexpr int kFileCmdPlay = 1;
inline constexpr int kFileCmdPause = 2;
inline constexpr int kFileCmdPlaying = 3;
inline constexpr int kFileCmdIdle = 4;
inline constexpr int kFileCmdBack = 5;
inline constexpr int kFileCmdFastBack = 6;
inline constexpr int kFileCmdNext = 7;
inline constexpr int kFileCmdFastForward = 8;

// Where the frames go. Called on the stream thread.
class FileFrameSink {
  public:
    virtual ~FileFrameSink() = default;
    // A frame as the live stream would bring it: `frame` holds header.szData bytes. Returns
    // false when the frame was skipped (the slot is not the one shown, or its queue was busy).
    virtual bool Deliver(int slot, const VideoHeader& header,
                         std::span<const std::uint8_t> frame) = 0;
    // The position slider: record `frame` (of `frameCount`) was just delivered.
    virtual void OnPosition(std::uint64_t /*frame*/, std::uint64_t /*frameCount*/) {}
    // A key frame's time stamp, in seconds (shown as nTime - 18000, UTC).
    virtual void OnShownTime(std::uint32_t /*nTime*/) {}
};

// The recording's sound, when it has an audio file. Called on the stream thread, so the
// implementation must be safe against the audio threads and the window.
class FileAudioLink {
  public:
    virtual ~FileAudioLink() = default;
    // The audio file is open, has frames left, and the output is taking them: only then does
    // the picture's pace follow the sound.
    virtual bool Playing() const = 0;
    // Whether record `frame` of `frameCount` is ahead of the sound played so far.
    virtual bool PictureAhead(std::uint64_t frame, std::uint64_t frameCount) const = 0;
    // The picture went back to the start of the file: the sound starts again from its first
    // block (reopening the file when it had ended).
    virtual void RestartFromStart() = 0;
};

// Time and sleeping for the stream thread, replaceable in tests.
using StreamClock = WaitClock;
using SteadyStreamClock = SteadyWaitClock;

struct FileStreamCounters {
    std::uint64_t delivered = 0;   // frames the sink took
    std::uint64_t skipped = 0;     // frames the sink skipped
    std::uint64_t badRecords = 0;  // records that failed their check when read again
    std::uint64_t loops = 0;       // times the file ended and playing went on from frame 1
    std::uint64_t maxLateMs = 0;   // the most a played frame was delivered after it was due
};

class FileStream {
  public:
    // `audio` and `clock` may be null (no sound; the steady clock). All must outlive the stream.
    explicit FileStream(FileFrameSink& sink, FileAudioLink* audio = nullptr,
                        StreamClock* clock = nullptr);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Ends a running stream first, then opens `path` and starts playing it with `index` (built
    // from the same file) for DVR slot `slot`: every command becomes 3. False (with the reason
    // in `error`) when the file cannot be opened or the index is empty; nothing runs then.
    bool Start(const std::string& path, FrameIndex index, int slot, std::string* error = nullptr);
    // Ends and joins the stream thread; at once when none runs.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // The command of channel 0..15 (others are ignored) or of all channels.
    void SetCommand(int channel, int command);
    void SetAllCommands(int command);
    int Command(int channel) const;
    // The Play button is down (paused): back, next and the fast steps stop after one move.
    void SetPaused(bool paused);

    // The next record to deliver, and the records of the file being played.
    std::uint64_t CurrentFrame() const { return m_currentFrame.load(); }
    std::uint64_t FrameCount() const { return m_frameCount.load(); }
    FileStreamCounters counters() const;

  private:
    struct Pacer {
        bool started = false;  // the playing schedule runs
        int stepCommand = -1;  // the step command (5..8) whose schedule runs
        std::int64_t due = 0;
        std::uint64_t k = 0;  // frames delivered since play started
    };

    void ThreadFileStream();
    // Acts on channel c's command; returns when it next wants to run.
    std::int64_t Act(int c, std::int64_t now);
    std::int64_t Play(Pacer& p, std::int64_t now);
    std::int64_t Step(int c, Pacer& p, int command, std::int64_t now);
    void WriteBack(int c, int actedOn, int next);
    AudioLead Lead(std::uint64_t frame) const;
    // Delivers the current frame (when there is one) and moves on by one.
    void DeliverCurrent();
    void Wake();

    FileFrameSink& m_sink;
    FileAudioLink* const m_audio;
    SteadyStreamClock m_steady;
    StreamClock& m_clock;

    std::array<std::atomic<int>, 16> m_commands{};
    std::atomic<bool> m_paused{false};
    std::atomic<std::uint64_t> m_currentFrame{0};
    std::atomic<std::uint64_t> m_frameCount{0};
    std::atomic<std::uint64_t> m_delivered{0};
    std::atomic<std::uint64_t> m_skipped{0};
    std::atomic<std::uint64_t> m_badRecords{0};
    std::atomic<std::uint64_t> m_loops{0};
    std::atomic<std::uint64_t> m_maxLateMs{0};  // written by the stream thread only

    std::mutex m_mutex;  // guards m_stop and m_wakePending, for the wait
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_wakePending = false;

    // The stream thread's own (set before it starts).
    int m_fd = -1;
    int m_slot = 0;
    FrameIndex m_index;
    std::vector<std::uint8_t> m_buffer;
    std::array<Pacer, 16> m_pacers{};
    std::array<bool, 16> m_firstFrame{};
    std::array<std::uint32_t, 16> m_sinceKey{};

    std::thread m_thread;
};

}  // namespace quenmar
