#include "platform/os/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the heap is the sanitizer's own: glibc's trimming and tuning calls would work on
// a heap that was never set up (malloc_trim then reads through null arena pointers).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VERMANA_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VERMANA_SANITIZER_HEAP 1
#endif
#endif
#if defined(__GLIBC__) && !defined(VERMANA_SANITIZER_HEAP)
#define VERMANA_GLIBC_HEAP 1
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
#if defined(VERMANA_SANITIZER_HEAP)
    // The sanitizers see mmap and munmap but not mremap: pages moved by it would keep what the
    // sanitizer last knew of their address (a thread that mapped it before and moved away), and
    // the thread now writing them would be taken for racing that one. Mapped anew and copied, the
    // block is known as this thread's.
    void* moved = AllocatePages(newSize);
    std::memcpy(moved, block, std::min(oldSize, newSize));
    FreePages(block, oldSize);
#else
    void* moved = ::mremap(block, oldSize, newSize, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
#endif
    return moved;
}

void FreePages(void* block, std::size_t size) {
    if (block && size > 0) ::munmap(block, size);
}

void ReleaseFreeMemory() {
#if defined(VERMANA_GLIBC_HEAP)
    ::malloc_trim(0);
#endif
}

void GiveLargeBlocksBack(std::size_t size) {
#if defined(VERMANA_GLIBC_HEAP)
    // A fixed threshold also stops the allocator from raising it after each large block freed.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(size));
#else
    (void)size;
#endif
}

void KeepHeapTopUpTo(std::size_t size) {
#if defined(VERMANA_GLIBC_HEAP)
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
#else
    (void)size;
#endif
}

}  // namespace platform
