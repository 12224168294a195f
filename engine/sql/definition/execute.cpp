// Execution of the definition and maintenance statements: each sets the open mode of the prepared
// cursor, applies IF EXISTS or IF NOT EXISTS, gives the cursor the statement's callbacks and runs
// one table operation. Errors of the storage engine pass on unchanged; a cursor a routine opened
// is closed again also when the operation fails.
#include <optional>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/interchange/delimited_text.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/maintenance/upgrade.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/definition/definition.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

// Most columns the COLUMNS clause of EXPORT and IMPORT may name.
constexpr size_t kMaxInterchangeColumns = 1024;

// Gives the execution routines the prepared state, or raises an error when preparation left no
// state or no cursor. The dereference below relies on ExecuteError not returning.
TDefinitionState& State(TDataQuery& query) {
    if (!query.Definition || !query.Definition->Cursor) query.ExecuteError("The statement has not been prepared");
    return *query.Definition;
}

// The cursor outlives one execution, so each routine overwrites the mode an earlier run left, and
// does so before it opens the cursor or hands it to the storage engine. The statements that create
// or restructure (CREATE TABLE, CREATE INDEX, ALTER TABLE) also clear the system-open flag; the
// others leave it as it is.
void ResetOpenMode(TDataCursor& cursor, bool exclusive, bool clearSystemOpen) {
    cursor.SetTemporary(false);
    cursor.SetResultSet(false);
    cursor.SetExclusive(exclusive);
    if (clearSystemOpen) cursor.SetSystemOpen(false);
}

// Asks the database by name, so IF EXISTS and IF NOT EXISTS are decided while the cursor is still
// closed.
bool TableExists(TDefinitionState& state) {
    return state.Database->DataTableExists(state.Cursor->TableName(), false, false);
}

// Closes the cursor when the routine ends, also by an error.
class TCloseAtEnd {
public:
    // Takes a cursor that is still closed: the guard is made before OpenCursor, and the destructor
    // closes only what it finds open.
    explicit TCloseAtEnd(TDataCursor& cursor) : FCursor(cursor) {}
    ~TCloseAtEnd() {
        // A destructor is noexcept by default, so an error from CloseCursor that left it would end
        // the process, even outside unwinding.
        try {
            if (FCursor.IsOpen()) FCursor.CloseCursor(false);
        } catch (...) {
            // The operation's own error is the one to report.
        }
    }
    TCloseAtEnd(const TCloseAtEnd&) = delete;
    TCloseAtEnd& operator=(const TCloseAtEnd&) = delete;

private:
    // Borrowed from the definition state, which frees the cursor itself; the guard only closes it.
    TDataCursor& FCursor;
};

void InstallProgress(TDataQuery& query, TDataCursor& cursor) { cursor.SetProgressCallback(&query, QueryProgressCallback); }

// The data-loss bridge only when the caller listens: without a listener the storage engine stops
// and keeps the table instead of dropping records.
void InstallDataLost(TDataQuery& query, TDataCursor& cursor) {
    // The else branch matters on a repeated execution: it takes off a bridge that an earlier run
    // set on the same cursor while the caller was still listening.
    if (query.QueryStatement()->HasDataLostCallback()) cursor.SetDataLostCallback(&query, QueryDataLostCallback);
    else cursor.SetDataLostCallback(nullptr, nullptr);
}

void ExecuteCreateTable(TDataQuery& query, TDefinitionState& state) {
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, true);
    if (query.OnlyIfNotExists && TableExists(state)) return;
    // A given stop-word list replaces the default stop words, even an empty one that came with
    // SPACE CHARS or INCLUDE CHARS alone.
    const bool textOptions = query.StopWordsSet || query.SpaceCharsSet || query.IncludeCharsSet;
    cursor.CreateTable(query.LocaleID, query.UserMajorVersion, query.UserMinorVersion, query.Encrypted,
                       query.EncryptionPassword, query.Description, query.IndexPageSize, query.BlobBlockSize,
                       query.LastAutoInc, textOptions ? &query.StopWords : nullptr, query.SpaceChars,
                       query.IncludeChars, false, state.Fields, state.IndexCount, state.Indexes, false);
}

// Opens the table twice: first shared, only to look for the index name, then exclusively to build
// the index. With IF NOT EXISTS and an index already there, exclusive access is never requested.
// The new index is in slot 0 of the definitions, which for this statement does not hold a primary
// index.
void ExecuteCreateIndex(TDataQuery& query, TDefinitionState& state) {
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, false, true);
    TCloseAtEnd close(cursor);
    cursor.OpenCursor();
    // The guard closes the shared cursor on this return, and RowsAffected stays 0.
    if (query.OnlyIfNotExists && cursor.IndexExists(state.Indexes[0].IndexName)) return;
    // Exclusive access is a mode of opening, so the cursor has to be closed before the mode
    // changes and opened again afterwards.
    cursor.CloseCursor(false);
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    InstallProgress(query, cursor);
    InstallDataLost(query, cursor);
    cursor.AddSecondaryIndex(state.Indexes[0], false, false, false);
}

