// The grammar of the expression language: eight precedence levels of recursive descent.
#include "engine/lib/expr/parser.h"

#include <charconv>
#include <deque>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/support/strings.h"
#include "engine/lib/support/types.h"

namespace korvel {

namespace {

// A literal of an IN list (number, text, character code, TRUE, FALSE or NULL; not a parameter
// mark, which is a constant the statement fills in later).
bool IsListLiteral(const TExpToken& t) {
    // A parameter mark and the word NULL both leave the data type unknown, so the literal text
    // tells them apart. A signed number such as -5 arrives as an etUNARY node and therefore does
    // not count as a literal.
    return t.TokenType == etCONST && !t.LeftExpToken && !t.RightExpToken && t.ArgumentExpTokens.empty() &&
           (t.DataType != exprtype::Unknown || ExprSameText(t.TokenLiteral, "NULL"));
}

// Takes away the right to a bare * and keeps the other options. Right operands, bracketed
// expressions and predicate arguments are parsed with it, so a * there fails in ParsePrimary or
// ParseColumn.
constexpr TParseOptions Reduced(TParseOptions options) {
    return static_cast<TParseOptions>(options & ~ParseOption(pmAllowAllFields));
}

template <typename T>
bool ReadInteger(const std::string& text, T& value) {
    // The text has to be used up to its end, so 12a fails. A value too large for T fails as well,
    // which is what lets ParseNumber move on to the next wider type.
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last;
}

bool ReadSqlFloat(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), last, value, std::chars_format::general);
    return ec == std::errc() && ptr == last;
}

}  // namespace

// Callers run MarkSaveToken before this, while the token that the node stands for is still the
// current one.
TExpToken* TExpressionParser::NewToken(TExpTokenType type, TExpOperator op) {
    TExpToken* token = GetNewExpToken();
    token->TokenType = type;
    token->TokenOperator = op;
    return token;
}

// Called once an operator has been seen behind the operand: until then a lone * may be a complete
// expression, but it can never be the left side of an operator.
void TExpressionParser::ErrorIfAllFieldsToken(const TExpToken* operand) {
    if (operand && operand->TokenType == etFIELD && operand->FieldName == "*") InvalidExpressionError(true);
}

namespace {
// Counts the grammar entries in progress; the outermost one checks the depth of its tree.
struct OuterCallGuard {
    int& Calls;
    explicit OuterCallGuard(int& calls) : Calls(calls) { ++Calls; }
    // Runs during exceptions too, so a failed parse does not leave the count raised.
    ~OuterCallGuard() { --Calls; }
    bool Outermost() const { return Calls == 1; }
};
}  // namespace

void TExpressionParser::CheckTreeDepth(const TExpToken* root) {
    // Level by level, left to right: the node reported is the leftmost one that is too deep.
    std::deque<std::pair<const TExpToken*, int>> pending;
    // The root counts as level 1. A queue replaces recursion, so the depth of the tree being
    // measured costs no call stack.
    if (root) pending.emplace_back(root, 1);
    while (!pending.empty()) {
        auto [node, depth] = pending.front();
        pending.pop_front();
        if (depth > MaxTreeDepth)
            RaiseParseError("Expression too complex (more than " + std::to_string(MaxTreeDepth) + " levels) at " +
                                node->TokenLiteral + " in " + ErrorContext,
                            node->Line, node->Column);
        if (node->LeftExpToken) pending.emplace_back(node->LeftExpToken, depth + 1);
        if (node->RightExpToken) pending.emplace_back(node->RightExpToken, depth + 1);
        for (const TExpToken* arg : node->ArgumentExpTokens)
            if (arg) pending.emplace_back(arg, depth + 1);
    }
}

