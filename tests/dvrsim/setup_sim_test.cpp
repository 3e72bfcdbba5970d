// The simulator's remote setup side over the network: a viewer logged in on 127.0.0.1 reads
// the seven settings blocks and writes them back with the client's own codecs; the DVR checks
// each write, applies the bytes a viewer owns, keeps the ones it carries, refuses bad writes
// whole without losing its place in the stream, keeps its settings in --setup-dir, and bends
// its answers as the setup faults ask.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "net/packet.h"
#include "setup/byte_field_blocks.h"
#include "setup/camera_record.h"
#include "setup/network_block.h"
#include "setup/quick_info.h"
#include "setup/record_block.h"
#include "setup/setup_fields.h"
#include "setup_answers.h"
#include "sim_viewer.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace dvrsim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using quenmar::PktHdr;
using quenmar::test::WaitFor;
using test::SimViewer;
using Kind = SetupBlockKind;

// Runs a DvrSimulator with three channels and talks to it through SimViewer sessions over the
// command connection. Each test sends read or write packets, writes carry their block on the data
// channel, and the answers are read back as a packet plus the fixed-size block for that answer
// code. ChangedWrite builds valid writes with the client codecs, and the tests then break single
// bytes of them. The simulator's stored blocks, counters and log lines, collected through the
// logSink set in StartSim, are compared with what came over the wire. The fault options in
// SimOptions switch on silent, delayed, short, hostile or ignored answers, and the last tests
// cover option parsing and the kind tables.
constexpr std::uint32_t kChannels = 3;

// The kinds a viewer can write.
constexpr Kind kWritable[] = {Kind::kCamera, Kind::kDisplay, Kind::kRecord,
                              Kind::kEvent,  Kind::kNetwork, Kind::kQuickSetup};

// Only display, event and quick setup are plain byte-field blocks. Every other kind gets nullptr,
// so callers dereference the result only for those three.
const quenmar::ByteFieldLayout* LayoutOf(Kind kind) {
    switch (kind) {
        case Kind::kDisplay:
            return &quenmar::DisplayLayout();
        case Kind::kEvent:
            return &quenmar::EventLayout();
        case Kind::kQuickSetup:
            return &quenmar::QuickSetupLayout();
        default:
            return nullptr;
    }
}

// Searches b[at, at+size) for a zero byte, so at+size must not pass b.size().
bool HasNul(const Bytes& b, std::size_t at, std::size_t size) {
    return std::find(b.begin() + at, b.begin() + at + size, 0) != b.begin() + at + size;
}

// One answer as the viewer's receive thread reads it: the packet, then the block its code
// fixes.
struct Answer {
    // The packet's idxCmd.
    std::uint32_t code = 0;
    // Empty when FixedAnswerBlockSize gives 0 for the code, as for the keep-alive answer.
    Bytes block;
};

class SetupSimTest : public ::testing::Test {
  protected:
    static SimOptions Options() { return test::SmallSimOptions(kChannels); }

    // Each test starts the simulator at most once, apart from the restart tests, which stop the
    // old one before StartSim replaces sim_.
    void StartSim(SimOptions o) {
        // The sink holds its own shared_ptr to the Lines, so lines written from the simulator's
        // threads always land in a live object guarded by its mutex.
        o.logSink = [lines = lines_](const std::string& line) {
            std::lock_guard lock(lines->mutex);
            lines->text.push_back(line);
        };
        sim_ = std::make_unique<DvrSimulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }
    // A failed login is recorded as a test failure, but the viewer is still returned, so the test
    // can go on and fail where it checks.
    std::unique_ptr<SimViewer> LoggedInViewer() {
        auto v = std::make_unique<SimViewer>(*sim_);
        EXPECT_TRUE(v->LogIn());
        return v;
    }

    static bool SendRead(SimViewer& v, Kind kind) {
        return v.Send(quenmar::MakePacket(SetupReadCode(kind)));
    }
    // The packet is sent first and the block follows on the same slot. Because of the &&, the
    // block is not sent if the packet could not be.
    static bool SendWrite(SimViewer& v, Kind kind, const Bytes& block) {
        return v.Send(quenmar::MakePacket(*SetupWriteCode(kind))) &&
               quenmar::NetSendData_CMD(v.slot(), block.data(), block.size()) == 1;
    }
    // NetRecvData_CMD returns 1 only when the whole size arrived, and the buffer is resized
    // beforehand so it always holds exactly size bytes.
    static bool ReadRaw(SimViewer& v, Bytes* bytes, std::size_t size) {
        bytes->assign(size, 0);
        return quenmar::NetRecvData_CMD(v.slot(), bytes->data(), size) == 1;
    }
    // Reads one packet and, for a setup answer, its block.
    static std::optional<Answer> ReadAnswer(SimViewer& v) {
        // Returns nullopt if either the packet or its block cannot be read, which lets callers
        // tell a closed or silent session apart from a wrong code.
        PktHdr pkt;
        if (!v.ReadCommand(&pkt)) return std::nullopt;
        Answer a;
        a.code = pkt.idxCmd();
        // The answer code alone sets how many block bytes follow, so a block that arrives one byte
        // short shifts every later read; the short-block test relies on this.
        const std::size_t size = quenmar::FixedAnswerBlockSize(a.code);
        if (size > 0 && !ReadRaw(v, &a.block, size)) return std::nullopt;
        return a;
    }
    // Reads a kind and returns its block (the camera: every record, channel order).
    static Bytes Read(SimViewer& v, Kind kind, std::uint32_t channels = kChannels) {
        EXPECT_TRUE(SendRead(v, kind));
        Bytes all;
        // A camera read is answered with one record per channel, concatenated in arrival order.
        // Any other kind gets a single answer.
        const std::uint32_t answers = kind == Kind::kCamera ? channels : 1;
        for (std::uint32_t i = 0; i < answers; ++i) {
            const std::optional<Answer> a = ReadAnswer(v);
            if (!a) {
                ADD_FAILURE() << "no answer to the read of " << SetupKindName(kind);
                return {};
            }
            EXPECT_EQ(a->code, SetupAnswerCode(kind));
            all.insert(all.end(), a->block.begin(), a->block.end());
        }
        return all;
    }
    // A keep-alive and its answer: everything sent before it has been handled.
    static void RoundTrip(SimViewer& v) {
        // The session answers in order, apart from a delayed setup answer, so this answer arriving
        // means every earlier packet and block was handled.
        ASSERT_TRUE(v.Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
        const std::optional<Answer> a = ReadAnswer(v);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->code, quenmar::LIVE_ACK_LOGOUT_RES);
    }

