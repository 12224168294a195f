// SELECT execution, its sub-queries already executed: the joined rows of the source tables are
// walked, each row that passes the scan checks becomes a record of the result table (plain,
// DISTINCT, or the one row of the identity query), and TOP and the row limit are applied.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/core/btree/keys.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/kept_reads.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/core/filters/filter.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/borrowed_list.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/definition/definition.h"
#include "engine/sql/join/planner.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

uint64_t ExecutionTickCount() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

namespace {

std::string TrimRight(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    return text.substr(0, end);
}

}  // namespace

void WritePlanHeader(TDataQuery& query) {
    if (!query.GeneratePlan()) return;
    if (query.SubSelectType == stSubSelect || query.MergeType != mtNone) {
        AddPlanLine(query, std::string(80, '-'));
        AddPlanLine(query, query.MergeType != mtNone ? MergeTypeName(query.MergeType) + " query" : "Sub-query");
        AddPlanLine(query, std::string(80, '-'));
    } else {
        AddPlanLine(query, std::string(80, '='));
        AddPlanLine(query, "SQL statement (Executed with 4.43 Build 1)");
        AddPlanLine(query, std::string(80, '='));
    }
    AddPlanLine(query, "");
    AddPlanLine(query, TrimRight(query.SubSelectType == stSubSelect || query.MergeType != mtNone
                                     ? query.StatementText
                                     : query.QueryStatement()->SQLText()));
    AddPlanLine(query, "");
}

// The WHERE section's header, with a note on what TEXTSEARCH and NOT do to the figures below it.
void WritePlanWhereHeader(TDataQuery& query) {
    if (!query.GeneratePlan() || !query.HasWhereExpression) return;
    AddPlanLine(query, "WHERE Clause Execution");
    AddPlanLine(query, "----------------------");
    AddPlanLine(query, "");
    if (query.WhereHasTextSearch) {
        AddPlanLine(query, "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) "
                           "for any I/O costs");
        AddPlanLine(query, "");
    }
    if (query.WhereHasNot) {
        AddPlanLine(query, "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized "
                           "due to the need for an additional record scan to remove deleted records");
        AddPlanLine(query, "");
    }
}

void WritePlanFooter(TDataQuery& query) {
    if (!query.GeneratePlan()) return;
    if (query.SubSelectType == stSubSelect || query.MergeType != mtNone) {
        AddPlanLine(query, std::string(80, '-'));
        AddPlanLine(query, "");
        return;
    }
    AddPlanLine(query, std::string(80, '='));
    AddPlanLine(query, ">>>>> " + std::to_string(query.RowsAffected) + " rows affected in " +
                           FloatToLocalText(query.ExecutionTime) + " seconds");
    AddPlanLine(query, std::string(80, '='));
}

