#pragma once
// The process's shared file registries: one TBaseFile per file name, for files on disk and for the
// files of the in-memory database. Opening a registered name adds a logical handle to the existing
// object, so exclusivity, byte-range locks and the file position are decided once per process.
// Results are 0 or a handle on success, otherwise a negated engine error code (-11010 not found,
// -11013 in use or name taken).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/files/base_file.h"
#include "engine/core/files/memory_budget.h"
#include "platform/os/file.h"

namespace korvel {

// Compares two file names with blanks trimmed on both sides and without regard to case.
int CompareFileNames(const std::string& a, const std::string& b);

class TFileRegistry {
public:
    explicit TFileRegistry(TDataEngine* owner = nullptr);
    ~TFileRegistry();
    TFileRegistry(const TFileRegistry&) = delete;
    TFileRegistry& operator=(const TFileRegistry&) = delete;

    // Frees every object of both registries (the engine's reset).
    void Reset();
    // The start of a forked child as a process of its own: the registrations inherited from the
    // parent are forgotten, so the child opens every file anew and the parent's locks count against
    // it. Nothing of the parent's is deleted, written or unlocked (its temporary files stay), and
    // the objects are kept, never freed, since tables the child inherited may still point to them.
    void ForgetInheritedFiles();

    void GetFileNames(bool isMemory, const std::string& dirMask, bool includePath, bool includeExtensions,
                      std::vector<std::string>& list);
    // Binary search of one registry; the caller holds that registry's section. indexPos is the
    // entry's position or, when absent, where the name would be inserted.
    bool FindFile(const std::string& value, bool isMemory, size_t& indexPos);
    bool FileExists(const std::string& value, bool isMemory, bool isHidden);
    std::string GetTempFileName(const std::string& tempDirectory, const std::string& extension, bool isMemory,
                                bool isHidden);

    // beneath: the folder the file is opened beneath without following links (see
    // TBaseFile::SetBeneath); empty to open it by name.
    int32_t CreateFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool isTemporary, bool isHidden,
                       const std::string& beneath = {});
    int32_t OpenFile(const std::string& value, bool isMemory, TBaseFile*& newFile, bool& isMarkedReadOnly,
                     bool& isReadOnly, bool isExclusive, bool isTemporary, bool isHidden,
                     const std::string& beneath = {});
    int32_t CloseFile(TBaseFile* existingFile, bool isMemory, int32_t fileHandle);
    int32_t RenameFile(const std::string& value, bool isMemory, const std::string& newName,
                       const std::string& beneath = {});
    int32_t DeleteFile(const std::string& value, bool isMemory, const std::string& beneath = {});

    // The folders a server serves to its clients: every file directly in one of them (a table's
    // files, their backups and work copies) is created, opened, renamed and deleted beneath the
    // folder's descriptor with no link followed and refused with a second name (see
    // TBaseFile::SetBeneath), whoever opens it in this process. Counted: a folder stays served
    // until each ServeFolder has had its UnserveFolder.
    void ServeFolder(const std::string& folder);
    void UnserveFolder(const std::string& folder);
    // The served folder a disk file's name lies directly in, else empty.
    std::string ServedFolderOf(const std::string& fileName);
    // Told the name of a served folder's file refused because it has more than one name (a hard
    // link, as a copy of a folder made with links leaves every file), so that its server can say
    // why; nullptr for none. A hook is replaced only with the same data or by none.
    using TRefusedFileHook = void (*)(void* data, const std::string& fileName);
    void SetRefusedFileHook(void* data, TRefusedFileHook hook);
    // A served file's open or create was refused (AccessDenied): the hook learns of it when the
    // name is a regular file with more than one name. Leaves LastOSError() as it was.
    void NoteRefusedFile(const std::string& fileName);

    std::recursive_mutex& Section(bool isMemory) { return isMemory ? FMemoryFileListSection : FPhysicalFileListSection; }
    // Number of registered objects (open or closed).
    size_t Count(bool isMemory);
    // The budget the in-memory files under folder count against, those there now and those made
    // or renamed there later; nullptr takes the folder's budget away (files keep what they have).
    void SetMemoryBudget(const std::string& folder, std::shared_ptr<TMemoryBudget> budget);
    // The bytes every in-memory file of the process holds (see TMemoryFile::Charged).
    int64_t MemoryBytes();
    // The registered object of a name, or nullptr.
    TBaseFile* Find(const std::string& value, bool isMemory);

private:
    using TFileList = std::vector<std::unique_ptr<TBaseFile>>;
    TFileList& List(bool isMemory) { return isMemory ? FMemoryFileList : FPhysicalFileList; }
    std::unique_ptr<TBaseFile> NewFile(bool isMemory, const std::string& name);
    // The registry key of a name: trimmed, and for disk files "\" made "/" and the spelling found on
    // disk. False (-11013 in error) when the folder holds two spellings of the name.
    bool KeyOf(const std::string& value, bool isMemory, std::string& key, int32_t& error);
    // The budget of the folder an in-memory file name lies under, or nullptr.
    std::shared_ptr<TMemoryBudget> BudgetOf(const std::string& name) const;

    TDataEngine* FDataEngine;
    // beneath as given, else the served folder the disk file lies in.
    std::string BeneathOf(const std::string& key, bool isMemory, const std::string& beneath);

    TFileList FPhysicalFileList;
    TFileList FMemoryFileList;
    std::recursive_mutex FPhysicalFileListSection;
    std::recursive_mutex FMemoryFileListSection;
    // Folder (no trailing separator) and budget; under FMemoryFileListSection.
    std::vector<std::pair<std::string, std::shared_ptr<TMemoryBudget>>> FMemoryBudgets;
    std::mutex FServedSection;
    std::map<std::string, int32_t> FServedFolders;
    std::mutex FRefusedSection;
    void* FRefusedData = nullptr;
    TRefusedFileHook FRefusedHook = nullptr;
};

// Holds a folder served (TFileRegistry::ServeFolder) for its lifetime.
class TServedFolder {
public:
    TServedFolder(TFileRegistry& registry, std::string folder);
    ~TServedFolder();
    TServedFolder(const TServedFolder&) = delete;
    TServedFolder& operator=(const TServedFolder&) = delete;
    const std::string& Folder() const { return FFolder; }

private:
    TFileRegistry& FRegistry;
    std::string FFolder;
};

// The registry of this process.
TFileRegistry& GetFileRegistry();

// Opens a file the engine keeps in a folder by itself (the commit journal, the swap record, a table
// file a journal's replay writes) as platform::File::Open does, or beneath the folder, following
// no link and refusing a second name, when the process's registry serves the folder.
bool OpenFolderFile(platform::File& file, const std::string& name, platform::FileAccess access,
                    platform::FileShare share);
// The engine's own files of a folder that it always spells itself (the swap record, a swap's note,
// the lock file) made and removed under exactly that spelling, a file of the name in another case
// being none of them; beneath the folder, following no link and refusing a second name, when the
// process's registry serves it (as OpenFolderFile).
// Creates the file, or truncates the existing one, as platform::File::Create does.
bool CreateFolderFile(platform::File& file, const std::string& name);
// Creates the file, which must not exist yet (AlreadyExists), as platform::File::CreateNewExact does.
bool CreateNewFolderFile(platform::File& file, const std::string& name);
// Deletes the file as platform::DeleteFile does; a link at the name is itself deleted.
bool DeleteFolderFile(const std::string& name);

}  // namespace korvel
