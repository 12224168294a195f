/*
 * Tests the scheduler in two stages: first the pure rule IsEventDue against a table of events and
 * moments, then TScheduledEvents with a configuration file in a temporary folder. The run tests
 * supply a fixed clock and their own handler, so what is due depends on nothing outside the test.
 * CheckScheduledEvents starts due events on other threads, so a test calls WaitForRuns before it
 * reads the stored event. Log records from those threads gather in the fixture's logged list,
 * guarded by its section mutex.
 */
#include "engine/server/events/scheduled_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/core/engine/engine_instance.h"
#include "engine/server/log/server_log.h"
#include "platform/runtime/calendar.h"
#include "tests/support/scratch.h"

namespace korvel {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Date and time of day add up in one double. Boundary rows such as "hourly 60 minutes" pass
// moments built by this sum, so the due rule has to hold for rounded values.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0); }

// An event open all day on every date, for the test of one run type.
TConfigEvent Open(uint8_t runType, uint16_t interval = 1) {
    // The window is as wide as possible, so the run type alone decides. LastRun, DayOfMonth and
    // DayOfWeek keep their defaults: the cases count an untouched LastRun as not yet run, and the
    // monthly rows set the day themselves.
    TConfigEvent e;
    e.RunType = runType;
    e.StartDate = EncodeDate(2000, 1, 1);
    e.EndDate = EncodeDate(2099, 12, 31);
    e.StartTime = 0;
    e.EndTime = EncodeTime(23, 59, 59, 999);
    e.Interval = interval;
    e.Days.fill(true);
    e.Months.fill(true);
    return e;
}

struct DueCase {
    const char* name;
    TConfigEvent event;
    double now;
    bool due;
};

// The event comes in by value, so the change stays in the returned copy. The plain function
// pointer accepts only lambdas without captures, which is why the changes below use constants.
TConfigEvent With(TConfigEvent e, void (*change)(TConfigEvent&)) {
    change(e);
    return e;
}

TEST(ScheduledEventDue, TableOfRunTypes) {
    // The 30 seconds let rows land just before or on a boundary: with a one-day interval, 02:00:29
    // the next day is too early and 02:00:30 is due.
    const double lastRun = At(2026, 3, 10, 2, 0, 30);
    auto last = [&](TConfigEvent e) {
        e.LastRun = lastRun;
        return e;
    };
    // The rows also fix the numbering. Days counts from 0 at Sunday, so Days[2] is Tuesday;
    // DayOfWeek counts from 1 at Sunday, so 2 is Monday; Months counts from 0, so Months[3] is
    // April. DayOfMonth up to 31 is a date, and higher values pick a weekday within the month: 33
    // with Sunday matches March 8 and not March 1, 36 with Monday matches March 30 and not March
    // 23, and 37 matches nothing.
    const std::vector<DueCase> cases = {
        {"once never run", Open(rtOnce), At(2026, 3, 10, 12), true},
        {"once already run", last(Open(rtOnce)), At(2026, 3, 10, 12), false},
        {"once before time window",
         With(Open(rtOnce), [](TConfigEvent& e) { e.StartTime = EncodeTime(13, 0, 0, 0); }), At(2026, 3, 10, 12),
         false},
        {"once at time window end (inclusive)",
         With(Open(rtOnce), [](TConfigEvent& e) { e.EndTime = EncodeTime(12, 0, 0, 0); }), At(2026, 3, 10, 12), true},
        {"once after date window",
         With(Open(rtOnce), [](TConfigEvent& e) { e.EndDate = EncodeDate(2026, 3, 9); }), At(2026, 3, 10, 12), false},
        {"once on the last date (inclusive, time part ignored)",
         With(Open(rtOnce), [](TConfigEvent& e) { e.EndDate = At(2026, 3, 10, 1); }), At(2026, 3, 10, 12), true},
        {"daily one second short of a day", last(Open(rtDaily)), At(2026, 3, 11, 2, 0, 29), false},
        {"daily exactly one day later", last(Open(rtDaily)), At(2026, 3, 11, 2, 0, 30), true},
        {"daily interval 2 after one day", last(Open(rtDaily, 2)), At(2026, 3, 11, 23), false},
        {"hourly 59 minutes", last(Open(rtHourly)), At(2026, 3, 10, 2, 59, 30), false},
        {"hourly 60 minutes", last(Open(rtHourly)), At(2026, 3, 10, 3, 0, 30), true},
        {"minute interval 5 after 4", last(Open(rtMinute, 5)), At(2026, 3, 10, 2, 4, 30), false},
        {"minute interval 5 after 5", last(Open(rtMinute, 5)), At(2026, 3, 10, 2, 5, 30), true},
        {"minute interval 0 always", last(Open(rtMinute, 0)), At(2026, 3, 10, 2, 0, 30), true},
        {"last run in the future never", last(Open(rtMinute, 0)), At(2026, 3, 10, 2, 0, 29), false},
        {"weekly day not selected (2026-03-17 is a Tuesday)",
         With(last(Open(rtWeekly)), [](TConfigEvent& e) { e.Days[2] = false; }), At(2026, 3, 17, 12), false},
        {"weekly day selected", last(Open(rtWeekly)), At(2026, 3, 17, 12), true},
        {"weekly six days later", last(Open(rtWeekly)), At(2026, 3, 16, 12), false},
        {"weekly no day set",
         With(last(Open(rtWeekly)), [](TConfigEvent& e) { e.Days.fill(false); }), At(2026, 3, 17, 12), false},
        {"monthly day 12", With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 12; }),
         At(2026, 3, 12, 12), true},
        {"monthly day 12 on the 13th", With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 12; }),
         At(2026, 3, 13, 12), false},
        {"monthly same day as last run", With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 10; }),
         At(2026, 3, 10, 23), false},
        {"monthly month not selected",
         With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 12, e.Months[3] = false; }),
         At(2026, 4, 12, 12), false},
        {"monthly day 31 in a 30-day month", With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 31; }),
         At(2026, 4, 30, 12), false},
        {"monthly last Monday (2026-03-30)",
         With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 36, e.DayOfWeek = 2; }),
         At(2026, 3, 30, 12), true},
        {"monthly last Monday on another Monday",
         With(last(Open(rtMonthly)), [](TConfigEvent& e) { e.DayOfMonth = 36, e.DayOfWeek = 2; }),
         At(2026, 3, 23, 12), false},
        {"monthly second Sunday (2026-03-08)",
         With(Open(rtMonthly), [](TConfigEvent& e) { e.DayOfMonth = 33, e.DayOfWeek = 1; }), At(2026, 3, 8, 12),
         true},
        {"monthly first Sunday is not the second",
         With(Open(rtMonthly), [](TConfigEvent& e) { e.DayOfMonth = 33, e.DayOfWeek = 1; }), At(2026, 3, 1, 12),
         false},
        {"monthly selector 37 never", With(Open(rtMonthly), [](TConfigEvent& e) { e.DayOfMonth = 37, e.DayOfWeek = 1; }),
         At(2026, 3, 1, 12), false},
        {"unknown run type", Open(6), At(2026, 3, 10, 12), false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
    // tells which one failed.
    for (const DueCase& c : cases) EXPECT_EQ(IsEventDue(c.event, c.now), c.due) << c.name;
}

class ScheduledEventRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is a lambda without captures, so the fixture travels as the data pointer and is
        // cast back inside.
        log.SetEventHook(this, [](void* data, const TDataLogRecordBytes& r) {
            auto* self = static_cast<ScheduledEventRunTest*>(data);
            // Runs log from their own threads while the test may be reading the list.
            std::lock_guard lock(self->section);
            self->logged.push_back(TDataLogRecord::FromBytes(r));
        });
        config = std::make_unique<TConfiguration>(*scope.Handle(), &log);
        config->SetConfigFile(dir / "kvsrvr.scf");
        config->ReadFromFile();
    }
    // Returns a copy made under the lock, in the order of logging, so the caller can sort or
    // compare it without holding the mutex.
    std::vector<std::string> Texts() {
        std::lock_guard lock(section);
        std::vector<std::string> texts;
        for (const auto& r : logged) texts.push_back(r.Text);
        return texts;
    }
    vermana_test::TempFolder dir;
    // The engine scope and the log are declared before config, which is built on both. Members are
    // destroyed in reverse order, so config goes first.
    TEngineInstanceScope scope;
    TServerLog log;
    std::unique_ptr<TConfiguration> config;
    std::mutex section;
    std::vector<TDataLogRecord> logged;
};

TEST_F(ScheduledEventRunTest, RunCallsHookStoresLastRunAndIsNotStartedTwice) {
    // Interval 0 makes the event due at any check, so only its being in progress can stop the
    // second check from starting it again.
    ASSERT_TRUE(config->AddEvent("Nightly", Open(rtMinute, 0)));
    // Not due until 2090. If it ran all the same, the name check in the handler and the log
    // comparison would fail.
    ASSERT_TRUE(config->AddEvent("Later", With(Open(rtOnce), [](TConfigEvent& e) { e.StartDate = EncodeDate(2090, 1, 1); })));
    double now = At(2026, 3, 10, 12);
    // Both are atomic because the handler uses them on the run's thread while the test thread sets
    // or reads them.
    std::atomic<int> calls{0};
    std::atomic<bool> release{false};
    TScheduledEvents events(
        *config, log,
        [&](const std::string& name, bool& completed) {
            EXPECT_EQ(name, "Nightly");
            ++calls;
            while (!release) std::this_thread::yield();
            // This flag is what makes the run count; the next test leaves it false and LastRun
            // stays 0.
            completed = true;
        },
        [&] { return now; });
    events.CheckScheduledEvents();
    events.CheckScheduledEvents();  // still in progress: not started again
    // Has to come after both checks, to keep the run in progress during the second, and before
    // WaitForRuns, which would otherwise wait for a handler that spins without end.
    release = true;
    events.WaitForRuns();
    EXPECT_EQ(calls, 1);
    TConfigEvent stored;
    ASSERT_TRUE(config->GetEvent("Nightly", stored));
    EXPECT_FALSE(stored.InProgress);
    EXPECT_NE(stored.LastRun, 0);
    // A completed run leaves its start time as the last run.
    EXPECT_EQ(stored.LastRun, stored.StartRun);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Scheduled event Nightly started", "Scheduled event Nightly completed"}));
    // The completed run is in the file.
    TConfiguration reread(*scope.Handle(), nullptr);
    // A second configuration reads the same path from disk, so the values can't come from the
    // memory of the first.
    reread.SetConfigFile(dir / "kvsrvr.scf");
    reread.ReadFromFile();
    ASSERT_TRUE(reread.GetEvent("Nightly", stored));
    EXPECT_NE(stored.LastRun, 0);
}

