/*
 * Bounds memory by two counts that both run up a chain of parents: what holders charge to a
 * TMemoryBudget, and what allocations add to its TMemoryTracker. A charge is taken at the budget
 * first and then at its parents, and is taken back if one of them refuses. Allocations count at
 * the thread's current tracker at once but reach the parents in batches. Thread-local pointers
 * name the current tracker, check, work budgets and write log; the scopes that set them must end
 * on the same thread, in reverse order. TMemoryWrites keeps the old bytes of in-memory files so
 * that unfinished writes can be undone.
 */
#include "engine/core/files/memory_budget.h"


#include "engine/core/engine/errors.h"
#include "engine/core/files/base_file.h"

namespace korvel {

namespace {
// The outermost TMemoryWrites of the thread, whereas t_workBudgets and t_memoryCheck name the
// innermost of theirs.
thread_local TMemoryWrites* t_memoryWrites = nullptr;
thread_local TWorkBudgets* t_workBudgets = nullptr;

// The tracker a thread counts against, and what it counted there and has not yet passed up to
// the tracker's parents. Plain data: the allocator reads it, and it must need no construction.
struct TThreadTracking {
    TMemoryTracker* Current;
    // Signed: frees can outweigh allocations between two passes.
    int64_t Pending;
};
constinit thread_local TThreadTracking t_tracking{nullptr, 0};
thread_local TMemoryCheck* t_memoryCheck = nullptr;
// The bound that last refused on this thread ("the session's ..., 4 MiB"), for the write error.
thread_local std::string t_refuser;
std::atomic<bool> g_measuring{false};
std::atomic<TMemoryTracker::TRehome> g_rehome{nullptr};

// What a thread counts before it passes it up.
constexpr int64_t kPassUpStep = 256 * 1024;
}  // namespace

// The child's reference keeps the parent alive, and FParentOfSome makes the parent's Release go by
// references instead of by its byte count.
TMemoryTracker* TMemoryTracker::Make(TMemoryTracker* parent) {
    if (parent) {
        parent->FParentOfSome.store(true, std::memory_order_relaxed);
        parent->FRefs.fetch_add(1, std::memory_order_relaxed);
    }
    return new TMemoryTracker(parent);
}

// The last reference detaches the tracker, drops its own reference on the parent, which may end
// that one too, and queues the tracker for deletion.
void TMemoryTracker::Unref(TMemoryTracker* tracker) {
    if (tracker->FRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (TMemoryTracker* parent = tracker->FParent.exchange(nullptr, std::memory_order_acq_rel)) Unref(parent);
    // The last few ended parents wait before they go: a child's allocation freed on another thread
    // while its tracker left this one may still be passing bytes up to it.
    // (Never destroyed: a tracker may end while the process exits.)
    static std::mutex& section = *new std::mutex;
    static std::vector<TMemoryTracker*>& ended = *new std::vector<TMemoryTracker*>;
    constexpr size_t kWaiting = 64;
    TMemoryTracker* gone = nullptr;
    {
        // Keeps the queue's own memory from being counted against the tracker this thread is
        // working under.
        TTrackedScope nobody(nullptr);
        std::lock_guard lock(section);
        ended.push_back(tracker);
        // The 65th ended tracker pushes out the oldest, which is deleted after the lock is
        // released.
        if (ended.size() > kWaiting) {
            gone = ended.front();
            ended.erase(ended.begin());
        }
    }
    delete gone;
}

// An owned tracker carries kOwned on top of its bytes, and half of kOwned is the line between the
// two states. So kOwned + 300 and, after Release, plain 300 both read as 300; a count briefly
// below zero reads as 0.
int64_t TMemoryTracker::Bytes() const {
    const int64_t bytes = FBytes.load(std::memory_order_relaxed);
    return std::max<int64_t>(bytes >= kOwned / 2 ? bytes - kOwned : bytes, 0);
}

// Leaves out from itself, whose count Charge and Credit change directly.
void TMemoryTracker::PassUp(TMemoryTracker* from, int64_t bytes) noexcept {
    for (TMemoryTracker* p = from->Parent(); p; p = p->Parent()) p->FBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void TMemoryTracker::SetParent(TMemoryTracker* parent) {
    if (parent == Parent()) return;
    if (parent) {
        parent->FParentOfSome.store(true, std::memory_order_relaxed);
        parent->FRefs.fetch_add(1, std::memory_order_relaxed);
    }
    // The new parents gain the bytes before the old ones lose them, so an ancestor common to both
    // counts them twice for a moment rather than too few. The old parent is released last because
    // the loop still walks through it.
    TMemoryTracker* old = FParent.exchange(parent, std::memory_order_acq_rel);
    const int64_t bytes = Bytes();
    for (TMemoryTracker* p = parent; p; p = p->Parent()) p->FBytes.fetch_add(bytes, std::memory_order_relaxed);
    for (TMemoryTracker* p = old; p; p = p->Parent()) p->FBytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (old) Unref(old);
}

void TMemoryTracker::Release() {
    // Must come before the parent is detached, or these bytes would never reach the parents that
    // the next steps subtract from.
    if (t_tracking.Current == this) {
        PassUp(this, t_tracking.Pending);
        t_tracking.Pending = 0;
    }
    // kOwned stays in the count on this path, so a Credit cannot bring it to zero and delete a
    // tracker that children still refer to.
    if (FParentOfSome.load(std::memory_order_relaxed)) {
        // Its children still count against its parents through it: it leaves them when it ends.
        Unref(this);
        return;
    }
    TMemoryTracker* old = FParent.exchange(nullptr, std::memory_order_acq_rel);
    const int64_t bytes = Bytes();
    for (TMemoryTracker* p = old; p; p = p->Parent()) p->FBytes.fetch_sub(bytes, std::memory_order_relaxed);
    if (old) Unref(old);
    // With no bytes left the tracker goes now. With 300 left it lives on without an owner, and the
    // Credit that takes off the last of them deletes it.
    if (FBytes.fetch_sub(kOwned, std::memory_order_acq_rel) == kOwned) delete this;
}

// Returns the tracker that was charged; the matching Credit needs that same one, whatever tracker
// is current by then. Parents lag by less than 256 KiB per thread: of three 100 KiB allocations
// the third passes up 300 KiB. The peak is sampled at those moments too, so it can miss short
// rises.
TMemoryTracker* TMemoryTracker::Charge(int64_t bytes) noexcept {
    TThreadTracking& t = t_tracking;
    TMemoryTracker* tracker = t.Current;
    if (!tracker) return nullptr;
    const int64_t now = tracker->FBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    t.Pending += bytes;
    if (t.Pending >= kPassUpStep || t.Pending <= -kPassUpStep) {
        PassUp(tracker, t.Pending);
        t.Pending = 0;
        const int64_t held = now >= kOwned / 2 ? now - kOwned : now;
        if (held > tracker->FPeak.load(std::memory_order_relaxed)) tracker->FPeak.store(held, std::memory_order_relaxed);
    }
    return tracker;
}

void TMemoryTracker::Credit(TMemoryTracker* tracker, int64_t bytes) noexcept {
    if (!tracker) return;
    TThreadTracking& t = t_tracking;
    if (tracker == t.Current) {
        // The thread's own tracker is held by its owner while the scope lives: it does not end here.
        tracker->FBytes.fetch_sub(bytes, std::memory_order_relaxed);
        t.Pending -= bytes;
        if (t.Pending >= kPassUpStep || t.Pending <= -kPassUpStep) {
            PassUp(tracker, t.Pending);
            t.Pending = 0;
        }
        return;
    }
    // The parents come first: once the bytes are off this tracker, another thread's Credit may
    // delete it. Nothing is batched here, since Pending belongs to the current tracker.
    PassUp(tracker, -bytes);
    if (tracker->FBytes.fetch_sub(bytes, std::memory_order_acq_rel) == bytes) delete tracker;
}

// The acquire load pairs with the release store in SetRehome, so what was set up before the hook
// was installed is visible to it.
void TMemoryTracker::Rehome(void* p) noexcept {
    if (TRehome rehome = g_rehome.load(std::memory_order_acquire); rehome && p) rehome(p);
}

void TMemoryTracker::SetRehome(TRehome rehome) noexcept { g_rehome.store(rehome, std::memory_order_release); }

bool TMemoryTracker::Measuring() noexcept { return g_measuring.load(std::memory_order_relaxed); }

void TMemoryTracker::SetMeasuring() noexcept { g_measuring.store(true, std::memory_order_relaxed); }

// Pending belongs to the tracker being left, so it is passed up before the switch; otherwise the
// new tracker's parents would receive it. A null tracker makes Charge count nothing until the
// scope ends.
TTrackedScope::TTrackedScope(TMemoryTracker* tracker) noexcept : FOuter(t_tracking.Current) {
    PassUpPending();
    t_tracking.Current = tracker;
}

TTrackedScope::~TTrackedScope() {
    PassUpPending();
    t_tracking.Current = FOuter;
}

TMemoryTracker* TTrackedScope::Current() noexcept { return t_tracking.Current; }

void TTrackedScope::PassUpPending() noexcept {
    TThreadTracking& t = t_tracking;
    if (t.Current && t.Pending != 0) TMemoryTracker::PassUp(t.Current, t.Pending);
    t.Pending = 0;
}

TMemoryCheck::TMemoryCheck(TCheck check, void* data, TRoom room) noexcept
    : FCheck(check), FData(data), FRoom(room), FOuter(t_memoryCheck) {
    t_memoryCheck = this;
}

TMemoryCheck::~TMemoryCheck() { t_memoryCheck = FOuter; }

// Runs the innermost check alone; outer ones are not consulted.
void TMemoryCheck::SafePoint() {
    if (TMemoryCheck* check = t_memoryCheck) check->FCheck(check->FData);
}

TMemoryRoom::TMemoryRoom(int64_t bytes) {
    TMemoryCheck* check = t_memoryCheck;
    if (!check || !check->FRoom || bytes <= 0) return;
    // FRoom decides how much is set aside, so FBytes keeps its answer rather than the amount asked
    // for. The check is remembered because another may be innermost by the time of Release; it
    // must outlive this object.
    FBytes = check->FRoom(check->FData, bytes);
    if (FBytes > 0) FCheck = check;
}

void TMemoryRoom::Release() {
    if (!FCheck) return;
    // A negative amount gives the room back. Clearing FCheck makes a second call do nothing.
    FCheck->FRoom(FCheck->FData, -FBytes);
    FCheck = nullptr;
    FBytes = 0;
}

TMemoryBudget::~TMemoryBudget() {
    // Whatever is still counted here leaves the parents with the budget.
    if (FParent) FParent->Give(Charged());
    // The tracker may outlive the budget while allocations counted on it remain.
    FTracker->Release();
}

// Charged and measured bytes are compared with the limit separately, not added together. With a
// limit of 100, 60 used, 70 measured and 10 reserved, a request for 25 fails (only 20 are free by
// measure), while 15 passes both tests and makes used 75.
bool TMemoryBudget::TakeHere(int64_t bytes, bool spillable) {
    const int64_t limit = spillable ? SpillableLimit() : Limit();
    // What the allocator measured counts too: room the holders charge is refused when the work
    // done under the budget holds it already, or has set it aside.
    if (bytes > limit - Measured() - Reserved()) return false;
    int64_t used = FUsed.load(std::memory_order_relaxed);
    do {
        // A failed exchange reloads used, so the limit is tested again against what other threads
        // took meanwhile.
        if (bytes > limit - used) return false;
    } while (!FUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

// Returns nullptr once this budget and its parents have taken the bytes, else the budget that
// refused, with nothing left taken. FRelief gets one chance to free room before a refusal, and
// runs with FParentSection held. The lock also keeps the parent from changing between taking and
// undoing.
const TMemoryBudget* TMemoryBudget::Refuser(int64_t bytes, bool spillable) {
    std::lock_guard lock(FParentSection);
    if (!TakeHere(bytes, spillable) && !(FRelief && FRelief() && TakeHere(bytes, spillable))) {
        t_refuser = Name().empty() ? std::string() : Name() + ", " + std::to_string(Limit() >> 20) + " MiB";
        return this;
    }
    if (FParent) {
        if (const TMemoryBudget* refuser = FParent->Refuser(bytes, spillable)) {
            FUsed.fetch_sub(bytes, std::memory_order_relaxed);
            return refuser;
        }
    }
    return nullptr;
}

// Clears the stored refuser, so a later error on this thread does not name an old one.
std::string TMemoryBudget::TakeRefusalText() {
    std::string text = kMemoryLimitReachedText;
    if (!t_refuser.empty()) text += " (" + t_refuser + ")";
    t_refuser.clear();
    return text;
}

bool TMemoryBudget::Reserve(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    const auto reserveHere = [&] {
        int64_t reserved = FReserved.load(std::memory_order_relaxed);
        do {
            // Goes by charged and reserved bytes under the spillable limit; measured bytes do not
            // enter here.
            if (bytes > SpillableLimit() - Used() - reserved) return false;
        } while (!FReserved.compare_exchange_weak(reserved, reserved + bytes, std::memory_order_relaxed));
        return true;
    };
    if (!reserveHere() && !(FRelief && FRelief() && reserveHere())) return false;
    if (FParent && !FParent->Reserve(bytes)) {
        FReserved.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
    }
    return true;
}

// Ignores the limits, so reservations may exceed them; later requests are then refused until
// enough is given back.
void TMemoryBudget::ReserveAnyway(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    FReserved.fetch_add(bytes, std::memory_order_relaxed);
    if (FParent) FParent->ReserveAnyway(bytes);
}

void TMemoryBudget::Unreserve(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    FReserved.fetch_sub(bytes, std::memory_order_relaxed);
    if (FParent) FParent->Unreserve(bytes);
}

// The old reservation goes first, so after a refusal nothing is reserved. TMemoryCharge::Reset
// does the opposite and keeps its old charge.
bool TMemoryReservation::Reset(std::shared_ptr<TMemoryBudget> budget, int64_t bytes) {
    Clear();
    if (!budget || bytes <= 0) return true;
    if (!budget->Reserve(bytes)) return false;
    FBudget = std::move(budget);
    FBytes = bytes;
    return true;
}

void TMemoryReservation::Clear() {
    if (FBudget) FBudget->Unreserve(FBytes);
    FBudget.reset();
    FBytes = 0;
}

// Cannot be refused, and may take the budget and its parents over their limits.
void TMemoryBudget::TakeAnyway(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    FUsed.fetch_add(bytes, std::memory_order_relaxed);
    if (FParent) FParent->TakeAnyway(bytes);
}

void TMemoryBudget::Give(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    FUsed.fetch_sub(bytes, std::memory_order_relaxed);
    if (FParent) FParent->Give(bytes);
}

void TMemoryBudget::SetParent(std::shared_ptr<TMemoryBudget> parent) {
    std::lock_guard lock(FParentSection);
    if (parent == FParent) return;
    // The charge moves without a limit check, so a new parent may end up over its limit. It has to
    // move, because a later Give goes to whichever parent is set by then.
    const int64_t used = Charged();
    if (parent) parent->TakeAnyway(used);
    if (FParent) FParent->Give(used);
    FTracker->SetParent(parent ? parent->Tracker() : nullptr);
    FParent = std::move(parent);
}

std::shared_ptr<TMemoryBudget> TMemoryBudget::Parent() const {
    std::lock_guard lock(FParentSection);
    return FParent;
}

const TMemoryBudget* TMemoryCharge::Reset(std::shared_ptr<TMemoryBudget> budget, int64_t bytes) {
    if (!budget || bytes <= 0) {
        Clear();
        return nullptr;
    }
    // The new count is taken before the old one goes: what it counts is made while the old still
    // holds its memory, and a refusal leaves both as they were.
    if (const TMemoryBudget* refuser = budget->Refuser(bytes)) return refuser;
    Clear();
    FBudget = std::move(budget);
    FBytes = bytes;
    return nullptr;
}

void TMemoryCharge::ResetAnyway(std::shared_ptr<TMemoryBudget> budget, int64_t bytes) {
    // Takes before clearing, as Reset does, but without a refusal.
    if (budget && bytes > 0) budget->TakeAnyway(bytes);
    Clear();
    if (!budget || bytes <= 0) return;
    FBudget = std::move(budget);
    FBytes = bytes;
}

void TMemoryCharge::Clear() {
    if (FBudget) FBudget->Give(FBytes);
    FBudget.reset();
    FBytes = 0;
}

TWorkBudgets::TWorkBudgets(std::shared_ptr<TMemoryBudget> memory, std::shared_ptr<TMemoryBudget> disk)
    : FMemory(std::move(memory)), FDisk(std::move(disk)), FOuter(t_workBudgets) {
    t_workBudgets = this;
}

TWorkBudgets::~TWorkBudgets() { t_workBudgets = FOuter; }

// An inner scope with a null budget hides the outer scope's; there is no search outwards.
std::shared_ptr<TMemoryBudget> TWorkBudgets::Memory() { return t_workBudgets ? t_workBudgets->FMemory : nullptr; }

std::shared_ptr<TMemoryBudget> TWorkBudgets::Disk() { return t_workBudgets ? t_workBudgets->FDisk : nullptr; }


// A nested object stays inactive: its Keep and destructor do nothing, and the outermost one
// decides for the writes noted through Current().
TMemoryWrites::TMemoryWrites() {
    if (t_memoryWrites) return;
    t_memoryWrites = this;
    FActive = true;
}

TMemoryWrites::~TMemoryWrites() {
    if (!FActive) return;
    // Cleared before Undo, so Current() is already null while the files are being restored.
    t_memoryWrites = nullptr;
    Undo();
}

TMemoryWrites* TMemoryWrites::Current() { return t_memoryWrites; }

void TMemoryWrites::Keep() {
    if (!FActive) return;
    t_memoryWrites = nullptr;
    FActive = false;
    FEntries.clear();
}

// Keeps a bare pointer, so the file must outlive the entry.
void TMemoryWrites::Note(TMemoryFile& file, int64_t position, int64_t oldSize, std::vector<uint8_t> oldBytes) {
    FEntries.push_back({&file, position, oldSize, std::move(oldBytes)});
}

void TMemoryWrites::Undo() {
    // The files are open (they are being written) and nobody else writes them meanwhile: the
    // writer holds their tables' write locks.
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) it->File->Restore(it->Position, it->OldSize, it->OldBytes);
    FEntries.clear();
}

}  // namespace korvel
