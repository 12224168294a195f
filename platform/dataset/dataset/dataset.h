#pragma once
// The abstract dataset: states, the ring of record buffers, navigation, editing with its events in
// order, calculated fields, required-field checks, bookmarks and data events to data sources and
// their links. A concrete dataset serves the record-buffer protocol (the protected virtuals).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/classes/component.h"
#include "platform/dataset/fields/defs.h"
#include "platform/dataset/fields/fields.h"

namespace platform {

class TDataSource;
class TDataLink;
class TParams;
class TStream;
class EUpdateError;

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
};

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TUpdateKind { ukModify, ukInsert, ukDelete };

// Moves the cursor of a dataset that keeps its rows in a list (0 to count - 1) the way GetRecord
// asks: past the last row it stops at count (grEOF), before the first at -1 (grBOF); gmCurrent
// off the rows answers grError.
TGetResult StepCursor(int& cursor, int count, TGetMode mode);

// Resync modes.
constexpr uint8_t rmExact = 1;
constexpr uint8_t rmCenter = 2;

// Locate options.
constexpr uint8_t loCaseInsensitive = 1;
constexpr uint8_t loPartialKey = 2;

// The application's handler of exceptions a dataset reports instead of raising (unset: they
// propagate).
void SetApplicationExceptionHandler(std::function<void(const std::exception&)> handler);

// Filter options.
constexpr uint8_t foCaseInsensitive = 1;
constexpr uint8_t foNoPartialCompare = 2;

