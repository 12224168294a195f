#pragma once
// Numbered engine objects and their handle table. The table hands out the lowest free handle
// (1 and up), finds objects by handle, walks them in handle order and, for lockable tables, gives
// every handle its own spin write lock. The table itself takes no lock: its owner serialises
// changes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/lib/support/bitmap.h"
#include "engine/lib/support/sync.h"

namespace korvel {

class THandleObject {
public:
    THandleObject() = default;
    virtual ~THandleObject() = default;
    THandleObject(const THandleObject&) = delete;
    THandleObject& operator=(const THandleObject&) = delete;

    int32_t Handle() const { return FHandle; }

protected:
    friend class THandleObjects;
    int32_t FHandle = 0;  // 0 while the object is in no table
};

class THandleObjects {
public:
    THandleObjects(int32_t MaximumSize, bool ObjectsAreLockable);
    virtual ~THandleObjects();
    THandleObjects(const THandleObjects&) = delete;
    THandleObjects& operator=(const THandleObjects&) = delete;

    // Gives Value the lowest free handle. Raises platform::Exception when the table is full, or
    // when AcquireLock is set on a lockable table and the new object's lock is not free at the
    // first try (the object is then taken out of the table again, its handle back to 0).
    void AddObject(THandleObject* Value, bool AcquireLock);
    // Stores Value under the handle it already has (when in range); a previous occupant of the
    // slot is replaced without being freed.
    void SetObject(THandleObject* Value);
    // Frees Value's handle and slot; Value keeps its handle number.
    void ClearObject(THandleObject* Value);
    // Frees Value's handle and slot (releasing its lock when asked) and sets its handle to 0.
    // True when the handle was in use.
    bool RemoveObject(THandleObject* Value, bool ReleaseLock);

    bool ObjectExists(int32_t Handle) const;
    THandleObject* FindObject(int32_t Handle) const;
    // Advances Handle to the next handle in use (start with 0); false after the last.
    bool NextObject(int32_t& Handle, THandleObject*& HandleObject) const;

    void ClearObjects();
    // Takes every object out of the table and deletes it.
    void FreeObjects();

    bool LockObject(THandleObject* Value, uint32_t WaitCount, uint32_t WaitTime);
    bool UnlockObject(THandleObject* Value);

    int32_t MaximumSize() const { return FHandles.BitCount(); }
    bool LockableObjects() const { return FLockableObjects; }
    bool Freeing() const { return FFreeing; }
    int32_t NumObjects() const { return FNumObjects; }
    // Raises NumObjects to Value (never lowers it) and grows the arrays.
    void SetNumObjects(int32_t Value);

private:
    bool InRange(int32_t Handle) const { return Handle >= 1 && Handle <= FHandles.BitCount(); }
    void StoreObject(THandleObject* Value, int32_t Handle, bool FreePrevious);

    TDataBitmap FHandles;
    bool FLockableObjects;
    bool FFreeing = false;
    std::vector<THandleObject*> FObjects;  // indexed by handle; index 0 stays empty
    // One counter per handle, allocated in full at creation so that a thread spinning on one
    // lock never sees the array move under it.
    std::unique_ptr<TSpinCounter[]> FObjectLocks;
    int32_t FNumObjects = 0;
    int32_t FObjectExpandCount;
};

}  // namespace korvel
