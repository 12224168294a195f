#include "engine/core/database/table.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/database/file_names.h"
#include "engine/core/database/table_swap.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

namespace {

TDataTable::TLockBeforeMiss& LockBeforeMissHook() {
    static TDataTable::TLockBeforeMiss hook;
    return hook;
}

TDataEngine& EngineOf(const TDataDirectory& d) {
    TDataEngine* engine = d.DataSession() && d.DataSession()->DataEngine() ? d.DataSession()->DataEngine()
                                                                           : GetDataEngine();
    if (!engine) throw std::logic_error("no engine object is installed");
    return *engine;
}

// The name without path and without its extension (a leading dot is no extension).
std::string BaseName(const std::string& name) {
    std::string file = FileNamePart(name);
    size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// Runs every step, then raises the first error any of them raised.
template <class... Steps>
void AllSteps(Steps&&... steps) {
    std::exception_ptr first;
    auto run = [&](auto& step) {
        try {
            step();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    };
    (run(steps), ...);
    if (first) std::rethrow_exception(first);
}

TDataTable::TIndexFileFactory& IndexFileFactory() {
    static TDataTable::TIndexFileFactory factory;
    return factory;
}

}  // namespace

// A template, so that the writes run inline: a std::function of a lambda with a few captures
// would allocate on every flush.
template <class F>
void TDataTable::JournalledWrite(F&& writes) {
    std::optional<TWriteJournal> journal;
    if (!TWriteJournal::Active() && JournalsWrites()) {
        // A journal left in the way is replayed under the database's region when this object
        // holds no table's write lock; otherwise the write is refused for now (a lock error).
        journal.emplace(FDataDirectory.Directory(), [this] {
            if (!FDataDirectory.Locks()) RaiseTableError(KORVEL_WRITELOCK);
            FDataDirectory.Locks()->RecoverJournal();
        });
    }
    // An in-memory table's write sequence is put back whole when a write of it is refused.
    std::optional<TMemoryWrites> memoryWrites;
    if (!IsRemote() && FDataDirectory.InMemory()) memoryWrites.emplace();
    try {
        writes();
        if (journal) {
            journal->Commit();
            NoteCommitWritten();
        }
        if (memoryWrites) memoryWrites->Keep();
    } catch (...) {
        if (journal || (memoryWrites && memoryWrites->Active())) {
            // The cache took its blocks for written: it follows the files again.
            journal.reset();
            memoryWrites.reset();
            try {
                FreeBuffers(false, true, false);
            } catch (...) {
                // The write's error is rethrown below; buffers not freed now are reread later.
            }
        }
        throw;
    }
}

void TDataTable::Install() {
    TDataDirectory::SetSharedTableFactory(
        [](TDataDirectory& owner) -> std::unique_ptr<ISharedTable> { return std::make_unique<TDataTable>(owner); });
}

void TDataTable::SetLockBeforeMiss(TLockBeforeMiss hook) { LockBeforeMissHook() = std::move(hook); }

void TDataTable::SetIndexFileFactory(TIndexFileFactory factory) { IndexFileFactory() = std::move(factory); }

TDataTable::TDataTable(TDataDirectory& owner)
    : FDataDirectory(owner),
      FFileOwner(*this),
      FDataPassword(owner.DataSession()),
      FCipher(*this),
      FLocks(this) {
    FDataFile = std::make_unique<TDataFile>(&FFileOwner);
    if (IndexFileFactory()) FIndexFile = IndexFileFactory()(&FFileOwner, FDataFile.get());
    if (!FIndexFile) FIndexFile = std::make_unique<TIndexFile>(&FFileOwner, FDataFile.get());
    FBlobFile = std::make_unique<TBlobFile>(&FFileOwner, FDataFile.get());
    FDataFile->SetCipher(&FCipher);
    FIndexFile->SetCipher(&FCipher);
    FBlobFile->SetCipher(&FCipher);
}

TDataTable::~TDataTable() {
    try {
        // Changes of an unfinished transaction are dropped, never written.
        RollbackTransaction();
    } catch (...) {
        // A destructor must not throw: what the rollback could not drop is never written.
    }
    try {
        FInTransaction = false;
        // A table no one has open (a transaction's, one kept open) has no use left to count off.
        CloseTable(true, FUseCount == 0);
    } catch (...) {
        // A destructor must not throw: the files are closed below in any case.
    }
    try {
        CloseFiles();
    } catch (...) {
        // A destructor must not throw; the system releases the handles with the process.
    }
}

// ---- Small parts ------------------------------------------------------------------------------------

void TDataTable::SetTableName(const std::string& value) {
    if (!FIsOpen && value != FTableName) FDataTableLocks = nullptr;
    FTableName = value;
}

void TDataTable::IncClientUseCount() { ++FClientUseCount; }

void TDataTable::DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
}

bool TDataTable::IsRemote() const { return FDataDirectory.IsRemote(); }

TDataSession* TDataTable::DataSession() const { return FDataDirectory.DataSession(); }

const TDataSession& TDataTable::Session() const {
    if (!DataSession()) throw std::logic_error("the table's database has no session");
    return *DataSession();
}

std::string TDataTable::ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }

