#pragma once

// The PTZ log: one line per PTZ packet the simulator received, for a person or a script to
// follow what the viewer's buttons did to the cameras.
//
// A line is words separated by single spaces: the milliseconds since the simulator started,
// then name=value pairs:
//   session=N code=0xCCCC channel=N value=0xVVVV result=R padding=0|1
// (channel as sent, 0-based; R one of PtzOutcomeName's words; padding=1 when a byte of
// 16..75 was not zero) and, when the channel exists, its camera after the packet:
//   x=X y=Y zoom=Z focus=F ir=0|1 flip=0|1 pattern=idle|recording|running
// (x and y the view's centre in views from the world's left and top edges, three decimals).
//
// Threads: PtzLogFile may be written from any thread; lines never interleave.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "ptz_camera.h"

namespace dvrsim {

std::string FormatPtzLogLine(std::int64_t ms, int session, const PtzCommand& command,
                             PtzOutcome outcome, const std::optional<PtzState>& state);

class PtzLogFile {
  public:
    PtzLogFile() = default;
    ~PtzLogFile();
    PtzLogFile(const PtzLogFile&) = delete;
    PtzLogFile& operator=(const PtzLogFile&) = delete;

    // Empties or creates the file. False with `error` set when it cannot.
    bool Open(const std::string& path, std::string* error);
    // Appends the line and a newline and hands it to the system at once, so that a reader
    // sees every packet's line as soon as the packet has been handled. Nothing when not open.
    void Write(const std::string& line);

  private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;  // guarded by mutex_
};

}  // namespace dvrsim
