/*
 * Builds the prepared form of a filter tree and offers the tree helpers that go with it. Prepare
 * walks the source tree and returns a new one in which column-free operands are mostly evaluated
 * once and replaced by constants, converted to the type of the value they are compared with if
 * that loses nothing. Comparisons with a trailing wildcard and simple LIKE patterns become prefix
 * comparisons. Folding evaluates parts of the source tree in place, so that tree's buffers change
 * although its structure does not. ContainsFieldTokens decides what may be folded.
 */
#include "engine/lib/expr/filter.h"

#include <cmath>
#include <cstring>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

struct PrepareContext {
    void* ClientData;
    pEvaluateFieldCallback FieldCallback;
    uint32_t LocaleID;
    bool CaseInsensitive;
    bool NoPartialMatch;
    // When set, every folded constant points back to the source subtree it was computed from, so
    // the source tree has to outlive the prepared one for that link to be used.
    bool LinkFolds = false;
};

// Relies on the comparison operators standing next to each other in the enumeration, from eoEQ to
// eoLE.
bool IsComparison(TExpOperator op) { return op >= eoEQ && op <= eoLE; }

// Relies on the enumeration order from eoSUM to eoSTDDEV; eoLIST lies outside that run and is
// tested by itself.
bool IsAggregate(TExpOperator op) { return (op >= eoSUM && op <= eoSTDDEV) || op == eoLIST; }

// The text of a constant's value, for plans and descriptions of the prepared tree.
std::string ConstantLiteral(TExpToken& t) {
    if (t.IsNull) return "NULL";
    const uint8_t* v = t.Value();
    switch (t.DataType) {
        case fldSTRING:
        case fldBLOB: return QuoteSQLString(ExprText(t));
        case fldBOOLEAN: return ReadValue<uint16_t>(v) ? "TRUE" : "FALSE";
        case fldSMALLINT:
        case fldWORD:
        case fldINTEGER:
        case fldLARGEINT: return std::to_string(ExprIntegerValue(t));
        case fldFLOAT: return FloatToSqlText(ReadValue<double>(v));
        case fldBCD: return CurrencyToSqlText(ExprBcdValue(t));
        default: return t.TokenLiteral;
    }
}

// The child links are cleared so that the copy does not share children with the source; callers
// attach prepared ones. A packed constant list is not touched here.
TExpToken* NewCopy(const TExpToken& t) {
    TExpToken* copy = new TExpToken;
    copy->Copy(t);
    copy->LeftExpToken = nullptr;
    copy->RightExpToken = nullptr;
    copy->ArgumentExpTokens.clear();
    return copy;
}

TExpToken* Prepare(TExpToken* t, const PrepareContext& c);

// Evaluates a subtree without a record, which is possible only because it holds no column.
// TypeToken gives the wanted type; passing the subtree itself keeps its own.
TExpToken* Fold(const TExpToken* typeToken, TExpToken* subTree, const PrepareContext& c) {
    TExpToken* constant = MakeConstantToken(typeToken, subTree, nullptr, c.ClientData, c.FieldCallback, c.LocaleID);
    if (c.LinkFolds) constant->ParamExpToken = subTree;
    return constant;
}

// An operand that must stay in the tree: prepared, or folded when it is a bare NULL literal or
// tuple (which preparation alone would drop).
TExpToken* PrepareOperand(TExpToken* t, const PrepareContext& c) {
    if (!t) return nullptr;
    if (t->TokenType == etNULL || t->TokenType == etTUPLE) return Fold(t, t, c);
    return Prepare(t, c);
}

// The condition and result lists of CASE: they carry their entries as arguments and have no value
// of their own, so they are never folded whole (their entries are).
bool IsCaseList(const TExpToken* t) {
    return t->TokenType == etFUNC && (t->TokenOperator == eoCASEOPTION || t->TokenOperator == eoCASERESULT);
}

// Prepared when it holds a column, else folded to the type of TypeToken.
TExpToken* PrepareOrFold(TExpToken* t, const TExpToken* typeToken, const PrepareContext& c) {
    // In Qty IN (1 + 2) the item holds no column, so it becomes the constant 3 in the type of Qty,
    // while an item such as Other + 2 is prepared and stays an expression.
    if (!t) return nullptr;
    return ContainsFieldTokens(t) || IsCaseList(t) ? Prepare(t, c) : Fold(typeToken, t, c);
}