// Builds a left-leaning chain: a OR b OR c becomes (a OR b) OR c, with operand parsing the next
// tighter level. Each further operator adds a tree level without nesting any calls, which is why
// the finished tree needs CheckTreeDepth besides the nesting limit in ParseExpression8.
TExpToken* TExpressionParser::ParseBooleanChain(TParseOptions options, const char* symbol, TExpOperator op,
                                                TExpToken* (TExpressionParser::*operand)(TParseOptions)) {
    TExpTree left((this->*operand)(options));
    while (CheckTokenSymbol(symbol)) {
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        TExpTree node(NewToken(etBINARY, op));
        node->DataType = exprtype::Boolean;
        node->LeftExpToken = left.release();
        NextToken();
        node->RightExpToken = (this->*operand)(Reduced(options));
        left = std::move(node);
    }
    return left.release();
}

TExpToken* TExpressionParser::ParseExpression1(TParseOptions options) {
    OuterCallGuard outer(FOuterCalls);
    TExpTree left(ParseBooleanChain(options, "OR", eoOR, &TExpressionParser::ParseExpression2));
    // Brackets come back through this method with a count above 1, so the tree is measured once,
    // from its real root, and not again for each inner part.
    if (outer.Outermost()) CheckTreeDepth(left.get());
    return left.release();
}

TExpToken* TExpressionParser::ParseExpression2(TParseOptions options) {
    // AND binds tighter than OR: a OR b AND c becomes a OR (b AND c).
    return ParseBooleanChain(options, "AND", eoAND, &TExpressionParser::ParseExpression3);
}

TExpToken* TExpressionParser::ParseExpression3(TParseOptions options) {
    if (!CheckTokenSymbol("NOT")) return ParseExpression4(options);
    MarkSaveToken();
    TExpTree node(NewToken(etUNARY, eoNOT));
    node->DataType = exprtype::Boolean;
    NextToken();
    // The operand is a whole comparison, so NOT a = b AND c reads as (NOT (a = b)) AND c.
    node->LeftExpToken = ParseExpression4(Reduced(options));
    return node.release();
}

TExpToken* TExpressionParser::ParseExpression4(TParseOptions options) {
    TExpTree left(ParseExpression5(options));
    // Called once and not in a loop: in a = b = c the second = stays unread for the caller.
    return ParseComparison(std::move(left), options);
}

