/*
 * Runs dvrctl's audio commands. Listen records one DVR channel's audio into a WAV file, and can
 * also save the raw coded frames. Talk sends a 16 kHz mono WAV file to the DVR. Codec encodes or
 * decodes G.726 frames offline. Listen and talk drive the program's AudioCommands through
 * CliAudioHost and null audio devices, while the main thread waits in Wait and ticks the
 * keep-alive. Audio blocks reach ListenRig under its mutex. Listen waits until the packet counter
 * stops moving before Finish fixes the counts and closes the files.
 */
#include "sound_commands.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "audio/audio_commands.h"
#include "audio/null_audio_devices.h"
#include "audio/session_talk_link.h"
#include "audio/talk_sender.h"

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;
using quenmar::kAudioFrameBytes;
using quenmar::kAudioFrameSamples;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kTickInterval = std::chrono::seconds(1);
// Upper bound on each wait for the talk sender to empty.
constexpr auto kTalkDrainLimit = std::chrono::milliseconds(10000);
// Period given to the clocked null output and to the file input.
constexpr auto kSoundPeriod = std::chrono::microseconds(8000);

// The window's share of the audio commands, as dvrctl plays it.
class CliAudioHost final : public quenmar::AudioHost {
  public:
    explicit CliAudioHost(Run& r) : m_r(r) {}
    int CurrentSlot() const override { return m_r.slot; }
    // The slot is range-checked before the sessions are indexed.
    bool IsConnected(int slot) const override {
        return slot >= 0 && slot < quenmar::kDvrSlots &&
               m_r.sessions.Slot(slot).glBConnect.load() != 0;
    }
    // dvrctl plays no files, so this always answers false.
    bool InFilePlay(int) const override { return false; }
    bool Send(int slot, const quenmar::PktHdr& pkt) override {
        return m_r.sessions.SendCommand(slot, pkt) != 0;
    }
    // Messages go to the error stream. The speaker and microphone indicators have nothing to show.
    void ShowMessage(const std::string& text) override { m_r.err << text << "\n"; }
    void ShowSpeaker(bool) override {}
    void ShowMicrophone(bool) override {}

  private:
    Run& m_r;
};

// Runs the seconds of a listen, ticking the keep-alive; false when the connection was lost.
bool Wait(Run& r, const std::function<bool()>& done, int seconds) {
    Clock::time_point next = Clock::now() + kTickInterval;
    // A nonpositive `seconds` sets no deadline: only a stop, `done`, or a lost connection ends the
    // wait. RunTalk passes 0 and ends when its input is finished.
    const Clock::time_point until =
        seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
    // `done` may be empty; RunListen passes {}.
    while (!r.Stopped() && Clock::now() < until && !(done && done())) {
        std::this_thread::sleep_for(kPollInterval);
        // The loop polls every 10 ms but ticks once a second. `next` advances by whole seconds, so
        // oversleeping does not push later ticks back.
        if (Clock::now() < next) continue;
        next += kTickInterval;
        // Only a lost connection returns false; a stop or the deadline returns true.
        if (!r.Tick()) return false;
    }
    return true;
}

// Returns once `counter` has not moved for kQuietMs (at most kQuietLimit).
void WaitQuiet(const std::atomic<std::uint64_t>& counter) {
    constexpr auto kQuiet = std::chrono::milliseconds(150);
    constexpr auto kQuietLimit = std::chrono::milliseconds(2000);
    const Clock::time_point until = Clock::now() + kQuietLimit;
    // The quiet interval restarts whenever the counter moves. Packets arriving every 100 ms keep
    // this waiting until the 2 s limit.
    std::uint64_t last = counter.load();
    Clock::time_point since = Clock::now();
    while (Clock::now() < until) {
        std::this_thread::sleep_for(kPollInterval);
        const std::uint64_t now = counter.load();
        if (now != last) {
            last = now;
            since = Clock::now();
        } else if (Clock::now() - since >= kQuiet) {
            return;
        }
    }
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::ostream& err) {
    // Writes to PATH.part and renames it only after a full write and close, so PATH never holds a
    // partial file. On any failure the .part file is removed.
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f != nullptr;
    if (ok) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked because buffered bytes can still fail to write at close.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        err << "cannot write " << path << "\n";
    }
    return ok;
}

