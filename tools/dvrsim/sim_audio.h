#pragma once

// The simulator's audio in both directions.
//
// Live audio: one media packet every 8 ms while a viewer listens. Each packet
// is a code-3 header (a VideoHeader in its param area with szData and nFrameType) and the
// audio block, one 48-byte coded frame per camera channel: channel c carries a steady tone of
// 250 + 125 c Hz at -12 dBFS, 128 samples of 16 kHz per packet, continuous from packet to
// packet, coded by that channel's own G.726 24 kbit/s encoder. All 16 channels carry their
// tone whatever the simulator's channel count, as a DVR with unconnected audio inputs would
// still fill their frames.
//
// The stream runs on a schedule of absolute deadlines, start + k * 8 ms, so it never drifts;
// a late caller gets the packets it missed back to back, as far back as kMaxCatchUp, and
// older slots are skipped. The faults are timed by the slot's place in that schedule, so a
// given start always yields the same packets in the same order.
//
// Talk-back: the blocks viewers send are kept in arrival order and appended to a file.
//
// Threads: an AudioStream is a plain object; its owner serialises every call (the simulator
// guards it with the session's audio mutex). A TalkRecorder may be used from any thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/g726_codec.h"

namespace dvrsim {

struct AudioStreamConfig {
    bool type700 = false;       // nFrameType 700: the viewer plays block 0 whatever it selected
    int blocks = 16;            // frames per packet, channels 0..blocks-1 (1..16)
    int badSizeAfterSec = -1;   // then one header with szData 0 and one with 2 MiB, no payload
    int oversizeAfterSec = -1;  // from then on szData 960: the frames, then filler
    int burstAfterSec = -1;     // then 200 packets at once instead of one
};

inline constexpr auto kAudioPacketPeriod = std::chrono::milliseconds(8);
inline constexpr double kToneLevelDbfs = -12.0;
// szData of the bad-size fault's second header: over the viewer's 1 MiB limit.
inline constexpr std::uint32_t kAudioBadSize = 2 * 1024 * 1024;
// szData of the oversize fault: a full block and 192 bytes more.
inline constexpr std::uint32_t kAudioOversize = 960;
// The bytes after the frames of an oversize packet.
inline constexpr std::uint8_t kAudioFillerByte = 0xA5;
inline constexpr int kAudioBurstPackets = 200;
inline constexpr std::uint32_t kAudioType700 = 700;

// The tone of camera channel c (0..15), in Hz.
inline constexpr int ToneFrequencyHz(int channel) {
    return 250 + 125 * channel;
}

// One channel's tone as 16-bit PCM at 16 kHz, continuing from one frame to the next.
class ToneSource {
  public:
    explicit ToneSource(int frequencyHz);
    void Reset() { sampleIndex_ = 0; }
    quenmar::PcmFrame NextFrame();

  private:
    int frequencyHz_;
    // Samples since the start, kept modulo the sample rate: the tone's frequency is a whole
    // number of hertz, so the phase repeats every second exactly and never loses precision.
    int sampleIndex_ = 0;
};

class AudioStream {
  public:
    using Clock = std::chrono::steady_clock;
    // How far behind its schedule the stream catches up; slots older than this are skipped
    // (their tone is not lost: the tone continues with the next packet sent).
    static constexpr Clock::duration kMaxCatchUp = std::chrono::milliseconds(250);

    explicit AudioStream(AudioStreamConfig config);

    // Starts again from the beginning: coders and tones reset, fault clocks restarted, the
    // first packet due at `now`.
    void Start(Clock::time_point now);
    void Stop() { running_ = false; }
    bool running() const { return running_; }

    // When the next packet is due; nothing while stopped.
    std::optional<Clock::time_point> NextDue() const;
    // The packets due at `now`, in the order they are to go out, each a whole packet: the
    // 76-byte header followed by its payload (none for the bad-size headers).
    std::vector<std::vector<std::uint8_t>> TakeDue(Clock::time_point now);

  private:
    Clock::time_point SlotTime(std::int64_t slot) const {
        return start_ + slot * kAudioPacketPeriod;
    }
    bool FaultDue(int afterSec, std::int64_t slot) const;
    std::vector<std::uint8_t> TonePacket(bool oversize);
    std::vector<std::uint8_t> HeaderOnly(std::uint32_t szData) const;

    AudioStreamConfig config_;
    bool running_ = false;
    Clock::time_point start_;
    std::int64_t nextSlot_ = 0;
    bool badSizeSent_ = false;
    bool burstSent_ = false;
    std::vector<ToneSource> tones_;
    std::vector<quenmar::G726Encoder> encoders_;
};

// Talk blocks of every session, in the order they arrived, and optionally a file that gets
// each one appended as it comes (raw bytes, 48 a frame).
class TalkRecorder {
  public:
    TalkRecorder() = default;
    ~TalkRecorder();
    TalkRecorder(const TalkRecorder&) = delete;
    TalkRecorder& operator=(const TalkRecorder&) = delete;

    // Creates or empties the file; false with `error` set when it cannot (blocks are then
    // only kept in memory).
    bool OpenOutput(const std::string& path, std::string* error);
    // Keeps a block and appends it to the file, whose data is then in the system's hands
    // (there is no buffer of our own to flush). Returns a line to log when writing failed;
    // the file is then closed and nothing more is written.
    std::string Keep(std::span<const std::uint8_t> block);
    std::vector<std::vector<std::uint8_t>> Blocks() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> blocks_;  // guarded by mutex_
    std::string path_;                               // guarded by mutex_
    int fd_ = -1;                                    // guarded by mutex_
    std::uint64_t written_ = 0;                      // guarded by mutex_
};

}  // namespace dvrsim
