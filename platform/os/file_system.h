#pragma once
// Names, folders and whole-file operations with the semantics the engine expects of its files:
// "\" is accepted for "/", names are found case-insensitively inside their folder, rename never
// replaces and moves across file systems, delete refuses a file that is open elsewhere.
// Failing calls return false (or -1) and set LastOSError() to a Windows-style code.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr char PathDelimiter = '/';

// Every "\" turned into "/".
std::string NormalizePathDelimiters(std::string path);

// Resolves a name case-insensitively. Each component that does not exist with the given spelling is
// replaced by the one entry of its folder that matches it ignoring (ASCII) case; components that match
// nothing keep the given spelling (so new files keep it). Two entries that differ only in case and
// neither spelt as given: false with AccessDenied. The result uses "/" delimiters.
bool ResolveFileName(const std::string& name, std::string& resolved);
// As above, returning the name unchanged (normalised) when resolution fails.
std::string ResolvedFileName(const std::string& name);

bool FileExists(const std::string& name);     // a regular file (case-insensitively)
bool FolderExists(const std::string& name);

// 1 when no one may write the file (no write permission bit), 0 when it is writable, -1 when it does
// not exist (LastOSError() is then FileNotFound).
int ReadOnlyState(const std::string& name);
// Last-write time as a packed local date-time (DOS layout: date in the high 16 bits, time in the
// low 16), -1 for a missing file or a folder.
int32_t FileAge(const std::string& name);

// Deletes a file; refuses (SharingViolation) while any File holds it open, in any process.
bool DeleteFile(const std::string& name);
// Renames or moves a file. Never replaces an existing target (AlreadyExists); refuses a source that
// is open anywhere (SharingViolation). Across file systems the file is copied, synced, and the
// source deleted; on failure the partial copy is removed and the source stays.
bool RenameFile(const std::string& oldName, const std::string& newName);

// The same operations on names beneath folders held open (see open_beneath.h): each name is
// resolved beneath its folder's descriptor with no link followed on the way (a link, an empty, "."
// or ".." component refuses the call with AccessDenied). The last component is never followed (a
// link there is itself deleted or renamed). A file in the folder with more than one name is not
// probed for sharing through its other names: the engine never opens those.
bool DeleteFileBeneath(const std::string& folder, const std::string& relative);
// Renames fromRelative beneath fromFolder to toRelative beneath toFolder (often the same folder).
bool RenameFileBeneath(const std::string& fromFolder, const std::string& fromRelative, const std::string& toFolder,
                       const std::string& toRelative);
// ReadOnlyState of the name beneath the folder: 1, 0 or -1 as there; a link on the way counts as
// writable (the open that follows refuses it).
int ReadOnlyStateBeneath(const std::string& folder, const std::string& relative);

// The size of the regular file of exactly this name, -1 when there is none (no case-insensitive
// search: a cheap check made often, for a name the engine itself spells).
int64_t ExactFileSize(const std::string& name);
struct FileIdentity;
// The same, also giving what the name refers to.
int64_t ExactFileSize(const std::string& name, FileIdentity& identity);
// The last count bytes and the size of the regular file of exactly this name, read without opening
// it as a File (no share lock: also while another process holds it exclusively). False when there is
// no such file, it is shorter than count, or it cannot be read.
bool ReadExactFileTail(const std::string& name, void* buffer, int64_t count, int64_t& size);
// Syncs the regular file of exactly this name (its contents and size) without opening it as a File
// (no share lock: also while another process holds it exclusively). True when there is no such file.
bool SyncExactFile(const std::string& name);
// Whether the open file is still the one this exact name refers to (not removed or replaced since
// it was opened).
bool IsNamedFile(int descriptor, const std::string& name);
// The size of the open file when this exact name still refers to it, else -1.
int64_t NamedFileSize(int descriptor, const std::string& name);
// What an open descriptor refers to; it never changes while the descriptor stays open.
struct FileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool Known = false;
};
// NamedFileSize for a descriptor whose identity is kept by the caller: filled on the first call,
// after which only the name is looked up.
int64_t NamedFileSize(int descriptor, const std::string& name, FileIdentity& identity);
// A regular file held open for reading now and then, without any lock (it never makes the file in
// use, and takes no part in its share modes). It goes on referring to the file it opened.
class FileReader {
public:
    FileReader() = default;
    ~FileReader() { Close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    // Opens the regular file of exactly this name; false when there is none.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const FileIdentity& Identity() const { return identity_; }
    // Reads count bytes at offset; false when fewer are there.
    bool ReadAt(int64_t offset, void* buffer, int64_t count) const;

private:
    int fd_ = -1;
    FileIdentity identity_;
};
// An open folder, for looking names up in it without walking its path each time. It goes on
// referring to the same folder when that folder is renamed or removed: IsNamed tells whether the
// path still names it.
class FolderHandle {
public:
    FolderHandle() = default;
    ~FolderHandle() { Close(); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    // Opens the folder of exactly this path (no case-insensitive search); false when there is none.
    bool Open(const std::string& folder);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Whether this exact path names the open folder now.
    bool IsNamed(const std::string& folder) const;
    // ExactFileSize of the name inside the open folder.
    int64_t ExactFileSize(const char* name) const;
    // The same, also giving what the name refers to.
    int64_t ExactFileSize(const char* name, FileIdentity& identity) const;

private:
    int fd_ = -1;
    FileIdentity identity_;
};
// Whether some File, in any process, holds the file of exactly this name open. Takes no lock.
bool FileInUse(const std::string& name);
// fsync of a folder, so that new and renamed names in it are durable.
bool SyncFolder(const std::string& folder);
// SyncFolder of the folder holding fileName.
bool SyncFolderOf(const std::string& fileName);

// Case-insensitive match of a file name against a mask with "*" and "?"; "*.*" and "*" match every
// name, and a mask ending in "." matches a name without extension.
bool MatchesMask(const std::string& name, const std::string& mask);
// Names (without folder) of the regular files in the folder part of pathMask whose names match its
// last component, in the order the folder lists them. A missing folder gives an empty list and false.
bool ListFiles(const std::string& pathMask, std::vector<std::string>& names);

// The current folder (no trailing delimiter) and the temporary folder ($TMPDIR or /tmp, with a
// trailing delimiter).
std::string CurrentFolder();
std::string TempFolder();

}  // namespace platform
