#pragma once

// What the dvrctl tests share: a small simulator on ephemeral loopback ports, short limits,
// a command line aimed at the simulator, and a run that captures both output streams.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "dvrctl_app.h"
#include "support/avi_probe.h"
#include "support/small_sim.h"

namespace dvrctl::test {

inline dvrsim::SimOptions SmallSim(std::uint32_t channels = 4) {
    return quenmar::test::SmallSimOptions(channels);
}

inline AppSettings FastSettings() {
    AppSettings s;
    s.session.net.transferLimitMs = 500;
    s.session.net.connectLimitMs = 500;
    s.stream.idleMs = 20;
    s.stream.statsIntervalMs = 300;
    s.session.exitLogoutPauseMs = 10;
    s.usersWaitMs = 2000;
    s.snapshotWaitMs = 3000;
    return s;
}

// The global options for `sim`, then `command`.
inline std::vector<std::string> ArgsFor(const dvrsim::DvrSimulator& sim,
                                        std::vector<std::string> command,
                                        const std::string& password = "1234") {
    std::vector<std::string> args = {"--host",       "127.0.0.1",
                                     "--cmd-port",   std::to_string(sim.cmdPort()),
                                     "--video-port", std::to_string(sim.videoPort()),
                                     "--id",         "admin",
                                     "--password",   password};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The simulator a test starts, stopped when the test ends.
class SimHolder {
  public:
    ~SimHolder() {
        if (sim_) sim_->Stop();
    }
    dvrsim::DvrSimulator& StartSim(dvrsim::SimOptions o) {
        sim_ = std::make_unique<dvrsim::DvrSimulator>(std::move(o));
        std::string error;
        EXPECT_TRUE(sim_->Start(&error)) << error;
        return *sim_;
    }

  protected:
    std::unique_ptr<dvrsim::DvrSimulator> sim_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline RunResult RunCtl(const std::vector<std::string>& args,
                        const AppSettings& settings = FastSettings()) {
    std::ostringstream out, err;
    RunResult r;
    r.status = RunDvrctl(args, out, err, settings);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Lines of `text`, without their newlines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --- record ---

// FastSettings, with a channel given 3 s for its first key frame.
inline AppSettings RecordSettings() {
    AppSettings s = FastSettings();
    s.recordKeyFrameWaitMs = 3000;
    return s;
}

// One "CHnn frames=F fps=R bytes=B PATH" line of record.
struct RecordedFile {
    int channel = 0;  // as printed, 1..16
    std::uint32_t frames = 0;
    int fps = 0;
    std::uint64_t bytes = 0;
    std::string path;
};

// The file lines of record's output, in order; other lines are left out.
inline std::vector<RecordedFile> RecordedFiles(const std::string& out) {
    std::vector<RecordedFile> files;
    for (const std::string& line : Lines(out)) {
        RecordedFile f;
        unsigned frames = 0;
        unsigned long long bytes = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "CH%d frames=%u fps=%d bytes=%llu %n", &f.channel, &frames,
                        &f.fps, &bytes, &used) == 4 &&
            used > 0) {
            f.frames = frames;
            f.bytes = bytes;
            f.path = line.substr(static_cast<std::size_t>(used));
            files.push_back(f);
        }
    }
    return files;
}

// Whether `text` has `count` decimal digits from `at` on.
inline bool DigitsAt(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The channel (1..16) of a file name "mpeg4_YYYYmmdd_HHMMSS_CH_nn.avi"; 0 for other names.
inline int ChannelOfAllChannelName(const std::string& name) {
    const bool form = name.size() == 31 && name.starts_with("mpeg4_") && DigitsAt(name, 6, 8) &&
                      name[14] == '_' && DigitsAt(name, 15, 6) &&
                      name.compare(21, 4, "_CH_") == 0 && DigitsAt(name, 25, 2) &&
                      name.ends_with(".avi");
    return form ? std::stoi(name.substr(25, 2)) : 0;
}

// A recorded file as players read it (ffprobe: an AVI of MPEG-4 tagged XVID with `frames`
// frames; ffmpeg decodes every one without an error) and as bytes (whole chunks, one index
// entry each, the first a key frame, the header's count `frames`).
inline void ExpectPlayableAvi(const std::string& path, std::uint32_t frames) {
    SCOPED_TRACE(path);
    const quenmar::test::AviProbe probe = quenmar::test::ProbeAvi(path);
    EXPECT_EQ(probe.formatName, "avi");
    EXPECT_EQ(probe.codecName, "mpeg4");
    EXPECT_EQ(probe.codecTag, "XVID");
    EXPECT_EQ(probe.framesRead, static_cast<long>(frames));
    EXPECT_TRUE(probe.decodedClean) << probe.errorText;
    const quenmar::test::AviStructure s = quenmar::test::ReadAviStructure(path);
    EXPECT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.index.size(), frames);
    EXPECT_EQ(s.totalFrames, frames);
}

}  // namespace dvrctl::test
