#pragma once

// A bare-bones viewer for testing the simulator: the client's own packet and transport code,
// driven step by step.

#include <cstdint>
#include <string>
#include <vector>

#include "dvr_simulator.h"
#include "media/video_header.h"
#include "net/packet.h"
#include "net/transport.h"
#include "support/small_sim.h"

namespace dvrsim::test {

inline quenmar::NetTimings ShortTimings() {
    quenmar::NetTimings t;
    t.transferLimitMs = 1500;  // long enough for a loaded machine; tests of silence wait it out
    t.connectLimitMs = 2000;
    return t;
}

class SimViewer {
  public:
    explicit SimViewer(const DvrSimulator& sim, quenmar::NetTimings timings = ShortTimings())
        : sim_(sim), slot_(0, timings) {}
    ~SimViewer() { quenmar::CloseSlotSockets(slot_); }

    bool ConnectCommand() {
        return quenmar::ConnectWithTimeout(slot_, quenmar::SocketKind::kCommand, "127.0.0.1",
                                           sim_.cmdPort()) == quenmar::ConnectResult::kConnected;
    }
    bool ConnectMedia() {
        return quenmar::ConnectWithTimeout(slot_, quenmar::SocketKind::kMedia, "127.0.0.1",
                                           sim_.videoPort()) == quenmar::ConnectResult::kConnected;
    }
    bool Send(const quenmar::PktHdr& pkt) {
        return quenmar::NetSendData_CMD(slot_, pkt.data(), quenmar::kPktHdrSize) == 1;
    }
    bool SendLogin(const std::string& id, const std::string& password) {
        quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::CMD_REQ_LOGIN);
        quenmar::SetU32(pkt, 12, quenmar::kLoginSubCode);
        quenmar::SetText(pkt, 16, 8, id);
        quenmar::SetText(pkt, 24, 8, password);
        return Send(pkt);
    }
    bool ReadCommand(quenmar::PktHdr* pkt) {
        return quenmar::NetRecvData_CMD(slot_, pkt->data(), quenmar::kPktHdrSize) == 1;
    }
    // Logs in and reads the answer and the state packet; true when accepted.
    bool LogIn(const std::string& id = "admin", const std::string& password = "1234") {
        quenmar::PktHdr answer, state;
        return ConnectCommand() && SendLogin(id, password) && ReadCommand(&answer) &&
               quenmar::GetU32(answer, 12) == quenmar::kLoginAccepted && ReadCommand(&state);
    }
    bool StartLive() {
        return ConnectMedia() && Send(quenmar::MakeRepeatPacket(quenmar::LIVE_REQ_START));
    }
    bool SendMask(std::uint32_t mask) {
        quenmar::PktHdr pkt = quenmar::MakePacket(quenmar::CONTROL_CMD);
        quenmar::SetU32(pkt, 16, mask);
        return Send(pkt);
    }
    // Reads one media packet; the payload when its szData is in range.
    bool ReadMedia(quenmar::PktHdr* pkt, quenmar::VideoHeader* header,
                   std::vector<std::uint8_t>* payload) {
        if (quenmar::NetRecvData_Video(slot_, pkt->data(), quenmar::kPktHdrSize) != 1) return false;
        *header = quenmar::VideoHeader::Read(pkt->data() + 12, quenmar::kVideoHeaderWireSize);
        payload->clear();
        if (pkt->idxCmd() != quenmar::CMD_DATA_VIDEO || header->szData == 0 ||
            header->szData > quenmar::kMaxVideoFrameSize) {
            return true;
        }
        payload->resize(header->szData);
        return quenmar::NetRecvData_Video(slot_, payload->data(), payload->size()) == 1;
    }
    quenmar::SlotSockets& slot() { return slot_; }

  private:
    const DvrSimulator& sim_;
    quenmar::SlotSockets slot_;
};

// One video frame as a viewer read it.
struct Frame {
    quenmar::VideoHeader header;
    std::vector<std::uint8_t> payload;
    bool operator==(const Frame&) const = default;
};

// Reads video frames (other media packets are passed over) until `count` arrived or reading
// fails.
inline std::vector<Frame> ReadVideoFrames(SimViewer& v, int count) {
    std::vector<Frame> frames;
    quenmar::PktHdr pkt;
    while (static_cast<int>(frames.size()) < count) {
        Frame f;
        if (!v.ReadMedia(&pkt, &f.header, &f.payload)) break;
        if (pkt.idxCmd() == quenmar::CMD_DATA_VIDEO) frames.push_back(std::move(f));
    }
    return frames;
}

inline SimOptions SmallSimOptions(std::uint32_t channels = 4) {
    return quenmar::test::SmallSimOptions(channels);
}

}  // namespace dvrsim::test
