#pragma once
// An operating-system file with the sharing and locking behaviour the engine expects:
//  - Share modes: every open takes an open-file-description lock on ShareLockByte, a read lock for
//    shared opens and a write lock for exclusive ones; a conflict fails the open (SharingViolation).
//  - Byte-range locks: exclusive, non-waiting open-file-description locks plus an in-process list,
//    so a second lock on a held byte fails also through the same File; an unlock must name a held
//    range exactly.
//  - Create opens without truncating, takes the exclusive share lock, and only then truncates.
// Read-only opens still use a read-write descriptor when the file may be written, so that their
// locks are write locks too; only a file no one may write is held through a read-only descriptor,
// whose share and range locks are then read locks (they exclude writers, not other such readers).
// Every failing call returns false (or -1) and sets LastOSError() to a Windows-style code.
// Names are resolved case-insensitively inside their folder (see ResolveFileName).
// The lock list is guarded internally; reads, writes and the file position are not: callers that
// share a File between threads serialise those calls themselves.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/os/range_locks.h"

namespace platform {

enum class FileAccess { ReadOnly, ReadWrite };
enum class FileShare { Shared, Exclusive };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class File {
public:
    // Reserved byte of the share-mode lock: far above every region the engine locks.
    static constexpr int64_t ShareLockByte = 0x4000000000000000LL;

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing regular file.
    bool Open(const std::string& name, FileAccess access, FileShare share);
    // Creates the file, or truncates the existing one once the exclusive share lock is held.
    // Read-write and exclusive.
    bool Create(const std::string& name);
    // Creates a file that must not exist yet (O_EXCL): AlreadyExists when it does. Read-write and
    // exclusive. Used for temporary files; ownerOnly makes it readable and writable by its owner
    // alone (mode 0600, whatever the process's umask allows).
    bool CreateNew(const std::string& name, bool ownerOnly = false);
    // CreateNew under exactly this path: no other case of the name is looked for. For files whose
    // presence is always checked under their exact name.
    bool CreateNewExact(const std::string& path);
    // Creates, or truncates as Create does, the file `relative` names inside `folder`, opened
    // beneath the folder's descriptor without following any link (see open_beneath.h). A link on
    // the way, a name leaving the folder, anything but a regular file, or an existing file with
    // more than one name (writing it would change it under its other names too, outside the
    // folder perhaps) is refused with AccessDenied and left untouched. Read-write and exclusive.
    bool CreateBeneath(const std::string& folder, const std::string& relative);
    // CreateNew of the file `relative` names inside `folder`, beneath the folder's descriptor with
    // no link followed (see CreateBeneath).
    bool CreateNewBeneath(const std::string& folder, const std::string& relative, bool ownerOnly = false);
    // Opens the existing file `relative` names inside `folder` as Open does, beneath the folder's
    // descriptor and with the same refusals as CreateBeneath (a file with other names included:
    // what it holds is not the folder's alone).
    bool OpenBeneath(const std::string& folder, const std::string& relative, FileAccess access, FileShare share);
    // Whether the open file is the one `relative` names inside `folder` when no link is followed on
    // the way (as OpenBeneath would open it), a regular file with that one name.
    bool HeldBeneath(const std::string& folder, const std::string& relative);
    // Removes the name of the file this File holds exclusively: no one else has it open, so the
    // probe a delete makes is not needed. The file stays open.
    bool RemoveHeldName();
    // Closes the file (releasing every lock). True when it was open.
    bool Close();
    // Lets go of the share lock of a file held exclusively while its descriptor stays open: to
    // everyone else the file is as if closed. Until RetakeExclusive succeeds the File must not be
    // used (its file may meanwhile be another holder's).
    bool ReleaseShare();
    // Takes the exclusive share lock again after ReleaseShare; SharingViolation when someone has the
    // file open.
    bool RetakeExclusive();

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // The name as found on disk (case resolved, "\" turned into "/").
    const std::string& Name() const { return name_; }
    bool ReadOnly() const { return readOnly_; }
    bool Exclusive() const { return exclusive_; }

    // Positioned transfers: they loop over short transfers and leave the file position alone.
    // ReadAt returns fewer bytes only at the end of the file; both return -1 on failure.
    int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
    int64_t WriteAt(int64_t offset, const void* buffer, int64_t count);
    // One piece of a gathered write.
    struct Piece {
        const void* Data;
        size_t Size;
    };
    // Writes the pieces one after the other from offset, as WriteAt would write them joined
    // (looping over short transfers, several pieces to a call); bytes written, or -1 when a failure
    // came before any byte was written.
    int64_t WriteGatherAt(int64_t offset, const Piece* pieces, size_t count);

    // Transfers at the file position, which they advance.
    int64_t Seek(int64_t distance, SeekOrigin origin);   // new position, -1 on failure
    int64_t Position();                                  // -1 on failure
    int64_t Read(void* buffer, int64_t count);
    int64_t Write(const void* buffer, int64_t count);

    int64_t Size();                       // -1 on failure
    bool Resize(int64_t size);            // sets the end of the file
    bool TruncateAtPosition();            // end of file := current position
    bool Flush();                         // fdatasync
    // Starts writing the file's changed bytes to disk without waiting (a Flush after it then waits
    // less): syncs of several files overlap. A hint only: it makes nothing durable.
    void StartWriteback();

    // Exclusive byte-range lock; fails at once when any byte is already locked, by this File,
    // another File of this process or another process.
    bool Lock(int64_t offset, int64_t length);
    // Releases a range locked through this File with exactly this offset and length.
    bool Unlock(int64_t offset, int64_t length);
    // Releases, with one call, ranges locked through this File one by one that together cover
    // exactly [offset, offset + length - 1] with no gap.
    bool UnlockCovering(int64_t offset, int64_t length);
    // Releases two ranges locked through this File, each with exactly its offset and length, with
    // one call when this File holds no lock between them: 1 released, 0 when either is not held as
    // given or something lies between (nothing released), -1 when the system refuses the release.
    int ReleasePair(int64_t offset1, int64_t length1, int64_t offset2, int64_t length2);
    // Cuts a range locked through this File in two at offset, so that each part can be released on
    // its own; the bytes stay locked (the system holds them as before).
    bool SplitLock(int64_t offset);
    // Number of ranges currently locked through this File.
    std::size_t LockCount();

private:
    // Unlock and UnlockCovering: the held ranges that must match (exactly, or tiling the range).
    bool Release(int64_t offset, int64_t length, bool covering);
    bool OpenDescriptor(const std::string& name, int flags, bool exclusive, bool readOnly);
    bool CreateNewAt(const std::string& path, bool ownerOnly);
    // CreateBeneath and OpenBeneath once the descriptor is open: a regular file with one name,
    // held under its share lock. Closes fd on failure.
    bool TakeBeneath(int fd, const std::string& folder, const std::string& relative, bool exclusive, bool writable);
    // False, with InvalidHandle recorded, when no file is open.
    bool OpenCheck();
    bool WritableCheck();

    int fd_ = -1;
    std::string name_;
    bool readOnly_ = false;
    bool exclusive_ = false;
    bool writable_ = false;  // the descriptor itself was opened for writing
    std::mutex lockMutex_;
    RangeLockList locks_;
};

}  // namespace platform
