#include "record_command.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <thread>

#include "record/record_commands.h"
#include "record_progress.h"

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kTickInterval = std::chrono::seconds(1);

quenmar::AviRecorderOptions AviOptionsOf(const Options& o) {
    quenmar::AviRecorderOptions options;
    if (o.maxFileBytes != 0) options.writer.maxFileBytes = o.maxFileBytes;
    return options;
}

// The channels to record: --channel, --channels, or every channel the DVR reported.
std::uint32_t WantedChannels(const Run& r) {
    if (r.o.channel >= 0) return 1u << r.o.channel;
    if (r.o.channels) return *r.o.channels;
    const int count =
        std::clamp(r.sessions.Slot(r.slot).m_nMaxChannel.load(), 0, quenmar::kRecordChannels);
    return (1u << count) - 1u;
}

// Asks the AVI recorder for every wanted channel; the files start on their key frames.
void RequestAviFiles(const Run& r, quenmar::AviRecorder& avi, std::uint32_t mask) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (int c = 0; c < quenmar::kRecordChannels; ++c) {
        if ((mask & (1u << c)) == 0) continue;
        const std::string destination =
            r.o.channel >= 0 ? r.o.outputFile : quenmar::AllChannelAviName(r.o.dir, local, c);
        avi.RequestStart(r.slot, c, destination, r.o.frameLimit);
    }
}

// Frames of `slot`'s channels outside `mask` received so far.
std::uint64_t ReceivedOutside(const quenmar::ReceiverStatus& status, int slot, std::uint32_t mask) {
    std::uint64_t total = 0;
    const auto& counts = status.framesReceived.at(static_cast<std::size_t>(slot));
    for (std::size_t c = 0; c < counts.size(); ++c) {
        if ((mask & (1u << c)) == 0) total += counts[c].load(std::memory_order_relaxed);
    }
    return total;
}

// The frames the DVR sent before it took the channel request are still on their way. A raw
// recording takes every channel that comes, so it starts once they have stopped coming (or
// the wait gives up), and no other channel gets a pair of one or two frames.
void WaitForOtherChannelsToEnd(const quenmar::ReceiverStatus& status, int slot,
                               std::uint32_t mask) {
    constexpr auto kQuiet = std::chrono::milliseconds(150);
    constexpr auto kAtMost = std::chrono::seconds(1);
    const Clock::time_point until = Clock::now() + kAtMost;
    std::uint64_t last = ReceivedOutside(status, slot, mask);
    Clock::time_point lastFrame = Clock::now();
    while (Clock::now() < until && Clock::now() - lastFrame < kQuiet) {
        std::this_thread::sleep_for(kPollInterval);
        const std::uint64_t received = ReceivedOutside(status, slot, mask);
        if (received != last) {
            last = received;
            lastFrame = Clock::now();
        }
    }
}

enum class RecordEnd { kDone, kLost };

// Prints what the recorders report while they record, keeps the DVR's session alive and
// watches for its loss, until the run is over.
RecordEnd RecordUntilOver(Run& r, RecordRig& rig, RecordProgress& progress) {
    const Clock::time_point start = Clock::now();
    const bool forFrames = r.o.frameLimit != 0;
    const Clock::time_point end = start + std::chrono::seconds(r.o.seconds);
    const Clock::time_point keyFrameDeadline =
        start + std::chrono::milliseconds(r.settings.recordKeyFrameWaitMs);
    Clock::time_point nextTick = start + kTickInterval;
    for (;;) {
        for (const RecordEvent& e : rig.events.Take())
            progress.Apply(e);
        // First: the receive thread finishes the files when the DVR closes the media
        // connection, which also ends every recording.
        if (r.sessions.Slot(r.slot).sockets.m_mediaPeerClosed.load() != 0) {
            r.err << "Connection lost\n";
            return RecordEnd::kLost;
        }
        if (r.Stopped() || progress.AllDone()) return RecordEnd::kDone;
        const Clock::time_point now = Clock::now();
        if (!forFrames && now >= end) return RecordEnd::kDone;
        if (forFrames && now >= keyFrameDeadline) {
            // Without a deadline a channel that never sends a key frame would hold the run.
            for (int c = 0; c < quenmar::kRecordChannels; ++c) {
                if ((progress.NotStarted() & (1u << c)) == 0) continue;
                rig.avi.Stop(r.slot, c);
                progress.GiveUp(c);
            }
        }
        if (now >= nextTick) {
            nextTick += kTickInterval;
            if (!r.Tick()) return RecordEnd::kLost;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

RecordRig::RecordRig(const Options& o) : avi(AviOptionsOf(o), &events), raw({}, &events) {}

quenmar::MediaSinks RecordRig::Sinks(quenmar::StreamObserver* observer) {
    quenmar::MediaSinks sinks;
    sinks.avi = &avi;
    sinks.localRecord = &raw;
    sinks.observer = observer;
    return sinks;
}

bool PrepareRecordFolder(const Options& o, std::ostream& err) {
    if (o.command != Command::kRecord || o.dir.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(o.dir, ec);
    if (!std::filesystem::is_directory(o.dir, ec)) {
        err << "Cannot create the folder " << o.dir << "\n";
        return false;
    }
    return true;
}

int RunRecord(Run& r, RecordRig& rig, const quenmar::ReceiverStatus& status) {
    const std::uint32_t mask = WantedChannels(r);
    if (!r.sessions.RequestChannels(r.slot, mask)) {
        r.err << "Error Send CONTROL_CMD\n";
        return kExitFailed;
    }
    // No pane shows the recorded channels: their frames are not queued for decoding.
    r.sessions.View()
        .recordOnlyMask.at(static_cast<std::size_t>(r.slot))
        .store(static_cast<std::uint16_t>(mask));
    quenmar::RecordCommands commands(rig.avi, rig.raw, r.sessions.View());
    RecordProgress progress(mask, r.out, r.err);
    if (r.o.recordRaw) {
        WaitForOtherChannelsToEnd(status, r.slot, mask);
        if (!commands.ToggleRaw(r.slot, r.o.dir)) {
            r.err << "The raw recording cannot be started in " << r.o.dir << "\n";
            return kExitFailed;
        }
    } else {
        RequestAviFiles(r, rig.avi, mask);
    }
    const RecordEnd end = RecordUntilOver(r, rig, progress);
    if (r.o.recordRaw) {
        progress.ApplyRaw(commands.StopRaw());
    } else {
        rig.avi.StopAll();
    }
    // Once the receive threads have ended, every report they still had to make is in.
    r.sessions.Shutdown();
    for (const RecordEvent& e : rig.events.Take())
        progress.Apply(e);
    progress.ReportNeverStarted();
    if (end == RecordEnd::kLost) return kExitLost;
    return progress.failed() ? kExitFailed : kExitOk;
}

}  // namespace dvrctl
