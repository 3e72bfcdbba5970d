/*
 * Builds the DVR's outgoing audio and keeps incoming talk. ToneSource produces sine PCM frames.
 * AudioStream, once started, emits packets on fixed time slots measured from Start; each packet
 * carries one G.726-coded frame per block, each block with its own tone and encoder. It can also
 * inject faults once or from a set second on: header-only packets with odd sizes, oversize
 * payloads, and a burst. TalkRecorder keeps each received talk block in memory and, after
 * OpenOutput, appends it to a file. Start must come before TakeDue, and NextDue tells when the
 * next slot falls.
 */
#include "sim_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

#include "base/file_io.h"
#include "media/video_header.h"
#include "net/packet.h"

namespace dvrsim {
namespace {

// The peak of a sine at kToneLevelDbfs: full scale is a sine whose peak is 32767.
const double kToneAmplitude = 32767.0 * std::pow(10.0, kToneLevelDbfs / 20.0);

// A code-3 header with the VideoHeader's first 64 bytes at its explicit offsets in the param
// area; every field but szData and nFrameType is 0 (the viewer reads no other).
quenmar::PktHdr AudioHeader(std::uint32_t szData, std::uint32_t frameType) {
    // Only the first kVideoHeaderWireSize bytes of the serialised header go into the param area.
    quenmar::VideoHeader h;
    h.szData = szData;
    h.nFrameType = frameType;
    quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::CMD_DATA_AUDIO);
    const std::array<std::uint8_t, quenmar::kVideoHeaderSize> bytes = h.Bytes();
    std::copy_n(bytes.begin(), quenmar::kVideoHeaderWireSize,
                pkt.bytes.begin() + quenmar::kPktParamOffset);
    return pkt;
}

}  // namespace

ToneSource::ToneSource(int frequencyHz) : frequencyHz_(frequencyHz) {}

quenmar::PcmFrame ToneSource::NextFrame() {
    quenmar::PcmFrame pcm{};
    for (std::int16_t& sample : pcm) {
        // The index wraps at one second of samples. For a whole-Hz frequency that is a whole
        // number of cycles, so the sine continues without a jump and the phase stays small.
        const double phase =
            2.0 * std::numbers::pi * frequencyHz_ * sampleIndex_ / quenmar::kAudioSampleRate;
        sample = static_cast<std::int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
        sampleIndex_ = (sampleIndex_ + 1) % quenmar::kAudioSampleRate;
    }
    return pcm;
}

AudioStream::AudioStream(AudioStreamConfig config) : config_(config) {
    // The block count is clamped to 1..kAudioChannelBlocks, with one tone and one encoder per
    // block.
    config_.blocks = std::clamp(config_.blocks, 1, static_cast<int>(quenmar::kAudioChannelBlocks));
    for (int c = 0; c < config_.blocks; ++c)
        tones_.emplace_back(ToneFrequencyHz(c));
    encoders_.resize(static_cast<std::size_t>(config_.blocks));
}

// Resetting tones, encoders and fault flags makes each stream start from the same state and
// re-arms the one-shot faults.
void AudioStream::Start(Clock::time_point now) {
    for (ToneSource& tone : tones_)
        tone.Reset();
    for (quenmar::G726Encoder& encoder : encoders_)
        encoder.Reset();
    start_ = now;
    nextSlot_ = 0;
    badSizeSent_ = false;
    burstSent_ = false;
    running_ = true;
}

std::optional<AudioStream::Clock::time_point> AudioStream::NextDue() const {
    if (!running_) return std::nullopt;
    return SlotTime(nextSlot_);
}

bool AudioStream::FaultDue(int afterSec, std::int64_t slot) const {
    // A negative second count disables the fault. Otherwise it is due from the first slot whose
    // start is at least that far from Start; 0 means slot 0.
    return afterSec >= 0 && slot * kAudioPacketPeriod >= std::chrono::seconds(afterSec);
}

