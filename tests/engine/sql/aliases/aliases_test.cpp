// Alias sets: their merge and the case-insensitive sorted list behind it. The multi-table and
// cross-table tests over parsed conditions are in the SQL case files (aliases.sql).
#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <vector>

#include "engine/sql/aliases/aliases.h"
#include "engine/sql/query/source_table.h"

namespace korvel {
namespace {

TEST(MergeSourceAliases, UnionOfContainedSetsAndDifferenceOfOthers) {
    struct Case {
        const char *A, *B, *Merged;
        bool Different;
    };
    const Case cases[] = {
        {"", "", "", false},
        {"a", "", "a", false},
        {"", "b", "b", false},
        {"a", "A", "a", false},          // names compare without case
        {"a", "b", "a;b", true},
        {"a;b", "B;A", "a;b", false},    // same names in another order
        {"a;b", "c;d", "", true},
        {"a;b;c", "b", "a;b;c", false},  // B inside A
        {"a;b;c", "d", "", true},
        {"b", "a;B", "a;B", false},      // A inside B
        {"c", "a;b", "", true},
        {"a;b", "a;c", "", true},
    };
    for (const Case& c : cases) {
        std::string merged = "stale";
        EXPECT_EQ(MergeSourceAliases(c.A, c.B, merged), c.Different) << c.A << " / " << c.B;
        EXPECT_EQ(merged, c.Merged) << c.A << " / " << c.B;
    }
}

TEST(SourceAliasStringList, SortsAndFindsWithoutCaseLandingOnTheFirstEqualItem) {
    TSourceAliasStringList list;
    list.Items = {"c", "B", "a", "b", "A"};
    list.Sort();
    int index = -1;
    EXPECT_TRUE(list.Find("b", index));
    EXPECT_EQ(index, 2);  // a A B b c: the first of the two b's
    EXPECT_TRUE(list.Find("A", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find("bb", index));
    EXPECT_EQ(index, 4);  // where it would go
    EXPECT_FALSE(list.Find("z", index));
    EXPECT_EQ(index, 5);
    list.Duplicates = false;
    EXPECT_TRUE(list.Find("c", index));
    EXPECT_EQ(index, 4);
}

TEST(SourceTableOrders, OutputAndJoinOrdersSortTheSourceList) {
    TSourceTable a(nullptr), b(nullptr), c(nullptr);
    a.OutputOrder = 1, b.OutputOrder = 2, c.OutputOrder = 3;
    a.JoinOrder = 3, b.JoinOrder = 1, c.JoinOrder = 2;
    std::vector<TSourceTable*> list{&a, &b, &c};
    std::sort(list.begin(), list.end(), [](auto* x, auto* y) { return CompareJoinOrder(x, y) < 0; });
    EXPECT_EQ(list, (std::vector<TSourceTable*>{&b, &c, &a}));
    std::sort(list.begin(), list.end(), [](auto* x, auto* y) { return CompareOutputOrder(x, y) < 0; });
    EXPECT_EQ(list, (std::vector<TSourceTable*>{&a, &b, &c}));
    EXPECT_EQ(CompareOutputOrder(&a, &a), 0);
    EXPECT_EQ(CompareJoinOrder(&a, &b), 1);
}

}  // namespace
}  // namespace korvel
