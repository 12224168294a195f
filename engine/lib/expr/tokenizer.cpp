// The scanner half of the expression parser.
#include <algorithm>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/parser.h"

namespace korvel {

namespace {

// Bytes 128 to 254 count as letters, so a name with accented 8-bit characters scans as one
// identifier. Byte 255 is left out and ends a name.
bool IsIdentStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// '!', '$' and '@' may continue a name but not start one: a$1 is one identifier, while $1 gives
// the token '$' and then the number 1.
bool IsIdentChar(uint8_t c) { return IsIdentStart(c) || IsDigit(c) || c == '!' || c == '$' || c == '@'; }
// Zero is not a blank. It marks the end of the text, and SkipBlanks would otherwise not stop
// there.
bool IsBlank(uint8_t c) { return c >= 1 && c <= 32; }

// Makes each doubled delimiter single.
std::string UndoubleQuotes(const std::string& text, bool singleOnly) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The index skips the first of a pair and the second is kept, so it''s becomes it's and
        // four quotes become two. An unpaired quote stays as it is.
        if ((c == '\'' || (c == '"' && !singleOnly)) && i + 1 < text.size() && text[i + 1] == c) ++i;
        out += c;
    }
    return out;
}

}  // namespace

TExpressionParser::TExpressionParser(void* owner, IExprQueryHost* queryHost) : FOwner(owner), FQueryHost(queryHost) {}

// With every position at npos, NextToken returns End at once and Text returns an empty string, so
// a cleared parser can still be asked for tokens.
void TExpressionParser::ClearExpression() {
    FText.clear();
    FSize = 0;
    FCurLine = 0;
    FPtr = FTokenPtr = FSaveTokenPtr = FStringPtr = FStatementPtr = FExpressionPtr = FLastPtr = FLinePtr =
        FSaveLinePtr = npos;
    FCurSaveTokenLine = 0;
    FSaveTokenColumn = 0;
    FToken = exptoken::End;
}

// Only sets the start position: FToken stays End until the caller asks for the first token with
// NextToken. The two offsets are the line number and column given to the first character, for text
// embedded in a larger script.
void TExpressionParser::SetExpression(std::string_view text, int32_t lineOffset, int32_t columnOffset) {
    ClearExpression();
    // The scanner takes a zero character as the end, so the text is cut at the first one. Without
    // one, find returns npos and the whole text is kept.
    size_t zero = text.find('\0');
    FText.assign(text.substr(0, zero));
    FSize = static_cast<int32_t>(std::min<size_t>(FText.size() + 1, INT32_MAX));
    FPtr = FTokenPtr = FLinePtr = FStringPtr = 0;
    FSaveTokenPtr = FSaveLinePtr = FStatementPtr = FExpressionPtr = FLastPtr = npos;
    FToken = exptoken::End;
    FCurLine = FCurSaveTokenLine = lineOffset;
    FColumnOffset = columnOffset;
}

std::string TExpressionParser::Expression() const { return FText; }

// The range is half-open. An unset, empty or reversed range gives an empty string, and an end
// beyond the text is clipped, so callers can pass their marks unchecked.
std::string TExpressionParser::Text(size_t from, size_t to) const {
    if (from == npos || to == npos || from >= to || from >= FText.size()) return std::string();
    return FText.substr(from, std::min(to, FText.size()) - from);
}

int32_t TExpressionParser::ColumnOf(size_t tokenStart, size_t lineStart, int32_t columnOffset) const {
    if (tokenStart == npos || lineStart == npos) return 0;
    // A token that began before the current line (an unterminated block comment ran on) is
    // reported at the start of the line.
    if (tokenStart < lineStart) return 1;
    // With a line starting at 10, a token at 12 and an offset of 1, the column is 3.
    return static_cast<int32_t>(tokenStart - lineStart) + columnOffset;
}

int32_t TExpressionParser::CurColumn() const { return ColumnOf(FTokenPtr, FLinePtr, FColumnOffset); }

void TExpressionParser::AdvanceChar() {
    char c = At(FPtr);
    if (c == '\0') return;
    ++FPtr;
    // A CR LF pair is taken as one step, so it counts as one line break; a lone CR or LF counts as
    // one too.
    if (c == '\r' && At(FPtr) == '\n') ++FPtr;
    if (c == '\r' || c == '\n') {
        ++FCurLine;
        // The caller's column offset holds for the first line only; later lines count from 1.
        FColumnOffset = 1;
        FLinePtr = FPtr;
    }
}

void TExpressionParser::SkipBlanks() {
    while (IsBlank(static_cast<uint8_t>(At(FPtr)))) AdvanceChar();
}

