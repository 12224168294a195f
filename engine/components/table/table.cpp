/*
 * Implements the table dataset on top of an engine cursor: opening, index choice, key searches,
 * ranges, master/detail links, streams and table properties. CreateHandle builds and opens the
 * cursor the dataset works on, and WithCursor lends that cursor, or a short-lived one when the
 * dataset is closed, to calls that need no open dataset. Key operations fill key buffers, act on
 * the cursor and then resync the dataset's records with it. Index definitions are cached behind
 * FIndexDefsUpdated, which changes to the table reset. A master link drives the same range code
 * that callers use directly.
 */
#include "engine/components/table/table.h"

#include <algorithm>
#include <memory>

#include "engine/components/database/database.h"
#include "engine/core/cursor/cursor.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

using namespace platform;

// The link callbacks capture this, so they are valid just as long as the object stays at its
// address.
TKORVELTable::TKORVELTable(TComponent* owner) : TKORVELDBDataSet(owner), FMasterLink(this) {
    FFieldDefs.SetDataSet(this);
    FMasterLink.OnMasterChange = [this] { MasterChanged(); };
    FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

TKORVELTable::~TKORVELTable() {
    // Closing comes before the link is detached. Should detaching fire OnMasterDisable,
    // MasterDisabled then finds an inactive dataset and does nothing.
    BeginDestroy();
    Close();
    FMasterLink.SetDataSource(nullptr);
}

// Accepts a plain name or a path. "data\customer" becomes database name "data/" and table name
// "customer", while a name without a slash leaves the database name alone. A real change requires
// a closed dataset and drops cached field and index definitions.
void TKORVELTable::SetTableName(const std::string& value) {
    std::string name = NormalizePathDelimiters(value);
    for (char& c : name)
        if (c == '\\') c = '/';
    // Compares with the stored name part, so assigning the current plain name is allowed even
    // while the table is open.
    if (name == FTableName) return;
    CheckInactive();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        SetDatabaseName(name.substr(0, slash + 1));
        FTableName = name.substr(slash + 1);
    } else {
        FTableName = name;
    }
    FrameworkFieldDefs().SetUpdated(false);
    FIndexDefsUpdated = false;
    DataEvent(TDataEvent::dePropertyChange);
}

void TKORVELTable::SetExclusive(bool value) {
    if (value == FExclusive) return;
    // The cursor receives this setting once, in CreateHandle, so a change on an open table would
    // not reach it. Assigning the present value passes without the check.
    CheckInactive();
    FExclusive = value;
}

void TKORVELTable::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    // As with SetExclusive, the value is handed over at opening. CreateHandle may also write the
    // flag back from the cursor.
    CheckInactive();
    FReadOnly = value;
}

// Runs fn on the open cursor or on a temporary one and returns its result. Unlike
// WithMaintenanceCursor it routes no events, does not check for browse mode and leaves the
// temporary cursor's exclusive and read-only settings at their defaults. With openTemporary false,
// fn gets a cursor that has a name but is not open.
template <class Fn>
auto TKORVELTable::WithCursor(int flag, bool openTemporary, Fn fn) {
    if (FTableName.empty()) throw EDatabaseError("Missing table name");
    return WithDatabaseFlag(*this, flag, [&] {
        if (Handle()) return fn(*Handle());
        TKORVELDatabase* db = Database();
        if (!db || !db->Handle()) throw EDatabaseError("Cannot perform this operation on a closed database");
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(FTableName);
        // Declared after c so that it closes the cursor before c is destroyed, and set to do so
        // only once OpenCursor() has succeeded.
        struct TCloser {
            TDataCursor& c;
            bool opened = false;
            ~TCloser() {
                if (!opened) return;
                try {
                    c.CloseCursor(true);
                } catch (...) {
                    // Runs as the operation returns or raises: its own result or error stands.
                }
            }
        } closer{*c};
        if (openTemporary) {
            c->OpenCursor();
            closer.opened = true;
        }
        return fn(*c);
    });
}

// ---- Opening ---------------------------------------------------------------------------------------

