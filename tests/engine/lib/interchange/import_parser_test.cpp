/*
 * Checks how TImportParser splits delimited text into tokens, keeps line and column, and words its
 * errors. Tokens drives a parser from SetExpression through repeated NextToken calls up to the end
 * token, while ErrorOf turns a thrown EEngineError into a value whose fields can be compared. The
 * position and error tests step a parser by hand, because what they check depends on the token
 * that the last NextToken call left current.
 */
#include "engine/lib/interchange/import_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/lib/support/engine_error.h"

namespace korvel {
namespace {

struct Tok {
    char Kind;
    std::string Value;
    bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << '(' << int(t.Kind) << " [" << t.Value << "])";
}

// Tokens of a whole text, counting lines as the table import does.
std::vector<Tok> Tokens(const std::string& text, char delimiter = ',') {
    TImportParser p(nullptr);
    p.SetFieldDelimiter(delimiter);
    p.SetExpression(text.c_str());
    std::vector<Tok> out;
    for (;;) {
        const char k = p.NextToken();
        // The end token gets an empty value without asking the parser for its text, so an expected
        // list closes with {0, ""}.
        out.push_back({k, k == tkImportEnd ? "" : p.TokenAsString()});
        if (k == tkImportEnd) break;
    }
    return out;
}

// Runs f and hands back a copy of the engine error it throws. If nothing is thrown, the test is
// marked as failed but goes on with an error of code 0 and no message, so callers can still read
// its fields. Exceptions of other types pass through.
EEngineError ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EEngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no engine error";
    return EEngineError(0, {}, "");
}

TEST(ImportParser, TokenizesQuotedRawDelimitersAndLineEnds) {
    EXPECT_EQ(Tokens("'a,b',\"c\"\"d\",12 ,x\r\n"),
              (std::vector<Tok>{{3, "a,b"},
                                {',', ","},
                                {4, "c\"d"},
                                {',', ","},
                                {1, "12 "},
                                {',', ","},
                                {1, "x"},
                                {13, "\r"},
                                {10, "\n"},
                                {0, ""}}));
    struct Case {
        const char* Text;
        char Delimiter;
        std::vector<Tok> Want;
    };
    // Doubled quotes shrink to one in raw text too, so ab''c gives ab'c. A single quote in the
    // middle of raw text opens no quoted token: 'q''t' after "it""s " stays part of the same text
    // and keeps its outer quotes.
    const Case cases[] = {
        {"", ',', {{0, ""}}},
        {",x", ',', {{',', ","}, {1, "x"}, {0, ""}}},
        {"ab''c;\"x\"\"\"", ';', {{1, "ab'c"}, {';', ";"}, {4, "x\""}, {0, ""}}},
        {"it\"\"s 'q''t'", '\t', {{1, "it\"s 'q't'"}, {0, ""}}},
        {"   'x'y,", ',', {{3, "x"}, {1, "y"}, {',', ","}, {0, ""}}},  // text after a quote is raw
        {"''\n", ',', {{3, ""}, {10, "\n"}, {0, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.Text, c.Delimiter), c.Want) << c.Text;
}

TEST(ImportParser, LiteralKeepsQuotesAndColumnsCountFromTheLineStart) {
    const std::string text = "a,'x''y'\r\n  b\n";
    TImportParser p(nullptr);
    p.SetExpression(text.c_str());
    EXPECT_EQ(p.CurLine(), 1);
    p.NextToken();
    p.NextToken();
    EXPECT_EQ(p.NextToken(), tkImportSingleQuoted);
    EXPECT_EQ(p.TokenLiteralString(), "'x''y'");
    // The column is that of the opening quote: a is 1, the comma 2.
    EXPECT_EQ(p.CurColumn(), 3);
    EXPECT_EQ(p.NextToken(), 13);
    EXPECT_TRUE(p.CheckToken(13));
    EXPECT_EQ(p.NextToken(), 10);
    // Passing CR and LF does not move CurLine; the caller has to call IncLine once per line, here
    // taking it from 1 to 2.
    p.IncLine();
    EXPECT_EQ(p.NextToken(), tkImportText);
    EXPECT_EQ(p.CurLine(), 2);
    EXPECT_EQ(p.CurColumn(), 3) << "two blanks, then b";
    // The symbol check ignores case, as the token is a lower-case b.
    EXPECT_TRUE(p.CheckTokenSymbol("B"));
    EXPECT_FALSE(p.CheckTokenString("b")) << "not a quoted token";
}

TEST(ImportParser, UnterminatedQuoteReportsTextBeforeTheLastCharacter) {
    const std::string text = "1,'abc\r\n";
    TImportParser p(nullptr);
    p.SetErrorCode(11310);
    p.SetErrorDBName("db");
    p.SetErrorTableName("clients");
    p.SetErrorContext("import");
    p.SetExpression(text.c_str());
    // Steps over 1 and the comma, so the next call meets the opening quote in column 3. The error
    // reports that column, not the place where the text ran out.
    p.NextToken();
    p.NextToken();
    const EEngineError e = ErrorOf([&] { p.NextToken(); });
    EXPECT_EQ(e.ErrorCode, 11310);
    EXPECT_EQ(e.Context.Message, "Expected ' but instead found 'ab in import");
    EXPECT_EQ(e.Context.Line, 1);
    EXPECT_EQ(e.Context.Column, 3);
    EXPECT_EQ(e.Context.DatabaseName, "db");
    EXPECT_EQ(e.Context.TableName, "clients");

    // An opening quote right at the end of the text.
    const std::string lone = "\"";
    // The same parser takes a new text after an error and keeps its error context, so "import"
    // still ends the message.
    p.SetExpression(lone.c_str());
    EXPECT_EQ(ErrorOf([&] { p.NextToken(); }).Context.Message,
              "Expected \" but instead found  in import");
}

TEST(ImportParser, ErrorMessages) {
    const std::string text = "abc\r";
    TImportParser p(nullptr);
    p.SetErrorContext("line");
    p.SetExpression(text.c_str());
    p.NextToken();  // abc
    // Raising an error does not advance the parser: all three messages here are built while abc is
    // the current token.
    EXPECT_EQ(ErrorOf([&] { p.ExpectedTokenError(","); }).Context.Message,
              "Expected , but instead found abc in line");
    EXPECT_EQ(ErrorOf([&] { p.InvalidExpressionError(); }).Context.Message,
              "Invalid expression abc found  in line");
    EXPECT_EQ(ErrorOf([&] { p.InvalidError("Invalid number of fields"); }).Context.Message,
              "Invalid number of fields in line");
    p.NextToken();  // CR
    // A line end counts as a missing token for ExpectedTokenError, while ExpectedExpressionError
    // still quotes the CR and says "Missing" only at the end of the text.
    EXPECT_EQ(ErrorOf([&] { p.ExpectedTokenError(","); }).Context.Message, "Missing , in line");
    EXPECT_EQ(ErrorOf([&] { p.ExpectedExpressionError("value"); }).Context.Message,
              "Expected value but instead found \r in line");
    p.NextToken();  // end
    EXPECT_EQ(ErrorOf([&] { p.ExpectedExpressionError("value"); }).Context.Message,
              "Missing value in line");
}

}  // namespace
}  // namespace korvel
