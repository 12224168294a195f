// Table maintenance on the table component: each operation runs on the open cursor where the
// operation allows an open table, else on a temporary cursor of the table that never outlives the
// call, with the engine's reports routed to the component's events for that one call.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/components/database/database.h"
#include "engine/components/definitions/field_mapping.h"
#include "engine/components/table/table.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"
#include "platform/dataset/fields/fields.h"
#include "engine/lib/support/keys.h"

namespace korvel {

using platform::EDatabaseError;

// Gives fn a cursor for one maintenance call and returns what fn returns. TCursorUse::Closed
// demands an inactive dataset, while the other two uses run on the open cursor if there is one.
// Without an open cursor, a temporary one is built from the table name, and openTemporary decides
// whether it is opened before fn sees it or merely named.
template <class Fn>
auto TKORVELTable::WithMaintenanceCursor(int flag, TCursorUse use, bool openTemporary, Fn fn) {
    // Checked before anything is acquired, so a Closed operation on an active dataset stops here,
    // before fn runs.
    if (use == TCursorUse::Closed) CheckInactive();
    if (FTableName.empty()) throw EDatabaseError("Missing table name");
    return WithDatabaseFlag(*this, flag, [&] {
        if (Handle()) {
            CheckBrowseMode();
            // On the dataset's own cursor just the event routing is undone at scope end. That
            // cursor stays open and belongs to the dataset, so it must not keep reports routed to
            // this call's handlers.
            struct TReset {
                TKORVELTable& t;
                TDataCursor& c;
                ~TReset() { t.SetCursorEvents(c, nullptr); }
            } reset{*this, *Handle()};
            return fn(*Handle());
        }
        TKORVELDatabase* db = Database();
        if (!db || !db->Handle()) throw EDatabaseError("Cannot perform this operation on a closed database");
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(FTableName);
        c->SetReadOnly(FReadOnly);
        // Closed and Exclusive both ask for exclusive use of the temporary cursor; Shared alone
        // leaves it off, as CopyTable needs no more than reading its source.
        c->SetExclusive(use != TCursorUse::Shared);
        // Declared after c, so it is destroyed first and still has a live cursor to detach and
        // close, whether fn returns or throws.
        struct TCloser {
            TKORVELTable& t;
            TDataCursor& c;
            // Stays false when the cursor was not opened or when OpenCursor() threw, so the
            // destructor closes nothing that was not open.
            bool opened = false;
            ~TCloser() {
                t.SetCursorEvents(c, nullptr);
                if (!opened) return;
                try {
                    c.CloseCursor(true);
                } catch (...) {
                    // Runs as the operation returns or raises: its own result or error stands.
                }
            }
        } closer{*this, *c};
        if (openTemporary) {
            c->OpenCursor();
            closer.opened = true;
        }
        return fn(*c);
    });
}

namespace {

// Converts a definition by looking up field numbers in the component's own field definitions,
// which works before the table exists. The numbers must therefore be assigned before this runs, as
// CreateTable and AlterTable do.
TIndexDefinition ToEngineIndex(const platform::TIndexDef& def, const TKORVELFieldDefs& fields) {
    return IndexDefToEngineIndex(def, [&](const std::string& name) {
        return static_cast<uint16_t>(fields.Find(name)->FieldNo());
    });
}

// Clears a read-only flag for a scope and puts it back at its end, also on failure: creating or
// altering a table writes whatever the dataset's own setting.
struct TWritableFor {
    bool& Flag;
    // Holds the value from before the constructor body clears the flag, because member
    // initialisation comes first.
    const bool Saved;
    explicit TWritableFor(bool& flag) : Flag(flag), Saved(flag) { flag = false; }
    ~TWritableFor() { Flag = Saved; }
};

// Builds a set of byte values, so repeated characters and their order make no difference.
TCharSet CharSetOf(const std::string& chars) {
    TCharSet set;
    // The cast matters where char is signed: a byte 0xE9 would be -23 and index outside the set,
    // but as uint8_t it is 233.
    for (char ch : chars) set.set(static_cast<uint8_t>(ch));
    return set;
}

// A null list yields no stop words, the same as an empty one.
std::vector<std::string> StopWordsOf(const platform::TStringList* words) {
    std::vector<std::string> out;
    if (words)
        for (int i = 0; i < words->Count(); ++i) out.push_back((*words)[i]);
    return out;
}

}  // namespace

// Fills the field definitions when the caller supplied none. Persistent data fields are the first
// source and the framework's definitions the fallback; definitions already present are left
// untouched.
void TKORVELTable::CompleteFieldDefs() {
    if (FFieldDefs.Count() > 0) return;
    for (int i = 0; i < Fields().Count(); ++i) {
        platform::TField* f = Fields()[i];
        // Calculated, lookup and other non-data fields have no column in the table and are
        // skipped. If no data field remains, the list is still empty and the fallback below
        // applies.
        if (f->FieldKind() != platform::TFieldKind::fkData) continue;
        TKORVELFieldDef* d = FFieldDefs.AddItem();
        d->SetFieldNo(f->FieldNo());
        d->SetName(f->FieldName());
        d->SetDataType(f->DataType());
        d->SetSize(f->Size());
        d->SetRequired(f->Required());
    }
    if (FFieldDefs.Count() > 0) return;
    platform::TFieldDefs& defs = FrameworkFieldDefs();
    for (int i = 0; i < defs.Count(); ++i) FFieldDefs.AddItem()->Assign(*defs.Items(i));
}

// Lays the definitions out by slot: the primary index in 0, secondaries from 1, and the text index
// in kTextIndexSlot. Returns the number of secondaries, without primary or text. It reads
// FIndexDefs as they stand, without refreshing them from the table, so the caller's edits are what
// gets built.
uint8_t TKORVELTable::BuildIndexSlots(TIndexDefinitions& slots, const std::string& textIndexFields, bool alter) {
    std::vector<const TKORVELIndexDef*> defs;
    for (int i = 0; i < FIndexDefs.Count(); ++i) defs.push_back(FIndexDefs.Items(i));
    const auto primary = [](const TKORVELIndexDef* d) { return (d->Options & platform::ixPrimary) != 0; };
    // Moves a primary index found later in the list to the front. For example byName, byId
    // (primary), byDate becomes byId, byName, byDate, filling slots 0, 1 and 2 with a return value
    // of 2. A second primary raises an error when creating; when altering, the later one takes the
    // front.
    for (size_t i = 1; i < defs.size(); ++i) {
        if (!primary(defs[i])) continue;
        if (primary(defs[0]) && !alter) throw EDatabaseError("Only one primary index allowed per table");
        const TKORVELIndexDef* d = defs[i];
        defs.erase(defs.begin() + static_cast<std::ptrdiff_t>(i));
        defs.insert(defs.begin(), d);
    }
    const bool hasPrimary = !defs.empty() && primary(defs[0]);
    const size_t secondaries = hasPrimary ? defs.size() - 1 : defs.size();
    // Secondaries may use slots 1 to kTextIndexSlot - 1. One more would be overwritten by the text
    // index.
    if (secondaries > kTextIndexSlot - 1) throw EDatabaseError("Too many indexes for one table");
    // Without a primary index slot 0 is left as the caller initialised it and the first definition
    // goes to slot 1.
    size_t slot = hasPrimary ? 0 : 1;
    for (const TKORVELIndexDef* d : defs) {
        TIndexDefinition e = ToEngineIndex(*d, FFieldDefs);
        e.KeyCompressionType = static_cast<uint8_t>(d->Compression);
        e.NoKeyStatistics = d->NoKeyStatistics;
        slots[slot++] = e;
    }
    // The text index is written even when textIndexFields is empty, so its slot holds a named
    // definition either way.
    platform::TIndexDef text;
    text.Name = "Sys Text";
    text.Fields = textIndexFields;
    slots[kTextIndexSlot] = ToEngineIndex(text, FFieldDefs);
    slots[kTextIndexSlot].KeyCompressionType = 3;
    return static_cast<uint8_t>(secondaries);
}

void TKORVELTable::CreateTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                               bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                               int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncValue,
                               const std::string& newTextIndexFields, const platform::TStringList* newTextIndexStopWords,
                               const std::string& newTextIndexSpaceChars, const std::string& newTextIndexIncludeChars) {
    // WithMaintenanceCursor checks this again, but the field definitions are changed before that
    // call, so an active dataset has to be refused here.
    CheckInactive();
    CompleteFieldDefs();
    std::vector<TFieldDefinition> fields;
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        TKORVELFieldDef* d = FFieldDefs.Items(i);
        // Numbers fields by position from 1, replacing earlier numbers. This has to finish before
        // BuildIndexSlots, which turns field names into these numbers.
        d->SetFieldNo(i + 1);
        fields.push_back(BuildFieldDefinition(d->Mapped()));
    }
    TIndexDefinitions slots{};
    const uint8_t secondaries = BuildIndexSlots(slots, newTextIndexFields, false);
    const std::vector<std::string> stopWords = StopWordsOf(newTextIndexStopWords);
    // WithMaintenanceCursor copies FReadOnly to the temporary cursor, so the flag must be cleared
    // before the call and stay cleared until it ends.
    const TWritableFor writable{FReadOnly};
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        c.CreateTable(newLocaleID, newUserMajorVersion, newUserMinorVersion, newEncrypted, newPassword, newDescription,
                      newIndexPageSize, newBlobBlockSize, newLastAutoIncValue, &stopWords,
                      CharSetOf(newTextIndexSpaceChars), CharSetOf(newTextIndexIncludeChars), false, std::move(fields),
                      secondaries, slots, false);
        return 0;
    });
}

