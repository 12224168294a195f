#pragma once
// The main server's connection thread: it runs the connection and session requests of a client
// against its server session, each request by the named handler its code has in the dispatch
// table. The handlers live by subject: sessions, databases and transactions here; cursors in
// cursor_requests.cpp; statements in statement_requests.cpp; filters in filter_requests.cpp;
// backup, restore and table maintenance in maintenance_requests.cpp.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/server/data/data_server_thread.h"

namespace korvel {

class TDataCursor;
class TDataDirectory;
class TDataSession;
class TServerSession;
struct TCursorInfo;
struct TOpenedCursorItems;
struct TRemoteTableInfo;
struct TResultSetItems;
struct TCursorPosition;
struct TBlobValueItem;
struct TTableMaintenanceRequest;
struct TRunningRequest;

namespace serverstatement {
struct TStatementInfo;
}

class TServerThread : public TDataServerThread {
public:
    TServerThread(TDataServer& server, IConnectionHost& host, platform::Socket& socket);
    // A report of a long operation sent to the client (callback types 2, 4 and 5: no answer).
    void SendReport(uint16_t type, const std::string& text, uint16_t percent);
    // A statement's progress told to the client (callback type 3), which answers whether to stop;
    // a client that cannot answer stops it.
    void AskAbortProgress(uint16_t percent, bool& abort);
    // The engine's report hooks with the thread as client data, each sent to the client as its
    // callback (progress 2, stepped progress 4, log line 5, progress that may stop the work 3).
    static bool ProgressReport(void* clientData, uint16_t percent);
    static bool SteppedProgressReport(void* clientData, const std::string& step, uint16_t percent);
    static bool LogReport(void* clientData, const std::string& message);
    static bool AbortProgressReport(void* clientData, uint16_t percent, bool& abort);
    // Whether the server is stopping or the client is gone (the thread as client data): a running
    // statement then ends, and so does a wait for a database's lock, unless a write of the request
    // has landed (then it runs to its end).
    static bool StopRequested(void* clientData);
    // The server stops, or the connection is closed (here or by its peer); the peer is looked at
    // at most every kGoneCheckMs.
    bool ClientGone();
    // A question about records an alteration or an index build would lose (callback type 6).
    static bool DataLostCallback(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                                 bool& stopAsking);

    // A server procedure's progress told to the client (callback type 7), which answers whether to
    // stop; a client that cannot answer stops it.
    void AskProcedureProgress(const std::string& status, uint16_t percent, bool& abort);
    // The table-password hook of the session's engine data session (callback type 0): true when the
    // client says it gave a password. Its client data is the connection thread as a TBaseThread.
    static bool PasswordCallback(void* clientData);
    // The cached-update error hook of a stream loaded in mode 2 (callback type 8): the client's
    // response, 0 (fail) when it cannot answer.
    static void CacheErrorCallback(void* clientData, int32_t recordNumber, uint16_t recordSize, uint8_t* recordBuffer,
                                   uint8_t* oldRecordBuffer, const std::exception* e, uint8_t operationType,
                                   bool retrying, uint8_t& response);

protected:
    void HandleReceive(uint16_t requestCode, bool callback) override;

private:
    static constexpr int64_t kGoneCheckMs = 50;
    int64_t FGoneCheckedAt = 0;
    bool FGone = false;
    // The request was stopped because its client left or the server stops (before it landed).
    bool FStopped = false;
    // The request running, as a stop sees it (null between requests).
    TRunningRequest* FRunning = nullptr;
    // The client of the statement running asked for its progress reports.
    bool FAskProgress = false;
    // Why a request's client counts as gone: its connection, or the server's stop.
    std::string GoneCause();
    using TRoute = TRequestRoute<TServerThread, TServerSession>;

    // One callback message in the middle of a request: the type, then the items `pack` adds. With
    // `unpack` it waits for the client's answer and reads it: false, with nothing read, when the
    // thread is stopping (then nothing is sent), the client is gone or its answer is unreadable.
    // Requests the client sends meanwhile are served nested. The request's own reply is kept.
    bool SendCallback(uint16_t type, const std::function<void()>& pack,
                      const std::function<void()>& unpack = nullptr);
    TBaseSession* OpenSession() override;
    bool ResumeSession(int32_t handle, std::string& user) override;
    void HandleLogin(TServerSession& session);
    void HandleLogout() override;
    void HandlePing();
    // Runs the handler of code (11308 when it has none); an error it raises is the reply.
    // Callback: a request the client sends while a request of its waits for a callback answer.
    void HandleRequest(uint16_t code, TServerSession& session, bool callback);

    // The dispatch tables, one per subject.
    static std::span<const TRoute> SessionRoutes();
    static std::span<const TRoute> CursorRoutes();
    static std::span<const TRoute> StatementRoutes();
    static std::span<const TRoute> FilterRoutes();
    static std::span<const TRoute> MaintenanceRoutes();

