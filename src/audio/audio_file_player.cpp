/*
 * Plays a recorded audio file through the AudioPlayer on a worker thread driven by a small command
 * state machine. Start measures the file, sets the command to open and starts the thread. The
 * thread opens the file, then in the play state reads blocks, takes one channel's frame from each
 * block and appends it to the player, pausing while the player's queue is above its high-water
 * mark. SetCommand, RequestSeek and ReopenAt change the shared command and seek under m_mutex and
 * wake the thread; Stop sets m_quit and joins. The two free functions map a video frame to an
 * audio frame by proportion.
 */
#include "audio/audio_file_player.h"

#include <chrono>

#include "base/log.h"

namespace quenmar {
namespace {

std::uint64_t FileSize(std::FILE* file) {
    // A failed seek or tell gives size 0, and so zero frames.
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(file);
    std::rewind(file);
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace

std::optional<std::uint64_t> AudioFrameForPicture(std::uint64_t videoFrame,
                                                  std::uint64_t videoFrames,
                                                  std::uint64_t audioFrames,
                                                  std::uint64_t currentPosition) {
    // A zero in any input leaves no frame. Otherwise the frame is proportional: picture 50 of 200
    // with 800 audio frames gives 50 × 800 / 200 = 200.
    if (audioFrames == 0 || videoFrame == 0 || currentPosition == 0 || videoFrames == 0) {
        return std::nullopt;
    }
    return videoFrame * audioFrames / videoFrames;
}

bool PictureAheadOfSound(std::uint64_t videoFrame, std::uint64_t videoFrames,
                         std::uint64_t audioFrames, std::uint64_t framesPlayed) {
    // True whenever any count is zero. Otherwise the expected frame is compared with what has
    // played: picture 50 of 200 over 800 frames expects 200, so with 150 played the picture is
    // ahead.
    if (videoFrame == 0 || audioFrames == 0 || framesPlayed == 0 || videoFrames == 0) return true;
    return videoFrame * audioFrames / videoFrames > framesPlayed;
}

AudioFilePlayer::AudioFilePlayer(AudioPlayer& player, const ViewState& view,
                                 AudioFileOptions options)
    : m_player(player), m_view(view), m_options(options) {}

AudioFilePlayer::~AudioFilePlayer() {
    Stop();
}

bool AudioFilePlayer::Start(const std::string& path, int slot) {
    // Any previous thread is joined first, so only one reader runs and m_path is not changed under
    // it.
    Stop();
    m_path = path;
    m_decoded.store(0);
    m_player.ResetPlayedFrames(0);
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        const std::uint64_t size = FileSize(f);
        std::fclose(f);
        // Trailing bytes short of a whole block are not counted as a frame.
        m_totalFrames.store(size / kAudioBlockBytes);
        WriteLog("Audio Total Frm m_num  G723Frm=%d,  FileSize = %d",
                 static_cast<int>(size / kAudioBlockBytes), static_cast<int>(size));
        m_enabled.store(true);
    } else {
        WriteLog("Cann't Audiofile %s", path.c_str());
        m_totalFrames.store(0);
        m_enabled.store(false);
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = false;
        m_seek.reset();
        m_command = kAudioFileCmdOpen;
    }
    // The thread starts even when the file could not be opened; its own open then fails too and it
    // goes idle.
    m_thread = std::thread([this, slot] { Run(slot); });
    return m_enabled.load();
}

void AudioFilePlayer::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AudioFilePlayer::SetCommand(int command) {
    {
        std::lock_guard lock(m_mutex);
        m_command = command;
    }
    m_wake.notify_all();
}

int AudioFilePlayer::Command() const {
    std::lock_guard lock(m_mutex);
    return m_command;
}

void AudioFilePlayer::RequestSeek(std::uint64_t frame) {
    {
        std::lock_guard lock(m_mutex);
        m_seek = frame;
    }
    m_wake.notify_all();
}

void AudioFilePlayer::ReopenAt(std::uint64_t frame) {
    {
        std::lock_guard lock(m_mutex);
        m_command = kAudioFileCmdReopen;
        m_seek = frame;
    }
    m_wake.notify_all();
}

void AudioFilePlayer::Run(int slot) {
    WriteLog("==== Start Thread G723 ====");
    // At least one block is read at a time, even when readBlocks is zero or negative.
    m_buffer.assign(kAudioBlockBytes * static_cast<std::size_t>(std::max(1, m_options.readBlocks)),
                    0);
    std::unique_lock lock(m_mutex);
    // The mutex is held except around file and player work, so the command, the seek and m_quit
    // are always read under it.
    while (!m_quit) {
        switch (m_command) {
            case kAudioFileCmdOpen:
                OpenFile(lock, slot);
                break;
            case kAudioFileCmdClose:
                // The close runs unlocked, and afterwards the thread goes idle.
                lock.unlock();
                CloseFile(slot);
                lock.lock();
                m_command = kAudioFileCmdIdle;
                break;
            case kAudioFileCmdPlay:
                PlayStep(lock, slot);
                break;
            case kAudioFileCmdReopen:
                // Reopen becomes open on the next pass. With the file still open, OpenFile just
                // resumes play, and PlayStep then applies the seek stored with the reopen.
                m_command = kAudioFileCmdOpen;
                break;
            default:  // idle, or a command it does not know
                // Idle waits for a wake; a spurious wakeup just goes round the loop again.
                m_wake.wait(lock);
                break;
        }
    }
    lock.unlock();
    CloseFile(slot);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    WriteLog("==== End Thread G723 ====");
}

void AudioFilePlayer::OpenFile(std::unique_lock<std::mutex>& lock, int slot) {
    // A file that is already open is kept and play resumes from where it is.
    if (m_file) {
        m_command = kAudioFileCmdPlay;
        return;
    }
    lock.unlock();
    WriteLog("Audio FILE OPEN");
    m_player.Clear(slot);
    WriteLog("Open G723 File: %s", m_path.c_str());
    m_file = std::fopen(m_path.c_str(), "rb");
    if (m_file) {
        m_player.ResetFileDecoder();
        m_player.ResetPlayedFrames(0);
        WriteLog("Sampling Rate 16KHz");
        WriteLog("Num Frame: %d", static_cast<int>(m_totalFrames.load()));
    } else {
        WriteLog("Audio FILE OPEN ERROR");
    }
    lock.lock();
    // A command given meanwhile stands.
    if (m_command == kAudioFileCmdOpen) {
        m_command = m_file ? kAudioFileCmdPlay : kAudioFileCmdIdle;
    }
}

void AudioFilePlayer::CloseFile(int slot) {
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_player.Clear(slot);
}

void AudioFilePlayer::PlayStep(std::unique_lock<std::mutex>& lock, int slot) {
    if (!m_file) {
        m_command = kAudioFileCmdIdle;
        return;
    }
    // The seek is taken and cleared under the lock, so each request is applied only once.
    const std::optional<std::uint64_t> seek = m_seek;
    m_seek.reset();
    const std::chrono::milliseconds pause(m_options.fullPauseMs);
    lock.unlock();

    if (seek) {
        // Frames are whole blocks; a position past the end plays nothing more.
        const std::uint64_t offset = *seek * kAudioBlockBytes;
        // fseek takes a long, so an offset too large for it is handled like a failed seek.
        if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(m_file, static_cast<long>(offset), SEEK_SET) != 0) {
            std::fseek(m_file, 0, SEEK_END);
        }
        m_player.Clear(slot);
        m_player.ResetFileDecoder();
        // The played-frame count restarts at the target frame.
        m_player.ResetPlayedFrames(*seek);
    }

