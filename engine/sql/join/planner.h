#pragma once
// The join tree of a SELECT: FROM tables chained in order, JOIN clauses turning links into inner or
// outer joins, RIGHT OUTER joins turned around, WHERE comparisons between two tables made inner
// joins, single-table WHERE conditions given to their tables, the rest checked on each joined row,
// and key ranges where an index serves an equality or a range.
#include <string>
#include <unordered_set>

namespace korvel {

class TDataQuery;

// Builds the tree over the opened source tables; the WHERE clause is verified on the way.
void PlanJoins(TDataQuery& query);
class TSourceTable;
// The tables that are, or hang from, the target of a LEFT OUTER join.
std::unordered_set<const TSourceTable*> TablesUnderLeftOuterJoins(TDataQuery& query);
// At execution, once the WHERE key ranges are on the tables: an inner-joined table with fewer rows
// than the driving table drives instead, when the joins stay as well served by indexes and every
// join condition can still be evaluated (at most one try per table; NOJOINOPTIMIZE keeps the order).
// Each order tried is first announced through the progress callback (0 %), which may abort: then
// aborted is set and the order stays as it was. True when the order changed.
bool OptimizeJoinOrder(TDataQuery& query, bool& aborted);

// How the walk of the join tree would go wrong, empty when it is sound: a condition (a join's, or a
// WHERE condition of one table) tested before every table it reads has its row; a table that no
// join, or that two joins, reach; or a join that reads a table of an earlier branch of a table
// above it and does not try that branch's further rows when it finds none.
// Every join tree the planner makes is checked so, at the preparation and once the joins are
// ordered at an execution: a statement whose joins it cannot walk soundly is refused with the fault
// named ("Join cannot be evaluated: ..."), never read into rows a condition was tested wrongly for.
std::string JoinPlanFault(TDataQuery& query);

}  // namespace korvel
