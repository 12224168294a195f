/*
 * Checks the engine's string helpers: pattern matching, SQL quoting, path and text cutting, buffer
 * edits, character classes and list comparison. The two matchers are tested twice, with tables of
 * worked cases and with random input against short reference matchers defined here, so a change in
 * their meaning has to be made in both places. W turns UTF-8 literals into the single-byte text
 * the engine works on. The user default locale is state shared between tests; those that depend on
 * it save it, set their own and put the old one back at the end.
 */
#include "engine/lib/support/strings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <vector>

#include "engine/lib/support/locale_string_list.h"
#include "platform/locale/code_page.h"
#include "platform/locale/collation.h"
#include "tests/support/cp1252.h"

namespace korvel {
namespace {

using vermana_test::W;

// Text and pattern go through W before the call, which makes an accented letter one byte that "_"
// can stand for: "café" fits "caf_". An escape of 0 means that the pattern has none.
struct LikeCase {
    uint32_t locale;
    const char* text;  // UTF-8
    const char* pattern;
    char escape;
    bool expected;
};

TEST(MatchLikePatternTest, Table) {
    // The locale decides how ordinary characters compare. Under 1046 case counts, unlike in
    // TLocaleStringList, while accents do not: "Ação" fails "ac%" and "ação" fits it. As a trace
    // of backtracking, take "%iss%ppi" on "mississippi": the first "%" takes "m", "iss" follows,
    // and the second "%" grows to "issi" before "ppi" ends the text.
    const LikeCase cases[] = {
        {0, "abc", "a%", 0, true},
        {0, "abc", "%c", 0, true},
        {0, "abc", "a_c", 0, true},
        {0, "abc", "%b%", 0, true},
        {0, "abc", "%", 0, true},
        {0, "abc", "ab", 0, false},
        {0, "abc", "abcd", 0, false},
        {0, "abc", "_", 0, false},
        {0, "", "%", 0, true},
        {0, "", "", 0, true},
        {0, "", "_", 0, false},
        {0, "abc", "", 0, false},
        // A rest of pattern made only of "%" matches nothing as well as anything.
        {0, "", "%%", 0, true},
        {0, "a", "a%%", 0, true},
        {0, "a", "a%%%", 0, true},
        {0, "ab", "a%%", 0, true},
        {0, "a", "a%_%", 0, false},
        {0, "", "%_", 0, false},
        // Escapes.
        {0, "a%c", "a\\%c", '\\', true},
        {0, "abc", "a\\%c", '\\', false},
        {0, "a_c", "a\\_c", '\\', true},
        {0, "abc", "a\\_c", '\\', false},
        {0, "a%", "a\\%%", '\\', true},
        {0, "a", "a\\%%", '\\', false},
        {0, "a%", "a%%", '%', true},  // with "%" as escape, "%%" is a literal "%"
        {0, "a", "a%%", '%', false},
        {0, "ab", "ab\\", '\\', false},  // a pattern ending in the escape never matches
        {0, "abx", "ab\\", '\\', false},
        // Backtracking to the last "%".
        {0, "mississippi", "%iss%ppi", 0, true},
        {0, "mississippi", "m%si%i", 0, true},
        {0, "mississippi", "m%sx%i", 0, false},
        {0, "aaa", "%a%a%a%", 0, true},
        {0, "aa", "%a%a%a%", 0, false},
        // Locale 0 is bytewise; a locale is case-sensitive and ignores accents.
        {0, "Ação", "A%o", 0, true},
        {0, "ação", "acao", 0, false},
        {0, "abc", "ABC", 0, false},
        {1046, "ação", "acao", 0, true},
        {1046, "Ação", "a%", 0, false},
        {1046, "João da Silva", "JOAO%", 0, false},
        {1046, "João da Silva", "Joao%silva", 0, false},
        {1046, "João da Silva", "Joao%Silva", 0, true},
        {1046, "café", "caf_", 0, true},
        // A literal run after "%", before it, or between: the text contains it, starts or ends with it.
        {0, "x77y", "%77%", 0, true},
        {0, "77", "%%77%%", 0, true},
        {0, "7x7", "%77%", 0, false},
        {0, "7", "%77%", 0, false},
        {0, "abab", "%ab", 0, true},
        {0, "abba", "%ab", 0, false},
        {0, "ab", "%abc", 0, false},
        {0, "abcd", "abc%", 0, true},
        {0, "xabc", "abc%", 0, false},
        {0, "a%c", "%\\%%", '\\', true},
        {0, "abc", "%\\%%", '\\', false},
        {1046, "Conceição", "%CEICAO", 0, false},
        {1046, "Conceição", "%ceicao", 0, true},
        {1046, "São Paulo", "%ao p%", 0, false},
        {1046, "São Paulo", "%ao P%", 0, true},
        {1046, "Ação", "ac%", 0, false},
        {1046, "ação", "ac%", 0, true},
    };
    for (const LikeCase& c : cases) {
        const std::string text = W(c.text), pattern = W(c.pattern);
        EXPECT_EQ(MatchLikePattern(c.locale, text.c_str(), pattern.c_str(), c.escape), c.expected)
            << c.locale << " '" << c.text << "' LIKE '" << c.pattern << "' escape "
            << (c.escape ? c.escape : '0');
    }
}

// Reference matcher: dynamic programming over SQL LIKE semantics.
bool ReferenceLike(const std::string& text, const std::string& pattern, char escape) {
    struct Item {
        char c;
        bool wildcard;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The escape is tested before the wildcards. With "%" as the escape, "%%" therefore yields
        // a literal "%"; an escape before an ordinary character yields that character.
        if (escape != 0 && pattern[i] == escape) {
            if (i + 1 == pattern.size()) return false;  // a dangling escape matches nothing
            items.push_back({pattern[++i], false});
        } else {
            items.push_back({pattern[i], pattern[i] == '%' || pattern[i] == '_'});
        }
    }
    // m[i][j] tells whether the first i items match the first j characters. Apart from m[0][0],
    // row 0 stays false, since an empty pattern fits only an empty text.
    std::vector<std::vector<bool>> m(items.size() + 1, std::vector<bool>(text.size() + 1));
    m[0][0] = true;
    for (size_t i = 1; i <= items.size(); ++i) {
        const Item& it = items[i - 1];
        // Column 0 is included because "%" can match an empty text; for other items that column
        // stays false.
        for (size_t j = 0; j <= text.size(); ++j) {
            // "%" takes nothing (the cell above) or one character more (the cell to the left);
            // another item uses up one character and looks diagonally. For "ab" and "a%", m[1][1]
            // is true, m[2][1] gets it from above and m[2][2] from the left, so the text matches.
            if (it.wildcard && it.c == '%')
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            else if (j > 0)
                m[i][j] = m[i - 1][j - 1] && (it.wildcard || text[j - 1] == it.c);
        }
    }
    return m[items.size()][text.size()];
}

TEST(MatchLikePatternTest, AgreesWithReferenceOnRandomInputs) {
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    std::mt19937 rng(1103);
    const char textChars[] = "ab%_";
    // "%" stands here twice and is drawn two times out of six, which makes runs such as "%%"
    // common.
    const char patternChars[] = "ab%_\\%";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        for (int i = static_cast<int>(rng() % 7); i > 0; --i) text += textChars[rng() % 4];
        // sizeof counts the terminating zero; the - 1 keeps it out of the draw.
        for (int i = static_cast<int>(rng() % 7); i > 0; --i) pattern += patternChars[rng() % (sizeof patternChars - 1)];
        // In even rounds the backslash is an ordinary character. The text alphabet lacks it, so a
        // pattern that contains one must then fail.
        const char escape = (round % 2) ? '\\' : 0;
        ASSERT_EQ(MatchLikePattern(0, text.c_str(), pattern.c_str(), escape),
                  ReferenceLike(text, pattern, escape))
            << "'" << text << "' LIKE '" << pattern << "' escape " << (escape ? "\\" : "none");
    }
}

TEST(MatchLikePatternTest, LongInputsFinish) {
    // A matcher that goes back only to the last "%" needs about a million steps here: 20000
    // starts, with a run of at most fifty letters compared from each. The second call adds a "b"
    // at the very end, so the match is found at the last possible start, this time through the
    // locale comparison.
    const std::string text(20000, 'a');
    const std::string pattern = "%" + std::string(50, 'a') + "b%";
    EXPECT_FALSE(MatchLikePattern(0, text.c_str(), pattern.c_str(), 0));
    EXPECT_TRUE(MatchLikePattern(1046, (text + "b").c_str(), pattern.c_str(), 0));
}

// sqlStyle picks the wildcards: "%" and "_" when set, otherwise "*" alone, with "?" an ordinary
// character.
struct MaskCase {
    const char* text;
    const char* mask;
    bool sqlStyle;
    const char* escape;
    bool caseSensitive;
    bool expected;
};

TEST(WildcardMatchTest, Table) {
    // The last row would make a plain recursive search try a huge number of ways to share out the
    // letters among the stars before it could answer false.
    const MaskCase cases[] = {
        {"USER1", "USER*", false, "", true, true},
        {"USER1", "U*1", false, "", true, true},
        {"USER1", "*", false, "", true, true},
        {"", "*", false, "", true, true},
        {"USER1", "USER?", false, "", true, false},
        {"USER?", "USER?", false, "", true, true},
        {"user1", "USER*", false, "", false, true},
        {"user1", "USER*", false, "", true, false},
        {"", "", false, "", true, true},
        {"", "a", false, "", true, false},
        {"a", "", false, "", true, false},
        {"192.168.0.12", "192.168.*", false, "", true, true},
        {"192.168.0.12", "192.169.*", false, "", true, false},
        {"USER1", "USER%", true, "", true, true},
        {"USER1", "USER_", true, "", true, true},
        {"USER12", "USER_", true, "", true, false},
        {"USER*", "USER*", true, "", true, true},  // "*" is ordinary in SQL style
        {"USER1", "USER*", true, "", true, false},
        {"a%b", "a\\%b", true, "\\", true, true},
        {"axb", "a\\%b", true, "\\", true, false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*b", false, "", true,
         false},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.mask, c.sqlStyle, c.escape, c.caseSensitive), c.expected)
            << "'" << c.text << "' mask '" << c.mask << "' sql " << c.sqlStyle;
    }
}