TDataCursor* TKORVELTable::CreateHandle() {
    if (FTableName.empty()) throw EDatabaseError("Missing table name");
    // Definitions cached before the open may describe an older state of the table, so they are
    // marked for reading again.
    FIndexDefsUpdated = false;
    TKORVELDatabase* db = Database();
    if (!db || !db->Handle()) throw EDatabaseError("Cannot perform this operation on a closed database");
    auto c = std::make_unique<TDataCursor>(*db->Handle());
    c->SetTableName(FTableName);
    c->SetExclusive(FExclusive);
    c->SetReadOnly(FReadOnly);
    c->OpenCursor();
    try {
        // The cursor may have ended up with a different mode than requested; the property then
        // shows the actual one.
        FReadOnly = c->ReadOnly();
        // The cursor is passed along because the dataset does not have its handle yet. Without it,
        // UpdateIndexDefs would open a second, temporary cursor just to read the definitions.
        const std::string index = ResolveIndexName(FIndexName, FFieldsIndex, c.get());
        if (!index.empty()) c->SetIndexName(index);
    } catch (...) {
        try {
            c->CloseCursor(true);
        } catch (...) {
            // The error that stopped the open is the one raised.
        }
        // The inner handler has finished by now, so this rethrows the original error, not one from
        // closing.
        throw;
    }
    // Ownership of the open cursor passes to the caller.
    return c.release();
}

void TKORVELTable::InternalOpen() {
    TKORVELDBDataSet::InternalOpen();
    // A detail table starts out limited to the master's current record. The cursor goes back to
    // the beginning after the range is applied, so that reading starts within it.
    if (MasterActive()) {
        SetKeyFields(FMasterLink.Fields());
        ApplyKeyRange();
        Handle()->SetToBegin();
    }
}

void TKORVELTable::InternalInitFieldDefs() {
    if (FTableName.empty()) throw EDatabaseError("Missing table name");
    WithCursor(4, true, [this](TDataCursor& c) {
        InitFieldDefsFromCursor(c);
        return 0;
    });
}

void TKORVELTable::AddFieldDefinition(const TMappedField& f) {
    // The base class keeps its own list; this override adds the same field to FFieldDefs, which
    // creating and altering tables work from.
    TKORVELDBDataSet::AddFieldDefinition(f);
    if (f.DataType == TFieldType::ftUnknown) return;
    // An autoinc field is recorded as not required whatever the mapping says, because its value is
    // generated and need not be entered.
    FFieldDefs.Add(f.Name, f.DataType, f.Size, f.DataType == TFieldType::ftAutoInc ? false : f.Required,
                   f.DefaultValue, f.MinValue, f.MaxValue, f.Description, static_cast<TFieldCharCase>(f.CharCase),
                   f.Compression, f.FieldNo);
}

// Clears both lists that AddFieldDefinition fills, so reading the fields again does not duplicate
// entries.
void TKORVELTable::ClearFieldDefinitions() {
    TKORVELDBDataSet::ClearFieldDefinitions();
    FFieldDefs.Clear();
}

// ---- Indexes ---------------------------------------------------------------------------------------

void TKORVELTable::ReadIndexDefs(TDataCursor& cursor) {
    FIndexDefs.Clear();
    // The bound is inclusive because position 0 is the primary slot and is not part of the count:
    // an IndexCount() of 2 gives three definitions, at 0, 1 and 2.
    for (int pos = 0; pos <= cursor.IndexCount(); ++pos) {
        TKORVELIndexDef* d = FIndexDefs.AddItem();
        EngineIndexToIndexDef(cursor, static_cast<uint8_t>(pos), *d);
        const TIndexDefinition& e = cursor.GetIndexDefinition(static_cast<uint8_t>(pos));
        // Keeps the low two bits, so the result lies between 0 and 3; a stored 7 would give 3.
        d->Compression = static_cast<TIndexCompression>(e.KeyCompressionType & 3);
        d->NoKeyStatistics = e.NoKeyStatistics;
    }
    // Set last, so a failure while reading leaves the cache marked stale.
    FIndexDefsUpdated = true;
}

void TKORVELTable::UpdateIndexDefs() {
    if (FIndexDefsUpdated) return;
    // The definitions of a table still to be created are the ones given.
    if (!Handle() && !FTableName.empty() && !Exists()) return;
    WithCursor(5, true, [this](TDataCursor& c) {
        ReadIndexDefs(c);
        return 0;
    });
}

// Returns the live list. A later refresh clears and refills it, so pointers to its items must not
// be kept across one.
TKORVELIndexDefs& TKORVELTable::IndexDefs() {
    UpdateIndexDefs();
    return FIndexDefs;
}

