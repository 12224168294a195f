#include "engine/sql/join/join_filter.h"

#include <algorithm>
#include <set>

#include "engine/core/cursor/cursor.h"
#include "engine/core/filters/filter.h"
#include "engine/lib/expr/filter.h"
#include "engine/sql/query/query.h"
#include "engine/sql/select/select.h"
#include "engine/sql/statement/statement.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// Which tables of the query a subtree refers to: only the target, only others, or both.
void Refers(const TExpToken* t, const TSourceTable* target, bool& toTarget, bool& toOthers) {
    if (!t) return;
    if (t->TokenType == etFIELD) {
        if (t->FieldName.empty()) toOthers = true;  // a sub-select
        else if (t->DataSource == target) toTarget = true;
        else toOthers = true;
        return;
    }
    if (t->TokenOperator == eoSUBIN || t->TokenOperator == eoNOTSUBIN) toOthers = true;
    Refers(t->LeftExpToken, target, toTarget, toOthers);
    Refers(t->RightExpToken, target, toTarget, toOthers);
    for (const TExpToken* a : t->ArgumentExpTokens) Refers(a, target, toTarget, toOthers);
}

// A copy of a target-side subtree: its columns keep their source table, the filter reads their
// values from the records it tests.
TExpToken* TargetCopy(const TExpToken* t) { return CopyExpression(t); }

TExpToken* Comparison(TExpOperator op, TExpToken* left, TExpToken* right) {
    auto* node = new TExpToken;
    node->TokenType = etBINARY;
    node->TokenOperator = op;
    node->DataType = exprtype::Boolean;
    node->SetDataSize(2);
    node->LeftExpToken = left;
    node->RightExpToken = right;
    left->UpperExpToken = node;
    right->UpperExpToken = node;
    return node;
}

TExpOperator Mirrored(TExpOperator op) {
    switch (op) {
        case eoGT: return eoLT;
        case eoLT: return eoGT;
        case eoGE: return eoLE;
        case eoLE: return eoGE;
        default: return op;
    }
}

// Adds the parts of c the target's filter can decide; false when a part is left out.
bool AddPart(TDataQuery& query, TJoin& join, TExpToken* c, TExpToken*& filter) {
    if (c->TokenType == etBINARY && c->TokenOperator == eoAND) {
        const bool left = AddPart(query, join, c->LeftExpToken, filter);
        const bool right = AddPart(query, join, c->RightExpToken, filter);
        return left && right;
    }
    TSourceTable* target = join.TargetTable;
    // The target's filters know no RecordID or RecordHash: such a part is checked on each row.
    if (ContainsPseudoColumns(c, target)) return false;
    bool toTarget = false, toOthers = false;
    Refers(c, target, toTarget, toOthers);
    if (toTarget && !toOthers) {
        AppendAndCondition(filter, TargetCopy(c));
        return true;
    }
    const bool comparison = c->TokenType == etBINARY && c->TokenOperator >= eoEQ && c->TokenOperator <= eoLE;
    if (!comparison) return false;
    bool leftTarget = false, leftOthers = false, rightTarget = false, rightOthers = false;
    Refers(c->LeftExpToken, target, leftTarget, leftOthers);
    Refers(c->RightExpToken, target, rightTarget, rightOthers);
    TExpToken* targetSide = nullptr;
    TExpToken* outerSide = nullptr;
    TExpOperator op = c->TokenOperator;
    if (leftTarget && !leftOthers && !rightTarget) {
        targetSide = c->LeftExpToken;
        outerSide = c->RightExpToken;
    } else if (rightTarget && !rightOthers && !leftTarget) {
        targetSide = c->RightExpToken;
        outerSide = c->LeftExpToken;
        op = Mirrored(op);
    } else {
        return false;
    }
    TExpToken* left = TargetCopy(targetSide);
    TExpToken* constant = MakeConstantToken(left, outerSide, nullptr, &query, GetSourceFieldValue,
                                            static_cast<uint32_t>(query.LocaleID));
    if (!constant) {
        FreeExpression(left);
        return false;
    }
    // The outer side stays in the join's condition, which lives as long as the filter.
    constant->ParamExpToken = outerSide;
    AppendAndCondition(filter, Comparison(op, left, constant));
    return true;
}

// The plan's account of a join filter when it is first placed on the target's cursor.
void WriteJoinFilterPlan(TDataQuery& query, TJoin& join, TFilter& filter) {
    TQueryStatement& plan = *query.QueryStatement();
    const TExpToken* condition = join.JoinTokens.get();
    if (ContainsTextSearch(condition)) {
        plan.AddPlanLine("NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for "
                         "any I/O costs");
        plan.AddPlanLine("");
    }
    if (ContainsNotOperator(condition)) {
        plan.AddPlanLine("NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due "
                         "to the need for an additional record scan to remove deleted records");
        plan.AddPlanLine("");
    }
    plan.AddPlanLine("The expression:");
    plan.AddPlanLine("");
    plan.AddPlanLine(ExpressionToText(condition));
    plan.AddPlanLine("");
    TExpToken* root = filter.FilterTokens();
    if (root) join.TargetTable->Cursor->GetExpressionOptimizeLevel(root, true);
    std::string line = (filter.Rewritten() ? "has been rewritten and is " : "is ") +
                       OptimizeLevelName(root ? root->OptimizeLevel : filter.OptimizeLevel());
    if (query.JoinOptimizeCosts)
        line += " and is estimated to cost " + std::to_string(root ? root->OptimizeCost : 0) + " bytes per candidate row";
    plan.AddPlanLine(line);
    plan.AddPlanLine("");
}