TExpToken* TrueConstant() {
    TExpToken* t = new TExpToken;
    t->TokenType = etCONST;
    t->TokenLiteral = "TRUE";
    t->DataType = fldBOOLEAN;
    t->SetDataSize(2);
    WriteValue<uint16_t>(t->Value(), 1);
    return t;
}

// Value and literal are changed together, so that a printed tree shows the text that is really
// compared.
void CutText(TExpToken& constant, const std::string& text) {
    SetExprText(constant, text.data(), text.size());
    constant.TokenLiteral = QuoteSQLString(text);
}

// Turns a comparison that holds for every record (EQ) or none (NE) into TRUE op TRUE.
void MakeAlwaysTrue(TExpToken& node) {
    // The operator is left alone: TRUE = TRUE holds for every record and TRUE <> TRUE for none,
    // including records whose column is NULL, since the column is no longer in the tree. The node
    // type returns to etBINARY so that the booleans are not compared as strings.
    TExpToken* left = node.LeftExpToken;
    TExpToken* right = node.RightExpToken;
    FreeExpression(left);
    FreeExpression(right);
    node.TokenType = etBINARY;
    node.PartialLength = 0;
    node.LeftExpToken = TrueConstant();
    node.RightExpToken = TrueConstant();
}

// Prepares both sides, then turns an equality or inequality with a string constant into etCOMPARE
// if it ends in '*' or case is to be ignored. Comparisons of other types or with other operators
// stay etBINARY.
void PrepareComparison(TExpToken& source, TExpTree& node, const PrepareContext& c) {
    TExpToken* left = source.LeftExpToken;
    TExpToken* right = source.RightExpToken;
    if (IsCaseFunctionOfField(left) && IsCaseFunctionToken(right) && left->TokenOperator == right->TokenOperator)
        node->CaseInsensitive = true;
    node->LeftExpToken = PrepareOperand(left, c);
    // A right side without columns takes the type of the left, so the conversion is done once here
    // and not for each record.
    node->RightExpToken = right && ContainsFieldTokens(right) ? Prepare(right, c) : (right ? Fold(left, right, c) : nullptr);
    TExpToken* constant = node->RightExpToken;
    if (!constant || constant->TokenType != etCONST || constant->DataType != fldSTRING || constant->IsNull) return;
    if (node->TokenOperator != eoEQ && node->TokenOperator != eoNE) return;
    std::string text = ExprText(*constant);
    const bool prefix = IsPrefixPattern(text, '*', '\0');
    // Plain text compared with regard to case needs no special node.
    if (!prefix && !c.CaseInsensitive) return;
    node->TokenType = etCOMPARE;
    node->CaseInsensitive = c.CaseInsensitive;
    node->PartialLength = 0;
    // Only case folding was asked for, or wildcards are switched off: a PartialLength of 0 stays,
    // and any '*' remains part of the text.
    if (!prefix || c.NoPartialMatch) return;
    while (!text.empty() && text.back() == '*') text.pop_back();
    // A pattern of nothing but '*' leaves no text to compare, and a PartialLength of 0 is also
    // what a comparison without a prefix carries, so the node is replaced altogether.
    if (text.empty()) {
        MakeAlwaysTrue(*node);
        return;
    }
    // 'AB*' becomes the text 'AB' with a PartialLength of 2. The length is taken after the
    // wildcards are removed and must agree with the text stored by CutText.
    node->PartialLength = static_cast<int32_t>(text.size());
    CutText(*constant, text);
}

// The literal prefix of a LIKE pattern that IsPrefixPattern accepted, with its escapes resolved;
// false when the pattern holds "_" or an escape that cannot be resolved.
bool LikePrefix(const std::string& pattern, char escape, std::string& prefix) {
    // Any underscore rejects the pattern, even an escaped one; it then simply stays a LIKE.
    if (pattern.find('_') != std::string::npos) return false;
    prefix.clear();
    size_t i = 0;
    for (; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (escape && ch == escape) {
            if (i + 1 >= pattern.size()) return false;
            // The character after an escape is taken literally and skipped, so it cannot end the
            // prefix. With escape '\', the pattern 50\%% gives the prefix 50%: the first % is text
            // and the second is the wildcard.
            prefix += pattern[++i];
        } else if (ch == '%') {
            break;
        } else {
            prefix += ch;
        }
    }
    // What follows the prefix is the trailing run of wildcards only.
    for (; i < pattern.size(); ++i)
        if (pattern[i] != '%') return false;
    return true;
}

