/*
 * Runs remote playback, or the playback of one event, on one DVR slot by pressing the viewer's
 * ViewModes buttons against a PlaybackWindow and counting the frames that arrive. RunPlayback
 * presses ModeManager to leave live view, waits until the stream has gone quiet, sends the
 * playback start and hands over to PlayFor. RunEvent looks up or takes the event name, sends the
 * event start and narrows the shown channels to the event's channel. PlayFor is shared: it drains
 * the queues, runs the window's deferred work, presses timed controls, stops on a new
 * missing-recording notice and prints per-channel counts each second.
 */
#include "playback_commands.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "es_stream.h"
#include "frame_tally.h"
#include "list_commands.h"
#include "net/answer_store.h"
#include "net/dvr_slot.h"
#include "playback/button_stamp.h"
#include "playback/list_records.h"
#include "playback/playback_packets.h"
#include "playback/view_modes.h"
#include "playback_window.h"

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kTickInterval = std::chrono::seconds(1);

// The channels the DVR has, as a mask.
std::uint32_t AllChannels(const Run& r) {
    // The DVR's channel count is clamped to 0..kChannelsPerDvr before the mask is built.
    const int channels =
        std::clamp(r.sessions.Slot(r.slot).m_nMaxChannel.load(), 0, quenmar::kChannelsPerDvr);
    // 16 channels give 0xFFFF and 0 give 0; 32 or more set every bit, since 1u << 32 cannot be
    // shifted.
    return channels >= 32 ? ~0u : (1u << channels) - 1u;
}

// Presses the window's button for `control`.
void Press(quenmar::ViewModes& modes, TransportControl control) {
    // Every control but kLive goes through a playback button; kLive switches the mode to live
    // view.
    switch (control) {
        case TransportControl::kPlay:
            modes.OnButtonPlay();
            break;
        case TransportControl::kFastForward:
            modes.OnButtonFastForward();
            break;
        case TransportControl::kFastBack:
            modes.OnButtonFastBack();
            break;
        case TransportControl::kNext:
            modes.OnButtonNext();
            break;
        case TransportControl::kBack:
            modes.OnButtonBack();
            break;
        case TransportControl::kReverse:
            modes.OnButtonReversePlay();
            break;
        case TransportControl::kLive:
            modes.OnModeLiveView();
            break;
    }
}

// Plays for --seconds: presses the controls when due, prints a block per second, watches for
// the DVR's missing-recording notice (any after the first `missingBefore`). `mask` selects the
// channels printed.
int PlayFor(Run& r, PlaybackWindow& window, quenmar::ViewModes& modes, std::uint32_t mask,
            int missingBefore) {
    std::unique_ptr<EsStream> es;
    FrameSink sink;
    if (r.o.esChannel >= 0) {
        es = std::make_unique<EsStream>(r.o.esChannel);
        sink = [&es](const quenmar::VideoHeader& h, std::span<const std::uint8_t> frame) {
            es->Add(h, frame);
        };
    }
    FrameTally tally(r.pool, sink);
    // The sort works on a copy, and a stable sort keeps controls that share a time in command-line
    // order.
    std::vector<TimedControl> controls = r.o.controls;
    std::stable_sort(controls.begin(), controls.end(),
                     [](const TimedControl& a, const TimedControl& b) { return a.atMs < b.atMs; });
    std::size_t nextControl = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextSecond = start + kTickInterval;
    for (int second = 1; second <= r.o.seconds && !r.Stopped();) {
        tally.Drain();
        window.RunDue();
        // Every overdue control is pressed in the same turn: two controls at 500 ms are both
        // pressed at the first poll after 500 ms.
        while (nextControl < controls.size() &&
               Clock::now() >= start + std::chrono::milliseconds(controls[nextControl].atMs)) {
            Press(modes, controls[nextControl++].control);
        }
        // Only notices after missingBefore count, so a notice from an earlier request does not end
        // this run.
        if (r.collector.MissingFileNotices() != missingBefore) {
            // The DVR has no recording to play: the viewer pauses and says so.
            r.collector.PrintNotices(r.out);
            modes.SetPause(r.slot);
            r.err << kMissingEventFileNotice << "\n";
            return kExitFailed;
        }
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() < nextSecond) continue;
        nextSecond += kTickInterval;
        // A failed Tick means the connection was lost, which ends the run with kExitLost.
        if (!r.Tick()) return kExitLost;
        // Draining again just before Take puts the frames queued since the turn's first drain into
        // this second's counts.
        tally.Drain();
        const auto counts = tally.Take();
        r.out << "--- " << second << " s ---\n";
        for (int c = 0; c < quenmar::kChannelsPerDvr; ++c) {
            if (mask & (1u << c)) r.out << FormatTimedTallyLine(c, counts[c]) << "\n";
        }
        r.out << std::flush;
        ++second;
    }
    window.RunAll();  // a frame step's pause still to come
    // The window's failure decides the status unless the elementary stream fails below, which
    // returns 1.
    const int status = window.failed() ? kExitFailed : kExitOk;
    if (es) {
        const std::string channel = ChannelName(r.o.esChannel);
        if (es->keyFramesSkipped() > 0) {
            r.err << channel << ": " << es->keyFramesSkipped()
                  << " key frame(s) of a size no decoder takes were left out\n";
        }
        if (es->cut()) r.err << channel << ": the stream was cut at its size limit\n";
        // Without a single frame nothing is written and the run fails.
        if (es->frames() == 0) {
            r.err << channel << ": no key frame came; nothing written to " << r.o.esFile << "\n";
            return kExitFailed;
        }
        // A write failure returns 1 even after every earlier step succeeded.
        if (!es->Write(r.o.esFile)) {
            r.err << "Cannot write " << r.o.esFile << "\n";
            return kExitFailed;
        }
        r.out << channel << ": " << es->frames() << " frame(s), " << es->bytes().size()
              << " bytes written to " << r.o.esFile << "\n";
    }
    return status;
}

