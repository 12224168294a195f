#pragma once
// A database and its cursors held by a database server, reached through a remote session. Each
// operation is one request naming the server's database or cursor; the cursor mirrors what the
// server reports of it (the table's definitions once per shared table, and after each move its
// record number, counts, bookmark, BOF and EOF) and sends its own position back with every
// request that reads from it, so that the server's cursor follows the client's. BLOB values live
// in the server cursor's buffers: the record image holds the value's handle while it is open.
// The operations keep the names and arguments of the local cursor's, so that the same code can
// run over either.
// Next and prior records are read ahead: one request asks for RecordsToRead() records, and the
// cursor keeps its own copy of the reply, from which the following calls of the same kind are
// served, each leaving the cursor as the server reported it for that record. Any other request of
// the cursor ends the read-ahead, except those that neither move nor read the cursor's records
// (flushes, unlocks, semaphores, the data header, BLOBs, full-text parameters, filter additions).
// Files: remote_database.cpp holds the database and the report callbacks, remote_cursor.cpp the
// cursor, remote_blocks.cpp the cursor's record-block writes.
#include <cstdint>
#include <functional>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/remote/replies.h"
#include "engine/core/remote/requests.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

class TRemoteClient;
class TRemoteCursor;
class TRemoteSession;

// A callback filter of a remote cursor: whether the record passes.
using TRemoteFilter = std::function<bool(int32_t recordNumber, const uint8_t* recordBuffer)>;
// Reports of long operations the server sends while a request runs.
using TRemoteProgressHook = std::function<void(uint16_t percentDone)>;
// Progress of work that the hook may stop by setting abort.
using TRemoteAbortProgressHook = std::function<void(uint16_t percentDone, bool& abort)>;
using TRemoteSteppedProgressHook = std::function<void(const std::string& step, uint16_t percentDone)>;
using TRemoteLogHook = std::function<void(const std::string& message)>;
using TRemoteDataLostHook =
    std::function<void(uint8_t cause, const std::string& context, bool& doContinue, bool& stopAsking)>;
// A change of a cached-updates stream that failed on the server (the record images, the change's
// record number, 0 insert / 1 update / 2 delete, whether it is a retry, the server's error), and
// what to do: response 0 fail with the error, 1 stop the load quietly, 2 retry the change.
using TRemoteCacheErrorHook = std::function<void(int32_t recordNumber, uint8_t* record, uint8_t* oldRecord,
                                                 const std::exception& e, uint8_t operationType, bool retrying,
                                                 uint8_t& response)>;
struct TRemoteReportHooks {
    TRemoteProgressHook Progress;
    TRemoteSteppedProgressHook SteppedProgress;
    TRemoteLogHook Log;
    TRemoteDataLostHook DataLost;  // none: the operation stops rather than lose data
    TRemoteAbortProgressHook AbortProgress;  // a statement's reading or changing of rows
    TRemoteCacheErrorHook CacheError;  // none: the server is not asked to report failed changes
};
// The hooks that pass the server's reports to an owner's DoProgress, DoSteppedProgress, DoLog and
// DoDataLost, each only where the owner listens (the server sends no others).
template <class Owner>
TRemoteReportHooks ReportHooksOf(Owner& owner, bool progress, bool stepped, bool log, bool dataLost) {
    TRemoteReportHooks hooks;
    if (progress) hooks.Progress = [&owner](uint16_t percent) { owner.DoProgress(percent); };
    if (stepped)
        hooks.SteppedProgress = [&owner](const std::string& step, uint16_t percent) {
            owner.DoSteppedProgress(step, percent);
        };
    if (log) hooks.Log = [&owner](const std::string& line) { owner.DoLog(line); };
    if (dataLost)
        hooks.DataLost = [&owner](uint8_t cause, const std::string& context, bool& doContinue, bool& stopAsking) {
            owner.DoDataLost(cause, context, doContinue, stopAsking);
        };
    return hooks;
}
// Serves a report callback (types 2 to 6) whose items are next in the client's reply,
// answering the one that waits for an answer; false for any other type.
bool ServeReportCallback(TRemoteClient& client, uint16_t type, const TRemoteReportHooks& hooks);

class TRemoteDatabase {
public:
    // Opens the database the server knows by name ("Memory": the server session's own).
    TRemoteDatabase(TRemoteSession& session, const std::string& name, bool keepTablesOpen = false);
    // Closes it on the server; a lost connection is not an error here.
    ~TRemoteDatabase();
    TRemoteDatabase(const TRemoteDatabase&) = delete;
    TRemoteDatabase& operator=(const TRemoteDatabase&) = delete;

