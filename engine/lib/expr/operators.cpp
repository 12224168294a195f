/*
 * Applies comparison, logical, arithmetic, string-comparison and unary operators to expression
 * tokens, writing into a result token whose type and buffer the caller has set up. Field types are
 * first reduced to a kind, and the pair of kinds picks the rule. A binary operator goes to
 * comparison, a truth-word test, concatenation or arithmetic, and an arithmetic pair without a
 * rule makes the result NULL. Comparison tries its rule sets in turn, each able to pass the pair
 * on to the next. The raw-byte comparisons and the value accessors work without an evaluation, so
 * other code can share the same rules.
 */
#include "engine/lib/expr/operators.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/lib/support/keys.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

using int128 = __int128;

// Groups field types that share operator rules. kNullLit is the untyped fldUNKNOWN operand, which
// is distinct from a typed token with IsNull set.
enum Kind { kOther, kInt, kFloat, kBcd, kDate, kTime, kStamp, kBool, kText, kBytes, kNullLit };

// The kind drops the storage width, so code that reads an integer must still switch on the field
// type itself.
Kind KindOf(uint8_t t) {
    switch (t) {
        case fldSMALLINT:
        case fldINTEGER:
        case fldWORD:
        case fldLARGEINT: return kInt;
        case fldFLOAT: return kFloat;
        case fldBCD: return kBcd;
        case fldDATE: return kDate;
        case fldTIME: return kTime;
        case fldTIMESTAMP: return kStamp;
        case fldBOOLEAN: return kBool;
        case fldSTRING:
        case fldBLOB: return kText;
        case fldBYTES:
        case fldVARBYTES: return kBytes;
        case fldUNKNOWN: return kNullLit;
        default: return kOther;
    }
}

// Does not look at the type; callers use it for date and time tokens, which are held as 32-bit
// integers.
int32_t Int32Of(const TExpToken& t) { return ReadValue<int32_t>(t.Value()); }
double DoubleOf(const TExpToken& t) { return ReadValue<double>(t.Value()); }

// Integer or float operand as extended float.
long double NumberOf(const TExpToken& t) {
    return KindOf(t.DataType) == kFloat ? static_cast<long double>(DoubleOf(t))
                                        : static_cast<long double>(ExprIntegerValue(t));
}

// Sums arrive as unsigned 64-bit values, so overflow wraps instead of being undefined: 2147483647
// + 1 is stored as -2147483648.
void StoreInt32(TExpToken& r, uint64_t wrapped) { WriteValue(r.Value(), static_cast<int32_t>(static_cast<uint32_t>(wrapped))); }
void StoreInt64(TExpToken& r, uint64_t wrapped) { WriteValue(r.Value(), static_cast<int64_t>(wrapped)); }
void StoreDouble(TExpToken& r, long double v) { WriteValue(r.Value(), static_cast<double>(v)); }

// Currency is a 64-bit count of 1/10000 units. Results are computed in 128 bits and pass through
// here, so one that does not fit raises EOverflow instead of being cut.
Currency CheckedCurrency(int128 v) {
    if (v > static_cast<int128>(INT64_MAX) || v < static_cast<int128>(INT64_MIN)) throw platform::EOverflow();
    return static_cast<Currency>(v);
}

// num / den rounded to the nearest integer, halves to even.
int128 RoundedQuotient(int128 num, int128 den) {
    // Moving the sign to the numerator lets the remainder test below assume a positive divisor.
    // The divisor must not be zero; Arithmetic rules that out beforehand.
    if (den < 0) num = -num, den = -den;
    int128 q = num / den;
    int128 r = num % den;
    int128 twice = (r < 0 ? -r : r) * 2;
    // 5 / 2 gives q = 2 and twice = 2, a tie on an even q, so it stays 2; 7 / 2 ties on 3 and
    // becomes 4. The direction comes from num because q may be 0: -2 / 3 has q = 0 and must become
    // -1.
    if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
    return q;
}

// Raw-byte counterpart of ExprIntegerValue, for values that are not held in a token.
int64_t StoredInteger(uint8_t type, const uint8_t* bytes) {
    switch (type) {
        case fldSMALLINT: return ReadValue<int16_t>(bytes);
        case fldWORD: return ReadValue<uint16_t>(bytes);
        case fldINTEGER: return ReadValue<int32_t>(bytes);
        case fldLARGEINT: return ReadValue<int64_t>(bytes);
        default: return 0;
    }
}

