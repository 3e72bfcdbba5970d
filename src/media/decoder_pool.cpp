/*
 * Keeps one decoder per index, each with its own mutex and the stored and announced picture sizes.
 * Acquire returns a Lease that holds the entry's mutex, and the Lease accessors read and write the
 * entry under that lock. Create builds every entry through the factory and empties the pool when
 * any entry fails.
 */
#include "media/decoder_pool.h"

namespace quenmar {

struct DecoderPool::Entry {
    std::mutex mutex;
    XvidDecoder decoder;  // guarded by mutex, as is everything below
    std::uint32_t storedWidth = 0;
    std::uint32_t storedHeight = 0;
    int streamWidth = 0;
    int streamHeight = 0;
};

DecoderPool::DecoderPool(Factory factory) : factory_(std::move(factory)) {
    if (!factory_) {
        // With no factory supplied, each entry initialises the Xvid library and creates its
        // decoder.
        factory_ = [](XvidDecoder& decoder) { return XvidInitialize() && decoder.Create(); };
    }
}

DecoderPool::~DecoderPool() {
    Destroy();
}

bool DecoderPool::Create(int count) {
    // A second Create replaces the earlier entries.
    Destroy();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<Entry>();
        if (!factory_(entry->decoder)) {
            // A failed entry empties the whole pool, so it is never left partly built.
            Destroy();
            return false;
        }
        entries_.push_back(std::move(entry));
    }
    return true;
}

void DecoderPool::Destroy() {
    entries_.clear();
}

DecoderPool::Lease DecoderPool::Acquire(int index) {
    // An index outside the pool yields an empty lease, which callers test before use.
    if (index < 0 || index >= size()) return {};
    Entry* entry = entries_[static_cast<std::size_t>(index)].get();
    // Blocks until another holder of this decoder releases its lease.
    return Lease(entry, std::unique_lock<std::mutex>(entry->mutex));
}

XvidDecoder& DecoderPool::Lease::decoder() {
    return entry_->decoder;
}
std::uint32_t DecoderPool::Lease::storedWidth() const {
    return entry_->storedWidth;
}
std::uint32_t DecoderPool::Lease::storedHeight() const {
    return entry_->storedHeight;
}
void DecoderPool::Lease::StoreSize(std::uint32_t width, std::uint32_t height) {
    entry_->storedWidth = width;
    entry_->storedHeight = height;
}
int DecoderPool::Lease::streamWidth() const {
    return entry_->streamWidth;
}
int DecoderPool::Lease::streamHeight() const {
    return entry_->streamHeight;
}
void DecoderPool::Lease::SetStreamSize(int width, int height) {
    entry_->streamWidth = width;
    entry_->streamHeight = height;
}

}  // namespace quenmar
