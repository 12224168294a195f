#include "engine/sql/join/planner.h"

#include <algorithm>
#include <set>

#include "engine/core/cursor/cursor.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/keys.h"
#include "engine/sql/join/join_filter.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statement/statement.h"

namespace korvel {

namespace {

using TTableSet = std::set<TSourceTable*>;

bool IsComparison(const TExpToken* t) {
    return t && t->TokenType == etBINARY && t->TokenOperator >= eoEQ && t->TokenOperator <= eoLE;
}

// The source tables of this query whose columns the expression refers to; a sub-select's own
// columns are not looked into.
void TablesOf(TDataQuery& query, const TExpToken* t, TTableSet& tables) {
    if (!t) return;
    if (t->TokenType == etFIELD) {
        if (!t->FieldName.empty() && t->DataSource)
            for (const auto& table : query.SourceTables)
                if (table.get() == t->DataSource) tables.insert(table.get());
        return;
    }
    TablesOf(query, t->LeftExpToken, tables);
    TablesOf(query, t->RightExpToken, tables);
    for (const TExpToken* a : t->ArgumentExpTokens) TablesOf(query, a, tables);
}

TSourceTable* OnlyTable(TDataQuery& query, const TExpToken* t) {
    TTableSet tables;
    TablesOf(query, t, tables);
    return tables.size() == 1 ? *tables.begin() : nullptr;
}

// The typed join that reaches a table, and the table it comes from.
TJoin* IncomingTypedJoin(TDataQuery& query, TSourceTable* target, TSourceTable** from = nullptr) {
    for (const auto& table : query.SourceTables)
        for (const auto& join : table->Joins)
            if (join->TargetTable == target && join->JoinType != jtNone) {
                if (from) *from = table.get();
                return join.get();
            }
    return nullptr;
}

bool IsInnerTarget(TDataQuery& query, TSourceTable* table) {
    TJoin* join = IncomingTypedJoin(query, table);
    return join && join->JoinType == jtInner;
}

// The table or one of the tables it hangs from is the target of a left outer join.
bool UnderLeftOuterJoin(TDataQuery& query, TSourceTable* table) {
    for (int guard = 0; table && guard < 1000; ++guard) {
        TSourceTable* from = nullptr;
        TJoin* join = IncomingTypedJoin(query, table, &from);
        if (!join) return false;
        if (join->JoinType == jtLeftOuter) return true;
        table = from;
    }
    return false;
}

bool ReachableThroughTypedJoins(TSourceTable* from, TSourceTable* to, int depth = 0) {
    if (depth > 1000) return false;
    for (const auto& join : from->Joins) {
        if (join->JoinType == jtNone) continue;
        if (join->TargetTable == to || ReachableThroughTypedJoins(join->TargetTable, to, depth + 1)) return true;
    }
    return false;
}

void SplitConjuncts(TExpToken* t, std::vector<TExpToken*>& out) {
    if (t->TokenType == etBINARY && t->TokenOperator == eoAND) {
        TExpToken* left = t->LeftExpToken;
        TExpToken* right = t->RightExpToken;
        t->LeftExpToken = t->RightExpToken = nullptr;
        delete t;
        SplitConjuncts(left, out);
        SplitConjuncts(right, out);
        return;
    }
    t->UpperExpToken = nullptr;
    out.push_back(t);
}

void AddScanExpression(TDataQuery& query, TExpToken* condition) {
    TExpToken* scan = query.ScanExpressionTokens.release();
    AppendAndCondition(scan, condition);
    query.ScanExpressionTokens.reset(scan);
    query.HasScanExpressions = true;
}

void SortAndNumber(TDataQuery& query) {
    std::stable_sort(query.SourceTables.begin(), query.SourceTables.end(),
                     [](const auto& a, const auto& b) { return a->JoinOrder < b->JoinOrder; });
    for (size_t i = 0; i < query.SourceTables.size(); ++i)
        query.SourceTables[i]->JoinOrder = static_cast<uint16_t>(i + 1);
}

void ChainSourceTables(TDataQuery& query) {
    for (size_t i = 0; i + 1 < query.SourceTables.size(); ++i)
        query.SourceTables[i]->AddJoin(jtNone, nullptr, query.SourceTables[i + 1].get());
}

void AddJoinClauseJoins(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    for (auto& clause : query.JoinExpressions) {
        TSourceTable* target = clause->TargetTable;
        TExpToken* condition = clause->JoinTokens.get();
        verifier.VerifyExpression(condition, true, true);
        verifier.CheckBooleanTypes(condition, true);
        TTableSet tables;
        TablesOf(query, condition, tables);
        TSourceTable* source = nullptr;
        for (TSourceTable* t : tables)
            if (t != target && (!source || t->JoinOrder > source->JoinOrder)) source = t;
        if (!source)
            verifier.GeneralError(condition, "JOIN clause expression for table " + target->AliasName() + " is invalid");
        bool available = source->JoinOrder < target->JoinOrder;
        for (TSourceTable* t : tables) available = available && t->JoinOrder <= target->JoinOrder;
        if (!available)
            verifier.GeneralError(condition, "Table correlation name " + source->AliasName() +
                                                 " in JOIN clause expression is invalid");
        source->AddJoin(clause->JoinType, clause->JoinTokens.release(), target);
    }
    query.JoinExpressions.clear();
}

// The table that joins b with the kind (for a right outer kind also an inner join), else by a
// cartesian link; nil for a root.
TSourceTable* JoiningTable(TDataQuery& query, TSourceTable* b, TJoinType kind) {
    auto find = [&](TJoinType type) -> TSourceTable* {
        for (const auto& table : query.SourceTables)
            for (const auto& join : table->Joins)
                if (join->TargetTable == b && join->JoinType == type) return table.get();
        return nullptr;
    };
    TSourceTable* c = find(kind);
    if (!c && kind == jtRightOuter) c = find(jtInner);
    if (!c) c = find(jtNone);
    return c;
}

bool DependsUpon(TDataQuery& query, const TJoin& join, TSourceTable* parent, int depth = 0) {
    if (depth > 1000) return false;
    TTableSet tables;
    TablesOf(query, join.JoinTokens.get(), tables);
    if (tables.count(parent)) return true;
    for (const auto& next : join.TargetTable->Joins)
        if (DependsUpon(query, *next, parent, depth + 1)) return true;
    return false;
}

void MoveBefore(TDataQuery& query, TSourceTable* moved, TSourceTable* place) {
    auto& list = query.SourceTables;
    auto from = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.get() == moved; });
    std::unique_ptr<TSourceTable> owned = std::move(*from);
    list.erase(from);
    auto to = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.get() == place; });
    list.insert(to, std::move(owned));
}

