/*
 * Decides whether a press passes the shared stamp; a rejected press moves the stamp to now.
 */
#include "playback/button_stamp.h"

namespace quenmar {

bool ButtonStamp::Pass(int intervalMs) {
    const std::int64_t now = clock_();
    if (stamp_ && now - *stamp_ < intervalMs) {
        stamp_ = now;
        return false;
    }
    return true;
}

}  // namespace quenmar
