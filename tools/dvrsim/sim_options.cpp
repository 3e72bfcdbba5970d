#include <cstdlib>
#include <string>

#include "dvr_simulator.h"

namespace dvrsim {
namespace {

bool ParseNumber(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

std::string SimUsage() {
    return R"(Usage: dvrsim [options]

A DVR simulator: logs viewers in, answers keep-alives and the user list, and streams each
channel's synthetic camera picture (its own colour, its number, a moving square) as MPEG-4.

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
Notices and diagnostics:
  --notice-after S            send a notice S seconds after each login
  --notice-text TEXT          its text (default "Hello from dvrsim")
  --verbose                   log every packet a viewer sends
Faults (S = seconds after each login):
  --fault-keepalive-stop-after S   stop answering keep-alives
  --fault-stall-media-after S      stop sending on the media connection
  --fault-close-mid-packet-after S send half a media packet, then close
  --fault-bad-size-after S         send a video header with szData out of range
  --fault-bad-channel-after S      send a video frame for channel 16
  --fault-unknown-code-after S     send a command packet with code 0x9999
  --fault-refuse-login             refuse every login
  --fault-silent-login             never answer a login
  --fault-login-delay MS           answer logins MS milliseconds late
  --help                           this text
)";
}

std::optional<SimOptions> ParseSimArguments(const std::vector<std::string>& args, bool* wantHelp,
                                            std::string* error) {
    SimOptions o;
    *wantHelp = false;
    auto fail = [&](const std::string& message) -> std::optional<SimOptions> {
        *error = message;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        auto number = [&](long long lo, long long hi, long long* out) {
            std::string v;
            return value(&v) && ParseNumber(v, lo, hi, out);
        };
        long long n = 0;
        std::string v;
        if (a == "--help" || a == "-h") {
            *wantHelp = true;
            return std::nullopt;
        } else if (a == "--bind") {
            if (!value(&o.bindAddress)) return fail("--bind needs an address");
        } else if (a == "--cmd-port") {
            if (!number(0, 65535, &n)) return fail("--cmd-port needs a port 0..65535");
            o.cmdPort = static_cast<std::uint16_t>(n);
        } else if (a == "--video-port") {
            if (!number(0, 65535, &n)) return fail("--video-port needs a port 0..65535");
            o.videoPort = static_cast<std::uint16_t>(n);
        } else if (a == "--user") {
            if (!value(&v)) return fail("--user needs ID:PASSWORD:WORD");
            const auto c1 = v.find(':'), c2 = v.rfind(':');
            long long word = 0;
            if (c1 == std::string::npos || c1 == c2 || c1 == 0 ||
                !ParseNumber(v.substr(c2 + 1), 0, 0xFFFFFFFFLL, &word)) {
                return fail("--user needs ID:PASSWORD:WORD, got " + v);
            }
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
            const auto x = value(&v) ? v.find('x') : std::string::npos;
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
            if (!value(&v) || (v != "inframe" && v != "none"))
                return fail("--vol needs inframe or none");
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
        } else if (a == "--fault-refuse-login") {
            o.faults.refuseLogin = true;
        } else if (a == "--fault-silent-login") {
            o.faults.silentLogin = true;
        } else if (a == "--fault-login-delay") {
            if (!number(0, 600000, &n)) return fail("--fault-login-delay needs milliseconds");
            o.faults.loginDelayMs = static_cast<int>(n);
        } else {
            struct TimedFault {
                const char* name;
                int FaultOptions::*field;
            };
            static constexpr TimedFault kTimed[] = {
                {"--fault-keepalive-stop-after", &FaultOptions::keepAliveStopAfterSec},
                {"--fault-stall-media-after", &FaultOptions::stallMediaAfterSec},
                {"--fault-close-mid-packet-after", &FaultOptions::closeMidPacketAfterSec},
                {"--fault-bad-size-after", &FaultOptions::badSizeAfterSec},
                {"--fault-bad-channel-after", &FaultOptions::badChannelAfterSec},
                {"--fault-unknown-code-after", &FaultOptions::unknownCodeAfterSec},
            };
            bool known = false;
            for (const TimedFault& f : kTimed) {
                if (a != f.name) continue;
                if (!number(0, 86400, &n)) return fail(a + " needs seconds");
                o.faults.*f.field = static_cast<int>(n);
                known = true;
            }
            if (!known) return fail("unknown option " + a);
        }
    }
    return o;
}

}  // namespace dvrsim