namespace {

std::string IndexLine(TDataQuery& query, uint8_t position) {
    TSourceTable& driver = *query.MasterSourceTable();
    if (position == kPhysicalIndexPos) return "Result set will be in physical record order for the table " + driver.TableName();
    if (position == 0) return "Result set will be ordered by the primary index for the table " + driver.TableName();
    return "Result set will be ordered by the secondary index " + driver.Cursor->GetIndexDefinition(position).IndexName +
           " for the table " + driver.TableName();
}

std::string ResultColumnName(TDataQuery& query, uint16_t resultNum) {
    for (const auto& field : query.ResultFields)
        if (field->ResultNum == resultNum) return field->ResultName;
    return {};
}

// How the result set is made: live or canned, grouped, distinct, its order and any merging.
void WritePlanResultSet(TDataQuery& query) {
    if (!query.GeneratePlan()) return;
    AddPlanLine(query, "Result Set Generation");
    AddPlanLine(query, "---------------------");
    AddPlanLine(query, "");
    if (query.LiveResult) {
        AddPlanLine(query, "Result set will be live");
        AddPlanLine(query, "");
        AddPlanLine(query, "Result set will consist of one or more rows");
        AddPlanLine(query, "");
        // The rows come in the order of the index the driver cursor is put on.
        AddPlanLine(query, IndexLine(query, query.OrderByIndexPos));
        AddPlanLine(query, "");
        return;
    }
    AddPlanLine(query, "Result set will be canned");
    AddPlanLine(query, "");
    const bool severalGroups = query.GroupedResult && !query.SingleRowResult;
    if (query.GroupedResult && query.SingleRowResult) {
        AddPlanLine(query, "Result set will consist of one grouped row");
        AddPlanLine(query, "");
    } else if (severalGroups) {
        AddPlanLine(query, "Result set will consist of one or more grouped rows");
        AddPlanLine(query, "");
        AddPlanLine(query, "Result set will be grouped by the following column(s) using a temporary index:");
        AddPlanLine(query, "");
        for (const auto& item : query.GroupByFields) AddPlanLine(query, ResultColumnName(query, item->FieldNum));
        AddPlanLine(query, "");
        if (query.HavingExpressionTokens) {
            AddPlanLine(query, "The expression:");
            AddPlanLine(query, "");
            AddPlanLine(query, ExpressionToText(query.HavingExpressionTokens.get()));
            AddPlanLine(query, "");
            AddPlanLine(query, "will be applied to each grouped row in the result set after the result set is generated");
            AddPlanLine(query, "");
        }
    } else if (query.DistinctResult) {
        AddPlanLine(query, "Result set will consist of one or more distinct rows");
        AddPlanLine(query, "");
        AddPlanLine(query, "Duplicate result set rows will be removed using a temporary index on all of the result "
                           "set columns");
        AddPlanLine(query, "");
    } else {
        AddPlanLine(query, "Result set will consist of one or more rows");
        AddPlanLine(query, "");
    }
    if (!query.OrderByFields.empty() && query.OrderByExistingIndex) {
        AddPlanLine(query, IndexLine(query, query.OrderByIndexPos));
        AddPlanLine(query, "");
    } else if (!query.OrderByFields.empty()) {
        AddPlanLine(query, std::string("Result set will be ordered by the following column(s) using a ") +
                               (query.OrderByCaseInsensitive ? "case-insensitive" : "case-sensitive") +
                               " temporary index:");
        AddPlanLine(query, "");
        for (const auto& item : query.OrderByFields)
            AddPlanLine(query, ResultColumnName(query, item->FieldNum) + (item->Descending ? " DESC" : " ASC"));
        AddPlanLine(query, "");
    } else if (severalGroups) {
        AddPlanLine(query, "Result set will be ordered by the temporary index created for the grouping");
        AddPlanLine(query, "");
    }
    if (!query.MergeQueries.empty()) {
        AddPlanLine(query, "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT "
                           "operations, and any distinct merging will use a temporary index");
        AddPlanLine(query, "");
    }
}

void WritePlanScanExpression(TDataQuery& query) {
    if (!query.GeneratePlan() || !query.ScanExpressionTokens) return;
    AddPlanLine(query, "Scan Expression Execution");
    AddPlanLine(query, "-------------------------");
    AddPlanLine(query, "");
    AddPlanLine(query, "The expression:");
    AddPlanLine(query, "");
    AddPlanLine(query, ExpressionToText(query.ScanExpressionTokens.get()));
    AddPlanLine(query, "");
    AddPlanLine(query, "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the "
                       "result set is generated");
    AddPlanLine(query, "");
}

// Before the rows are generated: the scan expression and how joins are executed.
void WritePlanExecution(TDataQuery& query) {
    if (!query.GeneratePlan()) return;
    WritePlanScanExpression(query);
    if (query.SourceTables.size() < 2 || query.LiveResult) return;
    AddPlanLine(query, "Join Execution");
    AddPlanLine(query, "--------------");
    AddPlanLine(query, "");
    if (query.JoinOptimizeCosts) {
        AddPlanLine(query, "Costs ARE being taken into account when executing this join");
        AddPlanLine(query, "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the "
                           "optimizer to stop considering costs when optimizing this join");
    } else {
        AddPlanLine(query, "Costs ARE NOT being taken into account when executing this join");
        AddPlanLine(query, "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer "
                           "to consider costs when optimizing this join");
    }
    AddPlanLine(query, "");
}

// The join tree as one plan entry: the driving table, then each join in table order.
std::string DescribeJoins(TDataQuery& query) {
    TSourceTable& driver = *query.MasterSourceTable();
    std::string text = "The driver table is the " + driver.TableName() + " table (" + driver.AliasName() + ")";
    for (const auto& table : query.SourceTables) {
        for (const auto& join : table->Joins) {
            TSourceTable& target = *join->TargetTable;
            text += "\r\n\r\nThe " + table->TableName() + " table (" + table->AliasName() + ") is joined to the " +
                    target.TableName() + " table (" + target.AliasName();
            if (join->JoinType == jtNone) text += ") with a " + JoinTypeName(jtNone);
            else if (join->JoinTokens)
                text += ") with the " + JoinTypeName(join->JoinType) + " expression:\r\n\r\n" +
                        ExpressionToText(join->JoinTokens.get());
            else text += ")";
        }
    }
    return text;
}

bool OrderJoins(TDataQuery& query);

// False when the caller gave up while the joins were being ordered.
// Each table's WHERE filters dropped (with its range), to be built anew.
void DropWhereFilters(TSourceTable& table) {
    TDataCursor& cursor = *table.Cursor;
    table.WhereFiltersKept = false;
    if (cursor.FilterCount() > 0) cursor.DropFilter(0);
    cursor.ResetRange();
}

bool RefreshSourceTables(TDataQuery& query, bool filters = true, const TKeptWhereValues* taken = nullptr) {
    // The filters the last execution left take the new values, where nothing else changes with them;
    // before the tables' locks, whose refresh then builds them from those values (unless the caller
    // took them already, before a lock of its own).
    const bool kept = filters && KeptWhereFiltersServe(query);
    TKeptWhereValues takenHere;
    if (kept && !taken) {
        TakeKeptWhereValues(query, takenHere);
        taken = &takenHere;
    }
    if (query.GeneratePlan()) {
        AddPlanLine(query, "Tables Involved");
        AddPlanLine(query, "---------------");
        AddPlanLine(query, "");
    }
    for (auto& table : query.SourceTables) {
        TDataCursor& cursor = *table->Cursor;
        TReadLockScope hold(cursor, TReadLockScope::TEntry::Lock);
        if (query.GeneratePlan())
            AddPlanLine(query, table->TableName() + " (" + table->AliasName() + ") table opened " +
                                   (cursor.Exclusive() ? "exclusive" : "shared") + ", has " +
                                   std::to_string(cursor.TotalRecordCount()) + " rows");
        table->KeepRowCopy();
        if (!kept) DropWhereFilters(*table);
        table->EndOfTable = false;
        for (auto& join : table->Joins) {
            join->FilterHandle = 0;
            join->FilterTried = false;
        }
    }
    if (query.GeneratePlan()) AddPlanLine(query, "");
    if (query.QueryType == stmtkind::Select) WritePlanResultSet(query);
    if (!filters) return true;
    WritePlanWhereHeader(query);
    // TOP over an order an index of the driving table gives reads in that index's order and stops.
    if (TSourceTable* driver = query.MasterSourceTable(); driver && !KeepsEdgeIndex(query))
        driver->Cursor->SelectIndex(query.OrderByExistingIndex ? query.OrderByIndexPos : kPhysicalIndexPos);
    if (kept) {
        if (RefreshKeptWhereFilters(query, taken)) return true;
        for (auto& table : query.SourceTables) {
            TReadLockScope hold(*table->Cursor, TReadLockScope::TEntry::Lock);
            DropWhereFilters(*table);
        }
    }
    query.WhereCostSet = false;
    query.TotalWhereCost = 0;
    // A table read alone is under no join.
    auto underOuterJoins = query.SourceTables.size() > 1 ? TablesUnderLeftOuterJoins(query)
                                                         : std::unordered_set<const TSourceTable*>{};
    for (auto& table : query.SourceTables) {
        TReadLockScope hold(*table->Cursor, TReadLockScope::TEntry::Lock);
        ApplyWhereFilters(query, *table, underOuterJoins.count(table.get()) != 0, true);
    }
    if (query.JoinedResult && !query.OrderByExistingIndex) {
        if (!OrderJoins(query)) return false;
        underOuterJoins = TablesUnderLeftOuterJoins(query);
    }
    for (auto& table : query.SourceTables)
        ApplyWhereFilters(query, *table, underOuterJoins.count(table.get()) != 0, false);
    return true;
}

bool OrderJoins(TDataQuery& query) {
    if (query.GeneratePlan()) {
        AddPlanLine(query, "Join Ordering");
        AddPlanLine(query, "-------------");
        AddPlanLine(query, "");
        AddPlanLine(query, DescribeJoins(query));
        AddPlanLine(query, "");
        if (!query.NoJoinOptimizations) {
            AddPlanLine(query, "Optimizer will attempt to re-order the joins to a more optimal order");
            AddPlanLine(query, "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer "
                               "to leave the joins in their declared order");
            AddPlanLine(query, "");
        }
    }
    bool aborted = false;
    const bool reordered = OptimizeJoinOrder(query, aborted);
    if (aborted) return false;
    if (!query.GeneratePlan()) return true;
    if (reordered) {
        AddPlanLine(query, "Optimized Join Ordering");
        AddPlanLine(query, "-----------------------");
        AddPlanLine(query, "");
        AddPlanLine(query, DescribeJoins(query));
    } else if (query.NoJoinOptimizations) {
        AddPlanLine(query, "The joins have not been attempted to be optimized due to the inclusion of the "
                           "NOJOINOPTIMIZE clause");
    } else {
        AddPlanLine(query, "The joins are already in optimal order and cannot be optimized any further");
    }
    AddPlanLine(query, "");
    return true;
}

}  // namespace

