// Filter preparation: the rewritten tree shown as text with its flags, the folding of constants
// only into values they equal, and prepared trees that select the same records as the texts they
// came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/filter.h"
#include "engine/lib/expr/operators.h"
#include "eval_test_support.h"

namespace korvel {
namespace {

using namespace exprtest;

// Spells an operator for Show. One without a spelling appears as "op" and its number, so an
// unexpected rewrite still shows up in a failed comparison.
std::string OperatorText(TExpOperator op) {
    switch (op) {
        case eoEQ: return "=";
        case eoNE: return "<>";
        case eoGT: return ">";
        case eoLT: return "<";
        case eoGE: return ">=";
        case eoLE: return "<=";
        case eoAND: return "AND";
        case eoOR: return "OR";
        case eoADD: return "+";
        case eoSUB: return "-";
        case eoMUL: return "*";
        case eoDIV: return "/";
        case eoLIKE: return "LIKE";
        case eoNOTLIKE: return "NOT LIKE";
        case eoIN: return "IN";
        case eoBETWEEN: return "BETWEEN";
        default: return "op" + std::to_string(op);
    }
}

// Constants as value:type, "!" when flagged invalid; [ ] marks a compare node; flags p=N and ci.
std::string Show(TExpToken* t) {
    // A missing child or a preparation that returned no tree prints as nil, so callers need no
    // null check of their own.
    if (!t) return "nil";
    std::string flags;
    // The flags are printed on binary, compare and list-like nodes only. A flag set on a constant,
    // field or unary node does not show, so the expected texts cannot detect one there.
    if (t->PartialLength) flags += " p=" + std::to_string(t->PartialLength);
    if (t->CaseInsensitive) flags += " ci";
    switch (t->TokenType) {
        case etCONST: {
            std::string value = EvalFixture::Render(*t);
            // Render puts the type first, and this moves it behind the value: "6:2" becomes "2:6".
            // The cut is at the first colon, so colons inside a string or a time stay in the
            // value.
            value = value.substr(value.find(':') + 1) + ":" + std::to_string(t->DataType);
            return value + (t->InvalidValue ? "!" : "");
        }
        case etFIELD: return t->FieldName;
        case etUNARY: return OperatorText(t->TokenOperator) + Show(t->LeftExpToken);
        case etBINARY:
            // Every binary node gets its own parentheses, which makes the nesting of AND chains
            // part of the compared text.
            return "(" + Show(t->LeftExpToken) + " " + OperatorText(t->TokenOperator) + " " + Show(t->RightExpToken) +
                   flags + ")";
        case etCOMPARE:
            // Square brackets keep a compare node apart from an ordinary binary one with the same
            // operands, so a test notices which of the two the preparation chose.
            return "[" + Show(t->LeftExpToken) + " " + OperatorText(t->TokenOperator) + " " + Show(t->RightExpToken) +
                   flags + "]";
        default: {
            // Functions go by the name in their literal; other nodes with arguments, such as IN or
            // BETWEEN, go by their operator.
            std::string s = (t->TokenType == etFUNC ? t->TokenLiteral : OperatorText(t->TokenOperator)) + "(";
            for (int32_t i = 0; i < t->ArgumentCount(); ++i) s += (i ? "," : "") + Show(t->GetArgumentExpToken(i));
            // Packed list items, shown as the constants they stand for.
            TExpToken item;
            // The items follow the ordinary arguments, so IN(Amount,1:6,3:6) reads the same
            // whether the constants are argument nodes or packed. The leading comma relies on at
            // least one argument standing before them.
            for (int32_t i = 0; t->ConstList && i < t->ConstList->Count(); ++i) {
                // One scratch token serves all items: each Load replaces the last item, so it has
                // to be shown before the next round.
                t->ConstList->Load(i, item);
                s += "," + Show(&item);
            }
            return s + ")" + flags;
        }
    }
}

// One text with its two preparation options and the tree expected in Show's notation. For
// instance, "[Name = 'Sm':1 p=2]" is a compare node on a string constant of which two characters
// count, and "2.9:7!" is a float constant left unfolded and flagged invalid.
struct PrepareCase {
    const char* Text;
    bool CaseInsensitive, NoPartialMatch;
    const char* Expected;
};

// clang-format off
const PrepareCase kPrepareCases[] = {
    // Filter form 'abc*': a prefix comparison of the given length.
    {"Name = 'Sm*'", false, false, "[Name = 'Sm':1 p=2]"},
    {"Name = 'Sm**'", false, false, "[Name = 'Sm':1 p=2]"},
    {"Name = 'Sm*'", true, false, "[Name = 'Sm':1 p=2 ci]"},
    {"Name = 'Sm*'", false, true, "[Name = 'Sm*':1]"},
    {"Name = 'Smith'", true, false, "[Name = 'Smith':1 ci]"},
    {"Name = 'Smith'", false, false, "(Name = 'Smith':1)"},
    {"Name = 'a*c*'", false, false, "(Name = 'a*c*':1)"},
    {"Name = '*'", false, false, "(TRUE:4 = TRUE:4)"},
    {"Name <> '**'", false, false, "(TRUE:4 <> TRUE:4)"},
    {"Name > 'Sm*'", false, false, "(Name > 'Sm*':1)"},
    // LIKE prefixes, with the escape character resolved in the kept prefix.
    {"Name LIKE 'ab%'", false, false, "[Name = 'ab':1 p=2]"},
    {"Name NOT LIKE 'ab%%'", false, false, "[Name <> 'ab':1 p=2]"},
    {"Name LIKE 'ab\\%%' ESCAPE '\\'", false, false, "[Name = 'ab%':1 p=3]"},
    {"Name LIKE 'a\\%b%' ESCAPE '\\'", false, false, "[Name = 'a%b':1 p=3]"},
    {"Name LIKE 'a!bc%' ESCAPE '!'", false, false, "[Name = 'abc':1 p=3]"},
    {"Name LIKE 'ab\\%' ESCAPE '\\'", false, false, "LIKE(Name,'ab\\%':1,'\\':1)"},
    {"Name LIKE 'a_c%'", false, false, "LIKE(Name,'a_c%':1)"},
    {"Name LIKE '%abc'", false, false, "LIKE(Name,'%abc':1)"},
    {"Name LIKE '%'", false, false, "(TRUE:4 = TRUE:4)"},
    {"Name LIKE 'ab%'", true, false, "[Name = 'ab':1 p=2]"},
    // UPPER and LOWER on both sides: case-insensitive, the call folded to a constant.
    {"UPPER(Name) = UPPER('smith')", false, false, "(UPPER(Name) = 'SMITH':1 ci)"},
    {"UPPER(Name) = LOWER('smith')", false, false, "(UPPER(Name) = 'smith':1)"},
    {"UPPER(Name) LIKE UPPER('sm%')", false, false, "[UPPER(Name) = 'SM':1 p=2 ci]"},
    {"LOWER(Name) IN (LOWER('A'), LOWER('B'))", false, false, "IN(LOWER(Name),'a':1,'b':1) ci"},
    {"UPPER(Name) IN (UPPER('A'), 'B')", false, false, "IN(UPPER(Name),'A':1,'B':1)"},
    // Constants fold into the column's type only when they equal the folded value.
    {"Amount = 2.9", false, false, "(Amount = 2.9:7!)"},
    {"Amount = 2.0", false, false, "(Amount = 2:6)"},
    {"Amount >= 2.1", false, false, "(Amount >= 2.1:7!)"},
    {"Small = 100000", false, false, "(Small = 100000:6!)"},
    {"Small = 100", false, false, "(Small = 100:5)"},
    {"Qty = -1", false, false, "(Qty = -1:6!)"},
    {"Big = 5", false, false, "(Big = 5:18)"},
    {"Total = 1.005", false, false, "(Total = 1.005:7!)"},
    {"Total = 1.25", false, false, "(Total = 1.25/2:8)"},
    {"Price = 3", false, false, "(Price = 3:7)"},
    {"Born = Stamp AND Amount BETWEEN 1.5 AND 3", false, false,
     "((Born = Stamp) AND BETWEEN(Amount,1.5:7!,3:6))"},
    {"Amount IN (1, 2.5, 3)", false, false, "IN(Amount,1:6,2.5:7!,3:6)"},
    {"Amount = CAST(1.5 AS DECIMAL(10,2))", false, false, "(Amount = 1.5/2:8!)"},
    {"Amount = CAST(2 AS DECIMAL(10,2))", false, false, "(Amount = 2:6)"},
    // A boolean equals every non-zero integer: it is not folded to 1.
    {"Amount = TRUE", false, false, "(Amount = TRUE:4!)"},
    {"Active = 5", false, false, "(Active = TRUE:4)"},
    // The condition and result lists of CASE stay lists; their entries are folded one by one.
    {"CASE WHEN Amount > 1 THEN 'a' ELSE 'b' END = 'a'", false, false,
     "(CASE(CASE((Amount > 1:6)),CASE('a':1,'b':1)) = 'a':1)"},
    {"CASE WHEN 1 = 1 THEN Name ELSE 'x' END = 'Smith'", false, false,
     "(CASE(CASE(TRUE:4),CASE(Name,'x':1)) = 'Smith':1)"},
    // Column-free parts are evaluated once; a written negative number stays a constant.
    {"-5 = Amount", false, false, "(-5:6 = Amount)"},
    {"Amount + 1 > 2 * 3", false, false, "((Amount + 1:6) > 6:6)"},
    {"Name = 'Sm' + '*'", false, false, "[Name = 'Sm':1 p=2]"},
    {"SUBSTRING(Name FROM 1 + 1 FOR 2) = 'mi'", false, false, "(SUBSTRING(Name,2:6,2:6) = 'mi':1)"},
};
// clang-format on

TEST(FilterPreparation, RewritesTreesWithTheirFlags) {
    // Supplies the client and loader that preparation receives, and must outlive every prepared
    // tree in the loop.
    EvalFixture fx;
    // The texts are parsed by a separate harness with filter syntax, since the fixture's own one
    // is set up for kSql.
    Harness filter(kFilter, false);
    for (const PrepareCase& c : kPrepareCases) {
        std::string actual;
        // An exception becomes the actual text, so a failing row reports its message and the
        // remaining rows still run.
        try {
            TExpTree tree = filter.ParseAndVerify(c.Text, kFilter);
            // The result is a tree of its own: it gets a second owner here while the parsed tree
            // keeps the first.
            TExpTree prepared(PrepareFilterTokens(tree.get(), &fx, &EvalFixture::Load, 0, c.CaseInsensitive,
                                                  c.NoPartialMatch));
            actual = Show(prepared.get());
        } catch (const std::exception& e) {
            actual = std::string("raised ") + e.what();
        }
        EXPECT_EQ(actual, c.Expected) << c.Text << (c.CaseInsensitive ? " [ci]" : "") << (c.NoPartialMatch ? " [np]" : "");
    }
}

// The prepared tree must select exactly the records that the unprepared text selects.
TEST(FilterPreparation, PreparedTreesSelectWhatTheTextSelects) {
    EvalFixture fx;
    Harness filter(kFilter, false);
    // Chosen around the rewrites that could change a result: prefixes with escaped wildcards,
    // constants that do not fit the column's type, booleans against integers, and CASE with
    // constant or missing branches.
    const char* texts[] = {
        "Name LIKE 'ab%'",       "Name NOT LIKE 'ab%'",     "Name LIKE 'ab\\%%' ESCAPE '\\'",
        "Name LIKE 'a\\%b%' ESCAPE '\\'", "Name LIKE 'a!bc%' ESCAPE '!'", "Name LIKE 'a!!%' ESCAPE '!'",
        "Name LIKE 'ab%%'",      "Amount = 2.9",            "Amount >= 2.1",
        "Amount < 2.5",          "Small = 100000",          "Small < 40000",
        "Qty = -1",              "Qty > -1",                "Amount IN (1, 2.5, 3)",
        "Amount BETWEEN 1.5 AND 3", "Total = 1.005",        "Total > 1.005",
        "UPPER(Name) = UPPER('ab')", "Born = CAST('2000-03-01 12:00' AS TIMESTAMP)",
        "Name LIKE '%'",         "Name NOT LIKE '%%'",      "Amount = TRUE",
        "Amount <> FALSE",       "CASE WHEN Amount > 1 THEN 'a' ELSE 'b' END = 'a'",
        "CASE WHEN 1 = 2 THEN 'x' ELSE Name END = 'ab'",     "CASE Amount WHEN 2 THEN Name END = 'abc'",
        "Amount = CAST(1.5 AS DECIMAL(10,2))", "Amount <> CAST(1.5 AS DECIMAL(10,2))", "Small < CAST(2.5 AS DECIMAL(10,1))",
        "Amount = 1.5",
    };
    // The empty name becomes a null cell. The others lie on both sides of the prefixes: 'ab\%%'
    // must take "ab%" and "ab%c" but not "abc", and the name with a real backslash would match
    // 'a\%b%' only if the escape were left unresolved in the prefix.
    const char* names[] = {"", "ab", "abc", "ab%", "ab%c", "a%bc", "a\\%bc", "a%b", "abcd", "a!", "a!x", "AB", "b"};
    struct Values {
        int32_t Amount;
        int16_t Small;
        uint16_t Qty;
        Currency Total;
    };
    // Values at which a clamped or truncated constant would wrongly match: 2 for 2.9, 32767 for
    // 100000, and 0 or 65535 for -1 in an unsigned column.
    const Values values[] = {{2, 32767, 65535, 10000}, {3, -32768, 0, 10050}, {1, 100, 1, 0}, {0, 0, 0, 0}};
    for (const char* text : texts) {
        TExpTree tree = filter.ParseAndVerify(text, kFilter);
        // Prepared once per text and then run on all 52 records, so nothing from the record
        // present at preparation may stay fixed in the tree.
        TExpTree prepared(PrepareFilterTokens(tree.get(), &fx, &EvalFixture::Load, 0, false, false));
        for (const char* name : names) {
            for (const Values& v : values) {
                // Only these four columns change; the others keep the values from the fixture's
                // constructor.
                auto& record = fx.Records['F'];
                record[7] = TextCell(name);
                record[0] = Fixed(v.Amount);
                record[1] = Fixed(v.Small);
                record[2] = Fixed(v.Qty);
                record[6] = BcdCell(v.Total, 2);
                // Both trees run on the same record, each keeping its result in its own root, so
                // the order of the two runs does not matter.
                fx.Run(tree.get(), 'F');
                fx.Run(prepared.get(), 'F');
                // Compares the result words themselves, not just zero against non-zero. IsNull is
                // not part of the comparison.
                EXPECT_EQ(ExprWord(*prepared), ExprWord(*tree))
                    << text << " with Name " << name << ", Amount " << v.Amount << ", Small " << v.Small << ", Qty "
                    << v.Qty << ", Total " << v.Total;
            }
        }
    }
}

// An integer column equals no fractional constant, whether the constant is a float or a BCD value.
TEST(FilterPreparation, AFractionMatchesNoIntegerValue) {
    EvalFixture fx;
    Harness filter(kFilter, false);
    // Covers a float constant and BCD constants of either sign, on two integer widths.
    for (const char* text : {"Amount = 1.5", "Amount = CAST(1.5 AS DECIMAL(10,2))", "Small = CAST(-1.5 AS DECIMAL(10,1))"}) {
        TExpTree tree = filter.ParseAndVerify(text, kFilter);
        TExpTree prepared(PrepareFilterTokens(tree.get(), &fx, &EvalFixture::Load, 0, false, false));
        // The integers on both sides of 1.5 and -1.5: truncating the constant would match 1 or -1,
        // rounding it away from zero would match 2 or -2.
        for (int32_t n : {-2, -1, 1, 2}) {
            auto& record = fx.Records['F'];
            // Both columns get the same number, so each text meets it whichever column it names.
            record[0] = Fixed(n);
            record[1] = Fixed(static_cast<int16_t>(n));
            fx.Run(tree.get(), 'F');
            fx.Run(prepared.get(), 'F');
            // The unprepared tree is held to 0 as well, because two trees that shared the same
            // mistake would still agree with each other.
            EXPECT_EQ(ExprWord(*tree), 0) << text << " with " << n;
            EXPECT_EQ(ExprWord(*prepared), 0) << text << " prepared, with " << n;
        }
    }
}

// The filter form 'abc*' matches by prefix, with case per the filter's option.
TEST(FilterPreparation, PartialMatchesSelectByPrefix) {
    EvalFixture fx;
    Harness filter(kFilter, false);
    // Expected tells whether the record is selected. The rows with '*' alone compare TRUE with
    // TRUE, so the equality takes even a null name and the inequality takes none. With
    // NoPartialMatch the star is an ordinary character, so 'Sm*' finds "Sm*" but not "Smith".
    struct {
        const char* Text;
        bool CaseInsensitive, NoPartialMatch;
        const char* Name;
        bool Expected;
    } cases[] = {
        {"Name = 'Sm*'", false, false, "Smith", true}, {"Name = 'Sm*'", false, false, "Sm", true},
        {"Name = 'Sm*'", false, false, "S", false},    {"Name = 'Sm*'", false, false, "SMITH", false},
        {"Name = 'Sm*'", true, false, "SMITH", true},  {"Name = 'Sm*'", false, true, "Smith", false},
        {"Name = 'Sm*'", false, true, "Sm*", true},    {"Name <> 'Sm*'", false, false, "Smith", false},
        {"Name = '*'", false, false, "", true},        {"Name <> '*'", false, false, "x", false},
        {"Name = 'smith'", true, false, "SMITH", true}, {"Name = 'smith'", false, false, "SMITH", false},
    };
    for (const auto& c : cases) {
        TExpTree tree = filter.ParseAndVerify(c.Text, kFilter);
        // Prepared anew for each row, because both options take effect during preparation and not
        // when the tree is run.
        TExpTree prepared(PrepareFilterTokens(tree.get(), &fx, &EvalFixture::Load, 0, c.CaseInsensitive, c.NoPartialMatch));
        fx.Records['F'][7] = TextCell(c.Name);
        fx.Run(prepared.get(), 'F');
        // Any non-zero word counts as selected here.
        EXPECT_EQ(ExprWord(*prepared) != 0, c.Expected) << c.Text << " with " << c.Name;
    }
}

// A tuple as root has no single value to filter by, so the answer is null. The client and loader
// are null too, which means this path must not load a column. The token lives on the stack and
// stays with the caller.
TEST(FilterPreparation, RootsWithoutValueGiveNoTree) {
    TExpToken tuple;
    tuple.TokenType = etTUPLE;
    EXPECT_EQ(PrepareFilterTokens(&tuple, nullptr, nullptr, 0, false, false), nullptr);
}

// A prefix pattern ends in one or more unescaped wildcards and has none before that ending run. An
// escape of 0 means there is no escape character.
TEST(FilterPreparation, PrefixPatterns) {
    struct {
        // With backslash as the escape, 'ab\%' fails because its only wildcard is escaped, while
        // 'ab\%%' passes: the first % is literal and the second one ends the pattern. The pattern
        // '**' passes with an empty prefix, but an empty pattern has no wildcard and fails.
        const char* Pattern;
        char Wildcard, Escape;
        bool Expected;
    } cases[] = {{"abc*", '*', 0, true},      {"*", '*', 0, true},       {"**", '*', 0, true},
                 {"", '*', 0, false},         {"abc", '*', 0, false},    {"a*c*", '*', 0, false},
                 {"ab**", '*', 0, true},      {"*abc", '*', 0, false},   {"ab\\%%", '%', '\\', true},
                 {"ab\\%", '%', '\\', false}, {"%abc", '%', '\\', false}, {"\\%%", '%', '\\', true}, {"\\%b%", '%', '\\', false},
                 {"a%%b%", '%', 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPrefixPattern(c.Pattern, c.Wildcard, c.Escape), c.Expected) << c.Pattern;
}

// A value outside the target's range becomes the nearest limit and a fraction is cut off; in both
// cases the conversion still succeeds and the invalid flag reports that the result differs from
// the source. A false return is kept for type pairs that have no conversion.
TEST(FilterPreparation, ConvertConstantValueClampsAndFlags) {
    uint8_t out[64];
    bool invalid = false;
    // The value's bytes go to the start of a zeroed buffer, so the C++ type passed in must match
    // the field type named by from. Clearing out keeps a result of the previous conversion from
    // being mistaken for a new one.
    auto convert = [&](uint8_t from, auto value, uint8_t to) {
        uint8_t in[64] = {};
        std::memcpy(in, &value, sizeof value);
        std::memset(out, 0, sizeof out);
        return ConvertConstantValue(from, in, to, invalid, out, 2);
    };
    ASSERT_TRUE(convert(fldINTEGER, int32_t{100000}, fldSMALLINT));
    EXPECT_EQ(ReadValue<int16_t>(out), 32767);
    EXPECT_TRUE(invalid);
    // Cut toward zero, not rounded: 2.9 gives 2 and is flagged.
    ASSERT_TRUE(convert(fldFLOAT, 2.9, fldINTEGER));
    EXPECT_EQ(ReadValue<int32_t>(out), 2);
    EXPECT_TRUE(invalid);
    ASSERT_TRUE(convert(fldFLOAT, -1e30, fldLARGEINT));
    EXPECT_EQ(ReadValue<int64_t>(out), INT64_MIN);
    EXPECT_TRUE(invalid);
    // A negative number clamps to 0 in the unsigned type; its bit pattern would have read as
    // 65535.
    ASSERT_TRUE(convert(fldSMALLINT, int16_t{-1}, fldWORD));
    EXPECT_EQ(ReadValue<uint16_t>(out), 0);
    EXPECT_TRUE(invalid);
    TBcd bcd;
    CurrencyToBcd(2, bcd, 15000);  // 1.5
    ASSERT_TRUE(convert(fldBCD, bcd, fldINTEGER));
    EXPECT_EQ(ReadValue<int32_t>(out), 1);
    EXPECT_TRUE(invalid);
    // -20000 ten-thousandths are exactly -2. The flag is still true from the call before, so the
    // check below also shows that each conversion sets it anew.
    CurrencyToBcd(2, bcd, -20000);
    ASSERT_TRUE(convert(fldBCD, bcd, fldSMALLINT));
    EXPECT_EQ(ReadValue<int16_t>(out), -2);
    EXPECT_FALSE(invalid);
    // The integer 7 comes back as 70000 ten-thousandths, with nothing lost.
    ASSERT_TRUE(convert(fldINTEGER, int32_t{7}, fldBCD));
    EXPECT_EQ(BcdToCurrency(ReadValue<TBcd>(out)), 70000);
    EXPECT_FALSE(invalid);
    // A date widens to midnight of its day, the day number times the milliseconds per day, and so
    // stays exact.
    ASSERT_TRUE(convert(fldDATE, int32_t{730180}, fldTIMESTAMP));
    EXPECT_EQ(ReadValue<double>(out), 730180.0 * MSecsPerDay);
    EXPECT_FALSE(invalid);
    // Only the return value is checked, as a refused conversion gives no result to read.
    EXPECT_FALSE(convert(fldFLOAT, 1.0, fldDATE));
}

TEST(FilterPreparation, ReshapingOperations) {
    Harness h(kSql);
    TExpTree tree = h.ParseAndVerify("5 < Amount", kSql);
    // Works in place on the root: the operands change sides and the operator is mirrored, not
    // negated, so < turns into > and the meaning stays the same.
    ReverseComparison(tree.get());
    EXPECT_EQ(Show(tree.get()), "(Amount > 5:6)");

    // Starts as null, so the first condition appended becomes the chain itself. Each later one
    // puts a new AND on top, with the old chain on its left and the condition on its right.
    TExpToken* chain = nullptr;
    TExpTree a = h.ParseAndVerify("Amount = 1", kSql);
    TExpTree b = h.ParseAndVerify("Small = 2", kSql);
    TExpTree c = h.ParseAndVerify("Qty = 3", kSql);
    // release() gives each tree up to the chain, which leaves a single owner for all of them once
    // the final root is wrapped below.
    AppendAndCondition(chain, a.release());
    AppendAndCondition(chain, b.release());
    AppendAndCondition(chain, c.release());
    TExpTree owned(chain);
    EXPECT_EQ(Show(chain), "(((Amount = 1:6) AND (Small = 2:6)) AND (Qty = 3:6))");

    // Exchanging two conditions of an AND chain by their parent links.
    TExpToken* first = chain->LeftExpToken->LeftExpToken;
    TExpToken* last = chain->RightExpToken;
    // The links are set by hand for just the two nodes being exchanged: first hangs under the
    // inner AND, last directly under the root.
    first->UpperExpToken = chain->LeftExpToken;
    last->UpperExpToken = chain;
    // The two conditions sit at different depths. Each takes over the other's place, while the AND
    // nodes and the root pointer in chain stay as they were.
    ExchangeExpTokens(first, last);
    EXPECT_EQ(Show(chain), "(((Qty = 3:6) AND (Small = 2:6)) AND (Amount = 1:6))");
}

TEST(FilterPreparation, TreeTests) {
    Harness h(kSql);
    // Each flag is the expected answer of one tree test. A column inside SUM counts as a field but
    // not as a non-aggregated one, whereas COUNT(*) + Amount has an aggregate beside a plain
    // column and holds no constant, the star not being one.
    struct {
        const char* Text;
        bool Field, Not, NonAggregated, Constant, TextSearch, Aggregate;
    } cases[] = {
        {"Amount = 1", true, false, true, true, false, false},
        {"NOT (Amount = 1)", true, true, true, true, false, false},
        {"-(1) = 2", false, false, false, true, false, false},
        {"SUM(Amount) > 2", true, false, false, true, false, true},
        {"TEXTSEARCH('a' IN Name)", true, false, true, true, true, false},
        {"COUNT(*) + Amount", true, false, true, false, false, true},
    };
    for (const auto& c : cases) {
        // The trees are examined as parsed, without preparation, so the NOT and the constants are
        // still where the text put them.
        TExpTree tree = h.ParseAndVerify(c.Text, kSql);
        EXPECT_EQ(ContainsFieldTokens(tree.get()), c.Field) << c.Text;
        EXPECT_EQ(ContainsNotOperator(tree.get()), c.Not) << c.Text;
        EXPECT_EQ(ContainsNonAggregatedFields(tree.get()), c.NonAggregated) << c.Text;
        EXPECT_EQ(ContainsConstantTokens(tree.get()), c.Constant) << c.Text;
        EXPECT_EQ(ContainsTextSearch(tree.get()), c.TextSearch) << c.Text;
        EXPECT_EQ(ContainsAggregateFunctions(tree.get()), c.Aggregate) << c.Text;
    }
}

}  // namespace
}  // namespace korvel
