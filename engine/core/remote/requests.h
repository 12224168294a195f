#pragma once
// The items of the requests and replies that the engine's remote client and the database server
// both read and write: one struct per layout, with the one encoder and the one decoder both sides
// use, so that a layout is written down once. Items follow each other in the order of the fields
// below; "if" marks an item that only a peer of that version or later sends.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine/server_admin.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/remote/message.h"
#include "engine/core/remote/params.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

// Engine versions (version x 10000) that add items to the connection requests and replies.
inline constexpr int64_t kVersionBuildNumber = 42300;
inline constexpr int64_t kVersionUniqueID = 43800;
// The largest bookmark or key either side sends.
inline constexpr int32_t kMaxBookmarkSize = 4106;
// Records one block request may ask for and one block reply may carry; the server cuts a larger
// count to it.
inline constexpr int32_t kMaxBlockRecords = 4096;

// A flag item: u8, 1 for set; any byte but 0 reads as set.
void PackFlag(TMessage& m, bool flag);
bool UnpackFlag(TMessage& m);

// A key or bookmark item as read: the bytes sent (at most kMaxBookmarkSize; 15002 beyond).
std::vector<uint8_t> UnpackKey(TMessage& m);
// The bytes of a key padded with zeros to kMaxBookmarkSize, as the engine reads a key of any size
// it expects from them.
std::vector<uint8_t> PaddedKey(std::vector<uint8_t> key);

// A record image or other block of a size the reader knows: at most size bytes are read, zeros
// stand beyond what came.
std::vector<uint8_t> UnpackSized(TMessage& m, int32_t size);

