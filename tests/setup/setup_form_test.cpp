// The settings blocks as named fields: read from a DVR's block, shown, edited, and written back
// over the block as received, with each page's checks, refusals and questions.

#include "setup/setup_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/packet.h"

namespace quenmar {
namespace {

using ::testing::ElementsAre;

// Byte i becomes 0xA0 plus i mod 50, so the bytes cycle through 0xA0..0xD1 and none is zero; for
// example, index 55 gets 0xA5. In the unchanged-write test the written block is compared byte for
// byte with this block, so any byte the form rewrote differently would show there.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 + i % 50);
    return b;
}

// Builds a 331-byte display block, which is the size the unchanged-write test expects to find
// copied into the write block. Byte 1 feeds seq_interval and byte 5 feeds video_loss, as the value
// test shows by changing them. Byte 58 is first cleared along with the others and is then set to
// 1, which reads back as PAL.
std::vector<std::uint8_t> Display() {
    std::vector<std::uint8_t> d = Pattern(331);
    for (std::size_t at : {0, 2, 3, 4, 5, 54, 55, 58})
        d[at] = 0;
    d[1] = 5;   // 5 s
    d[58] = 1;  // PAL
    return d;
}

std::vector<std::uint8_t> Network() {
    std::vector<std::uint8_t> n = Pattern(131);
    n[0] = 1;
    const std::uint8_t ip[12] = {127, 0, 0, 9, 255, 0, 0, 0, 127, 0, 0, 1};
    std::copy(std::begin(ip), std::end(ip), n.begin() + 1);
    for (std::size_t at : {13, 15, 17, 19, 92})
        n[at] = 0;                                   // ports below 256
    // The run has no NUL in it, so the value test expects mail_to to end where the field ends and
    // read all 40 characters.
    std::fill(n.begin() + 21, n.begin() + 61, 'm');  // a 40-character address, no NUL
    const std::string id = "ID";
    // Clearing bytes 94..130 ends "ID" with a NUL and leaves the rest of that range zero; with
    // secrets shown, smtp_password then reads as an empty string.
    std::fill(n.begin() + 94, n.begin() + 131, 0);
    std::copy(id.begin(), id.end(), n.begin() + 94);
    n[112] = 2;
    return n;
}

// Builds a 99-byte record block that holds three 16-entry tables, one entry per channel, starting
// at offsets 51, 67 and 83. Every channel is given CIF in the first table and 1 fps in the third,
// and the refusal test counts these values as within the budget.
std::vector<std::uint8_t> Record() {
    std::vector<std::uint8_t> r = Pattern(99);
    r[1] = 1;
    r[2] = 1;  // User Set
    for (std::size_t c = 0; c < 16; ++c) {
        r[51 + c] = 2;  // CIF
        r[67 + c] = 0;
        r[83 + c] = 9;  // 1 fps
    }
    return r;
}

// Builds a 22-byte camera record: byte 0 is the channel, the name starts at byte 1, and bytes
// 10..13 hold picture bytes that sit at the ends of the step ranges checked in the fields test.
std::vector<std::uint8_t> Camera(std::uint8_t channel) {
    std::vector<std::uint8_t> c(22, 0);
    c[0] = channel;
    const std::string name = "Gate";
    std::copy(name.begin(), name.end(), c.begin() + 1);
    c[10] = 30;  // contrast step 0
    c[11] = 57;  // brightness step 9
    c[12] = 35;  // hue step 0
    c[13] = 72;  // saturation step 9
    c[14] = 1;   // OFF
    c[15] = 2;   // PELCO D
    c[16] = 2;   // 9600
    c[17] = 3;
    c[18] = 200;
    c[19] = 0xEE;  // held, never sent
    return c;
}

// Dereferences Find without a check, so every key passed in must exist in the form. With secrets
// set to true, secret fields show their stored text instead of the mask.
std::string Value(const SetupForm& f, const std::string& key, bool secrets = false) {
    return FormValueText(f, *f.Find(key), secrets);
}

// For each kind, a form read and then written with no edits must give a block of kSetupBlockSize
// that holds the received bytes starting at offset at, followed by a zero byte. For kNetwork the
// received bytes begin 4 bytes into the write block.
TEST(SetupFormTest, UnchangedFormsWriteBackWhatTheDvrSent) {
    struct Case {
        SetupKind kind;
        std::vector<std::uint8_t> received;
        std::size_t at;  // where the block carries the answer in the write block
    };
    // Pattern(26) is then overwritten completely: bytes alternate 0 and 1, except byte 18, which
    // is 0xC3.
    std::vector<std::uint8_t> event = Pattern(26), qone = {3, 1, 2, 1, 0, 4};
    for (std::size_t i = 0; i < 26; ++i)
        event[i] = i == 18 ? 0xC3 : i % 2;
    const Case cases[] = {
        {SetupKind::kDisplay, Display(), 0}, {SetupKind::kNetwork, Network(), 4},
        {SetupKind::kRecord, Record(), 0},   {SetupKind::kEvent, event, 0},
        {SetupKind::kQOne, qone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // The third argument is the flag that the refusal test takes from the context's pal field.
        const std::optional<SetupForm> form = ReadSetupForm(c.kind, c.received, false);
        ASSERT_TRUE(form.has_value());
        const SetupWritePlan plan = PrepareSetupWrite(*form, c.received, {});
        ASSERT_FALSE(plan.refusal.has_value()) << *plan.refusal;
        ASSERT_EQ(plan.block.size(), kSetupBlockSize);
        EXPECT_TRUE(std::equal(c.received.begin(), c.received.end(), plan.block.begin() + c.at));
        EXPECT_EQ(plan.block[c.at + c.received.size()], 0);
    }
}

TEST(SetupFormTest, CameraStepsAndTheWriteBlock) {
    // With 8 as the fourth argument, channel 5 gives a form; Camera(8) at the end of this test
    // gives none.
    std::optional<SetupForm> form = ReadSetupForm(SetupKind::kCamera, Camera(5), false, 8);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->channel, 5);
    EXPECT_EQ(Value(*form, "name"), "Gate");
    EXPECT_EQ(Value(*form, "contrast"), "0");
    EXPECT_EQ(Value(*form, "brightness"), "9");
    EXPECT_EQ(Value(*form, "bw"), "OFF");
    EXPECT_EQ(Value(*form, "ptz_protocol"), "PELCO D");
    // Hue goes from step 0 to step 9, so its stored byte moves from 35 to 62. That is the third
    // value checked at block[14..22], while contrast, brightness and saturation keep 30, 57 and
    // 72.
    EXPECT_EQ(SetFormValue(*form, "hue", "9"), std::nullopt);
    EXPECT_EQ(SetFormValue(*form, "name", "Back yard!"), std::nullopt);
    const SetupWritePlan plan = PrepareSetupWrite(*form, Camera(5), {});
    ASSERT_FALSE(plan.refusal.has_value());
    EXPECT_FALSE(plan.question.has_value());
    // In the write block, byte 4 carries the channel, bytes 5..13 the name, and bytes 14..22 the
    // record's bytes 10..18, in the same order.
    EXPECT_EQ(plan.block[4], 5);
    // "Back yard!" has 10 characters, but the field is 9 bytes and must end in a NUL, so only
    // "Back yar" is kept.
    EXPECT_EQ(std::string(plan.block.begin() + 5, plan.block.begin() + 14),
              std::string("Back yar\0", 9));  // cut to the field, ending in NUL
    EXPECT_THAT(std::vector<int>(plan.block.begin() + 14, plan.block.begin() + 23),
                ElementsAre(30, 57, 62, 72, 1, 2, 2, 3, 200));
    EXPECT_EQ(plan.block[23], 0);  // record bytes 19..21 are not sent
    // A channel the DVR does not have gives no form.
    EXPECT_FALSE(ReadSetupForm(SetupKind::kCamera, Camera(8), false, 8).has_value());
}

TEST(SetupFormTest, ValuesAreShownAndTakenAsThePageNamesThem) {
    std::vector<std::uint8_t> display = Display();
    display[5] = 9;  // outside "OSD", "OSD+BEEP", "BEEP", "OFF"
    display[1] = 0;  // the sequence's seconds count from 1
    std::optional<SetupForm> d = ReadSetupForm(SetupKind::kDisplay, display, false);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(Value(*d, "seq_interval"), "?0");  // the DVR's byte, not the list index
    EXPECT_EQ(Value(*d, "video_loss"), "?9");
    EXPECT_EQ(Value(*d, "video_format"), "PAL");

    std::optional<SetupForm> n = ReadSetupForm(SetupKind::kNetwork, Network(), false);
    ASSERT_TRUE(n.has_value());
    // Read from bytes 1..4 of the network block as four decimal numbers joined by dots.
    EXPECT_EQ(Value(*n, "ip"), "127.0.0.9");
    EXPECT_EQ(Value(*n, "mail_to"), std::string(40, 'm'));
    EXPECT_EQ(Value(*n, "smtp_id"), "ID");
    // The stored password is empty, yet without secrets it is shown as eight stars, so the masked
    // text does not reveal that it is empty.
    EXPECT_EQ(Value(*n, "smtp_password"), "********");
    EXPECT_EQ(Value(*n, "smtp_password", true), "");
    EXPECT_EQ(Value(*n, "mail_period"), "EVENT");

    struct Case {
        const char* key;
        const char* value;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"type", "PPPOE", std::nullopt},
        {"type", "pppoe", "type must be one of: STATIC, DHCP, PPPOE"},
        {"ip", "127.0.0.2", std::nullopt},
        {"ip", "127.0.0", "ip must be four numbers a.b.c.d"},
        {"ip", "127.0.0.x", "ip must be four numbers a.b.c.d"},
        {"video_port", "50000", std::nullopt},
        {"video_port", "50001", "video_port must be a number 0..50000"},
        {"video_port", "-1", "video_port must be a number 0..50000"},
        {"video_port", "8o", "video_port must be a number 0..50000"},
        {"colour", "1", "unknown field colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(SetFormValue(*n, c.key, c.value), c.error);
    }
    EXPECT_EQ(Value(*n, "type"), "PPPOE");
    EXPECT_EQ(Value(*n, "ip"), "127.0.0.2");

    std::vector<std::uint8_t> info(841, 0);
    std::optional<SetupForm> q = ReadSetupForm(SetupKind::kQuickInfo, info, false);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(SetFormValue(*q, "ip", "x"), std::optional<std::string>("ip cannot be set"));
}

// Every edit must first be accepted by SetFormValue, so each refusal here comes from the page's
// own checks in PrepareSetupWrite and not from parsing the value. A refusal leaves the block
// empty, while a question still comes with a full block. An unchanged network page always asks its
// question, and a change of video format asks before writing.
TEST(SetupFormTest, EachPageRefusesOrAsksBeforeItWrites) {
    struct Case {
        const char* name;
        SetupKind kind;
        std::vector<std::uint8_t> received;
        std::vector<std::pair<std::string, std::string>> edits;
        SetupContext context;
        std::optional<std::string> refusal;
        std::optional<std::string> question;
    };
    std::vector<std::uint8_t> badDisplay = Display();
    badDisplay[5] = 9;
    const std::string networkQuestion =
        "Disconnect & Dvr Reboot... \n\nAre you sure to Nework config ? ";
    const std::string formatQuestion =
        "Disconnect & Dvr Reboot... \n\nAre you sure to NTSC<->PAL config ? ";
    const Case cases[] = {
        {"display unchanged", SetupKind::kDisplay, Display(), {}, {}, std::nullopt, std::nullopt},
        {"display outside its list",
         SetupKind::kDisplay,
         badDisplay,
         {},
         {},
         "Please! Check Value 3. VIDEO LOSS",
         std::nullopt},
        {"format changed",
         SetupKind::kDisplay,
         Display(),
         {{"video_format", "NTSC"}},
         {},
         std::nullopt,
         formatQuestion},
        {"quad spot on S1",
         SetupKind::kDisplay,
         Display(),
         {{"spot_mode", "QUAD"}},
         {.quadSpotAllowed = false},
         "S1  Model... Don't setup Spot_Quad!",
         std::nullopt},
        {"quad spot allowed",
         SetupKind::kDisplay,
         Display(),
         {{"spot_mode", "QUAD"}},
         {},
         std::nullopt,
         std::nullopt},
        {"network", SetupKind::kNetwork, Network(), {}, {}, std::nullopt, networkQuestion},
        {"network smtp port",
         SetupKind::kNetwork,
         Network(),
         {{"smtp_port", "256"}},
         {},
         "Please! Check Value SendmailPort",
         std::nullopt},
        {"network octet",
         SetupKind::kNetwork,
         Network(),
         {{"gateway", "127.0.0.256"}},
         {},
         "Please! Check Value Gateway",
         std::nullopt},
        {"network name",
         SetupKind::kNetwork,
         Network(),
         {{"dvr_name", "ninechars"}},
         {},
         "Please! Check Value Dvrname_Name over 8 ",
         std::nullopt},
        {"record within budget", SetupKind::kRecord, Record(), {}, {}, std::nullopt, std::nullopt},
        // 16 channels of D1 at 30 fps weigh 120 each: 1920 against 480 (NTSC, S1 model).
        {"record over budget",
         SetupKind::kRecord,
         Record(),
         [] {
             // Builds the keys "ch01".."ch16", with a leading zero below 10: c = 3 gives "ch03",
             // and c = 12 gives "ch12". Each channel gets D1 at 30 fps.
             std::vector<std::pair<std::string, std::string>> e;
             for (int c = 1; c <= 16; ++c) {
                 const std::string ch =
                     c < 10 ? "ch0" + std::to_string(c) : "ch" + std::to_string(c);
                 e.push_back({ch + "_size", "D1"});
                 e.push_back({ch + "_fps", "30"});
             }
             return e;
         }(),
         {},
         "Over then  total fps \n\nLow Base Maxfps=240  setfps = 960 \n\nLow= 720fps High= "
         "360fps Super= 180fps ",
         std::nullopt},
        {"camera speed",
         SetupKind::kCamera,
         Camera(1),
         {{"ptz_speed", "5"}},
         {},
         "Please! Check Value PTZSpeed",
         std::nullopt},
        {"camera id",
         SetupKind::kCamera,
         Camera(1),
         {{"ptz_id", "256"}},
         {},
         "Please! Check Value PtzID",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The context's pal flag is passed to the read as well as to the write, so both steps see
        // the same video format.
        std::optional<SetupForm> form = ReadSetupForm(c.kind, c.received, c.context.pal);
        ASSERT_TRUE(form.has_value());
        for (const auto& [key, value] : c.edits)
            ASSERT_EQ(SetFormValue(*form, key, value), std::nullopt) << key;
        const SetupWritePlan plan = PrepareSetupWrite(*form, c.received, c.context);
        EXPECT_EQ(plan.refusal, c.refusal);
        EXPECT_EQ(plan.question, c.question);
        // The block is empty when the write is refused, and full size otherwise, including when a
        // question comes back.
        EXPECT_EQ(plan.block.size(), c.refusal ? 0u : kSetupBlockSize);
    }
}

// A received block that is empty, or 330 bytes long (one byte short of the 331 the display form
// was read from), gives the timeout refusal and no block to write.
TEST(SetupFormTest, NothingIsWrittenWithoutTheDvrsBlock) {
    const std::optional<SetupForm> form = ReadSetupForm(SetupKind::kDisplay, Display(), false);
    ASSERT_TRUE(form.has_value());
    for (const std::vector<std::uint8_t>& received :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(330, 0)}) {
        const SetupWritePlan plan = PrepareSetupWrite(*form, received, {});
        EXPECT_EQ(plan.refusal,
                  std::optional<std::string>("Request Time Out! click reload button"));
        EXPECT_TRUE(plan.block.empty());
    }
    const std::optional<SetupForm> info =
        ReadSetupForm(SetupKind::kQuickInfo, std::vector<std::uint8_t>(841, 0), false);
    ASSERT_TRUE(info.has_value());
    // Even with a received block of the full 841 bytes, the quick-info form is refused.
    EXPECT_TRUE(PrepareSetupWrite(*info, std::vector<std::uint8_t>(841, 0), {}).refusal);
}

}  // namespace
}  // namespace quenmar
