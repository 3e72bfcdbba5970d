#pragma once

// The guard that keeps test runs off the network: with QUENMAR_LOOPBACK_ONLY=1 in the
// environment (the test command sets it), discovery sends nothing to a destination outside
// 127.0.0.0/8 and says so instead.
//
// Pure functions (LoopbackOnlyMode reads the environment); callable from any thread.

#include <netinet/in.h>

#include <optional>
#include <string>

namespace quenmar {

// True when QUENMAR_LOOPBACK_ONLY is "1".
bool LoopbackOnlyMode();

bool IsLoopbackAddress(const in_addr& address);

// Nothing when the destination may be used; else the refusal "not a loopback address: ADDR".
std::optional<std::string> RefuseDestination(const in_addr& address, bool loopbackOnly);

// A dotted IPv4 address (no host names: discovery never asks a name server), or nothing.
std::optional<in_addr> ParseIpv4(const std::string& text);
std::string DottedAddress(const in_addr& address);

}  // namespace quenmar
