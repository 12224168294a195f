#pragma once
// The filter a join puts on its target table: the join condition's comparisons between the target
// and the tables read before it, with the outer side made a parameter constant that is evaluated
// again from the outer row for every outer row (ResetFilter), and its conditions on the target alone.
#include "engine/lib/expr/token.h"

namespace korvel {

class TDataQuery;
struct TJoin;

// A new tree (owned by the caller) for the join's target; nil when no part of the condition fits.
// The parts left out stay in the condition that is checked on every target row; whole (when given)
// tells whether no part was left out.
TExpToken* BuildNextJoinFilter(TDataQuery& query, TJoin& join, bool* whole = nullptr);
// The join's filter, made at its first outer row and re-evaluated at the later ones; nothing when
// the target's indexes serve no part of the condition (the rows are then checked one by one).
void BuildJoinFilter(TDataQuery& query, TJoin& join);
// How well the target's indexes serve the join's filter (olNone without a condition part that fits).
TOptimizeLevel JoinFilterLevel(TDataQuery& query, TJoin& join);

}  // namespace korvel