void TKORVELTable::GetIndexNames(std::vector<std::string>& list) {
    list.clear();
    UpdateIndexDefs();
    for (int i = 0; i < FIndexDefs.Count(); ++i) list.push_back(FIndexDefs.Items(i)->Name);
}

// Turns an index choice into an index name. An empty value or a plain name comes back unchanged; a
// field list is looked up in the definitions, read fresh from the given cursor or through the
// cache when there is none.
std::string TKORVELTable::ResolveIndexName(const std::string& value, bool fieldsIndex, TDataCursor* cursor) {
    if (value.empty() || !fieldsIndex) return value;
    if (cursor)
        ReadIndexDefs(*cursor);
    else
        UpdateIndexDefs();
    return FIndexDefs.FindIndexForFields(value)->Name;
}

void TKORVELTable::SetIndex(const std::string& value, bool fieldsIndex) {
    if (Active()) CheckBrowseMode();
    if (value == FIndexName && fieldsIndex == FFieldsIndex) return;
    if (Active()) {
        // The switch comes before the properties are stored, so if it throws, FIndexName and
        // FFieldsIndex still describe the order in effect.
        SwitchIndex(ResolveIndexName(value, fieldsIndex, Handle()));
        if (MasterActive()) {
            // Key values belong to the fields of an index, so after a switch the master's values
            // are set again and the range rebuilt on the new one.
            SetKeyFields(FMasterLink.Fields());
            ApplyKeyRange();
        }
    }
    FIndexName = value;
    FFieldsIndex = fieldsIndex;
    if (Active()) Resync(0);
}

int TKORVELTable::KeyFieldCount() {
    // The count belongs to the key buffer being edited, so it can be read or set only between
    // starting and finishing a key edit.
    if (State() != TDataSetState::dsSetKey || !CurrentKeyBuffer())
        throw EDatabaseError(NotEditingText());
    return CurrentKeyBuffer()->FieldCount;
}

void TKORVELTable::SetKeyFieldCount(int value) {
    if (State() != TDataSetState::dsSetKey || !CurrentKeyBuffer())
        throw EDatabaseError(NotEditingText());
    CurrentKeyBuffer()->FieldCount = value;
}

// ---- Keys and ranges --------------------------------------------------------------------------------

bool TKORVELTable::GotoKey() {
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    TDataSetKeyBuffer& k = KeyBuffer(kiLookup);
    // A FieldCount of 0 means the whole index key, and larger counts are capped. On an index of
    // three fields, 0 gives 3, 2 gives 2 and 5 gives 3.
    const int n = k.FieldCount > 0 ? std::min(k.FieldCount, IndexFieldCount()) : IndexFieldCount();
    if (!Handle()->Find(false, k.Data.data(), n, false, 0, nullptr)) return false;
    if (!ResyncOnCursor()) return false;
    DoAfterScroll();
    return true;
}

void TKORVELTable::GotoNearest() {
    CheckBrowseMode();
    CursorPosChanged();
    TDataSetKeyBuffer& k = KeyBuffer(kiLookup);
    const int n = k.FieldCount > 0 ? std::min(k.FieldCount, IndexFieldCount()) : IndexFieldCount();
    // The true argument asks for the nearest match where GotoKey passes false. The result is not
    // used, since ResyncOnCursor shows whether a record is there.
    Handle()->Find(false, k.Data.data(), n, true, 0, nullptr);
    if (!ResyncOnCursor()) {
        // Past the last key: the nearest record is the last one.
        Handle()->SetToEnd();
        // If there is no prior record either, the table or range is empty and nothing is resynced.
        if (Handle()->GetPriorRecord(nullptr) == 0) ResyncOnCursor();
    }
    DoAfterScroll();
}

bool TKORVELTable::FindKey(const std::vector<TVariant>& keyValues) {
    CheckBrowseMode();
    // Overwrites the lookup buffer, so values left from an earlier key edit play no part in the
    // search.
    SetKeyValues(kiLookup, keyValues);
    return GotoKey();
}

void TKORVELTable::FindNearest(const std::vector<TVariant>& keyValues) {
    CheckBrowseMode();
    SetKeyValues(kiLookup, keyValues);
    GotoNearest();
}

// Fills both range buffers before applying, so the two limits take effect together.
void TKORVELTable::SetRange(const std::vector<TVariant>& startValues, const std::vector<TVariant>& endValues) {
    CheckBrowseMode();
    SetKeyValues(kiRangeStart, startValues);
    SetKeyValues(kiRangeEnd, endValues);
    ApplyRange();
}

