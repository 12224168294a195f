// The WHERE conditions of a SELECT's source tables: as filters on the tables' cursors where their
// indexes serve them, else as checks on each row; and the plan's account of each condition.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/btree/keys.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/cursor/locks.h"
#include "engine/core/tables/record.h"
#include "engine/core/database/directory.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/session.h"
#include "engine/core/filters/filter.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/strings.h"
#include "engine/sql/join/planner.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

void AddPlanLine(TDataQuery& query, const std::string& text) { query.QueryStatement()->AddPlanLine(text); }

namespace {

bool HasSubSelect(const TExpToken* t) {
    if (!t) return false;
    if (t->TokenOperator == eoSUBIN || t->TokenOperator == eoNOTSUBIN || t->TokenOperator == eoSUBEXISTS ||
        t->TokenOperator == eoNOTSUBEXISTS)
        return true;
    if (HasSubSelect(t->LeftExpToken) || HasSubSelect(t->RightExpToken)) return true;
    for (const TExpToken* a : t->ArgumentExpTokens)
        if (HasSubSelect(a)) return true;
    return false;
}

// The WHERE conditions of each table: those the table's indexes serve (partly or fully) become
// filters on its cursor, so that only matching rows are read; the others, and every condition of a
// table under an outer join (which must see the NULL rows), are checked row by row.
// The plan's account of one WHERE condition: a filter on the table's cursor, a check on the rows
// of an outer-joined table, or a check on each row.
void WritePlanCondition(TDataQuery& query, TSourceTable& table, TExpToken* condition, TExpToken* filter,
                        bool underOuterJoin) {
    if (!query.GeneratePlan()) return;
    const std::string where = table.TableName() + " table (" + table.AliasName() + ")";
    AddPlanLine(query, "The expression:");
    AddPlanLine(query, "");
    AddPlanLine(query, ExpressionToText(condition));
    AddPlanLine(query, "");
    if (filter) {
        table.Cursor->GetExpressionOptimizeLevel(filter, true);
        AddPlanLine(query, "is " + OptimizeLevelName(filter->OptimizeLevel) + ", covers " +
                               std::to_string(filter->OptimizeCount) + " rows or index keys, costs " +
                               std::to_string(filter->OptimizeCost) + " bytes, and will be applied to the " + where +
                               " before any joins");
    } else if (underOuterJoin) {
        AddPlanLine(query, "will be applied to each candidate row in the result set as the result set is generated "
                           "due to the " + where + " being the target of an OUTER join");
    } else {
        TOptimizeLevel level = olNone;
        if (!HasSubSelect(condition)) {
            TExpTree copy(CopyExpression(condition));
            TExpTree prepared(PrepareFilterTokens(copy.get(), table.Cursor, &TDataCursor::GetFilterFieldValue,
                                                  static_cast<uint32_t>(table.Cursor->LocaleID()), false, true));
            if (prepared) level = table.Cursor->GetExpressionOptimizeLevel(prepared.get(), false);
        }
        AddPlanLine(query, "is " + OptimizeLevelName(level) + " and will be applied to each candidate row in the " +
                               where + " as the result set is generated");
    }
    AddPlanLine(query, "");
}

bool HasAndNode(const TExpToken* t) {
    if (!t) return false;
    if (t->TokenType == etBINARY && t->TokenOperator == eoAND) return true;
    if (HasAndNode(t->LeftExpToken) || HasAndNode(t->RightExpToken)) return true;
    for (const TExpToken* a : t->ArgumentExpTokens)
        if (HasAndNode(a)) return true;
    return false;
}

// Whether the filter of a condition is rated with its costs (key counts from index walks). They
// decide only between the sides of an AND; otherwise they are read by the plan and, over joins, by
// the choice between a filter and a row check. A single condition of a lone table needs none:
// its level is the same without them.
bool WhereCostsNeeded(TDataQuery& query, const TExpToken* condition) {
    return query.GeneratePlan() || query.JoinedResult || query.SourceTables.size() > 1 || HasAndNode(condition);
}

// Activates the filter, counts its cost into the WHERE total and writes its plan lines.
void ApplyWhereFilter(TDataQuery& query, TSourceTable& table, TExpToken* condition, TFilter& filter,
                      int32_t handle) {
    WritePlanCondition(query, table, condition, filter.FilterTokens(), false);
    query.WhereCostSet = true;
    query.TotalWhereCost += filter.FilterTokens() ? filter.FilterTokens()->OptimizeCost : 0;
    table.Cursor->ActivateFilter(handle);
}

// A WHERE condition "column op value" on a column of the table's own that is neither text nor BLOB,
// compared as written (no case folding), the value free of columns and sub-queries; null otherwise.
const TExpToken* BoundColumn(const TExpToken* c, TSourceTable& table, TExpOperator op) {
    if (!c || c->TokenType != etBINARY || c->TokenOperator != op || c->CaseInsensitive) return nullptr;
    const TExpToken* column = c->LeftExpToken;
    const TExpToken* value = c->RightExpToken;
    if (!column || !value || column->TokenType != etFIELD || column->DataSource != &table || column->FieldNumber == 0 ||
        ContainsFieldTokensOf(value) || HasSubSelect(value))
        return nullptr;
    const TFieldDefinition* def = table.Cursor->GetFieldDefinition(static_cast<int16_t>(column->FieldNumber));
    if (!def || def->DataType == fldSTRING || def->DataType == fldBLOB) return nullptr;
    return column;
}

// "column IS NOT NULL" (the parser's "column <> NULL") on such a column.
bool IsNotNullOf(const TExpToken* c, TSourceTable& table, uint16_t fieldNumber) {
    const TExpToken* column = BoundColumn(c, table, eoNE);
    return column && column->FieldNumber == fieldNumber && c->RightExpToken->TokenType == etCONST &&
           c->RightExpToken->IsNull;
}

// Whether a statement's WHERE filters can stay on its one table's cursor from one execution to the
// next: no plan is written, and no join, sub-query or merged query decides anything from them.
bool KeepsWhereFilters(const TDataQuery& query) {
    return !query.GeneratePlan() && query.SourceTables.size() == 1 && !query.JoinedResult &&
           query.SubSelectType == stNone && query.MergeType == mtNone && query.SubQueries.empty() &&
           query.MergeQueries.empty();
}

// A condition whose filter a new execution only has to give new values: a comparison, BETWEEN or
// IN of a column of the table's own (neither text nor BLOB, so no value changes the prepared form)
// with values free of columns and sub-queries.
bool KeepableCondition(const TExpToken* c, TSourceTable& table) {
    if (!c || c->CaseInsensitive || ContainsPseudoColumns(c)) return false;
    const TExpToken* column = nullptr;
    std::vector<const TExpToken*> values;
    if (c->TokenType == etBINARY && c->TokenOperator >= eoEQ && c->TokenOperator <= eoLE) {
        column = c->LeftExpToken;
        values.push_back(c->RightExpToken);
    } else if (c->TokenType == etEXTBINARY && (c->TokenOperator == eoBETWEEN || c->TokenOperator == eoIN) &&
               c->ArgumentCount() >= 2) {
        column = c->GetArgumentExpToken(0);
        for (int32_t i = 1; i < c->ArgumentCount(); ++i) values.push_back(c->GetArgumentExpToken(i));
    }
    if (!column || column->TokenType != etFIELD || column->DataSource != &table || column->FieldNumber == 0) return false;
    for (const TExpToken* value : values)
        if (!value || ContainsFieldTokensOf(value) || HasSubSelect(value)) return false;
    // The table's own column (a live result's cursor shows only the selected ones).
    const TFieldDefinition* def =
        table.Cursor->GetPhysicalFieldDefinitionByNumber(static_cast<int16_t>(column->FieldNumber));
    return def && def->DataType != fldSTRING && def->DataType != fldBLOB;
}

// The constants of a filter tree of a kept shape, each with the column it is compared with; false
// for any other shape (a constant not linked to the statement's tree could not follow it).
bool TreeLinkedConstants(TExpToken* t, std::vector<std::pair<TExpToken*, const TExpToken*>>& out) {
    out.clear();
    if (!t) return false;
    const auto add = [&](TExpToken* constant, const TExpToken* column) {
        if (!constant || constant->TokenType != etCONST || !constant->ParamExpToken || !column ||
            column->TokenType != etFIELD)
            return false;
        out.emplace_back(constant, column);
        return true;
    };
    if (t->TokenType == etBINARY && t->TokenOperator >= eoEQ && t->TokenOperator <= eoLE)
        return add(t->RightExpToken, t->LeftExpToken);
    if (t->TokenType != etEXTBINARY || (t->TokenOperator != eoBETWEEN && t->TokenOperator != eoIN)) return false;
    for (int32_t i = 1; i < t->ArgumentCount(); ++i)
        if (!add(t->GetArgumentExpToken(i), t->GetArgumentExpToken(0))) return false;
    return true;
}

// The constants of a kept filter (see TreeLinkedConstants); none for a rewritten one.
bool LinkedConstants(const TFilter& filter, std::vector<std::pair<TExpToken*, const TExpToken*>>& out) {
    out.clear();
    return !filter.Rewritten() && TreeLinkedConstants(filter.FilterTokens(), out);
}

// A constant as a kept filter holds it: its value whole in the column's type (a value that did not
// convert keeps its own type and is flagged). Then each new value is converted by the same rules.
bool KeptConstant(const TExpToken& constant, const TExpToken& column) {
    return !constant.InvalidValue && constant.DataType == column.DataType &&
           constant.DataDecimals == column.DataDecimals;
}

void RefreshLinkedConstants(TExpToken* t, TDataCursor& cursor) {
    if (!t) return;
    if (t->TokenType == etCONST && t->ParamExpToken)
        RefreshConstantToken(t, t->ParamExpToken, nullptr, &cursor, &TDataCursor::GetFilterFieldValue,
                             static_cast<uint32_t>(cursor.LocaleID()));
    RefreshLinkedConstants(t->LeftExpToken, cursor);
    RefreshLinkedConstants(t->RightExpToken, cursor);
    for (TExpToken* a : t->ArgumentExpTokens) RefreshLinkedConstants(a, cursor);
}

uint64_t FieldStampOf(const TDataCursor& cursor) {
    return cursor.DataTable() ? cursor.DataTable()->DataFile().DefinitionStamp() : 0;
}

// Whether the filter's constants are as a kept filter holds them; their NULLs listed in wasNull.
bool FilterKeepsConstants(const TFilter& filter, std::vector<bool>& wasNull) {
    std::vector<std::pair<TExpToken*, const TExpToken*>> constants;
    if (!LinkedConstants(filter, constants)) return false;
    wasNull.clear();
    for (const auto& [constant, column] : constants) {
        if (!KeptConstant(*constant, *column)) return false;
        wasNull.push_back(constant->IsNull);
    }
    return true;
}

// Adds the filter of a WHERE condition (or of two bounds merged, keyed by both) from the tree the
// table kept for it, its constants given the statement's values now. Nil (nothing added) when no
// kept tree serves the cursor, or a value does not take the form the tree was kept in.
TFilter* AddKeptPreparedWhere(TDataQuery& query, TSourceTable& table, const TExpToken* first,
                              const TExpToken* second, bool costs, int32_t& handle) {
    TDataCursor& cursor = *table.Cursor;
    auto& kept = table.PreparedWhere;
    const auto at = std::find_if(kept.begin(), kept.end(), [&](const TSourceTable::TPreparedWhere& p) {
        return p.First == first && p.Second == second;
    });
    if (at == kept.end()) return nullptr;
    if (at->Cursor != &cursor || at->FieldStamp != FieldStampOf(cursor) || at->LocaleID != cursor.LocaleID()) {
        kept.erase(at);
        return nullptr;
    }
    TExpTree copy(CopyLinkedExpression(at->Tree.get()));
    RefreshLinkedConstants(copy.get(), cursor);
    cursor.AddFilter(&query, nullptr, copy.release(), true, false, costs, false, true, nullptr, handle);
    TFilter* filter = cursor.FindFilter(handle);
    std::vector<bool> wasNull;
    if (FilterKeepsConstants(*filter, wasNull) && wasNull == at->WasNull) return filter;
    cursor.DropFilter(handle);
    handle = 0;
    return nullptr;
}

// Adds a linked prepared tree as a filter (not active), and keeps a copy of it for the executions
// that follow when its constants are of the kept form.
TFilter& AddPreparedWhere(TDataQuery& query, TSourceTable& table, const TExpToken* first, const TExpToken* second,
                          TExpToken* tree, bool costs, int32_t& handle) {
    TDataCursor& cursor = *table.Cursor;
    TExpTree copy(cursor.IsRemote() ? nullptr : CopyLinkedExpression(tree));
    cursor.AddFilter(&query, nullptr, tree, true, false, costs, false, true, nullptr, handle);
    TFilter& filter = *cursor.FindFilter(handle);
    std::vector<bool> wasNull;
    if (copy && FilterKeepsConstants(filter, wasNull)) {
        auto& kept = table.PreparedWhere;
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [&](const TSourceTable::TPreparedWhere& p) {
                                      return p.First == first && p.Second == second;
                                  }),
                   kept.end());
        TSourceTable::TPreparedWhere& p = kept.emplace_back();
        p.First = first;
        p.Second = second;
        p.Cursor = &cursor;
        p.FieldStamp = FieldStampOf(cursor);
        p.LocaleID = cursor.LocaleID();
        p.Tree = std::move(copy);
        p.WasNull = std::move(wasNull);
    }
    return filter;
}