void RefreshExtraTables(TDataQuery& query) {
    for (auto& table : query.ExtraTables) {
        if (!table->Cursor) query.ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
        table->Cursor->Refresh();
    }
}

bool RefreshSourceRows(TDataQuery& query) {
    if (!RefreshSourceTables(query)) return false;
    WritePlanScanExpression(query);
    return true;
}

void WriteResultBlob(TDataCursor& result, uint16_t fieldNum, uint8_t* record, const void* data, size_t size) {
    int32_t unused = 0;
    result.OpenBlob(fieldNum, record, kBlobOpenWrite, false, false, unused);
    result.PutBlob(fieldNum, record, 0, data, static_cast<int32_t>(size));
}

// The BLOB buffers a result record holds are released once it is stored or dropped.
void FreeResultBlobs(TDataQuery& query, uint8_t* record) {
    if (!query.HasBlobFields) return;
    TDataCursor& result = *query.ResultTable;
    for (const auto& field : query.ResultFields) {
        const auto num = static_cast<int16_t>(field->ResultNum);
        if (result.GetFieldDefinition(num)->DataType == fldBLOB && result.ValidBlobHandle(field->ResultNum, record))
            result.FreeBlob(field->ResultNum, record);
    }
}


namespace {

// A value of these types is stored as its bytes, written as they are read: a column of one copied
// into a result column of the same type and size takes the null flag and the bytes as they stand.
bool StoredAsItsBytes(const TFieldDefinition& from, const TFieldDefinition& to) {
    const auto pseudo = [](uint16_t n) { return n == kRecordIDFieldNum || n == kRecordHashFieldNum; };
    return from.DataType == to.DataType && from.DataSize == to.DataSize && from.DataType != fldSTRING &&
           from.DataType != fldBLOB && from.DataType != fldBOOLEAN && !pseudo(from.FieldNum) &&
           !pseudo(to.FieldNum) && !to.ExpressionField;
}

}  // namespace

TResultFill::TResultFill(TDataQuery& query) : FQuery(query) {
    TDataCursor& result = *query.ResultTable;
    const bool plainResult = !result.HasExpressionFields();
    FColumns.reserve(query.ResultFields.size());
    for (const auto& field : query.ResultFields) {
        if (field->IsExpression || !field->SourceTable || field->CalculationType != rcNone) continue;
        TSourceTable& source = *field->SourceTable;
        const TFieldDefinition& def = *source.Cursor->GetFieldDefinition(static_cast<int16_t>(field->FieldNum));
        const TFieldDefinition& target = *result.GetFieldDefinition(static_cast<int16_t>(field->ResultNum));
        TKind kind = TKind::Value;
        if (plainResult && StoredAsItsBytes(def, target)) kind = TKind::Bytes;
        else if (def.DataType == fldBLOB) kind = TKind::Blob;
        FColumns.push_back({&source, &def, &target, field->FieldNum, field->ResultNum, kind});
    }
}

const TResultFill& TResultFill::Of(TDataQuery& query) {
    if (!query.ResultFill) query.ResultFill = std::make_shared<const TResultFill>(query);
    return *query.ResultFill;
}

void TResultFill::Fill(uint8_t* record, std::vector<uint8_t>& value) const {
    TDataCursor& result = *FQuery.ResultTable;
    // The row image of the source of the last column copied as bytes, asked for once per source
    // while nothing between (a BLOB or a value read) may move it.
    const TSourceTable* imageOf = nullptr;
    const uint8_t* image = nullptr;
    for (const TColumn& column : FColumns) {
        TSourceTable& source = *column.Source;
        const TFieldDefinition& def = *column.From;
        if (column.Kind == TKind::Bytes) {
            if (imageOf != &source) {
                imageOf = &source;
                image = source.RowImage();
            }
            const uint8_t* from = image + def.Offset;
            uint8_t* to = record + column.To->Offset;
            // A NULL keeps zero bytes, as a NULL written to the column does.
            if (from[0] == 0)
                std::memset(to, 0, static_cast<size_t>(def.DataSize) + 1);
            else
                std::memcpy(to, from, static_cast<size_t>(def.DataSize) + 1);
            to[0] = from[0] == 0 ? 0 : 1;
            continue;
        }
        imageOf = nullptr;
        if (column.Kind == TKind::Blob) {
            // Copied into the result's BLOB; NULL stays NULL.
            std::string blob;
            source.KeepRowCopy();
            if (!ReadBlobValue(*source.Cursor, column.FieldNum, source.CurRecord.data(), blob)) continue;
            if (column.To->DataType != fldBLOB) continue;
            WriteResultBlob(result, column.ResultNum, record, blob.data(), blob.size());
            continue;
        }
        // The read fills the value's DataSize bytes; the byte after them ends a text.
        const size_t size = static_cast<size_t>(def.DataSize) + 1;
        if (value.size() < size) value.resize(size);
        bool blank = true;
        source.Cursor->ReadFieldValue(def, source.RowImage(), value.data(), blank);
        value[size - 1] = 0;
        result.PutField(static_cast<int16_t>(column.ResultNum), record, blank ? nullptr : value.data());
    }
}

