/*
 * Ties a database component to a session component and to the engine directory opened through it,
 * and runs transactions, SQL, backup and restore on that directory. FHandle is non-null while the
 * database is open: the name and location setters refuse changes then, and the operations on the
 * directory need it. Connecting binds the session, checks the database name within it and then
 * opens the directory; disconnecting closes the datasets before the directory. A directory can
 * also be borrowed, and FAcquiredHandle then keeps it from being closed here.
 */
#include "engine/components/database/database.h"

#include <memory>

#include "engine/components/dataset/dataset.h"
#include "engine/components/params/params.h"
#include "engine/components/query/query.h"

#include "engine/components/instance/engine_instance.h"
#include "engine/components/session/session.h"
#include "engine/core/database/directory.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/strings.h"
#include "platform/dataset/dataset/dataset.h"

namespace korvel {

using platform::EDatabaseError;

namespace {

// An owner that is itself a session wins, then the first session among the owner's components with
// AutoSessionName set, then the default session. A null owner goes straight to the default, which
// may be null too.
TKORVELSession* SessionFor(platform::TComponent* owner) {
    if (auto* s = dynamic_cast<TKORVELSession*>(owner)) return s;
    if (owner)
        for (size_t i = 0; i < owner->ComponentCount(); ++i)
            if (auto* s = dynamic_cast<TKORVELSession*>(owner->Components(i)); s && s->AutoSessionName()) return s;
    return GetDefaultSession();
}

std::vector<std::string> ToVector(const platform::TStringList* list) {
    return list ? list->ToVector() : std::vector<std::string>{};
}

}  // namespace

TKORVELDatabase::TKORVELDatabase(platform::TComponent* owner) : platform::TCustomConnection(owner) {
    FSession = SessionFor(owner);
    if (FSession) {
        FSessionName = FSession->SessionName();
        FSession->AddDatabase(this);
    }
}

TKORVELDatabase::~TKORVELDatabase() {
    BeginDestroy();
    try {
        // Runs while FSession is still set, because DoDisconnect closes the directory through it.
        // An exception leaving a destructor would end the program, so it stops here.
        Close();
    } catch (...) {
        // The directory goes with its engine session at the latest.
    }
    if (FSession) FSession->RemoveDatabase(this);
    FSession = nullptr;
}

std::string TKORVELDatabase::EngineVersion() const { return kEngineVersionText; }

// Only forgets the pointers, without closing the directory or calling RemoveDatabase. A call for a
// session this database no longer belongs to is ignored.
void TKORVELDatabase::DetachSession(TKORVELSession* session) {
    if (session != FSession) return;
    if (FHandle) {
        // The session has closed its engine session: the directory is gone with it.
        FHandle = nullptr;
        FAcquiredHandle = false;
        FRefCount = 0;
    }
    FSession = nullptr;
    FSessionName.clear();
}

void TKORVELDatabase::CheckClosed() const {
    if (FHandle) throw EDatabaseError("Cannot perform this operation on an open database");
}

void TKORVELDatabase::CheckOpen() const {
    if (!FHandle) throw EDatabaseError("Cannot perform this operation on a closed database");
}

// A closed database answers false here, where the transaction methods raise.
bool TKORVELDatabase::InTransaction() const { return FHandle && FHandle->InTransaction(); }

// ---- Properties -----------------------------------------------------------------------------

void TKORVELDatabase::SetDatabaseName(const std::string& value) {
    // Normalized before the comparison, so a value that differs only in its delimiters counts as
    // unchanged and is accepted even while the database is open.
    const std::string name = NormalizePathDelimiters(value);
    if (name == FDatabaseName) return;
    CheckClosed();
    // Only a temporary database may carry a path as its name.
    if (!name.empty() && !FTemporary && IsPathName(name))
        throw EDatabaseError("Database name '" + name + "' is not valid");
    // Checked before the assignment, so a name conflict leaves the old name in place.
    ValidateName(name);
    FDatabaseName = name;
}

void TKORVELDatabase::SetDirectory(const std::string& value) {
    const std::string dir = StripTrailingPathDelimiters(NormalizePathDelimiters(value));
    if (dir == FDirectory) return;
    CheckClosed();
    FDirectory = dir;
}

void TKORVELDatabase::SetRemoteDatabase(const std::string& value) {
    const std::string name = StripPathDelimiters(NormalizePathDelimiters(value));
    if (name == FRemoteDatabase) return;
    CheckClosed();
    FRemoteDatabase = name;
}

void TKORVELDatabase::SetSessionName(const std::string& value) {
    if (value == FSessionName) return;
    CheckClosed();
    FSessionName = value;
    // Moves only if a session of that name can be found now. Otherwise the database stays with its
    // present session, and the stored name is looked up again on connecting.
    BindSession(true);
}

void TKORVELDatabase::SetKeepConnection(bool value) {
    if (value == FKeepConnection) return;
    FKeepConnection = value;
    // With users still counted in FRefCount the database stays open; only an unused one closes at
    // once.
    if (!value && FRefCount == 0) Close();
}

void TKORVELDatabase::SetKeepTablesOpen(bool value) {
    // The flag is handed to the engine when the directory is opened, so it cannot change while one
    // is open.
    CheckClosed();
    FKeepTablesOpen = value;
}

// Makes sure no other database in the session holds the name. An empty name or a missing session
// passes unchecked, and so does finding this database itself.
void TKORVELDatabase::ValidateName(const std::string& name) {
    if (name.empty() || !FSession) return;
    TKORVELDatabase* other = FSession->FindDatabase(name);
    if (!other || other == this) return;
    if (other->Temporary() && other->RefCount() == 0) {
        // An unused temporary database gives way: its destructor closes it and takes it off the
        // session's list. Pointers to it are invalid afterwards.
        delete other;
        return;
    }
    throw EDatabaseError("Database name '" + name + "' already exists");
}

// ---- Connecting -----------------------------------------------------------------------------

void TKORVELDatabase::MoveToSession(TKORVELSession* session) {
    if (session == FSession) return;
    // Leaving the old list before joining the new one keeps the database registered with one
    // session at a time. FSessionName is not touched, so callers keep it in step.
    if (FSession) FSession->RemoveDatabase(this);
    FSession = session;
    if (FSession) FSession->AddDatabase(this);
}

// With lookupOnly a missing engine or session is no error and the binding stays as it was.
// Otherwise the database must end up in a session where its name is free, and that session is
// activated.
void TKORVELDatabase::BindSession(bool lookupOnly) {
    TKORVELEngineInstance* instance = GetKORVELEngineInstance();
    if (lookupOnly) {
        if (!instance) return;
        if (TKORVELSession* s = instance->FindSession(FSessionName)) MoveToSession(s);
        return;
    }
    if (Destroying()) {
        FSession = nullptr;
        return;
    }
    if (!instance) throw EDatabaseError("No engine component exists");
    MoveToSession(instance->GetSessionByName(FSessionName));
    try {
        ValidateName(FDatabaseName);
    } catch (...) {
        // The database has already joined the session, so the name is dropped to avoid two entries
        // under it. Unless it is temporary, the next connect then fails with the missing name
        // error.
        FDatabaseName.clear();
        throw;
    }
    FSession->SetActive(true);
}

void TKORVELDatabase::DoConnect() {
    if (FHandle) return;
    if (FDatabaseName.empty() && !FTemporary) throw EDatabaseError("Database name is missing");
    BindSession(false);
    FSession->SetActive(true);
    TDataSession* engineSession = FSession->Handle();
    TSessionDataDirectory* directory = nullptr;
    if (FSession->SessionType() == TSessionType::stRemote) {
        // A remote session opens by FRemoteDatabase alone; FDatabaseName and FDirectory play no
        // part in finding the directory.
        directory = engineSession->OpenDataDirectory(FRemoteDatabase, "", FKeepTablesOpen, false, false);
    } else {
        const std::string name = StripPathDelimiters(FDatabaseName);
        std::string path = FDirectory;
        // For a memory directory FDirectory is ignored and the engine session supplies the path.
        // The test uses the name as set, while the opening uses the stripped one.
        if (IsMemoryDirectory(FDatabaseName)) {
            path.clear();
            engineSession->DoGetPath(name, path);
        }
        directory = engineSession->OpenDataDirectory(name, path, FKeepTablesOpen, false, false);
    }
    FHandle = dynamic_cast<TDataDirectory*>(directory);
    // A directory of another type leaves FHandle null, and DoDisconnect would then return without
    // closing it, so it has to be closed here.
    if (!FHandle && directory) {
        engineSession->CloseDataDirectory(directory, false);
        throw EDatabaseError("The engine opened no database directory for '" + FDatabaseName + "'");
    }
    FAcquiredHandle = false;
}

void TKORVELDatabase::DoDisconnect() {
    if (!FHandle) return;
    // Datasets close first, while the directory they work on is still open.
    CloseDataSets();
    TDataDirectory* directory = FHandle;
    if (FAcquiredHandle) {
        // The directory keeps (and later frees) this component; it only stops borrowing it.
        (void)directory;
        FAcquiredHandle = false;
    } else if (FSession && FSession->HandleIfActive()) {
        FSession->HandleIfActive()->CloseDataDirectory(directory, false);
    }
    FHandle = nullptr;
    FRefCount = 0;
}

void TKORVELDatabase::CloseDataSets() {
    // Works from the end and reads the count afresh on each pass, since closing a dataset can
    // change the list. Each pass must unregister its dataset, or the loop would not end.
    while (DataSetCount() > 0) {
        platform::TDataSet* d = DataSets(DataSetCount() - 1);
        if (auto* bound = dynamic_cast<TKORVELDBDataSet*>(d)) {
            bound->CloseForDatabase();
            UnRegisterClient(d);  // no-op once the dataset let go
            continue;
        }
        UnRegisterClient(d);
        d->Close();
    }
}

TKORVELDatabase* TKORVELDatabase::CreateWrapper(TKORVELSession& session, TDataDirectory* directory) {
    auto* d = new TKORVELDatabase(nullptr);
    // The null owner has put the new component into the default session, if there is one, so it
    // moves to the session that owns the directory.
    d->MoveToSession(&session);
    d->FSessionName = session.SessionName();
    d->AcquireHandle(directory);
    return d;
}

// Writes the fields directly, because the setters would refuse once FHandle is set. The name and
// directory are copied from the borrowed directory, so the component describes what it is attached
// to.
void TKORVELDatabase::AcquireHandle(TDataDirectory* directory) {
    FHandle = directory;
    FAcquiredHandle = true;
    FDatabaseName = directory->Name();
    FDirectory = directory->Directory();
}

// ---- Transactions ---------------------------------------------------------------------------

void TKORVELDatabase::StartTransaction(const platform::TStringList* tables) {
    CheckOpen();
    if (FHandle->InTransaction())
        throw EDatabaseError("Database '" + FDatabaseName + "' already has an active transaction");
    // Raised before the transaction begins, so an exception from the handler leaves none started.
    // The commit and rollback events come after the engine call instead.
    if (OnStartTransaction) OnStartTransaction(*this);
    const std::vector<std::string> list = ToVector(tables);
    // A null list and an empty one mean the same here: both reach the engine as a null pointer.
    FHandle->StartTransaction(false, list.empty() ? nullptr : &list);
}

void TKORVELDatabase::Commit(bool forceFlush) {
    CheckOpen();
    if (!FHandle->InTransaction())
        throw EDatabaseError("Database '" + FDatabaseName + "' has no active transaction");
    FHandle->CommitTransaction(forceFlush, true, false);
    // The commit is already done at this point; an exception from the handler reaches the caller
    // but undoes nothing.
    if (OnCommit) OnCommit(*this);
}

void TKORVELDatabase::Rollback() {
    CheckOpen();
    if (!FHandle->InTransaction())
        throw EDatabaseError("Database '" + FDatabaseName + "' has no active transaction");
    FHandle->RollbackTransaction(false);
    if (OnRollback) OnRollback(*this);
}

// Makes the same engine calls as Commit and Rollback but raises neither event. The forceFlush
// argument counts only when committing.
void TKORVELDatabase::EndTransaction(bool commit, bool forceFlush) {
    CheckOpen();
    if (!FHandle->InTransaction())
        throw EDatabaseError("Database '" + FDatabaseName + "' has no active transaction");
    if (commit)
        FHandle->CommitTransaction(forceFlush, true, false);
    else
        FHandle->RollbackTransaction(false);
}

// Opens the database if needed and returns the number of rows affected. A query passed in is
// closed and has its session, database and SQL replaced; without one, a private query lives just
// for this call.
int TKORVELDatabase::Execute(const std::string& sql, const TKORVELParams* params, TKORVELQuery* query) {
    Open();
    std::unique_ptr<TKORVELQuery> own;
    if (!query) {
        own = std::make_unique<TKORVELQuery>(nullptr);
        query = own.get();
    }
    query->Close();
    query->SetSessionName(FSessionName);
    // The query is tied to this database by session and database name, not by pointer, so both
    // fields must be current.
    query->SetDatabaseName(FDatabaseName);
    query->SetSQL(sql);
    if (params) query->Params().Assign(*params);
    query->ExecSQL();
    return query->RowsAffected();
}

// ---- Backup and restore ---------------------------------------------------------------------

bool TKORVELDatabase::RunWithEvents(TSteppedProgressEvent& progress, TLogEvent& log,
                                    const std::function<bool()>& run) {
    // Clears the callbacks and active events when the method is left, by exception too. It is
    // declared before they are set, so a failure halfway is also covered, and the engine keeps no
    // pointer to this component.
    struct TScope {
        TKORVELDatabase& db;
        ~TScope() {
            db.FHandle->SetSteppedProgressCallback(nullptr, nullptr);
            db.FHandle->SetLogCallback(nullptr, nullptr);
            db.FActiveProgress = nullptr;
            db.FActiveLog = nullptr;
        }
    } scope{*this};
    FActiveProgress = &progress;
    FActiveLog = &log;
    // The component travels as the untyped context and is cast back inside. The event is tested on
    // each call, so one without a handler is skipped.
    FHandle->SetSteppedProgressCallback(this, [](void* c, const std::string& step, uint16_t percent) {
        auto* d = static_cast<TKORVELDatabase*>(c);
        if (d->FActiveProgress && *d->FActiveProgress) (*d->FActiveProgress)(*d, step, percent);
    });
    FHandle->SetLogCallback(this, [](void* c, const std::string& line) {
        auto* d = static_cast<TKORVELDatabase*>(c);
        if (d->FActiveLog && *d->FActiveLog) (*d->FActiveLog)(*d, line);
    });
    return run();
}

bool TKORVELDatabase::Backup(const std::string& backupName, const std::string& backupDescription, uint8_t compression,
                             const platform::TStringList& backupTables) {
    CheckOpen();
    return RunWithEvents(OnBackupProgress, OnBackupLog, [&] {
        // The last two arguments tell the engine whether a progress and a log handler are assigned
        // as the backup starts.
        return FHandle->Backup(backupName, backupDescription, compression, backupTables.ToVector(),
                               static_cast<bool>(OnBackupProgress), static_cast<bool>(OnBackupLog));
    });
}

bool TKORVELDatabase::BackupInfo(const std::string& backupName, std::string& backupDescription,
                                 platform::TDateTime& backupDateTime, platform::TStringList& backupTables) {
    CheckOpen();
    std::vector<std::string> tables;
    double when = 0;
    const bool ok = FHandle->BackupInfo(backupName, backupDescription, when, tables);
    backupDateTime = when;
    // The caller's list is replaced whatever the result, so on false its former contents are lost
    // as well.
    backupTables.BeginUpdate();
    backupTables.Clear();
    for (const std::string& t : tables) backupTables.Add(t);
    backupTables.EndUpdate();
    return ok;
}

bool TKORVELDatabase::Restore(const std::string& backupName, const platform::TStringList& backupTables) {
    CheckOpen();
    return RunWithEvents(OnRestoreProgress, OnRestoreLog, [&] {
        return FHandle->Restore(backupName, backupTables.ToVector(), static_cast<bool>(OnRestoreProgress),
                                static_cast<bool>(OnRestoreLog));
    });
}

TKORVELDatabase::TInterruptedRestore TKORVELDatabase::TakeInterruptedRestore() {
    CheckOpen();
    // Translates the engine's outcome into the component's own type; an outcome other than the two
    // named ends as None.
    switch (FHandle->TakeInterruptedRestore()) {
        case TSwapOutcome::Finished: return TInterruptedRestore::Finished;
        case TSwapOutcome::Undone: return TInterruptedRestore::Undone;
        case TSwapOutcome::None: break;
    }
    return TInterruptedRestore::None;
}

}  // namespace korvel