// Prepares the arguments and, if the pattern is a constant made of plain text and trailing
// wildcards, replaces the LIKE by an equality on the prefix. Every early return leaves a valid
// LIKE node, because the rewrite starts only after all tests have passed.
void PrepareLike(TExpToken& source, TExpTree& node, const PrepareContext& c) {
    TExpToken* value = source.GetArgumentExpToken(0);
    TExpToken* pattern = source.GetArgumentExpToken(1);
    TExpToken* escapeArg = source.GetArgumentExpToken(2);
    // Marked only when the same case function is applied to a column on the left and to the
    // pattern.
    node->CaseInsensitive = IsCaseFunctionOfField(value) && IsCaseFunctionToken(pattern) &&
                            value->TokenOperator == pattern->TokenOperator;
    node->SetArgumentExpToken(0, PrepareOperand(value, c));
    node->SetArgumentExpToken(1, PrepareOrFold(pattern, value, c));
    char escape = '\0';
    if (escapeArg) {
        node->SetArgumentExpToken(2, PrepareOperand(escapeArg, c));
        // Read from the prepared node, so an escape given as an expression has already been folded
        // to its value.
        escape = static_cast<char>(node->GetArgumentExpToken(2)->Value()[0]);
    }
    TExpToken* constant = node->GetArgumentExpToken(1);
    if (!constant || constant->TokenType != etCONST || constant->DataType != fldSTRING || constant->IsNull) return;
    const std::string text = ExprText(*constant);
    std::string prefix;
    if (!IsPrefixPattern(text, '%', escape) || !LikePrefix(text, escape, prefix)) return;
    // The node becomes a prefix comparison; the escape literal leaves the tree.
    TExpToken* escapeNode = node->GetArgumentExpToken(2);
    // Must be freed before the argument vector is cleared, as that vector holds the tree's link to
    // it.
    FreeExpression(escapeNode);
    node->TokenType = etCOMPARE;
    // NOT LIKE becomes <>. The literal on the next line is derived from the new operator, so the
    // order of the two matters.
    node->TokenOperator = node->TokenOperator == eoLIKE ? eoEQ : eoNE;
    node->TokenLiteral = node->TokenOperator == eoEQ ? "=" : "<>";
    node->LeftExpToken = node->GetArgumentExpToken(0);
    node->RightExpToken = constant;
    // The value and the pattern now hang on the left and right links; leaving them among the
    // arguments too would give each of them two places in the tree.
    node->ArgumentExpTokens.clear();
    // A pattern such as '%' matches everything, and no prefix remains to compare with.
    if (prefix.empty()) {
        MakeAlwaysTrue(*node);
        return;
    }
    // Name LIKE 'ab%' ends up as Name = 'ab' with a PartialLength of 2.
    node->PartialLength = static_cast<int32_t>(prefix.size());
    CutText(*constant, prefix);
}

// The packed items of a list folded one by one to the type of TypeToken, as argument items are.
std::shared_ptr<const TExpConstList> FoldList(const TExpConstList& items, const TExpToken* typeToken,
                                              const PrepareContext& c) {
    auto folded = std::make_shared<TExpConstList>();
    TExpToken item;
    for (int32_t i = 0; i < items.Count(); ++i) {
        items.Load(i, item);
        // The folded node is needed just long enough for Append to copy its data; the TExpTree
        // then releases it. The new list has no SourceObject, as nothing sets one.
        TExpTree constant(Fold(typeToken, &item, c));
        folded->Append(*constant);
    }
    return folded;
}

