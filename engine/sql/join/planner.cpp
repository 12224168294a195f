#include "engine/sql/join/planner.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

// Who joins whom, looked up by target: for each table the joins that reach it, in the order of the
// source list and of each table's joins, so that the first one of a kind is the one a scan of every
// join would meet first; and, worked out once per table, whether it hangs below a left outer join.
// Built in one pass over the joins; a join the planner adds is told to it (Added), and any other
// change of the tree needs a new index.
class TJoinIndex {
public:
    explicit TJoinIndex(TDataQuery& query) : FDriver(query.MasterSourceTable()) {
        for (size_t i = 0; i < query.SourceTables.size(); ++i) FPosition[query.SourceTables[i].get()] = i;
        for (const auto& table : query.SourceTables)
            for (const auto& join : table->Joins) FIncoming[join->TargetTable].push_back({table.get(), join.get()});
    }

    // The first typed join that reaches the table, and the table it comes from.
    TJoin* IncomingTyped(TSourceTable* target, TSourceTable** from = nullptr) const {
        const auto found = FIncoming.find(target);
        if (found == FIncoming.end()) return nullptr;
        for (const TIncoming& in : found->second)
            if (in.Join->JoinType != jtNone) {
                if (from) *from = in.From;
                return in.Join;
            }
        return nullptr;
    }

    // The first table that joins the target with exactly this kind of join.
    TSourceTable* Joining(TSourceTable* target, TJoinType type) const {
        const auto found = FIncoming.find(target);
        if (found == FIncoming.end()) return nullptr;
        for (const TIncoming& in : found->second)
            if (in.Join->JoinType == type) return in.From;
        return nullptr;
    }

    bool IsInnerTarget(TSourceTable* table) const {
        const TJoin* join = IncomingTyped(table);
        return join && join->JoinType == jtInner;
    }

    // The table a table hangs from: through the first typed join that reaches it, else through a
    // cartesian link (none into the driving table, whose links are dropped).
    TSourceTable* Parent(TSourceTable* table, const TJoin** join) const {
        TSourceTable* from = nullptr;
        *join = IncomingTyped(table, &from);
        if (*join || table == FDriver) return from;
        const auto found = FIncoming.find(table);
        if (found == FIncoming.end() || found->second.empty()) return nullptr;
        *join = found->second.front().Join;
        return found->second.front().From;
    }

    // The table or one of the tables it hangs from, through any join or cartesian link, is the
    // target of a left outer join: the table has no row when that target is extended with NULLs.
    bool UnderLeftOuter(TSourceTable* table) const {
        std::vector<TSourceTable*> path;
        std::set<TSourceTable*> onPath;
        bool answer = false;
        for (TSourceTable* t = table; t; ) {
            const auto known = FUnderLeftOuter.find(t);
            if (known != FUnderLeftOuter.end()) {
                answer = known->second;
                break;
            }
            if (!onPath.insert(t).second) break;  // a cycle the planner never makes: no outer join
            path.push_back(t);
            const TJoin* join = nullptr;
            TSourceTable* from = Parent(t, &join);
            if (!join) break;
            if (join->JoinType == jtLeftOuter) {
                answer = true;
                break;
            }
            t = from;
        }
        for (TSourceTable* t : path) FUnderLeftOuter[t] = answer;
        return answer;
    }

    // A join from a table of the list now holds (a new one, or one whose kind changed).
    void Added(TSourceTable* from, TJoin* join) {
        FUnderLeftOuter.clear();
        std::vector<TIncoming>& list = FIncoming[join->TargetTable];
        // A link taken over from another table (TSourceTable::AddJoin) now comes from this one.
        const auto known = std::find_if(list.begin(), list.end(), [&](const TIncoming& in) { return in.Join == join; });
        if (known != list.end()) {
            if (known->From == from) return;
            list.erase(known);
        }
        // A new join is the last of its table's joins.
        const size_t position = FPosition.at(from);
        auto at = list.begin();
        while (at != list.end() && FPosition.at(at->From) <= position) ++at;
        list.insert(at, {from, join});
    }

private:
    struct TIncoming {
        TSourceTable* From;
        TJoin* Join;
    };
    TSourceTable* FDriver;
    std::unordered_map<const TSourceTable*, size_t> FPosition;
    std::unordered_map<const TSourceTable*, std::vector<TIncoming>> FIncoming;
    mutable std::unordered_map<const TSourceTable*, bool> FUnderLeftOuter;
};

// The tables a chain of typed joins (with links, of typed joins and cartesian links) leads to from
// a table (the table itself not included unless a chain comes back to it).
TTableSet ReachableFrom(TSourceTable* from, bool links) {
    TTableSet reached;
    std::vector<TSourceTable*> pending{from};
    while (!pending.empty()) {
        TSourceTable* t = pending.back();
        pending.pop_back();
        for (const auto& join : t->Joins)
            if ((links || join->JoinType != jtNone) && reached.insert(join->TargetTable).second)
                pending.push_back(join->TargetTable);
    }
    return reached;
}

TTableSet ReachableThroughTypedJoins(TSourceTable* from) { return ReachableFrom(from, false); }