// A 16 kHz mono 16-bit WAV file; `usage` tells a file of another format from one that could
// not be read.
std::optional<quenmar::WavReadResult> ReadSpeechWav(const std::string& path, const char* who,
                                                    std::ostream& err, bool* usage) {
    // `usage` ends false for a file that could not be read and true for a readable file of the
    // wrong format. Callers map these to kExitFailed and kExitUsage.
    quenmar::WavReadResult wav = quenmar::ReadWavFile(path);
    *usage = false;
    if (!wav.ok) {
        err << "dvrctl: " << path << ": " << wav.error << "\n";
        return std::nullopt;
    }
    const quenmar::WavFormat& f = wav.format;
    if (f.sampleRate != static_cast<std::uint32_t>(quenmar::kAudioSampleRate) || f.channels != 1 ||
        f.bitsPerSample != 16) {
        err << "dvrctl: " << who << " needs a 16 kHz mono 16-bit WAV file; " << path << " is "
            << f.sampleRate << " Hz, " << f.channels << " channel(s), " << f.bitsPerSample
            << " bits\n";
        *usage = true;
        return std::nullopt;
    }
    return wav;
}

}  // namespace

ListenRig::ListenRig(const Options& o, const quenmar::ViewState& view) : m_o(o), m_player(view) {}

bool ListenRig::Open(std::ostream& err) {
    std::string error;
    // The frames file is written under a .part name and renamed to its real name only in Finish.
    if (!m_wav.Open(m_o.outputFile, &error)) {
        err << "cannot write " << m_o.outputFile << ": " << error << "\n";
        return false;
    }
    if (!m_o.framesOutFile.empty()) {
        m_framesTemp = m_o.framesOutFile + ".part";
        m_frames.open(m_framesTemp, std::ios::binary | std::ios::trunc);
        if (!m_frames) {
            err << "cannot write " << m_o.framesOutFile << "\n";
            return false;
        }
    }
    return true;
}

void ListenRig::OnAudioBlock(int slot, int channel, std::span<const std::uint8_t> block,
                             std::uint32_t frameType, bool live) {
    // A block of any other size is neither counted nor written.
    if (block.size() != kAudioFrameBytes) return;
    {
        std::lock_guard lock(m_mutex);
        // Once Finish has run, blocks that come late are dropped, so the printed counts match the
        // files.
        if (m_finished) return;  // the counts and the files are final
        ++m_selected;
        if (frameType == quenmar::kAudioTypeBlock0) ++m_type700;
        if (m_frames.is_open()) {
            m_frames.write(reinterpret_cast<const char*>(block.data()),
                           static_cast<std::streamsize>(block.size()));
        }
        if (!m_o.player) {
            // The decoder is reset when the channel changes, so one channel's decoder state is not
            // carried into another's frames.
            if (channel != m_lastChannel) m_decoder.Reset();
            m_lastChannel = channel;
            const quenmar::PcmFrame pcm = m_decoder.DecodeFrame(
                std::span<const std::uint8_t, kAudioFrameBytes>(block.data(), kAudioFrameBytes));
            m_wav.Write(pcm);
        }
    }
    // With --player, the WAV file is written from what the player outputs, through WritePlayed.
    // Here the block is handed over after m_mutex is released.
    if (m_o.player) m_player.OnAudioBlock(slot, channel, block, frameType, live);
}

void ListenRig::WritePlayed(std::span<const std::uint8_t> pcm) {
    if (!m_o.player) return;
    // The bytes are little-endian 16-bit samples: 0x34, 0x12 gives 0x1234. An odd last byte is
    // dropped.
    std::vector<std::int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    m_wav.Write(samples);
}

bool ListenRig::Finish(std::ostream& err) {
    std::lock_guard lock(m_mutex);
    // This is set under the lock before the files close, so OnAudioBlock can write nothing
    // further.
    m_finished = true;
    bool ok = true;
    std::string error;
    if (!m_wav.Close(&error)) {
        err << "cannot write " << m_o.outputFile << ": " << error << "\n";
        ok = false;
    }
    if (m_frames.is_open()) {
        m_frames.close();
        std::error_code ec;
        // A failed write or close shows up as the fail bit. The rename is attempted only when
        // writing succeeded.
        if (m_frames.fail()) ec = std::make_error_code(std::errc::io_error);
        if (!ec) std::filesystem::rename(m_framesTemp, m_o.framesOutFile, ec);
        if (ec) {
            err << "cannot write " << m_o.framesOutFile << "\n";
            ok = false;
        }
    }
    return ok;
}

