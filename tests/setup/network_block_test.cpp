// A DVR's network settings: the 131-byte answer read field by field (ports high byte first,
// texts within their fields), the write block that carries it back with the bytes no field
// covers as received, and the page's checks in their order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/packet.h"
#include "setup/network_block.h"

namespace quenmar {
namespace {

std::vector<std::uint8_t> Answer() {
    // Offsets within the answer: 0 is the network type, 1 to 12 are the IP, mask and gateway, 13
    // to 20 are four ports of two bytes each, and 21 to 60 hold the mail address. Byte 61 belongs
    // to no field. Then come 62 to 91 for the server, 92 and 93 for the SMTP port, 94 to 102 for
    // the id and 103 to 111 for the password. Byte 112 is the period, 113 to 121 the name and 122
    // to 130 the location.
    std::vector<std::uint8_t> b(kNetworkBlockSize, 0);
    b[0] = 1;  // DHCP
    const std::uint8_t addresses[12] = {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1};
    std::copy(std::begin(addresses), std::end(addresses), b.begin() + 1);
    const std::uint8_t ports[8] = {0x23, 0xF2, 0x23, 0xF1, 0x00, 0x50, 0xC3, 0x50};
    // Ports are stored high byte first: 0x23 0xF2 is 9202, 0x00 0x50 is 80 and 0xC3 0x50 is 50000.
    std::copy(std::begin(ports), std::end(ports), b.begin() + 13);  // 9202 9201 80 50000
    const std::string mail(40, 'm');                                // fills its field: no NUL
    std::copy(mail.begin(), mail.end(), b.begin() + 21);
    b[61] = 0x5A;  // no field: carried
    const std::string server = "smtp.example";
    std::copy(server.begin(), server.end(), b.begin() + 62);
    // The SMTP port is 0 then 25, read as 25.
    b[92] = 0;
    b[93] = 25;
    const std::string id = "mailer", password = "secret", name = "Lobby", location = "Gate";
    std::copy(id.begin(), id.end(), b.begin() + 94);
    std::copy(password.begin(), password.end(), b.begin() + 103);
    b[112] = 2;  // EVENT
    std::copy(name.begin(), name.end(), b.begin() + 113);
    std::copy(location.begin(), location.end(), b.begin() + 122);
    return b;
}

TEST(NetworkBlockTest, TheAnswerReadsFieldByField) {
    const auto s = DecodeNetworkBlock(Answer());
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->type, 1);
    EXPECT_EQ(s->ip, (std::array<int, 4>{192, 168, 1, 20}));
    EXPECT_EQ(s->mask, (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(s->gateway, (std::array<int, 4>{192, 168, 1, 1}));
    EXPECT_EQ(s->videoPort, 9202);
    EXPECT_EQ(s->cmdPort, 9201);
    EXPECT_EQ(s->webPort, 80);
    EXPECT_EQ(s->mobilePort, 50000);
    // The forty 'm's fill the field with no NUL, and the text stops at offset 60 without taking
    // the 0x5A at 61.
    EXPECT_EQ(s->mailTo, std::string(40, 'm'));
    EXPECT_EQ(s->smtpServer, "smtp.example");
    EXPECT_EQ(s->smtpPort, 25);
    EXPECT_EQ(s->smtpId, "mailer");
    EXPECT_EQ(s->smtpPassword, "secret");
    EXPECT_EQ(s->mailPeriod, 2);
    EXPECT_EQ(s->dvrName, "Lobby");
    EXPECT_EQ(s->dvrLocation, "Gate");
    EXPECT_EQ(CheckNetworkSettings(*s), std::nullopt);
    // A 130-byte answer is one byte short and is refused.
    EXPECT_FALSE(DecodeNetworkBlock(std::vector<std::uint8_t>(130, 0)).has_value());
}

TEST(NetworkBlockTest, TheWriteBlockCarriesTheAnswerWithTheFieldsOverIt) {
    const std::vector<std::uint8_t> answer = Answer();
    const std::vector<std::uint8_t> unchanged =
        EncodeNetworkSetBlock(answer, *DecodeNetworkBlock(answer));
    ASSERT_EQ(unchanged.size(), kSetupBlockSize);
    // The block holds four zero bytes, then the 131 answer bytes from index 4, then zeros. Every
    // answer offset below is therefore written as 4 plus that offset.
    EXPECT_EQ(unchanged[0] | unchanged[1] | unchanged[2] | unchanged[3], 0);
    // Read and written back unchanged, the block is the answer byte for byte.
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), unchanged.begin() + 4));
    for (std::size_t i = 4 + kNetworkBlockSize; i < unchanged.size(); ++i)
        ASSERT_EQ(unchanged[i], 0) << i;

