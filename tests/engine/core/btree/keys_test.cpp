// Key comparison: null flags, descending fields, bytewise and locale strings, partial lengths, the
// record-ID suffix of non-unique keys and the full-text key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/btree/keys.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "platform/locale/locales.h"
#include "tests/engine/core/tables/test_util.h"

using namespace korvel;

namespace {

// Locale 0 selects bytewise text comparison in these tests, and this one the locale's own order.
constexpr uint32_t kBR = platform::kLocalePortugueseBrazil;

// Keys of an index on (INTEGER, VARCHAR(6)) with the given descending flags, non-unique: 5 + 8 + 4.
TKeyDescription TwoFieldKey(uint32_t locale, bool intDescending, bool textDescending) {
    std::vector<TFieldDefinition> fields = {tftest::Field(1, "N", fldINTEGER, 0, 0, 4, 25),
                                            tftest::Field(2, "S", fldSTRING, 0, 6, 7, 30)};
    TIndexDefinition d;
    // Byte 0 is the integer's null flag and 1 to 4 its value; byte 5 is the text's flag and 6 to
    // 12 its six characters and terminator; 13 to 16 hold the record ID. Key() writes to these
    // offsets by hand, so both must change together.
    d.KeySize = 5 + 8 + 4;
    d.KeyFieldCount = 2;
    d.KeyFields[0] = 1;
    d.KeyFields[1] = 2;
    d.KeyDescendingFields[0] = intDescending;
    d.KeyDescendingFields[1] = textDescending;
    return DescribeIndexKey(d, fields, locale, 1);
}

// A key: the integer, the text (null for nullptr) and the record ID.
std::vector<uint8_t> Key(const TKeyDescription& desc, int32_t n, const char* text, int32_t id) {
    // The zero fill matters: it leaves null flags at 0 and ends and pads the text.
    std::vector<uint8_t> k(desc.KeySize, 0);
    k[0] = 1;
    EncodeIntegerKey(n, k.data() + 1);
    // A null text leaves its flag at 0, whereas an empty one sets it to 1 and copies nothing. That
    // flag alone tells the two apart.
    if (text) {
        k[5] = 1;
        std::memcpy(k.data() + 6, text, std::strlen(text));
    }
    SetKeyRecordID(desc, k.data(), id);
    return k;
}

TEST(KeyComparison, OrdersKeysFieldByField) {
    struct TCase {
        const char* what;
        uint32_t locale;
        bool intDesc, textDesc;
        int32_t n1;
        const char* s1;
        int32_t id1;
        int32_t n2;
        const char* s2;
        int32_t id2;
        int32_t length;  // 0: the whole key
        int expected;
    };
    // Where one part should decide, later parts often pull the other way, as in the first case,
    // where both the text and the record ID would put the second key first. Record IDs 2 and 256
    // are chosen because their bytes would sort the wrong way round if stored low byte first.
    // Length 13 stops before the record ID, 5 + 1 + 3 stops after "Mar", and 3 covers the
    // integer's flag and two high bytes, which are the same for 1 and 2.
    const TCase cases[] = {
        {"integer decides first", 0, false, false, 1, "zzz", 9, 2, "aaa", 1, 0, -1},
        {"negative below positive", 0, false, false, -5, "a", 1, 3, "a", 1, 0, -1},
        {"descending integer: greater first", 0, true, false, 7, "a", 1, 3, "a", 1, 0, -1},
        {"bytewise: 'B' before 'a'", 0, false, false, 1, "a", 1, 1, "B", 1, 0, 1},
        {"bytewise: a text before a longer one it starts", 0, false, false, 1, "ab", 9, 1, "abc", 1, 0, -1},
        {"locale: a text before a longer one it starts", kBR, false, false, 1, "ab", 9, 1, "abc", 1, 0, -1},
        {"descending: a longer text first", 0, false, true, 1, "ab", 1, 1, "abc", 9, 0, 1},
        {"locale: 'a' before 'B'", kBR, false, false, 1, "a", 1, 1, "B", 1, 0, -1},
        {"locale: accents do not count", kBR, false, false, 1, "Jos\xE9", 1, 1, "Jose", 1, 13, 0},
        {"locale: descending text inverted", kBR, false, true, 1, "a", 1, 1, "B", 1, 0, 1},
        {"null text before any text", 0, false, false, 1, nullptr, 1, 1, "", 1, 0, -1},
        {"null text before any text, locale", kBR, false, false, 1, nullptr, 1, 1, "a", 1, 0, -1},
        {"null text last when descending", kBR, false, true, 1, nullptr, 1, 1, "a", 1, 0, 1},
        {"equal fields: lower record ID first", 0, false, false, 1, "a", 2, 1, "a", 256, 0, -1},
        {"record ID -1 before 1", 0, false, false, 1, "a", -1, 1, "a", 1, 0, -1},
        {"record ID ignored by a shorter length", 0, false, false, 1, "a", 2, 1, "a", 256, 13, 0},
        {"partial text: first 3 characters", kBR, false, false, 1, "Maria", 1, 1, "Marta", 1, 5 + 1 + 3, 0},
        {"partial text: 4 characters differ", kBR, false, false, 1, "Maria", 1, 1, "Marta", 1, 5 + 1 + 4, -1},
        {"bytes beyond the length never count", 0, false, false, 1, "ab", 1, 2, "zz", 1, 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TKeyDescription desc = TwoFieldKey(c.locale, c.intDesc, c.textDesc);
        const auto a = Key(desc, c.n1, c.s1, c.id1);
        const auto b = Key(desc, c.n2, c.s2, c.id2);
        const int32_t length = c.length ? c.length : desc.KeySize;
        EXPECT_EQ(CompareKeys(desc, a.data(), b.data(), length), c.expected);
        // Swapping the keys must flip the sign, so a comparison that favours one side fails even
        // where the first check passes.
        EXPECT_EQ(CompareKeys(desc, b.data(), a.data(), length), -c.expected);
    }
}

// Keys whose bytes order as they stand are compared in words: the order must be memcmp's for every
// length (the word parts and the bytes after them) and wherever the first difference lies, with
// bytes above 127 and a difference in a word's low byte behind an equal high one.
TEST(KeyComparison, ByteOrderedKeysOrderAsTheirBytesForEveryLengthAndDifference) {
    // memcmp promises only the sign of its result, while CompareKeyBytes is expected to return
    // exactly -1, 0 or 1.
    const auto sign = [](int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); };
    for (size_t n = 0; n <= 40; ++n) {
        std::vector<uint8_t> a(n), b(n);
        // The bytes climb from 0x80 to 0xFE at index 18 and then wrap round to 0x05, so long keys
        // mix high and low values.
        for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<uint8_t>(0x80 + i * 7);
        EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), n), 0) << n;
        for (size_t at = 0; at < n; ++at) {
            // Each pair would order the other way if the bytes were read as signed: 0x7F is below
            // 0x80, but 127 is above -128.
            for (const auto& [x, y] : {std::pair<uint8_t, uint8_t>{0x01, 0xFF}, {0x7F, 0x80}, {0xFE, 0x02}}) {
                std::vector<uint8_t> l = a, r = b;
                l[at] = x;
                r[at] = y;
                // A later byte that orders the other way must not count.
                if (at + 1 < n) {
                    // For the first pair at position 0, the keys start 01 FF and FF 00. Words
                    // loaded low byte first and not swapped would compare as 0xFF01 and 0x00FF,
                    // and give the wrong order.
                    l[at + 1] = 0xFF;
                    r[at + 1] = 0x00;
                }
                EXPECT_EQ(CompareKeyBytes(l.data(), r.data(), n), sign(std::memcmp(l.data(), r.data(), n)))
                    << "length " << n << ", first difference at " << at;
                EXPECT_EQ(CompareKeyBytes(r.data(), l.data(), n), sign(std::memcmp(r.data(), l.data(), n)))
                    << "length " << n << ", first difference at " << at;
            }
        }
    }
}