// Adds a WHERE condition as a filter on the table's cursor, not active yet, rated (with its costs
// where they are read). The copy's columns keep their source table: the filter reads their values
// from the records it tests, and TEXTSEARCH reaches the table's cursor through it.
// Linked, its constants are folded by the same rules and keep a link to the parts of the condition
// they came from, so that a later execution can give them those parts' new values; the prepared
// tree is kept for those executions.
TFilter& AddWhereFilter(TDataQuery& query, TSourceTable& table, TExpToken* condition, int32_t& handle,
                        bool linked = false) {
    handle = 0;
    TDataCursor& cursor = *table.Cursor;
    const bool costs = WhereCostsNeeded(query, condition);
    if (linked) {
        if (TFilter* kept = AddKeptPreparedWhere(query, table, condition, nullptr, costs, handle)) return *kept;
        if (TExpToken* tree = PrepareLinkedFilterTokens(condition, &cursor, &TDataCursor::GetFilterFieldValue,
                                                        static_cast<uint32_t>(cursor.LocaleID()), false, true))
            return AddPreparedWhere(query, table, condition, nullptr, tree, costs, handle);
    }
    cursor.AddFilter(&query, nullptr, CopyExpression(condition), true, false, costs, false, true, nullptr, handle);
    return *cursor.FindFilter(handle);
}

