/*
 * Carries out one dvrctl run. RunDvrctl parses the options, opens the log file and sends each
 * offline command to its own runner; every other command goes to RunConnected. RunConnected builds
 * the frame queues, the view state and the sinks the command needs, then constructs the stream
 * receivers and the sessions on them. It logs in as the Connect button does and hands a Run bundle
 * to the command's function. The live, users and snapshot runners here poll on the calling thread
 * every 10 ms, and live and snapshot call Run::Tick once a second; a failed tick gives exit 3.
 */
#include "dvrctl_app.h"

#include <chrono>
#include <optional>
#include <thread>

#include "backup_command.h"
#include "base/log.h"
#include "base/view_state.h"
#include "convert_command.h"
#include "discovery_commands.h"
#include "dvrctl_options.h"
#include "emap_command.h"
#include "frame_tally.h"
#include "list_commands.h"
#include "media/bmp_writer.h"
#include "media/decoder_pool.h"
#include "media/frame_queue.h"
#include "play_file_command.h"
#include "playback_commands.h"
#include "presets_command.h"
#include "ptz_command.h"
#include "record_command.h"
#include "recover_command.h"
#include "run_context.h"
#include "session_status.h"
#include "setup_command.h"
#include "snapshot.h"
#include "sound_commands.h"
#include "text_escape.h"

