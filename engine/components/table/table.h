#pragma once
// The table component: a dataset over one engine table, named by TableName within the database
// named by DatabaseName. It selects the active index by name or by field list, searches by key,
// restricts the view to key ranges, follows a master dataset, locks the table and semaphores and
// reports the table's stored properties, reading them from the table's files when it is closed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset/dataset.h"
#include "engine/components/definitions/definitions.h"
#include "platform/dataset/dataset/links.h"

namespace korvel {

class TKORVELTable : public TKORVELDBDataSet {
public:
    explicit TKORVELTable(platform::TComponent* owner = nullptr);
    ~TKORVELTable() override;

    const std::string& TableName() const { return FTableName; }
    // A path ("folder/T04_CLIE.dat") sets DatabaseName to its folder and TableName to the file name.
    void SetTableName(const std::string& value);
    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    std::string EngineVersion() const { return "4.43 Build 1"; }

    // ---- Indexes ----
    // The table's field definitions with their engine attributes, read with the framework's ones
    // (which FrameworkFieldDefs gives).
    TKORVELFieldDefs& FieldDefs() { return FFieldDefs; }
    platform::TFieldDefs& FrameworkFieldDefs() { return TKORVELDBDataSet::FieldDefs(); }
    TKORVELIndexDefs& IndexDefs();
    void UpdateIndexDefs();
    void GetIndexNames(std::vector<std::string>& list);
    std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
    void SetIndexName(const std::string& value) { SetIndex(value, false); }
    std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
    void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }
    void SetIndexField(int index, platform::TField* value) { GetIndexField(index)->Assign(*value); }
    int KeyFieldCount();
    void SetKeyFieldCount(int value);

    // ---- Keys and ranges ----
    void SetKey() { EditKeyBuffer(kiLookup, true); }
    void EditKey() { EditKeyBuffer(kiLookup, false); }
    bool GotoKey();
    void GotoNearest();
    bool FindKey(const std::vector<platform::TVariant>& keyValues);
    void FindNearest(const std::vector<platform::TVariant>& keyValues);
    void SetRangeStart() { EditKeyBuffer(kiRangeStart, true); }
    void SetRangeEnd() { EditKeyBuffer(kiRangeEnd, true); }
    void EditRangeStart() { EditKeyBuffer(kiRangeStart, false); }
    void EditRangeEnd() { EditKeyBuffer(kiRangeEnd, false); }
    void SetRange(const std::vector<platform::TVariant>& startValues, const std::vector<platform::TVariant>& endValues);
    void ApplyRange();
    void CancelRange();
    bool Ranged() const;
    // Puts this table on the current record of another table component open on the same table.
    void GotoCurrent(TKORVELTable& table);

    // ---- Master/detail ----
    platform::TDataSource* MasterSource() const { return FMasterLink.DataSource(); }
    void SetMasterSource(platform::TDataSource* value);
    const std::string& MasterFields() const { return FMasterLink.FieldNames(); }
    // An open detail follows the new fields at once.
    void SetMasterFields(const std::string& value);
    // The master fields and the detail's fields of the active index that they meet.
    void GetDetailLinkFields(std::vector<platform::TField*>& masterFields, std::vector<platform::TField*>& detailFields);
    platform::TDataSource* GetDataSource() const override { return FMasterLink.DataSource(); }

    // ---- Locks ----
    void LockTable();
    void UnlockTable();
    bool RecordIsLocked();
    bool TableIsLocked();
    bool LockSemaphore(int32_t value);
    bool UnlockSemaphore(int32_t value);

    // ---- Delimited text and streams (on the open cursor or a temporary one) ----
    int32_t ImportTable(const std::string& fileName, const platform::TStringList* fields = nullptr,
                        const TDelimitedOptions& options = {});
    int32_t ExportTable(const std::string& fileName, const platform::TStringList* fields = nullptr,
                        const TDelimitedOptions& options = {});
    void LoadFromStream(platform::TStream& source);
    void SaveToStream(platform::TStream& dest);