// Integer or float value as extended float.
long double StoredNumber(uint8_t type, const uint8_t* bytes) {
    return KindOf(type) == kFloat ? static_cast<long double>(ReadValue<double>(bytes))
                                  : static_cast<long double>(StoredInteger(type, bytes));
}

}  // namespace

// Returns 1 with cmp set when the pair was ordered, 0 when both types are of fixed kinds but have
// no common order, and -1 when either is another kind, so that the caller may try other rules. cmp
// is meaningful only after 1.
int OrderStoredValues(uint8_t lType, const uint8_t* l, uint8_t rType, const uint8_t* r, int& cmp) {
    const Kind kl = KindOf(lType), kr = KindOf(rType);
    auto fixed = [](Kind k) { return k == kInt || k == kFloat || k == kBcd || k == kDate || k == kTime || k == kStamp; };
    if (!fixed(kl) || !fixed(kr)) return -1;
    auto order = [&](auto a, auto b) {
        if (a < b) cmp = -1;
        else if (b < a) cmp = 1;
        else if (a == b) cmp = 0;
        else return 0;  // NaN: unordered
        return 1;
    };
    auto bcd = [](const uint8_t* bytes) { return BcdToCurrency(ReadValue<TBcd>(bytes)); };
    const bool nl = kl == kInt || kl == kFloat, nr = kr == kInt || kr == kFloat;
    // Integer pairs are compared as 64-bit integers, without passing through floating point.
    if (kl == kInt && kr == kInt) return order(StoredInteger(lType, l), StoredInteger(rType, r));
    if (nl && nr) return order(StoredNumber(lType, l), StoredNumber(rType, r));
    // The number is scaled up to currency units rather than the currency down: 1.5 becomes 15000
    // and meets a BCD 1.5, also 15000.
    if (nl && kr == kBcd) return order(StoredNumber(lType, l) * 10000.0L, static_cast<long double>(bcd(r)));
    if (kl == kBcd && nr) return order(static_cast<long double>(bcd(l)), StoredNumber(rType, r) * 10000.0L);
    if (kl == kBcd && kr == kBcd) return order(bcd(l), bcd(r));
    if (kl == kDate && kr == kDate) return order(ReadValue<int32_t>(l), ReadValue<int32_t>(r));
    // Dates count days and timestamps milliseconds, so the date is scaled to the start of its day:
    // date 2 equals the timestamp 2 * MSecsPerDay.
    if (kl == kDate && kr == kStamp)
        return order(static_cast<double>(ReadValue<int32_t>(l)) * MSecsPerDay, ReadValue<double>(r));
    if (kl == kStamp && kr == kDate)
        return order(ReadValue<double>(l), static_cast<double>(ReadValue<int32_t>(r)) * MSecsPerDay);
    if (kl == kStamp && kr == kStamp) return order(ReadValue<double>(l), ReadValue<double>(r));
    if (kl == kTime && kr == kTime) return order(ReadValue<int32_t>(l), ReadValue<int32_t>(r));
    // Pairs such as time with timestamp, or a number with a date, end here and are reported as
    // having no order.
    return 0;
}

// Same return convention as OrderStoredValues: -1 when neither side is boolean, 0 when a boolean
// meets an unsuitable type or an ordering operator.
int CompareStoredTruths(TExpOperator op, uint8_t lType, const uint8_t* l, uint8_t rType, const uint8_t* r, int& cmp) {
    const Kind kl = KindOf(lType), kr = KindOf(rType);
    if (kl != kBool && kr != kBool) return -1;
    if ((kl != kBool && kl != kInt) || (kr != kBool && kr != kInt) || (op != eoEQ && op != eoNE)) return 0;
    // Both sides are reduced to zero or non-zero first, so a true boolean equals the integer 5 as
    // well as 1.
    const bool a = kl == kBool ? ReadValue<uint16_t>(l) != 0 : StoredInteger(lType, l) != 0;
    const bool b = kr == kBool ? ReadValue<uint16_t>(r) != 0 : StoredInteger(rType, r) != 0;
    // Here 1 only means different, not greater, which is why ordering operators were refused
    // above.
    cmp = a == b ? 0 : 1;
    return 1;
}

