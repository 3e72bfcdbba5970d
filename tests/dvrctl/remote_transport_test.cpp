// The packets each transport press sends, and the pause state the Play button keeps.

#include "remote_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/packet.h"

namespace dvrctl {
namespace {

// "PB = A D S" as read back from the packet's bytes, or the code's name for other packets,
// with the gap before it.
std::vector<std::string> Sent(const std::optional<std::vector<ControlStep>>& steps) {
    std::vector<std::string> lines;
    // A refused press (no step list at all) becomes the single line "refused", so tests can
    // compare it with ElementsAre like any other result.
    if (!steps) return {"refused"};
    for (const ControlStep& s : *steps) {
        std::string line;
        if (s.packet.idxCmd() == quenmar::PB_REQ_CONTROL) {
            // Playback controls are rendered from three big-endian 16-bit words at byte offsets
            // 12, 14 and 16 of the packet. In the fast forward case the third word, 4, equals the
            // speed() the transport reports afterwards.
            line = "PB = " + std::to_string(quenmar::GetU16BE(s.packet, 12)) + " " +
                   std::to_string(quenmar::GetU16BE(s.packet, 14)) + " " +
                   std::to_string(quenmar::GetU16BE(s.packet, 16));
        } else {
            // Non-playback packets are shown by their command name, so the Live press reads
            // "LIVE_REQ_START".
            line = quenmar::CommandName(s.packet.idxCmd());
        }
        // Each step's own line text must match what the packet decodes to: a PB_REQ_CONTROL step
        // carries the same "PB = ..." text, and any other packet carries "Send OnSendLiveStart!".
        // The check runs before the delay prefix is added, so the delay never takes part in it.
        EXPECT_EQ(s.line, line.rfind("PB", 0) == 0 ? line : "Send OnSendLiveStart!");
        // A nonzero delay prefixes the line with "+ms ", so the second step of Next reads "+20 PB
        // = 2 0 1".
        if (s.delayBeforeMs > 0) line = "+" + std::to_string(s.delayBeforeMs) + " " + line;
        lines.push_back(line);
    }
    return lines;
}

TEST(RemoteTransportTest, EachPressSendsTheViewersControls) {
    const struct {
        TransportControl control;
        std::vector<std::string> sent;
        int speed;
    } cases[] = {
        {TransportControl::kFastForward, {"PB = 1 0 4"}, 4},
        {TransportControl::kFastBack, {"PB = 1 1 2"}, 2},
        {TransportControl::kNext, {"PB = 1 0 1", "+20 PB = 2 0 1"}, 1},
        {TransportControl::kBack, {"PB = 1 1 1", "+20 PB = 2 0 1"}, 1},
        {TransportControl::kReverse, {"PB = 1 1 1"}, 1},
        {TransportControl::kPlay, {"PB = 2 0 1"}, 1},
        {TransportControl::kLive, {"LIVE_REQ_START"}, 1},
    };
    for (const auto& c : cases) {
        // A fresh transport for each case, so no pause flag or speed from an earlier press carries
        // over into the expected packets.
        RemoteTransport t;
        EXPECT_EQ(Sent(t.Press(c.control)), c.sent) << ControlName(c.control);
        // Speed is checked after the press: fast forward leaves 4, fast back 2, and every other
        // control 1.
        EXPECT_EQ(t.speed(), c.speed) << ControlName(c.control);
    }
}

TEST(RemoteTransportTest, PlayTogglesPauseAndStepsLeaveTheButtonAlone) {
    RemoteTransport t;
    EXPECT_FALSE(t.paused());
    // The first Play from the unpaused start sends the same packet as the tail of Next and sets
    // paused().
    EXPECT_THAT(Sent(t.Press(TransportControl::kPlay)), ::testing::ElementsAre("PB = 2 0 1"));
    EXPECT_TRUE(t.paused());
    // Next sends its step, then the pause packet 20 ms later, yet it neither sets nor clears the
    // button's paused state.
    EXPECT_THAT(Sent(t.Press(TransportControl::kNext)),
                ::testing::ElementsAre("PB = 1 0 1", "+20 PB = 2 0 1"));
    EXPECT_TRUE(t.paused());
    // A second Play while paused sends "PB = 1 0 1" instead and clears paused().
    EXPECT_THAT(Sent(t.Press(TransportControl::kPlay)), ::testing::ElementsAre("PB = 1 0 1"));
    EXPECT_FALSE(t.paused());
    // Fast forward does not touch the button either: the next Play press pauses.
    t.Press(TransportControl::kFastForward);
    // The earlier Play left paused() false and fast forward did not set it, so this Play sends the
    // pause packet again.
    EXPECT_THAT(Sent(t.Press(TransportControl::kPlay)), ::testing::ElementsAre("PB = 2 0 1"));
}

TEST(RemoteTransportTest, AfterLiveTheRemoteControlsAreRefused) {
    RemoteTransport t;
    t.Press(TransportControl::kFastForward);
    // ASSERT here because every check below relies on the transport having left playback.
    ASSERT_THAT(Sent(t.Press(TransportControl::kLive)), ::testing::ElementsAre("LIVE_REQ_START"));
    EXPECT_FALSE(t.playback());
    // Once live, presses return no step list at all, which Sent turns into "refused".
    EXPECT_THAT(Sent(t.Press(TransportControl::kPlay)), ::testing::ElementsAre("refused"));
    EXPECT_THAT(Sent(t.Press(TransportControl::kNext)), ::testing::ElementsAre("refused"));
    // SetPause is refused the same way as a press.
    EXPECT_THAT(Sent(t.SetPause()), ::testing::ElementsAre("refused"));
    // Live again changes nothing.
    EXPECT_THAT(Sent(t.Press(TransportControl::kLive)), ::testing::IsEmpty());
}

TEST(RemoteTransportTest, SetPausePausesAtNormalSpeed) {
    RemoteTransport t;
    t.Press(TransportControl::kFastForward);
    // From fast forward at speed 4, SetPause sends the pause packet, sets paused() and brings
    // speed() back to 1.
    EXPECT_THAT(Sent(t.SetPause()), ::testing::ElementsAre("PB = 2 0 1"));
    EXPECT_TRUE(t.paused());
    EXPECT_EQ(t.speed(), 1);
    // Because SetPause set paused(), the next Play resumes with "PB = 1 0 1" instead of pausing.
    EXPECT_THAT(Sent(t.Press(TransportControl::kPlay)), ::testing::ElementsAre("PB = 1 0 1"));
}

}  // namespace
}  // namespace dvrctl