    // Any line containing text as a substring counts, checked under the same mutex the sink takes.
    bool SimLogHas(const std::string& text) const {
        std::lock_guard lock(lines_->mutex);
        return std::any_of(lines_->text.begin(), lines_->text.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    struct Lines {
        std::mutex mutex;
        std::vector<std::string> text;
    };
    // Created before sim_, so the sink captured in StartSim can always share it.
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
    std::unique_ptr<DvrSimulator> sim_;
};

// --- writes as the client's pages build them ---

// A valid write of `kind` that changes every owned setting the page shows, made with the
// client's codecs from the block as read (`stored`; the camera: channel 1's record).
Bytes ChangedWrite(Kind kind, const Bytes& stored) {
    // stored must decode with the matching codec, because every branch dereferences the decoded
    // optional without checking it.
    switch (kind) {
        case Kind::kCamera: {
            // For the camera, stored is one 22-byte record, and the result is a whole write block
            // built from it.
            quenmar::CameraSettings s = *quenmar::DecodeCameraRecord(stored, kChannels);
            s.name = "Porch";
            s.contrast = 9;
            s.brightness = 0;
            s.hue = 9;
            s.saturation = 0;
            s.bw = 0;
            s.ptzProtocol = 3;
            s.ptzBaud = 4;
            s.ptzSpeed = 4;
            s.ptzId = 200;
            return quenmar::EncodeCameraSetBlock(s);
        }
        case Kind::kDisplay:
        case Kind::kEvent:
        case Kind::kQuickSetup: {
            const quenmar::ByteFieldLayout& layout = *LayoutOf(kind);
            // Holds one list index per field of the layout, in layout order.
            std::vector<int> indexes = *quenmar::DecodeByteFields(layout, stored);
            // Every field to the next item of its list.
            for (std::size_t i = 0; i < indexes.size(); ++i) {
                const int items = static_cast<int>(layout.fields[i].list->size());
                // Advances with wrap-around: in a three-item list index 2 becomes 0. Every field
                // therefore changes as long as its list has at least two items.
                indexes[i] = (indexes[i] + 1) % items;
            }
            // Unowned bytes are taken from stored, so only the field bytes differ.
            return quenmar::EncodeByteFieldBlock(layout, stored, indexes);
        }
        case Kind::kRecord: {
            quenmar::RecordSettings s = *quenmar::DecodeRecordBlock(stored);
            // All 16 channel entries are set, not just kChannels of them, since the record block
            // always holds 16.
            s.mode = static_cast<int>(quenmar::RecordMode::kUserSet);
            for (std::size_t c = 0; c < 16; ++c) {
                s.size[c] = 1;
                s.quality[c] = 2;
                s.rate[c] = 9;
            }
            // Takes the stored block so that bytes the codec does not own come back unchanged.
            return quenmar::EncodeRecordBlock(stored, s);
        }
        case Kind::kNetwork: {
            quenmar::NetworkSettings s = *quenmar::DecodeNetworkBlock(stored);
            s.type = 1;
            s.ip = {127, 0, 0, 2};
            s.gateway = {127, 0, 0, 254};
            s.videoPort = 50000;
            s.cmdPort = 1;
            s.webPort = 8080;
            s.mobilePort = 9400;
            s.mailTo = std::string(40, 'm');  // fills its field
            s.smtpServer = std::string(30, 's');
            s.smtpPort = 255;
            s.smtpId = "op";
            s.smtpPassword = "12345678";
            s.mailPeriod = 0;
            s.dvrName = "Shop";
            s.dvrLocation = "Backroom";
            return quenmar::EncodeNetworkSetBlock(stored, s);
        }
        // Quick info has no write code, so this kind yields an empty block.
        case Kind::kQuickInfo:
            break;
    }
    return {};
}

// Where a kind's bytes sit in its write block.
std::size_t BlockOffset(Kind kind) {
    // The network write block has 4 bytes in front of the stored bytes, so stored byte i is write
    // byte i+4. The case tables below use 4 + offset for this reason.
    return kind == Kind::kNetwork ? 4 : 0;
}

// --- reads ---

TEST_F(SetupSimTest, EveryReadIsAnsweredWithItsStoredBlockAndFactorySettingsThatPassTheChecks) {
    StartSim(Options());
    auto v = LoggedInViewer();
    for (const Kind kind : kAllSetupBlockKinds) {
        SCOPED_TRACE(std::string(SetupKindName(kind)));
        const Bytes block = Read(*v, kind);
        // The camera block is the three 22-byte records laid end to end.
        const std::size_t records = kind == Kind::kCamera ? kChannels : 1;
        ASSERT_EQ(block.size(), SetupBlockSize(kind) * records);
        EXPECT_EQ(block, sim_->SetupBlock(kind));
        // Every byte a viewer carries without owning it is visible.
        for (std::size_t r = 0; r < records; ++r) {
            // A zero here would be indistinguishable from a viewer that cleared the byte, so every
            // carried byte must be nonzero in the factory block.
            for (const std::size_t at : CarriedOffsets(kind))
                EXPECT_NE(block[r * SetupBlockSize(kind) + at], 0) << "carried byte " << at;
        }
        if (const quenmar::ByteFieldLayout* layout = LayoutOf(kind)) {
            // The factory byte-field indexes must all be items of their lists.
            EXPECT_EQ(quenmar::CheckByteFields(*layout, *quenmar::DecodeByteFields(*layout, block)),
                      std::nullopt);
        }
    }

    const auto record = quenmar::DecodeRecordBlock(sim_->SetupBlock(Kind::kRecord));
    ASSERT_TRUE(record);
    EXPECT_EQ(quenmar::CheckRecordSettings(*record), std::nullopt);
    EXPECT_EQ(quenmar::CheckRecordBudget(*record, false, false), std::nullopt);

    const auto network = quenmar::DecodeNetworkBlock(sim_->SetupBlock(Kind::kNetwork));
    ASSERT_TRUE(network);
    EXPECT_EQ(quenmar::CheckNetworkSettings(*network), std::nullopt);
    EXPECT_EQ(network->ip, (std::array<int, 4>{127, 0, 0, 1}));
    EXPECT_EQ(network->mask, (std::array<int, 4>{255, 0, 0, 0}));
    EXPECT_EQ(network->gateway, (std::array<int, 4>{127, 0, 0, 1}));
    for (const int port :
         {network->videoPort, network->cmdPort, network->webPort, network->mobilePort}) {
        EXPECT_GT(port, 0);
        EXPECT_LE(port, quenmar::kMaxNetworkPort);
    }
    EXPECT_LE(network->smtpPort, quenmar::kMaxSmtpPort);
    EXPECT_FALSE(network->dvrName.empty());
    EXPECT_FALSE(network->smtpServer.empty());

    const auto info = quenmar::DecodeQuickInfo(sim_->SetupBlock(Kind::kQuickInfo));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ip, "127.0.0.1");
    EXPECT_FALSE(info->version.empty());
    EXPECT_FALSE(info->mac.empty());
    EXPECT_EQ(info->disks.size(), 2u);
    EXPECT_EQ(info->usb.size(), 1u);

    for (int c = 0; c < static_cast<int>(kChannels); ++c) {
        const Bytes r = sim_->CameraRecordBytes(c);
        const auto camera = quenmar::DecodeCameraRecord(r, kChannels);
        ASSERT_TRUE(camera) << c;
        EXPECT_EQ(camera->channel, c);
        EXPECT_FALSE(camera->name.empty());
        EXPECT_EQ(quenmar::CheckCameraSettings(*camera), std::nullopt);
        // Bytes 10 and 13 of a record are the encoded contrast and saturation, so the stored byte
        // must equal PictureByte of the decoded step.
        EXPECT_EQ(r[10],
                  quenmar::PictureByte(quenmar::PictureSetting::kContrast, camera->contrast));
        EXPECT_EQ(r[13],
                  quenmar::PictureByte(quenmar::PictureSetting::kSaturation, camera->saturation));
    }
    // Asking for a channel at or past the channel count gives no bytes.
    EXPECT_TRUE(sim_->CameraRecordBytes(static_cast<int>(kChannels)).empty());
    // The loop above sent one read per kind, and a camera read counts once even though it is
    // answered three times.
    EXPECT_EQ(sim_->SetupCounters().reads, static_cast<std::uint64_t>(kSetupBlockKinds));
}

TEST_F(SetupSimTest, TheCameraReadGetsOneRecordPerChannelChannelZeroFirstAndNothingMore) {
    StartSim(Options());
    auto v = LoggedInViewer();
    // The read and the keep-alive go out back to back with nothing read in between. Only the
    // keep-alive's answer, arriving right after the three records, shows that no extra record was
    // sent.
    ASSERT_TRUE(SendRead(*v, Kind::kCamera));
    ASSERT_TRUE(v->Send(quenmar::MakeRepeatPacket(quenmar::LIVE_ACK_LOGOUT)));
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        const std::optional<Answer> a = ReadAnswer(*v);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->code, quenmar::CMD_CAMERA_INFO_GET_RES);
        ASSERT_EQ(a->block.size(), quenmar::kCameraRecordSize);
        // Byte 0 of each record is its channel, so records arrive in order 0, 1, 2.
        EXPECT_EQ(a->block[0], c);
    }
    const std::optional<Answer> next = ReadAnswer(*v);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->code, quenmar::LIVE_ACK_LOGOUT_RES);
}

