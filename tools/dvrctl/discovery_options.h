#pragma once

// The discovery commands' part of the command line:
//   lan-search [--broadcast ADDR] [--probe-port P] [--answer-port P] [--local-address ADDR]
//              [--wait-ms N] [--max-ms N] [--max-answers N]
//   wan-lookup NAME [--server ADDR] [--port P] [--wait-ms N] [-o FILE]
// --wait-ms and -o are shared with other commands and live in Options. What is not given
// keeps the discovery core's own default. Addresses are dotted IPv4 (discovery never asks a
// name server); --answer-port 0 lets the system pick the port the answers come to.
//
// Whether NAME has the six characters a lookup needs is the command's to say (the viewer's
// message, exit 4), not the parser's.
//
// Threads: plain values and functions.

#include <cstdint>
#include <optional>
#include <string>

namespace dvrctl {

inline constexpr int kMaxLanAnswersOption = 100000;

struct DiscoveryLine {
    // lan-search
    std::optional<std::string> broadcast;
    std::optional<std::uint16_t> probePort;
    std::optional<std::uint16_t> answerPort;
    std::optional<std::string> localAddress;
    std::optional<int> maxMs;
    std::optional<int> maxAnswers;
    // wan-lookup
    std::optional<std::string> hostName;  // NAME, as given
    std::optional<std::string> server;
    std::optional<std::uint16_t> port;
};

// Whether `option` is one of the options above that only the discovery commands take.
bool IsDiscoveryOption(const std::string& option);

// Takes `option` with its value (nullptr when the command line ended before it). The
// refusal's text when the value does not fit.
std::optional<std::string> TakeDiscoveryOption(DiscoveryLine& line, const std::string& option,
                                               const std::string* value);

}  // namespace dvrctl
