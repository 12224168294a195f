#pragma once
// The items of the replies that the database server writes and the engine's remote client reads
// (the connect reply and the administration's user, event and settings replies are in
// requests.h): one struct per layout, with the one encoder the server uses and the one decoder
// the client uses. Items follow each other in the order of the fields below; "from" marks an item
// that only a peer of that version or later sends or reads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine/server_admin.h"
#include "engine/core/remote/message.h"
#include "engine/core/remote/requests.h"
#include "engine/core/tables/blob_file.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/support/engine_error.h"

namespace korvel {

// Engine versions (version x 10000) that add items to replies.
inline constexpr int64_t kVersionTablePassword = 41600;  // table definitions: the password
inline constexpr int64_t kVersionExecutionTime = 40600;  // activate filter: the execution time
inline constexpr int64_t kVersionParametersCount = 40400;       // prepare: the parameters' count
inline constexpr int64_t kVersionTransactionTables = 40600;     // execute START TRANSACTION: the tables
inline constexpr int64_t kVersionResultDatabaseHandle = 42400;  // prepare: a live result's database handle
inline constexpr int64_t kVersionCacheRetrying = 41900;  // cached-update error callback: the retrying flag
inline constexpr int64_t kVersionFilterCursor = 44000;   // filter callback: the cursor it is for
// Peers up to this version number the node kinds of packed expressions the older way.
inline constexpr int64_t kVersionOldTokens = 40500;
// Names the client accepts in one list of a reply.
inline constexpr int32_t kMaxReplyListCount = 1 << 20;

// An error reply (any result code but 0): the error's context without its remote name and session
// (the client puts in its own): user, database, table, field and index names, the message,
// procedure and event names (text each), then from 4.09 the line and column (i32 each).
struct TErrorReply {
    TErrorContext Context;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion);
};

// A table's definitions, as the open-cursor reply and a statement's result send them when no
// other cursor of the session has the table open:
//   read-only u8, marked read-only u8,
//   data header (kTableHeaderSize bytes), from 4.16 the password (only one the session gave),
//   each field definition (kFieldDefinitionSize bytes, as many as the data header counts),
//   index header (kTableHeaderSize bytes),
//   the index definitions of slots 0 to the header's index count (below kTextIndexSlot), then the
//   full-text index's (kIndexDefinitionSize bytes each),
//   BLOB header (kTableHeaderSize bytes).
// The decoder refuses a field count the reply cannot carry and a field outside the record.
struct TRemoteTableInfo {
    bool ReadOnly = false;
    bool MarkedReadOnly = false;
    TDataHeader DataHeader;
    std::string Password;  // only a password the session gave
    std::vector<TFieldDefinition> Fields;
    TIndexHeader IndexHeader;
    std::vector<TIndexDefinition> Indexes;  // slot 0 primary, then the secondary ones
    TIndexDefinition TextIndex;
    TBlobHeader BlobHeader;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion);
};

// Open-database reply: the database's handle i32, read-only u8.
struct TOpenDatabaseReply {
    int32_t Handle = 0;
    bool ReadOnly = false;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Get-database reply of the administration: description, path.
struct TDatabaseInfoReply {
    std::string Description;
    std::string Path;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Get-session-information reply: found u8, and only when found the session's ID i32, created on
// f64, last connected on f64, user name, user address, encrypted u8, last user address.
struct TSessionInfoReply {
    bool Found = false;
    TServerSessionDetails Session;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Backup-information reply: done u8, description, date and time f64, the backup's tables (a list
// of at most maxTables names).
struct TBackupInfoReply {
    bool Done = false;
    std::string Description;
    double DateTime = 0;
    std::vector<std::string> Tables;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t maxTables);
};

// Get-data-header reply: the data header (kTableHeaderSize bytes), the table's password (only one
// the session gave).
struct TDataHeaderReply {
    TDataHeader Header;
    std::string Password;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m);
};

// Add-filter replies: the filter's handle i32, then for an expression filter its optimisation
// level u8.
struct TAddFilterReply {
    int32_t Handle = 0;
    uint8_t OptimizeLevel = 0;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code);
};

// Activate-filter reply: from 4.06 the filter's execution time f64, then the cursor information.
struct TActivateFilterReply {
    double ExecutionTime = 0;
    TCursorInfo Info;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion);
};

// Find and locate replies: found u8, the cursor information, then (when the request asked for
// it) the record.
struct TFoundRecordReply {
    bool Found = false;
    TCursorInfo Info;
    std::vector<uint8_t> Record;

