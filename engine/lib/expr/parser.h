#pragma once
// The expression parser: a scanner over a held copy of the text (tokens, comments, lines and
// columns, marks, the three syntax errors) and the recursive-descent grammar shared by table
// filters, computed values and SQL clauses, with the function and data-type syntax.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/lib/expr/seams.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/token.h"

namespace korvel {

// Constructs a caller of the parser switches on (bit numbers of TParseOptions).
enum TParseModifiers : uint8_t {
    pmAllowAggregates = 0,
    pmAllowAllFields = 1,
    pmAllowExtPredicates = 2,
    pmAllowParameters = 3,
    pmAllowSubSelects = 4,
    pmAllowTableQualifier = 5
};
using TParseOptions = uint8_t;
constexpr TParseOptions ParseOption(TParseModifiers m) { return static_cast<TParseOptions>(1u << m); }
constexpr bool HasParseOption(TParseOptions options, TParseModifiers m) { return (options & ParseOption(m)) != 0; }
// Table filters parse with extended predicates only.
constexpr TParseOptions FilterParseOptions = ParseOption(pmAllowExtPredicates);

// Token kinds; any other value is a one-character token equal to that character's byte value.
namespace exptoken {
constexpr uint8_t End = 0, Identifier = 1, Bracketed = 2, String = 3, QuotedName = 4, CharCode = 5,
                  Integer = 6, Float = 7;
}

// The engine error codes of the two parsing callers, KORVEL_INVALIDFILTER and KORVEL_SQLPARSE,
// are declared in engine/lib/support/engine_error.h.

class TExpressionParser {
public:
    // Owner: the SQL statement or cursor (not owned). QueryHost: set when the owner is an SQL
    // statement; parameter marks and sub-selects go through it.
    explicit TExpressionParser(void* owner = nullptr, IExprQueryHost* queryHost = nullptr);
    virtual ~TExpressionParser() = default;
    TExpressionParser(const TExpressionParser&) = delete;
    TExpressionParser& operator=(const TExpressionParser&) = delete;

    void* Owner() const { return FOwner; }
    IExprQueryHost* QueryHost() const { return FQueryHost; }

    uint16_t ErrorCode = 0;
    std::string ErrorDBName;
    std::string ErrorTableName;
    std::string ErrorContext;
    void* ObjectContext = nullptr;  // stored into every node made

    // ---- scanner ----
    // Takes a copy of the text up to its first zero byte. No token is read yet.
    void SetExpression(std::string_view text, int32_t lineOffset = 1, int32_t columnOffset = 1);
    void ClearExpression();
    std::string Expression() const;
    int32_t CurLine() const { return FCurLine; }
    int32_t CurColumn() const;
    int32_t CurSaveTokenLine() const { return FCurSaveTokenLine; }
    int32_t CurSaveTokenColumn() const { return FSaveTokenColumn; }

    uint8_t NextToken();
    uint8_t Token() const { return FToken; }
    std::string TokenLiteralString() const;
    std::string SaveTokenLiteralString() const;
    std::string TokenAsString() const;
    bool TokenIsSymbol() const;
    bool TokenIsString() const { return FToken == exptoken::String; }
    bool CheckTokenSymbol(std::string_view value) const;
    bool CheckTokenString(std::string_view value) const;
    bool CheckToken(uint8_t value) const { return FToken == value; }
    bool SkipToken(uint8_t value);
    void ErrorIfNotToken(uint8_t value);
    void ErrorIfNotSkipToken(uint8_t value);
    void ErrorIfNotSymbol(const std::string& value);
    void MarkSaveToken();
    void MarkStatement();
    void MarkExpression();
    std::string StatementAsString() const;
    // The statement mark as a position, so that a nested statement's parse can put its caller's back.
    size_t StatementMarkPosition() const { return FStatementPtr; }
    void SetStatementMarkPosition(size_t position) { FStatementPtr = position; }
    std::string ExpressionAsString() const;
    // A new node carrying the text from the saved token to the current one, the saved token's
    // position and the object context.
    TExpToken* GetNewExpToken();

