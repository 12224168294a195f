#pragma once
// TDataCursor: one open view of one table of a database. It holds its own position (a key in the
// active index, or a record number in physical order), copies of the field and index definitions,
// the key range, record buffers and its view of the shared table's update stamps; the data lives in
// the shared TDataTable. Every read starts with PrepareRead (change detection, or the table read
// lock under strict change detection) and ends with ReadUnlockTable; a cache miss inside a read
// takes the read lock through the hook the cursor installs on TDataTable and, when another process
// wrote meanwhile, the B-tree walk restarts from the root.
//
// The class is split by concern over several files, listed here from the bottom up: each file
// calls only files above it, so the files form no circle (scripts/cursor_graph.py checks this from
// the built objects, in CI).
//   access.cpp      state and counts, the shared table's counters, record fetch and record
//                   buffers, error raising and guards, the client's callbacks, update stamps
//   keys.cpp        index selection and definitions, keys, key tails, tree access
//   undo.cpp/.h     the undo log of one record write
//   validate.cpp    table definition checks, field mapping, expression fields
//   remote.cpp      a remote session's requests, state and definitions (opening is in cursor.cpp)
//   table_info.cpp  header values (of the open, the remote or the closed table), used slots,
//                   pages and blocks, last update, encryption, password
//   fields.cpp      field access and lookups, record initialisation, validity, counters, hash
//   locks.cpp/.h    flushing, releasing locks, the read lock a cache miss takes, semaphores, file
//                   sizes; the read-lock guard
//   blob_buffer.h   one open BLOB value
//   blob_fields.h   a BLOB field's bytes in a record image, the walk over the BLOB fields
//   blobs.cpp       BLOB buffers: open within a read, read, write, save into block chains, free
//   ../filters/cursor_filters.cpp
//                   the filter list, bitmaps and key list (the view navigation reads)
//   position.cpp    the tree position and the current record, repositioning
//   view.cpp        range bounds and filter bitmaps brought up to date after a change
//   refresh.cpp     change detection and refresh, and the locks that bring the cursor up to date:
//                   the lock is taken first, the refresh runs under it and takes none that refreshes
//   blob_open.cpp   a caller's BLOB opens (the read prepared first)
//   textparams.cpp  full-text index parameters
//   bulk_keys.cpp   bulk filling of an empty primary index
//   ranges.cpp      setting and resetting the key range
//   navigation.cpp  index switch, first/last/next/prior, record numbers, read-ahead, step and read
//   bookmarks.cpp   bookmarks, another cursor's position
//   filtering.cpp   the public filter calls: adding; changing the list, rebuilding, repositioning
//   private_append.cpp
//                   the straight append of a private result table (no hooks, locks or undo)
//   records.cpp     reading the current record, append/modify/delete/cancel
//   find.cpp        Find, ExactFind, CompareFind, Locate
//   blocks.cpp      record blocks (several records read or written in one call)
//   cursor.cpp      lifecycle: construction, open and close (also of a remote session), names
//   tables.cpp      table create/delete/rename, backups, index and BLOB headers, BLOB space
//   indexes.cpp     index build and deletion, primary-index rebuild
//   ../filters/     also key ranges and the filter optimiser
//
// A record write is all or nothing: every check and every value that can fail to build (keys,
// validity, compressed BLOBs) is done before the first write, and a failure after it undoes the
// index keys, the slot, the header counters and the BLOB chains written so far (TWriteUndo in
// undo.cpp), so an error-hook retry starts from the table as it was.
//
// In a remote session the cursor stands for a cursor held by the database server (remote.cpp):
// the operations that reach the table are requests through a TRemoteCursor, while the table's
// definitions, which the server sends once, serve the field access, key building and bookmark
// comparison done here as for a local table.
#include <array>
#include <exception>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/btree/keys.h"
#include "engine/core/cursor/blob_buffer.h"
#include "engine/core/btree/tree.h"
#include "engine/core/database/directory.h"
#include "engine/core/files/memory_budget.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "engine/lib/support/handles.h"
#include "engine/lib/support/locale_string_list.h"
#include "engine/lib/crypto/md5.h"
#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/token.h"
#include "engine/lib/support/strings.h"

namespace korvel {

class TDataTable;
class TDataFile;
class TRecord;
class TDataCursor;
struct TDataHeader;
struct TIndexHeader;
struct TBlobHeader;
class TFilter;
struct TFilterState;
struct TFilterView;
class TRemoteCursor;
struct TRemoteTableInfo;
using pFilterFunction = bool (*)(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                                 const uint8_t* recordBuffer);

// The pseudo-fields an index may name: the record ID and the record hash.
const TFieldDefinition& RecordIDField();
const TFieldDefinition& RecordHashField();

// A cursor holds at most this many open BLOB buffers (handles 1 to 256).
inline constexpr size_t kMaxBlobBuffers = 256;

inline constexpr uint8_t kBlobOpenRead = 1;
inline constexpr uint8_t kBlobOpenWrite = 2;
inline constexpr uint8_t kBlobOpenCopy = 3;

// Engine read results.
inline constexpr uint16_t kResultBOF = 8705;
inline constexpr uint16_t kResultEOF = 8706;
inline constexpr uint16_t kResultNoRecord = 8709;

using TKeyFields = std::array<uint16_t, kMaxKeyFields>;

inline constexpr uint8_t kPhysicalIndexPos = 255;
inline constexpr uint8_t kNoIndexSelected = 128;
inline constexpr int32_t kMaxTableNameLength = 60;

// Callbacks: client data first; the Boolean result is not used by the cursor.
using pProgressCallback = bool (*)(void* clientData, uint16_t percentDone);
using pCursorSteppedProgressCallback = bool (*)(void* clientData, const std::string& step, uint16_t percentDone);
using pCursorLogCallback = bool (*)(void* clientData, const std::string& logMessage);
using pDataLostCallback = bool (*)(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                                   bool& stopAsking);

// Sessions and the server find a cursor by its handle.
class TDataCursor : public THandleObject, public IDirectoryCursor {
    friend class TFilter;
    friend class TReadLockScope;

public:
    // Builds a closed cursor and registers it with the database, which owns it from then on.
    explicit TDataCursor(TDataDirectory& owner);
    ~TDataCursor() override;
    TDataCursor(const TDataCursor&) = delete;
    TDataCursor& operator=(const TDataCursor&) = delete;

    // Makes shared tables ask their cursors for the read lock on a cache miss.
    static void InstallLockBeforeMiss();

    // ---- IDirectoryCursor ----------------------------------------------------------------------
    void Reset() override;
    void CheckCallbacks(void* newClientData) override;
    int32_t RemoteID() const override { return FRemoteID; }

    // ---- Lifecycle -----------------------------------------------------------------------------
    // InitializeOnly: the caller has put the shared table into place (SetDataTable).
    void OpenCursor(bool initializeOnly = false);
    // Remote session: opens this closed cursor over a statement's result on the server (the
    // statement keeps the result).
    void OpenRemoteResult(TRemoteCursor& result);
    // The server's cursor (null in a local session, or before a remote cursor needed one).
    TRemoteCursor* RemoteCursor() const { return FRemote; }
    // The server's cursor, made when this one has none yet; its report hooks call this cursor's
    // callbacks (progress, stepped progress, log, data lost).
    TRemoteCursor& RemoteRequests();
    void CloseCursor(bool freeIfTemporary = true);
    void SetDataTable(TDataTable* table) { FDataTable = table; }