void TExpressionParser::SkipComments() {
    // Blanks and comments can alternate, so the loop runs until neither is found. A line comment
    // stops before its line break, leaving it to SkipBlanks, which counts the line. Block comments
    // go through AdvanceChar for the same reason, and they do not nest.
    for (;;) {
        SkipBlanks();
        if (At(FPtr) == '-' && At(FPtr + 1) == '-') {
            while (At(FPtr) != '\0' && At(FPtr) != '\r' && At(FPtr) != '\n') ++FPtr;
        } else if (At(FPtr) == '/' && At(FPtr + 1) == '*') {
            FPtr += 2;
            while (At(FPtr) != '\0' && !(At(FPtr) == '*' && At(FPtr + 1) == '/')) AdvanceChar();
            if (At(FPtr) == '\0') ExpectedTokenError('/');
            FPtr += 2;
        } else {
            return;
        }
    }
}

// The first character decides the kind of token. Afterwards the token's text is the range from
// FTokenPtr to FPtr, and FToken holds the same code that is returned.
uint8_t TExpressionParser::NextToken() {
    if (FPtr == npos) return FToken = exptoken::End;
    // This is the end of the previous token, before blanks and comments. StatementAsString and
    // ExpressionAsString cut their text here, so it must be taken before the skip.
    FLastPtr = FPtr;
    SkipComments();
    FTokenPtr = FPtr;
    const uint8_t c = static_cast<uint8_t>(At(FPtr));
    if (c == 0) return FToken = exptoken::End;
    if (IsIdentStart(c)) {
        while (IsIdentChar(static_cast<uint8_t>(At(FPtr)))) ++FPtr;
        return FToken = exptoken::Identifier;
    }
    if (c == '#') {
        ++FPtr;
        while (IsDigit(static_cast<uint8_t>(At(FPtr)))) ++FPtr;
        return FToken = exptoken::CharCode;
    }
    if (c == '\'' || c == '"' || c == '[') {
        const uint8_t kind = c == '\'' ? exptoken::String : c == '"' ? exptoken::QuotedName : exptoken::Bracketed;
        const char close = c == '[' ? ']' : static_cast<char>(c);
        ++FPtr;
        for (;;) {
            char ch = At(FPtr);
            if (ch == '\0' || ch == '\r' || ch == '\n') {
                // The found text stops before the last character of the line.
                FPtr = FPtr - 1;
                FStringPtr = FPtr;
                FToken = kind;
                ExpectedTokenError(static_cast<uint8_t>(close));
            }
            ++FPtr;
            if (ch == close) {
                // A doubled quote is content, so 'it''s' is one token; TokenAsString later makes
                // it single. A bracketed name has no such escape and ends at its first ']'.
                if (close != ']' && At(FPtr) == close) {
                    ++FPtr;
                    continue;
                }
                break;
            }
        }
        FStringPtr = FPtr;
        return FToken = kind;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(static_cast<uint8_t>(At(FPtr + 1))))) {
        const bool startsWithPoint = c == '.';
        // A number that starts with a point takes no second one: .5.1 scans as .5 and .1.
        FToken = startsWithPoint ? exptoken::Float : exptoken::Integer;
        ++FPtr;
        while (IsDigit(static_cast<uint8_t>(At(FPtr)))) ++FPtr;
        for (;;) {
            char ch = At(FPtr);
            char prev = At(FPtr - 1);
            // The plain digits are already consumed, so reaching this branch means a point or an
            // exponent was met and the token is a Float; 12 leaves the loop at once as an Integer.
            // A sign belongs to the number only right after E, so 1e-2 is one token and 1-2 is
            // three.
            if (IsDigit(static_cast<uint8_t>(ch)) || ch == 'E' || ch == 'e' || (ch == '.' && !startsWithPoint) ||
                ((ch == '+' || ch == '-') && (prev == 'E' || prev == 'e'))) {
                ++FPtr;
                FToken = exptoken::Float;
            } else {
                break;
            }
        }
        return FToken;
    }
    // Any other byte is a token whose code is the byte itself, which lets callers test for '(' or
    // ',' directly. An operator such as <= arrives as two tokens.
    ++FPtr;
    return FToken = c;
}

std::string TExpressionParser::TokenLiteralString() const { return Text(FTokenPtr, FPtr); }

// Runs from the saved token to the end of the current one, so it can span several tokens: saved at
// COUNT and scanned to '(', it gives both with whatever lies between.
std::string TExpressionParser::SaveTokenLiteralString() const { return Text(FSaveTokenPtr, FPtr); }

std::string TExpressionParser::TokenAsString() const {
    if (FToken == exptoken::Bracketed || FToken == exptoken::String || FToken == exptoken::QuotedName) {
        // Two characters are the least that hold both delimiters. For '' the inner range is empty
        // and so is the result.
        std::string inner = (FPtr != npos && FTokenPtr != npos && FPtr >= FTokenPtr + 2) ? Text(FTokenPtr + 1, FPtr - 1)
                                                                                        : std::string();
        // In a string literal only doubled single quotes collapse, so 'a""b' keeps both double
        // quotes.
        return UndoubleQuotes(inner, FToken == exptoken::String);
    }
    return UndoubleQuotes(TokenLiteralString(), false);
}

