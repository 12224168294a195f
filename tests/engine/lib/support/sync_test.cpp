/*
 * Exercises the locking primitives from the bottom up: the bare reader/writer counter, signalled
 * events, a re-enterable section, and a shared/exclusive section under contention. The counter
 * tests run on one thread and pin down the exact value left after a call. The tests that start
 * threads join them before they read plain results or close handles, since the join is what orders
 * those steps.
 */
#include "engine/lib/support/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The counter is 0 when free, the number of readers when positive, and -1 while a writer has it. A
// begin or end that does not fit the state returns false and must leave the value alone.
TEST(SpinLock, CounterProtocol) {
    struct Case {
        const char* What;
        int32_t Before;
        bool (*Op)(TSpinCounter&);
        bool Result;
        int32_t After;
    };
    const Case cases[] = {
        {"read on free", 0, [](TSpinCounter& c) { return SpinBeginRead(c, 1, 0); }, true, 1},
        {"read shares", 2, [](TSpinCounter& c) { return SpinBeginRead(c, 1, 0); }, true, 3},
        {"read on writer", -1, [](TSpinCounter& c) { return SpinBeginRead(c, 1, 0); }, false, -1},
        {"write on free", 0, [](TSpinCounter& c) { return SpinBeginWrite(c, 1, 0); }, true, -1},
        {"write on readers", 2, [](TSpinCounter& c) { return SpinBeginWrite(c, 1, 0); }, false, 2},
        {"write on writer", -1, [](TSpinCounter& c) { return SpinBeginWrite(c, 1, 0); }, false, -1},
        {"end write on readers", 2, SpinEndWrite, false, 2},
        {"end write", -1, SpinEndWrite, true, 0},
        {"end read on free", 0, SpinEndRead, false, 0},
        {"end read on writer", -1, SpinEndRead, false, -1},
        {"end read", 3, SpinEndRead, true, 2},
    };
    for (const Case& c : cases) {
        TSpinCounter counter{c.Before};
        EXPECT_EQ(c.Op(counter), c.Result) << c.What;
        EXPECT_EQ(counter.load(), c.After) << c.What;
    }
    TSpinCounter t{5};
    // The new value comes before the expected one, and the old value is returned whether or not
    // anything was stored. Here 5 is not 4, so nothing changes; the second call matches 5 and
    // stores 9, yet also returns 5.
    EXPECT_EQ(CompareExchange(t, 9, 4), 5);
    EXPECT_EQ(t.load(), 5);
    EXPECT_EQ(CompareExchange(t, 9, 5), 5);
    EXPECT_EQ(t.load(), 9);
}

TEST(SpinLock, SleepsOnlyWhenRetrying) {
    TSpinCounter held{-1};
    auto start = Clock::now();
    // One try never sleeps: one that slept would take ten minutes.
    EXPECT_FALSE(SpinBeginRead(held, 1, 600000));
    EXPECT_FALSE(SpinBeginWrite(held, 1, 600000));
    EXPECT_LT(ElapsedMs(start), 60000);
    start = Clock::now();
    EXPECT_FALSE(SpinBeginRead(held, 3, 30));  // sleeps once per attempt
    EXPECT_GE(ElapsedMs(start), 90);
}

TEST(SignalEvent, AutoResetAndWaitCodes) {
    TEventHandle e = CreateSignalEvent();
    EXPECT_EQ(WaitForSignal(e, 0), WaitTimedOut);
    EXPECT_TRUE(SignalEvent(e));
    EXPECT_EQ(WaitForSignal(e, 0), WaitSignalled);
    EXPECT_EQ(WaitForSignal(e, 0), WaitTimedOut) << "the wait consumed the signal";
    // The thread has its own copy of the handle and is joined before the handle is closed, so it
    // cannot signal a closed event. If the signal comes before the wait starts, it stays set and
    // the wait still succeeds.
    std::thread t([e] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SignalEvent(e);
    });
    EXPECT_EQ(WaitForSignal(e, InfiniteWait), WaitSignalled);
    t.join();
    CloseAndClearHandle(e);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(WaitForSignal(e, 0), WaitFailed);
    EXPECT_FALSE(SignalEvent(e));
}

TEST(CriticalSection, ReentrantAndExclusive) {
    TCriticalSection cs = AllocCriticalSection();
    InitCriticalSection(cs);
    long shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                LockCriticalSection(cs);
                LockCriticalSection(cs);  // the owner may enter again
                ++shared;
                UnlockCriticalSection(cs);
                UnlockCriticalSection(cs);
            }
        });
    for (auto& t : threads) t.join();
    // 4 threads times 2000 rounds. The plain long could come out lower if two threads were ever
    // inside together.
    EXPECT_EQ(shared, 8000);
    DoneCriticalSection(cs);
    FreeCriticalSection(cs);
    EXPECT_EQ(cs, nullptr);
}

// Eight threads mix readers and writers on one section. Writers change two plain (non-atomic)
// values together; readers must always see them equal, never overlap a writer, and writers must
// be alone. Run under ThreadSanitizer too: the section is what orders the plain accesses.
TEST(ReadWriteSection, EightThreadStressKeepsInvariant) {
    TReadWriteSection section;
    long first = 0, second = 0;
    std::atomic<int> readers{0}, writers{0}, violations{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const bool writer = t % 3 == 0;  // threads 0, 3 and 6 mostly write
            for (int i = 0; i < 20000; ++i) {
                if (writer && i % 4 != 3) {
                    section.BeginWrite(0);
                    // fetch_add returns the count before the addition, so anything but 0 means
                    // another writer is already inside.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0) ++violations;
                    ++first;
                    ++second;
                    // Lowered while the section is still held; after EndWrite the next thread let
                    // in could see the old count and report a false violation.
                    writers.fetch_sub(1);
                    section.EndWrite();
                } else {
                    section.BeginRead(0);
                    readers.fetch_add(1);
                    if (writers.load() != 0 || first != second) ++violations;
                    reads.fetch_add(1);
                    readers.fetch_sub(1);
                    section.EndRead();
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(violations.load(), 0);
    // Three writer threads skip one round in four: 20000 rounds give 15000 writes each, 45000 in
    // all.
    EXPECT_EQ(first, 3 * 15000);
    EXPECT_EQ(first, second);
    EXPECT_EQ(section.Value(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace korvel
