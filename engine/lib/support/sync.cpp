/*
 * Implements three kinds of lock and signal: a spin lock on one atomic counter, mutexes held in
 * heap blocks, and auto-reset events. The spin routines read the counter and then try to swap it
 * through CompareExchange, so a change made by another thread in between is noticed and the step
 * is tried again. Sections and events are plain pointers that the caller creates and frees.
 */
#include "engine/lib/support/sync.h"

#include <chrono>
#include <sched.h>
#include <thread>

namespace korvel {

int32_t CompareExchange(TSpinCounter& Target, int32_t NewValue, int32_t Comparand) {
    int32_t expected = Comparand;
    // The strong form does not fail spuriously, so a result equal to Comparand proves that the
    // swap took place; the spin routines rely on this.
    Target.compare_exchange_strong(expected, NewValue, std::memory_order_acq_rel,
                                   std::memory_order_acquire);
    return expected;  // equals Comparand on success, else the value found
}

void SleepMilliseconds(uint32_t Milliseconds) {
    if (Milliseconds == 0)
        sched_yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

bool SpinBeginRead(TSpinCounter& Counter, uint32_t Tries, uint32_t WaitTime) {
    // A lost exchange uses up an attempt too, so with Tries 1 the result can be false although no
    // writer holds the lock.
    for (uint32_t attempt = 0; attempt < Tries; ++attempt) {
        const int32_t v = Counter.load(std::memory_order_acquire);
        if (v >= 0) {
            // The reader count cannot exceed the number of threads, far below INT32_MAX.
            if (CompareExchange(Counter, v + 1, v) == v) return true;
        } else if (Tries > 1) {
            SleepMilliseconds(WaitTime);
        }
    }
    return false;
}

bool SpinEndRead(TSpinCounter& Counter) {
    for (uint32_t attempt = 0; attempt < InfiniteTries; ++attempt) {
        const int32_t v = Counter.load(std::memory_order_acquire);
        // Without a reader (0 free, -1 writer) the counter stays untouched, so a stray call cannot
        // release a writer's lock.
        if (v <= 0) return false;
        if (CompareExchange(Counter, v - 1, v) == v) return true;
        SleepMilliseconds(0);
    }
    return false;
}

bool SpinBeginWrite(TSpinCounter& Counter, uint32_t Tries, uint32_t WaitTime) {
    for (uint32_t attempt = 0; attempt < Tries; ++attempt) {
        const int32_t v = Counter.load(std::memory_order_acquire);
        if (v == 0) {
            if (CompareExchange(Counter, -1, 0) == 0) return true;
        } else if (Tries > 1) {
            SleepMilliseconds(WaitTime);
        }
    }
    return false;
}

bool SpinEndWrite(TSpinCounter& Counter) {
    if (Counter.load(std::memory_order_acquire) != -1) return false;
    // Only the writer may change the counter now; the release store publishes its writes.
    Counter.store(0, std::memory_order_release);
    return true;
}

TCriticalSection AllocCriticalSection() { return new TCriticalSectionBlock; }

void InitCriticalSection(TCriticalSection Section) {
    // A second call replaces the mutex, so nobody may hold it at that moment.
    if (Section) Section->Mutex.emplace();
}

void LockCriticalSection(TCriticalSection Section) {
    // Between Alloc and Init, or after Done, there is no mutex and the call returns without
    // locking.
    if (Section && Section->Mutex) Section->Mutex->lock();
}

void UnlockCriticalSection(TCriticalSection Section) {
    if (Section && Section->Mutex) Section->Mutex->unlock();
}

void DoneCriticalSection(TCriticalSection Section) {
    if (Section) Section->Mutex.reset();
}

void FreeCriticalSection(TCriticalSection& Section) {
    delete Section;
    Section = nullptr;
}

void TSignalEvent::Signal() {
    {
        // The flag changes under the mutex so that a waiter cannot miss it between testing it and
        // going to sleep. Several signals before a wait count as one.
        std::lock_guard<std::mutex> lock(FMutex);
        FSignalled = true;
    }
    FCondition.notify_one();
}

bool TSignalEvent::Wait(uint32_t Milliseconds) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (Milliseconds == InfiniteWait)
        FCondition.wait(lock, [this] { return FSignalled; });
    else if (!FCondition.wait_for(lock, std::chrono::milliseconds(Milliseconds),
                                  [this] { return FSignalled; }))
        return false;
    // Still under the mutex, so one signal releases one waiter.
    FSignalled = false;
    return true;
}

TEventHandle CreateSignalEvent() { return new TSignalEvent; }

bool SignalEvent(TEventHandle Handle) {
    if (!Handle) return false;
    Handle->Signal();
    return true;
}

int WaitForSignal(TEventHandle Handle, uint32_t Milliseconds) {
    if (!Handle) return WaitFailed;
    return Handle->Wait(Milliseconds) ? WaitSignalled : WaitTimedOut;
}

void CloseAndClearHandle(TEventHandle& Handle) {
    delete Handle;
    Handle = nullptr;
}

}  // namespace korvel