// Returns a new tree that the caller owns. Partly built nodes are held in a TExpTree, so an error
// raised while a subtree is evaluated does not leak them.
TExpToken* Prepare(TExpToken* t, const PrepareContext& c) {
    if (!t) return nullptr;
    switch (t->TokenType) {
        case etFIELD:
        case etCONST: return NewCopy(*t);
        case etNULL:
        // Dropped when standing alone. Parents that need the operand go through PrepareOperand or
        // a folding helper, which make a constant of it.
        case etTUPLE: return nullptr;
        case etUNARY: {
            // A sign or NOT over a column-free operand is computed as a whole, so -5 becomes one
            // constant.
            if (!ContainsFieldTokens(t->LeftExpToken)) return Fold(t, t, c);
            TExpTree node(NewCopy(*t));
            node->LeftExpToken = Prepare(t->LeftExpToken, c);
            return node.release();
        }
        case etBINARY:
        case etCOMPARE: {
            TExpTree node(NewCopy(*t));
            // Only etBINARY comparisons go through the wildcard rules. Arithmetic, AND, OR and
            // ready-made etCOMPARE nodes have each side handled by itself, a folded side keeping
            // its own type.
            if (t->TokenType == etBINARY && IsComparison(t->TokenOperator)) {
                PrepareComparison(*t, node, c);
            } else {
                node->LeftExpToken = PrepareOrFold(t->LeftExpToken, t->LeftExpToken, c);
                node->RightExpToken = PrepareOrFold(t->RightExpToken, t->RightExpToken, c);
            }
            return node.release();
        }
        case etEXTBINARY: {
            TExpTree node(NewCopy(*t));
            switch (t->TokenOperator) {
                case eoLIKE:
                case eoNOTLIKE: PrepareLike(*t, node, c); break;
                case eoIN:
                case eoNOTIN:
                case eoBETWEEN:
                case eoNOTBETWEEN: {
                    TExpToken* first = t->GetArgumentExpToken(0);
                    bool ci = IsCaseFunctionOfField(first);
                    // The flag survives only if every further argument uses the same case function
                    // as the first; one plain item is enough to clear it.
                    for (int32_t i = 1; i < t->ArgumentCount() && ci; ++i) {
                        const TExpToken* arg = t->GetArgumentExpToken(i);
                        ci = IsCaseFunctionToken(arg) && arg->TokenOperator == first->TokenOperator;
                    }
                    // Packed items are literals, never case functions.
                    if (t->ConstList && t->ConstList->Count() > 0) ci = false;
                    node->CaseInsensitive = ci;
                    node->SetArgumentExpToken(0, PrepareOperand(first, c));
                    for (int32_t i = 1; i < t->ArgumentCount(); ++i)
                        node->SetArgumentExpToken(i, PrepareOrFold(t->GetArgumentExpToken(i), first, c));
                    // A new list is built because copies of the source tree may share the old one.
                    if (t->ConstList) node->ConstList = FoldList(*t->ConstList, first, c);
                    break;
                }
                default:
                    for (int32_t i = 0; i < t->ArgumentCount(); ++i)
                        node->SetArgumentExpToken(i, PrepareOperand(t->GetArgumentExpToken(i), c));
                    break;
            }
            return node.release();
        }
        // The function node itself is kept even when all its arguments are constants; it is folded
        // only if its parent asks for that through PrepareOrFold or Fold.
        case etFUNC: {
            TExpTree node(NewCopy(*t));
            for (int32_t i = 0; i < t->ArgumentCount(); ++i) {
                TExpToken* arg = t->GetArgumentExpToken(i);
                node->SetArgumentExpToken(i, PrepareOrFold(arg, arg, c));
            }
            return node.release();
        }
        default: return NewCopy(*t);
    }
}

// Searches depth first and stops at the first hit. A node is tested for a hit before it is tested
// for skipping, so a skipped node can itself be found and only what lies below it is passed over.
template <typename Hit, typename Skip>
bool Search(const TExpToken* t, Hit hit, Skip skip) {
    if (!t) return false;
    if (hit(t)) return true;
    if (skip(t)) return false;
    switch (t->TokenType) {
        case etUNARY: return Search(t->LeftExpToken, hit, skip);
        case etBINARY:
        case etCOMPARE: return Search(t->LeftExpToken, hit, skip) || Search(t->RightExpToken, hit, skip);
        case etEXTBINARY:
        case etFUNC:
            for (const TExpToken* arg : t->ArgumentExpTokens)
                if (Search(arg, hit, skip)) return true;
            return false;
        default: return false;
    }
}

constexpr auto kNoSkip = [](const TExpToken*) { return false; };

// ---- exact conversions ----