void TDataTable::RaiseTableError(uint16_t code) const {
    TErrorContext context;
    context.TableName = ProperTableName();
    context.DatabaseName = ProperDataDirectoryName();
    RaiseError(code, context);
}

bool TDataTable::TFileOwner::StrictChangeDetection() const {
    return FTable.DataSession() && FTable.DataSession()->StrictChangeDetection();
}

bool TDataTable::TFileOwner::ForceBufferFlush() const {
    return FTable.DataSession() && FTable.DataSession()->ForceBufferFlush();
}

bool TDataTable::TFileOwner::LockBeforeMiss(TDataCursor* dataCursor) {
    if (!dataCursor || !LockBeforeMissHook()) return true;
    return LockBeforeMissHook()(FTable, dataCursor);
}

void TDataTable::TCipherGate::Ready() {
    if (FTable.FDataPassword.DataPassword().Data()) return;
    FTable.FDataPassword.SetErrorNames(FTable.ProperTableName(), FTable.ProperDataDirectoryName());
    FTable.FDataPassword.VerifyDigest(FTable.FDataFile->Header().Digest);
}

void TDataTable::TCipherGate::Encrypt(uint8_t* buffer, int32_t size) {
    Ready();
    FTable.FDataPassword.Encrypt(buffer, size);
}

void TDataTable::TCipherGate::Decrypt(uint8_t* buffer, int32_t size) {
    Ready();
    FTable.FDataPassword.Decrypt(buffer, size);
}

// ---- File names ---------------------------------------------------------------------------------

std::string TDataTable::FileNameWith(const std::string& extension) const {
    return FDataDirectory.Directory() + BaseName(FTableName) + extension;
}

std::string TDataTable::DataFileName() const {
    TDataEngine& e = EngineOf(FDataDirectory);
    return FileNameWith(FTemporary ? e.DataTempExtension() : e.DataExtension());
}

std::string TDataTable::IndexFileName() const {
    TDataEngine& e = EngineOf(FDataDirectory);
    return FileNameWith(FTemporary ? e.IndexTempExtension() : e.IndexExtension());
}

std::string TDataTable::BlobFileName() const {
    TDataEngine& e = EngineOf(FDataDirectory);
    return FileNameWith(FTemporary ? e.BlobTempExtension() : e.BlobExtension());
}

void TDataTable::AssignTableParams(bool useTemporaryFlag, bool isResultSet) {
    const std::string names[3] = {DataFileName(), IndexFileName(), BlobFileName()};
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
    for (int i = 0; i < 3; ++i) {
        TTableFile* f = files[i];
        f->SetFileName(names[i]);
        f->SetExclusive(FExclusive);
        f->SetReadOnly(FReadOnly);
        f->SetInMemory(FDataDirectory.InMemory());
        f->SetTemporary(useTemporaryFlag && FTemporary);
        // A temporary result table lives and dies with its statement: small, it stays in memory.
        f->SetMemoryStage(useTemporaryFlag && FTemporary && isResultSet && !FDataDirectory.InMemory());
    }
    FIndexFile->SetBufferAll(isResultSet && !FDataDirectory.InMemory());
}

void TDataTable::SetDefaultIndexDefinitions() {
    TIndexDefinition primary = AutoPrimaryIndexDefinition();
    primary.IndexName.clear();
    primary.KeyUnique = true;
    primary.KeyDescending = false;
    primary.KeyCaseInsensitive = false;
    primary.KeyCompressionType = 0;
    primary.KeyFieldCount = 1;
    primary.KeyFields.fill(0);
    primary.KeyFields[0] = kRecordIDFieldNum;
    primary.KeySize = 5;
    primary.NoKeyStatistics = false;
    FIndexFile->SetIndexDefinition(0, primary);

    TIndexDefinition text;
    text.IndexName = kTextIndexName;
    text.KeySize = kTextIndexKeySize;
    text.KeyUnique = false;
    text.KeyCompressionType = 3;
    text.KeyFieldCount = 0;
    text.NoKeyStatistics = true;
    text.IndexChanged = false;
    text.RemoveIndex = false;
    FIndexFile->SetIndexDefinition(kTextIndexSlot, text);
}

// ---- Opening and closing ------------------------------------------------------------------------------

