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
           "                                        (bit c = channel c, e.g. 0x000F)\n"
           "  users                                 list the users connected to the DVR\n"
           "  notice TEXT                           send a notice to the DVR\n";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error) {
    Options o;
    bool haveCommand = false;
    bool haveText = false;
    bool havePassword = false;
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
        } else if (a == "--channels") {
            if (!value(&v) || !ParseUnsigned(v, 0xFFFF, &n)) {
                return fail("--channels needs a mask 0..0xFFFF");
            }
            o.channels = static_cast<std::uint32_t>(n);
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
    if (!haveCommand) return fail("a command is required (live, users or notice)");
    if (o.command == Command::kNotice && (!haveText || o.noticeText.empty())) {
        return fail("notice needs a text");
    }
    if (o.command != Command::kLive && (o.channels || o.seconds != 10)) {
        return fail("--seconds and --channels belong to live");
    }
    return o;
}

}  // namespace dvrctl
