#pragma once
// Bounds on the memory of in-memory files. A TMemoryBudget is what the in-memory files of one
// folder may hold together (the server gives each client session one for its own in-memory
// database): a file counts its allocated chunks and chunk slots against it, and a write that would
// pass it is refused, as a full disk refuses one, with nothing of it done. What a file counted goes
// back when it is cut or freed.
//
// A TMemoryWrites scope makes a sequence of writes to in-memory files whole or absent: while it is
// active on a thread, every in-memory file that thread writes keeps what the write replaced, and a
// scope ended without Keep puts all of it back, last write first. It is the in-memory tables' side
// of the commit journal, so that a sequence refused part-way (its files at their limit) leaves no
// table half-written.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel {

class TMemoryFile;

// What the allocations made for one holder take, as the allocator measures them. A server process
// replaces the global operator new so that every allocation made on a thread while a
// TTrackedScope is active there is counted against the scope's tracker, and given back to that
// same tracker when it is freed, whichever thread frees it (the allocation keeps its tracker).
// A tracker within a parent counts what it holds against the parent too (a session's within its
// user's, a user's within the server's); what a thread takes is passed up in steps of a few
// hundred kilobytes, so a parent may lag its children by that much a serving thread.
//
// A tracker lives while its owner holds it and while allocations it counts are not freed: the
// owner gives it up with Release, and the last of its allocations freed after that ends it.
class TMemoryTracker {
public:
    static TMemoryTracker* Make(TMemoryTracker* parent = nullptr);
    // The owner's part: the tracker leaves its parent (what it still counts goes from there), and
    // ends once nothing is counted here. A tracker that has been a parent ends once its owner and
    // its children let go of it, a while after (a few later ends): a child's allocation freed on
    // another thread at that moment may still be passing its bytes up.
    void Release();
    int64_t Bytes() const;
    // About the most Bytes gave since the tracker was made: noted each time a thread passes its
    // counts up, so it may miss a peak by that step.
    int64_t Peak() const { return FPeak.load(std::memory_order_relaxed); }
    TMemoryTracker* Parent() const { return FParent.load(std::memory_order_acquire); }
    // Moves what the tracker counts from its parent to another.
    void SetParent(TMemoryTracker* parent);

    // The allocator's side: counts bytes against the tracker active on this thread and gives the
    // tracker to keep with the allocation (nullptr: none active, nothing counted).
    static TMemoryTracker* Charge(int64_t bytes) noexcept;
    // Gives back what an allocation counted against tracker.
    static void Credit(TMemoryTracker* tracker, int64_t bytes) noexcept;
    // Moves the allocation at p (made by operator new, of the usual alignment) to the tracker
    // active on this thread (none: counted against nobody): memory kept for the process between
    // two uses (a work buffer kept for the next build) is nobody's while kept, and the taker's
    // while used. Nothing where the process does not measure.
    static void Rehome(void* p) noexcept;
    using TRehome = void (*)(void* p);
    static void SetRehome(TRehome rehome) noexcept;
    // True once a process has put its allocator in (the counts mean something only then).
    static bool Measuring() noexcept;
    static void SetMeasuring() noexcept;

private:
    friend class TTrackedScope;
    explicit TMemoryTracker(TMemoryTracker* parent) : FParent(parent) {}
    static void PassUp(TMemoryTracker* from, int64_t bytes) noexcept;
    // A parent's owner or child lets go of it.
    static void Unref(TMemoryTracker* tracker);

    // Bytes counted here, plus kOwned while the owner holds the tracker.
    static constexpr int64_t kOwned = int64_t{1} << 60;
    std::atomic<int64_t> FBytes{kOwned};
    std::atomic<int64_t> FPeak{0};
    std::atomic<TMemoryTracker*> FParent;
    std::atomic<bool> FParentOfSome{false};
    // The owner and the children, for a tracker that has been a parent.
    std::atomic<int32_t> FRefs{1};
};

// While it lives, what this thread allocates counts against tracker (nullptr: nothing is
// counted, for memory shared by everyone as a table's cache). Scopes nest.
class TTrackedScope {
public:
    explicit TTrackedScope(TMemoryTracker* tracker) noexcept;
    ~TTrackedScope();
    TTrackedScope(const TTrackedScope&) = delete;
    TTrackedScope& operator=(const TTrackedScope&) = delete;
    static TMemoryTracker* Current() noexcept;
    // Passes what this thread counted and has not passed up yet to the parents of its tracker, so
    // that a check of a user's or the server's bound sees the thread's own work to the byte.
    static void PassUpPending() noexcept;

private:
    TMemoryTracker* FOuter;
};

