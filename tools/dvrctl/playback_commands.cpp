#include "playback_commands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "es_stream.h"
#include "frame_tally.h"
#include "list_commands.h"
#include "net/dvr_slot.h"
#include "playback/list_records.h"
#include "playback/playback_packets.h"
#include "remote_transport.h"

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kTickInterval = std::chrono::seconds(1);

// The channels the DVR has, as a mask.
std::uint32_t AllChannels(const Run& r) {
    const int channels =
        std::clamp(r.sessions.Slot(r.slot).m_nMaxChannel.load(), 0, quenmar::kChannelsPerDvr);
    return channels >= 32 ? ~0u : (1u << channels) - 1u;
}

// Sends the steps of one press, the gap before each slept; prints each as it goes.
bool SendSteps(Run& r, const std::vector<ControlStep>& steps) {
    for (const ControlStep& step : steps) {
        if (step.delayBeforeMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.delayBeforeMs));
        }
        if (!r.sessions.SendCommand(r.slot, step.packet)) {
            // The viewer's own traces of these sends.
            r.err << (step.packet.idxCmd() == quenmar::PB_REQ_CONTROL
                          ? "Error Send PB_REQ_LIST"
                          : "Error Send LIVE_ACK_LOGOUT")
                  << "\n";
            return false;
        }
        r.out << step.line << "\n";
        if (step.packet.idxCmd() == quenmar::LIVE_REQ_START) {
            r.sessions.Slot(r.slot).ViewMode.store(quenmar::kViewLive);
        }
    }
    return true;
}

// Plays for --seconds: presses the controls when due, prints a block per second, watches for
// the DVR's missing-recording notice (any after the first `missingBefore`). `mask` selects the
// channels printed.
int PlayFor(Run& r, std::uint32_t mask, int missingBefore) {
    std::unique_ptr<EsStream> es;
    FrameSink sink;
    if (r.o.esChannel >= 0) {
        es = std::make_unique<EsStream>(r.o.esChannel);
        sink = [&es](const quenmar::VideoHeader& h, std::span<const std::uint8_t> frame) {
            es->Add(h, frame);
        };
    }
    FrameTally tally(r.pool, sink);
    RemoteTransport transport;
    std::vector<TimedControl> controls = r.o.controls;
    std::stable_sort(controls.begin(), controls.end(),
                     [](const TimedControl& a, const TimedControl& b) { return a.atMs < b.atMs; });
    std::size_t nextControl = 0;
    int status = kExitOk;

    const Clock::time_point start = Clock::now();
    Clock::time_point nextSecond = start + kTickInterval;
    for (int second = 1; second <= r.o.seconds && !r.Stopped();) {
        tally.Drain();
        while (nextControl < controls.size() &&
               Clock::now() >= start + std::chrono::milliseconds(controls[nextControl].atMs)) {
            const auto steps = transport.Press(controls[nextControl++].control);
            if (!steps) {
                r.err << kOnlyPlaybackText << "\n";
                status = kExitFailed;
            } else if (!SendSteps(r, *steps)) {
                status = kExitFailed;
            }
        }
        if (r.collector.MissingFileNotices() != missingBefore) {
            // The DVR has no recording to play: the viewer pauses and says so.
            r.collector.PrintNotices(r.out);
            const auto steps = transport.SetPause();
            if (steps) SendSteps(r, *steps);
            r.err << "Cann't Find Event Play File\n";
            return kExitFailed;
        }
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() < nextSecond) continue;
        nextSecond += kTickInterval;
        if (!r.Tick()) return kExitLost;
        tally.Drain();
        const auto counts = tally.Take();
        r.out << "--- " << second << " s ---\n";
        for (int c = 0; c < quenmar::kChannelsPerDvr; ++c) {
            if (mask & (1u << c)) r.out << FormatTimedTallyLine(c, counts[c]) << "\n";
        }
        r.out << std::flush;
        ++second;
    }
    if (es) {
        const std::string channel = ChannelName(r.o.esChannel);
        if (es->keyFramesSkipped() > 0) {
            r.err << channel << ": " << es->keyFramesSkipped()
                  << " key frame(s) of a size no decoder takes were left out\n";
        }
        if (es->cut()) r.err << channel << ": the stream was cut at its size limit\n";
        if (es->frames() == 0) {
            r.err << channel << ": no key frame came; nothing written to " << r.o.esFile << "\n";
            return kExitFailed;
        }
        if (!es->Write(r.o.esFile)) {
            r.err << "Cannot write " << r.o.esFile << "\n";
            return kExitFailed;
        }
        r.out << channel << ": " << es->frames() << " frame(s), " << es->bytes().size()
              << " bytes written to " << r.o.esFile << "\n";
    }
    return status;
}

// Empties the frame queues: what is queued before playback starts is live video.
void DropQueuedFrames(Run& r) {
    FrameTally discard(r.pool);
    discard.Drain();
}

// The channel of an event's name ("...M03": CH04), when it names one.
std::optional<int> ChannelOfEventName(const std::string& name) {
    if (name.size() < quenmar::kEventNameLength) return std::nullopt;
    const char tens = name[15], ones = name[16];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    const int channel = (tens - '0') * 10 + (ones - '0');
    if (channel >= quenmar::kEventChannels) return std::nullopt;
    return channel;
}

}  // namespace

int RunPlayback(Run& r) {
    // The playback mode first stops live video, then the chosen minute starts playing.
    if (!r.sessions.SendCommand(r.slot, quenmar::MakeLiveStop())) {
        r.err << "Error Send LIVE_ACK_LOGOUT\n";
        return kExitFailed;
    }
    r.sessions.Slot(r.slot).ViewMode.store(quenmar::kViewPlayback);
    DropQueuedFrames(r);
    const int missingBefore = r.collector.MissingFileNotices();
    if (!r.sessions.SendCommand(r.slot, quenmar::MakePlaybackStart(r.o.start))) {
        r.err << "Error Send PB_ACK_LOGOUT\n";
        return kExitFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::uint32_t mask = AllChannels(r);
    if (r.o.channels) {
        mask = *r.o.channels;
        if (!r.sessions.RequestChannels(r.slot, mask)) {
            r.err << "Error Send CONTROL_CMD\n";
            return kExitFailed;
        }
    }
    return PlayFor(r, mask, missingBefore);
}

int RunEvent(Run& r) {
    std::string name = r.o.eventName;
    std::optional<int> channel;
    if (r.o.eventAt) {
        int status = kExitFailed;
        const std::optional<std::string> found =
            FindEventName(r, *r.o.eventAt, r.o.eventKind, r.o.channel, &status);
        if (!found) return status;
        name = *found;
        channel = r.o.channel;
    } else {
        channel = ChannelOfEventName(name);
    }
    DropQueuedFrames(r);
    const int missingBefore = r.collector.MissingFileNotices();
    if (!r.sessions.SendCommand(r.slot, quenmar::MakeEventStart(name))) {
        r.err << "CMD_EVENT_START_REQ!\n";
        return kExitFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.sessions.Slot(r.slot).ViewMode.store(quenmar::kViewPlayback);
    std::uint32_t mask = AllChannels(r);
    if (channel) {
        // The viewer shows the event's channel alone.
        mask = 1u << *channel;
        if (!r.sessions.RequestChannels(r.slot, mask)) {
            r.err << "Error Send CONTROL_CMD\n";
            return kExitFailed;
        }
    }
    return PlayFor(r, mask, missingBefore);
}

}  // namespace dvrctl
