// The server's global operator new and delete: every allocation carries the tracker it was counted
// against (see TMemoryTracker) in a header of 16 bytes before it, so that it is given back to that
// tracker whichever thread frees it. The bytes counted are those the C library gives the block,
// header included. Allocations asking for more than the usual alignment are not counted: they are
// few and small, and their delete is told their alignment.
//
// The blocks come from malloc, which a sanitizer's runtime takes over: under ThreadSanitizer the
// tracker runs as in the program, its counts shared between threads watched. Under
// AddressSanitizer nothing here is built, so that its own operator new keeps checking that every
// block goes back through the delete of its kind; the process then does not measure, and its
// bounds count what each holder charges.
#if defined(__SANITIZE_ADDRESS__)
#define VERMANA_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VERMANA_SANITIZED_HEAP 1
#endif
#endif

#ifndef VERMANA_SANITIZED_HEAP
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#include "engine/core/files/memory_budget.h"

namespace {

using korvel::TMemoryTracker;

constexpr std::size_t kHeader = 16;
static_assert(kHeader >= sizeof(TMemoryTracker*) && kHeader % alignof(std::max_align_t) == 0);

void Rehome(void* p) noexcept {
    void* raw = static_cast<char*>(p) - kHeader;
    auto*& tracker = *static_cast<TMemoryTracker**>(raw);
    const auto bytes = static_cast<int64_t>(malloc_usable_size(raw));
    TMemoryTracker* old = tracker;
    tracker = TMemoryTracker::Charge(bytes);
    TMemoryTracker::Credit(old, bytes);
}

// Marks the process as one that measures, before any request is served.
const bool g_measuring = [] {
    TMemoryTracker::SetRehome(&Rehome);
    TMemoryTracker::SetMeasuring();
    return true;
}();

void* Allocate(std::size_t size) noexcept {
    if (size > SIZE_MAX - kHeader) return nullptr;
    void* raw = std::malloc(size + kHeader);
    if (!raw) return nullptr;
    *static_cast<TMemoryTracker**>(raw) =
        TMemoryTracker::Charge(static_cast<int64_t>(malloc_usable_size(raw)));
    return static_cast<char*>(raw) + kHeader;
}

void Free(void* p) noexcept {
    if (!p) return;
    void* raw = static_cast<char*>(p) - kHeader;
    if (TMemoryTracker* tracker = *static_cast<TMemoryTracker**>(raw))
        TMemoryTracker::Credit(tracker, static_cast<int64_t>(malloc_usable_size(raw)));
    std::free(raw);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = Allocate(size ? size : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    for (;;) {
        if (void* p = std::aligned_alloc(a, rounded ? rounded : a)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

void* operator new(std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return AllocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif  // VERMANA_SANITIZED_HEAP