bool TExpressionParser::TokenIsSymbol() const {
    return FToken == exptoken::Identifier || FToken == exptoken::Bracketed || FToken == exptoken::QuotedName;
}

bool TExpressionParser::CheckTokenSymbol(std::string_view value) const {
    // Only a bare identifier can match a keyword. A quoted or bracketed word passes TokenIsSymbol
    // but not this test, so it can serve as a name.
    return FToken == exptoken::Identifier && ExprSameText(TokenLiteralString(), std::string(value));
}

bool TExpressionParser::CheckTokenString(std::string_view value) const {
    return FToken == exptoken::String && ExprSameText(TokenAsString(), std::string(value));
}

// Moves on only when the token matches; otherwise nothing changes, which suits optional tokens.
bool TExpressionParser::SkipToken(uint8_t value) {
    if (FToken != value) return false;
    NextToken();
    return true;
}

void TExpressionParser::ErrorIfNotToken(uint8_t value) {
    if (FToken != value) ExpectedTokenError(value);
}

void TExpressionParser::ErrorIfNotSkipToken(uint8_t value) {
    ErrorIfNotToken(value);
    NextToken();
}

// Unlike ErrorIfNotSkipToken, this leaves the matching symbol as the current token.
void TExpressionParser::ErrorIfNotSymbol(const std::string& value) {
    if (!CheckTokenSymbol(value)) ExpectedExpressionError(value, false);
}

// The column is worked out now because a later line break changes both FLinePtr and FColumnOffset.
void TExpressionParser::MarkSaveToken() {
    FSaveTokenPtr = FTokenPtr;
    FCurSaveTokenLine = FCurLine;
    FSaveLinePtr = FLinePtr;
    FSaveTokenColumn = CurColumn();
}

void TExpressionParser::MarkStatement() { FStatementPtr = FTokenPtr; }

void TExpressionParser::MarkExpression() { FExpressionPtr = FTokenPtr; }

// The current token is a lookahead and stays out: marked at a in "a + b )", with ')' current, the
// result is "a + b".
std::string TExpressionParser::StatementAsString() const { return Text(FStatementPtr, FLastPtr); }

std::string TExpressionParser::ExpressionAsString() const {
    std::string text = Text(FExpressionPtr, FLastPtr);
    // Line breaks are removed with no blank put in their place.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

// MarkSaveToken must have run first, since the literal and position come from the saved token. The
// node is allocated with new and belongs to the caller until a tree takes it over.
TExpToken* TExpressionParser::GetNewExpToken() {
    TExpToken* token = new TExpToken;
    token->TokenLiteral = SaveTokenLiteralString();
    token->Line = FCurSaveTokenLine;
    token->Column = FSaveTokenColumn;
    token->SourceObject = ObjectContext;
    return token;
}

void TExpressionParser::RaiseParseError(const std::string& message, int32_t line, int32_t column) {
    TErrorContext context;
    context.DatabaseName = ErrorDBName;
    context.TableName = ErrorTableName;
    context.Message = message;
    context.Line = line;
    context.Column = column;
    RaiseError(ErrorCode, context);
}

void TExpressionParser::ExpectedTokenError(uint8_t expected) {
    const char first = At(FTokenPtr);
    const std::string what(1, static_cast<char>(expected));
    // At the end of the text or line there is no token to quote, so the message says what is
    // missing.
    if (first == '\0' || first == '\r' || first == '\n')
        RaiseParseError("Missing " + what + " in " + ErrorContext, FCurLine, CurColumn());
    RaiseParseError("Expected " + what + " but instead found " + TokenLiteralString() + " in " + ErrorContext, FCurLine,
                    CurColumn());
}

// With saved set, the error points at the token marked by MarkSaveToken and quotes everything from
// there to the scan position; otherwise it describes the current token.
void TExpressionParser::ExpectedExpressionError(const std::string& expected, bool saved) {
    const int32_t line = saved ? FCurSaveTokenLine : FCurLine;
    const int32_t column = saved ? FSaveTokenColumn : CurColumn();
    // There is no else: the lines below rely on RaiseParseError not returning.
    if (FToken == exptoken::End) RaiseParseError("Missing " + expected + " in " + ErrorContext, line, column);
    const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
    RaiseParseError("Expected " + expected + " but instead found " + found + " in " + ErrorContext, line, column);
}

void TExpressionParser::InvalidExpressionError(bool saved) {
    const int32_t line = saved ? FCurSaveTokenLine : FCurLine;
    const int32_t column = saved ? FSaveTokenColumn : CurColumn();
    const std::string found = saved ? SaveTokenLiteralString() : TokenLiteralString();
    RaiseParseError("Invalid expression " + found + " found in " + ErrorContext, line, column);
}

}  // namespace korvel
