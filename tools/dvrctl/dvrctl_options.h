#pragma once

// The command line of dvrctl:
//   dvrctl --host H [--cmd-port P] [--video-port Q] --id ID --password PW [--log FILE] COMMAND
//   dvrctl [--log FILE] recover --dir DIR
//   dvrctl [--log FILE] codec (encode | decode) -i IN -o OUT [--block 768 --channel C]
//   dvrctl [--log FILE] convert FILE --dir DIR
//   dvrctl [--log FILE] play-file FILE [--seconds N] [--timeline CSV] [--snapshot-channel C -o BMP]
//   dvrctl [--log FILE] presets [--data-dir DIR] (show | add NUM NAME)
//   dvrctl --host H ... ptz --channel C ACTION [N] [--ms N] [--step] [--from N] [--count K]
//          [--user U --seconds S] [--data-dir DIR]
//   dvrctl --host H ... setup (get | set) KIND ... (see setup_options.h)
//   dvrctl [--log FILE] lan-search [--broadcast ADDR] ... (see discovery_options.h)
//   dvrctl [--log FILE] wan-lookup NAME [--server ADDR] [--port P] [--wait-ms N] [-o FILE]
// with the commands of Usage(). Options may stand before or after the command. recover, codec,
// convert, play-file and presets work on files alone, lan-search and wan-lookup find DVRs
// without logging in to one: none of them takes connection options.
//
// --raw is a flag of record but takes a file for pblist and evlist: it is a flag when the
// command is record, or when the command is not known yet and the next word is "record".
//
// Channels are numbered 1..16 on the command line, as dvrctl prints them ("CH01") and the
// viewer's captions show them; the channel mask is the DVR's own (bit c = channel c + 1).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery_options.h"
#include "emap_line.h"
#include "playback/playback_packets.h"
#include "setup_options.h"
#include "time_args.h"

namespace dvrctl {

enum class Command {
    kLive,
    kUsers,
    kNotice,
    kSnapshot,
    kPbList,
    kEvList,
    kLogList,
    kPlayback,
    kEvent,
    kRecord,
    kRecover,
    kListen,
    kTalk,
    kCodec,
    kBackup,
    kConvert,
    kPlayFile,
    kPresets,
    kPtz,
    kSetup,
    kLanSearch,
    kWanLookup,
    kEmap
};

enum class PresetsAction { kNone, kShow, kAdd };

// ptz ACTION: what the PTZ buttons of the viewer do. The holds press their button, wait
// --ms and press it again.
enum class PtzAction {
    kNone,
    kUp,
    kDown,
    kLeft,
    kRight,
    kZoomIn,
    kZoomOut,
    kFocusIn,
    kFocusOut,
    kStop,
    kIrOn,
    kIrOff,
    kFlip,
    kStepOn,
    kStepOff,
    kPatternStart,
    kPatternSave,
    kPatternRun,
    kPatternEnd,
    kPresetSet,
    kPresetClear,
    kPresetGoto,
    kPresetRun,
    kTour
};
inline constexpr int kDefaultPtzHoldMs = 500;
inline constexpr int kMaxPtzPresetRuns = 1000;

enum class CodecAction { kNone, kEncode, kDecode };

inline constexpr int kDefaultLiveSeconds = 10;
inline constexpr int kMaxSnapshotFrames = 1000;
inline constexpr std::uint32_t kMaxRecordFrames = 100000000;
// A part must hold the headers, a key frame and its index; below this every key frame would
// start a new part.
inline constexpr std::uint64_t kMinRecordFileBytes = 65536;
inline constexpr int kMaxListRepeat = 1000;
inline constexpr int kMaxWaitMs = 600000;
inline constexpr int kMaxBackupIndex = 600000;

// The transport buttons of the playback window, and its way back to live.
enum class TransportControl { kPlay, kFastForward, kFastBack, kNext, kBack, kReverse, kLive };

struct TimedControl {
    int atMs = 0;  // after the playback start
    TransportControl control = TransportControl::kPlay;
    bool operator==(const TimedControl&) const = default;
};

struct Options {
    std::string host;
    std::uint16_t cmdPort = 9201;
    std::uint16_t videoPort = 9202;
    std::string id;
    std::string password;
    std::string logFile;  // empty: no log
    Command command = Command::kLive;
    int seconds = kDefaultLiveSeconds;      // live, playback, event
    std::optional<std::uint32_t> channels;  // channel mask, bit c = channel c
    std::string noticeText;
    int channel = -1;  // snapshot, record and event --at: 0..15 (given as 1..16)
    std::string outputFile;
    int frames = 1;  // snapshot: the key frame and the frames - 1 after it