    // The handlers (code is the request's, for handlers that serve several).
    // Sessions, databases and transactions.
    void OnSessionParams(uint16_t code, TServerSession& session);
    void OnDeleteAllMemoryTables(uint16_t code, TServerSession& session);
    void OnAddOrDeletePassword(uint16_t code, TServerSession& session);
    void OnDeleteAllPasswords(uint16_t code, TServerSession& session);
    void OnModifyOwnPassword(uint16_t code, TServerSession& session);
    void OnGetNames(uint16_t code, TServerSession& session);
    void OnGetDatabaseUser(uint16_t code, TServerSession& session);
    void OnOpenDatabase(uint16_t code, TServerSession& session);
    void OnCloseDatabase(uint16_t code, TServerSession& session);
    void OnGetTableNames(uint16_t code, TServerSession& session);
    void OnTableExists(uint16_t code, TServerSession& session);
    void OnStartTransaction(uint16_t code, TServerSession& session);
    void OnCommitTransaction(uint16_t code, TServerSession& session);
    void OnRollbackTransaction(uint16_t code, TServerSession& session);
    void OnGetServerText(uint16_t code, TServerSession& session);
    void OnProcedure(uint16_t code, TServerSession& session);
    void OnGetDateTime(uint16_t code, TServerSession& session);
    // Cursors.
    void OnCreateCursor(uint16_t code, TServerSession& session);
    void OnOpenCursor(uint16_t code, TServerSession& session);
    void OnCloseCursor(uint16_t code, TServerSession& session);
    void OnFreeCursor(uint16_t code, TServerSession& session);
    void OnSetIndexName(uint16_t code, TServerSession& session);
    void OnSetToBeginOrEnd(uint16_t code, TServerSession& session);
    void OnSetToRecordNumber(uint16_t code, TServerSession& session);
    void OnGetCurrentRecord(uint16_t code, TServerSession& session);
    void OnCloneCurrentRecord(uint16_t code, TServerSession& session);
    void OnStepRecord(uint16_t code, TServerSession& session);
    void OnWriteRecord(uint16_t code, TServerSession& session);
    void OnCancelRecord(uint16_t code, TServerSession& session);
    void OnFlushBuffers(uint16_t code, TServerSession& session);
    void OnFlushOSBuffers(uint16_t code, TServerSession& session);
    void OnRefresh(uint16_t code, TServerSession& session);
    void OnSetToBookmark(uint16_t code, TServerSession& session);
    void OnReadRecordBlock(uint16_t code, TServerSession& session);
    void OnReadBookmarkRecordBlock(uint16_t code, TServerSession& session);
    void OnRefreshRecordBlock(uint16_t code, TServerSession& session);
    void OnSetToCursor(uint16_t code, TServerSession& session);
    void OnGetDataHeader(uint16_t code, TServerSession& session);
    void OnTableSize(uint16_t code, TServerSession& session);
    void OnEmptyTable(uint16_t code, TServerSession& session);
    void OnDeleteOrRenameTable(uint16_t code, TServerSession& session);
    void OnOpenBlob(uint16_t code, TServerSession& session);
    void OnFreeBlob(uint16_t code, TServerSession& session);
    void OnFreeAllBlobs(uint16_t code, TServerSession& session);
    void OnGetBlob(uint16_t code, TServerSession& session);
    void OnPutOrTruncateBlob(uint16_t code, TServerSession& session);
    void OnGetBlobSize(uint16_t code, TServerSession& session);
    void OnAddOrUpdateRecordBlock(uint16_t code, TServerSession& session);
    void OnDeleteRecordBlock(uint16_t code, TServerSession& session);
    void OnFindOrLocate(uint16_t code, TServerSession& session);
    void OnSetRange(uint16_t code, TServerSession& session);
    void OnResetRange(uint16_t code, TServerSession& session);
    void OnLockTable(uint16_t code, TServerSession& session);
    void OnUnlockTable(uint16_t code, TServerSession& session);
    void OnUnlockRecord(uint16_t code, TServerSession& session);
    void OnLockOrUnlockSemaphore(uint16_t code, TServerSession& session);
    void OnCreateTable(uint16_t code, TServerSession& session);
    // Backup, restore and the maintenance of tables.
    void OnBackup(uint16_t code, TServerSession& session);
    void OnBackupInfo(uint16_t code, TServerSession& session);
    void OnRestore(uint16_t code, TServerSession& session);
    void OnRepairTable(uint16_t code, TServerSession& session);
    void OnUpgradeTable(uint16_t code, TServerSession& session);
    void OnOptimizeTable(uint16_t code, TServerSession& session);
    void OnAddIndex(uint16_t code, TServerSession& session);
    void OnDeleteIndexes(uint16_t code, TServerSession& session);
    void OnSaveToStream(uint16_t code, TServerSession& session);
    void OnLoadFromStream(uint16_t code, TServerSession& session);
    void OnImportOrExportTable(uint16_t code, TServerSession& session);
    void OnAlterTable(uint16_t code, TServerSession& session);
    void OnCopyTable(uint16_t code, TServerSession& session);
    void OnTextIndexParams(uint16_t code, TServerSession& session);
    // Statements.
    void OnCreateStatement(uint16_t code, TServerSession& session);
    void OnPrepareStatement(uint16_t code, TServerSession& session);
    void OnExecuteStatement(uint16_t code, TServerSession& session);
    void OnFreeStatement(uint16_t code, TServerSession& session);
    void OnSaveResult(uint16_t code, TServerSession& session);
    // Filters.
    void OnAddExpressionFilter(uint16_t code, TServerSession& session);
    void OnAddCallbackFilter(uint16_t code, TServerSession& session);
    void OnDropOrSwitchFilter(uint16_t code, TServerSession& session);

