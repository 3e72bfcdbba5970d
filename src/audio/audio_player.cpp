/*
 * Keeps one playback list per slot and feeds the speaker from it. A stream block is decoded with
 * its slot's own decoder; a file frame is decoded with the shared file decoder under that
 * decoder's own lock. Both decodes run outside the audio-play lock, and Append then bounds the
 * list under that lock. FillPlayBuffer pops one frame of the selected slot per call, runs it
 * through the squelch and the noise settings, and writes it out as 16-bit PCM. It then hands the
 * frame to the slot's sound tap. The tap functions swap writers under the tap lock and close the
 * replaced writer only after releasing that lock.
 */
#include "audio/audio_player.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

namespace quenmar {
namespace {

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kViewSlots;
}

// Writes each sample as two bytes, low byte first; for example, -2 becomes 0xFFFE and is written
// FE FF. `out` must hold at least twice as many bytes as the frame has samples, which
// FillPlayBuffer checks against kAudioPcmFrameBytes.
void CopyFrame(const PcmFrame& frame, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(frame[i]);
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

}  // namespace

AudioPlayer::AudioPlayer(const ViewState& view) : m_view(view) {}

AudioPlayer::~AudioPlayer() {
    StopAllSoundTaps();
}

void AudioPlayer::SetNoiseSettings(const NoiseSettings& noise) {
    std::lock_guard lock(m_mutex);
    m_noise = noise;
}

NoiseSettings AudioPlayer::noiseSettings() const {
    std::lock_guard lock(m_mutex);
    return m_noise;
}

void AudioPlayer::OnAudioBlock(int slot, int channel, std::span<const std::uint8_t> block,
                               std::uint32_t /*frameType*/, bool live) {
    // Only blocks of exactly one coded frame are decoded. Anything else is logged and dropped
    // without touching the slot's decoder state.
    if (!ValidSlot(slot) || block.size() != kAudioFrameBytes) {
        WriteLog("Audio block dropped: slot %d, %d bytes", slot, static_cast<int>(block.size()));
        return;
    }
    SlotStream& s = m_streams[static_cast<std::size_t>(slot)];
    // exchange clears the restart flag in the same step that reads it, so one RestartStream causes
    // exactly one reset. A change of channel also resets, because the decoder state belongs to the
    // previous channel's audio.
    if (s.restart.exchange(false) || s.decodedChannel != channel) {
        s.decoder.Reset();
        s.decodedChannel = channel;
    }
    const PcmFrame frame = s.decoder.DecodeFrame(
        std::span<const std::uint8_t, kAudioFrameBytes>(block.data(), kAudioFrameBytes));
    Append(slot, frame, live);
}

void AudioPlayer::AppendFile(int slot, std::span<const std::uint8_t, kAudioFrameBytes> coded) {
    if (!ValidSlot(slot)) return;
    PcmFrame frame;
    {
        // The file decoder lock is held only for the decode. ResetFileDecoder takes the same lock,
        // so a reset from the window thread cannot land in the middle of a frame.
        std::lock_guard lock(m_fileDecoderMutex);
        frame = m_fileDecoder.DecodeFrame(coded);
    }
    Append(slot, frame, false);
}

void AudioPlayer::ResetFileDecoder() {
    std::lock_guard lock(m_fileDecoderMutex);
    m_fileDecoder.Reset();
}

void AudioPlayer::Append(int slot, const PcmFrame& frame, bool live) {
    std::lock_guard lock(m_mutex);
    auto& list = m_lists[static_cast<std::size_t>(slot)];
    // Logged once per listening: a speaker that keeps up finds the list empty 125 times a
    // second, and the log would fill with it.
    if (list.empty() && !m_started[static_cast<std::size_t>(slot)]) {
        m_started[static_cast<std::size_t>(slot)] = true;
        WriteLog("glNumBufAudioRcv[index] == 0");
    }
    list.push_back(frame);
    ++m_counters.received;
    // The cap is chosen per call and enforced by dropping from the front. For example, a live list
    // of 34 frames that receives one more pops its oldest frame and counts one drop.
    const std::size_t cap = live ? kLiveAudioFrames : kOtherAudioFrames;
    while (list.size() > cap) {
        list.pop_front();
        ++m_counters.dropped;
    }
}

void AudioPlayer::RestartStream(int slot) {
    if (ValidSlot(slot)) m_streams[static_cast<std::size_t>(slot)].restart.store(true);
}

void AudioPlayer::Clear(int slot) {
    if (!ValidSlot(slot)) return;
    std::lock_guard lock(m_mutex);
    m_lists[static_cast<std::size_t>(slot)].clear();
    // Clearing the flag lets the first frame after this Clear be logged again.
    m_started[static_cast<std::size_t>(slot)] = false;
}

std::size_t AudioPlayer::Queued(int slot) const {
    if (!ValidSlot(slot)) return 0;
    std::lock_guard lock(m_mutex);
    return m_lists[static_cast<std::size_t>(slot)].size();
}

std::size_t AudioPlayer::FillPlayBuffer(std::span<std::uint8_t> buffer) {
    if (buffer.size() < kAudioPcmFrameBytes) return 0;
    const int slot = m_view.m_indexSelect.load();
    if (!ValidSlot(slot)) return 0;
    const int channel = m_view.audioChannel[static_cast<std::size_t>(slot)].load();

    PcmFrame frame{};
    bool audible = false;
    {
        std::lock_guard lock(m_mutex);
        auto& list = m_lists[static_cast<std::size_t>(slot)];
        if (list.empty()) {
            // With keep-alive on, an empty list yields 256 bytes of silence without counting a
            // played frame, so PlayedFrames keeps tracking the real audio position.
            if (!m_keepAlive.load()) return 0;
            std::memset(buffer.data(), 0, kAudioPcmFrameBytes);
            return kAudioPcmFrameBytes;
        }
        // The squelch observes the first sample of every frame, heard or not, so its level keeps
        // following the slot while it is silenced. A silenced frame is still popped and counted,
        // and the zero-initialised frame goes out in its place.
        m_squelch.Observe(list.front()[0]);
        audible = FrameAudible(m_noise, channel, m_squelch.level());
        if (audible) frame = list.front();
        list.pop_front();
        ++m_counters.played;
        if (!audible) ++m_counters.silenced;
    }
    m_playedFrames.fetch_add(1);
    CopyFrame(frame, buffer);

    // This lock is taken only after the audio-play lock is released. The tap receives the frame,
    // silence included, only while its channel matches the slot's current audio channel.
    std::lock_guard tapLock(m_tapMutex);
    Tap& tap = m_taps[static_cast<std::size_t>(slot)];
    if (tap.writer && tap.channel == channel) tap.writer->Write(frame);
    return kAudioPcmFrameBytes;
}

AudioPlayerCounters AudioPlayer::counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

// The new writer is opened before any lock is taken, so a failed open leaves an existing tap
// untouched. The writer it replaces is closed after the lock is released.
bool AudioPlayer::StartSoundTap(int slot, int channel, const std::string& wavPath) {
    if (!ValidSlot(slot)) return false;
    auto writer = std::make_unique<WavWriter>();
    std::string error;
    if (!writer->Open(wavPath, &error)) {
        WriteLog("Wave file %s: %s", wavPath.c_str(), error.c_str());
        return false;
    }
    std::unique_ptr<WavWriter> old;
    {
        std::lock_guard lock(m_tapMutex);
        Tap& tap = m_taps[static_cast<std::size_t>(slot)];
        old = std::move(tap.writer);
        tap.writer = std::move(writer);
        tap.channel = channel;
    }
    if (old) old->Close();
    return true;
}

void AudioPlayer::StopSoundTap(int slot, int channel) {
    if (!ValidSlot(slot)) return;
    std::unique_ptr<WavWriter> writer;
    {
        std::lock_guard lock(m_tapMutex);
        Tap& tap = m_taps[static_cast<std::size_t>(slot)];
        // A stop for a channel other than the one being tapped is ignored and leaves the tap
        // running.
        if (tap.channel != channel) return;
        writer = std::move(tap.writer);
        tap.channel = -1;
    }
    if (writer) writer->Close();
}

// Also run by the destructor, so every open WAV writer is closed when the player goes away.
void AudioPlayer::StopAllSoundTaps() {
    for (int s = 0; s < kViewSlots; ++s) {
        std::unique_ptr<WavWriter> writer;
        {
            std::lock_guard lock(m_tapMutex);
            writer = std::move(m_taps[static_cast<std::size_t>(s)].writer);
            m_taps[static_cast<std::size_t>(s)].channel = -1;
        }
        if (writer) writer->Close();
    }
}

}  // namespace quenmar