using TBookmark = std::vector<uint8_t>;
using TRecordBuffer = uint8_t*;

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
    using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

    explicit TDataSet(TComponent* owner = nullptr);
    // A concrete dataset closes itself in its own destructor (the protocol's virtuals are gone
    // by the time this one runs).
    ~TDataSet() override;

    // ---- State and open/close ----
    TDataSetState State() const { return FState; }
    bool Active() const { return FState != TDataSetState::dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
    void CheckInactive() const;  // "Cannot perform this operation on an open dataset"

    // ---- Fields ----
    TFields& Fields() { return FFields; }
    const TFields& Fields() const { return FFields; }
    TFieldDefs& FieldDefs() { return FFieldDefs; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const std::string& name) const { return FFields.FindField(name); }
    TField* FieldByName(const std::string& name) const { return FFields.FieldByName(name); }
    // Fields of a ";"-separated list, in its order ("Field '%s' not found").
    void GetFieldList(std::vector<TField*>& list, const std::string& fieldNames) const;
    // The values of a ";"-separated field list: one field's value, or an array of them in order.
    TVariant FieldValues(const std::string& fieldNames) const;
    // Sets them the same way: several fields take an array with one element per field.
    void SetFieldValues(const std::string& fieldNames, const TVariant& value);
    bool DefaultFields() const { return FDefaultFields; }
    // Creates a persistent field of class T, joined to this dataset.
    template <class T, class... A>
    T* AddField(const std::string& name, TFieldKind kind = TFieldKind::fkData, A&&... args) {
        auto field = std::make_unique<T>(std::forward<A>(args)...);
        field->SetFieldName(name);
        field->SetFieldKind(kind);
        field->SetDataSet(this);
        return field.release();
    }

    // ---- Navigation ----
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    bool Bof() const { return FBOF; }
    bool Eof() const { return FEOF; }
    bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
    int RecordCount() { return GetRecordCount(); }
    int RecNo() { return GetRecNo(); }
    void SetRecNo(int value) { SetRecNoValue(value); }
    virtual bool IsSequenced() { return true; }

    // ---- Searching ----
    // Moves to the first record whose fields (";"-separated) hold the values (an array for more
    // than one field); stays where it was when none does. The base walks the records; datasets with
    // indexes override it.
    virtual bool Locate(const std::string& keyFields, const TVariant& keyValues, uint8_t options);
    // The result fields' values of the first matching record, without moving; Null when none.
    virtual TVariant Lookup(const std::string& keyFields, const TVariant& keyValues, const std::string& resultFields);

    // ---- Bookmarks ----
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark);
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
    bool BookmarkAvailable();

    // ---- Editing ----
    void Edit();
    void Insert();
    void Append();
    // Virtual so that a dataset with states of its own (key editing) can end them.
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void CheckBrowseMode();
    void UpdateRecord();
    void Refresh();
    bool Modified() const { return FModified; }
    bool CanModify() { return GetCanModify(); }
    bool AutoCalcFields() const { return FAutoCalcFields; }
    void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

    // ---- Buffers ----
    void Resync(uint8_t mode);
    void CursorPosChanged() { FCurrentRecord = -1; }
    void UpdateCursorPos();
    int BufferCount() const { return FBufferCount; }
    int ActiveRecord() const { return FActiveRecord; }
    int BufferedRecordCount() const { return FRecordCount; }
    TRecordBuffer ActiveBuffer() const;

    // ---- Field data (native formats) ----
    // False when the value is null; buffer may be nullptr for a null test only.
    virtual bool GetFieldData(const TField* field, void* buffer) = 0;
    // Stores the value (nullptr: null) into the record buffer of the current state.
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // Checks state and read-only, validates, stores and sends the field change.
    void StoreFieldValue(TField* field, const void* buffer);
    virtual TVariant GetStateFieldValue(TDataSetState state, const TField& field);
    // Writes the field's value as the given state sees it (the field's usual checks apply).
    virtual void SetStateFieldValue(TDataSetState state, TField& field, const TVariant& value);
    virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

    // ---- Filters ----
    const std::string& Filter() const { return FFilterText; }
    void SetFilter(const std::string& value) { SetFilterText(value); }
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool value);
    uint8_t FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(uint8_t value);
    const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(TFilterRecordEvent value);

    // ---- Data events and sources ----
    void DataEvent(TDataEvent event, intptr_t info = 0);
    // The source this dataset draws from (a master or parameter source); nullptr by default.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    bool IsLinkedTo(const TDataSource* source) const;
    void DisableControls() { ++FDisableCount; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // ---- Provider interface (defaults for datasets that do not serve a provider) ----
    virtual bool PSIsSQLSupported() { return false; }
    virtual bool PSIsSQLBased() { return false; }
    virtual std::string PSGetQuoteChar() { return {}; }
    virtual bool PSInTransaction() { return false; }
    virtual void PSStartTransaction() {}
    virtual void PSEndTransaction(bool /*commit*/) {}
    virtual int PSExecuteStatement(const std::string& sql, TParams* params);
    virtual bool PSUpdateRecord(TUpdateKind /*kind*/, TDataSet* /*delta*/) { return false; }
    virtual std::string PSGetKeyFields() { return {}; }
    virtual std::string PSGetTableName() { return {}; }
    // A new index definition of the order the rows come in; nullptr when none.
    virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
    // New copies of the index definitions having any of the options (0: all); nullptr when none.
    virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(uint8_t /*options*/) { return nullptr; }
    virtual void PSSetCommandText(const std::string& /*text*/) {}
    virtual TParams* PSGetParams() { return nullptr; }
    virtual void PSSetParams(TParams* /*params*/) {}
    virtual void PSExecute();
    virtual void PSReset() {}
    // The update error for a failed change (the source's message, code 0 here); `previous` is the
    // error of the change before, when there was one.
    virtual EUpdateError PSGetUpdateException(const std::exception& e, const EUpdateError* previous);

    // ---- Events ----
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;

protected:
    // The text of the error a field write or a Post outside editing raises; a dataset family may
    // say it in its own words.
    virtual std::string NotEditingText() const { return "Dataset not in edit or insert mode"; }

    // ---- Record buffers ----
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void ClearCalcFields(TRecordBuffer /*buffer*/) {}
    void GetCalcFields(TRecordBuffer buffer);
    virtual void CalculateFields(TRecordBuffer buffer);
    // Gives every lookup field the value its lookup dataset holds for this record's key.
    void CalculateLookupFields();
    // The record buffer that field reads and writes use in the current state.
    virtual TRecordBuffer GetActiveRecordBuffer();
    TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
    TRecordBuffer TempBuffer() const { return FTempBuffer; }
    int CalcFieldsSize() const { return FCalcFieldsSize; }

    // ---- Bookmarks ----
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) = 0;
    virtual void InternalGotoBookmark(const uint8_t* bookmark) = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    int FBookmarkSize = 0;

    // ---- Cursor ----
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();

    // ---- Editing ----
    // The base checks required fields ("Field '%s' must have a value").
    virtual void InternalPost();
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalDelete() = 0;
    virtual void InternalCancel() {}
    virtual void InternalRefresh() {}
    // Called in a catch block; hands the pending exception to the application's handler.
    virtual void InternalHandleException();
    virtual bool GetCanModify() { return true; }

    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    virtual void SetRecNoValue(int /*value*/) {}
    virtual void SetFilterText(const std::string& value);

    // ---- Fields ----
    void CreateFields();
    void DestroyFields();
    // Assigns calculated-field offsets (binding) or clears them.
    virtual void BindFields(bool binding);
    void InitFieldDefsFromFields();
    void SetDefaultFields(bool value) { FDefaultFields = value; }
    bool InternalCalcFieldsPresent() const { return FInternalCalcFields; }

    // ---- Event hooks (override to add work around the events) ----
    virtual void DoBeforeOpen() { Fire(BeforeOpen); }
    virtual void DoAfterOpen() { Fire(AfterOpen); }
    virtual void DoBeforeClose() { Fire(BeforeClose); }
    virtual void DoAfterClose() { Fire(AfterClose); }
    virtual void DoBeforeInsert() { Fire(BeforeInsert); }
    virtual void DoAfterInsert() { Fire(AfterInsert); }
    virtual void DoBeforeEdit() { Fire(BeforeEdit); }
    virtual void DoAfterEdit() { Fire(AfterEdit); }
    virtual void DoBeforePost() { Fire(BeforePost); }
    virtual void DoAfterPost() { Fire(AfterPost); }
    virtual void DoBeforeCancel() { Fire(BeforeCancel); }
    virtual void DoAfterCancel() { Fire(AfterCancel); }
    virtual void DoBeforeDelete() { Fire(BeforeDelete); }
    virtual void DoAfterDelete() { Fire(AfterDelete); }
    virtual void DoBeforeScroll() { Fire(BeforeScroll); }
    virtual void DoAfterScroll() { Fire(AfterScroll); }
    virtual void DoOnNewRecord() { Fire(OnNewRecord); }
    virtual void DoOnCalcFields() { Fire(OnCalcFields); }

    void SetState(TDataSetState value);
    TDataSetState SetTempState(TDataSetState value);
    void RestoreState(TDataSetState value);
    void ClearBuffers();
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void Notification(TComponent* component, TOperation operation) override;
    // Whether the fields of the record that field reads see hold the values (Locate's rules).
    bool RecordMatches(const std::vector<TField*>& fields, const TVariant& keyValues, uint8_t options);
    // Fill the buffer ring after and before the current record; the number of records read.
    virtual int GetNextRecords();
    virtual int GetPriorRecords();

