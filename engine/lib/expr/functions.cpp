/*
 * Computes the value of a function node in an expression tree and writes it into that same node.
 * EvaluateFunction picks the work by TokenOperator; the helpers evaluate the argument nodes they
 * need, read the results from those nodes, and store a value or NULL in the function node.
 * Arguments are thus evaluated on demand, which lets conditional functions skip the branches they
 * do not take. EvaluateCast is the common last step of CAST and the conditional functions,
 * bringing a chosen value to the node's own type. Column searches, auto-increment values and
 * custom functions go through the installed evaluation services or a cursor, and give a neutral
 * result or NULL when neither is available.
 */
#include "engine/lib/expr/functions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/support/convert.h"
#include "engine/lib/support/datetime.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/expr/seams.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/os.h"
#include "engine/lib/support/strings.h"
#include "platform/locale/collation.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// Largest text a string function builds; beyond it the result is NULL rather than a huge
// allocation.
constexpr int64_t kMaxTextResult = 64 * 1024 * 1024;
// Largest parameter record of a custom-function call: the parameter offsets are 16-bit.
constexpr int64_t kMaxParamRecord = 65535;

// Gives the argument node without evaluating it, so its value is whatever it last held. Use it for
// a node that has been evaluated earlier in the same call, or one that serves as a constant, a
// container or a work area. The dereference at the end relies on RaiseError not returning.
TExpToken& Arg(TExpToken& t, int32_t index) {
    TExpToken* arg = t.GetArgumentExpToken(index);
    if (!arg) {
        TErrorContext context;
        context.Message = "Internal error: Function " + t.TokenLiteral + " is missing an argument";
        RaiseError(11949, context);
    }
    return *arg;
}

// The result lives in the argument node itself and the reference points at it, so it can be read
// until that node is evaluated again. Calling this twice for one index evaluates the argument
// twice.
TExpToken& EvalArg(TExpToken& t, int32_t index, const TEvalContext& ctx) {
    TExpToken& arg = Arg(t, index);
    EvaluateExpression(&arg, ctx);
    return arg;
}

// Keeps the low 32 bits of a value that does not fit: 4294967297 is stored as 1. The step through
// uint32_t makes that wrap explicit.
void StoreInt32(TExpToken& t, int64_t v) { WriteValue(t.Value(), static_cast<int32_t>(static_cast<uint32_t>(v))); }
void StoreDouble(TExpToken& t, double v) { WriteValue(t.Value(), v); }

// A string result: the text, NULL when it is empty.
void StoreTextResult(TExpToken& t, const char* text, size_t length) {
    SetExprText(t, text, length);
    t.IsNull = length == 0;
}

// Both readers expect an argument that has already been evaluated, and neither looks at IsNull;
// callers that care test it themselves.
int32_t IntArg(TExpToken& arg) { return ValueAsInteger(arg.DataType, arg.Value()); }
double FloatArg(TExpToken& arg) { return ValueAsFloat(arg.DataType, arg.Value()); }

// ---- string functions ----

void Substring(TExpToken& t, const TEvalContext& ctx) {
    // Positions count from 1. For 'abcdef' with start 3 and length 2, four characters remain from
    // the start, the length becomes 2 and the copy begins at offset 2, giving 'cd'. A start below
    // 1 is raised to 1 without shortening the requested length.
    TExpToken& text = EvalArg(t, 0, ctx);
    TExpToken& startArg = EvalArg(t, 1, ctx);
    const int64_t start = std::max<int64_t>(IntArg(startArg), 1);
    const int64_t textLength = static_cast<int64_t>(ExprTextLength(text));
    int64_t length = textLength - start + 1;
    if (t.ArgumentCount() > 2) length = std::min<int64_t>(length, IntArg(EvalArg(t, 2, ctx)));
    // A start past the end makes the remaining length negative: 'abc' with start 10 gives 3 - 10 +
    // 1 = -6. It becomes 0 here, and the offset below is then 0 too, so no pointer beyond the text
    // is formed and the result is NULL.
    length = std::max<int64_t>(length, 0);
    StoreTextResult(t, ExprText(text) + (length ? start - 1 : 0), static_cast<size_t>(length));
}

void Replace(TExpToken& t, const TEvalContext& ctx) {
    // The argument order is find text, replacement, then the text to search.
    TExpToken& text = EvalArg(t, 2, ctx);
    TExpToken& replacement = EvalArg(t, 1, ctx);
    TExpToken& find = EvalArg(t, 0, ctx);
    const char* source = ExprText(text);
    const char* with = ExprText(replacement);
    const char* what = ExprText(find);
    // A find text equal to its replacement under the user's locale (case and accents counting)
    // leaves the text as it is, like an empty one.
    if (*what == 0 ||
        platform::CollateStrings(platform::UserDefaultLocale(), what, with, platform::TCollation::Exact) == 0) {
        StoreTextResult(t, source, std::strlen(source));
        return;
    }
    // The length is worked out before anything is built, so that a short find text with a long
    // replacement is turned down before the memory is taken.
    const int64_t length = ReplacedLength(what, with, source);
    if (length > kMaxTextResult) {
        SetExprNull(t);
        return;
    }
    // One byte more than the text, for the terminator ReplaceAllInto leaves room for.
    std::string out(static_cast<size_t>(length) + 1, '\0');
    ReplaceAllInto(what, with, source, out.data());
    StoreTextResult(t, out.data(), std::strlen(out.data()));
}

