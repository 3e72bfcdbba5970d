#pragma once

// Keeps a value the optimizer would otherwise drop: the targets sum what the code under test
// hands back so that every byte of it is really read (and checked by the sanitizers).

#include <cstdint>

namespace quenmar::fuzz {

inline void Keep(std::uint64_t value) {
    asm volatile("" : : "r"(value) : "memory");
}

}  // namespace quenmar::fuzz
