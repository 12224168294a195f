// The cursor of a remote session: a proxy of a cursor held by the database server. Operations that
// reach the table go through a TRemoteCursor (one request each, the server's callbacks served while
// it waits); the definitions the server sent when the table was opened fill the cursor's field
// mapping and active index, so that field access, key building and bookmark comparison run here.
#include <algorithm>
#include <cstring>

#include "engine/core/cursor/cursor.h"
#include "engine/core/engine/errors.h"
#include "engine/core/remote/remote_cursor.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

TRemoteCursor& TDataCursor::RemoteRequests() {
    if (!FRemote) {
        FOwnedRemote = std::make_unique<TRemoteCursor>(FDataDirectory.RemoteDatabase());
        FRemote = FOwnedRemote.get();
    }
    if (!FRemote->IsOpen()) {
        FRemote->SetTableName(FTableName);
        FRemote->SetExclusive(FExclusive);
        FRemote->SetReadOnly(FReadOnly);
        FRemote->SetTemporary(FTemporary);
    }
    // The server sends only the reports somebody here listens to.
    FRemote->Reports() = ReportHooksOf(*this, FProgressCallback != nullptr, FSteppedProgressCallback != nullptr,
                                       FLogCallback != nullptr, FDataLostCallback != nullptr);
    if (FCacheErrorCallback)
        FRemote->Reports().CacheError = [this](int32_t recordNumber, uint8_t* record, uint8_t* oldRecord,
                                               const std::exception& e, uint8_t operationType, bool retrying,
                                               uint8_t& response) {
            // The server's images hold no BLOB handles of this process: the client is asked as is.
            DoCacheError(recordNumber, record, oldRecord, &e, operationType, retrying, response);
        };
    return *FRemote;
}

void TDataCursor::LoadRemoteDefinitionsOpen() {
    const TRemoteTableInfo& table = RemoteTable();
    FReadOnly = FReadOnly || FRemote->ReadOnly() || table.ReadOnly;
    FMarkedReadOnly = table.MarkedReadOnly;
    if (FMarkedReadOnly) FReadOnly = true;
    FLocaleID = table.DataHeader.LocaleID;
    FRecordSize = FRemote->RecordSize();
    LoadFieldMapping();
    if (FRemote->ResultSet() && &FRemote->Fields() != &table.Fields) {
        // A live result shows some of the table's columns, and columns calculated after the
        // stored record (the server sends them calculated; a record changed here is calculated
        // again from the trees the server sent).
        FFieldDefinitions = FRemote->Fields();
        FFieldCount = static_cast<uint16_t>(FFieldDefinitions.size());
        FHasExpressionFields = std::any_of(FFieldDefinitions.begin(), FFieldDefinitions.end(),
                                           [](const TFieldDefinition& d) { return d.ExpressionField; });
    }
    FCurrentRecord.assign(FRecordSize, 0);
    FLastRecord.assign(FRecordSize, 0);
    FScratchRecord.assign(FRecordSize, 0);
    FHashRecord.assign(FRecordSize, 0);
    FIndexPos = kNoIndexSelected;
    FRemoteFilters.clear();
    FFiltersInEffect = false;
    FRangeInEffect = false;
    PullRemoteState();
}

void TDataCursor::PullRemoteState() {
    if (!FRemote || !FIsOpen) return;
    FBOF = FRemote->IsBOF();
    FEOF = FRemote->IsEOF();
    if (FRemote->IndexPos() != FIndexPos) SelectIndex(FRemote->IndexPos());
}

void TDataCursor::CloseRemote() {
    // A statement's result belongs to the statement; the cursor only lets go of it. (CloseCursor
    // resets the rest of the cursor.)
    if (FOwnedRemote) {
        try {
            FOwnedRemote->CloseCursor();
        } catch (...) {
            // The server's cursor is gone or out of reach: there is nothing more to let go of.
        }
    } else {
        FRemote = nullptr;
    }
    FRemoteFilters.clear();
    FRemoteBlobs.clear();
    FRemoteTableLocked = false;
    FRemoteRecordLocked = false;
}

TFieldDefinition* TDataCursor::RemotePhysicalField(int32_t position, int32_t number, const std::string* name) {
    static TFieldDefinition recordID = RecordIDField(), recordHash = RecordHashField();
    if (position == -1 || number == -1 || (name && CompareTextNoCase(*name, "RecordID") == 0)) return &recordID;
    if (position == -2 || number == -2 || (name && CompareTextNoCase(*name, "RecordHash") == 0)) return &recordHash;
    if (!FRemote || !FIsOpen) return nullptr;
    std::vector<TFieldDefinition>& fields = PhysicalFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        TFieldDefinition& d = fields[i];
        if ((position > 0 && static_cast<size_t>(position) == i + 1) ||
            (number > 0 && d.FieldNum == static_cast<uint16_t>(number)) ||
            (name && CompareTextNoCase(d.FieldName, *name) == 0)) {
            d.FieldPos = static_cast<uint16_t>(i + 1);
            return &d;
        }
    }
    return nullptr;
}

