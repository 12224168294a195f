/*
 * Checks that values encoded as index keys sort by plain byte comparison exactly as the values
 * themselves do, and that the string and character comparisons follow the given locale. Fixed byte
 * patterns pin the key format first; then CheckOrder compares every pair of a sample, made of
 * extremes and seeded random values, both by value and by encoded key. Further tests cover the
 * byte counts used for key compression, comparison and case conversion under locale 0 and real
 * locales, and the small minimum and maximum helpers. Expected bytes are part of the format:
 * changing them would break the order of keys already written.
 */
#include "engine/lib/support/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "platform/locale/code_page.h"
#include "platform/locale/collation.h"
#include "tests/support/cp1252.h"

namespace korvel {
namespace {

// The list must hold no more than N values; with fewer, the remaining bytes stay zero.
template <size_t N>
std::array<uint8_t, N> Bytes(std::initializer_list<int> values) {
    std::array<uint8_t, N> out{};
    size_t i = 0;
    for (int v : values) out[i++] = static_cast<uint8_t>(v);
    return out;
}

TEST(KeyEncoding, FixedBytes) {
    std::array<uint8_t, 4> i4{};
    // The sign bit is flipped and the bytes are written high byte first, so negatives sort below
    // positives as unsigned bytes: -1 is FFFFFFFF and becomes 7FFFFFFF, while 0 becomes 80000000.
    EncodeIntegerKey(-1, i4.data());
    EXPECT_EQ(i4, (Bytes<4>({0x7F, 0xFF, 0xFF, 0xFF})));
    EncodeIntegerKey(0, i4.data());
    EXPECT_EQ(i4, (Bytes<4>({0x80, 0, 0, 0})));
    EncodeIntegerKey(1, i4.data());
    EXPECT_EQ(i4, (Bytes<4>({0x80, 0, 0, 1})));

    std::array<uint8_t, 8> f8{};
    // A positive double gets its sign bit set: 1.0 is 3FF0... and becomes BFF0.... A negative one
    // has all bits inverted, so that larger magnitudes sort lower: -1.0 is BFF0... and becomes
    // 400FFF....
    EncodeFloatKey(f8.data(), 1.0);
    EXPECT_EQ(f8, (Bytes<8>({0xBF, 0xF0, 0, 0, 0, 0, 0, 0})));
    EncodeFloatKey(f8.data(), -1.0);
    EXPECT_EQ(f8, (Bytes<8>({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})));
    // Inverting the bits of -0.0 would give 7FFF..., a key below that of 0.0. Both zeros must
    // share one key because they compare equal as values.
    EncodeFloatKey(f8.data(), -0.0);
    EXPECT_EQ(f8, (Bytes<8>({0x80, 0, 0, 0, 0, 0, 0, 0})));
    EncodeFloatKey(f8.data(), 0.0);
    EXPECT_EQ(f8, (Bytes<8>({0x80, 0, 0, 0, 0, 0, 0, 0})));

    std::array<uint8_t, 2> w2{};
    // Unsigned words need no sign flip, only the high byte first; the signed -32768 (8000) flips
    // to 0000.
    EncodeWordKey(65535, w2.data());
    EXPECT_EQ(w2, (Bytes<2>({0xFF, 0xFF})));
    EncodeWordKey(1, w2.data());
    EXPECT_EQ(w2, (Bytes<2>({0x00, 0x01})));
    EncodeSmallIntKey(-32768, w2.data());
    EXPECT_EQ(w2, (Bytes<2>({0x00, 0x00})));

    std::array<uint8_t, 8> c8{};
    // Currency is a 64-bit integer in ten-thousandths and is keyed like other signed integers:
    // 12345 is 3039 in hex, with the top bit flipped on.
    EncodeCurrencyKey(c8.data(), 12345);  // 1.2345
    EXPECT_EQ(c8, (Bytes<8>({0x80, 0, 0, 0, 0, 0, 0x30, 0x39})));
}

TEST(KeyEncoding, BooleanTrueGivesOneKeyWhateverItsBits) {
    std::array<uint8_t, 2> stored{}, built{}, falseKey{};
    // Any non-zero input is reduced to 1. Without that, a true stored as 65535 would not be found
    // by a key built from 1.
    EncodeBooleanKey(1, stored.data());
    EncodeBooleanKey(65535, built.data());
    EncodeBooleanKey(0, falseKey.data());
    EXPECT_EQ(stored, built);
    EXPECT_EQ(stored, (Bytes<2>({0x00, 0x01})));
    EXPECT_LT(std::memcmp(falseKey.data(), stored.data(), 2), 0);
}

// Keys carry a null-flag byte before the value (0 for NULL with the value bytes zero, 1 for a
// value), as the key builder writes them; NULL sorts before every value.
template <typename T, size_t N, typename Encode>
void CheckOrder(const std::vector<std::optional<T>>& values, Encode encode) {
    auto key = [&](const std::optional<T>& v) {
        std::array<uint8_t, N + 1> k{};
        if (v) {
            k[0] = 1;
            encode(*v, k.data() + 1);
        }
        return k;
    };
    // Each pair is compared in both orders and each value with itself, so a wrong sign or a false
    // inequality shows up as well.
    for (size_t i = 0; i < values.size(); ++i) {
        const auto ki = key(values[i]);
        for (size_t j = 0; j < values.size(); ++j) {
            const auto& a = values[i];
            const auto& b = values[j];
            int expected;
            // Two NULLs give 0 and a NULL against a value gives -1, matching the flag byte.
            if (!a || !b) expected = (a.has_value() ? 1 : 0) - (b.has_value() ? 1 : 0);
            else expected = (*a > *b) - (*a < *b);
            const auto kj = key(b);
            const int actual = CompareBytes(ki.data(), kj.data(), static_cast<int>(N + 1), false);
            ASSERT_EQ(actual, expected) << "pair " << i << ", " << j;
        }
    }
}

template <typename T>
std::vector<std::optional<T>> Sample(std::mt19937_64& rng, std::vector<T> extremes) {
    std::vector<std::optional<T>> values{std::nullopt};
    for (T v : extremes) values.emplace_back(v);
    for (int i = 0; i < 300; ++i) {
        const uint64_t bits = rng();
        T v;
        // Copying raw bits reaches every pattern of the type, including infinities and NaN for
        // double.
        std::memcpy(&v, &bits, sizeof v);
        // Narrow random magnitudes too, so that neighbouring values get compared.
        if (i % 3 == 0) v = static_cast<T>(static_cast<int64_t>(bits % 2001) - 1000);
        values.emplace_back(v);
    }
    return values;
}

TEST(KeyEncoding, ByteOrderEqualsValueOrderForEveryKeyType) {
    // The fixed seed makes failures repeatable. All samples draw from this one generator, so
    // adding or moving a check changes the values that later checks see.
    std::mt19937_64 rng(20261212);
    CheckOrder<int16_t, 2>(
        Sample<int16_t>(rng, {INT16_MIN, INT16_MIN + 1, -1, 0, 1, INT16_MAX - 1, INT16_MAX}),
        [](int16_t v, uint8_t* d) { EncodeSmallIntKey(v, d); });
    CheckOrder<uint16_t, 2>(Sample<uint16_t>(rng, {0, 1, 255, 256, 65534, 65535}),
                            [](uint16_t v, uint8_t* d) { EncodeWordKey(v, d); });
    CheckOrder<int32_t, 4>(
        Sample<int32_t>(rng, {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX}),
        [](int32_t v, uint8_t* d) { EncodeIntegerKey(v, d); });
    CheckOrder<int64_t, 8>(
        Sample<int64_t>(rng, {INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX - 1, INT64_MAX}),
        [](int64_t v, uint8_t* d) { EncodeLargeIntKey(d, v); });
    CheckOrder<Currency, 8>(
        Sample<Currency>(rng, {platform::MinCurrency, -10000, -1, 0, 1, 10000,
                               platform::MaxCurrency}),
        [](Currency v, uint8_t* d) { EncodeCurrencyKey(d, v); });

    const double inf = std::numeric_limits<double>::infinity();
    // The extremes include both zeros, the smallest subnormal and normal values next to them, and
    // both infinities, where the sign handling and bit order of the key are most easily got wrong.
    auto doubles = Sample<double>(
        rng, {-inf, -std::numeric_limits<double>::max(), -1.0, -std::numeric_limits<double>::min(),
              -std::numeric_limits<double>::denorm_min(), -0.0, 0.0,
              std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(), 1.0,
              std::numeric_limits<double>::max(), inf, 45000.5, 45000.25});
    // NaN is neither less nor greater than anything, so the expected result would be 0 against
    // every value, which no byte order can satisfy.
    std::erase_if(doubles, [](const std::optional<double>& v) { return v && std::isnan(*v); });
    CheckOrder<double, 8>(doubles, [](double v, uint8_t* d) { EncodeFloatKey(d, v); });

    // BCD values are keyed as their currency value.
    CheckOrder<Currency, 8>(
        Sample<Currency>(rng, {platform::MinCurrency + 1, -10000, -1, 0, 1, 10000,
                               platform::MaxCurrency}),
        [](Currency v, uint8_t* d) {
            TBcd bcd{};
            // A failed conversion leaves only this lambda; the value bytes then stay zero and the
            // order check goes on with them.
            ASSERT_TRUE(CurrencyToBcd(4, bcd, v));
            EncodeBcdKey(d, bcd);
        });

    // Booleans order as false < true, whatever non-zero bits a true carries.
    CheckOrder<bool, 2>({std::nullopt, false, true},
                        [](bool v, uint8_t* d) { EncodeBooleanKey(v ? 65535 : 0, d); });
    std::vector<uint16_t> bits{1, 2, 255, 256, 65535};
    for (int i = 0; i < 50; ++i) bits.push_back(static_cast<uint16_t>(rng()));
    std::array<uint8_t, 2> one{}, other{};
    EncodeBooleanKey(1, one.data());
    for (uint16_t raw : bits) {
        // A random zero means false, whose key rightly differs from that of true.
        if (raw == 0) continue;
        EncodeBooleanKey(raw, other.data());
        EXPECT_EQ(other, one) << raw;
    }
}

TEST(KeyCompression, CountsStopAt254AndAtCount) {
    std::vector<uint8_t> a(300, 7), b(300, 7);
    // The count stops at 254 even though all 300 bytes match; below that, the given length or the
    // first difference ends it.
    EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 300), 254);
    EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 10), 10);
    b[5] = 8;
    EXPECT_EQ(CountDuplicateBytes(a.data(), b.data(), 300), 5);

    std::vector<uint8_t> zeros(300, 0);
    // Takes a pointer to the last byte and walks backwards, so the length must not exceed the
    // bytes before it, itself included. For 1 2 0 0 0 it finds 3 zeros, or 2 when told to look at
    // only 2 bytes.
    EXPECT_EQ(CountTrailingNullBytes(&zeros.back(), 300), 254);
    std::vector<uint8_t> key{1, 2, 0, 0, 0};
    EXPECT_EQ(CountTrailingNullBytes(&key.back(), 5), 3);
    EXPECT_EQ(CountTrailingNullBytes(&key.back(), 2), 2);

    std::vector<uint8_t> dest(300, 9);
    // Filling is not bound by the limit of 254: 255 bytes, indexes 0 to 254, are cleared and the
    // next one is untouched.
    FillZeroBytes(dest.data(), 255);
    EXPECT_EQ(dest[254], 0);
    EXPECT_EQ(dest[255], 9);
}