    void EncodeTo(TMessage& m, bool withRecord) const;
    void DecodeFrom(TMessage& m, bool withRecord, int32_t recordSize);
};

// Record replies (get current record, clone current record, and each step of a next- or
// prior-record reply): status u16, the cursor information, the record. A clone's reply goes on
// with the cursor's BLOB buffers (each its size i32 and, when not empty, its contents).
struct TRecordReply {
    uint16_t Status = 0;
    TCursorInfo Info;
    std::vector<uint8_t> Record;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t recordSize);
};

// Block-read replies: status u16, the cursor information, the count of records read i32 (no more
// than maxCount), the records and their bookmarks (one item each).
struct TReadBlockReply {
    uint16_t Status = 0;
    TCursorInfo Info;
    int32_t Count = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;

    void EncodeTo(TMessage& m) const;
    void DecodeFrom(TMessage& m, int32_t maxCount, int32_t recordSize, int32_t bookmarkSize);
};

// The replies to the record-block requests, after the cursor information: refresh: the records
// and their bookmarks; delete: the count deleted i32 and the records; add and update: the count
// done i32, the record and its bookmark (one item each, of the sizes the request sent).
struct TRecordBlockReply {
    TCursorInfo Info;
    int32_t Done = 0;
    std::vector<uint8_t> Records;
    std::vector<uint8_t> Bookmarks;

    void EncodeTo(TMessage& m, uint16_t code) const;
    void DecodeFrom(TMessage& m, uint16_t code, int32_t recordsSize, int32_t bookmarksSize);
};

// A cursor as the open-cursor reply and a statement's result send it: the table's definitions
// (TRemoteTableInfo, only when no other cursor of the session has the table open), the cursor
// information, the index position u8. The decoder tells the two apart by the first item's size:
// the definitions start with a one-byte flag, the cursor information with a four-byte number.
struct TOpenedCursorItems {
    std::optional<TRemoteTableInfo> Table;
    TCursorInfo Info;
    uint8_t IndexPos = 0;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion);
};

// A statement's result cursor: handle i32, table name, exclusive u8, temporary u8, result set u8,
// source table u8, the opened cursor's items, then for a live result of chosen columns their
// field count u16 and definitions (kFieldDefinitionSize bytes each).
struct TResultSetItems {
    int32_t Handle = 0;
    std::string TableName;
    bool Exclusive = false;
    bool Temporary = false;
    bool ResultSet = true;
    bool SourceTable = false;
    TOpenedCursorItems Cursor;
    // Each expression column's definition is followed by its packed tree (size i32, then the
    // bytes); decoded, its ExpressionTokens points into Expressions, which owns the trees.
    std::vector<TFieldDefinition> Fields;
    std::vector<std::shared_ptr<TExpToken>> Expressions;

    void EncodeTo(TMessage& m, int64_t clientVersion, bool withFields) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion, bool withFields);
};

// Prepare reply: statement type u8, live result u8, in-place result u8, all columns u8, from 4.04
// the parameters' count i32; then for a SELECT (type 1) with a live result its database's name and
// from 4.24 handle (i32), and the result's items; for any other statement the table it names.
struct TPrepareReply {
    uint8_t StatementType = 0;
    bool IsLiveResult = false;
    bool InPlaceResult = false;
    bool SelectAllColumns = false;
    int32_t ParametersCount = 0;
    std::string DatabaseName;
    int32_t DatabaseHandle = 0;
    std::optional<TResultSetItems> Result;
    std::string TableName;

    void EncodeTo(TMessage& m, int64_t clientVersion) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion);
};

// Execute reply: execution time f64, rows affected i32, the plan (when asked for, from 4.11: its
// length i32 and text), then the result's cursor information (a SELECT with a result) or from 4.06
// the tables of a START TRANSACTION (a list of names).
struct TExecuteReply {
    double ExecutionTime = 0;
    int32_t RowsAffected = 0;
    std::string Plan;
    std::optional<TCursorInfo> ResultInfo;
    std::optional<std::vector<std::string>> TransactionTables;

    void EncodeTo(TMessage& m, int64_t clientVersion, bool withPlan) const;
    void DecodeFrom(TMessage& m, int64_t serverVersion, bool withPlan, bool withResult, bool withTables);
};

// The replies that carry a list of names (table names, database and procedure names, the user
// names of a database or procedure, event names) send it as PackNames writes it; the
// text-index-parameters reply sends TTextIndexItems with the stop words always listed.

}  // namespace korvel