// Describes the wanted structure in full, fields, indexes and settings, and hands it to the
// engine's restructure. Unlike CreateTable, it keeps field numbers that are already set.
void TKORVELTable::AlterTable(int32_t newLocaleID, uint16_t newUserMajorVersion, uint16_t newUserMinorVersion,
                              bool newEncrypted, const std::string& newPassword, const std::string& newDescription,
                              int32_t newIndexPageSize, int32_t newBlobBlockSize, int32_t newLastAutoIncValue,
                              const std::string& newTextIndexFields, const platform::TStringList* newTextIndexStopWords,
                              const std::string& newTextIndexSpaceChars, const std::string& newTextIndexIncludeChars,
                              bool suppressBackups) {
    CheckInactive();
    CompleteFieldDefs();
    // The highest number is found before new ones are given out, so a new field listed ahead of
    // existing ones cannot take a number in use. Numbers 0, 3, 0 become 4, 3, 5.
    int highest = 0;
    for (int i = 0; i < FFieldDefs.Count(); ++i) highest = std::max(highest, FFieldDefs.Items(i)->FieldNo());
    TAlterTableParams params;
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
        TKORVELFieldDef* d = FFieldDefs.Items(i);
        if (d->FieldNo() == 0) d->SetFieldNo(++highest);
        params.Fields.push_back(BuildFieldDefinition(d->Mapped()));
    }
    params.NumberOfIndexes = BuildIndexSlots(params.Indexes, newTextIndexFields, true);
    params.LocaleID = newLocaleID;
    params.UserMajorVersion = newUserMajorVersion;
    params.UserMinorVersion = newUserMinorVersion;
    params.Encrypted = newEncrypted;
    params.Password = newPassword;
    params.Description = newDescription;
    params.IndexPageSize = newIndexPageSize;
    params.BlobBlockSize = newBlobBlockSize;
    params.LastAutoIncID = newLastAutoIncValue;
    params.TextIndexStopWords = StopWordsOf(newTextIndexStopWords);
    params.TextIndexSpaceChars = CharSetOf(newTextIndexSpaceChars);
    params.TextIndexIncludeChars = CharSetOf(newTextIndexIncludeChars);
    params.SuppressBackups = suppressBackups;
    const TWritableFor writable{FReadOnly};
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, &OnAlterProgress, nullptr, nullptr, true);
        korvel::AlterTableOrRaise(c, std::move(params));
        return 0;
    });
    // Reached after a successful restructure; the next UpdateIndexDefs then reads the definitions
    // back from the table. An exception skips this and leaves the flag as it was.
    FIndexDefsUpdated = false;
}

