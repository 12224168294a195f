/*
 * Checks how a text is cut into words for a text index, how a token filter can drop words, and
 * what the default stop words and character sets hold. Split runs the engine's word builder with
 * the default sets and returns each word with the number stored beside it. That number is either
 * an occurrence count or a position, depending on the occurrences flag.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/textwords.h"
#include "engine/lib/support/locale_string_list.h"

namespace korvel {
namespace {

using TWords = std::vector<std::pair<std::string, intptr_t>>;

// The text is passed by pointer and size, so embedded zero bytes reach the engine. The table and
// field names are the ones RejectStopWord looks for.
TWords Split(TDataEngine& engine, const std::string& text, bool occurrences, bool partialWords = false) {
    TLocaleStringList list;
    engine.BuildWordList("Docs", "Body", reinterpret_cast<const uint8_t*>(text.data()),
                         static_cast<int32_t>(text.size()), list, GetDefaultTextIndexSpaceChars(),
                         GetDefaultTextIndexIncludeChars(), occurrences, partialWords);
    TWords words;
    for (int i = 0; i < list.Count(); ++i) words.emplace_back(list[i], list.Objects(i));
    return words;
}

TEST(TextWords, SplitsTextsWithTheDefaultSets) {
    const std::string longWord(70, 'w');
    // Without occurrences the number is the zero-based offset of the word's first appearance: "a b
    // a" gives a at 0 and b at 2. A character in neither set, such as the apostrophe or a zero
    // byte, vanishes without ending the word, while a space character like '-' splits it. The
    // asterisk survives only with partial words, and a word of 70 characters is cut to 60.
    const struct {
        std::string Text;
        bool Occurrences;
        bool Partial;
        TWords Expected;
    } cases[] = {
        {"Hello, world", true, false, {{"Hello", 1}, {"world", 1}}},
        {"e-mail", true, false, {{"e", 1}, {"mail", 1}}},
        {"don't", true, false, {{"dont", 1}}},
        {std::string("ab\0cd", 5), true, false, {{"abcd", 1}}},
        {"data*", true, true, {{"data*", 1}}},
        {"data*", true, false, {{"data", 1}}},
        {longWord + " x", true, false, {{std::string(60, 'w'), 1}, {"x", 1}}},
        {"a b a", true, false, {{"a", 2}, {"b", 1}}},
        {"a b a", false, false, {{"a", 0}, {"b", 2}}},
        {"  'x y", false, false, {{"x", 3}, {"y", 5}}},
        {"", true, false, {}},
        {"\xE9t\xE9 \xFF", true, false, {{"\xE9t\xE9", 1}}},  // 128-254 belong to words, 255 does not
    };
    TDataEngine engine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(Split(engine, c.Text, c.Occurrences, c.Partial), c.Expected);
    }
}

TEST(TextWords, OccurrenceCountsStopAt65535) {
    TDataEngine engine;
    std::string text;
    // Five more than the limit; a 16-bit count that wrapped would end at 4.
    for (int i = 0; i < 65540; ++i) text += "z ";
    EXPECT_EQ(Split(engine, text, true), (TWords{{"z", 65535}}));
}

bool RejectStopWord(void*, const std::string& table, const std::string& field, const std::string& token,
                    bool& include) {
    // The verdict goes out through include; the test relies on both names arriving unchanged.
    include = !(table == "Docs" && field == "Body" && token == "the");
    return true;
}

bool ThrowingTokenFilter(void*, const std::string&, const std::string&, const std::string&, bool&) {
    // The exception must not escape the word builder, and the word being judged is kept.
    throw std::runtime_error("filter failed");
}

TEST(TextWords, TokenFilterDropsWordsAndAFailingFilterDropsNothing) {
    TDataEngine engine;
    engine.SetTextIndexTokenFilterCallback(nullptr, RejectStopWord);
    EXPECT_EQ(Split(engine, "the cat the", true), (TWords{{"cat", 1}}));
    // This replaces the first filter, so "the" shows up again.
    engine.SetTextIndexTokenFilterCallback(nullptr, ThrowingTokenFilter);
    EXPECT_EQ(Split(engine, "the cat", true), (TWords{{"cat", 1}, {"the", 1}}));
}

TEST(TextWords, DefaultParameters) {
    TLocaleStringList stopWords;
    TCharSet space, include;
    GetDefaultTextIndexParams(stopWords, space, include);
    const std::vector<std::string> expected = {"A",  "AN", "AND", "BE",   "FOR",  "HOW",  "IN",   "IS",
                                               "IT", "OF", "ON",  "OR",   "THAT", "THE",  "THIS", "TO",
                                               "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    // Compared in order, so the stop words must come out sorted and in upper case.
    EXPECT_EQ(stopWords.Strings(), expected);
    const std::string spaceChars = "*+,-./:;<=>\\`";
    for (int c = 0; c < 256; ++c) {
        // The expected sets are worked out for each of the 256 byte values, so a character wrongly
        // added to a set fails as surely as a missing one.
        const bool isSpace = (c >= 1 && c <= 32) || (c != 0 && spaceChars.find(static_cast<char>(c)) != std::string::npos);
        const bool isInclude = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                               c == '_' || (c >= 128 && c <= 254);
        EXPECT_EQ(space.test(static_cast<size_t>(c)), isSpace) << c;
        EXPECT_EQ(include.test(static_cast<size_t>(c)), isInclude) << c;
    }
}

}  // namespace
}  // namespace korvel