// Takes over left and returns either a new node above it or, when no comparison follows, left
// itself. The extended forms (IS, LIKE, BETWEEN, IN) need pmAllowExtPredicates.
TExpToken* TExpressionParser::ParseComparison(TExpTree left, TParseOptions options) {
    const bool extended = HasParseOption(options, pmAllowExtPredicates);
    auto binary = [&](TExpOperator op, const std::string* literal) -> TExpToken* {
        TExpTree node(NewToken(etBINARY, op));
        if (literal) node->TokenLiteral = *literal;
        node->DataType = exprtype::Boolean;
        node->LeftExpToken = left.release();
        node->RightExpToken = ParseExpression5(Reduced(options));
        return node.release();
    };

    if (FToken == '=') {
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        NextToken();
        const std::string literal = "=";
        return binary(eoEQ, &literal);
    }
    if (FToken == '<' || FToken == '>') {
        ErrorIfAllFieldsToken(left.get());
        const uint8_t first = FToken;
        MarkSaveToken();
        NextToken();
        TExpOperator op;
        std::string literal;
        // Both <> and >< mean eoNE, since the second character only has to be the opposite of the
        // first.
        if (FToken == (first == '<' ? '>' : '<')) {
            op = eoNE;
        } else if (FToken == '=') {
            op = first == '<' ? eoLE : eoGE;
        } else {
            literal.assign(1, static_cast<char>(first));
            // The current token already begins the right operand here, so nothing more is skipped.
            return binary(first == '<' ? eoLT : eoGT, &literal);
        }
        // Taken before NextToken, while the operator's second character is still the current
        // token.
        literal = SaveTokenLiteralString();
        NextToken();
        return binary(op, &literal);
    }
    if (CheckTokenSymbol("IS")) {
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        NextToken();
        bool negated = false;
        if (CheckTokenSymbol("NOT")) {
            negated = true;
            NextToken();
            if (!CheckTokenSymbol("NULL")) ExpectedExpressionError("NULL");
        } else if (!CheckTokenSymbol("NULL")) {
            ExpectedExpressionError("NULL or NOT");
        }
        if (!extended) InvalidExpressionError(true);
        // IS NULL becomes an ordinary = with a NULL constant on the right, and IS NOT NULL becomes
        // <>; no operator of its own exists for them, so the result rests on how = and <> treat
        // NULL.
        TExpTree node(NewToken(etBINARY, negated ? eoNE : eoEQ));
        node->DataType = exprtype::Boolean;
        TExpToken* nullToken = GetNewExpToken();
        node->RightExpToken = nullToken;
        nullToken->TokenLiteral.clear();
        nullToken->TokenType = etCONST;
        nullToken->IsNull = true;
        node->LeftExpToken = left.release();
        NextToken();
        return node.release();
    }

    bool negated = false;
    if (CheckTokenSymbol("NOT")) {
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        NextToken();
        // This is the NOT inside a predicate, as in a NOT LIKE b; a leading NOT was already taken
        // by ParseExpression3.
        if (!CheckTokenSymbol("LIKE") && !CheckTokenSymbol("BETWEEN") && !CheckTokenSymbol("IN"))
            ExpectedExpressionError("expression");
        if (!extended) InvalidExpressionError(true);
        negated = true;
    } else if (CheckTokenSymbol("LIKE") || CheckTokenSymbol("BETWEEN") || CheckTokenSymbol("IN")) {
        ErrorIfAllFieldsToken(left.get());
        if (!extended) InvalidExpressionError(false);
        MarkSaveToken();
    } else {
        return left.release();
    }

    const bool like = CheckTokenSymbol("LIKE");
    const bool between = CheckTokenSymbol("BETWEEN");
    TExpOperator op = like ? (negated ? eoNOTLIKE : eoLIKE)
                           : between ? (negated ? eoNOTBETWEEN : eoBETWEEN) : (negated ? eoNOTIN : eoIN);
    // The operands go into the argument list and not into the left and right links: argument 0 is
    // the tested value, the pattern, bounds or list items follow from 1. The packed form refuses
    // an etEXTBINARY node with left or right links.
    TExpTree node(NewToken(etEXTBINARY, op));
    node->DataType = exprtype::Boolean;
    node->SetArgumentExpToken(0, left.release());
    NextToken();
    const TParseOptions reduced = Reduced(options);
    if (like) {
        node->SetArgumentExpToken(1, ParseExpression5(reduced));
        if (CheckTokenSymbol("ESCAPE")) {
            NextToken();
            node->SetArgumentExpToken(2, ParseExpression8(reduced));
        }
    } else if (between) {
        node->SetArgumentExpToken(1, ParseExpression5(reduced));
        // The bounds are parsed below the level of AND, so in x BETWEEN 1 AND 5 AND y = 2 the
        // first AND is still here to be read and the second goes to the boolean chain.
        if (!CheckTokenSymbol("AND")) ExpectedExpressionError("AND");
        NextToken();
        node->SetArgumentExpToken(2, ParseExpression5(reduced));
    } else {
        ErrorIfNotSkipToken('(');
        if (CheckTokenSymbol("SELECT")) {
            // The node was created as eoIN or eoNOTIN before the word after the bracket was known.
            node->TokenOperator = negated ? eoNOTSUBIN : eoSUBIN;
            node->SetArgumentExpToken(1, ParseSubSelect(options));
        } else {
            // Literal items are packed as they come; the first other item (a column, parameter or
            // expression) turns the items so far back into arguments, so the list keeps its order.
            int32_t index = 1;
            auto list = std::make_shared<TExpConstList>();
            list->SourceObject = ObjectContext;
            bool packing = true;
            do {
                TExpTree item(ParseExpression5(reduced));
                if (packing && IsListLiteral(*item)) {
                    list->Append(*item);
                    // In a do-while loop this jumps to the condition, so the comma is still
                    // consumed.
                    continue;
                }
                // For IN (1, 2, x, 3) the list holds 1 and 2 when x arrives; they become arguments
                // 1 and 2, x becomes 3, and the last literal goes straight to 4 because packing
                // has ended for good.
                if (packing) {
                    packing = false;
                    for (int32_t i = 0; i < list->Count(); ++i) {
                        TExpTree unpacked(new TExpToken);
                        list->Load(i, *unpacked);
                        node->SetArgumentExpToken(index++, unpacked.release());
                    }
                }
                node->SetArgumentExpToken(index++, item.release());
            } while (SkipToken(','));
            // The items end up either in ConstList or in the arguments, never split between both.
            if (packing) node->ConstList = std::move(list);
        }
        ErrorIfNotSkipToken(')');
    }
    return node.release();
}

