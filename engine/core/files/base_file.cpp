#include "engine/core/files/base_file.h"

#include <cassert>
#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/memory_budget.h"
#include "engine/lib/support/os.h"
#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/mapping.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {
std::atomic<TFileFaultHook> gFileFaultHook{nullptr};

// True (with the OS error set) when the installed fault hook fails this operation.
// The name of the file `path` names relative to `folder`, for an open beneath it: lexical, as
// the open itself refuses any link on the way and any ".." that would leave the folder.
std::string NameBeneath(const std::string& folder, const std::string& path) {
    namespace fs = std::filesystem;
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::error_code ec;
    const fs::path base = fs::absolute(root, ec).lexically_normal();
    const fs::path name = fs::absolute(path, ec).lexically_normal();
    if (ec) return std::string();
    return name.lexically_relative(base).generic_string();
}

bool InjectedFault(TFileOperation operation, const std::string& fileName) {
    TFileFaultHook hook = gFileFaultHook.load(std::memory_order_relaxed);
    if (!hook || !hook(operation, fileName)) return false;
    platform::SetLastOSError(platform::oserr::DiskFull);
    return true;
}
}  // namespace

void SetFileFaultHook(TFileFaultHook hook) { gFileFaultHook.store(hook); }

bool FileFaultInjected(TFileOperation operation, const std::string& fileName) {
    return InjectedFault(operation, fileName);
}


// ---------------------------------------------------------------------------------------------
// Operating-system services
// ---------------------------------------------------------------------------------------------
namespace fileos {

int32_t LastFileError() {
    if (TDataEngine* engine = GetDataEngine()) return engine->OSError();
    return MapOSErrorToEngineError();
}

bool ResolveFileName(const std::string& name, std::string& resolved) {
    return platform::ResolveFileName(name, resolved);
}

bool FileExists(const std::string& name) { return OSFileExists(name); }

void ListFileNames(std::vector<std::string>& names, const std::string& mask, bool withExtensions) {
    korvel::ListFileNames(names, mask, withExtensions);
}

uint32_t CurrentThreadID() { return static_cast<uint32_t>(korvel::CurrentThreadID()); }

}  // namespace fileos

// ---------------------------------------------------------------------------------------------
// TBaseFile
// ---------------------------------------------------------------------------------------------

TBaseFile::TBaseFile(TDataEngine* owner) : FDataEngine(owner) {
    FHandlesList.reserve(64);
}

TBaseFile::~TBaseFile() = default;

int64_t TBaseFile::FileSize() {
    std::lock_guard g(FFileSection);
    return FFileSize;
}

int32_t TBaseFile::Open() {
    std::lock_guard g(FFileSection);
    ++FUseCount;
    ++FLastHandle;
    FHandlesList.push_back({FLastHandle, 0});
    return FLastHandle;
}

int32_t TBaseFile::CreateNew() {
    std::lock_guard g(FFileSection);
    int32_t h = TBaseFile::Open();
    FFileSize = 0;
    return h;
}

THandleRecord* TBaseFile::FindHandle(int32_t fileHandle) {
    if (FUseCount == 0) return nullptr;
    for (auto& r : FHandlesList)
        if (r.Handle == fileHandle) return &r;
    return nullptr;
}

void TBaseFile::Close(int32_t fileHandle) {
    std::lock_guard g(FFileSection);
    for (auto it = FHandlesList.begin(); it != FHandlesList.end(); ++it) {
        if (it->Handle == fileHandle) {
            FHandlesList.erase(it);
            if (FUseCount > 0) --FUseCount;
            return;
        }
    }
    // A handle never opened here, or closed already: a fault of its caller.
    assert(false && "close of a file handle that is not open");
}

int32_t TBaseFile::Rename(const std::string& newName) {
    FFileName = newName;
    return 0;
}

int32_t TBaseFile::Delete() { return 0; }

int32_t TBaseFile::Read(int32_t fileHandle, void*, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    THandleRecord* r = FindHandle(fileHandle);
    if (!r || r->Position < 0 || r->Position > FFileSize || numBytes <= 0) return 0;
    int64_t n = std::min<int64_t>(numBytes, FFileSize - r->Position);
    r->Position += n;
    return static_cast<int32_t>(n);
}

int32_t TBaseFile::Write(int32_t fileHandle, const void*, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    THandleRecord* r = FindHandle(fileHandle);
    if (!r || numBytes < 0 || r->Position < 0) return 0;
    if (numBytes == 0) {
        FFileSize = r->Position;
        return 0;
    }
    if (r->Position > INT64_MAX - numBytes) return 0;
    r->Position += numBytes;
    if (r->Position > FFileSize) FFileSize = r->Position;
    return numBytes;
}

bool TBaseFile::Flush(int32_t) { return true; }