void StoreResultValue(TDataQuery& query, uint16_t resultNum, uint8_t* record, TExpToken& value,
                      std::vector<uint8_t>& buffer) {
    TDataCursor& result = *query.ResultTable;
    const TFieldDefinition& def = *result.GetFieldDefinition(static_cast<int16_t>(resultNum));
    if (value.IsNull) {
        result.PutField(static_cast<int16_t>(resultNum), record, nullptr);
        return;
    }
    if (def.DataType == fldBLOB) {
        const size_t size = value.DataType == fldSTRING || value.SubType == exprsubtype::Memo
                                ? ExprTextLength(value)
                                : static_cast<size_t>(std::max(0, value.DataSize()));
        WriteResultBlob(result, resultNum, record, value.Value(), size);
        return;
    }
    if (def.DataType == fldSTRING) {
        // At most the column's width of the text is kept.
        buffer.assign(static_cast<size_t>(def.DataSize) + 1, 0);
        const size_t length = std::min(ExprTextLength(value), static_cast<size_t>(def.DataSize) - 1);
        std::memcpy(buffer.data(), ExprText(value), length);
        result.PutField(static_cast<int16_t>(resultNum), record, buffer.data());
    } else {
        result.PutField(static_cast<int16_t>(resultNum), record, value.Value());
    }
}

void EvaluateResultExpressions(TDataQuery& query, uint8_t* record, std::vector<uint8_t>& value) {
    for (const auto& field : query.ResultFields) {
        // Expressions over aggregates are evaluated on the finished group rows.
        if (!field->IsExpression || field->CalculationType != rcNone || field->IsAggregateExpression) continue;
        TExpToken* tree = field->ExpressionTokens.get();
        EvaluateExpression(tree, nullptr, &query, GetSourceFieldValue, static_cast<uint32_t>(query.LocaleID));
        StoreResultValue(query, field->ResultNum, record, *tree, value);
    }
}

namespace {

bool RowLimitReached(TDataQuery& query, int32_t rows) {
    if (query.MaxNumOfRows >= 0 && rows >= query.MaxNumOfRows) return true;
    return query.TopRows >= 0 && query.MergeQueries.empty() && !query.HasHavingExpression && !query.GroupedResult &&
           !query.DistinctResult && (query.OrderByFields.empty() || query.OrderByExistingIndex) &&
           rows >= query.TopRows;
}

// Keeps the first TOP rows of the result in its order.
void CutToTop(TDataQuery& query) {
    TDataCursor& result = *query.ResultTable;
    if (query.TopRows < 0 || !query.MergeQueries.empty()) return;
    result.ForceRefresh();
    result.SelectIndex(0);
    std::vector<uint8_t> record(result.RecordSize(), 0);
    while (result.RecordCount() > query.TopRows) {
        result.SetToEnd();
        if (result.GetPriorRecord(record.data()) != 0) break;
        result.DeleteRecord(record.data(), false);
    }
}

// TOP with an ORDER BY: the result holds at most TOP rows, the lowest in ORDER BY order; among equal
// keys the row read first stays.
class TTopRows {
public:
    TTopRows(TDataQuery& query, TDataCursor& result)
        : FResult(result), FTop(query.TopRows),
          FLength(PartialKeyLength(result.KeyDescription(), static_cast<int32_t>(query.OrderByFields.size()), 0)) {}

    void Add(uint8_t* record) {
        if (FResult.RecordCount() < FTop) {
            FResult.AppendRecord(record, false, true, true, true, false);
            if (FResult.RecordCount() == FTop) NoteLast();
            return;
        }
        if (FTop <= 0) return;
        FResult.GetKeyValues(record, FKey.data());
        if (CompareKeys(FResult.KeyDescription(), FKey.data(), FLast.data(), FLength) >= 0) return;
        FResult.AppendRecord(record, false, true, true, true, false);
        std::vector<uint8_t> last(FResult.RecordSize(), 0);
        FResult.SetToEnd();
        if (FResult.GetPriorRecord(last.data()) == 0) FResult.DeleteRecord(last.data(), false);
        NoteLast();
    }

private:
    void NoteLast() {
        std::vector<uint8_t> last(FResult.RecordSize(), 0);
        FResult.SetToEnd();
        if (FResult.GetPriorRecord(last.data()) == 0) FResult.GetKeyValues(last.data(), FLast.data());
    }

    TDataCursor& FResult;
    int32_t FTop;
    int32_t FLength;
    TKeyBuffer FLast{};
    TKeyBuffer FKey{};  // the key of the row at hand, kept between rows to spare clearing it for each
};

// The rows a DISTINCT or UNION result holds already, by the bytes their record hash covers (the
// visible columns other than BLOBs): a row equal in them to an earlier one has its hash, so it is
// known as a duplicate without hashing it and probing the hash index. Memory stays within a bound;
// past it, new rows are left to the hash index alone.
class TSeenRows {
public:
    explicit TSeenRows(TDataCursor& result) {
        // Only a result set's hash is taken over these columns alone.
        if (!result.ResultSet()) return;
        const size_t length = result.PhysicalRecordSize();
        for (int32_t i = 1; i <= result.PhysicalFieldCount(); ++i) {
            const TFieldDefinition& f = *result.GetPhysicalFieldDefinitionByPos(i);
            if (f.ExpressionField || f.DataType == fldBLOB || f.Hidden) continue;
            const size_t start = f.Offset, end = start + f.DataSize + 1u;
            if (start < static_cast<size_t>(kRecordPrefixSize) || end > length) continue;
            FSpans.emplace_back(start, end);
        }
        FUsable = !FSpans.empty();
    }