TEST_F(ScheduledEventRunTest, IncompleteAndFailedRunsKeepLastRun) {
    ASSERT_TRUE(config->AddEvent("A", Open(rtOnce)));
    ASSERT_TRUE(config->AddEvent("B", Open(rtOnce)));
    TScheduledEvents events(
        *config, log,
        [](const std::string& name, bool& completed) {
            // The exception is thrown on the run's thread and has to be caught there, since one
            // that leaves a std::thread ends the process. Its text appears in the log line in
            // brackets.
            if (name == "B") throw std::runtime_error("disk full");
            completed = false;
        },
        [] { return At(2026, 3, 10, 12); });
    events.CheckScheduledEvents();
    events.WaitForRuns();
    for (const char* name : {"A", "B"}) {
        TConfigEvent stored;
        ASSERT_TRUE(config->GetEvent(name, stored));
        // With LastRun still 0 a run-once event stays due, as in the row "once never run", so a
        // failed run can be tried again.
        EXPECT_EQ(stored.LastRun, 0) << name;
        EXPECT_FALSE(stored.InProgress) << name;
    }
    std::vector<std::string> texts = Texts();
    // The two runs log from separate threads in no fixed order, so the texts are sorted before
    // comparing.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"Scheduled event A did not complete", "Scheduled event A started",
                                               "Scheduled event B error [disk full]", "Scheduled event B started"}));
}

// Without a host to do the work, a due event is reported once as not run, and never claims to
// have started.
TEST_F(ScheduledEventRunTest, AnEventWithoutAHandlerIsReportedOnceAndNotRun) {
    ASSERT_TRUE(config->AddEvent("Nightly", Open(rtMinute, 0)));
    TScheduledEvents events(*config, log, nullptr, [] { return At(2026, 3, 10, 12); });
    // Interval 0 makes the event due at all three checks, yet a single log line is expected.
    for (int minute = 0; minute < 3; ++minute) events.CheckScheduledEvents();
    events.WaitForRuns();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Scheduled event Nightly has no handler on this server and is not run"});
    TConfigEvent stored;
    ASSERT_TRUE(config->GetEvent("Nightly", stored));
    EXPECT_EQ(stored.LastRun, 0);
    EXPECT_FALSE(stored.InProgress);
}

}  // namespace
}  // namespace korvel
