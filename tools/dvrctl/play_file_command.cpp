/*
 * Plays a recording file offline through the viewer's file-play parts, with the main thread doing
 * the decode threads' work. RunPlayFile builds the frame index, creates a frame queue for each
 * channel the index holds, and adds a decoder pool and SnapshotTaker for one channel when asked,
 * plus a SoundRig when an audio file sits beside the video. The FileStream thread hands each frame
 * to QueueSink, which queues it and writes timeline rows, while FileSound lets the stream check
 * the picture against the sound. The main loop drains the queues, samples drift in SyncMeter and
 * prints a line each second. After the stream stops it drains once more, then reports and writes
 * the timeline and the snapshot.
 */
#include "play_file_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "audio/audio_file_player.h"
#include "audio/audio_player.h"
#include "audio/null_audio_devices.h"
#include "base/log.h"
#include "base/view_state.h"
#include "frame_tally.h"
#include "media/bmp_writer.h"
#include "media/decoder_pool.h"
#include "media/frame_queue.h"
#include "net/dvr_slot.h"
#include "playback/file_stream.h"
#include "playback/frame_index.h"
#include "run_context.h"
#include "snapshot.h"

namespace dvrctl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The one slot number given to the view state, the audio-file thread and the stream; FilePlaySlot
// answers the same for any slot.
constexpr int kSlot = 0;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kTickInterval = std::chrono::seconds(1);
// The null output takes a buffer every 8000 µs, and SyncMeter counts each audio frame of distance
// as 8 ms, so a distance of 5 frames reads as 40 ms.
constexpr auto kSoundPeriod = std::chrono::microseconds(8000);
constexpr std::uint64_t kAudioFrameMs = 8;
// After the file starts over, the sound needs a moment to follow (the audio-file thread seeks
// between reads): the distance is not measured meanwhile.
constexpr auto kRestartSettle = std::chrono::milliseconds(250);

// The one slot dvrctl plays a file on, as the decoding sees it.
class FilePlaySlot final : public quenmar::SlotStatusSource {
  public:
    // Every slot reads as not connected, with no disconnect pending, in file-play mode and with
    // the channel count given here, the index's maxChannel.
    explicit FilePlaySlot(int channels) : m_channels(channels) {}
    bool IsConnected(int) const override { return false; }
    bool DisconnectRequested(int) const override { return false; }
    int ViewModeOf(int) const override { return quenmar::kViewFilePlay; }
    int ChannelCount(int) const override { return m_channels; }

  private:
    const int m_channels;
};

// Puts each frame into its channel's queue and writes the timeline. Runs on the stream thread;
// the timeline file is its own until the stream has been stopped.
class QueueSink final : public quenmar::FileFrameSink {
  public:
    QueueSink(quenmar::FrameQueuePool& pool, Clock::time_point start, std::ofstream* timeline)
        : m_pool(pool), m_start(start), m_timeline(timeline) {}

    bool Deliver(int, const quenmar::VideoHeader& h, std::span<const std::uint8_t> frame) override {
        // The header and delivery time are kept for OnPosition, so a timeline row describes the
        // latest frame Deliver handed on.
        m_pending = h;
        m_pendingMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        // Only a Put result of 1 counts as the frame taken; any other result returns false to the
        // stream.
        return m_pool.Put(static_cast<int>(h.nChannel), frame, h) == 1;
    }
    // A row is ms since start, frame index, 1-based channel, 1 when nKeyIndex is 0, and bytes;
    // channel 0's key frame of 4000 bytes at index 12 after 1500 ms gives "1500,12,1,1,4000".
    void OnPosition(std::uint64_t frame, std::uint64_t) override {
        if (m_timeline == nullptr) return;
        *m_timeline << m_pendingMs << ',' << frame << ',' << m_pending.nChannel + 1 << ','
                    << (m_pending.nKeyIndex == 0 ? 1 : 0) << ',' << m_pending.szData << '\n';
    }

