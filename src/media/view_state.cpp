/*
 * Gives the ViewState group table its initial and bulk contents, and converts a key frame's time
 * stamp into broken-down UTC fields. KeyTimeCell guards those nine fields with one mutex, so a
 * reader never sees them from two different frames.
 */
#include "media/view_state.h"

#include <ctime>

namespace quenmar {

ViewState::ViewState() {
    for (auto& row : groupTable) {
        for (auto& entry : row)
            entry.store(kNoGroupEntry);
    }
}

void ViewState::SetGroupRow(int group, const std::array<int, kGroupPanes>& entries) {
    if (group < 0 || group >= kViewGroups) return;
    for (int i = 0; i < kGroupPanes; ++i) {
        const int e = entries[static_cast<std::size_t>(i)];
        // With 5 slots the valid range is 0..79; for example, slot 4 channel 15 is 79, while 80 is
        // stored as kNoGroupEntry.
        const bool valid = e >= 0 && e < kViewSlots * 16;
        // The entries are stored one by one; a concurrent reader can see part of the old row and
        // part of the new one.
        groupTable[static_cast<std::size_t>(group)][static_cast<std::size_t>(i)].store(
            valid ? e : kNoGroupEntry);
    }
}

std::optional<KeyTime> BreakDownKeyTime(std::uint32_t nTime) {
    // Signed arithmetic: a stamp below 18000 is shown as a time before 1970, not as one far
    // in the future.
    const std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(nTime) - 18000);
    std::tm tm{};
    // gmtime_r writes into the local tm and shares no static buffer with other threads.
    if (gmtime_r(&t, &tm) == nullptr) return std::nullopt;
    return KeyTime{tm.tm_sec,  tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
                   tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst};
}

void KeyTimeCell::Set(const KeyTime& t) {
    std::lock_guard lock(m_mutex);
    m_time = t;
}

KeyTime KeyTimeCell::Get() const {
    std::lock_guard lock(m_mutex);
    return m_time;
}

}  // namespace quenmar
