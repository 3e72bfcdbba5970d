/*
 * Simulates a DVR for a viewer over two TCP ports: a command connection per session carries login,
 * list, playback, talk, PTZ and setup packets, and a media connection, paired to a session by peer
 * address, carries live or recorded video, audio and backup downloads. Start encodes every
 * channel's picture loops, builds the archive, backup files and setup store, then opens the
 * listeners and an accept thread. Each accepted command connection becomes a Session with a
 * command thread and a list-answer thread, and a paired media connection adds a media thread.
 * These threads share the Session through atomics and one mutex per concern, and the command
 * thread mostly leaves requests there and kicks the media thread awake. Faults, from option timers
 * or from the public hooks, are counted into the Session and carried out by the thread that owns
 * the connection; Stop wakes and shuts every connection and joins all threads before closing the
 * listeners.
 */
#include "dvr_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "backup_list.h"
#include "backup_transfer.h"
#include "base/byte_order.h"
#include "media/video_header.h"
#include "playback_stream.h"
#include "ptz_log.h"
#include "ptz_stream.h"
#include "setup_answer_queue.h"
#include "setup_answers.h"
#include "sim_audio.h"
#include "sim_io.h"

namespace dvrsim {
namespace {

using Clock = std::chrono::steady_clock;
using quenmar::PktHdr;

// Channel sets travel as 16-bit masks (0xFFFF for all), so Normalised clamps the channel count to
// this and the per-channel arrays are this long.
constexpr int kMaxChannels = 16;
// The command connection uses the same limit through SendCommand.
constexpr int kMediaSendTimeoutMs = 3000;  // a viewer that takes no frame for this long is gone
// The result word put at offset 12 of the login answer when no account matches or the refusal
// fault is on.
constexpr std::uint32_t kLoginRefused = 0x1002;
// Timed faults the media thread runs: stall, bad size, bad channel, close mid-packet, drop.
constexpr int kScheduledMediaFaults = 5;

// Steady-clock milliseconds, unaffected by changes of the wall clock; login times and the timed
// faults are measured in them.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// Seconds the viewer shows as local time: it subtracts 18000 and reads the rest as UTC.
std::uint32_t FrameTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff turns UTC seconds into local ones: at UTC+2, a frame sent at 10:00 UTC carries
    // 10:00 + 2 h + 18000 s, which the viewer shows as 12:00.
    return static_cast<std::uint32_t>(now + local.tm_gmtoff + 18000);
}

// The local second of the minute, which drives the motion and sensor flags of live frames.
int SecondOfMinute() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_sec;
}

// Motion on channel c for four seconds from second 3c of each minute; the sensor for two
// seconds from second 3c + 30.
bool MotionNow(int channel, int second) {
    // Adding 120 keeps the left operand non-negative for every channel up to 15, so % gives 0..59:
    // channel 2 at second 7 gives (7 - 6 + 120) % 60 = 1, inside its window of seconds 6..9.
    return (second - 3 * channel + 120) % 60 < 4;
}
bool SensorNow(int channel, int second) {
    // Two seconds wide and 30 later: channel 2 is flagged at seconds 36 and 37, since (36 - 6 - 30
    // + 120) % 60 = 0; at second 38 the value is 2 and the flag is off.
    return (second - 3 * channel - 30 + 120) % 60 < 2;
}

// The coding of every channel's pictures, recorded loops and live PTZ pictures alike.
EncodeParams BaseEncodeParams(const SimOptions& o) {
    // Only the fields shared by every encoding are set here; EncodeLoops adds the playback band
    // and the loop length for each job.
    EncodeParams params;
    params.width = o.width;
    params.height = o.height;
    params.fps = o.fps;
    params.gop = o.gop;
    params.interlaced = o.interlaced;
    params.vol = o.vol;
    return params;
}

std::uint32_t RateDivisorFor(int fps, bool interlaced) {
    const int base = interlaced ? 30 : 60;
    // Base divided by fps, rounded to the nearest, minus one, never below zero: progressive 30 fps
    // gives (60 + 15) / 30 - 1 = 1, 60 fps gives 0, 7 fps gives (60 + 3) / 7 - 1 = 8; interlaced
    // 15 fps gives (30 + 7) / 15 - 1 = 1.
    const int k = (base + fps / 2) / std::max(1, fps) - 1;
    return static_cast<std::uint32_t>(std::max(0, k));
}

// What the media connection carries.
enum class StreamMode { kIdle, kLive, kPlayback };

// One viewer's command connection and its paired media connection, shared by shared_ptr among the
// command, list-answer and media threads and the sessions list; each thread holds its own pointer,
// so the sockets are closed only after every one of them has returned.
struct Session {
    // The playback stream reads the shared archive, which is read-only once Start has built it;
    // audio gets its configuration per session.
    Session(const Archive& archive, int fps, int gop, AudioStreamConfig audioConfig)
        : playback(archive, fps, gop), audio(audioConfig) {}

    // Assigned under the sessions mutex at accept; used in log lines and to find the session again
    // for held-back setup answers.
    int id = 0;
    int cmdFd = -1;
    // Peer address of the command connection; a media connection is paired only with a session of
    // the same address.
    std::string address;
    std::atomic<std::int64_t> loginAtMs{0};  // steady-clock milliseconds of the last login
    // Rises with every login on any session; AcceptMedia prefers the highest, that is the latest
    // login.
    std::uint64_t loginSeq = 0;              // guarded by the simulator's sessions mutex
    std::string userId;                      // written before loggedIn is set

    // Set by RequestStop and never cleared; every loop of the session ends on it, and SendAll and
    // RecvAll are handed it.
    std::atomic<bool> stop{false};
    // Each set last by its loop; ReapFinished joins a session only when the command loop is done
    // and the media loop is done or never started.
    std::atomic<bool> cmdDone{false};
    std::atomic<bool> mediaDone{false};
    // Cleared by a logout and when the command loop ends; most requests and every hook act only
    // while it is set.
    std::atomic<bool> loggedIn{false};
    // Serialises writes to the command socket, which the command thread, the list-answer thread,
    // the setup answer queue and the hooks all use, so packets never interleave.
    std::mutex cmdSendMutex;

    // Media connection: attached once by the accept thread, then used by the media thread.
    std::mutex mediaMutex;
    // Set together with hasMedia by AcceptMedia; stays -1 for a session whose viewer never opened
    // a media connection.
    int mediaFd = -1;
    bool hasMedia = false;
    std::deque<std::vector<std::uint8_t>> pendingMediaBytes;  // guarded by mediaMutex

    // Written by the command thread, read by the media thread on each pass.
    std::atomic<StreamMode> mode{StreamMode::kIdle};
    // Live channels asked for, one bit per channel, all 16 at first; HandleChannelRequest replaces
    // it with the low 16 bits of a request.
    std::atomic<std::uint32_t> mask{0xFFFF};

    // Remote playback: commands from the command thread, ticks from the media thread.
    std::mutex playbackMutex;
    PlaybackStream playback;  // guarded by playbackMutex
    int eventChannel = -1;    // guarded by playbackMutex; the one channel of an event's playback
    // Channels that were sent a key frame since playback started or since the last channel
    // request; the others wait for the next key frame, which a decoder needs first.
    std::uint32_t playbackKeyed = 0;  // guarded by playbackMutex

    // Live audio: started and stopped by the command thread, sent by the media thread, which
    // holds the mutex while the packets it took go out; so once a stop has been handled no
    // audio packet of the session is still on its way.
    std::mutex audioMutex;
    AudioStream audio;  // guarded by audioMutex

    // Talk-back, the command thread's own: inside a talk start..stop; blocks of this talk;
    // stray blocks since the last one logged.
    bool talking = false;
    std::uint64_t talkBlocks = 0;
    std::uint64_t strayRun = 0;

    // PTZ packets and live channel requests received, the command thread's own (for the
    // disconnect faults).
    std::uint64_t ptzPackets = 0;
    std::uint64_t channelRequests = 0;

    // Backup download: the command thread leaves the latest request here, the media thread
    // takes it (a newer request replaces one not yet taken).
    struct BackupCommand {
        bool cancel = false;  // end the transfer without its end notice (a logout)
        std::string name;
    };
    std::mutex backupMutex;
    std::optional<BackupCommand> backupCommand;  // guarded by backupMutex
    // The chunks nobody asked for (a fault) have gone out; the backup list waits for them so
    // that they always come before any request of the viewer's.
    bool unsolicitedOut = false;  // guarded by backupMutex
    // Signalled by the media thread once the unsolicited backup chunks are out;
    // HandleBackupListRequest waits on it with backupMutex held.
    std::condition_variable unsolicitedWake;

    // Wakes the media thread early (a command changed what it streams, or the end).
    std::mutex wakeMutex;
    std::condition_variable mediaWake;
    // Set before the notify, so a kick that arrives while the media thread is busy is not lost:
    // its next wait returns at once.
    bool mediaKick = false;  // guarded by wakeMutex

    // The list answer the list-answer thread is to send; a newer request replaces it.
    std::mutex answerMutex;
    std::condition_variable answerWake;
    std::optional<ListAnswer> pendingAnswer;  // guarded by answerMutex
    // Bumped by every queued or cancelled answer; AnswerLoop compares it with the value it started
    // with to drop the rest of a list.
    std::uint64_t answerGeneration = 0;       // guarded by answerMutex
    std::thread answerThread;
    // Channels whose live stream must restart on a key frame; the command thread ORs bits in,
    // RunLiveTick takes and clears them all at once with exchange.
    std::atomic<std::uint32_t> restartBits{0};

    // Faults asked for by the hooks; the owning thread takes them.
    std::atomic<bool> keepAliveStopped{false};
    std::atomic<bool> mediaStalled{false};
    // Counts rather than flags: each hook call or timer adds one, and the owning thread sends that
    // many bad packets.
    std::atomic<int> pendingBadSize{0};
    std::atomic<int> pendingBadChannel{0};
    std::atomic<int> pendingCloseMid{0};
    std::atomic<int> pendingUnknownCode{0};
    std::atomic<int> pendingDropMedia{0};

    std::thread cmdThread;
    std::thread mediaThread;

    void KickMedia() {
        {
            std::lock_guard lock(wakeMutex);
            mediaKick = true;
        }
        mediaWake.notify_all();
    }

    // Sets the stop flag and wakes every thread of the session that waits.
    void RequestStop() {
        stop = true;
        KickMedia();
        { std::lock_guard lock(answerMutex); }
        answerWake.notify_all();
    }

    // Every thread lambda and loop holds a shared_ptr, so this runs only after they have all
    // returned.
    ~Session() {
        if (cmdFd >= 0) close(cmdFd);
        if (mediaFd >= 0) close(mediaFd);
    }
};

}  // namespace

// All the state of a running simulator, made by Start and destroyed by Stop, which is why every
// public hook first checks impl_.
struct DvrSimulator::Impl {
    // The PTZ cameras are made for the normalised channel count.
    explicit Impl(const SimOptions& o) : options(o), ptz(static_cast<int>(o.channels)) {}

    // Refers to the simulator's own options_, already normalised, which outlive the Impl.
    const SimOptions& options;
    const Clock::time_point startedAt = Clock::now();
    std::vector<std::vector<EncodedFrame>> loops;  // per channel; read-only after Start
    // The same pictures with the playback band, in a shorter loop (it costs start-up time).
    std::vector<std::vector<EncodedFrame>> playbackLoops;
    // Frames in each playback loop, a whole number of groups; recorded frame numbers are taken
    // modulo it.
    int playbackLoopFrames = 0;
    std::unique_ptr<Archive> archive;       // read-only after Start
    std::unique_ptr<BackupArchive> backup;  // read-only after Start; reads playbackLoops
    // Frames in each live loop, also a whole number of groups, so a position wraps onto a key
    // frame.
    int loopFrames = 0;
    // Copied into every video header; see RateDivisorFor.
    std::uint32_t rateDivisor = 0;

