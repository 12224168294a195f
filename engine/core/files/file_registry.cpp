/*
 * Keeps the base files in two lists, one for files on disk and one for files in memory, so that
 * openers of the same name share one object. A name is first turned into a key, then found by
 * binary search, and the list's lock is held from the search to the end of the operation. Results
 * are handles or zero on success and negated error codes on failure. Beside the lists it counts
 * the folders being served, and a file in one of them is reached beneath that folder instead of by
 * its plain name; the free functions at the end apply the same rule to files that are not
 * registered.
 */
#include "engine/core/files/file_registry.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/os/file.h"
#include "platform/os/file_system.h"
#include "platform/os/os_error.h"

namespace korvel {

namespace {

// The open mode of a file object that no one has open.
void SetOpenMode(TBaseFile& f, bool exclusive, bool temporary, bool hidden, const std::string& beneath) {
    // A memory file stays registered after its last close, so what the previous opener chose must
    // be overwritten. The read-only flag is not covered; OpenFile sets it separately.
    f.SetExclusive(exclusive);
    f.SetTemporary(temporary);
    f.SetHidden(hidden);
    f.SetBeneath(beneath);
}

unsigned char FoldChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // Adding 32 maps 0xC0 to 0xE0. 0xD7 is left out, or it would compare equal to 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
    switch (c) {
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

std::string Trim(const std::string& s) {
    // Control characters go as well as spaces. The unsigned casts below keep bytes from 0x80 up
    // from counting as negative and being trimmed.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string WithTrailingDelimiter(const std::string& dir) {
    // An empty folder stays empty; adding a slash would turn a bare name into one at the root.
    if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
    return dir + '/';
}

size_t NameStart(const std::string& path) {
    size_t p = path.find_last_of("/\\");
    // A path that ends in a delimiter gives its own length, which makes the name part empty.
    return p == std::string::npos ? 0 : p + 1;
}

std::string StripExtension(const std::string& name) {
    size_t start = NameStart(name);
    size_t dot = name.rfind('.');
    // A dot in the folder part is no extension: in "dir.x/name" the dot is at 3 and the name
    // starts at 6, so the name is returned whole.
    if (dot == std::string::npos || dot < start) return name;
    return name.substr(0, dot);
}

bool MaskMatches(const std::string& mask, const std::string& name) {
    std::string m = mask;
    if (m.size() >= 3 && m.compare(m.size() - 3, 3, "*.*") == 0) m.resize(m.size() - 2);  // "*.*" takes any name
    return ::fnmatch(m.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// A folder's name as the registry compares it: its spelling on disk, lexically normal, without a
// trailing delimiter.
std::string FolderKey(const std::string& folder, bool resolve = true) {
    std::string resolved = folder.empty() ? "." : folder;
    if (resolve) resolved = platform::ResolvedFileName(resolved);
    // Normalizing keeps a trailing slash, hence the loop below; its size test keeps the root "/"
    // from becoming empty.
    resolved = std::filesystem::path(resolved).lexically_normal().generic_string();
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

}  // namespace

int CompareFileNames(const std::string& a, const std::string& b) {
    // This comparison is both the sort order of the lists and their test for equality, so "
    // Data.DAT" and "data.dat" are one entry. When one name begins the other, the shorter sorts
    // first.
    std::string x = Trim(a), y = Trim(b);
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        int cx = FoldChar(static_cast<unsigned char>(x[i])), cy = FoldChar(static_cast<unsigned char>(y[i]));
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

TFileRegistry::TFileRegistry(TDataEngine* owner) : FDataEngine(owner) {}

TFileRegistry::~TFileRegistry() { Reset(); }

void TFileRegistry::Reset() {
    // Temporary files still registered (open) would otherwise stay on disk: note their names,
    // free the objects (which closes their handles), then delete each one.
    std::vector<std::string> temporary;
    {
        std::lock_guard g(FPhysicalFileListSection);
        for (const auto& f : FPhysicalFileList)
            if (f->Temporary()) temporary.push_back(f->FileName());
        // Engine files may still hold plain pointers to these objects, which are dangling from
        // here on; CloseFile copes by looking the pointer up before using it.
        FPhysicalFileList.clear();
    }
    {
        std::lock_guard g(FMemoryFileListSection);
        FMemoryFileList.clear();  // their contents are gone with the objects
        FMemoryBudgets.clear();
    }
    for (const std::string& name : temporary) platform::DeleteFile(name);  // best effort
}

void TFileRegistry::ForgetInheritedFiles() {
    // No lock taken, for the reason DropInheritedHandle gives.
    static auto* const inherited = new TFileList();  // deliberately never freed
    // The objects are moved, not destroyed, so their destructors never run and pointers held by
    // engine files stay valid. A later CloseFile on such a pointer finds no entry and returns
    // -11010.
    for (TFileList* list : {&FPhysicalFileList, &FMemoryFileList}) {
        for (auto& f : *list) {
            f->DropInheritedHandle();
            inherited->push_back(std::move(f));
        }
        list->clear();
    }
}

size_t TFileRegistry::Count(bool isMemory) {
    std::lock_guard g(Section(isMemory));
    return List(isMemory).size();
}

TBaseFile* TFileRegistry::Find(const std::string& value, bool isMemory) {
    std::lock_guard g(Section(isMemory));
    std::string key;
    int32_t error;
    size_t i;
    // An unresolvable name and an unregistered one both give null. The lock ends on return, so the
    // pointer is good only while something keeps the file registered.
    if (!KeyOf(value, isMemory, key, error) || !FindFile(key, isMemory, i)) return nullptr;
    return List(isMemory)[i].get();
}

bool TFileRegistry::KeyOf(const std::string& value, bool isMemory, std::string& key, int32_t& error) {
    key = Trim(value);
    // Memory names have no counterpart on disk, so trimming is all they get.
    if (isMemory) return true;
    std::string resolved;
    if (!fileos::ResolveFileName(key, resolved)) {
        // The key keeps the trimmed name when resolving fails, and the error is already negated,
        // ready to be returned as a registry result.
        error = -fileos::LastFileError();
        return false;
    }
    key = resolved;
    return true;
}

std::shared_ptr<TMemoryBudget> TFileRegistry::BudgetOf(const std::string& name) const {
    // A database's lock file is its bookkeeping, written when the database opens: never refused
    // for the memory of the tables, a few bytes for each database open.
    if (name.size() > 4 && CompareFileNames(name.substr(name.size() - 4), ".lck") == 0) return nullptr;
    // Call with the memory list's lock held, which also guards the budgets. The first matching
    // entry wins, so with both "db" and "db/a" set, the one added earlier takes "db/a/t.dat".
    for (const auto& [folder, budget] : FMemoryBudgets) {
        // The character after the folder must be a delimiter: "db/a" covers "db/a/t.dat" but not
        // "db/ab.dat", which has a 'b' at index 4.
        if (name.size() <= folder.size() || (name[folder.size()] != '/' && name[folder.size()] != '\\')) continue;
        if (CompareFileNames(name.substr(0, folder.size()), folder) == 0) return budget;
    }
    return nullptr;
}

void TFileRegistry::SetMemoryBudget(const std::string& folder, std::shared_ptr<TMemoryBudget> budget) {
    std::lock_guard g(FMemoryFileListSection);
    // Trailing delimiters are dropped because BudgetOf expects the delimiter right after the
    // stored folder name.
    std::string key = Trim(folder);
    while (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.pop_back();
    std::erase_if(FMemoryBudgets, [&](const auto& entry) { return CompareFileNames(entry.first, key) == 0; });
    // A null budget only removes the folder's entry.
    if (budget) FMemoryBudgets.emplace_back(key, std::move(budget));
    // Files already registered are matched afresh, so they move to the new budget, or lose the old
    // one, at once. The cast holds because NewFile puts nothing but TMemoryFile objects into this
    // list.
    for (const auto& f : FMemoryFileList) static_cast<TMemoryFile&>(*f).SetBudget(BudgetOf(f->FileName()));
}

int64_t TFileRegistry::MemoryBytes() {
    std::lock_guard g(FMemoryFileListSection);
    int64_t total = 0;
    // Closed memory files count too, since they stay registered with their contents.
    for (const auto& f : FMemoryFileList) total += static_cast<TMemoryFile&>(*f).Charged();
    return total;
}

std::unique_ptr<TBaseFile> TFileRegistry::NewFile(bool isMemory, const std::string& name) {
    std::unique_ptr<TBaseFile> f;
    if (isMemory) {
        auto m = std::make_unique<TMemoryFile>(FDataEngine);
        // Reads the budget table, so for memory files the caller must hold their list's lock. The
        // new object is not registered yet; the caller inserts it.
        m->SetBudget(BudgetOf(name));
        f = std::move(m);
    } else {
        f = std::make_unique<TPhysicalFile>(FDataEngine);
    }
    f->SetFileName(name);
    return f;
}

bool TFileRegistry::FindFile(const std::string& value, bool isMemory, size_t& indexPos) {
    TFileList& list = List(isMemory);
    // The index is also the place to insert a missing name: looking for "b" among "a" and "c"
    // gives false and 1. It holds only until the list changes, so search and insert belong under
    // one hold of the lock.
    auto it = std::lower_bound(list.begin(), list.end(), value, [](const std::unique_ptr<TBaseFile>& f, const std::string& v) {
        return CompareFileNames(f->FileName(), v) < 0;
    });
    indexPos = static_cast<size_t>(it - list.begin());
    return it != list.end() && CompareFileNames((*it)->FileName(), value) == 0;
}

void TFileRegistry::GetFileNames(bool isMemory, const std::string& dirMask, bool includePath, bool includeExtensions,
                                 std::vector<std::string>& list) {
    std::lock_guard g(Section(isMemory));
    list.clear();
    if (!isMemory) {
        // Names of physical files do not come from the registry's list, and includePath has no
        // effect on them.
        fileos::ListFileNames(list, dirMask, includeExtensions);
        return;
    }
    for (const auto& f : FMemoryFileList) {
        const std::string& full = f->FileName();
        // The mask is held against the full name, folder included, not just the last part.
        if (!MaskMatches(dirMask, full)) continue;
        size_t start = NameStart(full);
        std::string name = full.substr(start);
        if (!includeExtensions) name = StripExtension(name);
        // For "db/t.dat" without extensions this gives "db/t" with the path and "t" without it.
        list.push_back(includePath ? WithTrailingDelimiter(full.substr(0, start)) + name : name);
    }
}

bool TFileRegistry::FileExists(const std::string& value, bool isMemory, bool) {
    std::lock_guard g(Section(isMemory));
    size_t i;
    // Tried first because a name already spelt as its key needs no resolving. For memory files
    // being registered is what existing means, so a miss ends the search.
    if (FindFile(Trim(value), isMemory, i)) return true;
    if (isMemory) return false;
    std::string key;
    int32_t error;
    if (KeyOf(value, false, key, error) && FindFile(key, false, i)) return true;
    // If resolving failed, the key still holds the trimmed name, and the disk is asked about that.
    return fileos::FileExists(key.empty() ? Trim(value) : key);
}

std::string TFileRegistry::GetTempFileName(const std::string& tempDirectory, const std::string& extension,
                                           bool isMemory, bool isHidden) {
    std::string id = std::to_string(fileos::CurrentThreadID());
    // A thread id of 1234567 is cut to "12345", so the first candidate in "tmp" with extension
    // ".x" is "tmp/123450.x". Threads can share those five digits, and the existence test below is
    // what tells their files apart.
    if (id.size() > 5) id.resize(5);
    std::string prefix = WithTrailingDelimiter(tempDirectory) + id;
    for (uint32_t n = 0; n <= 0xFFFF; ++n) {
        std::string name = prefix + std::to_string(n) + extension;
        // The name is not reserved: the lock is released on return, so another caller may take it
        // before this one creates the file.
        if (!FileExists(name, isMemory, isHidden)) return name;
    }
    // Empty means that all 65536 candidates exist; callers must test for it.
    return std::string();
}

int32_t TFileRegistry::CreateFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool isTemporary,
                                  bool isHidden, const std::string& beneath) {
    std::lock_guard g(Section(isMemory));
    newFile = nullptr;
    std::string key;
    int32_t error = 0;
    if (!KeyOf(value, isMemory, key, error)) return error;
    const std::string under = BeneathOf(key, isMemory, beneath);
    size_t i;
    if (FindFile(key, isMemory, i)) {
        TBaseFile* f = List(isMemory)[i].get();
        newFile = f;
        // The pointer has been handed out even though the call is refused, so callers must ignore
        // it when the result is negative.
        if (f->UseCount() > 0) return -11013;
        // A created file is exclusive whatever its later openers ask for: until it is closed,
        // OpenFile answers -11013.
        SetOpenMode(*f, true, isTemporary, isHidden, under);
        return f->CreateNew();
    }
    std::unique_ptr<TBaseFile> f = NewFile(isMemory, key);
    SetOpenMode(*f, true, isTemporary, isHidden, under);
    int32_t result = f->CreateNew();
    // Registered only after the create succeeded; on failure the object is freed here and the
    // caller's pointer stays null.
    if (result < 0) return result;
    newFile = f.get();
    List(isMemory).insert(List(isMemory).begin() + static_cast<ptrdiff_t>(i), std::move(f));
    return result;
}

int32_t TFileRegistry::OpenFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool& isMarkedReadOnly,
                                bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden,
                                const std::string& beneath) {
    std::lock_guard g(Section(isMemory));
    newFile = nullptr;
    std::string key;
    int32_t error = 0;
    if (!KeyOf(value, isMemory, key, error)) return error;
    const std::string under = BeneathOf(key, isMemory, beneath);
    size_t i;
    int32_t result;
    TBaseFile* f;
    if (FindFile(key, isMemory, i)) {
        f = List(isMemory)[i].get();
        if (f->UseCount() > 0) {
            // One exclusive side is enough to refuse, whether it is the present holder or the
            // newcomer.
            if (f->Exclusive() || isExclusive) return -11013;
            // A file opened by name is shared with an opener beneath a folder only when it is that
            // folder's own: the file the name leads to there with no link, and its only name.
            // An opener by name takes the file as it is open.
            if (!under.empty() && f->Beneath() != under) {
                if (!f->HeldBeneath(under)) {
                    // No system call has failed at this point, so the error is put in place by
                    // hand before LastFileError is read.
                    platform::SetLastOSError(platform::oserr::AccessDenied);
                    return -fileos::LastFileError();
                }
                // Remembered on the shared object, so the next opener beneath the same folder
                // passes without this check.
                f->SetBeneath(under);
            }
            // The operating-system file stays as the first opener got it: a file that could only be
            // opened for reading is read-only for every later opener too.
            result = f->Open();
            isMarkedReadOnly = f->MarkedReadOnly();
            // A request for read-only survives on a file others opened for writing; the other
            // paths simply report the file's own state.
            isReadOnly = isReadOnly || f->ReadOnly();
            if (result > 0) newFile = f;
            return result;
        }
        // Registered but unused is the usual state of a memory file between its openers; CloseFile
        // drops an unused physical file.
        SetOpenMode(*f, isExclusive, isTemporary, isHidden, under);
        f->SetReadOnly(isReadOnly);
        result = f->Open();
        if (result > 0) newFile = f;
    } else {
        // The registry is the only place a memory file lives, so an unregistered one does not
        // exist.
        if (isMemory) return -11010;
        std::unique_ptr<TBaseFile> nf = NewFile(false, key);
        SetOpenMode(*nf, isExclusive, isTemporary, isHidden, under);
        nf->SetReadOnly(isReadOnly);
        result = nf->Open();
        f = nf.get();
        // Both flags are read before the failure return, which frees the object; the caller gets
        // them even when the open fails.
        isMarkedReadOnly = f->MarkedReadOnly();
        isReadOnly = f->ReadOnly();
        if (result < 0) return result;
        newFile = f;
        // The index from FindFile is still right, because the lock has been held and the list
        // unchanged since.
        List(false).insert(List(false).begin() + static_cast<ptrdiff_t>(i), std::move(nf));
        return result;
    }
    isMarkedReadOnly = f->MarkedReadOnly();
    isReadOnly = f->ReadOnly();
    return result;
}

int32_t TFileRegistry::CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle) {
    std::lock_guard g(Section(isMemory));
    TFileList& list = List(isMemory);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == existingFile; });
    // The pointer is compared with the list before it is followed, so one left over from before a
    // Reset gives an error and is not dereferenced.
    if (it == list.end() || existingFile->UseCount() == 0) return -11010;
    existingFile->Close(fileHandle);
    // After the last close a temporary file is deleted and any other physical file's object is
    // freed. A memory file stays, because removing it would lose its contents.
    if (existingFile->UseCount() == 0) {
        if (existingFile->Temporary()) {
            existingFile->Delete();
            list.erase(it);
        } else if (!isMemory) {
            list.erase(it);
        }
    }
    return 0;
}

int32_t TFileRegistry::RenameFile(const std::string& value, bool isMemory, const std::string& newName,
                                  const std::string& beneath) {
    std::lock_guard g(Section(isMemory));
    std::string key, newKey;
    int32_t error = 0;
    if (!KeyOf(newName, isMemory, newKey, error)) return error;
    size_t j;
    // The target is checked before the source is even resolved. The test ignores case, so a
    // registered file cannot be renamed to a variant of its own name that differs only in case.
    if (FindFile(newKey, isMemory, j)) return -11013;
    if (!KeyOf(value, isMemory, key, error)) return error;
    TFileList& list = List(isMemory);
    size_t i;
    if (FindFile(key, isMemory, i)) {
        if (list[i]->UseCount() > 0) return -11013;
        // Set before the rename, so the object works beneath the folder this call asks for and not
        // the one its last opener used.
        list[i]->SetBeneath(BeneathOf(key, isMemory, beneath));
        int32_t result = list[i]->Rename(newKey);
        if (result != 0) return result;
        std::unique_ptr<TBaseFile> f = std::move(list[i]);
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
        // A file moved to another folder counts against that folder's budget from now on.
        if (isMemory) static_cast<TMemoryFile&>(*f).SetBudget(BudgetOf(newKey));
        // Searched again because removing the entry may have shifted the place: renaming "a" to
        // "c" among "a", "b", "d" first gives 2, but 1 once "a" is out.
        FindFile(newKey, isMemory, j);
        list.insert(list.begin() + static_cast<ptrdiff_t>(j), std::move(f));
        return 0;
    }
    if (isMemory) return -11010;
    // A file no one has registered gets a temporary object that never enters the list. The lock is
    // still held, so no one can open the file through this registry meanwhile.
    TPhysicalFile transient(FDataEngine);
    transient.SetFileName(key);
    transient.SetBeneath(BeneathOf(key, false, beneath));
    return transient.Rename(newKey);
}

int32_t TFileRegistry::DeleteFile(const std::string& value, bool isMemory, const std::string& beneath) {
    std::lock_guard g(Section(isMemory));
    std::string key;
    int32_t error = 0;
    if (!KeyOf(value, isMemory, key, error)) return error;
    TFileList& list = List(isMemory);
    size_t i;
    if (FindFile(key, isMemory, i)) {
        if (list[i]->UseCount() > 0) return -11013;
        list[i]->SetBeneath(BeneathOf(key, isMemory, beneath));
        int32_t result = list[i]->Delete();
        // The entry goes whatever Delete returned; the result still reaches the caller.
        list.erase(list.begin() + static_cast<ptrdiff_t>(i));
        return result;
    }
    if (isMemory) return -11010;
    TPhysicalFile transient(FDataEngine);
    transient.SetFileName(key);
    transient.SetBeneath(BeneathOf(key, false, beneath));
    return transient.Delete();
}

void TFileRegistry::ServeFolder(const std::string& folder) {
    std::lock_guard g(FServedSection);
    // Counted, so a folder served twice stays served until it has been released twice. The text
    // must be in FolderKey's form, as TServedFolder passes it, or lookups miss it.
    ++FServedFolders[folder];
}

void TFileRegistry::UnserveFolder(const std::string& folder) {
    std::lock_guard g(FServedSection);
    auto it = FServedFolders.find(folder);
    if (it != FServedFolders.end() && --it->second <= 0) FServedFolders.erase(it);
}

std::string TFileRegistry::ServedFolderOf(const std::string& fileName) {
    {
        std::lock_guard g(FServedSection);
        // Saves the string work when nothing is served. The lock is not held during that work, so
        // the lookup at the end decides, not this test.
        if (FServedFolders.empty()) return std::string();
    }
    const std::string name = platform::NormalizePathDelimiters(Trim(fileName));
    // A name without a slash lies in "."; one like "/t.dat" lies in "/", which is why a slash at 0
    // keeps one character.
    const size_t slash = name.find_last_of('/');
    // Names come resolved (registry keys): their folders are compared as spelt.
    const std::string folder =
        FolderKey(slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash), false);
    std::lock_guard g(FServedSection);
    // Only the file's immediate folder counts: with "/srv/db" served, "/srv/db/sub/t.dat" gives an
    // empty result.
    return FServedFolders.count(folder) ? folder : std::string();
}

void TFileRegistry::SetRefusedFileHook(void* data, TRefusedFileHook hook) {
    std::lock_guard g(FRefusedSection);
    // Clearing works only for the data that set the hook, so an owner that goes away late cannot
    // remove its successor's hook.
    if (hook == nullptr && FRefusedData != data) return;
    FRefusedData = hook ? data : nullptr;
    FRefusedHook = hook;
}

void TFileRegistry::NoteRefusedFile(const std::string& fileName) {
    // Kept and put back at the end, because lstat and the hook may both change the error that the
    // caller still has to report.
    const int32_t error = platform::LastOSError();
    std::lock_guard g(FRefusedSection);
    struct stat st {};
    // Only a regular file with more than one name is reported. lstat does not follow a symbolic
    // link, so a link is never taken for its target.
    if (FRefusedHook && ::lstat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) {
        try {
            // Called with the section held, so another thread that replaces the hook waits until a
            // running call is over.
            FRefusedHook(FRefusedData, fileName);
        } catch (...) {
            // Only a report: the refusal stands either way.
        }
    }
    platform::SetLastOSError(error);
}

std::string TFileRegistry::BeneathOf(const std::string& key, bool isMemory, const std::string& beneath) {
    // A folder the caller names wins over the served one, and memory files keep whatever was
    // passed.
    if (isMemory || !beneath.empty()) return beneath;
    return ServedFolderOf(key);
}

bool OpenFolderFile(platform::File& file, const std::string& name, platform::FileAccess access,
                    platform::FileShare share) {
    const std::string resolved = platform::ResolvedFileName(name);
    const std::string folder = GetFileRegistry().ServedFolderOf(resolved);
    // Outside served folders the name is used as given; its resolved form serves only for the
    // lookup.
    if (folder.empty()) return file.Open(name, access, share);
    return file.OpenBeneath(folder, resolved.substr(resolved.find_last_of('/') + 1), access, share);
}

namespace {

// A name the engine spells itself: its folder part resolved as every name's is, its last part kept
// as spelt. served: the served folder it lies in, else empty.
std::string OwnName(const std::string& name, std::string& served) {
    const std::string normal = platform::NormalizePathDelimiters(name);
    const std::string leaf = normal.substr(normal.find_last_of('/') + 1);
    const std::string resolved = platform::ResolvedFileName(normal);
    // Resolving may change the spelling of the last part to that of a file on disk, so it is put
    // back: "DB/Log.tmp" resolved to "/data/db/log.tmp" becomes "/data/db/Log.tmp".
    const std::string path = resolved.substr(0, resolved.find_last_of('/') + 1) + leaf;
    served = GetFileRegistry().ServedFolderOf(path);
    return path;
}

// Without a slash, npos plus one wraps to 0 and the whole path is the leaf.
std::string LeafOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

bool CreateFolderFile(platform::File& file, const std::string& name) {
    std::string served;
    const std::string path = OwnName(name, served);
    if (!served.empty()) return file.CreateBeneath(served, LeafOf(path));
    // Made under its own spelling first: only then does Create find this very name.
    if (file.CreateNewExact(path)) {
        // Only this path is known to have added a name to the folder, so only here is the folder
        // synced.
        platform::SyncFolderOf(path);
        return true;
    }
    // An existing file is the one failure that leads on to Create; after any other the error
    // stands for the caller to read.
    if (platform::LastOSError() != platform::oserr::AlreadyExists) return false;
    return file.Create(path);
}

bool CreateNewFolderFile(platform::File& file, const std::string& name) {
    std::string served;
    const std::string path = OwnName(name, served);
    if (!served.empty()) return file.CreateNewBeneath(served, LeafOf(path));
    // Unlike CreateFolderFile there is no second attempt, so an existing file of this name is a
    // failure.
    return file.CreateNewExact(path);
}

bool DeleteFolderFile(const std::string& name) {
    std::string served;
    // Built the same way as in the create functions, so the name removed is the one they made,
    // letter for letter.
    const std::string path = OwnName(name, served);
    if (!served.empty()) return platform::DeleteFileBeneath(served, LeafOf(path));
    return platform::DeleteFile(path);
}

TServedFolder::TServedFolder(TFileRegistry& registry, std::string folder)
    : FRegistry(registry), FFolder(FolderKey(folder)) {
    // The key is computed once and kept, so the destructor releases the same text even if the
    // folder has been renamed on disk. The registry must outlive this object.
    FRegistry.ServeFolder(FFolder);
}

TServedFolder::~TServedFolder() { FRegistry.UnserveFolder(FFolder); }

TFileRegistry& GetFileRegistry() {
    // Built on first use and destroyed at exit, where Reset deletes temporary files still open.
    // TEngineFile's constructor calls this, so a static engine file is destroyed before the
    // registry it points to.
    static TFileRegistry registry;
    return registry;
}

}  // namespace korvel