bool ReachableThroughTypedJoins(TSourceTable* from, TSourceTable* to) {
    return ReachableThroughTypedJoins(from).count(to) != 0;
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

// The tables a join condition cannot hold without: those its comparisons outside any OR or NOT read
// (a comparison with a column of a table extended with NULLs does not hold, unless it is IS NULL).
void TablesNeededByCondition(TDataQuery& query, const TExpToken* t, TTableSet& tables) {
    if (t && t->TokenType == etBINARY && t->TokenOperator == eoAND) {
        TablesNeededByCondition(query, t->LeftExpToken, tables);
        TablesNeededByCondition(query, t->RightExpToken, tables);
    } else if (IsComparison(t)) {
        const auto null = [](const TExpToken* side) { return side && side->TokenType == etCONST && side->IsNull; };
        if (t->TokenOperator != eoNE && (null(t->LeftExpToken) || null(t->RightExpToken))) return;
        TablesOf(query, t, tables);
    }
}

// The target of the last RIGHT OUTER JOIN listed before the table, nil when there is none: once
// the join is turned round it heads every row the tables listed before it give.
TSourceTable* LastRightOuterTargetBefore(TDataQuery& query, const TJoinIndex& index, const TSourceTable* table) {
    TSourceTable* head = nullptr;
    for (const auto& t : query.SourceTables)
        if (t->JoinOrder < table->JoinOrder && (!head || t->JoinOrder > head->JoinOrder) &&
            index.Joining(t.get(), jtRightOuter))
            head = t.get();
    return head;
}

// The table a LEFT OUTER JOIN's target hangs from. The last table its condition reads may be one
// that rows extend with NULLs (the target of a left outer join, a table below one, or a table
// listed before a RIGHT OUTER JOIN), and the walk reads nothing below such a table for those rows:
// the condition, when it may hold without that table's row (the table is read only inside an OR,
// say), is joined from the nearest table above it that has a row there, or that the condition
// cannot hold without. The target of the last RIGHT OUTER JOIN listed before the join has a row in
// every row (turned round, that join heads them): the climb stops there, and a table listed before
// it gives way to it.
TSourceTable* LeftOuterJoinSource(TDataQuery& query, const TExpToken* condition, TSourceTable* last,
                                  const TSourceTable* target) {
    TTableSet needed;
    TablesNeededByCondition(query, condition, needed);
    if (needed.count(last)) return last;
    const TJoinIndex index(query);
    TSourceTable* head = LastRightOuterTargetBefore(query, index, target);
    const auto underOuter = [&](TSourceTable* t) {
        std::set<TSourceTable*> seen;
        for (TSourceTable* from = nullptr; seen.insert(t).second && t != head; t = from) {
            const TJoin* join = index.IncomingTyped(t, &from);
            if (!join) return false;
            if (join->JoinType == jtLeftOuter || join->JoinType == jtRightOuter) return true;
        }
        return false;
    };
    TSourceTable* source = last;
    while (!needed.count(source) && source != head) {
        if (head && source->JoinOrder < head->JoinOrder) return head;
        if (!underOuter(source)) break;
        TSourceTable* from = nullptr;
        index.IncomingTyped(source, &from);
        source = from;
    }
    return source;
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
        if (clause->JoinType == jtLeftOuter) source = LeftOuterJoinSource(query, condition, source, target);
        bool available = source->JoinOrder < target->JoinOrder;
        for (TSourceTable* t : tables) available = available && t->JoinOrder <= target->JoinOrder;
        if (!available)
            verifier.GeneralError(condition, "Table correlation name " + source->AliasName() +
                                                 " in JOIN clause expression is invalid");
        source->AddJoin(clause->JoinType, clause->JoinTokens.release(), target);
    }
    query.JoinExpressions.clear();
}

// The nearest table a table hangs from through typed joins that is not under a left outer join
// (nil for a cycle, which the planner never makes).
TSourceTable* AboveLeftOuterJoins(const TJoinIndex& index, TSourceTable* table) {
    std::set<TSourceTable*> seen;
    while (index.UnderLeftOuter(table))
        if (!seen.insert(table).second || !index.IncomingTyped(table, &table)) return nullptr;
    return table;
}

// The table hangs from head through inner joins and cartesian links only (or is head): it has a
// row for every row of head.
bool HangsByInnerJoinsFrom(const TJoinIndex& index, TSourceTable* table, const TSourceTable* head) {
    std::set<TSourceTable*> seen;
    while (table != head) {
        if (!seen.insert(table).second) return false;
        const TJoin* join = nullptr;
        TSourceTable* from = index.Parent(table, &join);
        if (!join || join->JoinType == jtLeftOuter || join->JoinType == jtRightOuter) return false;
        table = from;
    }
    return true;
}

// A table listed with a comma is read for every row the tables listed before it give, those
// extended with NULLs too; its cartesian link names no column, so it may hang from any table that
// has a row in each of them. Chained below an outer join's target it would have none whenever the
// target is extended with NULLs: after a RIGHT OUTER JOIN it hangs instead from that join's target
// (the root once the join is turned round), unless already below it through inner joins only;
// otherwise from the nearest table above that is not under a left outer join. The links move one
// at a time in the order of the list, each decided on the tree as the moves before it left it: a
// comma table that heads a later group of outer joins no longer hangs below the group before it
// once its own link has moved.
void HangCommaTablesAboveOuterJoins(TDataQuery& query) {
    size_t links = 0;
    for (const auto& table : query.SourceTables) links += table->Joins.size();
    // Each link moves at most once: a moved link comes from a table no move applies to.
    for (size_t moved = 0; moved <= links; ++moved) {
        const TJoinIndex index(query);
        TSourceTable* from = nullptr;
        TSourceTable* to = nullptr;
        TJoin* link = nullptr;
        for (const auto& table : query.SourceTables) {
            for (const auto& join : table->Joins) {
                // A link to a table that a typed join reaches is dropped later anyway.
                if (join->JoinType != jtNone || index.IncomingTyped(join->TargetTable)) continue;
                TSourceTable* above = nullptr;
                if (TSourceTable* head = LastRightOuterTargetBefore(query, index, join->TargetTable)) {
                    if (!HangsByInnerJoinsFrom(index, table.get(), head)) above = head;
                } else if (index.UnderLeftOuter(table.get())) {
                    above = AboveLeftOuterJoins(index, table.get());
                }
                if (above && above != table.get()) {
                    from = table.get();
                    to = above;
                    link = join.get();
                    break;
                }
            }
            if (link) break;
        }
        if (!link) return;
        auto& list = from->Joins;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& j) { return j.get() == link; });
        to->Joins.push_back(std::move(*it));
        list.erase(it);
    }
}

// The table that joins b with the kind (for a right outer kind also an inner join), else by a
// cartesian link unless only typed joins count; nil for a root.
TSourceTable* JoiningTable(const TJoinIndex& index, TSourceTable* b, TJoinType kind, bool throughLinks) {
    TSourceTable* c = index.Joining(b, kind);
    if (!c && kind == jtRightOuter) c = index.Joining(b, jtInner);
    if (!c && throughLinks) c = index.Joining(b, jtNone);
    return c;
}

// The data sources of the columns of an expression, whatever they are (a sub-select's own columns
// are not looked into): a table of the query is among them when the expression refers to it.
void DataSourcesOf(const TExpToken* t, std::unordered_set<const void*>& sources) {
    if (!t) return;
    if (t->TokenType == etFIELD) {
        if (!t->FieldName.empty() && t->DataSource) sources.insert(t->DataSource);
        return;
    }
    DataSourcesOf(t->LeftExpToken, sources);
    DataSourcesOf(t->RightExpToken, sources);
    for (const TExpToken* a : t->ArgumentExpTokens) DataSourcesOf(a, sources);
}