namespace dvrctl {
namespace {

using Clock = std::chrono::steady_clock;

// The sleep between polls. It bounds how late a finished wait or a stop request is noticed.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Once a second, live ticks the session engine and prints its counts, and snapshot ticks while it
// waits.
constexpr auto kTickInterval = std::chrono::seconds(1);

int RunLive(Run& r) {
    const quenmar::DvrSlot& s = r.sessions.Slot(r.slot);
    // The default mask holds all of the DVR's channels; with 4 channels it is 0xF. A channel
    // request is sent only when --channels is given. Otherwise the mask only selects which lines
    // get printed.
    std::uint32_t mask = 0;
    for (int c = 0; c < s.m_nMaxChannel.load(); ++c)
        mask |= 1u << c;
    if (r.o.channels) {
        mask = *r.o.channels;
        if (!r.sessions.RequestChannels(r.slot, mask)) {
            r.err << "Error Send CONTROL_CMD\n";
            return kExitFailed;
        }
    }
    FrameTally tally(r.pool);
    Clock::time_point next = Clock::now() + kTickInterval;
    // second advances only on a tick, so the loop runs o.seconds ticks of about one second each.
    // next += kTickInterval, rather than now plus one second, keeps the ticks from drifting with
    // the 10 ms sleeps. A stop request ends the loop early with exit 0.
    for (int second = 1; second <= r.o.seconds && !r.Stopped();) {
        // The tally is drained on every poll and again just before Take. The counts printed for a
        // second therefore include the frames queued up to that moment.
        tally.Drain();
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() < next) continue;
        next += kTickInterval;
        if (!r.Tick()) return kExitLost;
        tally.Drain();
        const auto counts = tally.Take();
        r.out << "--- " << second << " s ---\n";
        for (int c = 0; c < quenmar::kChannelsPerDvr; ++c) {
            // Only the channels in the mask get a line, in channel order.
            if (mask & (1u << c)) r.out << FormatTallyLine(c, counts[c]) << "\n";
        }
        const std::string stats = r.collector.Stats();
        if (!stats.empty()) r.out << stats << "\n";
        r.out << std::flush;
        ++second;
    }
    return kExitOk;
}

int RunUsers(Run& r) {
    if (!r.sessions.SendFindUser()) {
        r.err << "Error Send FIND_USER_REQ\n";
        return kExitFailed;
    }
    // One deadline covers the whole list, not each line.
    const Clock::time_point until =
        Clock::now() + std::chrono::milliseconds(r.settings.usersWaitMs);
    bool complete = false;
    std::vector<std::string> lines;
    for (;;) {
        // The list is read again on every poll and the last read is what gets printed. A stopped
        // or timed-out run still prints the lines that did arrive, then reports the list
        // incomplete with exit 1.
        lines = r.collector.Users(&complete);
        if (complete || r.Stopped() || Clock::now() >= until) break;
        std::this_thread::sleep_for(kPollInterval);
    }
    for (const std::string& line : lines)
        r.out << EscapeText(line) << "\n";
    if (!complete) {
        r.err << "The user list did not arrive completely\n";
        return kExitFailed;
    }
    return kExitOk;
}

int RunNotice(Run& r) {
    if (!r.sessions.SendNotice(r.o.noticeText)) {
        r.err << "Error Send NOTICE_MSG\n";
        return kExitFailed;
    }
    r.out << "Notice sent\n";
    return kExitOk;
}

int RunSnapshot(Run& r) {
    const int c = r.o.channel;
    const int channels = r.sessions.Slot(r.slot).m_nMaxChannel.load();
    // o.channel is 0-based, so --channel 5 on a 4-channel DVR gives c = 4 >= 4. It is refused
    // before anything is sent.
    if (c >= channels) {
        r.err << ChannelName(c) << ": the DVR has " << channels << " channels\n";
        return kExitFailed;
    }
    quenmar::DecoderPool decoders;
    if (!decoders.Create()) {
        r.err << quenmar::kDecodeInitFailedText << "\n";
        return kExitFailed;
    }
    // Only the wanted channel, so the others cost the DVR and the network nothing.
    if (!r.sessions.RequestChannels(r.slot, 1u << c)) {
        r.err << "Error Send CONTROL_CMD\n";
        return kExitFailed;
    }
    const SessionStatus status(r.sessions);
    SnapshotTaker taker(r.pool, decoders, r.sessions.View(), status, c, r.o.frames);
    if (!taker.ok()) {
        r.err << "Buffer Error!\n";
        return kExitFailed;
    }
    const Clock::time_point until =
        Clock::now() + std::chrono::milliseconds(r.settings.snapshotWaitMs);
    Clock::time_point next = Clock::now() + kTickInterval;
    // The wait ends when the taker has its frames, on a stop request or at snapshotWaitMs. Ticks
    // come at one-second steps as in RunLive, and a failed tick ends the run with exit 3.
    while (!taker.Poll() && !r.Stopped() && Clock::now() < until) {
        std::this_thread::sleep_for(kPollInterval);
        if (Clock::now() < next) continue;
        next += kTickInterval;
        if (!r.Tick()) return kExitLost;
    }
    // Notices are printed whether or not the snapshot succeeded.
    r.collector.PrintNotices(r.out);
    if (taker.keyFramesRejected() > 0) {
        r.err << ChannelName(c) << ": " << taker.keyFramesRejected()
              << " key frame(s) could not be decoded (see the log)\n";
    }
    // A stop request or the deadline before enough frames arrived ends up here, with exit 1.
    if (!taker.done()) {
        r.err << ChannelName(c) << ": " << taker.taken() << " of " << r.o.frames
              << " frame(s) from a key frame on arrived in time\n";
        return kExitFailed;
    }
    const SnapshotPicture& picture = taker.picture();
    const std::vector<std::uint8_t> bgr = SnapshotToBgr(picture);
    if (bgr.empty()) {
        r.err << ChannelName(c) << ": no picture could be decoded\n";
        return kExitFailed;
    }
    // The row length is width × 3 bytes of BGR, computed in size_t. A 704-pixel-wide picture has
    // 2112-byte rows.
    if (!quenmar::WriteBmp24File(r.o.outputFile, bgr, picture.width, picture.height,
                                 static_cast<std::size_t>(picture.width) * 3)) {
        r.err << "Cannot write " << r.o.outputFile << "\n";
        return kExitFailed;
    }
    r.out << ChannelName(c) << " " << picture.width << "x" << picture.height << ": "
          << taker.decoded() << " of " << taker.taken() << " frame(s) decoded, written to "
          << r.o.outputFile << "\n";
    return kExitOk;
}

int RunConnected(const Options& o, const AppSettings& settings, std::ostream& out,
                 std::ostream& err) {
    // Every frame-queue slot must be created up front. The first failure ends the run before any
    // connection is made.
    quenmar::FrameQueuePool pool;
    for (int i = 0; i < quenmar::kFrameQueueSlots; ++i) {
        if (pool.Create(i, quenmar::kFrameQueueBuffersAtStartup) != 1) {
            err << "Buffer Error!\n";
            return kExitFailed;
        }
    }
    quenmar::ViewState view;
    view.m_bShowStats = 1;
    Collector collector;
    // Only a record run hands the frames to recorders.
    std::optional<RecordRig> rig;
    std::optional<ListenRig> listenRig;
    quenmar::MediaSinks sinks;
    sinks.observer = &collector;
    // For record, the rig's Sinks replace the whole set, including the observer, which is passed
    // to it. The listen and backup assignments below then add to whichever set is in place.
    if (o.command == Command::kRecord) sinks = rig.emplace(o).Sinks(&collector);
    if (o.command == Command::kListen) {
        // A listen output that cannot be opened is refused with exit 4 before any connection is
        // made.
        if (!listenRig.emplace(o, view).Open(err)) return kExitRefused;
        sinks.audio = &*listenRig;
    }
    // A backup run's writer takes the chunks.
    BackupRig backupRig(settings);
    // The rig is constructed on every run, but its writer is attached only for backup.
    if (o.command == Command::kBackup) sinks.backup = &backupRig.writer;
    // The receivers take the pool, view and sinks, and the sessions take the receivers. All of
    // these are declared earlier in this scope, so they outlive what is built on them.
    quenmar::StreamReceivers streams(pool, view, sinks, settings.stream);
    quenmar::DvrSessions sessions(streams, view, settings.session, nullptr, &collector);

    quenmar::SelectedDvr dvr;
    // The host also serves as the alias the DVR is shown under.
    dvr.entry.ip = o.host;
    dvr.entry.cmdPort = o.cmdPort;
    dvr.entry.videoPort = o.videoPort;
    dvr.entry.id = o.id;
    dvr.entry.passwd = o.password;
    dvr.entry.alias = o.host;
    dvr.directTreeAlias = o.host;
    const quenmar::ConnectOutcome connected = sessions.OnBtnConnect(dvr);
    if (!connected.connected()) {
        // A failure is never silent. When the outcome carries no messages, a line chosen by status
        // is printed; otherwise the outcome's messages are printed instead.
        if (connected.messages.empty()) {
            switch (connected.status) {
                case quenmar::ConnectStatus::kLoginSendFailed:
                    err << "Error Send CMD_REQ_LOGIN\n";
                    break;
                case quenmar::ConnectStatus::kCancelled:
                    err << "Connect cancelled\n";
                    break;
                default:
                    err << "Connect failed\n";
                    break;
            }
        }
        for (const quenmar::UserMessage& m : connected.messages)
            err << m.text << "\n";
        return kExitFailed;
    }

    // Run bundles the shared objects by reference for the command functions. Its slot is the one
    // the login used.
    Run r{o, settings, out, err, pool, sessions, collector, connected.slot};
    int status = kExitOk;
    switch (o.command) {
        case Command::kLive:
            status = RunLive(r);
            break;
        case Command::kUsers:
            status = RunUsers(r);
            break;
        case Command::kNotice:
            status = RunNotice(r);
            break;
        case Command::kSnapshot:
            status = RunSnapshot(r);
            break;
        case Command::kPbList:
            status = RunPbList(r);
            break;
        case Command::kEvList:
            status = RunEvList(r);
            break;
        case Command::kLogList:
            status = RunLogList(r);
            break;
        case Command::kPlayback:
            status = RunPlayback(r);
            break;
        case Command::kEvent:
            status = RunEvent(r);
            break;
        case Command::kRecord:
            status = RunRecord(r, *rig, streams.Status());
            break;
        case Command::kListen:
            status = RunListen(r, *listenRig, view);
            break;
        case Command::kTalk:
            status = RunTalk(r);
            break;
        case Command::kBackup:
            status = RunBackup(r, backupRig);
            break;
        case Command::kPtz:
            status = RunPtz(r);
            break;
        case Command::kSetup:
            status = RunSetup(r);
            break;
        case Command::kRecover:
        case Command::kCodec:
        case Command::kConvert:
        case Command::kPlayFile:
        case Command::kPresets:
        case Command::kLanSearch:
        case Command::kWanLookup:
        case Command::kEmap:
            // These commands are not reached here, because RunDvrctl runs them before
            // RunConnected. They are listed so that the switch names every command.
            break;  // offline; never connects
    }
    // Shutdown follows every connected command, including failed and lost ones, and comes before
    // the last notices are printed.
    sessions.Shutdown();
    collector.PrintNotices(out);
    return status;
}

}  // namespace

int RunDvrctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const AppSettings& settings) {
    bool wantHelp = false;
    std::string error;
    const std::optional<Options> options = ParseOptions(args, &wantHelp, &error);
    // Help wins only when -h comes before the first bad argument, since ParseOptions stops at the
    // first failure.
    if (wantHelp) {
        out << Usage();
        return kExitOk;
    }
    // A bad command line prints the reason and then the usage text, with exit 2.
    if (!options) {
        err << "dvrctl: " << error << "\n" << Usage();
        return kExitUsage;
    }
    const bool logging = !options->logFile.empty();
    if (logging) {
        // A log file that cannot be prepared is a usage error (exit 2), raised before anything is
        // sent.
        if (quenmar::EnsureFilePath(options->logFile) != 1) {
            err << "dvrctl: cannot create " << options->logFile << "\n";
            return kExitUsage;
        }
        quenmar::SetLogFile(options->logFile);
    }
    int status = kExitOk;
    // Offline commands are dispatched first and never reach RunConnected.
    if (options->command == Command::kRecover) {
        status = RunRecover(*options, out, err);
    } else if (options->command == Command::kCodec) {
        status = RunCodec(*options, out, err);
    } else if (options->command == Command::kConvert) {
        status = RunConvert(*options, out, err);
    } else if (options->command == Command::kPlayFile) {
        status = RunPlayFile(*options, out, err, settings);
    } else if (options->command == Command::kPresets) {
        status = RunPresets(*options, out, err);
    } else if (options->command == Command::kLanSearch) {
        status = RunLanSearchCommand(*options, out, err, settings);
    } else if (options->command == Command::kWanLookup) {
        status = RunWanLookupCommand(*options, out, err, settings);
    } else if (options->command == Command::kEmap) {
        status = RunEmap(*options, out, err);
    } else if (options->command == Command::kTalk && !CheckTalkInput(*options, err)) {
        status = kExitUsage;
    } else if (!PrepareRecordFolder(*options, err)) {
        status = kExitRefused;
    } else {
        status = RunConnected(*options, settings, out, err);
    }
    out << std::flush;
    err << std::flush;
    // The log file set above is reset on every path that follows.
    if (logging) quenmar::SetLogFile("");
    return status;
}

}  // namespace dvrctl
