/*
 * Supplies what a parsed statement needs around its clauses: the name and access right of its
 * kind, the resolving of written table names, and the lifetime of the lists and queries it owns.
 * SetTableName splits a written name into directory, table and default alias, which
 * FindSourceTableByAlias later searches. Errors, session, database, parser and verifier all come
 * from the owning TQueryStatement, so a query and the queries nested in it share them. That owner
 * is held by a plain pointer and must outlive the query.
 */
#include "engine/sql/query/query.h"

#include "engine/core/database/directory.h"
#include "engine/core/files/session.h"
#include "engine/lib/expr/seams.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

std::string StatementKindName(uint8_t kind) {
    // Indexed by kind - 1, so the order must follow the numbers in stmtkind: CreateIndex is 16 and
    // reads entry 15, "CREATE INDEX". A new kind needs its name here and a higher upper bound
    // below.
    static const char* const kNames[] = {"SELECT",        "INSERT",         "UPDATE",        "DELETE",
                                         "CREATE TABLE",  "ALTER TABLE",    "EMPTY TABLE",   "OPTIMIZE TABLE",
                                         "EXPORT TABLE",  "IMPORT TABLE",   "VERIFY TABLE",  "REPAIR TABLE",
                                         "UPGRADE TABLE", "DROP TABLE",     "RENAME TABLE",  "CREATE INDEX",
                                         "DROP INDEX",    "START TRANSACTION", "ROLLBACK",   "COMMIT"};
    if (kind < 1 || kind > 20) return {};
    return kNames[kind - 1];
}

// Table statements share the rights of the row statements they resemble: EMPTY TABLE needs the
// right to delete, IMPORT TABLE the right to insert. When it returns false, right is not set and
// must not be read.
bool StatementRight(uint8_t kind, TDatabaseRight& right) {
    switch (kind) {
        case stmtkind::Select: case stmtkind::ExportTable: right = drRead; return true;
        case stmtkind::Insert: case stmtkind::ImportTable: right = drInsert; return true;
        case stmtkind::Update: right = drUpdate; return true;
        case stmtkind::Delete: case stmtkind::EmptyTable: right = drDelete; return true;
        case stmtkind::CreateTable: case stmtkind::CreateIndex: right = drCreate; return true;
        case stmtkind::AlterTable: right = drAlter; return true;
        case stmtkind::DropTable: case stmtkind::DropIndex: right = drDrop; return true;
        case stmtkind::RenameTable: right = drRename; return true;
        case stmtkind::OptimizeTable: case stmtkind::VerifyTable: case stmtkind::RepairTable:
        case stmtkind::UpgradeTable: right = drMaintain; return true;
        default: return false;
    }
}

void TResultField::SetFieldName(const std::string& name) {
    // The same name again changes nothing, so a result name cleared in the meantime is not filled
    // in again.
    if (name == FFieldName) return;
    FFieldName = name;
    if (ResultName.empty() && name != "*") ResultName = name;
}

std::unique_ptr<TDataDirectory> OpenFolderDatabase(TDataSession* session, const std::string& directoryName) {
    // On a server the database resolves names (and "Memory") through the session itself.
    if (directoryName != "Memory" || (session && session->IsServer()))
        return std::make_unique<TDataDirectory>(session, "", directoryName, directoryName == "Memory");
    // Away from a server the session may name a folder for "Memory" through DoGetPath. Without a
    // session or an answer the path stays empty, and the directory is still opened as an in-memory
    // one.
    std::string path;
    if (session) session->DoGetPath("Memory", path);
    return std::make_unique<TDataDirectory>(session, "", path.empty() ? path : NormaliseFolder(path, false), true);
}

