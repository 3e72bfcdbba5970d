/*
 * Turns key frame times and receiver flags into caption text, colour, origin and event lamp. Each
 * caption builder converts the broken-down time with CaptionTimeOf, formats a fixed pattern
 * through Format and asks the layout geometry for the origin. No state is kept, so results depend
 * only on the input record.
 */
#include "media/captions.h"

#include <cstdio>

namespace quenmar {

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[160];
    // snprintf returns the length it wanted to write, not what fit. A negative value is an
    // encoding error and yields an empty string.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return {};
    // On truncation n is 160 or more, while the buffer holds 159 characters plus the terminator.
    // Example: n = 200 keeps 159 characters.
    return std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // namespace

CaptionRgb RgbOf(CaptionColour colour) {
    return colour == CaptionColour::kGreen ? kCaptionGreenRgb : kCaptionGreyRgb;
}

CaptionTime CaptionTimeOf(const KeyTime& t) {
    CaptionTime c;
    // KeyTime is stored seconds first, with years counted from 1900 and months from 0; a t[4] of 0
    // shows as month 1.
    c.year = t[5] + 1900;
    c.month = t[4] + 1;
    c.day = t[3];
    c.hour = t[2];
    c.minute = t[1];
    c.second = t[0];
    return c;
}

std::string ViewModeText(int viewMode) {
    switch (viewMode) {
        case 0:
            return "LIVEVIEW";
        case 1:
            return "PLAYVIEW";
        case 3:
            return "FILEVIEW";
        default:
            // View mode 2 and any unknown mode give an empty string, so %s prints nothing there.
            return {};
    }
}

Caption ChannelCaption(const ChannelCaptionInput& in) {
    const CaptionTime t = CaptionTimeOf(in.time);
    // Channels are shown counting from 1: channel 0 appears as "01".
    const int number = in.channel + 1;
    Caption c;
    c.origin = ChannelCaptionOrigin(in.layout, in.channel, in.secondPageOf9, in.area);
    if (in.motion || in.sensor) {
        // Motion wins when both flags are set; either flag turns the caption green and the lamp
        // on.
        c.text = Format(in.motion ? "%02d %04d-%02d-%02d %02d:%02d:%02d M"
                                  : "%02d %04d-%02d-%02d %02d:%02d:%02d S",
                        number, t.year, t.month, t.day, t.hour, t.minute, t.second);
        c.colour = CaptionColour::kGreen;
        c.lamp = EventLamp::kOn;
        return c;
    }
    c.text = Format("%02d %04d-%02d-%02d %02d:%02d:%02d      ", number, t.year, t.month, t.day,
                    t.hour, t.minute, t.second);
    // The audio channel is highlighted only outside group view.
    c.colour = in.isAudioChannel && !in.groupView ? CaptionColour::kGreen : CaptionColour::kGrey;
    c.lamp = EventLamp::kOff;
    return c;
}

Caption MultiDvrCaption(const MultiDvrCaptionInput& in) {
    const CaptionTime t = CaptionTimeOf(in.time);
    const std::string mode = ViewModeText(in.viewMode);
    Caption c;
    c.origin = MultiDvrCaptionOrigin(in.position, in.area);
    // Position 3 is the large pane and the only one that names the channel.
    if (in.position == 3) {
        c.text = Format("Active [%02d] %s CH%02d %04d-%02d-%02d %02d:%02d:%02d    ", in.slot + 1,
                        mode.c_str(), in.channel + 1, t.year, t.month, t.day, t.hour, t.minute,
                        t.second);
        c.colour = CaptionColour::kGreen;
    } else {
        c.text = Format("[%02d] %s  %04d-%02d-%02d %02d:%02d:%02d    ", in.slot + 1, mode.c_str(),
                        t.year, t.month, t.day, t.hour, t.minute, t.second);
        c.colour = CaptionColour::kGrey;
    }
    return c;
}

Caption GroupCaption(const GroupCaptionInput& in) {
    const CaptionTime t = CaptionTimeOf(in.time);
    // As in ChannelCaption, motion takes precedence over sensor when both are set.
    const char* format = in.motion ? "%02d %04d-%02d-%02d %02d:%02d:%02d           %01d - %02d M"
                         : in.sensor
                             ? "%02d %04d-%02d-%02d %02d:%02d:%02d           %01d - %02d S"
                             : "%02d %04d-%02d-%02d %02d:%02d:%02d           %01d - %02d      ";
    Caption c;
    c.text = Format(format, in.pane + 1, t.year, t.month, t.day, t.hour, t.minute, t.second,
                    in.slot + 1, in.channel + 1);
    // Green for a motion or sensor mark, or for the group's selected pane even without a mark.
    c.colour =
        in.motion || in.sensor || in.selectedPane ? CaptionColour::kGreen : CaptionColour::kGrey;
    c.origin = ChannelCaptionOrigin(in.layout, in.pane, in.secondPageOf9, in.area);
    return c;
}

}  // namespace quenmar
