/*
 * Picks the configured events that are due and runs each on a thread of its own.
 * CheckScheduledEvents reads the events from the configuration and passes the due ones to
 * RunScheduledEvent, which raises the event's in-progress flag there and starts a thread on
 * Execute. Execute calls the hook, stores the last run if the hook reports completion, and lowers
 * the flag. The flag keeps a later check from starting an event that is still running, while
 * FThreadsSection guards the thread list and the set of names already reported.
 */
#include "engine/server/events/scheduled_events.h"

#include <exception>

#include "engine/lib/support/datetime.h"
#include "engine/server/log/server_log.h"
#include "platform/runtime/calendar.h"

namespace korvel {

namespace {

bool Split(double value, platform::TTimeStamp& stamp) { return platform::TryDateTimeToTimeStamp(value, stamp); }

// Compares the time of day alone, both ends included: a window of 08:00 to 17:00 still holds at
// exactly 17:00, on whatever date the stored values carry.
bool InTimeWindow(const platform::TTimeStamp& now, const TConfigEvent& e) {
    platform::TTimeStamp start, end;
    if (!Split(e.StartTime, start) || !Split(e.EndTime, end)) return false;
    return now.Time >= start.Time && now.Time <= end.Time;
}

// Compares whole days, so the end date counts until midnight whatever time EndDate carries.
bool InDateWindow(const platform::TTimeStamp& now, const TConfigEvent& e) {
    platform::TTimeStamp start, end;
    if (!Split(e.StartDate, start) || !Split(e.EndDate, end)) return false;
    return now.Date >= start.Date && now.Date <= end.Date;
}

// Whole units from the last run to now reach the interval; a last run in the future never does.
bool IntervalPassed(const TConfigEvent& e, double now, int64_t (*diff)(TDateTime, TDateTime)) {
    platform::TTimeStamp last, current;
    if (!Split(e.LastRun, last) || !Split(now, current)) return false;
    if (last.Date > current.Date || (last.Date == current.Date && last.Time > current.Time)) return false;
    return diff(e.LastRun, now) >= e.Interval;
}

// Months counts from 0, so March reads Months[2]. A DayOfMonth of 1 to 31 is a calendar day, and
// 31 therefore matches nothing in April; other values go with DayOfWeek to the nth-weekday test.
bool MonthlyDay(const TConfigEvent& e, double now) {
    int year, month, day;
    platform::TTimeStamp stamp;
    if (!Split(now, stamp) || !platform::TryDecodeDate(stamp.Date, year, month, day)) return false;
    if (!e.Months[static_cast<std::size_t>(month - 1)]) return false;
    if (e.DayOfMonth >= 1 && e.DayOfMonth <= 31) return e.DayOfMonth == day;
    return IsNthWeekdayInMonth(e.DayOfMonth, e.DayOfWeek, now);
}

}  // namespace

bool IsEventDue(const TConfigEvent& e, double now) {
    platform::TTimeStamp current;
    if (!Split(now, current)) return false;
    switch (e.RunType) {
        case rtOnce:
            // LastRun is stored only after a completed run, so an event whose run failed stays due
            // while its windows hold.
            return e.LastRun == 0 && InTimeWindow(current, e) && InDateWindow(current, e);
        case rtHourly:
            return IntervalPassed(e, now, DateTimeDiffHours) && InTimeWindow(current, e) && InDateWindow(current, e);
        case rtDaily:
            return IntervalPassed(e, now, DateTimeDiffDays) && InTimeWindow(current, e) && InDateWindow(current, e);
        case rtWeekly:
            return IntervalPassed(e, now, DateTimeDiffWeeks) &&
                   e.Days[static_cast<std::size_t>(platform::DayOfWeek(current.Date) - 1)] &&
                   InTimeWindow(current, e) && InDateWindow(current, e);
        case rtMonthly: {
            platform::TTimeStamp last;
            // Days are compared here, not the Interval: a run completed at 09:00 rules out another
            // on the same day.
            if (!Split(e.LastRun, last) || current.Date <= last.Date) return false;
            return InDateWindow(current, e) && MonthlyDay(e, now) && InTimeWindow(current, e);
        }
        case rtMinute:
            return IntervalPassed(e, now, DateTimeDiffMinutes) && InTimeWindow(current, e) &&
                   InDateWindow(current, e);
        default:
            return false;
    }
}

TScheduledEvents::TScheduledEvents(TConfiguration& configuration, TServerLog& log, THook hook, TClock clock)
    : FConfiguration(configuration), FLog(log), FHook(std::move(hook)), FClock(std::move(clock)) {
    if (!FClock) FClock = LocalNow;
}

// Runs use this object's members, and destroying a std::thread that was not joined would terminate
// the process.
TScheduledEvents::~TScheduledEvents() { WaitForRuns(); }

void TScheduledEvents::CheckScheduledEvents() {
    std::vector<std::string> names;
    FConfiguration.GetEventList(names);
    for (const std::string& name : names) {
        TConfigEvent event;
        // An event that can no longer be read since the names were listed is skipped.
        if (!FConfiguration.GetEvent(name, event) || event.InProgress) continue;
        if (IsEventDue(event, FClock())) RunScheduledEvent(name);
    }
}

void TScheduledEvents::RunScheduledEvent(const std::string& eventName) {
    // Without a host to do an event's work nothing runs, and nothing claims to: the event is
    // reported once and its last run stays as it was.
    if (!FHook) {
        bool first = false;
        {
            std::lock_guard lock(FThreadsSection);
            first = FUnhandled.insert(eventName).second;
        }
        if (first)
            FLog.LogServerEvent(lcWarning, leScheduledEvent,
                                "Scheduled event " + eventName + " has no handler on this server and is not run");
        return;
    }
    // The flag is set before the thread starts, so that no later test can start a second run.
    if (!FConfiguration.ModifyEventInProgress(eventName, true)) return;
    std::lock_guard lock(FThreadsSection);
    // Runs that ended are joined here, so a long-lived server keeps no finished threads.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        // Done is set after Execute has returned, so this join waits only for the thread's last
        // steps, even with the lock held.
        if (it->Done->load(std::memory_order_acquire)) {
            it->Thread.join();
            it = FThreads.erase(it);
        } else {
            ++it;
        }
    }
    try {
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The name is captured by copy because the thread can outlive the caller's string.
        std::thread thread([this, eventName, done] {
            Execute(eventName);
            done->store(true, std::memory_order_release);
        });
        FThreads.push_back(TRun{std::move(thread), std::move(done)});
    } catch (const std::exception& e) {
        // No thread will lower the flag if the start failed, and a flag left up would make every
        // later check skip the event.
        FConfiguration.ModifyEventInProgress(eventName, false);
        FLog.LogServerEvent(lcError, leScheduledEvent,
                            "Scheduled event " + eventName + " error [" + std::string(e.what()) + "]");
    }
}