    NetworkSettings s = *DecodeNetworkBlock(answer);
    s.cmdPort = 0x1234;
    s.dvrName = "TooLongName";
    s.mailTo = "a@b";
    const std::vector<std::uint8_t> changed = EncodeNetworkSetBlock(answer, s);
    // The command port sits at answer offsets 15 and 16, high byte first, so 0x1234 is written as
    // 0x12 then 0x34.
    EXPECT_EQ(changed[4 + 15], 0x12);
    EXPECT_EQ(changed[4 + 16], 0x34);
    EXPECT_EQ(changed[4 + 61], 0x5A);  // the byte no field covers
    // "TooLongName" is cut to eight characters, and a NUL closes it in the nine-byte name field at
    // 113.
    EXPECT_EQ(std::string(changed.begin() + 4 + 113, changed.begin() + 4 + 122),
              std::string("TooLongN\0", 9));
    // A mail address shorter than its field is followed by a NUL.
    EXPECT_EQ(std::string(changed.begin() + 4 + 21, changed.begin() + 4 + 25),
              std::string("a@b\0", 4));
}

TEST(NetworkBlockTest, TheChecksComeInThePagesOrder) {
    // The decoded sample passes every check, so each case below holds only the faults it sets.
    const NetworkSettings good = *DecodeNetworkBlock(Answer());
    auto with = [&](auto change) {
        NetworkSettings s = good;
        change(s);
        return s;
    };
    struct Case {
        NetworkSettings settings;
        const char* message;
    };
    const Case cases[] = {
        {with([](NetworkSettings& s) { s.ip[3] = 256, s.mask[0] = 300; }),
         "Please! Check Value IPAddress"},
        {with([](NetworkSettings& s) { s.mask[0] = 300; }), "Please! Check Value SubNetMask"},
        {with([](NetworkSettings& s) { s.gateway[2] = -1; }), "Please! Check Value Gateway"},
        {with([](NetworkSettings& s) { s.videoPort = 50001, s.cmdPort = 60000; }),
         "Please! Check Value VideoPort"},
        {with([](NetworkSettings& s) { s.cmdPort = 60000; }), "Please! Check Value CommandPort"},
        {with([](NetworkSettings& s) { s.webPort = 50001; }), "Please! Check Value WebPort"},
        {with([](NetworkSettings& s) { s.mobilePort = 65535; }), "Please! Check Value MobilePort"},
        {with([](NetworkSettings& s) { s.smtpPort = 256; }), "Please! Check Value SendmailPort"},
        {with([](NetworkSettings& s) { s.mailTo = std::string(41, 'x'); }),
         "Please! Check Value Sendmail over 40 "},
        {with([](NetworkSettings& s) { s.smtpId = "123456789"; }),
         "Please! Check Value SendmailServerID over 8 "},
        {with([](NetworkSettings& s) { s.smtpServer = std::string(31, 's'); }),
         "Please! Check Value SendmailServer over 30 "},
        {with([](NetworkSettings& s) { s.dvrLocation = "123456789", s.dvrName = "123456789"; }),
         "Please! Check Value Dvrname_Location over 8 "},
        {with([](NetworkSettings& s) { s.dvrName = "123456789"; }),
         "Please! Check Value Dvrname_Name over 8 "},
        {with([](NetworkSettings& s) { s.type = 3; }), "Please! Check Value Network Type"},
        {with([](NetworkSettings& s) { s.mailPeriod = 9; }), "Please! Check Value Period"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(CheckNetworkSettings(c.settings), std::optional<std::string>(c.message));
    }
}

}  // namespace
}  // namespace quenmar
