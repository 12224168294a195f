#pragma once
// Data sources and data links: how controls and dependent datasets follow a dataset. A link sees
// a window of BufferCount records of the dataset's buffer ring around the active record.
#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/dataset/dataset.h"

namespace platform {

class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet; }
    // "Circular data links are not allowed" when the dataset already draws from this source.
    void SetDataSet(TDataSet* value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    TDataSetState State() const { return FState; }
    bool IsLinkedTo(const TDataSet* dataSet) const;
    bool AutoEdit = true;
    void Edit();

    std::function<void(TDataSource&, TField*)> OnDataChange;
    std::function<void(TDataSource&)> OnStateChange;
    std::function<void(TDataSource&)> OnUpdateData;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void DataEvent(TDataEvent event, intptr_t info);
    void NotifyLinks(TDataEvent event, intptr_t info);
    void SetState(TDataSetState value);
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);

    TDataSet* FDataSet = nullptr;
    bool FEnabled = true;
    TDataSetState FState = TDataSetState::dsInactive;
    std::vector<TDataLink*> FDataLinks;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* value);
    TDataSet* DataSet() const { return FDataSource ? FDataSource->DataSet() : nullptr; }
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly = false;

    int BufferCount() const { return FBufferCount; }
    void SetBufferCount(int value);
    // The active record's place in the link's window, and a way to read another record of the
    // window (the dataset's active record moves there until it is set back).
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    // Records in the window.
    int RecordCount() const;
    int FirstRecord() const { return FFirstRecord; }
    bool Edit();
    void UpdateRecord();

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void UpdateData() {}

private:
    friend class TDataSource;
    void DataEvent(TDataEvent event, intptr_t info);
    void UpdateState();
    void UpdateRange();

    TDataSource* FDataSource = nullptr;
    int FBufferCount = 1;
    int FFirstRecord = 0;
    bool FActive = false;
    bool FEditing = false;
    bool FUpdating = false;
};

// The link of a detail dataset to its master: fires OnMasterChange when the master moves or a
// master field changes, OnMasterDisable when the master closes.
class TMasterDataLink : public TDataLink {
public:
    explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}
    const std::string& FieldNames() const { return FFieldNames; }
    void SetFieldNames(const std::string& value);
    const std::vector<TField*>& Fields() const { return FFields; }
    TDataSet* Detail() const { return FDetail; }
    std::function<void()> OnMasterChange;
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;

private:
    void ResolveFields();
    TDataSet* FDetail;
    std::string FFieldNames;
    std::vector<TField*> FFields;
};

// A link that names the dataset depending on the source (parameters drawn from a master).
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* DetailDataSet() const { return nullptr; }
};

}  // namespace platform
