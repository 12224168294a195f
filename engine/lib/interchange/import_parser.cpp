/*
 * Splits delimited text into tokens in place, walking pointers over a zero-terminated buffer that
 * the caller supplies. SetExpression must come first; each NextToken then marks a token's start
 * and end, and the Token and Check methods read the text between those marks. Line breaks come
 * back as tokens, and the caller must call IncLine after one, because only breaks inside quoted
 * texts are counted here. The error methods take their position and wording from the same marks,
 * so they describe the token read last.
 */
#include "engine/lib/interchange/import_parser.h"

#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/strings.h"

namespace korvel {

namespace {

bool IsLineEnd(char c) { return c == 0 || c == '\r' || c == '\n'; }

}  // namespace

TImportParser::TImportParser(void* Owner) : FOwner(Owner) {}

TImportParser::~TImportParser() {
    FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = nullptr;
}

// Keeps the pointer without copying, so the buffer must outlive the parsing. A null buffer reads
// as an immediate end.
void TImportParser::SetExpression(const char* ExpressionBuffer, int32_t StartLine) {
    FExpression = FPtr = FTokenPtr = FStringPtr = FLinePtr = ExpressionBuffer;
    FToken = tkImportEnd;
    FCurLine = StartLine;
}

// Call once the line break has been consumed: the new line is taken to start at FPtr, and columns
// are measured from there.
void TImportParser::IncLine() {
    ++FCurLine;
    FLinePtr = FPtr;
}

void TImportParser::SkipBlanks() {
    if (!FPtr) return;
    while (*FPtr == ' ') ++FPtr;
}

// Counts from 1: a token four characters after the line start is in column 5.
int32_t TImportParser::CurColumn() const {
    if (!FTokenPtr || !FLinePtr) return 0;
    if (FTokenPtr < FLinePtr) return 1;  // a quoted text that began on an earlier line
    return static_cast<int32_t>(FTokenPtr - FLinePtr) + 1;
}

void TImportParser::ScanQuoted(char Quote, char Kind) {
    const char* p = FPtr + 1;
    const int32_t startLine = FCurLine;
    const char* startLinePtr = FLinePtr;
    for (;;) {
        if (FQuotedLineBreaks && (*p == '\r' || *p == '\n')) {
            if (*p == '\n') {
                // Only the line feed counts, so a CR LF pair adds one line.
                ++FCurLine;
                FLinePtr = p + 1;
            }
            ++p;
            continue;
        }
        // With FQuotedLineBreaks only the terminating zero gets here; without it, a quote must
        // close on its own line.
        if (IsLineEnd(*p)) {
            // An unterminated quote is reported where it opened.
            FCurLine = startLine;
            FLinePtr = startLinePtr;
            // Unterminated: stop on the last character before the line end and report the text
            // scanned so far (without that character) as found.
            FPtr = FStringPtr = p - 1;
            FToken = Kind;
            ExpectedTokenError(std::string(1, Quote));
        }
        if (*p == Quote) {
            // A doubled quote is part of the text. Looking one ahead stays inside the buffer,
            // since the terminating zero follows at the latest.
            if (p[1] == Quote) {
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        ++p;
    }
    FPtr = FStringPtr = p;
    FToken = Kind;
}

char TImportParser::NextToken() {
    if (!FPtr) return FToken = tkImportEnd;
    SkipBlanks();
    FTokenPtr = FPtr;
    const char c = *FPtr;
    if (c == '\'') {
        ScanQuoted('\'', tkImportSingleQuoted);
    } else if (c == '"') {
        ScanQuoted('"', tkImportDoubleQuoted);
    } else if (c == 0) {
        // FPtr stays on the zero, so further calls keep returning the end.
        FToken = tkImportEnd;
    } else if (c == '\n' || c == '\r' || c == FFieldDelimiter) {
        // The character itself is the token: with a comma as delimiter, "a,,b" gives text, comma,
        // comma, text, and the empty field yields no token.
        FToken = c;
        ++FPtr;
    } else {
        while (!IsLineEnd(*FPtr) && *FPtr != FFieldDelimiter) ++FPtr;
        // Blanks before the delimiter and quotes inside the text stay in the token.
        FToken = tkImportText;
    }
    return FToken;
}

std::string TImportParser::TokenLiteralString() const {
    if (!FTokenPtr || !FPtr || FPtr < FTokenPtr) return std::string();
    return std::string(FTokenPtr, static_cast<size_t>(FPtr - FTokenPtr));
}

std::string TImportParser::TokenAsString() const {
    if ((FToken == tkImportSingleQuoted || FToken == tkImportDoubleQuoted) && FTokenPtr &&
        FStringPtr && FStringPtr - FTokenPtr >= 2) {
        // Drops the outer quotes: 'it''s' spans 7 characters, leaving the 5 of it''s to undouble.
        const std::string inner(FTokenPtr + 1, static_cast<size_t>(FStringPtr - FTokenPtr - 2));
        return UndoubleQuotes(FToken == tkImportSingleQuoted ? '\'' : '"', inner);
    }
    // Any character other than a quote undoubles both kinds.
    return UndoubleQuotes(0, TokenLiteralString());
}

// A quoted word never matches here, nor an unquoted one in CheckTokenString.
bool TImportParser::CheckTokenSymbol(const std::string& Value) const {
    return FToken == tkImportText && CompareTextNoCase(TokenAsString(), Value) == 0;
}

bool TImportParser::CheckTokenString(const std::string& Value) const {
    return (FToken == tkImportSingleQuoted || FToken == tkImportDoubleQuoted) &&
           CompareTextNoCase(TokenAsString(), Value) == 0;
}

// Must not return: callers raise a second message right after the conditional one.
void TImportParser::Raise(const std::string& Message) const {
    TErrorContext context;
    context.DatabaseName = FErrorDBName;
    context.TableName = FErrorTableName;
    context.Message = Message;
    context.Line = FCurLine;
    context.Column = CurColumn();
    RaiseError(FErrorCode, context);
}

void TImportParser::ExpectedTokenError(const std::string& ExpectedToken) const {
    if (!FTokenPtr || IsLineEnd(*FTokenPtr))
        Raise("Missing " + ExpectedToken + " in " + FErrorContext);
    Raise("Expected " + ExpectedToken + " but instead found " + TokenLiteralString() + " in " +
          FErrorContext);
}

// Unlike ExpectedTokenError, reports "Missing" only at the end of the buffer; a line break counts
// as a found token.
void TImportParser::ExpectedExpressionError(const std::string& ExpectedExpression) const {
    if (!FTokenPtr || *FTokenPtr == 0)
        Raise("Missing " + ExpectedExpression + " in " + FErrorContext);
    Raise("Expected " + ExpectedExpression + " but instead found " + TokenLiteralString() +
          " in " + FErrorContext);
}

void TImportParser::InvalidExpressionError() const {
    Raise("Invalid expression " + TokenLiteralString() + " found " + " in " + FErrorContext);
}

void TImportParser::InvalidError(const std::string& InvalidMessage) const {
    Raise(InvalidMessage + " in " + FErrorContext);
}

}  // namespace korvel