int64_t Clamp(int64_t v, int64_t lo, int64_t hi, bool& invalid) {
    // Returns the nearest limit and marks the value invalid. The flag is only ever set here, so an
    // earlier loss is not forgotten.
    if (v < lo) return invalid = true, lo;
    if (v > hi) return invalid = true, hi;
    return v;
}

// A float truncated toward zero and clamped to lo..hi; a lost fraction or NaN also counts.
int64_t TruncFloat(double v, int64_t lo, int64_t hi, bool& invalid) {
    // NaN compares false with both limits and would reach the cast, so it is sorted out first.
    if (std::isnan(v)) return invalid = true, 0;
    const double t = std::trunc(v);
    // -2.7 becomes -2 and is marked invalid because the fraction is lost; -2.0 passes unmarked.
    if (t != v) invalid = true;
    // INT64_MAX rounds up to 2^63 as a double. Where long double is wider, the limit keeps its
    // exact value in this comparison.
    if (static_cast<long double>(t) < static_cast<long double>(lo)) return invalid = true, lo;
    if (static_cast<long double>(t) > static_cast<long double>(hi)) return invalid = true, hi;
    return static_cast<int64_t>(t);
}

// Currency counts ten-thousandths. 12.5 is 125000, which gives 12 with a remainder of 5000, so the
// lost half marks the value invalid.
int64_t TruncCurrency(Currency c, bool& invalid) {
    if (c % 10000 != 0) invalid = true;
    return c / 10000;
}

}  // namespace