TEST_F(SetupSimTest, ReadsAndWritesBeforeALoginChangeNothingAndKeepTheStreamInStep) {
    StartSim(Options());
    // Connected but not logged in: the DVR must still take the write's block off the stream
    // without acting on it.
    SimViewer v(*sim_);
    ASSERT_TRUE(v.ConnectCommand());
    const Bytes before = sim_->SetupBlock(Kind::kQuickSetup);
    ASSERT_TRUE(SendRead(v, Kind::kDisplay));
    // If the block after the write packet were parsed as packets, the RoundTrip below would read
    // garbage instead of the keep-alive answer.
    ASSERT_TRUE(SendWrite(v, Kind::kQuickSetup, ChangedWrite(Kind::kQuickSetup, before)));
    RoundTrip(v);  // no display answer came first, and the block was not read as packets
    EXPECT_EQ(sim_->SetupBlock(Kind::kQuickSetup), before);
    // Only the write is counted as rejected; the read before the login is simply not answered.
    EXPECT_EQ(sim_->SetupCounters().rejected, 1u);
    EXPECT_EQ(sim_->SetupCounters().lastRejection, "qsetup: before a login");
}

TEST_F(SetupSimTest, ATestCanPutSettingsOfItsChoiceInPlace) {
    StartSim(Options());
    auto v = LoggedInViewer();
    Bytes display = sim_->SetupBlock(Kind::kDisplay);
    display[58] = 1;  // PAL
    ASSERT_TRUE(sim_->SetSetupBlock(Kind::kDisplay, display));
    EXPECT_EQ(Read(*v, Kind::kDisplay), display);
    Bytes cameras = sim_->SetupBlock(Kind::kCamera);
    cameras[22 + 17] = 4;  // channel 1's PTZ speed
    ASSERT_TRUE(sim_->SetSetupBlock(Kind::kCamera, cameras));
    EXPECT_EQ(Read(*v, Kind::kCamera), cameras);

    // 330 bytes is one byte short of a display block, so it is refused; the log test below names
    // 331 as the right size.
    EXPECT_FALSE(sim_->SetSetupBlock(Kind::kDisplay, Bytes(330)));
    // One record (22 bytes) short of the channel count, so it is refused.
    EXPECT_FALSE(sim_->SetSetupBlock(Kind::kCamera, Bytes(cameras.begin(), cameras.end() - 22)));
    cameras[44] = 0;  // channel 2's record naming channel 0
    // Byte 44 is channel 2's first record byte; a record must name its own channel, otherwise the
    // whole block is refused.
    EXPECT_FALSE(sim_->SetSetupBlock(Kind::kCamera, cameras));
    // None of the refused calls touched the display block set above.
    EXPECT_EQ(sim_->SetupBlock(Kind::kDisplay), display);
}

// --- writes ---

