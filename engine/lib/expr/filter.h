#pragma once
// Preparation of a verified expression for use as a filter or an SQL condition: column-free parts
// are evaluated once and become constants of the type they are compared with (only when the value
// converts exactly), trailing-wildcard string comparisons ('abc*', LIKE 'abc%') become prefix
// comparisons, and UPPER/LOWER on both sides is flagged as case-insensitive. Also the small
// reshaping operations and tree tests that the SQL processor and the filter optimiser use.
#include <cstdint>
#include <string>

#include "engine/lib/expr/eval_seams.h"
#include "engine/lib/expr/token.h"

namespace korvel {

// Returns a new tree (owned by the caller); the input keeps its shape, only its column-free
// subtrees receive values by evaluation. nil for a root that is a NULL literal or a tuple.
TExpToken* PrepareFilterTokens(TExpToken* token, void* clientData, pEvaluateFieldCallback fieldCallback,
                               uint32_t localeID, bool caseInsensitive, bool noPartialMatch);
// The same tree, each folded constant linked (ParamExpToken) to the part of token it was folded
// from, so that it can take that part's value again while token lives (a prepared statement's
// parameters at its next execution).
TExpToken* PrepareLinkedFilterTokens(TExpToken* token, void* clientData, pEvaluateFieldCallback fieldCallback,
                                     uint32_t localeID, bool caseInsensitive, bool noPartialMatch);

// A new constant holding SubTree's value for the given record. It takes TypeToken's type when the
// value converts to it exactly; otherwise it keeps its own type and is flagged InvalidValue, so
// that no index range is built from it and record-by-record comparison stays exact.
TExpToken* MakeConstantToken(const TExpToken* typeToken, TExpToken* subTree, void* recordData, void* clientData,
                             pEvaluateFieldCallback fieldCallback, uint32_t localeID);

// Gives an existing constant SubTree's value now, as MakeConstantToken(constant, subTree, ...) would
// give a new one in the constant's own present type, without making a node: a join probe refreshes
// its key this way for every outer row. The constant's literal text is left as it is.
void RefreshConstantToken(TExpToken* constant, TExpToken* subTree, void* recordData, void* clientData,
                          pEvaluateFieldCallback fieldCallback, uint32_t localeID);

// Converts a value between the types a constant is folded across. Answers false for a pair
// without a rule (nothing written). Invalid is set when the value had to be clamped or lost a
// fraction or precision; TargetValue then holds the clamped value.
bool ConvertConstantValue(uint8_t sourceType, const uint8_t* sourceValue, uint8_t targetType, bool& invalid,
                          uint8_t* targetValue, uint8_t targetDecimals);

// Whether Pattern is a literal prefix followed only by wildcards (or only wildcards).
bool IsPrefixPattern(const std::string& pattern, char wildcard, char escape);

void MirrorCompareOperator(TExpToken* token);
TExpToken* SwapOperands(TExpToken* token);
void ReverseComparison(TExpToken* token);
void ExchangeExpTokens(TExpToken* a, TExpToken* b);
void AppendAndCondition(TExpToken*& expression, TExpToken* condition);

bool ContainsFieldTokens(const TExpToken* token);
bool ContainsNotOperator(const TExpToken* token);
bool ContainsNonAggregatedFields(const TExpToken* token);
bool ContainsConstantTokens(const TExpToken* token);
bool ContainsTextSearch(const TExpToken* token);
bool ContainsAggregateFunctions(const TExpToken* token);

}  // namespace korvel
