// The simulator's PTZ cameras over the network: a viewer logged in on 127.0.0.1 sends PTZ
// packets as the client lays them out; the shared cameras, the live picture of a PTZ channel
// and the --ptz-log lines follow, bad packets change nothing, and the disconnect fault closes
// the session after its N-th packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "media/xvid_decoder.h"
#include "sim_viewer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using quenmar::PktHdr;
using quenmar::test::WaitFor;
using test::SimViewer;

// The log prints these codes as zoom 0x5002, lamp 0x5007, flip 0x5008 and preset number 0x5009.
constexpr std::uint32_t kMove = quenmar::PTZ_REQ_MOVE;
constexpr std::uint32_t kZoom = quenmar::PTZ_REQ_5002;
constexpr std::uint32_t kLamp = quenmar::PTZ_REQ_5007;
constexpr std::uint32_t kFlip = quenmar::PTZ_REQ_5008;
constexpr std::uint32_t kPresetNumber = quenmar::PTZ_REQ_5009;

// The packet as the viewer sends it: channel and value big-endian at 12 and 14, zeros after.
PktHdr PtzPacket(std::uint32_t code, std::uint16_t channel, std::uint16_t value) {
    PktHdr pkt = quenmar::MakePacket(code);
    // SetU16BE writes the channel and value high byte first, as ParsePtzPacket reads them.
    quenmar::SetU16BE(pkt, 12, channel);
    quenmar::SetU16BE(pkt, 14, value);
    return pkt;
}

// One --ptz-log line: its time and its name=value pairs.
struct LogLine {
    // ms keeps -1 only until the first word of a line is read into it.
    long long ms = -1;
    std::map<std::string, std::string> fields;
    // A missing field gives "<missing>". It is a static, so the returned reference stays valid,
    // and a failed EXPECT_EQ shows that text.
    const std::string& operator[](const std::string& name) const {
        static const std::string kMissing = "<missing>";
        const auto it = fields.find(name);
        return it == fields.end() ? kMissing : it->second;
    }
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
};