// NULL equals NULL and differs from any value, so these comparisons give a plain truth value, not
// NULL. >= and <= hold for two NULLs through their equality part; > and < never hold.
bool NullComparisonHolds(TExpOperator op, bool bothNull) {
    switch (op) {
        case eoEQ:
        case eoGE:
        case eoLE: return bothNull;
        case eoNE: return !bothNull;
        default: return false;
    }
}

namespace {

// Compares two non-NULL values. False when the pair has no rule for the operator.
bool CompareValues(TExpOperator op, TExpToken& l, TExpToken& r, uint32_t locale, int& cmp) {
    const Kind kl = KindOf(l.DataType), kr = KindOf(r.DataType);
    const bool eqOnly = op == eoEQ || op == eoNE;
    if (kl == kNullLit || kr == kNullLit) {
        // An untyped operand equals nothing: 1 makes = false and <> true, while ordering operators
        // get no rule.
        cmp = 1;
        return eqOnly;
    }
    // A negative answer means the kinds are not covered, so the next rule set is tried; 0 ends the
    // search, as the pair is known to have no rule.
    if (const int ordered = OrderStoredValues(l.DataType, l.Value(), r.DataType, r.Value(), cmp); ordered >= 0)
        return ordered == 1;
    if (const int truths = CompareStoredTruths(op, l.DataType, l.Value(), r.DataType, r.Value(), cmp); truths >= 0)
        return truths == 1;
    if (kl == kText && kr == kText) {
        cmp = LocaleCompareStrings(locale, ExprText(l), ExprText(r), false, 0);
        return true;
    }
    if (kl == kBytes && kr == kBytes) {
        if (!eqOnly) return false;
        // Taking the smallest of the three sizes keeps the compared length within both buffers.
        const int n = std::min({l.DataSize() & 0xFFFF, l.ValueBufferSize(), r.ValueBufferSize()});
        cmp = CompareBytes(l.Value(), r.Value(), n, false);
        return true;
    }
    return false;
}

// Stores a truth value on every path and leaves res.IsNull untouched.
void Compare(TExpOperator op, TExpToken& l, TExpToken& r, TExpToken& res, uint32_t locale) {
    // Ordering of a string: compared as text before the NULL rules, a NULL string being empty.
    if (op != eoEQ && op != eoNE && IsExprTextType(l.DataType) &&
        (IsExprTextType(r.DataType) || ((op == eoGE || op == eoLE) && r.DataType == fldUNKNOWN))) {
        // An untyped right operand gets here only with >= and <=; with > and < it goes on to the
        // rules below, which give false.
        const int c = LocaleCompareStrings(locale, ExprTextOrEmpty(l), ExprTextOrEmpty(r), false, 0);
        StoreTruth(res, op == eoGT ? c > 0 : op == eoLT ? c < 0 : op == eoGE ? c >= 0 : c <= 0);
        return;
    }
    if (l.IsNull || r.IsNull) {
        StoreTruth(res, NullComparisonHolds(op, l.IsNull && r.IsNull));
        return;
    }
    int c = 0;
    if (!CompareValues(op, l, r, locale, c)) {
        StoreTruth(res, false);  // a pair without a rule never holds
        return;
    }
    // For boolean pairs and untyped operands c is merely zero or non-zero, but only = and <> reach
    // this point with them.
    switch (op) {
        case eoEQ: StoreTruth(res, c == 0); break;
        case eoNE: StoreTruth(res, c != 0); break;
        case eoGT: StoreTruth(res, c > 0); break;
        case eoLT: StoreTruth(res, c < 0); break;
        case eoGE: StoreTruth(res, c >= 0); break;
        default: StoreTruth(res, c <= 0); break;
    }
}

void Concatenate(TExpToken& l, TExpToken& r, TExpToken& res) {
    // A NULL operand adds nothing, whatever its buffer holds.
    const char* lt = ExprTextOrEmpty(l);
    const char* rt = ExprTextOrEmpty(r);
    const size_t ll = std::strlen(lt), rl = std::strlen(rt);
    // The sum is taken in 64 bits so that the limit test itself cannot overflow; token sizes are
    // 32-bit.
    const int64_t needed = static_cast<int64_t>(ll) + static_cast<int64_t>(rl) + 1;
    if (needed > INT32_MAX) throw platform::EOverflow("Expression result too large");
    // The size only grows here, so a shorter result leaves it larger than the text; the
    // terminating zero marks the end. For "ab" and "cde" needed is 6 and the zero goes to index 5.
    if (res.DataSize() < needed) res.SetDataSize(static_cast<int32_t>(needed));
    // The operands may be the result node itself only through CONCAT of a node with itself,
    // which the tree never makes; memmove keeps it safe anyway.
    std::memmove(res.Value(), lt, ll);
    std::memmove(res.Value() + ll, rt, rl);
    res.Value()[ll + rl] = 0;
    res.IsNull = false;
}

// Tests the BCD after conversion to currency, the same value RoundedQuotient will divide by. Kinds
// without a division rule answer false and are turned down later by Arithmetic.
bool IsZeroDivisor(const TExpToken& r) {
    switch (KindOf(r.DataType)) {
        case kInt: return ExprIntegerValue(r) == 0;
        case kFloat: return DoubleOf(r) == 0.0;
        case kBcd: return ExprBcdValue(r) == 0;
        default: return false;
    }
}

// Arithmetic of two non-NULL operands. False when the pair has no rule.
bool Arithmetic(TExpOperator op, TExpToken& l, TExpToken& r, TExpToken& res) {
    const Kind kl = KindOf(l.DataType), kr = KindOf(r.DataType);
    // One largeint operand makes the integer result 64-bit. The stores write eight or four bytes
    // without checking res.DataType, so the caller must have typed the result to match.
    const bool wide = l.DataType == fldLARGEINT || r.DataType == fldLARGEINT;
    auto ui = [](const TExpToken& t) { return static_cast<uint64_t>(ExprIntegerValue(t)); };
    // The result takes its decimals from the left operand if that is BCD, otherwise from the right
    // one.
    auto bcdResult = [&](Currency c) {
        StoreBcdValue(res, c, kl == kBcd ? l.DataDecimals : r.DataDecimals);
        return true;
    };
    auto numeric = [](Kind k) { return k == kInt || k == kFloat; };
    auto floatOf = [&](const TExpToken& t, Kind k) {
        return k == kBcd ? static_cast<long double>(ExprBcdValue(t)) / 10000.0L : NumberOf(t);
    };

    if ((op == eoDIV || op == eoMOD) && IsZeroDivisor(r)) {
        res.IsNull = true;  // the buffer is left as it was
        return true;
    }
    // Cases that need their own rule return from the switch; a break leads to the float and
    // currency rules after it.
    switch (op) {
        case eoADD:
            if (kl == kInt && kr == kInt) {
                wide ? StoreInt64(res, ui(l) + ui(r)) : StoreInt32(res, ui(l) + ui(r));
                return true;
            }
            // Negative amounts work through wrapping: date 10 plus -3 adds 2^64 - 3, and the low
            // 32 bits are 7.
            if ((kl == kDate || kl == kTime) && kr == kInt) return StoreInt32(res, static_cast<uint32_t>(Int32Of(l)) + ui(r)), true;
            if (kl == kInt && (kr == kDate || kr == kTime)) {
                const uint64_t sum = ui(l) + static_cast<uint64_t>(static_cast<int64_t>(Int32Of(r)));
                // Only the left type decides the width here: largeint + date writes eight bytes,
                // while date + largeint above writes four.
                l.DataType == fldLARGEINT ? StoreInt64(res, sum) : StoreInt32(res, sum);
                return true;
            }
            if (kl == kStamp && kr == kInt) return StoreDouble(res, DoubleOf(l) + NumberOf(r)), true;
            if (kl == kInt && kr == kStamp) return StoreDouble(res, NumberOf(l) + DoubleOf(r)), true;
            break;
        case eoSUB:
            if (kl == kInt && kr == kInt) {
                wide ? StoreInt64(res, ui(l) - ui(r)) : StoreInt32(res, ui(l) - ui(r));
                return true;
            }
            // The result is a plain 32-bit difference in the left operand's own unit, days for
            // dates.
            if ((kl == kDate && (kr == kDate || kr == kInt)) || (kl == kTime && (kr == kTime || kr == kInt))) {
                const uint64_t right = kr == kInt ? ui(r) : static_cast<uint64_t>(static_cast<int64_t>(Int32Of(r)));
                return StoreInt32(res, static_cast<uint64_t>(static_cast<int64_t>(Int32Of(l))) - right), true;
            }
            if (kl == kStamp) {
                // Only the date needs scaling to milliseconds; times and integers are subtracted
                // from the timestamp as they are.
                if (kr == kDate) return StoreDouble(res, DoubleOf(l) - static_cast<long double>(Int32Of(r)) * MSecsPerDay), true;
                if (kr == kTime) return StoreDouble(res, DoubleOf(l) - static_cast<long double>(Int32Of(r))), true;
                if (kr == kStamp) return StoreDouble(res, static_cast<long double>(DoubleOf(l)) - DoubleOf(r)), true;
                if (kr == kInt) return StoreDouble(res, DoubleOf(l) - NumberOf(r)), true;
            }
            break;
        case eoMUL:
            if (kl == kInt && kr == kInt) {
                wide ? StoreInt64(res, ui(l) * ui(r)) : StoreInt32(res, ui(l) * ui(r));
                return true;
            }
            break;
        case eoDIV:
            // Division of two integers gives a float, so 7 / 2 is 3.5.
            if (numeric(kl) && numeric(kr)) return StoreDouble(res, NumberOf(l) / NumberOf(r)), true;
            // Dividing by a currency cancels its factor of 10000, so the integer is scaled by
            // 10000 twice: 1 / 4.0 is 100000000 / 40000 = 2500, that is 0.25.
            if (kl == kInt && kr == kBcd)
                return bcdResult(CheckedCurrency(RoundedQuotient(static_cast<int128>(ExprIntegerValue(l)) * 100000000,
                                                                 ExprBcdValue(r))));
            if (kl == kBcd && kr == kInt)
                return bcdResult(CheckedCurrency(RoundedQuotient(ExprBcdValue(l), ExprIntegerValue(r))));
            // One factor of 10000 restores the scale lost in the division: 1.5 / 0.5 is 15000 *
            // 10000 / 5000 = 30000, that is 3.0.
            if (kl == kBcd && kr == kBcd)
                return bcdResult(CheckedCurrency(RoundedQuotient(static_cast<int128>(ExprBcdValue(l)) * 10000, ExprBcdValue(r))));
            if ((kl == kFloat && kr == kBcd) || (kl == kBcd && kr == kFloat))
                return StoreDouble(res, floatOf(l, kl) / floatOf(r, kr)), true;
            // This must not be a break: the shared rules below treat anything other than + and -
            // as multiplication.
            return false;
        case eoMOD:
            if (kl == kInt && kr == kInt) {
                // b cannot be zero here. The remainder takes the sign of the dividend, so -7 MOD 3
                // is -1.
                const int64_t a = ExprIntegerValue(l), b = ExprIntegerValue(r);
                // MIN MOD -1 is 0; computing it would trap.
                const int64_t m = b == -1 ? 0 : a % b;
                wide ? StoreInt64(res, static_cast<uint64_t>(m)) : StoreInt32(res, static_cast<uint64_t>(m));
                return true;
            }
            return false;
        default: return false;
    }
    // Float and currency rules shared by +, - and *.
    if (numeric(kl) && numeric(kr)) {
        // Integer pairs have already returned from the switch, so at least one operand is a float
        // here.
        const long double a = NumberOf(l), b = NumberOf(r);
        return StoreDouble(res, op == eoADD ? a + b : op == eoSUB ? a - b : a * b), true;
    }
    if ((kl == kFloat && kr == kBcd) || (kl == kBcd && kr == kFloat)) {
        const long double a = floatOf(l, kl), b = floatOf(r, kr);
        return StoreDouble(res, op == eoADD ? a + b : op == eoSUB ? a - b : a * b), true;
    }
    if ((kl == kBcd && (kr == kInt || kr == kBcd)) || (kl == kInt && kr == kBcd)) {
        const int128 a = kl == kBcd ? ExprBcdValue(l) : static_cast<int128>(ExprIntegerValue(l));
        const int128 b = kr == kBcd ? ExprBcdValue(r) : static_cast<int128>(ExprIntegerValue(r));
        if (op == eoMUL) {
            // The product of two currencies carries the scale twice: 1.5 * 0.5 is 15000 * 5000 =
            // 75000000, and dividing by 10000 gives 7500, that is 0.75. With an integer factor the
            // scale is already right.
            if (kl == kBcd && kr == kBcd) return bcdResult(CheckedCurrency(RoundedQuotient(a * b, 10000)));
            return bcdResult(CheckedCurrency(a * b));
        }
        // Addition and subtraction need both sides in currency units: 2 + 1.5 becomes 20000 +
        // 15000 = 35000.
        const int128 as = kl == kBcd ? a : a * 10000, bs = kr == kBcd ? b : b * 10000;
        return bcdResult(CheckedCurrency(op == eoADD ? as + bs : as - bs));
    }
    return false;
}

// Only floats and timestamps are stored as doubles and can hold an infinity or NaN.
bool IsFiniteOperand(const TExpToken& t) {
    const Kind k = KindOf(t.DataType);
    return (k != kFloat && k != kStamp) || std::isfinite(DoubleOf(t));
}

// A float result beyond the double range, from finite operands, is an overflow rather than a
// silent infinity.
void CheckFloatResult(const TExpToken& l, const TExpToken& r, const TExpToken& res) {
    if (res.IsNull || (res.DataType != fldFLOAT && res.DataType != fldTIMESTAMP)) return;
    // Reads back the stored double because a value may fit the extended float and overflow only
    // when narrowed, as 1e308 * 10 can.
    const double v = DoubleOf(res);
    // An infinity or NaN already present in an operand is passed on without an error.
    if (std::isfinite(v) || !IsFiniteOperand(l) || !IsFiniteOperand(r)) return;
    if (std::isnan(v)) throw platform::EInvalidOp();
    throw platform::EOverflow();
}

}  // namespace