TEST(CompareBytesTest, SignDescendingAndNullLeft) {
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4}, high[] = {0xFF};
    const uint8_t low[] = {0x01};
    EXPECT_EQ(CompareBytes(a, b, 3, false), -1);
    EXPECT_EQ(CompareBytes(a, b, 3, true), 1);
    EXPECT_EQ(CompareBytes(a, b, 2, false), 0);
    EXPECT_EQ(CompareBytes(high, low, 1, false), 1);  // unsigned bytes
    // A null left side gives 1 before anything else is looked at: the descending flag does not
    // turn it round, and a null right side does not make it equal.
    EXPECT_EQ(CompareBytes(nullptr, b, 3, false), 1);
    EXPECT_EQ(CompareBytes(nullptr, nullptr, 3, true), 1);
}

using vermana_test::W;

struct StringCase {
    uint32_t locale;
    const char* s1;  // UTF-8, converted to Windows-1252
    const char* s2;
    bool caseInsensitive;
    // 0 compares whole strings. A limit longer than a string is harmless: "AB" against "AB" with 3
    // is equal, while "AB" against "ABC" still sorts first.
    int partialLength;
    int expected;
};

TEST(LocaleCompareStringsTest, Table) {
    // The same pair can change sign with the locale. Under 1046 "b" follows "Á", which sorts as an
    // a; under locale 0 byte 62 comes before C1. Upper-casing under locale 0 covers accented
    // letters too, so "ação" equals "AÇÃO", but Ç (C7) remains above C (43) and "ação" follows
    // "acao".
    const StringCase cases[] = {
        // Portuguese: accents never count, case counts unless case-insensitive.
        {1046, "ação", "acao", false, 0, 0},
        {1046, "Acao", "acao", false, 0, 1},
        {1046, "acao", "Acao", false, 0, -1},
        {1046, "Acao", "acao", true, 0, 0},
        {1046, "AÇÃO", "acao", true, 0, 0},
        {1046, "abc", "abd", false, 0, -1},
        {1046, "maçã", "maca", false, 0, 0},
        {1046, "b", "Á", false, 0, 1},  // linguistic, not byte order
        // Partial lengths compare only the first n characters.
        {1046, "ABCDEF", "ABCXYZ", false, 3, 0},
        {1046, "ABCDEF", "ABCXYZ", false, 0, -1},
        {1046, "AB", "ABCXYZ", false, 3, -1},
        {0, "ABCDEF", "ABCXYZ", false, 3, 0},
        {0, "ABCDEF", "ABCXYZ", false, 0, -1},
        {0, "AB", "ABC", false, 3, -1},
        {0, "ab", "abc", false, 0, -1},
        {0, "abc", "AB", true, 0, 1},
        {0, "AB", "AB", false, 3, 0},
        // Locale 0: bytes, upper-cased first when case-insensitive.
        {0, "abc", "ABC", true, 0, 0},
        {0, "abc", "abd", true, 0, -1},
        {0, "abc", "ABC", false, 0, 1},
        {0, "ação", "AÇÃO", true, 0, 0},
        {0, "ação", "acao", true, 0, 1},
        {0, "b", "Á", false, 0, -1},
        {0, "", "", false, 0, 0},
        {0, "", "a", false, 0, -1},
        // German phone book: ä sorts as ae.
        {0x10407, "Käse", "Kaese", true, 0, 0},
        {1031, "Käse", "Kaese", true, 0, 1},  // plain German: ä is an a
    };
    for (const StringCase& c : cases) {
        const std::string s1 = W(c.s1), s2 = W(c.s2);
        EXPECT_EQ(LocaleCompareStrings(c.locale, s1.c_str(), s2.c_str(), c.caseInsensitive,
                                       c.partialLength),
                  c.expected)
            << c.locale << " '" << c.s1 << "' '" << c.s2 << "' ci=" << c.caseInsensitive
            << " pl=" << c.partialLength;
    }
}