// The mask definition taken literally: a recursive match, ordinary characters compared bytewise
// (or ignoring ASCII case).
bool ReferenceMask(const std::string& t, const std::string& m, bool sql, const std::string& esc,
                   bool caseSensitive) {
    const char star = sql ? '%' : '*';
    // toupper needs a value in the range of unsigned char, and a letter above 127 is negative
    // where char is signed, hence the casts.
    auto equal = [&](char a, char b) {
        return caseSensitive ? a == b : std::toupper(static_cast<unsigned char>(a)) ==
                                            std::toupper(static_cast<unsigned char>(b));
    };
    if (m.size() == 1 && m[0] == star) return true;
    if (t.empty()) return m.empty();
    // With "*" as both star and escape, "**" is a literal "*". An escape at the very end has
    // nothing to protect and falls through to the later rules.
    if (!esc.empty() && m.size() >= 2 && m[0] == esc[0])
        return equal(t[0], m[1]) && ReferenceMask(t.substr(1), m.substr(2), sql, esc, caseSensitive);
    // The star either matches nothing and is dropped, or swallows one character and stays. The
    // text is not empty at this point, so substr(1) is valid here and in the rules below.
    if (!m.empty() && m[0] == star)
        return ReferenceMask(t, m.substr(1), sql, esc, caseSensitive) ||
               ReferenceMask(t.substr(1), m, sql, esc, caseSensitive);
    if (sql && !m.empty() && m[0] == '_')
        return ReferenceMask(t.substr(1), m.substr(1), sql, esc, caseSensitive);
    return !m.empty() && equal(t[0], m[0]) &&
           ReferenceMask(t.substr(1), m.substr(1), sql, esc, caseSensitive);
}