    // ---- Maintenance (a closed table unless stated; engine errors go to the caller) ----
    // Creates the table from FieldDefs and IndexDefs (a primary definition goes first; with none the
    // engine's record-ID primary index is used). The text index covers the ";"-separated fields.
    void CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                     bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                     int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncValue,
                     const std::string& newTextIndexFields, const platform::TStringList* newTextIndexStopWords,
                     const std::string& newTextIndexSpaceChars, const std::string& newTextIndexIncludeChars);
    // Restructures the table to FieldDefs and IndexDefs: definitions keep their FieldNo, so the data
    // of existing fields is carried over; a new field (FieldNo 0) is numbered after the highest.
    void AlterTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                    bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                    int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncValue,
                    const std::string& newTextIndexFields, const platform::TStringList* newTextIndexStopWords,
                    const std::string& newTextIndexSpaceChars, const std::string& newTextIndexIncludeChars,
                    bool suppressBackups);
    void DeleteTable();
    // On an open table in browse mode too (the buffers are cleared).
    void EmptyTable();
    void RenameTable(const std::string& newTableName);
    // With the indexes; open or closed.
    void CopyTable(const std::string& newDatabaseName, const std::string& newTableName, bool copyData);
    void OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups);
    // True when nothing was found.
    bool VerifyTable();
    // True when nothing was found, false when errors were found and fixed.
    bool RepairTable(bool forceIndexRebuild = false);
    void UpgradeTable();
    // Index operations, open or closed. ixPrimary replaces the primary index; ixDescending with no
    // descending fields makes every key field descending.
    void AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                  const std::string& descFields = {}, TIndexCompression compression = TIndexCompression::icNone,
                  bool noKeyStatistics = false);
    void DeleteIndex(const std::string& name);
    void DeleteAllIndexes();

    // ---- Table properties (read from the table's files when it is closed) ----
    bool Exists();
    std::string VersionNum();
    int32_t IndexPageSize();
    int32_t BlobBlockSize();
    int32_t LastAutoIncValue();
    int32_t UserMajorVersion();
    int32_t UserMinorVersion();
    std::string Description();
    // Days since 30 December 1899.
    double LastUpdated();
    bool Encrypted();
    std::string Password();
    // The full-text index: its fields (";"-separated), stop words, space and include characters
    // (the characters 1 to 255 of the set, in code order).
    std::string TextIndexFields();
    std::vector<std::string> TextIndexStopWords();
    std::string TextIndexSpaceChars();
    std::string TextIndexIncludeChars();
    int32_t PhysicalRecordCount();
    int64_t TableSize();
    std::string FullTableName();

    // ---- Provider support ----
    std::string PSGetTableName() override { return FTableName; }
    void PSSetCommandText(const std::string& text) override {
        if (!text.empty()) SetTableName(text);
    }
    // The fields of the first unique index whose fields all exist in the dataset.
    std::string PSGetKeyFields() override;
    // The index of IndexName or IndexFieldNames when its fields exist, else the first primary,
    // else the first unique index whose fields all exist.
    std::unique_ptr<platform::TIndexDef> PSGetDefaultOrder() override;
    std::unique_ptr<platform::TIndexDefs> PSGetIndexDefs(uint8_t options) override;
    // Parameters give the range (by field name, or the n-th index field when unnamed); none cancel
    // the range of an open table.
    void PSSetParams(platform::TParams* params) override;

protected:
    TDataCursor* CreateHandle() override;
    void InternalInitFieldDefs() override;
    void DoOnNewRecord() override;
    void AddFieldDefinition(const TMappedField& field) override;
    void ClearFieldDefinitions() override;
    void InternalOpen() override;

private:
    void SetIndex(const std::string& value, bool fieldsIndex);
    // The index name the value selects ("No index for fields '%s'").
    std::string ResolveIndexName(const std::string& value, bool fieldsIndex, TDataCursor* cursor);
    void ReadIndexDefs(TDataCursor& cursor);
    // Whether every field of a ";"-separated list is a field of the dataset (any, without fields).
    bool HasFields(const std::string& fieldNames) const;
    // Runs fn on the open cursor (when allowed) or on a temporary cursor of the table that is freed
    // afterwards, with a database flag set; the cursor's report callbacks are cleared again.
    enum class TCursorUse { Closed, Exclusive, Shared };
    // FieldDefs from the persistent fields or the framework's definitions when it is empty.
    void CompleteFieldDefs();
    // The engine index slots from IndexDefs and the text-index fields; returns the number of
    // secondary indexes. alter: a primary definition is moved first instead of refused when the
    // first is primary too.
    uint8_t BuildIndexSlots(TIndexDefinitions& slots, const std::string& textIndexFields, bool alter);
    template <class Fn>
    auto WithMaintenanceCursor(int flag, TCursorUse use, bool openTemporary, Fn fn);
    void MasterChanged();
    void MasterDisabled();
    bool MasterActive() const;
    // A cursor on the table for one property read: the open one, or a temporary one (opened
    // shared when asked), freed afterwards.
    template <class Fn>
    auto WithCursor(int flag, bool openTemporary, Fn fn);

    std::string FTableName;
    bool FExclusive = false;
    bool FReadOnly = false;
    bool FFieldsIndex = false;
    std::string FIndexName;
    TKORVELFieldDefs FFieldDefs;
    TKORVELIndexDefs FIndexDefs;
    bool FIndexDefsUpdated = false;
    platform::TMasterDataLink FMasterLink;
};

}  // namespace korvel