std::vector<LogLine> ReadPtzLog(const std::filesystem::path& file) {
    // Each line becomes one LogLine. The first word is read as the time, and each later word that
    // contains '=' is split at its first '=' into a name and a value. Words without '=' are
    // dropped, and a repeated name keeps its last value.
    std::vector<LogLine> lines;
    std::istringstream text(quenmar::test::ReadFileBytes(file));
    std::string line;
    while (std::getline(text, line)) {
        LogLine l;
        std::istringstream words(line);
        std::string word;
        words >> l.ms;
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq != std::string::npos) l.fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

class PtzSimTest : public ::testing::Test {
  protected:
    void StartSim(SimOptions o) {
        // The PTZ log goes into the test's temp dir, and the simulator's own log lines go to
        // lines_. The sink holds its own copy of the shared pointer, so the buffer lives as long
        // as the sink.
        o.ptzLogPath = (dir_ / "ptz.log").string();
        o.logSink = [lines = lines_](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->text.push_back(line);
        };
        sim_ = std::make_unique<DvrSimulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    static SimOptions Options() {
        // The DVR has four channels with only bit 0 of the PTZ mask set. The tests still drive
        // cameras on channels 0 to 3, so the cameras do not depend on the mask.
        SimOptions o = test::SmallSimOptions(4);
        o.ptzChannels = 0x0001;
        return o;
    }
    // Sends the packets and waits until the simulator has handled them all.
    void SendPtz(SimViewer& v, const std::vector<PktHdr>& packets) {
        // The counter is read before sending, so packets handled earlier do not count. The wait
        // ends once it has risen by the number sent. The tests below rely on this count including
        // refused packets and packets sent before a login.
        const std::uint64_t before = sim_->PtzPacketsReceived();
        for (const PktHdr& p : packets)
            ASSERT_TRUE(v.Send(p));
        ASSERT_TRUE(WaitFor([&] { return sim_->PtzPacketsReceived() >= before + packets.size(); }));
    }
    // The whole file is reread on each call.
    std::vector<LogLine> PtzLog() const { return ReadPtzLog(dir_ / "ptz.log"); }
    bool SimLogHas(const std::string& text) const {
        std::lock_guard lock(lines_->mutex);
        return std::any_of(lines_->text.begin(), lines_->text.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    PtzState Camera(int channel) const {
        // A missing camera fails the check and yields a default state, so the test can go on.
        const std::optional<PtzState> s = sim_->PtzCameraState(channel);
        EXPECT_TRUE(s.has_value()) << channel;
        return s.value_or(PtzState{});
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> text;
    };
    // Members are destroyed in reverse order, so sim_ goes before lines_ and dir_, and the
    // simulator stops while its log file's directory still exists.
    quenmar::test::TempDir dir_;
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    std::unique_ptr<DvrSimulator> sim_;
};

// --- the options ---

TEST(PtzOptionsTest, ThePtzOptionsAreReadAndChecked) {
    // Each case holds the arguments, whether they parse, and the mask expected when they do.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {{}, true, kDefaultPtzChannels},
        {{"--ptz-channels", "0x0005"}, true, 0x0005},
        {{"--ptz-channels", "0XfFfF"}, true, 0xFFFF},
        {{"--ptz-channels", "12"}, true, 12},
        {{"--ptz-channels", "010"}, true, 10},  // decimal, not octal
        {{"--ptz-channels", "0"}, true, 0},
        {{"--ptz-channels", "0x10000"}, false, 0},
        {{"--ptz-channels", "65536"}, false, 0},
        {{"--ptz-channels", "-1"}, false, 0},
        {{"--ptz-channels", "0x"}, false, 0},
        {{"--ptz-channels", "5a"}, false, 0},
        {{"--ptz-channels"}, false, 0},
        {{"--ptz-log"}, false, 0},
        {{"--ptz-log", ""}, false, 0},
        {{"--fault-ptz-disconnect", "0"}, false, 0},
        {{"--fault-ptz-disconnect", "x"}, false, 0},
    };
    for (const Case& c : cases) {
        bool help = false;
        std::string error;
        const std::optional<SimOptions> o = ParseSimArguments(c.args, &help, &error);
        const std::string line = c.args.empty() ? "(none)" : c.args[0] + " ...";
        ASSERT_EQ(o.has_value(), c.ok) << line << " " << (c.args.size() > 1 ? c.args[1] : "");
        if (o) {
            EXPECT_EQ(o->ptzChannels, c.mask) << line;
        } else {
            // A refused argument list must have its option named in the error text.
            EXPECT_NE(error.find(c.args[0]), std::string::npos) << error;
        }
    }
    bool help = false;
    std::string error;
    // The log path and the disconnect count land in ptzLogPath and
    // faults.ptzDisconnectAfterPackets.
    const auto o = ParseSimArguments({"--ptz-log", "/tmp/p.log", "--fault-ptz-disconnect", "3"},
                                     &help, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->ptzLogPath, "/tmp/p.log");
    EXPECT_EQ(o->faults.ptzDisconnectAfterPackets, 3);
    // The usage text must show each option with its argument, and the log line's fields with their
    // forms.
    for (const char* option :
         {"--ptz-channels MASK", "--ptz-log FILE", "--fault-ptz-disconnect N",
          "session=N code=0xCCCC channel=N value=0xVVVV result=R padding=0|1",
          "x=X y=Y zoom=Z focus=F ir=0|1 flip=0|1 pattern=idle|recording|running"})
        EXPECT_NE(SimUsage().find(option), std::string::npos) << option;

    // Channels the DVR does not have are no PTZ channels.
    SimOptions four = test::SmallSimOptions(4);
    four.ptzChannels = 0xFFFF;
    // Constructing the simulator masks ptzChannels to the channels the DVR has, so 0xFFFF over
    // four channels becomes 0x000F.
    EXPECT_EQ(DvrSimulator(four).options().ptzChannels, 0x000Fu);
}

// --- the simulator ---

TEST_F(PtzSimTest, TheViewersPacketsDriveTheCamerasAndEachIsLoggedWithTheStateAfterIt) {
    StartSim(Options());
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    // Lamp on, flip on and preset number 9 go to channel 0, and zoom in goes to channel 2.
    SendPtz(v, {PtzPacket(kLamp, 0, 0x0100), PtzPacket(kFlip, 0, 0x0100),
                PtzPacket(kPresetNumber, 0, 9), PtzPacket(kZoom, 2, 0x0100)});
    EXPECT_TRUE(Camera(0).ir);
    EXPECT_TRUE(Camera(0).flipped);
    EXPECT_FALSE(Camera(2).ir);
    // The zoom runs in real time, so the wait polls until it passes 1.05; at 1.5 a second that
    // takes about 0.12 s.
    ASSERT_TRUE(WaitFor([&] { return Camera(2).view.zoom > 1.05; }));
    // 0xFFFF on kZoom is the stop, so two reads after it must agree exactly.
    SendPtz(v, {PtzPacket(kZoom, 2, 0xFFFF)});
    const double zoom = Camera(2).view.zoom;
    EXPECT_DOUBLE_EQ(Camera(2).view.zoom, zoom) << "the stop holds the zoom";

    const std::vector<LogLine> log = PtzLog();
    // Five packets give five lines in order. Their times never fall, and each is from session 1,
    // applied, with no padding and no pattern.
    ASSERT_EQ(log.size(), 5u);
    const char* codes[] = {"0x5007", "0x5008", "0x5009", "0x5002", "0x5002"};
    const char* channels[] = {"0", "0", "0", "2", "2"};
    // Values print as four lowercase hex digits, so preset number 9 is 0x0009 and the stop is
    // 0xffff.
    const char* values[] = {"0x0100", "0x0100", "0x0009", "0x0100", "0xffff"};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_GE(log[i].ms, i == 0 ? 0 : log[i - 1].ms) << i;
        EXPECT_EQ(log[i]["session"], "1") << i;
        EXPECT_EQ(log[i]["code"], codes[i]) << i;
        EXPECT_EQ(log[i]["channel"], channels[i]) << i;
        EXPECT_EQ(log[i]["value"], values[i]) << i;
        EXPECT_EQ(log[i]["result"], "applied") << i;
        EXPECT_EQ(log[i]["padding"], "0") << i;
        EXPECT_EQ(log[i]["pattern"], "idle") << i;
    }
    // Each line carries the state just after its own packet: the lamp line shows ir 1 but flip 0,
    // because the flip comes next.
    EXPECT_EQ(log[0]["ir"], "1");
    EXPECT_EQ(log[0]["flip"], "0");
    EXPECT_EQ(log[1]["flip"], "1");
    EXPECT_EQ(log[2]["x"], "2.000");
    EXPECT_EQ(log[3]["ir"], "0") << "channel 2's own camera";
    EXPECT_EQ(log[3]["zoom"], "1.000");
    // Three decimals keep the logged zoom within 0.0005 of the held value, hence the 0.0006
    // tolerance.
    EXPECT_NEAR(std::stod(log[4]["zoom"]), zoom, 0.0006) << "where the stop left it";
}

// Decodes a channel's frames in order; the picture of each.
class ChannelDecoder {
  public:
    // Works like the unit tests' decoder, except that Decode gives an empty picture on failure and
    // leaves the check to the caller.
    ChannelDecoder(int width, int height) : width_(width), height_(height) {
        EXPECT_TRUE(decoder_.Create());
    }
    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> stream = payload;
        stream.resize(stream.size() + quenmar::kDecoderInputPadding, 0);
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(width_) * height_ * 3 / 2);
        std::size_t offset = 0;
        // There are at most three calls. A call that consumes bytes without giving a picture moves
        // on to the rest, and one that consumes nothing ends the loop.
        for (int call = 0; call < 3 && offset < payload.size(); ++call) {
            const quenmar::XvidDecodeResult r = decoder_.Decode(
                stream.data() + offset, payload.size() - offset, picture.data(), width_, 0);
            if (r.consumed <= 0) break;
            offset += static_cast<std::size_t>(r.consumed);
            if (r.type > 0) return picture;
        }
        return {};
    }
    // Median luma of the middle third: the world's brightness there, whatever grid lines cross
    // it.
    double CentreLuma(const std::vector<std::uint8_t>& picture) const {
        std::vector<std::uint8_t> values;
        // The centre covers rows height / 3 up to 2 * height / 3 and the same fraction of the
        // columns.
        for (int y = height_ / 3; y < height_ * 2 / 3; ++y)
            for (int x = width_ / 3; x < width_ * 2 / 3; ++x)
                values.push_back(picture[static_cast<std::size_t>(y) * width_ + x]);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

  private:
    int width_, height_;
    quenmar::XvidDecoder decoder_;
};

TEST_F(PtzSimTest, PanningRightBrightensTheLivePictureOfThePtzChannel) {
    SimOptions o = Options();
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    // Mask 0x0001 asks for channel 1, whose frames carry nChannel 0 and which is the one PTZ
    // channel in Options().
    ASSERT_TRUE(v.SendMask(0x0001));
    ChannelDecoder decoder(o.width, o.height);
    // Up to the first key frame of channel 1, then every frame in order.
    double before = -1;
    bool keyed = false;
    // Frames before the first key frame (nFrameType 0) are skipped because the decoder has to
    // start from one. The first decoded key frame gives the centre brightness before the pan,
    // within 200 frames.
    for (int i = 0; i < 200 && before < 0; ++i) {
        const std::vector<test::Frame> frames = test::ReadVideoFrames(v, 1);
        ASSERT_EQ(frames.size(), 1u);
        if (frames[0].header.nChannel != 0) continue;
        keyed = keyed || frames[0].header.nFrameType == 0;
        if (!keyed) continue;
        const std::vector<std::uint8_t> picture = decoder.Decode(frames[0].payload);
        ASSERT_FALSE(picture.empty());
        before = decoder.CentreLuma(picture);
    }
    ASSERT_GE(before, 0) << "no picture of channel 1";

    // The right move (0x1100) runs in real time until x reaches 2.4, then 0xFFFF stops it. The x
    // read just after the stop must still hold at the end.
    SendPtz(v, {PtzPacket(kMove, 0, 0x1100)});
    ASSERT_TRUE(WaitFor([&] { return Camera(0).view.x >= 2.4; }));
    SendPtz(v, {PtzPacket(kMove, 0, 0xFFFF)});
    const double x = Camera(0).view.x;
    EXPECT_GE(x, 2.4);
    // Frames already on their way show the camera earlier on; the later ones show it where
    // the stop left it, 0.4 views or more to the right: some 20 luma levels brighter.
    double after = before;
    // Every channel-0 frame from the key frame on is decoded in order, so predicted frames keep
    // their reference. The loop ends at 15 levels brighter or after 300 frames.
    for (int i = 0; i < 300 && after < before + 15; ++i) {
        const std::vector<test::Frame> frames = test::ReadVideoFrames(v, 1);
        ASSERT_EQ(frames.size(), 1u);
        if (frames[0].header.nChannel != 0) continue;  // sent before the mask was read
        const std::vector<std::uint8_t> picture = decoder.Decode(frames[0].payload);
        ASSERT_FALSE(picture.empty()) << "frame " << i;
        after = decoder.CentreLuma(picture);
    }
    EXPECT_GE(after, before + 15);
    EXPECT_DOUBLE_EQ(Camera(0).view.x, x) << "stopped";
}

TEST_F(PtzSimTest, BadChannelsCodesAndValuesChangeNothingAndPaddingIsLoggedAndObeyed) {
    StartSim(Options());
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    PktHdr padded = PtzPacket(kLamp, 1, 0x0100);
    // Byte 40 lies in the padding, so this lamp-on packet for channel 1 is still applied but is
    // logged with padding=1.
    padded.bytes[40] = 0x5A;
    // The six packets are: channels 4 and 0xFFFF, unknown code 0x5004, lamp value 0x0002, move
    // value 0x0001, then the padded packet. Only the last one changes a camera.
    SendPtz(v, {PtzPacket(kLamp, 4, 0x0100), PtzPacket(kLamp, 0xFFFF, 0x0100),
                PtzPacket(0x5004, 0, 0x0100), PtzPacket(kLamp, 0, 0x0002),
                PtzPacket(kMove, 0, 0x0001), padded});
    for (int c = 0; c < 4; ++c) {
        const PtzState s = Camera(c);
        EXPECT_EQ(s.ir, c == 1) << c;
        EXPECT_DOUBLE_EQ(s.view.x, 2.0) << c;
        EXPECT_DOUBLE_EQ(s.view.y, 2.0) << c;
    }
    EXPECT_FALSE(sim_->PtzCameraState(4).has_value());

    const std::vector<LogLine> log = PtzLog();
    ASSERT_EQ(log.size(), 6u);
    const char* results[] = {"bad-channel", "bad-channel", "unknown-code",
                             "bad-value",   "bad-value",   "applied"};
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["result"], results[i]) << i;
        // From the third line on, the packets name channel 0 or 1, so their lines carry a state
        // even when refused; the bad-channel lines have none.
        EXPECT_EQ(log[i].Has("x"), i >= 2) << i << ": the state of channels that exist only";
        EXPECT_EQ(log[i]["padding"], i == 5 ? "1" : "0") << i;
    }
    EXPECT_EQ(log[1]["channel"], "65535");
    EXPECT_EQ(log[5]["ir"], "1");
    // The simulator's own log names the padding range and each refusal.
    EXPECT_TRUE(SimLogHas("bytes 16..75 are not all zero"));
    EXPECT_TRUE(SimLogHas("bad-channel"));
    EXPECT_TRUE(SimLogHas("unknown-code"));
    // The session goes on.
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr answer;
    ASSERT_TRUE(v.ReadCommand(&answer));
    EXPECT_EQ(answer.idxCmd(), quenmar::LIVE_ACK_LOGOUT_RES);
}