// An index-served WHERE condition of a table, rated and added to its cursor, not active yet.
struct TServedCondition {
    TExpToken* Condition;
    int32_t Handle;
};

// Activates the index-served conditions of a table. A lower and an upper bound of one column
// ("c >= a" and "c <= b") become one filter "c BETWEEN a AND b", whose bits the index gives from
// one key range, the same rows as the two ranges' common part without walking either whole; with
// both bounds given (not NULL) it also holds no NULL, so "c IS NOT NULL" beside it is left out.
// With linked, the merged filter's constants are linked to the two conditions' values. The handles
// of the filters left active are added to active.
void ActivateServedConditions(TDataQuery& query, TSourceTable& table, const std::vector<TServedCondition>& served,
                              bool linked, std::vector<int32_t>& active) {
    TDataCursor& cursor = *table.Cursor;
    std::vector<bool> merged(served.size(), false);
    for (size_t low = 0; low < served.size(); ++low) {
        const TExpToken* column = BoundColumn(served[low].Condition, table, eoGE);
        if (!column || merged[low]) continue;
        for (size_t high = 0; high < served.size(); ++high) {
            const TExpToken* other = BoundColumn(served[high].Condition, table, eoLE);
            if (!other || merged[high] || other->FieldNumber != column->FieldNumber) continue;
            // Its costs are read by a plan alone: the WHERE total counted the two conditions already.
            const bool costs = query.GeneratePlan();
            const TExpToken* lowCondition = served[low].Condition;
            const TExpToken* highCondition = served[high].Condition;
            int32_t handle = 0;
            TFilter* added =
                linked ? AddKeptPreparedWhere(query, table, lowCondition, highCondition, costs, handle) : nullptr;
            if (!added) {
                auto* between = new TExpToken;
                between->TokenType = etEXTBINARY;
                between->TokenOperator = eoBETWEEN;
                between->DataType = exprtype::Boolean;
                between->SetDataSize(2);
                if (linked) {
                    // Prepared over the statement's own nodes, borrowed for it and given back.
                    between->SetArgumentExpToken(0, const_cast<TExpToken*>(column));
                    between->SetArgumentExpToken(1, lowCondition->RightExpToken);
                    between->SetArgumentExpToken(2, highCondition->RightExpToken);
                    TExpToken* prepared =
                        PrepareLinkedFilterTokens(between, &cursor, &TDataCursor::GetFilterFieldValue,
                                                  static_cast<uint32_t>(cursor.LocaleID()), false, true);
                    between->ArgumentExpTokens.clear();
                    delete between;
                    added = &AddPreparedWhere(query, table, lowCondition, highCondition, prepared, costs, handle);
                } else {
                    between->SetArgumentExpToken(0, CopyExpression(column));
                    between->SetArgumentExpToken(1, CopyExpression(lowCondition->RightExpToken));
                    between->SetArgumentExpToken(2, CopyExpression(highCondition->RightExpToken));
                    for (TExpToken* a : between->ArgumentExpTokens) a->UpperExpToken = between;
                    cursor.AddFilter(&query, nullptr, between, true, false, costs, false, true, nullptr, handle);
                    added = cursor.FindFilter(handle);
                }
            }
            TFilter& filter = *added;
            if (filter.OptimizeLevel() == olNone || !filter.FilterTokens()) {
                cursor.DropFilter(handle);
                break;
            }
            merged[low] = merged[high] = true;
            const TExpToken* t = filter.FilterTokens();
            const TExpToken* a = t->TokenOperator == eoBETWEEN ? t->GetArgumentExpToken(1) : nullptr;
            const TExpToken* b = t->TokenOperator == eoBETWEEN ? t->GetArgumentExpToken(2) : nullptr;
            const bool bounded = a && b && a->TokenType == etCONST && !a->IsNull && b->TokenType == etCONST && !b->IsNull;
            for (size_t i = 0; bounded && i < served.size(); ++i)
                if (!merged[i] && IsNotNullOf(served[i].Condition, table, column->FieldNumber)) merged[i] = true;
            cursor.ActivateFilter(handle);
            active.push_back(handle);
            break;
        }
    }
    for (size_t i = 0; i < served.size(); ++i) {
        if (merged[i]) {
            cursor.DropFilter(served[i].Handle);
        } else {
            cursor.ActivateFilter(served[i].Handle);
            active.push_back(served[i].Handle);
        }
    }
}

