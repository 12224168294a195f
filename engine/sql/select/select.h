#pragma once
// What the SELECT preparation and execution share.
#include "engine/lib/expr/token.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvel {

class TDataQuery;
class TDataCursor;
class TSourceTable;
struct TFieldDefinition;

// The whole value of a BLOB field of a record; false for a NULL (empty) BLOB.
bool ReadBlobValue(TDataCursor& cursor, uint16_t fieldNum, uint8_t* record, std::string& value);

// Installs the evaluator's services for SQL statements: source tables as column data sources and
// queries as IN sub-queries.
void InstallSqlEvalServices();
// The calculation of a live result's expression column, for the cursors that hold one (also the
// cursor of a remote live result, which calculates them from the trees the server sends).
void CalculateLiveColumn(TDataCursor& cursor, const TFieldDefinition& def, uint8_t* record);
// Column loader of the evaluator: the value of a column token from the current record of the
// source table it is bound to (NULL at the table's end, and for a token bound to none).
bool GetSourceFieldValue(void* clientData, void* recordData, TExpToken* token);
// Evaluates a condition over the current records: true only when it is true (not NULL).
bool ConditionHolds(TDataQuery& query, TExpToken* condition);
// A line of the statement's plan.
void AddPlanLine(TDataQuery& query, const std::string& text);
// The WHERE conditions of one table, in two passes: the first, before the joins are ordered, makes
// those the table's indexes serve filters on its cursor; the second places the rest (with
// everyCondition, every condition filters the cursor).
void ApplyWhereFilters(TDataQuery& query, TSourceTable& table, bool underOuterJoin, bool firstPass,
                       bool everyCondition = false);
// Whether the WHERE filters the last execution left on the statement's one table can serve this
// one with new values (else they are built anew).
bool KeptWhereFiltersServe(TDataQuery& query);
// The kept filters' values taken before the statement's read locks when the cursor knows already
// that the first lock refreshes it (a change of the table by this session), so that the refresh
// builds the filters from the new values, once. Taken: the values went in (false: nothing was
// done); Served: every filter is served as before with them (else they are built anew).
struct TKeptWhereValues {
    bool Taken = false;
    bool Served = false;
};
bool TakeKeptWhereValues(TDataQuery& query, TKeptWhereValues& taken);
// Gives the kept filters' constants the statement's values now (those taken already keep them) and
// finds their records again (also after another session changed the table: the cursor's lock
// brings it up to date first). False when a value would change how a filter is served: then the
// filters must be built anew.
bool RefreshKeptWhereFilters(TDataQuery& query, const TKeptWhereValues* taken = nullptr);
// True when the tree holds a column anywhere.
bool ContainsFieldTokensOf(const TExpToken* token);
// The expression reads a RecordID or RecordHash column (of that data source only, when one is given).
bool ContainsPseudoColumns(const TExpToken* token, const void* dataSource = nullptr);

// Result records of a canned result: the bare columns copied from the current source records, the
// expression columns (not those over aggregates) evaluated, a value stored into one column (text
// cut to the column's width, NULL as NULL), and the BLOB buffers of a record released.
class TResultFill {
public:
    // The columns' definitions are looked up once, for the rows of every execution of the query.
    explicit TResultFill(TDataQuery& query);
    // The query's fill, made at its first execution and kept with it.
    static const TResultFill& Of(TDataQuery& query);
    void Fill(uint8_t* record, std::vector<uint8_t>& value) const;

private:
    // Bytes: stored as its bytes in both (see StoredAsItsBytes), copied as they stand; Blob: read
    // and written through the BLOB buffers; Value: through the result column's field rules.
    enum class TKind : uint8_t { Bytes, Blob, Value };
    struct TColumn {
        TSourceTable* Source;
        const TFieldDefinition* From;
        const TFieldDefinition* To;
        uint16_t FieldNum, ResultNum;
        TKind Kind;
    };
    TDataQuery& FQuery;
    std::vector<TColumn> FColumns;
};
void EvaluateResultExpressions(TDataQuery& query, uint8_t* record, std::vector<uint8_t>& value);
void StoreResultValue(TDataQuery& query, uint16_t resultNum, uint8_t* record, TExpToken& value,
                      std::vector<uint8_t>& buffer);
void WriteResultBlob(TDataCursor& result, uint16_t fieldNum, uint8_t* record, const void* data, size_t size);
void FreeResultBlobs(TDataQuery& query, uint8_t* record);

// Milliseconds of a steady clock, for a statement's execution time.
uint64_t ExecutionTickCount();
// The plan's first lines (the statement's or a part's header) and its last (with the time taken).
void WritePlanHeader(TDataQuery& query);
void WritePlanFooter(TDataQuery& query);