TEST_F(PtzSimTest, PacketsBeforeALoginAreLoggedAndIgnored) {
    StartSim(Options());
    SimViewer v(*sim_);
    // ConnectCommand opens the command connection without logging in. The packet is still counted
    // and logged as not-logged-in, with no state, and the lamp stays off.
    ASSERT_TRUE(v.ConnectCommand());
    SendPtz(v, {PtzPacket(kLamp, 0, 0x0100)});
    EXPECT_FALSE(Camera(0).ir);
    const std::vector<LogLine> log = PtzLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["result"], "not-logged-in");
    EXPECT_FALSE(log[0].Has("ir"));
}

TEST_F(PtzSimTest, EveryViewerDrivesTheSameCameras) {
    StartSim(Options());
    // Sessions number from 1 in login order. a's lamp and b's flip land on the same channel 3
    // camera, and b's log line shows a's lamp.
    SimViewer a(*sim_), b(*sim_);
    ASSERT_TRUE(a.LogIn());
    ASSERT_TRUE(b.LogIn());
    SendPtz(a, {PtzPacket(kLamp, 3, 0x0100)});
    SendPtz(b, {PtzPacket(kFlip, 3, 0x0100)});
    EXPECT_TRUE(Camera(3).ir);
    EXPECT_TRUE(Camera(3).flipped);
    const std::vector<LogLine> log = PtzLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["session"], "1");
    EXPECT_EQ(log[1]["session"], "2");
    EXPECT_EQ(log[1]["ir"], "1") << "the lamp a switched on";
}

