#pragma once
// The state the server keeps for one client session: the engine data session through which the
// client's requests run, and the answers to the engine's questions about database paths and
// rights. It outlives a lost connection so that the client can reconnect. The administration
// session keeps only the base session's state.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/memory_budget.h"
#include "engine/lib/support/handles.h"
#include "engine/server/connection/base_session.h"

namespace korvel {

class TDataCursor;
class TDataDirectory;
class TQueryStatement;
class TDataServer;
class TDataSession;
class TSessionDataDirectory;

class TServerSession : public TBaseSession {
public:
    TServerSession(TDataServer& owner, bool acquireLock);
    ~TServerSession() override;

    TDataSession& DataSession() { return *FDataSession; }

    void Connect(TBaseThread& connectThread) override;
    bool Disconnect(bool closeConnection) override;
    void DisplayConnect() override;
    void DisplayReconnect() override;
    void DisplayLogin() override;
    void DisplayLogout() override;
    void DisplayDisconnect() override;

    // The folder of the session's "Memory" database. It is keyed by the session's own unique ID,
    // made by the server: the process identity a client declares could name another client's.
    std::string MemoryFolder() const { return "session-" + UserUniqueID(); }

    // The engine's hooks: "Memory" is the session's own in-memory database; any other name
    // is resolved through the configuration for the session's user (11294 when not allowed).
    void GetPath(const std::string& dataDirectoryName, std::string& path);
    void GetRights(const std::string& dataDirectoryName, uint32_t& rights);
    // Whether the client may reach a folder at all (11294 naming it when not): the folder of a
    // database the configuration publishes and the user may use, the session's private folder,
    // or, in memory, the session's own "Memory" folder. Nothing else is reached, whatever path
    // a request or a statement names, so that no file outside them is opened or created.
    void CheckFolder(const std::string& folder, bool inMemory);
    // 11288 unless the user holds the right (its ordinal) on the database: the rights fixed when
    // the client opened it, or the user's rights on a database a statement opened by name.
    void CheckRight(TSessionDataDirectory* directory, uint32_t right);
    // 11288 unless the user holds at least one of the rights of the mask.
    void CheckAnyRight(TSessionDataDirectory* directory, int32_t rightMask);
    // The rights of the session's databases read again from the configuration, so that a right
    // taken from the user (or the user deleted) holds from the next request on. A statement's own
    // result folder has no name and keeps the rights it was given.
    void RefreshRights();
    // What the session took under a right to write that its user no longer has on a database
    // (a transaction, an exclusive open, table and record locks) is given up: the transaction
    // rolls back, the locks go, a cursor opened exclusively closes, and every cursor of the
    // database becomes read-only. Between requests only: never while a request is running.
    void GiveUpWhatRightsNoLongerAllow();
    // Whether the session holds what makes other users wait: a transaction, an exclusive open, a
    // table lock or a record lock. Such a session is not kept for a reconnect once its connection
    // is gone.
    bool HoldsLocks() const;
    // Whether a database of the session has a transaction open.
    bool InTransaction() const;

    // The client's cursors by handle. A cursor belongs to its database, which frees it when it
    // closes; the table only names it.
    int32_t AddCursor(TDataCursor& cursor);
    // Nothing when the handle names no cursor of the session.
    TDataCursor* FindCursor(int32_t handle) const;
    void FreeCursor(TDataCursor& cursor);
    // Takes the cursors of a database that is about to close out of the table.
    void ForgetCursors(const TDataDirectory& dataDirectory);
    // The other cursors of the session on the same shared table as cursor.
    int32_t CursorsOnTable(const TDataCursor& cursor) const;

    // The client's query statements by handle. A statement belongs to its database, which frees
    // it when it closes first; the entry only names it, with the result cursor of a SELECT that
    // the session's cursor table holds while the statement is prepared.
    struct TStatementEntry : THandleObject {
        TQueryStatement* Statement = nullptr;
        TDataCursor* Result = nullptr;
        // What the statement holds in memory, counted against the session's budget.
        TMemoryCharge Charge;
    };
    int32_t AddStatement(TQueryStatement& statement);
    // Nothing when the handle names no statement of the session.
    TStatementEntry* FindStatement(int32_t handle) const;
    // Enters the statement's result cursor (none: takes the previous one out).
    void SetStatementResult(TStatementEntry& entry, TDataCursor* result);
    // Takes the entry and its result cursor out of the tables and frees the statement.
    void FreeStatement(TStatementEntry& entry);
    // Whether the cursor is a statement's result (the statement alone closes and frees it).
    bool IsStatementResult(const TDataCursor& cursor) const;
    // Takes the statements of a database that is about to close (and their results) out of the tables.
    void ForgetStatements(const TDataDirectory& dataDirectory);
    // The session's open results give back what they hold in memory, to disk.
    void LeaveResultMemory();
    // Counts bytes for the statement in place of what it counted; when the session's budget (or
    // its user's, or the server's) refuses, nothing is counted and the memory error is raised. A
    // process whose allocator measures counts what statements take instead (nothing done here).
    // anyway: counted past the bounds too, for the check at the work's safe point to judge (which
    // spares a statement that settles a transaction or gives memory back).
    void ChargeStatement(TStatementEntry& entry, int64_t bytes, bool anyway = false);

    // What the session holds in memory (its in-memory tables, statements and results), counted
    // within its user's budget once the user logged in, and within the server's.
    const std::shared_ptr<TMemoryBudget>& MemoryBudget() const { return FMemoryBudget; }
    void SetMemoryBudget(std::shared_ptr<TMemoryBudget> budget) { FMemoryBudget = std::move(budget); }
    // What the temporary files of the session's requests take on disk, counted within its user's
    // budget once the user logged in.
    const std::shared_ptr<TMemoryBudget>& TemporaryBudget() const { return FTemporaryBudget; }
    void SetTemporaryBudget(std::shared_ptr<TMemoryBudget> budget) { FTemporaryBudget = std::move(budget); }
    // The memory error (11016) naming what refused: the session, its user's sessions or the server's.
    [[noreturn]] static void RaiseMemoryLimit(const TMemoryBudget& refuser);

private:
    TDataServer& FServer;
    TDataSession* FDataSession = nullptr;
    THandleObjects FCursors{4096, false};
    THandleObjects FStatements{4096, false};
    std::vector<std::unique_ptr<TStatementEntry>> FStatementEntries;
    std::shared_ptr<void> FUserData;
    std::shared_ptr<TMemoryBudget> FMemoryBudget;
    std::shared_ptr<TMemoryBudget> FTemporaryBudget;
};

class TAdminSession : public TBaseSession {
public:
    TAdminSession(TDataServer& owner, bool acquireLock);
};

}  // namespace korvel
