#pragma once

// The address the LAN probe announces ("<own IPv4>:1234"): DVRs read it, but answer to the
// probe's source address. Resolving the host's own name, as the Windows program did, often
// gives 127.0.1.1 on Linux; the first interface that is up and not a loopback one is what the
// DVRs on the network can reach.
//
// Pure functions over the interface list; callable from any thread.

#include <netinet/in.h>

#include <string>
#include <vector>

namespace quenmar {

struct InterfaceAddress {
    std::string name;
    in_addr address{};
    bool up = false;
    bool loopback = false;
};

// The IPv4 addresses of the machine's interfaces, in the system's order.
std::vector<InterfaceAddress> ListInterfaceAddresses();

// The probe's own address: `override` when it is not empty; 127.0.0.1 when the broadcast goes
// to 127.0.0.0/8 (a DVR on loopback can only answer there); else the first interface that is
// up and not loopback; empty when there is none.
std::string ProbeOwnAddress(const in_addr& broadcast, const std::string& override,
                            const std::vector<InterfaceAddress>& interfaces);

// "<address>:1234": the suffix is fixed text, not the answer port.
std::string ProbeText(const std::string& ownAddress);

}  // namespace quenmar
