#pragma once
// One open database of a session: a folder on disk or the in-memory database "Memory". It owns
// the folder's lock-file manager and read-only flag, and the name-sorted list of shared tables (one
// object per table, shared by every cursor and statement of this database), and decides by use
// counts when a shared table is opened, kept, closed, renamed or deleted.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/lock_file.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"

namespace korvel {

class TDataDirectory;

// What the database needs of a shared table object.
class ISharedTable {
public:
    virtual ~ISharedTable() = default;

    virtual const std::string& TableName() const = 0;
    virtual void SetTableName(const std::string& value) = 0;
    virtual void SetErrorTableName(const std::string& value) = 0;
    // The error table name when set, else the table name.
    virtual std::string ProperTableName() const = 0;
    virtual bool Exclusive() const = 0;
    virtual void SetExclusive(bool value) = 0;
    virtual void SetTemporary(bool value) = 0;
    virtual void SetReadOnly(bool value) = 0;
    virtual int32_t UseCount() const = 0;
    virtual void IncClientUseCount() = 0;
    virtual void DecClientUseCount() = 0;
    virtual bool InTransaction() const = 0;

    // Opening adds one use unless systemOpen; closing takes one away unless systemOpen.
    virtual void OpenTable(bool systemOpen, bool doHeaderChecks) = 0;
    virtual void CloseTable(bool freeIfTemporary, bool systemOpen) = 0;
    virtual void RenameTable(TDataDirectory* newDataDirectory, const std::string& newTableName,
                             bool backupExtensions) = 0;
    virtual void DeleteTable() = 0;
    // Joins the database's running transaction.
    virtual void StartTransaction() = 0;
    virtual void CommitTransaction(bool /*forceFlush*/, bool /*releaseLocks*/) {}
    virtual void RollbackTransaction() {}
    // Around the writes of a restricted commit: the table's write lock, so that the commit's journal
    // is written in place while every table of the transaction keeps readers out.
    virtual void LockForCommit() {}
    virtual void UnlockAfterCommit() {}
    // A commit of this thread has just written the table's blocks in place, its locks still held.
    virtual void NoteCommitWritten() {}
    // The table's ID in the lock file; 0 without a lock entry (exclusive or read-only tables).
    virtual int32_t LockTableID() const { return 0; }
    virtual void Reset() {}
};

// What the database needs of the cursors and SQL statements registered with it (it owns them).
class IDirectoryCursor {
public:
    virtual ~IDirectoryCursor() = default;
    virtual void Reset() = 0;
    virtual void CheckCallbacks(void* newClientData) = 0;
    virtual int32_t RemoteID() const = 0;
};

class IDirectoryStatement {
public:
    virtual ~IDirectoryStatement() = default;
    virtual void Reset() = 0;
    virtual void CheckCallbacks(void* newClientData) = 0;
    // A statement between executions that reads the database's table through an open cursor closes
    // it, to be prepared again at its next execution; false when it keeps the table (running, or
    // its live result is still read).
    virtual bool LetGoOfTable(const std::string& tableName) = 0;
};

using pSteppedProgressCallback = void (*)(void* clientData, const std::string& step, uint16_t percentDone);
using pLogCallback = void (*)(void* clientData, const std::string& logMessage);

class TRemoteDatabase;
struct TRemoteDatabaseDeleter {
    void operator()(TRemoteDatabase* database) const;
};

// Whether a table name (without extension) is one the engine gives the work tables that its
// maintenance writes beside a table before they take its place (repair, optimisation, upgrade,
// alteration), and the temporary tables of statements' results and cached updates: all begin with
// "_work". Such tables are never listed, and the database's only opener removes those a dead process
// left behind.
bool IsWorkTableName(const std::string& name);

class TDataDirectory : public TSessionDataDirectory, public ILockFileOwner {
public:
    static constexpr size_t kMaxNameLength = 60;
    // Makes an empty shared table object of a database (installed by the shared-table class).
    using TSharedTableFactory = std::function<std::unique_ptr<ISharedTable>(TDataDirectory& owner)>;
    static void SetSharedTableFactory(TSharedTableFactory factory);
    // Makes sessions open their databases as TDataDirectory objects.
    static void InstallSessionFactory();

    TDataDirectory(TDataSession* session, const std::string& name, const std::string& directory, bool inMemory);
    ~TDataDirectory() override;

    void Reset(bool resetCursors) override;
    void CheckCallbacks(void* newClientData) override;
    // In a remote session the database is the server's of this name; its cursors, statements,
    // transactions and backups are requests to the server.
    void OpenRemote() override;
    void CloseRemote() override;
    TRemoteDatabase& RemoteDatabase() const;

