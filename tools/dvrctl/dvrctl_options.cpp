#include "dvrctl_options.h"

#include <cerrno>
#include <cstdlib>

namespace dvrctl {
namespace {

bool ParseUnsigned(const std::string& text, unsigned long long max, unsigned long long* out) {
    if (text.empty() || text[0] == '-') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);  // 0x... allowed
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

}  // namespace

std::string Usage() {
    return "usage: dvrctl --host H [--cmd-port P] [--video-port Q] --id ID --password PW\n"
           "              [--log FILE] COMMAND\n"
           "commands:\n"
           "  live [--seconds N] [--channels MASK]  show live video statistics for N seconds\n"
           "                                        (default 10); MASK selects channels\n"
           "                                        (bit 0 = CH01, e.g. 0x000F = CH01..CH04)\n"
           "  users                                 list the users connected to the DVR\n"
           "  notice TEXT                           send a notice to the DVR\n"
           "  snapshot --channel C -o FILE [--frames N]\n"
           "                                        decode the next key frame of channel C\n"
           "                                        (1..16, CH01 = 1) and the N - 1 frames\n"
           "                                        after it (default N = 1), and write the\n"
           "                                        last picture to FILE as a 24-bit BMP\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error) {
    Options o;
    bool haveCommand = false;
    bool haveText = false;
    bool havePassword = false;
    bool haveLiveOption = false;
    bool haveSnapshotChannel = false;
    bool haveFrames = false;
    auto fail = [&](const std::string& message) -> std::optional<Options> {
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
        std::string v;
        unsigned long long n = 0;
        if (a == "-h" || a == "--help") {
            *wantHelp = true;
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
            haveLiveOption = true;
        } else if (a == "--channels") {
            if (!value(&v) || !ParseUnsigned(v, 0xFFFF, &n)) {
                return fail("--channels needs a mask 0..0xFFFF");
            }
            o.channels = static_cast<std::uint32_t>(n);
            haveLiveOption = true;
        } else if (a == "--channel") {
            if (!value(&v) || !ParseUnsigned(v, 16, &n) || n == 0) {
                return fail("--channel needs a channel 1..16");
            }
            o.snapshotChannel = static_cast<int>(n) - 1;
            haveSnapshotChannel = true;
        } else if (a == "-o" || a == "--output") {
            if (!value(&o.outputFile) || o.outputFile.empty()) return fail(a + " needs a file");
        } else if (a == "--frames") {
            if (!value(&v) || !ParseUnsigned(v, kMaxSnapshotFrames, &n) || n == 0) {
                return fail("--frames needs a number 1.." + std::to_string(kMaxSnapshotFrames));
            }
            o.frames = static_cast<int>(n);
            haveFrames = true;
        } else if (!a.empty() && a[0] == '-') {
            return fail("unknown option " + a);
        } else if (!haveCommand) {
            haveCommand = true;
            if (a == "live") {
                o.command = Command::kLive;
            } else if (a == "users") {
                o.command = Command::kUsers;
            } else if (a == "notice") {
                o.command = Command::kNotice;
            } else if (a == "snapshot") {
                o.command = Command::kSnapshot;
            } else {
                return fail("unknown command " + a);
            }
        } else if (o.command == Command::kNotice && !haveText) {
            haveText = true;
            o.noticeText = a;
        } else {
            return fail("unexpected argument " + a);
        }
    }
    if (o.host.empty()) return fail("--host is required");
    if (o.id.empty()) return fail("--id is required");
    if (!havePassword) return fail("--password is required");
    if (!haveCommand) return fail("a command is required (live, users, notice or snapshot)");
    if (o.command == Command::kNotice && (!haveText || o.noticeText.empty())) {
        return fail("notice needs a text");
    }
    if (o.command != Command::kLive && haveLiveOption) {
        return fail("--seconds and --channels belong to live");
    }
    const bool haveSnapshotOption = haveSnapshotChannel || haveFrames || !o.outputFile.empty();
    if (o.command != Command::kSnapshot && haveSnapshotOption) {
        return fail("--channel, -o and --frames belong to snapshot");
    }
    if (o.command == Command::kSnapshot && (!haveSnapshotChannel || o.outputFile.empty())) {
        return fail("snapshot needs --channel and -o");
    }
    return o;
}

}  // namespace dvrctl
