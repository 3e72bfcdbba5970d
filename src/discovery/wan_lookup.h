#pragma once

// The WAN lookup: the 6-character host name of a DVR goes to the lookup server over TCP, and
// the server's answer text comes back (its address, as the server words it).
//
// Every wait is bounded: the connect by connectMs ("connect() error" when it does not
// complete), the answer by answerMs from the request ("TimeOut" when nothing came). After the
// first bytes the answer is read until kWanAnswerMax bytes, the server's close, or quietMs
// without a byte, all within answerMs. The answer is outside input: it is cut to
// kWanAnswerMax bytes and shown through ShowPrintable or EscapeText.
//
// Threads: a WanLookup belongs to the thread that runs it; Stop may be called from any thread
// and makes Run return at once (kStopped).

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "discovery/loopback_guard.h"
#include "discovery/wake_event.h"

namespace quenmar {

inline constexpr std::size_t kWanNameLength = 6;
inline constexpr std::size_t kWanAnswerMax = 399;

namespace wan_text {
inline constexpr std::string_view kNeedSixCharacters = "Please input host name in 6 digits";
inline constexpr std::string_view kTimeOut = "TimeOut";
inline constexpr std::string_view kSocketError = "socket() error";
inline constexpr std::string_view kSetsockoptError = "setsockopt() error";
inline constexpr std::string_view kConnectError = "connect() error";
}  // namespace wan_text

struct WanLookupSettings {
    std::string server;  // dotted IPv4; empty: no server configured ("connect() error")
    std::uint16_t port = 3035;
    int connectMs = 10000;
    int answerMs = 10000;
    int quietMs = 300;
    bool loopbackOnly = LoopbackOnlyMode();
};

enum class WanLookupStatus {
    kAnswer,        // `answer` holds what the server sent
    kTimeOut,       // nothing came within answerMs
    kBadName,       // not exactly kWanNameLength characters; nothing was sent
    kSocketError,   // socket() or an option failed
    kConnectError,  // no server, a bad address, refused or not completed within connectMs
    kRefused,       // the loopback guard
    kNoAnswer,      // the server closed, or the link failed, before sending a byte
    kStopped,
};

struct WanLookupResult {
    WanLookupStatus status = WanLookupStatus::kNoAnswer;
    std::string answer;   // kAnswer: the raw bytes, at most kWanAnswerMax
    std::string message;  // what the dialog shows: the answer (made printable) or the error
    std::string logLine;  // for the log; empty when there is nothing to add
    int error = 0;        // the system's error number where there is one
};

// Exactly kWanNameLength bytes.
bool IsWanHostName(std::string_view name);

class WanLookup {
  public:
    explicit WanLookup(WanLookupSettings settings);
    WanLookup(const WanLookup&) = delete;
    WanLookup& operator=(const WanLookup&) = delete;

    WanLookupResult Run(std::string_view name);
    void Stop();

    const WanLookupSettings& settings() const { return settings_; }

  private:
    const WanLookupSettings settings_;
    WakeEvent wake_;
    std::atomic<bool> stopped_{false};
};

}  // namespace quenmar
