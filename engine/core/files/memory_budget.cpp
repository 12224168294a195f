#include "engine/core/files/memory_budget.h"

#include "engine/core/files/base_file.h"

namespace korvel {

namespace {
thread_local TMemoryWrites* t_memoryWrites = nullptr;
thread_local TWorkBudgets* t_workBudgets = nullptr;
}  // namespace

TMemoryBudget::~TMemoryBudget() {
    // Whatever is still counted here leaves the parents with the budget.
    if (FParent) FParent->Give(Used());
}

bool TMemoryBudget::TakeHere(int64_t bytes) {
    int64_t used = FUsed.load(std::memory_order_relaxed);
    do {
        if (bytes > FLimit - used) return false;
    } while (!FUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

const TMemoryBudget* TMemoryBudget::Refuser(int64_t bytes) {
    std::lock_guard lock(FParentSection);
    if (!TakeHere(bytes)) return this;
    if (FParent) {
        if (const TMemoryBudget* refuser = FParent->Refuser(bytes)) {
            FUsed.fetch_sub(bytes, std::memory_order_relaxed);
            return refuser;
        }
    }
    return nullptr;
}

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
    const int64_t used = Used();
    if (parent) parent->TakeAnyway(used);
    if (FParent) FParent->Give(used);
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

std::shared_ptr<TMemoryBudget> TWorkBudgets::Memory() { return t_workBudgets ? t_workBudgets->FMemory : nullptr; }

std::shared_ptr<TMemoryBudget> TWorkBudgets::Disk() { return t_workBudgets ? t_workBudgets->FDisk : nullptr; }

TMemoryWrites::TMemoryWrites() {
    if (t_memoryWrites) return;
    t_memoryWrites = this;
    FActive = true;
}

TMemoryWrites::~TMemoryWrites() {
    if (!FActive) return;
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