// ---- value access ----

const char* ExprText(TExpToken& token) {
    uint8_t* v = token.Value();
    const size_t n = static_cast<size_t>(token.ValueBufferSize());
    // Ensures a terminator inside the buffer by overwriting its last byte if there is none, so a
    // full 4-byte "abcd" becomes "abc". This changes the token, and the buffer must hold at least
    // one byte.
    if (!std::memchr(v, 0, n)) v[n - 1] = 0;
    return reinterpret_cast<const char*>(v);
}

size_t ExprTextLength(TExpToken& token) { return std::strlen(ExprText(token)); }

// Lets callers treat NULL as empty text without reading what the buffer still holds.
const char* ExprTextOrEmpty(TExpToken& token) { return token.IsNull ? "" : ExprText(token); }

// Length excludes the terminator, for which one more byte is reserved. IsNull is not changed here.
void SetExprText(TExpToken& token, const char* text, size_t length) {
    token.SetDataSize(static_cast<int32_t>(length + 1));
    if (length) std::memmove(token.Value(), text, length);
    token.Value()[length] = 0;
}

int64_t ExprIntegerValue(const TExpToken& t) {
    switch (t.DataType) {
        case fldSMALLINT: return ReadValue<int16_t>(t.Value());
        case fldWORD: return ReadValue<uint16_t>(t.Value());
        case fldINTEGER: return ReadValue<int32_t>(t.Value());
        case fldLARGEINT: return ReadValue<int64_t>(t.Value());
        default: return 0;
    }
}