int64_t TBaseFile::Seek(int32_t fileHandle, int64_t position, uint16_t from) {
    std::lock_guard g(FFileSection);
    THandleRecord* r = FindHandle(fileHandle);
    if (!r) return 0;
    // Wrap-around arithmetic in unsigned types; a negative result is refused by Read and Write.
    switch (from) {
        case 0: r->Position = position; break;
        case 1: r->Position = static_cast<int64_t>(static_cast<uint64_t>(r->Position) + static_cast<uint64_t>(position)); break;
        case 2: r->Position = static_cast<int64_t>(static_cast<uint64_t>(FFileSize) + static_cast<uint64_t>(position)); break;
        default: break;
    }
    return r->Position;
}

int32_t TBaseFile::WriteAt(int32_t fileHandle, int64_t position, const void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    Seek(fileHandle, position, 0);
    return Write(fileHandle, buffer, numBytes);
}

int32_t TBaseFile::ReadAt(int32_t fileHandle, int64_t position, void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    Seek(fileHandle, position, 0);
    return Read(fileHandle, buffer, numBytes);
}

bool TBaseFile::ListLock(int64_t offset, int64_t lockLength) {
    return offset >= 0 && FLocksList.Lock(offset, lockLength);
}

bool TBaseFile::ListUnlock(int64_t offset, int64_t lockLength, bool exactLength) {
    return exactLength ? FLocksList.UnlockExact(offset, lockLength) : FLocksList.UnlockAt(offset);
}

bool TBaseFile::Lock(int64_t offset, int64_t lockLength) {
    std::lock_guard g(FLockSection);
    return ListLock(offset, lockLength);
}

bool TBaseFile::Unlock(int64_t offset, int64_t lockLength) {
    std::lock_guard g(FLockSection);
    return ListUnlock(offset, lockLength, false);
}

bool TBaseFile::SplitLock(int64_t offset) {
    std::lock_guard g(FLockSection);
    return FLocksList.Split(offset);
}

bool TBaseFile::UnlockCovering(int64_t offset, int64_t lockLength) {
    std::lock_guard g(FLockSection);
    return offset >= 0 && FLocksList.UnlockCovering(offset, lockLength);
}

// ---------------------------------------------------------------------------------------------
// TMemoryFile
// ---------------------------------------------------------------------------------------------

TMemoryFile::TMemoryFile(TDataEngine* owner) : TBaseFile(owner) {}

TMemoryFile::~TMemoryFile() { Discharge(FCharged); }

bool TMemoryFile::Charge(int64_t bytes, bool force) {
    if (bytes <= 0) return true;
    if (FBudget) {
        if (force)
            FBudget->TakeAnyway(bytes);
        else if (!FBudget->Take(bytes))
            return false;
    }
    FCharged += bytes;
    return true;
}

void TMemoryFile::Discharge(int64_t bytes) {
    if (bytes <= 0) return;
    if (FBudget) FBudget->Give(bytes);
    FCharged -= bytes;
}

void TMemoryFile::SetBudget(std::shared_ptr<TMemoryBudget> budget) {
    std::lock_guard g(FFileSection);
    if (budget == FBudget) return;
    if (FBudget) FBudget->Give(FCharged);
    FBudget = std::move(budget);
    if (FBudget) FBudget->TakeAnyway(FCharged);
}

int64_t TMemoryFile::Charged() {
    std::lock_guard g(FFileSection);
    return FCharged;
}

void TMemoryFile::GrowSlots(int64_t newSize) {
    // Chunk slots are added at once, the chunks themselves when first written, so a write far
    // beyond the end does not commit memory for the gap (which reads as zeros).
    if (newSize <= FFileBufferSize) return;
    const int64_t chunks = newSize / ChunkSize + (newSize % ChunkSize != 0 ? 1 : 0);
    FFileBuffers.resize(static_cast<size_t>(chunks));
    FFileBufferSize = chunks * ChunkSize;
}

void TMemoryFile::CutBuffers(int64_t size) {
    if (size < 0) size = 0;
    const int64_t keep = size / ChunkSize + (size % ChunkSize != 0 ? 1 : 0);
    const auto slots = static_cast<int64_t>(FFileBuffers.size());
    if (keep >= slots) {
        // Only the last chunk's bytes past the end, which must read as zeros again.
        if (size % ChunkSize != 0 && keep == slots && FFileBuffers[static_cast<size_t>(keep - 1)])
            std::memset(FFileBuffers[static_cast<size_t>(keep - 1)].get() + size % ChunkSize, 0,
                        static_cast<size_t>(ChunkSize - size % ChunkSize));
        return;
    }
    int64_t freed = (slots - keep) * SlotSize;
    for (int64_t i = keep; i < slots; ++i)
        if (FFileBuffers[static_cast<size_t>(i)]) freed += ChunkSize;
    FFileBuffers.resize(static_cast<size_t>(keep));
    FFileBuffers.shrink_to_fit();
    FFileBufferSize = keep * ChunkSize;
    if (size % ChunkSize != 0 && FFileBuffers[static_cast<size_t>(keep - 1)])
        std::memset(FFileBuffers[static_cast<size_t>(keep - 1)].get() + size % ChunkSize, 0,
                    static_cast<size_t>(ChunkSize - size % ChunkSize));
    Discharge(freed);
}