  private:
    quenmar::FrameQueuePool& m_pool;
    const Clock::time_point m_start;
    std::ofstream* const m_timeline;
    quenmar::VideoHeader m_pending;
    long long m_pendingMs = 0;
};

// The recording's sound as the stream sees it: the audio-file thread, the player's count of
// frames played, and the output taking them.
class FileSound final : public quenmar::FileAudioLink {
  public:
    FileSound(quenmar::AudioFilePlayer& file, const quenmar::AudioPlayer& player,
              const quenmar::AudioOutputDevice& output)
        : m_file(file), m_player(player), m_output(output) {}

    // All four conditions must hold: the file thread enabled, the output running, the play command
    // set, and fewer frames played than the file holds.
    bool Playing() const override {
        return m_file.Enabled() && m_output.Running() &&
               m_file.Command() == quenmar::kAudioFileCmdPlay &&
               m_player.PlayedFrames() < m_file.TotalFrames();
    }
    // The stream's frame and frame count are compared with the file's total and the player's
    // played count.
    bool PictureAhead(std::uint64_t frame, std::uint64_t frameCount) const override {
        return quenmar::PictureAheadOfSound(frame, frameCount, m_file.TotalFrames(),
                                            m_player.PlayedFrames());
    }
    void RestartFromStart() override {
        // The file may have ended and been closed: open it again, from its first block.
        m_file.ReopenAt(0);
    }

  private:
    quenmar::AudioFilePlayer& m_file;
    const quenmar::AudioPlayer& m_player;
    const quenmar::AudioOutputDevice& m_output;
};

// The sound's parts, present when the recording has an audio file.
struct SoundRig {
    // Members are built in declaration order, so player exists before file takes it, and link is
    // built last from the other three.
    explicit SoundRig(const quenmar::ViewState& view)
        : player(view), file(player, view), output(kSoundPeriod), link(file, player, output) {}
    // Both threads are stopped before the members are destroyed, so neither runs against a player
    // that is already gone.
    ~SoundRig() {
        file.Stop();
        output.Stop();
    }
    quenmar::AudioPlayer player;
    quenmar::AudioFilePlayer file;
    quenmar::ClockedNullOutput output;
    FileSound link;
};

// The largest distance between the sound played and the sound of the picture delivered.
class SyncMeter {
  public:
    // Records the largest distance, in ms, between the audio frame that matches the delivered
    // picture and the audio frame actually played.
    void Sample(const quenmar::FileStream& stream, const SoundRig& sound, Clock::time_point now) {
        const std::uint64_t loops = stream.counters().loops;
        // A new loop count means the file started over; samples are skipped until kRestartSettle
        // has passed.
        if (loops != m_loops) {
            m_loops = loops;
            m_settleUntil = now + kRestartSettle;
        }
        if (now < m_settleUntil) return;
        const std::uint64_t total = sound.file.TotalFrames();
        const std::uint64_t played = sound.player.PlayedFrames();
        if (played >= total) return;  // the sound has ended; the picture goes on alone
        const std::optional<std::uint64_t> match = quenmar::AudioFrameForPicture(
            stream.CurrentFrame(), stream.FrameCount(), total, played);
        // With no matching audio frame for the picture, nothing is measured.
        if (!match) return;
        // The distance is taken without sign: a match of 120 with 115 played gives 5 frames, which
        // is 40 ms.
        const std::uint64_t apart = *match > played ? *match - played : played - *match;
        m_maxMs = std::max(m_maxMs, apart * kAudioFrameMs);
    }
    std::uint64_t maxMs() const { return m_maxMs; }

  private:
    std::uint64_t m_loops = 0;
    Clock::time_point m_settleUntil{};
    std::uint64_t m_maxMs = 0;
};

// An empty path, a missing file or a directory all mean no audio; the error_code overload reports
// filesystem errors instead of throwing.
bool AudioFileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

}  // namespace

