/*
 * Checks a timer that calls its handler from a thread of its own, with most cases about changing,
 * disabling or deleting it while that thread is active. Handlers report through atomics that
 * outlive the timer. A test waits for progress by polling, then saves the call count, sleeps for
 * several intervals and compares, which shows that firing has really ended.
 */
#include "engine/lib/support/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Polls every 2 ms and tests the condition before the clock, so one that already holds returns
// true at once. False means it was still unmet after the limit.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(ThreadTimer, FiresOnItsOwnThreadUntilIntervalZero) {
    std::atomic<int> calls{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    TThreadTimer timer;
    EXPECT_EQ(timer.Interval(), 1000u);
    timer.SetInterval(20);
    timer.SetOnTimer([&](TThreadTimer* sender) {
        EXPECT_EQ(sender, &timer);
        // The set of thread ids is not atomic: the handler fills it on the timer's thread while
        // the test reads it on its own, so both take this mutex.
        std::lock_guard<std::mutex> lock(m);
        threads.insert(std::this_thread::get_id());
        ++calls;
    });
    EXPECT_FALSE(timer.Running()) << "not enabled yet";
    timer.SetEnabled(true);
    timer.SetEnabled(true);  // the same value: no second thread
    EXPECT_TRUE(WaitUntil([&] { return calls >= 5; }));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(threads.size(), 1u);
        EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    }
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    std::this_thread::sleep_for(60ms);  // a call already due may still land
    const int after = calls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls.load(), after);
}

// Without the reassignment the first call would come at 400 ms. Assigning the handler again at 250
// ms moves it to about 650 ms, so the check at about 500 ms must still see no calls.
TEST(ThreadTimer, ReassigningOnTimerRestartsTheInterval) {
    std::atomic<int> calls{0};
    TThreadTimer timer;
    timer.SetInterval(400);
    auto handler = [&](TThreadTimer*) { ++calls; };
    timer.SetOnTimer(handler);
    timer.SetEnabled(true);
    std::this_thread::sleep_for(250ms);
    timer.SetOnTimer(handler);  // next event one full interval from here
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(WaitUntil([&] { return calls >= 1; }));
}

TEST(ThreadTimer, DestroyWaitsForACallUnderWayAndStopsFiring) {
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false}, finished{false};
    auto* timer = new TThreadTimer;
    timer->SetInterval(5);
    timer->SetOnTimer([&](TThreadTimer* sender) {
        inside = true;
        std::this_thread::sleep_for(100ms);
        ++calls;
        // Touches the sender after the sleep: a freed timer would show up under the sanitizers.
        EXPECT_EQ(sender->Interval(), 5u);
        finished = true;
    });
    timer->SetEnabled(true);
    // The delete has to fall inside the handler's 100 ms sleep; without this wait it could run
    // before any call had begun and prove nothing about waiting.
    ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
    delete timer;
    EXPECT_TRUE(finished.load()) << "the destructor waited for the call under way";
    const int after = calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), after);
}

TEST(ThreadTimer, DestroyRightAfterChangesNeverCallsAFreedTimer) {
    // Replaced threads are not waited for by the change itself; the destructor still keeps them
    // all from firing on the freed timer.
    std::atomic<int> calls{0};
    for (int round = 0; round < 20; ++round) {
        auto* timer = new TThreadTimer;
        timer->SetInterval(1);
        timer->SetOnTimer([&](TThreadTimer* sender) {
            ++calls;
            (void)sender->Enabled();
        });
        timer->SetEnabled(true);
        std::this_thread::sleep_for(3ms);
        // Two changes in a row leave replaced threads behind just before the delete, the moment
        // when a late one could still reach the timer.
        timer->SetInterval(2);
        timer->SetInterval(1);
        delete timer;
    }
    const int after = calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), after);
}

TEST(ThreadTimer, DestroyFromInsideItsOwnHandler) {
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    auto* timer = new TThreadTimer;
    timer->SetInterval(10);
    // The handler goes on after deleting its timer and writes through its own captures, so the
    // running handler must stay alive although the timer that held it is gone. The destructor must
    // also not wait for this very call, or it would never return.
    timer->SetOnTimer([&](TThreadTimer* sender) {
        ++calls;
        delete sender;
        destroyed = true;
    });
    timer->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    // Six intervals of 10 ms, enough for a surviving timer thread to show itself with a second
    // call.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(calls.load(), 1);
}

TEST(ThreadTimer, DisableFromInsideHandler) {
    std::atomic<int> calls{0};
    TThreadTimer timer;
    timer.SetInterval(5);
    timer.SetOnTimer([&](TThreadTimer* sender) {
        sender->SetEnabled(false);
        ++calls;  // after the change, so that the test thread sees it complete
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return calls >= 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(timer.Running());
}

}  // namespace
}  // namespace korvel