// The outer columns whose values alone decide what a join filter passes: each part compares a
// plain column of the target with a constant that is the statement's own or takes a plain column
// of another table (listed in the tree's order). False for any other shape.
bool PlainOuterColumns(const TExpToken* t, const TSourceTable* target,
                       std::vector<std::pair<TSourceTable*, uint16_t>>& columns) {
    if (!t) return false;
    if (t->TokenType == etBINARY && t->TokenOperator == eoAND)
        return PlainOuterColumns(t->LeftExpToken, target, columns) &&
               PlainOuterColumns(t->RightExpToken, target, columns);
    if (t->TokenType != etBINARY || t->TokenOperator < eoEQ || t->TokenOperator > eoLE) return false;
    const TExpToken* column = t->LeftExpToken;
    const TExpToken* value = t->RightExpToken;
    if (!column || column->TokenType != etFIELD || column->DataSource != target || !value ||
        value->TokenType != etCONST)
        return false;
    const TExpToken* outer = value->ParamExpToken;
    if (!outer) return true;
    if (outer->TokenType != etFIELD || outer->FieldName.empty() || outer->FieldNumber == 0 || !outer->DataSource ||
        outer->DataSource == target)
        return false;
    columns.emplace_back(static_cast<TSourceTable*>(outer->DataSource), outer->FieldNumber);
    return true;
}

bool HasBlobFields(TDataCursor& cursor) {
    for (int32_t i = 1; i <= cursor.PhysicalFieldCount(); ++i)
        if (cursor.GetPhysicalFieldDefinitionByPos(i)->DataType == fldBLOB) return true;
    return false;
}

// Whether the join's rows may be kept by the outer columns' values (see TJoinRowCache): the
// columns are plain ones of the query's other tables, none of them BLOB (a value is its stored bytes).
bool RowsKeepable(TDataQuery& query, TJoin& join, const std::vector<std::pair<TSourceTable*, uint16_t>>& columns) {
    TSourceTable& target = *join.TargetTable;
    if (!join.FilterDecides || target.Cursor->IsRemote() || !target.Joins.empty() || !target.RowChecks.empty() ||
        target.IncomingJoin != &join || target.CurRecord.empty() || HasBlobFields(*target.Cursor))
        return false;
    for (const auto& column : columns) {
        const TSourceTable* table = column.first;
        const bool known = std::any_of(query.SourceTables.begin(), query.SourceTables.end(),
                                       [&](const auto& t) { return t.get() == table; });
        if (!known || !table->Cursor || table->Cursor->IsRemote()) return false;
        const TFieldDefinition* def = table->Cursor->GetFieldDefinition(static_cast<int16_t>(column.second));
        if (!def || def->DataType == fldBLOB) return false;
    }
    return true;
}

}  // namespace

TExpToken* BuildNextJoinFilter(TDataQuery& query, TJoin& join, bool* whole) {
    if (whole) *whole = false;
    if (!join.JoinTokens || !join.TargetTable->Cursor) return nullptr;
    TExpToken* filter = nullptr;
    const bool all = AddPart(query, join, join.JoinTokens.get(), filter);
    if (whole) *whole = all && filter;
    return filter;
}

TOptimizeLevel JoinFilterLevel(TDataQuery& query, TJoin& join) {
    TExpTree tree(BuildNextJoinFilter(query, join));
    if (!tree) return olNone;
    return join.TargetTable->Cursor->GetExpressionOptimizeLevel(tree.get(), false);
}

void BuildJoinFilter(TDataQuery& query, TJoin& join) {
    TDataCursor& cursor = *join.TargetTable->Cursor;
    if (join.FilterHandle != 0) {
        cursor.ResetFilter(join.FilterHandle, nullptr, &query, GetSourceFieldValue, query.LocaleID);
        return;
    }
    if (join.FilterTried) return;
    join.FilterTried = true;
    join.FilterDecides = false;
    join.RowCache.Reset();
    bool whole = false;
    TExpTree tree(BuildNextJoinFilter(query, join, &whole));
    if (!tree || cursor.GetExpressionOptimizeLevel(tree.get(), false) == olNone) return;
    std::vector<std::pair<TSourceTable*, uint16_t>> columns;
    const bool plain = PlainOuterColumns(tree.get(), join.TargetTable, columns);
    int32_t handle = 0;
    cursor.AddFilter(&query, nullptr, tree.release(), true, false, true, false, true, nullptr, handle);
    if (!cursor.IsRemote()) cursor.FindFilter(handle)->KeepProbedValues();
    if (query.GeneratePlan()) WriteJoinFilterPlan(query, join, *cursor.FindFilter(handle));
    cursor.ActivateFilter(handle);
    join.FilterHandle = handle;
    // The filter passes exactly the target rows the condition holds for (by key ranges or record by
    // record, rebuilt when the table changes), so a condition made of its parts alone needs no check
    // on each row. Texts compare under the table's locale there: a statement under another locale
    // keeps the check, and so do UPDATE and DELETE, whose own writes may meet a join target whose
    // change detection is off (a self-join).
    join.FilterDecides = whole && query.QueryType == stmtkind::Select && query.LocaleID == cursor.LocaleID();
    if (plain && RowsKeepable(query, join, columns)) {
        join.RowCache.Columns = std::move(columns);
        join.RowCache.Usable = true;
    }
}

}  // namespace korvel