    // ILockFileOwner.
    std::string LockFileDirectory() const override { return FDirectory; }
    bool InMemory() const override { return FInMemory; }
    std::string ProperDataDirectoryName() const override;
    void ListTableNames(std::vector<std::string>& names) override { ListTableNames(names, false); }
    // The session: its databases, the folder databases of its statements and their result
    // databases hold the locks of its work together.
    const void* LockHolder() const override {
        return FDataSession ? static_cast<const void*>(FDataSession) : static_cast<const ILockFileOwner*>(this);
    }

    // The database's table names (data files without extension, in listing order), work tables
    // left out.
    void ListTableNames(std::vector<std::string>& tableNameList, bool partialDirectory);

    // Binary search of the shared-table list: found, and the position (or where to insert).
    bool FindDataTable(const std::string& tableName, size_t& position) const;
    // A new table: the object comes back with its files created through createTable, exclusive.
    ISharedTable* CreateDataTable(const std::string& newTableName, bool isTemporary,
                                  const std::function<void(ISharedTable&)>& createTable);
    // The folder a file a server's client names (an import, an export, a backup) is opened beneath
    // without following links (see TEngineFile::SetBeneath): the database's own for a session a
    // server confines to its folders, empty (opened by name) for any other. Such a database's
    // folder is served (see TFileRegistry::ServeFolder) while it is open: its tables' files are
    // opened beneath it too.
    std::string ClientFileFolder() const;
    ISharedTable* OpenDataTable(const std::string& existingTableName, const std::string& existingErrorTableName,
                                bool isExclusive, bool isTemporary, bool isResultSet, bool isSourceTable,
                                bool isSystemOpen, bool doHeaderChecks);
    void CloseDataTable(ISharedTable* existingDataTable, bool freeIfTemporary, bool isResultSet, bool isSourceTable,
                        bool isSystemOpen);
    void RenameDataTable(const std::string& existingTableName, TDataDirectory* newDataDirectory,
                         const std::string& newTableName, bool backupExtensions);
    void DeleteDataTable(const std::string& existingTableName);
    bool DataTableExists(const std::string& searchTableName, bool openOnly, bool isTemporary);
    // A numbered table name (with the data extension) that no table of the database has yet, for
    // results and cached updates. It bears the work tables' prefix: a process that dies leaves such
    // files (spilled rows, or the empty files of rows kept in memory), and they must be told from
    // a user's table named by digits alone.
    std::string GetTempDataTableName();
    // The folder (a session's private one) opened once as a database without a name, for the
    // temporary result tables of this database's statements; it goes with this database. Nullptr
    // when another folder is open for them already.
    TDataDirectory* ResultDirectory(const std::string& folder);
    // The same, for a table that takes another's place (alterations).
    std::string GetWorkDataTableName() { return GetTempDataTableName(); }
    // 11013 when the database is read-only.
    void CheckNotReadOnly(const std::string& tableName) const;

    void SetSteppedProgressCallback(void* clientData, pSteppedProgressCallback callback) {
        FSteppedProgressClientData = clientData;
        FSteppedProgressCallback = callback;
    }
    void SetLogCallback(void* clientData, pLogCallback callback) {
        FLogClientData = clientData;
        FLogCallback = callback;
    }
    void DoLog(const std::string& text);
    // A file-copy progress report as a stepped-progress step: "<table> (data)", " (indexes)" or
    // " (BLOBs)" by the file's extension.
    void DoCopyProgress(const std::string& fileName, uint16_t percentDone);

    // Registries of the database's cursors and statements. Registered objects are owned: the
    // database frees whatever is still registered when it goes. A removal while the database frees
    // them, or of an object not registered, is ignored.
    void AddDataCursor(IDirectoryCursor* cursor) { FDataCursorList.push_back(cursor); }
    void RemoveDataCursor(IDirectoryCursor* cursor);
    void AddQueryStatement(IDirectoryStatement* statement) { FQueryStatementList.push_back(statement); }
    void RemoveQueryStatement(IDirectoryStatement* statement);
    // Has the statements between executions close their cursors on the table, so that an operation
    // that needs the table to itself (an alteration) is not refused for them.
    void LetIdleStatementsGoOf(const std::string& tableName);
    IDirectoryCursor* FindCursorByRemoteID(int32_t id) const;
    // True while the database frees the objects still registered (they must not free each other).
    bool Freeing() const { return FFreeing; }
    const std::vector<IDirectoryCursor*>& DataCursorList() const { return FDataCursorList; }
    const std::vector<IDirectoryStatement*>& QueryStatementList() const { return FQueryStatementList; }
    // An object the component layer attaches; freed by Reset.
    const std::shared_ptr<void>& CallbackDatabaseObject() const { return FCallbackDatabaseObject; }
    void SetCallbackDatabaseObject(std::shared_ptr<void> v) { FCallbackDatabaseObject = std::move(v); }

