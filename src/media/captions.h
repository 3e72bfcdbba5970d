#pragma once

// The one-line captions drawn above the panes: channel number, date and time of the last key
// frame, and the motion or sensor mark; in the multi-DVR layout the DVR number and its view
// mode. What to write, in which colour and where; the drawing itself belongs to the widget.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <string>

#include "media/layout_geometry.h"
#include "media/receiver_status.h"

namespace quenmar {

// The font (Arial at 8.1 points, or the closest sans font installed) and the colours.
inline constexpr char kCaptionFontFamily[] = "Arial";
inline constexpr double kCaptionFontPointSize = 8.1;
struct CaptionRgb {
    std::uint8_t r, g, b;
    bool operator==(const CaptionRgb&) const = default;
};
inline constexpr CaptionRgb kCaptionGreenRgb{0, 255, 0};
inline constexpr CaptionRgb kCaptionGreyRgb{125, 125, 125};
inline constexpr CaptionRgb kCaptionBackgroundRgb{0, 0, 0};

enum class CaptionColour { kGreen, kGrey };
CaptionRgb RgbOf(CaptionColour colour);

// What a caption does to the main window's event indicator.
enum class EventLamp { kUnchanged, kOn, kOff };

struct Caption {
    std::string text;
    CaptionColour colour = CaptionColour::kGrey;
    CaptionOrigin origin;
    EventLamp lamp = EventLamp::kUnchanged;

    bool operator==(const Caption&) const = default;
};

// The date and time fields shown: year + 1900, month + 1, day, hour, minute, second of a
// broken-down key frame time.
struct CaptionTime {
    int year = 1900;
    int month = 1;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
CaptionTime CaptionTimeOf(const KeyTime& t);

// "LIVEVIEW", "PLAYVIEW" or "FILEVIEW" for view mode 0, 1 or 3; empty for any other.
std::string ViewModeText(int viewMode);

// A channel's caption in layouts 0..4, for DVR s and channel c:
// - motion: "%02d %04d-%02d-%02d %02d:%02d:%02d M", green, lamp on;
// - else sensor: the same ending in " S", green, lamp on;
// - else "%02d %04d-%02d-%02d %02d:%02d:%02d      ", lamp off; green when c is the current
//   DVR's audio channel and the group view is off, grey otherwise.
struct ChannelCaptionInput {
    int layout = kSplit1;  // the view's layout
    int channel = 0;       // c, shown as c + 1
    KeyTime time{};        // the current DVR's last key frame
    bool motion = false;
    bool sensor = false;
    bool isAudioChannel = false;
    bool groupView = false;
    bool secondPageOf9 = false;
    PaneArea area;
};
Caption ChannelCaption(const ChannelCaptionInput& in);

// A caption of the multi-DVR layout for DVR s:
// - position 3 (the large pane): green "Active [%02d] %s CH%02d %04d-%02d-%02d %02d:%02d:%02d    "
//   with s + 1, the mode text, c + 1 and the time;
// - positions 0..2 (the DVR rows): grey "[%02d] %s  %04d-%02d-%02d %02d:%02d:%02d    " with
//   s + 1, the mode text and the time.
// The event indicator is left alone.
struct MultiDvrCaptionInput {
    int position = 0;  // 0..3
    int slot = 0;      // s, shown as s + 1
    int channel = 0;   // c, shown as c + 1 (position 3)
    int viewMode = 0;  // of slot s
    KeyTime time{};    // slot s's last key frame
    PaneArea area;
};
Caption MultiDvrCaption(const MultiDvrCaptionInput& in);

// The caption of pane i of a group view showing channel c of DVR s:
// "%02d %04d-%02d-%02d %02d:%02d:%02d           %01d - %02d" with i + 1, the time, s + 1,
// c + 1, then " M" (motion), " S" (sensor) or six blanks; green with a mark, otherwise green
// only for the group's selected pane. At pane i's caption origin in the group's layout.
struct GroupCaptionInput {
    int layout = kSplit16;  // the group's layout
    int pane = 0;           // i
    int slot = 0;           // s
    int channel = 0;        // c
    KeyTime time{};
    bool motion = false;
    bool sensor = false;
    bool selectedPane = false;
    bool secondPageOf9 = false;
    PaneArea area;
};
Caption GroupCaption(const GroupCaptionInput& in);

}  // namespace quenmar