// The list is swapped out so that the joins happen without the lock, which a hook starting another
// event would need. A run must not call this, as it would join its own thread.
void TScheduledEvents::WaitForRuns() {
    std::vector<TRun> threads;
    {
        std::lock_guard lock(FThreadsSection);
        threads.swap(FThreads);
    }
    for (TRun& run : threads)
        if (run.Thread.joinable()) run.Thread.join();
}

// Exceptions stop here, since one leaving a thread's function ends the process.
void TScheduledEvents::Execute(const std::string& eventName) {
    try {
        FLog.LogServerEvent(lcInformation, leScheduledEvent, "Scheduled event " + eventName + " started");
        bool completed = false;
        if (FHook) FHook(eventName, completed);
        if (completed) {
            FConfiguration.ModifyEventLastRun(eventName);
            FLog.LogServerEvent(lcInformation, leScheduledEvent, "Scheduled event " + eventName + " completed");
        } else {
            FLog.LogServerEvent(lcWarning, leScheduledEvent, "Scheduled event " + eventName + " did not complete");
        }
    } catch (const std::exception& e) {
        try {
            FLog.LogServerEvent(lcError, leScheduledEvent,
                                "Scheduled event " + eventName + " error [" + std::string(e.what()) + "]");
        } catch (...) {
            // The host's log failing must not keep the event marked as in progress.
        }
    } catch (...) {
        // Whatever else fails, the event is marked as no longer in progress below.
    }
    // Lowered last, after the last run is stored: in the other order a check in between would see
    // the old last run and could start the event again.
    FConfiguration.ModifyEventInProgress(eventName, false);
}

}  // namespace korvel