// Returns false if there is no conversion between the two types. True with invalid set means that
// the conversion exists but this value does not survive it exactly, so callers have to check both
// before using the target.
bool ConvertConstantValue(uint8_t sourceType, const uint8_t* sourceValue, uint8_t targetType, bool& invalid,
                          uint8_t* targetValue, uint8_t targetDecimals) {
    invalid = false;
    const bool intSource = IsExprIntegerType(sourceType);
    int64_t i = 0;
    switch (sourceType) {
        case fldSMALLINT: i = ReadValue<int16_t>(sourceValue); break;
        case fldWORD: i = ReadValue<uint16_t>(sourceValue); break;
        case fldINTEGER: i = ReadValue<int32_t>(sourceValue); break;
        case fldLARGEINT: i = ReadValue<int64_t>(sourceValue); break;
        // Any non-zero word counts as 1, so all true values convert alike.
        case fldBOOLEAN: i = ReadValue<uint16_t>(sourceValue) != 0 ? 1 : 0; break;
        default: break;
    }
    const double f = sourceType == fldFLOAT ? ReadValue<double>(sourceValue) : 0.0;
    const Currency cur = sourceType == fldBCD ? BcdToCurrency(ReadValue<TBcd>(sourceValue)) : 0;
    // An integer target reached from an integer, boolean, float or BCD source.
    auto integral = [&](int64_t lo, int64_t hi, int64_t& out) {
        // 70000 for a SMALLINT target gives 32767 with invalid set. A string or date source falls
        // through to false, and the target is not written.
        if (intSource || sourceType == fldBOOLEAN) out = Clamp(i, lo, hi, invalid);
        else if (sourceType == fldFLOAT) out = TruncFloat(f, lo, hi, invalid);
        else if (sourceType == fldBCD) out = Clamp(TruncCurrency(cur, invalid), lo, hi, invalid);
        else return false;
        return true;
    };
    int64_t out = 0;
    switch (targetType) {
        case fldDATE: {
            if (sourceType != fldTIMESTAMP) return false;
            platform::TTimeStamp stamp;
            // Reports a known conversion with an invalid value; the target buffer has not been
            // written in this case.
            if (!TryValueToTimeStamp(ReadValue<double>(sourceValue), stamp)) return invalid = true, true;
            if (stamp.Time != 0) invalid = true;  // the time of day would be lost
            WriteValue(targetValue, stamp.Date);
            return true;
        }
        case fldTIMESTAMP:
            if (sourceType != fldDATE) return false;
            WriteValue(targetValue, static_cast<double>(ReadValue<int32_t>(sourceValue)) * MSecsPerDay);
            return true;
        case fldBOOLEAN:
            if (!intSource) return false;
            WriteValue<uint16_t>(targetValue, i != 0 ? 1 : 0);  // compared as zero or not: exact
            return true;
        case fldSMALLINT:
            if (!integral(INT16_MIN, INT16_MAX, out)) return false;
            WriteValue(targetValue, static_cast<int16_t>(out));
            return true;
        case fldINTEGER:
            if (!integral(INT32_MIN, INT32_MAX, out)) return false;
            WriteValue(targetValue, static_cast<int32_t>(out));
            return true;
        case fldWORD:
            // A negative source is clamped to 0 and marked invalid instead of wrapping round to a
            // large WORD.
            if (!integral(0, UINT16_MAX, out)) return false;
            WriteValue(targetValue, static_cast<uint16_t>(out));
            return true;
        case fldLARGEINT:
            if (!integral(INT64_MIN, INT64_MAX, out)) return false;
            WriteValue(targetValue, out);
            return true;
        case fldFLOAT: {
            double v;
            if (intSource) {
                v = static_cast<double>(i);
                // A double cannot hold every integer beyond 2^53: 9007199254740993 becomes
                // 9007199254740992, and the difference marks the value invalid.
                if (static_cast<long double>(v) != static_cast<long double>(i)) invalid = true;
            } else if (sourceType == fldBCD) {
                v = static_cast<double>(cur) / 10000.0;
                Currency back;
                // Converts the result back and expects the same Currency; anything else means
                // digits were lost.
                if (!platform::TryFloatToCurr(v, back) || back != cur) invalid = true;
            } else {
                return false;
            }
            WriteValue(targetValue, v);
            return true;
        }
        case fldBCD: {
            Currency c = 0;
            if (intSource) {
                if (i > INT64_MAX / 10000 || i < INT64_MIN / 10000) invalid = true;
                // Clamping comes before the multiplication, which would otherwise overflow. The
                // largest whole number that fits is 922337203685477.
                c = static_cast<Currency>(Clamp(i, INT64_MIN / 10000, INT64_MAX / 10000, invalid) * 10000);
            } else if (sourceType == fldFLOAT) {
                if (!platform::TryFloatToCurr(f, c)) {
                    invalid = true;
                    // The limit on the side of the sign stands in for a value out of range; NaN is
                    // not below zero and gets the upper one.
                    c = f < 0 ? INT64_MIN : INT64_MAX;
                } else if (static_cast<long double>(c) != static_cast<long double>(f) * 10000.0L) {
                    invalid = true;
                }
            } else {
                return false;
            }
            // Decimals beyond the target's are cut by the BCD form.
            int64_t unit = 1;
            // The smallest step the target can show, in ten-thousandths. With 2 decimals it is
            // 100: 1.2345 is 12345, the remainder 45 is not zero, and the value is marked invalid.
            // With 4 or more decimals the step is 1 and everything passes.
            for (int d = std::min<int>(targetDecimals, 4); d < 4; ++d) unit *= 10;
            if (c % unit != 0) invalid = true;
            TBcd bcd;
            CurrencyToBcd(targetDecimals, bcd, c);
            WriteValue(targetValue, bcd);
            return true;
        }
        default: return false;
    }
}

namespace {

// The type a constant takes from the token it is compared with.
struct TConstantType {
    uint8_t DataType, SubType, DataDecimals;
    int32_t DataSize;
};

// Node holds a value in its own type: it takes the wanted type when the value converts to it
// exactly; false when it keeps its own (flagged InvalidValue when the value does not convert).
bool ConvertConstantToType(TExpToken& node, const TConstantType& type) {
    // Strings are left as they are, and a value already of the wanted type needs no work. False
    // also tells the caller that the literal it has made still fits.
    if (node.DataType == fldSTRING || node.DataType == type.DataType) return false;
    // A NULL has no value to convert, so it just takes over the type; its literal remains NULL.
    if (node.IsNull) {
        node.DataType = type.DataType;
        node.SubType = type.SubType;
        node.SetDataSize(type.DataSize);
        node.DataDecimals = type.DataDecimals;
        return false;
    }
    // A boolean compares with an integer as zero against non-zero: folded to 1 it would no longer
    // equal 5. It keeps its type, and no index range is built from it.
    if (node.DataType == fldBOOLEAN && IsExprIntegerType(type.DataType)) {
        node.InvalidValue = true;
        return false;
    }
    // The conversion goes to a separate buffer, so a value that turns out not to fit leaves the
    // node's own bytes untouched.
    uint8_t work[64] = {};
    bool invalid = false;
    const bool converted =
        ConvertConstantValue(node.DataType, node.Value(), type.DataType, invalid, work, type.DataDecimals);
    if (!converted || invalid) {
        // Not representable in the column's type: keep the value in its own type.
        node.InvalidValue = true;
        return false;
    }
    node.DataType = type.DataType;
    node.SubType = type.SubType;
    node.SetDataSize(type.DataSize);
    node.DataDecimals = type.DataDecimals;
    // The size is set first because it belongs to the new type. Clearing the buffer then removes
    // bytes of a wider old value before the converted ones are copied in.
    std::memset(node.Value(), 0, static_cast<size_t>(node.ValueBufferSize()));
    std::memcpy(node.Value(), work, std::min<size_t>(sizeof work, static_cast<size_t>(std::max(node.DataSize(), 0))));
    return true;
}

TConstantType TypeOf(const TExpToken& t) { return {t.DataType, t.SubType, t.DataDecimals, t.DataSize()}; }

}  // namespace

