#include "engine/lib/support/timer.h"

#include <atomic>
#include <mutex>

#include "engine/lib/support/sync.h"

namespace korvel {
namespace detail {

// Shared by the timer and all threads it ever started. Every OnTimer call happens under Mutex
// after checking Destroyed, so the destructor, which sets Destroyed under Mutex, both waits for a
// call under way and prevents any later one. The mutex is re-entrant so that a handler may
// destroy its own timer.
struct TTimerShared {
    std::recursive_mutex Mutex;
    bool Destroyed = false;
    std::thread::id FiringThread;  // the thread running OnTimer, if any (guarded by Mutex)
};

// One per timer thread: its wake-up event, its stop flag, and the gate that keeps it suspended
// until its creator has finished setting it up.
struct TTimerThread {
    std::mutex Suspended;
    TSignalEvent Event;
    std::atomic<bool> Stopped{false};
};

}  // namespace detail

namespace {

void TimerThreadBody(std::shared_ptr<detail::TTimerShared> Shared,
                     std::shared_ptr<detail::TTimerThread> State, TThreadTimer* Timer,
                     TTimerEvent Handler, uint32_t Interval) {
    { std::lock_guard<std::mutex> resumed(State->Suspended); }
    for (;;) {
        // A signalled wait means stop; only a time-out fires the timer.
        if (State->Event.Wait(Interval)) return;
        std::lock_guard<std::recursive_mutex> lock(Shared->Mutex);
        if (Shared->Destroyed || State->Stopped.load()) return;
        Shared->FiringThread = std::this_thread::get_id();
        bool failed = false;
        try {
            Handler(Timer);
        } catch (...) {
            failed = true;  // an exception escaping the handler ends the thread, as it would any thread
        }
        Shared->FiringThread = std::thread::id();
        if (failed) return;
        // The handler may have destroyed or changed the timer: look at nothing of it from here.
        if (Shared->Destroyed || State->Stopped.load()) return;
    }
}

}  // namespace

TThreadTimer::TThreadTimer() : FShared(std::make_shared<detail::TTimerShared>()) {}

TThreadTimer::~TThreadTimer() {
    bool insideHandler;
    {
        // Waits for a call under way on another thread; re-entrant from our own handler.
        std::lock_guard<std::recursive_mutex> lock(FShared->Mutex);
        FShared->Destroyed = true;
        insideHandler = FShared->FiringThread == std::this_thread::get_id();
    }
    FEnabled = false;
    if (FThread) {
        FThread->Stopped.store(true);
        FThread->Event.Signal();
        FThread.reset();
    }
    if (FThreadObject.joinable()) {
        // Inside a handler we hold the lock another timer thread may be waiting for: never join.
        if (insideHandler)
            FThreadObject.detach();
        else
            FThreadObject.join();
    }
}

void TThreadTimer::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    UpdateTimer();
}

void TThreadTimer::SetInterval(uint32_t Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    UpdateTimer();
}

void TThreadTimer::SetOnTimer(TTimerEvent Value) {
    FOnTimer = std::move(Value);
    UpdateTimer();
}

void TThreadTimer::FireTimer() {
    if (FOnTimer) FOnTimer(this);
}

void TThreadTimer::StopThread() {
    if (!FThread) return;
    // The stopped thread is not waited for: it ends at its next wait, or after the call under way.
    FThread->Stopped.store(true);
    FThread->Event.Signal();
    FThread.reset();
    if (FThreadObject.joinable()) FThreadObject.detach();
}

void TThreadTimer::UpdateTimer() {
    StopThread();
    if (FInterval != 0 && FEnabled && FOnTimer) {
        FThread = std::make_shared<detail::TTimerThread>();
        // Created suspended and resumed once this object is set up. The thread works on its own
        // copies of the handler and the interval, so that later changes never race with it.
        std::unique_lock<std::mutex> suspended(FThread->Suspended);
        FThreadObject = std::thread(TimerThreadBody, FShared, FThread, this, FOnTimer, FInterval);
        suspended.unlock();
    }
}

}  // namespace korvel