Currency ExprBcdValue(const TExpToken& t) { return BcdToCurrency(ReadValue<TBcd>(t.Value())); }

// Updates DataDecimals together with the value so that the two agree.
void StoreBcdValue(TExpToken& token, Currency value, uint8_t decimals) {
    TBcd bcd;
    CurrencyToBcd(decimals, bcd, value);
    WriteValue(token.Value(), bcd);
    token.DataDecimals = decimals;
}

// True is all bits set, except that a boolean token gets the normalized form. Readers should
// therefore test for non-zero rather than for one particular value.
void StoreTruth(TExpToken& token, bool value) {
    uint16_t word = value ? 0xFFFF : 0;
    if (token.DataType == fldBOOLEAN) word = NormalizeBoolean(word);
    WriteValue(token.Value(), word);
}

uint16_t ExprWord(const TExpToken& token) { return ReadValue<uint16_t>(token.Value()); }

void SetExprNull(TExpToken& token) {
    token.IsNull = true;
    // Clearing the bytes matters because AND, OR and NOT read the truth word without checking
    // IsNull, so a cleared NULL counts as false. The clamp keeps the fill within the buffer,
    // whatever DataSize says.
    std::memset(token.Value(), 0, static_cast<size_t>(std::clamp(token.DataSize(), 0, token.ValueBufferSize())));
}