void Trim(TExpToken& t, const TEvalContext& ctx) {
    // The trim character is the first byte of argument 0, read straight from the node without
    // evaluating it.
    const char c = static_cast<char>(Arg(t, 0).Value()[0]);
    TExpToken& text = EvalArg(t, 1, ctx);
    // The text is copied into the function node first and trimmed there in place, so the argument
    // is not the one being edited.
    t.CopyValue(text);
    char* p = const_cast<char*>(ExprText(t));
    // Each test excludes the opposite one-sided operator, so TRIMBOTH passes both and is trimmed
    // at both ends.
    if (t.TokenOperator != eoTRIMTRAILING) TrimLeadingChars(p, c);
    if (t.TokenOperator != eoTRIMLEADING) TrimTrailingChars(p, c);
    if (*p == 0) t.IsNull = true;
}

void LeftRight(TExpToken& t, const TEvalContext& ctx) {
    TExpToken& text = EvalArg(t, 0, ctx);
    // A negative count is treated as 0, which takes no characters and so gives NULL.
    const int64_t n = std::max<int32_t>(IntArg(EvalArg(t, 1, ctx)), 0);
    const int64_t length = static_cast<int64_t>(ExprTextLength(text));
    // For RIGHT of 'abcdef' with 2, taken is 2 and the copy starts at 6 - 2 = 4, giving 'ef'.
    // Limiting taken to the length keeps that start from going below 0.
    const int64_t taken = std::min(n, length);
    const char* source = ExprText(text);
    // Both take the whole text when it is shorter than n.
    StoreTextResult(t, t.TokenOperator == eoLEFT ? source : source + (length - taken), static_cast<size_t>(taken));
}

void Repeat(TExpToken& t, const TEvalContext& ctx) {
    TExpToken& text = EvalArg(t, 0, ctx);
    const int64_t n = std::max<int32_t>(IntArg(EvalArg(t, 1, ctx)), 0);
    const int64_t length = static_cast<int64_t>(ExprTextLength(text));
    // Both factors are 64-bit, so the product cannot overflow before it is compared with the
    // limit. 'ab' repeated 3 times gives 6.
    const int64_t total = n * length;
    if (total > kMaxTextResult) {
        SetExprNull(t);
        return;
    }
    std::string out;
    out.reserve(static_cast<size_t>(total));
    // The test on length keeps an empty text with a huge count from looping to no effect; the
    // result is then empty and so NULL.
    for (int64_t i = 0; i < n && length > 0; ++i) out.append(ExprText(text), static_cast<size_t>(length));
    StoreTextResult(t, out.data(), out.size());
}

// ---- full-text and identity ----

IExprCursor* CursorOf(void* dataSource, const TEvalContext& ctx) {
    // The cursor supplied with the context wins when it belongs to this very data source;
    // otherwise the services are asked, and only for a query's source table or a cursor. Callers
    // must expect nullptr.
    if (ctx.Cursor && dataSource && dataSource == ctx.CursorSource) return ctx.Cursor;
    IExprEvalServices* services = InstalledExprEvalServices();
    if (!services || !dataSource) return nullptr;
    const TExprDataSourceKind kind = services->DataSourceKind(dataSource);
    if (kind != TExprDataSourceKind::QuerySourceTable && kind != TExprDataSourceKind::Cursor) return nullptr;
    return services->CursorOfDataSource(dataSource);
}

void TextSearch(TExpToken& t, const TEvalContext& ctx) {
    // The second argument is the column to search: its data source, field number and field name
    // tell the cursor where to look, and its current value is passed along. Without a cursor a
    // search is false and a count is 0, not NULL.
    TExpToken& search = EvalArg(t, 0, ctx);
    TExpToken& column = EvalArg(t, 1, ctx);
    IExprCursor* cursor = CursorOf(column.DataSource, ctx);
    const char* words = ExprText(search);
    const int32_t wordsSize = static_cast<int32_t>(std::strlen(words));
    if (t.TokenOperator == eoTEXTSEARCH) {
        bool found = false;
        if (cursor) {
            // A value size of 0 or less is an empty value.
            const int32_t size = std::clamp(column.DataSize() - 1, 0, column.ValueBufferSize());
            found = cursor->TextSearch(column.FieldNumber, column.FieldName, words, wordsSize,
                                       reinterpret_cast<const char*>(column.Value()), size);
        }
        StoreTruth(t, found);
    } else {
        int32_t count = 0;
        if (cursor) {
            // Occurrences are counted in the value up to its terminator, whereas the search above
            // passes the declared size less one, limited to the buffer.
            const char* value = ExprText(column);
            count = cursor->TextOccurs(column.FieldNumber, column.FieldName, words, wordsSize, value,
                                       static_cast<int32_t>(std::strlen(value)));
        }
        StoreInt32(t, count);
    }
}

void LastAutoInc(TExpToken& t) {
    // Stays 0 when there are no services, no data source or no cursor. Only a query's source table
    // qualifies here; a plain cursor source, which CursorOf accepts, does not.
    int32_t value = 0;
    IExprEvalServices* services = InstalledExprEvalServices();
    if (services && t.DataSource && services->DataSourceKind(t.DataSource) == TExprDataSourceKind::QuerySourceTable)
        if (IExprCursor* cursor = services->CursorOfDataSource(t.DataSource)) value = cursor->LastAutoIncID();
    StoreInt32(t, value);
}