    TRemoteSession& Session() const { return FSession; }
    const std::string& Name() const { return FName; }
    int32_t RemoteID() const { return FRemoteID; }
    bool ReadOnly() const { return FReadOnly; }

    void ListTableNames(std::vector<std::string>& names);
    bool DataTableExists(const std::string& tableName);
    // Tables: null for every table of the database.
    void StartTransaction(const std::vector<std::string>* tables = nullptr);
    void CommitTransaction(bool forceFlush = false);
    void RollbackTransaction();

    // Backups, a file of the database's folder on the server. The reports go to Reports(): the
    // server sends stepped progress and log lines only when their hooks are set.
    TRemoteReportHooks& Reports() { return FReports; }
    bool Backup(const std::string& backupName, const std::string& backupDescription, uint8_t compression,
                const std::vector<std::string>& backupTables);
    bool BackupInfo(const std::string& backupName, std::string& backupDescription, double& backupDateTime,
                    std::vector<std::string>& backupTables);
    bool Restore(const std::string& backupName, const std::vector<std::string>& backupTables);

    // The cursors made on this database (a callback names its cursor by the server's id).
    TRemoteCursor* FindCursor(int32_t remoteID) const;
    void AddCursor(TRemoteCursor* cursor) { FCursors.push_back(cursor); }
    void RemoveCursor(TRemoteCursor* cursor) { std::erase(FCursors, cursor); }

    // The definitions of a table a cursor of this database has open (null when none has).
    std::shared_ptr<TRemoteTableInfo> OpenTable(const std::string& tableName) const;
    void NoteOpenTable(const std::string& tableName, const std::shared_ptr<TRemoteTableInfo>& info);

private:
    TRemoteSession& FSession;
    std::string FName;
    int32_t FRemoteID = 0;
    bool FReadOnly = false;
    std::vector<std::pair<std::string, std::weak_ptr<TRemoteTableInfo>>> FOpenTables;
    std::vector<TRemoteCursor*> FCursors;
    TRemoteReportHooks FReports;
};

class TRemoteStatement;
struct TCursorPosition;

// The most of a BLOB one read request asks the server for: a larger read is asked for in pieces.
inline constexpr int32_t kBlobReadPiece = 1 << 20;

class TRemoteCursor {
    friend class TRemoteStatement;

public:
    // Makes the server's cursor.
    explicit TRemoteCursor(TRemoteDatabase& database);
    // Frees the server's cursor; a lost connection is not an error here.
    ~TRemoteCursor();
    TRemoteCursor(const TRemoteCursor&) = delete;
    TRemoteCursor& operator=(const TRemoteCursor&) = delete;

    int32_t RemoteID() const { return FRemoteID; }
    TRemoteDatabase& Database() const { return FDatabase; }