// ---- Records ------------------------------------------------------------------------------------------------

uint16_t TDataCursor::RemoteRead(uint8_t* recordBuffer, const std::function<uint16_t(uint8_t* into)>& read) {
    uint8_t* into = recordBuffer ? recordBuffer : FScratchRecord.data();
    return KeepRemoteRecord(into, read(into));
}

uint16_t TDataCursor::KeepRemoteRecord(const uint8_t* into, uint16_t result) {
    PullRemoteState();
    if (result == 0) {
        std::memcpy(FCurrentRecord.data(), into, FRecordSize);
        FCurrentRecordNumber = FRemote->PhysicalRecordNumber();
    } else {
        FCurrentRecordNumber = 0;
    }
    return result;
}

void TDataCursor::RemoteWritten() {
    PullRemoteState();
    FCurrentRecordNumber = FRemote->PhysicalRecordNumber();
}

// ---- Indexes ------------------------------------------------------------------------------------------------

void TDataCursor::RemoteAddIndex(bool primary, const TIndexDefinition& definition) {
    // The server builds the index; its progress and data-lost questions come back to this cursor.
    TRemoteCursor& remote = RemoteRequests();
    if (primary)
        remote.AddPrimaryIndex(definition);
    else
        remote.AddSecondaryIndex(definition);
    FIndexPos = kNoIndexSelected;
    FRangeInEffect = false;
    PullRemoteState();
}

void TDataCursor::RemoteSelectIndex(const std::string& indexName) {
    FRemote->SetIndexName(indexName);
    FRangeInEffect = false;
    PullRemoteState();
}

void TDataCursor::RemoteDeleteIndex(const std::string* indexName) {
    if (indexName)
        FRemote->DeleteIndex(*indexName);
    else
        FRemote->DeleteAllIndexes();
    FIndexPos = kNoIndexSelected;
    FRangeInEffect = false;
    PullRemoteState();
}

// ---- Full-text parameters --------------------------------------------------------------------------------

void TDataCursor::RemoteGetTextIndexParams() {
    std::vector<std::string> words;
    std::string spaceChars, includeChars;
    FRemote->GetTextIndexParams(words, spaceChars, includeChars);
    FTextStopWords.Clear();
    FTextStopWords.SetLocaleID(static_cast<uint32_t>(FLocaleID));
    for (const std::string& w : words) FTextStopWords.Add(w);
    FTextSpaceChars = StringToCharSet(spaceChars);
    FTextIncludeChars = StringToCharSet(includeChars);
    FTextParamsDirty = false;
}

// ---- Filters ----------------------------------------------------------------------------------------------

void TDataCursor::RemoteAddFilter(void* clientData, const std::string* filterExpr, pFilterFunction filterCallBack,
                                  bool useExisting, bool calculateCosts, int32_t& filterHandle) {
    TRemoteFilterState state;
    if (filterExpr) {
        state.Handle = FRemote->AddExprFilter(*filterExpr, useExisting, calculateCosts, &state.Level);
    } else if (filterCallBack) {
        // The server asks about each record it considers; the answer comes from the caller's callback.
        state.Handle = FRemote->AddCallbackFilter(
            [this, clientData, filterCallBack](int32_t recordNumber, const uint8_t* recordBuffer) {
                return filterCallBack(clientData, this, FRecordSize, recordNumber, recordBuffer);
            },
            useExisting, calculateCosts);
    } else {
        TErrorContext c;
        c.DatabaseName = ProperDataDirectoryName();
        c.TableName = ProperTableName();
        c.Message = "invalid filter specified";
        c.Line = 1;
        c.Column = 1;
        RaiseError(KORVEL_INVALIDFILTER, c);
    }
    filterHandle = state.Handle;
    FRemoteFilters.push_back(state);
}

// Handle 0: every filter. Active -1 drops the filters, else sets their state.
void TDataCursor::RemoteFilterStates(int32_t filterHandle, int8_t active) {
    if (filterHandle != 0 &&
        std::none_of(FRemoteFilters.begin(), FRemoteFilters.end(),
                     [&](const TRemoteFilterState& f) { return f.Handle == filterHandle; }))
        RaiseCursorError(KORVEL_NOSUCHFILTER);
    if (active < 0)
        FRemote->DropFilter(filterHandle);
    else if (active > 0)
        FRemote->ActivateFilter(filterHandle);
    else
        FRemote->DeactivateFilter(filterHandle);
    if (active < 0) {
        std::erase_if(FRemoteFilters,
                      [&](const TRemoteFilterState& f) { return filterHandle == 0 || f.Handle == filterHandle; });
    } else {
        for (TRemoteFilterState& f : FRemoteFilters)
            if (filterHandle == 0 || f.Handle == filterHandle) f.Active = active > 0;
    }
    FFiltersInEffect = std::any_of(FRemoteFilters.begin(), FRemoteFilters.end(),
                                   [](const TRemoteFilterState& f) { return f.Active; });
    PullRemoteState();
}

}  // namespace korvel