int64_t TMemoryFile::CostOf(int64_t position, int64_t end) const {
    const auto slots = static_cast<int64_t>(FFileBuffers.size());
    const int64_t needed = end / ChunkSize + (end % ChunkSize != 0 ? 1 : 0);
    int64_t cost = needed > slots ? (needed - slots) * SlotSize : 0;
    for (int64_t c = position / ChunkSize; c < needed; ++c)
        if (c >= slots || !FFileBuffers[static_cast<size_t>(c)]) cost += ChunkSize;
    return cost;
}

uint8_t* TMemoryFile::Chunk(int64_t index) {
    auto& chunk = FFileBuffers[static_cast<size_t>(index)];
    if (!chunk) chunk = std::make_unique<uint8_t[]>(ChunkSize);
    return chunk.get();
}

void TMemoryFile::CopyIn(int64_t position, const uint8_t* in, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        const int64_t chunk = position / ChunkSize, off = position % ChunkSize;
        const int64_t part = std::min<int64_t>(n - done, ChunkSize - off);
        std::memcpy(Chunk(chunk) + off, in + done, static_cast<size_t>(part));
        done += part;
        position += part;
    }
}

void TMemoryFile::CopyOut(int64_t position, uint8_t* out, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        // Bytes past the allocation (never written) read as zeros.
        const int64_t chunk = position / ChunkSize, off = position % ChunkSize;
        const int64_t part = std::min<int64_t>(n - done, ChunkSize - off);
        if (chunk < static_cast<int64_t>(FFileBuffers.size()) && FFileBuffers[static_cast<size_t>(chunk)])
            std::memcpy(out + done, FFileBuffers[static_cast<size_t>(chunk)].get() + off, static_cast<size_t>(part));
        else
            std::memset(out + done, 0, static_cast<size_t>(part));
        done += part;
        position += part;
    }
}

int32_t TMemoryFile::CreateNew() {
    std::lock_guard g(FFileSection);
    CutBuffers(0);
    return TBaseFile::CreateNew();
}

int32_t TMemoryFile::Read(int32_t fileHandle, void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    int32_t n = TBaseFile::Read(fileHandle, buffer, numBytes);
    if (n <= 0) return n;
    CopyOut(FindHandle(fileHandle)->Position - n, static_cast<uint8_t*>(buffer), n);
    return n;
}

int32_t TMemoryFile::Write(int32_t fileHandle, const void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    const THandleRecord* r = FindHandle(fileHandle);
    if (!r || numBytes < 0 || r->Position < 0) return 0;
    const int64_t pos = r->Position;
    // A write that would end beyond the largest file the engine allows is refused before any chunk
    // slot is reserved, so a wild position cannot exhaust memory.
    if (numBytes > 0 && pos > MaxSize - numBytes) {
        platform::SetLastOSError(platform::oserr::FileTooLarge);
        return -1;
    }
    TMemoryWrites* scope = TMemoryWrites::Current();
    if (numBytes == 0) {
        if (scope && pos < FFileSize) {
            std::vector<uint8_t> old(static_cast<size_t>(FFileSize - pos));
            CopyOut(pos, old.data(), FFileSize - pos);
            scope->Note(*this, pos, FFileSize, std::move(old));
        } else if (scope) {
            scope->Note(*this, pos, FFileSize, {});
        }
        TBaseFile::Write(fileHandle, buffer, 0);
        CutBuffers(pos);
        return 0;
    }
    const int64_t end = pos + numBytes;
    // The memory the write needs is counted before anything changes.
    if (!Charge(CostOf(pos, end), false)) {
        platform::SetLastOSError(platform::oserr::NotEnoughMemory);
        return -1;
    }
    if (scope) {
        const int64_t kept = std::max<int64_t>(0, std::min(end, FFileSize) - pos);
        std::vector<uint8_t> old(static_cast<size_t>(kept));
        if (kept > 0) CopyOut(pos, old.data(), kept);
        scope->Note(*this, pos, FFileSize, std::move(old));
    }
    const int32_t n = TBaseFile::Write(fileHandle, buffer, numBytes);
    if (n <= 0) return n;
    GrowSlots(end);
    CopyIn(pos, static_cast<const uint8_t*>(buffer), n);
    return n;
}

void TMemoryFile::Restore(int64_t position, int64_t oldSize, const std::vector<uint8_t>& oldBytes) {
    std::lock_guard g(FFileSection);
    if (!oldBytes.empty()) {
        const int64_t end = position + static_cast<int64_t>(oldBytes.size());
        Charge(CostOf(position, end), true);
        GrowSlots(end);
        CopyIn(position, oldBytes.data(), static_cast<int64_t>(oldBytes.size()));
    }
    if (oldSize < FFileSize) CutBuffers(oldSize);
    FFileSize = oldSize;
}

// ---------------------------------------------------------------------------------------------
// TPhysicalFile
// ---------------------------------------------------------------------------------------------