TEST(WildcardMatchTest, AgreesWithTheRecursiveDefinition) {
    const uint32_t saved = platform::UserDefaultLocale();
    // Under locale 0 WildcardMatch compares as the reference does, by bytes or ASCII letters
    // without case; a linguistic locale could make the two disagree.
    platform::SetUserDefaultLocale(0);
    std::mt19937 rng(1103);
    const char chars[] = "aAb*%_\\";
    // The last escape covers masks in which the escape and the non-SQL star are the same
    // character.
    const std::string escapes[] = {"", "\\", "*"};
    for (int round = 0; round < 30000; ++round) {
        std::string text, mask;
        for (int i = static_cast<int>(rng() % 7); i > 0; --i) text += chars[rng() % 7];
        for (int i = static_cast<int>(rng() % 8); i > 0; --i) mask += chars[rng() % 7];
        const bool sql = rng() % 2, caseSensitive = rng() % 2;
        const std::string& escape = escapes[rng() % 3];
        ASSERT_EQ(WildcardMatch(text, mask, sql, escape, caseSensitive),
                  ReferenceMask(text, mask, sql, escape, caseSensitive))
            << "'" << text << "' mask '" << mask << "' sql " << sql << " escape '" << escape
            << "' case " << caseSensitive;
    }
    // Many stars over a long text: answered in linear-by-mask time, not by exponential search.
    const std::string longText(100000, 'a');
    std::string manyStars;
    for (int i = 0; i < 2000; ++i) manyStars += "*a";
    // No "b" exists, so this must fail. With one appended, the 2000 letters of the mask can settle
    // on the start of the text, and the last star spans the rest up to the "b".
    EXPECT_FALSE(WildcardMatch(longText, manyStars + "*b", false, "", true));
    EXPECT_TRUE(WildcardMatch(longText + "b", manyStars + "*b", false, "", true));
    platform::SetUserDefaultLocale(saved);
}

