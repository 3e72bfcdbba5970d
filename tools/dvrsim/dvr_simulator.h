#pragma once

// dvrsim: a DVR of the family the client talks to, for the demo, the integration tests and
// anyone without hardware. It listens on a command port and a media port, serves several
// viewers at once (one session each), logs viewers in against its accounts, answers the
// keep-alive and the user list, and streams every channel's synthetic camera picture as
// MPEG-4 frames, paced in real time, limited to the channels the viewer asks for. It also
// keeps a synthetic archive of recordings (see archive.h): it answers the playback, event and
// log list requests from it and plays it back on the media connection, from a date and time
// or from an event, with pause, step, fast and reverse play. While a viewer listens it sends
// live audio on the media connection (see sim_audio.h), and it takes the viewer's talk-back
// audio from the command connection and keeps it. It offers recording files for backup
// download (see backup_archive.h): it lists them and sends one on the media connection when
// asked; the session's live video pauses from the request until the viewer's next live start.
// Each channel has a pan-tilt-zoom camera (see ptz_camera.h) that every session's PTZ packets
// drive; the channels chosen as PTZ channels stream live pictures of their camera (see
// ptz_stream.h) instead of their encoded loop. It keeps the DVR's own settings for a
// viewer's remote setup pages (see setup_store.h): it answers their reads, reads every write's
// block, and applies the writes that pass its checks. It can answer a viewer's LAN search
// probes with a host name (see lan_responder.h) and its WAN search as the host-name lookup
// server (see lookup_server.h), each on ports of their own.
//
// Pairing of the two connections: a viewer opens its command connection, logs in, and then
// opens its media connection. A media connection is given to the most recently logged-in
// session from the same peer address that has no media connection yet; one that finds no
// such session is closed.
//
// Threads: Start/Stop and the test hooks are called from one controlling thread. Inside, one
// accept thread, one command thread and one list-answer thread per session, and one streaming
// thread per session with a media connection; all are joined by Stop. The list-answer thread
// sends the pages of a list, so that a long or endless list never keeps the command thread
// from reading the viewer's packets. Counters and the received-packet record are
// safe to read from any thread. The frame tap of the options is called on the streaming
// threads, the talk tap on the command threads. The streaming thread is the only writer of a
// media connection: video frames, audio packets and backup chunks go out whole, one after the
// other (a backup download runs on it, a chunk at a time between the other packets). The PTZ
// cameras are shared by all sessions behind their own lock: the command threads apply the
// packets, the streaming threads render each PTZ channel's picture from its camera's state
// when they send its frame; PtzCameraState may be called from any thread. The setup blocks are
// shared by all sessions behind their own lock (the command threads read and write them); with
// a setup answer delay, one more thread sends the held-back answers (setup_answer_queue.h).
// The LAN responder and the lookup server run threads of their own, also joined by Stop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive.h"
#include "backup_archive.h"
#include "backup_faults.h"
#include "lan_responder.h"
#include "list_answers.h"
#include "lookup_server.h"
#include "media/video_header.h"
#include "net/packet.h"
#include "ptz_camera.h"
#include "scene_encoder.h"
#include "setup_blocks.h"
#include "setup_store.h"