TEST_F(SetupSimTest, AValidWriteOfEachKindIsAppliedAndTheCarriedBytesStay) {
    StartSim(Options());
    auto v = LoggedInViewer();
    std::uint64_t accepted = 0;
    for (const Kind kind : kWritable) {
        SCOPED_TRACE(std::string(SetupKindName(kind)));
        const Bytes before = Read(*v, kind);
        // The camera write changes only channel 1, so its record at bytes 22 to 43 is what
        // ChangedWrite starts from.
        const Bytes stored = kind == Kind::kCamera
                                 ? Bytes(before.begin() + 22, before.begin() + 44)  // channel 1
                                 : before;
        const Bytes write = ChangedWrite(kind, stored);
        // Every kind's write block has the same fixed size, including the camera's, which carries
        // a single record.
        ASSERT_EQ(write.size(), quenmar::kSetupBlockSize);
        ASSERT_TRUE(SendWrite(*v, kind, write));
        // The read is answered only after the write before it, so the block returned is the
        // applied one.
        const Bytes after = Read(*v, kind);  // answered after the write was applied
        EXPECT_EQ(sim_->SetupCounters().accepted, ++accepted);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NE(after, before);
        if (kind == Kind::kCamera) {
            // Channel 1's record bytes 1..18 are the block's 5..22; 0 and 19..21 stay; the
            // other channels are untouched.
            const Bytes expected = [&] {
                Bytes e = before;
                // Write bytes 5 to 22 map to record bytes 1 to 18, which sit at block bytes 23 to
                // 40. Record byte 0, the channel, and bytes 19 to 21 stay as read.
                std::copy(write.begin() + 5, write.begin() + 23, e.begin() + 22 + 1);
                return e;
            }();
            EXPECT_EQ(after, expected);
            continue;
        }
        // For the network, stored byte i comes from write byte i+4; for the other kinds the offset
        // is 0.
        const std::size_t at = BlockOffset(kind);
        for (std::size_t i = 0; i < after.size(); ++i) {
            const auto& carried = CarriedOffsets(kind);
            const bool isCarried = std::find(carried.begin(), carried.end(), i) != carried.end();
            // Each stored byte is either a carried byte, kept from before, or the byte the viewer
            // sent.
            EXPECT_EQ(after[i], isCarried ? before[i] : write[at + i]) << "byte " << i;
        }
    }
    // ChangedWrite copies carried bytes from the block as read, so a valid client write never
    // trips the carried-bytes counter.
    EXPECT_EQ(sim_->SetupCounters().carriedDiffer, 0u);
    EXPECT_EQ(sim_->SetupCounters().rejected, 0u);
    // The settings as the pages show them.
    const auto camera = quenmar::DecodeCameraRecord(sim_->CameraRecordBytes(1), kChannels);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->name, "Porch");
    EXPECT_EQ(camera->contrast, 9);
    EXPECT_EQ(camera->ptzId, 200);
    const auto network = quenmar::DecodeNetworkBlock(sim_->SetupBlock(Kind::kNetwork));
    ASSERT_TRUE(network);
    EXPECT_EQ(network->videoPort, 50000);
    EXPECT_EQ(network->dvrLocation, "Backroom");
    EXPECT_EQ(network->mailTo, std::string(40, 'm'));
}

TEST_F(SetupSimTest, CarriedBytesThatComeBackChangedAreKeptAndCounted) {
    struct Case {
        Kind kind;
        std::size_t offset;  // in the stored block
    };
    // Offsets are in stored-block terms; for the network the write flips byte 4 + 61.
    const Case cases[] = {{Kind::kDisplay, 6}, {Kind::kDisplay, 330}, {Kind::kRecord, 0},
                          {Kind::kRecord, 50}, {Kind::kEvent, 18},    {Kind::kNetwork, 61}};
    StartSim(Options());
    auto v = LoggedInViewer();
    std::uint64_t differ = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SetupKindName(c.kind)) + " byte " + std::to_string(c.offset));
        const Bytes before = sim_->SetupBlock(c.kind);
        Bytes write = ChangedWrite(c.kind, before);
        // XOR with 0xFF flips every bit, so the carried byte surely differs from the stored one.
        write[BlockOffset(c.kind) + c.offset] ^= 0xFF;
        ASSERT_TRUE(SendWrite(*v, c.kind, write));
        const Bytes after = Read(*v, c.kind);
        ASSERT_EQ(after.size(), before.size());
        // The changed carried byte is dropped, while the rest of the write is applied.
        EXPECT_EQ(after[c.offset], before[c.offset]);
        EXPECT_EQ(sim_->SetupCounters().carriedDiffer, ++differ);
    }
    EXPECT_EQ(sim_->SetupCounters().accepted, std::size(cases));
    // The log gives the offset in the stored block, not in the write block: 61 for the network,
    // not 65.
    EXPECT_TRUE(SimLogHas("setup write: display: carried bytes differ at 6"));
    EXPECT_TRUE(SimLogHas("setup write: network: carried bytes differ at 61"));
}

