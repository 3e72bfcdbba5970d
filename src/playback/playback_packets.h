#pragma once

// The packets of remote playback: the list requests, the playback start at a date and time,
// the transport control, the event start and the live start and stop. Each is a function from
// values to the 76 bytes, so the bytes are checked by tests without a DVR.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <string_view>

#include "net/packet.h"

namespace quenmar {

struct PlaybackTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;

    bool operator==(const PlaybackTime&) const = default;
};

// PB_REQ_LIST for the 13 months up to (year, month): 16-bit big-endian values at 12 (0), 14
// first year (year - 1), 16 first month (month), 18 first day (1), 20 last year (year), 22
// last month (month), 24 last day (31).
PktHdr MakePlaybackListRequest(int year, int month);
// EVENT_REQ_LIST and LOG_REQ_LIST carry nothing.
PktHdr MakeEventListRequest();
PktHdr MakeLogListRequest();

// 0x4110: the code again at 12, then year, month, day, hour, minute as u32 little-endian at
// 16, 20, 24, 28, 32 (seconds are not sent).
PktHdr MakePlaybackStart(const PlaybackTime& time);

enum class PlaybackAction : std::uint16_t { kPlay = 1, kPause = 2 };
enum class PlaybackDirection : std::uint16_t { kForward = 0, kBackward = 1 };

// 0x412C: action, direction, speed as u16 big-endian at 12, 14, 16.
PktHdr MakePlaybackControl(PlaybackAction action, PlaybackDirection direction, std::uint16_t speed);

// 0x4083: the event's 17-character name and a NUL from 12 (longer names are cut to 17).
PktHdr MakeEventStart(std::string_view name);

// LIVE_REQ_START / LIVE_REQ_STOP in the repeat form (the code again at 12).
PktHdr MakeLiveStart();
PktHdr MakeLiveStop();

}  // namespace quenmar
