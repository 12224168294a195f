/*
 * Finds, checks, deletes, renames, lists and syncs files by name on Linux, with most failures left
 * in the last-error code. Most callers' names first pass ResolveFileName, which matches missing
 * components regardless of ASCII case; the Exact functions and the descriptor helpers use the path
 * as given. Deleting or renaming a regular file takes an ExclusiveProbe on the byte File locks
 * when it opens a file, so a file in use is refused, and the probe lives until the function
 * returns. The Beneath variants run the same steps relative to a TParentBeneath descriptor, so
 * every step acts in the same folder. A rename between devices becomes copy, sync and unlink, in
 * that order.
 */
#include "platform/os/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/os/file.h"
#include "platform/os/open_beneath.h"
#include "platform/os/os_error.h"

namespace platform {

namespace {

// The parent folder of a name beneath a folder, held open (O_PATH) with no link followed, and the
// name's last component: what the *at calls take.
class TParentBeneath {
public:
    // For a name without a slash parent_ is the same descriptor as folder_, and closing it twice
    // could close a descriptor another thread has just been given.
    ~TParentBeneath() {
        if (parent_ >= 0 && parent_ != folder_) ::close(parent_);
        if (folder_ >= 0) ::close(folder_);
    }
    // For "a/b/c.dat" last_ becomes "c.dat" and "a/b" is opened beneath the folder; for "c.dat"
    // the folder itself is the parent. Call it once per object: a second call would overwrite the
    // descriptors without closing them.
    bool Open(const std::string& folder, const std::string& relative) {
        folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) return Fail(errno);
        const std::size_t slash = relative.rfind('/');
        last_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
        // A trailing slash, "." or ".." leaves no entry of the parent to act on. EXDEV stands for
        // a name that leaves the folder, which Fail reports as AccessDenied.
        if (last_.empty() || last_ == "." || last_ == "..") return Fail(EXDEV);
        if (slash == std::string::npos) {
            parent_ = folder_;
            return true;
        }
        parent_ = platform::OpenBeneath(folder_, relative.substr(0, slash), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        // A component that is no folder is reported like a link on the way, as AccessDenied.
        if (parent_ < 0) return Fail(errno == ENOTDIR ? ELOOP : errno);
        return true;
    }
    int Parent() const { return parent_; }
    const char* Last() const { return last_.c_str(); }
    // Syncs the parent folder (a new or removed name survives a crash); best effort.
    void Sync() const {
        // parent_ is an O_PATH descriptor, which fsync rejects, so the same folder is opened again
        // for reading.
        const int fd = ::openat(parent_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }
    static bool Fail(int err) {
        SetLastOSError(err == ELOOP || err == EXDEV ? oserr::AccessDenied : TranslateErrno(err));
        return false;
    }

private:
    int folder_ = -1;
    int parent_ = -1;
    std::string last_;
};

// Folds ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters still differ by case.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Comparing sizes first is valid because folding keeps the length.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

struct DirCloser {
    void operator()(DIR* d) const { if (d) closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Looks in folder for entries equal to name ignoring case. 0: none, 1: one (in match), 2: several.
int FindNoCase(const std::string& folder, const std::string& name, std::string& match) {
    DirPtr dir(opendir(folder.empty() ? "." : folder.c_str()));
    // A folder that cannot be read counts as having no match.
    if (!dir) return 0;
    int count = 0;
    while (dirent* e = readdir(dir.get())) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (EqualNoCase(entry, name)) {
            // A second match settles the answer, so the scan stops; match then holds just the
            // first one found and is meaningful only for a result of 1.
            if (++count > 1) return 2;
            match = entry;
        }
    }
    return count;
}

// lstat makes a dangling link count as existing: its name is taken even though it leads nowhere.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// "a/b.dat" gives "a", "/b.dat" gives "/", and "b.dat" gives ".".
std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Holds the exclusive share lock of a closed file while it is renamed or deleted, so that no one
// opens it meanwhile. False (SharingViolation) when someone has it open.
class ExclusiveProbe {
public:
    // The lock belongs to the open file description, so closing the descriptor releases it. The
    // probe must therefore outlive the rename or unlink it covers.
    ~ExclusiveProbe() { if (fd_ >= 0) ::close(fd_); }
    bool Take(const std::string& path) { return TakeAt(AT_FDCWD, path.c_str()); }
    // The same for a name in the folder open as dir.
    bool TakeAt(int dir, const char* name) {
        // O_NOFOLLOW and O_NONBLOCK cover a name that changed since the caller's check: a link
        // fails with ELOOP, and a FIFO does not make the open wait.
        fd_ = ::openat(dir, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY)) {
            // Without write access no write lock can be taken: ask whether anyone holds the byte.
            fd_ = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd_ < 0) return Fail(errno);
            struct flock fl = ShareByteWriteLock();
            if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return Fail(errno);
            // F_OFD_GETLK overwrites l_type: F_UNLCK means the write lock could have been placed,
            // anything else describes a conflicting lock. Asking for a write lock reveals the read
            // locks of shared opens too.
            if (fl.l_type != F_UNLCK) return Busy();
            return true;
        }
        if (fd_ < 0) return Fail(errno);
        struct flock fl = ShareByteWriteLock();
        // F_OFD_SETLK fails at once instead of waiting. It also conflicts with a File of this same
        // process, because each open has its own description.
        if (fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
            if (errno == EAGAIN || errno == EACCES) return Busy();
            return Fail(errno);
        }
        return true;
    }

private:
    // A write lock of the share byte: it conflicts with every File that has the file open.
    static struct flock ShareByteWriteLock() {
        // The zeroing matters: the open-file-description lock commands require l_pid to be 0.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = File::ShareLockByte;
        fl.l_len = 1;
        return fl;
    }
    bool Fail(int err) {
        SetLastOSError(err == ELOOP ? oserr::AccessDenied : TranslateErrno(err));
        return false;
    }
    bool Busy() {
        SetLastOSError(oserr::SharingViolation);
        return false;
    }
    int fd_ = -1;
};

// Copies a file to a new name (never replacing), syncs it, and removes the source.
// The folder holding a name, synced: the folder open as dir (not AT_FDCWD), else the name's.
void SyncFolderAt(int dir, const std::string& name) {
    if (dir == AT_FDCWD) {
        SyncFolderOf(name);
        return;
    }
    // Going through the descriptor reaches the right folder even if its path has been renamed
    // meanwhile.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The same, with each name in a folder open as a descriptor (or AT_FDCWD); the last component of
// neither is followed.
bool MoveByCopyAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
    int in = ::openat(fromDir, from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    struct stat st {};
    fstat(in, &st);
    // O_EXCL keeps the promise not to replace: an existing target, even a dangling link, fails the
    // open. The source's mode bits are still subject to the umask.
    int out = ::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        SetLastOSErrorFromErrno(err);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.get(), 1 << 20);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        ssize_t done = 0;
        // write may take fewer bytes than asked: with n = 1000 and a first write of 600, the next
        // one sends the remaining 400 from offset 600.
        while (done < n) {
            ssize_t w = ::write(out, buffer.get() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            done += w;
        }
        // The break above leaves only the inner loop; this one ends the copying.
        if (err) break;
    }
    if (!err) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};  // a moved file keeps its age
        // Set after the last write, since each write would move the modification time again.
        futimens(out, times);
        if (fdatasync(out) != 0) err = errno;
    }
    // Some file systems report a failed write only at close, so its result counts, but it does not
    // hide an earlier error.
    if (::close(out) != 0 && !err) err = errno;
    ::close(in);
    if (err) {
        ::unlinkat(toDir, to.c_str(), 0);
        SetLastOSErrorFromErrno(err);
        return false;
    }
    // The new name has to reach the disk before the source is removed; otherwise a crash in
    // between could lose both.
    SyncFolderAt(toDir, to);
    if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
        // The copy is complete and durable; the source could not go. Keep exactly one file.
        err = errno;
        ::unlinkat(toDir, to.c_str(), 0);
        SetLastOSErrorFromErrno(err);
        return false;
    }
    SyncFolderAt(fromDir, from);
    return true;
}