TEST_F(SetupSimTest, AnInvalidWriteIsRefusedWholeAndTheNextReadIsAnsweredInStep) {
    struct Case {
        Kind kind;
        std::size_t at;  // write block offset
        std::uint8_t value;
        const char* why;  // part of the rejection
    };
    // Each case starts from a valid write built by ChangedWrite and breaks a single byte, so the
    // listed reason is the only thing wrong with it. Offsets are in write-block terms: camera byte
    // 4 is the record's channel and bytes 5 to 13 its name.
    const Case cases[] = {
        {Kind::kCamera, 4, kChannels, "channel 3 is not below the channel count 3"},
        {Kind::kCamera, 4, 255, "channel 255"},
        {Kind::kCamera, 13, 'X', "the name has no NUL"},  // 9 characters, no NUL
        {Kind::kCamera, 14, 31, "contrast: byte 14 is 31"},
        {Kind::kCamera, 15, 58, "brightness"},
        {Kind::kCamera, 16, 34, "hue"},
        {Kind::kCamera, 17, 73, "saturation"},
        {Kind::kCamera, 18, 2, "black and white"},
        {Kind::kCamera, 19, 7, "PTZ protocol"},
        {Kind::kCamera, 20, 5, "PTZ baud rate"},
        {Kind::kCamera, 21, 5, "PTZ speed"},
        {Kind::kDisplay, 1, 0, "\"1.2 Interval\": byte 1 is 0"},
        {Kind::kDisplay, 1, 31, "1.2 Interval"},
        {Kind::kDisplay, 2, 3, "2.1 Icon"},
        {Kind::kDisplay, 58, 2, "5. VIDEO FORMAT"},
        {Kind::kRecord, 1, 3, "mode"},
        {Kind::kRecord, 2, 2, "User Set"},
        {Kind::kRecord, 51, 3, "CH01 size"},
        {Kind::kRecord, 82, 3, "CH16 quality"},
        {Kind::kRecord, 90, 10, "CH08 frame rate"},
        {Kind::kEvent, 0, 4, "1.Sensor"},
        {Kind::kEvent, 16, 3, "2.Sensor In 16"},
        {Kind::kEvent, 24, 9, "6.Record Time"},
        {Kind::kNetwork, 4 + 0, 3, "Network Type"},
        {Kind::kNetwork, 4 + 13, 0xC4, "VideoPort"},  // 0xC4xx > 50000
        {Kind::kNetwork, 4 + 92, 1, "SendmailPort"},  // 256 + the low byte
        {Kind::kNetwork, 4 + 102, 'X', "SendmailServerID over 8"},
        {Kind::kNetwork, 4 + 130, 'X', "Dvrname_Location over 8"},
        {Kind::kNetwork, 4 + 112, 3, "Period"},
        {Kind::kQuickSetup, 0, 15, "1. Language"},
        {Kind::kQuickSetup, 5, 5, "6. Remote-ID"},
    };
    StartSim(Options());
    auto v = LoggedInViewer();
    std::uint64_t rejected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(SetupKindName(c.kind)) + " byte " + std::to_string(c.at));
        const Bytes before = sim_->SetupBlock(c.kind);
        // A camera write needs one stored record; channel 1's is used, as in ChangedWrite's
        // comment.
        const Bytes stored = c.kind == Kind::kCamera ? sim_->CameraRecordBytes(1) : before;
        Bytes write = ChangedWrite(c.kind, stored);
        // The name's 9 bytes all written: no NUL left.
        if (c.kind == Kind::kCamera && c.at == 13) std::fill_n(write.begin() + 5, 9, 'N');
        // A 9-byte network text without its NUL.
        if (c.kind == Kind::kNetwork && (c.at == 4 + 102 || c.at == 4 + 130)) {
            // The two network texts take 9 bytes from 4 + 94 and from 4 + 122, so 4 + 102 and 4 +
            // 130 are their last bytes. Filling all nine with 'X' leaves no NUL.
            const std::size_t field = c.at == 4 + 102 ? 4 + 94 : 4 + 122;
            std::fill_n(write.begin() + static_cast<std::ptrdiff_t>(field), 9, 'X');
        }
        // Applied after the fills, so the byte under test ends with the case's value.
        write[c.at] = c.value;
        ASSERT_TRUE(SendWrite(*v, c.kind, write));
        // The read right after it is answered, with nothing changed.
        EXPECT_EQ(Read(*v, c.kind), before);
        const SetupCounts counts = sim_->SetupCounters();
        EXPECT_EQ(counts.rejected, ++rejected);
        // The rejection text must contain the case's reason.
        EXPECT_NE(counts.lastRejection.find(c.why), std::string::npos) << counts.lastRejection;
        // The rejection must also begin with the kind's name and ": ", because rfind at position 0
        // matches only a prefix.
        EXPECT_EQ(counts.lastRejection.rfind(std::string(SetupKindName(c.kind)) + ": ", 0), 0u);
    }
    // Every case was refused, so no write in the list was applied.
    EXPECT_EQ(sim_->SetupCounters().accepted, 0u);
    EXPECT_TRUE(SimLogHas("setup write rejected: camera: channel 3 is not below"));
}

TEST_F(SetupSimTest, AWriteWhoseBlockNeverComesWholeEndsOnlyThatSession) {
    StartSim(Options());
    auto v = LoggedInViewer();
    auto other = LoggedInViewer();
    // A write packet for the event block, followed by only 100 bytes of its block.
    ASSERT_TRUE(v->Send(quenmar::MakePacket(quenmar::CMD_EVENT_INFO_SET_REQ)));
    const Bytes half(100, 0);
    ASSERT_EQ(quenmar::NetSendData_CMD(v->slot(), half.data(), half.size()), 1);
    // Closing the sockets leaves the block incomplete for good, so the DVR must drop this session
    // while still waiting for the rest.
    quenmar::CloseSlotSockets(v->slot());
    ASSERT_TRUE(WaitFor([&] { return sim_->LoggedInSessions() == 1; }));
    // The other session still reads the unchanged event block.
    EXPECT_EQ(Read(*other, Kind::kEvent), sim_->SetupBlock(Kind::kEvent));
    // An incomplete write is neither accepted nor rejected.
    EXPECT_EQ(sim_->SetupCounters().accepted + sim_->SetupCounters().rejected, 0u);
}

// --- the settings directory ---

TEST_F(SetupSimTest, TheSettingsDirectoryIsWrittenAfterEachAcceptedWriteAndReadAtTheNextStart) {
    // The directory is removed with dir at the end of the test.
    quenmar::test::TempDir dir;
    SimOptions o = Options();
    o.setupDir = (dir / "settings").string();  // made at start
    Bytes written;
    {
        StartSim(o);
        auto v = LoggedInViewer();
        // With no file present, each kind starts from factory settings and the log says so.
        EXPECT_TRUE(SimLogHas("display.bin: not there; factory settings"));
        for (const Kind kind : kWritable) {
            const Bytes stored =
                kind == Kind::kCamera ? sim_->CameraRecordBytes(1) : sim_->SetupBlock(kind);
            ASSERT_TRUE(SendWrite(*v, kind, ChangedWrite(kind, stored)));
        }
        // Makes sure all six writes were handled before their files are checked.
        RoundTrip(*v);
        ASSERT_EQ(sim_->SetupCounters().accepted, std::size(kWritable));
        for (const Kind kind : kWritable) {
            // Each file holds exactly the stored block of its kind.
            const auto file = dir / ("settings/" + SetupFileName(kind));
            const Bytes block = sim_->SetupBlock(kind);
            EXPECT_EQ(quenmar::test::ReadFileBytes(file), std::string(block.begin(), block.end()))
                << file;
        }
        // Never written: the DVR's information is read only.
        EXPECT_FALSE(std::filesystem::exists(dir / "settings/quickinfo.bin"));
        // No file with a .tmp extension is left in the directory.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "settings"))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        // Kept so the network block can be compared after the restart.
        written = sim_->SetupBlock(Kind::kNetwork);
        sim_->Stop();
    }
    // A new simulator on the same directory loads the blocks written above instead of the factory
    // ones.
    StartSim(o);
    EXPECT_TRUE(SimLogHas("network.bin read"));
    EXPECT_EQ(sim_->SetupBlock(Kind::kNetwork), written);
    auto v = LoggedInViewer();
    EXPECT_EQ(Read(*v, Kind::kNetwork), written);
    // Channel 1's name set by the camera write also survives the restart.
    EXPECT_EQ(quenmar::DecodeCameraRecord(sim_->CameraRecordBytes(1), kChannels)->name, "Porch");
}

