#pragma once
// The fixed type rules of the expression verifier: which data types and subtypes each operator
// accepts, which right operand fits which left operand, the result type and subtype of every
// binary operator, and the wording of type and node-kind sets in error messages.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/lib/expr/token.h"

namespace korvel {

using TDataTypeSet = std::bitset<256>;
using TSubTypeSet = std::bitset<256>;

// A check always names a pair: the accepted data types and the accepted subtypes.
struct TTypePair {
    TDataTypeSet Types;
    TSubTypeSet SubTypes;
    TTypePair() = default;
    TTypePair(std::initializer_list<int> types, std::initializer_list<int> subTypes);
};

// The named pairs.
namespace typepairs {
const TTypePair& STR();
const TTypePair& STR_OR_MEMO();
const TTypePair& MEMO();
const TTypePair& ANY_BLOB();
const TTypePair& NONE();
const TTypePair& DATE_TS();
const TTypePair& DT();
const TTypePair& TIME();
const TTypePair& BOOL();
const TTypePair& BOOL_INT();
const TTypePair& INT();
const TTypePair& NUM();
const TTypePair& NUM_BOOL();
const TTypePair& NUM_DT();
const TTypePair& STR_NUM_DT();
const TTypePair& BYTES();
const TTypePair& ALL();
const TTypePair& ORDERED();
const TTypePair& ADDABLE();
}  // namespace typepairs

// Whether a node passes a pair: its type is 0 and unknown types are allowed, or its type and
// subtype are both in the pair.
bool TypesFit(const TExpToken& token, const TTypePair& pair, bool allowUnknownTypes);

// The pair a binary operator checks its left operand with; nullptr when the operator checks none.
const TTypePair* BinaryLeftPair(TExpOperator op);
// The pair the right operand is checked with, chosen by the left operand's type; nullptr when the
// right operand is not checked.
const TTypePair* BinaryRightPair(TExpOperator op, const TExpToken& left, const TExpToken& right);
// Right pair of the argument fit (alternatives, custom-function parameters) by the left's type.
const TTypePair* ArgumentRightPair(const TExpToken& left, const TExpToken& right);
// The pair a CAST source must pass for a target type; nullptr when the source is not checked.
const TTypePair* CastSourcePair(uint8_t targetType);

uint8_t UnaryResultType(TExpOperator op, uint8_t type);
uint8_t UnaryResultSubType(TExpOperator op, uint8_t subType);
uint8_t BinaryResultType(TExpOperator op, uint8_t leftType, uint8_t rightType);
uint8_t BinaryResultSubType(TExpOperator op, uint8_t leftType, uint8_t leftSubType, uint8_t rightType,
                            uint8_t rightSubType);

// "NULL, Date, Time, or Timestamp expression" and the like.
std::string DataTypeNames(const TTypePair& pair);
// "column name, or constant value" and the like.
std::string TokenTypeNames(TExpTokenTypeSet tokenTypes);

}  // namespace korvel
