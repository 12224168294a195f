/*
 * Keeps a handle's state in two places that change together: a bit saying whether the number is in
 * use, and a slot holding the object pointer. Adding takes a number from the bitmap, then fills
 * the slot and the object's own handle; lookups and walks ask the bitmap first and read the slot
 * after. Slots grow on demand, while the lock counters are allocated once.
 */
#include "engine/lib/support/handles.h"

#include <string>

#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// With a step of 62, 2 becomes 62 and 63 becomes 124; a multiple of the step stays as it is.
int32_t RoundUp(int32_t Value, int32_t Step) {
    if (Step <= 0 || Value % Step == 0) return Value;
    return (Value / Step) * Step + Step;
}

}  // namespace

THandleObjects::THandleObjects(int32_t MaximumSize, bool ObjectsAreLockable)
    : FLockableObjects(ObjectsAreLockable) {
    if (MaximumSize < 1) MaximumSize = 1;
    FHandles.SetBitCount(MaximumSize);
    FObjectExpandCount = MaximumSize / 16 > 0 ? MaximumSize / 16 : 1;
    if (FLockableObjects) {
        // One extra counter, because handles run from 1 to MaximumSize and index the array
        // directly.
        FObjectLocks = std::make_unique<TSpinCounter[]>(static_cast<size_t>(MaximumSize) + 1);
        for (int32_t i = 0; i <= MaximumSize; ++i) FObjectLocks[i].store(0);
    }
}

THandleObjects::~THandleObjects() { FreeObjects(); }

// FNumObjects is one past the highest slot asked for, counting the empty slot 0, and does not fall
// when objects leave.
void THandleObjects::SetNumObjects(int32_t Value) {
    if (Value <= FNumObjects) return;
    FNumObjects = Value;
    if (static_cast<int32_t>(FObjects.size()) < Value)
        FObjects.resize(static_cast<size_t>(RoundUp(Value, FObjectExpandCount)), nullptr);
}

void THandleObjects::StoreObject(THandleObject* Value, int32_t Handle, bool FreePrevious) {
    SetNumObjects(Handle + 1);
    THandleObject*& slot = FObjects[static_cast<size_t>(Handle)];
    // An object stored again over itself must not be deleted, or the slot would point at freed
    // memory.
    if (FreePrevious && slot && slot != Value) delete slot;
    slot = Value;
}

void THandleObjects::AddObject(THandleObject* Value, bool AcquireLock) {
    int32_t handle = 0;
    if (!FHandles.NextBitClear(handle))
        throw platform::Exception("Handle objects container capacity (" +
                                  std::to_string(FHandles.BitCount()) + ") exceeded");
    FHandles.SetBit(handle);
    StoreObject(Value, handle, true);
    Value->FHandle = handle;
    if (AcquireLock && FLockableObjects && !LockObject(Value, 1, 0)) {
        // Leave no entry behind: the caller frees the object when it sees the exception.
        FHandles.ClearBit(handle);
        FObjects[static_cast<size_t>(handle)] = nullptr;
        Value->FHandle = 0;
        throw platform::Exception("Cannot lock new handle object (" + std::to_string(handle) + ")");
    }
}

void THandleObjects::SetObject(THandleObject* Value) {
    const int32_t handle = Value->FHandle;
    if (!InRange(handle)) return;
    StoreObject(Value, handle, false);
    FHandles.SetBit(handle);
}

void THandleObjects::ClearObject(THandleObject* Value) {
    const int32_t handle = Value->FHandle;
    if (!InRange(handle)) return;
    FHandles.ClearBit(handle);
    if (handle < static_cast<int32_t>(FObjects.size())) FObjects[static_cast<size_t>(handle)] = nullptr;
}

bool THandleObjects::RemoveObject(THandleObject* Value, bool ReleaseLock) {
    const int32_t handle = Value->FHandle;
    if (handle == 0) return false;
    bool result = false;
    if (InRange(handle) && FHandles.BitSet(handle)) {
        FHandles.ClearBit(handle);
        if (handle < static_cast<int32_t>(FObjects.size()))
            FObjects[static_cast<size_t>(handle)] = nullptr;
        // UnlockObject finds the counter through FHandle, so this must run before the handle is
        // zeroed below.
        if (ReleaseLock && FLockableObjects && !FFreeing) UnlockObject(Value);
        result = true;
    }
    Value->FHandle = 0;
    return result;
}

bool THandleObjects::ObjectExists(int32_t Handle) const {
    return InRange(Handle) && FHandles.BitSet(Handle);
}

THandleObject* THandleObjects::FindObject(int32_t Handle) const {
    if (!ObjectExists(Handle) || Handle >= static_cast<int32_t>(FObjects.size())) return nullptr;
    return FObjects[static_cast<size_t>(Handle)];
}

// When no handle follows, Handle and HandleObject are left as they were.
bool THandleObjects::NextObject(int32_t& Handle, THandleObject*& HandleObject) const {
    int32_t h = Handle;
    if (!FHandles.NextBitSet(h)) return false;
    Handle = h;
    HandleObject = h < static_cast<int32_t>(FObjects.size()) ? FObjects[static_cast<size_t>(h)] : nullptr;
    return true;
}

void THandleObjects::ClearObjects() {
    int32_t handle = 0;
    THandleObject* object = nullptr;
    while (NextObject(handle, object)) {
        FHandles.ClearBit(handle);  // the object keeps its handle number
        if (handle < static_cast<int32_t>(FObjects.size())) FObjects[static_cast<size_t>(handle)] = nullptr;
    }
}

void THandleObjects::FreeObjects() {
    // While this is set, RemoveObject leaves locks alone, even for another object that a
    // destructor takes out of the table.
    FFreeing = true;
    try {
        int32_t handle = 0;
        THandleObject* object = nullptr;
        // The search goes on from the handle just freed, so clearing its bit does not disturb the
        // walk.
        while (NextObject(handle, object)) {
            FHandles.ClearBit(handle);
            if (handle < static_cast<int32_t>(FObjects.size()))
                FObjects[static_cast<size_t>(handle)] = nullptr;
            delete object;  // its destructor may remove itself: the slot is already empty
        }
    } catch (...) {
        FFreeing = false;
        throw;
    }
    FFreeing = false;
}

// Only the handle's range is checked, not whether the object is in the table; an object with
// handle 0 is refused.
bool THandleObjects::LockObject(THandleObject* Value, uint32_t WaitCount, uint32_t WaitTime) {
    if (!FLockableObjects || !InRange(Value->FHandle)) return false;
    return SpinBeginWrite(FObjectLocks[static_cast<size_t>(Value->FHandle)], WaitCount, WaitTime);
}

bool THandleObjects::UnlockObject(THandleObject* Value) {
    const int32_t handle = Value->FHandle;
    // FNumObjects is above every handle ever stored, so the last test turns away only numbers that
    // were never stored.
    if (!FLockableObjects || !InRange(handle) || handle >= FNumObjects) return false;
    return SpinEndWrite(FObjectLocks[static_cast<size_t>(handle)]);
}

}  // namespace korvel