TEST_F(SetupSimTest, SettingsFilesOfTheWrongSizeOrChannelsAreLeftForTheFactorySettings) {
    quenmar::test::TempDir dir;
    const SetupBlocks factory = DefaultSetupBlocks(static_cast<int>(kChannels));
    Bytes event = factory.event;
    // The file has the right size but a changed byte 0, and it is loaded as is.
    event[0] = 3;
    quenmar::test::WriteFileBytes(dir / "event.bin", std::string(event.begin(), event.end()));
    // One byte short of a display block.
    quenmar::test::WriteFileBytes(dir / "display.bin", std::string(330, '\0'));
    // More bytes than a record block holds; the log line below names 99 as the size.
    quenmar::test::WriteFileBytes(dir / "record.bin", std::string(100, '\0'));
    Bytes cameras = factory.Bytes(Kind::kCamera);
    cameras[22] = 2;  // the second record names channel 2
    quenmar::test::WriteFileBytes(dir / "camera.bin", std::string(cameras.begin(), cameras.end()));
    // A directory where a file is expected.
    std::filesystem::create_directory(dir / "network.bin");
    SimOptions o = Options();
    o.setupDir = dir.path().string();
    // Each file that fails is replaced by factory settings for its kind alone, and the other files
    // still load.
    StartSim(o);
    EXPECT_EQ(sim_->SetupBlock(Kind::kEvent), event);
    EXPECT_EQ(sim_->SetupBlock(Kind::kDisplay), factory.display);
    EXPECT_EQ(sim_->SetupBlock(Kind::kRecord), factory.record);
    EXPECT_EQ(sim_->SetupBlock(Kind::kCamera), factory.Bytes(Kind::kCamera));
    EXPECT_EQ(sim_->SetupBlock(Kind::kNetwork), factory.network);
    EXPECT_TRUE(SimLogHas("display.bin: 330 bytes, not 331; factory settings"));
    EXPECT_TRUE(SimLogHas("record.bin: more bytes, not 99; factory settings"));
    EXPECT_TRUE(SimLogHas("camera.bin: a record does not name its own channel"));
    EXPECT_TRUE(SimLogHas("network.bin: not a regular file"));
}

// --- reboot ---

TEST_F(SetupSimTest, AnAcceptedNetworkWriteRebootsTheDvrWhenAsked) {
    SimOptions o = Options();
    // Only an accepted network write reboots.
    o.rebootOnNetworkSet = true;
    StartSim(o);
    auto writer = LoggedInViewer();
    auto other = LoggedInViewer();
    ASSERT_TRUE(other->StartLive());
    // A refused network write and other writes reboot nothing.
    Bytes bad = ChangedWrite(Kind::kNetwork, sim_->SetupBlock(Kind::kNetwork));
    // Byte 4 is the network type, and 3 is refused, as in the rejection table above.
    bad[4] = 3;
    ASSERT_TRUE(SendWrite(*writer, Kind::kNetwork, bad));
    ASSERT_TRUE(SendWrite(*writer, Kind::kEvent,
                          ChangedWrite(Kind::kEvent, sim_->SetupBlock(Kind::kEvent))));
    RoundTrip(*writer);
    // Neither the refused network write nor the event write dropped the two sessions.
    EXPECT_EQ(sim_->LoggedInSessions(), 2);

    ASSERT_TRUE(SendWrite(*writer, Kind::kNetwork,
                          ChangedWrite(Kind::kNetwork, sim_->SetupBlock(Kind::kNetwork))));
    // A reboot ends every session, including the one that sent the write.
    ASSERT_TRUE(WaitFor([&] { return sim_->LoggedInSessions() == 0; }));
    EXPECT_EQ(sim_->SetupCounters().reboots, 1u);
    EXPECT_EQ(quenmar::DecodeNetworkBlock(sim_->SetupBlock(Kind::kNetwork))->dvrName, "Shop");
    PktHdr pkt;
    // The live viewer's command connection is closed.
    EXPECT_FALSE(other->ReadCommand(&pkt));
    ReadVideoFrames(*other, 1000000);  // up to the end of the media connection
    // Reads until the media connection ends, after which the slot must show the peer closed it.
    EXPECT_EQ(other->slot().m_mediaPeerClosed.load(), 1);
    // The DVR is back for the next viewer, with the new settings.
    auto next = LoggedInViewer();
    EXPECT_EQ(Read(*next, Kind::kNetwork), sim_->SetupBlock(Kind::kNetwork));
}

// --- faults ---

TEST_F(SetupSimTest, SilentKindsGetNoAnswerWhileTheOthersAreAnswered) {
    SimOptions o = Options();
    // Kinds are bits, so several can be silenced at once.
    o.faults.setup.silentKinds = SetupKindBit(Kind::kDisplay) | SetupKindBit(Kind::kCamera);
    StartSim(o);
    auto v = LoggedInViewer();
    ASSERT_TRUE(SendRead(*v, Kind::kDisplay));
    ASSERT_TRUE(SendRead(*v, Kind::kCamera));
    // The event answer is the first to arrive, which proves the display and camera reads got none.
    EXPECT_EQ(Read(*v, Kind::kEvent), sim_->SetupBlock(Kind::kEvent));  // the first answer
    RoundTrip(*v);
    // The silenced reads are still counted, along with the event read.
    EXPECT_EQ(sim_->SetupCounters().reads, 3u);
}

TEST_F(SetupSimTest, ADelayedAnswerComesLateWithoutHoldingUpTheSessionsOtherAnswers) {
    constexpr int kDelayMs = 600;
    SimOptions o = Options();
    // Only setup answers are delayed; the keep-alive is not.
    o.faults.setup.delayMs = kDelayMs;
    StartSim(o);
    auto v = LoggedInViewer();
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendRead(*v, Kind::kQuickSetup));
    RoundTrip(*v);  // the keep-alive's answer overtakes the setup answer
    const std::optional<Answer> a = ReadAnswer(*v);
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(a);
    // The quick setup read is answered with the QONE_INFO_RES code.
    EXPECT_EQ(a->code, quenmar::QONE_INFO_RES);
    EXPECT_EQ(a->block, sim_->SetupBlock(Kind::kQuickSetup));
    // Measured from before the send, so the wait covers the whole delay.
    EXPECT_GE(answered - asked, std::chrono::milliseconds(kDelayMs));
}

