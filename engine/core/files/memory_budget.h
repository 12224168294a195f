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
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel {

class TMemoryFile;

class TMemoryBudget {
public:
    // A budget within a parent counts everything it counts against the parent too: a session's
    // within its user's, a user's within the server's.
    explicit TMemoryBudget(int64_t limit, std::shared_ptr<TMemoryBudget> parent = nullptr, std::string name = {})
        : FLimit(limit), FName(std::move(name)), FParent(std::move(parent)) {}
    ~TMemoryBudget();
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    int64_t Limit() const { return FLimit; }
    int64_t Used() const { return FUsed.load(std::memory_order_relaxed); }
    // What the budget bounds, for the message of a refusal ("the user clerk's sessions").
    const std::string& Name() const { return FName; }
    // Counts bytes more; false, nothing counted, when the total would pass the limit here or in a
    // parent.
    bool Take(int64_t bytes) { return Refuser(bytes) == nullptr; }
    // The same, giving the budget that refused (nullptr: counted).
    const TMemoryBudget* Refuser(int64_t bytes);
    // Counts bytes more whatever the limit: what a file brings along or gets back by an undo.
    void TakeAnyway(int64_t bytes);
    void Give(int64_t bytes);
    // Moves what the budget counts from its parent to another (a session's budget, made before
    // its user logged in, to the user's).
    void SetParent(std::shared_ptr<TMemoryBudget> parent);
    std::shared_ptr<TMemoryBudget> Parent() const;

private:
    bool TakeHere(int64_t bytes);

    const int64_t FLimit;
    const std::string FName;
    std::atomic<int64_t> FUsed{0};
    mutable std::mutex FParentSection;
    std::shared_ptr<TMemoryBudget> FParent;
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
    void Clear();
    int64_t Bytes() const { return FBytes; }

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