    // True when an earlier row had the same hashed bytes; else the row is noted for later ones.
    bool Repeats(const uint8_t* record) {
        if (!FUsable) return false;
        FKey.clear();
        for (const auto& [start, end] : FSpans) FKey.append(reinterpret_cast<const char*>(record) + start, end - start);
        if (FRows.count(FKey) != 0) return true;
        if (FBytes + FKey.size() <= kMaxBytes) {
            FBytes += FKey.size() + sizeof(std::string);
            FRows.insert(FKey);
        }
        return false;
    }

private:
    static constexpr size_t kMaxBytes = 8u << 20;
    std::vector<std::pair<size_t, size_t>> FSpans;
    std::unordered_set<std::string> FRows;
    std::string FKey;
    size_t FBytes = 0;
    bool FUsable = false;
};

// False when the caller aborted through the progress callback; the rows stored so far stay.
// Kept out of line: the short reads of one row (MIN, MAX, COUNT) go past it in ExecuteQuery.
[[gnu::noinline]] bool ExecuteRows(TDataQuery& query) {
    TDataCursor& result = *query.ResultTable;
    TSourceTable* driver = query.MasterSourceTable();
    // The row's buffers are the thread's, taken for this fill and given back after it (a statement
    // run inside this one, from a progress callback, takes empty ones), so that executing a statement
    // again allocates none for them.
    thread_local std::vector<uint8_t> tRowRecord, tRowValue;
    TBorrowedList<uint8_t> recordRoom(&tRowRecord), valueRoom(&tRowValue);
    std::vector<uint8_t>& record = *recordRoom;
    std::vector<uint8_t>& value = *valueRoom;
    record.assign(result.RecordSize(), 0);
    // A row still in the table is the last execution's, kept (see KeepsLastResultRow) until this
    // one's rows are known: the first new row is held back; a single one then replaces the kept row,
    // and a second one, or none, has the table emptied first, as if nothing had been kept.
    bool kept = result.TotalRecordCount() > 0;
    thread_local std::vector<uint8_t> tHeldRow;
    TBorrowedList<uint8_t> heldRoom(&tHeldRow);
    std::vector<uint8_t>& held = *heldRoom;
    bool holding = false;
    // Over one source table a result ordered by record ID alone keeps the source rows' IDs.
    const TIndexDefinition& primary = result.GetIndexDefinition(0);
    const bool keepIDs =
        query.SourceTables.size() == 1 && primary.KeyFields[query.MergePartNum != 0 ? 1 : 0] == kRecordIDFieldNum;
    struct TKeepIDs {
        TDataCursor& C;
        ~TKeepIDs() { C.SetSuppressRecordIDs(false); }
    } keep{result};
    result.SetSuppressRecordIDs(keepIDs);
    int32_t rows = 0;
    // DISTINCT, and a chain of UNIONs, keep the first of each row through the hash index.
    const bool dedupe = query.DistinctResult || query.MergeIndexMade;
    if (dedupe) result.SelectIndex(1);
    TPrimaryIndexOnExit primaryIndex(result);
    std::unique_ptr<TSeenRows> seen;
    if (dedupe) seen = std::make_unique<TSeenRows>(result);
    std::unique_ptr<TTopRows> top;
    if (query.TopRows >= 0 && !query.OrderByFields.empty() && !query.OrderByExistingIndex && !query.DistinctResult &&
        query.MergeQueries.empty())
        top = std::make_unique<TTopRows>(query, result);
    // A result's index is built from all its keys at the end rather than row by row (rows that
    // are compared as they come, of DISTINCT, TOP or a merge, need it as they go).
    TBulkPrimaryKeysEnd bulkIndex;
    const bool bulk =
        !top && !dedupe && query.TopRows < 0 && query.MergeQueries.empty() && query.ResultTableName.empty();
    if (bulk && !kept) bulkIndex.Begin(result);
    const auto dropKept = [&] {
        kept = false;
        result.EmptyPrivateTable();
        if (bulk) bulkIndex.Begin(result);
        if (!std::exchange(holding, false)) return;
        result.AppendRecord(held.data(), false, true, true, true, false);
    };
    // The end of the rows (all of them, or those stored before an abort) for a kept row.
    const auto settleKept = [&] {
        if (!kept) return;
        if (holding && result.ReplaceSoleRow(held.data())) {
            kept = holding = false;
            return;
        }
        dropKept();
    };
    // A condition without columns is decided once.
    TProgress progress(query, *driver->Cursor);
    if (query.ScanExpressionTokens && !ContainsFieldTokensOf(query.ScanExpressionTokens.get()) &&
        !ConditionHolds(query, query.ScanExpressionTokens.get())) {
        settleKept();
        bulkIndex.Finish();
        return progress.Finish();
    }
    struct TRecordBlobs {
        TDataQuery& Q;
        uint8_t* Record;
        ~TRecordBlobs() {
            try {
                FreeResultBlobs(Q, Record);
            } catch (...) {
                // Releasing buffers on the way out of a failed row never hides its error.
            }
        }
    } blobs{query, record.data()};
    const TResultFill& fill = TResultFill::Of(query);
    for (bool more = driver->FirstRecordRead(); more; more = driver->NextRecordRead()) {
        if (!progress.Step()) {
            settleKept();
            bulkIndex.Finish();
            return false;
        }
        if (!ConditionHolds(query, query.ScanExpressionTokens.get())) continue;
        FreeResultBlobs(query, record.data());
        result.InitRecord(record.data());
        fill.Fill(record.data(), value);
        EvaluateResultExpressions(query, record.data(), value);
        if (RowLimitReached(query, rows)) break;
        ++rows;
        if (keepIDs) PutRecordID(record.data(), GetRecordID(driver->RowImage()));
        if (dedupe) {
            // A row whose hash the index holds already is a duplicate.
            bool repeated = seen->Repeats(record.data());
            if (!repeated) {
                PutRecordHash(record.data(), result.CalcRecordHash(record.data()));
                // A new row goes in with one look at the hash index, which takes its hash.
                const std::optional<bool> added = top ? std::nullopt : result.AppendRecordIfNew(record.data());
                if (added == true) continue;
                repeated = added.has_value();
            }
            if (repeated || result.Find(false, record.data(), 1, false, 0, nullptr)) {
                // A UNION's duplicate still takes its record ID, as if stored and merged away later.
                if (!query.DistinctResult && !keepIDs) result.SetLastRecordID(NextSequenceNumber(result.LastRecordID()));
                continue;
            }
        }
        // A row found through the hash index carries its hash already.
        if (top) {
            top->Add(record.data());
            continue;
        }
        if (kept && !holding) {
            held.assign(record.begin(), record.end());
            holding = true;
            continue;
        }
        if (kept) dropKept();
        result.AppendRecord(record.data(), false, !dedupe, true, true, false);
    }
    settleKept();
    bulkIndex.Finish();
    return progress.Finish();
}

}  // namespace