// ---- operators ----

void EvaluateBinaryOperator(TExpOperator op, TExpToken& left, TExpToken& right, TExpToken& result,
                            uint32_t localeID) {
    // Drops the top bit so that the operator matches the enumerators below.
    op = static_cast<TExpOperator>(op & 0x7F);
    switch (op) {
        case eoEQ:
        case eoNE:
        case eoGT:
        case eoLT:
        case eoGE:
        case eoLE: Compare(op, left, right, result, localeID); return;
        case eoAND: StoreTruth(result, ExprWord(left) != 0 && ExprWord(right) != 0); return;
        case eoOR: StoreTruth(result, ExprWord(left) != 0 || ExprWord(right) != 0); return;
        case eoADD:
        case eoSUB:
        case eoMUL:
        case eoDIV:
        case eoMOD:
            // Must come before the NULL test: a NULL string leaves the other operand's text,
            // whereas a NULL number makes the whole result NULL.
            if (op == eoADD && IsExprTextType(left.DataType) && IsExprTextType(right.DataType)) {
                Concatenate(left, right, result);
                return;
            }
            if (left.IsNull || right.IsNull) {
                SetExprNull(result);
                return;
            }
            // Cleared before the call, since Arithmetic sets it again for a zero divisor.
            result.IsNull = false;
            if (!Arithmetic(op, left, right, result)) {
                SetExprNull(result);
                return;
            }
            CheckFloatResult(left, right, result);
            return;
        default: return;
    }
}