TPhysicalFile::TPhysicalFile(TDataEngine* owner) : TBaseFile(owner) {}

TPhysicalFile::~TPhysicalFile() {
    Unmap();
    UnmapHead();
    ReleaseStage();
    ReleaseDisk(0);
}

bool TPhysicalFile::ChargeStage(int64_t size) {
    if (!FStageBudget || size <= FStageCharged) return true;
    // The room grows by doubling, so that a growing file is counted and moved a few times only,
    // and is reserved at once: the bytes never take more than is counted.
    constexpr int64_t kStep = 16 * 1024;
    int64_t want = std::min(std::max({size, FStageCharged * 2, kStep}), std::max(size, MemoryStageLimit()));
    want = (want + kStep - 1) / kStep * kStep;
    // Refused, the bytes go to disk (room creeping up byte by byte would move them at every write).
    // Bytes that can go to disk take no more than seven eighths of a bound.
    if (!FStageBudget->TakeSpillable(want - FStageCharged)) return false;
    const int64_t charged = FStageCharged;
    FStageCharged = want;
    try {
        FMemory.reserve(static_cast<size_t>(want));
    } catch (...) {
        FStageBudget->Give(want - charged);
        FStageCharged = charged;
        return false;
    }
    return true;
}

void TPhysicalFile::ReleaseStage() {
    if (FStageBudget && FStageCharged > 0) FStageBudget->Give(FStageCharged);
    FStageCharged = 0;
}

bool TPhysicalFile::ChargeDisk(int64_t end) {
    if (!FDiskBudget || end <= FDiskCharged) return true;
    // Counted in whole megabytes, so that a file growing by blocks asks seldom.
    constexpr int64_t kStep = 1 << 20;
    int64_t want = (end + kStep - 1) / kStep * kStep;
    if (!FDiskBudget->Take(want - FDiskCharged)) {
        if (!FDiskBudget->Take(end - FDiskCharged)) {
            platform::SetLastOSError(kTemporaryLimitError);
            return false;
        }
        want = end;
    }
    FDiskCharged = want;
    return true;
}

void TPhysicalFile::ReleaseDisk(int64_t end) {
    if (FDiskBudget && end < FDiskCharged) {
        FDiskBudget->Give(FDiskCharged - std::max<int64_t>(end, 0));
        FDiskCharged = std::max<int64_t>(end, 0);
    }
}

int64_t TPhysicalFile::FileSize() {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle) return 0;
    if (FInMemoryStage) return FPosition = static_cast<int64_t>(FMemory.size());
    if (!DrainTail()) return -1;
    int64_t size = FPhysicalHandle->Size();
    if (size >= 0) FPosition = size;
    return size;
}

int32_t TPhysicalFile::CreateNew() {
    std::lock_guard g(FFileSection);
    if (FUseCount > 0) return -11013;
    if (InjectedFault(TFileOperation::Create, FFileName)) return -fileos::LastFileError();
    auto file = std::make_unique<platform::File>();
    // A temporary file (a statement's result) holds what its reader alone may see: its owner's only.
    const bool created =
        !FBeneath.empty() ? (FTemporary ? file->CreateNewBeneath(FBeneath, NameBeneath(FBeneath, FFileName), true)
                                        : file->CreateBeneath(FBeneath, NameBeneath(FBeneath, FFileName)))
        : FTemporary      ? file->CreateNew(FFileName, true)
                          : file->Create(FFileName);
    if (!created) {
        if (!FBeneath.empty() && platform::LastOSError() == platform::oserr::AccessDenied)
            GetFileRegistry().NoteRefusedFile(FFileName);
        return -fileos::LastFileError();
    }
    if (!FTemporary) platform::SyncFolderOf(FFileName);  // the new name survives a crash
    Unmap();
    UnmapHead();
    FPhysicalHandle = std::move(file);
    FPosition = 0;
    FInMemoryStage = false;
    FStaged = false;
    FMemory.clear();
    FTail.clear();
    ReleaseStage();
    ReleaseDisk(0);
    FStageBudget = FTemporary ? TWorkBudgets::Memory() : nullptr;
    FDiskBudget = FTemporary ? TWorkBudgets::Disk() : nullptr;
    FMarkedReadOnly = false;
    FReadOnly = false;
    return TBaseFile::CreateNew();
}