// After a live stop the frames already on their way still arrive. The viewer's operator picks a
// date long after; dvrctl waits until the stream has been quiet for a moment (or gives up
// waiting), so live frames are not counted as played back.
void WaitForQuietStream(quenmar::FrameQueuePool& pool) {
    // The wait ends 150 ms after the last frame, or after 1 s at most: a stream that never pauses
    // returns at 1 s, and one already quiet returns after about 150 ms.
    constexpr auto kQuiet = std::chrono::milliseconds(150);
    constexpr auto kAtMost = std::chrono::seconds(1);
    FrameTally discard(pool);
    const Clock::time_point until = Clock::now() + kAtMost;
    Clock::time_point lastFrame = Clock::now();
    while (Clock::now() < until && Clock::now() - lastFrame < kQuiet) {
        std::this_thread::sleep_for(kPollInterval);
        discard.Drain();
        std::uint64_t frames = 0;
        for (const ChannelTally& t : discard.Take())
            frames += t.frames;
        if (frames > 0) lastFrame = Clock::now();
    }
}

// The channel of an event's name ("...M03": CH04), when it names one.
std::optional<int> ChannelOfEventName(const std::string& name) {
    // Names shorter than kEventNameLength have no channel; the two digits at positions 15 and 16
    // are read as a 0-based channel number.
    if (name.size() < quenmar::kEventNameLength) return std::nullopt;
    const char tens = name[15], ones = name[16];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
    const int channel = (tens - '0') * 10 + (ones - '0');
    // Numbers of kEventChannels or more are refused and yield no channel.
    if (channel >= quenmar::kEventChannels) return std::nullopt;
    return channel;
}

}  // namespace

int RunPlayback(Run& r) {
    PlaybackWindow window(r.sessions, r.pool, r.out, r.err);
    quenmar::ButtonStamp stamp(quenmar::SteadyNowMs);
    quenmar::ViewModes modes(window, window, nullptr, stamp, [&r] { return r.slot; });
    window.SetShownChannels(r.o.channels);
    // The ModeManager button stops live video; then the chosen minute starts playing.
    modes.OnButtonModemanager();
    // Both a failed send and a mode other than playback end the run, since the window has already
    // printed the reason.
    if (window.failed() || modes.ModeOf(r.slot) != quenmar::ViewMode::kPlayback) {
        return kExitFailed;
    }
    WaitForQuietStream(r.pool);
    // The notice count is taken before the start request, so any notice that answers it counts as
    // new.
    const int missingBefore = r.collector.MissingFileNotices();
    if (!modes.SendPlaybackStart(r.o.start)) return kExitFailed;
    // --channels picks the channels printed when given; otherwise every channel the DVR has is
    // printed.
    return PlayFor(r, window, modes, r.o.channels.value_or(AllChannels(r)), missingBefore);
}

int RunEvent(Run& r) {
    std::string name = r.o.eventName;
    std::optional<int> channel;
    // With a time given, the name is looked up by time, kind and channel, and FindEventName sets
    // the status to return when nothing is found.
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
    PlaybackWindow window(r.sessions, r.pool, r.out, r.err);
    quenmar::ButtonStamp stamp(quenmar::SteadyNowMs);
    quenmar::ViewModes modes(window, window, nullptr, stamp, [&r] { return r.slot; });
    // Frames left in the queues are dropped so they are not counted as the event's.
    DropQueuedFrames(r.pool);
    const int missingBefore = r.collector.MissingFileNotices();
    if (!r.sessions.SendCommand(r.slot, quenmar::MakeEventStart(name))) {
        r.err << "CMD_EVENT_START_REQ!\n";
        return kExitFailed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    modes.OnEventPlaybackStarted();
    std::uint32_t mask = AllChannels(r);
    // A single-channel mask is shown, and RelayPanes asks the DVR for that channel alone.
    if (channel) {
        // The viewer shows the event's channel alone.
        mask = 1u << *channel;
        window.SetShownChannels(mask);
        window.RelayPanes(r.slot);
        if (window.failed()) return kExitFailed;
    }
    return PlayFor(r, window, modes, mask, missingBefore);
}

}  // namespace dvrctl