    TDataDirectoryLocks* Locks() const { return FLocks.get(); }
    bool ReadOnly() const { return FReadOnly; }
    bool IsRemote() const;
    bool HasOpenTables() const { return !FDataTableList.empty(); }
    const std::vector<std::unique_ptr<ISharedTable>>& DataTableList() const { return FDataTableList; }
    uint16_t ProgressPercent() const;

    // Transactions. A nil or empty list starts a database-wide transaction, otherwise one
    // restricted to the named tables. Start, commit and rollback on a read-only database, a second
    // start and a commit or rollback without a transaction do nothing.
    void StartTransaction(bool noRemoteCall, const std::vector<std::string>* tablesList);
    // ReleaseLocks False writes the changes so far and keeps the transaction and its locks. A commit
    // that fails part-way leaves the transaction running for the caller's rollback.
    void CommitTransaction(bool forceFlush, bool releaseLocks, bool noRemoteCall);
    void RollbackTransaction(bool noRemoteCall);
    // Commits a running transaction (forced flush, locks released).
    void CheckTransaction();
    // Closes the shared tables that nothing uses any more, last first.
    void CloseUnusedDataTables();
    const std::vector<ISharedTable*>& TransactionDataTableList() const { return FTransactionDataTableList; }

    // Backups: each reports failure by its result and a log line, never by an exception.
    bool Backup(const std::string& backupName, const std::string& backupDescription, uint8_t compression,
                const std::vector<std::string>& backupTables, bool sendProgress, bool sendLog);
    bool BackupInfo(const std::string& backupName, std::string& backupDescription, double& backupDateTime,
                    std::vector<std::string>& backupTables);
    bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables, bool sendProgress,
                 bool sendLog);
    // A restore of this folder that a process dying (or a power cut) interrupted was finished or
    // undone when the folder was next opened: which, told once (the note is taken); None when
    // there is nothing to tell, or a restore is running.
    TSwapOutcome TakeInterruptedRestore();

    // Transaction state, kept here and driven by the transaction operations.
    bool InTransaction() const { return FInTransaction; }
    void SetInTransaction(bool v) { FInTransaction = v; }
    bool RestrictedTransaction() const { return FRestrictedTransaction; }
    void SetRestrictedTransaction(bool v) { FRestrictedTransaction = v; }
    bool SuppressTriggers() const { return FSuppressTriggers; }
    void SetSuppressTriggers(bool v) { FSuppressTriggers = v; }
    int32_t ServerRights() const { return FServerRights; }
    void SetServerRights(int32_t v) { FServerRights = v; }

private:
    // Held while a server's session has the folder open; goes last (after every table of it).
    std::unique_ptr<TServedFolder> FServedFolder;
    // Deletes the files of work tables that no one holds, when this is the database's only opener
    // (it can hold the lock file exclusively, or there is none yet).
    void RemoveDeadWorkTables();
    [[noreturn]] void RaiseTableError(uint16_t code, const std::string& tableName) const;
    std::unique_ptr<ISharedTable> NewSharedTable();
    // Whether an open of this kind counts as a client use.
    static bool CountsAsClientUse(bool isResultSet, bool isSourceTable) { return isResultSet == isSourceTable; }
    void RemoveDataTable(ISharedTable* table);
    void FireTransactionTrigger(uint8_t triggerType, const std::vector<std::string>* tables);
    void ReleaseOwnReadLocks();
    void RestoreTables(const std::string& backupName, const std::vector<std::string>& backupTables);
    template <class Work>
    auto WithRemoteReports(bool sendProgress, bool sendLog, Work&& work);
    void RemoteListTableNames(std::vector<std::string>& names);
    bool RemoteTableExists(const std::string& tableName);
    void RenameOrDelete(const std::string& existingTableName, const std::function<void(ISharedTable&)>& action,
                        bool removeAfter);

    std::unique_ptr<TDataDirectoryLocks> FLocks;
    std::unique_ptr<TRemoteDatabase, TRemoteDatabaseDeleter> FRemoteDatabase;
    std::unique_ptr<TDataDirectory> FResultDirectory;
    std::string FResultFolder;
    uint32_t FNextTableNumber = 0;  // where the search for a free temporary name starts
    bool FReadOnly = false;
    bool FFreeing = false;
    std::vector<std::unique_ptr<ISharedTable>> FDataTableList;
    std::vector<IDirectoryCursor*> FDataCursorList;
    std::vector<IDirectoryStatement*> FQueryStatementList;
    std::shared_ptr<void> FCallbackDatabaseObject;
    bool FInTransaction = false;
    std::vector<ISharedTable*> FTransactionDataTableList;
    bool FRestrictedTransaction = false;
    bool FSuppressTriggers = false;
    int32_t FServerRights = 0;
    pSteppedProgressCallback FSteppedProgressCallback = nullptr;
    void* FSteppedProgressClientData = nullptr;
    pLogCallback FLogCallback = nullptr;
    void* FLogClientData = nullptr;
};

}  // namespace korvel