int RunPlayFile(const Options& o, std::ostream& out, std::ostream& err,
                const AppSettings& settings) {
    quenmar::FrameIndex index;
    std::string error;
    // An unindexable file ends the run before any queue or thread exists.
    if (!quenmar::BuildFrameIndex(o.inputFile, &index, &error)) {
        quenmar::WriteLog("Fail FileIndexMaketVeltro");
        err << "Fail FileIndexMaketVeltro\n" << o.inputFile << ": " << error << "\n";
        return kExitFailed;
    }
    out << "index frames=" << index.frameCount() << " channels=" << index.ChannelCount()
        << " keyframes=" << index.keyFrames << "\n";
    if (!index.stopReason.empty()) err << index.stopReason << "\n";
    // A snapshot channel the file does not hold is refused before anything starts.
    if (o.snapshotChannel >= 0 && !index.HasChannel(o.snapshotChannel)) {
        err << ChannelName(o.snapshotChannel) << ": not in " << o.inputFile << "\n";
        return kExitFailed;
    }

    quenmar::FrameQueuePool pool;
    // Queues are created only for channels the index holds; Create signals success by returning 1.
    for (int c = 0; c < quenmar::kBackupChannels; ++c) {
        if (index.HasChannel(c) && pool.Create(c, quenmar::kFrameQueueBuffersAtStartup) != 1) {
            err << "Buffer Error!\n";
            return kExitFailed;
        }
    }
    quenmar::ViewState view;
    // The view state's selected slot is set to the slot the file plays on.
    view.m_indexSelect.store(kSlot);
    const FilePlaySlot slotStatus(index.maxChannel);
    quenmar::DecoderPool decoders;
    std::unique_ptr<SnapshotTaker> taker;
    if (o.snapshotChannel >= 0) {
        if (!decoders.Create()) {
            err << quenmar::kDecodeInitFailedText << "\n";
            return kExitFailed;
        }
        taker = std::make_unique<SnapshotTaker>(pool, decoders, view, slotStatus, o.snapshotChannel,
                                                std::numeric_limits<int>::max());
        if (!taker->ok()) {
            err << "Buffer Error!\n";
            return kExitFailed;
        }
    }
    FrameTally tally(pool);

    // The timeline is written to FILE.tmp and renamed only after a clean close, so a failed run
    // leaves nothing under the final name.
    const std::string timelineTemp = o.timelineFile.empty() ? "" : o.timelineFile + ".tmp";
    std::ofstream timeline;
    if (!timelineTemp.empty()) {
        timeline.open(timelineTemp, std::ios::binary | std::ios::trunc);
        if (!timeline) {
            err << "Cannot write " << o.timelineFile << "\n";
            return kExitFailed;
        }
        timeline << "ms,index,channel,key,bytes\n";
    }

    // The sound, as StartFilePlay starts it: the audio-file thread, and listening switched on.
    const std::string audioPath = quenmar::AudioPathForVideo(o.inputFile);
    std::unique_ptr<SoundRig> sound;
    if (AudioFileExists(audioPath)) {
        quenmar::WriteLog("Start Audio  %s", audioPath.c_str());
        sound = std::make_unique<SoundRig>(view);
        SoundRig& s = *sound;
        // The output starts before the file thread and pulls from the player; the lambda holds s
        // by reference, and the heap-held rig keeps that address valid until sound.reset().
        s.output.Start(
            [&s](std::span<std::uint8_t> buffer) { return s.player.FillPlayBuffer(buffer); });
        s.file.Start(audioPath, kSlot);
    }
    quenmar::WriteLog("Success FileIndexMaketVeltro");

    const Clock::time_point start = Clock::now();
    // Without a timeline the sink gets nullptr and OnPosition writes nothing.
    QueueSink sink(pool, start, timeline.is_open() ? &timeline : nullptr);
    quenmar::FileStream stream(sink, sound ? &sound->link : nullptr);
    // The index is moved into the stream and is not touched afterwards.
    if (!stream.Start(o.inputFile, std::move(index), kSlot, &error)) {
        err << "Fail FileIndexMaketVeltro\n" << o.inputFile << ": " << error << "\n";
        return kExitFailed;
    }

    SyncMeter sync;
    // Each turn empties the queues, through the snapshot taker when there is one and otherwise
    // through the tally, so they do not fill up.
    auto drain = [&] {
        if (taker) {
            taker->Poll();  // decodes its channel, empties the other queues
        } else {
            tally.Drain();
        }
    };
    Clock::time_point next = start + kTickInterval;
    // second advances only when a tick line is printed: --seconds 3 gives three lines and about 3
    // s of play, and a value of 0 or less plays nothing. The stop flag is checked every 10 ms
    // poll.
    for (int second = 1; second <= o.seconds && !(settings.stop && settings.stop->load());) {
        drain();
        if (sound) sync.Sample(stream, *sound, Clock::now());
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() < next) continue;
        // Adding to next rather than to now keeps the ticks on a 1 s grid when a poll overshoots.
        next += kTickInterval;
        out << "--- " << second << " s --- delivered=" << stream.counters().delivered << "\n"
            << std::flush;
        ++second;
    }
    // The stream is stopped before the final drain and counters are read, so the counts are final
    // and the timeline file is no longer written from the stream thread.
    stream.Stop();
    const long long elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // This picks up frames queued before the stop.
    drain();
    const quenmar::FileStreamCounters counts = stream.counters();
    if (sound) {
        out << "audio frames=" << sound->file.TotalFrames()
            << " played=" << sound->player.PlayedFrames() << " max_drift_ms=" << sync.maxMs()
            << " underruns=" << sound->output.empty() << "\n";
        // The rig's threads are stopped only after its counts have been printed.
        sound.reset();
    }
    out << "delivered=" << counts.delivered << " skipped=" << counts.skipped
        << " loops=" << counts.loops << " elapsed_ms=" << elapsedMs
        << " late_ms=" << counts.maxLateMs << "\n";
    if (counts.badRecords > 0) err << counts.badRecords << " record(s) could not be read again\n";

    int status = kExitOk;
    if (timeline.is_open()) {
        timeline.close();
        std::error_code ec;
        // The stream state is checked after close, so a failed flush at close also counts as a
        // write failure.
        if (!timeline) {
            err << "Cannot write " << o.timelineFile << "\n";
            status = kExitFailed;
        } else if (fs::rename(timelineTemp, o.timelineFile, ec); ec) {
            err << "Cannot write " << o.timelineFile << ": " << ec.message() << "\n";
            status = kExitFailed;
        }
        // On any failure the temp file is removed; ec absorbs an error from the remove.
        if (status != kExitOk) fs::remove(timelineTemp, ec);
    }
    if (taker) {
        const SnapshotPicture& picture = taker->picture();
        const std::vector<std::uint8_t> bgr = SnapshotToBgr(picture);
        // An empty BGR buffer means no frame of the channel was decoded.
        if (bgr.empty()) {
            err << ChannelName(o.snapshotChannel) << ": no picture could be decoded\n";
            return kExitFailed;
        }
        // The row stride is passed as width × 3 bytes of 24-bit pixels.
        if (!quenmar::WriteBmp24File(o.outputFile, bgr, picture.width, picture.height,
                                     static_cast<std::size_t>(picture.width) * 3)) {
            err << "Cannot write " << o.outputFile << "\n";
            return kExitFailed;
        }
        out << ChannelName(o.snapshotChannel) << " " << picture.width << "x" << picture.height
            << ": " << taker->decoded() << " frame(s) decoded, written to " << o.outputFile << "\n";
    }
    // This status reflects the timeline alone; snapshot failures have already returned 1.
    return status;
}

}  // namespace dvrctl
