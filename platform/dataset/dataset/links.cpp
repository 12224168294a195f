/*
 * Passes a dataset's state and data events on to whatever displays or depends on its records. A
 * data source mirrors its dataset's state, reading as inactive while disabled or unattached, and
 * relays each event to its links before raising its own handlers. A link derives its active and
 * editing flags from the source, and keeps a window of FBufferCount records over the dataset's
 * buffer ring, starting at FFirstRecord. The master link adds a field list, through which changes
 * in the master reach a detail dataset as callbacks.
 */
#include "platform/dataset/dataset/links.h"

#include <algorithm>

namespace platform {

// ---- TDataSource ----------------------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    BeginDestroy();
    // Dropping the dataset first takes the links inactive while they are still attached; each
    // later detach removes its link from FDataLinks, which ends the loop.
    SetDataSet(nullptr);
    while (!FDataLinks.empty()) FDataLinks.back()->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
    return dataSet && dataSet->IsLinkedTo(this);
}

void TDataSource::SetDataSet(TDataSet* value) {
    if (value == FDataSet) return;
    // Tested before anything changes, so a refused dataset leaves the old attachment intact.
    if (value && IsLinkedTo(value)) throw EDatabaseError("Circular data links are not allowed");
    if (FDataSet) FDataSet->RemoveDataSource(this);
    FDataSet = value;
    if (FDataSet) FDataSet->AddDataSource(this);
    SetState(FDataSet && FEnabled ? FDataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::SetEnabled(bool value) {
    FEnabled = value;
    SetState(FDataSet && FEnabled ? FDataSet->State() : TDataSetState::dsInactive);
}

void TDataSource::Edit() {
    if (AutoEdit && FState == TDataSetState::dsBrowse && FDataSet) FDataSet->Edit();
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
}

void TDataSource::SetState(TDataSetState value) {
    if (FState == value) return;
    const TDataSetState prior = FState;
    FState = value;
    // FState is already new here because links read it back through State(). The loop runs over a
    // copy, since a link's reaction may attach or detach links.
    const std::vector<TDataLink*> links = FDataLinks;
    for (TDataLink* link : links) {
        (void)prior;
        link->UpdateState();
    }
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    // Handled ahead of the inactive test, because this event is what brings an inactive source
    // back to life.
    if (event == TDataEvent::deUpdateState) {
        SetState(FDataSet && FEnabled ? FDataSet->State() : TDataSetState::dsInactive);
        return;
    }
    if (FState == TDataSetState::dsInactive) return;
    NotifyLinks(event, info);
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
        case TDataEvent::deDataSetChange:
        case TDataEvent::deDataSetScroll:
        case TDataEvent::deLayoutChange:
            if (OnDataChange)
                OnDataChange(*this, event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
            break;
        case TDataEvent::deUpdateRecord:
            if (OnUpdateData) OnUpdateData(*this);
            break;
        default:
            break;
    }
}

void TDataSource::NotifyLinks(TDataEvent event, intptr_t info) {
    // Iterates a copy but looks each link up in the live list, so a link removed by an earlier
    // link's handler is skipped rather than called.
    const std::vector<TDataLink*> links = FDataLinks;
    for (TDataLink* link : links)
        if (std::find(FDataLinks.begin(), FDataLinks.end(), link) != FDataLinks.end()) link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link) {
    FDataLinks.push_back(link);
    if (FDataSet) FDataSet->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), link), FDataLinks.end());
    if (FDataSet) FDataSet->UpdateBufferCount();
}

// ---- TDataLink ------------------------------------------------------------------------------

TDataLink::~TDataLink() {
    // Detaches directly instead of through SetDataSource, whose UpdateState would call virtual
    // handlers when the derived part is already gone.
    if (FDataSource) FDataSource->RemoveDataLink(this);
    FDataSource = nullptr;
}

void TDataLink::SetDataSource(TDataSource* value) {
    if (value == FDataSource) return;
    if (FDataSource) FDataSource->RemoveDataLink(this);
    FDataSource = value;
    if (FDataSource) FDataSource->AddDataLink(this);
    UpdateState();
}

void TDataLink::UpdateState() {
    const bool active = FDataSource && FDataSource->State() != TDataSetState::dsInactive;
    const bool editing = FDataSource && (FDataSource->State() == TDataSetState::dsEdit ||
                                         FDataSource->State() == TDataSetState::dsInsert ||
                                         FDataSource->State() == TDataSetState::dsSetKey) && !ReadOnly;
    // Handlers run on a change only, activity before editing. The window is placed before
    // ActiveChanged, so the handler already sees valid record positions.
    if (active != FActive) {
        FActive = active;
        FFirstRecord = 0;
        if (active) UpdateRange();
        ActiveChanged();
    }
    if (editing != FEditing) {
        FEditing = editing;
        EditingChanged();
    }
}

