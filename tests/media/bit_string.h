#pragma once

// Bits most significant first, as MPEG-4 writes them, for building and editing coded headers
// field by field in tests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quenmar::test {

class BitString {
  public:
    BitString() = default;
    explicit BitString(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            Put(b, 8);
    }

    // Appends the low `bits` bits of `value`.
    BitString& Put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i)
            bits_.push_back(((value >> i) & 1u) != 0);
        return *this;
    }
    // Reads `bits` bits at bit `at`.
    std::uint32_t Get(std::size_t at, int bits) const {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i)
            value = value << 1 | (bits_.at(at + static_cast<std::size_t>(i)) ? 1u : 0u);
        return value;
    }
    // Replaces `count` bits at `at` with `with`.
    void Replace(std::size_t at, std::size_t count, const BitString& with) {
        const auto first = bits_.begin() + static_cast<std::ptrdiff_t>(at);
        bits_.erase(first, first + static_cast<std::ptrdiff_t>(count));
        bits_.insert(bits_.begin() + static_cast<std::ptrdiff_t>(at), with.bits_.begin(),
                     with.bits_.end());
    }
    std::size_t size() const { return bits_.size(); }
    // The bytes, the last one filled up with zero bits.
    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> out((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] = static_cast<std::uint8_t>(out[i / 8] | 0x80 >> (i % 8));
        return out;
    }

  private:
    std::vector<bool> bits_;
};

}  // namespace quenmar::test