TEST(LocaleCompareCharsTest, CaseCountsAccentsDoNot) {
    const uint8_t a = 'a', aAcute = 0xE1, upperA = 'A';
    EXPECT_EQ(LocaleCompareChars(1046, a, aAcute), 0);
    EXPECT_NE(LocaleCompareChars(1046, a, upperA), 0);
    EXPECT_EQ(LocaleCompareChars(1046, 'b', upperA), 1);
    EXPECT_EQ(LocaleCompareChars(0, 'b', upperA), 1);
    // Locale 0 compares unsigned codes: 61 is below E1. Read as signed char, E1 would be negative
    // and the result would turn round.
    EXPECT_EQ(LocaleCompareChars(0, a, aAcute), -1);
    EXPECT_EQ(CompareLocaleChars(1046, aAcute, 'b'), -1);
}

TEST(CompareTextNoCaseTest, UnderUserDefaultLocale) {
    EXPECT_EQ(CompareTextNoCase("Table.DAT", "table.dat"), 0);
    EXPECT_EQ(CompareTextNoCase("abc", "ABD"), -1);
    // Differs from LocaleCompareStrings under 1046, where accents are ignored.
    EXPECT_EQ(CompareTextNoCase(W("é"), "e"), 1);  // accents count
    // The default locale is shared state, so it is put back at the end. The checks in between are
    // non-fatal, so a failing one cannot skip the restore.
    const uint32_t saved = platform::UserDefaultLocale();
    platform::SetUserDefaultLocale(0);
    EXPECT_EQ(CompareTextNoCase("MEMORY", "memory"), 0);
    // Bytes alone would also give 1 here; it is "memo" against "MEMORY" below that needs case
    // folding, since the lower-case m (6D) would otherwise sort after M (4D).
    EXPECT_EQ(CompareTextNoCase("b", "A"), 1);
    EXPECT_EQ(CompareTextNoCase("memo", "MEMORY"), -1);
    EXPECT_EQ(CompareTextNoCase("MEMORY", "memo"), 1);
    platform::SetUserDefaultLocale(saved);
}

