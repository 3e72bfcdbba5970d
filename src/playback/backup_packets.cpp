#include "playback/backup_packets.h"

#include "playback/backup_names.h"

namespace quenmar {
namespace {

constexpr std::size_t kRequestNameOffset = 12;

}  // namespace

PktHdr MakeBackupListRequest() {
    PktHdr pkt = MakePacket(BACK_REQ_LIST);
    const std::uint16_t values[] = {0, 2007, 3, 1, 2008, 3, 31};
    std::size_t offset = 12;
    for (const std::uint16_t v : values) {
        SetU16BE(pkt, offset, v);
        offset += 2;
    }
    return pkt;
}

PktHdr MakeBackupFileRequest(std::string_view fileName) {
    PktHdr pkt = MakePacket(BACK_REQ_DATA);
    // The field is the name and its NUL; SetText zero-pads, so the NUL is always there.
    SetText(pkt, kRequestNameOffset, kBackupNameField, fileName.substr(0, kBackupNameMax));
    return pkt;
}

}  // namespace quenmar