void TSourceTable::SetTableName(const std::string& name) {
    // Once the cursor is open the name is fixed, and later calls are ignored.
    if (Cursor) return;
    const std::string written = NormalizePathDelimiters(name);
    // Compares the normalised spelling, so repeating a name with other path delimiters does not
    // resolve it again.
    if (written == FWrittenName && !FTableName.empty()) return;
    FWrittenName = written;
    const std::string extension = ExprDataExtension();
    TDataDirectory* database = DataQuery ? DataQuery->DataDirectory() : nullptr;
    const bool server = database && database->DataSession() && database->DataSession()->IsServer();
    if (IsPathName(written)) {
        // The last delimiter separates folder from table. A slash is dropped from the folder but a
        // colon is kept: Data/Orders gives Data and Orders, while C:Orders gives C: and Orders.
        const size_t cut = written.find_last_of("/\\:");
        const std::string folder = written.substr(0, cut + (written[cut] == ':' ? 1 : 0));
        FTableName = StripFileExtension(written.substr(cut + 1), extension);
        if (server) FDirectoryName = StripPathDelimiters(folder);
        else if (IsMemoryDirectory(folder)) FDirectoryName = "Memory";
        else FDirectoryName = StripTrailingPathDelimiters(folder);
    } else {
        // A name without a path belongs to the statement's own database: its name on a server,
        // "Memory" in memory, otherwise its folder. Without a database the directory stays empty.
        FTableName = StripFileExtension(written, extension);
        if (!database) FDirectoryName.clear();
        else if (server) FDirectoryName = database->Name();
        else if (database->InMemory()) FDirectoryName = "Memory";
        else FDirectoryName = database->Directory();
    }
    // The table name serves as the alias until one is set explicitly. The counter goes up only
    // here, where the alias really changes.
    if (!FAliasSet) {
        FAliasName = FTableName;
        ++SourceAliasChanges;
    }
}

TDataQuery::TDataQuery(TQueryStatement* owner) : FQueryStatement(owner) {}

TDataQuery::~TDataQuery() {
    // Comes first, while the source tables it closes still exist.
    CloseTables();
    // The queries this one owns go last, each list from its end.
    Fields.reset();
    TransactionTables.reset();
    StopWords.clear();
    // Goes before SourceTables, since each join points at a table owned there.
    JoinExpressions.clear();
    SourceTables.clear();
    ExtraTables.clear();
    // Holds plain pointers to tables, so clearing it frees none of them.
    LastSmallestTable.clear();
    HiddenResultFields.clear();
    ResultFields.clear();
    UpdateFields.clear();
    UpdateValues.clear();
    CreateFields.clear();
    CreateIndexes.clear();
    CreateTextIndex.reset();
    OrderByFields.clear();
    GroupByFields.clear();
    WhereExpressionTokens.reset();
    HavingExpressionTokens.reset();
    ScanExpressionTokens.reset();
    TempScanExpressionTokens.reset();
    while (!SubQueries.empty()) SubQueries.pop_back();
    while (!MergeQueries.empty()) MergeQueries.pop_back();
}

// The query takes ownership; a plain pointer taken beforehand stays valid, as the object itself
// does not move.
void TDataQuery::AddSubQuery(std::unique_ptr<TDataQuery> subQuery) { SubQueries.push_back(std::move(subQuery)); }
void TDataQuery::AddMergeQuery(std::unique_ptr<TDataQuery> mergeQuery) {
    MergeQueries.push_back(std::move(mergeQuery));
}

TSourceTable* TDataQuery::FindSourceTableByAlias(const std::string& alias) const {
    // A column without a qualifier is looked up in the first table, which is null when the query
    // has none.
    if (alias.empty()) return MasterSourceTable();
    return FAliasIndex.Find(SourceTables, alias);
}

void TDataQuery::ExecuteError(const std::string& errorMessage) { FQueryStatement->ExecuteError(errorMessage); }
uint16_t TDataQuery::ProgressPercent() const { return FQueryStatement->ProgressPercent(); }
TDataSession* TDataQuery::DataSession() const { return FQueryStatement->DataSession(); }
TDataDirectory* TDataQuery::DataDirectory() const { return FQueryStatement->DataDirectory(); }
bool TDataQuery::GeneratePlan() const { return FQueryStatement->GeneratePlan(); }

void TDataQuery::CheckStatementRights(TDataDirectory* dataDirectory) {
    TDatabaseRight right;
    // Kinds without a right, such as START TRANSACTION, pass without asking the session.
    if (StatementRight(QueryType, right)) DataSession()->DoCheckRights(dataDirectory, right);
}

TExpressionParser& TDataQuery::Parser() const { return *FQueryStatement->ExpressionParser(); }
TExpressionVerifier& TDataQuery::Verifier() const { return *FQueryStatement->ExpressionVerifier(); }

}  // namespace korvel