// The tables in the order the nested loops reach them (the driving table first, then each join's
// target and its own joins in list order); tables no join reaches follow in their present order.
void NumberByTree(TDataQuery& query) {
    if (query.SourceTables.empty()) return;
    std::vector<TSourceTable*> order;
    std::set<TSourceTable*> seen;
    std::vector<TSourceTable*> pending{query.SourceTables.front().get()};
    while (!pending.empty()) {
        TSourceTable* t = pending.back();
        pending.pop_back();
        if (!seen.insert(t).second) continue;
        order.push_back(t);
        for (auto it = t->Joins.rbegin(); it != t->Joins.rend(); ++it) pending.push_back((*it)->TargetTable);
    }
    for (const auto& t : query.SourceTables)
        if (!seen.count(t.get())) order.push_back(t.get());
    for (size_t i = 0; i < order.size(); ++i) order[i]->JoinOrder = static_cast<uint16_t>(i + 1);
    SortAndNumber(query);
    // Each table checks the condition of the join that reaches it.
    for (auto& table : query.SourceTables) table->IncomingJoin = nullptr;
    for (auto& table : query.SourceTables)
        for (auto& join : table->Joins) join->TargetTable->IncomingJoin = join.get();
}

// Makes b the root of its tree: every join on the way from the old root to b is turned around.
void ReorientJoins(TDataQuery& query, TJoinType kind, TSourceTable* b, int depth = 0) {
    if (depth > static_cast<int>(query.SourceTables.size())) query.ExecuteError("Internal error: join optimization error");
    TSourceTable* c = JoiningTable(query, b, kind);
    if (!c) return;
    ReorientJoins(query, kind, c, depth + 1);
    auto it = std::find_if(c->Joins.begin(), c->Joins.end(), [&](const auto& j) { return j->TargetTable == b; });
    if (it == c->Joins.end()) query.ExecuteError("Internal error: join optimization error");
    const size_t cJoins = c->Joins.size();
    std::unique_ptr<TJoin> join = std::move(*it);
    c->Joins.erase(it);
    join->TargetTable = c;
    if (join->JoinType == jtRightOuter) join->JoinType = jtLeftOuter;
    size_t position = 0;
    for (size_t i = 0; i < b->Joins.size(); ++i)
        if (DependsUpon(query, *join, b->Joins[i]->TargetTable)) position = i + 1;
    b->Joins.insert(b->Joins.begin() + static_cast<std::ptrdiff_t>(position), std::move(join));
    // With one join c and b swap places; otherwise b takes c's place and b's other targets follow it.
    auto& list = query.SourceTables;
    auto at = [&](TSourceTable* t) {
        return std::find_if(list.begin(), list.end(), [&](const auto& u) { return u.get() == t; });
    };
    if (cJoins < 2) {
        std::iter_swap(at(b), at(c));
    } else {
        MoveBefore(query, b, c);
        for (const auto& other : b->Joins)
            if (other->TargetTable != c) MoveBefore(query, other->TargetTable, c);
    }
    for (size_t i = 0; i < query.SourceTables.size(); ++i)
        query.SourceTables[i]->JoinOrder = static_cast<uint16_t>(i + 1);
}