// Evaluates the subtree, copies its value into a new constant that the caller owns and tries to
// give it the type of TypeToken, which may be null to keep the value's own type.
TExpToken* MakeConstantToken(const TExpToken* typeToken, TExpToken* subTree, void* recordData, void* clientData,
                             pEvaluateFieldCallback fieldCallback, uint32_t localeID) {
    TExpTree node(new TExpToken);
    node->TokenType = etCONST;
    EvaluateExpression(subTree, recordData, clientData, fieldCallback, localeID);
    node->CopyValue(*subTree);
    node->TokenLiteral = ConstantLiteral(*node);
    // The literal is rebuilt only after a real conversion. 2.5 compared with an integer column
    // would be cut to 2, so it stays the float 2.5, flagged InvalidValue, and keeps the literal
    // made above.
    if (typeToken && ConvertConstantToType(*node, TypeOf(*typeToken))) node->TokenLiteral = ConstantLiteral(*node);
    return node.release();
}

// Recomputes a constant in place, so pointers to the node remain good. The literal is not rebuilt
// here.
void RefreshConstantToken(TExpToken* constant, TExpToken* subTree, void* recordData, void* clientData,
                          pEvaluateFieldCallback fieldCallback, uint32_t localeID) {
    // Taken before CopyValue brings in the subtree's value, so that the new value can be converted
    // to the type the constant had.
    const TConstantType type = TypeOf(*constant);
    EvaluateExpression(subTree, recordData, clientData, fieldCallback, localeID);
    constant->CopyValue(*subTree);
    ConvertConstantToType(*constant, type);
}

TExpToken* PrepareFilterTokens(TExpToken* token, void* clientData, pEvaluateFieldCallback fieldCallback,
                               uint32_t localeID, bool caseInsensitive, bool noPartialMatch) {
    const PrepareContext c{clientData, fieldCallback, localeID, caseInsensitive, noPartialMatch};
    return Prepare(token, c);
}

TExpToken* PrepareLinkedFilterTokens(TExpToken* token, void* clientData, pEvaluateFieldCallback fieldCallback,
                                     uint32_t localeID, bool caseInsensitive, bool noPartialMatch) {
    // The last member switches LinkFolds on, which is the sole difference from
    // PrepareFilterTokens.
    const PrepareContext c{clientData, fieldCallback, localeID, caseInsensitive, noPartialMatch, true};
    return Prepare(token, c);
}

// Tells whether a pattern is plain text followed by a run of wildcards, or wildcards alone. An
// empty pattern is neither. LikePrefix still has to look for underscores and resolve escapes.
bool IsPrefixPattern(const std::string& pattern, char wildcard, char escape) {
    if (pattern.empty()) return false;
    const bool escapes = escape != '\0';
    // A pattern that starts with a wildcard has no prefix, so '%%' is accepted and '%a%' is not.
    if (pattern[0] == wildcard && !(escapes && pattern[0] == escape))
        return pattern.find_first_not_of(wildcard) == std::string::npos;
    const size_t n = pattern.size();
    if (pattern[n - 1] != wildcard) return false;
    // A last wildcard that follows the escape character is not taken as a wildcard, so the pattern
    // is refused.
    if (n >= 2 && escapes && pattern[n - 2] == escape) return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (pattern[i] != wildcard) continue;
        // In 'ab%%' the first % is followed by another and passes. In 'a%b%' the first % is
        // followed by b, so the pattern is refused.
        const bool followed = pattern[i + 1] == wildcard;
        const bool escaped = escapes && i >= 2 && pattern[i - 1] == escape;
        if (!followed && !escaped) return false;
    }
    return true;
}