void TKORVELTable::ApplyRange() {
    CheckBrowseMode();
    // Moves to the first record only when ApplyKeyRange() returns true; otherwise the current
    // position is kept.
    if (ApplyKeyRange()) First();
}

void TKORVELTable::CancelRange() {
    CheckBrowseMode();
    // The cursor is first put on the dataset's current record, so the resync after lifting the
    // range stays there instead of jumping to the beginning.
    UpdateCursorPos();
    if (ResetKeyRange()) Resync(0);
}

bool TKORVELTable::Ranged() const { return Handle() && Handle()->RangeInEffect(); }

void TKORVELTable::GotoCurrent(TKORVELTable& table) {
    CheckBrowseMode();
    table.CheckBrowseMode();
    // Brings both names to one form, so "customer" and "Customer.DAT" count as the same table. The
    // length test runs first because size() - 4 would wrap around for a shorter name.
    auto fileName = [](const std::string& name) {
        std::string n = name;
        if (n.size() < 4 || CompareTextNoCase(n.substr(n.size() - 4), ".dat") != 0) n += ".dat";
        return n;
    };
    if (DatabaseName() != table.DatabaseName() ||
        CompareTextNoCase(fileName(FTableName), fileName(table.TableName())) != 0)
        throw EDatabaseError("Source and destination tables are incompatible");
    // The other dataset's cursor may stand elsewhere than its current record, so it is aligned
    // before its position is copied.
    table.UpdateCursorPos();
    Handle()->SetToDataCursor(*table.Handle());
    DoBeforeScroll();
    ResyncOnCursor();
    DoAfterScroll();
}

// ---- Master/detail ------------------------------------------------------------------------------------

void TKORVELTable::SetMasterSource(TDataSource* value) {
    // Refuses a source that leads back to this table, directly or through other links, since each
    // move would then trigger another without end. A null source detaches the link.
    if (value && (value->DataSet() == this || value->IsLinkedTo(this)))
        throw EDatabaseError("Circular data links are not allowed");
    FMasterLink.SetDataSource(value);
}

void TKORVELTable::SetMasterFields(const std::string& value) {
    FMasterLink.SetFieldNames(value);
    if (!Active() || !FMasterLink.Active()) return;
    // Clearing the field names on a live link lifts the range; other names apply the new link at
    // once. With the table or link inactive, the names are just stored.
    if (FMasterLink.Fields().empty())
        CancelRange();
    else
        MasterChanged();
}

bool TKORVELTable::MasterActive() const { return FMasterLink.Active() && !FMasterLink.Fields().empty(); }

// Pairs master fields with the leading fields of the detail's index by position. The index is the
// chosen name, else the chosen field list, else the primary index.
void TKORVELTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
    TDataSource* source = FMasterLink.DataSource();
    if (!source || !source->DataSet() || FMasterLink.FieldNames().empty()) return;
    source->DataSet()->GetFieldList(masterFields, FMasterLink.FieldNames());
    std::string fields;
    if (!IndexName().empty()) {
        fields = IndexDefs().Find(IndexName())->Fields;
    } else if (!IndexFieldNames().empty()) {
        fields = IndexFieldNames();
    } else {
        for (int i = 0; i < IndexDefs().Count(); ++i)
            if (IndexDefs().Items(i)->Options & ixPrimary) {
                fields = IndexDefs().Items(i)->Fields;
                break;
            }
    }
    const std::vector<std::string> names = SplitFieldList(fields);
    // Stops at the shorter list: one master field against a two-field index yields just the first
    // index field.
    for (size_t i = 0; i < names.size() && i < masterFields.size(); ++i)
        if (TField* f = FindField(names[i])) detailFields.push_back(f);
}

// Runs when the master moves to another record. Browse mode is checked before the key changes, so
// a pending edit is settled while its record is still within the old range.
void TKORVELTable::MasterChanged() {
    if (!Active() || FMasterLink.Fields().empty()) return;
    CheckBrowseMode();
    SetKeyFields(FMasterLink.Fields());
    if (ApplyKeyRange()) First();
}

void TKORVELTable::MasterDisabled() {
    if (Active()) CancelRange();
}