// Field callback of the verifier: a column of a query's source tables (or of an outer query's).
bool ResolveSelectField(void* clientData, TExpToken* token);
// At each execution of UPDATE and DELETE: the source tables refreshed at their first rows, the
// WHERE filters applied, the join order settled, and the plan lines of the scan expression. False
// when the caller gave up through the progress callback while the joins were ordered.
bool RefreshSourceRows(TDataQuery& query);
// The tables LASTAUTOINC and IDENT_CURRENT name, opened at the end of a statement's preparation
// (read-only) and brought up to date with their files at each execution, before any value of them
// is read: another process may have appended to them since.
void OpenExtraTables(TDataQuery& query);
void RefreshExtraTables(TDataQuery& query);

// Whether the one-row result of a MIN, MAX or COUNT(*) read alone, or a plain result that holds one
// row, keeps the last execution's row in its private table until the new rows are known, to be
// written over by a single new row instead of emptied and appended again.
bool KeepsLastResultRow(const TDataQuery& query);
// Whether a MIN or MAX read alone, without WHERE, leaves its table's cursor on the index it reads
// from one execution to the next: nothing else reads that cursor in between, and selecting another
// index and back again would cost as much as the read.
bool KeepsEdgeIndex(const TDataQuery& query);
// Aggregates: the candidate rows grouped on the GROUP BY columns (or one row without them), the
// aggregates accumulated per group, expressions over them and HAVING evaluated, the group rows
// stored. False when the caller aborted through the progress callback.
bool ExecuteGroupedRows(TDataQuery& query);
// The bytes of group rows a grouped SELECT holds in memory between writes to its result table
// (4 MiB; 0 writes every row through). Memory stays within it however many groups there are.
void SetGroupingMemory(size_t bytes);
// At preparation: one COUNT(*), or one MIN or MAX of a column an index leads with, over one table
// is read without the row walk.
void DecideSimpleFunction(TDataQuery& query);
// Whether such a MIN or MAX checks a WHERE condition of its table on the rows it meets from the
// index's end rather than through a filter: one no index serves (filterLevel olNone), a column
// compared with constants.
bool EdgeReadChecksRow(const TDataQuery& query, TSourceTable& table, TExpToken* condition, TOptimizeLevel filterLevel);

// Set operations: each part's visible columns match the first query's in number and type (BLOB
// columns only under UNION ALL); after the first query's rows, the parts' rows are folded into its
// result in the order written, and TOP cuts the merged result.
void VerifyMergeQueries(TDataQuery& query);
void ExecuteMergeQueries(TDataQuery& query);

// Selects a result's primary index again on every exit of a scope that walks it by another index;
// a failed selection there leaves the statement's own result or error to report.
class TPrimaryIndexOnExit {
public:
    explicit TPrimaryIndexOnExit(TDataCursor& cursor) : FCursor(cursor) {}
    ~TPrimaryIndexOnExit();
    TPrimaryIndexOnExit(const TPrimaryIndexOnExit&) = delete;
    TPrimaryIndexOnExit& operator=(const TPrimaryIndexOnExit&) = delete;

private:
    TDataCursor& FCursor;
};

// Ends a bulk fill of a result's primary index (sorted keys built into the index at once): at
// Finish, or on the way out of a failed fill, whose own error is then the one to report.
class TBulkPrimaryKeysEnd {
public:
    TBulkPrimaryKeysEnd() = default;
    ~TBulkPrimaryKeysEnd();
    TBulkPrimaryKeysEnd(const TBulkPrimaryKeysEnd&) = delete;
    TBulkPrimaryKeysEnd& operator=(const TBulkPrimaryKeysEnd&) = delete;
    // Begins the bulk fill; false (nothing begun) where the result cannot take its keys in bulk.
    bool Begin(TDataCursor& cursor);
    void Finish();

private:
    TDataCursor* FCursor = nullptr;
};

// How long (milliseconds) a SELECT keeps its source tables read-locked before it lets waiting
// writers in between two driving rows, and how long back-to-back statements may keep a table's read
// lock from one to the next without a break; 200 unless set (0: no lock is kept past a statement).
int32_t StatementReadLockBound();
void SetStatementReadLockBound(int32_t milliseconds);

// Runs ask (waiting for a remote client's answer to a question, which may be long in coming) with
// the read locks that the rows of the SELECT running on this thread hold let go, so that writers
// are not kept waiting meanwhile; they are taken again after, which brings the cursors up to date
// when a writer got in, as between rows. Without such locks ask just runs. A question answered
// in the process keeps the locks: the SELECT's rows then come from one state of each table.
void AskWithoutReadHold(const std::function<void()>& ask);

// Progress per driving row, in steps of the session's percentage; the caller may abort. Between two
// driving rows a SELECT that has held its read locks past the bound lets writers in.
class TProgress {
public:
    TProgress(TDataQuery& query, TDataCursor& driver);
    // False when the caller asked to stop.
    bool Step();
    bool Finish();

private:
    TDataQuery& FQuery;
    TDataCursor& FDriver;
    int32_t FTotal;
    int64_t FCounter = 1;
    int32_t FLastPhysical = -1;
    int32_t FLastReported = 0;
};

}  // namespace korvel
