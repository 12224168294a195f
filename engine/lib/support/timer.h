#pragma once
// TThreadTimer: a timer whose OnTimer event runs on a worker thread of its own, so that it works
// in processes without a message loop. A thread runs exactly while Enabled is true, Interval is
// not 0 and OnTimer is assigned; every change that keeps those true replaces the thread, so the
// next event comes one full interval after the change.
//
// OnTimer calls of one timer never overlap. Once the destructor has returned no OnTimer call is
// running or will follow (a call under way is waited for), except when the timer is destroyed
// from inside its own OnTimer, which then returns normally and is the last call. Disabling or
// changing the timer does not wait for a call under way.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace korvel {

class TThreadTimer;
using TTimerEvent = std::function<void(TThreadTimer* Sender)>;

namespace detail {
struct TTimerShared;
struct TTimerThread;
}  // namespace detail

class TThreadTimer {
public:
    TThreadTimer();
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t Value);
    const TTimerEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TTimerEvent Value);

    // Calls OnTimer with this timer as sender, when assigned.
    void FireTimer();
    // True while a timer thread runs for this timer.
    bool Running() const { return FThread != nullptr; }

private:
    void UpdateTimer();
    void StopThread();

    uint32_t FInterval = 1000;
    bool FEnabled = false;
    TTimerEvent FOnTimer;
    std::shared_ptr<detail::TTimerShared> FShared;
    std::shared_ptr<detail::TTimerThread> FThread;  // the running thread's state, or null
    std::thread FThreadObject;
};

}  // namespace korvel
