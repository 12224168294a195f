#pragma once
// Scheduled events of the server configuration: the due test of each run type, and the runner that
// the server's per-minute timer drives. Each due event runs on a thread of its own that hands the
// event's name to the host's hook; the runner flags the run as in progress, stores the last
// completed run and logs. The runner keeps its threads and waits for them when it goes away, so
// that no run outlives the configuration it updates.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/config/configuration.h"

namespace korvel {

class TServerLog;

// TEventRunType.
inline constexpr uint8_t rtOnce = 0;
inline constexpr uint8_t rtHourly = 1;
inline constexpr uint8_t rtDaily = 2;
inline constexpr uint8_t rtWeekly = 3;
inline constexpr uint8_t rtMonthly = 4;
inline constexpr uint8_t rtMinute = 5;

// True when the event is due at `now` (local date-time). In-progress is not looked at here.
bool IsEventDue(const TConfigEvent& event, double now);

class TScheduledEvents {
public:
    // The host's hook: does the event's work and sets Completed when it did. It may throw. Without
    // one, a due event is reported once as having no handler and not run.
    using THook = std::function<void(const std::string& eventName, bool& completed)>;
    using TClock = std::function<double()>;

    // Without a clock the local time is used.
    TScheduledEvents(TConfiguration& configuration, TServerLog& log, THook hook, TClock clock = nullptr);
    ~TScheduledEvents();
    TScheduledEvents(const TScheduledEvents&) = delete;
    TScheduledEvents& operator=(const TScheduledEvents&) = delete;

    // The per-minute test: every due event that is not in progress is started.
    void CheckScheduledEvents();
    // Starts one run of the event on a thread of its own.
    void RunScheduledEvent(const std::string& eventName);
    // Waits for every started run to end.
    void WaitForRuns();

private:
    void Execute(const std::string& eventName);

    TConfiguration& FConfiguration;
    TServerLog& FLog;
    THook FHook;
    TClock FClock;
    std::mutex FThreadsSection;
    struct TRun {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::vector<TRun> FThreads;
    std::set<std::string> FUnhandled;  // events reported as having no handler
};

}  // namespace korvel