TEST(CompareMaskCharsTest, UserDefaultLocaleAccentsAlwaysCount) {
    const uint32_t saved = platform::UserDefaultLocale();
    platform::SetUserDefaultLocale(1046);
    const char a = 'a', upperA = 'A', aAcute = W("á")[0];
    EXPECT_EQ(CompareMaskChars(a, upperA, false), 0);
    EXPECT_NE(CompareMaskChars(a, upperA, true), 0);
    // Accents count even where case does not, unlike in MatchLikePattern and TLocaleStringList.
    // That is why the mask "josé*" below takes "JOSÉ" and refuses "JOSE".
    EXPECT_NE(CompareMaskChars(a, aAcute, false), 0);
    EXPECT_EQ(CompareMaskChars(aAcute, 'b', true), -1);  // linguistic order, not byte order
    EXPECT_TRUE(WildcardMatch(W("JOSÉ"), W("josé*"), false, "", false));
    EXPECT_FALSE(WildcardMatch(W("JOSE"), W("josé*"), false, "", false));
    platform::SetUserDefaultLocale(0);
    // In code page 1252 "á" is byte 0xE1 and "b" is 0x62, so the sign turns round once bytes
    // decide.
    EXPECT_EQ(CompareMaskChars(aAcute, 'b', true), 1);  // bytes
    platform::SetUserDefaultLocale(saved);
}

