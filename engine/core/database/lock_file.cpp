#include "engine/core/database/lock_file.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/core/database/table_swap.h"
#include "engine/core/database/writer_waits.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"

namespace korvel {

namespace {

// Holds the lock on the whole lock file for the reading or rewriting of its contents.
struct TWholeFileLock {
    TEngineFile& File;
    explicit TWholeFileLock(TEngineFile& file) : File(file) { File.LockFile(); }
    TWholeFileLock(const TWholeFileLock&) = delete;
    TWholeFileLock& operator=(const TWholeFileLock&) = delete;
    ~TWholeFileLock() { File.UnlockFile(); }
};

TDataEngine& Engine() {
    TDataEngine* engine = GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

// Counts the forks of the process in the child, so that a draw knows a fork happened without
// asking the system for the process id each time.
std::atomic<uint32_t> gForkCount{0};
void NoteFork() { gForkCount.fetch_add(1, std::memory_order_relaxed); }
const bool gForkNoted = ::pthread_atfork(nullptr, nullptr, &NoteFork) == 0;

// Read-lock slots: uniform in 0..65534 with 0 folded onto 1. Each thread has its own generator (a
// 64-bit xorshift with a multiplied output, a few instructions a draw), seeded again in a forked
// child so that parent and child never draw the same bytes.
uint16_t DrawSlot() {
    thread_local pid_t owner = 0;
    thread_local uint32_t ownerForks = 0;
    thread_local uint64_t state = 0;
    const uint32_t forks = gForkCount.load(std::memory_order_relaxed);
    if (owner == 0 || !gForkNoted || ownerForks != forks) {
        const pid_t pid = ::getpid();
        if (owner != pid) {
            std::random_device entropy;
            auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            std::seed_seq seed{entropy(), static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32),
                               static_cast<uint32_t>(pid),
                               static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
            uint32_t words[2] = {};
            seed.generate(words, words + 2);
            state = (static_cast<uint64_t>(words[0]) << 32 | words[1]) | 1;  // never the stuck all-zero state
            owner = pid;
        }
        ownerForks = forks;
    }
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const auto r = static_cast<uint32_t>((state * 0x2545F4914F6CDD1DULL) >> 32) % 65535;
    return static_cast<uint16_t>(r == 0 ? 1 : r);
}

void SleepMilliseconds(uint16_t ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PutInt32(uint8_t* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

std::string StoredName(const std::string& name) { return name.size() > 255 ? name.substr(0, 255) : name; }

// A lock file whose sizes or entries do not add up is refused rather than guessed at.
constexpr uint16_t kDamagedLockFile = KORVEL_READERR;

}  // namespace

void ListDataFileTableNames(const std::string& directory, bool inMemory, std::vector<std::string>& names) {
    GetFileRegistry().GetFileNames(inMemory, directory + "*" + Engine().DataExtension(), false, false, names);
}

int32_t NextUpdateCount(int32_t value) { return value >= 2147483647 || value < 0 ? 1 : value + 1; }

std::vector<uint8_t> EncodeLockFile(int32_t updateCount, const std::vector<std::string>& names) {
    int64_t totalSize = 4;
    for (const auto& n : names) totalSize += 1 + static_cast<int64_t>(StoredName(n).size());
    std::vector<uint8_t> out(static_cast<size_t>(4 + totalSize));
    PutInt32(out.data(), updateCount);
    PutInt32(out.data() + 4, static_cast<int32_t>(totalSize));
    size_t p = 8;
    for (const auto& n : names) {
        std::string s = StoredName(n);
        out[p++] = static_cast<uint8_t>(s.size());
        if (!s.empty()) std::memcpy(out.data() + p, s.data(), s.size());
        p += s.size();
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TDataTableLocks
// ---------------------------------------------------------------------------------------------

int32_t TDataTableLocks::Read(const uint8_t* buffer) {
    uint8_t length = buffer[0];
    FTableName.assign(reinterpret_cast<const char*>(buffer + 1), length);
    return 1 + length;
}

int32_t TDataTableLocks::Write(uint8_t* buffer) const {
    std::string s = StoredName(FTableName);
    buffer[0] = static_cast<uint8_t>(s.size());
    if (!s.empty()) std::memcpy(buffer + 1, s.data(), s.size());
    return 1 + static_cast<int32_t>(s.size());
}

int32_t TDataTableLocks::StoredSize() const { return 1 + static_cast<int32_t>(StoredName(FTableName).size()); }

std::string TDataTableLocks::ProperDataDirectoryName() const { return FDataDirectoryLocks->ProperDataDirectoryName(); }

int64_t TDataTableLocks::TransByte() const { return FDataDirectoryLocks->TableTransByte(FTableID); }

int64_t TDataTableLocks::RegionFirst() const { return FDataDirectoryLocks->TableRegionFirst(FTableID); }

void TDataTableLocks::RaiseTableError(uint16_t code) const {
    TErrorContext context;
    context.TableName = FTableName;
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

TDataTableLocks::~TDataTableLocks() {
    if (FArmed) keptreads::Forget(this);
}

int64_t TDataTableLocks::KeptByte() const { return RegionFirst() + FKeptSlot.load(std::memory_order_relaxed) - 1; }

bool TDataTableLocks::TakeBackKept() {
    uint8_t state = FKeep.load(std::memory_order_acquire);
    if (state == keptreads::ksKept &&
        FKeep.compare_exchange_strong(state, keptreads::ksTakenBack, std::memory_order_acq_rel)) {
        FReadLockSlot = FKeptSlot.load(std::memory_order_relaxed);
        return true;
    }
    if (state == keptreads::ksReleasing) keptreads::AwaitRelease();
    return false;
}

bool TDataTableLocks::LetGoKept() {
    uint8_t state = keptreads::ksKept;
    if (!FKeep.compare_exchange_strong(state, keptreads::ksReleasing, std::memory_order_acq_rel)) return false;
    // A failed release leaves the byte to the file's close; nothing here can report it.
    FDataDirectoryLocks->UnlockRandomByte(FKeptSlot.load(std::memory_order_relaxed), RegionFirst());
    FKeep.store(keptreads::ksNone, std::memory_order_release);
    return true;
}

bool TDataTableLocks::ReadLock() {
    if (FLockStates & (lsReadLocked | lsWriteLocked | lsTransLocked)) return false;
    // Kept locked since the last statement: no writer can have written the table meanwhile.
    if (TakeBackKept()) {
        FLockStates |= lsReadLocked;
        return false;
    }
    // A byte let go at the statement bound: a polling writer's turn comes first.
    if (const int64_t letGo = FLetGoAtBound.load(std::memory_order_relaxed); letGo != 0) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(letGo)) +
                                      keptreads::WriterGap(&Engine()));
        FLetGoAtBound.store(0, std::memory_order_relaxed);
    }
    // A writer of this process waiting for the table since before this read came goes first.
    FDataDirectoryLocks->GiveWayToWriters(RegionFirst(), FDataDirectoryLocks->TableRegionLength());
    TDataEngine& engine = Engine();
    for (int attempt = 0;; ++attempt) {
        if (!FDataDirectoryLocks->LockRandomByte(FReadLockSlot, engine.ReadLockRetries(), engine.ReadLockWaitTime(),
                                                 RegionFirst()))
            RaiseTableError(KORVEL_READLOCK);
        FLockStates |= lsReadLocked;
        if (attempt >= 2 || !FDataDirectoryLocks->DeadJournalLeft()) {
            if (FDataDirectoryLocks->KeepsReads()) {
                FHeldSince.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                 std::memory_order_relaxed);
                FKeepExpired.store(false, std::memory_order_relaxed);
            }
            return true;
        }
        ReadUnlock();
        // This process's own commit waiting for its replay is read through: one more lock, then read.
        if (!FDataDirectoryLocks->RecoverJournal(true)) attempt = 1;
    }
}

void TDataTableLocks::ReadUnlock(bool keep) {
    if (!(FLockStates & lsReadLocked)) return;
    const bool takenBack = FKeep.load(std::memory_order_relaxed) == keptreads::ksTakenBack;
    if (keep && FDataDirectoryLocks->KeepsReads() && keptreads::StatementBound() > 0) {
        if (!FKeepExpired.load(std::memory_order_relaxed)) {
            FKeptSlot.store(FReadLockSlot, std::memory_order_relaxed);
            FKeepUses.store(FKeepUses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            FLockStates &= static_cast<TLockStates>(~lsReadLocked);
            FKeep.store(keptreads::ksKept, std::memory_order_release);
            if (!takenBack) {
                FArmed = true;
                keptreads::Arm(this);
            }
            return;
        }
        // Held past the bound: let go, and let a polling writer in before the next lock.
        FKeepExpired.store(false, std::memory_order_relaxed);
        FLetGoAtBound.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }
    if (!FDataDirectoryLocks->UnlockRandomByte(FReadLockSlot, RegionFirst())) RaiseTableError(KORVEL_READUNLOCK);
    FLockStates &= static_cast<TLockStates>(~lsReadLocked);
    if (takenBack) FKeep.store(keptreads::ksNone, std::memory_order_release);
}

bool TDataTableLocks::WriteLock(bool transLock) {
    if (FLockStates & lsWriteLocked) return false;
    TDataEngine& engine = Engine();
    bool result = false;
    if (transLock && !(FLockStates & lsTransLocked)) {
        if (!FDataDirectoryLocks->LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(), 1, TransByte()))
            RaiseTableError(KORVEL_WRITELOCK);
        FLockStates |= lsTransLocked;
        FTransByteHeld = true;
        result = true;
    }
    for (int attempt = 0;; ++attempt) {
        if (!FDataDirectoryLocks->LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(),
                                            FDataDirectoryLocks->TableRegionLength(), RegionFirst()))
            break;
        if (attempt < 2 && FDataDirectoryLocks->DeadJournalLeft()) {
            FDataDirectoryLocks->UnlockRange(FDataDirectoryLocks->TableRegionLength(), RegionFirst());
            try {
                FDataDirectoryLocks->RecoverJournal();
            } catch (...) {
                if (result) {
                    FDataDirectoryLocks->UnlockRange(1, TransByte());
                    FLockStates &= static_cast<TLockStates>(~lsTransLocked);
                    FTransByteHeld = false;
                }
                throw;
            }
            continue;
        }
        FLockStates |= lsWriteLocked;
        FRegionHeld = true;
        return result;
    }
    if (result) {
        FDataDirectoryLocks->UnlockRange(1, TransByte());
        FLockStates &= static_cast<TLockStates>(~lsTransLocked);
        FTransByteHeld = false;
    }
    RaiseTableError(KORVEL_WRITELOCK);
}

void TDataTableLocks::WriteUnlock(bool transUnlock) {
    if (!(FLockStates & lsWriteLocked)) return;
    if (FRegionHeld && transUnlock && (FLockStates & lsTransLocked) && FTransByteHeld) {
        // The end of a statement's write: the region and the transaction byte go together.
        const int32_t released = FDataDirectoryLocks->UnlockRangePair(FDataDirectoryLocks->TableRegionLength(),
                                                                      RegionFirst(), 1, TransByte());
        if (released < 0) RaiseTableError(KORVEL_WRITEUNLOCK);
        if (released > 0) {
            FRegionHeld = false;
            FTransByteHeld = false;
            FLockStates &= static_cast<TLockStates>(~(lsWriteLocked | lsTransLocked));
            return;
        }
    }
    if (FRegionHeld) {
        if (!FDataDirectoryLocks->UnlockRange(FDataDirectoryLocks->TableRegionLength(), RegionFirst()))
            RaiseTableError(KORVEL_WRITEUNLOCK);
        FRegionHeld = false;
        FLockStates &= static_cast<TLockStates>(~lsWriteLocked);
    }
    if (transUnlock && (FLockStates & lsTransLocked) && FTransByteHeld) {
        if (!FDataDirectoryLocks->UnlockRange(1, TransByte())) RaiseTableError(KORVEL_WRITEUNLOCK);
        FTransByteHeld = false;
        FLockStates &= static_cast<TLockStates>(~lsTransLocked);
    }
}

bool TDataTableLocks::TransLock() {
    if (FLockStates & lsTransLocked) return false;
    TDataEngine& engine = Engine();
    if (!FDataDirectoryLocks->LockRange(engine.TransLockRetries(), engine.TransLockWaitTime(), 1, TransByte())) {
        TErrorContext context;
        context.DatabaseName = ProperDataDirectoryName();
        RaiseError(KORVEL_TRANSLOCK, context);
    }
    FLockStates |= lsTransLocked;
    FTransByteHeld = true;
    // The transaction reads the table's headers next; its commit replays the journal when it
    // writes (or fails, changing nothing).
    if (FDataDirectoryLocks->DeadJournalLeft()) {
        try {
            FDataDirectoryLocks->RecoverJournal(true);
        } catch (...) {
            TransUnlock();
            throw;
        }
    }
    return true;
}

void TDataTableLocks::TransUnlock() {
    if (!(FLockStates & lsTransLocked) || !FTransByteHeld) return;
    if (!FDataDirectoryLocks->UnlockRange(1, TransByte())) {
        TErrorContext context;
        context.DatabaseName = ProperDataDirectoryName();
        RaiseError(KORVEL_TRANSUNLOCK, context);
    }
    FTransByteHeld = false;
    FLockStates &= static_cast<TLockStates>(~lsTransLocked);
}

// ---------------------------------------------------------------------------------------------
// TDataDirectoryLocks
// ---------------------------------------------------------------------------------------------

TDataDirectoryLocks::TDataDirectoryLocks(ILockFileOwner* owner)
    : FDataDirectory(owner), FLockFile(std::make_unique<TEngineFile>(this)) {}

TDataDirectoryLocks::~TDataDirectoryLocks() {
    FreeDataTableLocks();
    if (FHolderHeld) writerwaits::UnshareHeld(FHolder, FHolderFolder, FHeldRanges.load(std::memory_order_relaxed));
    try {
        FLockFile->CloseFile();
    } catch (...) {
        // A destructor must not throw; the system releases the handle with the process.
    }
}

std::string TDataDirectoryLocks::ProperDataDirectoryName() const { return FDataDirectory->ProperDataDirectoryName(); }

std::string TDataDirectoryLocks::LockFileName() const {
    return FDataDirectory->LockFileDirectory() + Engine().LockFileName();
}

int64_t TDataDirectoryLocks::GuardFirst() const { return Engine().FileLockByte() - Engine().FileLockRange(); }
int64_t TDataDirectoryLocks::GuardLength() const { return Engine().FileLockRange(); }
int64_t TDataDirectoryLocks::TransRegionFirst() const { return Engine().TransLockByte() - Engine().TransLockRange(); }
int64_t TDataDirectoryLocks::TransRegionLength() const { return Engine().TransLockRange(); }
int64_t TDataDirectoryLocks::TransWriteRegionFirst() const {
    return Engine().WriteLockByte() - Engine().TransWriteLockRange();
}
int64_t TDataDirectoryLocks::TransWriteRegionLength() const { return Engine().TransWriteLockRange(); }
int64_t TDataDirectoryLocks::TableTransByte(int32_t tableID) const { return Engine().TransLockByte() - tableID; }
int64_t TDataDirectoryLocks::TableRegionFirst(int32_t tableID) const {
    return Engine().ReadLockByte() - static_cast<int64_t>(tableID) * Engine().ReadLockRange();
}
int64_t TDataDirectoryLocks::TableRegionLength() const { return Engine().ReadLockRange(); }

void TDataDirectoryLocks::RaiseDatabaseError(uint16_t code) const {
    TErrorContext context;
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

void TDataDirectoryLocks::RaiseLockFileError(uint16_t code) const {
    TErrorContext context;
    context.TableName = LockFileName();
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

std::unique_ptr<TDataTableLocks> TDataDirectoryLocks::NewEntry(int32_t id, const std::string& name) const {
    auto entry = std::make_unique<TDataTableLocks>(const_cast<TDataDirectoryLocks*>(this));
    entry->SetTableID(id);
    entry->SetTableName(name);
    TLockStates states = 0;
    if (FTransLocked) states |= lsTransLocked;
    if (FTransWriteLocked) states |= lsWriteLocked;
    entry->SetLockStates(states);
    return entry;
}

std::vector<std::string> TDataDirectoryLocks::EntryNames() const {
    std::vector<std::string> names;
    names.reserve(FDataTableLocksList.size());
    for (const auto& e : FDataTableLocksList) names.push_back(e->TableName());
    return names;
}

// ---- Primitives --------------------------------------------------------------------------------

namespace {
thread_local TLockWaitStop::TCheck tStopCheck = nullptr;
thread_local void* tStopData = nullptr;
thread_local bool tLanded = false;
}  // namespace

TLockWaitStop::TLockWaitStop(TCheck check, void* data)
    : FPreviousCheck(tStopCheck), FPreviousData(tStopData), FPreviousLanded(tLanded) {
    tStopCheck = check;
    tStopData = data;
    tLanded = false;
}

TLockWaitStop::~TLockWaitStop() {
    tStopCheck = FPreviousCheck;
    tStopData = FPreviousData;
    // What landed in an inner scope landed for the outer one's work too; outside every scope
    // nothing is kept.
    tLanded = FPreviousCheck && (FPreviousLanded || tLanded);
}

bool TLockWaitStop::Requested() { return !tLanded && tStopCheck && tStopCheck(tStopData); }

void TLockWaitStop::NoteLanded() { tLanded = true; }

bool TLockWaitStop::Landed() { return tLanded; }

bool TDataDirectoryLocks::LockRandomByte(uint16_t& slot, uint16_t retries, uint16_t waitTime, int64_t first,
                                         bool mayStop) {
    slot = DrawSlot();
    if (FReadOnly) return true;
    for (int32_t i = 0;;) {
        if (FLockFile->LockRegion(first + slot - 1, 1, true)) {
            NoteHeld(1);
            return true;
        }
        if (++i > retries || (mayStop && TLockWaitStop::Requested())) return false;
        slot = DrawSlot();
        SleepMilliseconds(waitTime);
    }
}

bool TDataDirectoryLocks::UnlockRandomByte(uint16_t slot, int64_t first) {
    if (FReadOnly) return true;
    if (!FLockFile->LockRegion(first + slot - 1, 1, false)) return false;
    NoteHeld(-1);
    return true;
}

bool TDataDirectoryLocks::LockRange(uint16_t retries, uint16_t waitTime, int64_t lockLength, int64_t offset,
                                    bool mayStop) {
    if (FReadOnly) return true;
    // Listed from the first failed try on: readers of this process coming meanwhile let it in first.
    std::optional<writerwaits::TWait> waiting;
    for (int32_t i = 0;;) {
        // A read byte this process keeps for its next statement never makes its own writers wait:
        // let go before every try, since statements ending meanwhile keep theirs again.
        if (FKeepsReads) keptreads::LetGoWithin(FJournalFolder, offset, lockLength);
        if (FLockFile->LockRegion(offset, lockLength, true)) {
            NoteHeld(1);
            return true;
        }
        if (++i > retries || (mayStop && TLockWaitStop::Requested())) return false;
        if (!waiting) waiting.emplace(FJournalFolder, offset, lockLength);
        SleepMilliseconds(waitTime);
    }
}

bool TDataDirectoryLocks::UnlockRange(int64_t lockLength, int64_t offset) {
    if (FReadOnly) return true;
    if (!FLockFile->LockRegion(offset, lockLength, false)) return false;
    NoteHeld(-1);
    return true;
}

int32_t TDataDirectoryLocks::UnlockRangePair(int64_t length1, int64_t offset1, int64_t length2, int64_t offset2) {
    if (FReadOnly) return 1;
    if (!FLockFile->IsOpen() || !FLockFile->BaseFile()) return 0;
    const int32_t released = FLockFile->BaseFile()->UnlockPair(offset1, length1, offset2, length2);
    if (released > 0) NoteHeld(-2);
    return released;
}

void TDataDirectoryLocks::NoteHeld(int32_t delta) {
    FHeldRanges.fetch_add(delta, std::memory_order_relaxed);
    if (FHolderHeld) FHolderHeld->fetch_add(delta, std::memory_order_relaxed);
}

void TDataDirectoryLocks::ShareHeldRanges() {
    if (FHolderHeld) writerwaits::UnshareHeld(FHolder, FHolderFolder, FHeldRanges.load(std::memory_order_relaxed));
    FHolderHeld = nullptr;
    try {
        FHolder = FDataDirectory->LockHolder();
        FHolderFolder = FJournalFolder;
        FHolderHeld = writerwaits::ShareHeld(FHolder, FHolderFolder);
        FHolderHeld->fetch_add(FHeldRanges.load(std::memory_order_relaxed), std::memory_order_relaxed);
    } catch (...) {
        // Not shared: readers of this object go by what it holds itself.
    }
}

void TDataDirectoryLocks::GiveWayToWriters(int64_t first, int64_t length) const {
    // Whatever the holder holds of the file, through this object or another (a second database
    // object of the session on the same folder), the writer may be waiting for: its reader is
    // never held back, or it would wait the whole precedence for nothing.
    if (FReadOnly || FHeldRanges.load(std::memory_order_relaxed) != 0 ||
        (FHolderHeld && FHolderHeld->load(std::memory_order_relaxed) != 0))
        return;
    writerwaits::HoldBack(FJournalFolder, first, length);
}

// The guard uses fixed timings, not the engine's configurable ones.
namespace {
constexpr uint16_t kGuardRetries = 32768;
constexpr uint16_t kGuardWait = 3;
}  // namespace

void TDataDirectoryLocks::ReadLockLockFile() {
    if (!LockRandomByte(FLockSlot, kGuardRetries, kGuardWait, GuardFirst(), false))
        RaiseDatabaseError(KORVEL_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockLockFile() {
    if (!UnlockRandomByte(FLockSlot, GuardFirst())) RaiseDatabaseError(KORVEL_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockLockFile() {
    if (!LockRange(kGuardRetries, kGuardWait, GuardLength(), GuardFirst(), false))
        RaiseDatabaseError(KORVEL_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockLockFile() {
    if (!UnlockRange(GuardLength(), GuardFirst())) RaiseDatabaseError(KORVEL_LOCKWRITEUNLOCK);
}

// ---- Contents ----------------------------------------------------------------------------------

void TDataDirectoryLocks::ReadDataTableLocks() {
    if (FReadOnly) return;
    TWholeFileLock section(*FLockFile);
    uint8_t head[8];
    FLockFile->Seek(0, 0);
    FLockFile->Read(head, 4, false);
    int32_t updateCount = GetInt32(head);
    // Writers count from 1 and wrap to 1: anything else is damage, and a 0 would match the count
    // of an object that has read nothing yet.
    if (updateCount <= 0) RaiseLockFileError(kDamagedLockFile);
    if (updateCount == FUpdateCount) return;
    FLockFile->Read(head + 4, 4, false);
    int32_t totalSize = GetInt32(head + 4);
    // The file only ever holds whole entries: 4 + TotalSize bytes, every entry inside TotalSize.
    const int64_t maxTotal = 4 + int64_t{kMaxLockFileTables} * 256;
    if (totalSize < 4 || totalSize > maxTotal || FLockFile->GetSize() < 4 + int64_t{totalSize})
        RaiseLockFileError(kDamagedLockFile);
    std::vector<uint8_t> buffer(static_cast<size_t>(totalSize - 4));
    if (!buffer.empty()) FLockFile->Read(buffer.data(), static_cast<int32_t>(buffer.size()), false);
    // New entries are collected first and taken only when the whole list is sound.
    std::vector<std::unique_ptr<TDataTableLocks>> added;
    size_t p = 0;
    int32_t id = 1;
    while (p < buffer.size()) {
        size_t length = buffer[p];
        if (p + 1 + length > buffer.size() || id > kMaxLockFileTables) RaiseLockFileError(kDamagedLockFile);
        if (static_cast<size_t>(id) > FDataTableLocksList.size()) {
            auto entry = NewEntry(id, std::string());
            entry->Read(buffer.data() + p);
            added.push_back(std::move(entry));
        }
        p += 1 + length;
        ++id;
    }
    for (auto& e : added) FDataTableLocksList.push_back(std::move(e));
    FUpdateCount = updateCount;
}

void TDataDirectoryLocks::WriteDataTableLocks() {
    if (FReadOnly) return;
    TWholeFileLock section(*FLockFile);
    int32_t next = NextUpdateCount(FUpdateCount);
    std::vector<uint8_t> bytes = EncodeLockFile(next, EntryNames());
    FLockFile->Seek(0, 0);
    FLockFile->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    FLockFile->Flush();
    FUpdateCount = next;
}

void TDataDirectoryLocks::BuildDataTableLocks() {
    FreeDataTableLocks();
    std::vector<std::string> names;
    FDataDirectory->ListTableNames(names);
    int32_t id = 0;
    for (const auto& n : names) {
        if (id >= kMaxLockFileTables) break;
        FDataTableLocksList.push_back(NewEntry(++id, n));
    }
}

void TDataDirectoryLocks::FreeDataTableLocks() { FDataTableLocksList.clear(); }

void TDataDirectoryLocks::CheckTableLimit() {
    if (FDataTableLocksList.size() >= static_cast<size_t>(kMaxLockFileTables)) RaiseDatabaseError(KORVEL_DATABASEFULL);
}

int32_t TDataDirectoryLocks::FindDataTable(const std::string& tableName) const {
    std::string name = StoredName(tableName);
    for (size_t i = 0; i < FDataTableLocksList.size(); ++i)
        if (CompareTextNoCase(FDataTableLocksList[i]->TableName(), name) == 0) return static_cast<int32_t>(i);
    return -1;
}

TDataTableLocks* TDataDirectoryLocks::AddDataTable(const std::string& tableName) {
    WriteLockLockFile();
    TDataTableLocks* result = nullptr;
    try {
        ReadDataTableLocks();
        int32_t i = FindDataTable(tableName);
        if (i >= 0) {
            result = FDataTableLocksList[static_cast<size_t>(i)].get();
        } else {
            CheckTableLimit();
            FDataTableLocksList.push_back(NewEntry(static_cast<int32_t>(FDataTableLocksList.size()) + 1, tableName));
            result = FDataTableLocksList.back().get();
            try {
                WriteDataTableLocks();
            } catch (...) {
                // An ID the file does not record would be handed to another name by the next
                // opener: the entry goes with the failed rewrite.
                FDataTableLocksList.pop_back();
                throw;
            }
        }
    } catch (...) {
        WriteUnlockLockFile();
        throw;
    }
    WriteUnlockLockFile();
    return result;
}

// ---- Database-wide locks -----------------------------------------------------------------------

void TDataDirectoryLocks::LockDatabaseRegion(uint16_t retries, uint16_t waitTime, int64_t length, int64_t first,
                                             bool& locked, TLockStates state) {
    if (!LockRange(retries, waitTime, length, first)) RaiseDatabaseError(KORVEL_TRANSLOCK);
    locked = true;
    for (auto& e : FDataTableLocksList) e->SetLockStates(e->LockStates() | state);
}

void TDataDirectoryLocks::UnlockDatabaseRegion(int64_t length, int64_t first, bool& locked, TLockStates state) {
    if (!UnlockRange(length, first)) RaiseDatabaseError(KORVEL_TRANSUNLOCK);
    locked = false;
    for (auto& e : FDataTableLocksList) e->SetLockStates(e->LockStates() & static_cast<TLockStates>(~state));
}

void TDataDirectoryLocks::TransLockDataDirectory() {
    TDataEngine& engine = Engine();
    LockDatabaseRegion(engine.TransLockRetries(), engine.TransLockWaitTime(), TransRegionLength(), TransRegionFirst(),
                       FTransLocked, lsTransLocked);
    if (DeadJournalLeft()) {
        try {
            RecoverJournal(true);
        } catch (...) {
            TransUnlockDataDirectory();
            throw;
        }
    }
}

void TDataDirectoryLocks::TransUnlockDataDirectory() {
    UnlockDatabaseRegion(TransRegionLength(), TransRegionFirst(), FTransLocked, lsTransLocked);
}

void TDataDirectoryLocks::TransWriteLockDataDirectory(bool journalFollows) {
    TDataEngine& engine = Engine();
    LockDatabaseRegion(engine.WriteLockRetries(), engine.WriteLockWaitTime(), TransWriteRegionLength(),
                       TransWriteRegionFirst(), FTransWriteLocked, lsWriteLocked);
    // A commit under the database's transaction region (which looked for a left journal when it was
    // taken) needs no second look: no writer that journals its tables can have committed since,
    // and the commit's own journal finds one that an exclusive opener of another table left.
    if (!(journalFollows && FTransLocked) && DeadJournalLeft()) {
        try {
            RecoverJournal();
        } catch (...) {
            TransWriteUnlockDataDirectory();
            throw;
        }
    }
}

bool TDataDirectoryLocks::DeadJournalLeft() const {
    if (FReadOnly || FDataDirectory->InMemory() || !FLockFile->IsOpen()) return false;
    const bool held = FJournalFolderHeld.load(std::memory_order_relaxed);
    return TWriteJournal::DeadJournalLeft(FJournalFolder, FJournalName, held ? &FJournalFolderHandle : nullptr);
}

void TDataDirectoryLocks::ConfirmJournalFolder() {
    if (FJournalFolderHeld.load(std::memory_order_relaxed) && !FJournalFolderHandle.IsNamed(FJournalFolder))
        FJournalFolderHeld.store(false, std::memory_order_relaxed);
}

void TDataDirectoryLocks::RecoverSwapBeforeOpen(bool readOnlyTable) {
    if (FDataDirectory->InMemory()) return;
    const std::string folder = FDataDirectory->LockFileDirectory();
    const std::string record = TTableSwap::RecordFileName(folder);
    // A record in use belongs to a live swap, or to another opener settling a dead one: both end
    // within milliseconds, and the table is read once they have (a bounded wait).
    for (int32_t attempt = 0; platform::ExactFileSize(record) >= 0 && platform::FileInUse(record); ++attempt) {
        if (attempt >= 2000) return;
        SleepMilliseconds(1);
    }
    if (!TTableSwap::DeadSwapLeft(folder)) return;
    if (!FReadOnly && !readOnlyTable && FLockFile->IsOpen()) {
        TTableSwap::RecoverLeftSwap(folder);
        return;
    }
    // An empty record never got as far as a rename.
    if (platform::ExactFileSize(record) <= 0) return;
    TErrorContext context;
    context.TableName = TTableSwap::RecordFileName(std::string());
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(KORVEL_READERR, context);
}

void TDataDirectoryLocks::RecoverJournalBeforeUnlockedRead(bool readOnlyTable) {
    if (FDataDirectory->InMemory()) return;
    ConfirmJournalFolder();
    if (!FReadOnly && !readOnlyTable && FLockFile->IsOpen()) {
        RecoverJournal(true);
        return;
    }
    // Reading the tables now would show whatever part of the dead writer's blocks reached them
    // (this process's own commit left for replay is read through).
    const std::string folder = FDataDirectory->LockFileDirectory();
    if (!TWriteJournal::DeadJournalLeft(folder) || TWriteJournal::LeftByThisProcess(folder)) return;
    TErrorContext context;
    context.TableName = TWriteJournal::JournalFileName(std::string());
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(KORVEL_READERR, context);
}

bool TDataDirectoryLocks::RecoverJournal(bool reading) {
    if (!DeadJournalLeft()) return true;
    const std::string folder = FDataDirectory->LockFileDirectory();
    const bool own = TWriteJournal::LeftByThisProcess(folder);
    if (reading && own && !TWriteJournal::ReplayDueForReader(folder)) return false;
    try {
        ReplayUnderRegion(folder);
    } catch (...) {
        // A reader sees the commit all the same (this process's own, or another's read from its
        // journal, when the replay cannot write, as on a full disk); a writer replays it or fails.
        if (!reading || !(own || TWriteJournal::ReadLeftJournal(folder))) throw;
        TWriteJournal::NoteReaderReplayFailed(folder);
        return false;
    }
    return true;
}

void TDataDirectoryLocks::ReplayUnderRegion(const std::string& folder) {
    if (FTransWriteLocked) {
        TWriteJournal::ReplayLeftJournal(folder);
        return;
    }
    for (auto& e : FDataTableLocksList)
        if (e->LockStates() & lsWriteLocked) RaiseDatabaseError(KORVEL_TRANSLOCK);
    for (auto& e : FDataTableLocksList)
        if (e->LockStates() & lsReadLocked) e->ReadUnlock();
    TDataEngine& engine = Engine();
    if (!LockRange(engine.WriteLockRetries(), engine.WriteLockWaitTime(), TransWriteRegionLength(),
                   TransWriteRegionFirst()))
        RaiseDatabaseError(KORVEL_TRANSLOCK);
    try {
        TWriteJournal::ReplayLeftJournal(folder);
    } catch (...) {
        UnlockRange(TransWriteRegionLength(), TransWriteRegionFirst());
        throw;
    }
    UnlockRange(TransWriteRegionLength(), TransWriteRegionFirst());
}

void TDataDirectoryLocks::TransWriteUnlockDataDirectory() {
    UnlockDatabaseRegion(TransWriteRegionLength(), TransWriteRegionFirst(), FTransWriteLocked, lsWriteLocked);
}

void TDataDirectoryLocks::TransWriteAndTransUnlockDataDirectory() {
    const int64_t first = TransWriteRegionFirst(), length = TransWriteRegionLength();
    if (!FReadOnly && FTransWriteLocked && FTransLocked && first + length == TransRegionFirst() &&
        FLockFile->UnlockCoveredRegion(first, length + TransRegionLength())) {
        NoteHeld(-2);
        FTransWriteLocked = false;
        FTransLocked = false;
        for (auto& e : FDataTableLocksList)
            e->SetLockStates(e->LockStates() & static_cast<TLockStates>(~(lsWriteLocked | lsTransLocked)));
        return;
    }
    TransWriteUnlockDataDirectory();
    TransUnlockDataDirectory();
}

// ---- Opening -----------------------------------------------------------------------------------

bool TDataDirectoryLocks::CreateLockFile() {
    const std::string name = LockFileName();
    const bool inMemory = FDataDirectory->InMemory();
    if (inMemory) {
        // Sessions of this process are the only openers: the registry's section makes the test and
        // the creation one step.
        std::lock_guard g(GetFileRegistry().Section(true));
        if (FLockFile->Exists()) return false;
        FLockFile->SetExclusive(true);
        FLockFile->CreateFile();
        try {
            FUpdateCount = 0;
            BuildDataTableLocks();
            WriteDataTableLocks();
        } catch (...) {
            FLockFile->CloseFile();
            throw;
        }
        FLockFile->CloseFile();
        return true;
    }
    // On disk the file is created only when it does not exist (O_EXCL), already holding the
    // exclusive share lock, so a second first opener can neither truncate it nor read it half
    // written: it finds the file and waits in the shared open until this one is closed.
    platform::File file;
    if (!CreateNewFolderFile(file, name)) {
        if (fileos::FileExists(name)) return false;
        throw std::runtime_error("lock file cannot be created");
    }
    try {
        BuildDataTableLocks();
        std::vector<uint8_t> bytes = EncodeLockFile(1, EntryNames());
        if (file.WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()) ||
            !file.Flush())
            throw std::runtime_error("lock file cannot be written");
    } catch (...) {
        FreeDataTableLocks();
        file.Close();
        throw;
    }
    file.Close();
    FUpdateCount = 1;
    return true;
}

void TDataDirectoryLocks::RepairEmptyLockFile() {
    if (FDataDirectory->InMemory()) return;
    std::string path;
    if (!fileos::ResolveFileName(LockFileName(), path)) return;
    // Beneath a served folder: a link at the lock file's name is refused, never written through.
    platform::File probe;
    if (!OpenFolderFile(probe, path, platform::FileAccess::ReadOnly, platform::FileShare::Shared)) return;
    bool empty = probe.Size() == 0;
    probe.Close();
    if (!empty) return;
    platform::File file;
    if (!OpenFolderFile(file, path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive)) return;
    if (file.Size() == 0) {
        std::vector<std::string> names;
        FDataDirectory->ListTableNames(names);
        if (names.size() > static_cast<size_t>(kMaxLockFileTables)) names.resize(kMaxLockFileTables);
        std::vector<uint8_t> bytes = EncodeLockFile(1, names);
        if (file.WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size()))
            file.Flush();
        else
            file.Resize(0);
    }
    file.Close();
}

void TDataDirectoryLocks::Open() {
    bool damaged = false;
    const bool inMemory = FDataDirectory->InMemory();
    FLockFile->SetFileName(LockFileName());
    FLockFile->SetInMemory(inMemory);
    FJournalFolder = FDataDirectory->LockFileDirectory();
    ShareHeldRanges();
    FJournalName = TWriteJournal::JournalFileName(FJournalFolder);
    // Opened before the lock file and kept only when the path still names it after: then the
    // lock file was opened in this folder.
    FJournalFolderHeld.store(false, std::memory_order_relaxed);
    FJournalFolderHandle.Close();
    if (!inMemory && !FJournalFolder.empty() && FJournalFolder.front() == platform::PathDelimiter)
        FJournalFolderHandle.Open(FJournalFolder);
    FLockFile->SetHidden(true);
    const int32_t attempts = inMemory ? 32768 : 10;
    const uint16_t wait = inMemory ? 5 : 100;

    for (int32_t i = 0; !FLockFile->Exists() && i <= attempts;) {
        try {
            CreateLockFile();
            break;
        } catch (...) {
            ++i;
            SleepMilliseconds(wait);
        }
    }
    FLockFile->SetExclusive(false);
    if (!FLockFile->Exists()) {
        FReadOnly = true;
        return;
    }

    for (int32_t i = 0; FLockFile->Exists() && i <= attempts;) {
        try {
            if (FDataTableLocksList.empty()) RepairEmptyLockFile();
            FLockFile->SetReadOnly(false);
            FLockFile->OpenFile();
            // A writable open refused for a moment (a first opener still holds the new file
            // exclusively) ends in a read-only descriptor although no one marked the file
            // read-only: that is a failed attempt, not a read-only database.
            if (FLockFile->ReadOnly() && !FLockFile->MarkedReadOnly() && i < attempts)
                throw std::runtime_error("lock file opened for reading only");
            FReadOnly = FLockFile->MarkedReadOnly() || FLockFile->ReadOnly();
            if (FDataTableLocksList.empty()) {
                ReadLockLockFile();
                try {
                    ReadDataTableLocks();
                } catch (const EEngineError& e) {
                    ReadUnlockLockFile();
                    // Read under the lock, the list is what every opener sees: retrying cannot help.
                    if (e.ErrorCode == kDamagedLockFile) damaged = true;
                    throw;
                } catch (...) {
                    ReadUnlockLockFile();
                    throw;
                }
                ReadUnlockLockFile();
            }
            break;
        } catch (...) {
            // A failed attempt leaves nothing open behind it.
            if (FLockFile->IsOpen()) {
                try {
                    FLockFile->CloseFile();
                } catch (...) {
                    // The open's own failure is rethrown below; a failing close adds nothing.
                }
            }
            FReadOnly = false;
            if (damaged) break;
            ++i;
            SleepMilliseconds(wait);
        }
    }
    if (damaged) {
        // A damaged table list is never read as some list or skipped into read-only mode: two
        // processes reading table IDs differently would lock different bytes. It is rebuilt from the
        // folder's tables when no one else has it open; otherwise the open fails.
        if (!FRebuiltDamaged && RebuildDamagedLockFile()) {
            FRebuiltDamaged = true;
            Open();
            return;
        }
        RaiseLockFileError(KORVEL_HEADERCORRUPT);
    }
    if (!FLockFile->IsOpen()) FReadOnly = true;
    FKeepsReads = !FReadOnly && !inMemory;
    if (!FReadOnly && FJournalFolderHandle.IsNamed(FJournalFolder))
        FJournalFolderHeld.store(true, std::memory_order_relaxed);
    else
        FJournalFolderHandle.Close();
    // A table swap a dead process left half-done is settled before anyone lists or opens the
    // tables; when that fails here, opening a table tries again and reports it.
    if (!FReadOnly && !inMemory && TTableSwap::DeadSwapLeft(FDataDirectory->LockFileDirectory())) {
        try {
            TTableSwap::RecoverLeftSwap(FDataDirectory->LockFileDirectory());
        } catch (...) {
            // Opening a table settles the swap again and reports a failure there.
        }
    }
}

bool TDataDirectoryLocks::RebuildDamagedLockFile() {
    if (FDataDirectory->InMemory()) return false;
    std::string path;
    if (!fileos::ResolveFileName(LockFileName(), path)) return false;
    platform::File file;
    if (!OpenFolderFile(file, path, platform::FileAccess::ReadWrite, platform::FileShare::Exclusive)) return false;
    std::vector<std::string> names;
    FDataDirectory->ListTableNames(names);
    if (names.size() > static_cast<size_t>(kMaxLockFileTables)) names.resize(kMaxLockFileTables);
    std::vector<uint8_t> bytes = EncodeLockFile(1, names);
    const bool written = file.Resize(0) &&
                         file.WriteAt(0, bytes.data(), static_cast<int64_t>(bytes.size())) ==
                             static_cast<int64_t>(bytes.size()) &&
                         file.Flush();
    file.Close();
    return written;
}

}  // namespace korvel