// The WHERE conditions of one table in two passes. The first, before the joins are ordered, makes
// the conditions the table's indexes serve (partly or fully) filters on its cursor, so that only
// matching rows are read. The second, after the ordering, places the rest: over joined tables an
// unindexed condition also becomes a filter (its rows are then found once instead of once per outer
// row), unless the filters placed so far already cost less than the scan it needs; then, and without
// joins, it is checked row by row. Conditions of a table under an outer join (which must see the NULL
// rows) and sub-query conditions are always checked row by row.
}  // namespace

void ApplyWhereFilters(TDataQuery& query, TSourceTable& table, bool underOuterJoin, bool firstPass,
                       bool everyCondition) {
    TDataCursor& cursor = *table.Cursor;
    // Without a plan the filters are built from linked trees, which the table keeps for the next
    // execution that builds them anew.
    const bool linking = !query.GeneratePlan() && !cursor.IsRemote();
    if (firstPass) {
        table.RowChecks.clear();
        table.DeferredConditions.clear();
    }
    if (!firstPass) {
        for (TExpToken* c : table.DeferredConditions) {
            if (query.JoinedResult) {
                int32_t handle = 0;
                TFilter& filter = AddWhereFilter(query, table, c, handle, linking && KeepableCondition(c, table));
                const int64_t cost = filter.FilterTokens() ? filter.FilterTokens()->OptimizeCost : 0;
                if (!query.WhereCostSet || query.TotalWhereCost >= cost) {
                    ApplyWhereFilter(query, table, c, filter, handle);
                    continue;
                }
                cursor.DropFilter(handle);
            }
            WritePlanCondition(query, table, c, nullptr, false);
            table.RowChecks.push_back(c);
        }
        table.DeferredConditions.clear();
        return;
    }
    // Kept for the next execution when every filter placed here follows the statement's values.
    bool keep = KeepsWhereFilters(query);
    table.WhereFiltersKept = false;
    table.KeptWhereFilters.clear();
    std::vector<TServedCondition> served;
    for (const TExpTree& condition : table.WhereConditions) {
        TExpToken* c = condition.get();
        const bool linked = (keep || linking) && KeepableCondition(c, table);
        if (everyCondition || query.SimpleFunctionResult) {
            // A live result has no row loop, and a single aggregate read from the table's row count
            // or an index end sees only the rows its cursor passes: every condition filters the cursor,
            // but one that a MIN or MAX read from an index end checks on the rows it meets.
            int32_t handle = 0;
            TFilter& filter = AddWhereFilter(query, table, c, handle, linked);
            if (!everyCondition && EdgeReadChecksRow(query, table, c, filter.OptimizeLevel())) {
                WritePlanCondition(query, table, c, filter.FilterTokens(), false);
                cursor.DropFilter(handle);
                table.RowChecks.push_back(c);
                continue;
            }
            ApplyWhereFilter(query, table, c, filter, handle);
            keep = keep && linked;
            table.KeptWhereFilters.push_back(handle);
            continue;
        }
        // The cursor's filters know no RecordID or RecordHash: such a condition is checked here.
        if (underOuterJoin || HasSubSelect(c) || ContainsPseudoColumns(c)) {
            WritePlanCondition(query, table, c, nullptr, underOuterJoin);
            table.RowChecks.push_back(c);
            continue;
        }
        int32_t handle = 0;
        TFilter& filter = AddWhereFilter(query, table, c, handle, linked);
        if (filter.OptimizeLevel() != olNone) {
            keep = keep && linked;
            // A plan shows each condition as it is applied; without one they are activated together.
            if (query.GeneratePlan()) {
                ApplyWhereFilter(query, table, c, filter, handle);
            } else {
                query.WhereCostSet = true;
                query.TotalWhereCost += filter.FilterTokens() ? filter.FilterTokens()->OptimizeCost : 0;
                served.push_back({c, handle});
            }
            continue;
        }
        cursor.DropFilter(handle);
        table.DeferredConditions.push_back(c);
    }
    ActivateServedConditions(query, table, served, keep || linking, table.KeptWhereFilters);
    std::vector<std::pair<TExpToken*, const TExpToken*>> constants;
    for (const int32_t handle : table.KeptWhereFilters) {
        keep = keep && LinkedConstants(*cursor.FindFilter(handle), constants);
        for (const auto& [constant, column] : constants) keep = keep && KeptConstant(*constant, *column);
    }
    table.WhereFiltersKept = keep;
}