// ---- numeric functions ----

// Functions whose domain errors give NULL.
bool GuardedMath(TExpOperator op, double x, double& r) {
    // Answers false when the result would be undefined or not finite, and the caller turns that
    // into NULL. Not-a-number is rejected first because it would pass the range comparisons below,
    // all of which are false for it.
    if (std::isnan(x)) return false;
    switch (op) {
        case eoACOS:
        case eoASIN:
            if (x < -1.0 || x > 1.0) return false;
            r = op == eoACOS ? std::acos(x) : std::asin(x);
            return true;
        case eoCOT: {
            // The cotangent is the reciprocal of the tangent, so a tangent of exactly 0, as at x =
            // 0, has none. A tangent too close to 0 can still overflow the division, hence the
            // finite test.
            const double tangent = std::tan(x);
            if (tangent == 0.0) return false;
            r = 1.0 / tangent;
            return std::isfinite(r);
        }
        case eoEXP:
            // Large arguments overflow to infinity, for instance 1000, and are reported as having
            // no result.
            r = std::exp(x);
            return std::isfinite(r);
        case eoLOG:
        case eoLOG10:
            if (x <= 0.0 || std::isinf(x)) return false;
            r = op == eoLOG ? std::log(x) : std::log10(x);
            return true;
        default: return false;
    }
}

// Functions that are not guarded into NULL. A negative square root raises an exception here, so it
// ends the evaluation rather than giving NULL as a domain error in GuardedMath does.
double PlainMath(TExpOperator op, double x) {
    switch (op) {
        case eoATAN: return std::atan(x);
        case eoCOS: return std::cos(x);
        case eoSIN: return std::sin(x);
        case eoTAN: return std::tan(x);
        case eoSQRT:
            if (x < 0.0) throw platform::EInvalidOp();
            return std::sqrt(x);
        case eoDEGREES: return x * (180.0 / M_PI);
        default: return x * (M_PI / 180.0);  // eoRADIANS
    }
}

// Integral exponents by square-and-multiply; others through the library.
double Power(double base, double exponent) {
    // The bound of 9.2e18 lies just under the largest 64-bit integer, so the cast below is always
    // defined. Whole exponents take this path so that negative bases work; for a fractional
    // exponent a negative base raises an exception.
    double result;
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 9.2e18) {
        int64_t e = static_cast<int64_t>(exponent);
        // Negating in unsigned arithmetic gives the magnitude without signed overflow.
        uint64_t n = e < 0 ? 0u - static_cast<uint64_t>(e) : static_cast<uint64_t>(e);
        long double acc = 1.0L, b = base;
        // Each set bit of n multiplies in the matching power of the base. For 2 to the 10th, n is
        // binary 1010: b goes 2, 4, 16, 256, and acc takes 4 and then 256, giving 1024. An
        // exponent of 0 leaves acc at 1, even for base 0.
        while (n) {
            if (n & 1u) acc *= b;
            n >>= 1;
            // Skipped after the last bit, when a further square would not be used.
            if (n) b *= b;
        }
        // A negative exponent is computed as the reciprocal of the positive power: 2 to the -2 is
        // 1 / 4 = 0.25. Base 0 would divide by zero and raises an exception instead.
        if (e < 0) {
            if (acc == 0.0L) throw platform::EInvalidOp();
            acc = 1.0L / acc;
        }
        result = static_cast<double>(acc);
    } else {
        if (base < 0.0) throw platform::EInvalidOp();
        result = std::pow(base, exponent);
    }
    // An infinity made from finite operands is an overflow; one that comes from an infinite
    // operand is passed on as the result.
    if (std::isinf(result) && std::isfinite(base) && std::isfinite(exponent)) throw platform::EOverflow();
    return result;
}

// One generator shared by all callers, created and seeded at first use. Drawing from it changes
// its state, so call it only while holding the lock in RandomValue.
std::mt19937_64& RandomGenerator() {
    static std::mt19937_64 generator{std::random_device{}()};
    return generator;
}

// Unbounded, the result is a fraction from 0 up to but not including 1. Bounded, it is a whole
// number from 0 to n - 1, so n = 6 gives 0 to 5. A bound of 0 or less gives 0, as the distribution
// needs a range that is not empty.
double RandomValue(bool bounded, int32_t n) {
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    if (!bounded) return std::uniform_real_distribution<double>(0.0, 1.0)(RandomGenerator());
    if (n <= 0) return 0.0;
    return static_cast<double>(std::uniform_int_distribution<int32_t>(0, n - 1)(RandomGenerator()));
}

