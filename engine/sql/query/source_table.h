#pragma once
// A table named in a query's FROM list, in a JOIN clause or as the target of INSERT, UPDATE or
// DELETE: its database and table names, its correlation name, its place in the text and in the
// output and join orders. The parsers fill it; opening and stepping belong to execution.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/lib/expr/token.h"
#include "engine/lib/support/strings.h"

namespace korvel {

class TDataQuery;
class TDataCursor;
class TDataDirectory;
class TDataCursorExprAdapter;
class TSourceTable;
class TRowTest;

// Counts the alias changes of all source tables, so that an index by alias knows when to rebuild.
extern std::atomic<uint64_t> SourceAliasChanges;
class TDataSession;

// The database of a table outside the statement's own: a folder (as a source table resolves it)
// opened as a database without a name, or "Memory", the in-memory database where the session's
// path hook puts it.
std::unique_ptr<TDataDirectory> OpenFolderDatabase(TDataSession* session, const std::string& directoryName);

// A link of the join tree: the target table is read once for each row of the source table; with a
// condition only the target rows that pass it join (a left outer join gives one NULL row when
// none does).
// The target's row (or its absence) for each value of the outer columns a join's filter takes,
// within one execution, while the target's data, index and record count stay as they were: an
// outer row bringing a value again takes it without the filter's reset and the target's walk.
// Kept only for a filter that decides the join alone from plain outer columns, over a target with
// no joins, row checks or BLOBs, and only for values that found at most one row.
struct TJoinRowCache {
    // The outer columns, in the filter's order: their tables and field numbers.
    std::vector<std::pair<TSourceTable*, uint16_t>> Columns;
    bool Usable = false;
    int32_t Used = -1;
    int32_t DataStamp = 0;
    int32_t IndexStamp = 0;
    size_t Hits = 0;
    size_t Misses = 0;
    // The key of the present outer row (Width bytes), reused.
    std::vector<uint8_t> Key;
    // Entry i: its key (Width bytes), whether it found a row, and the row's image (RowSize bytes);
    // found through an open-addressed table of entry numbers + 1 (0: empty).
    size_t Width = 0;
    size_t RowSize = 0;
    std::vector<uint8_t> Keys;
    std::vector<uint8_t> Found;
    std::vector<uint8_t> Images;
    std::vector<uint32_t> Slots;
    size_t Count() const { return Found.size(); }
    void Clear() {
        Keys.clear();
        Found.clear();
        Images.clear();
        Slots.clear();
    }
    void Reset() {
        Columns.clear();
        Usable = false;
        Used = -1;
        Hits = Misses = 0;
        Width = RowSize = 0;
        Clear();
    }
};

struct TJoin {
    TJoinType JoinType = jtNone;
    TSourceTable* TargetTable = nullptr;
    TExpTree JoinTokens;
    // The filter on the target (0: none yet, or none worth having once FilterTried).
    int32_t FilterHandle = 0;
    bool FilterTried = false;
    // The filter holds every part of the condition: a target row it passes meets the condition.
    bool FilterDecides = false;
    // The condition, or one below the target, reads a table that an earlier join of the same
    // source table reaches: another row there may give this join rows where the present one gives
    // none (set by the planner whenever the tree changes).
    bool ReadsEarlierJoins = false;
    // The parts of the condition that read a table the target's branch reaches through an outer
    // join: tested on each row of the whole branch, once the target and every table below it have
    // their rows (a branch row that fails them is skipped, as one that fails the join's own
    // condition is).
    TExpTree BranchTokens;
    TJoinRowCache RowCache;
};

class TSourceTable {
public:
    explicit TSourceTable(TDataQuery* owner);
    ~TSourceTable();
    TSourceTable(const TSourceTable&) = delete;
    TSourceTable& operator=(const TSourceTable&) = delete;

    TDataQuery* DataQuery;
    uint16_t JoinOrder = 0;
    int16_t OutputOrder = 0;
    bool Exclusive = false;
    int32_t Line = 0;
    int32_t Column = 0;

    const std::string& DirectoryName() const { return FDirectoryName; }
    // Whether the table lies in database itself: its folder, "Memory" for an in-memory database,
    // or on a server the database's own name (which a statement's unqualified tables carry there).
    bool InDatabase(const TDataDirectory& database) const;
    const std::string& TableName() const { return FTableName; }
    const std::string& AliasName() const { return FAliasName; }
    // Resolves a name as written (a table, or a path to one) into database and table; the alias
    // follows the table name until one is set.
    void SetTableName(const std::string& name);
    void SetAliasName(const std::string& alias) {
        FAliasName = alias;
        FAliasSet = true;
        ++SourceAliasChanges;
    }