int32_t TPhysicalFile::Open() {
    std::lock_guard g(FFileSection);
    if (FUseCount == 0 && !FBeneath.empty()) {
        if (InjectedFault(TFileOperation::Open, FFileName)) return -fileos::LastFileError();
        FMarkedReadOnly = false;
        const std::string relative = NameBeneath(FBeneath, FFileName);
        // As an open by name: a file no one may write is opened for reading and marked so.
        if (platform::ReadOnlyStateBeneath(FBeneath, relative) == 1) {
            FReadOnly = true;
            FMarkedReadOnly = true;
        }
        const auto share = FExclusive ? platform::FileShare::Exclusive : platform::FileShare::Shared;
        auto file = std::make_unique<platform::File>();
        if (!file->OpenBeneath(FBeneath, relative,
                               FReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite, share)) {
            // A file this process may not write is read (a link or a second name is refused again).
            if (FReadOnly || platform::LastOSError() != platform::oserr::AccessDenied ||
                !file->OpenBeneath(FBeneath, relative, platform::FileAccess::ReadOnly, share)) {
                if (platform::LastOSError() == platform::oserr::AccessDenied) GetFileRegistry().NoteRefusedFile(FFileName);
                return -fileos::LastFileError();
            }
            FReadOnly = true;
        }
        TakePhysicalHandle(std::move(file));
    } else if (FUseCount == 0) {
        FMarkedReadOnly = false;
        int state = platform::ReadOnlyState(FFileName);
        if (state < 0) return -fileos::LastFileError();
        if (state == 1) {
            FReadOnly = true;
            FMarkedReadOnly = true;
        }
        auto file = std::make_unique<platform::File>();
        auto share = FExclusive ? platform::FileShare::Exclusive : platform::FileShare::Shared;
        if (!file->Open(FFileName, FReadOnly ? platform::FileAccess::ReadOnly : platform::FileAccess::ReadWrite, share)) {
            // A file that refuses writing is opened for reading; callers learn it from ReadOnly.
            // Any other failure (a share conflict above all) is final: retrying read-only could
            // succeed once the other holder has closed and leave the file read-only unnoticed.
            const int32_t reason = platform::LastOSError();
            const bool refusesWriting = reason == platform::oserr::AccessDenied ||
                                        reason == platform::oserr::WriteProtect ||
                                        reason == platform::oserr::NetworkAccessDenied;
            if (FReadOnly || !refusesWriting) return -fileos::LastFileError();
            if (!file->Open(FFileName, platform::FileAccess::ReadOnly, share)) return -fileos::LastFileError();
            FReadOnly = true;
        }
        TakePhysicalHandle(std::move(file));
    }
    return TBaseFile::Open();
}

void TPhysicalFile::TakePhysicalHandle(std::unique_ptr<platform::File> file) {
    Unmap();
    UnmapHead();
    FStaged = false;
    FTail.clear();
    FPhysicalHandle = std::move(file);
    FPosition = 0;
}

void TPhysicalFile::Close(int32_t fileHandle) {
    std::lock_guard g(FFileSection);
    TBaseFile::Close(fileHandle);
    if (FUseCount != 0) return;
    // A temporary file goes with its last handle (the registry deletes it): its bytes in memory are
    // dropped, never written. Any other file keeps them on disk for whoever opens it next.
    if (FInMemoryStage && !FTemporary) Spill();
    FInMemoryStage = false;
    FStaged = false;
    FMemory = std::vector<uint8_t>();
    ReleaseStage();
    // A temporary file is deleted now: its disk goes back.
    if (FTemporary) ReleaseDisk(0);
    FTail = std::vector<uint8_t>();
    Unmap();
    UnmapHead();
    FPhysicalHandle.reset();  // releases the share and range locks
}

bool TPhysicalFile::HeldBeneath(const std::string& folder) {
    std::lock_guard g(FFileSection);
    return FPhysicalHandle && FPhysicalHandle->HeldBeneath(folder, NameBeneath(folder, FFileName));
}

void TPhysicalFile::DropInheritedHandle() {
    // No lock taken: a forked child has one thread, and a section another thread of the parent
    // held at the fork would never be released. Staged bytes are the parent's to write.
    FInMemoryStage = false;
    FStaged = false;
    FMemory = std::vector<uint8_t>();
    FTail = std::vector<uint8_t>();
    Unmap();
    UnmapHead();
    FPhysicalHandle.reset();  // closes only the child's descriptor
}

namespace {
std::atomic<int64_t> memoryStageLimit{TPhysicalFile::DefaultMemoryStageLimit};
}

int64_t TPhysicalFile::MemoryStageLimit() { return memoryStageLimit.load(std::memory_order_relaxed); }

void TPhysicalFile::SetMemoryStageLimit(int64_t bytes) {
    memoryStageLimit.store(bytes > 0 ? bytes : DefaultMemoryStageLimit, std::memory_order_relaxed);
}

void TPhysicalFile::BeginMemoryStage() {
    std::lock_guard g(FFileSection);
    // Only a temporary file just created, held by its one creator: nobody else reads its bytes.
    if (!FPhysicalHandle || !FTemporary || FUseCount != 1 || FPhysicalHandle->Size() != 0) return;
    FInMemoryStage = true;
    FStaged = true;
    FMapValid = 0;
    FMemory.clear();
}

