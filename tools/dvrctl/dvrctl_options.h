#pragma once

// The command line of dvrctl:
//   dvrctl --host H [--cmd-port P] [--video-port Q] --id ID --password PW [--log FILE] COMMAND
//   COMMAND: live [--seconds N] [--channels MASK] | users | notice TEXT
//          | snapshot --channel C -o FILE [--frames N]
//
// Channels are numbered 1..16 on the command line, as dvrctl prints them ("CH01") and the
// viewer's captions show them; the live mask is the DVR's own (bit c = channel c + 1).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dvrctl {

enum class Command { kLive, kUsers, kNotice, kSnapshot };

inline constexpr int kDefaultLiveSeconds = 10;
inline constexpr int kMaxSnapshotFrames = 1000;

struct Options {
    std::string host;
    std::uint16_t cmdPort = 9201;
    std::uint16_t videoPort = 9202;
    std::string id;
    std::string password;
    std::string logFile;  // empty: no log
    Command command = Command::kLive;
    int seconds = kDefaultLiveSeconds;
    std::optional<std::uint32_t> channels;  // live channel mask, bit c = channel c
    std::string noticeText;
    int snapshotChannel = 0;  // 0..15 (given as 1..16)
    std::string outputFile;
    int frames = 1;  // the key frame and the frames - 1 after it
};

// Parses `args` (without the program name). Returns nullopt and sets `error` (or `wantHelp`)
// when the line asks for the usage text or is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, bool* wantHelp,
                                    std::string* error);
std::string Usage();

}  // namespace dvrctl
