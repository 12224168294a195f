/*
 * Pins down how a sorted string list places, finds and drops entries under the comparison that its
 * locale id selects. The lists run on the default locale 0, where bytes decide apart from ASCII
 * case, and on 1046, where accents are ignored too. Lookups come in three forms: a full-text
 * search, one that honours entries ending in "*", and one that compares a given number of leading
 * characters. They report through an index passed by reference.
 */
#include "engine/lib/support/locale_string_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/locale/code_page.h"
#include "tests/support/cp1252.h"

namespace korvel {
namespace {

using vermana_test::W;

TEST(LocaleStringList, SortedCaseAndAccentInsensitiveWithoutDuplicates) {
    TLocaleStringList list;
    list.SetLocaleID(1046);
    EXPECT_EQ(list.Add(W("Árvore")), 0);
    EXPECT_EQ(list.Add("arvore"), 0);  // equal under the list's comparison: ignored
    list.Add("casa");
    list.Add("Banana");
    // Once accents are ignored, b comes before r, so "ábaco" goes in front and moves "Árvore" to
    // index 1; the value 7 stays with its string.
    list.AddObject(W("ábaco"), 7);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list[0], W("ábaco"));
    EXPECT_EQ(list.Objects(0), 7);
    EXPECT_EQ(list[1], W("Árvore"));
    EXPECT_EQ(list[2], "Banana");
    EXPECT_EQ(list[3], "casa");
    EXPECT_EQ(list.IndexOf("CASA"), 3);
    EXPECT_EQ(list.IndexOf("zebra"), -1);

    // Bytewise under locale 0: upper-case first, accented letters after the ASCII ones.
    TLocaleStringList bytes;
    for (const std::string& s :
         std::vector<std::string>{"casa", W("Árvore"), "arvore", "Banana", "ARVORE"})
        bytes.Add(s);
    // Five additions leave four entries: "ARVORE" equals the earlier "arvore" here, and the
    // spelling that came first is kept.
    ASSERT_EQ(bytes.Count(), 4);
    EXPECT_EQ(bytes[0], "arvore");
    EXPECT_EQ(bytes[1], "Banana");
    EXPECT_EQ(bytes[2], "casa");
    EXPECT_EQ(bytes[3], W("Árvore"));
}

TEST(LocaleStringList, FindAndInsertPosition) {
    TLocaleStringList list;
    int index = 42;
    EXPECT_FALSE(list.Find("x", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.FindUsingPartials("x", index));
    EXPECT_EQ(index, 0);
    index = 0;
    EXPECT_FALSE(list.FindPartial("x", index, 1));
    EXPECT_EQ(index, 0);

    for (const char* s : {"AB*", "CD", "EF"}) list.Add(s);
    EXPECT_TRUE(list.FindUsingPartials("ABXYZ", index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(list.Find("ABXYZ", index));
    // On a miss the index is the insertion position: "ABXYZ" belongs after "AB*" and before "CD",
    // hence 1. Past the last entry it equals Count().
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(list.Find("cd", index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(list.Find("ZZ", index));
    EXPECT_EQ(index, 3);
}

TEST(LocaleStringList, PartialEntryThatBinarySearchStepsPast) {
    // "AB*" sorts by its full text before "ABA" .. "ABD", so a binary search for "ABZ" ends after
    // them; the partial entry must still be found.
    for (uint32_t locale : {0u, 1046u}) {
        TLocaleStringList list;
        list.SetLocaleID(locale);
        for (const char* s : {"AB*", "ABA", "ABC", "ABD", "XY", "Z*"}) list.Add(s);
        int index = -1;
        EXPECT_TRUE(list.FindUsingPartials("ABZ", index)) << locale;
        EXPECT_EQ(list[index], "AB*");
        // "abc" fits both "AB*" and "ABC"; the full-text match wins.
        EXPECT_TRUE(list.FindUsingPartials("abc", index));
        EXPECT_EQ(list[index], "ABC");
        EXPECT_TRUE(list.FindUsingPartials("zulu", index));
        EXPECT_EQ(list[index], "Z*");
        EXPECT_FALSE(list.FindUsingPartials("A", index));
        EXPECT_FALSE(list.FindUsingPartials("XYZ", index));
    }
}

TEST(LocaleStringList, FindPartialStartsAtIndex) {
    TLocaleStringList list;
    list.SetLocaleID(1046);
    for (const char* s : {"AAA", "ABZ", "ACD"}) list.Add(s);
    int index = 0;
    // Compares two characters from index 0 on: "AA" fails, then "ABZ" matches at 1. A start at 2
    // has passed it, and with three characters "ABZ" differs from "ABC".
    EXPECT_TRUE(list.FindPartial("ABC", index, 2));
    EXPECT_EQ(index, 1);
    index = 2;
    EXPECT_FALSE(list.FindPartial("ABC", index, 2));
    index = 0;
    EXPECT_FALSE(list.FindPartial("ABC", index, 3));
}

TEST(LocaleStringList, SortAfterLocaleChangeAndDelete) {
    TLocaleStringList list;
    for (const std::string& s : std::vector<std::string>{"b", W("á"), "c"}) list.Add(s);
    EXPECT_EQ(list[2], W("á"));  // bytewise
    list.SetLocaleID(1046);
    EXPECT_EQ(list[2], W("á"));  // changing the locale does not re-sort
    list.Sort();
    EXPECT_EQ(list[0], W("á"));
    list.Delete(0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.Delete(5), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace korvel