void Numeric(TExpToken& t, const TEvalContext& ctx) {
    // PI and RAND come first because they can have no arguments, and MOD because its operands go
    // to the binary operator as they are, nulls included. The remaining functions share the first
    // argument evaluated below and give NULL when it is null.
    const TExpOperator op = t.TokenOperator;
    if (op == eoPI) {
        StoreDouble(t, 3.141592653589793);
        return;
    }
    if (op == eoRAND) {
        bool bounded = false;
        int32_t n = 0;
        if (t.ArgumentCount() > 0) {
            TExpToken& arg = EvalArg(t, 0, ctx);
            // A null bound counts as no bound, so RAND(NULL) gives a fraction like RAND().
            bounded = !arg.IsNull;
            n = IntArg(arg);
        }
        StoreDouble(t, RandomValue(bounded, n));
        return;
    }
    if (op == eoMOD) {
        TExpToken& a = EvalArg(t, 0, ctx);
        TExpToken& b = EvalArg(t, 1, ctx);
        EvaluateBinaryOperator(eoMOD, a, b, t, ctx.LocaleID);
        return;
    }
    TExpToken& a = EvalArg(t, 0, ctx);
    if (op == eoATAN2 || op == eoPOWER) {
        TExpToken& b = EvalArg(t, 1, ctx);
        if (a.IsNull || b.IsNull) {
            SetExprNull(t);
            return;
        }
        StoreDouble(t, op == eoATAN2 ? std::atan2(FloatArg(a), FloatArg(b)) : Power(FloatArg(a), FloatArg(b)));
        return;
    }
    if (a.IsNull) {
        t.IsNull = true;
        return;
    }
    switch (op) {
        case eoABS:
            switch (a.DataType) {
                case fldSMALLINT: {
                    const int16_t v = ReadValue<int16_t>(a.Value());
                    // The smallest value of a signed type has no positive counterpart in that type
                    // (-32768 against 32767), so it is left unchanged. The same holds for the two
                    // wider integer types below.
                    WriteValue(t.Value(), v < 0 && v != INT16_MIN ? static_cast<int16_t>(-v) : v);
                    break;
                }
                case fldINTEGER: {
                    const int32_t v = ReadValue<int32_t>(a.Value());
                    WriteValue(t.Value(), v < 0 && v != INT32_MIN ? -v : v);
                    break;
                }
                case fldLARGEINT: {
                    const int64_t v = ReadValue<int64_t>(a.Value());
                    WriteValue(t.Value(), v < 0 && v != INT64_MIN ? -v : v);
                    break;
                }
                case fldWORD: WriteValue(t.Value(), ReadValue<uint16_t>(a.Value())); break;
                case fldFLOAT: StoreDouble(t, std::fabs(ReadValue<double>(a.Value()))); break;
                case fldBCD: {
                    const Currency c = ExprBcdValue(a);
                    // Negating the smallest Currency would overflow, so this case raises an
                    // exception.
                    if (c == INT64_MIN) throw platform::EOverflow();
                    StoreBcdValue(t, c < 0 ? -c : c, a.DataDecimals);
                    break;
                }
                default: break;
            }
            return;
        case eoROUND:
        case eoTRUNCATE: {
            // Without a second argument the value is rounded or truncated to 0 decimals. The
            // argument is evaluated only when it exists.
            const uint8_t d = t.ArgumentCount() > 1 ? static_cast<uint8_t>(IntArg(EvalArg(t, 1, ctx)) & 0xFF) : 0;
            const bool round = op == eoROUND;
            // Integers have no decimals to drop, so the value is copied unchanged. Eight bytes
            // cover the widest integer type, which means both value areas must have that much
            // room.
            if (IsExprIntegerType(a.DataType)) {
                std::memcpy(t.Value(), a.Value(), 8);
            } else if (a.DataType == fldFLOAT) {
                const double v = ReadValue<double>(a.Value());
                StoreDouble(t, round ? RoundFloatToDecimals(d, v) : TruncateFloatToDecimals(d, v));
            } else if (a.DataType == fldBCD) {
                const Currency c = ExprBcdValue(a);
                StoreBcdValue(t, round ? RoundCurrencyToDecimals(d, c) : TruncateCurrencyToDecimals(d, c),
                              round ? t.DataDecimals : a.DataDecimals);
            }
            return;
        }
        case eoCEILING:
        case eoFLOOR: {
            const double v = FloatArg(a);
            int64_t result;
            // Out of the 64-bit range (or not a number) the value cannot be held: NULL.
            if (!platform::TryTruncToInt64(op == eoCEILING ? std::ceil(v) : std::floor(v), result)) {
                SetExprNull(t);
                return;
            }
            WriteValue(t.Value(), result);
            return;
        }
        case eoSIGN: {
            // Comparing against 0 from both sides leaves 0 for zero itself and for a value that is
            // not a number.
            const double v = FloatArg(a);
            StoreInt32(t, v < 0 ? -1 : v > 0 ? 1 : 0);
            return;
        }
        case eoACOS:
        case eoASIN:
        case eoCOT:
        case eoEXP:
        case eoLOG:
        case eoLOG10: {
            double r = 0;
            if (GuardedMath(op, FloatArg(a), r))
                StoreDouble(t, r);
            else
                SetExprNull(t);
            return;
        }
        // The functions that reach this point are the ones PlainMath knows. Its own default case
        // is RADIANS, so a new operator routed here would be computed as RADIANS unless it gets a
        // case there.
        default: StoreDouble(t, PlainMath(op, FloatArg(a))); return;
    }
}

// ---- custom functions ----