    int cmdListen = -1;
    int videoListen = -1;
    // Stop writes one byte to it so the accept thread's poll returns without waiting out its 200
    // ms timeout.
    int wakePipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};
    std::thread acceptThread;

    mutable std::mutex sessionsMutex;
    // Sessions not yet reaped; entries leave one by one in ReapFinished or all at once in Stop.
    std::vector<std::shared_ptr<Session>> sessions;
    int nextSessionId = 1;
    std::uint64_t nextLoginSeq = 1;

    mutable std::mutex receivedMutex;
    // Every packet header read on any command connection, in arrival order, kept for Received().
    std::vector<ReceivedPacket> received;

    // Frames sent per channel over all sessions, live and playback together; entries past the
    // channel count stay zero.
    std::array<std::atomic<std::uint64_t>, kMaxChannels> framesSent{};
    std::atomic<std::uint64_t> audioPacketsSent{0};
    std::atomic<std::uint64_t> talkStarts{0};
    std::atomic<std::uint64_t> talkStops{0};
    std::atomic<std::uint64_t> strayTalkBlocks{0};
    TalkRecorder talk;  // every session's talk blocks, and the talk output file

    std::atomic<std::uint64_t> backupListRequests{0};
    std::atomic<std::uint64_t> backupRequests{0};
    std::atomic<std::uint64_t> backupEnds{0};
    std::atomic<std::uint64_t> backupCompleted{0};
    std::atomic<std::uint64_t> backupVideoBytes{0};
    std::atomic<std::uint64_t> backupAudioBytes{0};
    mutable std::mutex backupBytesMutex;
    std::map<std::string, std::uint64_t> backupVideoBytesByFile;  // guarded by backupBytesMutex

    // The PTZ cameras, on a clock of milliseconds since the start.
    PtzCameras ptz;
    PtzLogFile ptzLog;
    std::atomic<std::uint64_t> ptzPackets{0};

    // Remote setup: the settings blocks, and the thread that sends held-back answers (only
    // with --fault-setup-delay).
    std::unique_ptr<SetupStore> setup;
    std::unique_ptr<SetupAnswerQueue> setupAnswerQueue;

    // DVR discovery, each present only when its options turn it on.
    std::unique_ptr<LanResponder> lan;
    std::unique_ptr<LookupServer> lookup;

    std::mutex logMutex;

    // With a logSink the line goes there as it is; otherwise stderr gets it behind the local time
    // to the millisecond. The mutex keeps lines from different threads whole and in one order, and
    // also serialises calls to the sink.
    void Log(const std::string& line) {
        std::lock_guard lock(logMutex);
        if (options.logSink) {
            options.logSink(line);
            return;
        }
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        // Milliseconds since the epoch modulo 1000 give the fraction of the second that time_t
        // drops.
        const int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
            1000);
        std::fprintf(stderr, "%02d:%02d:%02d.%03d dvrsim: %s\n", local.tm_hour, local.tm_min,
                     local.tm_sec, ms, line.c_str());
    }

    // A copy of the list taken under the lock, so callers can act on sessions, even send, without
    // holding sessionsMutex; the copied pointers keep those sessions alive meanwhile.
    std::vector<std::shared_ptr<Session>> Snapshot() const {
        std::lock_guard lock(sessionsMutex);
        return sessions;
    }

    // --- command connection ---

    bool SendCommand(Session& s, const void* data, std::size_t size) {
        std::lock_guard lock(s.cmdSendMutex);
        // True only when SendAll reports the whole buffer done; it is handed the stop flag and the
        // send limit.
        return SendAll(s.cmdFd, data, size, s.stop, kMediaSendTimeoutMs) == IoResult::kDone;
    }

    bool SendPacket(Session& s, const PktHdr& pkt) {
        // Sends the fixed-size packet header and nothing after it.
        return SendCommand(s, pkt.data(), quenmar::kPktHdrSize);
    }

    // Sleeps in 5 ms steps, so a stop ends the wait within about 5 ms; used for the login delay
    // fault.
    void SleepInterruptibly(Session& s, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!s.stop && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A one-line description of a request for the logs: its name and code in hex, then the fields
    // that matter for its kind, or the word at offset 12 for any other code.
    std::string Describe(const PktHdr& pkt) const {
        const std::uint32_t code = pkt.idxCmd();
        // snprintf cuts longer output at 160 bytes instead of writing past it.
        char text[160];
        std::snprintf(text, sizeof text, "%s (0x%04x)", quenmar::CommandName(code), code);
        std::string d = text;
        switch (code) {
            case quenmar::CMD_REQ_LOGIN:
                if (quenmar::GetU32(pkt, 12) == quenmar::kLoginSubCode) {
                    d += " login id=\"" + quenmar::GetText(pkt, 16, 8) + "\"";
                } else {
                    d += " sub-code " + std::to_string(quenmar::GetU32(pkt, 12));
                }
                break;
            case quenmar::CONTROL_CMD:
                std::snprintf(text, sizeof text, " word12=%u mask=0x%04x", quenmar::GetU32(pkt, 12),
                              quenmar::GetU32(pkt, 16));
                d += text;
                break;
            case quenmar::NOTICE_MSG:
                d += " text=\"" + quenmar::GetText(pkt, 20, 32) + "\"";
                break;
            case quenmar::PB_REQ_LIST:
                // Two dates of three big-endian 16-bit words each, from offset 14, printed as they
                // arrive without checks.
                std::snprintf(text, sizeof text, " %u-%u-%u to %u-%u-%u",
                              quenmar::GetU16BE(pkt, 14), quenmar::GetU16BE(pkt, 16),
                              quenmar::GetU16BE(pkt, 18), quenmar::GetU16BE(pkt, 20),
                              quenmar::GetU16BE(pkt, 22), quenmar::GetU16BE(pkt, 24));
                d += text;
                break;
            // This code starts playback; its five words are the date and time HandlePlaybackStart
            // reads.
            case quenmar::PB_ACK_LOGOUT:
                std::snprintf(text, sizeof text, " %u-%u-%u %u:%u", quenmar::GetU32(pkt, 16),
                              quenmar::GetU32(pkt, 20), quenmar::GetU32(pkt, 24),
                              quenmar::GetU32(pkt, 28), quenmar::GetU32(pkt, 32));
                d += text;
                break;
            case quenmar::PB_REQ_CONTROL:
                std::snprintf(text, sizeof text, " action %u direction %u speed %u",
                              quenmar::GetU16BE(pkt, 12), quenmar::GetU16BE(pkt, 14),
                              quenmar::GetU16BE(pkt, 16));
                d += text;
                break;
            case quenmar::CMD_EVENT_START_REQ:
                d += " name=\"" + Printable(quenmar::GetText(pkt, 12, 18)) + "\"";
                break;
            case quenmar::BACK_REQ_DATA:
                d += " name=\"" + Printable(BackupRequestName(pkt)) + "\"";
                break;
            default:
                if (IsPtzCode(code)) {
                    const PtzCommand ptzCommand = ParsePtzPacket(pkt);
                    std::snprintf(text, sizeof text, " channel=%u value=0x%04x",
                                  static_cast<unsigned>(ptzCommand.channel),
                                  static_cast<unsigned>(ptzCommand.value));
                    d += text;
                    break;
                }
                std::snprintf(text, sizeof text, " word12=0x%x", quenmar::GetU32(pkt, 12));
                d += text;
        }
        return d;
    }

    // The first account in option order whose id and password, cut to 8 characters, both equal the
    // received ones; nullptr when none does.
    const Account* FindAccount(const std::string& id, const std::string& password) const {
        for (const Account& a : options.accounts) {
            // The viewer sends at most 8 characters of each.
            if (a.id.substr(0, 8) == id && a.password.substr(0, 8) == password) return &a;
        }
        return nullptr;
    }

    // Answers a login, or leaves it: the silent fault sends nothing, the delay fault waits first
    // (ending early on stop), and the refusal fault or an unknown account gets the refusal word.
    // An accepted login is recorded under sessionsMutex, where AcceptMedia reads loginSeq, before
    // the answer goes out, so a media connection opened after the viewer reads it finds the
    // session logged in.
    void HandleLogin(Session& s, const PktHdr& request) {
        // Id from offset 16 and password from 24, 8 bytes each.
        const std::string id = quenmar::GetText(request, 16, 8);
        const std::string password = quenmar::GetText(request, 24, 8);
        const FaultOptions& f = options.faults;
        if (f.silentLogin) {
            Log("session " + std::to_string(s.id) + ": login of \"" + id + "\" left unanswered");
            return;
        }
        if (f.loginDelayMs > 0) SleepInterruptibly(s, f.loginDelayMs);
        const Account* account = f.refuseLogin ? nullptr : FindAccount(id, password);
        PktHdr answer = quenmar::MakePacket(quenmar::CMD_ACK_LOGIN);
        if (account == nullptr) {
            quenmar::SetU32(answer, 12, kLoginRefused);
            SendPacket(s, answer);
            Log("session " + std::to_string(s.id) + ": login of \"" + id + "\" refused");
            return;
        }
        quenmar::SetU32(answer, 12, quenmar::kLoginAccepted);
        quenmar::SetU32(answer, 32, account->accountWord);
        quenmar::SetU32(answer, 36, options.deviceWord);
        quenmar::SetU32(answer, 40, options.channels);
        {
            std::lock_guard lock(sessionsMutex);
            s.userId = id;
            s.loginAtMs = NowMs();
            s.loginSeq = nextLoginSeq++;
            // Set last, after userId, so a reader that sees loggedIn also finds the id.
            s.loggedIn = true;
        }
        SendPacket(s, answer);

        // The DVR's state words follow every accepted login.
        PktHdr state = quenmar::MakePacket(quenmar::CONTROL_CMD);
        quenmar::SetU32(state, 12, 1);
        // One bit per channel: 4 channels give 0xF; channels is clamped to 1..16, so the shift
        // stays in range.
        quenmar::SetU32(state, 16, (1u << options.channels) - 1);
        quenmar::SetU32(state, 20, static_cast<std::uint32_t>(options.fps));
        quenmar::SetU32(state, 24, static_cast<std::uint32_t>(options.width));
        quenmar::SetU32(state, 28, static_cast<std::uint32_t>(options.height));
        SendPacket(s, state);
        Log("session " + std::to_string(s.id) + ": \"" + id + "\" logged in from " + s.address);
        // The notice flood fault: notices numbered 1..N, each with its number also in the number
        // word.
        for (int i = 1; i <= f.noticeFlood; ++i) {
            SendNotice(
                s, "dvrsim notice " + std::to_string(i) + " of " + std::to_string(f.noticeFlood), 1,
                static_cast<std::uint32_t>(i));
        }
    }

    // Answers with one packet per logged-in session, the asking one included, each with its index
    // and the total; when nobody is logged in nothing goes out. The lines are gathered under the
    // lock and sent after it is released, so a slow viewer does not hold up accepting and reaping.
    void HandleFindUser(Session& s) {
        std::vector<std::string> lines;
        {
            std::lock_guard lock(sessionsMutex);
            for (const auto& other : sessions) {
                if (other->loggedIn) lines.push_back(other->userId + " " + other->address);
            }
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            PktHdr pkt = quenmar::MakePacket(quenmar::FIND_USER_RES);
            quenmar::SetText(pkt, 12, 19, lines[i]);  // NUL-terminated within 12..31
            quenmar::SetU32(pkt, 32, static_cast<std::uint32_t>(i));
            quenmar::SetU32(pkt, 36, static_cast<std::uint32_t>(lines.size()));
            SendPacket(s, pkt);
        }
    }

    // Handles every request CommandLoop does not take itself (talk data, PTZ, channel requests and
    // setup writes). Streaming, list, playback and backup requests are ignored before a login;
    // keep-alives, find-user, notices, talk and setup reads are routed without that check.
    void Dispatch(Session& s, const PktHdr& pkt) {
        switch (pkt.idxCmd()) {
            case quenmar::CMD_REQ_LOGIN: {
                const std::uint32_t sub = quenmar::GetU32(pkt, 12);
                if (sub == quenmar::kLoginSubCode) {
                    HandleLogin(s, pkt);
                } else if (sub == quenmar::kLogoutSubCode) {
                    // A logout ends streaming, audio and any backup (the latter without its end
                    // notice) but keeps the connection, so the viewer can log in again on it.
                    StopStreaming(s);
                    StopAudio(s);
                    CancelBackup(s);
                    s.talking = false;
                    s.loggedIn = false;
                    PktHdr answer = quenmar::MakePacket(quenmar::CMD_ACK_LOGOUT);
                    quenmar::SetU32(answer, 12, quenmar::kLogoutSubCode);
                    SendPacket(s, answer);
                    Log("session " + std::to_string(s.id) + ": logged out");
                }
                break;
            }
            case quenmar::LIVE_ACK_LOGOUT:
                // Once the keep-alive fault is on, keep-alives stay unanswered for the rest of the
                // session.
                if (!s.keepAliveStopped)
                    SendPacket(s, quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT_RES));
                break;
            case quenmar::FIND_USER_REQ:
                HandleFindUser(s);
                break;
            case quenmar::NOTICE_MSG:
                Log("session " + std::to_string(s.id) + ": notice from the viewer: \"" +
                    quenmar::GetText(pkt, 20, 32) + "\"");
                break;
            case quenmar::LIVE_REQ_START:
                if (s.loggedIn) {
                    {
                        std::lock_guard lock(s.playbackMutex);
                        // Live replaces any playback under way.
                        s.playback.Stop();
                    }
                    s.restartBits = 0xFFFF;  // every channel starts with a key frame
                    s.mode = StreamMode::kLive;
                    s.KickMedia();
                }
                break;
            case quenmar::LIVE_REQ_STOP:
                StopStreaming(s);
                break;
            case quenmar::AUDIO_REQ_START:
                if (s.loggedIn) StartAudio(s);
                break;
            case quenmar::AUDIO_REQ_STOP:
                if (StopAudio(s)) Log(Tag(s) + "audio stop");
                break;
            case quenmar::TALK_REQ_START:
            case quenmar::TALK_REQ_STOP:
                HandleTalkRequest(s, pkt.idxCmd());
                break;
            case quenmar::PB_REQ_LIST:
            case quenmar::EVENT_REQ_LIST:
            case quenmar::LOG_REQ_LIST:
                if (s.loggedIn) HandleListRequest(s, pkt);
                break;
            case quenmar::PB_ACK_LOGOUT:
                if (s.loggedIn) HandlePlaybackStart(s, pkt);
                break;
            case quenmar::PB_REQ_CONTROL:
                if (s.loggedIn) HandlePlaybackControl(s, pkt);
                break;
            case quenmar::CMD_EVENT_START_REQ:
                if (s.loggedIn) HandleEventStart(s, pkt);
                break;
            case quenmar::BACK_REQ_LIST:
                if (s.loggedIn) HandleBackupListRequest(s);
                break;
            case quenmar::BACK_REQ_DATA:
                if (s.loggedIn) HandleBackupRequest(s, pkt);
                break;
            case quenmar::QUICK_INFO:
            case quenmar::CMD_CAMERA_INFO_GET_REQ:
            case quenmar::CMD_DISPLAY_INFO_GET_REQ:
            case quenmar::CMD_RECORD_INFO_GET_REQ:
            case quenmar::CMD_EVENT_INFO_GET_REQ:
            case quenmar::CMD_NETWORK_INFO_GET_REQ:
            case quenmar::QONE_INFO:
                HandleSetupRead(s, *SetupKindOfRead(pkt.idxCmd()));
                break;
            default:
                // In verbose mode CommandLoop has already logged every packet, so an ignored one
                // is not logged twice.
                if (!options.verbose) {
                    Log("session " + std::to_string(s.id) + ": ignored " + Describe(pkt));
                }
        }
    }

    // --- lists and playback ---

    void StopStreaming(Session& s) {
        {
            std::lock_guard lock(s.playbackMutex);
            s.playback.Stop();
        }
        s.mode = StreamMode::kIdle;
        s.KickMedia();
    }

    std::string Tag(const Session& s) const { return "session " + std::to_string(s.id) + ": "; }

    // --- audio and talk-back ---

    AudioStreamConfig AudioConfig() const {
        // Built for each session at accept, from the audio options and the audio fault timers.
        AudioStreamConfig c;
        c.type700 = options.audioType700;
        c.blocks = options.audioBlocks;
        c.badSizeAfterSec = options.faults.audioBadSizeAfterSec;
        c.oversizeAfterSec = options.faults.audioOversizeAfterSec;
        c.burstAfterSec = options.faults.audioBurstAfterSec;
        return c;
    }

    // Every start begins the stream afresh: coders reset, fault clocks from now.
    void StartAudio(Session& s) {
        {
            std::lock_guard lock(s.audioMutex);
            // Start and stop happen under audioMutex, which RunAudio holds while it sends, so
            // neither lands in the middle of a take.
            s.audio.Start(Clock::now());
        }
        s.KickMedia();
        Log(Tag(s) + "audio start");
    }

    // True when audio was running.
    bool StopAudio(Session& s) {
        std::lock_guard lock(s.audioMutex);
        const bool wasRunning = s.audio.running();
        s.audio.Stop();
        return wasRunning;
    }

    // The first stray block of a run is logged when it arrives; this logs how many followed and
    // resets the run: a run of 1 logs nothing more, a run of 4 logs 3.
    void LogStrayRun(Session& s) {
        if (s.strayRun > 1) {
            Log(Tag(s) + std::to_string(s.strayRun - 1) + " more stray talk blocks dropped");
        }
        s.strayRun = 0;
    }

    // A start needs a login and resets the block count; a stop is counted and logged whether or
    // not a talk was on. Either one first closes the current run of stray blocks.
    void HandleTalkRequest(Session& s, std::uint32_t code) {
        LogStrayRun(s);
        if (code == quenmar::TALK_REQ_START) {
            if (!s.loggedIn) {
                Log(Tag(s) + "talk start before a login; ignored");
                return;
            }
            ++talkStarts;
            s.talking = true;
            s.talkBlocks = 0;
            Log(Tag(s) + "talk start");
        } else {
            ++talkStops;
            Log(Tag(s) + "talk stop" +
                (s.talking ? " after " + std::to_string(s.talkBlocks) + " blocks"
                           : " without a talk start"));
            s.talking = false;
        }
    }

    // Reads the block a CMD_TALK_DATA packet announces, keeping the connection in step, and
    // keeps it when a talk is on. False when the session is to end.
    bool ReceiveTalkBlock(Session& s, const PktHdr& pkt) {
        // The size word at offset 12 is checked before allocating, so an oversized announcement
        // ends the session instead of taking memory.
        const std::uint32_t size = quenmar::GetU32(pkt, 12);
        if (size > kMaxTalkBlockBytes) {
            Log(Tag(s) + "talk block of " + std::to_string(size) + " bytes (more than " +
                std::to_string(kMaxTalkBlockBytes) + "); closing the session");
            return false;
        }
        std::vector<std::uint8_t> block(size);
        // The block is read even when it will be dropped, so the bytes after it are read as the
        // next packet header.
        if (size > 0 && RecvAll(s.cmdFd, block.data(), size, s.stop) != IoResult::kDone) {
            return false;
        }
        if (!s.talking) {
            ++strayTalkBlocks;
            // True only for the first stray block of a run.
            if (s.strayRun++ == 0) {
                Log(Tag(s) + "stray talk block of " + std::to_string(size) +
                    " bytes outside a talk start..stop; dropped (more are counted until the "
                    "next talk start or stop)");
            }
            return true;
        }
        // An empty block is consumed but neither kept nor counted.
        if (size == 0) {
            Log(Tag(s) + "empty talk block ignored");
            return true;
        }
        ++s.talkBlocks;
        // The recorder keeps the block for TalkBlocks() and writes it to the talk output when one
        // is open; a write error comes back as text.
        const std::string writeError = talk.Keep(block);
        if (!writeError.empty()) Log(writeError);
        if (options.talkTap) options.talkTap(s.id, block);
        return true;
    }

    // The audio packets due now; the next one's time goes into `wakeAt`. False when the
    // connection is to end.
    bool RunAudio(Session& s, Clock::time_point* wakeAt) {
        // Holds audioMutex for the whole send, so a stop handled by the command thread waits until
        // the packets taken here are out.
        std::lock_guard lock(s.audioMutex);
        const std::vector<std::vector<std::uint8_t>> packets = s.audio.TakeDue(Clock::now());
        for (const std::vector<std::uint8_t>& packet : packets) {
            if (!SendMedia(s, packet.data(), packet.size())) return false;
            ++audioPacketsSent;
            // A packet no longer than a header carries no audio payload; it is logged with the
            // size its header announces.
            if (packet.size() == quenmar::kPktHdrSize) {
                Log(Tag(s) + "sent an audio header with szData " +
                    std::to_string(quenmar::LoadU32LE(packet.data() + quenmar::kPktParamOffset)) +
                    " and no payload");
            }
        }
        if (packets.size() >= static_cast<std::size_t>(kAudioBurstPackets))
            Log(Tag(s) + "sent " + std::to_string(packets.size()) + " audio packets at once");
        // Only ever lowers wakeAt; with audio stopped NextDue is empty and the wake time stays.
        if (const auto due = s.audio.NextDue()) *wakeAt = std::min(*wakeAt, *due);
        return true;
    }

    // Replaces any answer not yet taken, and bumping the generation also ends one being sent; the
    // notify wakes AnswerLoop from either of its waits.
    void QueueAnswer(Session& s, ListAnswer answer) {
        {
            std::lock_guard lock(s.answerMutex);
            s.pendingAnswer = std::move(answer);
            ++s.answerGeneration;  // ends a list still being sent
        }
        s.answerWake.notify_all();
    }

    // Ends a list answer still being sent: a new request supersedes it.
    void CancelAnswer(Session& s) {
        {
            std::lock_guard lock(s.answerMutex);
            s.pendingAnswer.reset();
            ++s.answerGeneration;
        }
        s.answerWake.notify_all();
    }

    // Builds the records of a log, playback or event list and leaves them to the list-answer
    // thread. The bad-records fault adds hostile records whose times start at hostileBase, in
    // seconds: the archive's first minute, or for a playback list the first recorded minute at or
    // after the first day asked for.
    void HandleListRequest(Session& s, const PktHdr& pkt) {
        const ListFaults& faults = options.faults.lists;
        const std::uint32_t code = pkt.idxCmd();
        if (code == quenmar::LOG_REQ_LIST) {
            std::vector<LogRecordBytes> records = LogRecords(*archive);
            if (faults.badRecords) AddHostileLogRecords(records);
            Log(Tag(s) + "log list of " + std::to_string(records.size()) + " lines");
            QueueAnswer(s, ListAnswer::Log(std::move(records), options.lists, faults));
            return;
        }
        std::vector<ListRecordBytes> records;
        std::int64_t hostileBase = archive->firstMinute() * 60;
        std::uint32_t answerCode = quenmar::EVENT_LIST_RES;
        if (code == quenmar::PB_REQ_LIST) {
            answerCode = quenmar::PB_LIST_RES;
            const std::optional<DayRange> days = RequestedDays(pkt);
            if (days) {
                records = PlaybackRecords(*archive, *days);
                // With recordings from minute 600 of the first day asked for, the base is that
                // day's minute 600 times 60; with nothing recorded from that day on, it is the
                // day's first minute.
                hostileBase = archive->RecordedAtOrAfter(days->first * kMinutesPerDay)
                                  .value_or(days->first * kMinutesPerDay) *
                              60;
            } else {
                Log(Tag(s) + "playback list request with dates out of range; nothing listed");
            }
            if (faults.badRecords) AddHostilePlaybackRecords(records, hostileBase);
        } else {
            records = EventRecords(*archive);
            if (faults.badRecords) AddHostileEventRecords(records, hostileBase);
        }
        // With any list fault on, even an empty list goes out as an answer.
        if (records.empty() && !faults.Any()) {
            // An empty list is a missing recording to the viewer, which ends its wait.
            Log(Tag(s) + quenmar::CommandName(answerCode) + " empty; notice sent");
            // Cancelling first stops an older list still being sent.
            CancelAnswer(s);
            SendNotice(s, kMissingPlayFileNotice, 1, 0);
            return;
        }
        Log(Tag(s) + quenmar::CommandName(answerCode) + " of " + std::to_string(records.size()) +
            " records");
        QueueAnswer(s, ListAnswer::Paged(answerCode, std::move(records), options.lists, faults));
    }

    // Sends queued list answers page by page, pausing where the answer asks; a newer request
    // or the end of the session ends the one being sent.
    void AnswerLoop(std::shared_ptr<Session> s) {
        std::unique_lock lock(s->answerMutex);
        while (!s->stop) {
            // No timeout here; RequestStop and QueueAnswer both notify.
            s->answerWake.wait(lock, [&] { return s->stop || s->pendingAnswer.has_value(); });
            if (s->stop) break;
            ListAnswer answer = std::move(*s->pendingAnswer);
            s->pendingAnswer.reset();
            const std::uint64_t generation = s->answerGeneration;
            auto replaced = [&] { return s->stop || s->answerGeneration != generation; };
            std::uint64_t chunks = 0;
            while (!replaced()) {
                std::optional<ListAnswer::Chunk> chunk = answer.Next();
                if (!chunk) break;
                // The pause waits on the same condition variable, so a newer request or a stop
                // cuts it short; wait_for returns true when replaced() became true.
                if (chunk->delayBeforeMs > 0 &&
                    s->answerWake.wait_for(lock, std::chrono::milliseconds(chunk->delayBeforeMs),
                                           replaced)) {
                    break;
                }
                // Unlocked during the send, so a slow viewer never blocks the command thread while
                // it queues or cancels.
                lock.unlock();
                if (!SendCommand(*s, chunk->bytes.data(), chunk->bytes.size())) {
                    // Part of a packet may have gone out: nothing after it could be read
                    // right, so the session ends (a viewer that takes nothing for the send
                    // limit is gone anyway).
                    if (!s->stop) {
                        Log(Tag(*s) + "list answer cut short: the viewer takes no more");
                        s->RequestStop();
                        // Shutting the socket wakes the command thread's poll and read, and that
                        // thread then closes the session.
                        shutdown(s->cmdFd, SHUT_RDWR);
                    }
                    lock.lock();
                    break;
                }
                lock.lock();
                ++chunks;
            }
            if (!s->stop)
                Log(Tag(*s) + "list answer ended after " + std::to_string(chunks) + " packets");
        }
    }

    void HandlePlaybackStart(Session& s, const PktHdr& pkt) {
        // Year, month, day, hour and minute as 32-bit words at offsets 16 to 32; an invalid time
        // is logged and ignored, and what streams goes on unchanged.
        const std::uint32_t year = quenmar::GetU32(pkt, 16), month = quenmar::GetU32(pkt, 20),
                            day = quenmar::GetU32(pkt, 24), hour = quenmar::GetU32(pkt, 28),
                            minute = quenmar::GetU32(pkt, 32);
        // The viewer's calendar goes up to 24:00, the end of the day.
        const bool valid = year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                           day <= static_cast<std::uint32_t>(DaysInMonth(
                                      static_cast<int>(year), static_cast<int>(month))) &&
                           minute < 60 && (hour < 24 || (hour == 24 && minute == 0));
        char text[96];
        std::snprintf(text, sizeof text, "%u-%02u-%02u %02u:%02u", year, month, day, hour, minute);
        if (!valid) {
            Log(Tag(s) + "playback start at " + text + " is no time; ignored");
            return;
        }
        // Minutes since 1970-01-01: days times kMinutesPerDay plus the time of day, so 24:00 of
        // one day is the same minute as 00:00 of the next.
        const std::int64_t civilMinute =
            DaysFromCivil(
                {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)}) *
                kMinutesPerDay +
            hour * 60 + minute;
        StartPlayback(s, civilMinute, -1, std::string("playback from ") + text);
    }

    // An eventChannel of -1 plays every channel of the live mask; a channel number restricts
    // playback to that one. playbackKeyed is cleared, so every channel waits for a key frame, and
    // the mode switches to playback even when StartAt finds nothing recorded from there.
    void StartPlayback(Session& s, std::int64_t civilMinute, int eventChannel,
                       const std::string& what) {
        bool started;
        {
            std::lock_guard lock(s.playbackMutex);
            s.eventChannel = eventChannel;
            s.playbackKeyed = 0;
            started = s.playback.StartAt(civilMinute, Clock::now());
        }
        s.mode = StreamMode::kPlayback;
        s.KickMedia();
        Log(Tag(s) + what + (started ? "" : ": nothing recorded from there on"));
    }

    void HandlePlaybackControl(Session& s, const PktHdr& pkt) {
        const int action = quenmar::GetU16BE(pkt, 12);
        const int direction = quenmar::GetU16BE(pkt, 14);
        const int speed = quenmar::GetU16BE(pkt, 16);
        const std::string triple =
            std::to_string(action) + " " + std::to_string(direction) + " " + std::to_string(speed);
        // Only action 1 with direction 0 (forward) or 1 (backward) and speed 1, 2 or 4 plays;
        // action 2 pauses whatever the other two words hold.
        const bool play = action == 1 && (direction == 0 || direction == 1) &&
                          (speed == 1 || speed == 2 || speed == 4);
        if (!play && action != 2) {
            Log(Tag(s) + "playback control " + triple + " not understood; ignored");
            return;
        }
        // Controls only change a playback under way; they never start one.
        if (s.mode != StreamMode::kPlayback) {
            Log(Tag(s) + "playback control " + triple + " without playback; ignored");
            return;
        }
        {
            std::lock_guard lock(s.playbackMutex);
            if (play) {
                s.playback.Play(
                    direction == 1 ? PlaybackDirection::kBackward : PlaybackDirection::kForward,
                    speed, Clock::now());
            } else {
                s.playback.Pause();
            }
        }
        s.KickMedia();
        if (options.verbose) Log(Tag(s) + "playback control " + triple);
    }

    void HandleEventStart(Session& s, const PktHdr& pkt) {
        // The event name is 18 bytes from offset 12; the missing-event fault makes every lookup
        // fail.
        const std::string name = quenmar::GetText(pkt, 12, 18);
        const ArchiveEvent* event =
            options.faults.eventMissing ? nullptr : archive->FindEvent(name);
        if (event == nullptr) {
            // What streams now goes on; the viewer pauses it when it reads the notice.
            SendNotice(s, kMissingPlayFileNotice, 1, 0);
            Log(Tag(s) + "event \"" + Printable(name) + "\" not found; notice sent");
            return;
        }
        // The event's second is cut to its minute, so playback starts at the start of that minute:
        // second 3725 starts at minute 62.
        StartPlayback(s, event->startSecond / 60, event->channel, "event playback " + name);
    }

    // --- backup download ---

    // The name a BACK_REQ_DATA asks for: its text from 12 up to a NUL within the packet.
    static std::string BackupRequestName(const PktHdr& pkt) {
        return quenmar::GetText(pkt, quenmar::kPktParamOffset, quenmar::kPktParamSize);
    }

    // With the unsolicited fault it waits, blocking this command thread for up to 5 seconds, until
    // the media thread has sent the unsolicited chunks. The list then goes out paged through the
    // list-answer thread like the other lists.
    void HandleBackupListRequest(Session& s) {
        ++backupListRequests;
        if (options.faults.backup.unsolicited) {
            std::unique_lock lock(s.backupMutex);
            s.unsolicitedWake.wait_for(lock, std::chrono::seconds(5),
                                       [&] { return s.unsolicitedOut || s.stop.load(); });
        }
        const std::vector<BackupEntryBytes> entries =
            BackupListEntries(*backup, options.faults.backup);
        BackupListOptions list;
        list.pageEntries = options.backupPage;
        list.pageDelayMs = options.lists.pageDelayMs;
        list.totalZero = options.faults.backup.listTotal0;
        Log(Tag(s) + "backup list of " + std::to_string(entries.size()) + " files");
        QueueAnswer(s, BackupListAnswer(entries, list));
    }

    // The media thread sends the file; the live video (or playback) pauses until the viewer
    // starts it again.
    void HandleBackupRequest(Session& s, const PktHdr& pkt) {
        ++backupRequests;
        const std::string name = BackupRequestName(pkt);
        // Live or playback stops here, so the transfer has the media connection to itself.
        StopStreaming(s);
        {
            std::lock_guard lock(s.backupMutex);
            // Overwrites any request the media thread has not taken yet.
            s.backupCommand = Session::BackupCommand{false, name};
        }
        s.KickMedia();
        Log(Tag(s) + "backup of \"" + Printable(name) + "\" asked" +
            (backup->Find(name) ? "" : "; not offered, the end notice answers it"));
    }

    void CancelBackup(Session& s) {
        {
            std::lock_guard lock(s.backupMutex);
            // A cancel also replaces a request not yet taken, so that request is never started.
            s.backupCommand = Session::BackupCommand{true, {}};
        }
        s.KickMedia();
    }

    BackupTransferOptions TransferOptions() const {
        BackupTransferOptions t;
        t.chunkBytes = options.backupChunk;
        t.faults = options.faults.backup;
        return t;
    }

    // The media thread's own state of a session's backup download.
    struct BackupSending {
        std::optional<BackupTransfer> transfer;
        std::string name;
        std::uint64_t fileSize = 0;
        Clock::time_point start;
        std::uint64_t pacedBytes = 0;  // bytes sent since `start`, for the rate limit
        // The unsolicited-chunks fault runs once per media connection.
        bool unsolicitedSent = false;
    };

    // A new request, if any, replaces the transfer (which gets its end notice first).
    bool TakeBackupCommand(Session& s, BackupSending& b) {
        std::optional<Session::BackupCommand> command;
        {
            std::lock_guard lock(s.backupMutex);
            // The swap leaves backupCommand empty, so each request is taken exactly once.
            command.swap(s.backupCommand);
        }
        if (!command) return true;
        // A cancel drops the transfer without sending its end notice.
        if (command->cancel) {
            b.transfer.reset();
            return true;
        }
        if (b.transfer) {
            // Holds the end notice of a transfer still under way, or nothing.
            if (const auto end = b.transfer->CutShort()) {
                if (!SendMedia(s, end->data(), end->size())) return false;
                ++backupEnds;
                Log(Tag(s) + "backup of " + b.name + " cut short after " +
                    std::to_string(b.transfer->videoSent()) + " video bytes; end notice sent");
            }
            b.transfer.reset();
        }
        const std::optional<std::size_t> index = backup->Find(command->name);
        // A name that is not in the backup archive still gets a transfer, the missing one, whose
        // end notice is the answer.
        b.transfer =
            index ? BackupTransfer(*backup, *index, TransferOptions()) : BackupTransfer::Missing();
        b.name = Printable(command->name);
        // Zero for a missing file, which therefore is never counted as completed.
        b.fileSize = index ? backup->files()[*index].videoSize : 0;
        b.start = Clock::now();
        b.pacedBytes = 0;
        return true;
    }

    // Sends the next step of the backup download when it is due; `due` gets the time of the
    // step after it. False when the connection is to end.
    bool RunBackup(Session& s, BackupSending& b, std::optional<Clock::time_point>* due) {
        const BackupFaults& faults = options.faults.backup;
        if (faults.unsolicited && !b.unsolicitedSent) {
            b.unsolicitedSent = true;
            const std::vector<std::uint8_t> bytes =
                UnsolicitedBackupPackets(*backup, options.backupChunk);
            if (!SendMedia(s, bytes.data(), bytes.size())) return false;
            ++backupEnds;
            Log(Tag(s) + "sent backup chunks and an end notice nobody asked for");
            {
                std::lock_guard lock(s.backupMutex);
                s.unsolicitedOut = true;
            }
            s.unsolicitedWake.notify_all();
        }
        if (!TakeBackupCommand(s, b)) return false;
        // No transfer, an ended one or a stalled one: nothing goes out and due stays empty, so the
        // media thread keeps its usual schedule.
        if (!b.transfer || b.transfer->over() || b.transfer->stalled()) return true;

        const auto now = Clock::now();
        if (options.backupRateKBps > 0) {
            // The time by which pacedBytes may have gone out: at 64 KB/s, 32768 bytes make 32768 ×
            // 1000000 / 65536 = 500000 µs after the start, and nothing more is sent before then.
            const auto dueAt =
                b.start + std::chrono::microseconds(
                              b.pacedBytes * 1000000 /
                              (static_cast<std::uint64_t>(options.backupRateKBps) * 1024));
            if (now < dueAt) {
                *due = dueAt;
                return true;
            }
        }
        const BackupStep step = b.transfer->Next();
        if (!step.bytes.empty() && !SendMedia(s, step.bytes.data(), step.bytes.size()))
            return false;
        b.pacedBytes += step.bytes.size();
        backupVideoBytes += step.videoBytes;
        backupAudioBytes += step.audioBytes;
        if (step.videoBytes > 0) {
            std::lock_guard lock(backupBytesMutex);
            backupVideoBytesByFile[b.name] += step.videoBytes;
        }
        const std::string sent = std::to_string(b.transfer->videoSent()) + " of " +
                                 std::to_string(b.fileSize) + " video bytes";
        switch (step.after) {
            case BackupAfter::kContinue:
                *due = now;
                return true;
            case BackupAfter::kDone:
                // An end is counted only when this last step sent bytes.
                if (!step.bytes.empty()) ++backupEnds;
                // Counted complete only when every video byte of a real file went out.
                if (b.fileSize > 0 && b.transfer->videoSent() == b.fileSize) {
                    ++backupCompleted;
                    Log(Tag(s) + "backup of " + b.name + " sent (" + sent + ")");
                } else {
                    Log(Tag(s) + "backup of " + b.name + " ended after " + sent);
                }
                return true;
            case BackupAfter::kStall:
                Log(Tag(s) + "backup of " + b.name + " stalled after " + sent);
                return true;
            case BackupAfter::kCloseMedia:
                Log(Tag(s) + "backup chunk of " + b.name + " cut in half; media connection closed");
                // False ends only the media thread; the session and its command connection go on.
                return false;
            case BackupAfter::kCloseSession:
                Log(Tag(s) + "backup of " + b.name + " after " + sent + "; closing the session");
                s.RequestStop();
                shutdown(s.cmdFd, SHUT_RDWR);
                return false;
        }
        return true;
    }

    // A viewer's text for a log line: control and high bytes shown as '?'.
    static std::string Printable(std::string text) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        }
        return text;
    }

    // Runs on every pass of the command loop, at least every 50 ms. The three flags belong to the
    // command loop, so each timed fault fires at most once per connection; times count from the
    // latest login, and a negative setting turns a fault off. Unknown-code packets, from the timer
    // or the SendUnknownCode hook, are sent here on the command thread.
    void RunScheduledCommandFaults(Session& s, bool& noticeSent, bool& unknownSent,
                                   bool& keepAliveFault) {
        if (!s.loggedIn) return;
        // With noticeAfterSec at 10, the notice goes out on the first pass 10000 ms or more after
        // the login.
        const std::int64_t ms = NowMs() - s.loginAtMs;
        const FaultOptions& f = options.faults;
        if (!noticeSent && options.noticeAfterSec >= 0 && ms >= options.noticeAfterSec * 1000) {
            noticeSent = true;
            SendNotice(s, options.noticeText, 1, 0);
        }
        if (!unknownSent && f.unknownCodeAfterSec >= 0 && ms >= f.unknownCodeAfterSec * 1000) {
            unknownSent = true;
            ++s.pendingUnknownCode;
        }
        if (!keepAliveFault && f.keepAliveStopAfterSec >= 0 &&
            ms >= f.keepAliveStopAfterSec * 1000) {
            keepAliveFault = true;
            s.keepAliveStopped = true;
            Log("session " + std::to_string(s.id) + ": no longer answering keep-alives");
        }
        // exchange(0) takes every pending request at once, so hook calls made during the sends
        // wait for the next pass.
        for (int n = s.pendingUnknownCode.exchange(0); n > 0; --n) {
            PktHdr pkt = quenmar::MakePacket(0x00009999);
            quenmar::SetU32(pkt, 12, 0x9999);
            SendPacket(s, pkt);
            Log("session " + std::to_string(s.id) + ": sent a packet with code 0x9999");
        }
    }

    // Kind and number go at offsets 12 and 16, the text from 20.
    void SendNotice(Session& s, const std::string& text, std::uint32_t kind, std::uint32_t number) {
        PktHdr pkt = quenmar::MakePacket(quenmar::NOTICE_MSG);
        quenmar::SetU32(pkt, 12, kind);
        quenmar::SetU32(pkt, 16, number);
        quenmar::SetText(pkt, 20, 55, text);  // NUL-terminated within 20..75
        SendPacket(s, pkt);
    }

    // --- PTZ ---

    std::int64_t PtzNowMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt)
            .count();
    }

    // True for a channel in 0..15 whose bit is set in ptzChannels, which Normalised limits to
    // existing channels.
    bool IsPtzChannel(int channel) const {
        return channel >= 0 && channel < kMaxChannels && (options.ptzChannels >> channel) & 1u;
    }

    // A PTZ packet: applied to its channel's camera (a packet with padding that is not zero
    // all the same, as a DVR that reads only the fields would) and logged. No answer goes
    // back. False when the session is to end (the disconnect fault).
    bool HandlePtz(Session& s, const PktHdr& pkt) {
        const PtzCommand command = ParsePtzPacket(pkt);
        const std::int64_t now = PtzNowMs();
        std::optional<PtzState> after;
        // Before a login the command is not applied, but it is still logged and counted.
        const PtzResult result = s.loggedIn ? ptz.Apply(command, now, &after)
                                            : PtzResult{PtzOutcome::kNotLoggedIn, "before a login"};
        ptzLog.Write(FormatPtzLogLine(now, s.id, command, result.outcome, after));
        char what[96];
        std::snprintf(what, sizeof what, "PTZ 0x%04x channel %u value 0x%04x", command.code,
                      static_cast<unsigned>(command.channel), static_cast<unsigned>(command.value));
        if (command.paddingNonZero) {
            Log(Tag(s) + what + ": bytes 16..75 are not all zero; handled all the same");
        }
        if (result.outcome != PtzOutcome::kApplied || !result.note.empty()) {
            Log(Tag(s) + what + ": " + PtzOutcomeName(result.outcome) + ", " + result.note);
        }
        ++ptzPackets;  // after the line: whoever sees the count finds the line written
        const int limit = options.faults.ptzDisconnectAfterPackets;
        // Because it is an equality test, the disconnect fires only on exactly the limit-th PTZ
        // packet of this connection; a limit of 0 turns it off.
        if (++s.ptzPackets == static_cast<std::uint64_t>(limit) && limit > 0) {
            Log(Tag(s) + "PTZ packet " + std::to_string(limit) + " handled; closing the session");
            return false;
        }
        return true;
    }

    // A live channel request (CONTROL_CMD with word 12 = 0; other forms are ignored). False
    // when the session is to end (the channel disconnect fault).
    bool HandleChannelRequest(Session& s, const PktHdr& pkt) {
        if (quenmar::GetU32(pkt, 12) != 0) return true;
        // Every channel of a new live request starts again on a key frame: the viewer empties
        // its queues when its layout changes, and a channel it keeps showing would otherwise
        // stay black until its next key frame.
        const std::uint32_t mask = quenmar::GetU32(pkt, 16) & 0xFFFF;
        s.mask.store(mask);
        // OR rather than store, so bits the media thread has not taken yet stay set.
        s.restartBits |= mask;
        {
            // The same in playback: all the channels wait for the next key frame.
            std::lock_guard lock(s.playbackMutex);
            s.playbackKeyed = 0;
        }
        char text[48];
        std::snprintf(text, sizeof text, "live channels 0x%04x", static_cast<unsigned>(mask));
        Log(Tag(s) + text);
        const int limit = options.faults.channelDisconnectAfterRequests;
        // As with PTZ, only the limit-th request disconnects, and 0 turns this off.
        if (++s.channelRequests == static_cast<std::uint64_t>(limit) && limit > 0) {
            Log(Tag(s) + "channel request " + std::to_string(limit) +
                " taken; closing the session");
            return false;
        }
        return true;
    }

    // The live picture of a PTZ channel, or nullopt (logged) when it cannot be made.
    std::optional<EncodedFrame> LivePtzFrame(Session& s, PtzLiveStreams& streams, int channel,
                                             bool key, std::int64_t now) {
        // No state for the channel gives nullopt without a log line; the caller then sends the
        // loop frame.
        const std::optional<PtzState> state = ptz.State(channel, now);
        if (!state) return std::nullopt;
        std::string error;
        std::optional<EncodedFrame> frame = streams.Next(channel, *state, key, &error);
        if (!frame) {
            Log(Tag(s) + "channel " + std::to_string(channel + 1) + ": no live PTZ picture (" +
                error + "); its loop goes out instead");
        }
        return frame;
    }

    // --- remote setup ---

    // A read is answered with the stored block (the camera: a record per channel), unless a
    // fault withholds, delays, shortens or poisons the answer. Not before a login.
    void HandleSetupRead(Session& s, SetupBlockKind kind) {
        const std::string name(SetupKindName(kind));
        if (!s.loggedIn) {
            Log(Tag(s) + "setup read of " + name + " before a login; ignored");
            return;
        }
        // Reads are counted only after a login, silent ones included.
        setup->CountRead();
        const SetupFaults& f = options.faults.setup;
        // One bit per kind; a kind whose bit is set gets no answer at all.
        if (f.silentKinds & SetupKindBit(kind)) {
            Log(Tag(s) + "setup read of " + name + " left unanswered");
            return;
        }
        SetupAnswerFaults answerFaults;
        answerFaults.hostile = f.hostile;
        // Only the kind named by shortKind has its block cut one byte short.
        answerFaults.shortBlock = f.shortKind == kind;
        std::vector<std::vector<std::uint8_t>> packets =
            SetupAnswerPackets(kind, setup->Snapshot(), answerFaults);
        if (options.verbose || f.hostile || answerFaults.shortBlock) {
            Log(Tag(s) + "setup answer " + name + ": " + std::to_string(packets.size()) +
                " packets" + (f.hostile ? ", hostile" : "") +
                (answerFaults.shortBlock ? ", one byte short" : ""));
        }
        // Without a delay, or without the queue Start makes only for a positive delay, the packets
        // go out now, stopping at the first failed send.
        if (f.delayMs <= 0 || !setupAnswerQueue) {
            for (const auto& bytes : packets)
                if (!SendCommand(s, bytes.data(), bytes.size())) break;
            return;
        }
        // The session is found again by its id, so that a queued answer does not keep it.
        const int id = s.id;
        setupAnswerQueue->Post(Clock::now() + std::chrono::milliseconds(f.delayMs),
                               [this, id, packets = std::move(packets)] {
                                   // If the session has gone by then, nothing is sent.
                                   for (auto& other : Snapshot()) {
                                       if (other->id != id) continue;
                                       for (const auto& bytes : packets)
                                           if (!SendCommand(*other, bytes.data(), bytes.size()))
                                               break;
                                   }
                               });
    }

    // Reads the 4500-byte block behind a write request whatever becomes of it, so that the
    // connection stays in step, then applies it. False when the session is to end: the block
    // could not be read, or the write rebooted the DVR.
    bool HandleSetupWrite(Session& s, SetupBlockKind kind) {
        std::vector<std::uint8_t> block(quenmar::kSetupBlockSize);
        if (RecvAll(s.cmdFd, block.data(), block.size(), s.stop) != IoResult::kDone) {
            Log(Tag(s) + "setup write of " + std::string(SetupKindName(kind)) +
                ": its block did not arrive whole");
            return false;
        }
        // Before a login the block is rejected but the session goes on.
        if (!s.loggedIn) {
            setup->Reject(kind, "before a login");
            return true;
        }
        if (options.faults.setup.ignoreWrites) {
            setup->CountIgnored();
            Log(Tag(s) + "setup write of " + std::string(SetupKindName(kind)) +
                " read and dropped");
            return true;
        }
        const SetupWriteResult result = setup->Write(kind, block);
        // Only an accepted network write reboots, and only with rebootOnNetworkSet.
        if (result.accepted && kind == SetupBlockKind::kNetwork && options.rebootOnNetworkSet) {
            setup->CountReboot();
            Log(Tag(s) + "network settings changed: rebooting, every connection closed");
            RebootAllSessions();
            // False ends this command loop as well; the others end on the stop RebootAllSessions
            // set.
            return false;
        }
        return true;
    }

    // What a DVR does after a network change: every viewer's connections close.
    void RebootAllSessions() {
        for (auto& other : Snapshot()) {
            other->RequestStop();
            shutdown(other->cmdFd, SHUT_RDWR);
            // Shut under mediaMutex, where AcceptMedia sets mediaFd; this wakes a media thread
            // blocked in a send.
            std::lock_guard lock(other->mediaMutex);
            if (other->mediaFd >= 0) shutdown(other->mediaFd, SHUT_RDWR);
        }
    }

    // The command thread of one session: runs the timed faults, waits up to 50 ms for input, reads
    // one packet header at a time and routes it. Packets that carry further bytes or may end the
    // session are handled here, the rest go to Dispatch. However the loop ends, the session is
    // logged out, its other threads are told to stop and both sockets are shut.
    void CommandLoop(std::shared_ptr<Session> s) {
        bool noticeSent = false, unknownSent = false, keepAliveFault = false;
        PktHdr pkt;
        while (!s->stop) {
            RunScheduledCommandFaults(*s, noticeSent, unknownSent, keepAliveFault);
            pollfd pfd{s->cmdFd, POLLIN, 0};
            // The timeout keeps the timed faults running while the viewer is silent; a poll error
            // is retried the same way.
            if (poll(&pfd, 1, 50) <= 0) continue;
            const IoResult r = RecvAll(s->cmdFd, pkt.data(), quenmar::kPktHdrSize, s->stop);
            // A closed or failed connection, or a stop, ends the session.
            if (r != IoResult::kDone) break;
            {
                // Recorded before handling, so Received() shows even the packet that ends a
                // session.
                std::lock_guard lock(receivedMutex);
                received.push_back({s->id, pkt});
            }
            if (options.verbose) Log("session " + std::to_string(s->id) + " <- " + Describe(pkt));
            if (pkt.idxCmd() == quenmar::CMD_TALK_DATA) {
                // The only request followed by a block: read here, so that a block that
                // cannot be taken ends the session instead of being read as packets.
                if (!ReceiveTalkBlock(*s, pkt)) break;
                continue;
            }
            if (IsPtzCode(pkt.idxCmd())) {
                if (!HandlePtz(*s, pkt)) break;
                continue;
            }
            if (pkt.idxCmd() == quenmar::CONTROL_CMD) {
                if (!HandleChannelRequest(*s, pkt)) break;
                continue;
            }
            // A setup write carries a block that must be read before the next header.
            if (const auto kind = SetupKindOfWrite(pkt.idxCmd())) {
                if (!HandleSetupWrite(*s, *kind)) break;
                continue;
            }
            Dispatch(*s, pkt);
        }
        LogStrayRun(*s);
        s->loggedIn = false;
        s->RequestStop();
        // Shutting the sockets wakes blocked reads and sends on both connections.
        shutdown(s->cmdFd, SHUT_RDWR);
        {
            std::lock_guard lock(s->mediaMutex);
            if (s->mediaFd >= 0) shutdown(s->mediaFd, SHUT_RDWR);
        }
        Log("session " + std::to_string(s->id) + ": closed");
        // Set last: from here ReapFinished may join this thread.
        s->cmdDone = true;
    }

    // --- media connection ---

    bool SendMedia(Session& s, const void* data, std::size_t size) {
        // A viewer that takes no media for the send limit, or a stop, ends the media thread.
        return SendAll(s.mediaFd, data, size, s.stop, kMediaSendTimeoutMs) == IoResult::kDone;
    }

    // A CMD_DATA_VIDEO packet whose video header, from offset 12, describes the frame at a loop
    // position: key index position modulo gop, frame type 0 for key and 1 otherwise, motion and
    // sensor flags from the second, and the shifted local time. Only the header's wire size is
    // copied into the packet.
    PktHdr FramePacket(int channel, const EncodedFrame& frame, int position, int second) const {
        quenmar::VideoHeader h;
        h.szData = static_cast<std::uint32_t>(frame.data.size());
        h.nKeyIndex = static_cast<std::uint32_t>(position % options.gop);
        h.nFrameType = frame.key ? 0 : 1;
        h.bMotion = MotionNow(channel, second) ? 1 : 0;
        h.bSensor = SensorNow(channel, second) ? 1 : 0;
        h.nChannel = static_cast<std::uint32_t>(channel);
        h.nWidth = static_cast<std::uint32_t>(options.width);
        h.nHeight = static_cast<std::uint32_t>(options.height);
        h.bInterlace = options.interlaced ? 1 : 0;
        h.nRateDivisor = rateDivisor;
        h.bMP4P = 0;
        h.nTime = FrameTimeStamp();
        PktHdr pkt = quenmar::MakePacket(quenmar::CMD_DATA_VIDEO);
        std::array<std::uint8_t, quenmar::kVideoHeaderSize> bytes = h.Bytes();
        std::copy_n(bytes.begin(), quenmar::kVideoHeaderWireSize, pkt.bytes.begin() + 12);
        return pkt;
    }

    // Sends one live frame of a channel, at `position` of its loop; `sent`, when given,
    // receives its header.
    bool SendFrame(Session& s, int channel, const EncodedFrame& frame, int position, int second,
                   std::uint32_t channelField, quenmar::VideoHeader* sent = nullptr) {
        PktHdr pkt = FramePacket(channel, frame, position, second);
        // Overwrites the word at header offset 20, which live frames set to their own channel; the
        // bad-channel fault puts 16 there while the picture stays that of channel 0.
        quenmar::StoreU32LE(pkt.data() + 12 + 20, channelField);
        if (sent)
            *sent = quenmar::VideoHeader::Read(pkt.data() + 12, quenmar::kVideoHeaderWireSize);
        if (!SendMedia(s, pkt.data(), pkt.bytes.size())) return false;
        // Header and payload as two sends; the payload length is the header's szData.
        return SendMedia(s, frame.data.data(), frame.data.size());
    }

    // Returns false when the connection is to end.
    bool RunMediaFaults(Session& s, bool scheduledDone[kScheduledMediaFaults]) {
        const FaultOptions& f = options.faults;
        const std::int64_t ms = s.loggedIn ? NowMs() - s.loginAtMs : -1;
        auto due = [&](int idx, int afterSec) {
            if (scheduledDone[idx] || afterSec < 0 || ms < afterSec * 1000) return false;
            scheduledDone[idx] = true;
            return true;
        };
        if (due(0, f.stallMediaAfterSec)) s.mediaStalled = true;
        if (due(1, f.badSizeAfterSec)) ++s.pendingBadSize;
        if (due(2, f.badChannelAfterSec)) ++s.pendingBadChannel;
        if (due(3, f.closeMidPacketAfterSec)) ++s.pendingCloseMid;
        if (due(4, f.dropMediaAfterSec)) ++s.pendingDropMedia;

        for (int n = s.pendingBadSize.exchange(0); n > 0; --n) {
            // A header whose size is out of range, with no payload behind it.
            PktHdr pkt = FramePacket(0, loops[0][0], 0, SecondOfMinute());
            // The first header word, szData, is set one above the largest allowed frame, and no
            // payload follows.
            quenmar::StoreU32LE(pkt.data() + 12, quenmar::kMaxVideoFrameSize + 1);
            if (!SendMedia(s, pkt.data(), pkt.bytes.size())) return false;
            Log("session " + std::to_string(s.id) + ": sent a video header with szData 1048577");
        }
        for (int n = s.pendingBadChannel.exchange(0); n > 0; --n) {
            if (!SendFrame(s, 0, loops[0][0], 0, SecondOfMinute(), 16)) return false;
            Log("session " + std::to_string(s.id) + ": sent a video frame for channel 16");
        }
        if (s.pendingCloseMid.exchange(0) > 0) {
            PktHdr pkt = FramePacket(0, loops[0][0], 0, SecondOfMinute());
            // Only the first 40 bytes go out, then the whole session ends, so the result of the
            // send does not matter.
            SendMedia(s, pkt.data(), 40);
            Log("session " + std::to_string(s.id) + ": closing in the middle of a packet");
            s.RequestStop();
            shutdown(s.cmdFd, SHUT_RDWR);
            return false;
        }
        if (s.pendingDropMedia.exchange(0) > 0) {
            // The media thread ends and closes its connection; the session goes on.
            Log("session " + std::to_string(s.id) + ": dropping the media connection");
            return false;
        }
        return true;
    }

    // A recorded frame: the picture of the playback loop, the recorded time, the archive's
    // motion and sensor flags at that time.
    bool SendPlaybackFrame(Session& s, int channel, std::int64_t frameNumber) {
        const auto& loop = playbackLoops[static_cast<std::size_t>(channel)];
        // playbackLoopFrames is a multiple of gop, so a frame number and its loop index share
        // their place in the group: a key frame number picks a key picture.
        const EncodedFrame& frame =
            loop[static_cast<std::size_t>(frameNumber % playbackLoopFrames)];
        // Frame numbers count from 1970 (the archive starts after it), so they are positive.
        const std::int64_t second = frameNumber / options.fps;
        // Built with position 0 and second 0, then its key index, flags and time are replaced from
        // the recorded frame number.
        PktHdr pkt = FramePacket(channel, frame, 0, 0);
        quenmar::VideoHeader h =
            quenmar::VideoHeader::Read(pkt.data() + 12, quenmar::kVideoHeaderWireSize);
        h.nKeyIndex = static_cast<std::uint32_t>(frameNumber % options.gop);
        h.bMotion = archive->EventActive(channel, EventKind::kMotion, second) ? 1 : 0;
        h.bSensor = archive->EventActive(channel, EventKind::kSensor, second) ? 1 : 0;
        // Frame 90 at 30 fps is second 3 and carries 18003.
        h.nTime = static_cast<std::uint32_t>(second + 18000);  // as the live stream's stamps
        const std::array<std::uint8_t, quenmar::kVideoHeaderSize> bytes = h.Bytes();
        std::copy_n(bytes.begin(), quenmar::kVideoHeaderWireSize, pkt.bytes.begin() + 12);
        if (!SendMedia(s, pkt.data(), pkt.bytes.size())) return false;
        return SendMedia(s, frame.data.data(), frame.data.size());
    }

    // One playback tick, if due: the same recorded frame on every streamed channel. Returns
    // false when the connection is to end; sets `due` to when the next tick is.
    bool RunPlaybackTick(Session& s, Clock::time_point now, std::optional<Clock::time_point>* due) {
        std::optional<std::int64_t> frame;
        std::uint32_t send = 0;
        {
            std::lock_guard lock(s.playbackMutex);
            frame = s.playback.TakeTick(now);
            *due = s.playback.NextDue();
            if (frame) {
                // An event playback streams only its own channel, any other playback the live
                // mask.
                const std::uint32_t mask =
                    s.eventChannel >= 0 ? 1u << s.eventChannel : s.mask.load();
                // Channels dropped from the mask lose their keyed bit, and a key frame makes every
                // asked channel keyed: with mask 0b011 after a start nothing goes out until a key
                // frame, then channels 0 and 1 on every tick.
                s.playbackKeyed &= mask;
                if (s.playback.IsKeyFrame(*frame)) s.playbackKeyed = mask;
                send = s.playbackKeyed;
            }
        }
        if (!frame) return true;
        const int channels = static_cast<int>(playbackLoops.size());
        // Sent outside playbackMutex, so a slow viewer does not block the command thread's
        // playback commands.
        for (int c = 0; c < channels; ++c) {
            if (!(send & (1u << c))) continue;
            if (!SendPlaybackFrame(s, c, *frame)) return false;
            ++framesSent[c];
        }
        return true;
    }

    // One frame of every channel asked for: the loop's next one, or for a PTZ channel a live
    // picture of its camera, key frames where the loop has them.
    bool RunLiveTick(Session& s, std::array<int, kMaxChannels>& position,
                     PtzLiveStreams& ptzStreams) {
        // The restart bits are taken once; a bit for a channel not in the mask is dropped with
        // them.
        const std::uint32_t restart = s.restartBits.exchange(0);
        const std::uint32_t mask = s.mask;
        const int second = SecondOfMinute();
        const std::int64_t ptzNow = PtzNowMs();
        const int channels = static_cast<int>(loops.size());
        for (int c = 0; c < channels; ++c) {
            if (!(mask & (1u << c))) continue;
            // Rounds the position down to its group's key frame: with gop 12, position 29 becomes
            // 24.
            if (restart & (1u << c)) position[c] -= position[c] % options.gop;
            const EncodedFrame* frame = &loops[c][position[c]];
            std::optional<EncodedFrame> live;
            if (IsPtzChannel(c) && !ptzStreams.Failed(c)) {
                // The PTZ picture is asked to be a key frame exactly where the loop has one.
                live = LivePtzFrame(s, ptzStreams, c, position[c] % options.gop == 0, ptzNow);
                // live owns the PTZ frame until the end of this pass of the loop, which covers the
                // send and the tap.
                if (live) frame = &*live;
            }
            quenmar::VideoHeader sent;
            if (!SendFrame(s, c, *frame, position[c], second, static_cast<std::uint32_t>(c), &sent))
                return false;
            if (options.frameTap) options.frameTap(s.id, sent, frame->data);
            // loopFrames is a whole number of groups, so the wrap lands on a key frame.
            position[c] = (position[c] + 1) % loopFrames;
            ++framesSent[c];
        }
        return true;
    }

    // The media thread of one session, run until a stop or a failed send: each pass sends bytes
    // queued by SendMediaBytes, runs the media faults and a backup step, then a live or playback
    // tick if due and any due audio, and sleeps until the earliest due time, at most 100 ms, or
    // until kicked. A stall stops backup, video and audio for the rest of the connection, but the
    // loop and its faults keep running.
    void MediaLoop(std::shared_ptr<Session> s) {
        // 30 fps gives 33333 µs; the max guards the division although Normalised keeps fps at 1 or
        // more.
        const auto period = std::chrono::microseconds(1000000 / std::max(1, options.fps));
        // The longest wait without a tick: the timed faults are checked at least this often.
        constexpr auto kIdleWake = std::chrono::milliseconds(100);
        std::array<int, kMaxChannels> position{};
        bool scheduledDone[kScheduledMediaFaults] = {};
        bool stallLogged = false;
        auto nextLive = Clock::now();
        StreamMode lastMode = StreamMode::kIdle;
        BackupSending backupSending;
        PtzLiveStreams ptzStreams(BaseEncodeParams(options), static_cast<int>(loops.size()));

        while (!s->stop) {
            std::deque<std::vector<std::uint8_t>> raw;
            {
                std::lock_guard lock(s->mediaMutex);
                raw.swap(s->pendingMediaBytes);
            }
            bool ok = true;
            // After a failed send the remaining bytes are skipped and the loop ends.
            for (const auto& bytes : raw)
                ok = ok && SendMedia(*s, bytes.data(), bytes.size());
            if (!ok || !RunMediaFaults(*s, scheduledDone)) break;
            std::optional<Clock::time_point> backupDue;
            if (!s->mediaStalled && !RunBackup(*s, backupSending, &backupDue)) break;

            if (s->mediaStalled && !stallLogged) {
                stallLogged = true;
                Log("session " + std::to_string(s->id) + ": media connection stalled");
            }
            const StreamMode mode = s->mode;
            auto now = Clock::now();
            // Entering live resets the schedule, so the first frame goes out at once instead of
            // catching up on the time spent idle or in playback.
            if (mode == StreamMode::kLive && lastMode != StreamMode::kLive) nextLive = now;
            lastMode = mode;
            auto wakeAt = now + kIdleWake;
            if (mode == StreamMode::kLive && !s->mediaStalled) {
                if (now >= nextLive) {
                    if (!RunLiveTick(*s, position, ptzStreams)) break;
                    // Advancing from the schedule rather than from now keeps the average rate
                    // exact.
                    nextLive += period;
                    now = Clock::now();
                    if (nextLive < now - std::chrono::seconds(1)) nextLive = now;  // no burst
                }
                wakeAt = std::min(wakeAt, nextLive);
            } else if (mode == StreamMode::kPlayback && !s->mediaStalled) {
                std::optional<Clock::time_point> due;
                if (!RunPlaybackTick(*s, now, &due)) break;
                if (due) wakeAt = std::min(wakeAt, *due);
            }
            if (!s->mediaStalled && !RunAudio(*s, &wakeAt)) break;
            if (backupDue) wakeAt = std::min(wakeAt, *backupDue);
            std::unique_lock lock(s->wakeMutex);
            // Wakes early on a stop or a kick; mediaKick is cleared under the lock, so a kick
            // arriving after this point wakes the next wait.
            s->mediaWake.wait_until(lock, wakeAt, [&] { return s->stop || s->mediaKick; });
            s->mediaKick = false;
        }
        {
            std::lock_guard lock(s->mediaMutex);
            // Shut, not closed: the Session destructor closes the descriptor. hasMedia stays set,
            // so no later media connection is paired with this session.
            shutdown(s->mediaFd, SHUT_RDWR);
        }
        s->mediaDone = true;
    }

    // --- accepting and pairing ---

    void AcceptCommand() {
        // A non-blocking socket; a failed accept is skipped until the next poll.
        const int fd = accept4(cmdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // The new session is listed before its threads start; the media thread comes later, from
        // AcceptMedia.
        auto s = std::make_shared<Session>(*archive, options.fps, options.gop, AudioConfig());
        s->cmdFd = fd;
        s->address = PeerAddress(fd);
        {
            std::lock_guard lock(sessionsMutex);
            s->id = nextSessionId++;
            sessions.push_back(s);
        }
        Log("session " + std::to_string(s->id) + ": command connection from " + s->address);
        s->cmdThread = std::thread([this, s] { CommandLoop(s); });
        s->answerThread = std::thread([this, s] { AnswerLoop(s); });
    }

    // Pairs a media connection with the logged-in, running session from the same peer address that
    // has none yet, preferring the latest login: a viewer that logged in on two sessions from one
    // address gets the media on the newer one. Without a match the connection is closed at once.
    void AcceptMedia() {
        const int fd = accept4(videoListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        const std::string address = PeerAddress(fd);
        std::shared_ptr<Session> best;
        {
            std::lock_guard lock(sessionsMutex);
            for (const auto& s : sessions) {
                if (!s->loggedIn || s->stop || s->address != address) continue;
                // Locks nest sessions then media, as in ReapFinished.
                std::lock_guard mediaLock(s->mediaMutex);
                if (s->hasMedia) continue;
                if (!best || s->loginSeq > best->loginSeq) best = s;
            }
            if (best) {
                std::lock_guard mediaLock(best->mediaMutex);
                best->mediaFd = fd;
                best->hasMedia = true;
            }
        }
        if (!best) {
            Log("media connection from " + address + " has no logged-in session; closed");
            close(fd);
            return;
        }
        Log("session " + std::to_string(best->id) + ": media connection up");
        // The media thread starts after the locks are released.
        best->mediaThread = std::thread([this, best] { MediaLoop(best); });
    }

    // Removes sessions whose command loop has ended and whose media thread, if one was ever
    // attached, has ended too, then joins their threads outside the lock. The list-answer thread
    // ends on the stop the command loop set, so that join returns.
    void ReapFinished() {
        std::vector<std::shared_ptr<Session>> done;
        {
            std::lock_guard lock(sessionsMutex);
            for (auto it = sessions.begin(); it != sessions.end();) {
                Session& s = **it;
                bool mediaFinished;
                {
                    std::lock_guard mediaLock(s.mediaMutex);
                    mediaFinished = !s.hasMedia || s.mediaDone;
                }
                if (s.cmdDone && mediaFinished) {
                    done.push_back(*it);
                    it = sessions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& s : done)
            Join(*s);
    }

    template <typename F>
    void ForEachLoggedIn(F f) {
        // Works on a Snapshot, so the hook runs without sessionsMutex held.
        for (auto& s : Snapshot()) {
            if (s->loggedIn) f(*s);
        }
    }

    // Joins command, list-answer and media threads; a thread that never started is skipped.
    static void Join(Session& s) {
        if (s.cmdThread.joinable()) s.cmdThread.join();
        if (s.answerThread.joinable()) s.answerThread.join();
        if (s.mediaThread.joinable()) s.mediaThread.join();
    }

    // Polls both listeners and the wake pipe, waiting at most 200 ms; reaping runs on every pass,
    // so finished sessions are joined within about that long.
    void AcceptLoop() {
        while (!stopping) {
            pollfd fds[3] = {
                {cmdListen, POLLIN, 0}, {videoListen, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            const int n = poll(fds, 3, 200);
            // Checked again after poll, so a stop woken through the pipe accepts nothing more.
            if (stopping) break;
            if (n > 0 && (fds[0].revents & POLLIN)) AcceptCommand();
            if (n > 0 && (fds[1].revents & POLLIN)) AcceptMedia();
            ReapFinished();
        }
    }
};

namespace {

struct LoopPlan {
    int liveFrames = 0;
    int playbackFrames = 0;
};

// The live loop is loopSeconds rounded up to whole groups; the playback loop is two seconds
// rounded the same way, never longer than the live loop. With 5 s, 30 fps and gop 12: 150 frames
// round to 156 live, and 60 playback.
LoopPlan PlanLoops(const SimOptions& o) {
    LoopPlan plan;
    const int wanted = o.loopSeconds * o.fps;
    plan.liveFrames = (wanted + o.gop - 1) / o.gop * o.gop;
    // Two seconds of recorded pictures, in whole groups, so that a recorded frame number's
    // key frames fall on the loop's.
    constexpr int kPlaybackLoopSeconds = 2;
    const int groups = (kPlaybackLoopSeconds * o.fps + o.gop - 1) / o.gop;
    plan.playbackFrames = std::min(plan.liveFrames, groups * o.gop);
    return plan;
}

// Without a fixed end the archive ends today at the current local minute; with archiveEnd only the
// end day is set.
ArchiveOptions ArchiveOptionsFor(const SimOptions& o) {
    ArchiveOptions archive;
    archive.days = o.archiveDays;
    archive.channels = static_cast<int>(o.channels);
    if (o.archiveEnd) {
        archive.end = *o.archiveEnd;
    } else {
        archive.end = LocalToday();
        archive.endMinuteOfDay = LocalMinuteOfDay();
    }
    return archive;
}

// Encodes the channels' playback loops and, when `live` is given, their live loops, spread
// over the processor's cores.
bool EncodeLoops(const SimOptions& o, const LoopPlan& plan,
                 std::vector<std::vector<EncodedFrame>>* live,
                 std::vector<std::vector<EncodedFrame>>* playback, std::string* error) {
    const EncodeParams params = BaseEncodeParams(o);
    const int channels = static_cast<int>(o.channels);
    // Jobs 0..channels-1 are playback loops and the rest live loops: with 4 channels job 5 is the
    // live loop of channel index 1.
    const int jobs = live ? 2 * channels : channels;  // playback loops first
    if (live) live->assign(channels, {});
    playback->assign(channels, {});
    std::vector<std::string> errors(jobs);
    std::atomic<int> nextJob{0};
    // At least one worker and at most one per job; hardware_concurrency may report 0, which the
    // max turns into 1.
    const int workers = std::max(1, std::min<int>(jobs, std::thread::hardware_concurrency()));
    std::vector<std::thread> encoders;
    for (int w = 0; w < workers; ++w) {
        encoders.emplace_back([&] {
            // Each worker takes the next job number atomically until none are left, which spreads
            // the jobs without a queue.
            for (int job = nextJob++; job < jobs; job = nextJob++) {
                EncodeParams p = params;
                p.playbackBand = job < channels;
                p.loopFrames = p.playbackBand ? plan.playbackFrames : plan.liveFrames;
                auto& loop = p.playbackBand ? (*playback)[job] : (*live)[job - channels];
                loop = EncodeChannelLoop(job % channels, p, &errors[job]);
            }
        });
    }
    for (auto& t : encoders)
        t.join();
    // An empty loop marks a failure; the first one in job order is reported, its channel numbered
    // from 1.
    for (int job = 0; job < jobs; ++job) {
        const auto& loop = job < channels ? (*playback)[job] : (*live)[job - channels];
        if (loop.empty()) {
            if (error)
                *error = "channel " + std::to_string(job % channels + 1) + ": " + errors[job];
            return false;
        }
    }
    return true;
}

// The list gives each file's size in 32 bits.
bool CheckBackupSizes(const BackupArchive& backup, std::string* error) {
    for (const BackupFile& f : backup.files()) {
        if (f.videoSize > 0xFFFFFFFFull) {
            if (error) {
                *error = "recording file " + f.name + " would be " + std::to_string(f.videoSize) +
                         " bytes, more than a backup list can announce; use fewer "
                         "--archive-seconds or channels";
            }
            return false;
        }
    }
    return true;
}

SimOptions Normalised(SimOptions o) {
    if (o.accounts.empty()) o.accounts.push_back({"admin", "1234", 0});
    o.channels = std::clamp<std::uint32_t>(o.channels, 1, kMaxChannels);
    o.fps = std::clamp(o.fps, 1, 60);
    o.gop = std::max(1, o.gop);
    o.loopSeconds = std::max(1, o.loopSeconds);
    o.audioBlocks = std::clamp(o.audioBlocks, 1, static_cast<int>(quenmar::kAudioChannelBlocks));
    o.archiveFiles = std::clamp(o.archiveFiles, 1, kMaxBackupFiles);
    o.archiveSeconds = std::clamp(o.archiveSeconds, 1, kMaxBackupSeconds);
    o.backupPage = std::clamp(o.backupPage, 1, kMaxBackupPageEntries);
    o.backupChunk = std::clamp<std::size_t>(o.backupChunk, 1, kMaxBackupChunkBytes);
    o.backupRateKBps = std::max(0, o.backupRateKBps);
    o.ptzChannels &= (1u << o.channels) - 1;
    o.faults.ptzDisconnectAfterPackets = std::max(0, o.faults.ptzDisconnectAfterPackets);
    o.faults.channelDisconnectAfterRequests = std::max(0, o.faults.channelDisconnectAfterRequests);
    o.faults.setup.delayMs = std::max(0, o.faults.setup.delayMs);
    o.lan.answerDelayMs = std::max(0, o.lan.answerDelayMs);
    o.lan.floodAnswers = std::clamp(o.lan.floodAnswers, 0, kMaxLanFloodAnswers);
    o.lookup.requestQuietMs = std::max(0, o.lookup.requestQuietMs);
    o.lookup.splitGapMs = std::max(0, o.lookup.splitGapMs);
    o.lookup.lingerMs = std::max(0, o.lookup.lingerMs);
    return o;
}

}  // namespace

// The archive's end in minutes since 1970-01-01.
std::int64_t ArchiveEndMinuteFor(const SimOptions& options) {
    const ArchiveOptions a = ArchiveOptionsFor(options);
    return DaysFromCivil(a.end) * kMinutesPerDay + a.endMinuteOfDay;
}

BackupArchiveOptions BackupArchiveOptionsFor(const SimOptions& options,
                                             std::int64_t archiveEndMinute) {
    BackupArchiveOptions b;
    b.files = std::clamp(options.archiveFiles, 1, kMaxBackupFiles);
    b.seconds = std::clamp(options.archiveSeconds, 1, kMaxBackupSeconds);
    // By default the files end at the archive's end: 3 files of 600 seconds start 1800 seconds
    // before it.
    b.startSecond = options.archiveStart.value_or(archiveEndMinute * 60 -
                                                  static_cast<std::int64_t>(b.files) * b.seconds);
    b.channels = static_cast<int>(options.channels);
    b.fps = options.fps;
    b.width = options.width;
    b.height = options.height;
    b.interlaced = options.interlaced;
    b.badRecords = options.faults.backup.badRecords;
    return b;
}

// Writes the backup files to dir without starting the simulator; only playback loops are encoded,
// since the backup archive reads those.
bool DumpArchive(const SimOptions& raw, const std::string& dir, std::string* error) {
    const SimOptions options = Normalised(raw);
    std::vector<std::vector<EncodedFrame>> loops;
    if (!EncodeLoops(options, PlanLoops(options), nullptr, &loops, error)) return false;
    const BackupArchive backup(BackupArchiveOptionsFor(options, ArchiveEndMinuteFor(options)),
                               loops);
    return CheckBackupSizes(backup, error) && DumpBackupArchive(backup, dir, error);
}

DvrSimulator::DvrSimulator(SimOptions options) : options_(Normalised(std::move(options))) {}

DvrSimulator::~DvrSimulator() {
    Stop();
}

// Does nothing when already started. Loops, archive, backup files and setup store come first, and
// a failure there returns with the Impl destroyed and no socket open. Then the listeners, wake
// pipe, optional outputs and discovery follow, closing what is open when a later step fails, and
// the accept thread last. impl_ is set only at the end, so the hooks see no simulator until
// everything runs.
bool DvrSimulator::Start(std::string* error) {
    if (impl_) return true;
    auto impl = std::make_unique<Impl>(options_);
    Impl& m = *impl;

    const LoopPlan plan = PlanLoops(options_);
    m.loopFrames = plan.liveFrames;
    m.playbackLoopFrames = plan.playbackFrames;
    m.rateDivisor = RateDivisorFor(options_.fps, options_.interlaced);
    m.archive = std::make_unique<Archive>(ArchiveOptionsFor(options_));

    // Encode every channel's live and playback loops, spread over the processor's cores.
    if (!EncodeLoops(options_, plan, &m.loops, &m.playbackLoops, error)) return false;
    m.backup = std::make_unique<BackupArchive>(
        BackupArchiveOptionsFor(options_, m.archive->endMinute()), m.playbackLoops);
    if (!CheckBackupSizes(*m.backup, error)) return false;
    // The message only explains how the backup files time their frames; it does not stop the
    // start.
    if (30 % options_.fps != 0) {
        m.Log("recording files: " + std::to_string(options_.fps) +
              " fps does not divide 30; their frames are marked as lasting " +
              std::to_string(BackupRateDivisor(options_.fps)) + "/30 s");
    }
    const int channels = static_cast<int>(options_.channels);
    m.setup = std::make_unique<SetupStore>(channels, options_.setupDir,
                                           [&m](const std::string& line) { m.Log(line); });
    if (!m.setup->Load(error)) return false;
    // The answer queue exists only with a positive setup delay, which HandleSetupRead checks.
    if (options_.faults.setup.delayMs > 0)
        m.setupAnswerQueue = std::make_unique<SetupAnswerQueue>();

    m.cmdListen = ListenOn(options_.bindAddress, options_.cmdPort, error);
    if (m.cmdListen < 0) return false;
    m.videoListen = ListenOn(options_.bindAddress, options_.videoPort, error);
    if (m.videoListen < 0) {
        close(m.cmdListen);
        return false;
    }
    if (pipe2(m.wakePipe, O_CLOEXEC) != 0) {
        if (error) *error = "pipe failed";
        close(m.cmdListen);
        close(m.videoListen);
        return false;
    }
    // Ports are read back from the bound sockets rather than taken from the options.
    cmdPort_ = LocalPort(m.cmdListen);
    videoPort_ = LocalPort(m.videoListen);
    m.Log("listening on " + options_.bindAddress + " command port " + std::to_string(cmdPort_) +
          ", media port " + std::to_string(videoPort_) + "; " + std::to_string(channels) +
          " channels of " + std::to_string(options_.width) + "x" + std::to_string(options_.height) +
          " at " + std::to_string(options_.fps) + " fps");
    if (!options_.talkOutPath.empty()) {
        std::string talkError;
        // An output that cannot be opened is logged and the start goes on; the same holds for the
        // PTZ log below.
        if (!m.talk.OpenOutput(options_.talkOutPath, &talkError)) m.Log(talkError);
    }
    if (!options_.ptzLogPath.empty()) {
        std::string ptzError;
        if (!m.ptzLog.Open(options_.ptzLogPath, &ptzError)) m.Log(ptzError);
    }
    if (options_.ptzChannels != 0) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%04x", options_.ptzChannels);
        m.Log(std::string("live PTZ camera pictures on the channels of mask ") + mask);
    }
    if (!StartDiscovery(m, error)) {
        close(m.cmdListen);
        close(m.videoListen);
        close(m.wakePipe[0]);
        close(m.wakePipe[1]);
        return false;
    }
    // Moving the unique_ptr into impl_ leaves the Impl where it is, so the reference the thread
    // holds stays valid.
    m.acceptThread = std::thread([&m] { m.AcceptLoop(); });
    impl_ = std::move(impl);
    return true;
}

// Starts the LAN responder and the lookup server when their options enable them; if the lookup
// server fails after the responder started, the responder is stopped and its port reset to 0.
bool DvrSimulator::StartDiscovery(Impl& m, std::string* error) {
    auto log = [&m](const std::string& line) { m.Log(line); };
    if (options_.lan.enabled()) {
        m.lan = std::make_unique<LanResponder>(options_.lan, log);
        if (!m.lan->Start(error)) return false;
        lanProbePort_ = m.lan->probePort();
    }
    if (options_.lookup.enabled()) {
        m.lookup = std::make_unique<LookupServer>(options_.bindAddress, options_.lookup, log);
        if (!m.lookup->Start(error)) {
            if (m.lan) m.lan->Stop();
            lanProbePort_ = 0;
            return false;
        }
        lookupPort_ = m.lookup->port();
    }
    return true;
}

// Order matters: discovery stops, then the accept thread is woken through the pipe and joined, so
// no session is added after the list is taken. Every session is then told to stop and its sockets
// shut to wake blocked reads and sends; the setup queue stops before the joins, and the listeners
// and pipe are closed last.
void DvrSimulator::Stop() {
    if (!impl_) return;
    Impl& m = *impl_;
    if (m.lan) m.lan->Stop();
    if (m.lookup) m.lookup->Stop();
    m.stopping = true;
    const char wake = 1;
    [[maybe_unused]] ssize_t w = write(m.wakePipe[1], &wake, 1);
    if (m.acceptThread.joinable()) m.acceptThread.join();
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(m.sessionsMutex);
        all.swap(m.sessions);
    }
    for (auto& s : all) {
        s->RequestStop();
        shutdown(s->cmdFd, SHUT_RDWR);
        std::lock_guard mediaLock(s->mediaMutex);
        if (s->mediaFd >= 0) shutdown(s->mediaFd, SHUT_RDWR);
    }
    if (m.setupAnswerQueue) m.setupAnswerQueue->Stop();  // held-back answers are dropped
    for (auto& s : all)
        Impl::Join(*s);
    close(m.cmdListen);
    close(m.videoListen);
    close(m.wakePipe[0]);
    close(m.wakePipe[1]);
    impl_.reset();
}

std::uint64_t DvrSimulator::LanProbesReceived() const {
    return impl_ && impl_->lan ? impl_->lan->ProbesReceived() : 0;
}

std::vector<std::string> DvrSimulator::LanProbes() const {
    return impl_ && impl_->lan ? impl_->lan->LastProbes() : std::vector<std::string>{};
}

std::uint64_t DvrSimulator::LanAnswersSent() const {
    return impl_ && impl_->lan ? impl_->lan->AnswersSent() : 0;
}

std::vector<std::string> DvrSimulator::LookupRequests() const {
    return impl_ && impl_->lookup ? impl_->lookup->Requests() : std::vector<std::string>{};
}

// Sends on the caller's thread to every session logged in at that moment, each under its send
// mutex.
void DvrSimulator::PushNotice(const std::string& text, std::uint32_t kind, std::uint32_t number) {
    if (!impl_) return;
    for (auto& s : impl_->Snapshot()) {
        if (s->loggedIn) impl_->SendNotice(*s, text, kind, number);
    }
}

void DvrSimulator::SendCommandBytes(const std::vector<std::uint8_t>& bytes) {
    if (!impl_) return;
    for (auto& s : impl_->Snapshot()) {
        if (s->loggedIn) impl_->SendCommand(*s, bytes.data(), bytes.size());
    }
}

// Queued rather than sent, so the bytes leave from the media thread between whole packets on its
// next pass; every session with a media connection gets them, logged in or not.
void DvrSimulator::SendMediaBytes(const std::vector<std::uint8_t>& bytes) {
    if (!impl_) return;
    for (auto& s : impl_->Snapshot()) {
        std::lock_guard lock(s->mediaMutex);
        if (s->hasMedia) s->pendingMediaBytes.push_back(bytes);
    }
}

// The hooks only set flags or counts; the thread owning each connection acts on them.
void DvrSimulator::StopAnsweringKeepAlives() {
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { s.keepAliveStopped = true; });
}
void DvrSimulator::StallMedia() {
    // Lasts for the rest of each session's media connection: nothing clears mediaStalled.
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { s.mediaStalled = true; });
}
void DvrSimulator::DropMedia() {
    if (!impl_) return;
    impl_->ForEachLoggedIn([](Session& s) {
        ++s.pendingDropMedia;
        s.KickMedia();  // at once, not at the next frame time
    });
}
void DvrSimulator::CloseMidPacket() {
    // Acted on at the media thread's next pass, within about 100 ms or its next due time; the same
    // holds for the bad-size and bad-channel hooks.
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { ++s.pendingCloseMid; });
}
void DvrSimulator::SendBadVideoSize() {
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { ++s.pendingBadSize; });
}
void DvrSimulator::SendBadVideoChannel() {
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { ++s.pendingBadChannel; });
}
void DvrSimulator::SendUnknownCode() {
    // Sent by the command thread on its next pass, within about 50 ms.
    if (impl_) impl_->ForEachLoggedIn([](Session& s) { ++s.pendingUnknownCode; });
}

