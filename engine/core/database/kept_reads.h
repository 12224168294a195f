#pragma once
// Table read locks kept past the end of a statement.
//
// A statement run again at once (a form's lookup, a list's refresh, a loop of small statements)
// would take and release its tables' read bytes in the lock file, and look for a dead writer's
// journal, on every execution. Instead the end of a short statement (the caller decides) may keep
// its read byte locked: the next lock of the table takes it back without a call, and needs neither
// the journal check nor change detection, since no writer of any process can have written the
// table while the byte stayed locked.
//
// Writers of other processes wait meanwhile, bounded as a long statement's are:
//  - a byte no statement took back within one tick of the process's reaper thread (1 to 2 ms
//    after the last statement's end) is let go;
//  - a byte held without a break past the statement bound (StatementReadLockBound) is let go, and
//    the next lock of that table waits a gap of two of a writer's polls first, so that a polling
//    writer gets in between two bursts of statements.
// Writers of this process never wait for a kept byte: before any range of the lock file is locked,
// this process's kept bytes inside it are let go (see TDataDirectoryLocks::LockRange).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace korvel {

class TDataEngine;
class TDataTableLocks;

namespace keptreads {

class TRegistry;

// The states of an entry's kept byte (TDataTableLocks::FKeep).
enum TKeepState : uint8_t {
    ksNone = 0,       // no byte kept (the entry may hold an ordinary read lock)
    ksKept = 1,       // locked in the file, held by no statement: the next one takes it back
    ksTakenBack = 2,  // taken back by a statement, which keeps or releases it at its end
    ksReleasing = 3,  // being let go by another thread (the registry's section is held meanwhile)
};

// How long a read byte may stay locked without a break (milliseconds; 0: no byte is kept).
int32_t StatementBound();
void SetStatementBound(int32_t milliseconds);
// The break a read lock held past the bound leaves a polling writer of another process: two of its
// attempts (engine's WriteLockWaitTime; the default when there is no engine).
std::chrono::milliseconds WriterGap(const TDataEngine* engine);

// Lists entry with the reaper once its byte is kept after a fresh lock (a taken-back byte is
// listed already). The reaper lets it go when it lies idle or outlives the bound.
void Arm(TDataTableLocks* entry);
// Takes entry off the list, letting go of its kept byte first; the entry is going away.
void Forget(TDataTableLocks* entry);
// Lets go of every byte this process keeps in the lock file of folder within the range first ..
// first + length - 1, whichever database object keeps it.
void LetGoWithin(const std::string& folder, int64_t first, int64_t length);
// Returns once no other thread is letting go of a kept byte (the caller found ksReleasing).
void AwaitRelease();

}  // namespace keptreads
}  // namespace korvel