// Returns without touching the table when the clauses left nothing to alter. Otherwise it collects
// the new structure and passes it on with the cursor, which this routine does not open itself and
// so does not guard.
void ExecuteAlterTable(TDataQuery& query, TDefinitionState& state) {
    if (!query.StructureAltered) return;
    if (query.OnlyIfExists && !TableExists(state)) return;
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, true);
    InstallProgress(query, cursor);
    InstallDataLost(query, cursor);
    TAlterTableParams p;
    p.LocaleID = query.LocaleID;
    p.UserMajorVersion = query.UserMajorVersion;
    p.UserMinorVersion = query.UserMinorVersion;
    p.Encrypted = query.Encrypted;
    p.Password = query.EncryptionPassword;
    p.Description = query.Description;
    p.IndexPageSize = query.IndexPageSize;
    p.BlobBlockSize = query.BlobBlockSize;
    p.LastAutoIncID = query.LastAutoInc;
    // The table's stop words stay unless STOP WORDS names new ones (SPACE CHARS or INCLUDE CHARS
    // alone would otherwise empty the list).
    if (query.StopWordsSet) p.TextIndexStopWords = query.StopWords;
    // Each text index option is copied only if its own clause was given. With SPACE CHARS alone, p
    // receives the space characters, while its stop words and include characters keep their
    // initial state.
    if (query.SpaceCharsSet) p.TextIndexSpaceChars = query.SpaceChars;
    if (query.IncludeCharsSet) p.TextIndexIncludeChars = query.IncludeChars;
    p.SuppressBackups = query.NoBackups;
    p.Fields = state.Fields;
    p.NumberOfIndexes = state.IndexCount;
    p.Indexes = state.Indexes;
    // A stop comes back as a return value, not as an exception, so it is turned into an error
    // here; otherwise the statement would report success for a table that was not altered.
    if (AlterTable(cursor, std::move(p)) == TAlterKind::Stopped)
        query.ExecuteError("The table " + cursor.TableName() +
                           " was not altered: records could not be carried across without losing data");
}

void ExecuteEmptyTable(TDataQuery& query, TDefinitionState& state) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, false);
    TCloseAtEnd close(cursor);
    cursor.OpenCursor();
    // Counted before the table is emptied, since afterwards the count would be gone: a table of
    // 250 records reports 250 rows affected.
    query.RowsAffected = cursor.RecordCount();
    cursor.EmptyTable();
}

// RowsAffected takes the count OptimizeTable returns. The cursor is handed over without being
// opened here, so there is no closing guard.
void ExecuteOptimizeTable(TDataQuery& query, TDefinitionState& state) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, false);
    InstallProgress(query, cursor);
    query.RowsAffected = OptimizeTable(cursor, query.ResultIndexName, query.NoBackups, false);
}

// Findings reach the caller only as log lines: the result of the check is not reported otherwise.
void InstallMaintenanceReports(TDataQuery& query, TDataCursor& cursor) {
    // Maintenance reports through the stepped progress callback, not the plain one InstallProgress
    // sets.
    cursor.SetSteppedProgressCallback(&query, QuerySteppedProgressCallback);
    cursor.SetLogCallback(&query, QueryLogCallback);
}

// VERIFY and REPAIR share this path and differ only in the options. RowsAffected stays 0 for both.
void ExecuteVerifyOrRepair(TDataQuery& query, TDefinitionState& state, bool repair) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, false);
    InstallMaintenanceReports(query, cursor);
    TRepairOptions options;
    options.VerifyOnly = !repair;
    options.FixBlobSignatures = false;
    // The rebuild request counts only for REPAIR: with repair false the option is false even if
    // the query has the flag set, so a check never asks for a rebuild.
    options.ForceIndexRebuild = repair && query.ForceIndexRebuild;
    options.RecoverDeletedRecords = false;
    RepairTable(cursor, options);
}

void ExecuteUpgradeTable(TDataQuery& query, TDefinitionState& state) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, false);
    InstallMaintenanceReports(query, cursor);
    UpgradeTable(cursor, false, false);
}

// Needs an open cursor, because the definitions are read from the table. Named columns keep the
// order of the clause; without a clause all fields follow in position order. The definitions are
// returned as copies.
std::vector<TFieldDefinition> InterchangeColumns(TDataQuery& query, TDataCursor& cursor) {
    std::vector<TFieldDefinition> columns;
    if (query.Fields) {
        // Checked before any name is looked up: 1024 names pass, 1025 raise the error. The limit
        // does not apply when the clause is absent.
        if (query.Fields->size() > kMaxInterchangeColumns)
            query.ExecuteError("Maximum number of columns (" + std::to_string(kMaxInterchangeColumns) + ") exceeded");
        for (const std::string& name : *query.Fields) columns.push_back(*cursor.GetFieldDefinitionByName(name));
    } else {
        // Field positions start at 1, so a table of three fields yields positions 1, 2 and 3.
        for (int32_t pos = 1; pos <= cursor.FieldCount(); ++pos) columns.push_back(*cursor.GetFieldDefinitionByPos(pos));
    }
    return columns;
}