const Archive& DvrSimulator::archive() const {
    // Valid only after a successful Start: impl_ is not checked here, nor in backupArchive().
    return *impl_->archive;
}

std::vector<ReceivedPacket> DvrSimulator::Received() const {
    if (!impl_) return {};
    std::lock_guard lock(impl_->receivedMutex);
    return impl_->received;
}

int DvrSimulator::LoggedInSessions() const {
    if (!impl_) return 0;
    int n = 0;
    for (auto& s : impl_->Snapshot())
        n += s->loggedIn ? 1 : 0;
    return n;
}

// The sum over all channels and sessions, live and playback frames alike.
std::uint64_t DvrSimulator::FramesSent() const {
    if (!impl_) return 0;
    std::uint64_t total = 0;
    for (const auto& c : impl_->framesSent)
        total += c;
    return total;
}

std::uint64_t DvrSimulator::FramesSent(int channel) const {
    if (!impl_ || channel < 0 || channel >= kMaxChannels) return 0;
    return impl_->framesSent[channel];
}

std::uint64_t DvrSimulator::AudioPacketsSent() const {
    return impl_ ? impl_->audioPacketsSent.load() : 0;
}

std::vector<std::vector<std::uint8_t>> DvrSimulator::TalkBlocks() const {
    if (!impl_) return {};
    return impl_->talk.Blocks();
}

