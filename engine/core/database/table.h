#pragma once
// One table as one database object sees it: the single object that every cursor and statement of
// that database shares for the table. It owns the table's data, index and BLOB files and their
// caches, its lock-file entry, the record, table and semaphore locks it holds and the password that
// opens it. It decides when the files are opened, created, renamed, deleted and closed, when cached
// blocks are written, dropped or kept (inside a transaction nothing reaches the disk before the
// commit; each flush is one write sequence through the folder's commit journal), and notices other
// writers by the data header's update stamp.
#include <array>
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/buffer_cache.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/file_names.h"
#include "engine/core/database/lock_file.h"
#include "engine/core/database/passwords.h"
#include "engine/core/database/table_locks.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

class TDataCursor;

class TDataTable final : public ISharedTable, public ITableLockHost {
public:
    // Makes databases create their shared tables as TDataTable objects.
    static void Install();
    // What a cache miss asks of the cursor that caused it (its table read lock, which runs change
    // detection); installed by the cursor class. Without one a miss goes ahead.
    using TLockBeforeMiss = std::function<bool(TDataTable& table, TDataCursor* dataCursor)>;
    static void SetLockBeforeMiss(TLockBeforeMiss hook);
    // Makes the index file object of each table object constructed from now on (a table whose index
    // file misbehaves, in tests); empty gives the plain TIndexFile.
    using TIndexFileFactory =
        std::function<std::unique_ptr<TIndexFile>(IBufferedFileOwner* owner, TDataFile* dataFile)>;
    static void SetIndexFileFactory(TIndexFileFactory factory);

    explicit TDataTable(TDataDirectory& owner);
    ~TDataTable() override;
    TDataTable(const TDataTable&) = delete;
    TDataTable& operator=(const TDataTable&) = delete;

    // ---- ISharedTable ----------------------------------------------------------------------------
    const std::string& TableName() const override { return FTableName; }
    // A table whose files are closed lets go of its lock-file entry when it gets another name: its
    // next open takes the entry of the new name, the one every other opener of that name uses.
    void SetTableName(const std::string& value) override;
    void SetErrorTableName(const std::string& value) override { FErrorTableName = value; }
    std::string ProperTableName() const override { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
    bool Exclusive() const override { return FExclusive; }
    void SetExclusive(bool value) override { FExclusive = value; }
    // Written beside the table it replaces and swapped in whole: no journal (see JournalsWrites).
    void SetWrittenBeside(bool value) { FWrittenBeside = value; }
    void SetTemporary(bool value) override { FTemporary = value; }
    void SetReadOnly(bool value) override { FReadOnly = value; }
    int32_t UseCount() const override { return FUseCount; }
    void IncClientUseCount() override;
    void DecClientUseCount() override;
    bool InTransaction() const override { return FInTransaction; }
    int32_t LockTableID() const override { return FDataTableLocks ? FDataTableLocks->TableID() : 0; }

    void OpenTable(bool systemOpen, bool doHeaderChecks) override;
    void CloseTable(bool freeIfTemporary, bool systemOpen) override;
    void RenameTable(TDataDirectory* newDataDirectory, const std::string& newTableName,
                     bool backupExtensions) override;
    void DeleteTable() override;
    void StartTransaction() override;
    // ReleaseLocks False writes the changes but keeps the table in the transaction with its locks.
    // A failed flush leaves the table in the transaction, so that a rollback drops what was not
    // written and releases its locks.
    void CommitTransaction(bool forceFlush, bool releaseLocks) override;
    void RollbackTransaction() override;
    void LockForCommit() override;
    void UnlockAfterCommit() override;
    // The header stored now is the one this object holds (same stamp, nothing pending): it counts as
    // seen, and the next change detection needs no read of the file.
    void NoteCommitWritten() override;

    // ---- Lifecycle ---------------------------------------------------------------------------------
    void IncUseCount() { ++FUseCount; }
    void DecUseCount() {
        assert(FUseCount > 0);  // each open is closed once: a second close is a fault of its caller
        if (FUseCount > 0) --FUseCount;
    }
    // Creates the three files (the BLOB file only with BLOB fields). numberOfIndexes secondary
    // definitions follow the primary one in indexDefinitions; slot 31 is the full-text index. On
    // failure only the files this call created are deleted: a name taken by another process (a
    // temporary table created with O_EXCL) keeps its files.
    void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                     bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                     int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                     const std::vector<TFieldDefinition>& fieldDefinitions, uint8_t numberOfIndexes,
                     const TIndexDefinitions& indexDefinitions, bool useTemporaryFlag, bool isResultSet);
    void EmptyTable();
    void EmptyIndex();
    // A raw copy of the index file beside tempDataDirectory's tables (index backup extension).
    void InternalBackupIndex(TDataDirectory& tempDataDirectory);
    void InternalRestoreIndex(TDataDirectory& tempDataDirectory, bool removeOnly, bool removeBackup);