void EvaluateStringCompare(TExpOperator op, uint16_t partialLength, bool caseInsensitive, TExpToken& left,
                           TExpToken& right, TExpToken& result, uint32_t localeID) {
    op = static_cast<TExpOperator>(op & 0x7F);
    // Any other operator leaves the result untouched.
    if (op != eoEQ && op != eoNE) return;
    bool equal;
    if (left.IsNull || right.IsNull) {
        equal = left.IsNull && right.IsNull;
    } else if (left.DataType == fldUNKNOWN || right.DataType == fldUNKNOWN) {
        equal = false;
    } else if (IsExprTextType(left.DataType) && IsExprTextType(right.DataType)) {
        equal = LocaleCompareStrings(localeID, ExprText(left), ExprText(right), caseInsensitive, partialLength) == 0;
    } else {
        // The partial length and case options apply only to text, so other pairs use the ordinary
        // comparison, which stores the result itself.
        EvaluateBinaryOperator(op, left, right, result, localeID);
        return;
    }
    StoreTruth(result, op == eoEQ ? equal : !equal);
}

void EvaluateUnaryOperator(TExpOperator op, TExpToken& operand, TExpToken& result) {
    op = static_cast<TExpOperator>(op & 0x7F);
    if (op == eoNOT) {
        // NOT always gives a non-NULL truth value; an operand whose word is zero, as in a cleared
        // NULL, yields true.
        result.IsNull = false;
        StoreTruth(result, ExprWord(operand) == 0);
        return;
    }
    if (op != eoMINUS && op != eoPLUS) return;
    if (operand.IsNull) {
        result.IsNull = true;
        return;
    }
    const bool neg = op == eoMINUS;
    // Negating in unsigned arithmetic makes the lowest value wrap to itself: minus -32768 stays
    // -32768.
    auto sign16 = [&](uint16_t v) { return static_cast<uint16_t>(neg ? 0u - v : v); };
    auto sign32 = [&](uint32_t v) { return neg ? 0u - v : v; };
    switch (operand.DataType) {
        case fldSMALLINT:
        case fldWORD: WriteValue(result.Value(), sign16(ReadValue<uint16_t>(operand.Value()))); break;
        case fldINTEGER:
        case fldDATE:
        case fldTIME: WriteValue(result.Value(), static_cast<int32_t>(sign32(ReadValue<uint32_t>(operand.Value())))); break;
        case fldLARGEINT: {
            const uint64_t v = ReadValue<uint64_t>(operand.Value());
            WriteValue(result.Value(), static_cast<int64_t>(neg ? 0u - v : v));
            break;
        }
        case fldFLOAT:
        case fldTIMESTAMP: {
            const double v = ReadValue<double>(operand.Value());
            WriteValue(result.Value(), neg ? -v : v);
            break;
        }
        case fldBCD: {
            const Currency c = ExprBcdValue(operand);
            // Negated in 128 bits so that the lowest currency value raises EOverflow instead of
            // wrapping as the integers do.
            StoreBcdValue(result, neg ? CheckedCurrency(-static_cast<int128>(c)) : c, operand.DataDecimals);
            break;
        }
        // Types without a sign leave the result as it was, including its IsNull.
        default: return;
    }
    result.IsNull = false;
}

}  // namespace korvel
