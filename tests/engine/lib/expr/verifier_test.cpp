/*
 * Checks the verification of expression trees, which gives nodes their type, subtype, size and
 * decimals, rewrites some of them in place and raises errors with a position. A Harness joins
 * parser, verifier and a host that collects extra tables; texts are parsed and verified through
 * it, and one case builds broken nodes by hand. Since verification changes the tree, two cases run
 * it again to show that a second pass changes nothing more. The last two cases test the type rules
 * without a tree.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace korvel {
namespace {

using namespace exprtest;

TEST(ExpressionVerifier, ResultSubtypesSizesAndDecimals) {
    struct Case {
        const char* Text;
        uint8_t Type, SubType;
        int32_t Size;
        uint8_t Decimals;
    };
    // Joined texts count their closing byte once: UPPER(Notes) shows 8 bytes for Notes, so Notes +
    // Notes takes 8 + 8 - 1 = 15. Branches settle on a common result: Code and Name give the 31
    // bytes of Name, and Cash with Total gives Total's type and its 2 decimals. The scale in
    // FLOAT(10, 2) has no effect on the decimals.
    const std::vector<Case> cases = {
        {"Cash * 2", 7, 21, 8, 0},
        {"2 / Cash", 7, 21, 8, 0},
        {"'a' || Notes", 3, 22, 9, 0},
        {"Notes + Notes", 3, 22, 15, 0},
        {"Code || Code", 1, 0, 11, 0},
        {"MIN(AutoId)", 6, 0, 4, 0},
        {"MAX(Cash)", 7, 21, 8, 0},
        {"SUM(Total)", 8, 0, 34, 2},
        {"Total + 1", 8, 0, 34, 2},
        {"-Cash", 7, 21, 8, 0},
        {"CAST(Price AS DECIMAL(10, 4))", 8, 0, 34, 4},
        {"UPPER(Notes)", 3, 22, 8, 0},
        {"SUBSTRING(Notes FROM 1)", 3, 22, 8, 0},
        {"IF(Active, Total, Price)", 8, 0, 34, 2},
        {"IF(Active, Cash, Total)", 8, 0, 34, 2},
        {"COALESCE(NULL, Name)", 1, 0, 31, 0},
        {"CASE WHEN Active THEN Code ELSE Name END", 1, 0, 31, 0},
        {"MOD(Small, Qty)", 6, 0, 4, 0},
        {"CAST(Amount AS CHAR(5))", 1, 31, 6, 0},
        {"CAST(Name AS BLOB)", 3, 0, 31, 0},
        {"CAST(Amount AS FLOAT(10, 2))", 7, 0, 8, 0},
    };
    for (const Case& c : cases) {
        // A new harness for each text keeps the state of one case out of the next.
        Harness h(kSql);
        TExpTree tree = h.ParseAndVerify(c.Text, kSql);
        EXPECT_EQ(tree->DataType, c.Type) << c.Text;
        EXPECT_EQ(tree->SubType, c.SubType) << c.Text;
        EXPECT_EQ(tree->DataSize(), c.Size) << c.Text;
        EXPECT_EQ(tree->DataDecimals, c.Decimals) << c.Text;
    }
}

TEST(ExpressionVerifier, DateAndTimeStringsBecomeTypedConstants) {
    Harness h(kFilter, false);
    TExpTree tree = h.ParseAndVerify("Born = '2020-02-28' AND At > '1:05:07.5 pm' AND Stamp < '2020-01-01'", kFilter);
    // AND groups to the left, so the first comparison lies two steps down on the left side and the
    // third one directly on the right.
    const TExpToken* date = tree->LeftExpToken->LeftExpToken->RightExpToken;
    EXPECT_EQ(date->DataType, exprtype::Date);
    EXPECT_EQ(date->DataSize(), 4);
    int32_t day;
    std::memcpy(&day, date->Value(), 4);
    // 1 January 2020 lies 43831 days after that date; 31 days of January and 27 more give 43889.
    EXPECT_EQ(day, 693594 + 43889);  // 30 December 1899 is day 693594
    EXPECT_EQ(date->TokenLiteral, "'2020-02-28'");

    const TExpToken* time = tree->LeftExpToken->RightExpToken->RightExpToken;
    EXPECT_EQ(time->DataType, exprtype::Time);
    int32_t ms;
    std::memcpy(&ms, time->Value(), 4);
    // The digits after the point are read as a number of milliseconds, so .5 adds 5 and not 500.
    // The pm turns hour 1 into 13.
    EXPECT_EQ(ms, (13 * 3600 + 5 * 60 + 7) * 1000 + 5);

    const TExpToken* stamp = tree->RightExpToken->RightExpToken;
    EXPECT_EQ(stamp->DataType, exprtype::TimeStamp);
    EXPECT_EQ(stamp->DataSize(), 8);
    double value;
    std::memcpy(&value, stamp->Value(), 8);
    // A timestamp is a double that counts milliseconds: the day number times 86400000, plus a time
    // of zero here.
    EXPECT_EQ(value, (693594.0 + 43831) * 86400000.0);
}

TEST(ExpressionVerifier, BareBooleansBecomeComparisonsLinkedToTheirParents) {
    Harness h(kFilter, false);
    TExpTree tree = h.ParseAndVerify("Active AND NOT Small", kFilter);
    const TExpToken* left = tree->LeftExpToken;
    ASSERT_EQ(left->TokenOperator, eoEQ);
    // The comparison is put between the column and its old parent, so the upward links of both
    // nodes have to be set anew.
    EXPECT_EQ(left->UpperExpToken, tree.get());
    EXPECT_EQ(left->LeftExpToken->TokenType, etFIELD);
    EXPECT_EQ(left->LeftExpToken->FieldNumber, 15);
    EXPECT_EQ(left->LeftExpToken->UpperExpToken, left);
    EXPECT_EQ(left->RightExpToken->TokenLiteral, "TRUE");
    uint16_t one;
    std::memcpy(&one, left->RightExpToken->Value(), 2);
    EXPECT_EQ(one, 1);
    // The comparison must not pass for the column itself; the name belongs to its left operand.
    EXPECT_TRUE(left->FieldName.empty());
    const TExpToken* notNode = tree->RightExpToken;
    EXPECT_EQ(notNode->LeftExpToken->TokenOperator, eoEQ);
    EXPECT_EQ(notNode->LeftExpToken->UpperExpToken, notNode);

    // The transformed tree verifies again to the same tree.
    TExpTree before(CopyExpression(tree.get()));
    // Rewriting a second time would turn Active = TRUE into a comparison of a comparison. The copy
    // taken before this pass shows that nothing changes.
    h.Verifier.VerifyExpression(tree.get(), true, true);
    EXPECT_TRUE(CompareExpressions(before.get(), tree.get()));
    EXPECT_EQ(ExpressionToText(tree.get()), "Active = TRUE AND NOT Small = TRUE");
}

TEST(ExpressionVerifier, UnknownTypesPassOnlyWhenAllowed) {
    Harness h(kSql);
    TExpTree tree = h.Parse("Photo = NULL", kSql.Options);
    // The last flag alone makes the difference: the same tree passes with true and is refused with
    // false, at the NULL in column 9.
    EXPECT_NO_THROW(h.Verifier.VerifyExpression(tree.get(), false, true));
    try {
        h.Verifier.VerifyExpression(tree.get(), false, false);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.Context.Message, "Expected NULL expression but instead found NULL in SQL statement");
        EXPECT_EQ(e.Context.Column, 9);
    }
}

TEST(ExpressionVerifier, ScratchAndSourceTablesAreMadeOnce) {
    Harness h(kSql);
    TExpTree tree = h.ParseAndVerify("NULLIF(Amount, 0) + LASTAUTOINC('Orders')", kSql);
    // NULLIF is written with two arguments; verification adds the third as a Boolean work node.
    ASSERT_EQ(tree->LeftExpToken->ArgumentCount(), 3);
    TExpToken* scratch = tree->LeftExpToken->GetArgumentExpToken(2);
    EXPECT_EQ(scratch->DataType, exprtype::Boolean);
    ASSERT_EQ(h.Host.ExtraTables.size(), 1u);
    EXPECT_EQ(h.Host.ExtraTables[0], "Orders");
    EXPECT_EQ(tree->RightExpToken->DataSource, &h.Host.ExtraTables);

    h.Verifier.VerifyExpression(tree.get(), false, true);
    EXPECT_EQ(tree->LeftExpToken->ArgumentCount(), 3);
    // The same pointer shows that the work node is reused and not replaced, and the table list
    // must not gain a second Orders.
    EXPECT_EQ(tree->LeftExpToken->GetArgumentExpToken(2), scratch);
    EXPECT_EQ(h.Host.ExtraTables.size(), 1u);
}

TEST(ExpressionVerifier, DamagedTreesGiveErrorsNotCrashes) {
    Harness h(kSql);
    struct Case {
        TExpTokenType Type;
        TExpOperator Op;
        int Arguments;
    };
    // These nodes have fewer operands than their operators need, such as IF with two of three, so
    // the verifier has to check for an operand before it follows the link.
    for (Case c : {Case{etBINARY, eoADD, 0}, Case{etUNARY, eoNOT, 0}, Case{etEXTBINARY, eoBETWEEN, 1},
                   Case{etEXTBINARY, eoLIKE, 1}, Case{etFUNC, eoIF, 2}, Case{etFUNC, eoCOALESCE, 0},
                   Case{etFUNC, eoCASE, 1}, Case{etFUNC, eoSUBSTRING, 0}, Case{etFUNC, eoCASERESULT, 0}}) {
        TExpTree node(new TExpToken);
        node->TokenType = c.Type;
        node->TokenOperator = c.Op;
        node->TokenLiteral = "x";
        for (int i = 0; i < c.Arguments; ++i) node->SetArgumentExpToken(i, new TExpToken);
        try {
            h.Verifier.VerifyExpression(node.get(), false, true);
            ADD_FAILURE() << "no error for operator " << int(c.Op);
        } catch (const EEngineError& e) {
            // The arguments were given no literal, so the x in the message shows that the error
            // names the outer node.
            EXPECT_EQ(e.Context.Message, "Expected expression but instead found x in SQL statement");
        }
    }
}

TEST(ExpressionTypeRules, SetWordings) {
    // NULL leads the list of types, and "or" appears once two more names follow it. Lists of token
    // kinds use "or" from two names on.
    EXPECT_EQ(DataTypeNames(typepairs::NONE()), "NULL expression");
    EXPECT_EQ(DataTypeNames(typepairs::TIME()), "NULL, Time expression");
    EXPECT_EQ(DataTypeNames(typepairs::DT()), "NULL, Date, Time, or Timestamp expression");
    EXPECT_EQ(DataTypeNames(typepairs::ANY_BLOB()), "NULL, Memo, Graphic, or BLOB expression");
    EXPECT_EQ(DataTypeNames(typepairs::BYTES()), "NULL, Bytes, or VarBytes expression");
    EXPECT_EQ(TokenTypeNames(TokenTypeBit(etFIELD)), "column name");
    EXPECT_EQ(TokenTypeNames(TokenTypeBit(etFIELD) | TokenTypeBit(etCONST)), "column name, or constant value");
    EXPECT_EQ(TokenTypeNames(TokenTypeBit(etUNARY) | TokenTypeBit(etCOMPARE) | TokenTypeBit(etFUNC)),
              "unary operator, compare operator, or function name");
}

TEST(ExpressionTypeRules, ResultTypesTryBothOrders) {
    using namespace exprtype;
    struct Case { TExpOperator Op; uint8_t L, R, Result; };
    // A pair is also looked up with its sides swapped, so Integer - Date gives Date just as
    // Integer + Date does. A result of 0 means that the operator does not fit the pair, as with
    // String * Integer.
    for (Case c : {Case{eoADD, Integer, Date, Date}, Case{eoSUB, Integer, Date, Date}, Case{eoSUB, Date, TimeStamp, Float},
                   Case{eoMUL, Bcd, Float, Float}, Case{eoDIV, Word, LargeInt, Float}, Case{eoDIV, Bcd, SmallInt, Bcd},
                   Case{eoMOD, LargeInt, SmallInt, LargeInt}, Case{eoADD, Blob, String, Blob},
                   Case{eoMUL, String, Integer, 0}, Case{eoLE, Blob, Blob, Boolean}}) {
        // The casts keep the 8-bit type codes from being printed as characters.
        EXPECT_EQ(BinaryResultType(c.Op, c.L, c.R), c.Result) << int(c.Op) << " " << int(c.L) << " " << int(c.R);
    }
    EXPECT_EQ(BinaryResultSubType(eoADD, String, 0, Blob, 0), exprsubtype::Memo);
    EXPECT_EQ(BinaryResultSubType(eoADD, Integer, 0, Blob, 0), exprsubtype::Memo);
    EXPECT_EQ(BinaryResultSubType(eoSUB, Float, 0, Float, 21), exprsubtype::Money);
    // MOD drops the subtype even when both sides carry it, unlike the subtraction above.
    EXPECT_EQ(BinaryResultSubType(eoMOD, Float, 21, Float, 21), 0);
}

}  // namespace
}  // namespace korvel
