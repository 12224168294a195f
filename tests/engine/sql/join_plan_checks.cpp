// Every SQL test runs with the planner's check of its join trees: a statement whose tree would test
// a condition before each table it reads has its row (or would lose joined rows) fails with an
// internal error instead of giving rows, so the case files and the random comparisons with SQLite
// fail on such a plan even where its rows happen to come out right.
#include "engine/sql/join/planner.h"

namespace korvel::sqltest {
namespace {

const bool kJoinPlanChecksOn = (SetJoinPlanChecks(true), true);

}  // namespace
}  // namespace korvel::sqltest