    // ---- Buffers and change detection ----------------------------------------------------------------
    bool PerformChangeDetection() override;
    void FlushBuffers(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                      bool forceOSFlush);
    void UpdateHeaderStamps(bool updateDataHeader, bool updateIndexHeader, bool updateBlobHeader);
    // The dirty blocks of the files fill their caches' configured sizes and the write batch: an
    // exclusive table then flushes at the end of the operation (its caches write nothing in place
    // meanwhile).
    bool WriteCacheFull();
    // The least write batch (4 MiB; tests lower it).
    static void SetWriteBatchBytes(int64_t bytes);
    static int64_t WriteBatchBytes();
    void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
    // A private table (a statement's result) gives back what its files hold in memory, writing it
    // to disk; false when a write fails.
    bool LeaveMemory();
    void FlushOSBuffers();
    // Whether this table's flushes go through a commit journal (files on disk in the database's
    // folder, written by this process). An exclusive one then writes nothing in place between its
    // flushes: what an operation cached is dropped again by FreeBuffers.
    bool JournalsWrites() const;

    // ---- Headers ---------------------------------------------------------------------------------------
    void ReadHeaders();
    void CheckHeaders();
    void ClearHeaders();
    void ClearIndexHeader();
    void RepairHeaders(TDataCursor* dataCursor, bool verifyOnly, bool& dataValid, bool& indexValid, bool& blobValid);
    void UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                          bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                          int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID);

    // ---- Locks -------------------------------------------------------------------------------------------
    TTableLocks& Locks() { return FLocks; }
    bool ReadLockTable() { return FLocks.ReadLockTable(); }
    void ReadUnlockTable(bool keep = false) { FLocks.ReadUnlockTable(keep); }
    bool ReadLockHeld() const { return FLocks.ReadLockHeld(); }
    bool WriteLockTable() { return FLocks.WriteLockTable(); }
    void WriteUnlockTable() { FLocks.WriteUnlockTable(); }
    bool LockRecord(int32_t recordToLock, bool appendedSlot = false) { return FLocks.LockRecord(recordToLock, appendedSlot); }
    void UnlockRecord(int32_t recordToUnlock) { FLocks.UnlockRecord(recordToUnlock); }
    bool LockTable() { return FLocks.LockTable(); }
    void UnlockTable() { FLocks.UnlockTable(); }
    void UnlockAll(bool transactionLocks) { FLocks.UnlockAll(transactionLocks); }
    bool LockSemaphore(int32_t s) { return FLocks.LockSemaphore(s); }
    bool UnlockSemaphore(int32_t s) { return FLocks.UnlockSemaphore(s); }
    void UnlockAllSemaphores() { FLocks.UnlockAllSemaphores(); }
    // Lets go of this object's read byte in the lock file, if it holds one: a write lock of the
    // same object over the table's region would otherwise collide with it.
    void ReleaseOwnReadLock();
    // A statement's cursor holding the read lock for all its reads (+1) or no longer (-1).
    void NoteReadHold(int32_t delta) {
        if (FDataTableLocks) FDataTableLocks->NoteReadHold(delta);
    }

    // ---- ITableLockHost ------------------------------------------------------------------------------------
    bool LockRecordByte(int32_t recordNumber) override { return FDataFile->LockRecord(recordNumber); }
    bool UnlockRecordByte(int32_t recordNumber) override { return FDataFile->UnlockRecord(recordNumber); }
    bool UnlockRecordBytes(int32_t first, int32_t count) override { return FDataFile->UnlockRecords(first, count); }
    bool LockRecordBytes(int32_t first, int32_t count) override { return FDataFile->LockRecords(first, count); }
    bool IsolateRecordByte(int32_t recordNumber) override { return FDataFile->IsolateRecordLock(recordNumber); }
    bool LockTableRange() override { return FDataFile->LockTable(); }
    bool UnlockTableRange() override { return FDataFile->UnlockTable(); }
    bool LockSemaphoreByte(int32_t s) override { return FDataFile->LockSemaphore(s); }
    bool UnlockSemaphoreByte(int32_t s) override { return FDataFile->UnlockSemaphore(s); }
    TDataTableLocks* DataTableLocks() const override { return FDataTableLocks; }
    bool IsRemote() const override;
    const TDataSession& Session() const override;
    std::string ProperDataDirectoryName() const override;

    // ---- Properties ----------------------------------------------------------------------------------------
    TDataDirectory& DataDirectory() const { return FDataDirectory; }
    TDataSession* DataSession() const;
    const std::string& ErrorTableName() const { return FErrorTableName; }
    int32_t ClientUseCount() const { return FClientUseCount; }
    bool IsOpen() const { return FIsOpen; }
    bool ReadOnly() const { return FReadOnly; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool Temporary() const { return FTemporary; }
    bool MissingIndex() const { return FMissingIndex; }
    // Called once the indexes of a re-created index file have been rebuilt, so that no later open
    // rebuilds them a second time.
    void ClearMissingIndex() { FMissingIndex = false; }
    bool WrittenTo() const { return FWrittenTo; }
    void SetWrittenTo(bool v) { FWrittenTo = v; }
    const TTablePassword& DataPassword() const { return FDataPassword; }
    TDataFile& DataFile() { return *FDataFile; }
    TIndexFile& IndexFile() { return *FIndexFile; }
    TBlobFile& BlobFile() { return *FBlobFile; }
    bool HasBlobs() const { return FDataFile->BlobFieldCount() > 0; }

    // Forwarded values of the files.
    int32_t RecordCount() const { return FDataFile->RecordCount(); }
    uint16_t FieldCount() const { return FDataFile->FieldCount(); }
    uint16_t BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
    int32_t LastDataUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
    int32_t LastIndexUpdateStamp() const { return FIndexFile->LastUpdateStamp(); }
    int32_t LastBlobUpdateStamp() const { return HasBlobs() ? FBlobFile->LastUpdateStamp() : 0; }
    // How many rollbacks this process made on the table. A rollback takes the headers back from the
    // files, so the next change can bring back a stamp a cursor saw inside the rolled-back
    // transaction: cursors compare this count with their stamps.
    uint32_t Rollbacks() const { return FRollbacks; }
    int64_t DataFileSize() const { return FDataFile->FileSize(); }
    int64_t IndexFileSize() const { return FIndexFile->FileSize(); }
    int64_t BlobFileSize() const { return HasBlobs() ? FBlobFile->FileSize() : 0; }

    // Full names of the files under the table's current settings (database folder, temporary or
    // normal extensions).
    std::string DataFileName() const;
    std::string IndexFileName() const;
    std::string BlobFileName() const;

private:
    // The owner interface of the three cached files.
    class TFileOwner final : public IBufferedFileOwner {
    public:
        explicit TFileOwner(TDataTable& table) : FTable(table) {}
        bool InTransaction() const override { return FTable.FInTransaction; }
        bool WrittenTo() const override { return FTable.FWrittenTo; }
        void SetWrittenTo() override { FTable.FWrittenTo = true; }
        bool StrictChangeDetection() const override;
        bool ForceBufferFlush() const override;
        bool LockBeforeMiss(TDataCursor* dataCursor) override;
        std::string TableName() const override { return FTable.ProperTableName(); }
        std::string DatabaseName() const override { return FTable.ProperDataDirectoryName(); }
        bool JournalsWrites() const override { return FTable.JournalsWrites(); }

    private:
        TDataTable& FTable;
    };
    // Deciphers through the table password, finding that password from the stored digest the first
    // time it is needed (the data header is read by then).
    class TCipherGate final : public ITableCipher {
    public:
        explicit TCipherGate(TDataTable& table) : FTable(table) {}
        void Encrypt(uint8_t* buffer, int32_t size) override;
        void Decrypt(uint8_t* buffer, int32_t size) override;

    private:
        void Ready();
        TDataTable& FTable;
    };

    [[noreturn]] void RaiseTableError(uint16_t code) const;
    void AssignTableParams(bool useTemporaryFlag, bool isResultSet);
    std::string FileNameWith(const std::string& extension) const;
    void SetDefaultIndexDefinitions();
    void RecreateIndexFile();
    void CloseFiles();
    // Runs writes as one write sequence through the folder's commit journal (unless one is active
    // already, or the table writes none); on a failure the cache is dropped to follow the files.
    template <class F>
    void JournalledWrite(F&& writes);
    // The files of a new table, complete under staging names, swapped in under finalNames (data,
    // index, BLOB) and opened.
    void PlaceCreatedFiles(const std::string (&finalNames)[3]);
    // The body of FlushBuffers: every dirty block and header written (into the active journal).
    void WriteCachedBlocks(bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                           bool forceOSFlush);
    // Inside a transaction the files of an exclusive table keep every changed block in the cache, as
    // shared files do, so that a rollback leaves the files as they were.
    void HoldBlocksInCache(bool hold);
    // Cuts each open file back to the size its header gives (blocks a failed flush appended).
    void CutToHeaders();
    bool FileOpen(const TTableFile& f) const { return f.IsOpen(); }

    TDataDirectory& FDataDirectory;
    uint16_t FUseCount = 0;
    uint16_t FClientUseCount = 0;
    std::string FTableName;
    std::string FErrorTableName;
    bool FIsOpen = false;
    bool FExclusive = false;
    bool FWrittenBeside = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FTemporary = false;
    TDataTableLocks* FDataTableLocks = nullptr;
    bool FMissingIndex = false;
    bool FInTransaction = false;
    bool FWrittenTo = false;
    bool FHoldingBlocks = false;
    // A commit of this table failed part-way: its files may have grown beyond their headers.
    bool FCommitFailed = false;
    uint32_t FRollbacks = 0;
    // LockForCommit took the table's write lock.
    bool FCommitLocked = false;
    // The transaction byte is let go by UnlockAfterCommit, once the commit is in place.
    bool FTransUnlockPending = false;
    TFileOwner FFileOwner;
    TTablePassword FDataPassword;
    TCipherGate FCipher;
    TTableLocks FLocks;
    std::unique_ptr<TDataFile> FDataFile;
    std::unique_ptr<TIndexFile> FIndexFile;
    std::unique_ptr<TBlobFile> FBlobFile;
    // The data file's header bytes as the last change detection that read them found them, and the
    // id of the file mapping they were seen through (0: none kept). While the mapping still shows
    // those bytes nobody wrote the header since, and detection needs no read of the file.
    bool HeaderAsSeen();
    void NoteHeaderSeen();
    std::array<uint8_t, kTableHeaderSize> FHeaderSeen{};
    uint64_t FHeaderSeenID = 0;
};

}  // namespace korvel