// Unlike the other table operations here, the statement itself chooses between shared and
// exclusive access, through ResultExclusive.
void ExecuteInterchange(TDataQuery& query, TDefinitionState& state, bool isExport) {
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, query.ResultExclusive, false);
    if (query.OnlyIfExists && !TableExists(state)) return;
    // Resolved before the cursor opens, so a refused file name ends the statement without opening
    // the table.
    const std::string fileName = ResolveInterchangeFileName(*state.Database, query.ResultFile);
    TCloseAtEnd close(cursor);
    cursor.OpenCursor();
    const std::vector<TFieldDefinition> columns = InterchangeColumns(query, cursor);
    InstallProgress(query, cursor);
    TDelimitedTextFormat format;
    format.Delimiter = query.Delimiter;
    format.DateFormat = query.DateFormat;
    format.TimeFormat = query.TimeFormat;
    format.DecSeparator = query.DecSeparator;
    format.Headers = query.Headers;
    if (isExport) {
        query.RowsAffected = ExportTable(cursor, fileName, columns, format);
    } else {
        // ImportTable takes optional columns; here each element is filled, in the same order as
        // the column list.
        std::vector<std::optional<TFieldDefinition>> wanted(columns.begin(), columns.end());
        query.RowsAffected = ImportTable(cursor, fileName, std::move(wanted), format);
    }
}

void ExecuteDropTable(TDataQuery& query, TDefinitionState& state) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    ResetOpenMode(*state.Cursor, true, false);
    state.Cursor->DeleteTable();
}

void ExecuteRenameTable(TDataQuery& query, TDefinitionState& state) {
    if (query.OnlyIfExists && !TableExists(state)) return;
    ResetOpenMode(*state.Cursor, true, false);
    // The new name goes through a temporary source table, so the cursor gets the name as
    // SetTableName and TableName yield it, not the raw text of the clause.
    TSourceTable target(&query);
    target.SetTableName(query.NewResultTableName);
    state.Cursor->RenameTable(target.TableName());
}

// IF EXISTS refers to the index here, not to the table: the table is opened without an existence
// check.
void ExecuteDropIndex(TDataQuery& query, TDefinitionState& state) {
    TDataCursor& cursor = *state.Cursor;
    ResetOpenMode(cursor, true, false);
    TCloseAtEnd close(cursor);
    cursor.OpenCursor();
    const std::string& name = query.ResultIndexName;
    // PRIMARY in any letter case stands for the primary index, which DeleteIndex is given as an
    // empty name.
    if (CompareTextNoCase(name, "PRIMARY") == 0) {
        // IF EXISTS: the automatic primary index is no index of the user's to drop.
        if (!query.OnlyIfExists || !cursor.AutoPrimaryIndex()) cursor.DeleteIndex("");
    } else if (!query.OnlyIfExists || cursor.IndexExists(name)) {
        cursor.DeleteIndex(name);
    }
}

}  // namespace

// Works on a cursor the caller has opened and leaves it to the caller to close.
void SaveCursorToTable(TDataQuery& query, TDataCursor& source, const std::string& newDataDirectoryName,
                       const std::string& newTableName, bool sendProgress) {
    InstallProgress(query, source);
    CopyTable(source, newDataDirectoryName, newTableName, true, sendProgress, true);
}

bool ExecuteDefinitionStatement(TDataQuery& query) {
    TDefinitionState& state = State(query);
    // Cleared first, so a statement that returns early or counts nothing reports 0 and not the
    // count of an earlier run.
    query.RowsAffected = 0;
    if (state.Stale) RefreshDefinitions(query);
    // Set before the dispatch, so a run that fails halfway also forces new definitions. The first
    // execution uses those from preparation; the second finds Stale set and refreshes them first.
    if (query.QueryType == stmtkind::CreateIndex || query.QueryType == stmtkind::AlterTable) state.Stale = true;
    switch (query.QueryType) {
        case stmtkind::CreateTable: ExecuteCreateTable(query, state); break;
        case stmtkind::CreateIndex: ExecuteCreateIndex(query, state); break;
        case stmtkind::AlterTable: ExecuteAlterTable(query, state); break;
        case stmtkind::EmptyTable: ExecuteEmptyTable(query, state); break;
        case stmtkind::OptimizeTable: ExecuteOptimizeTable(query, state); break;
        case stmtkind::VerifyTable: ExecuteVerifyOrRepair(query, state, false); break;
        case stmtkind::RepairTable: ExecuteVerifyOrRepair(query, state, true); break;
        case stmtkind::UpgradeTable: ExecuteUpgradeTable(query, state); break;
        case stmtkind::ExportTable: ExecuteInterchange(query, state, true); break;
        case stmtkind::ImportTable: ExecuteInterchange(query, state, false); break;
        case stmtkind::DropTable: ExecuteDropTable(query, state); break;
        case stmtkind::RenameTable: ExecuteRenameTable(query, state); break;
        case stmtkind::DropIndex: ExecuteDropIndex(query, state); break;
        // A kind without a case raises an error instead of reaching the return below as if it had
        // run.
        default:
            query.ExecuteError(StatementKindName(query.QueryType) + " statement cannot be executed: not supported yet");
    }
    return true;
}

}  // namespace korvel