void TDataLink::SetBufferCount(int value) {
    if (value < 1) value = 1;
    if (value == FBufferCount) return;
    FBufferCount = value;
    // The dataset adjusts its ring first, then the window is fitted to the result.
    if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
    if (FActive) UpdateRange();
}

int TDataLink::ActiveRecord() const {
    TDataSet* ds = DataSet();
    return ds && FActive ? ds->FActiveRecord - FFirstRecord : 0;
}

void TDataLink::SetActiveRecord(int value) {
    TDataSet* ds = DataSet();
    if (!ds || !FActive) return;
    // Converts a window row to a ring index: row 2 in a window starting at 5 is index 7. An empty
    // dataset still accepts index 0. Only the index changes; no event is sent.
    const int index = value + FFirstRecord;
    if (index < 0 || index >= std::max(ds->FRecordCount, 1)) throw EDatabaseError("Record index out of range");
    ds->FActiveRecord = index;
}

int TDataLink::RecordCount() const {
    TDataSet* ds = DataSet();
    if (!ds || !FActive) return 0;
    return std::min(FBufferCount, ds->FRecordCount - FFirstRecord);
}

// Moves the window as little as needed to stay within the records and contain the active one. With
// 10 records and a window of 4, a start of 8 is pulled back to 6; if record 2 is active, the start
// then becomes 2.
void TDataLink::UpdateRange() {
    TDataSet* ds = DataSet();
    if (!ds) return;
    const int maxFirst = std::max(0, ds->FRecordCount - FBufferCount);
    FFirstRecord = std::clamp(FFirstRecord, 0, maxFirst);
    const int active = ds->FActiveRecord;
    if (active < FFirstRecord) FFirstRecord = active;
    if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
    if (FFirstRecord < 0) FFirstRecord = 0;
}

bool TDataLink::Edit() {
    if (!ReadOnly && FDataSource) FDataSource->Edit();
    // Reports the resulting state, not the call's success: the source ignores the request when
    // AutoEdit is off or it is not browsing.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // While set, DataEvent holds back RecordChanged, so the link's own writes do not echo into it.
    // It is cleared on an exception too, or later changes would stay muted.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (!FActive) return;
    switch (event) {
        case TDataEvent::deFieldChange:
        case TDataEvent::deRecordChange:
            if (!FUpdating) RecordChanged(event == TDataEvent::deFieldChange ? reinterpret_cast<TField*>(info) : nullptr);
            break;
        case TDataEvent::deDataSetChange:
        case TDataEvent::deLayoutChange:
            UpdateRange();
            if (event == TDataEvent::deLayoutChange)
                LayoutChanged();
            else
                DataSetChanged();
            break;
        case TDataEvent::deDataSetScroll: {
            // The ring rotated by `info` records: keep looking at the same records where possible.
            FFirstRecord -= static_cast<int>(info);
            // The shift can overshoot: a start of 0 with an info of 1 gives -1, which is brought
            // back to 0.
            UpdateRange();
            DataSetScrolled(static_cast<int>(info));
            break;
        }
        case TDataEvent::deUpdateRecord:
            UpdateRecord();
            break;
        case TDataEvent::deCheckBrowseMode:
            CheckBrowseMode();
            break;
        default:
            break;
    }
}

// ---- TMasterDataLink ------------------------------------------------------------------------

void TMasterDataLink::SetFieldNames(const std::string& value) {
    FFieldNames = value;
    ResolveFields();
}

// Leaves the list empty while the dataset is closed; the names are kept and resolved again on
// activation.
void TMasterDataLink::ResolveFields() {
    FFields.clear();
    TDataSet* ds = DataSet();
    if (ds && ds->Active() && !FFieldNames.empty()) ds->GetFieldList(FFields, FFieldNames);
}

void TMasterDataLink::ActiveChanged() {
    FFields.clear();
    if (Active()) {
        try {
            ResolveFields();
        } catch (...) {
            // Discards a partly filled list before the error goes on.
            FFields.clear();
            throw;
        }
        if (FDetail && FDetail->Active() && OnMasterChange) OnMasterChange();
    } else if (FDetail && FDetail->Active() && OnMasterDisable) {
        OnMasterDisable();
    }
}

// Extends the master's check to the detail, so the detail's own CheckBrowseMode runs as part of
// it.
void TMasterDataLink::CheckBrowseMode() {
    if (FDetail && FDetail->Active()) FDetail->CheckBrowseMode();
}

// Field pointers may be stale after a layout change, so they are resolved afresh and the detail is
// told again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
    if (!DataSource() || DataSource()->State() == TDataSetState::dsSetKey) return;
    if (!FDetail || !FDetail->Active() || FFields.empty()) return;
    // A null field means the whole record may have changed and always passes; a single field
    // counts only if it is one of the master fields.
    if (field && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
    if (OnMasterChange) OnMasterChange();
}

}  // namespace platform