TEST_F(SetupSimTest, AShortBlockLeavesTheNextAnswerOneByteEarly) {
    for (const Kind kind : {Kind::kNetwork, Kind::kCamera}) {
        SCOPED_TRACE(std::string(SetupKindName(kind)));
        SimOptions o = Options();
        // Only the block of this one kind is sent short.
        o.faults.setup.shortKind = kind;
        StartSim(o);
        auto v = LoggedInViewer();
        const std::size_t answers = kind == Kind::kCamera ? kChannels : 1;
        // Each short answer's block has one byte less than SetupBlockSize.
        const std::size_t shortSize = SetupBlockSize(kind) - 1;
        ASSERT_TRUE(SendRead(*v, kind));
        ASSERT_TRUE(SendRead(*v, Kind::kQuickSetup));  // answered whole
        Bytes bytes;
        // For the camera: 3 × (header + 21) + header + the quick setup block. For the network:
        // (header + its size - 1) + header + the quick setup block.
        const std::size_t total = answers * (quenmar::kPktHdrSize + shortSize) +
                                  quenmar::kPktHdrSize + SetupBlockSize(Kind::kQuickSetup);
        // Read raw, because ReadAnswer would take the full block size and run into the next
        // packet.
        ASSERT_TRUE(ReadRaw(*v, &bytes, total));
        const Bytes stored = sim_->SetupBlock(kind);
        // Each short block is the first bytes of the stored one, and the next packet header
        // follows right after it.
        for (std::size_t i = 0; i < answers; ++i) {
            const std::size_t at = i * (quenmar::kPktHdrSize + shortSize);
            const PktHdr pkt = quenmar::PacketFromBytes(bytes.data() + at);
            EXPECT_EQ(pkt.idxCmd(), SetupAnswerCode(kind));
            EXPECT_TRUE(std::equal(bytes.begin() + at + quenmar::kPktHdrSize,
                                   bytes.begin() + at + quenmar::kPktHdrSize + shortSize,
                                   stored.begin() + i * SetupBlockSize(kind)));
        }
        // The quick setup answer starts right after the last short block, one byte earlier than a
        // viewer reading full blocks expects.
        const PktHdr last =
            quenmar::PacketFromBytes(bytes.data() + answers * (quenmar::kPktHdrSize + shortSize));
        EXPECT_EQ(last.idxCmd(), quenmar::QONE_INFO_RES);
        RoundTrip(*v);  // nothing else came
        // Stopped before the next kind's StartSim replaces sim_.
        sim_->Stop();
    }
}

TEST_F(SetupSimTest, HostileAnswersBreakEveryRuleAViewerMustCheckAndLeaveTheSettingsAlone) {
    SimOptions o = Options();
    o.faults.setup.hostile = true;
    StartSim(o);
    auto v = LoggedInViewer();
    const SetupBlocks stored = DefaultSetupBlocks(static_cast<int>(kChannels));

    // Camera: every record off its steps, lists and NULs; then channels 3 and 255.
    ASSERT_TRUE(SendRead(*v, Kind::kCamera));
    std::vector<Bytes> records;
    // Hostile camera answers come as kChannels + 2 records: one per channel, then records naming
    // channels 3 and 255.
    for (std::uint32_t i = 0; i < kChannels + 2; ++i) {
        const std::optional<Answer> a = ReadAnswer(*v);
        ASSERT_TRUE(a);
        ASSERT_EQ(a->code, quenmar::CMD_CAMERA_INFO_GET_RES);
        records.push_back(a->block);
    }
    RoundTrip(*v);
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        const Bytes& r = records[c];
        // The channel byte stays right, while the rest of each record is broken.
        EXPECT_EQ(r[0], c);
        EXPECT_FALSE(HasNul(r, 1, 9));
        // The contrast byte is not a byte any step encodes to, so it changes when taken back
        // through its step.
        EXPECT_NE(r[10], quenmar::PictureByte(
                             quenmar::PictureSetting::kContrast,
                             quenmar::PictureStep(quenmar::PictureSetting::kContrast, r[10])));
        EXPECT_FALSE(quenmar::ListItem(quenmar::PtzProtocolList(), r[15]));
        EXPECT_GT(r[17], quenmar::kMaxPtzSpeed);
    }
    // Channel 3 is not below the channel count.
    EXPECT_EQ(records[kChannels][0], kChannels);
    EXPECT_EQ(records[kChannels + 1][0], 255);
    // The client codec refuses a record naming channel 255.
    EXPECT_FALSE(quenmar::DecodeCameraRecord(records[kChannels + 1], kChannels));

    for (const Kind kind : {Kind::kDisplay, Kind::kEvent, Kind::kQuickSetup}) {
        const quenmar::ByteFieldLayout& layout = *LayoutOf(kind);
        // Each hostile byte-field block still decodes, but every index falls outside its list.
        const std::vector<int> indexes = *quenmar::DecodeByteFields(layout, Read(*v, kind));
        for (std::size_t i = 0; i < indexes.size(); ++i)
            EXPECT_FALSE(quenmar::ListItem(*layout.fields[i].list, indexes[i]))
                << SetupKindName(kind) << " " << layout.fields[i].key;
    }
    const auto record = quenmar::DecodeRecordBlock(Read(*v, Kind::kRecord));
    ASSERT_TRUE(record);
    // The record block decodes but does not pass CheckRecordSettings.
    EXPECT_NE(quenmar::CheckRecordSettings(*record), std::nullopt);

    const Bytes network = Read(*v, Kind::kNetwork);
    ASSERT_EQ(network.size(), quenmar::kNetworkBlockSize);
    // The 9-byte texts at these stored offsets, and the 40- and 30-byte fields below, are filled
    // without a NUL.
    for (const std::size_t text : {94, 103, 113, 122})
        EXPECT_FALSE(HasNul(network, text, 9)) << text;
    EXPECT_FALSE(HasNul(network, 21, 40));
    EXPECT_FALSE(HasNul(network, 62, 30));
    const auto settings = quenmar::DecodeNetworkBlock(network);
    EXPECT_GT(settings->videoPort, quenmar::kMaxNetworkPort);
    EXPECT_GT(settings->smtpPort, quenmar::kMaxSmtpPort);
    EXPECT_EQ(settings->ip, (std::array<int, 4>{127, 0, 0, 1}));  // addresses stay loopback

    const Bytes info = Read(*v, Kind::kQuickInfo);
    ASSERT_EQ(info.size(), quenmar::kQuickInfoSize);
    // The address text is followed by a 0x01 byte where a NUL would end it.
    EXPECT_EQ(std::string(info.begin(), info.begin() + 10), std::string("127.0.0.1\x01", 10));
    EXPECT_FALSE(HasNul(info, 0, 32));
    EXPECT_FALSE(HasNul(info, 32, 32));
    EXPECT_FALSE(HasNul(info, 64, 40));
    // Some control byte appears in the first 104 bytes.
    EXPECT_TRUE(
        std::any_of(info.begin(), info.begin() + 104, [](std::uint8_t b) { return b < 0x20; }));
    const auto decoded = quenmar::DecodeQuickInfo(info);
    ASSERT_TRUE(decoded);
    // The decoder keeps only as many disks and USB devices as it shows.
    EXPECT_EQ(decoded->disks.size(), static_cast<std::size_t>(quenmar::kShownDisks));
    EXPECT_EQ(decoded->usb.size(), static_cast<std::size_t>(quenmar::kShownUsbDevices));

    // Only the answers are hostile.
    for (const Kind kind : kAllSetupBlockKinds)
        EXPECT_EQ(sim_->SetupBlock(kind), stored.Bytes(kind)) << SetupKindName(kind);
}