void TDataTable::RecreateIndexFile() {
    FIndexFile->CloseFile();
    FIndexFile->CreateFile();
    SetDefaultIndexDefinitions();
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->CloseFile();
    FIndexFile->OpenFile();
    FMissingIndex = true;
}

void TDataTable::OpenTable(bool systemOpen, bool doHeaderChecks) {
    if (!systemOpen) IncUseCount();
    if (FIsOpen) return;
    if (IsRemote()) {
        FIsOpen = true;
        return;
    }
    try {
        FMissingIndex = false;
        FIsOpen = true;
        AssignTableParams(true, false);
        // Exclusive and read-only opens take no read lock (which replays a journal left by a dead
        // writer): the table is read only once no such journal lies in the folder. Replayed before
        // the files are opened, since an exclusive open shuts the replay out of them.
        if (FDataDirectory.Locks() && !FTemporary) {
            FDataDirectory.Locks()->RecoverSwapBeforeOpen(FReadOnly);
            FDataDirectory.Locks()->RecoverJournalBeforeUnlockedRead(FReadOnly);
        }
        // Verification, repair and alteration open the files in the units their contents confirm.
        FDataFile->SetDeriveGeometry(!doHeaderChecks);
        FDataFile->OpenFile();
        try {
            FIndexFile->OpenFile();
        } catch (const EEngineError& e) {
            // Only a missing index file is replaced. A file that cannot be read keeps its index
            // definitions: they exist nowhere else.
            if (e.ErrorCode != KORVEL_OSENOENT) throw;
            // The secondary and unique indexes were defined in that file alone: an ordinary open
            // refuses, naming the file, rather than go on without them. Only the repair's open
            // (no header checks) makes the file anew, and the repair reports the loss.
            if (doHeaderChecks) {
                TErrorContext missing;
                missing.TableName = FIndexFile->FileName().substr(FIndexFile->FileName().find_last_of('/') + 1);
                missing.DatabaseName = ProperDataDirectoryName();
                RaiseError(KORVEL_OSENOENT, missing);
            }
            RecreateIndexFile();
        }
        if (HasBlobs()) FBlobFile->OpenFile();
        FReadOnly = FReadOnly || FDataFile->ReadOnly() || FIndexFile->ReadOnly() ||
                    (HasBlobs() && FBlobFile->ReadOnly());
        FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                          (HasBlobs() && FBlobFile->MarkedReadOnly());
        if (FMarkedReadOnly) FReadOnly = true;
        if (!FExclusive && !FMarkedReadOnly && !FDataTableLocks && FDataDirectory.Locks())
            FDataTableLocks = FDataDirectory.Locks()->AddDataTable(FTableName);
        // Released below when this open holds it: a new lock, or a byte taken back from the last
        // statement on the table (not a new lock, but no one else's to release either).
        const bool heldBefore = FDataTableLocks && (FDataTableLocks->LockStates() & lsReadLocked);
        if (FDataTableLocks) FDataTableLocks->ReadLock();
        const bool readLocked = !heldBefore && FDataTableLocks && (FDataTableLocks->LockStates() & lsReadLocked);
        try {
            ReadHeaders();
            if (doHeaderChecks) CheckHeaders();
        } catch (...) {
            if (readLocked) FDataTableLocks->ReadUnlock();
            throw;
        }
        if (readLocked) FDataTableLocks->ReadUnlock();
    } catch (...) {
        try {
            CloseTable(true, systemOpen);
            if (FIsOpen) CloseFiles();
        } catch (...) {
            // The open's own failure is rethrown below; a failing cleanup adds nothing.
        }
        throw;
    }
}

void TDataTable::CloseFiles() {
    if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
    if (FBlobFile->IsOpen()) FBlobFile->CloseFile();
    if (FDataFile->IsOpen()) FDataFile->CloseFile();
    FMissingIndex = false;
    FWrittenTo = false;
    FIsOpen = false;
}

void TDataTable::CloseTable(bool freeIfTemporary, bool systemOpen) {
    if (!FIsOpen) return;
    if (!systemOpen) DecUseCount();
    if (FUseCount > 0 || FInTransaction) return;
    if (IsRemote()) {
        FLocks.UnlockAll(false);
        FIsOpen = false;
        return;
    }
    if (FExclusive && !FReadOnly && FDataFile->IsOpen()) {
        if (freeIfTemporary && FTemporary)
            FreeBuffers(true, false, false);
        else
            FlushBuffers(true, false, false, false, false);
    }
    if (FDataFile->IsOpen()) {
        AllSteps([&] { FLocks.UnlockAll(false); }, [&] { FLocks.UnlockAllSemaphores(); },
                 [&] {
                     if (FDataTableLocks) FDataTableLocks->ReadUnlock();
                 },
                 [&] {
                     if (FDataTableLocks && !FInTransaction) FDataTableLocks->WriteUnlock(true);
                 });
    }
    if (FDataDirectory.KeepTablesOpen() && !systemOpen && !FExclusive) return;
    CloseFiles();
}