bool MoveByCopy(const std::string& from, const std::string& to) { return MoveByCopyAt(AT_FDCWD, from, AT_FDCWD, to); }

// Only the last star needs remembering, since letting an earlier one take more gains nothing. For
// "abcab" and "*ab", the first "ab" matches but "c" is left over, so the star takes one character
// more at a time until "ab" matches at the end.
bool GlobNoCase(const char* name, const char* mask) {
    // Iterative "*" and "?" matching with backtracking to the last star.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask && FoldAscii(*mask) == FoldAscii(*name))) {
            ++mask;
            ++name;
        } else if (starMask) {
            // The star absorbs one more character and the mask resumes just behind it.
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    // The name is used up, so the mask matches only if nothing but stars was left.
    return *mask == 0;
}

}  // namespace

std::string NormalizePathDelimiters(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Builds the result component by component: "Data/FILE.DAT" becomes "data/file.dat" when those are
// the names on disk. A missing file is no failure, so the result also serves for creating one;
// only an ambiguous name returns false.
bool ResolveFileName(const std::string& name, std::string& resolved) {
    std::string path = NormalizePathDelimiters(name);
    // An exact match wins over other spellings and saves the folder scans. An empty name is passed
    // back as it is.
    if (path.empty() || Exists(path)) {
        resolved = path;
        return true;
    }
    std::string result;
    std::size_t pos = 0;
    if (path[0] == '/') {
        result = "/";
        pos = 1;
    }
    bool resolving = true;
    // pos may equal the size: after the slash of "a/" one last, empty component is read, and the
    // loop ends at the break.
    while (pos <= path.size()) {
        std::size_t slash = path.find('/', pos);
        std::size_t end = slash == std::string::npos ? path.size() : slash;
        std::string part = path.substr(pos, end - pos);
        if (!part.empty()) {
            std::string folder = result.empty() ? "." : result;
            std::string candidate = result + part;
            // Exact spelling is preferred at each level too. "." and ".." are kept as they stand.
            if (resolving && part != "." && part != ".." && !Exists(candidate)) {
                std::string match;
                int found = FindNoCase(folder, part, match);
                if (found == 2) {
                    // Several entries differ only in case and none is spelled as asked, so
                    // choosing one would be arbitrary. The caller gets the path with only its
                    // delimiters changed.
                    SetLastOSError(oserr::AccessDenied);
                    resolved = path;
                    return false;
                }
                // Nothing can exist below a missing component, so the rest is appended as given
                // without further lookups.
                if (found == 1) part = match; else resolving = false;
            }
            result += part;
        }
        if (slash == std::string::npos) break;
        // Adding a slash only where none stands yet collapses repeated ones: "a//b" becomes "a/b".
        if (!result.empty() && result.back() != '/') result += '/';
        pos = slash + 1;
    }
    resolved = result;
    return true;
}

// Drops the result of ResolveFileName: for an ambiguous name the caller gets the unresolved path,
// and only the last-error code tells.
std::string ResolvedFileName(const std::string& name) {
    std::string resolved;
    ResolveFileName(name, resolved);
    return resolved;
}

bool FileExists(const std::string& name) {
    struct stat st {};
    std::string path;
    return ResolveFileName(name, path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& name) {
    struct stat st {};
    std::string path;
    return ResolveFileName(name, path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Returns 1 for read-only, 0 for writable and -1 on failure. It goes by the mode bits, not by what
// this process may do: 0444 gives 1, while 0644 gives 0 even for a user who may not write the
// file.
int ReadOnlyState(const std::string& name) {
    std::string path;
    if (!ResolveFileName(name, path)) return -1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        SetLastOSError(errno == ENOENT ? oserr::FileNotFound : TranslateErrno(errno));
        return -1;
    }
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

// Packs the local modification time in the DOS format, date in the upper 16 bits. 2024-03-15
// 10:30:40 gives the date 44<<9 | 3<<5 | 15 = 22639 and the time 10<<11 | 30<<5 | 20 = 21460. From
// 2044 on the top bit is set and the result is negative, but it cannot equal -1, which would need
// month 15.
int32_t FileAge(const std::string& name) {
    std::string path;
    if (!ResolveFileName(name, path)) return -1;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        SetLastOSErrorFromErrno();
        return -1;
    }
    if (S_ISDIR(st.st_mode)) return -1;
    time_t t = st.st_mtime;
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    int year = local.tm_year + 1900;
    // The year has 7 bits: 1980 + 127 = 2107.
    if (year < 1980 || year > 2107) return 0;  // outside what the packed form holds
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(local.tm_mon + 1) << 5) |
                    static_cast<uint32_t>(local.tm_mday);
    // Seconds are halved to fit 5 bits, so an odd second is rounded down.
    uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                    static_cast<uint32_t>(local.tm_sec / 2);
    return static_cast<int32_t>((date << 16) | time);
}

bool DeleteFile(const std::string& name) {
    std::string path;
    if (!ResolveFileName(name, path)) return false;
    struct stat st {};
    // lstat judges the name itself: for a link, unlink below removes the link and not its target.
    if (lstat(path.c_str(), &st) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    // unlink asks for write permission on the folder, not on the file, so the file's own mode has
    // to be checked here.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        // A file marked read-only is not deleted.
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    // Declared outside the condition so that its lock lasts until after the unlink.
    ExclusiveProbe probe;
    if (S_ISREG(st.st_mode) && !probe.Take(path)) return false;
    if (::unlink(path.c_str()) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    return true;
}

bool RenameFile(const std::string& oldName, const std::string& newName) {
    std::string from, to;
    if (!ResolveFileName(oldName, from) || !ResolveFileName(newName, to)) return false;
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    // Held to the end of the function, so it also covers the copy made for a move between devices.
    ExclusiveProbe probe;
    if (S_ISREG(st.st_mode) && !probe.Take(from)) return false;
    // Gives the plain answer early; RENAME_NOREPLACE still catches a target that appears between
    // this check and the rename.
    if (from != to && Exists(to)) {
        SetLastOSError(oserr::AlreadyExists);
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EXDEV) {
            // Only regular files can be moved by copying their bytes; folders, links and the like
            // are refused.
            if (!S_ISREG(st.st_mode)) {
                SetLastOSError(oserr::NotSameDevice);
                return false;
            }
            return MoveByCopy(from, to);
        }
        if (err == EINVAL || err == ENOSYS) {
            // File systems without no-replace renames: a hard link never replaces either.
            if (::link(from.c_str(), to.c_str()) != 0) {
                SetLastOSErrorFromErrno();
                return false;
            }
            ::unlink(from.c_str());
        } else {
            SetLastOSErrorFromErrno(err);
            return false;
        }
    }
    // The rename has already happened, so a failed folder sync does not turn the result into
    // false.
    SyncFolderOf(to);
    if (FolderOf(from) != FolderOf(to)) SyncFolderOf(from);
    return true;
}

// Unlike DeleteFile it does not look for other cases of the name. Check, probe and unlink share
// one parent descriptor, so exchanging a folder on the path meanwhile cannot lead them elsewhere.
bool DeleteFileBeneath(const std::string& folder, const std::string& relative) {
    TParentBeneath at;
    if (!at.Open(folder, relative)) return false;
    struct stat st {};
    if (fstatat(at.Parent(), at.Last(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)) {
        SetLastOSError(oserr::AccessDenied);
        return false;
    }
    ExclusiveProbe probe;
    if (S_ISREG(st.st_mode) && !probe.TakeAt(at.Parent(), at.Last())) return false;
    if (::unlinkat(at.Parent(), at.Last(), 0) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    return true;
}

bool RenameFileBeneath(const std::string& fromFolder, const std::string& fromRelative, const std::string& toFolder,
                       const std::string& toRelative) {
    TParentBeneath from, to;
    if (!from.Open(fromFolder, fromRelative) || !to.Open(toFolder, toRelative)) return false;
    struct stat st {};
    if (fstatat(from.Parent(), from.Last(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    ExclusiveProbe probe;
    if (S_ISREG(st.st_mode) && !probe.TakeAt(from.Parent(), from.Last())) return false;
    if (renameat2(from.Parent(), from.Last(), to.Parent(), to.Last(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        // No check for the target is made beforehand; the rename itself reports that the name is
        // taken.
        if (err == EEXIST) {
            SetLastOSError(oserr::AlreadyExists);
            return false;
        }
        if (err == EXDEV) {
            if (!S_ISREG(st.st_mode)) {
                SetLastOSError(oserr::NotSameDevice);
                return false;
            }
            return MoveByCopyAt(from.Parent(), from.Last(), to.Parent(), to.Last());
        }
        if (err != EINVAL && err != ENOSYS) {
            SetLastOSErrorFromErrno(err);
            return false;
        }
        // File systems without no-replace renames: a hard link never replaces either.
        if (::linkat(from.Parent(), from.Last(), to.Parent(), to.Last(), 0) != 0) {
            SetLastOSErrorFromErrno();
            return false;
        }
        ::unlinkat(from.Parent(), from.Last(), 0);
    }
    to.Sync();
    if (fromFolder != toFolder || fromRelative.rfind('/') != toRelative.rfind('/')) from.Sync();
    return true;
}

// Only a regular file can yield 1; a link or a folder gives 0, whereas ReadOnlyState follows links
// and judges folders by their mode as well.
int ReadOnlyStateBeneath(const std::string& folder, const std::string& relative) {
    TParentBeneath at;
    if (!at.Open(folder, relative)) return -1;
    struct stat st {};
    if (fstatat(at.Parent(), at.Last(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastOSError(errno == ENOENT ? oserr::FileNotFound : TranslateErrno(errno));
        return -1;
    }
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}

namespace {

// An inode number is unique only within its device, so the two are kept together.
FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

}  // namespace

int64_t ExactFileSize(const std::string& name) {
    FileIdentity ignored;
    return ExactFileSize(name, ignored);
}

// Follows links. On failure it returns -1, leaves identity unchanged and records no last error.
int64_t ExactFileSize(const std::string& name, FileIdentity& identity) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    identity = IdentityOf(st);
    return static_cast<int64_t>(st.st_size);
}

bool SyncExactFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file that does not exist has nothing to sync, so this counts as success.
        if (errno == ENOENT) return true;
        SetLastOSErrorFromErrno();
        return false;
    }
    const int rc = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        SetLastOSErrorFromErrno(err);
        return false;
    }
    return true;
}

// Size and bytes come from one descriptor, so a replacement of the name in between cannot mix two
// files. With a size of 1000 and a count of 16 it reads from offset 984. A file shorter than count
// fails and leaves size unchanged.
bool ReadExactFileTail(const std::string& name, void* buffer, int64_t count, int64_t& size) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= count;
    if (ok) {
        size = static_cast<int64_t>(st.st_size);
        ok = ::pread(fd, buffer, static_cast<size_t>(count), static_cast<off_t>(st.st_size - count)) ==
             static_cast<ssize_t>(count);
    }
    ::close(fd);
    return ok;
}

// False once the name is gone or leads to another file. While the descriptor is open its inode
// number cannot be reused, so equal numbers mean the same file.
bool IsNamedFile(int descriptor, const std::string& name) {
    struct stat open {}, named {};
    return ::fstat(descriptor, &open) == 0 && ::stat(name.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

int64_t NamedFileSize(int descriptor, const std::string& name) {
    struct stat open {}, named {};
    if (::fstat(descriptor, &open) != 0 || ::stat(name.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
        open.st_ino != named.st_ino)
        return -1;
    return static_cast<int64_t>(open.st_size);
}

int64_t NamedFileSize(int descriptor, const std::string& name, FileIdentity& identity) {
    // The first call fills identity from the descriptor; later calls save the fstat. The caller
    // must keep identity with this one open descriptor and start with a fresh one after reopening,
    // or another file would be compared.
    if (!identity.Known) {
        struct stat open {};
        if (::fstat(descriptor, &open) != 0) return -1;
        identity.Device = static_cast<uint64_t>(open.st_dev);
        identity.Inode = static_cast<uint64_t>(open.st_ino);
        identity.Known = true;
    }
    struct stat named {};
    if (::stat(name.c_str(), &named) != 0 || static_cast<uint64_t>(named.st_dev) != identity.Device ||
        static_cast<uint64_t>(named.st_ino) != identity.Inode)
        return -1;
    return static_cast<int64_t>(named.st_size);
}

// The old folder is let go first, so a failed Open leaves the handle closed. The O_PATH descriptor
// serves lookups and comparisons, not reading or syncing.
bool FolderHandle::Open(const std::string& folder) {
    Close();
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetLastOSErrorFromErrno();
        ::close(fd);
        return false;
    }
    fd_ = fd;
    identity_ = IdentityOf(st);
    return true;
}

bool FileReader::Open(const std::string& name) {
    Close();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    struct stat st {};
    // A folder can be opened read-only too, so the type has to be checked after the open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    identity_ = IdentityOf(st);
    return true;
}

void FileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    identity_ = {};
}

// True only when all count bytes arrived: if 60 of 100 come first, the next pread asks for 40 at
// offset + 60. Reaching the end of the file early is a failure, with the buffer perhaps partly
// filled. pread leaves the file position alone.
bool FileReader::ReadAt(int64_t offset, void* buffer, int64_t count) const {
    auto* at = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd_, at, static_cast<size_t>(count), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        offset += got;
        count -= got;
    }
    return true;
}

void FolderHandle::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    identity_ = {};
}

// Tells whether the path still leads to the folder held open; false after it was replaced, removed
// or the handle closed.
bool FolderHandle::IsNamed(const std::string& folder) const {
    struct stat st {};
    return fd_ >= 0 && ::stat(folder.empty() ? "." : folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           static_cast<uint64_t>(st.st_dev) == identity_.Device && static_cast<uint64_t>(st.st_ino) == identity_.Inode;
}

int64_t FolderHandle::ExactFileSize(const char* name) const {
    FileIdentity ignored;
    return ExactFileSize(name, ignored);
}

// The name is looked up from the held descriptor, so renaming the folder does not matter. A link
// is followed.
int64_t FolderHandle::ExactFileSize(const char* name, FileIdentity& identity) const {
    struct stat st {};
    if (fd_ < 0 || ::fstatat(fd_, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return -1;
    identity = IdentityOf(st);
    return static_cast<int64_t>(st.st_size);
}

// Only asks and takes no lock, so the answer may be outdated on return. A query needs no write
// access, which is why a read-only descriptor will do. A file that cannot be opened counts as not
// in use.
bool FileInUse(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = File::ShareLockByte;
    fl.l_len = 1;
    const bool inUse = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return inUse;
}

bool SyncFolder(const std::string& folder) {
    std::string path;
    if (!ResolveFileName(folder.empty() ? "." : folder, path)) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastOSErrorFromErrno();
        return false;
    }
    int rc = fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) {  // some file systems cannot sync folders; nothing to wait for then
        SetLastOSErrorFromErrno(err);
        return false;
    }
    return true;
}

bool SyncFolderOf(const std::string& fileName) {
    return SyncFolder(FolderOf(NormalizePathDelimiters(fileName)));
}

// Follows the Windows habit that a name without a dot still fits a mask with an extension part:
// "*.*" matches everything, and "READ*.*" matches "README" because ".*" is dropped for it.
bool MatchesMask(const std::string& name, const std::string& mask) {
    if (mask.empty()) return false;
    if (mask == "*" || mask == "*.*") return true;
    if (GlobNoCase(name.c_str(), mask.c_str())) return true;
    bool hasDot = name.find('.') != std::string::npos;
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && !hasDot)
        return GlobNoCase(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
    // A final dot asks for names without an extension: "*." matches "README" but not "a.txt".
    if (mask.back() == '.' && !hasDot)
        return GlobNoCase(name.c_str(), mask.substr(0, mask.size() - 1).c_str());
    return false;
}

// Yields bare names of regular files, without their folder and in the order readdir gives them.
// Only the last component may hold wildcards; an empty one, as in "logs/", means "*".
bool ListFiles(const std::string& pathMask, std::vector<std::string>& names) {
    names.clear();
    std::string normal = NormalizePathDelimiters(pathMask);
    std::size_t slash = normal.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : normal.substr(0, slash));
    std::string mask = slash == std::string::npos ? normal : normal.substr(slash + 1);
    if (mask.empty()) mask = "*";
    std::string path;
    if (!ResolveFileName(folder, path)) return false;
    DirPtr dir(opendir(path.c_str()));
    if (!dir) {
        SetLastOSErrorFromErrno();
        return false;
    }
    while (dirent* e = readdir(dir.get())) {
        std::string entry = e->d_name;
        bool regular = e->d_type == DT_REG;
        // Some file systems do not report the type, and a link counts by its target; both need a
        // stat, which the other entries are spared.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            regular = stat((path + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (regular && MatchesMask(entry, mask)) names.push_back(entry);
    }
    return true;
}

std::string CurrentFolder() {
    std::string buffer(4096, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            // getcwd ends the path with a null byte; the string is cut there.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) {
            SetLastOSErrorFromErrno();
            return std::string();
        }
        // ERANGE means that the path did not fit, so it is tried again with twice the room.
        buffer.resize(buffer.size() * 2);
    }
}

// The result ends in a slash, so a file name can be appended directly. An empty TMPDIR counts as
// unset, which also keeps back() off an empty string.
std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = (env && *env) ? NormalizePathDelimiters(env) : std::string("/tmp");
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace platform
