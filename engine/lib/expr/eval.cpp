/*
 * Computes an expression tree bottom-up for one record, leaving each evaluated node's result in
 * that node's own buffer. Eval chooses by node type, evaluates the operands through EvalChild and
 * hands their nodes to the operator and function routines; predicates with argument lists go
 * through EvaluatePredicate, which calls back into Eval. Because results live in the tree, an
 * evaluation overwrites those of the previous record, and one tree cannot serve two evaluations at
 * the same time. AND, OR, IN and BETWEEN may finish early, so some nodes can still hold values
 * from an earlier record.
 */
#include "engine/lib/expr/eval.h"

#include <algorithm>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/functions.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/support/strings.h"

namespace korvel {

namespace {

// The same number as KORVEL_SQLPARSE in error_codes.h; the two have to stay equal.
constexpr uint16_t kSqlParseError = 11949;

// Declared ahead because Eval and the helpers below call each other recursively.
void Eval(TExpToken* token, const TEvalContext& ctx);

// Evaluates a child that the verified tree guarantees; a missing one is a malformed tree.
TExpToken& Child(TExpToken* child) {
    // RaiseError must not return here, since the null pointer would be dereferenced right after
    // it.
    if (!child) {
        TErrorContext context;
        context.Message = "Internal error: Expression is incomplete";
        RaiseError(kSqlParseError, context);
    }
    return *child;
}

// The returned reference is the child itself, now holding its value; it stays valid until that
// child is evaluated again.
TExpToken& EvalChild(TExpToken* child, const TEvalContext& ctx) {
    TExpToken& node = Child(child);
    Eval(&node, ctx);
    return node;
}

// Writes the truth value of a predicate into its own node. That node also serves as the result
// node of the comparisons made on the way, so StoreTruth has to come last and the operator is read
// once at the start.
void EvaluatePredicate(TExpToken& token, const TEvalContext& ctx) {
    const TExpOperator op = token.TokenOperator;
    switch (op) {
        case eoLIKE:
        case eoNOTLIKE: {
            TExpToken& value = EvalChild(token.GetArgumentExpToken(0), ctx);
            TExpToken& pattern = EvalChild(token.GetArgumentExpToken(1), ctx);
            // The escape argument is not evaluated: its first byte is read as it stands, so the
            // node must already hold its value. Without the argument the escape is a zero
            // character.
            TExpToken* escape = token.GetArgumentExpToken(2);
            const char escapeChar = escape ? static_cast<char>(escape->Value()[0]) : '\0';
            // A NULL text takes part as the empty text it is stored as, so '' LIKE '%' holds, as
            // it does for the prefix comparison that preparation makes of it.
            const bool match =
                MatchLikePattern(ctx.LocaleID, ExprTextOrEmpty(value), ExprTextOrEmpty(pattern), escapeChar);
            StoreTruth(token, op == eoLIKE ? match : !match);
            return;
        }
        case eoIN:
        case eoNOTIN: {
            TExpToken& value = EvalChild(token.GetArgumentExpToken(0), ctx);
            bool found = false;
            // Items kept as arguments may be whole expressions, so each is evaluated for the
            // current record. The loop ends at the first match and leaves later items unevaluated.
            for (int32_t i = 1; i < token.ArgumentCount() && !found; ++i) {
                TExpToken& item = EvalChild(token.GetArgumentExpToken(i), ctx);
                EvaluateBinaryOperator(eoEQ, value, item, token, ctx.LocaleID);
                found = ExprWord(token) != 0;
            }
            // The packed literals come after the arguments in list order and are searched only
            // when no argument matched.
            if (!found && token.ConstList) {
                // One work node per thread is kept between calls, so that no node has to be built
                // for each record.
                static thread_local TExpToken scratch;
                found = token.ConstList->Contains(value, ctx.LocaleID, scratch, token);
            }
            StoreTruth(token, op == eoIN ? found : !found);
            return;
        }
        case eoSUBIN:
        case eoNOTSUBIN: {
            // The sub-select node is not evaluated as an expression; its SourceObject only leads
            // to the sub-query.
            TExpToken& select = Child(token.GetArgumentExpToken(1));
            bool any = false;
            IExprEvalServices* services = InstalledExprEvalServices();
            // Without services or a sub-query no row can match, so IN gives false and NOT IN gives
            // true.
            if (IExprSubQuery* query = services ? services->SubQueryOf(select.SourceObject) : nullptr) {
                // The whole predicate node is passed because the filter needs its argument 0. The
                // record count is meaningful only after this call, which brings the filter up to
                // date for the current record.
                query->BuildSubSelectFilter(&token);
                any = query->ResultRecordCount() != 0;
            }
            StoreTruth(token, op == eoSUBIN ? any : !any);
            return;
        }
        case eoBETWEEN:
        case eoNOTBETWEEN: {
            TExpToken& value = EvalChild(token.GetArgumentExpToken(0), ctx);
            TExpToken& low = EvalChild(token.GetArgumentExpToken(1), ctx);
            TExpToken& high = EvalChild(token.GetArgumentExpToken(2), ctx);
            // Both limits belong to the range. If the value is below the low limit, the second
            // comparison is skipped, though the high operand has already been evaluated.
            EvaluateBinaryOperator(eoGE, value, low, token, ctx.LocaleID);
            bool inside = ExprWord(token) != 0;
            if (inside) {
                EvaluateBinaryOperator(eoLE, value, high, token, ctx.LocaleID);
                inside = ExprWord(token) != 0;
            }
            StoreTruth(token, op == eoBETWEEN ? inside : !inside);
            return;
        }
        default: return;
    }
}

void Eval(TExpToken* token, const TEvalContext& ctx) {
    TExpToken& t = Child(token);
    t.InvalidValue = false;
    switch (t.TokenType) {
        // These nodes already hold their value, so there is nothing to compute.
        case etNULL:
        case etCONST:
        case etTUPLE: return;
        case etUNARY: {
            t.IsNull = false;
            TExpToken& operand = EvalChild(t.LeftExpToken, ctx);
            EvaluateUnaryOperator(t.TokenOperator, operand, t);
            return;
        }
        case etBINARY: {
            t.IsNull = false;
            TExpToken& left = EvalChild(t.LeftExpToken, ctx);
            if (t.TokenOperator == eoAND || t.TokenOperator == eoOR) {
                // AND goes on to the right side only if the left is true, OR only if it is false.
                // For OR with a left word of 1, true == false fails, so evaluation stops and the
                // left side decides the result.
                const bool goOn = (ExprWord(left) != 0) == (t.TokenOperator == eoAND);
                if (!goOn) {
                    const uint16_t word = ExprWord(left);
                    WriteValue(t.Value(), t.DataType == fldBOOLEAN ? NormalizeBoolean(word) : word);
                    return;
                }
            }
            TExpToken& right = EvalChild(t.RightExpToken, ctx);
            // Text sizes include the terminating zero, and the joined text needs just one. 'ab'
            // and 'cd' have size 3 each, giving 3 + 3 - 1 = 5. The sum is made in 64 bits so that
            // it cannot overflow before it is capped, and the size is set before the operator
            // writes its result.
            if (t.TokenOperator == eoADD && IsExprTextType(left.DataType) && IsExprTextType(right.DataType)) {
                t.SetDataSize(static_cast<int32_t>(
                    std::min<int64_t>(static_cast<int64_t>(left.DataSize()) + right.DataSize() - 1, INT32_MAX)));
                t.DataDecimals = 0;
            }
            EvaluateBinaryOperator(t.TokenOperator, left, right, t, ctx.LocaleID);
            return;
        }
        case etCOMPARE: {
            t.IsNull = false;
            TExpToken& left = EvalChild(t.LeftExpToken, ctx);
            TExpToken& right = EvalChild(t.RightExpToken, ctx);
            // The left operand alone decides the kind of comparison. PartialLength is passed on as
            // 16 bits, so only its low word reaches the string comparison.
            if (IsExprTextType(left.DataType))
                EvaluateStringCompare(t.TokenOperator, static_cast<uint16_t>(t.PartialLength & 0xFFFF),
                                      t.CaseInsensitive, left, right, t, ctx.LocaleID);
            else
                EvaluateBinaryOperator(t.TokenOperator, left, right, t, ctx.LocaleID);
            return;
        }
        case etEXTBINARY:
            t.IsNull = false;
            EvaluatePredicate(t, ctx);
            return;
        case etFIELD: {
            t.IsNull = false;
            // The loader writes the value and the NULL flag into the node itself, and its return
            // value is ignored.
            if (ctx.FieldCallback) {
                ctx.FieldCallback(ctx.ClientData, ctx.RecordData, &t);
                return;
            }
            TErrorContext context;
            context.Message = "Internal error: Column \"" + t.FieldName + "\" specified illegally";
            RaiseError(kSqlParseError, context);
        }
        case etFUNC:
            t.IsNull = false;
            EvaluateFunction(t, ctx);
            return;
        default: return;
    }
}

}  // namespace

void EvaluateExpression(TExpToken* token, const TEvalContext& context) { Eval(token, context); }

// Leaves CursorSource and Cursor null, so callers that need the evaluator to reach their own
// cursor must use the overload that takes a context.
void EvaluateExpression(TExpToken* token, void* recordData, void* clientData, pEvaluateFieldCallback fieldCallback,
                        uint32_t localeID) {
    TEvalContext context;
    context.RecordData = recordData;
    context.ClientData = clientData;
    context.FieldCallback = fieldCallback;
    context.LocaleID = localeID;
    Eval(token, context);
}

}  // namespace korvel
