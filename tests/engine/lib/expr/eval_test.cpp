// Evaluation of expression texts over a fake record of typed columns: each text is parsed and
// verified as an SQL clause, evaluated, and its root's value and NULL flag are compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/functions.h"
#include "engine/lib/expr/operators.h"
#include "eval_test_support.h"
#include "platform/runtime/calendar.h"
#include "platform/runtime/exceptions.h"

namespace korvel {
namespace {

using namespace exprtest;

// One text and the answer expected for one of the fake records. The type number is part of the
// answer, so a case also fails when the value is right but the result type has changed: 7 / 2 must
// give 7:3.5, while 7 MOD 2 must give 6:1.
struct EvalCase {
    char Record;  // F: every column set, B: every column NULL, H: a huge count
    const char* Text;
    const char* Expected;  // "TYPE:VALUE" of the root, VALUE "NULL" when the root is NULL
};

// clang-format off
const EvalCase kCases[] = {
    // NULL rules: two-valued comparisons, NULL = NULL, strings ordering as the empty text.
    {'B', "Amount IS NULL", "4:TRUE"},          {'F', "Amount IS NULL", "4:FALSE"},
    {'B', "Name IS NULL", "4:TRUE"},            {'B', "Born IS NULL", "4:TRUE"},
    {'B', "Total IS NULL", "4:TRUE"},           {'F', "Total IS NOT NULL", "4:TRUE"},
    {'B', "Amount = Small", "4:TRUE"},          {'B', "Amount >= Small", "4:TRUE"},
    {'B', "Amount <= Small", "4:TRUE"},         {'B', "Amount > Small", "4:FALSE"},
    {'B', "Amount < Small", "4:FALSE"},         {'B', "Amount <> Small", "4:FALSE"},
    {'F', "Amount <> NULL", "4:TRUE"},          {'F', "Amount = NULL", "4:FALSE"},
    {'F', "Amount >= NULL", "4:FALSE"},
    {'B', "Name < 'A'", "4:TRUE"},              {'B', "Name > 'A'", "4:FALSE"},
    {'F', "Name >= NULL", "4:TRUE"},            {'F', "Name <= NULL", "4:FALSE"},
    {'B', "Name <= NULL", "4:TRUE"},
    {'B', "NOT Active", "4:TRUE"},              {'F', "NOT Active", "4:FALSE"},
    {'B', "Active OR Amount IS NULL", "4:TRUE"}, {'B', "Active AND Amount IS NULL", "4:FALSE"},
    {'B', "Name LIKE 'A%'", "4:FALSE"},         {'B', "Name NOT LIKE 'A%'", "4:TRUE"},
    {'B', "Name LIKE '%'", "4:TRUE"},           {'F', "'' LIKE '%%'", "4:TRUE"},
    {'B', "Name NOT LIKE '%_%'", "4:TRUE"},
    {'F', "Name LIKE 'S%h'", "4:TRUE"},         {'F', "Name LIKE 'S_ith'", "4:TRUE"},
    {'F', "Name NOT LIKE 's%'", "4:TRUE"},      {'F', "'a%c' LIKE 'a!%%' ESCAPE '!'", "4:TRUE"},
    {'F', "'abc' LIKE 'a!%%' ESCAPE '!'", "4:FALSE"},
    {'B', "Amount IN (1, NULL)", "4:TRUE"},     {'B', "Amount NOT IN (1, 2)", "4:TRUE"},
    {'F', "Amount IN (1, 10, 3)", "4:TRUE"},    {'F', "Amount NOT IN (1, 10)", "4:FALSE"},
    {'F', "AutoId BETWEEN 1 AND NULL", "4:FALSE"}, {'B', "Amount BETWEEN NULL AND NULL", "4:TRUE"},
    {'F', "AutoId BETWEEN 1 AND 7", "4:TRUE"}, {'F', "AutoId NOT BETWEEN 8 AND 9", "4:TRUE"},
    {'F', "Name BETWEEN 'A' AND 'T'", "4:TRUE"},
    {'B', "-Amount", "6:NULL"},                 {'F', "-Amount", "6:-10"},
    {'B', "Amount + 1", "6:NULL"},              {'B', "Total * 2", "8:NULL"},
    {'F', "Name + Code", "1:'SmithAB'"},        {'B', "Name + 'x'", "1:'x'"},
    {'F', "Name + [first name]", "1:'Smith'"},

    // Integers wrap at their width without undefined behaviour; MIN / -1 and MIN MOD -1.
    {'F', "2147483647 + 1", "6:-2147483648"},   {'F', "Small + Small", "6:60000"},
    {'F', "Amount * 214748365", "6:-2147483646"}, {'F', "Big - 1", "18:9223372036854775807"},
    {'F', "Big * -1", "18:-9223372036854775808"}, {'F', "-Big", "18:-9223372036854775808"},
    {'F', "Big MOD -1", "18:0"},                {'F', "Big / -1", "7:9.223372036854776E18"},
    {'F', "ABS(Big)", "18:-9223372036854775808"}, {'F', "Qty + 1", "6:65536"},
    {'F', "(-2147483647 - 1) MOD -1", "6:0"},   {'F', "-(-2147483647 - 1)", "6:-2147483648"},
    {'F', "(-2147483647 - 1) / -1", "7:2147483648"},

    // Division and MOD.
    {'F', "7 / 2", "7:3.5"},                    {'F', "7 MOD 2", "6:1"},
    {'F', "-7 MOD 2", "6:-1"},                  {'F', "5 / 0", "7:NULL"},
    {'F', "5 MOD 0", "6:NULL"},                 {'F', "Price / 0.0", "7:NULL"},
    {'F', "Total / 0", "8:NULL"},               {'F', "MOD(7, 3)", "6:1"},

    // Currency arithmetic in exact four-decimal units, stored with the BCD operand's decimals.
    {'F', "CAST(1.25 AS DECIMAL(10,2)) * 3", "8:3.75/2"}, {'F', "Total + 1", "8:13.34/2"},
    {'F', "Total - Total", "8:0/2"},            {'F', "Total * Total", "8:152.27/2"},
    {'F', "Total / Total", "8:1/2"},            {'F', "Amount / Total", "8:0.81/2"},
    {'F', "Total / 4", "8:3.08/2"},             {'F', "Total + Price", "7:14.84"},
    {'F', "Total > 12", "4:TRUE"},              {'F', "Total < Price", "4:FALSE"},
    {'F', "-Total", "8:-12.34/2"},
    // A result exactly half-way between two units of 0.0001 goes to the even one.
    {'F', "CAST(0.0001 AS DECIMAL(10,4)) / 2", "8:0/4"}, {'F', "CAST(0.0003 AS DECIMAL(10,4)) / 2", "8:0.0002/4"},
    {'F', "CAST(-0.0003 AS DECIMAL(10,4)) / 2", "8:-0.0002/4"}, {'F', "CAST(-0.0005 AS DECIMAL(10,4)) / 2", "8:-0.0002/4"},
    {'F', "CAST(0.0005 AS DECIMAL(10,4)) / CAST(2 AS DECIMAL(10,4))", "8:0.0002/4"},
    {'F', "3 / CAST(20000 AS DECIMAL(10,4))", "8:0.0002/4"}, {'F', "1 / CAST(20000 AS DECIMAL(10,4))", "8:0/4"},
    {'F', "CAST(0.0001 AS DECIMAL(10,4)) / 3", "8:0/4"}, {'F', "CAST(0.0002 AS DECIMAL(10,4)) / 3", "8:0.0001/4"},
    {'F', "CAST(0.0003 AS DECIMAL(10,4)) * CAST(0.5 AS DECIMAL(10,4))", "8:0.0002/4"},
    // Intermediates beyond 64 bits whose results still fit.
    {'F', "CAST(1000000 AS DECIMAL(20,2)) * CAST(100000 AS DECIMAL(20,2))", "8:100000000000/2"},
    {'F', "100000000000 / CAST(4 AS DECIMAL(10,2))", "8:25000000000/2"},

    // Dates, times and timestamps.
    {'F', "Born = Stamp", "4:TRUE"},            {'F', "Born + 1 > Stamp", "4:TRUE"},
    {'F', "Born - CAST('2000-02-01' AS DATE)", "6:29"}, {'F', "Born + 1", "2:2000-03-02"},
    {'F', "Stamp + 1000", "11:2000-03-01 00:00:01"}, {'F', "At - 250", "10:10:05"},
    {'F', "At > CAST('10:00' AS TIME)", "4:TRUE"},
    {'F', "Active = 5", "4:TRUE"},              {'F', "Raw = Raw", "4:TRUE"},

    // String functions; an empty result is NULL.
    {'F', "SUBSTRING('abcdef' FROM 0 FOR 3)", "1:'abc'"}, {'F', "SUBSTRING('abc' FROM 5)", "1:NULL"},
    {'F', "SUBSTRING('abc' FROM 2 FOR -1)", "1:NULL"}, {'F', "SUBSTRING(Name FROM 2 FOR 2147483647)", "1:'mith'"},
    {'F', "SUBSTRING(Name FROM 2147483647)", "1:NULL"},
    {'F', "LEFT('abc', 5)", "1:'abc'"},          {'F', "RIGHT('abc', 5)", "1:'abc'"},
    {'F', "RIGHT('abc', 2)", "1:'bc'"},          {'F', "LEFT('abc', -1)", "1:NULL"},
    {'F', "REPEAT('ab', 0)", "1:NULL"},          {'F', "REPEAT('ab', 3)", "1:'ababab'"},
    {'H', "LEFT(Name, Amount)", "1:'Smith'"},    {'H', "RIGHT(Name, Amount)", "1:'Smith'"},
    {'H', "REPEAT(Name, Amount)", "1:NULL"},
    {'F', "POS('b' IN 'abcb')", "6:2"},          {'F', "POS('' IN 'abc')", "6:0"},
    {'B', "POS('a' IN Name)", "6:0"},            {'F', "OCCURS('aa' IN 'aaaa')", "6:2"},
    {'F', "REPLACE('a' WITH 'xy' IN 'banana')", "1:'bxynxynxy'"}, {'F', "REPLACE('an' WITH '' IN 'an')", "1:NULL"},
    {'F', "REPLACE('m' WITH 'M' IN Name)", "1:'SMith'"},
    // A find text equal to the replacement under the locale (a soft hyphen is ignored) changes nothing.
    {'F', "REPLACE('m\xAD' WITH 'm' IN Name + 'm\xAD')", "1:'Smithm\xAD'"},
    {'F', "TRIM(BOTH 'x' FROM 'xxaxx')", "1:'a'"}, {'F', "TRIM(LEADING 'x' FROM 'xxaxx')", "1:'axx'"},
    {'F', "TRIM(TRAILING 'x' FROM 'xxaxx')", "1:'xxa'"}, {'F', "ALLTRIM('   ')", "1:NULL"},
    {'F', "LENGTH(Name)", "6:5"},                {'B', "LENGTH(Name)", "6:0"},
    {'F', "UPPER(Name)", "1:'SMITH'"},           {'F', "LOWER(Name)", "1:'smith'"},
    {'B', "UPPER(Name)", "1:NULL"},              {'B', "CONCAT(Name, Name)", "1:''"},
    {'F', "CONCAT(Name, 'x')", "1:'Smithx'"},

    // Date and time functions.
    {'F', "EXTRACT(YEAR FROM Born)", "6:2000"},  {'F', "EXTRACT(MONTH FROM Born)", "6:3"},
    {'F', "EXTRACT(DAY FROM Born)", "6:1"},      {'F', "EXTRACT(WEEK FROM Born)", "6:9"},
    {'F', "EXTRACT(DAYOFWEEK FROM Born)", "6:3"}, {'F', "EXTRACT(DAYOFWEEK FROM Born + 4)", "6:7"},
    {'F', "EXTRACT(DAYOFYEAR FROM Born)", "6:61"}, {'F', "EXTRACT(HOUR FROM Born)", "6:0"},
    {'F', "EXTRACT(HOUR FROM At)", "6:10"},      {'F', "EXTRACT(MINUTE FROM At)", "6:5"},
    {'F', "EXTRACT(SECOND FROM At)", "6:0"},     {'F', "EXTRACT(MSECOND FROM At)", "6:250"},
    {'F', "EXTRACT(YEAR FROM At)", "6:0"},       {'F', "EXTRACT(DAY FROM Stamp + 86400000)", "6:2"},
    {'B', "EXTRACT(YEAR FROM Born)", "6:NULL"},
    {'F', "YEARSFROMMSECS(31536000000)", "6:1"}, {'F', "DAYSFROMMSECS(90000000)", "6:1"},
    {'F', "HOURSFROMMSECS(90000000)", "6:1"},    {'F', "MINSFROMMSECS(90061000)", "6:1"},
    {'F', "SECSFROMMSECS(90061000)", "6:1"},     {'F', "MSECSFROMMSECS(90061005)", "6:5"},
    {'B', "YEARSFROMMSECS(Big)", "6:NULL"},
    {'F', "CURRENT_DATE", "2:2026-12-12"},       {'F', "CURRENT_TIME", "10:06:30:15.500"},
    {'F', "CURRENT_TIMESTAMP", "11:2026-12-12 06:30:15.500"},

    // Numeric functions.
    {'F', "ROUND(2.5)", "7:3"},                  {'F', "ROUND(-2.5)", "7:-3"},
    {'F', "ROUND(1.2345, 2)", "7:1.23"},         {'F', "TRUNCATE(1.239, 2)", "7:1.23"},
    {'F', "TRUNCATE(-1.5)", "7:-1"},             {'F', "ROUND(Amount)", "6:10"},
    {'F', "ROUND(Total, 1)", "8:12.3/2"},        {'F', "ROUND(Price, 255)", "7:2.5"},
    {'F', "CEILING(1.2)", "18:2"},               {'F', "FLOOR(-1.2)", "18:-2"},
    {'F', "CEILING(5000000000.5)", "18:5000000001"}, {'F', "FLOOR(1E300)", "18:NULL"},
    {'F', "SIGN(-0.5)", "6:-1"},                 {'F', "SIGN(0)", "6:0"},
    {'F', "PI()", "7:3.141592653589793"},         {'F', "ACOS(2)", "7:NULL"},
    {'F', "ACOS(1)", "7:0"},                     {'F', "ASIN(-2)", "7:NULL"},
    {'F', "LOG(0)", "7:NULL"},                   {'F', "LOG10(100)", "7:2"},
    {'F', "EXP(1000)", "7:NULL"},                {'F', "COT(0)", "7:NULL"},
    {'F', "SQRT(16)", "7:4"},                    {'F', "POWER(2, 10)", "7:1024"},
    {'F', "POWER(2, -2)", "7:0.25"},             {'F', "POWER(NULL, 2)", "7:NULL"},
    {'F', "ATAN2(1, 1)", "7:0.7853981633974483"}, {'F', "ABS(-5)", "6:5"},
    {'F', "ABS(-Total)", "8:12.34/2"},           {'F', "DEGREES(PI())", "7:180"},
    {'F', "RAND(RANGE 1)", "7:0"},               {'B', "ABS(Amount)", "6:NULL"},

    // Conditional functions.
    {'F', "IF(Active, 1, 2)", "6:1"},            {'B', "IF(Active, 1, 2)", "6:2"},
    {'B', "IFNULL(Name THEN 'a' ELSE 'b')", "1:'a'"}, {'F', "IFNULL(Name THEN 'a' ELSE 'b')", "1:'b'"},
    {'F', "COALESCE(NULL, Name)", "1:'Smith'"},  {'B', "COALESCE(NULL, Name)", "1:NULL"},
    {'F', "NULLIF(1, 1)", "6:NULL"},             {'F', "NULLIF(1, 2)", "6:1"},
    {'F', "CASE Amount WHEN 1 THEN 'a' END", "1:NULL"},
    {'F', "CASE WHEN Amount > 1 THEN 'a' ELSE 'bb' END", "1:'a'"},
    {'F', "CASE Amount WHEN 10 THEN 'ten' WHEN 2 THEN 'two' ELSE 'x' END", "1:'ten'"},

    // CAST: a value that does not convert gives NULL.
    {'F', "CAST(Amount AS VARCHAR(10))", "1:'10'"}, {'F', "CAST('12' AS INTEGER)", "6:12"},
    {'F', "CAST('x' AS INTEGER)", "6:NULL"},     {'F', "CAST(70000 AS SMALLINT)", "5:NULL"},
    {'F', "CAST(Notes AS VARCHAR(4))", "1:'memo'"}, {'F', "CAST(Born AS TIMESTAMP)", "11:2000-03-01 00:00"},
    {'F', "CAST(1 AS BOOLEAN)", "4:TRUE"},       {'F', "CAST(REPEAT('7', 600) AS INTEGER)", "6:NULL"},
    {'B', "CAST(Name AS INTEGER)", "6:NULL"},

    // Custom functions: a call that returns nothing or raises gives NULL.
    {'F', "Discount(Price, Amount)", "7:-7.5"},  {'F', "Discount(Price, 0)", "7:NULL"},
    {'F', "Discount(Price, 99)", "7:NULL"},
};
// clang-format on

TEST(ExpressionEvaluation, TextsGiveTheirValueAndNullFlag) {
    // One fixture serves the whole table, so a case must not depend on what an earlier one left
    // behind.
    EvalFixture fx;
    // The CURRENT_ functions can be compared with fixed texts only while the clock stands still,
    // so it is set before the first case runs.
    platform::SetClockForTesting([] { return platform::EncodeDate(2026, 12, 12) + platform::EncodeTime(6, 30, 15, 500); });
    for (const EvalCase& c : kCases) {
        std::string actual;
        // An exception becomes the actual text, so a case that raises fails under its own name and
        // the remaining cases still run.
        try {
            actual = fx.Evaluate(c.Text, c.Record);
        } catch (const EEngineError& e) {
            // The engine error has its own handler because its message is read from Context, not
            // from what().
            actual = "raised " + e.Context.Message;
        } catch (const std::exception& e) {
            actual = std::string("raised ") + e.what();
        }
        EXPECT_EQ(actual, c.Expected) << "record " << c.Record << ": " << c.Text;
    }
    // Ends the clock override for the tests that follow. The loop catches engine and standard
    // exceptions and EXPECT_EQ does not leave the function, so this line is also reached when
    // cases fail.
    platform::SetClockForTesting({});
}

// Not every domain error turns into NULL. In the table above LOG(0) and ACOS(2) do, but the errors
// here leave the evaluator as platform exceptions, so a caller has to expect those as well as
// EEngineError.
TEST(ExpressionEvaluation, DomainErrorsThatAreNotNullPassToTheCaller) {
    EvalFixture fx;
    try {
        fx.Evaluate("SQRT(-1)", 'F');
        // Reached only when nothing was raised; without it a quiet result would pass.
        ADD_FAILURE() << "SQRT(-1) gave a value";
    } catch (const platform::EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // Total is 12.34, so the product is 1.234E16. A 64-bit count of 0.0001 units ends near
    // 9.22E14.
    EXPECT_THROW(fx.Evaluate("Total * 1000000000000000", 'F'), platform::EOverflow);
    // Price is 2.5, so the first product, 2.5E308, is already past the largest double of about
    // 1.8E308.
    EXPECT_THROW(fx.Evaluate("Price * 1E308 * 10", 'F'), platform::EOverflow);
    // The divisor is tiny but not zero, so this is no division by zero, which would give NULL: 10
    // / 1E-310 would be 1E311, which no double holds.
    EXPECT_THROW(fx.Evaluate("Amount / 1E-310", 'F'), platform::EOverflow);
    // A large integral power is a handful of multiplications, not a loop over the exponent.
    EXPECT_EQ(fx.Evaluate("POWER(1.0000001, 2000000000)", 'F').substr(0, 4), "7:7.");
}

// Columns are loaded when the evaluation reaches them, and Loaded lists them by name. The list is
// compared as a whole after each text, so it must start empty for each Evaluate; a second name in
// it means that an operand was read without need.
TEST(ExpressionEvaluation, ShortCircuitSkipsTheColumnsOfTheRightOperand) {
    EvalFixture fx;
    // Amount is 10, so the left side is FALSE and settles the AND before Name is needed.
    fx.Evaluate("Amount = 1 AND Name = 'x'", 'F');
    EXPECT_EQ(fx.Loaded, (std::vector<std::string>{"Amount"}));
    // Here the left side is TRUE, which settles the OR.
    fx.Evaluate("Amount = 10 OR Name = 'x'", 'F');
    EXPECT_EQ(fx.Loaded, (std::vector<std::string>{"Amount"}));
    // The first item already matches, so the column Small behind it is not read.
    fx.Evaluate("Amount IN (10, Small)", 'F');
    EXPECT_EQ(fx.Loaded, (std::vector<std::string>{"Amount"}));
    // Name has a value on this record, so COALESCE stops there and Code stays unread.
    fx.Evaluate("COALESCE(Name, Code)", 'F');
    EXPECT_EQ(fx.Loaded, (std::vector<std::string>{"Name"}));
}

TEST(ExpressionEvaluation, ColumnWithoutLoaderRaisesNamingTheColumn) {
    EvalFixture fx;
    TExpTree tree = fx.H.ParseAndVerify("Amount + 1 > 2", kSql);
    try {
        // No loader is passed, so the evaluator cannot fetch Amount. It must raise an error that
        // names the column and not go on with a cell that was never filled.
        EvaluateExpression(tree.get(), nullptr, nullptr, nullptr, 0);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11949);
        EXPECT_EQ(e.Context.Message, "Internal error: Column \"Amount\" specified illegally");
    }
}

TEST(ExpressionEvaluation, ConcatenationIsSizedFromTheLoadedOperands) {
    EvalFixture fx;
    // The tree is verified before the cells are replaced, so the sizes checked below have to come
    // from what the loader delivers during Run, not from the declared column sizes.
    TExpTree tree = fx.H.ParseAndVerify("Name + [first name]", kSql);
    fx.Records['F'][7] = TextCell(std::string(10, 'a'));   // DataSize 11
    fx.Records['F'][20] = TextCell(std::string(20, 'b'));  // DataSize 21
    fx.Run(tree.get(), 'F');
    // Each operand's size counts one terminating byte and the result needs just one: 11 + 21 - 1 =
    // 31, which leaves a text of 30.
    EXPECT_EQ(tree->DataSize(), 31);
    EXPECT_EQ(ExprTextLength(*tree), 30u);
    // A loader that delivers texts longer than any column still gets the whole concatenation.
    fx.Records['F'][7] = TextCell(std::string(3000, 'a'));
    // The same tree runs again, so a result that took 31 bytes in the first run must now find room
    // for 3000 + 20 characters.
    fx.Run(tree.get(), 'F');
    EXPECT_EQ(ExprTextLength(*tree), 3020u);
}

TEST(ExpressionEvaluation, TextSearchAsksTheColumnsCursor) {
    EvalFixture fx;
    EXPECT_EQ(fx.Evaluate("TEXTSEARCH('mit' IN Name)", 'F'), "4:TRUE");
    // The cursor notes the size it was called with. Smith arrives as 5, the length of the text
    // without a terminating byte.
    EXPECT_EQ(fx.Cursor.LastValueSize, 5);
    EXPECT_EQ(fx.Evaluate("TEXTOCCURS('mit' IN Name)", 'F'), "6:1");
    // A NULL column has no words: its size reaches the cursor as 0, never as -1.
    EXPECT_EQ(fx.Evaluate("TEXTSEARCH('mit' IN Name)", 'B'), "4:FALSE");
    EXPECT_EQ(fx.Cursor.LastValueSize, 0);
    // A column that no cursor stands behind: FALSE and 0.
    fx.SetDataSource = false;
    // The same text was found on this record above, so FALSE can only come from the absent cursor.
    EXPECT_EQ(fx.Evaluate("TEXTSEARCH('mit' IN Name)", 'F'), "4:FALSE");
    EXPECT_EQ(fx.Evaluate("TEXTOCCURS('mit' IN Name)", 'F'), "6:0");
}

// The tree is put together by hand to get a text argument whose size is never set: SetExprText
// fills the words, but the second argument gets only its types and a cursor.
TEST(ExpressionEvaluation, TextSearchTreatsAValueSizeOfZeroAsEmpty) {
    EvalFixture fx;
    TExpTree node(new TExpToken);
    node->TokenType = etFUNC;
    node->TokenOperator = eoTEXTSEARCH;
    node->DataType = fldBOOLEAN;
    // A BOOLEAN result takes two bytes, which ExprWord reads back at the end.
    node->SetDataSize(2);
    TExpToken* words = new TExpToken;
    words->TokenType = etCONST;
    words->DataType = fldSTRING;
    SetExprText(*words, "x", 1);
    // Nothing in this test frees the tokens made with new; they are handed to the tree here.
    node->SetArgumentExpToken(0, words);
    TExpToken* column = new TExpToken;  // a value that came with a size of 0
    column->TokenType = etCONST;
    column->DataType = fldSTRING;
    column->DataSource = &fx.Cursor;
    node->SetArgumentExpToken(1, column);
    // A mark that differs from the expected 0. If the evaluator never asked the cursor, -5 would
    // still be there and the check would fail.
    fx.Cursor.LastValueSize = -5;
    fx.Run(node.get(), 'F');
    EXPECT_EQ(fx.Cursor.LastValueSize, 0);
    EXPECT_EQ(ExprWord(*node), 0);
}

TEST(ExpressionEvaluation, LastAutoIncComesFromTheQuerysSourceTable) {
    EvalFixture fx;
    // LASTAUTOINC is an INTEGER that the data source of its node answers; the fixture's source
    // gives 42.
    EXPECT_EQ(fx.Evaluate("LASTAUTOINC('t')", 'F'), "6:42");
    TExpTree tree = fx.H.ParseAndVerify("LASTAUTOINC('t')", kSql);
    // Without a source there is no table to ask, and the function must then give 0. Taking the
    // source away after the verification leaves the rest of the node as it was in the first
    // evaluation.
    tree->DataSource = nullptr;
    fx.Run(tree.get(), 'F');
    EXPECT_EQ(ReadValue<int32_t>(tree->Value()), 0);
}

TEST(ExpressionEvaluation, InWithSubSelectAsksTheSubQueryForEveryRecord) {
    // The sub-query sees the value of the current record: the Amount of 10 on record F is found,
    // the huge one on record H is not. NOT IN turns the same answer round.
    EvalFixture fx;
    EXPECT_EQ(fx.Evaluate("Amount IN (SELECT Amount FROM t)", 'F'), "4:TRUE");
    EXPECT_EQ(fx.Evaluate("Amount NOT IN (SELECT Amount FROM t)", 'F'), "4:FALSE");
    EXPECT_EQ(fx.Evaluate("Amount IN (SELECT Amount FROM t)", 'H'), "4:FALSE");
    // Three evaluations make three calls, so an answer is not kept from one record to the next,
    // nor shared by IN and NOT IN.
    EXPECT_EQ(fx.SubQuery.Calls, 3);
}

// The arguments of a custom function travel as fields of one record, each with a name, an offset
// and a flag. A column gives a name made of its own name and its position counted from 1, such as
// _Price_1; a literal has no name to offer and becomes Param_2.
TEST(ExpressionEvaluation, CustomFunctionReceivesNamedParametersInOneRecord) {
    EvalFixture fx;
    fx.Evaluate("Discount(Price, Amount)", 'F');
    // The size is asserted because the lines below index into the vector, which would be undefined
    // behaviour on a shorter one.
    ASSERT_EQ(fx.Services.LastParams.size(), 2u);
    // The text says Discount, but the function is called by its name in upper case.
    EXPECT_EQ(fx.Services.LastName, "DISCOUNT");
    EXPECT_EQ(fx.Services.LastParams[0].FieldName, "_Price_1");
    EXPECT_EQ(fx.Services.LastParams[0].Offset, 0);
    EXPECT_EQ(fx.Services.LastParams[1].FieldName, "_Amount_2");
    // The first parameter takes 9 bytes, the 8 of a double and one more, so the second starts at
    // 9.
    EXPECT_EQ(fx.Services.LastParams[1].Offset, 9);
    fx.Evaluate("Discount(Price, 3)", 'B');
    EXPECT_EQ(fx.Services.LastParams[1].FieldName, "Param_2");
    // One flag for each parameter, in order: 0 for Price, which is NULL on record B, and 1 for the
    // literal 3.
    EXPECT_EQ(fx.Services.LastFlags, (std::vector<int>{0, 1}));
}

TEST(ExpressionEvaluation, CustomFunctionRecordTooLargeForItsOffsetsIsNull) {
    EvalFixture fx;
    // 64 parameters of 1100 bytes exceed the 16-bit offsets of the record.
    TFunctionDefinition wide;
    // The node is given a pointer to this definition, so it is declared ahead of the tree and
    // outlives it.
    wide.FunctionName = "Wide";
    wide.ResultType = fldINTEGER;
    wide.ParamCount = 64;
    TExpTree node(new TExpToken);
    node->TokenType = etFUNC;
    node->TokenOperator = eoCUSTOMFUNC;
    node->TokenLiteral = "Wide";
    node->DataType = fldINTEGER;
    node->SetDataSize(4);
    node->FunctionDefinition = &wide;
    // The sizes add up to 70400, and the limit of 65535 is already passed by the 60th parameter,
    // at 66000. The sum must be checked in a type wider than the offsets: cut to 16 bits, 70400
    // would become 4864 and look like a valid place in the record.
    for (int i = 0; i < 64; ++i) {
        TExpToken* arg = new TExpToken;
        arg->TokenType = etCONST;
        arg->DataType = fldBYTES;
        arg->SetDataSize(1100);
        node->SetArgumentExpToken(i, arg);
    }
    // Cleared so that the count below belongs to this run alone.
    fx.Services.Calls = 0;
    fx.Run(node.get(), 'F');
    EXPECT_TRUE(node->IsNull);
    // A call that fails also gives NULL, so the count is needed to show that the function was
    // never reached and the size check made the result NULL.
    EXPECT_EQ(fx.Services.Calls, 0);
}

// A NULL text takes part as the empty text even when its buffer holds bytes, as a node unpacked
// from a peer may.
TEST(ExpressionEvaluation, NullTextsTakePartAsEmptyWhateverTheirBuffer) {
    // Sets the flag after the text, so a token can be NULL and still hold bytes, a state in which
    // flag and buffer disagree.
    auto text = [](const char* value, bool isNull) {
        TExpToken* t = new TExpToken;
        t->TokenType = etCONST;
        t->DataType = fldSTRING;
        SetExprText(*t, value, std::strlen(value));
        t->IsNull = isNull;
        return t;
    };
    // In each case the buffer would give another answer than the empty text. Using zzz, the sum
    // would be 'xzzz', x >= zzz would be FALSE and x < zzz would be TRUE; against the empty text
    // they are 'x', TRUE and FALSE.
    struct {
        TExpTokenType Kind;
        TExpOperator Op;
        uint8_t Type;
        const char* Expected;
    } cases[] = {
        {etBINARY, eoADD, fldSTRING, "1:'x'"},
        {etBINARY, eoGE, fldBOOLEAN, "4:TRUE"},
        {etBINARY, eoLT, fldBOOLEAN, "4:FALSE"},
        {etEXTBINARY, eoLIKE, fldBOOLEAN, "4:FALSE"},
    };
    for (const auto& c : cases) {
        TExpTree node(new TExpToken);
        node->TokenType = c.Kind;
        node->TokenOperator = c.Op;
        node->DataType = c.Type;
        // Two bytes suffice for both result types: a BOOLEAN word, or the text x with its
        // terminating byte.
        node->SetDataSize(2);
        TExpToken* left = text("x", false);
        // LIKE gets x% because zzz would not match x in either case and so could not show whether
        // the buffer was used.
        TExpToken* right = text(c.Op == eoLIKE ? "x%" : "zzz", true);
        // The operands sit in different places: etBINARY nodes have a left and a right token,
        // while LIKE, an etEXTBINARY node, takes its operands from the argument list.
        if (c.Kind == etBINARY) {
            node->LeftExpToken = left;
            node->RightExpToken = right;
        } else {
            node->SetArgumentExpToken(0, left);
            node->SetArgumentExpToken(1, right);
        }
        // The tree holds constants only, so no loader is needed.
        EvaluateExpression(node.get(), nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(EvalFixture::Render(*node), c.Expected) << c.Op;
    }
}

// The deepest trees the parser builds are evaluated and prepared within the stack, also under the
// sanitizers' large frames.
TEST(ExpressionEvaluation, DeepestParsedTreesEvaluateAndPrepare) {
    EvalFixture fx;
    struct {
        const char* Start;
        const char* Step;
        const char* Expected;
    } cases[] = {{"Amount", " + 1", "6:1010"}, {"Active", " AND Active", "4:TRUE"}, {"Name", " || 'x'", ""}};
    for (const auto& c : cases) {
        std::string text = c.Start;
        // The operators group from the left, so each step puts one more level on top of the tree:
        // 1000 steps make it about 1000 levels deep. The sum shows that no level was lost, as 10 +
        // 1000 gives 1010.
        for (int i = 0; i < 1000; ++i) text += c.Step;
        TExpTree tree = fx.H.ParseAndVerify(text, kSql);
        fx.Run(tree.get(), 'F');
        const std::string value = EvalFixture::Render(*tree);
        // The value of the concatenation is built here instead of in the table: Smith and one x
        // for each of the 1000 steps.
        if (*c.Expected) EXPECT_EQ(value, c.Expected) << c.Step;
        else EXPECT_EQ(value, "1:'Smith" + std::string(1000, 'x') + "'") << c.Step;
        // Preparation walks the same depth and returns a tree of its own, which must give the
        // value of the tree it was made from.
        TExpTree prepared(PrepareFilterTokens(tree.get(), &fx, &EvalFixture::Load, 0, false, false));
        fx.Run(prepared.get(), 'F');
        EXPECT_EQ(EvalFixture::Render(*prepared), value) << c.Step;
    }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

using namespace exprtest;

// The same IN node with its packed items turned into arguments, as a list with a non-literal
// item holds them.
void Unpack(TExpToken* in) {
    // ASSERT_TRUE leaves only this helper, not the test that called it, and it compiles here
    // because the helper returns void.
    ASSERT_TRUE(in->ConstList) << ExpressionToText(in);
    for (int32_t i = 0; i < in->ConstList->Count(); ++i) {
        auto* item = new TExpToken;
        in->ConstList->Load(i, *item);
        // Argument 0 is the tested value, so appending at ArgumentCount() puts the items behind it
        // in their list order.
        in->SetArgumentExpToken(in->ArgumentCount(), item);
    }
    // The list goes only after its items are copied out. If it stayed, the node would hold the
    // items twice and the evaluation could still use the packed form.
    in->ConstList.reset();
}

// A list of literals is looked up packed (integers by value, texts by their order); the result
// must be that of comparing each item in turn, for every value type, NULL and record, before and
// after the filter preparation folds the items to the column's type.
TEST(ExpressionEvaluation, PackedListsAnswerAsTheirItemsOneByOne) {
    EvalFixture fx;
    struct Case {
        const char* Text;
        const char* Full;  // expected on the record with every column set
    };
    // The item types often differ from the column's. 10.0 must equal the integer 10, 10.5 must not
    // be cut to 10, 9999999999 does not fit an INTEGER, and 12.341 must not be rounded to the
    // 12.34 of Total.
    const Case cases[] = {
        {"Amount IN (1, 10, 3)", "4:TRUE"},           {"Amount IN (1, 10.0)", "4:TRUE"},
        {"Amount IN (1, 10.5, 9999999999)", "4:FALSE"}, {"Amount IN (NULL, 2)", "4:FALSE"},
        {"Amount NOT IN (9, 11, NULL)", "4:TRUE"},    {"Amount IN (TRUE)", "4:TRUE"},
        {"Small IN (30000, 2)", "4:TRUE"},            {"Qty IN (1, 65535)", "4:TRUE"},
        {"Big IN (1, 2)", "4:FALSE"},                 {"Price IN (3, 2.5)", "4:TRUE"},
        {"Price IN (2, 3)", "4:FALSE"},               {"Total NOT IN (5, 12)", "4:TRUE"},
        {"Total IN (12.341)", "4:FALSE"},           {"Name IN ('x', 'Smith', 'A')", "4:TRUE"},
        {"Name IN ('smith', 'Smit')", "4:FALSE"},     {"Name IN ('', 'Smith')", "4:TRUE"},
        {"Name NOT IN ('Smith', NULL)", "4:FALSE"},   {"Code IN ('A', 'AB')", "4:TRUE"},
        {"Born IN ('2001-01-01', '2000-03-01')", "4:TRUE"}, {"Stamp IN ('2000-03-01')", "4:TRUE"},
        {"Active IN (FALSE)", "4:FALSE"},             {"'Smith' IN ('x', 'Smith')", "4:TRUE"},
    };
    for (const Case& c : cases) {
        for (const bool prepare : {false, true}) {
            // The text is parsed twice because Unpack changes its tree and each run writes its
            // results into the nodes.
            TExpTree packed = fx.H.ParseAndVerify(c.Text, kSql);
            TExpTree unpacked = fx.H.ParseAndVerify(c.Text, kSql);
            // Unpacking comes before the preparation, so that both forms go through it and its
            // handling of single items is tested too.
            Unpack(unpacked.get());
            if (prepare) {
                // The old tree is deleted once the new one has been returned, so a prepared tree
                // must not share tokens with its source.
                packed.reset(PrepareFilterTokens(packed.get(), &fx, &EvalFixture::Load, 0, false, false));
                unpacked.reset(PrepareFilterTokens(unpacked.get(), &fx, &EvalFixture::Load, 0, false, false));
                // The preparation has to keep the list packed. Otherwise the checks below would
                // compare two lists of single items and say nothing about the packed lookup.
                ASSERT_TRUE(packed->ConstList) << c.Text;
            }
            // Comparing and rendering must not tell the two forms apart, so that code which
            // matches or prints expressions need not know how a list is held.
            EXPECT_TRUE(CompareExpressions(packed.get(), unpacked.get())) << c.Text;
            EXPECT_EQ(ExpressionToText(packed.get()), ExpressionToText(unpacked.get())) << c.Text;
            for (const char record : {'F', 'B', 'H'}) {
                fx.Run(packed.get(), record);
                const std::string got = EvalFixture::Render(*packed);
                fx.Run(unpacked.get(), record);
                EXPECT_EQ(got, EvalFixture::Render(*unpacked)) << record << " " << prepare << ": " << c.Text;
                // Only record F has a written answer. For the records with NULL and huge values it
                // is enough that both forms agree.
                if (record == 'F') {
                    EXPECT_EQ(got, c.Full) << prepare << ": " << c.Text;
                }
            }
        }
    }
}

// A parameter mark or an expression among the items keeps every item a node of its own, in order.
TEST(ExpressionEvaluation, ListsWithOtherItemsStayNodes) {
    EvalFixture fx;
    // Small is a column, so its value is unknown until a record is loaded and the list cannot be
    // packed.
    TExpTree tree = fx.H.ParseAndVerify("Amount IN (1, 2, Small, 10)", kSql);
    EXPECT_FALSE(tree->ConstList);
    // Five arguments: the tested Amount and the four items.
    ASSERT_EQ(tree->ArgumentCount(), 5);
    EXPECT_EQ(ExpressionToText(tree.get()), "Amount IN (1 , 2 , Small , 10)");
    // Amount is 10 and matches only the last item, so the search has to pass the literals and the
    // column Small, which is 30000, before it succeeds.
    fx.Run(tree.get(), 'F');
    EXPECT_EQ(EvalFixture::Render(*tree), "4:TRUE");
}

}  // namespace
}  // namespace korvel