TEST(QuoteSQLStringTest, Table) {
    // A quote inside the text is doubled, and a line-break character leaves the quotes as # and
    // its code. The literal begins with a quoted piece even when that is empty, as for "\r", but
    // no empty piece is put between two codes or after the last one.
    const std::pair<std::string, std::string> cases[] = {
        {"It's", "'It''s'"},
        {"a\r\nb", "'a'+#13+#10+'b'"},
        {"", "''"},
        {"\r", "''+#13"},
        {"a\r", "'a'+#13"},
        {"\r'", "''+#13+''''"},
        {"plain", "'plain'"},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(QuoteSQLString(text), literal) << text;
}

TEST(PlanNames, AllValues) {
    EXPECT_EQ(OptimizeLevelName(olNone), "UN-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelName(olPartial), "PARTIALLY-OPTIMIZED");
    EXPECT_EQ(OptimizeLevelName(olFull), "OPTIMIZED");
    EXPECT_EQ(JoinTypeName(jtNone), "CARTESIAN JOIN");
    EXPECT_EQ(JoinTypeName(jtInner), "INNER JOIN");
    EXPECT_EQ(JoinTypeName(jtLeftOuter), "LEFT OUTER JOIN");
    // Right and full outer joins have no name here and give an empty text.
    EXPECT_EQ(JoinTypeName(jtRightOuter), "");
    EXPECT_EQ(JoinTypeName(jtFullOuter), "");
    EXPECT_EQ(MergeTypeName(mtNone), "");
    EXPECT_EQ(MergeTypeName(mtUnionAll), "UNION ALL");
    EXPECT_EQ(MergeTypeName(mtIntersectAll), "INTERSECT ALL");
    EXPECT_EQ(MergeTypeName(mtExceptAll), "EXCEPT ALL");
}

TEST(PathRoutines, Delimiters) {
    EXPECT_EQ(NormalizePathDelimiters("a\\b/c\\"), "a/b/c/");
    // Blanks around the path go first, then backslashes are turned and a delimiter is added if
    // none is there. An empty path stays empty; a delimiter would turn it into the root folder.
    EXPECT_EQ(AddTrailingPathDelimiter("  /data/vermana "), "/data/vermana/");
    EXPECT_EQ(AddTrailingPathDelimiter("/data/"), "/data/");
    EXPECT_EQ(AddTrailingPathDelimiter("C:\\dados"), "C:/dados/");
    EXPECT_EQ(AddTrailingPathDelimiter(""), "");
    // The Remove functions take off one delimiter, while the Strip functions take off the whole
    // run, together with blanks at that end.
    EXPECT_EQ(RemoveTrailingPathDelimiter("/data//"), "/data/");
    EXPECT_EQ(RemoveLeadingPathDelimiter("//data"), "/data");
    EXPECT_EQ(StripTrailingPathDelimiters("/data\\/ "), "/data");
    EXPECT_EQ(StripLeadingPathDelimiters(" //data/"), "data/");
    EXPECT_EQ(StripPathDelimiters("//data//"), "data");
    // A delimiter of either kind or a drive colon is enough to make a text a path.
    EXPECT_TRUE(IsPathName("/data"));
    EXPECT_TRUE(IsPathName("dados\\x"));
    EXPECT_TRUE(IsPathName("C:dados"));
    EXPECT_FALSE(IsPathName("Vermana"));
    // Case and the outer delimiters do not matter, but a further path part does.
    EXPECT_TRUE(IsMemoryDirectory("/memory/"));
    EXPECT_TRUE(IsMemoryDirectory("MEMORY"));
    EXPECT_FALSE(IsMemoryDirectory("/memory/x"));
}

TEST(PathRoutines, Extensions) {
    // The dot belongs to a folder, so the name has no extension. Cutting at the last dot of the
    // whole text would lose "/table".
    EXPECT_EQ(StripFileExtension("/data.dir/table"), "/data.dir/table");
    EXPECT_EQ(StripFileExtension("C:\\data.dir\\table"), "C:\\data.dir\\table");
    // With an extension given, that one alone is cut, whatever its case; other extensions stay.
    EXPECT_EQ(StripFileExtension("Table.DAT", ".dat"), "Table");
    EXPECT_EQ(StripFileExtension("Table.idx", ".dat"), "Table.idx");
    EXPECT_EQ(StripFileExtension("Table.idx"), "Table");
    EXPECT_EQ(StripFileExtension("Table"), "Table");
    EXPECT_EQ(ReplaceFileExtension(" T06_AREC.DAT ", ".dat", ".idx"), "T06_AREC.idx");
    EXPECT_EQ(ReplaceFileExtension("T06_AREC", ".dat", ".idx"), "T06_AREC.idx");
    // ".blb" is not the extension to be replaced, so it counts as part of the name and the new one
    // is appended.
    EXPECT_EQ(ReplaceFileExtension("T06.AREC.blb", ".dat", ".idx"), "T06.AREC.blb.idx");
    EXPECT_EQ(ExtractFileBaseName("/data/vermana/T06_AREC.DAT", ".dat"), "T06_AREC");
    EXPECT_EQ(ExtractFileBaseName("C:\\dados\\T06_AREC.DAT"), "T06_AREC");
    EXPECT_EQ(ExtractFileBaseName("T06_AREC"), "T06_AREC");
}

TEST(StringRoutines, PadRepeatAndSlices) {
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
    // A text longer than the width comes back uncut.
    EXPECT_EQ(PadLeft("abcd", 2, ' '), "abcd");
    EXPECT_EQ(RepeatString("=-", 3), "=-=-=-");
    EXPECT_EQ(RepeatString("x", 0), "");
    EXPECT_EQ(RepeatString("x", -2), "");
    EXPECT_EQ(LeftChars("abc", 5), "abc");
    EXPECT_EQ(LeftChars("abc", 2), "ab");
    EXPECT_EQ(RightChars("abc", 5), "abc");
    EXPECT_EQ(RightChars("abc", 2), "bc");
    EXPECT_EQ(RightChars("abc", 0), "");
    // Positions count from 1. A length beyond the end is cut short, a start beyond it gives an
    // empty text, and a start of 0 acts like 1.
    EXPECT_EQ(MidChars("abcdef", 2, 3), "bcd");
    EXPECT_EQ(MidChars("abcdef", 5, 10), "ef");
    EXPECT_EQ(MidChars("abcdef", 9, 1), "");
    EXPECT_EQ(MidChars("abcdef", 0, 2), "ab");
    EXPECT_EQ(TextPos("b", "abcb"), 2);
    EXPECT_EQ(LastTextPos("b", "abcb"), 4);
    EXPECT_EQ(TextPos("x", "abc"), 0);
    // 0 means not found, which is also the answer for an empty search text.
    EXPECT_EQ(TextPos("", "abc"), 0);
}

TEST(StringRoutines, Splitting) {
    std::string text = "a;b;c", piece;
    // The piece and its delimiter are taken off the front of the text. Without a delimiter the
    // whole text becomes the piece and the rest is empty, so a loop that runs until the text is
    // empty ends.
    SplitAtDelimiter(text, ";", piece);
    EXPECT_EQ(piece, "a");
    EXPECT_EQ(text, "b;c");
    text = "abc";
    SplitAtDelimiter(text, ";", piece);
    EXPECT_EQ(piece, "abc");
    EXPECT_EQ(text, "");

    std::vector<std::string> list{"old"};
    // The vector's old contents are dropped. An empty piece between two delimiters is kept, but
    // the delimiter at the end adds no empty piece after "b".
    SplitTextToStrings("a;;b;", ";", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "", "b"}));
    SplitTextToStrings("a an the", " ", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "an", "the"}));
    // An empty delimiter splits nothing and gives the text as a single piece.
    SplitTextToStrings("abc", "", list);
    EXPECT_EQ(list, (std::vector<std::string>{"abc"}));
    SplitTextToStrings("", ";", list);
    EXPECT_TRUE(list.empty());
}