bool TPhysicalFile::RestartMemoryStage(int64_t keep) {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle || !FTemporary || !FStaged || FInMemoryStage || FUseCount != 1 || FReadOnly || keep < 0 ||
        keep > MemoryStageLimit() || !DrainTail())
        return false;
    if (!ChargeStage(keep)) return false;
    std::vector<uint8_t> head(static_cast<size_t>(keep));
    const int64_t read = keep > 0 ? FPhysicalHandle->ReadAt(0, head.data(), keep) : 0;
    if (read < 0) return false;
    head.resize(static_cast<size_t>(read));
    // Unmapped first: a page of the mapping past the cut end would fault.
    Unmap();
    FMapValid = 0;
    if (!FPhysicalHandle->Resize(0)) return false;
    ReleaseDisk(0);
    FMemory.assign(head.begin(), head.end());
    FInMemoryStage = true;
    FPosition = 0;
    return true;
}

bool TPhysicalFile::ReadMapped(void* buffer, int32_t numBytes, int32_t& read) {
    if (numBytes <= 0 || FPosition < 0) return false;
    if (FPosition > FMapValid - numBytes) {
        // Beyond what is known to be inside: the file may be longer (a spill writes it whole).
        const int64_t size = FPhysicalHandle->Size();
        if (size < 0) return false;
        FMapValid = size;
    }
    const int64_t n = FPosition >= FMapValid ? 0 : std::min<int64_t>(numBytes, FMapValid - FPosition);
    if (n > 0 && FPosition + n > FMapLength) {
        // Mapped with room beyond the end, so that a growing file is mapped again only as it doubles.
        constexpr int64_t kGrain = int64_t{1} << 20;
        const int64_t length = (std::max(FMapValid, FMapLength * 2) + kGrain - 1) / kGrain * kGrain;
        Unmap();
        void* map = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED,
                           FPhysicalHandle->Descriptor(), 0);
        if (map == MAP_FAILED) {
            FStaged = false;  // read through the descriptor from now on
            return false;
        }
        FMap = static_cast<uint8_t*>(map);
        FMapLength = length;
    }
    if (n > 0 && !platform::CopyFromMapping(buffer, FMap + FPosition, static_cast<size_t>(n))) {
        // Cut under the mapping by another program: read through the descriptor from now on.
        Unmap();
        FStaged = false;
        return false;
    }
    FPosition += n;
    read = static_cast<int32_t>(n);
    return true;
}

const uint8_t* TPhysicalFile::MappedHead(int32_t length) {
    // A temporary file's bytes may lie in memory only; others' files are read through the cache.
    if (!FPhysicalHandle || FTemporary || FInMemoryStage || length <= 0) return nullptr;
    if (!FHead) {
        // Mapped only while the file holds the bytes: the engine never cuts a file it keeps open
        // (shared) below its header. Another program may: reading then fails and the mapping goes.
        const int64_t size = FPhysicalHandle->Size();
        if (size < length) return nullptr;
        void* map = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, FPhysicalHandle->Descriptor(), 0);
        if (map == MAP_FAILED) return nullptr;
        static std::atomic<uint64_t> lastID{0};
        FHead = static_cast<const uint8_t*>(map);
        FHeadLength = length;
        FHeadID = lastID.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    return FHeadLength < length ? nullptr : FHead;
}

bool TPhysicalFile::HeadCopy(uint8_t* to, int32_t length, uint64_t& id) {
    std::lock_guard g(FFileSection);
    id = 0;
    const uint8_t* head = MappedHead(length);
    if (!head) return false;
    if (!platform::CopyFromMapping(to, head, static_cast<size_t>(length))) {
        UnmapHead();
        return false;
    }
    id = FHeadID;
    return true;
}

bool TPhysicalFile::HeadEquals(const uint8_t* bytes, int32_t length, uint64_t id) {
    std::lock_guard g(FFileSection);
    const uint8_t* head = MappedHead(length);
    if (!head || id != FHeadID) return false;
    bool equal = false;
    if (!platform::MappingEquals(head, bytes, static_cast<size_t>(length), equal)) {
        UnmapHead();
        return false;
    }
    return equal;
}

void TPhysicalFile::UnmapHead() {
    if (FHead) ::munmap(const_cast<uint8_t*>(FHead), static_cast<size_t>(FHeadLength));
    FHead = nullptr;
    FHeadLength = 0;
    FHeadID = 0;
}

void TPhysicalFile::Unmap() {
    if (FMap) ::munmap(FMap, static_cast<size_t>(FMapLength));
    FMap = nullptr;
    FMapLength = 0;
}

bool TPhysicalFile::Spill() {
    if (!FInMemoryStage) return true;
    const auto size = static_cast<int64_t>(FMemory.size());
    if (!ChargeDisk(size)) return false;
    if (size > 0 && FPhysicalHandle->WriteAt(0, FMemory.data(), size) != size) return false;
    FInMemoryStage = false;
    FMemory = std::vector<uint8_t>();
    ReleaseStage();
    return true;
}

bool TPhysicalFile::LeaveMemory() {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle) return true;
    if (!DrainTail() || !Spill()) return false;
    FTail = std::vector<uint8_t>();
    return true;
}

