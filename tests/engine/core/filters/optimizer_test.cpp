// The filter optimiser: levels of the node kinds, index choice, and the cost example where the
// condition on a (3 keys) stays first and the one on b (10,000 keys) is demoted.
#include <gtest/gtest.h>

#include "tests/engine/core/filters/test_util.h"

namespace korvel::filtertest {
namespace {

class OptimizerTest : public FilterTest {
protected:
    // a and b VARCHAR(4) with non-unique indexes: keys of 1 + 5 + 4 = 10 bytes.
    TDataCursor& CostTable(int32_t rows, int32_t withA) {
        MakeTable("o", {F(1, "ID", fldINTEGER), F(2, "a", fldSTRING, 4), F(3, "b", fldSTRING, 4), F(4, "Pad", fldSTRING, 40)},
                  {Index("ByA", {2}), Index("ByB", {3})}, Index("", {1}, true));
        auto* c = new TDataCursor(Db());
        c->SetTableName("o");
        c->SetExclusive(true);
        c->OpenCursor();
        std::vector<uint8_t> r(c->RecordSize(), 0);
        for (int32_t i = 1; i <= rows; ++i) {
            c->InitRecord(r.data());
            c->PutField(1, r.data(), &i);
            c->PutField(2, r.data(), i <= withA ? "1" : "0");
            c->PutField(3, r.data(), "2");
            c->AppendRecord(r.data(), false);
        }
        c->SetIndexPos(0);
        return *c;
    }
};

TEST_F(OptimizerTest, CheaperConditionFirstAndCostlyIndexDemoted) {
    TDataCursor& c = CostTable(10000, 3);
    int32_t h = 0;
    const std::string text = "b = '2' AND a = '1'";
    c.AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, h);
    const TFilter& f = *c.FindFilter(h);
    const TExpToken* root = f.FilterTokens();
    ASSERT_EQ(root->TokenOperator, eoAND);
    const TExpToken* first = root->LeftExpToken;
    const TExpToken* second = root->RightExpToken;
    EXPECT_EQ(first->LeftExpToken->FieldName, "a");
    EXPECT_TRUE(f.Rewritten());
    EXPECT_EQ(first->OptimizeLevel, olFull);
    EXPECT_EQ(first->OptimizeCount, 3);
    EXPECT_EQ(first->OptimizeCost, 3 * 10 + (3 * 10 * 4) / 10);  // no key compression: + 40 %
    EXPECT_EQ(second->OptimizeLevel, olNone);  // 3 records cost less than the index walk
    EXPECT_EQ(second->OptimizeCount, 3);
    EXPECT_EQ(second->OptimizeCost, 3 * static_cast<int64_t>(c.PhysicalRecordSize()));
    EXPECT_EQ(f.OptimizeLevel(), olPartial);
    EXPECT_EQ(c.FilterOptimizeLevel(), olPartial);
    c.ActivateFilter(h);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(OptimizerTest, LevelsOfTheNodeKinds) {
    TDataCursor& c = CostTable(50, 3);
    const std::pair<const char*, TOptimizeLevel> cases[] = {
        {"1 = 1", olFull},
        {"a = '1'", olFull},
        {"NOT (a = '1')", olPartial},
        {"(a = '1') OR (Pad = 'x')", olNone},
        {"(a = '1') AND (Pad = 'x')", olPartial},
        {"(a = '1') OR (b = '2')", olFull},
        {"a = b", olNone},
        {"a IN ('1', '0')", olFull},
        {"a NOT BETWEEN '0' AND '1'", olFull},
        {"a LIKE '1%'", olFull},
        {"a LIKE '%1'", olNone},
        {"UPPER(a) = UPPER('x')", olNone},  // a's index is case-sensitive
        {"ID > 4", olFull},
    };
    for (const auto& [text, level] : cases) {
        int32_t h = 0;
        const std::string t = text;
        c.AddFilter(nullptr, &t, nullptr, true, false, false, false, false, nullptr, h);
        EXPECT_EQ(c.FindFilter(h)->OptimizeLevel(), level) << text;
        c.DropFilter(h);
    }
    EXPECT_EQ(c.IndexPos(), 0);  // rating put the cursor's index back
}

TEST_F(OptimizerTest, IndexChoice) {
    MakeTable("i", RowFields(),
              {Index("ByTwo", {3, 2}), Index("ByS", {3}), Index("BySCase", {3}, false, true), Index("BySAgain", {3}),
               Index("ByN", {2}, false, true)},
              Index("", {1}, true));
    TDataCursor& c = Open("i");
    // The smallest key wins; on equal sizes the lower position.
    ASSERT_TRUE(c.ChangeToIndexForFields(3, false, false));
    EXPECT_EQ(c.IndexName(), "ByS");
    ASSERT_TRUE(c.ChangeToIndexForFields(3, true, false));
    EXPECT_EQ(c.IndexName(), "BySCase");
    // A case mismatch disqualifies only string fields.
    ASSERT_TRUE(c.ChangeToIndexForFields(2, false, false));
    EXPECT_EQ(c.IndexName(), "ByN");
    EXPECT_FALSE(c.ChangeToIndexForFields(5, false, true));
}

}  // namespace
}  // namespace korvel::filtertest
