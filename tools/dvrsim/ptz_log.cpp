/*
 * Formats one log line per PTZ packet and appends lines to a file. FormatPtzLogLine writes the
 * packet's fields and outcome, then the camera's state only when one is given. PtzLogFile runs
 * Open and Write under one mutex, and Write flushes after every line.
 */
#include "ptz_log.h"

#include <cerrno>
#include <cstring>

namespace dvrsim {

std::string FormatPtzLogLine(std::int64_t ms, int session, const PtzCommand& command,
                             PtzOutcome outcome, const std::optional<PtzState>& state) {
    // A line longer than this buffer is cut short by snprintf, not overflowed.
    char text[320];
    int n =
        std::snprintf(text, sizeof text,
                      "%lld session=%d code=0x%04x channel=%u value=0x%04x result=%s "
                      "padding=%d",
                      static_cast<long long>(ms), session, command.code,
                      static_cast<unsigned>(command.channel), static_cast<unsigned>(command.value),
                      PtzOutcomeName(outcome), command.paddingNonZero ? 1 : 0);
    // snprintf returns the length it wanted, so the state is appended only when the first part
    // fit; otherwise text + n would point past the buffer.
    if (state && n > 0 && static_cast<std::size_t>(n) < sizeof text) {
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                      " x=%.3f y=%.3f zoom=%.3f focus=%.3f ir=%d flip=%d pattern=%s", state->view.x,
                      state->view.y, state->view.zoom, state->view.focus, state->ir ? 1 : 0,
                      state->flipped ? 1 : 0, PtzPatternName(state->pattern));
    }
    return text;
}

PtzLogFile::~PtzLogFile() {
    if (file_) std::fclose(file_);
}

bool PtzLogFile::Open(const std::string& path, std::string* error) {
    std::lock_guard lock(mutex_);
    // Reopening closes the earlier file first. If fopen then fails, file_ stays null and Write
    // drops every line.
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        if (error) *error = "cannot write the PTZ log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void PtzLogFile::Write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

}  // namespace dvrsim