namespace dvrsim {

struct Account {
    std::string id;
    std::string password;
    std::uint32_t accountWord = 0;
};

// Misbehaviour on purpose, to check a client's robustness. Times count from the login of
// each session; a negative time means never.
struct FaultOptions {
    int keepAliveStopAfterSec = -1;   // stop answering keep-alives
    int stallMediaAfterSec = -1;      // stop sending on the media connection (kept open)
    int dropMediaAfterSec = -1;       // close the media connection only; commands go on
    int closeMidPacketAfterSec = -1;  // send half a media packet, then close both connections
    int badSizeAfterSec = -1;         // one video packet header with szData out of range
    int badChannelAfterSec = -1;      // one video packet with nChannel out of range
    int unknownCodeAfterSec = -1;     // one command packet with a code outside the table
    bool refuseLogin = false;         // answer every login as refused
    bool silentLogin = false;         // never answer a login
    int loginDelayMs = 0;             // answer logins this late
    ListFaults lists;                 // bent list answers (all three lists)
    bool eventMissing = false;        // answer every event start with the missing-file notice
    int noticeFlood = 0;              // kind-1 notices sent in one burst after each login
    // Live audio; these count from the audio start (AUDIO_REQ_START), not from the login.
    int audioBadSizeAfterSec = -1;   // one header with szData 0, one with 2 MiB, no payloads
    int audioOversizeAfterSec = -1;  // from then on szData 960, all of it sent
    int audioBurstAfterSec = -1;     // 200 packets at once, then the normal pace again
    BackupFaults backup;             // broken backup lists and transfers
    // Close both connections of a session once it has sent this many PTZ packets (the last one
    // is handled first); 0 means never.
    int ptzDisconnectAfterPackets = 0;
    // Close both connections of a session at its N-th live channel request (the request is
    // logged and recorded first): a DVR lost just as a camera is chosen; 0 means never.
    int channelDisconnectAfterRequests = 0;
    SetupFaults setup;  // bent remote setup answers, ignored setup writes
};

// The program's PTZ channels when --ptz-channels is not given: channel 1.
inline constexpr std::uint32_t kDefaultPtzChannels = 0x0001;

struct SimOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t cmdPort = 9201;    // 0 picks a free port (tests)
    std::uint16_t videoPort = 9202;  // 0 picks a free port (tests)
    std::vector<Account> accounts;   // empty: one administrator "admin" / "1234", word 0
    std::uint32_t deviceWord = 0;
    std::uint32_t channels = 16;  // channel count reported at login and streamed
    int width = 704;
    int height = 480;
    int fps = 30;
    int gop = 30;
    bool interlaced = false;
    VolMode vol = VolMode::kInFrame;
    int loopSeconds = 10;
    bool verbose = false;     // log every packet received
    int noticeAfterSec = -1;  // push `noticeText` to every session this long after login
    std::string noticeText = "Hello from dvrsim";
    // The archive: this many days up to `archiveEnd`; without an end, up to the minute the
    // simulator starts.
    int archiveDays = 14;
    std::optional<CivilDate> archiveEnd;
    ListOptions lists;
    // Backup download: `archiveFiles` recording files of `archiveSeconds` each, the first from
    // `archiveStart` (a civil second); without it the files end where the archive ends.
    int archiveFiles = 3;
    int archiveSeconds = 60;
    std::optional<std::int64_t> archiveStart;
    int backupPage = 10;              // list entries per page, 1..160
    std::size_t backupChunk = 65536;  // video and audio chunk bytes
    int backupRateKBps = 0;           // kilobytes (1024 bytes) a second of chunks; 0: no limit
    // The program only: write the recording files here and exit (see DumpArchive).
    std::string dumpArchiveDir;
    bool audioType700 = false;  // nFrameType 700 in every audio packet
    int audioBlocks = 16;       // coded frames per audio packet, channels 0..N-1 (1..16)
    // Talk-back blocks received between a talk start and stop are appended to this file, raw
    // (48 bytes a frame), when it is not empty.
    std::string talkOutPath;
    // Channels (bit c = channel c, 0-based) whose live video is the picture of their PTZ
    // camera, rendered and encoded frame by frame; bits of channels the DVR does not have are
    // ignored. The program's default is kDefaultPtzChannels; here it is none, so that
    // in-process users keep every channel's own picture unless they ask.
    std::uint32_t ptzChannels = 0;
    // One line per PTZ packet received is written to this file (emptied at start) when it is
    // not empty; see ptz_log.h for the line.
    std::string ptzLogPath;
    // Remote setup: the DVR's settings blocks are read from and written to this directory
    // when it is not empty (see setup_store.h); otherwise they live in memory only.
    std::string setupDir;
    // An accepted network write "reboots" the DVR: every session's connections are closed.
    bool rebootOnNetworkSet = false;
    // DVR discovery: the LAN search responder (on when it has a name) and the host-name
    // lookup server (on when it has a port; it listens on `bindAddress`), their faults with
    // them.
    LanResponderOptions lan;
    LookupServerOptions lookup;
    FaultOptions faults;
    // Where verbose and event lines go; stderr when empty.
    std::function<void(const std::string&)> logSink;
    // Tests: called with every live video frame once it has gone out whole on a session's
    // media connection, with the header as sent (its 64 bytes on the wire, then 0) and the
    // payload. It runs on that session's streaming thread, so with several sessions it is
    // called from several threads at once; per session and channel the calls come in the
    // order the frames were sent. Played-back frames and the frames of the faults are not
    // passed.
    std::function<void(int session, const quenmar::VideoHeader& header,
                       std::span<const std::uint8_t> payload)>
        frameTap;
    // Tests: called with every talk block received between a talk start and stop, on that
    // session's command thread, in the order the blocks arrived.
    std::function<void(int session, std::span<const std::uint8_t> block)> talkTap;
};