void TDataTable::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                             bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                             int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                             const std::vector<TFieldDefinition>& fieldDefinitions, uint8_t numberOfIndexes,
                             const TIndexDefinitions& indexDefinitions, bool useTemporaryFlag, bool isResultSet) {
    IncUseCount();
    FIsOpen = true;
    if (IsRemote()) return;
    bool created[3] = {false, false, false};
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
    try {
        AssignTableParams(useTemporaryFlag, isResultSet);
        // A table in a database folder is made under staging names and put in place by one swap
        // (the data file last), so that a process dying part-way leaves the folder without the
        // table, or with the one it replaces, never with a table that cannot open.
        std::string finalNames[3];
        const bool staged = !FTemporary;
        if (staged)
            for (int i = 0; i < 3; ++i) {
                finalNames[i] = files[i]->FileName();
                files[i]->SetFileName(finalNames[i] + kCreatedSuffix);
            }
        FDataFile->CreateFile();
        created[0] = true;
        TMD5Digest digest{};
        if (newEncrypted) {
            if (DataSession()) DataSession()->AddPassword(newPassword);
            FDataPassword.SetErrorNames(ProperTableName(), ProperDataDirectoryName());
            digest = FDataPassword.GetDigestForPassword(newPassword);
        }
        FDataFile->UpdateHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, digest,
                                newDescription, newIndexPageSize, newBlobBlockSize,
                                newLastAutoIncID == -1 ? 0 : newLastAutoIncID);
        FDataFile->SetFieldDefinitions(fieldDefinitions);
        FDataFile->WriteHeader(true);
        FDataFile->WriteFieldDefinitions();
        FDataFile->InitializeBuffers();

        FIndexFile->CreateFile();
        created[1] = true;
        FIndexFile->AddPrimaryIndex(indexDefinitions[0]);
        for (uint8_t i = 1; i <= numberOfIndexes && i <= kMaxSecondaryIndexes; ++i)
            FIndexFile->AddSecondaryIndex(indexDefinitions[i]);
        FIndexFile->SetIndexDefinition(kTextIndexSlot, indexDefinitions[kTextIndexSlot]);
        FIndexFile->WriteHeader(true);
        FIndexFile->WriteIndexDefinitions(true);
        FIndexFile->InitializeBuffers();

        if (HasBlobs()) {
            FBlobFile->CreateFile();
            created[2] = true;
            FBlobFile->WriteHeader(true);
            FBlobFile->InitializeBuffers();
        }
        if (staged) PlaceCreatedFiles(finalNames);
    } catch (...) {
        // Only what this call created goes: a failed exclusive creation leaves another's files.
        for (int i = 0; i < 3; ++i) {
            try {
                if (files[i]->IsOpen()) files[i]->CloseFile();
                if (created[i]) files[i]->DeleteFile();
            } catch (...) {
                // A file left behind is harmless; the creation's error is the one reported.
            }
        }
        DecUseCount();
        FIsOpen = false;
        throw;
    }
}

void TDataTable::PlaceCreatedFiles(const std::string (&finalNames)[3]) {
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), FBlobFile.get()};
    for (TTableFile* f : {files[1], files[2], files[0]})
        if (f->IsOpen()) f->CloseFile();
    TTableSwap swap(FDataDirectory.InMemory());
    swap.Add(finalNames[1], files[1]->FileName(), std::string());
    // A table without BLOBs keeps no BLOB file of the table it replaces.
    swap.Add(finalNames[2], HasBlobs() ? files[2]->FileName() : std::string(), std::string());
    swap.Add(finalNames[0], files[0]->FileName(), std::string());
    swap.Run();
    for (int i = 0; i < 3; ++i) files[i]->SetFileName(finalNames[i]);
    FDataFile->OpenFile();
    FIndexFile->OpenFile();
    if (HasBlobs()) FBlobFile->OpenFile();
}

void TDataTable::DeleteTable() {
    if (IsRemote()) return;
    AssignTableParams(true, false);
    FDataFile->DeleteFile();
    FIndexFile->DeleteFile();
    if (FBlobFile->Exists()) FBlobFile->DeleteFile();
    if (!FDataDirectory.InMemory()) return;
    // An in-memory table's kept copies (an optimisation's, an index build's) outlive no process and
    // hold memory its session is bounded by: they go with the table.
    const TTableFileNames kept = TableFileNames(EngineOf(FDataDirectory), FDataDirectory.Directory(),
                                                BaseName(FTableName), TTableFileKind::Backup);
    for (const std::string& name : {kept.Data, kept.Index, kept.Blob}) {
        TEngineFile f;
        f.SetFileName(name);
        f.SetInMemory(true);
        if (f.Exists()) f.DeleteFile();
    }
}

