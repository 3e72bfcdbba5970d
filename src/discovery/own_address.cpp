/*
 * Lists the machine's IPv4 interface addresses, picks from them the address the probe announces,
 * and appends the fixed suffix to it.
 */
#include "discovery/own_address.h"

#include <ifaddrs.h>
#include <net/if.h>

#include "discovery/loopback_guard.h"

namespace quenmar {

std::vector<InterfaceAddress> ListInterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    // A failed getifaddrs yields an empty list rather than an error, and the list is freed only
    // when it was allocated.
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress item;
        item.name = it->ifa_name != nullptr ? it->ifa_name : "";
        item.address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr;
        item.up = (it->ifa_flags & IFF_UP) != 0;
        item.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0 || IsLoopbackAddress(item.address);
        out.push_back(std::move(item));
    }
    freeifaddrs(list);
    return out;
}

std::string ProbeOwnAddress(const in_addr& broadcast, const std::string& override,
                            const std::vector<InterfaceAddress>& interfaces) {
    // The override is returned as given, without checking that it is an address.
    if (!override.empty()) return override;
    if (IsLoopbackAddress(broadcast)) return "127.0.0.1";
    for (const InterfaceAddress& item : interfaces)
        if (item.up && !item.loopback) return DottedAddress(item.address);
    return {};
}

std::string ProbeText(const std::string& ownAddress) {
    return ownAddress + ":1234";
}

}  // namespace quenmar
