#include "media/receiver_status.h"

#include <ctime>

namespace quenmar {

std::optional<KeyTime> BreakDownKeyTime(std::uint32_t nTime) {
    // Signed arithmetic: a stamp below 18000 is shown as a time before 1970, not as one far
    // in the future.
    const std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(nTime) - 18000);
    std::tm tm{};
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