void TKORVELTable::DoOnNewRecord() {
    if (MasterActive()) {
        const std::vector<TField*>& fields = FMasterLink.Fields();
        // Copies the master's values into the leading index fields, so a new detail record falls
        // inside the current range. This precedes the base class's handling, which therefore sees
        // the values in place.
        for (size_t i = 0; i < fields.size() && static_cast<int>(i) < IndexFieldCount(); ++i)
            GetIndexField(static_cast<int>(i))->Assign(*fields[i]);
    }
    TKORVELDBDataSet::DoOnNewRecord();
}

// ---- Delimited text and streams ------------------------------------------------------------------------

int32_t TKORVELTable::ImportTable(const std::string& fileName, const TStringList* fields,
                                  const TDelimitedOptions& options) {
    return WithCursor(3, true, [&](TDataCursor& c) { return ImportOnCursor(c, fileName, fields, options); });
}

int32_t TKORVELTable::ExportTable(const std::string& fileName, const TStringList* fields,
                                  const TDelimitedOptions& options) {
    return WithCursor(3, true, [&](TDataCursor& c) { return ExportOnCursor(c, fileName, fields, options); });
}

void TKORVELTable::LoadFromStream(TStream& source) {
    WithCursor(3, true, [&](TDataCursor& c) {
        LoadStreamOnCursor(c, source);
        return 0;
    });
}

void TKORVELTable::SaveToStream(TStream& dest) {
    WithCursor(3, true, [&](TDataCursor& c) {
        SaveStreamOnCursor(c, dest);
        return 0;
    });
}

// ---- Provider support -----------------------------------------------------------------------------------

bool TKORVELTable::HasFields(const std::string& fieldNames) const {
    // Without field objects there is nothing to compare against, so the names are accepted.
    if (Fields().Count() == 0) return true;
    for (const std::string& name : SplitFieldList(fieldNames))
        if (!FindField(name)) return false;
    return true;
}

std::string TKORVELTable::PSGetKeyFields() {
    // UpdateIndexDefs keeps the caller's definitions for a table that does not exist, so this
    // check prevents reporting a key of a table not yet created.
    if (!Exists()) return {};
    UpdateIndexDefs();
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TKORVELIndexDef* d = FIndexDefs.Items(i);
        if ((d->Options & ixUnique) && HasFields(d->Fields)) return d->Fields;
    }
    return {};
}

// Picks the index in use if its fields are present, then a primary index, then a unique one.
// Returns null when none qualifies.
std::unique_ptr<TIndexDef> TKORVELTable::PSGetDefaultOrder() {
    UpdateIndexDefs();
    const TIndexDef* chosen = nullptr;
    if (!FIndexName.empty()) {
        const int at = FFieldsIndex ? -1 : FIndexDefs.IndexOf(FIndexName);
        const TIndexDef* d = FFieldsIndex ? FIndexDefs.GetIndexForFields(FIndexName, false)
                                          : (at >= 0 ? FIndexDefs.Items(at) : nullptr);
        if (d && HasFields(d->Fields)) chosen = d;
    }
    // The outer loop makes primary win over unique regardless of list order: with a unique index
    // at 0 and a primary at 1, the primary is chosen.
    for (uint8_t wanted : {ixPrimary, ixUnique})
        for (int i = 0; !chosen && i < FIndexDefs.Count(); ++i) {
            const TIndexDef* d = FIndexDefs.Items(i);
            if ((d->Options & wanted) && HasFields(d->Fields)) chosen = d;
        }
    if (!chosen) return nullptr;
    auto order = std::make_unique<TIndexDef>();
    // A copy is returned because chosen points into FIndexDefs, which the next refresh clears.
    order->Assign(*chosen);
    return order;
}

std::unique_ptr<TIndexDefs> TKORVELTable::PSGetIndexDefs(uint8_t options) {
    UpdateIndexDefs();
    auto defs = std::make_unique<TIndexDefs>();
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
        const TKORVELIndexDef* d = FIndexDefs.Items(i);
        // Options of 0 selects everything; otherwise one shared bit is enough.
        if (options == 0 || (d->Options & options) != 0) defs->AddItem()->Assign(*d);
    }
    return defs;
}

void TKORVELTable::PSSetParams(TParams* params) {
    if (params && params->Count() > 0) {
        Open();
        // Writes the parameters as key values, by name or, for a nameless one, by its position in
        // the index. It runs once for the start and once for the end, so equal limits leave just
        // the records matching those values.
        auto fill = [&] {
            for (int i = 0; i < params->Count(); ++i) {
                const TParam* p = params->Items(i);
                TField* f = p->Name().empty() ? GetIndexField(i) : FieldByName(p->Name());
                f->SetValue(p->Value());
            }
            // Limits the comparison to the supplied parameters: two parameters on a three-field
            // index leave the third field free.
            SetKeyFieldCount(params->Count());
        };
        SetRangeStart();
        fill();
        SetRangeEnd();
        fill();
        ApplyRange();
    } else if (Active()) {
        CancelRange();
    }
    PSReset();
}