// Expects SELECT as the current token. The query host creates the sub-query and parses its text
// with this same parser; the result is an etFIELD node that refers to the sub-query through
// SourceObject and carries the returned statement as its literal.
TExpToken* TExpressionParser::ParseSubSelect(TParseOptions options) {
    if (!HasParseOption(options, pmAllowSubSelects) || !FQueryHost) InvalidExpressionError(false);
    MarkSaveToken();
    TExpTree node(NewToken(etFIELD, eoNOTDEFINED));
    void* outer = ObjectContext;
    void* subQuery = FQueryHost->CreateSubSelectQuery(outer);
    node->SourceObject = subQuery;
    // Names and nodes read from here on belong to the sub-query, so the outer context must come
    // back on both the normal and the exception path.
    ObjectContext = subQuery;
    // The sub-query's clauses are whole expressions of their own: each gets its depth check.
    const int outerCalls = FOuterCalls;
    FOuterCalls = 0;
    std::string statement;
    try {
        statement = FQueryHost->ParseSubSelect(subQuery, outer, *this);
    } catch (...) {
        ObjectContext = outer;
        FOuterCalls = outerCalls;
        throw;
    }
    ObjectContext = outer;
    FOuterCalls = outerCalls;
    node->TokenLiteral = statement;
    return node.release();
}

// Handles +, - and the || of strings, which shares eoADD with addition. The loop groups from the
// left: 10 - 4 - 3 is (10 - 4) - 3 = 3.
TExpToken* TExpressionParser::ParseExpression5(TParseOptions options) {
    TExpTree left(ParseExpression6(options));
    for (;;) {
        TExpOperator op;
        if (FToken == '+') op = eoADD;
        else if (FToken == '-') op = eoSUB;
        else if (FToken == '|') op = eoADD;
        else return left.release();
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        TExpTree node(NewToken(etBINARY, op));
        // Has to be read before left is released in the next statement.
        node->DataType = left->DataType;
        node->LeftExpToken = left.release();
        // The two bars arrive as separate tokens; a single | is an error.
        if (FToken == '|') {
            NextToken();
            ErrorIfNotToken('|');
        }
        NextToken();
        node->RightExpToken = ParseExpression6(Reduced(options));
        left = std::move(node);
    }
}

TExpToken* TExpressionParser::ParseExpression6(TParseOptions options) {
    TExpTree left(ParseExpression7(options));
    for (;;) {
        TExpOperator op;
        // A * met here follows an operand and so means multiplication; the * for all fields is
        // recognised in ParsePrimary, where an operand starts. This level binds tighter than +, so
        // 2 + 3 * 4 is 2 + (3 * 4).
        if (FToken == '*') op = eoMUL;
        else if (FToken == '/') op = eoDIV;
        else if (CheckTokenSymbol("MOD")) op = eoMOD;
        else return left.release();
        ErrorIfAllFieldsToken(left.get());
        MarkSaveToken();
        TExpTree node(NewToken(etBINARY, op));
        node->DataType = left->DataType;
        node->LeftExpToken = left.release();
        NextToken();
        node->RightExpToken = ParseExpression7(Reduced(options));
        left = std::move(node);
    }
}