bool KeptWhereFiltersServe(TDataQuery& query) {
    if (!KeepsWhereFilters(query)) return false;
    TSourceTable& table = *query.SourceTables.front();
    const TDataCursor& cursor = *table.Cursor;
    return table.WhereFiltersKept && !cursor.RangeInEffect() &&
           cursor.FilterCount() == static_cast<int32_t>(table.KeptWhereFilters.size());
}

// Whether every linked constant took the column's type whole and NULL stayed NULL (a value a
// value): then the filter is served as it was, only over other keys. Otherwise it is built anew.
bool ServedAsBefore(const std::vector<std::pair<TExpToken*, const TExpToken*>>& constants,
                    const std::vector<bool>& wasNull) {
    for (size_t i = 0; i < constants.size(); ++i)
        if (!KeptConstant(*constants[i].first, *constants[i].second) || constants[i].first->IsNull != wasNull[i])
            return false;
    return true;
}

bool TakeKeptWhereValues(TDataQuery& query, TKeptWhereValues& taken) {
    TSourceTable& table = *query.SourceTables.front();
    TDataCursor& cursor = *table.Cursor;
    taken = TKeptWhereValues{};
    // Without a change known to the cursor the lock finds none of this session's: nothing to build.
    if (!cursor.PerformChangeDetection() || !KeptWhereFiltersServe(query)) return false;
    taken.Taken = true;
    auto& constants = table.KeptConstants;
    auto& wasNull = table.KeptNulls;
    for (const int32_t handle : table.KeptWhereFilters) {
        TFilter& filter = *cursor.FindFilter(handle);
        if (!LinkedConstants(filter, constants)) return true;
        wasNull.clear();
        for (const auto& [constant, column] : constants) wasNull.push_back(constant->IsNull);
        filter.TakeResetValues(&cursor, &TDataCursor::GetFilterFieldValue, static_cast<uint32_t>(cursor.LocaleID()));
        if (!ServedAsBefore(constants, wasNull)) return true;
    }
    taken.Served = true;
    return true;
}