namespace {

// A SELECT's read locks on its source tables, taken once before the tables are refreshed and held
// to the end of its rows, so that the steps between do not take and release them on every cache
// miss and the rows come from one state of each table. Writers of other processes wait meanwhile;
// past the bound the locks are let go between two driving rows for a moment a polling writer
// sees, and taken again, which brings the cursors up to date when a writer got in. At the end the
// locks may stay held for the next statement on the same tables (see kept_reads.h).
class TStatementReadHold {
public:
    explicit TStatementReadHold(TDataQuery& query) : FQuery(query), FPrevious(tActive) {
        tActive = this;
        try {
            Take();
        } catch (...) {
            Release();
            tActive = FPrevious;
            throw;
        }
    }
    ~TStatementReadHold() {
        tActive = FPrevious;
        try {
            // The next statement on these tables may find the locks still held: a short one, whose
            // lock and release are a good part of its time (a long one would gain nothing, and
            // would bring the bound on back-to-back statements closer).
            Release(std::chrono::steady_clock::now() - FSince < kKeptAfterAtMost);
        } catch (...) {
            // Letting the locks go on the way out of a failed statement keeps its error.
        }
    }
    TStatementReadHold(const TStatementReadHold&) = delete;
    TStatementReadHold& operator=(const TStatementReadHold&) = delete;

    // The hold of query's rows on this thread, if any (a statement run from a progress callback
    // meanwhile is not the one holding).
    static TStatementReadHold* Of(const TDataQuery& query) {
        return tActive && &tActive->FQuery == &query ? tActive : nullptr;
    }
    // The hold of the innermost statement running on this thread, if any.
    static TStatementReadHold* Active() { return tActive; }

    void Renew() {
        // The clock is read every few driving rows only: reading it costs more than a plain row.
        if (FHeld->empty() || ++FSteps % kStepsPerClockRead != 0 ||
            std::chrono::steady_clock::now() - FSince < std::chrono::milliseconds(StatementReadLockBound()))
            return;
        // Taking the locks again may bring a cursor up to date under its row: the rows the
        // statement stands on are kept as they were read.
        for (auto& table : FQuery.SourceTables) table->KeepRowCopy();
        Release();
        // A writer polls for the lock at its wait time: the gap spans two of its attempts.
        const TDataSession* session = FQuery.DataSession();
        std::this_thread::sleep_for(keptreads::WriterGap(session ? session->DataEngine() : nullptr));
        Take();
    }

    void Without(const std::function<void()>& ask) {
        if (FHeld->empty()) {
            ask();
            return;
        }
        for (auto& table : FQuery.SourceTables) table->KeepRowCopy();
        Release();
        // Should ask fail, the locks stay let go: the statement ends with its error.
        ask();
        Take();
    }

private:
    void Take() {
        for (auto& table : FQuery.SourceTables)
            if (table->Cursor && table->Cursor->BeginReadLockHold()) FHeld->push_back(table->Cursor);
        FSince = std::chrono::steady_clock::now();
    }
    void Release(bool keep = false) {
        // Emptied whatever happens: a cursor whose unlock failed is not let go twice.
        struct TEmptied {
            std::vector<TDataCursor*>& Held;
            ~TEmptied() { Held.clear(); }
        } emptied{*FHeld};
        for (TDataCursor* cursor : *FHeld) cursor->EndReadLockHold(keep);
    }

    static constexpr uint32_t kStepsPerClockRead = 16;
    static constexpr auto kKeptAfterAtMost = std::chrono::milliseconds(2);
    static thread_local TStatementReadHold* tActive;
    // The list's room, kept for the thread's next statement (one run inside this one, from a
    // progress callback, takes an empty list): an execution allocates nothing for it.
    static thread_local std::vector<TDataCursor*> tSpareHeld;
    uint32_t FSteps = 0;
    TDataQuery& FQuery;
    TStatementReadHold* FPrevious;
    TBorrowedList<TDataCursor*> FHeld{&tSpareHeld};
    std::chrono::steady_clock::time_point FSince;
};

thread_local TStatementReadHold* TStatementReadHold::tActive = nullptr;
thread_local std::vector<TDataCursor*> TStatementReadHold::tSpareHeld;

}  // namespace

void AskWithoutReadHold(const std::function<void()>& ask) {
    if (TStatementReadHold* hold = TStatementReadHold::Active())
        hold->Without(ask);
    else
        ask();
}

int32_t StatementReadLockBound() { return keptreads::StatementBound(); }
void SetStatementReadLockBound(int32_t milliseconds) { keptreads::SetStatementBound(milliseconds); }