// One packet a viewer sent on its command connection.
struct ReceivedPacket {
    int session = 0;
    quenmar::PktHdr packet;
};

class DvrSimulator {
  public:
    explicit DvrSimulator(SimOptions options);
    ~DvrSimulator();
    DvrSimulator(const DvrSimulator&) = delete;
    DvrSimulator& operator=(const DvrSimulator&) = delete;

    // Encodes the channel loops, binds both ports and starts serving. False with `error` set
    // when it cannot.
    bool Start(std::string* error);
    // Closes every connection and joins every thread. Safe to call twice.
    void Stop();

    std::uint16_t cmdPort() const { return cmdPort_; }
    std::uint16_t videoPort() const { return videoPort_; }
    const SimOptions& options() const { return options_; }
    // The recordings it lists and plays; valid from a successful Start until Stop.
    const Archive& archive() const;

    // --- Test and diagnostic hooks; each acts on every logged-in session. ---
    // Sends NOTICE_MSG (kind 1 text, 3 text and number) on the command connections.
    void PushNotice(const std::string& text, std::uint32_t kind = 1, std::uint32_t number = 0);
    // Sends raw bytes on the command connections (packets of answers the simulator does not
    // produce itself, hostile input).
    void SendCommandBytes(const std::vector<std::uint8_t>& bytes);
    // Sends raw bytes on the media connections, between whole frames.
    void SendMediaBytes(const std::vector<std::uint8_t>& bytes);
    // Faults that act at once.
    void StopAnsweringKeepAlives();
    void StallMedia();
    // Closes the media connections between two frames; the command connections stay up and
    // keep answering. A media connection opened afterwards finds no session to join.
    void DropMedia();
    void CloseMidPacket();
    void SendBadVideoSize();
    void SendBadVideoChannel();
    void SendUnknownCode();

    // Every packet received on any command connection so far, in arrival order.
    std::vector<ReceivedPacket> Received() const;
    // Number of sessions logged in now.
    int LoggedInSessions() const;
    // Frames sent so far, all sessions and channels; and per channel.
    std::uint64_t FramesSent() const;
    std::uint64_t FramesSent(int channel) const;
    // Audio packets sent whole, all sessions, fault headers included. Once a session's
    // AUDIO_REQ_STOP has been handled (an answer to a later command has arrived), every audio
    // packet it will get has been counted here and written to its connection.
    std::uint64_t AudioPacketsSent() const;
    // Talk-back blocks received between a talk start and stop, all sessions, in arrival order.
    std::vector<std::vector<std::uint8_t>> TalkBlocks() const;
    std::uint64_t TalkStarts() const;
    std::uint64_t TalkStops() const;
    // Talk blocks that came outside a talk start..stop (read and dropped).
    std::uint64_t StrayTalkBlocks() const;

    // Backup download. The recording files it offers; valid from a successful Start until Stop.
    const BackupArchive& backupArchive() const;
    // A file's video or audio bytes, as a transfer sends them; empty for a name not offered.
    std::vector<std::uint8_t> ArchiveFileBytes(const std::string& name) const;
    std::vector<std::uint8_t> ArchiveAudioBytes(const std::string& name) const;
    // Requests received, all sessions: list requests (BACK_REQ_LIST) and file requests
    // (BACK_REQ_DATA), whether the name was offered or not.
    std::uint64_t BackupListRequests() const;
    std::uint64_t BackupRequests() const;
    // End notices sent whole (unsolicited ones included), and transfers that sent every byte of
    // their file and their end notice.
    std::uint64_t BackupEndsSent() const;
    std::uint64_t BackupTransfersCompleted() const;
    // Chunk bytes sent whole, all sessions; and the video bytes of one file.
    std::uint64_t BackupVideoBytesSent() const;
    std::uint64_t BackupAudioBytesSent() const;
    std::uint64_t BackupVideoBytesSent(const std::string& name) const;

