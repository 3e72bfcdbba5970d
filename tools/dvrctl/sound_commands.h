#pragma once

// dvrctl's audio commands: listen (the DVR's audio of one channel into a WAV file, decoded
// frame by frame or as the speaker would play it), talk (a WAV file sent as talk-back) and
// codec (the DVR's audio format to and from WAV, offline).
//
// Threads: the main thread, except ListenRig's sink, which runs on the stream receive thread.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>

#include "audio/audio_player.h"
#include "audio/g726_codec.h"
#include "audio/wav_file.h"
#include "dvrctl_options.h"
#include "media/media_sinks.h"
#include "run_context.h"

namespace dvrctl {

// What the receive thread hands over while listening: each selected frame, counted, kept as
// received (--frames-out) and, without --player, decoded straight into the WAV file; with
// --player, passed to the speaker's player.
class ListenRig final : public quenmar::AudioSink {
  public:
    ListenRig(const Options& o, const quenmar::ViewState& view);
    // Opens the files; false (message on `err`) when one cannot be created.
    bool Open(std::ostream& err);
    void OnAudioBlock(int slot, int channel, std::span<const std::uint8_t> block,
                      std::uint32_t frameType, bool live) override;

    quenmar::AudioPlayer& player() { return m_player; }
    // The speaker's output while --player runs.
    void WritePlayed(std::span<const std::uint8_t> pcm);
    // Finishes the files; false (message on `err`) when one could not be written.
    bool Finish(std::ostream& err);
    std::uint64_t selected() const;
    std::uint64_t type700() const;

  private:
    const Options& m_o;
    quenmar::AudioPlayer m_player;
    mutable std::mutex m_mutex;
    quenmar::G726Decoder m_decoder;  // without --player
    quenmar::WavWriter m_wav;
    std::ofstream m_frames;
    std::string m_framesTemp;
    int m_lastChannel = -1;
    std::uint64_t m_selected = 0;
    std::uint64_t m_type700 = 0;
    bool m_finished = false;
};

int RunListen(Run& r, ListenRig& rig, quenmar::ViewState& view);
int RunTalk(Run& r);
// Checks talk's input before anything is sent: 16 kHz mono 16-bit WAV, else a usage error.
bool CheckTalkInput(const Options& o, std::ostream& err);
int RunCodec(const Options& o, std::ostream& out, std::ostream& err);

}  // namespace dvrctl
