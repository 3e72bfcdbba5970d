/*
 * Checks and stores the discovery commands' options for the command-line parser. IsDiscoveryOption
 * tells ParseOptions which options to hand over. TakeDiscoveryOption checks the one value and
 * writes it into the DiscoveryLine, or returns the refusal text when it does not fit. Numbers go
 * through one strict decimal parser, and addresses must be dotted IPv4 as ParseIpv4 reads them.
 * Nothing here knows which command is running; the owner table in ParseOptions refuses an option
 * given to the other command.
 */
#include "discovery_options.h"

#include <cerrno>
#include <cstdlib>

#include "discovery/loopback_guard.h"
#include "dvrctl_options.h"

namespace dvrctl {
namespace {

// Decimal digits only, within min..max.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
    // The first character must be a digit, so a sign, a leading space or empty text is refused
    // before strtoll, which would otherwise accept the first two. With base 10, "0x10" stops at
    // the x and then fails the end check.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // errno catches overflow (ERANGE) and *end catches trailing junk such as "80a". Leading zeros
    // pass, so "007" gives 7.
    if (errno != 0 || *end != '\0' || v < min || v > max) return std::nullopt;
    return v;
}

// min is 1 for the ports a peer is reached on and 0 for --answer-port, where 0 means any free
// port. The 65535 cap keeps the uint16_t cast lossless.
std::optional<std::uint16_t> ParsePort(const std::string* value, long long min) {
    if (value == nullptr) return std::nullopt;
    const std::optional<long long> n = ParseNumber(*value, min, 65535);
    if (!n) return std::nullopt;
    return static_cast<std::uint16_t>(*n);
}

bool IsDottedIpv4(const std::string* value) {
    return value != nullptr && quenmar::ParseIpv4(*value).has_value();
}

}  // namespace

bool IsDiscoveryOption(const std::string& option) {
    return option == "--broadcast" || option == "--probe-port" || option == "--answer-port" ||
           option == "--local-address" || option == "--max-ms" || option == "--max-answers" ||
           option == "--server" || option == "--port";
}

std::optional<std::string> TakeDiscoveryOption(DiscoveryLine& line, const std::string& option,
                                               const std::string* value) {
    // A missing value (nullptr) fails every check below, so it gets the same refusal as a bad
    // value. The conditional expression after the check picks which field is assigned.
    if (option == "--broadcast" || option == "--local-address" || option == "--server") {
        if (!IsDottedIpv4(value)) return option + " needs a dotted IPv4 address";
        (option == "--broadcast"       ? line.broadcast
         : option == "--local-address" ? line.localAddress
                                       : line.server) = *value;
    } else if (option == "--probe-port" || option == "--port") {
        const std::optional<std::uint16_t> port = ParsePort(value, 1);
        if (!port) return option + " needs a port number 1..65535";
        (option == "--port" ? line.port : line.probePort) = *port;
    } else if (option == "--answer-port") {
        const std::optional<std::uint16_t> port = ParsePort(value, 0);
        if (!port) return option + " needs a port number 0..65535 (0: any free port)";
        line.answerPort = *port;
    } else if (option == "--max-ms") {
        // Both counts are checked against their limits before narrowing to int, so the casts keep
        // the value.
        const std::optional<long long> n =
            value ? ParseNumber(*value, 1, kMaxWaitMs) : std::nullopt;
        if (!n) return option + " needs a number 1.." + std::to_string(kMaxWaitMs);
        line.maxMs = static_cast<int>(*n);
    } else if (option == "--max-answers") {
        const std::optional<long long> n =
            value ? ParseNumber(*value, 1, kMaxLanAnswersOption) : std::nullopt;
        if (!n) return option + " needs a number 1.." + std::to_string(kMaxLanAnswersOption);
        line.maxAnswers = static_cast<int>(*n);
    } else {
        // Reached only for an option that IsDiscoveryOption accepts but this chain does not
        // handle.
        return "unknown option " + option;
    }
    return std::nullopt;
}

}  // namespace dvrctl