// RIGHT OUTER joins are turned into LEFT OUTER joins from their target, which becomes a root.
void ReverseRightOuterJoins(TDataQuery& query) {
    for (size_t guard = 0; guard <= query.SourceTables.size() * 2; ++guard) {
        TSourceTable* target = nullptr;
        for (const auto& table : query.SourceTables)
            for (const auto& join : table->Joins)
                if (join->JoinType == jtRightOuter && !target) target = join->TargetTable;
        if (!target) break;
        ReorientJoins(query, jtRightOuter, target);
        NumberByTree(query);
    }
}

// A comparison of columns of two tables becomes an inner join where the tree allows it; true when
// it was taken.
bool ExtractJoinCondition(TDataQuery& query, TExpToken* c) {
    if (!IsComparison(c)) return false;
    TSourceTable* left = OnlyTable(query, c->LeftExpToken);
    TSourceTable* right = OnlyTable(query, c->RightExpToken);
    if (!left || !right || left == right) return false;
    TSourceTable* s = left;
    TSourceTable* t = right;
    if (t->JoinOrder < s->JoinOrder) {
        ReverseComparison(c);
        std::swap(s, t);
    }
    // Decide first, change the tree only when the comparison is taken.
    enum class TAction { Join, Reverse, ReverseAndRenumber } action;
    if (s->GetJoin(jtInner, t)) {
        action = TAction::Join;  // another condition of that join
    } else if (s->GetJoin(jtLeftOuter, t) || t->GetJoin(jtLeftOuter, s)) {
        return false;  // a WHERE condition never becomes part of an outer join
    } else if (t->GetJoin(jtInner, s)) {
        action = TAction::Reverse;
    } else if (!IsInnerTarget(query, t)) {
        action = TAction::Join;  // a new inner join S to T
    } else if (ReachableThroughTypedJoins(s, t) || IsInnerTarget(query, s)) {
        return false;
    } else {
        action = TAction::ReverseAndRenumber;
    }
    // A target side with constants besides its column is checked on each row instead.
    const TExpToken* targetSide = action == TAction::Join ? c->RightExpToken : c->LeftExpToken;
    if (targetSide->TokenType != etFIELD && ContainsConstantTokens(targetSide)) return false;
    if (action != TAction::Join) {
        ReverseComparison(c);
        std::swap(s, t);
    }
    if (action == TAction::ReverseAndRenumber) {
        // The old S becomes the target, right after T.
        t->JoinOrder = static_cast<uint16_t>(s->JoinOrder + 1);
        t->BumpJoinOrders();
    }
    s->AddJoin(jtInner, c, t);
    query.JoinedResult = true;
    return true;
}

void RemoveRedundantJoins(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    TSourceTable* driver = query.MasterSourceTable();
    for (auto& table : query.SourceTables) {
        for (size_t j = table->Joins.size(); j-- > 0;) {
            TJoin& join = *table->Joins[j];
            bool other = false;
            for (auto& t : query.SourceTables)
                for (auto& k : t->Joins)
                    if (k.get() != &join && k->TargetTable == join.TargetTable && k->JoinType != jtNone) other = true;
            if (other) {
                if (join.JoinType != jtNone)
                    verifier.GeneralError(join.JoinTokens.get(),
                                          "Table correlation name " + join.TargetTable->AliasName() +
                                              " is the target of multiple join conditions in the WHERE or JOIN clause");
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
            } else if (join.JoinType == jtNone && join.TargetTable == driver) {
                table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(j));
            }
        }
    }
}

}  // namespace