std::uint64_t ListenRig::selected() const {
    std::lock_guard lock(m_mutex);
    return m_selected;
}

std::uint64_t ListenRig::type700() const {
    std::lock_guard lock(m_mutex);
    return m_type700;
}

int RunListen(Run& r, ListenRig& rig, quenmar::ViewState& view) {
    // Selects which channel's audio the view takes for this slot.
    view.audioChannel[static_cast<std::size_t>(r.slot)].store(r.o.channel);
    quenmar::NoiseSettings noise;
    if (r.o.noiseAuto) noise.noiseAuto = *r.o.noiseAuto;
    for (int c : r.o.noiseOff)
        noise.channel[static_cast<std::size_t>(c)] = 0;
    rig.player().SetNoiseSettings(noise);

    CliAudioHost host(r);
    quenmar::SessionTalkLink link(r.sessions);
    quenmar::TalkSender talk(link, [&r] { return r.slot; });
    quenmar::ClockedNullOutput output(
        kSoundPeriod, [&rig](std::span<const std::uint8_t> pcm) { rig.WritePlayed(pcm); });
    // Listen captures nothing, so the input has no samples.
    quenmar::FrameInput input({});
    quenmar::AudioCommands commands(host, rig.player(), talk, output, input, r.sessions.m_bListenOn,
                                    r.sessions.m_bTalkOn);
    commands.StartListen();
    // With r.o.seconds at 0, listening lasts until a stop or a lost connection.
    const bool alive = Wait(r, {}, r.o.seconds);
    commands.StopListen();
    // What the DVR sent before it read the stop still comes: the counts and the files are
    // taken once the stream has gone quiet.
    const quenmar::DvrSlot& s = r.sessions.Slot(r.slot);
    // Waits for the slot's audio packet counter to stop moving, for at most 2 s.
    WaitQuiet(s.audioPackets);
    const std::uint64_t packets = s.audioPackets.load();
    const std::uint64_t sizeErrors = s.audioSizeErrors.load();
    const bool written = rig.Finish(r.err);

    r.out << "audio packets " << packets << " selected " << rig.selected() << " type700 "
          << rig.type700() << " size-errors " << sizeErrors << "\n";
    // A lost connection takes precedence over a write failure, which takes precedence over
    // receiving no audio.
    if (!alive) return kExitLost;
    if (!written) return kExitFailed;
    if (rig.selected() == 0) {
        r.err << "No audio came from the DVR\n";
        return kExitFailed;
    }
    return kExitOk;
}

bool CheckTalkInput(const Options& o, std::ostream& err) {
    bool usage = false;
    // Fails only for a readable file of the wrong format. An unreadable file passes here and fails
    // later in RunTalk with kExitFailed.
    return ReadSpeechWav(o.inputFile, "talk", err, &usage).has_value() || !usage;
}

int RunTalk(Run& r) {
    bool usage = false;
    std::optional<quenmar::WavReadResult> wav = ReadSpeechWav(r.o.inputFile, "talk", r.err, &usage);
    if (!wav) return usage ? kExitUsage : kExitFailed;

    CliAudioHost host(r);
    quenmar::SessionTalkLink link(r.sessions);
    quenmar::TalkSender talk(link, [&r] { return r.slot; });
    quenmar::ClockedNullOutput output(kSoundPeriod);
    quenmar::FrameInput input(std::move(wav->samples), kSoundPeriod);
    // AudioCommands requires a player, so one is built on a view of its own.
    quenmar::ViewState unusedView;  // talk plays nothing
    quenmar::AudioPlayer unusedPlayer(unusedView);
    quenmar::AudioCommands commands(host, unusedPlayer, talk, output, input, r.sessions.m_bListenOn,
                                    r.sessions.m_bTalkOn);
    commands.StartTalk();
    const bool alive = Wait(
        r, [&input] { return input.finished(); }, 0);
    // The first drain lets queued frames go before StopTalk. Only the drain after the stop decides
    // `drained`.
    talk.WaitIdle(kTalkDrainLimit);
    commands.StopTalk();
    const bool drained = talk.WaitIdle(kTalkDrainLimit);

    const quenmar::TalkCounters c = talk.counters();
    r.out << "talk frames captured " << c.captured << " sent " << c.sent << " dropped " << c.dropped
          << "\n";
    if (!alive) return kExitLost;
    if (c.failed != 0 || !drained) {
        r.err << "Error Send talk data\n";
        return kExitFailed;
    }
    return kExitOk;
}

