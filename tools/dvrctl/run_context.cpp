/*
 * Gives the receive threads' callbacks a locked place to leave stats, user lines and notices,
 * which the main thread reads or drains. Also runs the keep-alive tick, which prints pending
 * notices and detects a lost DVR.
 */
#include "run_context.h"

#include <cstdio>

#include "text_escape.h"

namespace dvrctl {
namespace {

// A DVR decides how many lines it sends; beyond these they are not kept.
constexpr std::size_t kMaxUserLines = 1000;
// Notices beyond this many between two PrintNotices calls are dropped.
constexpr std::size_t kMaxPendingNotices = 100;

}  // namespace

// Channels are zero-based in code and one-based in names: channel 2 becomes "CH03".
std::string ChannelName(int channel) {
    char name[16];
    std::snprintf(name, sizeof name, "CH%02d", channel + 1);
    return name;
}

void Collector::OnStatsLine(int, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_stats = text;
}

void Collector::OnUserLine(int, const std::string& line) {
    std::lock_guard lock(m_mutex);
    if (m_users.size() < kMaxUserLines) m_users.push_back(line);
    // "[position/ total] text": the list is complete with its last position.
    int position = 0, total = 0;
    // "[4/ 5] ..." has position 4 and total 5, which marks the list complete; the check runs even
    // when the line itself was not kept.
    if (std::sscanf(line.c_str(), "[%d/ %d]", &position, &total) == 2 && total > 0 &&
        position == total - 1) {
        m_usersComplete = true;
    }
}

void Collector::OnNotice(int, const std::string& text, std::uint32_t kind, std::uint32_t) {
    // Counted outside the lock and before the cap, so every such notice counts even when its text
    // is dropped.
    if (kind == 1 && text == kMissingEventFileNotice) m_missingFile.fetch_add(1);
    std::lock_guard lock(m_mutex);
    if (m_notices.size() < kMaxPendingNotices) m_notices.push_back(text);
}

std::string Collector::Stats() {
    std::lock_guard lock(m_mutex);
    return m_stats;
}

std::vector<std::string> Collector::Users(bool* complete) {
    std::lock_guard lock(m_mutex);
    *complete = m_usersComplete;
    return m_users;
}

void Collector::PrintNotices(std::ostream& out) {
    std::vector<std::string> notices;
    {
        std::lock_guard lock(m_mutex);
        notices.swap(m_notices);
    }
    for (const std::string& text : notices)
        out << "Notice: " << EscapeText(text) << "\n";
}

bool Run::Tick() {
    sessions.OnKeepAliveTick();
    collector.PrintNotices(out);
    if (sessions.Slot(slot).m_bDvrUse.load() == 0) {
        err << "Connection lost\n";
        return false;
    }
    return true;
}

}  // namespace dvrctl
