#pragma once
// The engine's datasets over the dataset framework: the dataset core over an engine cursor (record
// buffers served from the cursor, field data, editing onto cursor writes, navigation, bookmarks,
// filters, Locate and Lookup, the key buffers behind key searches and ranges) and the dataset bound
// to a database and a session by name.
//
// Record buffer: the engine record image (RecordSize bytes), the calculated-field area (a flag byte
// and the value per calculated field), 8 bytes of record information (record number, bookmark
// flag) and the engine bookmark, given room for the largest key so that an index switch keeps the
// buffers.
//
// TKORVELDataSet is split by concern over several files:
//   dataset.cpp           cursor lifecycle, record buffers, field data, record ID and hash,
//                         bookmarks and navigation, editing, filters (and setting them aside while
//                         caching), Locate and Lookup
//   key_buffers.cpp       key buffers, key ranges, the active index's key fields, index switch
//   interchange.cpp       engine reports as events, delimited text import and export, table streams
//   cached_updates.cpp    cached updates over a private copy of the rows
//   provider_support.cpp  provider operations: update errors, the per-record hook, and the bound
//                         dataset's transactions and statements
//   db_dataset.cpp        TKORVELDBDataSet: the database and session bound by name
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/blobstream/blob_stream.h"
#include "engine/components/definitions/field_mapping.h"
#include "platform/dataset/classes/strings.h"
#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/provider/provider.h"

namespace korvel {

class TDataCursor;
class TCachedUpdates;
class TKORVELRecord;
class TKORVELDataSet;
class TKORVELDatabase;
class TKORVELQuery;
class TKORVELSession;

// One key buffer: whether it was given values, how many key fields it holds, and a record image
// whose key fields carry them.
struct TDataSetKeyBuffer {
    bool Modified = false;
    int32_t FieldCount = 0;
    std::vector<uint8_t> Data;
    bool operator==(const TDataSetKeyBuffer&) const = default;
};

// Key buffers by index.
enum TKeyIndex { kiLookup = 0, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave, kiCount };

using TProgressEvent = std::function<void(TKORVELDataSet& sender, uint16_t percentDone)>;
using TSteppedProgressEvent =
    std::function<void(TKORVELDataSet& sender, const std::string& step, uint16_t percentDone)>;
using TLogEvent = std::function<void(TKORVELDataSet& sender, const std::string& logMessage)>;
using TDataLostEvent = std::function<void(TKORVELDataSet& sender, uint8_t cause, const std::string& contextInfo,
                                          bool& continueOperation, bool& stopAsking)>;

// How a delimited text file is read or written.
struct TDelimitedOptions {
    char Delimiter = ',';
    bool Headers = false;  // import: the first line names the columns; export: write them
    std::string DateFormat = "yyyy-mm-dd";
    std::string TimeFormat = "hh:mm:ss.zzz ampm";
    char DecSeparator = '.';
};

class TKORVELDataSet : public platform::TDataSet, public IBlobStreamHost {
public:
    explicit TKORVELDataSet(platform::TComponent* owner = nullptr);
    ~TKORVELDataSet() override;

    TDataCursor* Handle() const { return FHandle; }

    // Fields take the engine's field descriptions as display labels.
    bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
    void SetAutoDisplayLabels(bool value);
    bool CopyOnAppend() const { return FCopyOnAppend; }
    void SetCopyOnAppend(bool value) { FCopyOnAppend = value; }
    int LocalReadSize() const { return FLocalReadSize; }
    void SetLocalReadSize(int value);
    int RemoteReadSize() const { return FRemoteReadSize; }
    void SetRemoteReadSize(int value);