TProgress::TProgress(TDataQuery& query, TDataCursor& driver)
    : FQuery(query), FDriver(driver), FTotal(driver.RecordCount()) {}

namespace {

// The rows of the last execution go. A private result drops them at once, also when the caller
// deleted them all already: its counters (the last record ID among them) start again as a new
// table's. Of an INTO table a few are deleted one by one, which keeps the table's files and their
// pages, and more are cut off with the files.
void ClearResultTable(TDataCursor& result) {
    constexpr int32_t kFewRows = 64;
    const int32_t count = result.TotalRecordCount();
    if (result.Temporary() && result.Exclusive() && !result.IsRemote()) {
        if (count > 0 || result.LastRecordID() != 0) result.EmptyPrivateTable();
        return;
    }
    if (count == 0) return;
    if (count > kFewRows) {
        result.EmptyTable();
        return;
    }
    result.SelectIndex(kPhysicalIndexPos);
    std::vector<uint8_t> record(result.RecordSize(), 0);
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) result.DeleteRecord(record.data(), false);
    if (result.TotalRecordCount() != 0) result.EmptyTable();
}

// Rows merged by UNION ALL alone are never compared, and a chain of UNIONs without its merge index
// from the start compares rows held in memory, by their bytes: like a result without set
// operations, a private result of such a chain computes its rows' hashes where they are read, not as
// they are stored (those the merge index needs, where a UNION falls back on it, are stored before
// it is built). A server's result keeps them stored: its record images go to clients as they are.
void DeferHashesOfUnions(const TDataQuery& query, TDataCursor& result) {
    if (query.MergeQueries.empty() || !query.ResultTableName.empty() || query.DistinctResult ||
        result.DefersRecordHash() || (result.DataSession() && result.DataSession()->IsServer()))
        return;
    const auto all = [&](TMergeType kind) {
        return std::all_of(query.MergeQueries.begin(), query.MergeQueries.end(),
                           [&](const auto& part) { return part->MergeType == kind; });
    };
    if (all(mtUnionAll) || (all(mtUnion) && !query.MergeIndexMade)) result.SetDeferRecordHash(true);
}

// A statement that fails while filling its private result leaves none of its rows: the table is
// emptied (its rows are appended without undo, see the cursor's straight append). Best effort: the
// statement's own error is the one reported, and the next execution empties the table anyway.
void DiscardFailedResult(TDataCursor& result) noexcept {
    if (!result.Temporary() || !result.Exclusive() || result.IsRemote()) return;
    try {
        result.EmptyPrivateTable();
    } catch (...) {
        // The statement's own error is the one to report.
    }
}

}  // namespace

bool TProgress::Step() {
    // Asked at every row, so that a join that makes many rows of one driving row stops too.
    if (FQuery.CancelRequested()) return false;
    // Every row, also each of one driving row's joined rows: a large fan-out is held to the bound
    // as a run of driving rows is.
    if (TStatementReadHold* hold = TStatementReadHold::Of(FQuery)) hold->Renew();
    const int32_t physical = FDriver.PhysicalRecordNumber();
    if (physical == FLastPhysical) return true;
    FLastPhysical = physical;
    // The percentage is min(100, count * 100 / total), compared with the next one due without a
    // division per row. Rows appended meanwhile may make the count pass the total: never above
    // 100, never a division by zero.
    const int64_t scaled = FCounter * 100;
    ++FCounter;
    const int32_t due = FLastReported + FQuery.ProgressPercent();
    if (due <= 100 && (FTotal <= 0 || scaled >= static_cast<int64_t>(due) * FTotal)) {
        FLastReported = FTotal > 0 ? static_cast<int32_t>(std::min<int64_t>(100, scaled / FTotal)) : 100;
        bool abort = false;
        FQuery.ReportProgress(static_cast<uint16_t>(FLastReported), abort);
        if (abort) return false;
    }
    return true;
}

bool TProgress::Finish() {
    if (FLastReported == 100) return true;
    FLastReported = 100;
    bool abort = false;
    FQuery.ReportProgress(100, abort);
    return true;
}

bool ContainsPseudoColumns(const TExpToken* token, const void* dataSource) {
    if (!token) return false;
    if (token->TokenType == etFIELD)
        return (token->FieldNumber == kRecordIDFieldNum || token->FieldNumber == kRecordHashFieldNum) &&
               (!dataSource || token->DataSource == dataSource);
    if (ContainsPseudoColumns(token->LeftExpToken, dataSource) || ContainsPseudoColumns(token->RightExpToken, dataSource))
        return true;
    for (const TExpToken* a : token->ArgumentExpTokens)
        if (ContainsPseudoColumns(a, dataSource)) return true;
    return false;
}

bool ContainsFieldTokensOf(const TExpToken* token) {
    if (!token) return false;
    if (token->TokenType == etFIELD) return true;
    if (ContainsFieldTokensOf(token->LeftExpToken) || ContainsFieldTokensOf(token->RightExpToken)) return true;
    for (const TExpToken* a : token->ArgumentExpTokens)
        if (ContainsFieldTokensOf(a)) return true;
    return false;
}