    // ---- Names and flags (set before opening) ------------------------------------------------------
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& value) { FTableName = value; }
    void SetExclusive(bool v) { FExclusive = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    void SetTemporary(bool v) { FTemporary = v; }

    // ---- Lifecycle ----------------------------------------------------------------------------------
    void OpenCursor();
    void CloseCursor();
    bool IsOpen() const { return FIsOpen; }

    // ---- The table (open cursor) ---------------------------------------------------------------------
    const TRemoteTableInfo& Table() const;
    // The table's record, with a live result's expression columns after it.
    uint16_t RecordSize() const {
        return !FIsOpen ? 0 : FResultRecordSize ? FResultRecordSize : Table().DataHeader.RecordLength;
    }
    uint16_t FieldCount() const { return FIsOpen ? static_cast<uint16_t>(Fields().size()) : 0; }
    // The cursor's fields: the table's, or the columns a live query result shows of it.
    const std::vector<TFieldDefinition>& Fields() const { return FResultFields.empty() ? Table().Fields : FResultFields; }
    bool ResultSet() const { return FResultSet; }
    // 1-based, as the local cursor numbers them (null when there is no such field).
    const TFieldDefinition* GetFieldDefinition(int16_t fieldNum) const;
    const TFieldDefinition* GetFieldDefinitionByName(const std::string& name) const;
    std::string Password() const { return FIsOpen ? Table().Password : std::string(); }

    // ---- State as the server last reported it --------------------------------------------------------
    bool IsBOF() const { return FBOF; }
    bool IsEOF() const { return FEOF; }
    int32_t RecordNumber() const { return FRecordNumber; }
    int32_t PhysicalRecordNumber() const { return FPhysicalRecordNumber; }
    int32_t RecordCount() const { return FRecordCount; }
    int32_t TotalRecordCount() const { return FTotalRecordCount; }
    int32_t PhysicalRecordsUsed() const { return FRecordsUsed; }
    int32_t LastAutoIncID() const { return FLastAutoIncID; }
    double LastUpdated() const { return FLastUpdated; }
    uint8_t IndexPos() const { return FIndexPos; }
    uint16_t BookmarkSize() const { return static_cast<uint16_t>(FBookmark.size()); }
    void GetBookmark(uint8_t* buffer) const;

    // ---- Positioning and reading --------------------------------------------------------------------
    void SetIndexName(const std::string& name);
    void SetToBegin();
    void SetToEnd();
    bool SetToRecordNumber(int32_t value);
    bool SetToBookmark(const uint8_t* buffer, bool nearSet, bool suppressChangeDetection = false);
    void Refresh();
    // Engine read results (0, or 8705 BOF, 8706 EOF, 8709 no record).
    uint16_t GetCurrentRecord(uint8_t* recordBuffer, bool lockIt = false);
    // A copy of the current record to append as a new one (auto-increment fields NULL): its BLOB
    // values are new buffers of the server's cursor, open for writing, named in the image. The
    // buffer is left as it was when there is no current record (8709); null asks for the result only.
    uint16_t CloneCurrentRecord(uint8_t* recordBuffer);
    uint16_t GetNextRecord(uint8_t* recordBuffer);
    uint16_t GetPriorRecord(uint8_t* recordBuffer);
    // How many records one next or prior request asks for (1 at least).
    int32_t RecordsToRead() const { return FRecordsToRead; }
    void SetRecordsToRead(int32_t value) { FRecordsToRead = value < 1 ? 1 : value; }
    // The code of the cursor's last request that ends a read-ahead (0 before the first).
    uint16_t LastRequestCode() const { return FLastRequestCode; }
    uint16_t ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                     uint8_t* bookmarksBuffer);
    uint16_t ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer, bool resetPosition,
                                     int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    // The records of a block read earlier, as they are now.
    void RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    // Puts this cursor where source stands (both cursors of the same session).
    void SetToDataCursor(TRemoteCursor& source);
    // Block writes (remote_blocks.cpp): the parameter record as the local cursor takes it (a BLOB
    // field's slot points at its bytes, which travel after it); each record's outcome in its
    // status byte, as there.
    void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                        uint8_t* bookmarkBuffer);
    void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                           uint8_t* bookmarkBuffer);
    void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                           uint8_t* bookmarksBuffer);

    // ---- Writing -------------------------------------------------------------------------------------
    // The server writes its own copy of the image; the cursor then stands on the record written.
    void AppendRecord(uint8_t* recordBuffer, bool refreshFilter = true);
    void ModifyRecord(uint8_t* recordBuffer, bool unlockIt = true, bool refreshFilter = true);
    void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter = true);
    void CancelRecord();
    void FlushBuffers(bool forceFlush, bool adjustBuffers = false, bool forceDataHeader = false,
                      bool forceIndexHeader = false, bool forceBlobHeader = false);
    // Asks the server to have the operating system write the table's files to disk (request 320).
    void FlushOSBuffers();

    // ---- Find, Locate and ranges (keys as the active index builds them, e.g. a bookmark) ---------
    bool Find(const uint8_t* key, int32_t searchFieldCount, bool isSoftSeek, uint16_t partialLength,
              uint8_t* newRecordBuffer);
    bool Locate(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
    void SetRange(const uint8_t* beginKey, int32_t beginFieldCount, const uint8_t* endKey, int32_t endFieldCount);
    void ResetRange();

    // ---- Locks -----------------------------------------------------------------------------------------
    void LockTable();
    void UnlockTable();
    // 0: every record lock of the cursor.
    void UnlockRecord(int32_t recordToUnlock = 0);
    bool LockSemaphore(int32_t semaphore);
    bool UnlockSemaphore(int32_t semaphore);

    // ---- Tables ---------------------------------------------------------------------------------------
    int64_t TableSize();
    void EmptyTable();
    void DeleteTable();
    void RenameTable(const std::string& newTableName);
    // numberOfIndexes secondary indexes follow the primary one in indexDefinitions.
    void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                     bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                     int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                     const std::vector<std::string>* newTextIndexStopWords, const TCharSet& newTextIndexSpaceChars,
                     const TCharSet& newTextIndexIncludeChars, bool overwriteExisting,
                     const std::vector<TFieldDefinition>& fieldDefinitions, uint8_t numberOfIndexes,
                     const TIndexDefinitions& indexDefinitions);
    // Alters the named, closed table (its data-lost questions go to Reports().DataLost, and without
    // that hook the alteration stops rather than lose a record).
    void AlterTable(const TAlterTableParams& params);
    // The data header and the password (only one the session gave) of the named, closed table.
    void GetDataHeader(TDataHeader& header, std::string& password);

    // ---- Filters ---------------------------------------------------------------------------------------
    // An expression filter, parsed here and evaluated by the server; its handle (the level the
    // optimiser gave it in level, when given).
    int32_t AddExprFilter(const std::string& expression, bool useExisting = false, bool calculateCosts = false,
                          uint8_t* level = nullptr);
    // A filter the server asks this cursor about for every record it considers.
    int32_t AddCallbackFilter(TRemoteFilter filter, bool useExisting = false, bool calculateCosts = false);
    // Handle 0: every filter.
    void DropFilter(int32_t filterHandle);
    void ActivateFilter(int32_t filterHandle);
    void DeactivateFilter(int32_t filterHandle);
    double FilterExecutionTime() const { return FFilterExecutionTime; }

    // ---- Reports of long operations ----------------------------------------------------------------------
    // The server sends the reports whose hooks are set.
    TRemoteReportHooks& Reports() { return FReports; }

    // ---- Indexes, streams and full-text parameters of the open table ---------------------------------------
    // An index change also changes the table's definitions that every cursor of the session on the
    // table shares; deleting an index selects the primary one. Index builds report progress and
    // ask about records they would lose through Reports() (without a DataLost hook the build stops).
    void AddPrimaryIndex(const TIndexDefinition& definition);
    void AddSecondaryIndex(const TIndexDefinition& definition);
    void DeleteIndex(const std::string& indexName);
    void DeleteAllIndexes();
    // The visible records as a table stream (plain or exact copy), and such a stream loaded.
    std::vector<uint8_t> SaveToStream(uint8_t mode = 0);
    void LoadFromStream(const std::vector<uint8_t>& stream, uint8_t mode = 0);
    void GetTextIndexParams(std::vector<std::string>& stopWords, std::string& spaceChars, std::string& includeChars);
    // A copy of the open table into this database (an empty name) or another the server gives
    // the user by name.
    void CopyTable(const std::string& databaseName, const std::string& tableName, bool copyIndexes = true,
                   bool copyData = true);
    // Delimited text files of the database's folder on the server; the columns name the cursor's
    // fields by FieldNum (an empty entry skips a column of the file on import).
    void ExportTable(const std::string& fileName, const std::vector<TFieldDefinition>& columns,
                     const TDelimitedTextFormat& format);
    void ImportTable(const std::string& fileName, const std::vector<std::optional<TFieldDefinition>>& columns,
                     const TDelimitedTextFormat& format);

    // ---- Maintenance of the named, closed table ---------------------------------------------------------
    // True when nothing was found; the findings are log lines.
    bool RepairTable(bool verifyOnly, bool fixBlobSignatures = false, bool forceIndexRebuild = false);
    void UpgradeTable();
    void OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups = false);

    // ---- BLOBs (the value stays on the server; recordBuffer carries its handle) ----------------------
    void OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields, int32_t& newSize);
    void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields = false);
    void FreeAllBlobs(bool forceFree);
    void GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, void* buffer, int32_t readBytes,
                 int32_t& actualBytes, bool usePhysicalFields = false);
    void PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const void* buffer, int32_t writeBytes,
                 bool usePhysicalFields = false);
    void TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes, bool usePhysicalFields = false);
    void GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size, bool usePhysicalFields = false);

