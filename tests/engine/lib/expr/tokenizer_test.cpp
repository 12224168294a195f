/*
 * Checks the scanning side of TExpressionParser: how SetExpression and repeated NextToken calls
 * cut a text into tokens with kind, literal, plain text and position. Scan and ScanError run
 * through a whole text, one for its tokens and one for its error. After SetExpression the first
 * NextToken makes a token current; marks are set on the current token and read after the scanner
 * has moved on. The error helpers use the saved token to choose the text and column they report.
 */
#include <gtest/gtest.h>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/parser.h"

namespace korvel {
namespace {

struct Scanned {
    int Kind;
    std::string Literal;
    std::string AsString;
    int32_t Line;
    int32_t Column;
    // Lets a whole token list be checked with one EXPECT_EQ; the operator<< below makes a failed
    // comparison readable.
    bool operator==(const Scanned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scanned& s) {
    return os << "{" << s.Kind << ", '" << s.Literal << "', '" << s.AsString << "', " << s.Line << ":" << s.Column << "}";
}

// End stops the loop and is not stored, so a text without tokens gives an empty list.
std::vector<Scanned> Scan(const std::string& text, int32_t line = 1, int32_t column = 1) {
    TExpressionParser p;
    p.SetExpression(text, line, column);
    std::vector<Scanned> out;
    while (p.NextToken() != exptoken::End)
        out.push_back({p.Token(), p.TokenLiteralString(), p.TokenAsString(), p.CurLine(), p.CurColumn()});
    return out;
}

TEST(ExpressionScanner, TokenKindsTextsAndPositions) {
    struct Case {
        std::string Text;
        std::vector<Scanned> Tokens;
    };
    const std::vector<Case> cases = {
        {"a -- note\nb", {{1, "a", "a", 1, 1}, {1, "b", "b", 2, 1}}},
        {"x/*1*//*2\n*/y", {{1, "x", "x", 1, 1}, {1, "y", "y", 2, 3}}},
        {"[first name]", {{2, "[first name]", "first name", 1, 1}}},
        {"\"say \"\"hi\"\"\"", {{4, "\"say \"\"hi\"\"\"", "say \"hi\"", 1, 1}}},
        {"'it''s'", {{3, "'it''s'", "it's", 1, 1}}},
        {"# #65abc", {{5, "#", "#", 1, 1}, {5, "#65", "#65", 1, 3}, {1, "abc", "abc", 1, 6}}},
        {"12 1.5 1e10 2E-3 1.2.3 1e .5 5. 1-2",
         {{6, "12", "12", 1, 1}, {7, "1.5", "1.5", 1, 4}, {7, "1e10", "1e10", 1, 8}, {7, "2E-3", "2E-3", 1, 13},
          {7, "1.2.3", "1.2.3", 1, 18}, {7, "1e", "1e", 1, 24}, {7, ".5", ".5", 1, 27}, {7, "5.", "5.", 1, 30},
          {6, "1", "1", 1, 33}, {'-', "-", "-", 1, 34}, {6, "2", "2", 1, 35}}},
        {".5.5 .x", {{7, ".5", ".5", 1, 1}, {7, ".5", ".5", 1, 3}, {'.', ".", ".", 1, 6}, {1, "x", "x", 1, 7}}},
        {"a$b!c@d _9 \xE9t\xE9 \xFF", {{1, "a$b!c@d", "a$b!c@d", 1, 1}, {1, "_9", "_9", 1, 9},
                                      {1, "\xE9t\xE9", "\xE9t\xE9", 1, 12}, {0xFF, "\xFF", "\xFF", 1, 16}}},
        {"<>||?", {{'<', "<", "<", 1, 1}, {'>', ">", ">", 1, 2}, {'|', "|", "|", 1, 3}, {'|', "|", "|", 1, 4},
                   {'?', "?", "?", 1, 5}}},
        {"a\r\nb\n\rc\rd", {{1, "a", "a", 1, 1}, {1, "b", "b", 2, 1}, {1, "c", "c", 4, 1}, {1, "d", "d", 5, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Scan(c.Text), c.Tokens) << c.Text;
}

// The start position places the expression inside a larger text: column 10 moves b to 12, but
// after a line break columns count from 1 again.
TEST(ExpressionScanner, OffsetsApplyToTheFirstLineOnly) {
    const auto tokens = Scan("a b\nc", 7, 10);
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0], (Scanned{1, "a", "a", 7, 10}));
    EXPECT_EQ(tokens[1], (Scanned{1, "b", "b", 7, 12}));
    EXPECT_EQ(tokens[2], (Scanned{1, "c", "c", 8, 1}));
}

// CheckTokenSymbol matches a whole unquoted word. Brackets and both kinds of quotes turn a keyword
// into a name or string, which is how such words can be used as names.
TEST(ExpressionScanner, KeywordsMatchIdentifiersOnlyIgnoringCase) {
    TExpressionParser p;
    for (const char* text : {"select", "Select", "SELECT"}) {
        p.SetExpression(text);
        p.NextToken();
        EXPECT_TRUE(p.CheckTokenSymbol("SELECT")) << text;
    }
    for (const char* text : {"[SELECT]", "\"SELECT\"", "'SELECT'", "SELECTED"}) {
        p.SetExpression(text);
        p.NextToken();
        EXPECT_FALSE(p.CheckTokenSymbol("SELECT")) << text;
    }
    p.SetExpression("'Select'");
    p.NextToken();
    EXPECT_TRUE(p.CheckTokenString("SELECT"));
    EXPECT_TRUE(p.TokenIsString());
    EXPECT_FALSE(p.TokenIsSymbol());
}

TEST(ExpressionScanner, MarkedTextsAndSavedTokens) {
    TExpressionParser p;
    p.SetExpression("SELECT a,\r\n  b FROM t WHERE x");
    p.NextToken();
    p.MarkStatement();
    p.NextToken();
    p.MarkExpression();
    p.MarkSaveToken();
    while (!p.CheckTokenSymbol("FROM")) p.NextToken();
    // The marks stay put while the scanner moves to FROM. Expression and statement text end before
    // the current token, whereas the saved token's text includes it. The expression text drops the
    // line break and so keeps just the two blanks before b.
    EXPECT_EQ(p.ExpressionAsString(), "a,  b");
    EXPECT_EQ(p.StatementAsString(), "SELECT a,\r\n  b");
    EXPECT_EQ(p.SaveTokenLiteralString(), "a,\r\n  b FROM");
    EXPECT_EQ(p.CurSaveTokenLine(), 1);
    EXPECT_EQ(p.CurSaveTokenColumn(), 8);
    // A new node takes literal and position from the saved token, not from the current one.
    TExpTree node(p.GetNewExpToken());
    EXPECT_EQ(node->TokenLiteral, "a,\r\n  b FROM");
    EXPECT_EQ(node->Line, 1);
    EXPECT_EQ(node->Column, 8);
}

TEST(ExpressionScanner, HoldsItsOwnCopyOfTheText) {
    TExpressionParser p;
    {
        std::string text = "Amount = 1";
        p.SetExpression(text);
        // Overwrites the characters in place before the string goes away, so a parser that kept a
        // pointer to them could not pass.
        text.assign(text.size(), 'x');
    }
    p.NextToken();
    EXPECT_EQ(p.TokenLiteralString(), "Amount");
    EXPECT_EQ(p.Expression(), "Amount = 1");
    // The text ends at its first zero byte.
    p.SetExpression(std::string("a\0b", 3));
    EXPECT_EQ(p.NextToken(), exptoken::Identifier);
    EXPECT_EQ(p.NextToken(), exptoken::End);
    // Asking again at the end gives End again, so a loop may safely ask once too often.
    EXPECT_EQ(p.NextToken(), exptoken::End);
}

// Returns a copy of the error that scanning raises. A function with a result cannot use ASSERT, so
// a missing error is recorded with ADD_FAILURE and an empty error lets the caller carry on.
EEngineError ScanError(const std::string& text) {
    TExpressionParser p;
    p.ErrorCode = KORVEL_SQLPARSE;
    p.ErrorContext = "SQL statement";
    p.ErrorDBName = "Main";
    p.ErrorTableName = "T06_AREC";
    p.SetExpression(text);
    try {
        while (p.NextToken() != exptoken::End) {
        }
    } catch (const EEngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no error for " << text;
    return EEngineError(0, {}, "");
}

TEST(ExpressionScanner, UnterminatedTokensAndComments) {
    struct Case {
        std::string Text;
        std::string Message;
        int32_t Line, Column;
    };
    // For quotes and brackets the reported text stops before the last character read: 'abc gives
    // 'ab and a lone quote gives nothing. A bracketed name ends at the line break, so [a gives [.
    // An unclosed comment is quoted to the end of the text.
    const std::vector<Case> cases = {
        {"a 'abc", "Expected ' but instead found 'ab in SQL statement", 1, 3},
        {"'", "Expected ' but instead found  in SQL statement", 1, 1},
        {"[a\nb]", "Expected ] but instead found [ in SQL statement", 1, 1},
        {"/* never closed", "Expected / but instead found /* never closed in SQL statement", 1, 1},
        {"a /* x\n y", "Expected / but instead found a /* x\n y in SQL statement", 2, 1},
    };
    for (const Case& c : cases) {
        EEngineError e = ScanError(c.Text);
        EXPECT_EQ(e.ErrorCode, KORVEL_SQLPARSE);
        EXPECT_EQ(e.Context.Message, c.Message) << c.Text;
        EXPECT_EQ(e.Context.Line, c.Line) << c.Text;
        EXPECT_EQ(e.Context.Column, c.Column) << c.Text;
        EXPECT_EQ(e.Context.DatabaseName, "Main");
        EXPECT_EQ(e.Context.TableName, "T06_AREC");
    }
}

TEST(ExpressionScanner, ErrorHelpersSayMissingAtTheEndOnly) {
    TExpressionParser p;
    p.ErrorContext = "C";
    p.SetExpression("a b");
    p.NextToken();
    p.MarkSaveToken();
    p.NextToken();
    auto message = [&](auto raise) {
        try {
            raise();
        } catch (const EEngineError& e) {
            return e.Context.Message + " @" + std::to_string(e.Context.Column);
        }
        return std::string("none");
    };
    // The saved token is a and the current one is b. With true the text runs from the saved token,
    // "a b" at column 1; with false it is b at column 3.
    EXPECT_EQ(message([&] { p.ExpectedExpressionError("x", true); }), "Expected x but instead found a b in C @1");
    EXPECT_EQ(message([&] { p.ExpectedExpressionError("x", false); }), "Expected x but instead found b in C @3");
    EXPECT_EQ(message([&] { p.InvalidExpressionError(true); }), "Invalid expression a b found in C @1");
    EXPECT_EQ(message([&] { p.ErrorIfNotSkipToken(','); }), "Expected , but instead found b in C @3");
    EXPECT_FALSE(p.SkipToken(','));
    // The failed skip before this leaves the scanner on b; this one moves it to the end, where the
    // wording changes to Missing. The end of a text of three characters is column 4.
    EXPECT_TRUE(p.SkipToken(exptoken::Identifier));
    EXPECT_EQ(message([&] { p.ExpectedExpressionError("x", true); }), "Missing x in C @1");
    EXPECT_EQ(message([&] { p.ErrorIfNotSymbol("AND"); }), "Missing AND in C @4");
}

}  // namespace
}  // namespace korvel
