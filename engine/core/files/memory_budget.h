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
#include <atomic>
#include <cstdint>
#include <vector>

namespace korvel {

class TMemoryFile;

class TMemoryBudget {
public:
    explicit TMemoryBudget(int64_t limit) : FLimit(limit) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    int64_t Limit() const { return FLimit; }
    int64_t Used() const { return FUsed.load(std::memory_order_relaxed); }
    // Counts bytes more; false, nothing counted, when the total would pass the limit.
    bool Take(int64_t bytes);
    // Counts bytes more whatever the limit: what a file brings along or gets back by an undo.
    void TakeAnyway(int64_t bytes) { FUsed.fetch_add(bytes, std::memory_order_relaxed); }
    void Give(int64_t bytes) { FUsed.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const int64_t FLimit;
    std::atomic<int64_t> FUsed{0};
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