// Inverting the sign bit lets plain byte order put negative IDs first: -2 is stored as 7F FF FF
// FE, below 80 00 00 00 for zero. Reading must invert it back, which the round trips check.
TEST(KeyComparison, RecordIDSuffixIsBigEndianWithTheSignBitInverted) {
    const TKeyDescription desc = TwoFieldKey(0, false, false);
    std::vector<uint8_t> k(desc.KeySize, 0);
    SetKeyRecordID(desc, k.data(), 0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(k.end() - 4, k.end()), (std::vector<uint8_t>{0x81, 0x02, 0x03, 0x04}));
    EXPECT_EQ(GetKeyRecordID(desc, k.data()), 0x01020304);
    SetKeyRecordID(desc, k.data(), -2);
    EXPECT_EQ(GetKeyRecordID(desc, k.data()), -2);
}

TEST(KeyComparison, DescriptionAndPartialLengths) {
    std::vector<TFieldDefinition> fields = {tftest::Field(1, "Amount", fldBCD, 0, 20, 17, 25),
                                            tftest::Field(2, "Name", fldSTRING, 0, 10, 11, 43),
                                            tftest::Field(3, "Day", fldDATE, 0, 0, 4, 55)};
    TIndexDefinition d;
    d.KeyFieldCount = 5;
    d.KeyFields[0] = 1;
    d.KeyFields[1] = 2;
    d.KeyFields[2] = 3;
    d.KeyFields[3] = kRecordIDFieldNum;
    d.KeyFields[4] = kRecordHashFieldNum;
    // Each term is a null flag byte plus the field's width, 48 in all. The key is unique, so no
    // record ID suffix is added; the record ID here is an ordinary key field.
    d.KeySize = 9 + 12 + 5 + 5 + 17;
    d.KeyUnique = true;
    const TKeyDescription desc = DescribeIndexKey(d, fields, kBR, 2);
    ASSERT_EQ(desc.Fields.size(), 5u);
    const uint16_t widths[] = {8, 11, 4, 4, 16};  // BCD keys take 8 bytes
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(desc.Fields[i].KeyWidth, widths[i]) << i;
    EXPECT_TRUE(desc.Fields[1].LocaleText);
    EXPECT_FALSE(desc.Fields[0].LocaleText);
    // With one whole field and 3 characters, the length is 9 for the amount, then 1 for the name's
    // flag and 3 for its text, 13 in all. Asking for nine fields stops at the five there are and
    // ignores the partial count. Zero fields and no partial give 0, not the whole key.
    const struct {
        int32_t fields, partial, expected;
    } lengths[] = {{0, 0, 0}, {1, 0, 9}, {2, 0, 21}, {1, 3, 9 + 4}, {0, 2, 3}, {5, 0, 48}, {9, 7, 48}};
    for (const auto& l : lengths)
        EXPECT_EQ(PartialKeyLength(desc, l.fields, l.partial), l.expected) << l.fields << "/" << l.partial;
}