// The IN predicate's sub-query answers through a filter on its result table: the sub-query's column
// equal to a constant that stands for the outer side, evaluated again for each outer row.
void TDataQuery::BuildSubSelectFilter(TExpToken* subInToken) {
    TDataCursor& result = *ResultTable;
    if (SubSelectFilterHandle != 0) {
        result.ResetFilter(SubSelectFilterHandle, nullptr, this, GetSourceFieldValue, LocaleID);
        return;
    }
    TExpToken* probe = subInToken->GetArgumentExpToken(0);
    if (!probe || ResultFields.empty()) return;
    // A live result is the source table's cursor, whose filters read its own columns; a canned one
    // holds the column first.
    const TFieldDefinition* found =
        LiveResult ? result.GetPhysicalFieldDefinitionByNumber(static_cast<int16_t>(ResultFields.front()->FieldNum))
                   : result.GetFieldDefinition(1);
    if (!found) ExecuteError("Internal error: sub-query filter error");
    const TFieldDefinition& def = *found;
    auto* column = new TExpToken;
    TExpTree tree(column);
    column->TokenType = etFIELD;
    column->FieldName = def.FieldName;
    column->FieldNumber = def.FieldNum;
    column->DataType = def.DataType;
    column->SubType = def.SubType;
    column->DataDecimals = def.DataDecimals;
    column->SetDataSize(std::max<int32_t>(def.DataSize, 1));
    TExpToken* constant =
        MakeConstantToken(column, probe, nullptr, this, GetSourceFieldValue, static_cast<uint32_t>(LocaleID));
    if (!constant) ExecuteError("Internal error: sub-query filter error");
    // The outer side stays in the outer statement's tree, which lives as long as the filter.
    constant->ParamExpToken = probe;
    auto* equal = new TExpToken;
    equal->TokenType = etBINARY;
    equal->TokenOperator = eoEQ;
    equal->DataType = exprtype::Boolean;
    equal->SetDataSize(2);
    equal->LeftExpToken = tree.release();
    equal->RightExpToken = constant;
    column->UpperExpToken = equal;
    constant->UpperExpToken = equal;
    tree.reset(equal);
    int32_t handle = 0;
    result.AddFilter(this, nullptr, tree.release(), true, true, true, false, true, nullptr, handle);
    result.ActivateFilter(handle);
    SubSelectFilterHandle = handle;
    if (!GeneratePlan()) return;
    const TFilter* filter = result.FindFilter(handle);
    const int64_t cost = filter && filter->FilterTokens() ? filter->FilterTokens()->OptimizeCost : 0;
    AddPlanLine(*this, "Sub-Query Execution");
    AddPlanLine(*this, "-------------------");
    AddPlanLine(*this, "");
    AddPlanLine(*this, "The expression:");
    AddPlanLine(*this, "");
    AddPlanLine(*this, ExpressionToText(subInToken));
    AddPlanLine(*this, "");
    AddPlanLine(*this, std::string(filter && filter->Rewritten() ? "has been rewritten and is " : "is ") +
                           OptimizeLevelName(filter ? filter->OptimizeLevel() : olNone) +
                           " and is estimated to cost " + std::to_string(cost) + " bytes per candidate row");
    AddPlanLine(*this, "");
}

int32_t TDataQuery::ResultRecordCount() { return SubSelectFilterHandle != 0 ? ResultTable->RecordCount() : 0; }

void TDataQuery::SaveResultToTable(const std::string& newDataDirectoryName, const std::string& newTableName,
                                   bool sendProgress) {
    if (QueryType != stmtkind::Select || !Prepared || !IsOpen || !ResultTable)
        ExecuteError("Only the result of an executed SELECT statement can be saved to a table");
    // An in-place result is the first source table's own cursor, its WHERE conditions filters on it.
    TDataCursor* source = InPlaceResult && !SourceTables.empty() ? SourceTables[0]->Cursor : ResultTable;
    if (!source) ExecuteError("Only the result of an executed SELECT statement can be saved to a table");
    // No database named: the statement's own, not the folder of the source (a canned result lives in
    // the session's private folder, where a saved table would be lost).
    std::string target = newDataDirectoryName;
    if (target.empty()) target = DataDirectory()->InMemory() ? std::string("Memory") : DataDirectory()->Directory();
    SaveCursorToTable(*this, *source, target, newTableName, sendProgress);
}

bool TDataQuery::ExecuteSelect(uint64_t start) {
    bool completed = true;
    TDataCursor& result = *ResultTable;
    if (LiveResult) {
        // The driver cursor itself, every WHERE condition a filter on it.
        TSourceTable& driver = *MasterSourceTable();
        RefreshSourceTables(*this, false);
        RefreshExtraTables(*this);
        SubSelectFilterHandle = 0;
        WritePlanWhereHeader(*this);
        ApplyWhereFilters(*this, driver, false, true, true);
        result.SelectIndex(OrderByIndexPos);
        result.SetToBegin();
        RowsAffected = result.RecordCount();
        IsOpen = true;
        const uint64_t end = ExecutionTickCount();
        ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0;
        WritePlanFooter(*this);
        return true;
    }
    if (result.FilterCount() > 0) result.DropFilter(0);
    SubSelectFilterHandle = 0;
    if (!KeepsLastResultRow(*this)) ClearResultTable(result);
    DeferHashesOfUnions(*this, result);
    result.SelectIndex(0);
    if (IdentityOnly) {
        std::vector<uint8_t> record(result.RecordSize(), 0);
        result.InitRecord(record.data());
        const int32_t last = DataSession()->SessionLastAutoInc();
        result.PutField(1, record.data(), &last);
        result.AppendRecord(record.data(), false, true, true, true, false);
    } else {
        bool refreshed = false;
        try {
            RefreshExtraTables(*this);
            {
                // The kept filters' values go in before the statement's lock (see RefreshSourceTables).
                TKeptWhereValues taken;
                TakeKeptWhereValues(*this, taken);
                TStatementReadHold hold(*this);
                // Given up while the joins were ordered: no row was read.
                refreshed = completed = RefreshSourceTables(*this, true, &taken);
                if (completed) {
                    WritePlanExecution(*this);
                    completed = GroupedResult ? ExecuteGroupedRows(*this) : ExecuteRows(*this);
                }
            }
            if (refreshed) {
                if (TopRows >= 0 && (DistinctResult || GroupedResult)) CutToTop(*this);
                if (completed) ExecuteMergeQueries(*this);
            } else if (result.TotalRecordCount() > 0) {
                ClearResultTable(result);  // the row kept from the last execution
            }
        } catch (...) {
            DiscardFailedResult(result);
            throw;
        }
    }
    result.ForceRefresh(false);
    result.SelectIndex(0);
    result.SetToBegin();
    RowsAffected = result.RecordCount();
    IsOpen = true;
    const uint64_t end = ExecutionTickCount();
    ExecutionTime = end > start ? static_cast<double>(end - start) / 1000.0 : 0;
    WritePlanFooter(*this);
    return completed;
}

}  // namespace korvel
