#include "engine/core/database/kept_reads.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/database/lock_file.h"
#include "engine/core/engine/engine.h"

namespace korvel::keptreads {

namespace {

std::atomic<int32_t> gStatementBound{200};

// The reaper looks at the kept bytes once per tick: a byte no statement took back since the last
// look goes, so a byte stays idle at most two ticks.
constexpr auto kTick = std::chrono::milliseconds(1);

int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

int32_t StatementBound() { return gStatementBound.load(std::memory_order_relaxed); }
void SetStatementBound(int32_t milliseconds) {
    gStatementBound.store(std::max(0, milliseconds), std::memory_order_relaxed);
}

std::chrono::milliseconds WriterGap(const TDataEngine* engine) {
    return std::chrono::milliseconds(2 * (engine ? engine->WriteLockWaitTime() : 3) + 1);
}

// The entries whose bytes are kept or taken back, and the thread that lets them go. One per
// process, never freed: entries going away during the process's exit still find it.
class TRegistry {
public:
    static TRegistry& Get() {
        static TRegistry* const registry = [] {
            auto* r = new TRegistry();
            ::pthread_atfork([] { Get().BeforeFork(); }, [] { Get().FSection.unlock(); },
                             [] { Get().AfterForkInChild(); });
            return r;
        }();
        return *registry;
    }

    void Arm(TDataTableLocks* entry) {
        std::lock_guard g(FSection);
        if (!entry->FListed) {
            try {
                FEntries.push_back(entry);
            } catch (...) {
                // A byte no reaper knows of is not kept.
                entry->LetGoKept();
                return;
            }
            entry->FListed = true;
            // The first look counts as a use: the byte lies idle a whole tick before it goes.
            entry->FSeenUses = entry->FKeepUses.load(std::memory_order_relaxed) - 1;
            FListedCount.store(static_cast<int32_t>(FEntries.size()), std::memory_order_relaxed);
        }
        if (!FReaperRunning) {
            FReaperRunning = true;
            FReaperStarting = true;
            try {
                std::thread([this] { Reap(); }).detach();
            } catch (...) {
                // No thread to let it go: nothing stays kept.
                FReaperRunning = FReaperStarting = false;
                entry->LetGoKept();
                Unlist(entry);
            }
        } else if (FReaperIdle) {
            FWake->notify_one();
        }
    }

    void Forget(TDataTableLocks* entry) {
        std::lock_guard g(FSection);
        entry->LetGoKept();
        Unlist(entry);
    }

    void LetGoWithin(const std::string& folder, int64_t first, int64_t length) {
        if (FListedCount.load(std::memory_order_relaxed) == 0) return;
        std::lock_guard g(FSection);
        for (size_t i = 0; i < FEntries.size();) {
            TDataTableLocks* e = FEntries[i];
            const int64_t byte = e->KeptByte();
            if (e->FKeep.load(std::memory_order_acquire) == ksKept && byte >= first && byte - first < length &&
                e->FDataDirectoryLocks->Folder() == folder && e->LetGoKept()) {
                UnlistAt(i);
                continue;
            }
            ++i;
        }
    }

    void AwaitRelease() { std::lock_guard g(FSection); }

private:
    void Unlist(TDataTableLocks* entry) {
        auto it = std::find(FEntries.begin(), FEntries.end(), entry);
        if (it != FEntries.end()) UnlistAt(static_cast<size_t>(it - FEntries.begin()));
    }
    void UnlistAt(size_t i) {
        FEntries[i]->FListed = false;
        FEntries[i] = FEntries.back();
        FEntries.pop_back();
        FListedCount.store(static_cast<int32_t>(FEntries.size()), std::memory_order_relaxed);
    }

    void Reap() {
        std::unique_lock lock(FSection);
        FReaperStarting = false;
        FStarted->notify_all();
        for (;;) {
            if (FEntries.empty()) {
                FReaperIdle = true;
                FWake->wait(lock, [this] { return !FEntries.empty(); });
                FReaperIdle = false;
            }
            FWake->wait_for(lock, kTick);
            const int64_t now = Now();
            const int64_t bound =
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::milliseconds(StatementBound()))
                    .count();
            for (size_t i = 0; i < FEntries.size();) {
                TDataTableLocks* e = FEntries[i];
                const uint8_t state = e->FKeep.load(std::memory_order_acquire);
                const bool expired = now - e->FHeldSince.load(std::memory_order_relaxed) >= bound;
                if (state == ksNone) {
                    UnlistAt(i);
                    continue;
                }
                if (state == ksTakenBack) {
                    // Its statement lets it go at its end.
                    if (expired) e->FKeepExpired.store(true, std::memory_order_relaxed);
                } else if (state == ksKept) {
                    const uint32_t uses = e->FKeepUses.load(std::memory_order_relaxed);
                    if (expired || uses == e->FSeenUses) {
                        if (e->LetGoKept()) {
                            if (expired) e->FLetGoAtBound.store(now, std::memory_order_relaxed);
                            UnlistAt(i);
                            continue;
                        }
                    } else {
                        e->FSeenUses = uses;
                    }
                }
                ++i;
            }
        }
    }

    // A fork waits for the section, so that the child never inherits the memory allocator's locks
    // held by the reaper halfway through a release (every release is made under the section), nor
    // by a reaper still starting (a thread's start allocates; some allocators, the sanitizers',
    // are not made safe for a fork otherwise).
    void BeforeFork() {
        std::unique_lock lock(FSection);
        FStarted->wait(lock, [this] { return !FReaperStarting; });
        lock.release();
    }

    // A forked child inherits the parent's open file descriptions and the locks on them, but not
    // its reaper: the bytes stay the parent's to let go, and the child lists its own from scratch.
    void AfterForkInChild() {
        for (TDataTableLocks* e : FEntries) e->FListed = false;
        FEntries.clear();
        FListedCount.store(0, std::memory_order_relaxed);
        FReaperRunning = false;
        FReaperStarting = false;
        FReaperIdle = false;
        // The parent's threads may have been waiting on them: fresh ones (the old ones are left as
        // they are).
        FWake = new std::condition_variable();
        FStarted = new std::condition_variable();
        FSection.unlock();
    }

    std::mutex FSection;
    std::condition_variable* FWake = new std::condition_variable();
    std::condition_variable* FStarted = new std::condition_variable();
    std::vector<TDataTableLocks*> FEntries;
    std::atomic<int32_t> FListedCount{0};
    bool FReaperRunning = false;
    bool FReaperStarting = false;
    bool FReaperIdle = false;
};

void Arm(TDataTableLocks* entry) { TRegistry::Get().Arm(entry); }
void Forget(TDataTableLocks* entry) { TRegistry::Get().Forget(entry); }
void LetGoWithin(const std::string& folder, int64_t first, int64_t length) {
    TRegistry::Get().LetGoWithin(folder, first, length);
}
void AwaitRelease() { TRegistry::Get().AwaitRelease(); }

}  // namespace korvel::keptreads