void TDataTable::RenameTable(TDataDirectory* newDataDirectory, const std::string& newTableName,
                             bool backupExtensions) {
    if (IsRemote()) return;
    AssignTableParams(true, false);
    TDataDirectory& target = newDataDirectory ? *newDataDirectory : FDataDirectory;
    TDataEngine& e = EngineOf(FDataDirectory);
    const std::string base = target.Directory() + BaseName(newTableName);
    struct Item {
        TTableFile* file;
        std::string extension;
        std::string backupExtension;
    } items[3] = {{FDataFile.get(), FTemporary ? e.DataTempExtension() : e.DataExtension(), e.DataBackupExtension()},
                  {FIndexFile.get(), FTemporary ? e.IndexTempExtension() : e.IndexExtension(),
                   e.IndexBackupExtension()},
                  {FBlobFile.get(), FTemporary ? e.BlobTempExtension() : e.BlobExtension(), e.BlobBackupExtension()}};
    for (Item& item : items) {
        std::string newName = base + (backupExtensions ? item.backupExtension : item.extension);
        if (backupExtensions) {
            TEngineFile old;
            old.SetFileName(newName);
            old.SetInMemory(target.InMemory());
            if (old.Exists()) old.DeleteFile();
        }
        if (item.file->Exists()) item.file->RenameFile(newName);
    }
}

void TDataTable::EmptyTable() {
    // The cut files and their new headers reach the disk together (or not at all): a header
    // written later would leave files shorter than their old headers say.
    FreeBuffers(true, false, false);
    JournalledWrite([&] {
        ClearHeaders();
        WriteCachedBlocks(false, true, true, true, false);
    });
}

void TDataTable::EmptyIndex() {
    ClearIndexHeader();
    if (FIndexFile->IsOpen()) FIndexFile->FreeBuffers();
}

void TDataTable::InternalBackupIndex(TDataDirectory& tempDataDirectory) {
    FlushBuffers(false, false, false, false, false);
    const std::string saved =
        tempDataDirectory.Directory() + BaseName(FTableName) + EngineOf(FDataDirectory).IndexBackupExtension();
    try {
        FIndexFile->CopyToFile(saved, 0, nullptr, nullptr, 100);
    } catch (...) {
        // A copy cut short (a full disk, the in-memory tables' limit) is no backup: it goes, and
        // gives back what it took.
        try {
            TEngineFile partial;
            partial.SetFileName(saved);
            partial.SetInMemory(tempDataDirectory.InMemory());
            if (partial.Exists()) partial.DeleteFile();
        } catch (...) {
            // The copy's error is the one reported.
        }
        throw;
    }
}

void TDataTable::InternalRestoreIndex(TDataDirectory& tempDataDirectory, bool removeOnly, bool removeBackup) {
    TDataEngine& e = EngineOf(FDataDirectory);
    TEngineFile saved;
    saved.SetFileName(tempDataDirectory.Directory() + BaseName(FTableName) + e.IndexBackupExtension());
    saved.SetInMemory(tempDataDirectory.InMemory());
    if (!removeOnly) {
        FIndexFile->CopyFromFile(saved.FileName(), nullptr, nullptr, 100);
        FIndexFile->FreeBuffers();
        FIndexFile->ReadHeader();
        FIndexFile->ReadIndexDefinitions();
    }
    if (removeBackup) {
        if (saved.Exists()) saved.DeleteFile();
        return;
    }
    if (&tempDataDirectory == &FDataDirectory) return;
    // The saved copy moves into the table's own folder under the same name.
    saved.SetExclusive(true);
    saved.OpenFile();
    try {
        saved.CopyToFile(FDataDirectory.Directory() + BaseName(FTableName) + e.IndexBackupExtension(), 0, nullptr,
                         nullptr, 100);
    } catch (...) {
        saved.CloseFile();
        try {
            saved.DeleteFile();
        } catch (...) {
            // A partial copy that cannot be deleted is left; the copy's error is the one reported.
        }
        throw;
    }
    saved.CloseFile();
    saved.DeleteFile();
}

// ---- Buffers --------------------------------------------------------------------------------------------

bool TDataTable::HeaderAsSeen() {
    // A header changed here and not yet written, or one read through this thread's journal, is
    // read the usual way.
    if (FHeaderSeenID == 0 || FDataFile->Header().IsDirty || TWriteJournal::Active() || !FDataFile->BaseFile())
        return false;
    return FDataFile->BaseFile()->HeadEquals(FHeaderSeen.data(), static_cast<int32_t>(FHeaderSeen.size()),
                                             FHeaderSeenID);
}