private:
    friend class TDataSource;
    friend class TDataLink;

    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(*this);
    }
    void DoInternalOpen();
    void SetBufListSize(int value);
    void ActivateBuffers();
    bool GetNextRecord();
    bool GetPriorRecord();
    void SetCurrentRecord(int index);
    void MoveBuffer(int curIndex, int newIndex);
    void BeginInsertAppend();
    void EndInsertAppend();
    void CheckRequiredFields();
    void CheckCanModifyNow();
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

    TDataSetState FState = TDataSetState::dsInactive;
    TFields FFields;
    TFieldDefs FFieldDefs;
    std::vector<TRecordBuffer> FBuffers;
    int FBufferCount = 1;
    int FRecordCount = 0;
    int FActiveRecord = 0;
    int FCurrentRecord = -1;
    bool FBOF = true;
    bool FEOF = true;
    bool FModified = false;
    bool FDefaultFields = false;
    bool FAutoCalcFields = true;
    bool FInternalCalcFields = false;
    int FCalcFieldsSize = 0;
    TRecordBuffer FCalcBuffer = nullptr;
    TRecordBuffer FTempBuffer = nullptr;
    int FDisableCount = 0;
    std::vector<TDataSource*> FDataSources;
    std::string FFilterText;
    bool FFiltered = false;
    uint8_t FFilterOptions = 0;
    TFilterRecordEvent FOnFilterRecord;
};

}  // namespace platform
