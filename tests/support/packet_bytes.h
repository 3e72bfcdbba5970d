#pragma once

// A command packet as the bytes a peer sends or receives.

#include <string>

#include "net/packet.h"

namespace quenmar::test {

inline std::string Bytes(const PktHdr& pkt) {
    return std::string(reinterpret_cast<const char*>(pkt.data()), kPktHdrSize);
}

}  // namespace quenmar::test