std::string CustomParamName(TExpToken& t, TExpToken& arg, int n) {
    // A column argument is named after its qualifier, field and position: field Qty of table Sales
    // as second parameter becomes Sales_Qty_2. Anything else becomes Param_2. The position tells
    // apart two uses of the same column.
    std::string name;
    if (arg.TokenType == etFIELD) {
        // The alias is the qualifier unless the call node belongs to a query source table or a
        // cursor; then the column's table name replaces it, or an empty text when the column has
        // no data source.
        std::string qualifier = arg.SourceAlias;
        IExprEvalServices* services = InstalledExprEvalServices();
        if (t.DataSource && services) {
            const TExprDataSourceKind kind = services->DataSourceKind(t.DataSource);
            if (kind == TExprDataSourceKind::QuerySourceTable || kind == TExprDataSourceKind::Cursor)
                qualifier = arg.DataSource ? services->TableNameOfDataSource(arg.DataSource) : std::string();
        }
        name = qualifier + "_" + arg.FieldName + "_" + std::to_string(n);
    } else {
        name = "Param_" + std::to_string(n);
    }
    if (name.size() > 60) name.resize(60);
    return name;
}

void CallCustomFunction(TExpToken& t, const TEvalContext& ctx) {
    // The definition is looked up by name once and kept in the node, so later evaluations of the
    // same node skip the search.
    if (!t.FunctionDefinition) t.FunctionDefinition = ExprFunctionDefinitionByName(t.TokenLiteral);
    const TFunctionDefinition* definition = t.FunctionDefinition;
    IExprEvalServices* services = InstalledExprEvalServices();
    if (!definition || !services) {
        SetExprNull(t);
        return;
    }
    // Packs the arguments into one record, in two passes. The first evaluates them and adds up
    // their sizes, the second fills the record and describes it. Every parameter takes one
    // presence byte followed by its value: sizes 4 and 11 take 5 + 12 = 17 bytes, at offsets 0 and
    // 5.
    const int count = definition->ParamCount;
    int64_t recordSize = 0;
    for (int i = 0; i < count; ++i) {
        TExpToken& arg = EvalArg(t, i, ctx);
        recordSize += static_cast<int64_t>(std::max(arg.GetFunctionDataSize(), 0)) + 1;
    }
    // The parameter offsets are 16-bit: a record that large cannot be described.
    if (recordSize > kMaxParamRecord) {
        SetExprNull(t);
        return;
    }
    std::vector<uint8_t> record(static_cast<size_t>(recordSize) + 1, 0);
    std::vector<TCustomFunctionParam> params(static_cast<size_t>(count));
    uint32_t offset = 0;
    for (int i = 0; i < count; ++i) {
        // Plain Arg, not EvalArg: the first pass has evaluated the arguments, and a second
        // evaluation could change a value or a size the record was measured for.
        TExpToken& arg = Arg(t, i);
        TCustomFunctionParam& p = params[static_cast<size_t>(i)];
        p.FieldNum = static_cast<uint16_t>(i + 1);
        p.FieldName = CustomParamName(t, arg, i + 1);
        p.DataType = arg.GetFunctionDataType();
        p.SubType = arg.GetFunctionSubType();
        const int32_t size = std::max(arg.GetFunctionDataSize(), 0);
        p.DataSize = static_cast<uint16_t>(size);
        p.DataDecimals = arg.DataDecimals;
        // The cast loses nothing, because the record size checked above keeps offsets and sizes
        // within 16 bits.
        p.Offset = static_cast<uint16_t>(offset);
        // Offset names the presence byte; the value itself begins one byte later.
        uint8_t* value = record.data() + offset + 1;
        arg.GetFunctionValue(value);
        bool present = !arg.IsNull;
        if (p.DataType == fldSTRING) {
            // Strings lose their trailing blanks unless they are fixed-length text.
            char* text = reinterpret_cast<char*>(value);
            // The search for the end stops at the parameter's size, as the text may fill it
            // without a terminator.
            size_t length = strnlen(text, static_cast<size_t>(size));
            if (p.SubType != fldstFIXED)
                while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
            // A string left empty after trimming is passed as absent, in line with the rule that
            // an empty text result is NULL.
            present = present && length > 0;
        }
        record[offset] = present ? 1 : 0;
        offset += static_cast<uint32_t>(size) + 1;
    }
    // The function is called under its upper-case name, made in a copy so that the node keeps its
    // own spelling.
    std::string name = t.TokenLiteral;
    LocaleUpperCase(0, name);
    try {
        int32_t resultSize = 0;
        std::unique_ptr<uint8_t[]> result;
        services->CustomFunction(name, params, record.data(), t.DataType, t.SubType, resultSize, result);
        // No result, a negative size, or one beyond the text limit gives NULL.
        if (!result || resultSize < 0 || resultSize > kMaxTextResult) {
            SetExprNull(t);
            return;
        }
        // The size is set before Value() is asked for, so that the copy goes into an area of the
        // new size. The service's buffer is released when result goes out of scope.
        t.SetDataSize(resultSize);
        if (resultSize) std::memcpy(t.Value(), result.get(), static_cast<size_t>(resultSize));
        t.IsNull = false;
    } catch (...) {
        // Whatever the function raised, the call gives NULL.
        SetExprNull(t);
    }
}

}  // namespace

// A LARGEINT gives its low 32 bits, so 4294967301 reads as 5. Types that are not integers, FLOAT
// and BCD among them, read as 0 and are not converted.
int32_t ValueAsInteger(uint8_t dataType, const uint8_t* value) {
    switch (dataType) {
        case fldSMALLINT: return ReadValue<int16_t>(value);
        case fldINTEGER: return ReadValue<int32_t>(value);
        case fldWORD: return ReadValue<uint16_t>(value);
        case fldLARGEINT: return static_cast<int32_t>(static_cast<uint32_t>(ReadValue<uint64_t>(value)));
        default: return 0;
    }
}