    // The record ID and the record hash (32 upper-case hexadecimal digits) of the current record.
    int32_t RecordID();
    void SetRecordID(int32_t value);
    std::string RecordHash();
    int FilterRecordCount();
    // Writes the table's buffers (when the table is held exclusively outside a transaction) and
    // asks the system to write its own.
    void FlushBuffers();
    double FilterExecutionTime() const { return FFilterExecutionTime; }
    enum class TFilterOptimizeLevel : uint8_t { foNone, foPartial, foFull };
    TFilterOptimizeLevel FilterOptimizeLevel();
    uint16_t KeySize() const { return FKeySize; }

    // ---- Framework protocol (public part) ----
    bool GetFieldData(const platform::TField* field, void* buffer) override;
    void SetFieldData(platform::TField* field, const void* buffer) override;
    std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field, platform::TBlobStreamMode mode) override;
    // The whole value of a BLOB field of the state buffer; its size (0 leaves the buffer as it was).
    int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);
    bool BookmarkValid(const platform::TBookmark& bookmark) override;
    int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
    bool IsSequenced() override;
    bool Locate(const std::string& keyFields, const platform::TVariant& keyValues, uint8_t options) override;
    platform::TVariant Lookup(const std::string& keyFields, const platform::TVariant& keyValues,
                              const std::string& resultFields) override;
    // Searches for the next (or prior) record through the filters, also when Filtered is off.
    bool FindRecord(bool restart, bool goForward);
    void SetFiltered(bool value) override;
    void SetFilterOptions(uint8_t value) override;
    void SetOnFilterRecord(TFilterRecordEvent value) override;
    void Post() override;
    void Cancel() override;

    // The old values of a change are never written: "Field '%s' cannot be modified".
    void SetStateFieldValue(platform::TDataSetState state, platform::TField& field,
                            const platform::TVariant& value) override;
    // The buffer field access works on in the current state; false when there is none.
    bool GetStateRecordBuffer(platform::TRecordBuffer& buffer) override;
    // BLOB streams: a field whose BLOB was changed in this record keeps its engine BLOB open until
    // the record is posted or cancelled.
    TDataCursor* BlobCursor() const override { return FHandle; }
    bool BlobModified(int fieldNo) const override;
    void MarkBlobModified(int fieldNo) override;
    void NotifyFieldChanged(platform::TField* field) override;

    // ---- Engine reports as events (fired only when assigned) ----
    TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
    TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
    TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress, OnImportProgress,
        OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
    TDataLostEvent OnDataLost;

    // ---- Cached updates ----
    // While caching, reads and changes go to a private in-memory copy of the rows the dataset shows;
    // applying writes the copy's changes into the table, each failing row decided by
    // OnCachedUpdateError (without a handler the first failure ends the apply with its error).
    enum class TUpdateType : uint8_t { utInsert, utUpdate, utDelete };
    enum class TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
    using TCachedUpdateErrorEvent = std::function<void(TKORVELDataSet& sender, TKORVELRecord& currentRecord,
                                                       const std::exception& e, TUpdateType updateType,
                                                       TUpdateAction& action)>;
    bool CachingUpdates() const { return FCache != nullptr; }
    void BeginCachedUpdates();
    void ApplyCachedUpdates();
    void CancelCachedUpdates();
    TCachedUpdateErrorEvent OnCachedUpdateError;

    // ---- Key buffers (used by the table component) ----
    int IndexFieldCount() const { return FIndexFieldCount; }
    platform::TField* GetIndexField(int index);

    // Provider support.
    using TUpdateRecordEvent =
        std::function<void(platform::TDataSet& delta, platform::TUpdateKind kind, TUpdateAction& action)>;
    TUpdateRecordEvent OnUpdateRecord;
    bool PSIsSQLSupported() override { return true; }
    void PSReset() override;
    // The update error for a failed change: an engine error keeps its error code; any other error
    // gets code 1. `previous` is the error of the change before, when there was one.
    platform::EUpdateError PSGetUpdateException(const std::exception& e,
                                                const platform::EUpdateError* previous) override;
    // True only when OnUpdateRecord answers uaApplied (the provider then writes no SQL for the row).
    bool PSUpdateRecord(platform::TUpdateKind kind, platform::TDataSet* delta) override;