    // PTZ. A channel's camera (0-based) now; nullopt for a channel the DVR does not have, or
    // outside Start..Stop.
    std::optional<PtzState> PtzCameraState(int channel) const;
    // PTZ packets received on all command connections (codes 0x5000..0x50FF, bad ones
    // included). Once it counts a packet, the packet has been applied and logged.
    std::uint64_t PtzPacketsReceived() const;

    // Remote setup. The stored bytes of a kind (the camera: every channel's 22-byte record,
    // channel order), and one channel's record (empty for a channel the DVR does not have);
    // empty outside Start..Stop. Once SetupCounters counts a write, it is applied and saved.
    std::vector<std::uint8_t> SetupBlock(SetupBlockKind kind) const;
    std::vector<std::uint8_t> CameraRecordBytes(int channel) const;
    SetupCounts SetupCounters() const;
    // Puts `bytes` in place of a kind's stored bytes as they are, unchecked, so that a test
    // can give a viewer settings of its choice (the camera: every channel's record, each
    // naming its own channel). False, nothing changed, for bytes of the wrong size or outside
    // Start..Stop.
    bool SetSetupBlock(SetupBlockKind kind, std::span<const std::uint8_t> bytes);

    // DVR discovery. The ports bound (the ones picked, for port 0); 0 when that part is off.
    std::uint16_t lanProbePort() const { return lanProbePort_; }
    std::uint16_t lookupPort() const { return lookupPort_; }
    // LAN probes taken (from loopback senders), the texts of the last 16 (at most 64 bytes
    // each, oldest first), and the answers with the name sent (each of a flood counted). A
    // probe is counted before its answer goes out. Zero and empty outside Start..Stop.
    std::uint64_t LanProbesReceived() const;
    std::vector<std::string> LanProbes() const;
    std::uint64_t LanAnswersSent() const;
    // The bytes of each lookup connection's request, exactly as received (at most 64), in the
    // order the requests ended; recorded before the answer goes out. Empty outside Start..Stop.
    std::vector<std::string> LookupRequests() const;

  private:
    struct Impl;
    bool StartDiscovery(Impl& m, std::string* error);

    SimOptions options_;
    std::uint16_t cmdPort_ = 0;
    std::uint16_t videoPort_ = 0;
    std::uint16_t lanProbePort_ = 0;
    std::uint16_t lookupPort_ = 0;
    std::unique_ptr<Impl> impl_;
};

// The notice text that tells a viewer an event's (or a list's) recording is not there.
inline constexpr const char* kMissingPlayFileNotice = "Cann't Find Event Play File";
// The largest talk-back block taken; a packet announcing more ends the session (what follows
// it could not be read in step).
inline constexpr std::uint32_t kMaxTalkBlockBytes = 4096;

// The recording files' options for a simulator's options and its archive's end (a civil
// minute, exclusive): without `archiveStart` the files end at the archive's end.
BackupArchiveOptions BackupArchiveOptionsFor(const SimOptions& options,
                                             std::int64_t archiveEndMinute);
// The archive's end (a civil minute, exclusive) for the options: the end of --archive-end's
// day, or the current minute.
std::int64_t ArchiveEndMinuteFor(const SimOptions& options);
// Encodes the recorded pictures and writes every recording file's video bytes to dir/<name>
// and its audio bytes to dir/<name>.audio (the bytes a transfer sends). False with `error`
// set when it cannot.
bool DumpArchive(const SimOptions& options, const std::string& dir, std::string* error);

// Parses the program's command line into options. Returns nullopt and sets `error` (or
// `wantHelp`) when the line asks for the usage text or is wrong.
std::optional<SimOptions> ParseSimArguments(const std::vector<std::string>& args, bool* wantHelp,
                                            std::string* error);
std::string SimUsage();

}  // namespace dvrsim
