/*
 * Turns dvrctl's argument list into an Options value, or into one refusal text. ParseOptions reads
 * the arguments left to right: an option takes its value from the next argument and is checked on
 * the spot, and the first bare word is the command. Bare words after that are read according to
 * that command. Every option seen is remembered, so after the loop the connection-option rule, the
 * owner table and the per-command checks (RecordLineError, BackupLineError, PtzLineError and
 * others) can judge combinations. --frames, --name and --raw depend on the command and are held
 * back until it is known.
 */
#include "dvrctl_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "media/avi_layout.h"
#include "playback/list_records.h"
#include "ptz/ptz_tables.h"

namespace dvrctl {
namespace {

// Base 0, so "0x1F" reads as hex for masks such as --channels. A leading '-' is refused because
// strtoull would accept it and wrap. end == text.c_str() catches text with no digits, *end catches
// trailing junk and errno catches overflow.
bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* out) {
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);  // 0x... allowed
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

struct CommandName {
    const char* name;
    Command command;
};
// These are the command words. ParseOptions matches the first bare word against this table, and
// CommandWord maps a command back to its word for messages.
constexpr CommandName kCommands[] = {
    {"live", Command::kLive},
    {"users", Command::kUsers},
    {"notice", Command::kNotice},
    {"snapshot", Command::kSnapshot},
    {"pblist", Command::kPbList},
    {"evlist", Command::kEvList},
    {"loglist", Command::kLogList},
    {"playback", Command::kPlayback},
    {"event", Command::kEvent},
    {"record", Command::kRecord},
    {"recover", Command::kRecover},
    {"listen", Command::kListen},
    {"talk", Command::kTalk},
    {"codec", Command::kCodec},
    {"backup", Command::kBackup},
    {"convert", Command::kConvert},
    {"play-file", Command::kPlayFile},
    {"presets", Command::kPresets},
    {"ptz", Command::kPtz},
    {"setup", Command::kSetup},
    {"lan-search", Command::kLanSearch},
    {"wan-lookup", Command::kWanLookup},
    {"emap", Command::kEmap},
};

struct PtzActionName {
    const char* name;
    PtzAction action;
};
constexpr PtzActionName kPtzActions[] = {
    {"up", PtzAction::kUp},
    {"down", PtzAction::kDown},
    {"left", PtzAction::kLeft},
    {"right", PtzAction::kRight},
    {"zoom-in", PtzAction::kZoomIn},
    {"zoom-out", PtzAction::kZoomOut},
    {"focus-in", PtzAction::kFocusIn},
    {"focus-out", PtzAction::kFocusOut},
    {"stop", PtzAction::kStop},
    {"ir-on", PtzAction::kIrOn},
    {"ir-off", PtzAction::kIrOff},
    {"flip", PtzAction::kFlip},
    {"step-on", PtzAction::kStepOn},
    {"step-off", PtzAction::kStepOff},
    {"pattern-start", PtzAction::kPatternStart},
    {"pattern-save", PtzAction::kPatternSave},
    {"pattern-run", PtzAction::kPatternRun},
    {"pattern-end", PtzAction::kPatternEnd},
    {"preset-set", PtzAction::kPresetSet},
    {"preset-clear", PtzAction::kPresetClear},
    {"preset-goto", PtzAction::kPresetGoto},
    {"preset-run", PtzAction::kPresetRun},
    {"tour", PtzAction::kTour},
};

// The actions that hold their button for --ms, and that --step presses in step mode.
bool IsPtzHold(PtzAction a) {
    // Takes every action declared from kUp through kFocusOut, so the enum's declaration order
    // decides which actions count as holds.
    return a >= PtzAction::kUp && a <= PtzAction::kFocusOut;
}

// What is wrong with a ptz command line; empty when nothing.
std::string PtzLineError(const Options& o, const std::set<std::string>& seen) {
    if (o.ptzAction == PtzAction::kNone) return "ptz needs an ACTION";
    if (o.channel < 0) return "ptz needs --channel";
    const bool presetNumber =
        o.ptzAction == PtzAction::kPresetSet || o.ptzAction == PtzAction::kPresetGoto;
    // ptzPreset stays 0 when no number followed the action, because the parser reads a preset
    // number only while it is 0.
    if (presetNumber && o.ptzPreset == 0) return "preset-set and preset-goto need a preset 1..255";
    const bool hold = IsPtzHold(o.ptzAction);
    // --ms is looked up in seen, so giving it at all counts, whatever its value.
    if (!hold && (seen.count("--ms") != 0 || o.ptzStep)) {
        return "--ms and --step go with up, down, left, right, zoom-in, zoom-out, focus-in and "
               "focus-out";
    }
    if (o.ptzStep && seen.count("--ms") != 0) return "--step moves for a moment: no --ms";
    if (o.ptzAction != PtzAction::kPresetRun &&
        (seen.count("--from") != 0 || seen.count("--count") != 0)) {
        return "--from and --count go with preset-run";
    }
    const bool tour = o.ptzAction == PtzAction::kTour;
    // tour, --user and --seconds must all be present or all absent. "ptz tour --user 2" without
    // --seconds fails, and so does --seconds given with up. ptzUser is nonzero only after --user
    // parsed a value from 1 to 5.
    if (tour != (o.ptzUser != 0) || tour != (seen.count("--seconds") != 0)) {
        return "tour needs --user and --seconds, and they go with tour only";
    }
    if (!tour && seen.count("--data-dir") != 0) return "--data-dir goes with tour";
    return {};
}

// Which commands an option belongs to, and how the refusal names them.
struct OptionOwner {
    const char* option;
    std::set<Command> commands;
    const char* owners;
};
// After parsing, every option seen must belong to the command. The first row, in this order, that
// does not fit gives the refusal, worded with its owners text. The connection options are not in
// this table and are checked separately.
const OptionOwner kOwners[] = {
    {"--seconds",
     {Command::kLive, Command::kPlayback, Command::kEvent, Command::kRecord, Command::kListen,
      Command::kPlayFile, Command::kPtz},
     "live, playback, event, record, listen, play-file and ptz tour"},
    {"--channels",
     {Command::kLive, Command::kPlayback, Command::kRecord},
     "live, playback and record"},
    {"--channel",
     {Command::kSnapshot, Command::kEvent, Command::kRecord, Command::kListen, Command::kCodec,
      Command::kPtz, Command::kSetup},
     "snapshot, event, record, listen, codec and ptz, and to setup camera"},
    {"-o",
     {Command::kSnapshot, Command::kRecord, Command::kListen, Command::kCodec, Command::kPlayFile,
      Command::kSetup, Command::kWanLookup},
     "snapshot, record, listen, codec and play-file, and to setup get and wan-lookup"},
    {"-i", {Command::kTalk, Command::kCodec}, "talk and codec"},
    {"--frames-out", {Command::kListen}, "listen"},
    {"--player", {Command::kListen}, "listen"},
    {"--noise-auto", {Command::kListen}, "listen"},
    {"--noise-off", {Command::kListen}, "listen"},
    {"--block", {Command::kCodec}, "codec"},
    {"--frames", {Command::kSnapshot, Command::kRecord}, "snapshot and record"},
    {"--dir",
     {Command::kRecord, Command::kRecover, Command::kBackup, Command::kConvert},
     "record, recover, backup and convert"},
    {"--list", {Command::kBackup}, "backup"},
    {"--index", {Command::kBackup}, "backup"},
    {"--all", {Command::kBackup}, "backup"},
    {"--dvr-name", {Command::kBackup}, "backup"},
    {"--no-avi", {Command::kBackup}, "backup"},
    {"--cancel-after-bytes", {Command::kBackup}, "backup"},
    {"--max-file-bytes", {Command::kRecord}, "record"},
    {"--year", {Command::kPbList}, "pblist"},
    {"--month", {Command::kPbList}, "pblist"},
    {"--wait-ms",
     {Command::kPbList, Command::kEvList, Command::kLogList, Command::kEvent, Command::kBackup,
      Command::kLanSearch, Command::kWanLookup},
     "pblist, evlist, loglist, event and backup, and to lan-search and wan-lookup"},
    {"--repeat", {Command::kPbList, Command::kEvList}, "pblist and evlist"},
    {"--raw",
     {Command::kPbList, Command::kEvList, Command::kRecord},
     "pblist and evlist, and to record"},
    {"--day-marks", {Command::kPbList, Command::kEvList}, "pblist and evlist"},
    {"--month-marks", {Command::kPbList, Command::kEvList}, "pblist and evlist"},
    {"--start", {Command::kPlayback}, "playback"},
    {"--do", {Command::kPlayback}, "playback"},
    {"--es", {Command::kPlayback, Command::kEvent}, "playback and event"},
    {"--name", {Command::kEvent, Command::kBackup}, "event and backup"},
    {"--at", {Command::kEvent}, "event"},
    {"--kind", {Command::kEvent}, "event"},
    {"--timeline", {Command::kPlayFile}, "play-file"},
    {"--snapshot-channel", {Command::kPlayFile}, "play-file"},
    {"--data-dir",
     {Command::kPresets, Command::kPtz, Command::kEmap},
     "presets, ptz tour and emap"},
    {"--group", {Command::kEmap}, "emap"},
    {"--ms", {Command::kPtz}, "ptz"},
    {"--step", {Command::kPtz}, "ptz"},
    {"--from", {Command::kPtz}, "ptz preset-run"},
    {"--count", {Command::kPtz}, "ptz preset-run"},
    {"--user", {Command::kPtz}, "ptz tour"},
    {"--yes", {Command::kSetup}, "setup set"},
    {"--no-verify", {Command::kSetup}, "setup set"},
    {"--block-out", {Command::kSetup}, "setup set"},
    {"--show-secrets", {Command::kSetup}, "setup"},
    {"--broadcast", {Command::kLanSearch}, "lan-search"},
    {"--probe-port", {Command::kLanSearch}, "lan-search"},
    {"--answer-port", {Command::kLanSearch}, "lan-search"},
    {"--local-address", {Command::kLanSearch}, "lan-search"},
    {"--max-ms", {Command::kLanSearch}, "lan-search"},
    {"--max-answers", {Command::kLanSearch}, "lan-search"},
    {"--server", {Command::kWanLookup}, "wan-lookup"},
    {"--port", {Command::kWanLookup}, "wan-lookup"},
};

// The options that reach a DVR; the commands that log in to none refuse them.
const char* const kConnectionOptions[] = {"--host", "--cmd-port", "--video-port", "--id",
                                          "--password"};

// ParseTimedControl casts the position here to TransportControl, so "play" is value 0 and "live"
// is value 6. This order and the enum's order go together.
const char* const kControlNames[] = {"play", "ff", "fb", "next", "back", "reverse", "live"};

// Printable ASCII, as a DVR's 17-character event name is.
bool IsPrintable(const std::string& text) {
    // This works whether char is signed or unsigned. Bytes from 0x80 up are below 0x20 when signed
    // and above 0x7E when unsigned, so both cases refuse them.
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string MaxFileBytesRange() {
    return "--max-file-bytes needs a number " + std::to_string(kMinRecordFileBytes) + ".." +
           std::to_string(quenmar::kAviMaxFileBytes);
}

// What is wrong with a record command line; empty when nothing.
std::string RecordLineError(const Options& o, const std::set<std::string>& seen) {
    // Single-channel mode is chosen by giving --channel or -o. Both modes, or neither, fail the
    // first check. A single mode with only one of the two fails the second, for example --channel
    // 3 without -o.
    const bool single = o.channel >= 0 || !o.outputFile.empty();
    if (single == !o.dir.empty()) return "record needs --channel and -o, or --dir";
    if (single && (o.channel < 0 || o.outputFile.empty())) {
        return "record needs --channel and -o, or --dir";
    }
    if (single && o.channels) return "--channels goes with --dir";
    if (single && o.recordRaw) return "--raw goes with --dir";
    if (o.channels && *o.channels == 0) return "record --channels needs a channel";
    // record needs exactly one of --seconds and --frames. frameLimit is nonzero only after
    // --frames was parsed for record.
    if ((seen.count("--seconds") != 0) == (o.frameLimit != 0)) {
        return "record needs --seconds or --frames";
    }
    if (o.recordRaw && o.frameLimit != 0) return "--raw records for --seconds, not --frames";
    if (o.recordRaw && o.maxFileBytes != 0) return "--max-file-bytes belongs to AVI files";
    return {};
}

// "3,7" -> channels 2 and 6; nullopt when a part is not a channel 1..16.
std::optional<std::vector<int>> ParseChannelList(const std::string& text) {
    std::vector<int> channels;
    std::size_t at = 0;
    // The <= makes the loop read the part after the last comma. "3,7" reads "3" and then "7"
    // (channels 2 and 6) and ends with at = 4. An empty part, as in "3,,7", a trailing comma or
    // empty text, fails the parse.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        unsigned long long n = 0;
        // 0 passes ParseUnsigned but is refused here. The stored number is 0-based.
        if (!ParseUnsigned(text.substr(at, comma - at), 16, &n) || n == 0) return std::nullopt;
        channels.push_back(static_cast<int>(n) - 1);
        at = comma + 1;
    }
    return channels;
}

// "1,4" -> 1 and 4 (list numbers as printed, from 1); nullopt when a part is not a number.
std::optional<std::vector<int>> ParseIndexList(const std::string& text) {
    std::vector<int> indexes;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        unsigned long long n = 0;
        // The splitting is the same as in ParseChannelList, but the numbers stay 1-based and are
        // capped at kMaxBackupIndex.
        if (!ParseUnsigned(text.substr(at, comma - at), kMaxBackupIndex, &n) || n == 0) {
            return std::nullopt;
        }
        indexes.push_back(static_cast<int>(n));
        at = comma + 1;
    }
    return indexes;
}