    // Execution (select/): the open cursor and its database, the current record, the joins to the
    // tables read below this one, and the checks every row of this table must pass.
    TDataCursor* Cursor = nullptr;
    TDataDirectory* Database = nullptr;
    std::unique_ptr<TDataDirectory> OwnedDatabase;
    std::unique_ptr<TDataCursorExprAdapter> ExprCursor;
    std::vector<uint8_t> CurRecord;
    // A read-only local cursor's rows are read from its own record (RowInCursor while the row is
    // the one its last step read); a writer's or a remote cursor's rows are copied into CurRecord.
    bool CopyRows = true;
    bool RowInCursor = false;
    std::vector<std::unique_ptr<TJoin>> Joins;
    // The WHERE conditions on this table alone; at each execution those an index serves become
    // filters on the cursor (rows pass them before any join), over joined tables the others too
    // unless the indexed filters cost less; the rest are checked row by row.
    std::vector<TExpTree> WhereConditions;
    std::vector<TExpToken*> RowChecks;
    // The conditions no index serves, left by the first WHERE pass to the second.
    std::vector<TExpToken*> DeferredConditions;
    // The filters an execution placed that the next one can keep, giving their constants the
    // statement's new values (WhereFiltersKept), instead of building them anew.
    std::vector<int32_t> KeptWhereFilters;
    bool WhereFiltersKept = false;
    // The kept filters' constants with their columns, and which were NULL, while an execution gives
    // them new values: held here so that each execution reuses their room.
    std::vector<std::pair<TExpToken*, const TExpToken*>> KeptConstants;
    std::vector<bool> KeptNulls;
    // The filter trees of WHERE conditions as prepared for this table's cursor (First, or the
    // bounds First and Second merged into one BETWEEN), their constants linked to the statement's
    // values: an execution that builds its filters anew copies the tree and gives the constants
    // their new values instead of verifying and preparing the condition again. Valid for the
    // cursor, field definitions and locale they were prepared under; WasNull tells which of the
    // constants (in tree order) were NULL then.
    struct TPreparedWhere {
        const TExpToken* First = nullptr;
        const TExpToken* Second = nullptr;
        const TDataCursor* Cursor = nullptr;
        uint64_t FieldStamp = 0;
        int32_t LocaleID = 0;
        TExpTree Tree;
        std::vector<bool> WasNull;
    };
    std::vector<TPreparedWhere> PreparedWhere;
    TJoin* IncomingJoin = nullptr;
    bool EndOfTable = false;
    // The row was taken from a join's row cache: the next step ends the table, as the walk of its
    // one row would.
    bool RowFromJoinCache = false;

    // Read-only unless the query wants a live result.
    void Open(bool wantLive = false);
    // A table a function names (LASTAUTOINC, IDENT_CURRENT) without reading it: known to the
    // evaluator at once, opened when a value is first asked of it.
    void RegisterNamedOnly();
    void InitializeCurRecordBuffer();
    // The image of the current row, to read its fields from.
    const uint8_t* RowImage() const;
    // The current row copied into CurRecord and read from there until the next step: before the
    // cursor may be brought up to date under it, or where a read writes into the image (a BLOB's
    // buffer).
    void KeepRowCopy();
    void AddJoin(TJoinType joinType, TExpToken* condition, TSourceTable* target);
    TJoin* GetJoin(TJoinType joinType, TSourceTable* target) const;
    void AddRowCheck(TExpToken* condition);
    bool FirstRecord();
    bool NextRecord();
    bool FirstRecordRead();
    bool NextRecordRead();
    // This table's next row that every join below it meets, leaving the current row's further
    // joined rows unread (a deleted row's matches).
    bool NextOwnRecordRead();
    bool InitializeJoin(TJoin& join);
    void BumpJoinOrders();

private:
    bool RowPasses();
    // The walk of the branch below this table without the incoming join's branch conditions: its
    // first joined row, its next one.
    bool FirstJoinedRow();
    bool NextJoinedRow();
    bool BranchHolds();
    // A step to the first row (first) or the next one; false past the end.
    bool StepRow(bool first);
    bool RowAtEnd();
    // Every table joined below this one reads as no row.
    void NoJoinedRows();
    // Puts the joins from the first one given on their first joined rows for this table's row, in
    // the order of nested loops: a join without a row that reads an earlier join's tables moves
    // the earlier joins on (the last one first) and is tried again. False when no combination
    // gives every join a row.
    bool InitializeJoinsFrom(size_t first);
    // The row checks of the common shape tested on the row image (null where the evaluator
    // tests), built for the checks and cursor they were made for.
    std::vector<std::unique_ptr<TRowTest>> FRowTests;
    std::vector<TExpToken*> FRowTestsFor;
    const TDataCursor* FRowTestsCursor = nullptr;
    // False until the first row of a walk has taken this execution's constants.
    bool FRowTestsReady = false;
    bool FRowTestsAny = false;
    void PrepareRowTests();
    std::string FWrittenName;
    std::string FDirectoryName;
    std::string FTableName;
    std::string FAliasName;
    bool FAliasSet = false;
};

}  // namespace korvel