double ValueAsFloat(uint8_t dataType, const uint8_t* value) {
    switch (dataType) {
        case fldSMALLINT: return ReadValue<int16_t>(value);
        case fldINTEGER: return ReadValue<int32_t>(value);
        case fldWORD: return ReadValue<uint16_t>(value);
        case fldLARGEINT: return static_cast<double>(ReadValue<int64_t>(value));
        case fldFLOAT: return ReadValue<double>(value);
        // Currency is an integer scaled by 10000, so 12.34 is held as 123400 and divided back
        // here. Very large amounts and LARGEINT values can lose low digits in a double.
        case fldBCD: return static_cast<double>(BcdToCurrency(ReadValue<TBcd>(value))) / 10000.0;
        default: return 0;
    }
}

// Expects a source that has been evaluated; the part to take is given by the result node's own
// operator. A part the source type lacks is 0, not NULL: the hour of a DATE or the year of a TIME.
void EvaluateDatePart(TExpToken& source, TExpToken& result) {
    if (source.IsNull) {
        SetExprNull(result);
        return;
    }
    int32_t day = 0, msOfDay = 0;
    bool hasDate = false, hasTime = false;
    switch (source.DataType) {
        case fldDATE:
            day = ReadValue<int32_t>(source.Value());
            hasDate = true;
            break;
        case fldTIME:
            msOfDay = ReadValue<int32_t>(source.Value());
            hasTime = true;
            break;
        case fldTIMESTAMP: {
            platform::TTimeStamp stamp;
            // A TIMESTAMP is split into a day number and milliseconds of the day, so that it
            // shares the decoding below with the two simpler types. A value that cannot be split
            // gives NULL.
            if (!TryValueToTimeStamp(ReadValue<double>(source.Value()), stamp)) {
                SetExprNull(result);
                return;
            }
            day = stamp.Date;
            msOfDay = stamp.Time;
            hasDate = hasTime = true;
            break;
        }
        default: break;
    }
    int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (hasDate && !platform::TryDecodeDate(day, year, month, dayOfMonth)) {
        SetExprNull(result);  // not a day of years 1 to 9999
        return;
    }
    if (hasTime) platform::DecodeTime(msOfDay, hour, minute, second, msec);
    const TDateTime date = hasDate ? platform::DayNumberToDateTime(day) : 0;
    int32_t part = 0;
    switch (result.TokenOperator) {
        case eoEXTRACTYEAR: part = year; break;
        case eoEXTRACTMONTH: part = month; break;
        case eoEXTRACTDAY: part = dayOfMonth; break;
        case eoEXTRACTHOUR: part = hour; break;
        case eoEXTRACTMINUTE: part = minute; break;
        case eoEXTRACTSECOND: part = second; break;
        case eoEXTRACTMSECOND: part = msec; break;
        case eoEXTRACTWEEK: part = hasDate ? IsoWeekOfYear(date) : 0; break;
        case eoEXTRACTDAYOFWEEK: part = hasDate ? IsoDayOfWeek(date) : 0; break;
        case eoEXTRACTDAYOFYEAR: part = hasDate ? DayOfYearNumber(date) : 0; break;
        // Another operator leaves the result node as it was, its null flag included.
        default: return;
    }
    result.IsNull = false;
    StoreInt32(result, part);
}

// Writes the source value into the result node in that node's type, by one of three routes: an
// ordinary conversion between types other than BLOB, a byte copy into text, or a byte copy into a
// BLOB. The source must have been evaluated by the caller.
void EvaluateCast(TExpToken& result, TExpToken& source) {
    if (source.IsNull) {
        if (result.DataType == fldBLOB) result.SetDataSize(1);
        SetExprNull(result);
        return;
    }
    // The declared size is held within the actual buffer, so the copies below cannot read past the
    // source value.
    const int32_t sourceSize = std::clamp(source.DataSize(), 0, source.ValueBufferSize());
    if (source.DataType != fldBLOB && result.DataType != fldBLOB) {
        // A zeroed work area with room for every text form; a longer text is cut at 512
        // characters so that the area always holds its terminator.
        constexpr int32_t kTextRoom = 513;
        const int32_t resultSize = std::max(result.DataSize(), 0);
        std::vector<uint8_t> work(static_cast<size_t>(std::max(kTextRoom, resultSize) + 1), 0);
        // ConvertFieldValue works in place: the area goes in holding the source form and comes out
        // holding the target form, which is why it is sized for the larger of the two.
        const int32_t copied = std::min(sourceSize, kTextRoom);
        std::memcpy(work.data(), source.Value(), static_cast<size_t>(copied));
        if (source.DataType == fldSTRING) work[kTextRoom - 1] = 0;
        // The converter takes its sizes as 16-bit numbers, so a larger target is refused before
        // the cast could cut its size.
        const bool ok = resultSize <= 0xFFFF &&
                        ConvertFieldValue(source.DataType, static_cast<uint16_t>(copied), source.DataDecimals,
                                          result.DataType, static_cast<uint16_t>(resultSize), result.DataDecimals,
                                          work.data());
        if (!ok) {
            SetExprNull(result);
            return;
        }
        std::memcpy(result.Value(), work.data(), static_cast<size_t>(resultSize));
        if (result.DataType == fldSTRING && resultSize > 0) result.Value()[resultSize - 1] = 0;
    } else if (result.DataType == fldSTRING) {
        // A BLOB longer than the target is cut. With a target size of 21, 21 bytes are copied and
        // the last one is then overwritten by the terminator, leaving 20.
        const int32_t n = std::min(sourceSize, result.DataSize());
        if (n > 0) std::memcpy(result.Value(), source.Value(), static_cast<size_t>(n));
        if (result.DataSize() > 0) result.Value()[result.DataSize() - 1] = 0;
    } else if (result.DataType == fldBLOB) {
        // Memo text ends with a terminator that counts in its size. A binary BLOB has none, so it
        // gets one extra byte: 10 bytes become 11. For other sources the last byte already counted
        // is the one set to zero below, so no data byte may stand there.
        const bool addTerminator =
            result.SubType == fldstMEMO && source.DataType == fldBLOB && source.SubType != fldstMEMO;
        result.SetDataSize(sourceSize + (addTerminator ? 1 : 0));
        if (sourceSize) std::memmove(result.Value(), source.Value(), static_cast<size_t>(sourceSize));
        if (result.SubType == fldstMEMO && result.DataSize() > 0) result.Value()[result.DataSize() - 1] = 0;
    } else {
        // A BLOB into anything but text: no conversion exists.
        SetExprNull(result);
        return;
    }
    result.IsNull = false;
    // Runs last, on the converted value, so that a true value has one single form whatever the
    // source was.
    if (result.DataType == fldBOOLEAN) WriteValue(result.Value(), NormalizeBoolean(ExprWord(result)));
}