private:
    // A statement's result, known to the server by remoteID; the statement frees it.
    TRemoteCursor(TRemoteDatabase& database, int32_t remoteID);
    // The result set's identity, table, position and shown columns from a prepare reply.
    void TakeResultSet(TResultSetItems result, bool live);
    // One request naming this cursor: packs the cursor's id then `pack`, and reads with `unpack`.
    void Call(uint16_t code, const std::function<void()>& pack, const std::function<void()>& unpack = nullptr);
    // Serves a callback of the server while this cursor's request waits for its reply.
    void ServeCallback(uint16_t type);
    // A find or locate reply: whether the record was found, the cursor information and, when a
    // buffer is given, the record.
    bool UnpackFoundRecord(uint8_t* recordBuffer);
    // Where the cursor stands, as requests send it.
    TCursorPosition Position() const;
    void PackPosition();
    // A record buffer's bytes as requests send them.
    std::vector<uint8_t> RecordBytes(const uint8_t* recordBuffer) const;
    // The records and bookmarks of a block refresh or delete.
    TRecordBlockRequest BlockRequest(int32_t count, const uint8_t* records, const uint8_t* bookmarks) const;
    // A BLOB request's field, record and physical-fields flag.
    TBlobRequest BlobRequest(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields) const;
    // Appends, modifies or deletes (code) the record.
    void WriteRecord(uint16_t code, const uint8_t* recordBuffer, bool unlockIt, bool refreshFilter);
    // Reads an item of exactly `size` bytes into buffer (11308 when the server sent another size).
    void UnpackExact(void* buffer, int32_t size);
    void AddIndex(bool primary, const TIndexDefinition& definition);
    // Applies an index change to the shared definitions, as slots of the index file.
    void ChangeIndexes(const std::function<void(TIndexHeader&, TIndexDefinitions&)>& change);
    void UnpackCursorInfo();
    // The cursor information a reply brought: the cursor stands where the server's does.
    void TakeCursorInfo(TCursorInfo info);
    // A record reply: the cursor information taken, the record into recordBuffer (when given);
    // returns the status.
    uint16_t TakeRecord(uint8_t* recordBuffer);
    // The table's definitions (or the session's copy), the cursor's information and index position.
    void TakeOpenedCursor(TOpenedCursorItems items);
    void ReplyCursorInfo(uint16_t code, const std::function<void()>& pack = nullptr);
    // One step to the next or prior record (code), read into recordBuffer: from the records read
    // ahead when the last request was of the same kind and one is left, else from a new request.
    uint16_t StepRecord(uint16_t code, uint8_t* recordBuffer);
    // Whether a request of this code leaves the records read ahead to be served.
    static bool KeepsReadAhead(uint16_t code);
    // Forgets the records read ahead.
    void EndReadAhead();
    // Keeps the reply of a next or prior request that asked for `asked` records; a reply that does
    // not read as at most that many records, each whole, none after the first that failed, is refused.
    void CopyReplyToLocalBuffer(int32_t asked);
    // The next record of the kept reply: the cursor takes its state, recordBuffer its image.
    uint16_t ServeLocalRecord(uint8_t* recordBuffer);
    // Brings the server's cursor to the record this cursor stands on when records read ahead are
    // left (the server's cursor stands on the last of them), for a request that carries no position.
    void BringServerHere();
    void WriteBlock(uint16_t code, int32_t& done, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                    uint8_t* bookmarkBuffer);
    uint16_t ReadBlock(uint16_t code, int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                       uint8_t* bookmarksBuffer, const uint8_t* bookmarkBuffer = nullptr, bool resetPosition = false);
    void CheckOpen() const;

    TRemoteDatabase& FDatabase;
    TRemoteSession& FSession;
    int32_t FRemoteID = 0;
    std::string FTableName;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FTemporary = false;
    bool FIsOpen = false;
    std::shared_ptr<TRemoteTableInfo> FTable;
    int32_t FRecordNumber = 0;
    int32_t FPhysicalRecordNumber = 0;
    int32_t FRecordCount = 0;
    int32_t FRecordsUsed = 0;
    int32_t FLastAutoIncID = 0;
    double FLastUpdated = 0;
    int32_t FTotalRecordCount = 0;
    std::vector<uint8_t> FBookmark;
    bool FBOF = false;
    bool FEOF = false;
    uint8_t FIndexPos = kNoIndexSelected;
    bool FResultSet = false;
    bool FSourceTable = false;
    std::vector<std::pair<int32_t, TRemoteFilter>> FCallbackFilters;
    double FFilterExecutionTime = 0;
    TRemoteReportHooks FReports;
    std::vector<TFieldDefinition> FResultFields;
    std::vector<std::shared_ptr<TExpToken>> FResultExpressions;  // the trees FResultFields point into
    uint16_t FResultRecordSize = 0;  // 0: the table's record length
    // Read-ahead: the last next or prior reply (its header and items; Pos at the next record's
    // group), how many records it holds and how many were served.
    int32_t FRecordsToRead = 1;
    uint16_t FLastRequestCode = 0;
    TMessage FLocalReply;
    int32_t FLocalRecords = 0;
    int32_t FLocalServed = 0;
};

}  // namespace korvel