    // Databases and cursors named by the client (11308 when the session has no such one) and the
    // rights fixed when the database was opened (11288 when none of the rights in the mask is held).
    static TDataDirectory& GetDataDirectory(TDataSession& data, int32_t handle);
    TDataCursor& GetDataCursor(TServerSession& session);
    // The same for requests that read, move, write or lock through the cursor: 11308, with nothing
    // done, unless it is open (created and never opened, or closed since).
    TDataCursor& GetOpenCursor(TServerSession& session);
    static void CheckRight(TDataDirectory& directory, int32_t rightMask, const std::string& user);
    // The database a table is copied or a result saved into, as the engine's copy takes it: empty
    // for own (the create right on it checked), "Memory" for the session's own in-memory database,
    // else the folder of a database the configuration gives the user with the create right (never a
    // folder the client names; 11294 for any other name).
    std::string CopyTarget(TServerSession& session, TDataDirectory& own, const std::string& database);
    // What the client's table and cursor mirror.
    // What the client keeps of a table and of an opened cursor (the table's definitions with it
    // when withTable).
    static TRemoteTableInfo TableInfoOf(TDataCursor& cursor, TServerSession& session);
    static TOpenedCursorItems OpenedCursorItems(TDataCursor& cursor, TServerSession& session, bool withTable);
    void PackCursorInfo(TDataCursor& cursor);
    static TCursorInfo CursorInfoOf(TDataCursor& cursor);
    // Replies: the cursor information alone; a block read's status, cursor information and records
    // with their bookmarks.
    void ReplyCursorInfo(TDataCursor& cursor);
    void ReplyBlock(TDataCursor& cursor, uint16_t status, int32_t read, std::vector<uint8_t> records,
                    std::vector<uint8_t> bookmarks);
    // A block read of count records (the client's count, capped): as many as the session has room
    // for in the bounds, fewer than asked (a block is always allowed to end early) or refused
    // with 11016 when not even a small block has room.
    void ReadBlock(TServerSession& session, TDataCursor& cursor, int32_t count,
                   const std::function<uint16_t(int32_t& read, uint8_t* records, uint8_t* bookmarks)>& read);
    // A reply of about bytes result bytes, taken at once after the session was found to have room
    // for it (and for its compressed copy while it is packed), or refused with 11016.
    void ReplyLarge(TServerSession& session, int64_t bytes, const std::function<void()>& pack);
    // The client's bookmark, BOF and EOF, to which the cursor is brought back: read from the
    // request, or as a request's struct decoded it.
    void VerifyClientPosition(TDataCursor& cursor);
    static void ReturnToPosition(TDataCursor& cursor, TCursorPosition position);
    // A table name of the client: 11308 when it names a path rather than a table.
    static std::string CheckedTableName(std::string name);
    // A table operation works through a closed cursor of the session set to the table the request
    // names, exclusively, with the maintenance right checked before the request (code) is read
    // into request.
    TDataCursor& TableCursor(TServerSession& session, uint16_t code, TTableMaintenanceRequest& request);
    // The BLOB values a client sends with a record it writes, put into the cursor's buffers.
    void PutBlobValues(TDataCursor& cursor, uint8_t* record, std::vector<TBlobValueItem>& values);
    // The cursor's BLOB buffers in handle order (no handles: the client matches them by order),
    // each its size and, when not empty, its contents.
    void PackBlobBuffers(TDataCursor& cursor);
    // A statement's result set: its identity, its table when the client lacks it, its position and,
    // for a live result that maps only some columns, the columns it shows.
    static TResultSetItems ResultSetItems(TServerSession& session, const serverstatement::TStatementInfo& info,
                                          TDataCursor& result, bool withTable);
    // A callback filter's question about one record, asked of the client (callback type 1); a
    // client that cannot answer excludes the record.
    static bool FilterCallback(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                               const uint8_t* recordBuffer);
    bool AskFilter(TDataCursor& cursor, uint16_t recordSize, int32_t recordNumber, const uint8_t* recordBuffer);
};

}  // namespace korvel
