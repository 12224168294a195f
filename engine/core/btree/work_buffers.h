#pragma once
// Large work buffers of bulk index builds, kept for the next build in the process. A statement run
// again and again holds and sorts its result's keys each time, and memory taken fresh from the
// system costs a page fault per 4 KB, which at hundreds of thousands of rows outweighs the sorting
// itself. Kept buffers are bounded in number and in bytes for the whole process; a build that finds
// none (another thread holds them) takes fresh memory as before. They are the first memory let go
// when a bound is reached (DropWorkBuffers).
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

#include "engine/core/files/memory_budget.h"

namespace korvel {

namespace work_buffers_detail {

inline constexpr size_t kMaxKeptPerType = 3;
inline std::mutex gLock;
inline size_t gKeptBytes = 0;
inline size_t gMaxKeptBytes = size_t{96} << 20;
// What kept buffers count against (nullptr: nobody).
inline TMemoryTracker* gKeptTracker = nullptr;
// One function a type of buffer kept, that lets all of them go.
inline std::vector<void (*)()> gDroppers;

// A kept buffer is counted against the keeper's tracker (see TMemoryTracker::Rehome), a taken one
// against the taker's work: the memory a server measures is what it holds, kept or in use.
template <class T>
void Rehome(std::vector<T>& buffer, bool toKept) {
    if constexpr (alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        if (buffer.capacity() == 0) return;
        if (toKept) {
            TTrackedScope kept(gKeptTracker);
            TMemoryTracker::Rehome(buffer.data());
        } else {
            TMemoryTracker::Rehome(buffer.data());
        }
    }
}

template <class T>
void Drop();

// Called under gLock.
template <class T>
std::vector<std::vector<T>>& Kept() {
    static std::vector<std::vector<T>> kept;
    static const bool listed = (gDroppers.push_back(&Drop<T>), true);
    (void)listed;
    return kept;
}

template <class T>
void Drop() {
    std::vector<std::vector<T>> dropped;
    {
        std::lock_guard g(gLock);
        dropped.swap(Kept<T>());
        for (const std::vector<T>& b : dropped) gKeptBytes -= b.capacity() * sizeof(T);
    }
    // Freed outside the lock.
}

}  // namespace work_buffers_detail

// The most the kept buffers hold together, from now on, and what those kept from now on count
// against (a server's own tracker, within its bound: they belong to no session).
inline void SetWorkBuffersKept(size_t bytes, TMemoryTracker* countedAgainst = nullptr) {
    std::lock_guard g(work_buffers_detail::gLock);
    work_buffers_detail::gMaxKeptBytes = bytes;
    work_buffers_detail::gKeptTracker = countedAgainst;
}

// Buffers kept from now on count against nobody, if they counted against tracker (its owner goes).
inline void StopCountingWorkBuffersAgainst(TMemoryTracker* tracker) {
    std::lock_guard g(work_buffers_detail::gLock);
    if (work_buffers_detail::gKeptTracker == tracker) work_buffers_detail::gKeptTracker = nullptr;
}

// Lets every kept buffer go (a bound reached: memory nobody uses goes before anyone's work is
// refused). True when there was any.
inline bool DropWorkBuffers() {
    namespace d = work_buffers_detail;
    std::vector<void (*)()> droppers;
    {
        std::lock_guard g(d::gLock);
        if (d::gKeptBytes == 0) return false;
        droppers = d::gDroppers;
    }
    for (void (*drop)() : droppers) drop();
    return true;
}

// An empty buffer, with the room of the largest one kept for T (none: a new one).
template <class T>
std::vector<T> TakeWorkBuffer() {
    namespace d = work_buffers_detail;
    std::vector<T> taken;
    std::lock_guard g(d::gLock);
    auto& kept = d::Kept<T>();
    if (kept.empty()) return taken;
    auto largest = std::max_element(kept.begin(), kept.end(),
                                    [](const std::vector<T>& a, const std::vector<T>& b) { return a.capacity() < b.capacity(); });
    taken.swap(*largest);
    kept.erase(largest);
    d::gKeptBytes -= taken.capacity() * sizeof(T);
    d::Rehome(taken, false);
    return taken;
}

// Keeps buffer's room for a later TakeWorkBuffer while the bounds allow; buffer is left empty.
template <class T>
void KeepWorkBuffer(std::vector<T>& buffer) {
    namespace d = work_buffers_detail;
    std::vector<T> dropped;
    buffer.clear();
    const size_t bytes = buffer.capacity() * sizeof(T);
    {
        std::lock_guard g(d::gLock);
        auto& kept = d::Kept<T>();
        if (bytes != 0 && kept.size() < d::kMaxKeptPerType && d::gKeptBytes + bytes <= d::gMaxKeptBytes) {
            d::gKeptBytes += bytes;
            d::Rehome(buffer, true);
            kept.push_back(std::move(buffer));
            buffer = std::vector<T>();
            return;
        }
    }
    // Freed outside the lock.
    dropped.swap(buffer);
}

}  // namespace korvel
