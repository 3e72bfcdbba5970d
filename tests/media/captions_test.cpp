/*
 * Checks the caption builders, which need no shared state. Each takes a pane's layout, channel or
 * DVR slot, key time, event flags and pane area. Each returns a Caption with its text, colour,
 * event-lamp action and screen origin, for single-channel, multi-DVR and group panes. The names of
 * the view modes and the RGB values of the two caption colours are checked too.
 */
#include "media/captions.h"

#include <gtest/gtest.h>

namespace quenmar {
namespace {

// 2024-03-05 14:03:27 (month 2 counts from 0, years from 1900).
const KeyTime kTime = {27, 3, 14, 5, 2, 124, 2, 64, 0};
// Every case uses this area, and the origins expected below are for it.
const PaneArea kArea = ComputePaneArea(1024, 768, true, false);

// Fills only layout, channel, time and area, so the event and audio flags keep their defaults
// until each test sets them.
ChannelCaptionInput Channel(int layout, int channel) {
    ChannelCaptionInput in;
    in.layout = layout;
    in.channel = channel;
    in.time = kTime;
    in.area = kArea;
    return in;
}

TEST(ChannelCaptionTest, MotionMarksGreenAndLightsTheIndicator) {
    ChannelCaptionInput in = Channel(kSplit16, 3);
    in.motion = true;
    in.sensor = true;  // motion wins
    const Caption c = ChannelCaption(in);
    // Channel 3 prints one-based as 04, followed by the motion suffix M.
    EXPECT_EQ(c.text, "04 2024-03-05 14:03:27 M");
    EXPECT_EQ(c.colour, CaptionColour::kGreen);
    EXPECT_EQ(c.lamp, EventLamp::kOn);
    EXPECT_EQ(c.origin, (CaptionOrigin{628, 20}));
}

TEST(ChannelCaptionTest, SensorMarksGreenToo) {
    ChannelCaptionInput in = Channel(kSplit4, 0);
    in.sensor = true;
    const Caption c = ChannelCaption(in);
    EXPECT_EQ(c.text, "01 2024-03-05 14:03:27 S");
    EXPECT_EQ(c.colour, CaptionColour::kGreen);
    EXPECT_EQ(c.lamp, EventLamp::kOn);
}

TEST(ChannelCaptionTest, WithoutEventsGreenOnlyForTheAudioChannelOutsideGroups) {
    struct Case {
        bool audio, group;
        CaptionColour colour;
    };
    // The audio channel outside group view is green. Any other channel, or the audio channel in
    // group view, is grey. With no event the suffix is blanks and the lamp is switched off.
    for (const Case& k :
         {Case{true, false, CaptionColour::kGreen}, Case{false, false, CaptionColour::kGrey},
          Case{true, true, CaptionColour::kGrey}}) {
        ChannelCaptionInput in = Channel(kSplit1, 15);
        in.isAudioChannel = k.audio;
        in.groupView = k.group;
        const Caption c = ChannelCaption(in);
        EXPECT_EQ(c.text, "16 2024-03-05 14:03:27      ");
        EXPECT_EQ(c.colour, k.colour);
        EXPECT_EQ(c.lamp, EventLamp::kOff);
        EXPECT_EQ(c.origin, (CaptionOrigin{118, 72}));
    }
}

TEST(MultiDvrCaptionTest, LargePaneAndDvrRows) {
    MultiDvrCaptionInput in;
    in.position = 3;
    in.slot = 1;
    in.channel = 9;
    in.viewMode = 1;
    in.time = kTime;
    in.area = kArea;
    Caption c = MultiDvrCaption(in);
    // Slot 1 and channel 9 print one-based as [02] and CH10. Position 3 gives the Active caption,
    // and unlike channel captions it leaves the event lamp as it is.
    EXPECT_EQ(c.text, "Active [02] PLAYVIEW CH10 2024-03-05 14:03:27    ");
    EXPECT_EQ(c.colour, CaptionColour::kGreen);
    EXPECT_EQ(c.lamp, EventLamp::kUnchanged);
    EXPECT_EQ(c.origin, (CaptionOrigin{425, 596}));

    in.position = 2;
    in.slot = 2;
    in.viewMode = 3;
    c = MultiDvrCaption(in);
    // Position 2 gives a DVR row caption with no Active word and no channel, and it carries view
    // mode 3's name.
    EXPECT_EQ(c.text, "[03] FILEVIEW  2024-03-05 14:03:27    ");
    EXPECT_EQ(c.colour, CaptionColour::kGrey);
    EXPECT_EQ(c.origin, (CaptionOrigin{425, 20}));
}

TEST(MultiDvrCaptionTest, ModeTexts) {
    EXPECT_EQ(ViewModeText(0), "LIVEVIEW");
    EXPECT_EQ(ViewModeText(1), "PLAYVIEW");
    EXPECT_EQ(ViewModeText(3), "FILEVIEW");
    // Mode 2 has no name and yields an empty string.
    EXPECT_EQ(ViewModeText(2), "");
}

TEST(GroupCaptionTest, SuffixesAndColours) {
    struct Case {
        bool motion, sensor, selected;
        const char* text;
        CaptionColour colour;
    };
    // With no motion or sensor flag, only a selected pane is green.
    const Case cases[] = {
        {true, false, false, "06 2024-03-05 14:03:27           2 - 04 M", CaptionColour::kGreen},
        {false, true, false, "06 2024-03-05 14:03:27           2 - 04 S", CaptionColour::kGreen},
        {false, false, true, "06 2024-03-05 14:03:27           2 - 04      ",
         CaptionColour::kGreen},
        {false, false, false, "06 2024-03-05 14:03:27           2 - 04      ",
         CaptionColour::kGrey},
    };
    for (const Case& k : cases) {
        GroupCaptionInput in;
        in.layout = kSplit16;
        in.pane = 5;
        in.slot = 1;
        in.channel = 3;
        in.time = kTime;
        in.motion = k.motion;
        in.sensor = k.sensor;
        in.selectedPane = k.selected;
        in.area = kArea;
        const Caption c = GroupCaption(in);
        EXPECT_EQ(c.text, k.text);
        EXPECT_EQ(c.colour, k.colour);
        EXPECT_EQ(c.lamp, EventLamp::kUnchanged);
        // The origin does not move with the event or selection flags.
        EXPECT_EQ(c.origin, (CaptionOrigin{221, 167}));
    }
}

TEST(CaptionColourTest, Rgb) {
    EXPECT_EQ(RgbOf(CaptionColour::kGreen), (CaptionRgb{0, 255, 0}));
    EXPECT_EQ(RgbOf(CaptionColour::kGrey), (CaptionRgb{125, 125, 125}));
}

}  // namespace
}  // namespace quenmar
