#include "engine/core/database/writer_waits.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace korvel::writerwaits {

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<int64_t> gPrecedence{100};

struct TEntry {
    uint64_t Ticket;
    std::string Folder;
    int64_t First;
    int64_t Length;
    TClock::time_point Since;
};

// What one holder's database objects hold of one folder's lock file.
struct THeld {
    std::atomic<int32_t> Ranges{0};
    int32_t Objects = 0;
};

// The writers waiting now, and the holders' counts. One per process, never freed: waits ending
// during the process's exit still find it.
struct TList {
    std::mutex Section;
    std::condition_variable* Changed = new std::condition_variable();
    std::vector<TEntry> Entries;
    uint64_t NextTicket = 1;
    int32_t HeldBack = 0;
    std::atomic<int32_t> Count{0};
    // Nodes stay where they are while listed: objects keep a pointer to their count.
    std::map<std::pair<const void*, std::string>, THeld> Holders;
};

TList& List() {
    static TList* const list = [] {
        auto* l = new TList();
        ::pthread_atfork([] { List().Section.lock(); }, [] { List().Section.unlock(); },
                         [] {
                             // The waiting writers were the parent's threads; a forked child has
                             // only the one that forked. The parent's readers may have been waiting
                             // on the old condition: a fresh one (the old one is left as it is).
                             TList& child = List();
                             child.Entries.clear();
                             child.Count.store(0, std::memory_order_relaxed);
                             child.HeldBack = 0;
                             child.Changed = new std::condition_variable();
                             child.Section.unlock();
                         });
        return l;
    }();
    return *list;
}

}  // namespace

TWait::TWait(const std::string& folder, int64_t first, int64_t length) : FTicket(0) {
    TList& list = List();
    std::lock_guard g(list.Section);
    // A wait that cannot be listed holds no reader back; the writer polls as before.
    try {
        list.Entries.push_back({list.NextTicket, folder, first, length, TClock::now()});
    } catch (...) {
        return;
    }
    FTicket = list.NextTicket++;
    list.Count.store(static_cast<int32_t>(list.Entries.size()), std::memory_order_release);
}

TWait::~TWait() {
    if (FTicket == 0) return;
    TList& list = List();
    {
        std::lock_guard g(list.Section);
        auto it = std::find_if(list.Entries.begin(), list.Entries.end(),
                               [this](const TEntry& e) { return e.Ticket == FTicket; });
        if (it != list.Entries.end()) list.Entries.erase(it);
        list.Count.store(static_cast<int32_t>(list.Entries.size()), std::memory_order_release);
    }
    list.Changed->notify_all();
}

void HoldBack(const std::string& folder, int64_t first, int64_t length) {
    TList& list = List();
    if (list.Count.load(std::memory_order_acquire) == 0) return;
    std::unique_lock lock(list.Section);
    // Writers listed from here on came after this reader.
    const uint64_t arrival = list.NextTicket;
    const TClock::duration precedence = Precedence();
    for (;;) {
        const TClock::time_point now = TClock::now();
        TClock::time_point until = TClock::time_point::max();
        for (const TEntry& e : list.Entries) {
            if (e.Ticket >= arrival || e.First > first + length - 1 || first > e.First + e.Length - 1 ||
                e.Folder != folder)
                continue;
            const TClock::time_point end = e.Since + precedence;
            if (end > now) until = std::min(until, end);
        }
        if (until == TClock::time_point::max()) return;
        ++list.HeldBack;
        list.Changed->wait_until(lock, until);
        --list.HeldBack;
    }
}

std::atomic<int32_t>* ShareHeld(const void* holder, const std::string& folder) {
    TList& list = List();
    std::lock_guard g(list.Section);
    THeld& held = list.Holders[{holder, folder}];
    ++held.Objects;
    return &held.Ranges;
}

void UnshareHeld(const void* holder, const std::string& folder, int32_t stillHeld) {
    TList& list = List();
    std::lock_guard g(list.Section);
    auto it = list.Holders.find({holder, folder});
    if (it == list.Holders.end()) return;
    it->second.Ranges.fetch_sub(stillHeld, std::memory_order_relaxed);
    if (--it->second.Objects == 0) list.Holders.erase(it);
}

std::chrono::milliseconds Precedence() {
    return std::chrono::milliseconds(gPrecedence.load(std::memory_order_relaxed));
}
void SetPrecedence(std::chrono::milliseconds precedence) {
    gPrecedence.store(std::max<int64_t>(0, precedence.count()), std::memory_order_relaxed);
}

int32_t Waiting() { return List().Count.load(std::memory_order_acquire); }

int32_t HeldBack() {
    TList& list = List();
    std::lock_guard g(list.Section);
    return list.HeldBack;
}

}  // namespace korvel::writerwaits