// Adapts the operator to exchanged operands; this is not a negation. EQ and NE read the same from
// both sides and stay.
void MirrorCompareOperator(TExpToken* token) {
    if (!token) return;
    switch (token->TokenOperator) {
        case eoGT: token->TokenOperator = eoLT; break;
        case eoLT: token->TokenOperator = eoGT; break;
        case eoGE: token->TokenOperator = eoLE; break;
        case eoLE: token->TokenOperator = eoGE; break;
        default: break;
    }
}

TExpToken* SwapOperands(TExpToken* token) {
    if (token) std::swap(token->LeftExpToken, token->RightExpToken);
    return token;
}

// Does both halves together so that the meaning is kept: 5 < x becomes x > 5. Either half alone
// would change the result.
void ReverseComparison(TExpToken* token) {
    MirrorCompareOperator(token);
    SwapOperands(token);
}

void ExchangeExpTokens(TExpToken* a, TExpToken* b) {
    if (!a || !b) return;
    auto relink = [](TExpToken* parent, TExpToken* from, TExpToken* to) {
        if (!parent) return;
        if (parent->LeftExpToken == from)
            parent->LeftExpToken = to;
        else
            parent->RightExpToken = to;
    };
    relink(a->UpperExpToken, a, b);
    relink(b->UpperExpToken, b, a);
}

// Takes over the condition and updates the caller's pointer to the new root. Adding b and then c
// to a gives (a AND b) AND c, so earlier conditions are evaluated first.
void AppendAndCondition(TExpToken*& expression, TExpToken* condition) {
    if (!expression) {
        expression = condition;
        return;
    }
    TExpToken* node = new TExpToken;
    node->TokenType = etBINARY;
    node->TokenOperator = eoAND;
    node->TokenLiteral = "AND";
    node->DataType = fldBOOLEAN;
    node->SetDataSize(2);
    node->LeftExpToken = expression;
    node->RightExpToken = condition;
    expression = node;
}

// The test for folding: a subtree for which this is false can be computed without a record.
bool ContainsFieldTokens(const TExpToken* token) {
    return Search(token, [](const TExpToken* t) { return t->TokenType == etFIELD; }, kNoSkip);
}

// Does not look below a unary plus or minus, so a NOT inside a signed operand is not reported.
bool ContainsNotOperator(const TExpToken* token) {
    return Search(
        token, [](const TExpToken* t) { return t->TokenType == etUNARY && t->TokenOperator == eoNOT; },
        [](const TExpToken* t) {
            return t->TokenType == etUNARY && (t->TokenOperator == eoMINUS || t->TokenOperator == eoPLUS);
        });
}

// SUM(x) + y gives true because of y, whereas SUM(x) alone gives false, as the search does not
// enter aggregates.
bool ContainsNonAggregatedFields(const TExpToken* token) {
    return Search(
        token, [](const TExpToken* t) { return t->TokenType == etFIELD; },
        [](const TExpToken* t) { return t->TokenType == etFUNC && IsAggregate(t->TokenOperator); });
}

bool ContainsConstantTokens(const TExpToken* token) {
    return Search(token, [](const TExpToken* t) { return t->TokenType == etCONST; }, kNoSkip);
}

bool ContainsTextSearch(const TExpToken* token) {
    return Search(token, [](const TExpToken* t) { return IsTextSearchToken(t); }, kNoSkip);
}

// Does not look inside etCOMPARE nodes, so an aggregate that occurs only as an operand of one is
// not reported.
bool ContainsAggregateFunctions(const TExpToken* token) {
    return Search(
        token, [](const TExpToken* t) { return t->TokenType == etFUNC && IsAggregate(t->TokenOperator); },
        [](const TExpToken* t) { return t->TokenType == etCOMPARE; });
}

}  // namespace korvel
