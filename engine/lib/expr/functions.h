#pragma once
// Built-in functions of evaluated expression trees: aggregates' per-record values, string, date
// and time, conditional, numeric, full-text and identity functions, CAST and custom functions.
#include <cstdint>

#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/token.h"

namespace korvel {

// Computes the etFUNC node Token (its IsNull already cleared) from its arguments.
void EvaluateFunction(TExpToken& token, const TEvalContext& context);

// EXTRACT: the part named by Result's operator of Source's date, time or timestamp.
void EvaluateDatePart(TExpToken& source, TExpToken& result);
// Converts Source's value into Result's data type, size and decimals; NULL when it cannot.
void EvaluateCast(TExpToken& result, TExpToken& source);
// Calls the custom function named by Token's literal with its evaluated arguments; any error of
// the call makes Token NULL.
void EvaluateCustomFunction(TExpToken& token, const TEvalContext& context);

// Smallint, integer and word as their value, largeint as its low 32 bits, anything else 0.
int32_t ValueAsInteger(uint8_t dataType, const uint8_t* value);
// Integer types and floats as their value, BCD as currency / 10000, anything else 0.
double ValueAsFloat(uint8_t dataType, const uint8_t* value);

}  // namespace korvel