std::vector<std::vector<std::uint8_t>> AudioStream::TakeDue(Clock::time_point now) {
    std::vector<std::vector<std::uint8_t>> out;
    if (!running_) return out;
    if (now - SlotTime(nextSlot_) > kMaxCatchUp) {
        // Woken far too late (a stalled connection, a loaded machine): go on from the oldest
        // slot still within reach rather than sending the whole backlog at once.
        nextSlot_ = (now - kMaxCatchUp - start_ + kAudioPacketPeriod - Clock::duration(1)) /
                    kAudioPacketPeriod;
    }
    for (; SlotTime(nextSlot_) <= now; ++nextSlot_) {
        // Sent once, ahead of that slot's tone packet: a header claiming 0 bytes, then one
        // claiming kAudioBadSize, neither with a payload.
        if (!badSizeSent_ && FaultDue(config_.badSizeAfterSec, nextSlot_)) {
            badSizeSent_ = true;
            out.push_back(HeaderOnly(0));
            out.push_back(HeaderOnly(kAudioBadSize));
        }
        // Unlike the other two faults, oversize applies to every slot from its second on.
        const bool oversize = FaultDue(config_.oversizeAfterSec, nextSlot_);
        int packets = 1;
        if (!burstSent_ && FaultDue(config_.burstAfterSec, nextSlot_)) {
            burstSent_ = true;
            // The burst packets all go out in one slot, and each one advances the tones and
            // encoders.
            packets = kAudioBurstPackets;
        }
        for (int i = 0; i < packets; ++i)
            out.push_back(TonePacket(oversize));
    }
    return out;
}

std::vector<std::uint8_t> AudioStream::TonePacket(bool oversize) {
    const std::size_t frames = static_cast<std::size_t>(config_.blocks) * quenmar::kAudioFrameBytes;
    const std::size_t size = oversize ? kAudioOversize : frames;
    const quenmar::PktHdr header =
        AudioHeader(static_cast<std::uint32_t>(size), config_.type700 ? kAudioType700 : 0);
    // The payload starts as filler. The coded frames are written from its start, and any bytes
    // past them stay filler.
    std::vector<std::uint8_t> packet(quenmar::kPktHdrSize + size, kAudioFillerByte);
    std::copy(header.bytes.begin(), header.bytes.end(), packet.begin());
    auto at = packet.begin() + quenmar::kPktHdrSize;
    for (std::size_t c = 0; c < encoders_.size(); ++c) {
        const quenmar::PcmFrame pcm = tones_[c].NextFrame();
        const quenmar::CodedFrame coded = encoders_[c].EncodeFrame(pcm);
        at = std::copy(coded.begin(), coded.end(), at);
    }
    return packet;
}

std::vector<std::uint8_t> AudioStream::HeaderOnly(std::uint32_t szData) const {
    const quenmar::PktHdr header = AudioHeader(szData, config_.type700 ? kAudioType700 : 0);
    return {header.bytes.begin(), header.bytes.end()};
}

TalkRecorder::~TalkRecorder() {
    if (fd_ >= 0) close(fd_);
}

bool TalkRecorder::OpenOutput(const std::string& path, std::string* error) {
    // Opened before taking the lock. `error` must point to a string, since it is written on
    // failure.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open the talk output " + path + ": " + std::strerror(errno) +
                 "; talk blocks are not written";
        return false;
    }
    std::lock_guard lock(mutex_);
    // Replaces any earlier output and restarts the write offset at 0.
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
    path_ = path;
    written_ = 0;
    return true;
}

std::string TalkRecorder::Keep(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    // The block is kept in memory even when no file is open or the file write fails.
    blocks_.emplace_back(block.begin(), block.end());
    if (fd_ < 0) return {};
    const std::size_t n = quenmar::WriteFullyAt(fd_, block.data(), block.size(), written_);
    written_ += n;
    // On a short write, the file is closed and the returned line says why. Later blocks are kept
    // only in memory, and an empty return means all went well.
    if (n == block.size()) return {};
    const std::string line = "writing the talk output " + path_ +
                             " failed: " + std::strerror(errno) + "; no more talk is written";
    close(fd_);
    fd_ = -1;
    return line;
}

std::vector<std::vector<std::uint8_t>> TalkRecorder::Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

}  // namespace dvrsim
