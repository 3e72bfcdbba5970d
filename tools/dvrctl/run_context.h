#pragma once

// What every connected dvrctl command works with: the receive threads' share of the output
// (Collector) and the run's session, queues and streams (Run).
//
// Threads: the Collector's On... methods run on the receive threads and keep what they get
// under a lock; everything else, and all printing, belongs to dvrctl's main thread, which
// plays the viewer's window thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "dvrctl_app.h"
#include "dvrctl_options.h"
#include "media/frame_queue.h"
#include "media/media_sinks.h"
#include "net/command_receiver.h"
#include "net/dvr_sessions.h"

namespace dvrctl {

// The DVR's notice that an event's (or a list's) recording is missing.
inline constexpr const char* kMissingEventFileNotice = "Cann't Find Event Play File";

// What the receive threads hand to the window, kept for the main thread to print.
class Collector : public quenmar::StreamObserver, public quenmar::CommandListener {
  public:
    void OnStatsLine(int slot, const std::string& text) override;
    void OnUserLine(int slot, const std::string& line) override;
    void OnNotice(int slot, const std::string& text, std::uint32_t kind,
                  std::uint32_t number) override;

    std::string Stats();
    std::vector<std::string> Users(bool* complete);
    // Prints the notices that came since the last call, as "Notice: TEXT" (escaped).
    void PrintNotices(std::ostream& out);
    // How many "Cann't Find Event Play File" notices (kind 1) came so far.
    int MissingFileNotices() const { return m_missingFile.load(); }

  private:
    std::mutex m_mutex;
    std::string m_stats;
    std::vector<std::string> m_users;
    bool m_usersComplete = false;
    std::vector<std::string> m_notices;
    std::atomic<int> m_missingFile{0};
};

// Everything one run needs, in the order it must be built and torn down.
struct Run {
    const Options& o;
    const AppSettings& settings;
    std::ostream& out;
    std::ostream& err;
    quenmar::FrameQueuePool& pool;
    quenmar::DvrSessions& sessions;
    Collector& collector;
    int slot = -1;

    bool Stopped() const { return settings.stop != nullptr && settings.stop->load(); }

    // The keep-alive tick; false when the DVR has gone (and "Connection lost" printed).
    bool Tick();
};

std::string ChannelName(int channel);

}  // namespace dvrctl