// A preset number as dvrctl prints it ("007"): decimal digits only, 1..128.
std::optional<int> ParsePresetNumber(const std::string& text) {
    // At most four characters and decimal digits only, so "0007" passes and "0x7" does not. The
    // upper bound comes from kPtzPresetNames.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > quenmar::kPtzPresetNames) return std::nullopt;
    return n;
}

// What is wrong with a backup command line; empty when nothing.
std::string BackupLineError(const Options& o) {
    // Counts the modes given, and backup needs exactly one of the four. --list with --all counts 2
    // and is refused.
    const int picks = (o.backupList ? 1 : 0) + (!o.backupIndexes.empty() ? 1 : 0) +
                      (!o.backupNames.empty() ? 1 : 0) + (o.backupAll ? 1 : 0);
    if (picks != 1) return "backup needs one of --list, --index, --name or --all";
    if (o.backupList) {
        // --list returns before the --dir check, so only the other three modes require --dir.
        if (!o.dir.empty() || o.noAvi || o.cancelAfterBytes) {
            return "backup --list takes no --dir, --no-avi or --cancel-after-bytes";
        }
        return {};
    }
    if (o.dir.empty()) return "backup needs --dir";
    return {};
}

const char* CommandWord(Command command) {
    for (const CommandName& c : kCommands) {
        if (c.command == command) return c.name;
    }
    return "?";
}

}  // namespace

