#pragma once
// Table definition and maintenance statements (CREATE TABLE, CREATE INDEX, ALTER TABLE, EMPTY,
// OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and RENAME TABLE, DROP INDEX): the
// preparation turns the parsed clauses into the field and index definition records the storage
// engine takes and places a cursor on the named table; the execution runs one table operation of
// that cursor.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tables/data_file.h"
#include "engine/core/tables/index_file.h"

namespace korvel {

class TDataQuery;
class TDataCursor;
class TDataDirectory;

// What preparation leaves for the execution of one definition or maintenance statement.
struct TDefinitionState {
    TDefinitionState() = default;
    TDefinitionState(const TDefinitionState&) = delete;
    TDefinitionState& operator=(const TDefinitionState&) = delete;
    // Closes and frees the cursor before the database it was made in.
    ~TDefinitionState();

    std::unique_ptr<TDataDirectory> OwnedDatabase;  // a database other than the statement's own
    TDataDirectory* Database = nullptr;
    TDataCursor* Cursor = nullptr;  // not open between preparation and execution
    // The new structure: fields in position order; index slot 0 the primary index, 1..IndexCount
    // the secondary ones, kTextIndexSlot the text index.
    std::vector<TFieldDefinition> Fields;
    uint8_t IndexCount = 0;
    TIndexDefinitions Indexes{};
    // The structure flag as parsing left it (LAST AUTOINC sets it), and whether the definitions
    // must be made again before the next execution: CREATE INDEX and ALTER TABLE name fields by
    // the numbers the table had at preparation, which an executed alteration changes.
    bool ParsedStructureAltered = false;
    bool Stale = false;
};

// Statement kinds 5 to 17.
bool IsDefinitionStatement(uint8_t kind);
// Places the statement's cursor on its table and, for CREATE TABLE, CREATE INDEX and ALTER TABLE,
// prepares the definitions. Errors of the clauses are raised through the expression verifier.
void PrepareDefinitionStatement(TDataQuery& query);
// Makes the definitions of a prepared CREATE INDEX or ALTER TABLE again from the table as it is.
void RefreshDefinitions(TDataQuery& query);
// Runs the prepared statement's table operation; always true.
bool ExecuteDefinitionStatement(TDataQuery& query);

// Copies the table an open cursor shows, with its indexes and the records the cursor sees, into a
// new table of a database (a folder path, "Memory", or empty for the cursor's own database); the
// copy's progress reaches the query's statement. The result of a query is saved through this
// with its result cursor as the source (the first source table's cursor for an in-place result).
void SaveCursorToTable(TDataQuery& query, TDataCursor& source, const std::string& newDataDirectoryName,
                       const std::string& newTableName, bool sendProgress);

// The file an EXPORT or IMPORT of this database reads or writes. A session that runs for a remote
// client (on the server) may only name files inside the database's own folder: the name is taken
// relative to that folder, and an absolute name, a drive, a ".." step or an in-memory database is
// refused with 11950. A local session's name is used as given.
std::string ResolveInterchangeFileName(TDataDirectory& database, const std::string& fileName);

}  // namespace korvel