void TDataTable::NoteHeaderSeen() {
    FHeaderSeenID = 0;
    if (TWriteJournal::Active() || !FDataFile->BaseFile()) return;
    uint64_t id = 0;
    if (!FDataFile->BaseFile()->HeadCopy(FHeaderSeen.data(), static_cast<int32_t>(FHeaderSeen.size()), id)) return;
    FHeaderSeenID = id;
}

void TDataTable::NoteCommitWritten() {
    if (IsRemote() || !FDataFile->IsOpen() || FDataFile->Header().IsDirty || TWriteJournal::Active() ||
        !FDataFile->BaseFile())
        return;
    uint64_t id = 0;
    std::array<uint8_t, kTableHeaderSize> stored;
    if (!FDataFile->BaseFile()->HeadCopy(stored.data(), kTableHeaderSize, id) ||
        UnpackDataHeader(stored.data()).Common.UpdateStamp != FDataFile->Header().Common.UpdateStamp)
        return;
    // The header as this commit wrote it, seen.
    FHeaderSeen = stored;
    FHeaderSeenID = id;
}

bool TDataTable::PerformChangeDetection() {
    if (IsRemote() || !FDataFile->IsOpen()) return false;
    if (HeaderAsSeen()) return false;
    const bool changed = FDataFile->CheckForChanges();
    NoteHeaderSeen();
    if (!changed) return false;
    FDataFile->FreeBuffers();
    if (FIndexFile->IsOpen()) {
        FIndexFile->ReadHeader();
        FIndexFile->FreeBuffers();
    }
    if (HasBlobs() && FBlobFile->IsOpen()) {
        FBlobFile->ReadHeader();
        FBlobFile->FreeBuffers();
    }
    return true;
}

void TDataTable::UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader, bool updateBlobHeader) {
    if (updateDataHeader && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
    if (updateIndexHeader && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
    if (updateBlobHeader && HasBlobs() && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp();
}

void TDataTable::FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                              bool forceOSFlush) {
    if (FReadOnly) return;
    if (FInTransaction) {
        UpdateHeaderStamps(forceDataHeader, forceIndexHeader, forceBlobHeader);
        return;
    }
    // A flush of its own (a record written outside a transaction, a close) is one journalled write
    // sequence; within a commit the database's journal takes every table's writes.
    JournalledWrite(
        [&] { WriteCachedBlocks(adjustBuffers, forceDataHeader, forceIndexHeader, forceBlobHeader, forceOSFlush); });
}

bool TDataTable::JournalsWrites() const {
    // Exclusive tables too: their caches then keep dirty blocks until a flush at the end of an
    // operation (see WriteCacheFull) instead of writing them in place to make room.
    // A maintenance work table is made whole beside the table before a swap puts it in place.
    return !IsRemote() && !FDataDirectory.InMemory() && !FTemporary && !FReadOnly && !FWrittenBeside &&
           FDataFile->IsOpen();
}

namespace {
// Dirty bytes an exclusive table keeps before it flushes between operations, at least: each
// flush costs a journal, and the blocks of a bulk append are rewritten many times before done.
int64_t gWriteBatchBytes = int64_t{4} << 20;
}  // namespace

void TDataTable::SetWriteBatchBytes(int64_t bytes) { gWriteBatchBytes = std::max<int64_t>(bytes, 0); }
int64_t TDataTable::WriteBatchBytes() { return gWriteBatchBytes; }

bool TDataTable::WriteCacheFull() {
    // Tables without a journal write to make room in their caches as they go.
    if (IsRemote() || FReadOnly || !JournalsWrites()) return false;
    int64_t queued = 0, configured = 0;
    for (TTableFile* f : {static_cast<TTableFile*>(FDataFile.get()), static_cast<TTableFile*>(FIndexFile.get()),
                          HasBlobs() ? static_cast<TTableFile*>(FBlobFile.get()) : nullptr}) {
        if (!f || !f->IsOpen()) continue;
        queued += f->QueuedWriteBytes();
        configured += f->ConfiguredCacheBytes();
    }
    return queued >= std::max(configured, gWriteBatchBytes);
}

void TDataTable::WriteCachedBlocks(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                                   bool forceBlobHeader, bool forceOSFlush) {
    const bool osFlush = forceOSFlush || (DataSession() && DataSession()->ForceBufferFlush());
    bool dataHeaderWritten = false;
    bool otherHeaderWritten = false;
    if (FDataFile->IsOpen()) {
        bool wrote = FDataFile->FlushBuffers();
        dataHeaderWritten = FDataFile->WriteHeader(forceDataHeader || wrote);
        if (FDataFile->FieldsAreDirty()) wrote = FDataFile->WriteFieldDefinitions() || wrote;
        if ((wrote || dataHeaderWritten) && osFlush) FDataFile->Flush();
        if (adjustBuffers) FDataFile->AdjustBuffers();
    }
    if (FIndexFile->IsOpen()) {
        bool wrote = FIndexFile->FlushBuffers();
        bool header = FIndexFile->WriteHeader(forceIndexHeader || wrote);
        if (FIndexFile->IndexesAreDirty()) wrote = FIndexFile->WriteIndexDefinitions(false) || wrote;
        if ((wrote || header) && osFlush) FIndexFile->Flush();
        if (adjustBuffers) FIndexFile->AdjustBuffers();
        otherHeaderWritten = otherHeaderWritten || header;
    }
    if (HasBlobs() && FBlobFile->IsOpen()) {
        bool wrote = FBlobFile->FlushBuffers();
        bool header = FBlobFile->WriteHeader(forceBlobHeader || wrote);
        if ((wrote || header) && osFlush) FBlobFile->Flush();
        if (adjustBuffers) FBlobFile->AdjustBuffers();
        otherHeaderWritten = otherHeaderWritten || header;
    }
    // Other processes compare only the data header's stamp: it must move with every header.
    if (FDataFile->IsOpen() && !dataHeaderWritten && otherHeaderWritten) {
        FDataFile->WriteHeader(true);
        if (osFlush) FDataFile->Flush();
    }
}

void TDataTable::FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes) {
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), HasBlobs() ? FBlobFile.get() : nullptr};
    for (TTableFile* f : files) {
        if (!f || !f->IsOpen()) continue;
        f->FreeBuffers();
        if (adjustBuffers) f->AdjustBuffers();
        if (readHeaders) f->ReadHeader();
        if (f == FIndexFile.get() && readIndexes) FIndexFile->ReadIndexDefinitions();
    }
}