void TKORVELTable::DeleteTable() {
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [](TDataCursor& c) {
        c.DeleteTable();
        return 0;
    });
}

void TKORVELTable::EmptyTable() {
    // On an active dataset the operation runs on its own cursor, so the record buffers would still
    // show deleted rows. They are cleared and linked controls notified below; a temporary cursor
    // has no such buffers.
    const bool open = Active();
    WithMaintenanceCursor(3, TCursorUse::Exclusive, true, [](TDataCursor& c) {
        c.EmptyTable();
        return 0;
    });
    if (open) {
        ClearBuffers();
        DataEvent(platform::TDataEvent::deDataSetChange);
    }
}

void TKORVELTable::RenameTable(const std::string& newTableName) {
    // The name is taken from the cursor after the rename and returned by value, so it outlives the
    // temporary cursor. If the rename throws, FTableName keeps the old name.
    const std::string name = WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        c.RenameTable(newTableName);
        return c.TableName();
    });
    FTableName = name;
}

void TKORVELTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName, bool copyData) {
    WithMaintenanceCursor(3, TCursorUse::Shared, true, [&](TDataCursor& c) {
        SetCursorEvents(c, &OnCopyProgress);
        // The namespace is spelled out because the plain name would find this member function
        // instead of the engine's. The bool tells the engine whether a progress handler is
        // assigned.
        korvel::CopyTable(c, newDatabaseName, newTableName, true, static_cast<bool>(OnCopyProgress), copyData);
        return 0;
    });
}