TEST_F(SetupSimTest, IgnoredWritesAreReadAndDroppedAndTheStreamStaysInStep) {
    SimOptions o = Options();
    // Ignoring also covers the network write that would otherwise reboot.
    o.faults.setup.ignoreWrites = true;
    o.rebootOnNetworkSet = true;  // an ignored write reboots nothing either
    StartSim(o);
    auto v = LoggedInViewer();
    for (const Kind kind : kWritable) {
        SCOPED_TRACE(std::string(SetupKindName(kind)));
        const Bytes before = sim_->SetupBlock(kind);
        const Bytes stored = kind == Kind::kCamera ? sim_->CameraRecordBytes(1) : before;
        ASSERT_TRUE(SendWrite(*v, kind, ChangedWrite(kind, stored)));
        // The write's block is taken off the stream, so the read that follows is answered in step
        // and with nothing changed.
        EXPECT_EQ(Read(*v, kind), before);
    }
    const SetupCounts counts = sim_->SetupCounters();
    // Each write counts as ignored, and none as accepted, rejected or rebooted.
    EXPECT_EQ(counts.ignored, std::size(kWritable));
    EXPECT_EQ(counts.accepted + counts.rejected + counts.reboots, 0u);
}

// --- the options ---

std::optional<SimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    bool help = false;
    std::string e;
    // help is needed by the call but not looked at; error is copied out whether or not parsing
    // succeeded.
    auto o = ParseSimArguments(args, &help, &e);
    if (error) *error = e;
    return o;
}

TEST(SetupOptionsTest, TheSetupOptionsAreReadAndChecked) {
    const auto o = Parse({"--setup-dir", "/tmp/x", "--reboot-on-network-set",
                          "--fault-setup-silent", "camera,qsetup", "--fault-setup-silent",
                          "quickinfo", "--fault-setup-delay", "250", "--fault-setup-short",
                          "network", "--fault-setup-hostile", "--fault-setup-ignore-writes"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->setupDir, "/tmp/x");
    EXPECT_TRUE(o->rebootOnNetworkSet);
    // Repeated --fault-setup-silent flags add their kinds together instead of replacing them.
    EXPECT_EQ(o->faults.setup.silentKinds, SetupKindBit(Kind::kCamera) |
                                               SetupKindBit(Kind::kQuickSetup) |
                                               SetupKindBit(Kind::kQuickInfo));
    EXPECT_EQ(o->faults.setup.delayMs, 250);
    EXPECT_EQ(o->faults.setup.shortKind, Kind::kNetwork);
    EXPECT_TRUE(o->faults.setup.hostile);
    EXPECT_TRUE(o->faults.setup.ignoreWrites);

    const auto plain = Parse({});
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->setupDir.empty());
    EXPECT_FALSE(plain->rebootOnNetworkSet);
    EXPECT_EQ(plain->faults.setup.silentKinds, 0u);
    // shortKind is an optional that stays empty when no flag is given.
    EXPECT_FALSE(plain->faults.setup.shortKind);

    // Each input is missing a value, has an empty or bad value, or names more than one kind where
    // only one is allowed.
    const std::vector<std::vector<std::string>> bad = {{"--setup-dir"},
                                                       {"--setup-dir", ""},
                                                       {"--fault-setup-silent"},
                                                       {"--fault-setup-silent", "camera,"},
                                                       {"--fault-setup-silent", "cameras"},
                                                       {"--fault-setup-delay", "-1"},
                                                       {"--fault-setup-short", "camera,display"},
                                                       {"--fault-setup-short"}};
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        // Every error names the flag it came from.
        EXPECT_NE(error.find(args[0]), std::string::npos) << error;
    }
    // Each setup flag is listed in the usage text.
    for (const char* flag :
         {"--setup-dir", "--reboot-on-network-set", "--fault-setup-silent", "--fault-setup-delay",
          "--fault-setup-short", "--fault-setup-hostile", "--fault-setup-ignore-writes"})
        EXPECT_NE(SimUsage().find(flag), std::string::npos) << flag;
}

TEST(SetupKindsTest, EveryKindHasItsCodesFileAndName) {
    for (const Kind kind : kAllSetupBlockKinds) {
        // Names, read codes and write codes all map back to the same kind.
        EXPECT_EQ(SetupKindFromName(SetupKindName(kind)), kind);
        EXPECT_EQ(SetupKindOfRead(SetupReadCode(kind)), kind);
        // The answer code alone sets how many block bytes follow, and that count must equal the
        // kind's block size.
        EXPECT_EQ(quenmar::FixedAnswerBlockSize(SetupAnswerCode(kind)), SetupBlockSize(kind));
        if (const auto write = SetupWriteCode(kind)) {
            EXPECT_EQ(SetupKindOfWrite(*write), kind);
        }
    }
    // Quick info has no write code, matching kWritable, which leaves it out.
    EXPECT_FALSE(SetupWriteCode(Kind::kQuickInfo));
    EXPECT_EQ(SetupAnswerCode(Kind::kEvent), 0x7010u);
    EXPECT_EQ(SetupAnswerCode(Kind::kNetwork), 0x7014u);
    EXPECT_EQ(SetupFileName(Kind::kQuickSetup), "qsetup.bin");
}

}  // namespace
}  // namespace dvrsim
