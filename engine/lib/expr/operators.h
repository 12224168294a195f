#pragma once
// Operators of evaluated expression trees: comparisons with the engine's two-valued NULL rules,
// AND and OR, arithmetic by operand type (integers wrap at their stored width, currency is exact
// and raises on overflow, division and MOD by zero give NULL), the filter form of string equality
// with a partial length and a case flag, and NOT, unary minus and plus.
#include <cstddef>
#include <cstdint>

#include "engine/lib/expr/token.h"
#include "engine/lib/support/types.h"

namespace korvel {

// Computes Result from the already evaluated operands. Only the low 7 bits of Operator count;
// operators without a rule leave Result alone.
void EvaluateBinaryOperator(TExpOperator op, TExpToken& left, TExpToken& right, TExpToken& result,
                            uint32_t localeID);
// eoEQ and eoNE of strings over the first PartialLength characters (0: whole strings).
void EvaluateStringCompare(TExpOperator op, uint16_t partialLength, bool caseInsensitive, TExpToken& left,
                           TExpToken& right, TExpToken& result, uint32_t localeID);
// eoNOT, eoMINUS and eoPLUS.
void EvaluateUnaryOperator(TExpOperator op, TExpToken& operand, TExpToken& result);

// ---- value access shared by the evaluator's parts ----

inline bool IsExprIntegerType(uint8_t t) {
    return t == fldSMALLINT || t == fldINTEGER || t == fldWORD || t == fldLARGEINT;
}
inline bool IsExprTextType(uint8_t t) { return t == fldSTRING || t == fldBLOB; }

// The node's value as text: always zero-terminated within the node's buffer (a value that lacks
// its terminator is cut at the buffer's last byte).
const char* ExprText(TExpToken& token);
size_t ExprTextLength(TExpToken& token);
// The text of a node that takes part as the empty text when it is NULL (concatenation, ordering
// of strings, LIKE): a NULL node's buffer is not relied on to be empty.
const char* ExprTextOrEmpty(TExpToken& token);
// Replaces the node's value by Length bytes of text plus a terminator; DataSize := Length + 1.
void SetExprText(TExpToken& token, const char* text, size_t length);

// Orders two non-NULL values of the numeric, currency, date, time and timestamp types, given by
// type and stored bytes, as a comparison does: 1 with cmp set (-1, 0, 1); 0 when the pair has no
// rule or is unordered (NaN); -1 when either type is none of these.
int OrderStoredValues(uint8_t leftType, const uint8_t* left, uint8_t rightType, const uint8_t* right, int& cmp);
// Booleans meet booleans and integers by their truth, for = and <> alone: 1 with cmp set (0 for
// equal truths, 1 for unequal), 0 when the pair has no rule for op, -1 when neither is a boolean.
int CompareStoredTruths(TExpOperator op, uint8_t leftType, const uint8_t* left, uint8_t rightType, const uint8_t* right,
                        int& cmp);
// Whether a comparison holds when one operand or both are NULL.
bool NullComparisonHolds(TExpOperator op, bool bothNull);
// The value of an integer-typed node (smallint, word, integer, largeint); 0 for other types.
int64_t ExprIntegerValue(const TExpToken& token);
Currency ExprBcdValue(const TExpToken& token);
// Stores a currency value as a BCD with the given decimals.
void StoreBcdValue(TExpToken& token, Currency value, uint8_t decimals);
// Stores the 16-bit truth word: -1 or 0, normalised when the node is a boolean.
void StoreTruth(TExpToken& token, bool value);
uint16_t ExprWord(const TExpToken& token);
// NULL with the buffer zero-filled over DataSize.
void SetExprNull(TExpToken& token);

}  // namespace korvel
