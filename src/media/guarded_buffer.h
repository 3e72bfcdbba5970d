#pragma once

// A buffer whose last byte sits just before an unreadable page, so that a read past its end
// faults at once instead of quietly taking a neighbour's bytes. The decode threads hand their
// frames to the decoder from such a buffer: a decoder that reads further ahead than the input
// padding it was promised is found the first time it happens, not by chance.
//
// Threads: owned by one thread; the bytes are plain memory.

#include <cstddef>
#include <cstdint>

namespace quenmar {

class GuardedBuffer {
  public:
    // Maps `size` bytes (uninitialised: pages are committed only when first used) followed by
    // one inaccessible page. data() is null when the mapping failed.
    explicit GuardedBuffer(std::size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    void* mapping_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace quenmar