void EvaluateCustomFunction(TExpToken& token, const TEvalContext& context) { CallCustomFunction(token, context); }

// Evaluates one function node into itself. Cases that return a value leave it in t, and the
// arguments keep their own values afterwards.
void EvaluateFunction(TExpToken& t, const TEvalContext& ctx) {
    const TExpOperator op = t.TokenOperator;
    switch (op) {
        case eoSUM:
        case eoRUNSUM:
        case eoCOUNT:
        case eoMIN:
        case eoMAX:
        case eoAVG:
        case eoSTDDEV:
        case eoLIST: {
            // For the aggregates only the current record's argument value is passed up; no sum,
            // count or extreme is accumulated here.
            TExpToken& arg = EvalArg(t, 0, ctx);
            // The second argument is brought up to date in its own node, but its value is not part
            // of the result.
            if (op == eoLIST && t.ArgumentCount() > 1) EvalArg(t, 1, ctx);
            t.CopyValue(arg);
            return;
        }
        case eoUPPER:
        case eoLOWER: {
            TExpToken& arg = EvalArg(t, 0, ctx);
            t.CopyValue(arg);
            if (!t.IsNull) {
                // Changes the case inside the node's copy, so the argument keeps its original
                // letters.
                char* text = const_cast<char*>(ExprText(t));
                op == eoUPPER ? LocaleUpperCase(ctx.LocaleID, text) : LocaleLowerCase(ctx.LocaleID, text);
            }
            return;
        }
        case eoSUBSTRING: Substring(t, ctx); return;
        case eoREPLACE: Replace(t, ctx); return;
        case eoPOS:
        case eoOCCURS: {
            TExpToken& what = EvalArg(t, 0, ctx);
            TExpToken& where = EvalArg(t, 1, ctx);
            int32_t r = 0;
            // A null text to search gives position or count 0, not NULL.
            if (!where.IsNull)
                r = op == eoPOS ? NullTextPos(ExprText(what), ExprText(where))
                                : CountOccurrences(ExprText(what), ExprText(where));
            StoreInt32(t, r);
            return;
        }
        case eoTRIMLEADING:
        case eoTRIMTRAILING:
        case eoTRIMBOTH: Trim(t, ctx); return;
        case eoLENGTH: {
            TExpToken& arg = EvalArg(t, 0, ctx);
            // The length of a null text is 0, so the result is a number even then.
            StoreInt32(t, arg.IsNull ? 0 : static_cast<int64_t>(ExprTextLength(arg)));
            return;
        }
        case eoLEFT:
        case eoRIGHT: LeftRight(t, ctx); return;
        case eoREPEAT: Repeat(t, ctx); return;
        case eoCONCAT: {
            TExpToken& a = EvalArg(t, 0, ctx);
            TExpToken& b = EvalArg(t, 1, ctx);
            // Both sizes count a terminator and the result needs only one: 'abc' with size 4 and
            // 'de' with size 3 give 4 + 3 - 1 = 6. The sum is 64-bit and capped, so it cannot
            // overflow. The size is set before the addition, which writes into this node.
            t.SetDataSize(static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(a.DataSize()) + b.DataSize() - 1, INT32_MAX)));
            t.DataDecimals = 0;
            EvaluateBinaryOperator(eoADD, a, b, t, ctx.LocaleID);
            return;
        }
        case eoCAST: EvaluateCast(t, EvalArg(t, 0, ctx)); return;
        case eoEXTRACTYEAR:
        case eoEXTRACTMONTH:
        case eoEXTRACTWEEK:
        case eoEXTRACTDAY:
        case eoEXTRACTDAYOFWEEK:
        case eoEXTRACTDAYOFYEAR:
        case eoEXTRACTHOUR:
        case eoEXTRACTMINUTE:
        case eoEXTRACTSECOND:
        case eoEXTRACTMSECOND: EvaluateDatePart(EvalArg(t, 0, ctx), t); return;
        case eoMSECSYEARS:
        case eoMSECSDAYS:
        case eoMSECSHOURS:
        case eoMSECSMINS:
        case eoMSECSSECS:
        case eoMSECSMSECS: {
            TExpToken& arg = EvalArg(t, 0, ctx);
            int64_t m;
            // Fractions of a millisecond are dropped before the conversion; a value outside the
            // 64-bit range gives NULL.
            if (arg.IsNull || !platform::TryTruncToInt64(FloatArg(arg), m)) {
                SetExprNull(t);
                return;
            }
            int64_t r;
            switch (op) {
                case eoMSECSYEARS: r = MSecsToYears(m); break;
                case eoMSECSDAYS: r = MSecsToDays(m); break;
                case eoMSECSHOURS: r = MSecsToHours(m); break;
                case eoMSECSMINS: r = MSecsToMinutes(m); break;
                case eoMSECSSECS: r = MSecsToSeconds(m); break;
                default: r = MSecsToMSecs(m); break;
            }
            StoreInt32(t, r);
            return;
        }
        case eoCURDATE: StoreInt32(t, DateTimeToDayNumber(platform::Now())); return;
        case eoCURTIME: StoreInt32(t, DateTimeToMSecsOfDay(platform::Now())); return;
        case eoCURTIMESTAMP: {
            double value = 0;
            if (!TryDateTimeToTimeStampValue(platform::Now(), value)) throw platform::EConvertError("Invalid clock");
            StoreDouble(t, value);
            return;
        }
        case eoCURGUID: {
            const std::string guid = NewGUIDString();
            SetExprText(t, guid.data(), guid.size());
            return;
        }
        case eoIF: {
            // Only the branch that is chosen gets evaluated, so an error or a costly call in the
            // other one does not happen. The cast brings either branch to the node's type.
            const bool condition = ExprWord(EvalArg(t, 0, ctx)) != 0;
            EvaluateCast(t, EvalArg(t, condition ? 1 : 2, ctx));
            return;
        }
        case eoIFNULL: {
            // Takes three arguments: the second is the result when the first is null, the third
            // when it is not.
            const bool isNull = EvalArg(t, 0, ctx).IsNull;
            EvaluateCast(t, EvalArg(t, isNull ? 1 : 2, ctx));
            return;
        }
        case eoCOALESCE:
            // Stops at the first argument that is not null; those after it are not evaluated.
            for (int32_t i = 0; i < t.ArgumentCount(); ++i) {
                TExpToken& arg = EvalArg(t, i, ctx);
                if (!arg.IsNull) {
                    EvaluateCast(t, arg);
                    return;
                }
            }
            SetExprNull(t);
            return;
        case eoNULLIF: {
            TExpToken& a = EvalArg(t, 0, ctx);
            TExpToken& b = EvalArg(t, 1, ctx);
            // The third argument is a work node that receives the outcome of the comparison. It is
            // not evaluated, and it keeps the comparison from overwriting the result node.
            TExpToken& scratch = Arg(t, 2);
            EvaluateBinaryOperator(eoEQ, a, b, scratch, ctx.LocaleID);
            // The node may be of a wider type than the first argument: its value is converted.
            if (ExprWord(scratch) != 0) SetExprNull(t);
            else EvaluateCast(t, a);
            return;
        }
        case eoCASE: {
            // Conditions and results are two parallel lists held by the two argument nodes. The
            // last result is the fallback: with two conditions and three results, index 2 is used
            // when neither condition holds.
            TExpToken& conditions = Arg(t, 0);
            TExpToken& results = Arg(t, 1);
            int32_t chosen = results.ArgumentCount() - 1;
            for (int32_t i = 0; i < conditions.ArgumentCount(); ++i) {
                // Conditions are tested in order and the first true one wins, so later conditions
                // are not evaluated, and of the results only the chosen one is.
                if (ExprWord(EvalArg(conditions, i, ctx)) != 0) {
                    chosen = i;
                    break;
                }
            }
            EvaluateCast(t, EvalArg(results, chosen, ctx));
            return;
        }
        case eoCASEOPTION:
        case eoCASERESULT:
            // Evaluates the whole list but gives the list node no value. CASE itself does not come
            // through here; it walks the lists directly so that it can stop early.
            for (int32_t i = 0; i < t.ArgumentCount(); ++i) EvalArg(t, i, ctx);
            return;
        case eoABS:
        case eoROUND:
        case eoTRUNCATE:
        case eoMOD:
        case eoCEILING:
        case eoFLOOR:
        case eoSIGN:
        case eoPI:
        case eoACOS:
        case eoASIN:
        case eoCOT:
        case eoEXP:
        case eoLOG:
        case eoLOG10:
        case eoATAN:
        case eoCOS:
        case eoSIN:
        case eoTAN:
        case eoSQRT:
        case eoDEGREES:
        case eoRADIANS:
        case eoATAN2:
        case eoPOWER:
        case eoRAND: Numeric(t, ctx); return;
        case eoTEXTSEARCH:
        case eoTEXTOCCURS: TextSearch(t, ctx); return;
        case eoLASTAUTOINC:
        case eoIDENTCURRENT: LastAutoInc(t); return;
        case eoCUSTOMFUNC: CallCustomFunction(t, ctx); return;
        default: return;  // the sub-select existence tests have no value of their own
    }
}

}  // namespace korvel