protected:
    std::string NotEditingText() const override { return "Dataset is not in edit or insert mode"; }
    // The cursor to open (the table opens its table); nullptr in the core.
    virtual TDataCursor* CreateHandle() { return nullptr; }
    virtual void DestroyHandle();
    virtual void AfterCursorOpen() {}
    virtual void AddFieldDefinition(const TMappedField& field);
    virtual void ClearFieldDefinitions();
    void ApplyDisplayLabels();
    void ApplyFieldOrigins();
    // Builds the framework's field definitions from a cursor's visible fields.
    void InitFieldDefsFromCursor(TDataCursor& cursor);

    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FHandle != nullptr; }

    platform::TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
    platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode, bool doCheck) override;
    void InternalInitRecord(platform::TRecordBuffer buffer) override;
    void InitRecord(platform::TRecordBuffer buffer) override;
    void ClearCalcFields(platform::TRecordBuffer buffer) override;
    platform::TRecordBuffer GetActiveRecordBuffer() override;

    platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) override;
    void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag value) override;
    void GetBookmarkData(platform::TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(platform::TRecordBuffer buffer, const uint8_t* data) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(platform::TRecordBuffer buffer) override;
    void InternalFirst() override;
    void InternalLast() override;

    void InternalPost() override;
    void InternalEdit() override;
    void InternalDelete() override;
    void InternalCancel() override;
    void InternalRefresh() override;
    bool GetCanModify() override { return FCanModify; }
    void DoBeforeInsert() override;
    void DoBeforeDelete() override;
    void DoOnNewRecord() override;
    void DoBeforeClose() override;

    // While the ring fills, the cursor reads at least as many rows per remote request as the ring
    // holds.
    int GetNextRecords() override;
    int GetPriorRecords() override;
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoValue(int value) override;
    void SetFilterText(const std::string& value) override;

    // Key buffers.
    TDataSetKeyBuffer& KeyBuffer(int index) { return FKeyBuffers[static_cast<size_t>(index)]; }
    // The key buffer being edited (dsSetKey), else nullptr.
    TDataSetKeyBuffer* CurrentKeyBuffer() const { return FKeyBuffer; }
    void InitKeyBuffer(TDataSetKeyBuffer& buffer);
    void EditKeyBuffer(int index, bool clear);
    void PostKeyBuffer(bool commit);
    // Clears key buffer index and lets fill set it in the set-key state; state and current key
    // buffer come back afterwards, also when fill throws.
    void FillKeyBuffer(int index, const std::function<void()>& fill);
    void SetKeyValues(int index, const std::vector<platform::TVariant>& values);
    void SetKeyFields(const std::vector<platform::TField*>& fields);
    bool ApplyKeyRange();
    bool ResetKeyRange();
    void GetIndexInfo();
    // Makes the named index the cursor's active one (the buffers are emptied; resync afterwards).
    void SwitchIndex(const std::string& indexName);
    // Delimited text and table streams on a cursor (the open one or a temporary one). fields
    // nullptr: every field. Import: a name the table lacks leaves its column out; with headers the
    // file's first line names the columns and fields is not used. Export: an unknown name raises.
    int32_t ImportOnCursor(TDataCursor& cursor, const std::string& fileName, const platform::TStringList* fields,
                           const TDelimitedOptions& options);
    int32_t ExportOnCursor(TDataCursor& cursor, const std::string& fileName, const platform::TStringList* fields,
                           const TDelimitedOptions& options);
    void LoadStreamOnCursor(TDataCursor& cursor, platform::TStream& source);
    void SaveStreamOnCursor(TDataCursor& cursor, platform::TStream& dest);
    // Points the cursor's progress, stepped progress, log and data-lost callbacks at these events
    // (nullptr: none) for one operation.
    void SetCursorEvents(TDataCursor& cursor, TProgressEvent* progress, TSteppedProgressEvent* stepped = nullptr,
                         TLogEvent* log = nullptr, bool dataLost = false);
    // Resyncs on the cursor's record, exact and centred; false when the cursor stands on none.
    bool ResyncOnCursor();
    template <class Fn>
    int WithRaisedReadSize(Fn fill);

    // While the dataset's cursor is exchanged (cached updates): Save sets the filter settings, the
    // filter handles and the key buffers aside and clears them without touching the cursor that
    // owns them; Clear switches filtering and the range off on the current cursor; Restore brings
    // the saved ones back and re-applies the range.
    virtual void SaveFiltersAndRanges();
    virtual void ClearFiltersAndRanges();
    virtual void RestoreFiltersAndRanges();
    // Each key buffer to its saved twin, then emptied; and back, the applied range buffers emptied
    // so that the next ApplyKeyRange applies the range again.
    void SaveKeyBuffers();
    void RestoreKeyBuffers();

    bool FCanModify = false;

private:
    void SetRecInfo(platform::TRecordBuffer buffer, int32_t recordNumber);
    int32_t RecInfoNumber(platform::TRecordBuffer buffer) const;
    bool LocateRecord(const std::string& keyFields, const platform::TVariant& keyValues, uint8_t options);
    int32_t AddExpressionFilter(const std::string& text, uint8_t options);
    int32_t AddFunctionFilter();
    void ReplaceFilter(int32_t& handle, int32_t newHandle);
    void InstallFilters();
    void DeactivateFilters();
    void SetInternalFiltered(bool value);
    static bool FilterCallback(void* clientData, TDataCursor* cursor, uint16_t recordSize, int32_t recordNumber,
                               const uint8_t* recordBuffer);
    bool IsIndexField(const platform::TField* field) const;

    template <class Fn>
    auto Interchange(bool resync, Fn fn);
    static bool ProgressBridge(void* clientData, uint16_t percentDone);
    static bool SteppedBridge(void* clientData, const std::string& step, uint16_t percentDone);
    static bool LogBridge(void* clientData, const std::string& message);
    static bool DataLostBridge(void* clientData, uint8_t cause, const std::string& contextInfo, bool& doContinue,
                               bool& stopAsking);

    // Caching ends: the dataset's own cursor comes back and the copy is freed. A dataset closing
    // while caching gets its saved filter settings back (the filters themselves go with the cursor).
    void EndCaching(bool closing = false) noexcept;
    static void CacheErrorBridge(void* clientData, int32_t recordNumber, uint16_t recordSize, uint8_t* recordBuffer,
                                 uint8_t* oldRecordBuffer, const std::exception* e, uint8_t operationType,
                                 bool retrying, uint8_t& response);

    std::unique_ptr<TCachedUpdates> FCache;
    TDataCursor* FCachedHandle = nullptr;
    std::unique_ptr<TKORVELRecord> FCacheRecord;
    TProgressEvent* FActiveProgress = nullptr;
    TSteppedProgressEvent* FActiveStepped = nullptr;
    TLogEvent* FActiveLog = nullptr;
    TDataCursor* FHandle = nullptr;
    uint16_t FRecordSize = 0;
    int FRecInfoOfs = 0;
    int FBookmarkOfs = 0;
    int FRecBufSize = 0;
    std::vector<uint8_t> FOldRecordBuffer;
    platform::TRecordBuffer FFilterBuffer = nullptr;
    bool FInternalFiltered = false;
    int32_t FExprFilter = 0;
    int32_t FFuncFilter = 0;
    double FFilterExecutionTime = 0;
    std::array<TDataSetKeyBuffer, kiCount> FKeyBuffers;
    std::array<TDataSetKeyBuffer, kiCount> FSaveKeyBuffers;
    struct TSavedFilters {
        bool Filtered = false;
        bool InternalFiltered = false;
        std::string Text;
        uint8_t Options = 0;
        int32_t ExprFilter = 0;
        int32_t FuncFilter = 0;
        double ExecutionTime = 0;
        TFilterRecordEvent OnFilterRecord;
    } FSaveFilters;
    TDataSetKeyBuffer* FKeyBuffer = nullptr;
    bool FKeyBufferWasModified = false;
    std::array<uint16_t, 128> FIndexFieldMap{};
    int FIndexFieldCount = 0;
    bool FCaseInsIndex = false;
    uint16_t FKeySize = 0;
    bool FCopyOnAppend = false;
    bool FAutoDisplayLabels = false;
    platform::TBookmark FAppendSource;
    int FLocalReadSize = 1;
    int FRemoteReadSize = 1;
    std::vector<int> FModifiedBlobs;
};

