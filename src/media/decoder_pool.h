#pragma once

// The program's Xvid decoder instances: 51 of them, created at start-up before any decode
// thread runs and destroyed at shutdown after the last one has ended. A frame's decoder is
// chosen by its decoder index (its channel, or 16 * slot + channel in the multi-DVR view).
//
// Threads: Create and Destroy run on the GUI thread while no decode thread runs. Every other
// use goes through Lease, which holds that one decoder's own mutex: calls on one handle never
// overlap, while different handles decode on different cores at once. The per-decoder state
// (the picture size last given to it, the size its stream last announced) is guarded by the
// same mutex. m_nLastWidth / m_nLastHeight are atomics, written under a decoder's lock and
// readable from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/xvid_decoder.h"

namespace quenmar {

inline constexpr int kDecoderCount = 51;
// The highest decoder index a frame may use; a higher one is refused.
inline constexpr int kHighestDecoderIndex = 49;
// What the window shows, and the exit code of the process, when the decoders cannot be made.
inline constexpr char kDecodeInitFailedText[] =
    "Decode initialization failed. Please check graphic card.";
inline constexpr int kDecodeInitFailedExitCode = -1;

class DecoderPool {
    struct Entry;

  public:
    // Makes one decoder; the default initialises libxvidcore once and calls XvidDecoder::Create.
    // Tests replace it to simulate a failure.
    using Factory = std::function<bool(XvidDecoder&)>;

    explicit DecoderPool(Factory factory = {});
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    // Creates `count` decoders in index order. On the first failure the ones already made are
    // destroyed and false is returned (the caller shows kDecodeInitFailedText and exits).
    bool Create(int count = kDecoderCount);
    // Destroys every decoder. No decode thread may run any more.
    void Destroy();
    int size() const { return static_cast<int>(entries_.size()); }

    // One decoder, locked for as long as the lease lives. Falsy for an index outside the pool.
    class Lease {
      public:
        Lease() = default;
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = default;
        explicit operator bool() const { return entry_ != nullptr; }

        XvidDecoder& decoder();
        // The picture size of the frames last decoded with this index (0 x 0 at first).
        std::uint32_t storedWidth() const;
        std::uint32_t storedHeight() const;
        void StoreSize(std::uint32_t width, std::uint32_t height);
        // The picture size the decoder's stream last announced (its layer header); 0 x 0 until
        // it has seen one. The decoder writes pictures of this size.
        int streamWidth() const;
        int streamHeight() const;
        void SetStreamSize(int width, int height);

      private:
        friend class DecoderPool;
        Lease(Entry* entry, std::unique_lock<std::mutex> lock)
            : entry_(entry), lock_(std::move(lock)) {}
        Entry* entry_ = nullptr;
        std::unique_lock<std::mutex> lock_;
    };
    // Waits for the decoder's lock.
    [[nodiscard]] Lease Acquire(int index);

    // The most recently changed picture size of any decoder.
    std::atomic<int> m_nLastWidth{0};
    std::atomic<int> m_nLastHeight{0};

  private:
    Factory factory_;
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace quenmar