    // --- the lists ---
    std::optional<YearMonth> listMonth;  // pblist: the last month asked for; default: today's
    std::optional<int> waitMs;           // default: the viewer's wait
    int repeat = 1;
    std::string rawFile;
    std::optional<Date> dayMarks;
    std::optional<YearMonth> monthMarks;

    // --- playback and event ---
    quenmar::PlaybackTime start;
    std::vector<TimedControl> controls;  // in the order given
    int esChannel = -1;                  // 0..15, or -1: no stream written
    std::string esFile;
    std::string eventName;  // --name
    std::optional<quenmar::PlaybackTime> eventAt;
    char eventKind = 0;  // 'M' or 'S' with --at

    // --- record and recover ---
    std::string dir;                 // record --dir, recover --dir
    bool recordRaw = false;          // record --raw: RecHdrNN.dat / RecRawNN.dat, not AVI
    std::uint32_t frameLimit = 0;    // record --frames; 0: record for --seconds
    std::uint64_t maxFileBytes = 0;  // record --max-file-bytes; 0: the writer's own limit

    // --- listen, talk and codec ---
    std::string inputFile;      // talk and codec -i
    std::string framesOutFile;  // listen --frames-out
    bool player = false;        // listen --player
    std::optional<int> noiseAuto;
    std::vector<int> noiseOff;  // channels 0..15 (given as 1..16)
    int blockBytes = 0;         // codec decode --block: 768, or 0 for bare 48-byte frames
    CodecAction codecAction = CodecAction::kNone;

    // --- backup and convert (convert's FILE is inputFile; both write under dir) ---
    bool backupList = false;                        // backup --list
    std::vector<int> backupIndexes;                 // backup --index: list numbers from 1, as given
    std::vector<std::string> backupNames;           // backup --name, as given
    bool backupAll = false;                         // backup --all
    std::string dvrName = "dvrctl";                 // backup --dvr-name: the folder under dir
    bool noAvi = false;                             // backup --no-avi
    std::optional<std::uint64_t> cancelAfterBytes;  // backup --cancel-after-bytes

    // --- play-file (its FILE is inputFile, its snapshot goes to outputFile) ---
    std::string timelineFile;  // --timeline: one CSV row per frame delivered
    int snapshotChannel = -1;  // --snapshot-channel: 0..15 (given as 1..16), or -1

    // --- presets ---
    std::string dataDir;  // --data-dir; empty: $QUENMAR_DATA_DIR, else ~/DVR_FILE
    PresetsAction presetsAction = PresetsAction::kNone;
    int presetNumber = 0;  // add NUM: 1..128
    std::string presetName;

    // --- ptz (on --channel; tour also reads the tours under dataDir) ---
    PtzAction ptzAction = PtzAction::kNone;
    int ptzPreset = 0;                  // preset-set N, preset-goto N: 1..255
    int ptzHoldMs = kDefaultPtzHoldMs;  // --ms
    bool ptzStep = false;               // --step
    int ptzFrom = 1;                    // preset-run --from
    int ptzCount = 1;                   // preset-run --count
    int ptzUser = 0;                    // tour --user: 1..5

    // --- setup (its camera's channel is `channel`, its answer file `outputFile`) ---
    SetupLine setup;

    // --- lan-search and wan-lookup (their waits are `waitMs`, the answer file `outputFile`) ---
    DiscoveryLine discovery;

    // --- emap (its files under dataDir) ---
    int emapGroup = 0;                   // --group 1..3; 0: the map of the DVR views
    std::vector<std::string> emapWords;  // the words after "emap"
    EmapLine emap;                       // what they say
};

// Whether the command runs without a DVR login (no connection options).
bool IsOfflineCommand(Command command);

// Parses `args` (without the program name). Returns nullopt and sets `error` (or `wantHelp`)
// when the line asks for the usage text or is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error);
std::string Usage();

// "T:name" of --do: T in seconds (up to three decimals), name one of play, ff, fb, next, back,
// reverse, live.
std::optional<TimedControl> ParseTimedControl(const std::string& text);

}  // namespace dvrctl