bool TPhysicalFile::DrainTail() {
    if (FTail.empty()) return true;
    const auto size = static_cast<int64_t>(FTail.size());
    if (!FPhysicalHandle || !ChargeDisk(FTailStart + size) ||
        FPhysicalHandle->WriteAt(FTailStart, FTail.data(), size) != size)
        return false;
    FMapValid = std::max(FMapValid, FTailStart + size);
    FTail.clear();
    return true;
}

int32_t TPhysicalFile::Rename(const std::string& newName) {
    std::lock_guard g(FFileSection);
    if (InjectedFault(TFileOperation::Rename, FFileName)) return -fileos::LastFileError();
    if (FPhysicalHandle && (!Spill() || !DrainTail())) return -fileos::LastFileError();
    // Under another name the file may be opened by others: it is no longer read through a mapping.
    Unmap();
    FStaged = false;
    if (!FBeneath.empty()) {
        // Both names beneath their folders' descriptors: the new one beneath the same folder when
        // it lies there, else beneath its own folder.
        std::string toFolder = FBeneath, to = NameBeneath(FBeneath, newName);
        if (to.empty() || to == ".." || to.rfind("../", 0) == 0) {
            const size_t slash = newName.find_last_of('/');
            toFolder = slash == std::string::npos ? "." : newName.substr(0, slash + (slash == 0 ? 1 : 0));
            to = slash == std::string::npos ? newName : newName.substr(slash + 1);
        }
        if (!platform::RenameFileBeneath(FBeneath, NameBeneath(FBeneath, FFileName), toFolder, to))
            return -fileos::LastFileError();
        return TBaseFile::Rename(newName);
    }
    if (!platform::RenameFile(FFileName, newName)) return -fileos::LastFileError();
    platform::SyncFolderOf(newName);
    return TBaseFile::Rename(newName);
}

int32_t TPhysicalFile::Delete() {
    std::lock_guard g(FFileSection);
    if (InjectedFault(TFileOperation::Delete, FFileName)) return -fileos::LastFileError();
    const bool deleted = FBeneath.empty() ? platform::DeleteFile(FFileName)
                                          : platform::DeleteFileBeneath(FBeneath, NameBeneath(FBeneath, FFileName));
    if (!deleted) return -fileos::LastFileError();
    return 0;
}

int32_t TPhysicalFile::Read(int32_t, void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    return ReadHere(buffer, numBytes);
}

int32_t TPhysicalFile::ReadAt(int32_t, int64_t position, void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle || position < 0) return -1;
    FPosition = position;
    return ReadHere(buffer, numBytes);
}

int32_t TPhysicalFile::ReadHere(void* buffer, int32_t numBytes) {
    if (!FPhysicalHandle || numBytes < 0 || !DrainTail()) return -1;
    if (FInMemoryStage) {
        const auto size = static_cast<int64_t>(FMemory.size());
        const int64_t n = FPosition >= size ? 0 : std::min<int64_t>(numBytes, size - FPosition);
        if (n > 0) std::memcpy(buffer, FMemory.data() + FPosition, static_cast<size_t>(n));
        FPosition += n;
        return static_cast<int32_t>(n);
    }
    if (int32_t read = 0; FStaged && ReadMapped(buffer, numBytes, read)) return read;
    int64_t n = FPhysicalHandle->ReadAt(FPosition, buffer, numBytes);
    if (n > 0) FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TPhysicalFile::Write(int32_t, const void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    return WriteHere(buffer, numBytes);
}

int32_t TPhysicalFile::WriteAt(int32_t, int64_t position, const void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle || position < 0) return -1;
    FPosition = position;
    return WriteHere(buffer, numBytes);
}

int32_t TPhysicalFile::WriteHere(const void* buffer, int32_t numBytes) {
    if (!FPhysicalHandle || numBytes < 0) return -1;
    if (FReadOnly) {
        // Opened for reading: the descriptor may allow writing, the handle does not.
        platform::SetLastOSError(platform::oserr::AccessDenied);
        return -1;
    }
    if (InjectedFault(TFileOperation::Write, FFileName)) return -1;
    if (!DrainTail()) return -1;
    // Past the stage's size, or past the memory its budget allows, the bytes go to disk.
    if (FInMemoryStage && (FPosition > MemoryStageLimit() - numBytes || !ChargeStage(FPosition + numBytes)) &&
        !Spill())
        return -1;
    if (FInMemoryStage) {
        // A write of no bytes sets the size, as on disk; a write beyond the end fills the gap with zeros.
        const int64_t end = FPosition + numBytes;
        if (numBytes == 0) {
            FMemory.resize(static_cast<size_t>(FPosition));
            return 0;
        }
        if (end > static_cast<int64_t>(FMemory.size())) FMemory.resize(static_cast<size_t>(end));
        std::memcpy(FMemory.data() + FPosition, buffer, static_cast<size_t>(numBytes));
        FPosition = end;
        return numBytes;
    }
    if (numBytes == 0) {
        FMapValid = std::min(FMapValid, FPosition);  // also when the cut fails: less is always safe
        if (!FPhysicalHandle->Resize(FPosition)) return -1;
        ReleaseDisk(FPosition);
        return 0;
    }
    // A position whose end lies past what a file can hold is refused before it is counted.
    if (FPosition > std::numeric_limits<int64_t>::max() - numBytes || !ChargeDisk(FPosition + numBytes)) return -1;
    int64_t n = FPhysicalHandle->WriteAt(FPosition, buffer, numBytes);
    if (n > 0) FPosition += n;
    if (n > 0 && FStaged) FMapValid = std::max(FMapValid, FPosition);
    return static_cast<int32_t>(n);
}