    [[noreturn]] void ExpectedTokenError(uint8_t expected);
    [[noreturn]] void ExpectedExpressionError(const std::string& expected, bool saved = false);
    [[noreturn]] void InvalidExpressionError(bool saved = false);

    // ---- grammar ----
    // Parses one expression from the current token; the caller owns the returned tree. The current
    // token is then the first one that could not continue the expression.
    TExpToken* ParseExpression1(TParseOptions options);
    TExpToken* ParseExpression2(TParseOptions options);
    TExpToken* ParseExpression3(TParseOptions options);
    TExpToken* ParseExpression4(TParseOptions options);
    TExpToken* ParseExpression5(TParseOptions options);
    TExpToken* ParseExpression6(TParseOptions options);
    TExpToken* ParseExpression7(TParseOptions options);
    TExpToken* ParseExpression8(TParseOptions options);
    void ErrorIfAllFieldsToken(const TExpToken* operand);
    // Reads an SQL type name into FieldToken's type and subtype, with a length or a precision and
    // scale as its arguments 1 and 2. False (nothing consumed) for an unknown name when
    // IgnoreMissing is set.
    bool ParseDataTypeExpression(TExpToken* fieldToken, TParseOptions options, bool ignoreMissing);

    // Deepest nesting of parenthesised expressions and function calls.
    static constexpr int MaxNestingDepth = 200;
    // Deepest tree an expression may give (long chains of operators), so that every walk over a
    // parsed tree stays well within the stack.
    static constexpr int MaxTreeDepth = 1024;
    // Raises the too-complex error at the first node deeper than MaxTreeDepth.
    void CheckTreeDepth(const TExpToken* root);
    // Most nodes the copies of a simple CASE operand (one per WHEN) may add to a tree, so that a
    // short text cannot make the parser build an enormous one.
    static constexpr int64_t MaxCaseCopyNodes = 65536;

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    char At(size_t pos) const { return pos < FText.size() ? FText[pos] : '\0'; }
    void AdvanceChar();
    void SkipBlanks();
    void SkipComments();
    int32_t ColumnOf(size_t tokenStart, size_t lineStart, int32_t columnOffset) const;
    [[noreturn]] void RaiseParseError(const std::string& message, int32_t line, int32_t column);
    std::string Text(size_t from, size_t to) const;

    // Grammar helpers.
    TExpToken* NewToken(TExpTokenType type, TExpOperator op);
    // A left-folded chain "a OP b OP c" of one boolean operator (OR, AND) over the operands that
    // operand parses.
    TExpToken* ParseBooleanChain(TParseOptions options, const char* symbol, TExpOperator op,
                                 TExpToken* (TExpressionParser::*operand)(TParseOptions));
    TExpToken* ParseComparison(TExpTree left, TParseOptions options);
    TExpToken* ParsePrimary(TParseOptions options);
    TExpToken* ParseColumn(TParseOptions options);
    TExpToken* ParseSubSelect(TParseOptions options);
    TExpToken* ParseNumber();
    // Functions: nullptr when the current identifier names no built-in function or aggregate.
    TExpToken* ParseFunction(TParseOptions options);
    TExpToken* ParseCustomFunction(const TFunctionDefinition& definition, TParseOptions options);
    TExpToken* ParseCase(TExpTree node, TParseOptions options);
    TExpToken* ParseCast(TExpTree node, TParseOptions options);
    void ErrorIfNotSkipSymbolOrComma(std::string_view keyword, const std::string& words);

    void* FOwner;
    IExprQueryHost* FQueryHost;
    std::string FText;
    int32_t FSize = 0;
    size_t FPtr = npos;
    size_t FTokenPtr = npos;
    size_t FSaveTokenPtr = npos;
    uint8_t FToken = exptoken::End;
    size_t FStringPtr = npos;
    size_t FStatementPtr = npos;
    size_t FExpressionPtr = npos;
    size_t FLastPtr = npos;
    int32_t FCurLine = 0;
    size_t FLinePtr = npos;
    int32_t FCurSaveTokenLine = 0;
    size_t FSaveLinePtr = npos;
    int32_t FSaveTokenColumn = 0;
    int32_t FColumnOffset = 1;
    int FDepth = 0;
    int FOuterCalls = 0;
};

}  // namespace korvel