// The points of a piece of work where it may be refused for the memory its holder holds with
// nothing left half done: before a request is served, at the end of a statement's preparation,
// once an execution's parameters are set and before it runs. The server sets the check that a
// thread's work meets there while the scope lives (it raises the refusal); elsewhere a safe point
// does nothing. Scopes nest.
class TMemoryCheck {
public:
    using TCheck = void (*)(void* data);
    // The server's side of TMemoryRoom: bytes above 0 are about to be taken (set them aside, or
    // raise the refusal; the answer is what was set aside), below 0 what was set aside goes back.
    using TRoom = int64_t (*)(void* data, int64_t bytes);
    TMemoryCheck(TCheck check, void* data, TRoom room = nullptr) noexcept;
    ~TMemoryCheck();
    TMemoryCheck(const TMemoryCheck&) = delete;
    TMemoryCheck& operator=(const TMemoryCheck&) = delete;
    static void SafePoint();

private:
    friend class TMemoryRoom;
    TCheck FCheck;
    void* FData;
    TRoom FRoom;
    TMemoryCheck* FOuter;
};

// Work about to take many bytes at once (a BLOB's value read whole, a large reply) asks for them
// first, a safe point before the block is taken: where the server set a check, the bytes are set
// aside in the bounds of the work's holder (its session's, its user's, the server's) while the
// scope lives, so that others looking for room meanwhile do not count on them, and a holder
// without room is refused there with nothing taken. The scope ends once the block is taken (the
// allocator counts it from then on). Elsewhere it does nothing.
class TMemoryRoom {
public:
    explicit TMemoryRoom(int64_t bytes);
    ~TMemoryRoom() { Release(); }
    TMemoryRoom(const TMemoryRoom&) = delete;
    TMemoryRoom& operator=(const TMemoryRoom&) = delete;
    // Gives back what was set aside (the block it was for is taken).
    void Release();

private:
    TMemoryCheck* FCheck = nullptr;
    int64_t FBytes = 0;
};

class TMemoryBudget {
public:
    // A budget within a parent counts everything it counts against the parent too: a session's
    // within its user's, a user's within the server's.
    explicit TMemoryBudget(int64_t limit, std::shared_ptr<TMemoryBudget> parent = nullptr, std::string name = {})
        : FLimit(limit), FName(std::move(name)), FParent(std::move(parent)),
          FTracker(TMemoryTracker::Make(FParent ? FParent->Tracker() : nullptr)) {}
    ~TMemoryBudget();
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    int64_t Limit() const { return FLimit.load(std::memory_order_relaxed); }
    // A user's bound follows how many users work at once.
    void SetLimit(int64_t limit) { FLimit.store(limit, std::memory_order_relaxed); }
    // What is counted here: what the holders charged, or what the allocator measured for the
    // work done under this budget's tracker where that is more (the measure includes what was
    // charged, when the process measures at all).
    int64_t Used() const { return std::max(Charged(), Measured()); }
    int64_t Charged() const { return FUsed.load(std::memory_order_relaxed); }
    int64_t Measured() const { return FTracker->Bytes(); }
    // The most Used gave when NotePeak was called (the server notes it at its safe points), or
    // the most the allocator measured between them.
    int64_t Peak() const { return std::max(FPeak.load(std::memory_order_relaxed), FTracker->Peak()); }
    void NotePeak() {
        const int64_t used = Used();
        int64_t peak = Peak();
        while (used > peak && !FPeak.compare_exchange_weak(peak, used, std::memory_order_relaxed)) {
        }
    }
    // The tracker of the work done under this budget (see TTrackedScope).
    TMemoryTracker* Tracker() const { return FTracker; }
    // What the budget bounds, for the message of a refusal ("the user clerk's sessions").
    const std::string& Name() const { return FName; }
    // Counts bytes more; false, nothing counted, when the total would pass the limit here or in a
    // parent.
    bool Take(int64_t bytes) { return Refuser(bytes) == nullptr; }
    // The same for a cache whose blocks may go to disk instead (a cache holding a result whole):
    // it takes no more than seven eighths of a bound, the rest being left to work that cannot go
    // to disk (a statement's values, the pages it changes, buffers while they grow), which is
    // checked only between requests.
    bool TakeSpillable(int64_t bytes) { return Refuser(bytes, true) == nullptr; }
    // Take's, giving the budget that refused (nullptr: counted).
    const TMemoryBudget* Refuser(int64_t bytes, bool spillable = false);
    // The text of the last refusal on this thread, taken (kMemoryLimitReachedText, with the
    // bound that refused when it has a name: "... (the sessions of user clerk, 10 MiB)").
    static std::string TakeRefusalText();
    // Sets aside bytes that work is about to allocate (a sort's arrays, a buffer's growth) here and
    // in the parents, so that work of other sessions looking for room at the same moment does not
    // count on them too: false, nothing set aside, when what is measured, set aside and asked
    // would pass the seven eighths of a limit that spillable memory may take (the work that sets
    // room aside can go to disk instead). Unreserve gives them back.
    bool Reserve(int64_t bytes);
    void Unreserve(int64_t bytes);
    // Sets bytes aside here and in the parents whatever the limits (the caller has judged the
    // room).
    void ReserveAnyway(int64_t bytes);
    int64_t Reserved() const { return FReserved.load(std::memory_order_relaxed); }
    // Counts bytes more whatever the limit: what a file brings along or gets back by an undo.
    void TakeAnyway(int64_t bytes);
    void Give(int64_t bytes);
    // What the budget lets go when it is about to refuse, before it refuses (memory held by
    // nobody's work, as work buffers kept for a later sort): true when something went, and the
    // take is tried again once. Set before the budget is used.
    using TRelief = bool (*)();
    void SetRelief(TRelief relief) { FRelief = relief; }
    // Moves what the budget counts from its parent to another (a session's budget, made before
    // its user logged in, to the user's).
    void SetParent(std::shared_ptr<TMemoryBudget> parent);
    std::shared_ptr<TMemoryBudget> Parent() const;

private:
    bool TakeHere(int64_t bytes, bool spillable);
    // What memory that may go to disk may take of the limit.
    int64_t SpillableLimit() const { return Limit() - Limit() / 8; }