const uint8_t* TPhysicalFile::MemoryBytes(int64_t position, int32_t length) {
    // Only a private file is ever in the memory stage, read and written by its owner alone: the
    // section's lock guards nothing here.
    if (!FInMemoryStage || position < 0 || length < 0 ||
        position > static_cast<int64_t>(FMemory.size()) - length)
        return nullptr;
    return FMemory.data() + position;
}

int32_t TPhysicalFile::AppendInMemory(int64_t position, const void* buffer, int32_t numBytes) {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle || !FStaged || FReadOnly || numBytes <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (!FInMemoryStage) {
        // Spilled: a slot at the file's end joins the tail, written when it fills.
        if (FTail.empty()) {
            if (position != FPhysicalHandle->Size()) return 0;
            FTailStart = position;
        } else if (position != FTailStart + static_cast<int64_t>(FTail.size())) {
            return 0;
        }
        if (InjectedFault(TFileOperation::Write, FFileName)) return -1;
        FTail.insert(FTail.end(), bytes, bytes + numBytes);
        FPosition = position + numBytes;
        if (FTail.size() >= kTailBytes && !DrainTail()) return -1;
        return 1;
    }
    // Only at the end: bytes inside the file may be held elsewhere (a reader's window of blocks).
    if (position != static_cast<int64_t>(FMemory.size()) || position > MemoryStageLimit() - numBytes ||
        !ChargeStage(position + numBytes))
        return 0;
    if (InjectedFault(TFileOperation::Write, FFileName)) return -1;
    FMemory.insert(FMemory.end(), bytes, bytes + numBytes);
    FPosition = position + numBytes;
    return 1;
}

bool TPhysicalFile::Flush(int32_t) {
    std::lock_guard g(FFileSection);
    if (InjectedFault(TFileOperation::Flush, FFileName)) return false;
    // Bytes still in memory belong to a temporary file: nothing of it has to outlive the process.
    if (FInMemoryStage) return FPhysicalHandle != nullptr;
    return FPhysicalHandle && DrainTail() && FPhysicalHandle->Flush();
}

void TPhysicalFile::StartWriteback(int32_t) {
    std::lock_guard g(FFileSection);
    if (!FInMemoryStage && FPhysicalHandle && DrainTail()) FPhysicalHandle->StartWriteback();
}

int64_t TPhysicalFile::Seek(int32_t, int64_t position, uint16_t from) {
    std::lock_guard g(FFileSection);
    if (!FPhysicalHandle) return 0;
    int64_t base = 0;
    switch (from) {
        case 0: base = 0; break;
        case 1: base = FPosition; break;
        case 2:
            if (!DrainTail()) return -1;
            base = FInMemoryStage ? static_cast<int64_t>(FMemory.size()) : FPhysicalHandle->Size();
            break;
        default: return FPosition;
    }
    if (base < 0) return -1;
    // As the operating system does, a seek before the start fails and keeps the position.
    if ((position < 0 && base + position < 0) || (position > 0 && base > INT64_MAX - position)) return -1;
    FPosition = base + position;
    return FPosition;
}

// A range lock or unlock leaves the file section alone: the handle keeps its list of ranges under
// a lock of its own, and it is only replaced or dropped while nobody holds the file open (its
// first opening, its last closing), which the caller does while it locks.
bool TPhysicalFile::Lock(int64_t offset, int64_t lockLength) {
    return FPhysicalHandle && FPhysicalHandle->Lock(offset, lockLength);
}

bool TPhysicalFile::Unlock(int64_t offset, int64_t lockLength) {
    return FPhysicalHandle && FPhysicalHandle->Unlock(offset, lockLength);
}

bool TPhysicalFile::SplitLock(int64_t offset) {
    std::lock_guard g(FFileSection);
    return FPhysicalHandle && FPhysicalHandle->SplitLock(offset);
}

int32_t TPhysicalFile::UnlockPair(int64_t offset1, int64_t length1, int64_t offset2, int64_t length2) {
    std::lock_guard g(FFileSection);
    return FPhysicalHandle ? FPhysicalHandle->ReleasePair(offset1, length1, offset2, length2) : 0;
}

bool TPhysicalFile::UnlockCovering(int64_t offset, int64_t lockLength) {
    std::lock_guard g(FFileSection);
    return FPhysicalHandle && FPhysicalHandle->UnlockCovering(offset, lockLength);
}

}  // namespace korvel
