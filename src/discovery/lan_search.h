#pragma once

// The LAN search: one UDP probe to the broadcast address, then every DVR's answer until the
// network has been quiet for a while.
//
// The answer socket is bound (any local address, the answer port) before the probe goes out,
// and the probe is sent from it, so a DVR that answers at once is never lost. The search ends
// `quietMs` after the last answer, but at most `maxMs` after the probe and after `maxAnswers`
// answers, so a steady stream of answers can neither keep it open nor grow its list without
// bound. Empty datagrams are not answers and are skipped. Answer texts are outside input: at
// most kLanAnswerMax bytes are read, cut at a NUL, and shown through ShowPrintable or
// EscapeText.
//
// Threads: a LanSearch belongs to the thread that runs it (RunLanSearch, or Start and Listen);
// Stop may be called from any thread, before or during the run, and makes it end at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "discovery/loopback_guard.h"
#include "discovery/wake_event.h"

namespace quenmar {

inline constexpr std::size_t kLanAnswerMax = 29;  // bytes of an answer that are read
// Where the probe goes unless a setting says otherwise: every host of the local network.
inline constexpr char kLimitedBroadcast[] = "255.255.255.255";

namespace lan_text {
inline constexpr std::string_view kStart = "Start Search....";
inline constexpr std::string_view kEnd = "End Search....";
inline constexpr std::string_view kPleaseWait = " Please wait and try again.";
inline constexpr const char* kCannotListen = "Cannot listen on UDP port %d";
// Formatted with the destination "ADDR:PORT" and the system's reason.
inline constexpr const char* kCannotSend = "Cannot send the probe to %s: %s";
inline constexpr const char* kAnswerLine = "[%d] host=%s  ip=%s";
}  // namespace lan_text

struct LanSearchSettings {
    std::string broadcast = kLimitedBroadcast;
    std::uint16_t probePort = 9204;
    std::uint16_t answerPort = 9205;  // 0: an ephemeral port (the probe's source port)
    std::string localAddress;         // the address the probe announces; empty: ProbeOwnAddress
    int quietMs = 3000;
    int maxMs = 15000;
    int maxAnswers = 1024;
    bool loopbackOnly = LoopbackOnlyMode();
};

struct LanAnswer {
    int number = 0;    // 1, 2, ... in arrival order
    std::string host;  // raw bytes: at most kLanAnswerMax, no NUL
    std::string ip;    // the sender's dotted address
};

enum class LanSearchEnd { kQuiet, kTimeLimit, kAnswerLimit, kStopped, kFailed };

class LanSearch {
  public:
    explicit LanSearch(LanSearchSettings settings);
    ~LanSearch();
    LanSearch(const LanSearch&) = delete;
    LanSearch& operator=(const LanSearch&) = delete;

    // Binds the answer socket and sends the probe. Nothing on success; else the text for the
    // list and the log (kCannotListen, kCannotSend, or the loopback guard's refusal), and
    // nothing was sent.
    std::optional<std::string> Start();
    // Collects answers until the search ends; onAnswer runs on this thread for each one.
    LanSearchEnd Listen(const std::function<void(const LanAnswer&)>& onAnswer);
    // Any thread: the run ends as soon as possible (Start not yet run: Listen returns at once).
    void Stop();

    const LanSearchSettings& settings() const { return settings_; }
    // Valid after Start: the probe's text and "ADDR:PORT" of its destination, and the local
    // port the answers are awaited on.
    const std::string& probeText() const { return probeText_; }
    const std::string& destination() const { return destination_; }
    std::uint16_t answerPort() const { return boundPort_; }

  private:
    void CloseSocket();

    const LanSearchSettings settings_;
    WakeEvent wake_;
    std::atomic<bool> stopped_{false};
    int fd_ = -1;
    std::uint16_t boundPort_ = 0;
    std::string probeText_;
    std::string destination_;
};

// One step of a search as the dialog and dvrctl show it.
struct LanSearchEvent {
    enum class Kind { kStarted, kFailed, kAnswer, kEnded };
    Kind kind = Kind::kStarted;
    LanAnswer answer;  // kAnswer
    std::string text;  // kFailed: the reason
};

// The whole search with its lines: kStarted, then Start (kFailed on failure, also logged),
// every answer, kEnded. `onProbeSent` runs once the probe has gone out. Returns how it ended.
LanSearchEnd RunLanSearch(LanSearch& search, const std::function<void(const LanSearchEvent&)>& emit,
                          const std::function<void()>& onProbeSent = {});

// The event's line; answer texts go through `show` (ShowPrintable for the dialog, EscapeText
// for a terminal).
std::string LanEventLine(const LanSearchEvent& event, std::string (*show)(std::string_view));

// Bytes outside printable ASCII become '?'.
std::string ShowPrintable(std::string_view text);

}  // namespace quenmar