TEST(StringRoutines, QuotesLineBreaksAndCharSets) {
    EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
    EXPECT_EQ(UndoubleQuotes('\'', "It''s"), "It's");
    // The first two quotes form a pair and become one; the third has no partner and stays, which
    // leaves two.
    EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
    EXPECT_EQ(UndoubleQuotes('\'', "a\"\"b"), "a\"\"b");
    EXPECT_EQ(UndoubleQuotes('"', "a\"\"b''"), "a\"b''");
    // With 0 as the quote character, pairs of both kinds are reduced.
    EXPECT_EQ(UndoubleQuotes(0, "a\"\"b''"), "a\"b'");

    // The explicit length keeps the zero inside the literal; without it the string would end after
    // "cab".
    const TCharSet set = StringToCharSet(std::string("cab\0a", 5));
    EXPECT_TRUE(set.test(0));
    EXPECT_EQ(CharSetToString(set), "abc");  // character 0 is never listed
    // The result runs in the order of unsigned character codes, so 0x01 comes before 0xFF whatever
    // the order of the input.
    EXPECT_EQ(CharSetToString(StringToCharSet("\xFF\x01")), "\x01\xFF");
}

TEST(BufferRoutines, TrimCopyRepeat) {
    // The trims write into the text itself, so these are arrays, not pointers to literals.
    char a[] = "xxabcxx";
    TrimLeadingChars(a, 'x');
    EXPECT_STREQ(a, "abcxx");
    TrimTrailingChars(a, 'x');
    EXPECT_STREQ(a, "abc");
    char b[] = "  ab  ";
    TrimCharsInPlace(b, ' ');
    EXPECT_STREQ(b, "ab");
    char c[] = "xxxx";
    TrimCharsInPlace(c, 'x');
    EXPECT_STREQ(c, "");

    char dest[32];
    CopyFirstChars("abc", 5, dest);
    EXPECT_STREQ(dest, "abc");
    CopyFirstChars("abc", 2, dest);
    EXPECT_STREQ(dest, "ab");
    // A negative count copies nothing but still writes the terminating zero.
    CopyFirstChars("abc", -1, dest);
    EXPECT_STREQ(dest, "");
    // RIGHT of a text shorter than n gives the whole text, as LEFT does.
    CopyLastChars("abc", 5, dest);
    EXPECT_STREQ(dest, "abc");
    CopyLastChars("abc", 2, dest);
    EXPECT_STREQ(dest, "bc");
    CopyLastChars("abc", 0, dest);
    EXPECT_STREQ(dest, "");
    RepeatIntoBuffer("ab", 3, dest);
    EXPECT_STREQ(dest, "ababab");
}