int RunCodec(const Options& o, std::ostream& out, std::ostream& err) {
    if (o.codecAction == CodecAction::kEncode) {
        bool usage = false;
        std::optional<quenmar::WavReadResult> wav =
            ReadSpeechWav(o.inputFile, "codec encode", err, &usage);
        if (!wav) return usage ? kExitUsage : kExitFailed;
        // Only whole frames are coded. For 3 * kAudioFrameSamples + 10 samples, three frames are
        // written and 20 trailing bytes are reported.
        const std::size_t frames = wav->samples.size() / kAudioFrameSamples;
        const std::size_t trailing = wav->samples.size() % kAudioFrameSamples;
        quenmar::G726Encoder encoder;
        std::vector<std::uint8_t> coded;
        coded.reserve(frames * kAudioFrameBytes);
        for (std::size_t f = 0; f < frames; ++f) {
            const quenmar::CodedFrame c =
                encoder.EncodeFrame(std::span<const std::int16_t, kAudioFrameSamples>(
                    wav->samples.data() + f * kAudioFrameSamples, kAudioFrameSamples));
            coded.insert(coded.end(), c.begin(), c.end());
        }
        if (!WriteWholeFile(o.outputFile, coded, err)) return kExitFailed;
        out << "frames " << frames << " samples " << frames * kAudioFrameSamples << "\n";
        if (trailing != 0) err << "ignored " << trailing * 2 << " trailing bytes\n";
        return kExitOk;
    }

    std::FILE* in = std::fopen(o.inputFile.c_str(), "rb");
    if (!in) {
        err << "dvrctl: cannot read " << o.inputFile << "\n";
        return kExitFailed;
    }
    // With blockBytes, each read unit is a block of that size, and the chosen channel's frame
    // starts at channel * kAudioFrameBytes. For channel 2 that is 2 * kAudioFrameBytes into the
    // block. Otherwise the file is bare frames, read one at a time.
    const std::size_t unit =
        o.blockBytes != 0 ? static_cast<std::size_t>(o.blockBytes) : kAudioFrameBytes;
    const std::size_t offset =
        o.blockBytes != 0 ? static_cast<std::size_t>(o.channel) * kAudioFrameBytes : 0;
    quenmar::WavWriter wav;
    std::string error;
    if (!wav.Open(o.outputFile, &error)) {
        std::fclose(in);
        err << "cannot write " << o.outputFile << ": " << error << "\n";
        return kExitFailed;
    }
    quenmar::G726Decoder decoder;
    std::vector<std::uint8_t> buffer(unit);
    std::uint64_t frames = 0;
    std::size_t trailing = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, unit, in);
        // A short read ends the loop: the partial unit is not decoded and is reported as trailing
        // bytes. ferror below separates a read error from the end of the file.
        if (got < unit) {
            trailing = got;
            break;
        }
        const quenmar::PcmFrame pcm =
            decoder.DecodeFrame(std::span<const std::uint8_t, kAudioFrameBytes>(
                buffer.data() + offset, kAudioFrameBytes));
        wav.Write(pcm);
        ++frames;
    }
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    // When both fail, the read error is the one reported.
    if (!wav.Close(&error) || readError) {
        err << (readError ? "cannot read " + o.inputFile
                          : "cannot write " + o.outputFile + ": " + error)
            << "\n";
        return kExitFailed;
    }
    out << "frames " << frames << " samples " << frames * kAudioFrameSamples << "\n";
    if (trailing != 0) err << "ignored " << trailing << " trailing bytes\n";
    return kExitOk;
}

}  // namespace dvrctl