TEST_F(PtzSimTest, TheDisconnectFaultClosesTheSessionAfterItsNthPacket) {
    SimOptions o = Options();
    // With this fault a session is closed once it has handled its second PTZ packet.
    o.faults.ptzDisconnectAfterPackets = 2;
    StartSim(o);
    SimViewer v(*sim_);
    ASSERT_TRUE(v.LogIn());
    ASSERT_TRUE(v.StartLive());
    SendPtz(v, {PtzPacket(kLamp, 0, 0x0100)});
    // A request answered after the first packet shows the command connection is still open.
    ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    PktHdr answer;
    ASSERT_TRUE(v.ReadCommand(&answer)) << "open after the first";
    SendPtz(v, {PtzPacket(kFlip, 0, 0x0100)});
    // After the second packet the command connection reads nothing, and the media connection ends
    // before 1000 frames.
    EXPECT_FALSE(v.ReadCommand(&answer)) << "closed after the second";
    EXPECT_LT(test::ReadVideoFrames(v, 1000).size(), 1000u) << "the media connection too";
    // No session stays logged in, and the flip was applied and logged before the close.
    ASSERT_TRUE(WaitFor([&] { return sim_->LoggedInSessions() == 0; }));
    EXPECT_TRUE(Camera(0).flipped) << "the last packet was obeyed first";
    EXPECT_EQ(PtzLog().size(), 2u);
    EXPECT_TRUE(SimLogHas("PTZ packet 2 handled; closing the session"));

    // Each session counts its own packets.
    SimViewer next(*sim_);
    // A fresh session sends one packet and stays open, so the closed session's count did not carry
    // over to it.
    ASSERT_TRUE(next.LogIn());
    SendPtz(next, {PtzPacket(kLamp, 0, 0)});
    ASSERT_TRUE(next.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    ASSERT_TRUE(next.ReadCommand(&answer));
    EXPECT_EQ(answer.idxCmd(), quenmar::LIVE_ACK_LOGOUT_RES);
}

}  // namespace
}  // namespace dvrsim
