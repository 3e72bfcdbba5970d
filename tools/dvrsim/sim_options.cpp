/*
 * Turns the simulator's command line into a SimOptions. ParseSimArguments walks the arguments
 * once, left to right: each option either sets a flag or takes the next argument as its value.
 * That value is checked by one of the local helpers (numbers in a range, bit masks, dates, start
 * times, escaped texts) or by ParseBackupNameFaults, ParseSetupKindList and SetupKindFromName. The
 * first bad option ends the parse with a message in `error` and no options, while --help ends it
 * at once with `wantHelp` set. SimUsage returns the help text that describes the same options to
 * the user.
 */
#include <cstdlib>
#include <string>

#include "dvr_simulator.h"

namespace dvrsim {
namespace {

// Accepts a whole text as a number from lo to hi, leaving `out` untouched on any failure. Base 0
// gives the C prefixes: "0x1F" is 31, "017" is octal 15, "17" is 17, so a port written with a
// leading zero is read as octal.
bool ParseNumber(const std::string& text, long long lo, long long hi, long long* out) {
    // Without this check an empty text would pass as 0, because strtoll then stops at the
    // terminating NUL and *end is '\0'.
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    // Trailing characters (for example "80k") leave end short of the NUL and are refused. On
    // overflow strtoll clamps to LLONG_MIN or LLONG_MAX, which fail the range check unless hi is
    // LLONG_MAX itself.
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A bit mask, hexadecimal with 0x or decimal (a leading zero is not octal here).
bool ParseMask(const std::string& text, long long hi, long long* out) {
    // The prefix is only taken when at least one character follows it. A bare "0x" is read as
    // decimal and then refused at its 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // At most 8 digits keeps v at or below 0xFFFFFFFF (or 99999999 in decimal), so the loop below
    // cannot overflow before the comparison with hi.
    if (digits.empty() || digits.size() > 8) return false;
    long long v = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        // Worked values: "0x1A" gives 1*16 + 10 = 26, and "010" gives 1*10 + 0 = 10 (decimal,
        // unlike ParseNumber's octal 8).
        v = v * (hex ? 16 : 10) + d;
    }
    // With hi 0xFFFF, "0x10000" (65536) is refused, so only bits 0..15 can be set.
    if (v > hi) return false;
    *out = v;
    return true;
}

// YYYY-MM-DD, a real date from 1971 on (so that the archive's first day is after 1970).
std::optional<CivilDate> ParseDate(const std::string& text) {
    // The dashes must sit at offsets 4 and 7, so the three fields are exactly 4, 2 and 2
    // characters wide.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Decimal, digit by digit: "08" is a month, not a bad octal number.
    auto digits = [&](std::size_t at, std::size_t count) {
        // Gives -1 for a field with any non-digit. The range checks below then refuse it, since -1
        // is under every lower bound.
        int v = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    // The checks run left to right and stop at the first failure, so DaysInMonth is only reached
    // with a month already known to be 1..12. A month field of 13, a day field of 00 or any year
    // before 1971 is refused.
    if (y < 1971 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
    return CivilDate{y, m, d};
}

// YYYYMMDDhhmmss as a civil second, a real time from 1971 on.
std::optional<std::int64_t> ParseStartTime(const std::string& text) {
    // The field widths below add up to 14, so with this length check `at` never runs past the end
    // of the text.
    if (text.size() != 14) return std::nullopt;
    // v[0..5] are year, month, day, hour, minute and second, filled digit by digit in decimal.
    int v[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            v[f] = v[f] * 10 + (text[at] - '0');
        }
    }
    // Only upper bounds are needed for hour, minute and second, because digit-only fields cannot
    // be negative. A second of 60 is refused.
    if (v[0] < 1971 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > DaysInMonth(v[0], v[1]) ||
        v[3] > 23 || v[4] > 59 || v[5] > 59) {
        return std::nullopt;
    }
    // The day count from DaysFromCivil times 86400 plus the time of day. A text ending in 123045
    // adds 12*3600 + 30*60 + 45 = 45045 seconds.
    return DaysFromCivil({v[0], v[1], v[2]}) * 86400 + v[3] * 3600 + v[4] * 60 + v[5];
}

// A text with \xNN (two hexadecimal digits) for any byte and \\ for a backslash; nullopt
// for any other backslash.
std::optional<std::string> Unescaped(const std::string& text) {
    // Gives the value 0..15 of one hexadecimal digit in either case, or -1 when the character is
    // not one.
    auto hexDigit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every character other than a backslash is copied as it is, including bytes above 0x7F.
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
                   hexDigit(text[i + 3]) >= 0) {
            // Two digits give one byte: "\xFF" becomes 15*16 + 15 = 255 and "\x00" a NUL byte,
            // which the std::string keeps. `i` then skips the x and both digits.
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            // Refused: a lone backslash at the end, any other letter after it (such as "\n") and
            // an \x with fewer than two hexadecimal digits (such as a final "\x4").
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

// The help text, returned as it is. Several ranges it quotes (1..187, 1..366, 1..999, 1..3600) are
// also spelled out in ParseSimArguments' error messages, while the checks themselves use
// kMaxPageRecords, kMaxArchiveDays, kMaxBackupFiles and kMaxBackupSeconds. A changed limit
// therefore has to be changed in the text and the messages as well.
std::string SimUsage() {
    return R"(Usage: dvrsim [options]

A DVR simulator: logs viewers in, answers keep-alives and the user list, and streams each
channel's synthetic camera picture (its own colour, its number, a moving square) as MPEG-4.
It also keeps a synthetic archive of recordings that it lists and plays back.

Network:
  --bind ADDR                 address to listen on (default 127.0.0.1)
  --cmd-port P                command port (default 9201; 0 picks a free one)
  --video-port P              media port (default 9202; 0 picks a free one)
Accounts and device:
  --user ID:PASSWORD:WORD     an account and its account word (repeatable;
                              default admin:1234:0)
  --device-word N             device word of the login answer (default 0)
  --channels N                channel count, 1..16 (default 16)
Video:
  --size WxH                  picture size, even, up to 720x576 (default 704x480)
  --fps N                     frames per second per channel, 1..60 (default 30)
  --gop N                     pictures from one key frame to the next (default 30)
  --interlaced                mark and code the pictures as interlaced
  --vol inframe|none          key frames carry the 30-byte stream header, or nothing
                              (default inframe)
  --loop-seconds N            length of the encoded loop (default 10)
Archive and lists (the recordings it lists and plays back):
  --archive-days N            days of recordings, 1..366, ending with the archive's
                              last day (default 14)
  --archive-end YYYY-MM-DD    the last recorded day (default today, recorded up to
                              the minute the simulator starts)
  --list-page N               records per list page, 1..187 (default 80; 187 fill the
                              viewer's 4500-byte block); the log list pauses after N
  --list-page-delay-ms MS     pause before every page after the first (default 0)
  Every day is recorded except for gaps (some whole hours, a short break in most
  hours, one day in five); each channel has motion events in about a third of its
  hours and sensor events in a tenth. A viewer's list request is answered in pages;
  an empty playback or event list is answered with the notice
  "Cann't Find Event Play File". Playback runs on the media connection after a
  playback start or an event start, with the recorded time in the frames, a yellow
  and black band across the top of every recorded picture, and the motion and
  sensor flags of the archive's events. Play and pause; forward at speed 1 and 2
  sends every frame, speed 4 and backward send key frames only; a play followed by a
  pause sends at least one frame (the viewer's step). Live start returns to live
  video; live stop ends whatever streams.
Backup download (recording files the viewer lists and downloads):
  --archive-files N           recording files, 1..999 (default 3)
  --archive-seconds S         seconds each file covers, 1..3600 (default 60)
  --archive-start YYYYMMDDhhmmss
                              the first file's start (default: the files end where
                              the archive ends, at the end of --archive-end's day
                              or at the minute the simulator starts)
  --backup-page N             list entries per page, 1..160 (default 10)
  --backup-chunk B            bytes per video or audio chunk, 1..16777216
                              (default 65536)
  --backup-rate KBPS          kilobytes (1024 bytes) a second of chunks, 0 for no
                              limit (default 0)
  --dump-archive DIR          write every file's video bytes to DIR/<name> and its
                              audio bytes to DIR/<name>.audio, then exit
  File k (from 0) covers S seconds from the start + k x S and is named
  "YYYYMMDDhhmmss.mpg_NNN" (its start, NNN = k + 1). Its video is a sequence of
  records, channel after channel for each picture time: a 32-bit length (64 + the
  picture's size), a 64-byte frame header (frame type, interlace, size / 16, rate
  divisor 30 / fps, time stamp, channel) and a bare MPEG-4 picture; every channel
  starts with a key frame. Frame rates that divide 30 are paced exactly. Its audio
  is 768-byte blocks (16 channels' 48-byte frames of the live audio's tones), one
  per 8 ms. A file request pauses the live video (and playback) until the
  viewer's next live start; the file then goes out on the media connection as
  video chunks, each followed by the audio chunks that keep the audio as far along,
  and an end notice. A name not offered gets the end notice at once. A request
  during a transfer cuts it after its last whole chunk, sends its end notice, and
  starts the new file. The list pages use --list-page-delay-ms.
Audio (live audio after the viewer's audio start, until its audio stop; talk-back):
  --audio-type700             mark every audio packet with frame type 700 (the viewer
                              then plays block 0 whatever channel it selected)
  --audio-blocks N            coded frames per audio packet, channels 0..N-1, 1..16
                              (default 16)
  --talk-out FILE             append every talk-back block received between a talk
                              start and stop to FILE, raw (48 bytes a frame); the file
                              is emptied at start
  An audio packet goes out every 8 ms: 16 frames of 48 bytes (G.726 at 24 kbit/s,
  128 samples at 16 kHz), frame c a steady tone of 250 + 125c Hz at -12 dBFS, on all
  16 channels whatever --channels says. A talk block of more than 4096 bytes closes
  the session.
Audio faults (S = seconds after each audio start):
  --fault-audio-bad-size-after S   send an audio header with szData 0, then one with
                                   szData 2097152, both without payload
  --fault-audio-oversize-after S   from then on send audio packets of szData 960:
                                   the frames, then filler bytes (192 after 16 frames)
  --fault-audio-burst-after S      send 200 audio packets at once, then keep the pace
PTZ cameras (what the viewer's PTZ buttons drive):
  --ptz-channels MASK         channels whose live picture is their PTZ camera's view,
                              a bit mask (bit 0 = channel 1), hex with 0x or decimal;
                              0 for none (default 0x0001)
  --ptz-log FILE              one line per PTZ packet received (emptied at start)
  Every channel has a camera, whichever channels show it; all viewers drive the same
  cameras. A camera looks at a world 4 views wide and 4 high: brightness rises left
  to right, colour goes from red at the top through grey to blue at the
  bottom, grid lines every quarter view; the channel number stays in its place.
  Move (0x5001) pans or tilts at half a view a second, the centre kept from 0.5 to
  3.5 views; its stop (0xFFFF) stops every motion. Zoom (0x5002) x1.5 a second,
  1 to 4. Focus (0x5003) moves an offset from -1 to 1 at 0.5 a second; the picture
  blurs with its size. IR (0x5007) on turns the picture grey. 0x5008/0x0100 turns
  it by 180 degrees (each time), 0x5008/0 ends a running pattern. Presets: 0x5009 n
  picks the number (1..255) that 0x5006/0x0100 stores (centre, zoom, focus) and
  0x5006/0 clears; 0x5006 n (1..255) recalls one. Patterns: 0x5005/0x0100 starts
  recording the move, zoom and focus commands with their times, 0x5005/0 saves
  them, 0x5005/0xFFFF replays them in a loop from the recorded view. While a
  pattern runs, a stop halts only its motion of the moment; 0x5008/0, a recall, a
  new recording and a move, zoom or focus command end it. Unknown codes
  and values, channels the DVR does not have and packets before a login change
  nothing; a packet whose bytes 16..75 are not zero is logged and still obeyed.
  A --ptz-log line is words separated by single spaces: the milliseconds since
  the start, then name=value pairs
    session=N code=0xCCCC channel=N value=0xVVVV result=R padding=0|1
  (channel 0-based as sent; R applied, no-effect, bad-value, unknown-code,
  bad-channel or not-logged-in), and when the channel exists its camera after it:
    x=X y=Y zoom=Z focus=F ir=0|1 flip=0|1 pattern=idle|recording|running
  (x, y: the view's centre in views from the world's left and top edges).
Remote setup (the DVR's settings a viewer's setup pages read and write):
  --setup-dir DIR             keep the settings in DIR as raw blocks: quickinfo.bin
                              (841 bytes), camera.bin (22 bytes a channel, channel
                              order), display.bin (331), record.bin (99), event.bin
                              (26), network.bin (131), qsetup.bin (6); each is read at
                              start when it has its size (else factory settings, with
                              a log line) and written again after each accepted write
                              (default: in memory only)
  --reboot-on-network-set     an accepted network write closes every viewer's
                              connections, as the DVR's reboot would
  Reads are answered with the stored block (the camera: one answer a channel,
  channel 0 first). A write's 4500-byte block is always read whole; it is checked
  (channel, list items, picture steps, PTZ speed 0..4, ports up to 50000, SMTP port
  up to 255, a NUL in every 9-byte text) and refused whole with the log line
  "setup write rejected: KIND: WHY", or applied to the bytes a viewer owns; the
  bytes it only carries keep their stored values, and a write whose carried bytes
  differ is logged ("carried bytes differ"). KIND is quickinfo, camera, display,
  record, event, network or qsetup.
DVR discovery (a viewer's LAN search and WAN search; TEXT may hold \xNN for any
byte and \\ for a backslash):
  --lan-name TEXT             answer LAN search probes with this host name (at most
                              1024 bytes; default: no LAN responder)
  --lan-bind ADDR             where probes are received, in 127.0.0.0/8 (default
                              127.255.255.255)
  --lan-probe-port P          probe port (default 9204; 0 picks a free one); several
                              responders can share one port
  --lan-answer-port P         port the answer goes to (default 9205; 0: the probe's
                              source port)
  --lan-answer-from ADDR      the answer's source address, in 127.0.0.0/8 (default
                              127.0.0.1)
  --lan-answer-delay-ms MS    wait before answering (default 0)
  --lookup-port P             answer host-name lookups on this port of --bind (the
                              viewer's is 3035; 0 picks a free one; default: no
                              lookup server)
  --lookup NAME=TEXT          the answer for a host name of 1..6 characters
                              (repeatable; TEXT at most 4096 bytes)
  --lookup-default TEXT       the answer for other names (default: the connection
                              is closed without an answer)
  A probe is answered with one datagram holding the name, sent to the probe's
  source address; a probe from outside 127.0.0.0/8 is dropped with a log line. A
  lookup request ends with its 6th byte, when the viewer closes, or after 1 s
  without a byte; the answer follows, then the connection is closed.
Notices and diagnostics:
  --notice-after S            send a notice S seconds after each login
  --notice-text TEXT          its text (default "Hello from dvrsim")
  --verbose                   log every packet a viewer sends
Faults (S = seconds after each login):
  --fault-keepalive-stop-after S   stop answering keep-alives
  --fault-stall-media-after S      stop sending on the media connection
  --fault-drop-media-after S       close the media connection only; the command
                                   connection stays up and keeps answering
  --fault-close-mid-packet-after S send half a media packet, then close
  --fault-bad-size-after S         send a video header with szData out of range
  --fault-bad-channel-after S      send a video frame for channel 16
  --fault-unknown-code-after S     send a command packet with code 0x9999
  --fault-refuse-login             refuse every login
  --fault-silent-login             never answer a login
  --fault-login-delay MS           answer logins MS milliseconds late
  --fault-list-total-zero          answer every list with total 0, count 0
  --fault-list-last-single         the page before the last already reaches total-1;
                                   the last record follows alone, 500 ms late (the
                                   log list: its last record comes late)
  --fault-list-oversize            a first page of 188 records (more than 4500 bytes)
                                   in playback and event lists longer than that
  --fault-list-endless             pages never end: growing indices, total 4294967295,
                                   until the viewer disconnects or asks again
  --fault-bad-records              hostile records among the real ones: non-digits,
                                   month 13, day 32, hour 24, minute 60, short texts,
                                   no NUL in 20 bytes, high bytes, kind X, channel 99
  --fault-event-missing            answer every event start with the notice
                                   "Cann't Find Event Play File" instead of playing
  --fault-notice-flood N           send N notices of kind 1 in a burst after each login
  --fault-ptz-disconnect N         close both connections of a session once it has
                                   sent N PTZ packets (the N-th is obeyed and logged)
  --fault-channel-disconnect N     close both connections of a session at its N-th live
                                   channel request (a layout, a channel or an E-map
                                   camera chosen; the request is logged first)
Backup faults (B = video bytes of the file being sent):
  --fault-backup-stall-after B     after B bytes (all of a shorter file) send nothing
                                   more of it, never the end notice, even when
                                   another request replaces it; the connections stay
  --fault-backup-early-end B       send the end notice after B bytes
  --fault-backup-close-after B     close both connections after B bytes (all of a
                                   shorter file), without the end notice
  --fault-backup-short-chunk       the second video chunk (the first of a one-chunk
                                   file) announces N bytes and carries N/2; then the
                                   media connection closes
  --fault-backup-big-chunk         the first video chunk is 3 MiB (the whole file
                                   when shorter), carrying the file's true bytes
  --fault-backup-names LIST        hostile list entries, comma-separated, or all:
                                   traversal ("../../../tmp/e.mpg_001" and
                                   "/tmp/evil0000.mpg_001"), short ("a.mpg"), nonul
                                   (24 characters without a NUL), blank (an empty
                                   name and 22 blanks), each announcing 4096 bytes,
                                   after the first file; dup (the first file's
                                   entry again, at the end). A request for a name
                                   not offered gets the end notice at once; the
                                   duplicate's name is a real file and is sent
  --fault-backup-size0             every list entry announces size 0 (the chunks
                                   still carry the true size)
  --fault-backup-list-total0       every list page announces total 0 (its entries
                                   still follow)
  --fault-backup-bad-records       the second file (the only one, when there is
                                   one) holds damaged records: one of channel 31
                                   after the first third, one of length 63 after the
                                   second third, and at its end a length of
                                   0xFFFFFFFF with a header and 16 bytes behind it;
                                   the list and the dump carry them too
  --fault-backup-unsolicited       after each login, as soon as the media connection
                                   is up, send a video chunk and an audio chunk of
                                   the first file and an end notice unasked (a
                                   backup list is answered only after them)
Remote setup faults (KINDS: comma-separated kinds as above):
  --fault-setup-silent KINDS       reads of these kinds get no answer
  --fault-setup-delay MS           every setup answer goes out MS milliseconds late
                                   (the session's other answers and its video do not
                                   wait)
  --fault-setup-short KIND         that kind's blocks go out one byte short
  --fault-setup-hostile            answers made to hurt a viewer: list bytes outside
                                   their lists, picture bytes off their steps, 9-byte
                                   texts without a NUL, 40- and 30-byte texts filling
                                   their fields, ports above 50000 and an SMTP port
                                   of 256, camera records for the channel count and
                                   for channel 255, quick-info texts without a NUL
                                   and with control bytes, 5 disks and 5 USB devices
  --fault-setup-ignore-writes      write blocks are read and dropped; nothing changes
DVR discovery faults:
  --fault-lan-flood N              answer each probe N times, one a millisecond
  --fault-lan-empty                send an empty datagram before each answer
  --fault-lookup-silent            read the request and never answer; the
                                   connection stays open until the viewer closes it
  --fault-lookup-split             send the answer in two halves, 100 ms apart
  --fault-lookup-long              send 1000 bytes: the answer text repeated
  --help                           this text
)";
}

// Both results are nullopt: with `wantHelp` true for --help or -h (error untouched), or with
// `wantHelp` false and a message in `error` for the first bad option. Otherwise it returns the
// options, with every option not given left at its default. Options that are given twice keep the
// last value, except those that append or OR into a set (--user, --lookup, --fault-backup-names,
// --fault-setup-silent).
std::optional<SimOptions> ParseSimArguments(const std::vector<std::string>& args, bool* wantHelp,
                                            std::string* error) {
    SimOptions o;
    // Set before the loop so that a later --ptz-channels, including "0" for none, replaces it.
    o.ptzChannels = kDefaultPtzChannels;
    *wantHelp = false;
    // Shared exit for bad options: stores the message and gives the empty result to return.
    auto fail = [&](const std::string& message) -> std::optional<SimOptions> {
        *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and advances `i` past it, so the value is
        // not read again as an option. Whatever that argument looks like is taken: "--bind
        // --verbose" binds to the text "--verbose". It is false only when no argument is left.
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        // Takes the next argument and parses it with ParseNumber's rules, so "0x2328" and octal
        // "010" (8) are accepted wherever a number is.
        auto number = [&](long long lo, long long hi, long long* out) {
            std::string v;
            return value(&v) && ParseNumber(v, lo, hi, out);
        };
        long long n = 0;
        std::string v;
        // Returns at once, so arguments after --help are never looked at, not even bad ones. Bad
        // options before it have already ended the parse with an error.
        if (a == "--help" || a == "-h") {
            *wantHelp = true;
            return std::nullopt;
        } else if (a == "--bind") {
            // Any text is kept here. Whether it is an IPv4 address is only checked when the socket
            // is opened.
            if (!value(&o.bindAddress)) return fail("--bind needs an address");
        } else if (a == "--cmd-port") {
            if (!number(0, 65535, &n)) return fail("--cmd-port needs a port 0..65535");
            o.cmdPort = static_cast<std::uint16_t>(n);
        } else if (a == "--video-port") {
            if (!number(0, 65535, &n)) return fail("--video-port needs a port 0..65535");
            o.videoPort = static_cast<std::uint16_t>(n);
        } else if (a == "--user") {
            if (!value(&v)) return fail("--user needs ID:PASSWORD:WORD");
            // The first and last colons split the value, so the password may itself hold colons:
            // "admin:pa:ss:7" gives ID "admin", password "pa:ss" and word 7.
            const auto c1 = v.find(':'), c2 = v.rfind(':');
            long long word = 0;
            // Refuses fewer than two colons (c1 == c2), an empty ID (c1 == 0) and a word that is
            // not a number 0..0xFFFFFFFF. An empty password ("a::0") is accepted.
            if (c1 == std::string::npos || c1 == c2 || c1 == 0 ||
                !ParseNumber(v.substr(c2 + 1), 0, 0xFFFFFFFFLL, &word)) {
                return fail("--user needs ID:PASSWORD:WORD, got " + v);
            }
            // Each --user adds one account; repeating the option gives several.
            o.accounts.push_back(
                {v.substr(0, c1), v.substr(c1 + 1, c2 - c1 - 1), static_cast<std::uint32_t>(word)});
        } else if (a == "--device-word") {
            if (!number(0, 0xFFFFFFFFLL, &n)) return fail("--device-word needs a number");
            o.deviceWord = static_cast<std::uint32_t>(n);
        } else if (a == "--channels") {
            if (!number(1, 16, &n)) return fail("--channels needs 1..16");
            o.channels = static_cast<std::uint32_t>(n);
        } else if (a == "--size") {
            long long w = 0, h = 0;
            // When the value is missing, `x` becomes npos and the same failure message follows.
            const auto x = value(&v) ? v.find('x') : std::string::npos;
            // The text before the first 'x' is the width (16..720) and the rest is the height
            // (16..576): "704x480" gives 704 and 480. Odd sizes such as 705 are refused by the
            // modulo tests.
            if (x == std::string::npos || !ParseNumber(v.substr(0, x), 16, 720, &w) ||
                !ParseNumber(v.substr(x + 1), 16, 576, &h) || w % 2 || h % 2) {
                return fail("--size needs WxH, even, at most 720x576");
            }
            o.width = static_cast<int>(w);
            o.height = static_cast<int>(h);
        } else if (a == "--fps") {
            if (!number(1, 60, &n)) return fail("--fps needs 1..60");
            o.fps = static_cast<int>(n);
        } else if (a == "--gop") {
            if (!number(1, 600, &n)) return fail("--gop needs 1..600");
            o.gop = static_cast<int>(n);
        } else if (a == "--interlaced") {
            o.interlaced = true;
        } else if (a == "--vol") {
            // Only the exact words are accepted. Anything else, or a missing value, fails.
            if (!value(&v) || (v != "inframe" && v != "none"))
                return fail("--vol needs inframe or none");
            // Any value other than "none" that got here is "inframe".
            o.vol = v == "none" ? VolMode::kNone : VolMode::kInFrame;
        } else if (a == "--loop-seconds") {
            if (!number(1, 120, &n)) return fail("--loop-seconds needs 1..120");
            o.loopSeconds = static_cast<int>(n);
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "--notice-after") {
            if (!number(0, 86400, &n)) return fail("--notice-after needs seconds");
            o.noticeAfterSec = static_cast<int>(n);
        } else if (a == "--notice-text") {
            if (!value(&o.noticeText)) return fail("--notice-text needs a text");
        } else if (a == "--archive-days") {
            // The message names 366, the value the help text gives for kMaxArchiveDays.
            if (!number(1, kMaxArchiveDays, &n)) return fail("--archive-days needs 1..366");
            o.archiveDays = static_cast<int>(n);
        } else if (a == "--archive-end") {
            // A missing value and a bad date get the same message.
            const auto date = value(&v) ? ParseDate(v) : std::nullopt;
            if (!date) return fail("--archive-end needs a date YYYY-MM-DD from 1971 on");
            o.archiveEnd = *date;
        } else if (a == "--list-page") {
            if (!number(1, kMaxPageRecords, &n)) return fail("--list-page needs 1..187");
            o.lists.pageRecords = static_cast<int>(n);
        } else if (a == "--list-page-delay-ms") {
            if (!number(0, 60000, &n)) return fail("--list-page-delay-ms needs 0..60000");
            o.lists.pageDelayMs = static_cast<int>(n);
        } else if (a == "--archive-files") {
            if (!number(1, kMaxBackupFiles, &n)) return fail("--archive-files needs 1..999");
            o.archiveFiles = static_cast<int>(n);
        } else if (a == "--archive-seconds") {
            if (!number(1, kMaxBackupSeconds, &n)) return fail("--archive-seconds needs 1..3600");
            o.archiveSeconds = static_cast<int>(n);
        } else if (a == "--archive-start") {
            const auto start = value(&v) ? ParseStartTime(v) : std::nullopt;
            if (!start) return fail("--archive-start needs a time YYYYMMDDhhmmss from 1971 on");
            // Stored as the civil second from ParseStartTime, not as text.
            o.archiveStart = *start;
        } else if (a == "--backup-page") {
            if (!number(1, 160, &n)) return fail("--backup-page needs 1..160");
            o.backupPage = static_cast<int>(n);
        } else if (a == "--backup-chunk") {
            // 16 * 1024 * 1024 = 16777216 bytes, 16 MiB per chunk at most.
            if (!number(1, 16 * 1024 * 1024, &n)) return fail("--backup-chunk needs 1..16777216");
            o.backupChunk = static_cast<std::size_t>(n);
        } else if (a == "--backup-rate") {
            // 0 is accepted and, according to the help text, means no rate limit.
            if (!number(0, 10000000, &n)) return fail("--backup-rate needs 0..10000000");
            o.backupRateKBps = static_cast<int>(n);
        } else if (a == "--dump-archive") {
            // An empty text is refused here, since value() alone would accept "".
            if (!value(&o.dumpArchiveDir) || o.dumpArchiveDir.empty())
                return fail("--dump-archive needs a directory");
        } else if (a == "--fault-backup-short-chunk") {
            o.faults.backup.shortChunk = true;
        } else if (a == "--fault-backup-big-chunk") {
            o.faults.backup.bigChunk = true;
        } else if (a == "--fault-backup-names") {
            // A missing value is treated like an unparsable list.
            const auto mask = value(&v) ? ParseBackupNameFaults(v) : std::nullopt;
            if (!mask) {
                return fail(
                    "--fault-backup-names needs traversal, short, nonul, dup, blank "
                    "(comma-separated) or all");
            }
            // The masks are ORed, so "--fault-backup-names short --fault-backup-names dup" enables
            // both.
            o.faults.backup.hostileNames |= *mask;
        } else if (a == "--fault-backup-size0") {
            o.faults.backup.size0 = true;
        } else if (a == "--fault-backup-list-total0") {
            o.faults.backup.listTotal0 = true;
        } else if (a == "--fault-backup-bad-records") {
            o.faults.backup.badRecords = true;
        } else if (a == "--fault-backup-unsolicited") {
            o.faults.backup.unsolicited = true;
        } else if (a == "--fault-backup-stall-after" || a == "--fault-backup-early-end" ||
                   a == "--fault-backup-close-after") {
            if (!number(0, 0xFFFFFFFFLL, &n)) return fail(a + " needs a byte count");
            // The reference selects which of the three fields gets the count, so one range check
            // serves all three options. 0..0xFFFFFFFF always fits in the int64_t field.
            std::int64_t& field =
                a == "--fault-backup-stall-after" ? o.faults.backup.stallAfterBytes
                : a == "--fault-backup-early-end" ? o.faults.backup.earlyEndAfterBytes
                                                  : o.faults.backup.closeAfterBytes;
            field = n;
        } else if (a == "--audio-type700") {
            o.audioType700 = true;
        } else if (a == "--audio-blocks") {
            if (!number(1, 16, &n)) return fail("--audio-blocks needs 1..16");
            o.audioBlocks = static_cast<int>(n);
        } else if (a == "--talk-out") {
            // As with --dump-archive, an empty file name is refused explicitly.
            if (!value(&o.talkOutPath) || o.talkOutPath.empty())
                return fail("--talk-out needs a file name");
        } else if (a == "--fault-list-total-zero") {
            o.faults.lists.totalZero = true;
        } else if (a == "--fault-list-last-single") {
            o.faults.lists.lastSingle = true;
        } else if (a == "--fault-list-oversize") {
            o.faults.lists.oversize = true;
        } else if (a == "--fault-list-endless") {
            o.faults.lists.endless = true;
        } else if (a == "--fault-bad-records") {
            o.faults.lists.badRecords = true;
        } else if (a == "--fault-event-missing") {
            o.faults.eventMissing = true;
        } else if (a == "--fault-notice-flood") {
            // At least 1, so a flood always sends something; at most 1000 notices per login.
            if (!number(1, 1000, &n)) return fail("--fault-notice-flood needs 1..1000");
            o.faults.noticeFlood = static_cast<int>(n);
        } else if (a == "--ptz-channels") {
            // Parsed with ParseMask rather than ParseNumber, so "010" here is ten (channels 2 and
            // 4), not octal 8. The limit 0xFFFF admits bits 0..15 only.
            if (!value(&v) || !ParseMask(v, 0xFFFF, &n))
                return fail("--ptz-channels needs a mask 0..0xffff, hex with 0x or decimal");
            o.ptzChannels = static_cast<std::uint32_t>(n);
        } else if (a == "--ptz-log") {
            if (!value(&o.ptzLogPath) || o.ptzLogPath.empty())
                return fail("--ptz-log needs a file name");
        } else if (a == "--fault-channel-disconnect") {
            if (!number(1, 1000000, &n)) return fail("--fault-channel-disconnect needs 1..1000000");
            // Counts from 1: a value of 1 closes the session at its first live channel request.
            o.faults.channelDisconnectAfterRequests = static_cast<int>(n);
        } else if (a == "--fault-ptz-disconnect") {
            if (!number(1, 1000000, &n)) return fail("--fault-ptz-disconnect needs 1..1000000");
            o.faults.ptzDisconnectAfterPackets = static_cast<int>(n);
        } else if (a == "--setup-dir") {
            if (!value(&o.setupDir) || o.setupDir.empty())
                return fail("--setup-dir needs a directory");
        } else if (a == "--reboot-on-network-set") {
            o.rebootOnNetworkSet = true;
        } else if (a == "--fault-setup-silent") {
            const auto kinds = value(&v) ? ParseSetupKindList(v) : std::nullopt;
            if (!kinds) {
                return fail(
                    "--fault-setup-silent needs quickinfo, camera, display, record, event, "
                    "network, qsetup (comma-separated)");
            }
            // Kinds from several --fault-setup-silent options are ORed together.
            o.faults.setup.silentKinds |= *kinds;
        } else if (a == "--fault-setup-delay") {
            if (!number(0, 600000, &n)) return fail("--fault-setup-delay needs milliseconds");
            o.faults.setup.delayMs = static_cast<int>(n);
        } else if (a == "--fault-setup-short") {
            const auto kind = value(&v) ? SetupKindFromName(v) : std::nullopt;
            if (!kind) {
                return fail(
                    "--fault-setup-short needs one of quickinfo, camera, display, record, "
                    "event, network, qsetup");
            }
            // A single kind; a later --fault-setup-short replaces the earlier one.
            o.faults.setup.shortKind = *kind;
        } else if (a == "--fault-setup-hostile") {
            o.faults.setup.hostile = true;
        } else if (a == "--fault-setup-ignore-writes") {
            o.faults.setup.ignoreWrites = true;
        } else if (a == "--lan-name") {
            const auto name = value(&v) ? Unescaped(v) : std::nullopt;
            // The limit applies after unescaping, so it counts bytes: "\xFF" counts as one byte,
            // not four characters.
            if (!name || name->size() > kMaxLanNameBytes) {
                return fail("--lan-name needs a text of at most " +
                            std::to_string(kMaxLanNameBytes) + " bytes (\\xNN, \\\\ escapes)");
            }
            o.lan.name = *name;
        } else if (a == "--lan-bind" || a == "--lan-answer-from") {
            if (!value(&v) || !IsLoopbackIPv4(v))
                return fail(a + " needs an IPv4 address in 127.0.0.0/8");
            (a == "--lan-bind" ? o.lan.bindAddress : o.lan.answerFrom) = v;
        } else if (a == "--lan-probe-port" || a == "--lan-answer-port" || a == "--lookup-port") {
            // One range check for three ports; the option's name then decides which field receives
            // it. 0 is accepted for each of them.
            if (!number(0, 65535, &n)) return fail(a + " needs a port 0..65535");
            const auto port = static_cast<std::uint16_t>(n);
            if (a == "--lan-probe-port") {
                o.lan.probePort = port;
            } else if (a == "--lan-answer-port") {
                o.lan.answerPort = port;
            } else {
                o.lookup.port = port;
            }
        } else if (a == "--lan-answer-delay-ms") {
            if (!number(0, 600000, &n)) return fail("--lan-answer-delay-ms needs 0..600000");
            o.lan.answerDelayMs = static_cast<int>(n);
        } else if (a == "--fault-lan-flood") {
            // The upper bound is kMaxLanFloodAnswers, and the message prints its value so the two
            // cannot disagree.
            if (!number(1, kMaxLanFloodAnswers, &n))
                return fail("--fault-lan-flood needs 1.." + std::to_string(kMaxLanFloodAnswers));
            o.lan.floodAnswers = static_cast<int>(n);
        } else if (a == "--fault-lan-empty") {
            o.lan.emptyFirst = true;
        } else if (a == "--lookup") {
            // The first '=' splits the value, so the text may itself hold '=': "ab=x=y" gives name
            // "ab" and text "x=y". A value without '=' fails.
            const auto eq = value(&v) ? v.find('=') : std::string::npos;
            const auto text = eq == std::string::npos ? std::nullopt : Unescaped(v.substr(eq + 1));
            // eq is the name's length: 0 means an empty name and anything over kLookupNameBytes is
            // too long. The text limit is counted after unescaping.
            if (!text || eq == 0 || eq > kLookupNameBytes || text->size() > kMaxLookupAnswerBytes) {
                return fail(
                    "--lookup needs NAME=TEXT, a name of 1..6 characters and a text of at "
                    "most 4096 bytes (\\xNN, \\\\ escapes)");
            }
            // Only the text is unescaped; the name is stored exactly as typed.
            o.lookup.answers[v.substr(0, eq)] = *text;
        } else if (a == "--lookup-default") {
            // The default answer follows the same escape rules and byte limit as a --lookup text.
            const auto text = value(&v) ? Unescaped(v) : std::nullopt;
            if (!text || text->size() > kMaxLookupAnswerBytes) {
                return fail(
                    "--lookup-default needs a text of at most 4096 bytes (\\xNN, \\\\ "
                    "escapes)");
            }
            o.lookup.defaultAnswer = *text;
        } else if (a == "--fault-lookup-silent") {
            o.lookup.silent = true;
        } else if (a == "--fault-lookup-split") {
            o.lookup.split = true;
        } else if (a == "--fault-lookup-long") {
            o.lookup.longAnswer = true;
        } else if (a == "--fault-refuse-login") {
            o.faults.refuseLogin = true;
        } else if (a == "--fault-silent-login") {
            o.faults.silentLogin = true;
        } else if (a == "--fault-login-delay") {
            if (!number(0, 600000, &n)) return fail("--fault-login-delay needs milliseconds");
            o.faults.loginDelayMs = static_cast<int>(n);
        } else {
            // Each remaining option whose value is a count of seconds is named here with a pointer
            // to its FaultOptions member, so one loop parses and stores all of them.
            struct TimedFault {
                const char* name;
                int FaultOptions::*field;
            };
            static constexpr TimedFault kTimed[] = {
                {"--fault-keepalive-stop-after", &FaultOptions::keepAliveStopAfterSec},
                {"--fault-stall-media-after", &FaultOptions::stallMediaAfterSec},
                {"--fault-drop-media-after", &FaultOptions::dropMediaAfterSec},
                {"--fault-close-mid-packet-after", &FaultOptions::closeMidPacketAfterSec},
                {"--fault-bad-size-after", &FaultOptions::badSizeAfterSec},
                {"--fault-bad-channel-after", &FaultOptions::badChannelAfterSec},
                {"--fault-unknown-code-after", &FaultOptions::unknownCodeAfterSec},
                {"--fault-audio-bad-size-after", &FaultOptions::audioBadSizeAfterSec},
                {"--fault-audio-oversize-after", &FaultOptions::audioOversizeAfterSec},
                {"--fault-audio-burst-after", &FaultOptions::audioBurstAfterSec},
            };
            bool known = false;
            for (const TimedFault& f : kTimed) {
                if (a != f.name) continue;
                // 0..86400 is at most one day. A matching name with a missing or bad value ends
                // the parse here.
                if (!number(0, 86400, &n)) return fail(a + " needs seconds");
                // Writes through the member pointer: "--fault-audio-burst-after 5" sets
                // o.faults.audioBurstAfterSec to 5.
                o.faults.*f.field = static_cast<int>(n);
                // The names are all different, so at most one entry matches each argument.
                known = true;
            }
            // Any argument that is no option at all, such as a stray word, also ends up here,
            // since every argument is read as an option.
            if (!known) return fail("unknown option " + a);
        }
    }
    // With no arguments at all this returns the defaults, plus the PTZ channel mask set above.
    return o;
}

}  // namespace dvrsim
