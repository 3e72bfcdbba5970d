// dvrctl ptz against the simulator: what each action sends, in order and with the viewer's
// pauses, what the DVR received, a user's tour, and the lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "dvrctl_fixture.h"
#include "ptz/ptz_packet.h"
#include "support/temp_dir.h"

namespace dvrctl::test {
namespace {

using ::testing::HasSubstr;

// One printed packet line: the milliseconds shown after its "+" and the packet description that
// follows.
struct Printed {
    long long ms = 0;
    std::string packet;  // "PTZ 0x5001 ch=03 value=0x1000"
};

// Only lines shaped "+<ms> ms <text>" count; every other output line is skipped. %63[^\n] takes
// the rest of the line, spaces included, capped to fit the 64-byte buffer, which is enough for the
// packet format shown on the Printed field.
std::vector<Printed> PrintedPackets(const std::string& out) {
    std::vector<Printed> packets;
    for (const std::string& line : Lines(out)) {
        long long ms = 0;
        char rest[64] = {};
        if (std::sscanf(line.c_str(), "+%lld ms %63[^\n]", &ms, rest) == 2)
            packets.push_back({ms, rest});
    }
    return packets;
}

// Drops the times so printed packets can be compared with what the simulator received.
std::vector<std::string> Texts(const std::vector<Printed>& printed) {
    std::vector<std::string> texts;
    for (const Printed& p : printed)
        texts.push_back(p.packet);
    return texts;
}

// The PTZ packets the simulator received, described the same way.
std::vector<std::string> Received(const dvrsim::DvrSimulator& sim) {
    std::vector<std::string> texts;
    for (const dvrsim::ReceivedPacket& p : sim.Received()) {
        // Packets that ParsePtzPacket does not recognise are skipped, so only PTZ commands are
        // compared. Each one that is recognised must carry zero padding.
        if (const auto f = quenmar::ParsePtzPacket(p.packet)) {
            EXPECT_TRUE(f->zeroPadding);
            texts.push_back(quenmar::DescribePtzPacket(f->command, f->channel));
        }
    }
    return texts;
}

// The expected description of a packet on channel 3, the channel every table-driven case here
// uses: P(0x5001, 0x1000) gives "PTZ 0x5001 ch=03 value=0x1000".
std::string P(unsigned code, unsigned value) {
    char text[48];
    std::snprintf(text, sizeof text, "PTZ 0x%04X ch=03 value=0x%04X", code, value);
    return text;
}

class PtzCommandTest : public ::testing::Test, public SimHolder {};

// The table shows the send rules. 0x5001 with value 0xFFFF is the stop, and it ends every held
// move. zoom-in and focus-in instead end with 0xFFFF on their own code. --step adds a leading
// stop. preset-set sends the number on 0x5009 before storing with 0x5006. preset-run wraps from
// 255 to 1: --from 254 --count 3 goes to 254, 255, 1, each after two stops.
TEST_F(PtzCommandTest, EachActionSendsWhatItsButtonSends) {
    const std::string stop = P(0x5001, 0xFFFF);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> packets;
    };
    const Case cases[] = {
        {{"up", "--ms", "300"}, {P(0x5001, 0x1000), stop}},
        {{"right"}, {P(0x5001, 0x1100), stop}},
        {{"zoom-in"}, {P(0x5002, 0x0100), P(0x5002, 0xFFFF)}},
        {{"zoom-out"}, {P(0x5002, 0x0000), stop}},
        {{"focus-in"}, {P(0x5003, 0x0100), P(0x5003, 0xFFFF)}},
        {{"focus-out"}, {P(0x5003, 0x0000), stop}},
        {{"left", "--step"}, {stop, P(0x5001, 0x0100), stop}},
        {{"zoom-in", "--step"}, {stop, P(0x5002, 0x0100), stop}},
        {{"stop"}, {stop}},
        {{"ir-on"}, {P(0x5007, 0x0100)}},
        {{"ir-off"}, {P(0x5007, 0x0000)}},
        {{"flip"}, {P(0x5008, 0x0100)}},
        {{"step-on"}, {stop}},
        {{"step-off"}, {stop}},
        {{"pattern-start"}, {stop, stop, P(0x5005, 0x0100)}},
        {{"pattern-save"}, {stop, stop, P(0x5005, 0x0000)}},
        {{"pattern-run"}, {stop, stop, P(0x5005, 0xFFFF)}},
        {{"pattern-end"}, {stop, P(0x5008, 0x0000)}},
        {{"preset-set", "7"}, {stop, P(0x5009, 7), stop, stop, P(0x5006, 0x0100)}},
        {{"preset-clear"}, {stop, stop, P(0x5006, 0x0000)}},
        {{"preset-goto", "255"}, {stop, stop, P(0x5006, 255)}},
        {{"preset-run", "--from", "254", "--count", "3"},
         {stop, stop, P(0x5006, 254), stop, stop, P(0x5006, 255), stop, stop, P(0x5006, 1)}},
    };
    // One simulator serves every case and keeps all it has received, so `before` counts the
    // packets that earlier cases already accounted for.
    const dvrsim::DvrSimulator& sim = StartSim(SmallSim(4));
    std::size_t before = 0;
    for (const Case& c : cases) {
        // The trace names the action and its first argument, such as "preset-goto 255", so a
        // failure points at its row.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::vector<std::string> args = {"ptz", "--channel", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCtl(ArgsFor(sim, args));
        ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
        EXPECT_EQ(Texts(PrintedPackets(r.out)), c.packets);
        // What went out is what arrived (the run logs out after its last packet).
        std::vector<std::string> received = Received(sim);
        // Drops the packets of earlier cases, which leaves only what this run sent.
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(received, c.packets);
        before += received.size();
    }
}

// Only lower bounds are checked, because scheduling can delay a send but never bring it forward.
// The pattern-run check is that its three packets are at least 100 ms apart.
TEST_F(PtzCommandTest, HoldsAndPausesTakeTheirTime) {
    const dvrsim::DvrSimulator& sim = StartSim(SmallSim(4));
    RunResult r = RunCtl(ArgsFor(sim, {"ptz", "--channel", "3", "up", "--ms", "400"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    std::vector<Printed> p = PrintedPackets(r.out);
    ASSERT_EQ(p.size(), 2u);
    // The tours of the camera are stopped (150 ms) before each press; then the hold.
    EXPECT_GE(p[0].ms, 150);
    EXPECT_GE(p[1].ms - p[0].ms, 400 + 150);

    r = RunCtl(ArgsFor(sim, {"ptz", "--channel", "3", "pattern-run"}));
    ASSERT_EQ(r.status, kExitOk) << r.err;
    p = PrintedPackets(r.out);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_GE(p[1].ms - p[0].ms, 100);
    EXPECT_GE(p[2].ms - p[1].ms, 100);
}

// User 2's tour file gives presets 1 and 2 positions 3 and 4 with a one-second dwell, and the
// other eight a time of 0. With --seconds 5 the run has to press the tour, let it step, and press
// again to end it.
TEST_F(PtzCommandTest, ATourGoesFromPresetToPresetUntilStopped) {
    quenmar::test::TempDir data;
    quenmar::test::WriteFileBytes(
        data.path() / "Ptz_Usr_Preset.ini",
        "[PtzUserGroup 02]\r\nPreset01 Position=3\r\nPreset01 Time=1\r\nPreset02 Position=4\r\n"
        "Preset02 Time=1\r\nPreset03 Time=0\r\nPreset04 Time=0\r\nPreset05 Time=0\r\n"
        "Preset06 Time=0\r\nPreset07 Time=0\r\nPreset08 Time=0\r\nPreset09 Time=0\r\n"
        "Preset10 Time=0\r\n");
    const dvrsim::DvrSimulator& sim = StartSim(SmallSim(4));
    const RunResult r =
        RunCtl(ArgsFor(sim, {"ptz", "--channel", "3", "tour", "--user", "2", "--seconds", "5",
                             "--data-dir", data.path().string()}));
    ASSERT_EQ(r.status, kExitOk) << r.out << r.err;
    const std::vector<Printed> p = PrintedPackets(r.out);
    const std::string stop = P(0x5001, 0xFFFF);
    // The press: two stops, the tour from step 1; the second press: two stops, the tour
    // told to end, two stops more.
    ASSERT_GE(p.size(), 9u) << r.out;
    EXPECT_EQ(p[0].packet, stop);
    EXPECT_EQ(p[1].packet, stop);
    EXPECT_EQ(p[2].packet, P(0x5006, 3));
    EXPECT_EQ(p[3].packet, P(0x5006, 3));  // step 1 again after its second
    // The dwell counts from just before step 1 went out; the times printed are taken after
    // each send, in whole milliseconds.
    EXPECT_GE(p[3].ms - p[2].ms, 900);
    EXPECT_EQ(p[4].packet, P(0x5006, 4));
    // Whatever number of steps ran, the last four packets are stops and every packet between the
    // press and them is a goto on channel 3.
    for (std::size_t i = p.size() - 4; i < p.size(); ++i)
        EXPECT_EQ(p[i].packet, stop) << i;
    for (std::size_t i = 2; i + 4 < p.size(); ++i)
        EXPECT_THAT(p[i].packet, HasSubstr("PTZ 0x5006 ch=03")) << i;
    // The simulator must have received exactly the printed packets, in the same order.
    EXPECT_EQ(Received(sim), Texts(p));
}

// The mean brightness of a band of columns (fractions of the width) over the middle rows.
double Brightness(const BgrPicture& p, double from, double to) {
    double sum = 0;
    int n = 0;
    for (int y = p.height / 4; y < p.height * 3 / 4; ++y) {
        for (int x = static_cast<int>(from * p.width); x < static_cast<int>(to * p.width); ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 3;
            sum += (p.bgr[at] + p.bgr[at + 1] + p.bgr[at + 2]) / 3.0;
            ++n;
        }
    }
    return n > 0 ? sum / n : 0;
}

// Only channel 1 is a PTZ camera here, with mask bit 0 set. Each snapshot goes to a new numbered
// file, so earlier pictures stay readable for comparison.
TEST_F(PtzCommandTest, TheSimulatedCameraMovesAsTheCommandsSay) {
    dvrsim::SimOptions o = SmallSim(4);
    o.ptzChannels = 0x0001;
    const dvrsim::DvrSimulator& sim = StartSim(o);
    quenmar::test::TempDir dir;
    int shots = 0;
    const auto shoot = [&] {
        const std::string file =
            (dir.path() / ("shot" + std::to_string(++shots) + ".bmp")).string();
        const RunResult r = RunCtl(ArgsFor(sim, {"snapshot", "--channel", "1", "-o", file}));
        EXPECT_EQ(r.status, kExitOk) << r.err;
        // A snapshot that cannot be read gives an empty picture, so the width check below fails
        // instead of the test reading pixels that aren't there.
        std::optional<BgrPicture> p = ReadBmp24(quenmar::test::ReadFileBytes(file));
        EXPECT_TRUE(p.has_value());
        return p.value_or(BgrPicture{});
    };
    const auto ptz = [&](std::vector<std::string> action) {
        std::vector<std::string> args = {"ptz", "--channel", "1"};
        args.insert(args.end(), action.begin(), action.end());
        const RunResult r = RunCtl(ArgsFor(sim, args));
        EXPECT_EQ(r.status, kExitOk) << r.err;
    };
    // The world grows brighter to the right.
    const BgrPicture before = shoot();
    ASSERT_GT(before.width, 0);
    const double leftToRight = Brightness(before, 0.75, 1.0) - Brightness(before, 0.0, 0.25);
    EXPECT_GT(leftToRight, 0);
    ptz({"right", "--ms", "1000"});
    const BgrPicture panned = shoot();
    // The 5-point margin keeps small noise in the picture from passing as a pan.
    EXPECT_GT(Brightness(panned, 0.4, 0.6), Brightness(before, 0.4, 0.6) + 5);
    // Zoomed in, the view spans less of the world.
    ptz({"zoom-in", "--ms", "1000"});
    const BgrPicture zoomed = shoot();
    const double zoomedSpan = Brightness(zoomed, 0.75, 1.0) - Brightness(zoomed, 0.0, 0.25);
    // A narrower view of a left-to-right gradient shows a smaller brightness difference between
    // its edges, but it must still rise to the right.
    EXPECT_LT(zoomedSpan, leftToRight);
    EXPECT_GT(zoomedSpan, 0);
    // Turned round, the brighter side is on the left.
    ptz({"flip"});
    const BgrPicture flipped = shoot();
    EXPECT_LT(Brightness(flipped, 0.75, 1.0), Brightness(flipped, 0.0, 0.25));
}

// No simulator is started here, so each line must stop at parsing with the usage status; the login
// given is only there to satisfy it.
TEST_F(PtzCommandTest, WrongLinesAreRefusedBeforeConnecting) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"ptz", "up"}, "ptz needs --channel"},
        {{"ptz", "--channel", "1"}, "ptz needs an ACTION"},
        {{"ptz", "--channel", "1", "spin"}, "unknown ptz action spin"},
        {{"ptz", "--channel", "1", "preset-goto"}, "preset-set and preset-goto need a preset"},
        {{"ptz", "--channel", "1", "preset-goto", "256"},
         "preset-set and preset-goto need a preset 1..255"},
        {{"ptz", "--channel", "1", "preset-set", "0"},
         "preset-set and preset-goto need a preset 1..255"},
        {{"ptz", "--channel", "1", "flip", "--ms", "100"}, "--ms and --step go with up"},
        {{"ptz", "--channel", "1", "up", "--step", "--ms", "100"}, "--step moves for a moment"},
        {{"ptz", "--channel", "1", "stop", "--count", "2"},
         "--from and --count go with preset-run"},
        {{"ptz", "--channel", "1", "tour", "--user", "2"}, "tour needs --user and --seconds"},
        {{"ptz", "--channel", "1", "tour", "--user", "6", "--seconds", "2"},
         "--user needs a user 1..5"},
        {{"ptz", "--channel", "1", "up", "--data-dir", "d"}, "--data-dir goes with tour"},
        {{"live", "--user", "1"}, "--user belongs to ptz tour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = {"--host", "127.0.0.1", "--id", "a", "--password", "b"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCtl(args);
        EXPECT_EQ(r.status, kExitUsage);
        EXPECT_THAT(r.err, HasSubstr(c.error));
    }
}

}  // namespace
}  // namespace dvrctl::test
