#pragma once
// TImportParser: splits the text of a delimited import file into tokens (quoted strings, raw
// field texts up to the next delimiter, the delimiter itself and line ends) and raises engine
// errors that carry the line and column of the current token.
#include <cstdint>
#include <string>

namespace korvel {

// Token kinds; any other kind is the character itself: the field delimiter, CR (13) or LF (10).
constexpr char tkImportEnd = 0;
constexpr char tkImportText = 1;
constexpr char tkImportSingleQuoted = 3;
constexpr char tkImportDoubleQuoted = 4;

class TImportParser {
public:
    explicit TImportParser(void* Owner);
    virtual ~TImportParser();
    TImportParser(const TImportParser&) = delete;
    TImportParser& operator=(const TImportParser&) = delete;

    void* Owner() const { return FOwner; }
    char FieldDelimiter() const { return FFieldDelimiter; }
    void SetFieldDelimiter(char Value) { FFieldDelimiter = Value; }
    uint16_t ErrorCode() const { return FErrorCode; }
    void SetErrorCode(uint16_t Value) { FErrorCode = Value; }
    const std::string& ErrorDBName() const { return FErrorDBName; }
    void SetErrorDBName(const std::string& Value) { FErrorDBName = Value; }
    const std::string& ErrorTableName() const { return FErrorTableName; }
    void SetErrorTableName(const std::string& Value) { FErrorTableName = Value; }
    const std::string& ErrorContext() const { return FErrorContext; }
    void SetErrorContext(const std::string& Value) { FErrorContext = Value; }

    // Starts scanning a zero-terminated buffer that stays the caller's (it is not copied); its first
    // line is counted as StartLine (a file read block by block goes on counting across blocks).
    void SetExpression(const char* ExpressionBuffer, int32_t StartLine = 1);
    // With line breaks allowed, a quoted text runs on over CR and LF (counting its lines) to its
    // closing quote, so that values holding line breaks read back whole; off by default.
    bool QuotedLineBreaks() const { return FQuotedLineBreaks; }
    void SetQuotedLineBreaks(bool Value) { FQuotedLineBreaks = Value; }
    // Counts a line break: the caller calls it after consuming CR and LF.
    void IncLine();
    void SkipBlanks();
    char NextToken();

    char Token() const { return FToken; }
    const char* TokenPtr() const { return FTokenPtr; }
    int32_t CurLine() const { return FCurLine; }
    int32_t CurColumn() const;

    // The token's bytes as scanned, quotes included.
    std::string TokenLiteralString() const;
    // The token's value: quoted strings without their quotes and with the doubled quote made
    // single; any other token with doubled quotes of both kinds made single.
    std::string TokenAsString() const;
    bool CheckToken(char Value) const { return FToken == Value; }
    bool CheckTokenSymbol(const std::string& Value) const;
    bool CheckTokenString(const std::string& Value) const;

    [[noreturn]] void ExpectedTokenError(const std::string& ExpectedToken) const;
    [[noreturn]] void ExpectedExpressionError(const std::string& ExpectedExpression) const;
    [[noreturn]] void InvalidExpressionError() const;
    [[noreturn]] void InvalidError(const std::string& InvalidMessage) const;

private:
    void ScanQuoted(char Quote, char Kind);
    [[noreturn]] void Raise(const std::string& Message) const;

    void* FOwner;
    char FFieldDelimiter = ',';
    bool FQuotedLineBreaks = false;
    uint16_t FErrorCode = 0;
    std::string FErrorDBName;
    std::string FErrorTableName;
    std::string FErrorContext;
    const char* FExpression = nullptr;
    const char* FPtr = nullptr;
    const char* FTokenPtr = nullptr;
    char FToken = tkImportEnd;
    const char* FStringPtr = nullptr;
    int32_t FCurLine = 0;
    const char* FLinePtr = nullptr;
};

}  // namespace korvel