// The whole value of a BLOB field of a record image, read into buffer (grown when shorter); its
// size.
int ReadBlobFieldData(TDataCursor& cursor, uint8_t* recordBuffer, uint16_t fieldNo, bool usePhysicalFields,
                      std::vector<uint8_t>& buffer);

// A dataset bound to a database by name, within a session by name. The database is held (opened
// through the session) while any of its flags is set: 0 open, 1 prepared, 3 table information and
// maintenance, 4 field list, 5 index maintenance, 6 provider statement or transaction.
class TKORVELDBDataSet : public TKORVELDataSet {
public:
    // A dataset joining an owner with an automatic session takes that session's name.
    explicit TKORVELDBDataSet(platform::TComponent* owner = nullptr);
    ~TKORVELDBDataSet() override;

    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& value);
    const std::string& SessionName() const { return FSessionName; }
    void SetSessionName(const std::string& value);
    TKORVELDatabase* Database() const { return FDatabase; }
    // Sets or clears a flag; the flag's previous state.
    // Sets or clears one of the flags that hold the database open (the first set opens it, the
    // last cleared releases it); answers the flag's previous state.
    bool SetDatabaseFlag(int flag, bool value);
    uint16_t DatabaseFlags() const { return FDBFlags; }
    // The database is closing: the dataset closes and lets go of every flag that held it.
    virtual void CloseForDatabase();

    // Provider support: transactions on the database (flag 6 holds it open meanwhile) and
    // statements run through the database's Execute.
    bool PSIsSQLBased() override { return false; }
    std::string PSGetQuoteChar() override { return "\""; }
    bool PSInTransaction() override;
    void PSStartTransaction() override;
    void PSEndTransaction(bool commit) override;
    int PSExecuteStatement(const std::string& sql, platform::TParams* params) override;
    // With a result: a new query, open on the result of a final SELECT, handed to the caller.
    int PSExecuteStatement(const std::string& sql, platform::TParams* params,
                           std::unique_ptr<TKORVELQuery>& resultSet);

protected:
    void OpenCursor(bool infoQuery) override;
    void CloseCursor() override;

private:
    TKORVELDatabase* OpenDatabase();
    // A database component made before its session existed stays in the default session: when this
    // dataset's session lacks the database and the default session has one of that name, that
    // component binds itself to the session its SessionName names.
    void MoveDefaultSessionDatabase();
    uint16_t FDBFlags = 0;
    TKORVELDatabase* FDatabase = nullptr;
    std::string FDatabaseName;
    std::string FSessionName;
};

// Runs fn with a database flag set, clearing it again afterwards (when it was not set before).
template <class Fn>
auto WithDatabaseFlag(TKORVELDBDataSet& ds, int flag, Fn fn) {
    const bool was = ds.SetDatabaseFlag(flag, true);
    struct TClear {
        TKORVELDBDataSet& ds;
        int flag;
        bool was;
        ~TClear() {
            if (!was) ds.SetDatabaseFlag(flag, false);
        }
    } clear{ds, flag, was};
    return fn();
}

}  // namespace korvel