TEST(LocaleCaseTest, UpperAndLower) {
    std::string s = W("ação çé ÿ ß µ");
    LocaleUpperCase(1046, s);
    // Conversion works in place, one byte per character, so a letter whose upper case does not fit
    // has to stay as it is. ÿ does change, as Ÿ exists in Windows-1252.
    EXPECT_EQ(s, W("AÇÃO ÇÉ Ÿ ß µ"));  // ß and µ have no one-character upper case in the code page
    LocaleLowerCase(1046, s);
    EXPECT_EQ(s, W("ação çé ÿ ß µ"));

    std::string z = W("ação ÿ œ");
    LocaleUpperCase(0, z);
    EXPECT_EQ(z, W("AÇÃO Ÿ Œ"));
    // An array and not a pointer to a literal, because the text is overwritten in place.
    char buffer[] = "MiXeD";
    LocaleLowerCase(0, buffer);
    EXPECT_STREQ(buffer, "mixed");
    LocaleUpperCase(1033, buffer);
    EXPECT_STREQ(buffer, "MIXED");
}

TEST(MinMax, EqualOperandsAndSigns) {
    EXPECT_EQ(IntegerMax(-1, 1), 1);
    EXPECT_EQ(IntegerMin(-1, 1), -1);
    // The difference of these two does not fit in 64 bits, so an implementation that subtracted to
    // compare could pick the wrong one.
    EXPECT_EQ(LargeIntMax(INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(SmallIntMin(-5, -5), -5);
    EXPECT_EQ(WordMax(65535, 1), 65535);
    EXPECT_EQ(ByteMin(0, 255), 0);
    EXPECT_EQ(CurrencyMax(-10000, 5), 5);
    EXPECT_EQ(FloatMin(-0.5L, 0.25L), -0.5L);
    EXPECT_EQ(NegateInteger(5), -5);
    // 2147483648 does not fit in 32 bits, so the lowest value negates to itself; callers cannot
    // count on a positive result.
    EXPECT_EQ(NegateInteger(INT32_MIN), INT32_MIN);
}

}  // namespace
}  // namespace korvel