bool TDataTable::LeaveMemory() {
    if (!FExclusive) return true;
    bool written = true;
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), HasBlobs() ? FBlobFile.get() : nullptr};
    for (TTableFile* f : files)
        if (f && f->IsOpen()) written = f->LeaveMemory() && written;
    return written;
}

void TDataTable::FlushOSBuffers() {
    if (FReadOnly || (DataSession() && DataSession()->ForceBufferFlush())) return;
    if (FDataFile->IsOpen()) FDataFile->Flush();
    if (FIndexFile->IsOpen()) FIndexFile->Flush();
    if (HasBlobs() && FBlobFile->IsOpen()) FBlobFile->Flush();
}

void TDataTable::HoldBlocksInCache(bool hold) {
    if (!FExclusive) return;
    // The cache writes to make room only in files it believes exclusive.
    FDataFile->SetExclusive(!hold);
    FIndexFile->SetExclusive(!hold);
    FBlobFile->SetExclusive(!hold);
    FHoldingBlocks = hold;
}

void TDataTable::CutToHeaders() {
    // Writers of the table are kept out by the transaction: nobody else can have appended.
    TTableFile* files[3] = {FDataFile.get(), FIndexFile.get(), HasBlobs() ? FBlobFile.get() : nullptr};
    for (TTableFile* f : files) {
        if (!f || !f->IsOpen() || f->GetSize() <= f->FileSize()) continue;
        f->LockFile();
        try {
            f->Seek(f->FileSize(), 0);
            f->Write(nullptr, 0);
        } catch (...) {
            f->UnlockFile();
            throw;
        }
        f->UnlockFile();
    }
}

// ---- Headers ----------------------------------------------------------------------------------------------

void TDataTable::ReadHeaders() {
    FDataFile->ReadHeader();
    FIndexFile->ReadHeader();
    if (HasBlobs()) FBlobFile->ReadHeader();
}

void TDataTable::CheckHeaders() {
    FDataFile->CheckHeader();
    if (!FMissingIndex) FIndexFile->CheckHeader();
    if (HasBlobs()) FBlobFile->CheckHeader();
}

void TDataTable::ClearHeaders() {
    if (FDataFile->IsOpen()) FDataFile->ClearHeader();
    if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
    if (HasBlobs() && FBlobFile->IsOpen()) FBlobFile->ClearHeader();
}

void TDataTable::ClearIndexHeader() {
    if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
}

void TDataTable::RepairHeaders(TDataCursor* dataCursor, bool verifyOnly, bool& dataValid, bool& indexValid,
                               bool& blobValid) {
    dataValid = FDataFile->RepairHeader(dataCursor, verifyOnly);
    indexValid = FIndexFile->RepairHeader(dataCursor, verifyOnly);
    blobValid = !HasBlobs() || FBlobFile->RepairHeader(dataCursor, verifyOnly);
}