bool RefreshKeptWhereFilters(TDataQuery& query, const TKeptWhereValues* taken) {
    TSourceTable& table = *query.SourceTables.front();
    TDataCursor& cursor = *table.Cursor;
    // Until the filters are found whole again, the next execution builds them anew.
    table.WhereFiltersKept = false;
    if (taken && taken->Taken) {
        // The values went in, and were checked, before the locks.
        if (!taken->Served) return false;
        for (const int32_t handle : table.KeptWhereFilters)
            cursor.ResetFilter(handle, nullptr, &cursor, &TDataCursor::GetFilterFieldValue, cursor.LocaleID());
        table.WhereFiltersKept = true;
        return true;
    }
    auto& constants = table.KeptConstants;
    auto& wasNull = table.KeptNulls;
    for (const int32_t handle : table.KeptWhereFilters) {
        if (!LinkedConstants(*cursor.FindFilter(handle), constants)) return false;
        wasNull.clear();
        for (const auto& [constant, column] : constants) wasNull.push_back(constant->IsNull);
        cursor.ResetFilter(handle, nullptr, &cursor, &TDataCursor::GetFilterFieldValue, cursor.LocaleID());
        if (!ServedAsBefore(constants, wasNull)) return false;
    }
    table.WhereFiltersKept = true;
    return true;
}

}  // namespace korvel