// Takes at most one sign and applies it to a single primary, so -a * b is (-a) * b.
TExpToken* TExpressionParser::ParseExpression7(TParseOptions options) {
    if (FToken != '+' && FToken != '-') return ParseExpression8(options);
    MarkSaveToken();
    TExpTree node(NewToken(etUNARY, FToken == '+' ? eoPLUS : eoMINUS));
    NextToken();
    node->LeftExpToken = ParseExpression8(Reduced(options));
    node->DataType = node->LeftExpToken->DataType;
    node->TokenLiteral += node->LeftExpToken->TokenLiteral;
    return node.release();
}

TExpToken* TExpressionParser::ParseExpression8(TParseOptions options) {
    // Bounds the recursion of nested parentheses and calls, so hostile text cannot exhaust the stack.
    struct DepthGuard {
        int& Depth;
        explicit DepthGuard(int& d) : Depth(d) { ++Depth; }
        ~DepthGuard() { --Depth; }
    } guard(FDepth);
    // The guard has already counted this call, and its destructor takes the count back when the
    // error is thrown.
    if (FDepth > MaxNestingDepth) InvalidExpressionError(false);
    OuterCallGuard outer(FOuterCalls);
    TExpTree primary(ParsePrimary(options));
    // True when parsing was entered below ParseExpression1, for example directly at
    // ParseExpression5; otherwise the count is at least 2 and the check is left to the outer call.
    if (outer.Outermost()) CheckTreeDepth(primary.get());
    return primary.release();
}

// Picks the narrowest type that holds the text: 5 is a 4-byte integer, 3000000000 an 8-byte one,
// and a whole number beyond 64 bits falls through to a float. The sign is parsed separately in
// ParseExpression7, so the number in -2147483648 is judged as 2147483648 and becomes a LargeInt.
TExpToken* TExpressionParser::ParseNumber() {
    MarkSaveToken();
    const std::string text = TokenLiteralString();
    TExpTree node(NewToken(etCONST, eoNOTDEFINED));
    int32_t i32;
    int64_t i64;
    double d;
    if (FToken == exptoken::Integer && ReadInteger(text, i32)) {
        node->DataType = exprtype::Integer;
        node->SetDataSize(4);
        std::memcpy(node->Value(), &i32, 4);
    } else if (FToken == exptoken::Integer && ReadInteger(text, i64)) {
        node->DataType = exprtype::LargeInt;
        node->SetDataSize(8);
        std::memcpy(node->Value(), &i64, 8);
    } else if (ReadSqlFloat(text, d)) {
        node->DataType = exprtype::Float;
        node->SetDataSize(8);
        std::memcpy(node->Value(), &d, 8);
    } else {
        ExpectedExpressionError("numeric expression");
    }
    NextToken();
    return node.release();
}

TExpToken* TExpressionParser::ParseColumn(TParseOptions options) {
    MarkSaveToken();
    TExpTree node(NewToken(etFIELD, eoNOTDEFINED));
    // Provisional: if a dot follows, this name turns out to be the table qualifier and is moved to
    // SourceAlias before the column replaces it.
    node->FieldName = TrimBlanks(TokenAsString());
    NextToken();
    if (FToken != '.') return node.release();
    if (!HasParseOption(options, pmAllowTableQualifier)) InvalidExpressionError(false);
    NextToken();
    std::string column;
    if (TokenIsSymbol()) {
        column = TrimBlanks(TokenAsString());
    } else if (FToken == '*') {
        if (!HasParseOption(options, pmAllowAllFields)) InvalidExpressionError(false);
        column = "*";
    } else {
        ExpectedExpressionError("identifier");
    }
    // A qualifier written as a path or with the data-file extension names the same table.
    node->SourceAlias = ExtractFileBaseName(node->FieldName, ExprDataExtension());
    node->FieldName = column;
    // Taken before NextToken, so that the literal covers the qualified name and nothing after it.
    node->TokenLiteral = SaveTokenLiteralString();
    NextToken();
    return node.release();
}

