#pragma once

// What the speaker plays: per DVR slot a list of decoded frames (128 samples, 8 ms each),
// filled by the slot's stream receive thread (live and remote playback audio) or by the
// audio-file thread (local file play), and drained 256 bytes at a time by the sound output
// for the current slot through the noise filter.
//
// Bounds: in live view a slot's list keeps at most 34 frames (the oldest go first), so the
// delay stays short; in any other mode at most 250 (2 s), so audio nobody drains never grows
// without end.
//
// Each slot's stream has a decoder of its own and so has the audio file (a decoder state
// shared between threads would garble both). A slot's decoder starts over when the DVR is
// asked to start sending (RestartStream) and when the channel it decodes changes.
//
// Threads: OnAudioBlock runs on the slot's stream receive thread (one per slot), AppendFile
// on the audio-file thread, FillPlayBuffer on the sound output's thread, the rest on the
// window thread. One lock (the audio-play lock) guards the lists, the squelch, the noise
// settings and the counters; decoding happens outside it. The sound taps have their own lock.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "audio/g726_codec.h"
#include "audio/squelch.h"
#include "audio/wav_file.h"
#include "base/profile_store.h"
#include "base/view_state.h"
#include "media/media_sinks.h"

namespace quenmar {

inline constexpr std::size_t kLiveAudioFrames = 34;
inline constexpr std::size_t kOtherAudioFrames = 250;
inline constexpr std::size_t kFileAudioHighWater = 19;  // the file thread pauses above this

struct AudioPlayerCounters {
    std::uint64_t received = 0;  // frames appended (all slots)
    std::uint64_t dropped = 0;   // frames dropped by the bounds
    std::uint64_t played = 0;    // frames handed to the output, heard or silenced
    std::uint64_t silenced = 0;  // of those, replaced by silence by the noise filter
};

class AudioPlayer final : public AudioSink {
  public:
    // `view` gives the current slot and each slot's audio channel.
    explicit AudioPlayer(const ViewState& view);
    ~AudioPlayer() override;

    void SetNoiseSettings(const NoiseSettings& noise);
    NoiseSettings noiseSettings() const;
    // While on, an empty list plays silence instead of nothing (the output keeps running).
    void SetKeepAlive(bool on) { m_keepAlive.store(on); }

    // AudioSink (the slot's stream receive thread): decodes and appends.
    void OnAudioBlock(int slot, int channel, std::span<const std::uint8_t> block,
                      std::uint32_t frameType, bool live) override;
    // The audio-file thread: decodes with the file's own decoder and appends to `slot`.
    void AppendFile(int slot, std::span<const std::uint8_t, kAudioFrameBytes> coded);
    void ResetFileDecoder();

    // The next time the slot's stream decodes, it starts from the reset state.
    void RestartStream(int slot);
    // Empties a slot's list.
    void Clear(int slot);
    std::size_t Queued(int slot) const;

    // The sound output's source: 256 bytes for the current slot, or 0 bytes when its list is
    // empty and keep-alive is off. Frames that pass go to the slot's sound tap too.
    std::size_t FillPlayBuffer(std::span<std::uint8_t> buffer);

    // Frames handed to the output since ResetPlayedFrames (the audio position of file play).
    std::uint64_t PlayedFrames() const { return m_playedFrames.load(); }
    void ResetPlayedFrames(std::uint64_t position = 0) { m_playedFrames.store(position); }
    AudioPlayerCounters counters() const;

    // The sound recorded beside an AVI recording: while a tap is set for (slot, channel), the
    // frames that slot plays while `channel` is its audio channel are written to it.
    bool StartSoundTap(int slot, int channel, const std::string& wavPath);
    void StopSoundTap(int slot, int channel);
    void StopAllSoundTaps();

  private:
    struct SlotStream {
        G726Decoder decoder;  // the slot's receive thread only
        int decodedChannel = -1;
        std::atomic<bool> restart{false};
    };
    struct Tap {
        int channel = -1;
        std::unique_ptr<WavWriter> writer;
    };
    void Append(int slot, const PcmFrame& frame, bool live);

    const ViewState& m_view;
    std::array<SlotStream, kViewSlots> m_streams;
    G726Decoder m_fileDecoder;      // the audio-file thread only
    std::mutex m_fileDecoderMutex;  // Reset from the window thread

    mutable std::mutex m_mutex;  // the audio-play lock
    std::array<std::deque<PcmFrame>, kViewSlots> m_lists;
    std::array<bool, kViewSlots> m_started{};  // the first frame since Clear was logged
    Squelch m_squelch;
    NoiseSettings m_noise;
    AudioPlayerCounters m_counters;

    std::atomic<bool> m_keepAlive{false};
    std::atomic<std::uint64_t> m_playedFrames{0};

    std::mutex m_tapMutex;
    std::array<Tap, kViewSlots> m_taps;
};

}  // namespace quenmar
