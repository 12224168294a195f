#pragma once
// The database component: names a database (a folder of tables, the in-memory database "Memory",
// or a database on a server), opens it as an engine directory inside a session, and offers
// transactions, backup, backup information and restore on it.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/dataset/classes/strings.h"
#include "platform/dataset/connection/connection.h"
#include "platform/runtime/calendar.h"

namespace korvel {

class TDataDirectory;
class TKORVELSession;
class TKORVELParams;
class TKORVELQuery;

class TKORVELDatabase : public platform::TCustomConnection {
public:
    using TNotifyEvent = std::function<void(TKORVELDatabase&)>;
    using TSteppedProgressEvent = std::function<void(TKORVELDatabase&, const std::string& step, uint16_t percentDone)>;
    using TLogEvent = std::function<void(TKORVELDatabase&, const std::string& logMessage)>;

    // The session is the owner when it is a session, else an automatic session of the same owner,
    // else the default session.
    explicit TKORVELDatabase(platform::TComponent* owner = nullptr);
    ~TKORVELDatabase() override;

    TDataDirectory* Handle() const { return FHandle; }
    TKORVELSession* Session() const { return FSession; }
    bool AcquiredHandle() const { return FAcquiredHandle; }
    void AcquireHandle(TDataDirectory* directory);
    // The component an engine hook hands its handler for a directory: bound to `session`, owned by
    // the directory (which frees it), borrowing the directory.
    static TKORVELDatabase* CreateWrapper(TKORVELSession& session, TDataDirectory* directory);
    // The borrowed directory is going away: forget it without touching it.
    void ReleaseEngineObject() {
        FHandle = nullptr;
        FAcquiredHandle = false;
        FRefCount = 0;
    }
    std::string EngineVersion() const;

    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& value);
    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& value);
    const std::string& RemoteDatabase() const { return FRemoteDatabase; }
    void SetRemoteDatabase(const std::string& value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    bool KeepConnection() const { return FKeepConnection; }
    void SetKeepConnection(bool value);
    bool KeepTablesOpen() const { return FKeepTablesOpen; }
    void SetKeepTablesOpen(bool value);
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool value) { FTemporary = value; }
    int RefCount() const { return FRefCount; }
    void IncRefCount() { ++FRefCount; }
    void DecRefCount() {
        if (FRefCount > 0) --FRefCount;
    }
    bool InTransaction() const;

    // Closes every dataset bound to the database, last first.
    void CloseDataSets();
    // nullptr or an empty list: the whole database.
    void StartTransaction(const platform::TStringList* tables = nullptr);
    void Commit(bool forceFlush = true);
    void Rollback();
    bool Backup(const std::string& backupName, const std::string& backupDescription, uint8_t compression,
                const platform::TStringList& backupTables);
    bool BackupInfo(const std::string& backupName, std::string& backupDescription,
                    platform::TDateTime& backupDateTime, platform::TStringList& backupTables);
    bool Restore(const std::string& backupName, const platform::TStringList& backupTables);
    // A restore of the database that a dying process (or a power cut) interrupted was finished or
    // undone when the database was next opened: which, told once; None when there is nothing to tell.
    enum class TInterruptedRestore { None, Finished, Undone };
    TInterruptedRestore TakeInterruptedRestore();
    // "Database name '%s' already exists" unless the other database of that name in the session
    // is a temporary one nobody uses (which is freed).
    void ValidateName(const std::string& name);
    // Runs a script on this database through `query` (a temporary one when nil) with the given
    // parameter values; answers the rows affected summed over its statements. A given query stays
    // open on the result of a final SELECT.
    int Execute(const std::string& sql, const TKORVELParams* params = nullptr, TKORVELQuery* query = nullptr);
    // The commit or rollback of a provider transaction: no OnCommit or OnRollback.
    void EndTransaction(bool commit, bool forceFlush);

    // Called by a session that goes away first.
    void DetachSession(TKORVELSession* session);
    // Binds the session named SessionName (activating it) or, with lookupOnly, only looks it up.
    void BindSession(bool lookupOnly);

    TSteppedProgressEvent OnBackupProgress, OnRestoreProgress;
    TLogEvent OnBackupLog, OnRestoreLog;
    TNotifyEvent OnStartTransaction, OnCommit, OnRollback;

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    bool GetConnected() override { return FHandle != nullptr; }

private:
    void CheckClosed() const;
    void CheckOpen() const;
    void MoveToSession(TKORVELSession* session);
    // Runs a backup or restore with its progress and log lines handed to progress and log.
    bool RunWithEvents(TSteppedProgressEvent& progress, TLogEvent& log, const std::function<bool()>& run);

    bool FKeepConnection = true;
    bool FKeepTablesOpen = false;
    bool FTemporary = false;
    int FRefCount = 0;
    bool FAcquiredHandle = false;
    TDataDirectory* FHandle = nullptr;
    TKORVELSession* FSession = nullptr;
    std::string FSessionName;
    std::string FDatabaseName;
    std::string FDirectory;
    std::string FRemoteDatabase;
    // Progress and log lines of the running backup or restore go to these.
    TSteppedProgressEvent* FActiveProgress = nullptr;
    TLogEvent* FActiveLog = nullptr;
};

}  // namespace korvel