TEST(BufferRoutines, SearchCountReplace) {
    EXPECT_EQ(NullTextPos("cd", "abcdcd"), 3);
    EXPECT_EQ(NullTextPos("", "abc"), 0);
    EXPECT_EQ(NullTextPos("a", ""), 0);
    EXPECT_EQ(NullTextPos("x", "abc"), 0);
    // Matches start at positions 1 and 3; the fifth letter has no partner left.
    EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);  // non-overlapping
    EXPECT_EQ(CountOccurrences("", "abc"), 0);

    struct Case {
        const char* sub;
        const char* with;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"aa", "b", "aaaaa", "bba"},
        {"a", "xyz", "banana", "bxyznxyznxyz"},
        {"an", "an", "banana", "banana"},
        {"", "x", "abc", "abc"},
        {"q", "x", "abc", "abc"},
        {"abc", "", "abcabc", ""},
    };
    for (const Case& k : cases) {
        // ReplacedLength comes first because ReplaceAllInto gets no buffer size. For "aa" to "b"
        // in "aaaaa" it is 5 - 2 * 2 + 2 * 1 = 3.
        const int64_t length = ReplacedLength(k.sub, k.with, k.text);
        EXPECT_EQ(length, static_cast<int64_t>(std::strlen(k.expected))) << k.text;
        // One byte more than the length holds the terminating zero. The "#" filling makes sure
        // that a zero found there was written by the call.
        std::vector<char> out(static_cast<size_t>(length) + 1, '#');
        ReplaceAllInto(k.sub, k.with, k.text, out.data());
        EXPECT_STREQ(out.data(), k.expected);
    }
}

TEST(CharClasses, Table) {
    // The counter is an int, since an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // The underscore counts as a letter, and so do the codes from 128 to 254, but not 255.
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                           (c >= 128 && c <= 254);
        EXPECT_EQ(IsAlphaChar(ch), alpha) << c;
        EXPECT_EQ(IsDigitChar(ch), c >= '0' && c <= '9') << c;
        EXPECT_EQ(IsAlphaNumericChar(ch), alpha || (c >= '0' && c <= '9')) << c;
        EXPECT_EQ(IsIdentifierSymbolChar(ch), c == '!' || c == '$' || c == '@') << c;
        EXPECT_EQ(IsSeparatorPunctuation(ch),
                  c != 0 && std::string("*+,-./:;<=>\\`").find(ch) != std::string::npos)
            << c;
    }
}