// What the join's condition, or the condition of any join below its target, refers to: the join
// depends upon each table among them.
std::unordered_set<const void*> TablesJoinDependsUpon(const TJoin& join) {
    std::unordered_set<const void*> tables;
    std::set<const TSourceTable*> visited;
    std::vector<const TJoin*> pending{&join};
    while (!pending.empty()) {
        const TJoin* next = pending.back();
        pending.pop_back();
        DataSourcesOf(next->JoinTokens.get(), tables);
        DataSourcesOf(next->BranchTokens.get(), tables);
        if (!visited.insert(next->TargetTable).second) continue;
        for (const auto& below : next->TargetTable->Joins) pending.push_back(below.get());
    }
    return tables;
}

void MoveBefore(TDataQuery& query, TSourceTable* moved, TSourceTable* place) {
    auto& list = query.SourceTables;
    auto from = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.get() == moved; });
    std::unique_ptr<TSourceTable> owned = std::move(*from);
    list.erase(from);
    auto to = std::find_if(list.begin(), list.end(), [&](const auto& t) { return t.get() == place; });
    list.insert(to, std::move(owned));
}

// The joins of each table in an order where a join comes after the joins whose branches hold a
// table that a condition in its own branch reads (an ON condition may name a table of an earlier
// item, which the tree may hang beside the join rather than above it): the walk then stands on
// that table's row before it positions the join, and the join is marked to try the earlier joins'
// further rows when it finds none. Joins that read nothing beside their branch keep their order.
// Where branches read each other, what an outer join's condition (or one in the rows it extends
// with NULLs) reads comes first: such a condition must be tested at its join, while an inner join's
// may then be tested lower down (PlaceConditionsWhereTheirTablesHaveRows).
void OrderJoinsByWhatTheyRead(TDataQuery& query) {
    // Where the walk from the driving table reaches each table: the table above it, the join that
    // leads there, the depth, and whether an outer join above extends it with NULLs.
    struct TPlace {
        TSourceTable* Self = nullptr;
        TSourceTable* Parent = nullptr;
        TJoin* Join = nullptr;
        size_t Depth = 0;
        bool UnderOuter = false;
    };
    std::unordered_map<const void*, TPlace> places;
    std::vector<TPlace> pending{{query.SourceTables.front().get(), nullptr, nullptr, 0, false}};
    while (!pending.empty()) {
        const TPlace place = pending.back();
        pending.pop_back();
        if (!places.emplace(place.Self, place).second) continue;
        for (size_t j = place.Self->Joins.size(); j-- > 0;) {
            TJoin* join = place.Self->Joins[j].get();
            const bool outer = join->JoinType == jtLeftOuter || join->JoinType == jtRightOuter;
            pending.push_back({join->TargetTable, place.Self, join, place.Depth + 1, place.UnderOuter || outer});
        }
    }
    // One step up from a table, noting the join it came through; false at the top.
    const auto up = [&](const TPlace*& at, TJoin*& via) {
        if (!at->Parent) return false;
        via = at->Join;
        at = &places.at(at->Parent);
        return true;
    };
    // At a table, a join (Needing) that needs another of its joins (Needed) read before it; Fixed
    // when the condition that reads the other branch stays at its join.
    struct TNeed {
        TJoin* Needing;
        TJoin* Needed;
        bool Fixed;
    };
    std::unordered_map<TSourceTable*, std::vector<TNeed>> needs;
    for (auto& table : query.SourceTables)
        for (auto& join : table->Joins) {
            join->ReadsEarlierJoins = false;
            if (!join->JoinTokens && !join->BranchTokens) continue;
            std::unordered_set<const void*> read;
            DataSourcesOf(join->JoinTokens.get(), read);
            DataSourcesOf(join->BranchTokens.get(), read);
            const auto target = places.find(join->TargetTable);
            if (target == places.end()) continue;
            const bool fixed = join->JoinType != jtInner || target->second.UnderOuter;
            for (const void* r : read) {
                const auto other = places.find(r);
                if (r == table.get() || r == join->TargetTable || other == places.end()) continue;
                // Up from both to the table where their branches meet.
                const TPlace* a = &other->second;
                const TPlace* b = &target->second;
                TJoin* viaRead = nullptr;
                TJoin* viaTarget = nullptr;
                bool met = true;
                while (met && a->Depth > b->Depth) met = up(a, viaRead);
                while (met && b->Depth > a->Depth) met = up(b, viaTarget);
                while (met && a != b) met = up(a, viaRead) && up(b, viaTarget);
                // A table above the join is read before it anyway.
                if (met && viaRead && viaTarget) needs[a->Self].push_back({viaTarget, viaRead, fixed});
            }
        }
    for (auto& entry : needs) {
        TSourceTable* table = entry.first;
        const std::vector<TNeed>& list = entry.second;
        std::vector<TJoin*> joins;
        for (const auto& join : table->Joins) joins.push_back(join.get());
        std::vector<TJoin*> order;
        const auto placed = [&](TJoin* join) { return std::find(order.begin(), order.end(), join) != order.end(); };
        // The first join not yet placed whose needs (with onlyFixed, its fixed ones) are placed.
        const auto firstReady = [&](bool onlyFixed) -> TJoin* {
            for (TJoin* join : joins) {
                if (placed(join)) continue;
                bool ready = true;
                for (const TNeed& need : list)
                    ready = ready && (need.Needing != join || (onlyFixed && !need.Fixed) || placed(need.Needed));
                if (ready) return join;
            }
            return nullptr;
        };
        while (order.size() < joins.size()) {
            TJoin* pick = firstReady(false);
            if (!pick) pick = firstReady(true);
            // Joins whose fixed conditions read each other's branches keep their order.
            for (TJoin* join : joins)
                if (!pick && !placed(join)) pick = join;
            order.push_back(pick);
        }
        std::vector<std::unique_ptr<TJoin>> owned;
        for (TJoin* join : order)
            for (auto& held : table->Joins)
                if (held.get() == join) owned.push_back(std::move(held));
        table->Joins = std::move(owned);
        for (const TNeed& need : list)
            if (std::find(order.begin(), order.end(), need.Needed) < std::find(order.begin(), order.end(), need.Needing))
                need.Needing->ReadsEarlierJoins = true;
    }
}