    std::atomic<int64_t> FLimit;
    const std::string FName;
    std::atomic<int64_t> FUsed{0};
    std::atomic<int64_t> FReserved{0};
    std::atomic<int64_t> FPeak{0};
    mutable std::mutex FParentSection;
    std::shared_ptr<TMemoryBudget> FParent;
    TMemoryTracker* const FTracker;
    TRelief FRelief = nullptr;
};

// Bytes one holder counts against a budget, given back when the count changes or the holder goes.
class TMemoryCharge {
public:
    TMemoryCharge() = default;
    ~TMemoryCharge() { Clear(); }
    TMemoryCharge(const TMemoryCharge&) = delete;
    TMemoryCharge& operator=(const TMemoryCharge&) = delete;

    // Counts bytes against budget in place of what was counted: nullptr when counted, else the
    // budget that refused (what was counted stays then).
    const TMemoryBudget* Reset(std::shared_ptr<TMemoryBudget> budget, int64_t bytes);
    // Counts bytes in place of what was counted whatever the budget's limit.
    void ResetAnyway(std::shared_ptr<TMemoryBudget> budget, int64_t bytes);
    void Clear();
    int64_t Bytes() const { return FBytes; }

private:
    std::shared_ptr<TMemoryBudget> FBudget;
    int64_t FBytes = 0;
};

// Bytes one piece of work has set aside in a budget (TMemoryBudget::Reserve), given back when it
// sets aside another amount or goes.
class TMemoryReservation {
public:
    TMemoryReservation() = default;
    ~TMemoryReservation() { Clear(); }
    TMemoryReservation(const TMemoryReservation&) = delete;
    TMemoryReservation& operator=(const TMemoryReservation&) = delete;

    // Sets aside bytes in budget in place of what was set aside; false when refused (nothing is set
    // aside then).
    bool Reset(std::shared_ptr<TMemoryBudget> budget, int64_t bytes);
    void Clear();

private:
    std::shared_ptr<TMemoryBudget> FBudget;
    int64_t FBytes = 0;
};

// The budgets of the work a thread does for one client (a server session's request): the
// temporary files it creates (a statement's result, a sort's work table) count against them what
// they hold in memory before they spill to disk, and what they take on disk. Set on the thread
// while the scope lives; scopes nest.
class TWorkBudgets {
public:
    TWorkBudgets(std::shared_ptr<TMemoryBudget> memory, std::shared_ptr<TMemoryBudget> disk);
    ~TWorkBudgets();
    TWorkBudgets(const TWorkBudgets&) = delete;
    TWorkBudgets& operator=(const TWorkBudgets&) = delete;

    // The budgets of the scope active on this thread (nullptr: none).
    static std::shared_ptr<TMemoryBudget> Memory();
    static std::shared_ptr<TMemoryBudget> Disk();

private:
    std::shared_ptr<TMemoryBudget> FMemory, FDisk;
    TWorkBudgets* FOuter;
};

class TMemoryWrites {
public:
    // Active unless another scope is active on the thread already (that one then takes the writes).
    TMemoryWrites();
    // Puts back every write noted unless Keep was called.
    ~TMemoryWrites();
    TMemoryWrites(const TMemoryWrites&) = delete;
    TMemoryWrites& operator=(const TMemoryWrites&) = delete;

    bool Active() const { return FActive; }
    // The writes stay; the scope notes nothing more.
    void Keep();
    // The scope active on this thread, or nullptr.
    static TMemoryWrites* Current();

    // What a write of file about to change bytes from position on replaced: the file's size
    // before it and its bytes [position, min(position + length, size)) (a cut: up to the size).
    void Note(TMemoryFile& file, int64_t position, int64_t oldSize, std::vector<uint8_t> oldBytes);

private:
    struct TEntry {
        TMemoryFile* File;
        int64_t Position;
        int64_t OldSize;
        std::vector<uint8_t> OldBytes;
    };
    void Undo();

    bool FActive = false;
    std::vector<TEntry> FEntries;
};

}  // namespace korvel