// Connect request: version i64, encrypted u8, process text, thread i32.
struct TConnectRequest {
    int64_t Version = 0;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Connect reply: session handle i32, engine version i64, build number i32 (if the client is 4.23
// or later), edition text, the session's unique ID (if the client is 4.38 or later). The client
// reads the optional items by the server's version, which the reply itself carries.
struct TConnectReply {
    int32_t Handle = 0;
    int64_t EngineVersion = 0;
    int32_t BuildNumber = 0;
    std::string Edition;
    std::string UniqueID;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m);
};

// Re-connect request: version i64, session handle i32, encrypted u8, process text, thread i32,
// the session's unique ID (if WithUniqueID: the client sends it to a server of 4.38 or later, and
// the server reads it from a client of 4.38 or later).
struct TReconnectRequest {
    int64_t Version = 0;
    int32_t Handle = 0;
    bool Encrypted = false;
    std::string Process;
    int32_t Thread = 0;
    bool WithUniqueID = false;
    std::string UniqueID;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Where the client's cursor stands, sent ahead of most cursor requests so that the server's
// cursor is brought back there: bookmark (at most kMaxBookmarkSize bytes), BOF u8, EOF u8.
struct TCursorPosition {
    std::vector<uint8_t> Bookmark;
    bool AtBOF = false;
    bool AtEOF = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The cursor information that closes most cursor replies: record number, physical record number,
// record count, physical records used, last auto-increment ID (i32 each), last updated (f64),
// total record count (i32), then the position.
struct TCursorInfo {
    int32_t RecordNumber = 0;
    int32_t PhysicalRecordNumber = 0;
    int32_t RecordCount = 0;
    int32_t RecordsUsed = 0;
    int32_t LastAutoIncID = 0;
    double LastUpdated = 0;
    int32_t TotalRecordCount = 0;
    TCursorPosition Position;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Record-step request (next or prior record), after the cursor handle: the position, then how
// many records to step through (i32; the server answers each with its status, the cursor
// information and the record, and stops at the first that fails).
struct TStepRequest {
    TCursorPosition Position;
    int32_t Count = 1;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Block-read request, after the cursor handle; its items depend on the request code: offset i32
// (absolute and bookmark reads), bookmark and reset position u8 (bookmark reads), then the count
// of records asked for (i32).
struct TReadBlockRequest {
    int32_t Offset = 0;
    std::vector<uint8_t> Bookmark;
    bool ResetPosition = false;
    int32_t Count = 0;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// Set-range request, after the cursor handle and the position: begin key, its field count (i32),
// end key, its field count (i32); keys of at most kMaxBookmarkSize bytes.
struct TSetRangeRequest {
    std::vector<uint8_t> BeginKey;
    int32_t BeginFieldCount = 0;
    std::vector<uint8_t> EndKey;
    int32_t EndFieldCount = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Find request, after the cursor handle and the position: key (at most kMaxBookmarkSize bytes),
// field count i32, soft seek u8, partial length u16, with record u8.
struct TFindRequest {
    std::vector<uint8_t> Key;
    int32_t FieldCount = 0;
    bool SoftSeek = false;
    uint16_t PartialLength = 0;
    bool WithRecord = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Set-to-bookmark request, after the cursor handle: bookmark (at most kMaxBookmarkSize bytes),
// near set u8, suppress change detection u8.
struct TSetToBookmarkRequest {
    std::vector<uint8_t> Bookmark;
    bool NearSet = false;
    bool SuppressChangeDetection = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Open-cursor request, after the cursor handle: table name, exclusive u8, read-only u8.
struct TOpenCursorRequest {
    std::string TableName;
    bool Exclusive = false;
    bool ReadOnly = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Current-record request, after the cursor handle and the position: the record, lock u8.
struct TCurrentRecordRequest {
    std::vector<uint8_t> Record;
    bool LockIt = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t recordSize);
};

// A BLOB value a record write brings along for one of the cursor's BLOB buffers.
struct TBlobValueItem {
    int32_t Handle = 0;
    bool EngineAllocated = false;
    std::vector<uint8_t> Contents;
};

// Record-write request (append, modify, delete), after the cursor handle and the position: the
// record, unlock u8 (modify only), refresh filter u8, then (append and modify) the BLOB values:
// their count (i32, at most the cursor's BLOB buffers), each handle i32, engine allocated u8,
// size i32 and, as one item, the contents.
struct TWriteRecordRequest {
    std::vector<uint8_t> Record;
    bool UnlockIt = false;
    bool RefreshFilter = false;
    std::vector<TBlobValueItem> BlobValues;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code, int32_t recordSize);
};

// Flush-buffers request, after the cursor handle: five flags (u8 each).
struct TFlushBuffersRequest {
    bool ForceFlush = false;
    bool AdjustBuffers = false;
    bool ForceDataHeader = false;
    bool ForceIndexHeader = false;
    bool ForceBlobHeader = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Record-block refresh and delete requests, after the cursor handle: record count i32, the
// records as one item, their bookmarks as one item. A count beyond the records the message can
// carry is refused.
struct TRecordBlockRequest {
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t recordSize, int32_t bookmarkSize);
};

// One field of a block write's parameter record: any field but a BLOB as its flag and value
// (one item of the field's block width); a BLOB as its 9-byte slot (flag, content size, 4 bytes
// the server ignores) followed by the contents as one item.
struct TBlockParam {
    bool IsBlob = false;
    uint8_t BlobFlag = 0;
    std::vector<uint8_t> Value;  // flag and value, or a BLOB's contents
};

// How a field of the table travels in a block write: its width and whether it is a BLOB.
struct TBlockFieldShape {
    int32_t Width = 0;
    bool IsBlob = false;
};

// Record-block add and update requests, after the cursor handle: the record, the bookmark, then
// the parameter record field by field.
struct TWriteBlockRequest {
    std::vector<uint8_t> Record;
    std::vector<uint8_t> Bookmark;
    std::vector<TBlockParam> Params;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t recordSize, const std::vector<TBlockFieldShape>& fields);
};

// The BLOB requests, after the cursor handle: field number u16 and the record, then by request
// code: mode u8 (open); offset i32 (get and put); the count of bytes to read, to write or to keep
// (i32: get, put, truncate); the bytes written (put, as many as the count says, which must lie in
// the message); and last the use-physical-fields flag u8.
struct TBlobRequest {
    uint16_t FieldNum = 0;
    std::vector<uint8_t> Record;
    uint8_t Mode = 0;
    int32_t Offset = 0;
    int32_t Count = 0;
    std::vector<uint8_t> Bytes;
    bool UsePhysicalFields = false;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code, int32_t recordSize);
};

// Locate request, after the cursor handle and the position: field count u16 (at most
// kMaxKeyFields), the key fields as one item, the record, case insensitive u8, last partial length
// u16, with record u8.
struct TLocateRequest {
    uint16_t FieldCount = 0;
    std::array<uint16_t, kMaxKeyFields> Fields{};
    std::vector<uint8_t> Record;
    bool CaseInsensitive = false;
    uint16_t LastPartialLength = 0;
    bool WithRecord = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t recordSize);
};

// The full-text parameters of a table definition: stop-word count i32 (-1: none sent, the
// engine's default list) and the words, space characters text, include characters text.
struct TTextIndexItems {
    std::optional<std::vector<std::string>> StopWords;
    std::string SpaceChars;
    std::string IncludeChars;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The definitions of a table as create and alter requests send them: field count u16 and each
// field definition (kFieldDefinitionSize bytes), index count u8 (below kTextIndexSlot), the index
// definitions of slots 0 to the count, then the full-text one (kIndexDefinitionSize bytes each).
struct TTableDefinitions {
    std::vector<TFieldDefinition> Fields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The settings of a table as create and alter requests send them: locale ID i32, user major and
// minor version (u16 each), encrypted u8, password, description, index page size, BLOB block
// size, last auto-increment ID (i32 each), the full-text parameters.
struct TTableSettings {
    int32_t LocaleID = 0;
    uint16_t UserMajorVersion = 0;
    uint16_t UserMinorVersion = 0;
    bool Encrypted = false;
    std::string Password;
    std::string Description;
    int32_t IndexPageSize = 0;
    int32_t BlobBlockSize = 0;
    int32_t LastAutoIncID = 0;
    TTextIndexItems TextIndex;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Create-table request, after the cursor handle: table name, temporary u8, the settings,
// overwrite u8, the definitions.
struct TCreateTableRequest {
    std::string TableName;
    bool Temporary = false;
    TTableSettings Settings;
    bool Overwrite = false;
    TTableDefinitions Definitions;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Alter-table request, after the cursor handle: table name, the settings, suppress backups u8,
// progress u8, data lost u8, the definitions.
struct TAlterTableRequest {
    std::string TableName;
    TTableSettings Settings;
    bool SuppressBackups = false;
    bool Progress = false;
    bool DataLost = false;
    TTableDefinitions Definitions;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Import and export requests, after the cursor handle and the position: file name, delimiter u8,
// column count u16 and each column's field definition (one that names field 0 skips a column of
// the file), date format, time format, decimal separator u8, headers u8, progress u8.
struct TDelimitedTextRequest {
    std::string FileName;
    std::vector<TFieldDefinition> Columns;
    TDelimitedTextFormat Format;
    bool Progress = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Engine versions (version x 10000) that add items to statement, filter and maintenance requests.
inline constexpr int64_t kVersionSQLOffsets = 40900;       // prepare: line and column of the SQL
inline constexpr int64_t kVersionPlan = 41100;             // execute: generate plan
inline constexpr int64_t kVersionNoExtraFilterByte = 41100;  // add filter: no byte between the flags
inline constexpr int64_t kVersionStreamModes = 41700;      // save and load stream: the mode
inline constexpr int64_t kVersionIndexDataLost = 42500;    // add index: data lost
inline constexpr int64_t kVersionCopyData = 43500;         // copy table: copy data

// Add-expression-filter request, after the cursor handle: the packed expression's size i32 and
// bytes (which must lie in the message), free tokens u8, use existing u8, (before 4.11 a byte of
// no meaning), calculate costs u8.
struct TAddExprFilterRequest {
    std::vector<uint8_t> Expression;
    bool FreeTokens = true;
    bool UseExisting = false;
    bool CalculateCosts = false;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Add-callback-filter request, after the cursor handle: use existing u8, (before 4.11 a byte of
// no meaning), calculate costs u8.
struct TAddCallbackFilterRequest {
    bool UseExisting = false;
    bool CalculateCosts = false;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Prepare request, after the statement handle: the SQL's length i32 and bytes (which must lie in
// the message), want live result u8, maximum rows i32, and from 4.09 the line and column (i32
// each) the SQL starts at.
struct TPrepareRequest {
    std::string SQL;
    bool WantLiveResult = false;
    int32_t MaxRows = 0;
    int32_t Line = 1;
    int32_t Column = 1;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Execute request, after the statement handle: the parameters, from 4.11 generate plan u8, then
// progress, data lost and log (u8 each).
struct TExecuteRequest {
    std::vector<TRemoteParam> Params;
    bool GeneratePlan = false;
    bool Progress = false;
    bool DataLost = false;
    bool Log = false;

    // A server older than 4.11 reads no plan flag: it is not sent to one.
    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Save-result request, after the statement handle: database name, table name, progress u8.
struct TSaveResultRequest {
    std::string DatabaseName;
    std::string TableName;
    bool Progress = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Names a client may send in one list of the administration requests.
inline constexpr int32_t kMaxListCount = 65536;

// A list of names as requests send it: count i32 (no more than maxCount, nor than the message
// can carry) and each name.
void PackNames(TMessage& m, const std::vector<std::string>& names);
std::vector<std::string> UnpackNames(TMessage& m, int32_t maxCount = INT32_MAX);

// Backup request, after the database handle: backup name, description, compression u8, the
// tables, progress u8, log u8.
struct TBackupRequest {
    std::string BackupName;
    std::string Description;
    uint8_t Compression = 0;
    std::vector<std::string> Tables;
    bool Progress = false;
    bool Log = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Restore request, after the database handle: backup name, the tables, progress u8, log u8.
struct TRestoreRequest {
    std::string BackupName;
    std::vector<std::string> Tables;
    bool Progress = false;
    bool Log = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The table maintenance requests, after the cursor handle: table name, then by request code:
// repair: verify only, fix BLOB signatures, progress, log, force index rebuild (u8 each);
// upgrade: progress, log; optimize: index name, suppress backups u8, progress u8.
struct TTableMaintenanceRequest {
    std::string TableName;
    bool VerifyOnly = false;
    bool FixBlobSignatures = false;
    bool ForceIndexRebuild = false;
    std::string IndexName;
    bool SuppressBackups = false;
    bool Progress = false;
    bool Log = false;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// Add-index request, after the cursor handle and the position: the index definition
// (kIndexDefinitionSize bytes), progress u8, from 4.25 data lost u8.
struct TAddIndexRequest {
    TIndexDefinition Definition;
    bool Progress = false;
    bool DataLost = false;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Save-to-stream and load-from-stream requests, after the cursor handle and the position: (load)
// the stream's size i32 and bytes, which must lie in the message; from 4.17 the mode u8; progress
// u8; (load, from 4.17) a flag asking for the failed changes of mode 2 as callbacks.
struct TStreamRequest {
    std::vector<uint8_t> Stream;
    uint8_t Mode = 0;
    bool Progress = false;
    bool SendErrors = false;  // load, mode 2: report failed changes as callbacks

    void EncodeTo(TMessage& m, uint16_t code, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, uint16_t code, int64_t clientVersion);
};

// Copy-table request, after the cursor handle: database name, table name, copy indexes u8,
// progress u8, from 4.35 copy data u8 (older clients copy the data).
struct TCopyTableRequest {
    std::string DatabaseName;
    std::string TableName;
    bool CopyIndexes = false;
    bool Progress = false;
    bool CopyData = true;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// The engine version (x 10000) from which a user's settings carry the user's maximum connections.
inline constexpr int64_t kVersionMaxConnections = 40900;

// A user's settings as the add-user and modify-user requests send them after the user name, and
// as the get-user reply sends them: password, description, administrator u8, and for a peer of
// 4.09 or later the maximum connections u16 (older clients get 100 on the server).
struct TUserSettings {
    std::string Password;
    std::string Description;
    bool Administrator = false;
    uint16_t MaxConnections = 100;

    void EncodeTo(TMessage& m, int64_t peerVersion) const;
    void DecodeFrom(TMessage& m, int64_t peerVersion, uint16_t absentMaxConnections);
};

// Add-user and modify-user requests: user name, then the settings.
struct TUserRequest {
    std::string Name;
    TUserSettings Settings;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Add-database and modify-database requests: name, description, path.
struct TDatabaseRequest {
    std::string Name;
    std::string Description;
    std::string Path;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Add-procedure and modify-procedure requests: name, description.
struct TProcedureRequest {
    std::string Name;
    std::string Description;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The requests on a user's rights on a database or a procedure (add, modify, delete, get):
// database or procedure name, user name, and for add and modify the rights i32.
struct TGrantRequest {
    std::string Name;
    std::string User;
    int32_t Rights = 0;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// A scheduled event's settings as add-event and modify-event requests send them after the event
// name, and as the get-event reply sends them (followed there by the last run f64): description,
// run type u8, start date, end date, start time, end time (f64 each), interval u16, the days of
// the week (7 bytes, Sunday first, as one item), day of month u8, day of week u8, the months (12
// bytes, January first, as one item).
void EncodeEventSettings(TMessage& m, const TServerEventSettings& e);
void DecodeEventSettings(TMessage& m, TServerEventSettings& e);

// Add-event and modify-event requests: event name, then the settings.
struct TEventRequest {
    std::string Name;
    TServerEventSettings Event;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The server settings as the modify-config request and the get-config reply send them: deny
// logins u8, maximum connections, connect time-out, dead-session interval, dead-session expiry,
// maximum dead sessions (u16 each), temporary folder, the authorized and the blocked addresses
// (lists of at most kMaxListCount names).
void EncodeServerConfig(TMessage& m, const TServerConfigSettings& c);
void DecodeServerConfig(TMessage& m, TServerConfigSettings& c, int32_t maxListCount = kMaxListCount);

// ---- Requests of a few items ----------------------------------------------------------------------

// The requests that carry one name and nothing else: set index name and delete index (after the
// cursor handle and the position: the index name), backup information (after the database handle:
// the backup's name), delete all memory tables (the computer name), and the administration
// requests that name one user, database, procedure or event (delete and get user, database,
// procedure or event, get the user names of a database or procedure).
struct TNameRequest {
    std::string Name;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The requests that carry one number (i32) and nothing else: set to record number (after the
// cursor handle), unlock record (after the cursor handle and the position: the record number),
// lock and unlock semaphore (after the cursor handle), drop, activate and deactivate filter (after
// the cursor handle and the position: the filter handle, 0 dropping every filter), get log record
// (the record number), get session information (the session's number), disconnect and remove
// session (the session ID).
struct TNumberRequest {
    int32_t Number = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The requests on a table by its name: delete table, rename table and get data header (after the
// cursor handle), table exists (after the database handle): table name, then for rename the new
// table name.
struct TTableNameRequest {
    std::string TableName;
    std::string NewTableName;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// Free-all-BLOBs request, after the cursor handle: force free u8.
struct TFreeBlobsRequest {
    bool ForceFree = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Set-to-cursor request, after the cursor handle and the position: the source cursor's handle
// i32, then the source cursor's position.
struct TSetToCursorRequest {
    int32_t SourceCursor = 0;
    TCursorPosition SourcePosition;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// The engine version (x 10000) from which the open-database request carries keep tables open.
inline constexpr int64_t kVersionKeepTablesOpen = 41700;

// Open-database request: database name, from 4.17 keep tables open u8.
struct TOpenDatabaseRequest {
    std::string Name;
    bool KeepTablesOpen = false;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Session-parameters request: force buffer flush u8, strict change detection u8, lock retries u8,
// lock wait (ms) u16, lock protocol u8, progress step u16.
struct TSessionParamsRequest {
    bool ForceBufferFlush = false;
    bool StrictChangeDetection = false;
    uint8_t LockRetries = 0;
    uint16_t LockWait = 0;
    uint8_t LockProtocol = 0;
    uint16_t Progress = 0;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Procedure request: procedure name, then the parameters.
struct TProcedureCallRequest {
    std::string Name;
    std::vector<TRemoteParam> Params;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// ---- Transactions ---------------------------------------------------------------------------------

// The engine version (x 10000) from which the start-transaction request carries its tables.
inline constexpr int64_t kVersionRestrictedTransactions = 40600;

// Start-transaction request, after the database handle: from 4.06 the tables the transaction is
// restricted to (a list of at most kMaxListCount names; none: every table of the database).
struct TStartTransactionRequest {
    std::vector<std::string> Tables;

    void EncodeTo(TMessage& m, int64_t serverVersion) const;
    void DecodeFrom(TMessage& m, int64_t clientVersion);
};

// Commit-transaction request, after the database handle: release locks u8 (a remote commit
// always releases them; the server does not ask), force flush u8. The rollback request carries
// nothing after the database handle.
struct TCommitTransactionRequest {
    bool ReleaseLocks = true;
    bool ForceFlush = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

}  // namespace korvel
