#include "platform/os/memory.h"

#include <sys/mman.h>

#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void* AllocatePages(std::size_t size) {
    if (size == 0) return nullptr;
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}

void* ResizePages(void* block, std::size_t oldSize, std::size_t newSize) {
    if (!block || oldSize == 0) return AllocatePages(newSize);
    if (newSize == 0) {
        FreePages(block, oldSize);
        return nullptr;
    }
    void* moved = ::mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    return moved;
}

void FreePages(void* block, std::size_t size) {
    if (block && size > 0) ::munmap(block, size);
}

void ReleaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

void GiveLargeBlocksBack(std::size_t size) {
#if defined(__GLIBC__)
    // A fixed threshold also stops the allocator from raising it after each large block freed.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(size));
#else
    (void)size;
#endif
}

}  // namespace platform