// These commands never log in. ParseOptions refuses the connection options for them, and RunDvrctl
// runs them without RunConnected.
bool IsOfflineCommand(Command command) {
    return command == Command::kRecover || command == Command::kCodec ||
           command == Command::kConvert || command == Command::kPlayFile ||
           command == Command::kPresets || command == Command::kLanSearch ||
           command == Command::kWanLookup || command == Command::kEmap;
}

std::optional<TimedControl> ParseTimedControl(const std::string& text) {
    const std::size_t colon = text.find(':');
    // A colon is required, and the time in front of it must not be empty.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string time = text.substr(0, colon);
    const std::string name = text.substr(colon + 1);
    // Seconds with up to three decimals, read as whole milliseconds.
    const std::size_t dot = time.find('.');
    const std::string whole = time.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : time.substr(dot + 1);
    // Refuses an empty whole part (".5:play"), more than three decimals, and a dot with nothing
    // after it ("2.:play").
    if (whole.empty() || fraction.size() > 3 || (dot != std::string::npos && fraction.empty())) {
        return std::nullopt;
    }
    for (const char c : whole + fraction) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // At most five digits keep the atoi result times 1000 inside int: 99999 s is 99999000 ms, plus
    // at most 999.
    if (whole.size() > 5) return std::nullopt;  // beyond --seconds' range anyway
    // Pads the fraction to milliseconds. "2.5" becomes whole 2 and fraction "500", so atMs = 2500;
    // "10" gives 10000.
    fraction.resize(3, '0');
    TimedControl t;
    t.atMs = std::atoi(whole.c_str()) * 1000 + std::atoi(fraction.c_str());
    for (int k = 0; k < static_cast<int>(std::size(kControlNames)); ++k) {
        if (name == kControlNames[k]) {
            t.control = static_cast<TransportControl>(k);
            return t;
        }
    }
    // A time that parses but carries an unknown control name is refused like a malformed one.
    return std::nullopt;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error) {
    Options o;
    bool haveCommand = false;
    bool haveText = false;
    bool havePassword = false;
    bool havePresetName = false;
    bool haveStart = false;
    // Holds every dash argument, with --output recorded as -o, so the checks after the loop need
    // only one spelling.
    std::set<std::string> seen;
    // The --frames text waits for the command, since the allowed range differs between record and
    // the other commands. If no value followed, the text stays empty and fails that later check.
    std::optional<std::string> framesText;
    std::vector<std::string> names;
    unsigned long long n = 0;
    // Stores the message and yields nullopt, so each refusal is a single return.
    auto fail = [&](const std::string& message) -> std::optional<Options> {
        *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value by advancing i, so the loop skips it. A
        // value that starts with '-' is still taken as the value.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (!a.empty() && a[0] == '-') seen.insert(a == "--output" ? "-o" : a);
        if (a == "-h" || a == "--help") {
            *wantHelp = true;
            // Help returns at once; the remaining arguments are not read.
            return std::nullopt;
        } else if (a == "--host") {
            if (!value(&o.host) || o.host.empty()) return fail("--host needs an address");
        } else if (a == "--cmd-port" || a == "--video-port") {
            if (!value(&v) || !ParseUnsigned(v, 65535, &n) || n == 0) {
                return fail(a + " needs a port number 1..65535");
            }
            (a == "--cmd-port" ? o.cmdPort : o.videoPort) = static_cast<std::uint16_t>(n);
        } else if (a == "--id") {
            if (!value(&o.id)) return fail("--id needs a value");
        } else if (a == "--password") {
            if (!value(&o.password)) return fail("--password needs a value");
            havePassword = true;
        } else if (a == "--log") {
            if (!value(&o.logFile) || o.logFile.empty()) return fail("--log needs a file");
        } else if (a == "--seconds") {
            if (!value(&v) || !ParseUnsigned(v, 86400, &n) || n == 0) {
                return fail("--seconds needs a number 1..86400");
            }
            o.seconds = static_cast<int>(n);
        } else if (a == "--channels") {
            // This is a mask, not a channel: bit c stands for 0-based channel c. 0x5 is channels 1
            // and 3, and "0x..." is read as hex.
            if (!value(&v) || !ParseUnsigned(v, 0xFFFF, &n)) {
                return fail("--channels needs a mask 0..0xFFFF");
            }
            o.channels = static_cast<std::uint32_t>(n);
        } else if (a == "--channel") {
            if (!value(&v) || !ParseUnsigned(v, 16, &n) || n == 0) {
                return fail("--channel needs a channel 1..16");
            }
            // Typed as 1..16 and stored 0-based. The checks after the loop treat a negative
            // channel as not given.
            o.channel = static_cast<int>(n) - 1;
        } else if (a == "-o" || a == "--output") {
            if (!value(&o.outputFile) || o.outputFile.empty()) return fail(a + " needs a file");
        } else if (a == "-i") {
            if (!value(&o.inputFile) || o.inputFile.empty()) return fail("-i needs a file");
        } else if (a == "--frames-out") {
            if (!value(&o.framesOutFile) || o.framesOutFile.empty()) {
                return fail("--frames-out needs a file");
            }
        } else if (a == "--player") {
            o.player = true;
        } else if (a == "--noise-auto") {
            if (!value(&v) || (v != "0" && v != "1")) return fail("--noise-auto needs 0 or 1");
            o.noiseAuto = v == "1" ? 1 : 0;
        } else if (a == "--noise-off") {
            std::optional<std::vector<int>> list;
            if (!value(&v) || !(list = ParseChannelList(v))) {
                return fail("--noise-off needs channels 1..16 separated by commas");
            }
            // Repeated --noise-off options add up rather than replace each other.
            o.noiseOff.insert(o.noiseOff.end(), list->begin(), list->end());
        } else if (a == "--block") {
            if (!value(&v) || v != "768") return fail("--block needs 768");
            o.blockBytes = 768;
        } else if (a == "--frames") {
            // Its range is the command's, which may still come.
            framesText.emplace();
            // A missing value is not refused here. The empty text fails the range check after the
            // loop.
            value(&*framesText);
        } else if (a == "--year") {
            if (!value(&v) || !ParseUnsigned(v, kMaxYear, &n) || n < kMinYear) {
                return fail("--year needs a year " + std::to_string(kMinYear) + ".." +
                            std::to_string(kMaxYear));
            }
            // --year and --month fill one YearMonth and leave 0 in the other field. The pblist
            // check after the loop refuses a half-filled one.
            if (!o.listMonth) o.listMonth = YearMonth{};
            o.listMonth->year = static_cast<int>(n);
        } else if (a == "--month") {
            if (!value(&v) || !ParseUnsigned(v, 12, &n) || n == 0) {
                return fail("--month needs a month 1..12");
            }
            if (!o.listMonth) o.listMonth = YearMonth{};
            o.listMonth->month = static_cast<int>(n);
        } else if (a == "--wait-ms") {
            if (!value(&v) || !ParseUnsigned(v, kMaxWaitMs, &n) || n == 0) {
                return fail("--wait-ms needs a number 1.." + std::to_string(kMaxWaitMs));
            }
            o.waitMs = static_cast<int>(n);
        } else if (a == "--repeat") {
            if (!value(&v) || !ParseUnsigned(v, kMaxListRepeat, &n) || n == 0) {
                return fail("--repeat needs a number 1.." + std::to_string(kMaxListRepeat));
            }
            o.repeat = static_cast<int>(n);
        } else if (a == "--raw") {
            // A flag of record, a file of the lists; before the command, what follows decides.
            const bool flag = haveCommand ? o.command == Command::kRecord
                                          : i + 1 >= args.size() || args[i + 1] == "record" ||
                                                args[i + 1].starts_with("-");
            // Examples: "--raw out.bin pblist" reads a file, while "--raw record ..." and "--raw
            // --host ..." set the flag. A flag left on any command other than record is refused
            // after the loop.
            if (flag) {
                o.recordRaw = true;
            } else if (!value(&o.rawFile) || o.rawFile.empty()) {
                return fail("--raw needs a file");
            }
        } else if (a == "--dir") {
            if (!value(&o.dir) || o.dir.empty()) return fail("--dir needs a folder");
        } else if (a == "--max-file-bytes") {
            if (!value(&v) || !ParseUnsigned(v, quenmar::kAviMaxFileBytes, &n) ||
                n < kMinRecordFileBytes) {
                return fail(MaxFileBytesRange());
            }
            o.maxFileBytes = n;
        } else if (a == "--day-marks") {
            if (!value(&v) || !(o.dayMarks = ParseDate(v))) {
                return fail("--day-marks needs a date YYYY-MM-DD");
            }
        } else if (a == "--month-marks") {
            if (!value(&v) || !(o.monthMarks = ParseYearMonth(v))) {
                return fail("--month-marks needs a month YYYY-MM");
            }
        } else if (a == "--start" || a == "--at") {
            std::optional<quenmar::PlaybackTime> t;
            if (!value(&v) || !(t = ParseDateTime(v))) {
                return fail(a + " needs a date and time \"YYYY-MM-DD HH:MM\"");
            }
            if (a == "--start") {
                o.start = *t;
                haveStart = true;
            } else {
                o.eventAt = t;
            }
        } else if (a == "--do") {
            std::optional<TimedControl> control;
            if (!value(&v) || !(control = ParseTimedControl(v))) {
                return fail("--do needs T:CONTROL (play, ff, fb, next, back, reverse, live)");
            }
            o.controls.push_back(*control);
        } else if (a == "--es") {
            // --es takes two arguments, the channel and then the file, and both are consumed here.
            if (!value(&v) || !ParseUnsigned(v, 16, &n) || n == 0 || !value(&o.esFile) ||
                o.esFile.empty()) {
                return fail("--es needs a channel 1..16 and a file");
            }
            o.esChannel = static_cast<int>(n) - 1;
        } else if (a == "--name") {
            // An event's name or a recording's; which, the command decides.
            if (!value(&v) || v.empty()) return fail("--name needs a name");
            // Kept until the command is known. event uses a single name, and backup uses all of
            // them.
            names.push_back(v);
        } else if (a == "--list") {
            o.backupList = true;
        } else if (a == "--all") {
            o.backupAll = true;
        } else if (a == "--no-avi") {
            o.noAvi = true;
        } else if (a == "--index") {
            std::optional<std::vector<int>> list;
            if (!value(&v) || !(list = ParseIndexList(v))) {
                return fail("--index needs list numbers from 1 separated by commas");
            }
            o.backupIndexes.insert(o.backupIndexes.end(), list->begin(), list->end());
        } else if (a == "--dvr-name") {
            if (!value(&o.dvrName) || o.dvrName.empty()) return fail("--dvr-name needs a name");
        } else if (a == "--cancel-after-bytes") {
            // ~0ULL admits any value strtoull can return without overflow.
            if (!value(&v) || !ParseUnsigned(v, ~0ULL, &n)) {
                return fail("--cancel-after-bytes needs a number of bytes");
            }
            o.cancelAfterBytes = n;
        } else if (a == "--timeline") {
            if (!value(&o.timelineFile) || o.timelineFile.empty()) {
                return fail("--timeline needs a file");
            }
        } else if (a == "--snapshot-channel") {
            if (!value(&v) || !ParseUnsigned(v, 16, &n) || n == 0) {
                return fail("--snapshot-channel needs a channel 1..16");
            }
            o.snapshotChannel = static_cast<int>(n) - 1;
        } else if (a == "--data-dir") {
            if (!value(&o.dataDir) || o.dataDir.empty()) return fail("--data-dir needs a folder");
        } else if (a == "--ms") {
            if (!value(&v) || !ParseUnsigned(v, kMaxWaitMs, &n) || n == 0) {
                return fail("--ms needs a number 1.." + std::to_string(kMaxWaitMs));
            }
            o.ptzHoldMs = static_cast<int>(n);
        } else if (a == "--step") {
            o.ptzStep = true;
        } else if (a == "--from") {
            if (!value(&v) || !ParseUnsigned(v, quenmar::kPtzLastPreset, &n) || n == 0) {
                return fail("--from needs a preset 1..255");
            }
            o.ptzFrom = static_cast<int>(n);
        } else if (a == "--count") {
            if (!value(&v) || !ParseUnsigned(v, kMaxPtzPresetRuns, &n) || n == 0) {
                return fail("--count needs a number 1.." + std::to_string(kMaxPtzPresetRuns));
            }
            o.ptzCount = static_cast<int>(n);
        } else if (a == "--group") {
            if (!value(&v) || !ParseUnsigned(v, 3, &n) || n == 0) {
                return fail("--group needs a group 1..3");
            }
            o.emapGroup = static_cast<int>(n);
        } else if (a == "--user") {
            if (!value(&v) || !ParseUnsigned(v, quenmar::kPtzUsers, &n) || n == 0) {
                return fail("--user needs a user 1..5");
            }
            o.ptzUser = static_cast<int>(n);
        } else if (a == "--kind") {
            if (!value(&v) || (v != "M" && v != "S")) return fail("--kind needs M or S");
            o.eventKind = v[0];
        } else if (a == "--yes") {
            o.setup.yes = true;
        } else if (a == "--no-verify") {
            o.setup.noVerify = true;
        } else if (a == "--show-secrets") {
            o.setup.showSecrets = true;
        } else if (a == "--block-out") {
            if (!value(&o.setup.blockOutFile) || o.setup.blockOutFile.empty()) {
                return fail("--block-out needs a file");
            }
        } else if (IsDiscoveryOption(a)) {
            // The next argument is consumed whether or not it fits. A missing one is passed as
            // nullptr, so TakeDiscoveryOption gives its own refusal.
            const bool haveValue = value(&v);
            if (const std::optional<std::string> e =
                    TakeDiscoveryOption(o.discovery, a, haveValue ? &v : nullptr)) {
                return fail(*e);
            }
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (!haveCommand) {
            haveCommand = true;
            bool known = false;
            for (const CommandName& c : kCommands) {
                if (a == c.name) {
                    o.command = c.command;
                    known = true;
                }
            }
            if (!known) return fail("unknown command " + a);
        } else if (o.command == Command::kNotice && !haveText) {
            haveText = true;
            o.noticeText = a;
        } else if ((o.command == Command::kConvert || o.command == Command::kPlayFile) &&
                   o.inputFile.empty() && !a.empty()) {
            // For convert and play-file, the first non-empty bare word is the input file.
            o.inputFile = a;
        } else if (o.command == Command::kEmap) {
            o.emapWords.push_back(a);
        } else if (o.command == Command::kPresets && o.presetsAction == PresetsAction::kNone &&
                   (a == "show" || a == "add")) {
            o.presetsAction = a == "show" ? PresetsAction::kShow : PresetsAction::kAdd;
        } else if (o.command == Command::kPresets && o.presetsAction == PresetsAction::kAdd &&
                   o.presetNumber == 0) {
            const std::optional<int> number = ParsePresetNumber(a);
            if (!number) return fail("presets add needs a number 1..128");
            o.presetNumber = *number;
        } else if (o.command == Command::kPresets && o.presetsAction == PresetsAction::kAdd &&
                   !havePresetName) {
            havePresetName = true;  // an empty name is the dialog's to refuse
            o.presetName = a;
        } else if (o.command == Command::kPtz && o.ptzAction == PtzAction::kNone) {
            for (const PtzActionName& p : kPtzActions) {
                if (a == p.name) o.ptzAction = p.action;
            }
            if (o.ptzAction == PtzAction::kNone) return fail("unknown ptz action " + a);
        } else if (o.command == Command::kPtz &&
                   (o.ptzAction == PtzAction::kPresetSet ||
                    o.ptzAction == PtzAction::kPresetGoto) &&
                   o.ptzPreset == 0) {
            if (!ParseUnsigned(a, quenmar::kPtzLastPreset, &n) || n == 0) {
                return fail("preset-set and preset-goto need a preset 1..255");
            }
            o.ptzPreset = static_cast<int>(n);
        } else if (o.command == Command::kWanLookup && !o.discovery.hostName) {
            o.discovery.hostName = a;  // its length is the command's to check
        } else if (o.command == Command::kSetup) {
            if (const std::optional<std::string> e = AddSetupWord(o.setup, a)) return fail(*e);
        } else if (o.command == Command::kCodec && o.codecAction == CodecAction::kNone &&
                   (a == "encode" || a == "decode")) {
            o.codecAction = a == "encode" ? CodecAction::kEncode : CodecAction::kDecode;
        } else {
            return fail("unexpected argument " + a);
        }
    }
    // Offline commands refuse --host, --cmd-port, --video-port, --id and --password. The refusal
    // says lan-search and wan-lookup log in to no DVR and that the others work offline.
    if (haveCommand && IsOfflineCommand(o.command)) {
        for (const char* option : kConnectionOptions) {
            if (seen.count(option) != 0) {
                const bool finds =
                    o.command == Command::kLanSearch || o.command == Command::kWanLookup;
                return fail(std::string(CommandWord(o.command)) +
                            (finds ? " logs in to no DVR" : " works offline") + " and takes no " +
                            option);
            }
        }
    } else {
        // Connected commands need --host, --id and --password; the password may be empty but must
        // be given. With no command word this branch runs too, so a line without a command first
        // reports the missing --host.
        if (o.host.empty()) return fail("--host is required");
        if (o.id.empty()) return fail("--id is required");
        if (!havePassword) return fail("--password is required");
    }
    if (!haveCommand) {
        return fail(
            "a command is required (live, users, notice, snapshot, pblist, evlist, "
            "loglist, playback, event, record, recover, listen, talk, codec, backup, "
            "convert, play-file, presets, ptz, setup, lan-search, wan-lookup or emap)");
    }
    // This runs only once the command is known, so an option placed before the command word is
    // judged the same as one placed after it.
    for (const OptionOwner& owner : kOwners) {
        if (seen.count(owner.option) != 0 && owner.commands.count(o.command) == 0) {
            return fail(std::string(owner.option) + " belongs to " + owner.owners);
        }
    }
    // For example, "--raw --host x pblist" sets the flag and is refused here, because only record
    // takes --raw without a file.
    if (o.recordRaw && o.command != Command::kRecord) return fail("--raw needs a file");
    if (o.command == Command::kEvent && !names.empty()) {
        o.eventName = names.back();
        // More than one --name, more than kEventNameLength characters or any non-printable byte
        // refuses the name.
        if (names.size() > 1 || o.eventName.size() > quenmar::kEventNameLength ||
            !IsPrintable(o.eventName)) {
            return fail("--name needs an event name of 1..17 printable characters");
        }
    }
    if (o.command == Command::kBackup) o.backupNames = names;
    if (framesText) {
        const bool record = o.command == Command::kRecord;
        const unsigned long long max = record ? kMaxRecordFrames : kMaxSnapshotFrames;
        // --frames 5 sets frames = 5 for snapshot. For record it sets frameLimit, and
        // RecordLineError then refuses --seconds alongside it.
        if (!ParseUnsigned(*framesText, max, &n) || n == 0) {
            return fail("--frames needs a number 1.." + std::to_string(max));
        }
        if (record) {
            o.frameLimit = static_cast<std::uint32_t>(n);
        } else {
            o.frames = static_cast<int>(n);
        }
    }
    switch (o.command) {
        case Command::kNotice:
            if (!haveText || o.noticeText.empty()) return fail("notice needs a text");
            break;
        case Command::kSnapshot:
            if (o.channel < 0 || o.outputFile.empty()) {
                return fail("snapshot needs --channel and -o");
            }
            break;
        case Command::kPbList:
            if (o.listMonth && (o.listMonth->year == 0 || o.listMonth->month == 0)) {
                return fail("--year and --month go together");
            }
            break;
        case Command::kPlayback:
            if (!haveStart) return fail("playback needs --start");
            for (const TimedControl& c : o.controls) {
                // --do times are in milliseconds. With --seconds 10, "10:play" (10000) is refused
                // and "9.999:play" is the last time allowed.
                if (c.atMs >= o.seconds * 1000) return fail("--do times must be below --seconds");
            }
            break;
        case Command::kEvent:
            // Exactly one of --name and --at: having neither or both fails.
            if (o.eventName.empty() == !o.eventAt) {
                return fail("event needs --name or --at, not both");
            }
            if (o.eventAt && (o.channel < 0 || o.eventKind == 0)) {
                return fail("event --at needs --channel and --kind");
            }
            if (!o.eventAt && (o.channel >= 0 || o.eventKind != 0)) {
                return fail("--channel and --kind belong to event --at");
            }
            break;
        case Command::kRecord:
            if (const std::string error = RecordLineError(o, seen); !error.empty()) {
                return fail(error);
            }
            break;
        case Command::kRecover:
            if (o.dir.empty()) return fail("recover needs --dir");
            break;
        case Command::kListen:
            if (o.outputFile.empty()) return fail("listen needs -o");
            // listen uses the first channel when --channel is absent; codec does the same below.
            if (o.channel < 0) o.channel = 0;
            break;
        case Command::kTalk:
            if (o.inputFile.empty()) return fail("talk needs -i");
            break;
        case Command::kBackup:
            if (const std::string error = BackupLineError(o); !error.empty()) return fail(error);
            break;
        case Command::kConvert:
            if (o.inputFile.empty() || o.dir.empty()) return fail("convert needs FILE and --dir");
            break;
        case Command::kPlayFile:
            if (o.inputFile.empty()) return fail("play-file needs FILE");
            // In play-file, --snapshot-channel and -o must both be given or both be absent.
            if ((o.snapshotChannel >= 0) != !o.outputFile.empty()) {
                return fail("--snapshot-channel and -o go together");
            }
            break;
        case Command::kEmap: {
            std::string error;
            const std::optional<EmapLine> line = ParseEmapLine(o.emapWords, &error);
            if (!line) return fail(error);
            o.emap = *line;
            break;
        }
        case Command::kPresets:
            if (o.presetsAction == PresetsAction::kNone) {
                return fail("presets needs show or add NUM NAME");
            }
            if (o.presetsAction == PresetsAction::kAdd && !havePresetName) {
                return fail("presets add needs NUM and NAME");
            }
            break;
        case Command::kPtz:
            if (const std::string error = PtzLineError(o, seen); !error.empty()) {
                return fail(error);
            }
            break;
        case Command::kSetup:
            // SetupLineError is told whether -o was given at all, which is read from seen.
            if (const std::string error = SetupLineError(o.setup, o.channel, seen.count("-o") != 0);
                !error.empty()) {
                return fail(error);
            }
            break;
        case Command::kWanLookup:
            if (!o.discovery.hostName) return fail("wan-lookup needs NAME");
            break;
        case Command::kCodec:
            if (o.codecAction == CodecAction::kNone) return fail("codec needs encode or decode");
            if (o.inputFile.empty() || o.outputFile.empty()) return fail("codec needs -i and -o");
            // --block applies only to decode, and --channel requires --block.
            if (o.codecAction == CodecAction::kEncode && o.blockBytes != 0) {
                return fail("--block goes with codec decode");
            }
            if (o.channel >= 0 && o.blockBytes == 0) return fail("--channel goes with --block");
            if (o.channel < 0) o.channel = 0;
            break;
        default:
            break;
    }
    return o;
}

}  // namespace dvrctl
