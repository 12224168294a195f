#pragma once
// The in-memory client dataset: all rows of its provider's result (or an empty list built from
// field definitions), local editing with a change log that keeps each changed row's original
// values, local indexes over one or more fields, and the hand-over of the log to the provider.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dataset/dataset/dataset.h"
#include "platform/dataset/params/params.h"
#include "platform/dataset/provider/provider.h"

namespace platform {

// The built-in order: that of the provider's rows, with inserted rows where they were inserted.
inline constexpr const char* DefaultOrderIndexName = "DEFAULT ORDER";

enum class TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };

// What the reconcile handler decides for a change the provider could not apply: keep it in the
// log for a later application (raSkip), undo it in the dataset (raCancel), or take it as applied
// (raMerge).
enum class TReconcileAction { raSkip, raCancel, raMerge };

// The index definitions of a client dataset are its own indexes: there is nothing to read anew.
class TClientIndexDefs : public TIndexDefs {
public:
    void Update() {}

protected:
    using TIndexDefs::Update;
};

class TClientDataSet : public TDataSet {
public:
    using TReconcileErrorEvent =
        std::function<void(TClientDataSet& dataSet, const EUpdateError& error, TUpdateKind kind, TReconcileAction& action)>;

    explicit TClientDataSet(TComponent* owner = nullptr);
    ~TClientDataSet() override;

    // ---- Source ----
    // The provider, or the name of a provider among the owner's components (looked up at open).
    TCustomProvider* Provider() const { return FProvider; }
    void SetProvider(TCustomProvider* value);
    const std::string& ProviderName() const { return FProviderName; }
    void SetProviderName(const std::string& value);
    // Sent to the provider when not empty, at open and at refresh.
    const std::string& CommandText() const { return FCommandText; }
    void SetCommandText(const std::string& value) { FCommandText = value; }
    // Sent to the provider when there are any; otherwise the provider's source keeps its own.
    TParams& Params() { return FParams; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

    // Opens an empty dataset on the field definitions (or on the persistent fields when there
    // are no definitions), without a provider.
    void CreateDataSet();

    // ---- Change log ----
    // Rows inserted, modified or deleted since the last merge.
    int ChangeCount() const;
    // Posts a pending edit (a failing post counts as one error and leaves the row in edit), hands
    // the log to the provider and returns the number of changes that failed. Applied changes leave
    // the log; failed ones go to OnReconcileError and, unless it decides otherwise, stay.
    int ApplyUpdates(int maxErrors);
    // Undoes every logged change.
    void CancelUpdates();
    // Takes every logged change as the rows' original state.
    void MergeChangeLog();
    // Of the current row.
    TUpdateStatus UpdateStatus();
    TReconcileErrorEvent OnReconcileError;

    // ---- Indexes ----
    TClientIndexDefs& IndexDefs() { return FIndexDefs; }
    void AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                  const std::string& descFields = {}, const std::string& caseInsFields = {});
    void DeleteIndex(const std::string& name);
    // The current index: a name of IndexDefs, or "" / "DEFAULT ORDER" for the built-in order.
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& value);

    // Filtering is not offered: switching it on raises rather than showing every row.
    void SetFiltered(bool value) override;

    // ---- Searching (without walking the rows through the cursor) ----
    bool Locate(const std::string& keyFields, const TVariant& keyValues, uint8_t options) override;
    TVariant Lookup(const std::string& keyFields, const TVariant& keyValues, const std::string& resultFields) override;

    // ---- Reading without the cursor (grids) ----
    // The rows of the current order, and the stored value of field number `field` (0-based) of the
    // row at `position` (0-based) in that order; Null when either is out of range.
    int ViewCount() const { return static_cast<int>(FView.size()); }
    TVariant ValueAt(int position, int field) const;

    // ---- Record-buffer protocol ----
    bool GetFieldData(const TField* field, void* buffer) override;
    void SetFieldData(TField* field, const void* buffer) override;
    bool BookmarkValid(const TBookmark& bookmark) override;
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    TRecordBuffer GetActiveRecordBuffer() override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
    void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override;
    void InternalGotoBookmark(const uint8_t* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    bool IsCursorOpen() const override { return FOpen; }
    void InternalPost() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    bool GetCanModify() override { return !FReadOnly; }
    int GetRecordCount() override;
    int GetRecNo() override;
    void SetRecNoValue(int value) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    struct TRow {
        int32_t ID = 0;
        TUpdateStatus Status = TUpdateStatus::usUnmodified;
        uint64_t LogSeq = 0;              // order of entry into the change log
        std::vector<uint8_t> Data;        // current values
        std::vector<uint8_t> Original;    // values before the first change (modified, deleted)
    };
    struct TColumn {
        std::string Name;
        TFieldType DataType = TFieldType::ftUnknown;
        int Size = 0;
        int Offset = 0;  // of the null flag in the row data; the native value follows
        uint8_t ProviderFlags = pfInUpdate | pfInWhere;
        bool InternalCalc = false;
        std::unique_ptr<TField> Codec;  // converts between values and the native format
    };
    // The resolved current index (no columns: the built-in order).
    struct TOrder {
        std::vector<int> Columns;
        std::vector<bool> Descending;
        std::vector<bool> CaseInsensitive;
    };
    struct TRecInfo {
        int32_t ID;
        TBookmarkFlag Flag;
    };
    static constexpr int kInfo = sizeof(TRecInfo);

    TCustomProvider* ResolveProvider() const;
    TDataPacket FetchPacket();
    void BuildColumns();
    void LoadRows(const TDataPacket& packet);
    TVariant ColumnValue(const std::vector<uint8_t>& data, int column) const;
    int ColumnOfField(const TField& field) const;
    TOrder ResolveOrder(const std::string& indexName) const;
    void RebuildView();
    // Rebuilds the view and shows the dataset again on the row of the active buffer.
    void Reorder();
    int PositionOf(int32_t id) const;
    TRow* RowOfBuffer(TRecordBuffer buffer) const;
    size_t RowIndex(const TRow* row) const;
    void MergeRow(TRow* row);
    void RevertRow(TRow* row);
    TDeltaRecord DeltaOf(const TRow& row) const;
    uint8_t FlagsOf(const TColumn& column) const;
    // The view position of the first row matching, or -1.
    int FindRow(const std::string& keyFields, const TVariant& keyValues, uint8_t options);
    int BufferSize() const { return kInfo + FDataSize + CalcFieldsSize(); }
    TRecInfo* Info(TRecordBuffer buffer) const { return reinterpret_cast<TRecInfo*>(buffer); }

    TCustomProvider* FProvider = nullptr;
    std::string FProviderName;
    std::string FCommandText;
    TParams FParams;
    bool FReadOnly = false;
    bool FOpen = false;
    bool FStandalone = false;  // opened on its own field definitions

    std::vector<TColumn> FColumns;
    int FDataSize = 0;
    std::vector<std::unique_ptr<TRow>> FRows;  // built-in order, deleted rows included
    std::vector<TRow*> FView;                  // visible rows in the current order
    std::unordered_map<int32_t, int> FPositions;  // row ID -> place in FView
    int FCursor = -1;                          // -1: before the first row; FView.size(): after the last
    int32_t FNextID = 0;
    uint64_t FNextLogSeq = 0;

    TClientIndexDefs FIndexDefs;
    std::string FIndexName;
    TOrder FOrder;
};

}  // namespace platform
