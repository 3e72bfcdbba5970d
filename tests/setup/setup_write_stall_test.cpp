// A write to a DVR that has stopped reading: the header cannot leave whole, so the slot is
// abandoned: its command connection is closed and not one byte more reaches the DVR.

#include <gtest/gtest.h>

#include <string>

#include "net/transport.h"
#include "setup/setup_exchange.h"
#include "support/loopback_peer.h"

namespace quenmar {
namespace {

// The exchange straight over one slot's sockets.
class SocketsLink final : public SetupLink {
  public:
    explicit SocketsLink(SlotSockets& slot) : m_slot(slot) {}
    bool SendRequest(int, const PktHdr& packet) override {
        return NetSendData_CMD(m_slot, packet.data(), kPktHdrSize) == 1;
    }
    BlockSendResult SendWithBlock(int, const PktHdr& packet,
                                  std::span<const std::uint8_t> block) override {
        return NetSendPacketWithBlock(m_slot, packet.data(), kPktHdrSize, block.data(),
                                      block.size());
    }
    void Abandon(int) override { AbandonCommandStream(m_slot); }

  private:
    SlotSockets& m_slot;
};

TEST(SetupWriteStallTest, AStalledDvrGetsNoFurtherBytesAndTheConnectionIsClosed) {
    NetTimings t;
    t.transferLimitMs = 300;
    SlotSockets slot(2, t);
    test::LoopbackListener listener;
    ASSERT_EQ(ConnectWithTimeout(slot, SocketKind::kCommand, "127.0.0.1", listener.port()),
              ConnectResult::kConnected);
    test::LoopbackConnection dvr = listener.Accept();
    ASSERT_TRUE(dvr.valid());

    // The DVR stops reading: what the connection can hold fills up with a stream of 'F'.
    const std::string filler(16 << 20, 'F');
    EXPECT_EQ(NetSendData_CMD(slot, filler.data(), filler.size()), 0);

    SocketsLink link(slot);
    const std::vector<std::uint8_t> block(kSetupBlockSize, 'B');
    EXPECT_EQ(RunSetupSet(link, 2, SetupKind::kDisplay, block), SetupSetResult::kAbandoned);
    // Nothing more goes out on the slot.
    EXPECT_EQ(NetSendData_CMD(slot, filler.data(), kPktHdrSize), 0);

    // The DVR finds the filler, perhaps part of the header, never a block byte, then the end.
    const std::string got = dvr.ReadUpTo(filler.size() + kPktHdrSize + block.size(), 5000);
    EXPECT_LT(got.size(), filler.size() + kPktHdrSize);
    EXPECT_EQ(got.find('B'), std::string::npos);
    EXPECT_TRUE(dvr.WaitForEnd(2000));
}

}  // namespace
}  // namespace quenmar