// The tables in the order the nested loops reach them (the driving table first, then each join's
// target and its own joins in list order); tables no join reaches follow in their present order.
void NumberByTree(TDataQuery& query) {
    if (query.SourceTables.empty()) return;
    OrderJoinsByWhatTheyRead(query);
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

// The walk the nested loops make from the driving table: the tables in the order they get their
// rows, each with the join that reaches it, the table it hangs from, where its branch ends (one
// past its last table) and whether an outer join above it (or its own) extends it with NULLs.
struct TWalk {
    std::vector<TSourceTable*> Order;
    std::unordered_map<const void*, size_t> Position;
    std::vector<TJoin*> Incoming;
    std::vector<size_t> Parent;
    std::vector<size_t> End;
    std::vector<bool> UnderOuter;
    // A table that two joins reach.
    TSourceTable* Twice = nullptr;
};

TWalk WalkJoins(TDataQuery& query) {
    TWalk walk;
    struct TStep {
        TSourceTable* Table;
        TJoin* Join;
        size_t Parent;
    };
    std::vector<TStep> pending{{query.SourceTables.front().get(), nullptr, 0}};
    while (!pending.empty()) {
        const TStep step = pending.back();
        pending.pop_back();
        const size_t at = walk.Order.size();
        if (!walk.Position.emplace(step.Table, at).second) {
            if (!walk.Twice) walk.Twice = step.Table;
            continue;
        }
        walk.Order.push_back(step.Table);
        walk.Incoming.push_back(step.Join);
        walk.Parent.push_back(step.Parent);
        const bool outer = step.Join && (step.Join->JoinType == jtLeftOuter || step.Join->JoinType == jtRightOuter);
        walk.UnderOuter.push_back(outer || (step.Join && walk.UnderOuter[step.Parent]));
        for (size_t j = step.Table->Joins.size(); j-- > 0;)
            pending.push_back({step.Table->Joins[j]->TargetTable, step.Table->Joins[j].get(), at});
    }
    std::vector<size_t> size(walk.Order.size(), 1);
    for (size_t at = walk.Order.size(); at-- > 1;) size[walk.Parent[at]] += size[at];
    for (size_t at = 0; at < walk.Order.size(); ++at) walk.End.push_back(at + size[at]);
    return walk;
}

// The position in the walk of the last table the expression reads (0 when it reads none of them).
size_t LastReadPosition(const TWalk& walk, const TExpToken* t, const void** table = nullptr) {
    std::unordered_set<const void*> read;
    DataSourcesOf(t, read);
    size_t last = 0;
    for (const void* r : read) {
        const auto found = walk.Position.find(r);
        if (found != walk.Position.end() && found->second >= last) {
            last = found->second;
            if (table) *table = r;
        }
    }
    return last;
}

// Whether the walk reaches the table at position below from the one at position above (its
// ancestor) through inner joins and cartesian links only: each row of above's branch then has a
// row of below, and a condition tested at below drops the branch's row as it would at above.
bool ReachedWithoutOuterJoins(const TWalk& walk, size_t above, size_t below) {
    for (size_t at = below; at != above; at = walk.Parent[at]) {
        const TJoinType type = walk.Incoming[at]->JoinType;
        if (type != jtInner && type != jtNone) return false;
    }
    return true;
}

// Each part of a join's condition is tested where the last of the tables it reads has its row.
// An inner join's condition, outside the rows an outer join extends with NULLs, only drops joined
// rows, as a WHERE condition does: each part of it that reads a table the walk reaches only after
// the join's target (a WHERE comparison may hang that table below the target) is tested where the
// last of its tables gets its row instead: in the join that reaches that table (a cartesian link
// becoming an inner join), or, when that is an outer join or below one, on each whole joined row.
// Any other join's condition (an outer join's, or an inner join's among the rows an outer join
// extends with NULLs) decides which rows of its target's branch join: a part that reads a table of
// that branch which the branch reaches through inner joins and cartesian links only moves down to
// that table's join, where it drops the same rows of the branch; one that reads a table the branch
// reaches through an outer join is tested on each whole row of the branch (TJoin::BranchTokens).
// This is how the ON of a RIGHT OUTER JOIN turned round is tested when it reads several tables of
// its left side, which now hang below the join's target, and how the conditions within that left
// side keep theirs. The tables such a condition reads outside its branch stay above its join.
// True when a part moved.
bool PlaceConditionsWhereTheirTablesHaveRows(TDataQuery& query) {
    const TWalk walk = WalkJoins(query);
    bool moved = false;
    for (size_t at = 1; at < walk.Order.size(); ++at) {
        TJoin* join = walk.Incoming[at];
        if (join->JoinType == jtNone || !join->JoinTokens || LastReadPosition(walk, join->JoinTokens.get()) <= at)
            continue;
        const bool asWhere = join->JoinType == jtInner && !walk.UnderOuter[at];
        std::vector<TExpToken*> parts;
        SplitConjuncts(join->JoinTokens.release(), parts);
        TExpToken* kept = nullptr;
        for (TExpToken* part : parts) {
            const size_t last = LastReadPosition(walk, part);
            const bool inBranch = last > at && last < walk.End[at];
            if (last <= at || (!asWhere && !inBranch)) {
                AppendAndCondition(kept, part);
                continue;
            }
            moved = true;
            if (!asWhere && !ReachedWithoutOuterJoins(walk, at, last)) {
                TExpToken* tokens = join->BranchTokens.release();
                AppendAndCondition(tokens, part);
                join->BranchTokens.reset(tokens);
                continue;
            }
            TJoin* lower = walk.Incoming[last];
            if (asWhere && (walk.UnderOuter[last] || (lower->JoinType != jtInner && lower->JoinType != jtNone))) {
                AddScanExpression(query, part);
                continue;
            }
            lower->JoinType = jtInner;
            TExpToken* tokens = lower->JoinTokens.release();
            AppendAndCondition(tokens, part);
            lower->JoinTokens.reset(tokens);
        }
        join->JoinTokens.reset(kept);
    }
    return moved;
}

// Makes b the root of its tree (with throughLinks false, of the tree its typed joins make): every
// join on the way from the old root to b is turned around. The tables on that way are all found
// before the first join turns, so the index of the tree as it stood at the start serves every step.
void ReorientJoins(TDataQuery& query, const TJoinIndex& index, TJoinType kind, TSourceTable* b, bool throughLinks = true,
                   int depth = 0) {
    if (depth > static_cast<int>(query.SourceTables.size())) query.ExecuteError("Internal error: join optimization error");
    TSourceTable* c = JoiningTable(index, b, kind, throughLinks);
    if (!c) return;
    ReorientJoins(query, index, kind, c, throughLinks, depth + 1);
    auto it = std::find_if(c->Joins.begin(), c->Joins.end(), [&](const auto& j) { return j->TargetTable == b; });
    if (it == c->Joins.end()) query.ExecuteError("Internal error: join optimization error");
    const size_t cJoins = c->Joins.size();
    std::unique_ptr<TJoin> join = std::move(*it);
    c->Joins.erase(it);
    join->TargetTable = c;
    if (join->JoinType == jtRightOuter) join->JoinType = jtLeftOuter;
    // After the last of b's joins whose target it depends upon.
    const std::unordered_set<const void*> needed = TablesJoinDependsUpon(*join);
    size_t position = 0;
    for (size_t i = 0; i < b->Joins.size(); ++i)
        if (needed.count(b->Joins[i]->TargetTable)) position = i + 1;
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

void ReorientJoins(TDataQuery& query, TJoinType kind, TSourceTable* b) {
    const TJoinIndex index(query);
    ReorientJoins(query, index, kind, b);
}

// The table a table hangs from at the top of its tree (itself without a typed join reaching it).
TSourceTable* RootOf(const TJoinIndex& index, TSourceTable* table) {
    std::set<TSourceTable*> seen{table};
    for (TSourceTable* from = nullptr; index.IncomingTyped(table, &from) && seen.insert(from).second;) table = from;
    return table;
}

// RIGHT OUTER joins are turned into LEFT OUTER joins from their target, which becomes a root. UPDATE
// and DELETE change the rows of their driving table, which therefore must stay a root.
void ReverseRightOuterJoins(TDataQuery& query) {
    for (size_t guard = 0; guard <= query.SourceTables.size() * 2; ++guard) {
        TSourceTable* target = nullptr;
        for (const auto& table : query.SourceTables)
            for (const auto& join : table->Joins)
                if (join->JoinType == jtRightOuter && !target) target = join->TargetTable;
        if (!target) break;
        if (query.QueryType != stmtkind::Select && RootOf(TJoinIndex(query), target) == query.MasterSourceTable())
            query.QueryStatement()->ExpressionVerifier()->GeneralError(
                target->Line, target->Column, target->TableName() + " table cannot be the target of a RIGHT OUTER JOIN");
        // A join read from a table below a left outer join is turned round from the nearest table
        // above that join: the left outer join's rows extended with NULLs belong to its left side
        // too, and the parts of its condition that read tables below that join are tested on each
        // row of the whole side (PlaceConditionsWhereTheirTablesHaveRows).
        const TJoinIndex index(query);
        TSourceTable* from = index.Joining(target, jtRightOuter);
        if (from && index.UnderLeftOuter(from)) {
            TSourceTable* above = AboveLeftOuterJoins(index, from);
            if (above && above != from) {
                auto& list = from->Joins;
                const auto join = std::find_if(list.begin(), list.end(), [&](const auto& j) {
                    return j->TargetTable == target && j->JoinType == jtRightOuter;
                });
                above->Joins.push_back(std::move(*join));
                list.erase(join);
            }
        }
        ReorientJoins(query, jtRightOuter, target);
        NumberByTree(query);
    }
}

// The head of t's tree of typed joins (t itself when no typed join reaches it), or nil when a join
// on the way up to it is not an inner join, or names a table below the head other than the two it
// joins: turned round, that tree reads such a table after the join.
TSourceTable* HeadOfInnerJoins(TDataQuery& query, const TJoinIndex& index, TSourceTable* t) {
    std::vector<std::pair<TSourceTable*, TJoin*>> way;
    std::set<TSourceTable*> seen{t};
    TSourceTable* head = t;
    for (TSourceTable* from = nullptr; TJoin* join = index.IncomingTyped(head, &from);) {
        if (join->JoinType != jtInner || !seen.insert(from).second) return nullptr;
        way.emplace_back(from, join);
        head = from;
    }
    TTableSet below = ReachableFrom(head, true);
    below.insert(head);
    for (const auto& [from, join] : way) {
        TTableSet named;
        TablesOf(query, join->JoinTokens.get(), named);
        for (TSourceTable* n : named)
            if (below.count(n) && n != from && n != join->TargetTable) return nullptr;
    }
    return head;
}

// A condition that must be tested at its own join, whatever the WHERE comparisons do with the tree:
// an outer join's, or that of a join below an outer join's table (whose rows belong to the rows the
// outer join extends with NULLs); with the tables it reads.
struct TFixedCondition {
    TSourceTable* Target;
    std::vector<TSourceTable*> Reads;
};

std::vector<TFixedCondition> FixedConditions(TDataQuery& query, const TJoinIndex& index) {
    std::vector<TFixedCondition> fixed;
    for (const auto& table : query.SourceTables)
        for (const auto& join : table->Joins) {
            if (!join->JoinTokens || (join->JoinType == jtInner && !index.UnderLeftOuter(join->TargetTable))) continue;
            TTableSet read;
            TablesOf(query, join->JoinTokens.get(), read);
            read.erase(join->TargetTable);
            read.erase(table.get());
            if (!read.empty()) fixed.push_back({join->TargetTable, {read.begin(), read.end()}});
        }
    return fixed;
}

// Whether, with the tables of moved hanging from new parents (the others where the index has them),
// every fixed condition keeps a place where each table it reads has its row: no such table hangs
// below the condition's target, and where the branches of a table hold the target and a table it
// reads, the branches can be put in an order that reads the latter first (there is no circle).
bool FixedConditionsKeepTheirTables(const TJoinIndex& index, const std::vector<TFixedCondition>& fixed,
                                    const std::unordered_map<TSourceTable*, TSourceTable*>& moved, size_t tables) {
    const auto parent = [&](TSourceTable* t) {
        const auto m = moved.find(t);
        if (m != moved.end()) return m->second;
        const TJoin* join = nullptr;
        return index.Parent(t, &join);
    };
    // At a table, a branch that must come before another (their first tables).
    std::map<TSourceTable*, std::set<std::pair<TSourceTable*, TSourceTable*>>> before;
    for (const TFixedCondition& f : fixed) {
        // The target and the tables above it, nearest first.
        std::vector<TSourceTable*> up;
        std::unordered_map<TSourceTable*, size_t> onPath;
        for (TSourceTable* x = f.Target; x && onPath.emplace(x, up.size()).second; x = parent(x)) up.push_back(x);
        for (TSourceTable* r : f.Reads) {
            TSourceTable* branch = nullptr;
            TSourceTable* x = r;
            for (size_t steps = 0; x && !onPath.count(x) && steps <= tables; ++steps) {
                branch = x;
                x = parent(x);
            }
            if (!x || !onPath.count(x)) continue;
            const size_t at = onPath.at(x);
            if (at == 0) return false;
            if (branch) before[x].insert({branch, up[at - 1]});
        }
    }
    for (const auto& entry : before) {
        std::map<TSourceTable*, size_t> waiting;
        std::map<TSourceTable*, std::vector<TSourceTable*>> after;
        for (const auto& [first, second] : entry.second) {
            ++waiting[second];
            waiting.emplace(first, 0);
            after[first].push_back(second);
        }
        std::vector<TSourceTable*> ready;
        for (const auto& [branch, count] : waiting)
            if (count == 0) ready.push_back(branch);
        size_t ordered = 0;
        while (!ready.empty()) {
            TSourceTable* branch = ready.back();
            ready.pop_back();
            ++ordered;
            for (TSourceTable* next : after[branch])
                if (--waiting[next] == 0) ready.push_back(next);
        }
        if (ordered != waiting.size()) return false;
    }
    return true;
}

// A comparison of columns of two tables becomes an inner join where the tree allows it, and where
// the fixed conditions keep a place where their tables have rows; true when it was taken.
bool ExtractJoinCondition(TDataQuery& query, TJoinIndex& index, const std::vector<TFixedCondition>& fixed, TExpToken* c) {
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
    // Decide first, change the tree only when the comparison is taken. A WHERE condition never
    // becomes part of an outer join, nor of a join below one: it filters the rows extended with
    // NULLs too.
    if (index.UnderLeftOuter(s) || index.UnderLeftOuter(t)) return false;
    enum class TAction { Join, Reverse, ReverseAndRenumber, TurnTarget } action;
    TSourceTable* head = nullptr;  // of T's inner joins, for a turn
    if (s->GetJoin(jtInner, t)) {
        action = TAction::Join;  // another condition of that join
    } else if (t->GetJoin(jtInner, s)) {
        action = TAction::Reverse;
    } else if (!index.IsInnerTarget(t)) {
        action = TAction::Join;  // a new inner join S to T
    } else if (ReachableThroughTypedJoins(s, t) || index.IsInnerTarget(s)) {
        return false;
    } else if (ReachableFrom(s, true).count(t) ||
               (query.QueryType != stmtkind::Select && s == query.MasterSourceTable())) {
        // T hangs below S through a cartesian link (the driving table reaches every table so):
        // joined below T, S would close a circle that no row walk enters. T's inner joins turn
        // round instead, up to the table that link reaches, which then hangs from T; S joins T.
        // This also keeps the table an UPDATE or DELETE changes driving.
        head = HeadOfInnerJoins(query, index, t);
        if (!head) return false;
        action = TAction::TurnTarget;
    } else {
        action = TAction::ReverseAndRenumber;
    }
    // A target side with constants besides its column is checked on each row instead.
    const bool joinsAsWritten = action == TAction::Join || action == TAction::TurnTarget;
    const TExpToken* targetSide = joinsAsWritten ? c->RightExpToken : c->LeftExpToken;
    if (targetSide->TokenType != etFIELD && ContainsConstantTokens(targetSide)) return false;
    if (!fixed.empty()) {
        // Where the move hangs tables: T below S, the old S below T, or T's inner joins turned
        // round up to the head, and T below S.
        std::unordered_map<TSourceTable*, TSourceTable*> moved;
        if (action == TAction::Join) moved[t] = s;
        if (action == TAction::ReverseAndRenumber) moved[s] = t;
        if (action == TAction::TurnTarget) {
            for (TSourceTable *x = t, *from = nullptr; x != head && index.IncomingTyped(x, &from); x = from) moved[from] = x;
            moved[t] = s;
        }
        if (!moved.empty() && !FixedConditionsKeepTheirTables(index, fixed, moved, query.SourceTables.size()))
            return false;
    }
    if (!joinsAsWritten) {
        ReverseComparison(c);
        std::swap(s, t);
    }
    if (action == TAction::ReverseAndRenumber) {
        // The old S becomes the target, right after T.
        t->JoinOrder = static_cast<uint16_t>(s->JoinOrder + 1);
        t->BumpJoinOrders();
    }
    if (action == TAction::TurnTarget) {
        TSourceTable* linked = index.Joining(head, jtNone);
        ReorientJoins(query, index, jtInner, t, false);
        // The link that reached the head goes: the head now hangs from below T.
        if (linked) {
            auto& links = linked->Joins;
            const auto link = std::find_if(links.begin(), links.end(), [&](const auto& j) {
                return j->TargetTable == head && j->JoinType == jtNone;
            });
            if (link != links.end()) links.erase(link);
        }
        s->AddJoin(jtInner, c, t);
        NumberByTree(query);
        index = TJoinIndex(query);
        query.JoinedResult = true;
        return true;
    }
    s->AddJoin(jtInner, c, t);
    index.Added(s, s->GetJoin(jtInner, t));
    query.JoinedResult = true;
    return true;
}

void RemoveRedundantJoins(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    TSourceTable* driver = query.MasterSourceTable();
    // Only cartesian links are taken out here, so the typed joins per target stay as counted.
    std::unordered_map<const TSourceTable*, size_t> typedJoins;
    for (auto& table : query.SourceTables)
        for (auto& join : table->Joins)
            if (join->JoinType != jtNone) ++typedJoins[join->TargetTable];
    for (auto& table : query.SourceTables) {
        for (size_t j = table->Joins.size(); j-- > 0;) {
            TJoin& join = *table->Joins[j];
            const size_t typed = typedJoins[join.TargetTable];
            const bool other = typed > (join.JoinType != jtNone ? 1u : 0u);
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

// Refuses the statement for a fault JoinPlanFault finds.
void CheckJoinPlan(TDataQuery& query);

void PlanJoins(TDataQuery& query) {
    TExpressionVerifier& verifier = *query.QueryStatement()->ExpressionVerifier();
    ChainSourceTables(query);
    AddJoinClauseJoins(query);
    HangCommaTablesAboveOuterJoins(query);
    ReverseRightOuterJoins(query);
    if (query.WhereExpressionTokens) {
        verifier.VerifyExpression(query.WhereExpressionTokens.get(), true, true);
        verifier.CheckBooleanTypes(query.WhereExpressionTokens.get(), true);
        std::vector<TExpToken*> conjuncts;
        SplitConjuncts(query.WhereExpressionTokens.release(), conjuncts);
        query.HasWhereExpression = false;
        std::vector<TExpToken*> rest;
        TJoinIndex index(query);
        const std::vector<TFixedCondition> fixed = FixedConditions(query, index);
        for (TExpToken* c : conjuncts)
            if (!ExtractJoinCondition(query, index, fixed, c)) rest.push_back(c);
        SortAndNumber(query);
        for (TExpToken* c : rest) {
            TTableSet tables;
            TablesOf(query, c, tables);
            TSourceTable* table = tables.empty() ? query.MasterSourceTable() : tables.size() == 1 ? *tables.begin() : nullptr;
            if (table && !index.UnderLeftOuter(table)) {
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
    if (!query.SourceTables.empty() && PlaceConditionsWhereTheirTablesHaveRows(query)) NumberByTree(query);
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
    CheckJoinPlan(query);
}

std::string JoinPlanFault(TDataQuery& query) {
    if (query.SourceTables.empty()) return {};
    const TWalk walk = WalkJoins(query);
    if (walk.Twice) return "two joins reach the table " + walk.Twice->AliasName();
    for (const auto& table : query.SourceTables)
        if (!walk.Position.count(table.get())) return "no join reaches the table " + table->AliasName();
    const auto readTooLate = [&](const std::string& what, size_t at, const TExpToken* condition) -> std::string {
        const void* table = nullptr;
        if (!condition || LastReadPosition(walk, condition, &table) <= at) return {};
        return what + " reads the table " + static_cast<const TSourceTable*>(table)->AliasName() +
               " before it has a row";
    };
    for (size_t at = 0; at < walk.Order.size(); ++at) {
        const TSourceTable& table = *walk.Order[at];
        for (const TExpTree& condition : table.WhereConditions) {
            const std::string fault = readTooLate("a WHERE condition of the table " + table.AliasName(), at, condition.get());
            if (!fault.empty()) return fault;
        }
        if (at == 0) continue;
        const TJoin& join = *walk.Incoming[at];
        const std::string fault = readTooLate("the condition of the join to the table " + table.AliasName(), at,
                                              join.JoinTokens.get());
        if (!fault.empty()) return fault;
        // The conditions tested on the whole branch read its tables, or tables before it.
        if (join.BranchTokens && LastReadPosition(walk, join.BranchTokens.get()) >= walk.End[at])
            return readTooLate("the condition on the branch of the table " + table.AliasName(), walk.End[at] - 1,
                               join.BranchTokens.get());
        // A table of an earlier branch of a table above: when the branch of this join that meets
        // it there finds no row, that earlier branch's further rows must be tried.
        if (!join.JoinTokens && !join.BranchTokens) continue;
        std::unordered_set<const void*> read;
        DataSourcesOf(join.JoinTokens.get(), read);
        DataSourcesOf(join.BranchTokens.get(), read);
        for (const void* r : read) {
            const auto found = walk.Position.find(r);
            if (found == walk.Position.end()) continue;
            const size_t other = found->second;
            if ((other >= at && other < walk.End[at]) || (other < at && at < walk.End[other])) continue;
            size_t branch = at;
            while (!(walk.Parent[branch] <= other && other < walk.End[walk.Parent[branch]])) branch = walk.Parent[branch];
            const TJoin& meeting = *walk.Incoming[branch];
            if (meeting.JoinType != jtLeftOuter && !meeting.ReadsEarlierJoins)
                return "the join to the table " + walk.Order[branch]->AliasName() + " reads the branch of the table " +
                       walk.Order[other]->AliasName() + " but does not try its further rows";
        }
    }
    return {};
}

void CheckJoinPlan(TDataQuery& query) {
    const std::string fault = JoinPlanFault(query);
    if (!fault.empty()) query.ExecuteError("Join cannot be evaluated: " + fault);
}

namespace {

// How well the target indexes serve the join filters, all joins together. A join's level depends
// only on its condition and its target, so each pair is rated once for all the orders tried.
class TJoinLevels {
public:
    explicit TJoinLevels(TDataQuery& query) : FQuery(query) {}
    TOptimizeLevel Level() {
        TOptimizeLevel level = olFull;
        for (const auto& table : FQuery.SourceTables)
            for (const auto& join : table->Joins) {
                if (!join->JoinTokens) continue;
                const auto key = std::make_pair(join.get(), join->TargetTable);
                auto found = FRated.find(key);
                if (found == FRated.end()) found = FRated.emplace(key, JoinFilterLevel(FQuery, *join)).first;
                level = TDataCursor::EvaluateAndOptimizeLevels(level, found->second);
            }
        return level;
    }

private:
    TDataQuery& FQuery;
    std::map<std::pair<const TJoin*, const TSourceTable*>, TOptimizeLevel> FRated;
};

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

// The smallest table (after the WHERE filters) that may drive instead and has not been tried; nil
// when there is none with fewer rows than the driving table.
TSourceTable* SmallerDriverCandidate(TDataQuery& query) {
    const TJoinIndex index(query);
    TSourceTable* driver = query.MasterSourceTable();
    // The table UPDATE or DELETE changes keeps driving, and so does its tree, also the tables that
    // hang from it by cartesian links: turning one of those round would turn the links above it
    // too, and the changed table would no longer drive.
    TTableSet kept;
    if (query.QueryType != stmtkind::Select) kept = ReachableFrom(driver, true);
    const std::set<TSourceTable*> tried(query.LastSmallestTable.begin(), query.LastSmallestTable.end());
    TSourceTable* candidate = nullptr;
    int32_t candidateRows = 0;
    for (const auto& table : query.SourceTables) {
        TSourceTable* from = nullptr;
        TJoin* join = index.IncomingTyped(table.get(), &from);
        if (!join || join->JoinType != jtInner || index.UnderLeftOuter(from)) continue;
        if (kept.count(table.get()) || tried.count(table.get())) continue;
        const int32_t rows = table->Cursor->RecordCount();
        if (!candidate || rows < candidateRows) {
            candidate = table.get();
            candidateRows = rows;
        }
    }
    if (!candidate || candidateRows >= driver->Cursor->RecordCount()) return nullptr;
    return candidate;
}

// The columns of the table that the condition sets equal to values of other tables only (each
// conjunct of the form column = expression).
void EquatedColumns(TDataQuery& query, const TExpToken* c, const TSourceTable* table, std::set<uint16_t>& columns) {
    if (!c) return;
    if (c->TokenType == etBINARY && c->TokenOperator == eoAND) {
        EquatedColumns(query, c->LeftExpToken, table, columns);
        EquatedColumns(query, c->RightExpToken, table, columns);
        return;
    }
    if (c->TokenType != etBINARY || c->TokenOperator != eoEQ) return;
    const auto plainColumn = [&](const TExpToken* t) {
        return t->TokenType == etFIELD && !t->FieldName.empty() && t->DataSource == table;
    };
    const auto others = [&](const TExpToken* t) {
        TTableSet tables;
        TablesOf(query, t, tables);
        return !tables.empty() && !tables.count(const_cast<TSourceTable*>(table));
    };
    if (plainColumn(c->LeftExpToken) && others(c->RightExpToken)) columns.insert(c->LeftExpToken->FieldNumber);
    if (plainColumn(c->RightExpToken) && others(c->LeftExpToken)) columns.insert(c->RightExpToken->FieldNumber);
}

// The condition finds at most one row of the table for each row of the others: a unique index of
// the table has only key columns the condition sets equal.
bool FindsOneRow(TDataQuery& query, const TExpToken* condition, TSourceTable& table) {
    std::set<uint16_t> columns;
    EquatedColumns(query, condition, &table, columns);
    if (columns.empty()) return false;
    TDataCursor& cursor = *table.Cursor;
    for (uint8_t pos = 0; pos <= cursor.IndexCount(); ++pos) {
        const TIndexDefinition& index = cursor.GetIndexDefinition(pos);
        if (!index.KeyUnique || index.KeyFieldCount == 0) continue;
        bool covered = true;
        for (uint8_t k = 0; k < index.KeyFieldCount && covered; ++k) covered = columns.count(index.KeyFields[k]) != 0;
        if (covered) return true;
    }
    return false;
}

// A probe of a join target costs about what walking this many of its index entries costs.
constexpr int64_t kProbeCostInEntries = 8;

// Whether the driving table should keep driving instead of the smaller candidate it joins by a
// condition that finds at most one candidate row per driving row, while the candidate's rows each
// find many: each driving row (after the WHERE filters) costs a probe that meets one entry, each
// candidate row a probe that meets the driving table's share of entries per candidate row. Equal
// costs keep the smaller table's turn. When the driving table's filters pass so few rows that the
// candidate's probes would test only those (a narrowed probe, at a quarter of the share or less),
// the candidate's turn stands as well, as long as it costs less: a narrowed probe reads each of
// those rows once for its key and again when it meets one of the candidate's rows (about the
// candidate's filtered share of them), where the driving table reads each once and probes for it.
// A read counts as a probe.
bool DriverKeepsDriving(TDataQuery& query, TSourceTable& driver, TSourceTable& candidate) {
    const TJoinIndex index(query);
    TSourceTable* from = nullptr;
    const TJoin* join = index.IncomingTyped(&candidate, &from);
    if (!join || from != &driver || !join->JoinTokens) return false;
    if (!FindsOneRow(query, join->JoinTokens.get(), candidate) || FindsOneRow(query, join->JoinTokens.get(), driver))
        return false;
    // Counts below 2^31: the products below fit in 128 bits.
    using TWide = __int128;
    const TWide driverRows = driver.Cursor->RecordCount();
    const TWide candidateRows = candidate.Cursor->RecordCount();
    const TWide driverTotal = driver.Cursor->TotalRecordCount();
    const TWide candidateTotal = candidate.Cursor->TotalRecordCount();
    // candidateRows + driverRows * candidateRows / candidateTotal < driverRows, in integers.
    if (driverRows * 4 * candidateTotal <= std::max(driverTotal, candidateTotal) &&
        candidateRows * candidateTotal + driverRows * candidateRows < driverRows * candidateTotal)
        return false;
    // driverRows * (probe + 1) < candidateRows * (probe + driverTotal / candidateTotal), in integers.
    return driverRows * (kProbeCostInEntries + 1) * candidateTotal <
           candidateRows * (kProbeCostInEntries * candidateTotal + std::max(driverTotal, candidateTotal));
}

}  // namespace

std::unordered_set<const TSourceTable*> TablesUnderLeftOuterJoins(TDataQuery& query) {
    const TJoinIndex index(query);
    std::unordered_set<const TSourceTable*> under;
    for (const auto& table : query.SourceTables)
        if (index.UnderLeftOuter(table.get())) under.insert(table.get());
    return under;
}

namespace {

// The ordering itself (OptimizeJoinOrder).
bool TryDrivingTables(TDataQuery& query, bool& aborted) {
    aborted = false;
    if (query.NoJoinOptimizations || query.SourceTables.size() < 2) return false;
    TJoinLevels levels(query);
    const TOptimizeLevel before = levels.Level();
    query.LastSmallestTable.clear();
    for (size_t attempt = 0; attempt < query.SourceTables.size(); ++attempt) {
        // Without a candidate nothing changes, and so no later attempt would find one.
        TSourceTable* candidate = SmallerDriverCandidate(query);
        if (!candidate) break;
        // Nothing is read yet: each order tried is a chance to give up.
        query.ReportProgress(0, aborted);
        if (aborted) return false;
        TSourceTable* driver = query.MasterSourceTable();
        query.LastSmallestTable.push_back(candidate);
        if (DriverKeepsDriving(query, *driver, *candidate)) continue;
        ReorientJoins(query, jtInner, candidate);
        NumberByTree(query);
        if (NotWorse(before, levels.Level()) && JoinConditionsAvailable(query)) return true;
        ReorientJoins(query, jtInner, driver);
        NumberByTree(query);
    }
    return false;
}

}  // namespace

bool OptimizeJoinOrder(TDataQuery& query, bool& aborted) {
    const bool changed = TryDrivingTables(query, aborted);
    CheckJoinPlan(query);
    return changed;
}

}  // namespace korvel