void TDataTable::UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                                  bool newEncrypted, const std::string& newPassword,
                                  const std::string& newDescription, int32_t newIndexPageSize,
                                  int32_t newBlobBlockSize, int32_t newLastAutoIncID) {
    TMD5Digest digest{};
    if (newEncrypted) {
        FDataPassword.SetErrorNames(ProperTableName(), ProperDataDirectoryName());
        digest = FDataPassword.GetDigestForPassword(newPassword);
    }
    FDataFile->UpdateHeader(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, digest,
                            newDescription, newIndexPageSize, newBlobBlockSize, newLastAutoIncID);
}

// ---- Locks and transactions ----------------------------------------------------------------------------------

void TDataTable::ReleaseOwnReadLock() {
    if (FDataTableLocks && (FDataTableLocks->LockStates() & lsReadLocked)) FDataTableLocks->ReadUnlock();
}

void TDataTable::StartTransaction() {
    if (FReadOnly || FInTransaction) return;
    if (!IsRemote()) {
        if (FExclusive && FIsOpen) FlushBuffers(false, false, false, false, false);
        if (FDataTableLocks) {
            if (FDataDirectory.RestrictedTransaction()) {
                if (FDataTableLocks->TransLock()) PerformChangeDetection();
            } else {
                FDataTableLocks->SetLockStates(FDataTableLocks->LockStates() | lsTransLocked);
                PerformChangeDetection();
            }
        }
        HoldBlocksInCache(true);
    }
    FInTransaction = true;
}

void TDataTable::CommitTransaction(bool forceFlush, bool releaseLocks) {
    if (FReadOnly || !FInTransaction) return;
    const bool local = !IsRemote();
    const bool restricted = FDataDirectory.RestrictedTransaction();
    FInTransaction = false;
    HoldBlocksInCache(false);
    auto backIn = [&] {
        FInTransaction = true;
        if (local) HoldBlocksInCache(true);
    };
    if (local) {
        bool regionTaken = false;
        try {
            if (restricted && FDataTableLocks && !(FDataTableLocks->LockStates() & lsWriteLocked)) {
                ReleaseOwnReadLock();
                FDataTableLocks->WriteLock(false);
                regionTaken = true;
            }
            FlushBuffers(releaseLocks, false, false, false, forceFlush);
        } catch (...) {
            // The table stays in the transaction: the caller's rollback drops what was not written
            // and releases its locks.
            if (regionTaken) {
                try {
                    FDataTableLocks->WriteUnlock(false);
                } catch (...) {
                    // The commit's error is set and rethrown below; the rollback releases the region.
                }
            }
            FCommitFailed = true;
            backIn();
            throw;
        }
        if (regionTaken) {
            try {
                FDataTableLocks->WriteUnlock(false);
            } catch (...) {
                if (!releaseLocks) backIn();
                throw;
            }
        }
        if (releaseLocks && restricted && FDataTableLocks) {
            // Under a commit journal the transaction byte keeps other writers out until the blocks
            // are in place.
            if (FCommitLocked)
                FTransUnlockPending = true;
            else
                FDataTableLocks->TransUnlock();
        }
    }
    if (!releaseLocks) backIn();
    FLocks.UnlockAll(true);
    if (local) FLocks.RetakeHeldReadLock();
}

void TDataTable::LockForCommit() {
    if (IsRemote() || FReadOnly || !FInTransaction || !FDataTableLocks ||
        (FDataTableLocks->LockStates() & lsWriteLocked))
        return;
    ReleaseOwnReadLock();
    FDataTableLocks->WriteLock(false);
    FCommitLocked = true;
}

void TDataTable::UnlockAfterCommit() {
    if (!FCommitLocked) return;
    FCommitLocked = false;
    const bool transUnlock = FTransUnlockPending && !FInTransaction;
    FTransUnlockPending = false;
    FDataTableLocks->WriteUnlock(false);
    if (transUnlock) FDataTableLocks->TransUnlock();
    FLocks.RetakeHeldReadLock();
}

void TDataTable::RollbackTransaction() {
    if (FReadOnly || !FInTransaction) return;
    const bool local = !IsRemote();
    FInTransaction = false;
    HoldBlocksInCache(false);
    ++FRollbacks;
    AllSteps(
        [&] {
            if (local && FIsOpen) FreeBuffers(true, true, false);
            if (local && FIsOpen && FCommitFailed) CutToHeaders();
            FCommitFailed = false;
        },
        [&] { FLocks.UnlockAll(true); },
        [&] {
            if (local && FDataDirectory.RestrictedTransaction() && FDataTableLocks) FDataTableLocks->TransUnlock();
        });
    if (local) FLocks.RetakeHeldReadLock();
}

}  // namespace korvel
