#pragma once

// What PTZ needs of the DVR connections: whether a slot is online and a way to send it a
// command packet. The window supplies one over its sessions, dvrctl one over its own.
//
// Threads: both are called from the PTZ controller's worker and from the tour threads, at
// any time, concurrently; implementations must allow that (a whole packet goes out at once).

#include "net/packet.h"

namespace quenmar {

class PtzLink {
  public:
    virtual ~PtzLink() = default;
    virtual bool SlotOnline(int slot) const = 0;
    // A failed send is not reported to the operator: the camera simply does not move.
    virtual bool Send(int slot, const PktHdr& packet) = 0;
};

}  // namespace quenmar