TEST(OtherRoutines, SequenceBitsAndScramble) {
    // After the largest 32-bit signed value the sequence goes back to 1, which avoids both an
    // overflow and the number 0.
    EXPECT_EQ(NextSequenceNumber(2147483647), 1);
    EXPECT_EQ(NextSequenceNumber(0), 1);
    EXPECT_EQ(NextSequenceNumber(41), 42);

    uint32_t rights = 0;
    // Bit numbers are taken modulo 32, so 35 and 67 both mean bit 3. Bits 31 and 3 together give
    // 0x80000008, and one PutBit with false clears bit 3 although it was set twice.
    PutBit(rights, 3, true);
    PutBit(rights, 35, true);  // bit 35 is bit 3
    PutBit(rights, 31, true);
    EXPECT_EQ(rights, 0x80000008u);
    EXPECT_TRUE(TestBit(rights, 31));
    EXPECT_TRUE(TestBit(rights, 67));
    PutBit(rights, 3, false);
    EXPECT_FALSE(TestBit(rights, 3));

    uint8_t bytes[300];
    // Multiplying by 7 gives neighbouring bytes different values, and 300 bytes run past the point
    // where the low byte of a position wraps.
    for (int i = 0; i < 300; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    uint8_t copy[300];
    std::memcpy(copy, bytes, sizeof bytes);
    ScrambleBuffer(bytes, 300, 0x1234, 0xABCDEF01);
    // Byte 0: XOR with low byte of seed (0x01) and of start (0x34).
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(copy[0] ^ 0x01 ^ 0x34));
    // Two positions on, the part that comes from start has grown from 0x34 to 0x36.
    EXPECT_EQ(bytes[2], static_cast<uint8_t>(copy[2] ^ 0xFF ^ 0x36));
    EXPECT_NE(std::memcmp(bytes, copy, 300), 0);
    // The same start and seed undo the first pass, because XOR with equal values twice restores a
    // byte.
    ScrambleBuffer(bytes, 300, 0x1234, 0xABCDEF01);
    EXPECT_EQ(std::memcmp(bytes, copy, 300), 0);
}

TEST(OtherRoutines, PointerListCopyAndFreeMemAndNil) {
    int a = 1, b = 2;
    std::vector<int*> source;
    // The reserve leaves more capacity than the three entries need, so the last check shows that
    // the copy takes over the room as well as the contents.
    source.reserve(10);
    source = {&a, nullptr, &b};
    // The earlier entry must be replaced, and the null in the middle is copied like the other
    // pointers.
    std::vector<int*> dest{&b};
    CopyPointerList(source, dest);
    EXPECT_EQ(dest, source);
    EXPECT_GE(dest.capacity(), source.capacity());

    // The pointer is passed by reference and set to null after the block is freed, so a second
    // call does no harm.
    void* block = std::malloc(16);
    FreeMemAndNil(block);
    EXPECT_EQ(block, nullptr);
    FreeMemAndNil(block);  // null is left alone
    EXPECT_EQ(block, nullptr);
}

TEST(LocaleStringListsEqualTest, NullCountsAndLocale) {
    const std::vector<std::string> a{W("Árvore"), "casa"}, b{"arvore", "CASA"}, c{"arvore"};
    // Entries are compared position by position under the locale given: "Árvore" equals "arvore"
    // and "casa" equals "CASA".
    EXPECT_TRUE(LocaleStringListsEqual(1046, &a, &b));
    EXPECT_FALSE(LocaleStringListsEqual(0, &a, &b));  // bytewise: Á is not A
    EXPECT_FALSE(LocaleStringListsEqual(1046, &a, &c));
    EXPECT_FALSE(LocaleStringListsEqual(1046, &a, nullptr));
    EXPECT_FALSE(LocaleStringListsEqual(1046, nullptr, &a));
    // Two null lists are equal, one null list is not equal to a real one. The cast picks the
    // overload, since a bare nullptr would fit both the vector and the TLocaleStringList version.
    EXPECT_TRUE(LocaleStringListsEqual(1046, static_cast<const std::vector<std::string>*>(nullptr),
                                       nullptr));

    TLocaleStringList l1, l2;
    l1.SetLocaleID(1046);
    l2.SetLocaleID(1046);
    l1.Add("x");
    l2.Add("X");
    EXPECT_TRUE(LocaleStringListsEqual(1046, &l1, &l2));
    EXPECT_FALSE(LocaleStringListsEqual(1046, &l1, static_cast<const TLocaleStringList*>(nullptr)));
}

}  // namespace
}  // namespace korvel
