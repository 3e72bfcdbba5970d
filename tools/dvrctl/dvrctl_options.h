#pragma once

// The command line of dvrctl:
//   dvrctl --host H [--cmd-port P] [--video-port Q] --id ID --password PW [--log FILE] COMMAND
//   COMMAND: live [--seconds N] [--channels MASK] | users | notice TEXT

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvrctl {

enum class Command { kLive, kUsers, kNotice };

struct Options {
    std::string host;
    std::uint16_t cmdPort = 9201;
    std::uint16_t videoPort = 9202;
    std::string id;
    std::string password;
    std::string logFile;  // empty: no log
    Command command = Command::kLive;
    int seconds = 10;
    std::optional<std::uint32_t> channels;  // live channel mask, bit c = channel c
    std::string noticeText;
};

// Parses `args` (without the program name). Returns nullopt and sets `error` (or `wantHelp`)
// when the line asks for the usage text or is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error);
std::string Usage();

}  // namespace dvrctl
