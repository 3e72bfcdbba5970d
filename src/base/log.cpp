#include "base/log.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace quenmar {
namespace {

std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::string& LogName() {
    static std::string name;  // guarded by LogMutex()
    return name;
}

// The log stays open between lines (opening and closing it for every line cost more than the
// rest of a line's work); every line is flushed, so the file is always complete. Guarded by
// LogMutex().
FILE*& LogStream() {
    static FILE* stream = nullptr;
    return stream;
}

void CloseLogStream() {
    if (LogStream() != nullptr) std::fclose(LogStream());
    LogStream() = nullptr;
}

}  // namespace

void SetLogFile(const std::string& path) {
    std::lock_guard lock(LogMutex());
    CloseLogStream();
    LogName() = path;
    if (path.empty()) return;
    LogStream() = std::fopen(path.c_str(), "w");
}

std::string LogFilePath() {
    std::lock_guard lock(LogMutex());
    return LogName();
}

std::string FormatLogLine(int dayOfMonth, int hour, int minute, int second, int millisecond,
                          std::string_view message) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d:%02d:%03d ", dayOfMonth, hour, minute,
                  second, millisecond);
    std::string line(stamp);
    line.append(message.substr(0, kLogMessageMax));
    line.push_back('\n');
    return line;
}

int WriteLog(const char* format, ...) {
    char message[kLogMessageMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    std::lock_guard lock(LogMutex());
    if (LogName().empty()) return 0;

    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const std::string line =
        FormatLogLine(local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, message);

    // A log that could not be opened (its folder missing at the time) is tried again.
    if (LogStream() == nullptr) LogStream() = std::fopen(LogName().c_str(), "a");
    if (FILE* f = LogStream()) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
    }
    return 1;
}

int EnsureFilePath(const std::string& path) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fclose(f);
        return 1;
    }
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        std::string dir = path.substr(0, pos);
        while (!dir.empty() && dir.back() == ' ')
            dir.pop_back();
        if (!dir.empty()) ::mkdir(dir.c_str(), 0755);  // failure (e.g. it exists) is fine
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fclose(f);
        return 1;
    }
    return 0;
}

}  // namespace quenmar