    bool wait = false;
    bool ended = false;
    // Above the high-water mark nothing is read; the thread waits up to one pause and tries again.
    if (m_player.Queued(slot) > kFileAudioHighWater) {
        wait = true;
    } else {
        const std::size_t got = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
        const std::size_t blocks = got / kAudioBlockBytes;
        for (std::size_t b = 0; b < blocks; ++b) {
            // Each block holds kAudioChannelBlocks frames, one per channel. The channel is read
            // for every block, so a change takes effect at once, and an out-of-range value falls
            // back to channel 0. For example, channel 2 takes the frame at 2 × kAudioFrameBytes
            // into its block.
            int c = m_view.audioChannel[static_cast<std::size_t>(slot)].load();
            if (c < 0 || c >= static_cast<int>(kAudioChannelBlocks)) c = 0;
            const std::uint8_t* frame = m_buffer.data() + b * kAudioBlockBytes +
                                        static_cast<std::size_t>(c) * kAudioFrameBytes;
            m_player.AppendFile(
                slot, std::span<const std::uint8_t, kAudioFrameBytes>(frame, kAudioFrameBytes));
            m_decoded.fetch_add(1);
        }
        if (got < m_buffer.size()) {
            // The end of the file (a partial block there is never played).
            if (m_player.Queued(slot) == 0) {
                ended = true;
            } else {
                wait = true;
            }
        }
    }

    lock.lock();
    if (ended && m_seek) {
        // A seek given while the end was being read plays on from its position.
    } else if (ended) {
        WriteLog("AUDIO EOF");
        std::fclose(m_file);
        m_file = nullptr;
        // A command given during the read stands; only an unchanged play goes idle.
        if (m_command == kAudioFileCmdPlay) m_command = kAudioFileCmdIdle;
    } else if (wait) {
        // The wait ends early on quit, on a new command or on a seek, and otherwise after
        // fullPauseMs.
        m_wake.wait_for(lock, pause,
                        [&] { return m_quit || m_command != kAudioFileCmdPlay || m_seek; });
    }
}

}  // namespace quenmar
