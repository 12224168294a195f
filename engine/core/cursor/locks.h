#pragma once
// The one guard over a cursor's table read lock: what it takes on entry is chosen by its
// arguments, and it lets go on every exit of the scope.
#include <cstdint>

#include "engine/core/cursor/cursor.h"

namespace korvel {

class TReadLockScope {
public:
    // What the scope does on entry.
    enum class TEntry : uint8_t {
        Nothing,      // takes nothing itself: a lock that a cache miss takes inside is released at the end
        Lock,         // takes the table read lock (and refreshes when the table changed)
        PrepareRead,  // strict change detection: the read lock; otherwise reconciles change detection
        // Starts a hold that keeps the lock over many steps, so that no writer in another process
        // changes the table between two records of one block; inside a longer hold (a statement's)
        // the scope leaves the lock to that hold.
        Hold,
    };
    // keepCallersLock: a read lock held when the scope begins stays held when it ends (the caller's).
    TReadLockScope(TDataCursor& cursor, TEntry entry, bool keepCallersLock = false)
        : FCursor(cursor), FRelease(!(keepCallersLock && cursor.HoldsReadLock())), FHold(entry == TEntry::Hold) {
        switch (entry) {
            case TEntry::Nothing:
                break;
            case TEntry::Lock:
                cursor.ReadLockTable();
                break;
            case TEntry::PrepareRead:
                cursor.PrepareRead();
                break;
            case TEntry::Hold:
                FRelease = cursor.BeginReadLockHold();
                break;
        }
    }
    ~TReadLockScope() {
        if (!FRelease) return;
        try {
            if (FHold)
                FCursor.EndReadLockHold();
            else
                FCursor.ReadUnlockTable();
        } catch (...) {
            // The scope may end while another error unwinds: that error is the one to report.
        }
    }
    // Lets go now, at the end of work that went well: a failing release is then the work's error.
    // The scope's end has nothing left to do.
    void Release() {
        if (!FRelease) return;
        FRelease = false;
        if (FHold)
            FCursor.EndReadLockHold();
        else
            FCursor.ReadUnlockTable();
    }
    TReadLockScope(const TReadLockScope&) = delete;
    TReadLockScope& operator=(const TReadLockScope&) = delete;

private:
    TDataCursor& FCursor;
    bool FRelease;
    bool FHold;
};

}  // namespace korvel
