// Table maintenance on the table component: each operation runs on the open cursor where the
// operation allows an open table, else on a temporary cursor of the table that never outlives the
// call, with the engine's reports routed to the component's events for that one call.
#include <memory>

#include "engine/components/database/database.h"
#include "engine/components/definitions/field_mapping.h"
#include "engine/components/table/table.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/lib/support/keys.h"

namespace korvel {

using platform::EDatabaseError;

template <class Fn>
auto TKORVELTable::WithMaintenanceCursor(int flag, TCursorUse use, bool openTemporary, Fn fn) {
    if (use == TCursorUse::Closed) CheckInactive();
    if (FTableName.empty()) throw EDatabaseError("Missing table name");
    return WithDatabaseFlag(*this, flag, [&] {
        if (Handle()) {
            CheckBrowseMode();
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
        c->SetExclusive(use != TCursorUse::Shared);
        struct TCloser {
            TKORVELTable& t;
            TDataCursor& c;
            bool opened = false;
            ~TCloser() {
                t.SetCursorEvents(c, nullptr);
                if (!opened) return;
                try {
                    c.CloseCursor(true);
                } catch (...) {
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

void TKORVELTable::DeleteTable() {
    WithMaintenanceCursor(3, TCursorUse::Closed, false, [](TDataCursor& c) {
        c.DeleteTable();
        return 0;
    });
}

void TKORVELTable::EmptyTable() {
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
    const std::string name = WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        c.RenameTable(newTableName);
        return c.TableName();
    });
    FTableName = name;
}

void TKORVELTable::CopyTable(const std::string& newDatabaseName, const std::string& newTableName, bool copyData) {
    WithMaintenanceCursor(3, TCursorUse::Shared, true, [&](TDataCursor& c) {
        SetCursorEvents(c, &OnCopyProgress);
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

bool TKORVELTable::VerifyTable() {
    return WithMaintenanceCursor(3, TCursorUse::Closed, false, [&](TDataCursor& c) {
        SetCursorEvents(c, nullptr, &OnVerifyProgress, &OnVerifyLog);
        TRepairOptions o;
        o.VerifyOnly = true;
        return korvel::RepairTable(c, o);
    });
}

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
    def.DescFields = (options & platform::ixDescending) && descFields.empty() ? fields : descFields;
    WithMaintenanceCursor(5, TCursorUse::Exclusive, true, [&](TDataCursor& c) {
        if (Active()) CursorPosChanged();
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
    if (Active() && !FFieldsIndex && CompareTextNoCase(FIndexName, name) == 0) SetIndexName("");
}

void TKORVELTable::DeleteAllIndexes() {
    WithMaintenanceCursor(5, TCursorUse::Exclusive, true, [](TDataCursor& c) {
        c.DeleteAllIndexes();
        return 0;
    });
    FIndexDefsUpdated = false;
    if (Active() && !FIndexName.empty()) SetIndexName("");
}

}  // namespace korvel