TEST(KeyComparison, FullTextKeyComparesPrefixWordThenRecord) {
    TIndexDefinition d;
    d.KeySize = kTextIndexKeySize;
    d.NoKeyStatistics = true;
    // The field list is empty because a full-text key has a fixed layout that doesn't come from
    // the table's fields.
    const TKeyDescription desc = DescribeIndexKey(d, {}, kBR, kTextIndexSlot);
    ASSERT_TRUE(desc.FullText);
    // The field number goes in byte 1, the word starts at byte 3 and the record number sits in
    // byte 67; the zero fill ends the word.
    auto key = [](uint8_t field, const char* word, uint8_t record) {
        std::vector<uint8_t> k(kTextIndexKeySize, 0);
        k[1] = field;
        std::memcpy(k.data() + 3, word, std::strlen(word));
        k[67] = record;
        return k;
    };
    // Field 1 comes before field 2 although "zebra" sorts after "abc", so the prefix is compared
    // before the word.
    EXPECT_EQ(CompareKeys(desc, key(1, "zebra", 1).data(), key(2, "abc", 1).data()), -1);
    // The higher record number, 9, is on the key that must come first, so the difference in case
    // has to decide before the record does.
    EXPECT_EQ(CompareKeys(desc, key(1, "a\xE7\xE3o", 9).data(), key(1, "Acao", 1).data()), -1);  // case counts
    EXPECT_EQ(CompareKeys(desc, key(1, "a\xE7\xE3o", 1).data(), key(1, "acao", 2).data()), -1);  // accents do not
    EXPECT_EQ(CompareKeys(desc, key(1, "acao", 2).data(), key(1, "acao", 1).data()), 1);
}

}  // namespace