std::uint64_t DvrSimulator::TalkStarts() const {
    return impl_ ? impl_->talkStarts.load() : 0;
}

std::uint64_t DvrSimulator::TalkStops() const {
    return impl_ ? impl_->talkStops.load() : 0;
}

std::uint64_t DvrSimulator::StrayTalkBlocks() const {
    return impl_ ? impl_->strayTalkBlocks.load() : 0;
}

const BackupArchive& DvrSimulator::backupArchive() const {
    return *impl_->backup;
}

// The whole video file of that name from the backup archive; empty before Start or for an unknown
// name.
std::vector<std::uint8_t> DvrSimulator::ArchiveFileBytes(const std::string& name) const {
    if (!impl_) return {};
    const auto index = impl_->backup->Find(name);
    return index ? ReadAll(impl_->backup->OpenVideo(*index)) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> DvrSimulator::ArchiveAudioBytes(const std::string& name) const {
    if (!impl_) return {};
    const auto index = impl_->backup->Find(name);
    return index ? ReadAll(impl_->backup->OpenAudio(*index)) : std::vector<std::uint8_t>{};
}

std::uint64_t DvrSimulator::BackupListRequests() const {
    return impl_ ? impl_->backupListRequests.load() : 0;
}

std::uint64_t DvrSimulator::BackupRequests() const {
    return impl_ ? impl_->backupRequests.load() : 0;
}

std::uint64_t DvrSimulator::BackupEndsSent() const {
    return impl_ ? impl_->backupEnds.load() : 0;
}

std::uint64_t DvrSimulator::BackupTransfersCompleted() const {
    return impl_ ? impl_->backupCompleted.load() : 0;
}

std::uint64_t DvrSimulator::BackupVideoBytesSent() const {
    return impl_ ? impl_->backupVideoBytes.load() : 0;
}

std::uint64_t DvrSimulator::BackupAudioBytesSent() const {
    return impl_ ? impl_->backupAudioBytes.load() : 0;
}

std::optional<PtzState> DvrSimulator::PtzCameraState(int channel) const {
    if (!impl_) return std::nullopt;
    return impl_->ptz.State(channel, impl_->PtzNowMs());
}

std::uint64_t DvrSimulator::PtzPacketsReceived() const {
    return impl_ ? impl_->ptzPackets.load() : 0;
}

// Counts are kept under the name as logged, with control and high bytes turned into '?'; for a
// printable name that is the name itself.
std::uint64_t DvrSimulator::BackupVideoBytesSent(const std::string& name) const {
    if (!impl_) return 0;
    std::lock_guard lock(impl_->backupBytesMutex);
    const auto it = impl_->backupVideoBytesByFile.find(name);
    return it == impl_->backupVideoBytesByFile.end() ? 0 : it->second;
}

std::vector<std::uint8_t> DvrSimulator::SetupBlock(SetupBlockKind kind) const {
    return impl_ ? impl_->setup->Block(kind) : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> DvrSimulator::CameraRecordBytes(int channel) const {
    return impl_ ? impl_->setup->CameraRecord(channel) : std::vector<std::uint8_t>{};
}

SetupCounts DvrSimulator::SetupCounters() const {
    return impl_ ? impl_->setup->Counts() : SetupCounts{};
}

// False before Start or when the store refuses the bytes.
bool DvrSimulator::SetSetupBlock(SetupBlockKind kind, std::span<const std::uint8_t> bytes) {
    return impl_ && impl_->setup->Replace(kind, bytes);
}

}  // namespace dvrsim