void TKORVELTable::OptimizeTable(const std::string& optimizeIndexName, bool suppressBackups) {
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, &OnOptimizeProgress);
        korvel::OptimizeTable(c, optimizeIndexName, suppressBackups, static_cast<bool>(OnOptimizeProgress));
        return 0;
    });
}

// Runs the engine's repair routine with VerifyOnly set, reporting through the verify handlers, and
// passes its result on.
bool TKORVELTable::VerifyTable() {
    return WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, nullptr, &OnVerifyProgress, &OnVerifyLog);
        TRepairOptions o;
        o.VerifyOnly = true;
        return korvel::RepairTable(c, o);
    });
}

// Shares the engine routine with VerifyTable, but with VerifyOnly off and the repair handlers
// attached.
bool TKORVELTable::RepairTable(bool forceIndexRebuild) {
    return WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, nullptr, &OnRepairProgress, &OnRepairLog, true);
        TRepairOptions o;
        o.VerifyOnly = false;
        o.ForceIndexRebuild = forceIndexRebuild;
        return korvel::RepairTable(c, o);
    });
}

void TKORVELTable::UpgradeTable() {
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, nullptr, &OnUpgradeProgress, &OnUpgradeLog);
        korvel::UpgradeTable(c, static_cast<bool>(OnUpgradeProgress), static_cast<bool>(OnUpgradeLog));
        return 0;
    });
}

void TKORVELTable::AddIndex(const std::string& name, const std::string& fields, uint8_t options,
                            const std::string& descFields, TIndexCompression compression, bool noKeyStatistics) {
    platform::TIndexDef def;
    def.Name = name;
    def.Fields = fields;
    def.Options = options;
    // A descending index with no descending fields named descends on its whole field list: fields
    // "Name" with ixDescending gives DescFields "Name". Without ixDescending, descFields is passed
    // as given.
    def.DescFields = (options & platform::ixDescending) && descFields.empty() ? fields : descFields;
    WithMaintenanceCursor(5, TCursorUse::Exclusive, true, [&](TDataCursor& c) {
        // Building the index can move the open cursor, so the dataset is told that its remembered
        // position no longer holds. A temporary cursor has no dataset position to protect.
        if (Active()) CursorPosChanged();
        // Converted against the cursor's table, not FFieldDefs, since the table already exists.
        // Compression and statistics are set afterwards because def does not carry them.
        TIndexDefinition d = IndexDefToEngineIndex(c, def);
        d.KeyCompressionType = static_cast<uint8_t>(compression);
        d.NoKeyStatistics = noKeyStatistics;
        SetCursorEvents(c, &OnIndexProgress, nullptr, nullptr, true);
        if (options & platform::ixPrimary)
            c.AddPrimaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
        else
            c.AddSecondaryIndex(d, false, static_cast<bool>(OnIndexProgress), static_cast<bool>(OnDataLost));
        return 0;
    });
    FIndexDefsUpdated = false;
}

void TKORVELTable::DeleteIndex(const std::string& name) {
    WithMaintenanceCursor(5, TCursorUse::Exclusive, true, [&](TDataCursor& c) {
        c.DeleteIndex(name);
        return 0;
    });
    FIndexDefsUpdated = false;
    // An open dataset ordered by the deleted index falls back to the default order. When
    // FFieldsIndex is set, FIndexName holds a field list, so comparing it with an index name would
    // mean nothing.
    if (Active() && !FFieldsIndex && CompareTextNoCase(FIndexName, name) == 0) SetIndexName("");
}

void TKORVELTable::DeleteAllIndexes() {
    WithMaintenanceCursor(5, TCursorUse::Exclusive, true, [](TDataCursor& c) {
        c.DeleteAllIndexes();
        return 0;
    });
    FIndexDefsUpdated = false;
    // With no index left, an active order chosen by name or by fields has lost its index, so both
    // cases are reset.
    if (Active() && !FIndexName.empty()) SetIndexName("");
}

}  // namespace korvel
