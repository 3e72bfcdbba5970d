#pragma once

// The text log every part of the program writes to: one line per call,
// "DD:HH:MM:SS:mmm message", appended by opening and closing the file each time so that a
// crash never loses a line already written.
//
// Threads: any thread may call WriteLog at any time. One lock covers formatting the time
// and appending, so concurrent lines never interleave. SetLogFile is called once at start-up.

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmar {

// Longest message kept; longer ones are cut (the message buffer is 400 bytes with its NUL).
inline constexpr std::size_t kLogMessageMax = 399;

// Remembers the path and empties (or creates) the file. An empty path switches logging off.
void SetLogFile(const std::string& path);

// The current log path; empty while logging is off.
std::string LogFilePath();

// printf-style. Returns 0 when logging is off, 1 when the line was handed to the file
// (a file that cannot be opened drops the line silently).
int WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The line WriteLog appends, with its trailing newline; message already cut to length.
std::string FormatLogLine(int dayOfMonth, int hour, int minute, int second, int millisecond,
                          std::string_view message);

// Creates or empties the file; if that fails, creates each missing directory on the way to
// it (a directory name has trailing blanks removed) and tries once more. Returns 1 when the
// file could finally be created.
int EnsureFilePath(const std::string& path);

}  // namespace quenmar