    // ---- Names and flags (set before opening) ---------------------------------------------------
    const std::string& TableName() const { return FTableName; }
    void SetTableName(const std::string& value);  // 10031 while open
    const std::string& ErrorTableName() const { return FErrorTableName; }
    void SetErrorTableName(const std::string& value);
    std::string ProperTableName() const { return FErrorTableName.empty() ? FTableName : FErrorTableName; }
    std::string ProperDataDirectoryName() const { return FDataDirectory.ProperDataDirectoryName(); }
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool v) { FExclusive = v; }
    // The table is written beside the one it replaces and swapped in whole (a maintenance work
    // table): its writes skip the commit journal. Set before the open.
    void SetWrittenBeside(bool v) { FWrittenBeside = v; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v) { FReadOnly = v; }
    bool MarkedReadOnly() const { return FMarkedReadOnly; }
    bool ResultSet() const { return FResultSet; }
    void SetResultSet(bool v) { FResultSet = v; }
    // A temporary result whose record hashes nothing compares stores none: appends and changes
    // leave the hash bytes as they are, and a reader asking for the hash gets it computed from the
    // record (RecordHashOf, the RecordHash pseudo field).
    bool DefersRecordHash() const { return FDeferRecordHash; }
    void SetDeferRecordHash(bool v) { FDeferRecordHash = v; }
    // The record's hash: the stored one, or the computed one where the table stores none.
    TMD5Digest RecordHashOf(const uint8_t* record) const;
    bool SourceTable() const { return FSourceTable; }
    void SetSourceTable(bool v) { FSourceTable = v; }
    bool Temporary() const { return FTemporary; }
    void SetTemporary(bool v) { FTemporary = v; }
    bool SystemOpen() const { return FSystemOpen; }
    void SetSystemOpen(bool v) { FSystemOpen = v; }
    bool CachedUpdates() const { return FCachedUpdates; }
    void SetCachedUpdates(bool v) { FCachedUpdates = v; }
    bool Repairing() const { return FRepairing; }
    void SetRepairing(bool v) { FRepairing = v; }
    bool AlteringStructure() const { return FAlteringStructure; }
    void SetAlteringStructure(bool v) { FAlteringStructure = v; }
    bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
    void SetSuppressRecordIDs(bool v) { FSuppressRecordIDs = v; }
    bool SuppressTriggers() const { return FSuppressTriggers; }
    void SetSuppressTriggers(bool v) { FSuppressTriggers = v; }
    bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
    void SetNoCursorChangeDetection(bool v) { FNoCursorChangeDetection = v; }
    int32_t RecordsToRead() const { return FRecordsToRead; }
    void SetRecordsToRead(int32_t v) { FRecordsToRead = v; }
    int32_t ReadAheadRecords() const { return FReadAheadRecords; }
    void SetReadAheadRecords(int32_t v) { FReadAheadRecords = v; }
    // Records the data cache reads at a miss (direction 1 forward, 2 backward; count = the file's
    // read-ahead limit): the records that follow the current one in the cursor's order and lie in
    // consecutive slots, at least ReadAheadRecords.
    int32_t GetReadAheadRecords(int32_t count, uint8_t direction);
    int64_t TotalReadAheads() const { return FTotalReadAheads; }
    int64_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }

    // ---- State ------------------------------------------------------------------------------------
    bool IsOpen() const { return FIsOpen; }
    bool IsBOF() const { return FBOF; }
    bool IsEOF() const { return FEOF; }
    bool IsRemote() const;
    bool Connected() const;
    bool InTransaction() const;
    TDataDirectory& DataDirectory() const { return FDataDirectory; }
    TDataSession* DataSession() const { return FDataDirectory.DataSession(); }
    // The engine of the cursor's session (nullptr outside one).
    TDataEngine* DataEngine() const;
    TDataTable* DataTable() const { return FDataTable; }
    uint16_t ProgressPercent() const { return FDataDirectory.ProgressPercent(); }
    int32_t RecordNumber() const;
    int32_t PhysicalRecordNumber() const;
    int32_t RecordCount() const;
    int32_t TotalRecordCount() const;
    void SetTotalRecordCount(int32_t v);
    // The rank of the current key in the index, counted when first asked for.
    int32_t SequenceNumber() const;
    int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
    int32_t EndSequenceNumber() const { return FEndSequenceNumber; }
    bool RangeInEffect() const { return FRangeInEffect; }
    // The range's bounds as full keys of the active index (meaningful while a range is in effect).
    const TKeyBuffer& RangeBeginKey() const { return FBeginBuffer; }
    const TKeyBuffer& RangeEndKey() const { return FEndBuffer; }
    bool FiltersInEffect() const { return FFiltersInEffect; }
    // Restarts of B-tree reads from the root since the cursor was opened.
    int64_t TreeRestarts() const { return FTreeRestarts; }

    // ---- Header information (table_info.cpp): the open, the remote or the closed table ---------------
    int32_t LastAutoIncID() const;
    void SetLastAutoIncID(int32_t v);
    int32_t BlobBlockSize() const;
    int32_t IndexPageSize() const;
    int32_t BlobBlockBufferSize() const { return BlobBlockSize() - 18; }
    int32_t IndexPageBufferSize() const { return IndexPageSize() - 13; }
    int32_t LocaleID() const { return FLocaleID; }
    uint16_t UserMajorVersion() const;
    uint16_t UserMinorVersion() const;
    std::string VersionNum() const;
    std::string Description() const;
    // Table information for maintenance. The slot, page and block counts of the
    // open table's files (0 when closed); the rest from the open table or the closed table's header.
    int32_t PhysicalRecordsUsed() const;
    int32_t PhysicalPagesUsed() const;
    int32_t PhysicalBlocksUsed() const;
    // Days since 30 December 1899 (the stored value plus 693594).
    double LastUpdated() const;
    bool Encrypted() const;
    // The table's password when the session knows it, else empty.
    std::string Password();

    // ---- Shared-table pass-throughs ----------------------------------------------------------------
    int32_t LastRecordID() const;
    void SetLastRecordID(int32_t v);
    int32_t NextRecordID();
    int32_t LastBlobSignature() const;
    void SetLastBlobSignature(int32_t v);
    int32_t NextBlobSignature();
    int32_t NextFreeRecordNumber() const;
    void SetNextFreeRecordNumber(int32_t v);
    bool IndexExists(const std::string& newName) const;

    // ---- Record-buffer accessors (no table access) ----------------------------------------------------
    // (The fixed bytes of an image: GetRecordNo, PutRecordID ... in engine/core/tables/record.h.)
    int32_t GetBlobSignature(uint16_t fieldNum, const uint8_t* record, bool usePhysicalFields);
    void PutBlobSignature(uint16_t fieldNum, uint8_t* record, int32_t signature, bool usePhysicalFields);
    void ResetBlobNull(uint16_t fieldNum, uint8_t* record, bool usePhysicalFields);

    // ---- Guards -------------------------------------------------------------------------------------
    void CheckExclusive() const;
    void CheckNotReadOnly() const;
    void CheckNotOpen() const;
    void CheckTransaction();
    // Raises code with this cursor's table and database names (nothing for 0).
    void CheckError(uint16_t code, const std::string& message = {}) const;
    [[noreturn]] void RaiseCursorError(uint16_t code, const std::string& fieldName = {},
                                       const std::string& indexName = {}) const;

    // ---- Change detection ----------------------------------------------------------------------------
    void SynchLastUpdateStamps();
    bool PerformChangeDetection() const;
    void Refresh();
    // Brings the cursor up to date with its table; without reposition the caller moves it itself
    // right after (to its start), and the place it had is not looked for.
    void ForceRefresh(bool reposition = true);

    // ---- Callbacks ------------------------------------------------------------------------------------
    void SetProgressCallback(void* clientData, pProgressCallback cb) {
        FProgressClientData = clientData;
        FProgressCallback = cb;
    }
    void SetSteppedProgressCallback(void* clientData, pCursorSteppedProgressCallback cb) {
        FSteppedProgressClientData = clientData;
        FSteppedProgressCallback = cb;
    }
    void SetLogCallback(void* clientData, pCursorLogCallback cb) {
        FLogClientData = clientData;
        FLogCallback = cb;
    }
    void SetDataLostCallback(void* clientData, pDataLostCallback cb) {
        FDataLostClientData = clientData;
        FDataLostCallback = cb;
    }
    void DoProgress(uint16_t percentDone);
    void DoSteppedProgress(const std::string& step, uint16_t percentDone);
    void DoLog(const std::string& message);
    void DoDataLost(uint8_t cause, const std::string& contextInfo, bool& doContinue, bool& stopAsking);
    // The cache-error callback alone, for images that hold no BLOB handles of this cursor.
    void DoCacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception* e,
                      uint8_t operationType, bool retrying, uint8_t& response);
    bool HasDataLostCallback() const { return FDataLostCallback != nullptr; }
    // The progress and data-lost callbacks as set (a close clears them): what an operation that
    // closes the cursor midway gives it back.
    struct TReportCallbacks {
        void* ProgressClientData = nullptr;
        pProgressCallback Progress = nullptr;
        void* DataLostClientData = nullptr;
        pDataLostCallback DataLost = nullptr;
    };
    TReportCallbacks ReportCallbacks() const {
        return {FProgressClientData, FProgressCallback, FDataLostClientData, FDataLostCallback};
    }
    void SetReportCallbacks(const TReportCallbacks& c) {
        SetProgressCallback(c.ProgressClientData, c.Progress);
        SetDataLostCallback(c.DataLostClientData, c.DataLost);
    }

    // ---- Table definition validation and field mapping ---------------------------------------------------
    // indexDefinitions: slot 0 primary, 1..numberOfIndexes secondary, kTextIndexSlot full text.
    void ValidateTableDefinition(int32_t newLocaleID, bool newEncrypted, bool allowExpressionFields,
                                 TIndexDefinitions& indexDefinitions, uint8_t numberOfIndexes,
                                 std::vector<TFieldDefinition>& fieldDefinitions, int32_t blobBlockSize,
                                 int32_t indexPageSize, const std::string& password);
    void ValidateFieldDefinitions(bool assignOffsets, bool allowExpressionFields,
                                  std::vector<TFieldDefinition>& fieldDefinitions);
    void ValidateIndexDefinitions(int32_t indexPageSize, TIndexDefinitions& indexDefinitions,
                                  uint8_t numberOfIndexes, const std::vector<TFieldDefinition>& fieldDefinitions);
    static int32_t GetMaxPageSize(const std::vector<TFieldDefinition>& fieldDefinitions,
                                  const std::vector<TIndexDefinition>& indexDefinitions);
    void SetFieldMapping(const std::vector<TFieldDefinition>& newFieldDefinitions);
    void SetDefaultFieldMapping();
    // Takes the table's field definitions and record size, with record buffers of that size: on
    // opening, and after a header repair changed them under the open cursor.
    // The table's locale taken again after a header repair mended it.
    void ReloadLocale(int32_t localeID) { FLocaleID = localeID; }
    void ReloadFieldMapping();
    static bool FieldDefinitionChanged(const TFieldDefinition& existing, const TFieldDefinition& newDef);
    bool IndexDefinitionChanged(const TIndexDefinition& existing, const TIndexDefinition& newDef,
                                const std::vector<TFieldDefinition>& newFields) const;
    // Computes the expression fields of a record image. Evaluation of expression trees belongs to
    // the query layer, which installs it here; without an evaluator the fields are left as they are.
    using TExpressionEvaluator = void (*)(TDataCursor& cursor, const TFieldDefinition& field, uint8_t* record);
    static void SetExpressionEvaluator(TExpressionEvaluator evaluator);
    void CalculateExpressionFields(uint8_t* recordBuffer);
    bool HasValidityChecks() const { return FHasValidityChecks; }
    bool HasDefaultValues() const { return FHasDefaultValues; }
    bool HasExpressionFields() const { return FHasExpressionFields; }
    bool HasAutoIncFields() const { return FHasAutoIncFields; }

    // ---- Index selection, keys, positioning, bookmarks ------------------------------------------------------
    uint8_t IndexPos() const { return FIndexPos; }
    void SetIndexPos(uint8_t value);
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& value);
    uint8_t IndexCount() const;
    bool AutoPrimaryIndex() const;
    bool IsPhysicalNavigation() const { return FIndexPos == kPhysicalIndexPos; }
    uint16_t KeySize() const { return FKeySize; }
    uint8_t KeyFieldCount() const { return FKeyFieldCount; }
    bool KeyUnique() const { return FKeyUnique; }
    bool KeyDescending() const { return FKeyDescending; }
    bool KeyCaseInsensitive() const { return FKeyCaseInsensitive; }
    bool NoKeyStatistics() const { return FNoKeyStatistics; }
    const TKeyDescription& KeyDescription() const { return FKeyDesc; }
    // Switches the active index without moving the cursor (record writers build every index's key).
    void SelectIndex(uint8_t position);
    void GetKeyValues(const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
    // Fill a key from byte Length on with what sorts first (Low) or last (High) under the index's
    // locale and directions, so that a partial key bounds every key that starts with it.
    void FillKeyTailLow(uint8_t* key, int32_t length) const { FillKeyTail(key, length, false); }
    void FillKeyTailHigh(uint8_t* key, int32_t length) const { FillKeyTail(key, length, true); }
    // With deferRecord, in physical order under filters the record landed on is read only when
    // something asks for it (a new filter that is walked from its start next never reads it).
    void RepositionCurrentRecord(bool deferRecord = false);
    void RefreshRangeAndFilters();
    void VerifyCurrentRecord(uint8_t direction);
    void SetToBegin();
    void SetToEnd();
    bool SetToRecordNumber(int32_t value);
    // Navigation: moves to the first/last/next/prior visible record; false when there is none.
    bool GoFirstRecord();
    bool GoLastRecord();
    bool NextRecord();
    bool PriorRecord();
    uint16_t BookmarkSize() const { return IsPhysicalNavigation() ? 4 : FKeySize; }
    void GetBookmark(uint8_t* buffer) const;
    void ClearBookmark(uint8_t* buffer) const;
    bool SetToBookmark(const uint8_t* buffer, bool nearSet, bool suppressChangeDetection);
    int CompareBookmarks(const uint8_t* first, const uint8_t* second) const;
    // A server cursor is marked synchronised while it stands where its client's cursor does; a
    // request that moves it elsewhere clears the mark.
    bool ServerSynched() const { return FServerSynched; }
    void SetServerSynched(bool v) { FServerSynched = v; }
    // Puts the cursor where the client's stands (its bookmark, BOF and EOF) unless synchronised.
    void VerifyBookmarkPosition(const uint8_t* bookmarkBuffer, bool wasBOF, bool wasEOF);
    void SetToDataCursor(TDataCursor& source);
    // The key the cursor stands on (nullptr when none or in physical order).
    const uint8_t* CurrentKey() const;

    // ---- Find, Locate and ranges ------------------------------------------------------------------------------
    bool Find(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount, bool isSoftSeek,
              uint16_t partialLength, uint8_t* newRecordBuffer);
    bool ExactFind(const uint8_t* buffer, uint8_t* newRecordBuffer);
    bool CompareFind(const uint8_t* buffer, int32_t searchFieldCount);
    bool Locate(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
    bool IndexAvailableForFields(uint16_t numberOfFields, const TKeyFields& fields, bool isCaseInsensitive,
                                 bool matchDescending, uint8_t& availableIndexPos);
    bool CompareIndexDefinitions(const TIndexDefinition& first, const TIndexDefinition& second,
                                 bool partialFieldsMatch, bool descendingFieldsMatch) const;
    void SetRange(bool keysProvided, const uint8_t* beginBuffer, int32_t beginFieldCount, const uint8_t* endBuffer,
                  int32_t endFieldCount);
    void ResetRange();
    void RefreshCurrentRecord(uint8_t direction);
    void SetCurrentRecord(int32_t recNumber);
    bool CompareCurrentRecordToKey(const uint8_t* keyBuffer, int32_t compareLength) const;

    // ---- Field access -----------------------------------------------------------------------------------------
    void GetField(int16_t fieldNum, const uint8_t* recordBuffer, void* fieldBuffer, bool& isBlank);
    // GetField with the field's definition already looked up.
    void ReadFieldValue(const TFieldDefinition& def, const uint8_t* recordBuffer, void* fieldBuffer,
                        bool& isBlank) const;
    void GetPhysicalField(int16_t fieldNum, const uint8_t* recordBuffer, void* fieldBuffer, bool& isBlank);
    void PutField(int16_t fieldNum, uint8_t* recordBuffer, const void* fieldBuffer, bool writeToExpressions = false,
                  bool blobEmpty = false);
    void PutPhysicalField(int16_t fieldNum, uint8_t* recordBuffer, const void* fieldBuffer, bool blobEmpty = false);
    TFieldDefinition* GetFieldDefinition(int16_t fieldNum);
    TFieldDefinition* GetPhysicalFieldDefinition(int16_t fieldNum);
    TFieldDefinition* GetFieldDefinitionByPos(int32_t fieldIndex);
    TFieldDefinition* GetPhysicalFieldDefinitionByPos(int32_t fieldIndex);
    TFieldDefinition* GetFieldDefinitionByNumber(int16_t fieldNum);
    TFieldDefinition* GetPhysicalFieldDefinitionByNumber(int16_t fieldNum);
    TFieldDefinition* GetFieldDefinitionByName(const std::string& nameOfField);
    TFieldDefinition* GetPhysicalFieldDefinitionByName(const std::string& nameOfField);
    TFieldDefinition* GetPhysicalFieldDefinitionForFieldName(const std::string& nameOfField);
    bool FieldExists(const std::string& nameOfField) const;
    uint16_t GetPhysicalFieldNumber(const std::string& nameOfField);
    void UpdateFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& buffer);
    void UpdatePhysicalFieldDefinitionByPos(int32_t fieldIndex, const TFieldDefinition& buffer);
    TIndexDefinition& GetIndexDefinition(uint8_t indexPos);
    uint16_t FieldCount() const { return FFieldCount; }
    uint16_t RecordSize() const { return FRecordSize; }
    uint16_t PhysicalRecordSize() const;
    uint16_t PhysicalFieldCount() const;
    uint16_t BlobFieldCount() const;
    // The current record image (RecordSize bytes) and its record number (0: empty).
    const uint8_t* CurrentRecordBuffer() const { return const_cast<TDataCursor*>(this)->CurrentImage(); }
    int32_t CurrentRecordNumber() const { return FCurrentRecordNumber; }

    // ---- Record initialisation, validity, counters and hash -------------------------------------------------------
    void ClearRecord(uint8_t* recordBuffer) const;
    void InitRecord(uint8_t* recordBuffer);
    void CheckRecordValidity(const uint8_t* recordBuffer);
    void SetAutoIncFields(uint8_t* recordBuffer, bool increment);
    void SetRecordID(uint8_t* recordBuffer, bool increment);
    TMD5Digest CalcRecordHash(const uint8_t* recordBuffer);

    // ---- Buffers, locks, semaphores and sizes ------------------------------------------------------------------------
    void FlushBuffers(bool forceFlush, bool adjustBuffers, bool forceDataHeader, bool forceIndexHeader,
                      bool forceBlobHeader);
    void FlushOSBuffers();
    void FreeBuffers(bool adjustBuffers, bool readHeaders, bool readIndexes);
    // The table of a private cursor (a statement's result) gives back what it holds in memory,
    // writing it to disk (see TDataTable::LeaveMemory).
    bool LeaveMemory();
    // AppendedSlot: a slot an append takes past the table's last one (see TTableLocks::LockRecord).
    void LockRecord(int32_t recordToLock = 0, bool appendedSlot = false);
    void UnlockRecord(int32_t recordToUnlock = 0);
    bool RecordIsLocked() const;
    void LockTable();
    // One attempt at the table lock, without waiting; false when it was not taken (this cursor's table
    // holds record locks or the table lock, or another holder's lock is in the way). Exclusive and
    // read-only tables need no lock: false.
    bool TryLockTable();
    void UnlockTable();
    bool TableIsLocked() const;
    void ReadLockTable();
    // keep: the end of a statement, whose lock may stay for the next one (kept_reads.h).
    void ReadUnlockTable(bool keep = false);
    bool TryReadLockTable();
    // Keeps the table's read lock over many steps (a block read, a statement's rows): the steps that
    // would let it go keep it until EndReadLockHold. True when this call started the hold; false
    // when one is in force already or the table takes no read lock.
    bool BeginReadLockHold();
    void EndReadLockHold(bool keep = false);
    void WriteLockTable();
    void WriteUnlockTable();
    bool LockSemaphore(int32_t semaphore);
    bool UnlockSemaphore(int32_t semaphore);
    int64_t TableSize() const;
    int64_t DataFileSize() const;
    int64_t IndexFileSize() const;
    int64_t BlobFileSize() const;

    // ---- Full-text index parameters --------------------------------------------------------------------------------------
    void GetTextIndexParams();
    const TLocaleStringList& TextStopWords();
    TCharSet TextSpaceChars();
    TCharSet TextIncludeChars();
    // Copies the parameters (nullptr empties the stop words); written back when the cursor closes.
    void SetTextIndexParams(const std::vector<std::string>* stopWords, const TCharSet& spaceChars,
                            const TCharSet& includeChars);

    // ---- Record objects of the shared table -------------------------------------------------------------------------------
    // Fetches record recordNum pinned (release it with PutRecordBuffer); false when the table
    // changed meanwhile (retry). stampOriginal sets the record's OriginalNumber unless cached updates
    // are on or the record is free.
    bool GetRecordBuffer(int32_t recordNum, bool readAhead, uint8_t direction, TRecord*& record,
                         bool stampOriginal = true);
    void PutRecordBuffer(TRecord* record);
    // The first record of the free chain (a new slot at the end when the chain is empty), pinned.
    TRecord* TakeFreeRecord();
    // Marks a pinned record free and links it in front of the free chain.
    void ReturnRecordToFreeList(TRecord* record);
    void IncRecordCount();
    void DecRecordCount();
    void SetIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def);
    void UpdateIndexDefinitionAt(uint8_t pos, const TIndexDefinition& def);

    // Cached updates ask through this callback what to do with a change that failed.
    using pCacheErrorCallback = void (*)(void* clientData, int32_t recordNumber, uint16_t recordSize,
                                         uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception* e,
                                         uint8_t operationType, bool retrying, uint8_t& response);
    void SetCacheErrorCallback(void* clientData, pCacheErrorCallback cb) {
        FCacheErrorClientData = clientData;
        FCacheErrorCallback = cb;
    }
    // Ends the BLOB handles the old image holds, then asks the client's callback (DoCacheError):
    // response 0 unless the callback answers otherwise.
    void CacheError(int32_t recordNumber, uint8_t* recordBuffer, uint8_t* oldRecordBuffer, const std::exception* e,
                    uint8_t operationType, bool retrying, uint8_t& response);

    // ---- Records (records.cpp; steps in navigation.cpp) -----------------------------------------------------
    // Reads return 0 or 8705/8706/8709 (the buffer is then cleared); recordBuffer may be nullptr.
    uint16_t GetCurrentRecord(uint8_t* recordBuffer, bool lockIt);
    uint16_t CloneCurrentRecord(uint8_t* recordBuffer);
    uint16_t GetNextRecord(uint8_t* recordBuffer);
    uint16_t GetPriorRecord(uint8_t* recordBuffer);
    void AppendRecord(uint8_t* recordBuffer, bool refreshFilter = true, bool setRecordHash = true,
                      bool skipKeyChecks = false, bool skipAutoInc = false, bool copyRecordNo = false);
    // Appends a row of a private result table (as AppendRecord without key checks) unless the
    // selected index, a unique one, holds the row's key already: one descent of that index finds
    // out and takes the key. True when appended, False for a repeated row (nothing changed); no
    // answer when the table takes its rows through the general path (the caller then looks the key
    // up and appends as usual).
    std::optional<bool> AppendRecordIfNew(uint8_t* recordBuffer);
    // Replaces the one row of a private result table in place when its primary index holds only
    // record IDs (see private_append.cpp); false, nothing written, when the table is in another state.
    bool RewriteSoleRow(uint8_t* recordBuffer);
    // Replaces the one row of a private result table as emptying it and appending the row would
    // (record ID and hash as that append gives them), in the same slot and index page; the cursor
    // then stands nowhere, as on the emptied table. False, nothing written, in another state.
    bool ReplaceSoleRow(uint8_t* recordBuffer);
    // True when the table is in the state ReplaceSoleRow replaces a row in.
    bool HoldsReplaceableSoleRow() const { return SoleRowSlot() != nullptr; }
    // Bulk filling of an exclusive local table whose primary index is empty: appended records hold
    // their primary keys back, and EndBulkPrimaryKeys sorts them and builds the index in one go (also
    // earlier, once the held keys pass a memory bound). Only appends may run in between. False (and
    // nothing changed) when the table does not qualify.
    bool BeginBulkPrimaryKeys();
    void EndBulkPrimaryKeys();
    void ModifyRecord(uint8_t* recordBuffer, bool unlockIt = true, bool refreshFilter = true,
                      bool skipKeyChecks = false);
    void DeleteRecord(uint8_t* recordBuffer, bool refreshFilter = true);
    void CancelRecord();
    // Removes a record during an index build or restructure: its keys in index positions 0..n-1,
    // the count, its BLOB values, then the slot goes on the free chain. No hooks, locks or flush.
    void PurgeRecord(TRecord* slot, uint8_t indexesHoldingKeys);
    // Record blocks: numRecords in = asked, out = delivered.
    uint16_t ReadFirstRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadNextRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadPriorRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadLastRecordBlock(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadAbsoluteRecordBlock(int32_t readOffset, int32_t& numRecords, uint8_t* recordsBuffer,
                                     uint8_t* bookmarksBuffer);
    uint16_t ReadBookmarkRecordBlock(int32_t readOffset, const uint8_t* bookmarkBuffer, bool resetPosition,
                                     int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    void RefreshRecordBlock(int32_t numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    // The parameter record: per cursor field a flag byte and the value (stored width), or for a BLOB
    // field a flag byte, the size (4) and a pointer to the bytes (8 in memory; 4 on the wire).
    void AddRecordBlock(int32_t& recordsAdded, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                        uint8_t* bookmarkBuffer);
    void UpdateRecordBlock(int32_t& recordsUpdated, const uint8_t* paramRecordBuffer, uint8_t* recordBuffer,
                           uint8_t* bookmarkBuffer);
    void DeleteRecordBlock(int32_t numRecords, int32_t& recordsDeleted, uint8_t* recordsBuffer,
                           uint8_t* bookmarksBuffer);
    // Width of one field in a block parameter record.
    static int32_t BlockParamWidth(const TFieldDefinition& def);

    // ---- Full-text index (fulltext/) ------------------------------------------------------------------------------
    // The words of the table's full-text fields (string fields and memo BLOBs, listed as the key
    // fields of index position 31) kept in that index, one key per field, word and record. Every
    // record write calls the record-level operations: a string field from the record image, a memo
    // field from the cursor's dirty BLOB buffers of the record (new value, and the value as loaded).
    // A maintainer installed here replaces them (tests use it to fail a write after its first
    // index write); it is called with 0 add, 1 update, 2 remove and answers whether words changed.
    using TTextIndexMaintainer = bool (*)(TDataCursor& cursor, uint8_t operation, int32_t recordNumber,
                                          const uint8_t* record, const uint8_t* oldRecord);
    static void SetTextIndexMaintainer(TTextIndexMaintainer maintainer);
    void AddTextIndexEntries(int32_t recordNumber, const uint8_t* record);
    bool UpdateTextIndexEntries(int32_t recordNumber, const uint8_t* record, const uint8_t* oldRecord);
    void RemoveTextIndexEntries(int32_t recordNumber, const uint8_t* record);
    // A stored record (memo values read from its BLOB chains): add its words, or check that every
    // one is in the index for this record (false at the first field that fails).
    void BuildTextIndexEntries(int32_t recordNumber, const uint8_t* record);
    // keyCount, when given, grows by the number of keys the record's words have in the index.
    bool VerifyTextIndexEntries(int32_t recordNumber, const uint8_t* record, int64_t* keyCount = nullptr);
    // Whether the table has a full-text index, and the number of keys in it.
    bool HasTextIndex() const;
    int64_t TextIndexKeyCount();
    // Whether the physical field fieldNum is one of the full-text fields.
    bool IsTextIndexField(uint16_t fieldNum) const;
    // Field level: the words of one field value of one record. Results: whether the index changed
    // (Update) or holds every word (Verify).
    void AddTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber, int32_t recordID,
                      std::string_view text);
    void RemoveTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber, int32_t recordID,
                         std::string_view text);
    bool UpdateTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber,
                         std::string_view oldText, std::string_view newText, int32_t oldRecordID,
                         int32_t newRecordID);
    bool VerifyTextWords(uint16_t fieldNum, const std::string& fieldName, int32_t recordNumber, int32_t recordID,
                         std::string_view text, int64_t* keyCount);
    // Text search decided on one value: every search word that is not a stop word occurs among the
    // value's words (a word ending in '*' matches every word it begins). A search with no such word
    // passes nothing, as through the index.
    bool TextSearch(uint16_t fieldNum, const std::string& fieldName, const char* searchWordBuffer,
                    int32_t searchWordBufferSize, const char* valueWordBuffer, int32_t valueWordBufferSize);
    // Occurrences of the search words among the value's words (stop words count nothing).
    int32_t TextOccurs(uint16_t fieldNum, const std::string& fieldName, const char* searchWordBuffer,
                       int32_t searchWordBufferSize, const char* valueWordBuffer, int32_t valueWordBufferSize);
    // Text search answered by the full-text index: sets in bitmap (cleared first and sized to the
    // table's physical record slots) the records whose field fieldNum (the cursor's numbering)
    // holds every search word that is not a stop word; none when no such word remains. False, the
    // bitmap untouched, when the field has no full-text index. Takes the table read lock.
    bool TextSearchBitmap(uint16_t fieldNum, std::string_view searchText, TDataBitmap& bitmap);
    // Estimate of the records a text search passes, from the index's key counts without reading
    // keys: the smallest count of keys in the range of one search word that is not a stop word (a
    // prefix counts the keys of every word it begins); 0 when no such word remains or the field has
    // no full-text index. Takes the table read lock.
    int32_t TextSearchCount(uint16_t fieldNum, std::string_view searchText);
    // True when fieldNum (cursor numbering) is a column of the table's text index.
    bool IsTextSearchField(uint16_t fieldNum) const;

    // ---- BLOBs (blobs.cpp, blob_open.cpp) -------------------------------------------------------------------
    void OpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields, bool systemBlob,
                  int32_t& newSize);
    void FreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields = false, bool systemBlob = false);
    void GetBlob(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t offset, void* buffer, int32_t readBytes,
                 int32_t& actualBytes, bool usePhysicalFields = false);
    void PutBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t offset, const void* buffer, int32_t writeBytes,
                 bool usePhysicalFields = false);
    void TruncateBlob(uint16_t fieldNum, uint8_t* recordBuffer, int32_t newBytes, bool usePhysicalFields = false);
    void GetBlobSize(uint16_t fieldNum, const uint8_t* recordBuffer, int32_t& size, bool usePhysicalFields = false);
    bool ValidBlobHandle(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields = false);
    TBlobBuffer* FindBlobBuffer(int32_t handle) const {
        if (handle <= 0 || static_cast<size_t>(handle) > FBlobBuffers.size()) return nullptr;
        return FBlobBuffers[static_cast<size_t>(handle - 1)].get();
    }
    void CopyBlobBlocks(const uint8_t* sourceRecordBuffer, uint8_t* destRecordBuffer, bool usePhysicalFields);
    void UpdateBlobBlocks(uint8_t* recordBuffer, bool reuseBlockNumbers, bool usePhysicalFields);
    // For each BLOB of image that this write does not store through a handle: the stored record's
    // chain reference (from stored), whatever the image holds there.
    void KeepStoredBlobChains(uint8_t* image, const uint8_t* stored);
    void UpdateBlobSignatures(uint8_t* recordBuffer, bool usePhysicalFields);
    // Compresses every dirty value into its own store buffer and checks that they belong to one
    // record (8963); runs before a record write touches anything.
    bool PrepareAllBlobs();
    bool SaveAllBlobs();
    void DeleteAllBlobs(uint8_t* recordBuffer);
    void ReleaseBlobHandles(uint8_t* recordBuffer, bool usePhysicalFields);
    void CancelAllBlobs(uint8_t* recordBuffer);
    void FreeAllBlobs(bool forceFree, bool noRemoteCall = false);
    // Private copies of the BLOB values image names by block number (a field already open keeps its
    // buffer). A writable copy opened for writing becomes the value the record's write stores; any
    // other copy refuses writing. FreeBlobCopies ends the copies still unwritten: the image names
    // its stored chains again.
    void CreateBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields, bool writable = false);
    void FreeBlobCopies(uint8_t* recordBuffer, bool usePhysicalFields);
    int32_t OpenBlobCount() const;
    int64_t GetBlobSpaceUsed();

    // ---- Tables (tables.cpp) --------------------------------------------------------------------------------------
    void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                     bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                     int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID,
                     const std::vector<std::string>* newTextIndexStopWords, const TCharSet& newTextIndexSpaceChars,
                     const TCharSet& newTextIndexIncludeChars, bool overwriteExisting,
                     std::vector<TFieldDefinition> fieldDefinitions, uint8_t numberOfIndexes,
                     TIndexDefinitions indexDefinitions, bool leaveOpen);
    void DeleteTable();
    void RenameTable(const std::string& newTableName);
    void EmptyTable();
    // Empties a private table (local, exclusive, temporary) in memory: its cached blocks are
    // dropped and its files cut to their headers, which are written with the table's next writes
    // instead of at once; any other table is emptied as by EmptyTable.
    void EmptyPrivateTable();
    void EmptyIndex();
    void InternalBackupTable();
    void InternalRestoreTable(TDataDirectory& actualDataDirectory, const std::string& actualTableName);
    void InternalBackupIndex(TDataDirectory& tempDataDirectory);
    void InternalRestoreIndex(TDataDirectory& tempDataDirectory, bool removeOnly, bool removeBackup);
    // The data header of the open table, or read from the closed table's file (table_info.cpp; 12036
    // for an unknown version or signature, 10498 when the password of an encrypted table is not given).
    void GetDataHeader(TDataHeader& header, std::string& password);
    void GetIndexHeader(TIndexHeader& header) const;
    void GetBlobHeader(TBlobHeader& header) const;
    void UpdateDataHeader(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                          bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                          int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncID);

    // ---- Indexes (indexes.cpp) -------------------------------------------------------------------------------------
    void AddPrimaryIndex(TIndexDefinition newIndexDefinition, bool suppressKeyViolation, bool sendProgress = false,
                         bool sendDataLost = false);
    void AddSecondaryIndex(TIndexDefinition newIndexDefinition, bool suppressKeyViolation,
                           bool sendProgress = false, bool sendDataLost = false);
    void DeleteIndex(const std::string& deleteIndexName);
    void DeleteIndexByPos(uint8_t curIndexPos, bool addPrimaryIfNeeded, bool adjustIndexDefinitions);
    void DeleteAllIndexes();
    void BuildPrimaryIndexKeys();
    void RebuildMissingPrimaryIndex();
    // Rebuilds every index of a table whose index file was missing (called by OpenCursor under the
    // table write lock).
    void RebuildMissingIndexes();

    // ---- Filters (engine/core/filters) -----------------------------------------------------------------------------
    // Filter list: up to 64 filters, each an expression (text or prepared tree) or a callback.
    void AddFilter(void* clientData, const std::string* filterExpr, TExpToken* nextToken, bool freeTokens,
                   bool useExisting, bool calculateCosts, bool caseInsensitive, bool noPartialMatch,
                   pFilterFunction filterCallBack, int32_t& filterHandle);
    TFilter* FindFilter(int32_t filterHandle) const;
    // Handle 0: every filter.
    void DropFilter(int32_t filterHandle, bool noRemoteCall = false);
    void ActivateFilter(int32_t filterHandle);
    void DeactivateFilter(int32_t filterHandle);
    void ResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, void* clientData,
                     pEvaluateFieldCallback fieldCallback, int32_t localeID);
    TOptimizeLevel FilterOptimizeLevel();
    double FilterExecutionTime() const;
    int32_t FilterCount() const;
    // The filters in evaluation order.
    const std::vector<TFilter*>& Filters() const;
    // Range AND active filters (valid while filters are in effect).
    const TDataBitmap& FilterBitmap() const;
    // Keys in the sorted list of passing records (0: no list).
    int32_t FilterKeyCount() const;
    // Bitmaps and the key list.
    void BuildFilter(TFilter& filter);
    void BuildFilters();
    void CombineFilters();
    bool CombineProbe(TFilter& filter);
    // A reset of a join probe's "column = value" read straight from the column's one-field index;
    // false when the filter or its value does not fit (the general reset then runs).
    bool ResetKeyProbe(TFilter& filter);
    // The AND of the active filters other than filter over the n record slots, kept for its probes.
    bool BuildProbeFixed(TFilter& filter, int32_t n);
    // Whether NarrowProbe may serve the filter's next reset (false: it would surely decline).
    bool MayNarrowProbe(const TFilter& filter) const;
    // A probe's bits from the few records the other filters pass, tested against its key ranges
    // (begin and end key, KeySize bytes each, in the active index); false when that would not pay.
    bool NarrowProbe(TFilter& filter, const std::vector<uint8_t>& ranges);
    // Makes the bitmaps of narrowed filters (but except) whole again.
    void WidenNarrowedFilters(const TFilter* except);
    // The passing slots and sorted key list that positioning and navigation read.
    TFilterView FilterView() const;
    void BuildFilterKeys();
    bool VerifyFilterRecord(int32_t recordNumber, const uint8_t* recordBuffer);
    void UpdateFilterRecord(int32_t recordNumber, const uint8_t* recordBuffer);
    void UpdateFilterKey(int32_t recordNumber, const uint8_t* newRecordBuffer, const uint8_t* oldRecordBuffer);
    void DeleteFilterRecord(int32_t recordNumber);
    void DeleteFilterKey(const uint8_t* recordBuffer);
    void ScanFilterRecords(TDataBitmap& bitmap, TExpToken* token, pFilterFunction callback, void* clientData,
                           TExpOperator upperOperator);
    void RemoveDeletedRecords(TDataBitmap& bitmap);
    bool EvaluateFilterRecord(const uint8_t* recordBuffer, int32_t recordNumber, pFilterFunction callback,
                              void* clientData, TExpToken* token, TDataBitmap& bitmap);
    // Loads a column of the record (recordData) into the token; clientData is the cursor.
    static bool GetFilterFieldValue(void* clientData, void* recordData, TExpToken* fieldToken);
    bool HasActiveCallbackFilter() const;
    // Optimiser: rating, costs and AND-chain order.
    TOptimizeLevel GetExpressionOptimizeLevel(TExpToken* token, bool calculateCosts);
    static TOptimizeLevel EvaluateAndOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right);
    static TOptimizeLevel EvaluateOrOptimizeLevels(TOptimizeLevel left, TOptimizeLevel right);
    bool RewriteExpression(TExpToken* token, bool useCosts);
    TExpToken* GetSmallestCost(TExpToken* upperToken, TExpToken* token, bool useCosts);
    static TExpToken* CompareCosts(TExpToken* left, TExpToken* right, bool useCosts);
    bool ChangeToIndexForFields(uint16_t fieldNum, bool isCaseInsensitive, bool anyIndex);
    int32_t GetOptimizationCount(TExpOperator op, const TExpToken* fieldToken, const TExpToken* constantToken,
                                 uint16_t partialLength);
    // Key ranges of the active index over its first key field. A bound is NULL (the NULL values,
    // which sort below every value), the lowest or highest value, or a constant's key (its first
    // comparedLength bytes: the not-null byte and the value, or a prefix of a string).
    enum class TRangeBound : uint8_t { Null, Lowest, Constant, Highest };
    void BuildValueRangeKeys(TRangeBound low, const uint8_t* lowKey, int32_t lowLength, TRangeBound high,
                             const uint8_t* highKey, int32_t highLength, uint8_t* beginKey, uint8_t* endKey) const;
    // Records (or keys) whose first key field satisfies "field op constant" under the evaluator's
    // rules: NULL sorts as the empty text for string ordering, else equals only NULL. constantKey
    // nullptr: a NULL constant. Strict comparisons are the non-strict range less the equal keys;
    // <> is every live record less the equal ones.
    void OperatorBitmap(TExpOperator op, bool stringField, const uint8_t* constantKey, int32_t comparedLength,
                        TDataBitmap& bitmap);
    int32_t OperatorCount(TExpOperator op, bool stringField, const uint8_t* constantKey, int32_t comparedLength);
    // Whether a string constant's key (nullptr: NULL) equals the empty text under the table's
    // collation, so that string ordering ranks it with NULL.
    bool IsEmptyTextKey(const uint8_t* constantKey) const;
    // The key a string ordering range is built from: the constant's, or for a NULL constant of <=
    // and > the empty text's (made in emptyKey).
    const uint8_t* OrderingConstantKey(TExpOperator op, bool stringField, const uint8_t* constantKey,
                                       uint8_t* emptyKey) const;
    // Every live record (the keys of the active index).
    void LiveRecordsBitmap(TDataBitmap& bitmap);
    int32_t CountKeysInRange(const uint8_t* beginKey, const uint8_t* endKey);
    void BuildKeyRangeBitmap(const uint8_t* beginKey, const uint8_t* endKey, TDataBitmap& bitmap);
    // Appends the record numbers of the keys between the two keys.
    void CollectKeyRangeRecords(const uint8_t* beginKey, const uint8_t* endKey, std::vector<int32_t>& records);
    // The key of a constant as the first key field of the active index; false when the value
    // cannot serve an index range (another type, a value that does not fit, a column not first).
    bool ConstantToKey(const TExpToken* constant, const TFieldDefinition& field, uint8_t* key) const;
    // The key of a value as the first field of an index of keySize bytes (zeros after the value):
    // false when the value cannot serve a range of that index (another type, a value that does not
    // fit the column, a BLOB).
    static bool ValueToKey(const TExpToken& value, const TFieldDefinition& field, int32_t keySize,
                           bool caseInsensitive, int32_t localeID, uint8_t* key);
    // Puts the active index back after a condition switched it, keeping the cursor's position.
    void RestoreIndexPos(uint8_t saved);

    // Cache-miss hook: takes the table read lock for this read; false when the table changed.
    bool LockBeforeMiss();
    // Whether the read lock this cursor took is still held: the table object holds one for all its
    // cursors, and another of them may have let go of it (a transaction's end lets go of its own).
    bool HoldsReadLock() const;

