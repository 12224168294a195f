/*
 * Checks locale lookup and the comparison of Windows-1252 texts under a locale. The first tests
 * pin the locale table and the ICU names derived from locale numbers; later ones compare texts at
 * four strengths, partly against fixed results and partly against an ICU collator opened for the
 * same locale. Character ranks, the character map and the case tables are then held against those
 * comparisons or known letters. The user default locale is shared state, so the test that changes
 * it puts it back. The last test compares answers from eight threads with those taken beforehand
 * in one.
 */
#include "platform/locale/collation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/locale/code_page.h"
#include "platform/locale/locales.h"
#include "tests/support/cp1252.h"

namespace platform {
namespace {

using vermana_test::W;

TEST(Locales, BuiltInTable) {
    std::set<uint32_t> ids;
    for (const TLocaleInfo& info : BuiltInLocales()) {
        // insert reports false in second for a value already present, so a number used twice in
        // the table fails here.
        EXPECT_TRUE(ids.insert(info.ID).second) << info.ID;
        EXPECT_NE(info.ID, 0u);
        EXPECT_EQ(std::string(info.ShortName).size(), 3u) << info.Name;
        // Fatal on purpose: the loops below read through Formats.
        ASSERT_NE(info.Formats, nullptr);
        for (const char* name : info.Formats->LongMonthNames) EXPECT_NE(std::string(name), "");
        for (const char* name : info.Formats->ShortDayNames) EXPECT_NE(std::string(name), "");
    }
    for (uint32_t id : {1033u, 1046u, 2070u, 1031u, 0x10407u, 1036u, 3082u, 1040u})
        EXPECT_TRUE(IsInstalledLocale(id)) << id;
    EXPECT_FALSE(IsInstalledLocale(0));
    EXPECT_FALSE(IsInstalledLocale(0x7FFF));

    const TLocaleInfo* ptb = FindBuiltInLocale(1046);
    ASSERT_NE(ptb, nullptr);
    EXPECT_STREQ(ptb->Name, "Portuguese (Brazil)");
    EXPECT_STREQ(ptb->ShortName, "PTB");
    EXPECT_EQ(ptb->Formats->DecimalSeparator, ',');
    EXPECT_EQ(ptb->Formats->ThousandSeparator, '.');
    EXPECT_STREQ(ptb->Formats->ShortDateFormat, "dd/MM/yyyy");
    // Months count from zero, so index 2 is the third one.
    EXPECT_EQ(std::string(ptb->Formats->LongMonthNames[2]), W("março"));
    EXPECT_STREQ(FindBuiltInLocale(0x10407)->ShortName, "DEP");
    EXPECT_STREQ(FindBuiltInLocale(0x10407)->Name, "German (German Phone Book)");
    // Language 7 with sublanguage 1 gives 0x407, and sort order 1 is added from bit 16 up: 0x10000
    // + 0x407 = 0x10407, the phone book variant of 1031.
    EXPECT_EQ(MakeLocaleIdentifier(MakeLanguageIdentifier(7, 1), 1), 0x10407u);
}

TEST(Locales, IcuNames) {
    EXPECT_EQ(IcuLocaleName(1046), "pt_BR");
    EXPECT_EQ(IcuLocaleName(0), "");
    EXPECT_EQ(IcuLocaleName(1049), "ru_RU");  // not built in: ICU's own mapping
    EXPECT_EQ(IcuLocaleName(0x7FFF), "");     // unknown: the root collation
}

TEST(Collation, StrengthsUnderPortuguese) {
    // A pair of texts and the sign expected from comparing a with b in each of the four modes.
    struct Case {
        const char* a;
        const char* b;
        int accents, caseAndAccents, ignoreCase, exact;
    };
    // "Acao" against "acao" shows how the modes part: 1 while case counts, since the capital sorts
    // after the small letter, and 0 where case is ignored. "ação" against "acao" does the same for
    // accents.
    const Case cases[] = {
        {"ação", "acao", 0, 0, 1, 1},
        {"Acao", "acao", 1, 0, 0, 1},
        {"AÇÃO", "ação", 1, 0, 0, 1},
        {"abc", "abd", -1, -1, -1, -1},
        {"é", "f", -1, -1, -1, -1},
        {"", "a", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const std::string a = W(c.a), b = W(c.b);
        EXPECT_EQ(CollateStrings(1046, a, b, TCollation::IgnoreAccents), c.accents) << c.a;
        EXPECT_EQ(CollateStrings(1046, a, b, TCollation::IgnoreCaseAndAccents), c.caseAndAccents)
            << c.a;
        EXPECT_EQ(CollateStrings(1046, a, b, TCollation::IgnoreCase), c.ignoreCase) << c.a;
        EXPECT_EQ(CollateStrings(1046, a, b, TCollation::Exact), c.exact) << c.a;
        // Swapping the texts must flip the sign, and 0 stays 0.
        EXPECT_EQ(CollateStrings(1046, b, a, TCollation::Exact), -c.exact) << c.a;
    }
    // Texts need not be zero-terminated and may be long.
    const std::string longA(1000, 'a');
    // The texts are 1001 characters long and differ in the last one only, so a comparison that
    // stopped at a fixed length would answer 0.
    EXPECT_EQ(CollateStrings(1046, longA + "b", longA + "c", TCollation::Exact), -1);
    // The X still lies in memory just behind the view; reading past the given length would make
    // the texts differ.
    EXPECT_EQ(CollateStrings(1046, std::string_view("abX", 2), "ab", TCollation::Exact), 0);
}

// Texts are widened block by block; every length and position must carry its character, and a
// byte of 0x80..0x9F must become its Windows-1252 character (a control code would be ignored).
TEST(Collation, EveryPositionOfTheWidenedTextCounts) {
    // Lengths 1 to 40 with each position in them make 820 cases, so an error at a block edge or in
    // a short tail is reported with its length and position.
    for (size_t n = 1; n <= 40; ++n) {
        for (size_t p = 0; p < n; ++p) {
            const std::string plain(n, 'a');
            std::string raised = plain, euro = plain;
            raised[p] = 'b';
            euro[p] = '\x80';
            // One character shorter than euro. Were the 0x80 byte ignored in the comparison, euro
            // would equal this text, which is why a result other than 0 is demanded below. For n =
            // 1 this text is empty.
            std::string dropped = plain;
            dropped.erase(p, 1);
            EXPECT_EQ(CollateStrings(1046, raised, plain, TCollation::Exact), 1) << n << " " << p;
            EXPECT_EQ(CollateStrings(1046, plain, raised, TCollation::Exact), -1) << n << " " << p;
            EXPECT_NE(CollateStrings(1046, euro, dropped, TCollation::Exact), 0) << n << " " << p;
        }
    }
}

// Primary-strength comparisons (with and without the case level) answer as the locale's ICU
// collator does on the widened texts, also for characters that expand, contract or are ignorable.
TEST(Collation, PrimaryComparisonsAgreeWithTheCollator) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // reported mismatch can be reproduced.
    std::mt19937 rng(4098);
    // Letters weighted heavily so that texts often share long prefixes and differ in case or
    // accents only; every other byte appears too (controls, symbols, ligatures, fractions).
    std::string alphabet = W("aaaaceeeeehiouAACEEHOUáàâãçéêíóôõúÁÀÂÃÇÉÊÍÓÔÕÚüÜñÑåÅäÄöÖ");
    // Starts at 1, so the random texts hold no zero byte.
    for (int c = 1; c < 256; ++c) alphabet += static_cast<char>(c);
    // More c, h and a make "ch" likelier, the pair that traditional Spanish sorts as one letter.
    alphabet += "chaachaa  ";
    // The upper bound of this distribution is inclusive, hence size() - 1.
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 10);
    auto text = [&] {
        std::string t;
        for (int n = length(rng); n > 0; --n) t += alphabet[pick(rng)];
        return t;
    };
    for (uint32_t locale : {1046u, 1033u, 1034u, 1030u, 1029u, 1053u, kLocaleGermanPhoneBook}) {
        for (TCollation mode : {TCollation::IgnoreAccents, TCollation::IgnoreCaseAndAccents}) {
            UErrorCode status = U_ZERO_ERROR;
            UCollator* icu = ucol_open(IcuLocaleName(locale).c_str(), &status);
            ASSERT_TRUE(U_SUCCESS(status)) << locale;
            // ICU functions do nothing when status already holds a failure, so the one check after
            // these three settings covers them together.
            ucol_setAttribute(icu, UCOL_STRENGTH, UCOL_PRIMARY, &status);
            // Primary strength drops accents and case alike. The case level brings case back
            // alone, which is what IgnoreAccents means; without it the collator matches
            // IgnoreCaseAndAccents.
            ucol_setAttribute(icu, UCOL_CASE_LEVEL,
                              mode == TCollation::IgnoreAccents ? UCOL_ON : UCOL_OFF, &status);
            // Spaces and punctuation keep their own weight, so "a b" and "ab" stay different.
            ucol_setAttribute(icu, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
            ASSERT_TRUE(U_SUCCESS(status));
            auto expected = [&](const std::string& a, const std::string& b) {
                // The named strings keep the widened texts alive while ICU reads through the
                // pointers.
                const std::u16string wa = Cp1252ToUtf16(a), wb = Cp1252ToUtf16(b);
                const UCollationResult r = ucol_strcoll(
                    icu, reinterpret_cast<const UChar*>(wa.data()), static_cast<int32_t>(wa.size()),
                    reinterpret_cast<const UChar*>(wb.data()), static_cast<int32_t>(wb.size()));
                return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
            };
            for (int i = 0; i < 20000; ++i) {
                const std::string a = text();
                std::string b;
                // Independent texts mostly differ early, so three of four rounds derive b from a
                // to reach the later characters and the ends. As text() may be empty, case 1 also
                // yields equal texts.
                switch (i % 4) {
                    case 0: b = text(); break;
                    case 1: b = a + text(); break;  // a prefix of b
                    default:                        // one character changed or dropped
                        b = a;
                        // An empty text has no position to change, and size() - 1 would wrap to a
                        // huge bound.
                        if (!b.empty()) {
                            const size_t at = std::uniform_int_distribution<size_t>(0, b.size() - 1)(rng);
                            if (i % 4 == 2) b[at] = alphabet[pick(rng)]; else b.erase(at, 1);
                        }
                }
                ASSERT_EQ(CollateStrings(locale, a, b, mode), expected(a, b))
                    << locale << " " << static_cast<int>(mode) << " [" << Cp1252ToUtf8(a) << "] ["
                    << Cp1252ToUtf8(b) << "]";
            }
            ucol_close(icu);
        }
    }
}

TEST(Collation, LocaleZeroIsByteOrder) {
    // Bytes (upper-cased first when case is ignored); a text sorts before any longer text it starts.
    struct Case {
        const char* a;
        const char* b;
        int exact, ignoreCase;
    };
    // "é" against "f" gives 1 here, as 0xE9 is above 0x66 and, upper-cased, 0xC9 is above 0x46;
    // the Portuguese table above has -1 for the same pair.
    const Case cases[] = {
        {"ab", "abc", -1, -1}, {"AB", "abc", -1, -1}, {"", "a", -1, -1},  {"abc", "abd", -1, -1},
        {"Abc", "abc", -1, 0}, {"b", "A", 1, 1},      {"é", "f", 1, 1},   {"ab", "ab", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string a = W(c.a), b = W(c.b);
        for (TCollation mode : {TCollation::Exact, TCollation::IgnoreAccents, TCollation::IgnoreCase,
                                TCollation::IgnoreCaseAndAccents}) {
            // Accents play no part in byte order, so two expected columns serve four modes. "Abc"
            // against "abc" is -1 where case counts (0x41 below 0x61) and 0 where it is ignored.
            const bool ci = mode == TCollation::IgnoreCase || mode == TCollation::IgnoreCaseAndAccents;
            const int expected = ci ? c.ignoreCase : c.exact;
            EXPECT_EQ(CollateStrings(0, a, b, mode), expected) << c.a << " " << c.b << " " << ci;
            EXPECT_EQ(CollateStrings(0, b, a, mode), -expected) << c.a << " " << c.b << " " << ci;
        }
    }
}

TEST(Collation, PhoneBookAndTraditionalSpanish) {
    // The phone book order takes ü as "ue", so the names are equal once case and accents are
    // ignored. Plain German takes it as an accented u, and the texts then differ from the third
    // letter on.
    EXPECT_EQ(CollateStrings(kLocaleGermanPhoneBook, W("Müller"), "Mueller",
                             TCollation::IgnoreCaseAndAccents),
              0);
    EXPECT_NE(CollateStrings(kLocaleGerman, W("Müller"), "Mueller",
                             TCollation::IgnoreCaseAndAccents),
              0);
    // Traditional Spanish sorts "ch" after every other "c".
    EXPECT_EQ(CollateStrings(1034, "chico", "cz", TCollation::Exact), 1);
    // Without that rule the second letters decide, and h comes before z.
    EXPECT_EQ(CollateStrings(kLocaleSpanishModern, "chico", "cz", TCollation::Exact), -1);
}

TEST(Collation, CharRanksAgreeWithStringComparison) {
    for (uint32_t locale : {0u, 1046u, kLocaleGermanPhoneBook}) {
        for (TCollation mode : {TCollation::IgnoreAccents, TCollation::IgnoreCase}) {
            // Steps of 3 and 5 leave 85 by 51 values, 4335 pairs for each locale and mode, which
            // keeps the test short while still reaching letters, symbols and control codes.
            for (int a = 1; a < 256; a += 3) {
                for (int b = 1; b < 256; b += 5) {
                    // Named variables, since the views below point at them.
                    const char ca = static_cast<char>(a), cb = static_cast<char>(b);
                    ASSERT_EQ(CollateChars(locale, static_cast<uint8_t>(a),
                                           static_cast<uint8_t>(b), mode),
                              CollateStrings(locale, std::string_view(&ca, 1),
                                             std::string_view(&cb, 1), mode))
                        << locale << " " << a << " " << b;
                }
            }
        }
    }
}

TEST(Collation, CharMap) {
    uint8_t map[256];
    // Locale 0 sorts by byte value, so its map is the identity.
    LocaleCharMap(0, map);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(map[i], i);

    LocaleCharMap(1046, map);
    // The sorted copy reads 0 to 255 only if each value occurs once; a duplicate would push out
    // another value and shift the rest.
    std::vector<uint8_t> sorted(map, map + 256);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(sorted[i], i);  // a permutation
    for (int i = 0; i < 32; ++i) EXPECT_EQ(map[i], i);
    // Starts at 33, so that the first pair is places 32 and 33, behind the control codes pinned
    // above. Neighbours may be equal, as letters differing only in accent are in this mode, hence
    // "not greater" instead of "less".
    for (int i = 33; i < 256; ++i)
        EXPECT_LE(CollateChars(1046, map[i - 1], map[i], TCollation::IgnoreAccents), 0) << i;
    // Letters sort after digits, and "a" before "b" whatever their codes.
    const auto pos = [&](uint8_t c) { return std::find(map, map + 256, c) - map; };
    EXPECT_LT(pos('9'), pos('a'));
    // 0xE1 is á: its code is far above that of b, yet its place must come before it.
    EXPECT_LT(pos(0xE1), pos('b'));
}

TEST(Collation, LocaleCaseTables) {
    const uint8_t* up = LocaleUpperTable(1046);
    const uint8_t* low = LocaleLowerTable(1046);
    EXPECT_EQ(up[static_cast<uint8_t>('a')], 'A');
    EXPECT_EQ(up[0xE7], 0xC7);
    EXPECT_EQ(up[0xFF], 0x9F);  // ÿ -> Ÿ lives in 0x80..0x9F
    EXPECT_EQ(up[0x9C], 0x8C);
    EXPECT_EQ(up[0xDF], 0xDF);  // ß upper-cases to two letters: kept
    EXPECT_EQ(up[0xB5], 0xB5);  // µ upper-cases to Greek: kept
    EXPECT_EQ(low[static_cast<uint8_t>('A')], 'a');
    EXPECT_EQ(low[0xC3], 0xE3);
    // Pointers are compared, so locale 0 must hand out that very table and not an equal copy.
    EXPECT_EQ(LocaleUpperTable(0), AnsiUpperTable());
}

TEST(Collation, UserDefaultLocaleIsSettable) {
    // Read before the change so that it can be put back; the tests share one process, and the next
    // line expects that none before this one left another value.
    const uint32_t saved = UserDefaultLocale();
    EXPECT_EQ(saved, kLocalePortugueseBrazil);
    SetUserDefaultLocale(kLocaleEnglishUS);
    EXPECT_EQ(UserDefaultLocale(), kLocaleEnglishUS);
    SetUserDefaultLocale(saved);
}

TEST(Collation, ThreadsGetTheSameAnswers) {
    std::vector<std::string> words;
    for (const char* w : {"ação", "acao", "Acao", "maçã", "maca", "Zebra", "árvore", "arvore",
                          "Müller", "Mueller", "éclair", "eclair", "ÉCLAIR", "chico", "cz"})
        words.push_back(W(w));
    const uint32_t locales[] = {0, 1046, 2070, 1031, kLocaleGermanPhoneBook, 1036, 3082, 1040};
    // Compares each of the 15 words with each other and itself in two modes, giving 450 answers in
    // a fixed order that can be compared as a whole.
    auto table = [&](uint32_t locale) {
        std::vector<int> out;
        for (const auto& a : words)
            for (const auto& b : words)
                for (TCollation m : {TCollation::IgnoreAccents, TCollation::IgnoreCaseAndAccents})
                    out.push_back(CollateStrings(locale, a, b, m));
        return out;
    };
    // Filled before the first thread starts and only read afterwards, so the threads share it
    // without a lock.
    std::vector<std::vector<int>> expected;
    for (uint32_t l : locales) expected.push_back(table(l));

    // The threads only count; the verdict is given once, after the join.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The start is shifted by the thread number, so in any given round the eight
                // threads take eight different locales: thread 3 in round 6 uses index 9 % 8 = 1,
                // which is 1046.
                const size_t i = static_cast<size_t>(t + round) % std::size(locales);
                if (table(locales[i]) != expected[i]) ++mismatches;
                // 0xE1 is á, equal to a when accents are ignored. Locale 0 is left out because
                // there the bytes 0x61 and 0xE1 differ.
                if (CollateChars(locales[i], 'a', 0xE1, TCollation::IgnoreAccents) != 0 &&
                    locales[i] != 0)
                    ++mismatches;
            }
        });
    }
    // The threads use locals of this test by reference, so they must end before it returns and
    // before the count is read.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace platform
