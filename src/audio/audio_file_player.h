#pragma once

// The audio file of a recording played from disk: 768-byte blocks of 16 coded frames, the
// frame of channel c at byte 48·c. While a file plays, a thread of its own ("Thread G723")
// reads blocks, decodes the frame of the slot's audio channel and appends it to the slot's
// list in the player, staying at most about 20 frames ahead of the speaker. Commands steer it:
// 0 open, 1 close, 2 play, 3 idle, 4 reopen.
//
// The thread exists only while a file plays: Start creates it, Stop ends and joins it (and
// returns at once when there is none). It sleeps on a condition variable whenever it has
// nothing to do. Only whole blocks are decoded (a partial block at the end is ignored). A seek
// is a request the thread carries out between reads, so the file is only ever touched by it.
//
// Log lines: "Audio Total Frm m_num  G723Frm=%d,  FileSize = %d", "Cann't Audiofile %s",
// "==== Start Thread G723 ====", "Audio FILE OPEN", "Open G723 File: %s",
// "Audio FILE OPEN ERROR", "Sampling Rate 16KHz", "Num Frame: %d", "AUDIO EOF",
// "==== End Thread G723 ====".
//
// Threads: Start, Stop, SetCommand, RequestSeek and the getters run on the controlling thread
// (the window's); the file and the read buffer belong to the audio-file thread; the command
// and the seek request are guarded by the command lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_player.h"

namespace quenmar {

inline constexpr int kAudioFileCmdOpen = 0;
inline constexpr int kAudioFileCmdClose = 1;
inline constexpr int kAudioFileCmdPlay = 2;
inline constexpr int kAudioFileCmdIdle = 3;
inline constexpr int kAudioFileCmdReopen = 4;

struct AudioFileOptions {
    int fullPauseMs = 20;  // the wait while the list is above the high-water mark
    int readBlocks = 60;   // blocks read at a time
};

// The audio frame that goes with video frame `videoFrame` of `videoFrames` in a file of
// `audioFrames` audio frames; nullopt (keep the current position) unless the audio frame
// count, the video frame number and the current position are all non-zero.
std::optional<std::uint64_t> AudioFrameForPicture(std::uint64_t videoFrame,
                                                  std::uint64_t videoFrames,
                                                  std::uint64_t audioFrames,
                                                  std::uint64_t currentPosition);
// Whether the picture is ahead of the sound: the matching audio frame is past the frames
// played, or one of the video frame number, the audio frame count and the frames played is 0.
bool PictureAheadOfSound(std::uint64_t videoFrame, std::uint64_t videoFrames,
                         std::uint64_t audioFrames, std::uint64_t framesPlayed);

class AudioFilePlayer {
  public:
    AudioFilePlayer(AudioPlayer& player, const ViewState& view, AudioFileOptions options = {});
    ~AudioFilePlayer();
    AudioFilePlayer(const AudioFilePlayer&) = delete;
    AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

    // Counts the file's frames (enabled when it can be read), then starts the thread for
    // `slot` with the command "open". Ends a thread that still runs first. Returns whether the
    // file could be read.
    bool Start(const std::string& path, int slot);
    // Ends and joins the thread; at once when there is none.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    void SetCommand(int command);
    int Command() const;
    // Plays on from audio frame `frame` (the thread seeks before its next read).
    void RequestSeek(std::uint64_t frame);
    // Opens the file again if it has ended and plays it from audio frame `frame`: the command
    // and the seek are given together, so a thread that reaches the end of the file meanwhile
    // cannot close it and fall idle between the two.
    void ReopenAt(std::uint64_t frame);

    bool Enabled() const { return m_enabled.load(); }  // the file could be read
    std::uint64_t TotalFrames() const { return m_totalFrames.load(); }
    // Blocks decoded since the file was opened (tests and diagnostics).
    std::uint64_t FramesDecoded() const { return m_decoded.load(); }

  private:
    void Run(int slot);
    // The thread's steps; each returns with the command lock held.
    void OpenFile(std::unique_lock<std::mutex>& lock, int slot);
    void CloseFile(int slot);
    void PlayStep(std::unique_lock<std::mutex>& lock, int slot);

    AudioPlayer& m_player;
    const ViewState& m_view;
    const AudioFileOptions m_options;

    std::string m_path;  // set before the thread starts
    std::atomic<bool> m_enabled{false};
    std::atomic<std::uint64_t> m_totalFrames{0};
    std::atomic<std::uint64_t> m_decoded{0};

    mutable std::mutex m_mutex;  // the command lock
    std::condition_variable m_wake;
    int m_command = kAudioFileCmdIdle;
    std::optional<std::uint64_t> m_seek;
    bool m_quit = false;

    // The audio-file thread's own.
    std::FILE* m_file = nullptr;
    std::vector<std::uint8_t> m_buffer;

    std::thread m_thread;
};

}  // namespace quenmar
