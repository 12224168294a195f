#pragma once
// Synchronisation primitives: a reader/writer spin lock on a 32-bit counter, the section object
// built on it, critical sections and auto-reset events.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace korvel {

// Spin lock counter: 0 free, n > 0 held by n readers, -1 held by one writer.
using TSpinCounter = std::atomic<int32_t>;

// Tries value that in effect means "until the lock is taken".
inline constexpr uint32_t InfiniteTries = 4294967295u;

// Atomically: when Target equals Comparand it becomes NewValue. Returns the value Target had.
int32_t CompareExchange(TSpinCounter& Target, int32_t NewValue, int32_t Comparand);

// Each takes the lock in up to Tries attempts, sleeping WaitTime ms between attempts that find the
// lock held by the other side (only when Tries > 1). A lost exchange retries at once.
bool SpinBeginRead(TSpinCounter& Counter, uint32_t Tries, uint32_t WaitTime);
bool SpinEndRead(TSpinCounter& Counter);
bool SpinBeginWrite(TSpinCounter& Counter, uint32_t Tries, uint32_t WaitTime);
bool SpinEndWrite(TSpinCounter& Counter);

// Sleeps Milliseconds; 0 yields the rest of the time slice.
void SleepMilliseconds(uint32_t Milliseconds);

// Reader/writer section; not re-entrant, no fairness (new readers may overtake a waiting writer).
class TReadWriteSection {
public:
    TReadWriteSection() = default;
    TReadWriteSection(const TReadWriteSection&) = delete;
    TReadWriteSection& operator=(const TReadWriteSection&) = delete;

    void BeginRead(uint32_t WaitTime) { SpinBeginRead(FValue, InfiniteTries, WaitTime); }
    void EndRead() { SpinEndRead(FValue); }
    void BeginWrite(uint32_t WaitTime) { SpinBeginWrite(FValue, InfiniteTries, WaitTime); }
    void EndWrite() { SpinEndWrite(FValue); }

    int32_t Value() const { return FValue.load(std::memory_order_relaxed); }

private:
    TSpinCounter FValue{0};
};

// Critical section: a heap block holding a re-entrant mutex. Owners call Alloc, Init,
// (Lock, Unlock)..., Done, Free in that order.
struct TCriticalSectionBlock {
    std::optional<std::recursive_mutex> Mutex;
};
using TCriticalSection = TCriticalSectionBlock*;

TCriticalSection AllocCriticalSection();
void InitCriticalSection(TCriticalSection Section);
void LockCriticalSection(TCriticalSection Section);
void UnlockCriticalSection(TCriticalSection Section);
void DoneCriticalSection(TCriticalSection Section);
void FreeCriticalSection(TCriticalSection& Section);

// Auto-reset event: a wait that sees it signalled consumes the signal.
class TSignalEvent {
public:
    void Signal();
    // True when signalled within Milliseconds (a wait consumes the signal).
    bool Wait(uint32_t Milliseconds);

private:
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FSignalled = false;
};
using TEventHandle = TSignalEvent*;

// Results of WaitForSignal.
inline constexpr int WaitAbandoned = 0;
inline constexpr int WaitSignalled = 1;
inline constexpr int WaitTimedOut = 2;
inline constexpr int WaitFailed = 3;
// Time-out value that waits without limit.
inline constexpr uint32_t InfiniteWait = 0xFFFFFFFFu;

TEventHandle CreateSignalEvent();
bool SignalEvent(TEventHandle Handle);
// 1 signalled, 2 time-out elapsed, 3 wait failed (no event); 0 (abandoned) never happens here.
int WaitForSignal(TEventHandle Handle, uint32_t Milliseconds);
void CloseAndClearHandle(TEventHandle& Handle);

}  // namespace korvel