// ---- Locks ------------------------------------------------------------------------------------------

void TKORVELTable::LockTable() {
    CheckActive();
    Handle()->LockTable();
}

void TKORVELTable::UnlockTable() {
    CheckActive();
    Handle()->UnlockTable();
}

bool TKORVELTable::RecordIsLocked() {
    CheckActive();
    // The cursor can stand on another record than the dataset shows, so it is aligned before being
    // asked about the lock.
    UpdateCursorPos();
    return Handle()->RecordIsLocked();
}

bool TKORVELTable::TableIsLocked() {
    CheckActive();
    return Handle() && Handle()->TableIsLocked();
}

bool TKORVELTable::LockSemaphore(int32_t value) {
    CheckActive();
    return Handle() && Handle()->LockSemaphore(value);
}

bool TKORVELTable::UnlockSemaphore(int32_t value) {
    CheckActive();
    return Handle() && Handle()->UnlockSemaphore(value);
}

// ---- Properties -------------------------------------------------------------------------------------

bool TKORVELTable::Exists() {
    if (Active()) return true;
    if (FTableName.empty()) return false;
    return WithDatabaseFlag(*this, 3, [this] {
        TKORVELDatabase* db = Database();
        return db && db->Handle() && db->Handle()->DataTableExists(FTableName, false, false);
    });
}

// This and the property readers down to Password leave a temporary cursor unopened, whereas the
// text index readers need an opened one.
std::string TKORVELTable::VersionNum() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.VersionNum(); });
}
int32_t TKORVELTable::IndexPageSize() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.IndexPageSize(); });
}
int32_t TKORVELTable::BlobBlockSize() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.BlobBlockSize(); });
}
int32_t TKORVELTable::LastAutoIncValue() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.LastAutoIncID(); });
}
int32_t TKORVELTable::UserMajorVersion() {
    return WithCursor(3, false, [](TDataCursor& c) { return static_cast<int32_t>(c.UserMajorVersion()); });
}
int32_t TKORVELTable::UserMinorVersion() {
    return WithCursor(3, false, [](TDataCursor& c) { return static_cast<int32_t>(c.UserMinorVersion()); });
}
std::string TKORVELTable::Description() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.Description(); });
}

double TKORVELTable::LastUpdated() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.LastUpdated(); });
}
bool TKORVELTable::Encrypted() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.Encrypted(); });
}
std::string TKORVELTable::Password() {
    return WithCursor(3, false, [](TDataCursor& c) { return c.Password(); });
}

std::string TKORVELTable::TextIndexFields() {
    return WithCursor(3, true, [](TDataCursor& c) {
        // The text index has its own slot outside the range ReadIndexDefs covers, so it is read
        // directly from there.
        TIndexDef d;
        EngineIndexToIndexDef(c, kTextIndexSlot, d);
        return d.Fields;
    });
}
std::vector<std::string> TKORVELTable::TextIndexStopWords() {
    // The list is returned by value, so it remains valid after a temporary cursor is closed.
    return WithCursor(3, true, [](TDataCursor& c) { return c.TextStopWords().Strings(); });
}
std::string TKORVELTable::TextIndexSpaceChars() {
    return WithCursor(3, true, [](TDataCursor& c) { return CharSetToString(c.TextSpaceChars()); });
}
std::string TKORVELTable::TextIndexIncludeChars() {
    return WithCursor(3, true, [](TDataCursor& c) { return CharSetToString(c.TextIncludeChars()); });
}

int32_t TKORVELTable::PhysicalRecordCount() {
    CheckActive();
    return Handle() ? Handle()->TotalRecordCount() : 0;
}

int64_t TKORVELTable::TableSize() {
    CheckActive();
    return Handle() ? Handle()->TableSize() : 0;
}

std::string TKORVELTable::FullTableName() {
    CheckActive();
    std::string dir = Database() ? Database()->Directory() : std::string();
    // Adds a separator only where one is missing: "data" and "data/" both give "data/customer". An
    // empty directory gives the bare table name.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + FTableName;
}

}  // namespace korvel