private:
    // Fetches record recordNum through the cache (retrying once when the table changed meanwhile).
    bool FetchRecord(int32_t recordNum, bool readAhead, uint8_t direction, std::vector<uint8_t>& into);
    void DetectTableChanges();
    void PrepareRead();
    void LoadFieldMapping();
    void FreeFieldMapping();
    void PlaceExpressionField(TFieldDefinition& def);
    void SetFieldOrigins(TFieldDefinition& def) const;
    void LoadIndexDefinition();
    void ClearRange();
    void SetBeginKey(const uint8_t* key);
    void SetEndKey(const uint8_t* key);
    void ReadTextIndexParams();
    void WriteTextIndexParams();
    // Full-text index (fulltext/): its tree; a key change noted for the write's undo log.
    TIndexTree TextTree();
    void NoteTextKey(bool inserted, const uint8_t* key, int32_t recordNumber);
    TIndexTree Tree();
    TTreeView View() const;
    void NoteTree(const TIndexTree& tree);
    // With deferRecord the record is read only when something asks for it (see FCurrentPending).
    void TakePosition(bool deferRecord = false);
    // The current record's image, read first when the position was taken without it.
    const uint8_t* CurrentImage() {
        if (FCurrentPending) LoadPendingCurrent();
        return FCurrentRecord.data();
    }
    void LoadPendingCurrent();
    // Record n becomes the current record; a failed read leaves none.
    void ReadCurrentRecord(int32_t n, uint8_t direction);
    void ClearPosition();
    // A modify of record n that leaves the key of the cursor's index as it was leaves the cursor's
    // tree position as it was: when the cursor stands on n, unfiltered, and the table has not changed
    // since it took that position, the position is set aside for the write and taken back after it,
    // instead of a new search.
    void SetPositionAside(int32_t n);
    // After a write: true when the position set aside was taken back.
    bool TakeBackPosition();
    // The cursor's update stamps are the table's: nobody wrote since it last looked.
    bool SeesLastUpdate() const;
    // Physical order: the live record at or after (direction 1) or at or before (2) n; 0 when none.
    int32_t FindLivePhysical(int32_t n, uint8_t direction);
    // The first live slot from n on in the direction (1 forward, 2 back), read once as the current
    // record; 0 when there is none, the current record then kept.
    int32_t ReadLivePhysical(int32_t n, uint8_t direction);
    void WriteFieldValue(const TFieldDefinition& def, uint8_t* recordBuffer, const void* fieldBuffer,
                         bool writeToExpressions, bool blobEmpty);
    const TFieldDefinition& KeyFieldDefinition(int32_t i) const;
    std::vector<TFieldDefinition>& PhysicalFields();
    const std::vector<TFieldDefinition>& PhysicalFields() const;
    bool FilterCallbackActive() const;
    // Filters: the list changes and rebuilds behind the public filter calls (filtering.cpp), the
    // refresh forms after one written or deleted record (view.cpp), navigation helpers.
    void RemoveFilters(int32_t filterHandle);
    // Activates or deactivates one filter (handle 0: every filter); the one filter, or nullptr.
    TFilter* SetFiltersActive(int32_t filterHandle, bool active);
    // Builds the bitmaps of the filters just activated (one, or all for nullptr), combines them and
    // builds the key list.
    void BuildActivatedFilters(TFilter* one);
    void RebuildResetFilter(int32_t filterHandle, const uint8_t* recordBuffer, void* clientData,
                            pEvaluateFieldCallback fieldCallback, int32_t localeID);
    void RefreshRangeAndFilterUpdate(int32_t recordNumber, const uint8_t* recordBuffer, const uint8_t* oldRecordBuffer);
    void RefreshRangeAndFilterDelete(int32_t recordNumber, const uint8_t* recordBuffer);
    void UpdateRangeSequenceNumbers();
    void UpdateFiltersInEffect();
    bool SeekFilterKey(int32_t position);
    int LiveSlotNumber(int32_t value, int32_t& slot);
    int32_t FilterOrdinal();
    // Chooses the index for a condition on fieldToken (made active) when the index can serve it
    // with these constants; the column's definition, or nullptr (index unchanged or not).
    const TFieldDefinition* ChooseConditionIndex(const TExpToken* fieldToken, bool caseInsensitive,
                                                 const TExpToken* const* constants, int32_t count,
                                                 int32_t partialLength);
    int64_t IndexCost(int32_t count) const;
    void RateToken(TExpToken* token, bool calculateCosts);
    // Adds a filter over a tree already in prepared form (owned by the filter); its handle.
    int32_t AddPreparedFilter(TExpToken* tree, bool useExisting, bool calculateCosts);
    bool LocateByFilter(uint16_t numberOfFields, const TKeyFields& fields, const uint8_t* recordBuffer,
                        bool isCaseInsensitive, uint16_t lastPartialLength, uint8_t* newRecordBuffer);
    // Records and BLOBs.
    struct TWriteUndo;
    template <class Body, class Prepare>
    void RunWriteFrame(uint8_t errorType, uint8_t* recordBuffer, Prepare&& prepare, Body&& body);
    void FireTrigger(uint8_t triggerType, int32_t recordNumber, const uint8_t* recordBuffer,
                     const uint8_t* oldRecordBuffer);
    void AppendBody(uint8_t* recordBuffer, bool setRecordHash, bool skipKeyChecks, bool skipAutoInc,
                    bool copyRecordNo);
    // The straight append of a private result table (private_append.cpp): whether an append of
    // these arguments may take it, and the append itself.
    bool StraightAppendAllowed(bool refreshFilter, bool skipKeyChecks, bool skipAutoInc, bool copyRecordNo) const;
    const uint8_t* SoleRowSlot() const;
    void WriteSoleSlot(TDataFile& df, const uint8_t* image);
    void SettleSoleRow(bool written);
    // checkSelected: the selected index takes its key first, unless it holds an equal one (False,
    // nothing written).
    bool StraightAppend(uint8_t* recordBuffer, bool setRecordHash, bool checkSelected = false);
    bool WriteSlotDirectly(TDataFile& df, int32_t slotNumber, const uint8_t* image);
    // The image into the new slot at the end of the file, directly (true) or through a cache buffer.
    bool WriteSlot(TDataFile& df, int32_t slotNumber, const uint8_t* image);
    // After an append: the cursor stands on the new slot, holding its image, and the caller's
    // buffer carries its record number.
    void StandOnAppended(int32_t slotNumber, const uint8_t* image, uint8_t* recordBuffer);
    // The slot's bytes of a row as the general path stores them, in FScratchRecord: the caller's
    // image without its record number, zeros after the record.
    uint8_t* SlotImage(const uint8_t* recordBuffer, const TDataFile& df);
    // One part of an index key: the field it comes from and its width in the key. (No member
    // initialisers: GetKeyValues lays parts out on the stack without clearing them.)
    struct TKeyPart {
        uint16_t FieldNum;
        uint16_t Offset;
        uint8_t DataType;
        uint16_t DataSize;
        uint16_t Width;
    };
    // The key layout of each index as a straight append builds its keys, without selecting the
    // index per row; derived anew when the table's index or field definitions change.
    struct TAppendKeyLayout {
        uint16_t KeySize = 0;
        bool Unique = false;
        bool CaseInsensitive = false;
        std::vector<TKeyPart> Parts;
        TKeyDescription Desc;
    };
    const std::vector<TAppendKeyLayout>& AppendKeyLayouts();
    // The key of the layout's index for the record, as GetKeyValues gives it with that index selected.
    void AppendKeyValues(const TAppendKeyLayout& layout, const uint8_t* recordBuffer, uint8_t* keyBuffer) const {
        KeyFromParts(layout.Parts.data(), layout.Parts.size(), layout.KeySize, layout.Unique, layout.CaseInsensitive,
                     layout.Desc, recordBuffer, keyBuffer);
    }
    // A record's key built part by part: each part's null flag and value as the index orders them,
    // then (unless unique) the record ID. The one builder of GetKeyValues and the straight append.
    void KeyFromParts(const TKeyPart* parts, size_t count, uint16_t keySize, bool unique, bool caseInsensitive,
                      const TKeyDescription& desc, const uint8_t* recordBuffer, uint8_t* keyBuffer) const;
    void ModifyBody(uint8_t* recordBuffer, bool unlockIt, bool skipKeyChecks);
    void DeleteBody(uint8_t* recordBuffer);
    // Steps and scope guards the record write paths share (records.cpp).
    // Selects again, when it goes, the index that was active at its making (none stays none); a
    // failure is swallowed, since it may run while another error unwinds.
    struct TIndexRestore {
        TDataCursor& C;
        uint8_t Index;
        explicit TIndexRestore(TDataCursor& c) : C(c), Index(c.FIndexPos) {}
        TIndexRestore(const TIndexRestore&) = delete;
        TIndexRestore& operator=(const TIndexRestore&) = delete;
        ~TIndexRestore();
    };
    struct TRecordUnlock;
    struct TBlobHoldApart;
    void CheckUniqueKeys(const uint8_t* image, const uint8_t* oldImage);
    bool OnlyPrimaryUnique(uint8_t indexCount);
    bool StoreBlobChanges(uint8_t* image);
    bool DropRecordContents(uint8_t* image, int32_t recordNumber);
    void AfterWriteQuietly(bool refreshFilter) noexcept;
    void ReleaseOldBlobHandles(bool deleted) noexcept;
    void AfterWrite(bool refreshFilter);
    bool LockProtocolOptimistic() const;
    uint16_t ReadRecordsForward(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    uint16_t ReadRecordsBackward(int32_t& numRecords, uint8_t* recordsBuffer, uint8_t* bookmarksBuffer);
    void ApplyBlockParams(const uint8_t* paramRecordBuffer, uint8_t* recordBuffer);
    bool SeekBlockBookmark(uint8_t* bookmark, uint8_t* image);
    bool ReadBlockRecord(uint8_t* image, uint8_t* bookmark, bool forward);
    void CopyCurrentRecord(uint8_t* image) const;
    uint16_t StepAndGetRecord(uint8_t* recordBuffer, bool forward);
    template <class Step>
    bool ForEachPendingBlob(Step&& step);
    const TFieldDefinition& BlobFieldDefinition(uint16_t fieldNum, bool usePhysicalFields);
    TBlobBuffer& BlobBufferOf(uint16_t fieldNum, const uint8_t* recordBuffer, bool usePhysicalFields);
    void RemoveBlobBuffer(int32_t handle);
    // Loads a buffer's value from its chain; false when the chain's signature is stale.
    bool LoadBlobBuffer(TBlobBuffer& b);
    void SaveBlobBuffer(TBlobBuffer& b);
    void SaveEmptyBlobBuffer(TBlobBuffer& b);
    int32_t TakeFreeBlock();
    template <class Fn>
    void ForEachBlobField(bool usePhysicalFields, Fn&& fn);  // blob_fields.h
    // OpenBlob without preparing the read (blobs.cpp): the caller's read covers it.
    void OpenBlobWithinRead(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                            bool systemBlob, int32_t& newSize);
    void PrepareBlob(TBlobBuffer& b);
    // Holds every open BLOB buffer apart from the record write in progress except those whose
    // handle callerImage names (all of them when callerImage is null); EndHoldApart clears the marks.
    void HoldApartBlobs(const uint8_t* callerImage);
    void EndHoldApart();
    void ReadClosedDataHeader(TDataHeader& header, std::string& password);
    // The data header of the closed table (false when it cannot be read: the properties report 0).
    bool ClosedHeader(TDataHeader& header) const;
    void AddIndex(bool primary, TIndexDefinition def, bool suppressKeyViolation);
    void FreeIndexPages(int32_t pageNumber, int32_t level);
    // Runs drop (deleting indexes) and writes the change, or leaves the files as they were.
    void DropIndexes(const std::function<void()>& drop);
    // Writes what the table cached as one synced journalled write (forceHeaders: every header).
    void SyncedFlush(bool forceHeaders);
    // The key of the active index: the given one, or the record's.
    void KeyOf(bool keyProvided, const uint8_t* buffer, uint8_t* key) const;
    // Builds the search key of a find: the given key or the record's; fills the tail and answers the
    // compare length (0: a whole-key search of a unique index).
    int32_t PrepareSearchKey(bool keyProvided, const uint8_t* buffer, int32_t searchFieldCount,
                             uint16_t partialLength, uint8_t* key);
    bool SearchPrepared(const uint8_t* key, int32_t compareLength, bool isSoftSeek);
    void StandAfterLastRecord();
    bool LocateByIndex(uint8_t indexPos, const uint8_t* recordBuffer, uint8_t* newRecordBuffer,
                       uint16_t partialLength, bool softSeek, int32_t fieldCount);
    void FillKeyTail(uint8_t* key, int32_t from, bool high) const;
    void SetToEdge(bool atEnd);
    bool PositionAtEdge(bool atEnd);
    bool StepInIndex(bool forward);
    bool StepRecord(bool forward);
    // The index position came from cached pages and the read of its record found the table
    // changed: the record no longer carries the position's key (lazy change detection).
    bool PositionOutOfDate() const;
    void CheckLimit(const TFieldDefinition& def, const uint8_t* recordBuffer, bool isBlank);

    // Remote session (remote.cpp; OpenRemote, OpenRemoteResult and LoadRemoteDefinitions in
    // cursor.cpp).
    void OpenRemote();
    void CloseRemote();
    // Takes the position, counts, BOF and EOF the server reported.
    void PullRemoteState();
    // The table's definitions as the server sent them (the cursor is open).
    const TRemoteTableInfo& RemoteTable() const;
    // Loads the field mapping and the active index from the server's definitions.
    void LoadRemoteDefinitions();
    void LoadRemoteDefinitionsOpen();
    void RemoteGetTextIndexParams();
    // A read through the server: into recordBuffer (the cursor's own buffer when null), kept as
    // the current record when it succeeded; the read's result.
    uint16_t RemoteRead(uint8_t* recordBuffer, const std::function<uint16_t(uint8_t* into)>& read);
    // Takes the server's state and, for a result of 0, the record in into as the current record.
    uint16_t KeepRemoteRecord(const uint8_t* into, uint16_t result);
    // After a record write the server reported: the position, and the record as written.
    void RemoteWritten();
    // Index changes through the server (null name: every index); the active index is loaded
    // again from the definitions the server reports afterwards.
    void RemoteAddIndex(bool primary, const TIndexDefinition& definition);
    // Selects the index of that name on the server (the primary index's is empty).
    void RemoteSelectIndex(const std::string& indexName);
    void RemoteDeleteIndex(const std::string* indexName);
    uint16_t RemoteClone(uint8_t* recordBuffer);
    void RemoteOpenBlob(uint16_t fieldNum, uint8_t* recordBuffer, uint8_t mode, bool usePhysicalFields,
                        int32_t& newSize);
    void RemoteFreeBlob(uint16_t fieldNum, uint8_t* recordBuffer, bool usePhysicalFields);
    // Frees on the server every BLOB value the image holds open.
    void RemoteFreeBlobs(uint8_t* recordBuffer, bool usePhysicalFields);
    uint16_t RemoteBlock(uint16_t result) {
        PullRemoteState();
        return result;
    }
    // A physical field of the server's definitions by position, number or name (-1 and -2, or
    // "RecordID" and "RecordHash": the pseudo-fields); null when there is none.
    TFieldDefinition* RemotePhysicalField(int32_t position, int32_t number, const std::string* name);
    void RemoteAddFilter(void* clientData, const std::string* filterExpr, pFilterFunction filterCallBack,
                         bool useExisting, bool calculateCosts, int32_t& filterHandle);
    void RemoteFilterStates(int32_t filterHandle, int8_t active);

    // Identity.
    TDataDirectory& FDataDirectory;
    TRemoteCursor* FRemote = nullptr;
    std::unique_ptr<TRemoteCursor> FOwnedRemote;
    // The remote cursor's filters and locks as this cursor asked for them.
    struct TRemoteFilterState {
        int32_t Handle = 0;
        bool Active = false;
        uint8_t Level = 0;  // the optimiser's level the server reported
    };
    std::vector<TRemoteFilterState> FRemoteFilters;
    // The BLOB values open on the server: by the server's handle, the field's value before the
    // first open (first block number) and the uses, so that the last free puts it back.
    struct TRemoteBlobUse {
        int32_t Handle = 0;
        int32_t BlockNumber = 0;
        int32_t Uses = 0;
    };
    std::vector<TRemoteBlobUse> FRemoteBlobs;
    bool FRemoteTableLocked = false;
    bool FRemoteRecordLocked = false;
    TDataTable* FDataTable = nullptr;
    int32_t FRemoteID = 0;
    std::string FTableName;
    std::string FErrorTableName;
    // Open flags.
    bool FIsOpen = false;
    bool FExclusive = false;
    bool FWrittenBeside = false;
    bool FReadOnly = false;
    bool FMarkedReadOnly = false;
    bool FResultSet = false;
    bool FDeferRecordHash = false;
    bool FSourceTable = false;
    bool FTemporary = false;
    bool FSystemOpen = false;
    bool FCachedUpdates = false;
    bool FRepairing = false;
    bool FAlteringStructure = false;
    bool FSuppressRecordIDs = false;
    bool FSuppressTriggers = false;
    // Primary keys held back by a bulk fill (BeginBulkPrimaryKeys): their bytes one after another and
    // their records.
    bool FBulkKeys = false;
    uint16_t FBulkKeySize = 0;
    std::vector<uint8_t> FBulkKeyBytes;
    std::vector<int32_t> FBulkRecordNumbers;
    // The slot images of straight-appended rows held during the bulk fill, FBulkImageSize bytes
    // each, written in key order when the keys go into the index; a held row's number in
    // FBulkRecordNumbers is minus its place here, counted from 1.
    std::vector<uint8_t> FBulkImages;
    size_t FBulkImageSize = 0;
    // The held bytes at which the fill looks again at the room its memory budgets leave, and what
    // it set aside there for the held keys' sort and growth.
    size_t FBulkRoomLookAt = 0;
    TMemoryReservation FBulkRoom;
    void HoldBulkKey(const uint8_t* key, int32_t recordNumber);
    bool HeldKeysHaveRoom();
    void BuildHeldKeys();
    // Change detection.
    int32_t FLastDataUpdateStamp = 0;
    int32_t FLastIndexUpdateStamp = 0;
    int32_t FLastBlobUpdateStamp = 0;
    uint32_t FLastRollbacks = 0;
    bool FNoCursorChangeDetection = false;
    bool FReadLockHeld = false;
    bool FBlockReadHold = false;  // a block read keeps the read lock from its first record to its last
    bool FChangedDuringRead = false;
    // Buffers.
    std::vector<uint8_t> FCurrentRecord;
    // The slot a physical step (or a record lock's fresh read) reads, swapped with FCurrentRecord once
    // it is taken.
    std::vector<uint8_t> FStepRecord;
    // The cursor stands on FCurrentRecordNumber but FCurrentRecord is not read yet: after a delete the
    // cursor moves to the neighbour, whose record is read only when something asks for it. Every
    // reader of FCurrentRecord goes through CurrentImage; every writer clears it (a remote cursor
    // never defers).
    bool FCurrentPending = false;
    std::vector<uint8_t> FLastRecord;
    std::vector<uint8_t> FScratchRecord;
    std::vector<uint8_t> FHashRecord;
    int32_t FCurrentRecordNumber = 0;
    // Position: in index order the tree position (its rank is FSequenceNumber), in physical order
    // FCurRecordNumber.
    std::unique_ptr<TIndexFilePages> FPages;
    std::unique_ptr<TTreePosition> FPos;
    // The tree position set aside over a modify of the record it stands on (see SetPositionAside);
    // otherwise a spare.
    std::unique_ptr<TTreePosition> FAsidePos;
    bool FPositionAside = false;
    bool FWriteKeptCursorKey = false;  // the last modify left the key of the cursor's index as it was
    int32_t FSequenceNumber = 0;
    int32_t FCurRecordNumber = 0;
    bool FBOF = false;
    bool FEOF = false;
    int64_t FTreeRestarts = 0;
    // Active index.
    std::string FIndexName;
    uint8_t FIndexPos = kNoIndexSelected;
    uint16_t FKeySize = 0;
    uint8_t FKeyFieldCount = 0;
    TKeyFields FKeyFields{};
    uint8_t FKeyCompressionType = 0;
    bool FKeyDescending = false;
    bool FKeyUnique = false;
    bool FKeyCaseInsensitive = false;
    std::array<bool, kMaxKeyFields> FKeyDescendingFields{};
    bool FNoKeyStatistics = false;
    TKeyDescription FKeyDesc;
    // What LoadIndexDefinition derived for each index this cursor selected, kept while the stamps
    // of the table's index and field definitions and the locale it was derived under hold.
    struct TLoadedIndex {
        uint8_t Pos = kNoIndexSelected;
        uint64_t IndexStamp = 0;
        uint64_t FieldStamp = 0;
        int32_t LocaleID = 0;
        std::string IndexName;
        uint16_t KeySize = 0;
        uint8_t KeyFieldCount = 0;
        TKeyFields KeyFields{};
        std::array<bool, kMaxKeyFields> KeyDescendingFields{};
        uint8_t KeyCompressionType = 0;
        bool KeyDescending = false;
        bool KeyUnique = false;
        bool KeyCaseInsensitive = false;
        bool NoKeyStatistics = false;
        TKeyDescription KeyDesc;
    };
    std::vector<TLoadedIndex> FLoadedIndexes;
    std::vector<TAppendKeyLayout> FAppendKeys;
    uint64_t FAppendKeysIndexStamp = 0, FAppendKeysFieldStamp = 0;  // 0: none derived yet
    int32_t FAppendKeysLocaleID = 0;
    // Range.
    bool FRangeInEffect = false;
    TKeyBuffer FBeginBuffer{};
    TKeyBuffer FEndBuffer{};
    int32_t FBeginSequenceNumber = 0;
    int32_t FEndSequenceNumber = 0;
    // Filters.
    bool FFiltersInEffect = false;
    int32_t FFilterRecordCount = 0;
    std::unique_ptr<TFilterState> FFilterState;
    int32_t FFilterOrdinal = 0;   // 1-based place among the visible records (0: not known yet)
    uint8_t FFilterWriteKind = 0; // the write that completed: 1 append, 2 modify, 3 delete
    int32_t FFilterWriteNumber = 0;
    bool FServerSynched = false;
    std::vector<uint8_t> FFilterOldRecord;
    // Fields.
    std::vector<TFieldDefinition> FFieldDefinitions;
    uint16_t FFieldCount = 0;
    uint16_t FRecordSize = 0;
    int32_t FLocaleID = 0;
    bool FHasValidityChecks = false;
    bool FHasDefaultValues = false;
    bool FHasExpressionFields = false;
    bool FHasAutoIncFields = false;
    bool FCalculatingFields = false;
    // Callbacks.
    pProgressCallback FProgressCallback = nullptr;
    void* FProgressClientData = nullptr;
    pCursorSteppedProgressCallback FSteppedProgressCallback = nullptr;
    void* FSteppedProgressClientData = nullptr;
    pCursorLogCallback FLogCallback = nullptr;
    void* FLogClientData = nullptr;
    pDataLostCallback FDataLostCallback = nullptr;
    void* FDataLostClientData = nullptr;
    pCacheErrorCallback FCacheErrorCallback = nullptr;
    void* FCacheErrorClientData = nullptr;
    // Full text.
    TLocaleStringList FTextStopWords;
    TCharSet FTextSpaceChars;
    TCharSet FTextIncludeChars;
    bool FTextParamsDirty = false;
    bool FTextParamsRead = false;
    // BLOB buffers by handle (slot handle - 1; empty slots are reused).
    std::vector<std::unique_ptr<TBlobBuffer>> FBlobBuffers;
    // The write undo log of the record write in progress (nullptr outside one).
    TWriteUndo* FUndo = nullptr;
    // One key change noted by a write's undo log; its key bytes lie in the log's byte store.
    struct TUndoKeyNote {
        uint8_t Change;
        uint8_t IndexPos;
        uint16_t KeySize;
        int32_t RecordNumber;
        uint32_t OldKeyAt, NewKeyAt;  // offsets into the byte store (UINT32_MAX: none)
    };
    // Storage an undo log borrows for its lifetime and hands back, so that a write allocates nothing.
    std::vector<TUndoKeyNote> FUndoKeyNotes;
    std::vector<uint8_t> FUndoKeyBytes;
    std::vector<uint8_t> FUndoSlotImage;
    bool FRecordStored = false;  // the write's changes are complete in the table (only its flush may follow)
    // Read-ahead.
    int32_t FRecordsToRead = 1;
    int32_t FReadAheadRecords = 1;
    int64_t FTotalReadAheads = 0, FTotalSizeReadAheads = 0;
};

}  // namespace korvel
