#include "engine/core/files/memory_budget.h"

#include "engine/core/files/base_file.h"

namespace korvel {

namespace {
thread_local TMemoryWrites* t_memoryWrites = nullptr;
}  // namespace

bool TMemoryBudget::Take(int64_t bytes) {
    int64_t used = FUsed.load(std::memory_order_relaxed);
    do {
        if (bytes > FLimit - used) return false;
    } while (!FUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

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
