/*
 * Decides from the environment and the address whether discovery may send to a destination, and
 * converts IPv4 addresses to and from dotted text.
 */
#include "discovery/loopback_guard.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace quenmar {

bool LoopbackOnlyMode() {
    const char* value = std::getenv("QUENMAR_LOOPBACK_ONLY");
    // Only the exact text "1" turns the guard on; "true" or "01" leave it off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool IsLoopbackAddress(const in_addr& address) {
    return (ntohl(address.s_addr) >> 24) == 127;
}

std::optional<std::string> RefuseDestination(const in_addr& address, bool loopbackOnly) {
    if (!loopbackOnly || IsLoopbackAddress(address)) return std::nullopt;
    return "not a loopback address: " + DottedAddress(address);
}

std::optional<in_addr> ParseIpv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address;
}

std::string DottedAddress(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return "?";
    return text;
}

}  // namespace quenmar
