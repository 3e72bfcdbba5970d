/*
 * Maps the requested size rounded up to whole pages plus one extra page, makes that extra page
 * inaccessible, and shifts the data pointer so the bytes end exactly where it starts; the
 * destructor unmaps the lot.
 */
#include "media/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quenmar {

GuardedBuffer::GuardedBuffer(std::size_t size) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    // With 4096-byte pages, a size of 5000 gives usable 8192, a 12288-byte mapping and data_ at
    // offset 3192.
    const std::size_t usable = (size + page - 1) / page * page;
    void* mapping =
        mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    auto* base = static_cast<std::uint8_t*>(mapping);
    if (mprotect(base + usable, page, PROT_NONE) != 0) {
        munmap(mapping, usable + page);
        return;
    }
    mapping_ = mapping;
    mappedBytes_ = usable + page;
    // The bytes end where the guard page begins.
    data_ = base + (usable - size);
    size_ = size;
}

GuardedBuffer::~GuardedBuffer() {
    if (mapping_ != nullptr) munmap(mapping_, mappedBytes_);
}

}  // namespace quenmar