void PlanJoins(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    ChainSourceTables(query);
    AddJoinClauseJoins(query);
    ReverseRightOuterJoins(query);
    if (query.WhereExpressionTokens) {
        verifier.VerifyExpression(query.WhereExpressionTokens.get(), true, true);
        verifier.CheckBooleanTypes(query.WhereExpressionTokens.get(), true);
        std::vector<TExpToken*> conjuncts;
        SplitConjuncts(query.WhereExpressionTokens.release(), conjuncts);
        query.HasWhereExpression = false;
        std::vector<TExpToken*> rest;
        for (TExpToken* c : conjuncts)
            if (!ExtractJoinCondition(query, c)) rest.push_back(c);
        SortAndNumber(query);
        for (TExpToken* c : rest) {
            TTableSet tables;
            TablesOf(query, c, tables);
            TSourceTable* table = tables.empty() ? query.MasterSourceTable() : tables.size() == 1 ? *tables.begin() : nullptr;
            if (table && !UnderLeftOuterJoin(query, table)) {
                table->AddRowCheck(c);
                query.HasWhereExpression = true;
            } else {
                AddScanExpression(query, c);
            }
        }
    }
    SortAndNumber(query);
    RemoveRedundantJoins(query);
    NumberByTree(query);
    for (auto& table : query.SourceTables) {
        for (auto& join : table->Joins) {
            if (join->JoinType != jtNone) query.JoinedResult = true;
            if (join->JoinTokens) {
                verifier.VerifyExpression(join->JoinTokens.get(), true, true);
                verifier.CheckBooleanTypes(join->JoinTokens.get(), true);
            }
        }
    }
    if (query.SourceTables.size() > 1) query.JoinedResult = true;
}

namespace {

// How well the target indexes serve the join filters, all joins together.
TOptimizeLevel JoinOptimizeLevel(TDataQuery& query) {
    TOptimizeLevel level = olFull;
    for (const auto& table : query.SourceTables)
        for (const auto& join : table->Joins)
            if (join->JoinTokens)
                level = TDataCursor::EvaluateAndOptimizeLevels(level, JoinFilterLevel(query, *join));
    return level;
}

bool NotWorse(TOptimizeLevel before, TOptimizeLevel after) {
    if (before == olFull) return after == olFull;
    if (before == olPartial) return after != olNone;
    return true;
}

// Every join condition refers only to tables read before its target, or to the target.
bool JoinConditionsAvailable(TDataQuery& query) {
    for (const auto& table : query.SourceTables)
        for (const auto& join : table->Joins) {
            TTableSet tables;
            TablesOf(query, join->JoinTokens.get(), tables);
            for (TSourceTable* t : tables)
                if (t->JoinOrder > join->TargetTable->JoinOrder) return false;
        }
    return true;
}

}  // namespace

bool IsUnderLeftOuterJoin(TDataQuery& query, TSourceTable* table) { return UnderLeftOuterJoin(query, table); }

bool OptimizeJoinOrder(TDataQuery& query) {
    if (query.NoJoinOptimizations || query.SourceTables.size() < 2) return false;
    const TOptimizeLevel before = JoinOptimizeLevel(query);
    query.LastSmallestTable.clear();
    for (size_t attempt = 0; attempt < query.SourceTables.size(); ++attempt) {
        TSourceTable* driver = query.MasterSourceTable();
        TSourceTable* candidate = nullptr;
        for (const auto& table : query.SourceTables) {
            TSourceTable* from = nullptr;
            TJoin* join = IncomingTypedJoin(query, table.get(), &from);
            if (!join || join->JoinType != jtInner || UnderLeftOuterJoin(query, from)) continue;
            // The table UPDATE or DELETE changes keeps driving, and so does its tree.
            if (query.QueryType != stmtkind::Select && ReachableThroughTypedJoins(driver, table.get())) continue;
            if (std::find(query.LastSmallestTable.begin(), query.LastSmallestTable.end(), table.get()) !=
                query.LastSmallestTable.end())
                continue;
            if (!candidate || table->Cursor->RecordCount() < candidate->Cursor->RecordCount()) candidate = table.get();
        }
        if (!candidate || candidate->Cursor->RecordCount() >= driver->Cursor->RecordCount()) continue;
        query.LastSmallestTable.push_back(candidate);
        ReorientJoins(query, jtInner, candidate);
        NumberByTree(query);
        if (NotWorse(before, JoinOptimizeLevel(query)) && JoinConditionsAvailable(query)) return true;
        ReorientJoins(query, jtInner, driver);
        NumberByTree(query);
        JoinOptimizeLevel(query);
    }
    return false;
}

}  // namespace korvel