TExpToken* TExpressionParser::ParsePrimary(TParseOptions options) {
    const TParseOptions reduced = Reduced(options);
    switch (FToken) {
        case exptoken::Integer:
        case exptoken::Float:
            return ParseNumber();
        case exptoken::String: {
            MarkSaveToken();
            TExpTree node(NewToken(etCONST, eoNOTDEFINED));
            const std::string value = TokenAsString();
            node->DataType = exprtype::String;
            node->SetDataSize(static_cast<int32_t>(value.size()) + 1);
            if (!value.empty()) std::memcpy(node->Value(), value.data(), value.size());
            node->Value()[value.size()] = 0;
            // An empty string literal is a NULL constant, yet it keeps the string type and a
            // one-byte buffer with the terminator.
            node->IsNull = value.empty();
            NextToken();
            return node.release();
        }
        case exptoken::CharCode: {
            MarkSaveToken();
            const std::string digits = TokenLiteralString().substr(1);
            // No digits, or too many, fail in the integer reader with its conversion error.
            const int32_t code = TextToInt(digits);
            if (code < 0 || code > 255) ExpectedExpressionError("character constant");
            TExpTree node(NewToken(etCONST, eoNOTDEFINED));
            node->DataType = exprtype::String;
            node->SetDataSize(2);
            node->Value()[0] = static_cast<uint8_t>(code);
            node->Value()[1] = 0;
            NextToken();
            return node.release();
        }
        case '(': {
            MarkSaveToken();
            NextToken();
            // Brackets leave no node of their own; the grouping shows in the shape of the tree
            // alone. This call back to the lowest level is one source of the recursion that
            // ParseExpression8 limits.
            TExpTree inner(ParseExpression1(reduced));
            ErrorIfNotSkipToken(')');
            return inner.release();
        }
        case '*': {
            if (!HasParseOption(options, pmAllowAllFields)) InvalidExpressionError(false);
            MarkSaveToken();
            TExpTree node(NewToken(etFIELD, eoNOTDEFINED));
            node->FieldName = "*";
            NextToken();
            return node.release();
        }
        case '?': {
            if (!HasParseOption(options, pmAllowParameters)) InvalidExpressionError(false);
            MarkSaveToken();
            TExpTree node(NewToken(etCONST, eoNOTDEFINED));
            node->IsNull = true;
            NextToken();
            // The host receives the address of the very node that goes into the tree, so the node
            // must not be replaced by a copy later.
            if (FQueryHost) FQueryHost->AddConstantParameter(node.get());
            return node.release();
        }
        // A name in brackets or quotes skips the word tests below, so a column called NULL or
        // named like a function can still be reached.
        case exptoken::Bracketed:
        case exptoken::QuotedName:
            return ParseColumn(options);
        case exptoken::Identifier: {
            // The order decides what a plain word means: built-in function, TRUE or FALSE, NULL,
            // registered function, and a column name last. The later tests look at the same
            // current token, so they count on ParseFunction not consuming it when it returns null.
            if (TExpToken* function = ParseFunction(options)) return function;
            const bool isTrue = CheckTokenSymbol("TRUE");
            if (isTrue || CheckTokenSymbol("FALSE")) {
                MarkSaveToken();
                TExpTree node(NewToken(etCONST, eoNOTDEFINED));
                node->DataType = exprtype::Boolean;
                node->SetDataSize(2);
                const uint16_t v = isTrue ? 1 : 0;
                std::memcpy(node->Value(), &v, 2);
                NextToken();
                return node.release();
            }
            if (CheckTokenSymbol("NULL")) {
                MarkSaveToken();
                TExpTree node(NewToken(etCONST, eoNOTDEFINED));
                node->IsNull = true;
                NextToken();
                return node.release();
            }
            if (const TFunctionDefinition* definition = ExprFunctionDefinitionByName(TokenLiteralString()))
                return ParseCustomFunction(*definition, options);
            return ParseColumn(options);
        }
        default:
            ExpectedExpressionError("expression");
    }
}

}  // namespace korvel
