/*
 * Checks how the expression parser turns filter and SQL text into TExpToken trees, and how it
 * refuses text it cannot or must not accept. Texts for whole expressions pass through Harness,
 * which loads the text, reads the first token and parses; the data type test drives a bare parser
 * and has to do those steps itself. Some tests compare a compact rendering of the tree, while
 * others walk to single nodes or look at what the fake query host recorded. The later tests cover
 * limits on nesting, tree depth and copied nodes, and then parse and verify valid texts cut at
 * each position.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "engine/lib/expr/const_list.h"
#include "platform/runtime/exceptions.h"

namespace korvel {
namespace {

using namespace exprtest;

// Shape of a tree: kind/operator per node, children in brackets (packed list items as the
// constants they stand for).
std::string Shape(const TExpToken* t) {
    // A null tree gets a name of its own, so a parse that returns nothing shows up as a mismatch
    // instead of a crash.
    if (!t) return "nil";
    std::string s = std::to_string(t->TokenType) + "/" + std::to_string(t->TokenOperator);
    std::vector<std::string> children;
    if (t->LeftExpToken) children.push_back(Shape(t->LeftExpToken));
    if (t->RightExpToken) children.push_back(Shape(t->RightExpToken));
    for (const TExpToken* a : t->ArgumentExpTokens) children.push_back(Shape(a));
    // Packed items follow the argument nodes, which puts the tested operand first: x IN (1, 2, 3)
    // gives the column from the arguments and then three constants from the list. One item token
    // is reloaded for each entry.
    if (t->ConstList) {
        TExpToken item;
        for (int32_t i = 0; i < t->ConstList->Count(); ++i) {
            t->ConstList->Load(i, item);
            children.push_back(Shape(&item));
        }
    }
    if (children.empty()) return s;
    s += "[";
    for (size_t i = 0; i < children.size(); ++i) s += (i ? " " : "") + children[i];
    return s + "]";
}

// Pins operator precedence, associativity and the node layout of each construct. The numbers are
// the raw TokenType and TokenOperator values, so renumbering either enum breaks these strings even
// when parsing is unchanged.
TEST(ExpressionParser, PrecedenceAndNodeShapes) {
    const std::string F = "5/0", C = "6/0";  // column, constant
    struct Case {
        const char* Text;
        std::string Shape;
    };
    // Several shapes differ from what the text suggests. IS NULL becomes operator 3, the same as
    // =, against a constant; RTRIM(n) gains a constant operand ahead of the column; a simple CASE
    // turns its WHEN into a comparison with the operand; and a CASE without ELSE still has a
    // second constant in its result list.
    const std::vector<Case> cases = {
        {"a OR b AND c", "2/11[" + F + " 2/10[" + F + " " + F + "]]"},
        {"NOT a = b", "1/9[2/3[" + F + " " + F + "]]"},
        {"-a * b", "2/19[1/15[" + F + "] " + F + "]"},
        {"a - b - c", "2/18[2/18[" + F + " " + F + "] " + F + "]"},
        {"x IS NULL", "2/3[" + F + " " + C + "]"},
        {"x IN (1, 2, 3)", "4/29[" + F + " " + C + " " + C + " " + C + "]"},
        {"x LIKE 'a' ESCAPE '!'", "4/28[" + F + " " + C + " " + C + "]"},
        {"SUBSTRING(n FROM 2 FOR 3)", "8/38[" + F + " " + C + " " + C + "]"},
        {"SUBSTRING(n, 2)", "8/38[" + F + " " + C + "]"},
        {"TRIM(TRAILING 'x' FROM n)", "8/43[" + C + " " + F + "]"},
        {"RTRIM(n)", "8/43[" + C + " " + F + "]"},
        {"EXTRACT(DAYOFYEAR FROM d)", "8/56[" + F + "]"},
        {"CAST(x AS DECIMAL(10, 2))", "8/50[" + F + " " + C + " " + C + "]"},
        {"CASE x WHEN 1 THEN 'a' END", "8/106[8/107[2/3[" + F + " " + C + "]] 8/108[" + C + " " + C + "]]"},
        {"CASE WHEN a > 1 THEN 'a' ELSE 'b' END", "8/106[8/107[2/5[" + F + " " + C + "]] 8/108[" + C + " " + C + "]]"},
        {"COUNT(*)", "8/23[" + F + "]"},
        {"LIST(a, ';')", "8/109[" + F + " " + C + "]"},
        {"(a)", F},
    };
    for (const Case& c : cases) {
        Harness h(kAll);
        TExpTree tree = h.Parse(c.Text, kAll.Options);
        EXPECT_EQ(Shape(tree.get()), c.Shape) << c.Text;
        // The parser leaves tokens after an expression unread, so a correct tree alone would not
        // show that the whole text was consumed.
        EXPECT_EQ(h.Parser.Token(), exptoken::End) << c.Text;
    }
}

TEST(ExpressionParser, NodeAttributesOfPrimaries) {
    Harness h(kSql);
    TExpTree tree = h.Parse("Name = 'a''b' AND Code = #65 AND \"/d/T.dat\".[ x ] = -5 AND t.y = ''", kSql.Options);
    // AND groups to the left, ((A AND B) AND C) AND D, so the first comparison sits three left
    // links below the root and the last is the root's right child.
    const TExpToken* string = tree->LeftExpToken->LeftExpToken->LeftExpToken->RightExpToken;
    EXPECT_STREQ(reinterpret_cast<const char*>(string->Value()), "a'b");
    // The doubled quote collapses to one, leaving three characters plus the terminating zero.
    EXPECT_EQ(string->DataSize(), 4);
    const TExpToken* charCode = tree->LeftExpToken->LeftExpToken->RightExpToken->RightExpToken;
    EXPECT_STREQ(reinterpret_cast<const char*>(charCode->Value()), "A");
    EXPECT_EQ(charCode->DataSize(), 2);
    EXPECT_FALSE(charCode->IsNull);
    const TExpToken* qualified = tree->LeftExpToken->RightExpToken->LeftExpToken;
    // The alias is the bare table name, with directory and extension dropped, and the blanks
    // inside the brackets are trimmed from the field name. TokenLiteral keeps the source spelling.
    EXPECT_EQ(qualified->SourceAlias, "T");
    EXPECT_EQ(qualified->FieldName, "x");
    EXPECT_EQ(qualified->TokenLiteral, "\"/d/T.dat\".[ x ]");
    const TExpToken* minus = tree->LeftExpToken->RightExpToken->RightExpToken;
    // A minus before a number is folded into the constant, whereas -a yields a unary node. The
    // column is 1-based and points at the sign, not the digit.
    EXPECT_EQ(minus->TokenLiteral, "-5");
    EXPECT_EQ(minus->DataType, exprtype::Integer);
    EXPECT_EQ(minus->Column, 53);
    const TExpToken* empty = tree->RightExpToken->RightExpToken;
    EXPECT_TRUE(empty->IsNull);
    EXPECT_EQ(empty->DataType, exprtype::String);
    // Nodes carry the ObjectContext that was current when they were parsed, here the outer query
    // set by Harness.
    EXPECT_EQ(empty->SourceObject, &h.Host.Outer);
}

TEST(ExpressionParser, ParameterMarksReachTheStatementInOrder) {
    Harness h(kSql);
    TExpTree tree = h.Parse("a = ? OR b BETWEEN ? AND ?", kSql.Options);
    ASSERT_EQ(h.Host.Parameters.size(), 3u);
    EXPECT_EQ(h.Host.Parameters[0], tree->LeftExpToken->RightExpToken);
    // BETWEEN keeps its operands as arguments 0 to 2, so the last mark is the upper bound.
    EXPECT_EQ(h.Host.Parameters[2], tree->RightExpToken->GetArgumentExpToken(2));
    for (TExpToken* p : h.Host.Parameters) {
        EXPECT_TRUE(p->IsNull);
        EXPECT_EQ(p->TokenLiteral, "?");
    }
}

TEST(ExpressionParser, SubSelectParsesUnderItsOwnQueryAndRestoresTheContext) {
    Harness h(kSql);
    TExpTree tree = h.Parse("a NOT IN (SELECT b FROM t WHERE c IN (1, 2)) AND d = 1", kSql.Options);
    const TExpToken* in = tree->LeftExpToken;
    EXPECT_EQ(in->TokenOperator, eoNOTSUBIN);
    ASSERT_EQ(h.Host.SubQueries.size(), 1u);
    EXPECT_EQ(in->GetArgumentExpToken(1)->SourceObject, h.Host.SubQueries[0].get());
    EXPECT_EQ(h.Host.SeenContextWhileParsing, h.Host.SubQueries[0].get());
    // The literal is the text the host returned. It stops before the parenthesis closing the IN
    // list, while the inner pair around 1, 2 is counted and kept.
    EXPECT_EQ(in->GetArgumentExpToken(1)->TokenLiteral, "SELECT b FROM t WHERE c IN (1, 2)");
    EXPECT_EQ(h.Parser.ObjectContext, &h.Host.Outer);

    // The host throws here because the closing parenthesis never comes. The outer context must be
    // restored on that path too, or the next parse would attach its nodes to the sub-select.
    EXPECT_THROW(h.Parse("a IN (SELECT b FROM t", kSql.Options), EEngineError);
    EXPECT_EQ(h.Parser.ObjectContext, &h.Host.Outer);
}

TEST(ExpressionParser, CustomFunctionHidesAColumnAndTakesItsResultType) {
    // Must outlive the parses below, since Discount is known as a function only while the fake
    // services are installed.
    ScopedEngineServices services;
    Harness h(kSql);
    TExpTree tree = h.Parse("discount([Price], 2)", kSql.Options);
    EXPECT_EQ(tree->TokenOperator, eoCUSTOMFUNC);
    EXPECT_EQ(tree->DataType, exprtype::Float);
    EXPECT_EQ(tree->DataSize(), 8);
    EXPECT_EQ(tree->ArgumentCount(), 2);
    // Brackets without a following argument list still name a column, even though a function of
    // the same name exists.
    TExpTree column = h.Parse("[Discount]", kSql.Options);
    EXPECT_EQ(column->TokenType, etFIELD);
}

TEST(ExpressionParser, DataTypeNamesForColumnDefinitions) {
    TExpressionParser p;
    p.ErrorContext = "SQL statement";
    TExpToken field;
    // 99 is a marker: where it survives, the type name did not set a subtype.
    field.SubType = 99;
    p.SetExpression("NUMBER(5)");
    p.NextToken();
    // With the last argument true an unknown type name is reported by returning false and stays
    // the current token. With false, the same token raises the error.
    EXPECT_FALSE(p.ParseDataTypeExpression(&field, kSql.Options, true));
    EXPECT_EQ(p.TokenLiteralString(), "NUMBER");
    EXPECT_THROW(p.ParseDataTypeExpression(&field, kSql.Options, false), EEngineError);

    struct Case { const char* Text; uint8_t Type; uint8_t SubType; int Arguments; };
    // Arguments is one more than the count of numbers in parentheses, or zero without them:
    // CHARACTER(4) gives 2 and FLOAT(10, 2) gives 3. CAST counts the same way, with the value
    // being cast as its first operand.
    for (Case c : {Case{"SMALLINT", 5, 99, 0}, Case{"INT IDENTITY", 6, 29, 0}, Case{"GUID", 1, 50, 0},
                   Case{"CHARACTER(4)", 1, 31, 2}, Case{"FLOAT(10, 2)", 7, 99, 3}, Case{"LONGVARCHAR", 3, 22, 0},
                   Case{"BIT", 4, 99, 0}, Case{"VARBINARY(8)", 15, 99, 2}}) {
        TExpTree token(new TExpToken);
        token->SubType = 99;
        p.SetExpression(c.Text);
        p.NextToken();
        EXPECT_TRUE(p.ParseDataTypeExpression(token.get(), kSql.Options, false)) << c.Text;
        EXPECT_EQ(token->DataType, c.Type) << c.Text;
        EXPECT_EQ(token->SubType, c.SubType) << c.Text;
        EXPECT_EQ(token->ArgumentCount(), c.Arguments) << c.Text;
        EXPECT_EQ(p.Token(), exptoken::End) << c.Text;
    }
}

TEST(ExpressionParser, NestingIsBoundedWithAnError) {
    Harness h(kSql);
    const int allowed = 150;
    std::string text = std::string(allowed, '(') + "1" + std::string(allowed, ')');
    EXPECT_NO_THROW(h.Parse(text, kSql.Options));
    // The text is also unclosed, so the message is checked to show that the opening parenthesis
    // was refused, not a missing closing one.
    text = std::string(100000, '(') + "1";
    try {
        h.Parse(text, kSql.Options);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.Context.Message, "Invalid expression ( found in SQL statement");
    }
    // Function arguments nest by another route than parentheses and need the bound as well.
    text.clear();
    for (int i = 0; i < 100000; ++i) text += "UPPER(";
    EXPECT_THROW(h.Parse(text, kSql.Options), EEngineError);
}

// Chains without parentheses still build deep trees, because each further operator puts the tree
// so far under a new node. A chain of n comparisons has n - 1 ORs above a comparison and its
// operands, n + 1 levels in all, so MaxTreeDepth - 1 terms land exactly on the limit.
TEST(ExpressionParser, LongOperatorChainsAreBounded) {
    Harness h(kFilter, false);
    auto chain = [](int terms) {
        std::string text = "Amount = 1";
        for (int i = 1; i < terms; ++i) text += " OR Amount = 1";
        return text;
    };
    // Within the bound the tree verifies; beyond it the parser refuses the text before any walk
    // over the tree could run out of stack.
    EXPECT_NO_THROW(h.ParseAndVerify(chain(TExpressionParser::MaxTreeDepth - 1), kFilter));
    try {
        h.Parse(chain(50000), kFilter.Options);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.Context.Message, "Expression too complex (more than 1024 levels) at OR in filter expression");
        EXPECT_EQ(e.Context.Line, 1);
    }
    // The same bound has to hold for an operand parsed inside another construct, here the one
    // after CASE.
    std::string sum = "CASE 1";
    for (int i = 0; i < 50000; ++i) sum += "+1";
    EXPECT_THROW(h.Parse(sum + " WHEN 1 THEN 2 END", kFilter.Options), EEngineError);
}

TEST(ExpressionParser, CopiesOfACaseOperandAreBounded) {
    // The operand of a simple CASE is copied once per WHEN; a short text must not be able to make
    // the parser build millions of nodes (each with its 1 KB value buffer).
    std::string operand = "Amount";
    // 500 columns joined by 499 plus signs. The operand is about 500 levels deep, below the tree
    // depth limit, so only the copy budget can stop the parse.
    for (int i = 0; i < 499; ++i) operand += "+Amount";  // 999 nodes
    auto text = [&](int whens) {
        std::string t = "CASE " + operand;
        for (int i = 0; i < whens; ++i) t += " WHEN 1 THEN 2";
        return t + " END";
    };
    Harness h(kSql);
    TExpTree tree = h.Parse(text(60), kSql.Options);
    // Argument 0 of the CASE node holds the conditions, one per WHEN; 60 copies of 999 nodes stay
    // within the budget.
    EXPECT_EQ(tree->GetArgumentExpToken(0)->ArgumentCount(), 60);
    try {
        h.Parse(text(5000), kSql.Options);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.Context.Message, "Invalid expression WHEN found in SQL statement");
        const int64_t allowed = TExpressionParser::MaxCaseCopyNodes / 999;  // WHENs that fit
        // The first WHEN starts at operand.size() + 7: five characters of "CASE ", the operand, a
        // blank, and columns counting from 1. Each WHEN clause adds 14 characters, so after the
        // allowed ones the error must point at the very next WHEN.
        EXPECT_EQ(e.Context.Column, static_cast<int32_t>(operand.size() + 7 + allowed * 14));
    }
}

// Every prefix of a valid text ends in an error or a shorter tree, never in a crash or a leak
// (the sanitizer build checks the leaks).
TEST(ExpressionParser, EveryCutOfAValidTextFailsCleanly) {
    ScopedEngineServices services;
    const char* texts[] = {
        "CASE Amount WHEN 1 THEN 'a' WHEN 2 THEN UPPER(Name) ELSE CAST(Price AS VARCHAR(10)) END",
        "Name NOT LIKE 'a%' ESCAPE '!' AND Amount NOT BETWEEN 1 AND 5 OR t.Born IN ('2020-01-01', ?)",
        "IF(Amount > 1 THEN SUBSTRING(Name FROM 2 FOR 3) ELSE TRIM(BOTH ' ' FROM Name)) || #65",
        "COALESCE(NULL, REPLACE('a' WITH 'b' IN Name)) = Discount(Price, EXTRACT(YEAR FROM Born))",
        "Amount IN (SELECT Amount FROM t WHERE (Qty > 1)) AND NOT Active = TRUE /* c */ -- d",
        "CAST(Price AS DECIMAL(10, 2)) + RAND(RANGE 5) * PI() - ROUND(Price TO 2) MOD 3",
    };
    for (const char* full : texts) {
        const std::string text(full);
        // Runs from the empty text to the full one. Each cut gets a new Harness, so a failed parse
        // leaves nothing behind for the next.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            Harness h(kSql);
            try {
                h.ParseAndVerify(text.substr(0, cut), kSql);
            } catch (const EEngineError& e) {
                // Parser and verifier share this code in the SQL mode, so the check holds
                // whichever of them refuses the text. An exception of a type not caught here fails
                // the test.
                EXPECT_EQ(e.ErrorCode, KORVEL_SQLPARSE);
                EXPECT_FALSE(e.Context.Message.empty());
            } catch (const platform::EConvertError&) {
                // "#" without digits
            }
        }
    }
}

}  // namespace
}  // namespace korvel
