// Every test program that prepares SQL (the SQL tests, the components', the server's and the
// program's) runs with the planner's check of its join trees: a statement whose tree would test a
// condition before each table it reads has its row (or would lose joined rows) fails with an
// internal error instead of giving rows, so a test fails on such a plan even where its rows happen
// to come out right.
#include "engine/sql/join/planner.h"

namespace korvel::test {
namespace {

const bool kJoinPlanChecksOn = (SetJoinPlanChecks(true), true);

}  // namespace
}  // namespace korvel::test
