/*
 * Pins down how a field's type and declared length decide its stored, key and maximum sizes, which
 * default, minimum and maximum texts a type accepts, and what bytes a value leaves in a key slot.
 * Sizes are set on a field definition and read back from it, while texts are judged by type alone.
 * Numeric keys are compared with the output of the single-type encoders, so those tests check the
 * choice of encoder and the placing of its bytes, not the encoding itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/engine/field_sizes.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"

namespace korvel {
namespace {

TEST(FieldSizes, StoredKeyAndResultSizesByType) {
    // A string needs one byte beyond its length, 20 giving 21, and a wide string two bytes per
    // character plus one, 2 * 20 + 1 = 41. BCD is the row whose key (8) is narrower than its
    // stored value (34). Type 13 matches no special rule: its length of 7 serves as both sizes and
    // its maximum is 0.
    const struct {
        uint8_t Type, SubType;
        uint16_t Length;
        uint16_t DataSize, KeySize, MaxSize;
    } cases[] = {
        {fldSTRING, 0, 20, 21, 21, 513},
        {fldSTRING, fldstWIDESTRING, 20, 41, 41, 256},
        {fldSTRING, fldstGUID, 38, 39, 39, 39},
        {fldDATE, 0, 0, 4, 4, 4},
        {fldBLOB, fldstMEMO, 0, 8, 8, 513},
        {fldBOOLEAN, 0, 0, 2, 2, 2},
        {fldSMALLINT, 0, 0, 2, 2, 2},
        {fldINTEGER, fldstAUTOINC, 0, 4, 4, 4},
        {fldFLOAT, fldstMONEY, 0, 8, 8, 8},
        {fldBCD, 0, 0, 34, 8, 34},
        {fldBYTES, 0, 16, 16, 16, 513},
        {fldTIME, 0, 0, 4, 4, 4},
        {fldTIMESTAMP, 0, 0, 8, 8, 8},
        {fldWORD, 0, 0, 2, 2, 2},
        {fldVARBYTES, 0, 100, 100, 100, 513},
        {fldLARGEINT, 0, 0, 8, 8, 8},
        {13, 0, 7, 7, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        TFieldDefinition def;
        def.DataType = c.Type;
        def.SubType = c.SubType;
        def.Length = c.Length;
        // The decimals must be carried over for every type in the table, also for those without a
        // fraction.
        def.Decimals = 3;
        SetFieldDataSize(def);
        SetFieldDataDecimals(def);
        EXPECT_EQ(def.DataSize, c.DataSize);
        EXPECT_EQ(def.DataDecimals, 3);
        EXPECT_EQ(GetFieldKeySize(def), c.KeySize);
        EXPECT_EQ(GetDataTypeMaxSize(c.Type, c.SubType), c.MaxSize);
    }
}

TEST(FieldSizes, DefaultMinimumAndMaximumTexts) {
    // Empty text is accepted even for a blob or an integer. Keywords ignore case, and a timestamp
    // takes the date keyword or a bare time, but a date does not take the timestamp keyword.
    // Ranges follow the type: 70000 is too large for a small integer yet fits an integer.
    const struct {
        const char* Text;
        uint8_t Type;
        bool Valid;
    } cases[] = {
        {"anything", fldSTRING, true},        {"\x01\x02", fldBYTES, true},
        {"", fldBLOB, true},                  {"x", fldBLOB, false},
        {"current_date", fldDATE, true},      {"current_date", fldTIMESTAMP, true},
        {"current_date", fldTIME, false},     {"Current_Time", fldTIME, true},
        {"CURRENT_TIMESTAMP", fldTIMESTAMP, true}, {"CURRENT_TIMESTAMP", fldDATE, false},
        {"2024-02-29", fldDATE, true},        {"2023-02-29", fldDATE, false},
        {"29/02/2024", fldDATE, false},       {"13:45", fldTIME, true},
        {"2024-02-29 13:45:10", fldTIMESTAMP, true}, {"13:45", fldTIMESTAMP, true},
        {"70000", fldSMALLINT, false},        {"70000", fldINTEGER, true},
        {"-32768", fldSMALLINT, true},        {"65535", fldWORD, true},
        {"-1", fldWORD, false},               {"9223372036854775807", fldLARGEINT, true},
        {"12.5", fldFLOAT, true},             {"12,5", fldFLOAT, false},
        {"12.5", fldBCD, true},               {"TRUE", fldBOOLEAN, true},
        {"yes", fldBOOLEAN, false},           {"", fldINTEGER, true},
        {"whatever", 13, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidFieldValueText(c.Text, c.Type), c.Valid) << c.Text << " " << int(c.Type);
}

TEST(FieldSizes, ValuesGoIntoTheirKeySlotsAfterTheNullFlag) {
    uint8_t slot[40];
    uint8_t expected[40];
    // The caller must fill expected before each call. The 0xEE filler makes a stray write visible
    // on either side of the key; dataSize is the stored width and keyBytes the key width, which
    // differ for BCD.
    auto check = [&](uint8_t type, uint16_t dataSize, const void* value, size_t keyBytes) {
        std::memset(slot, 0xEE, sizeof slot);
        FieldValueToKey(type, dataSize, value, slot, 0, false);
        EXPECT_EQ(slot[0], 0xEE) << int(type);  // the null flag belongs to the caller
        EXPECT_EQ(std::memcmp(slot + 1, expected, keyBytes), 0) << int(type);
        EXPECT_EQ(slot[1 + keyBytes], 0xEE) << int(type);  // nothing beyond the key width
    };
    const int32_t day = 738000;
    EncodeIntegerKey(day, expected);
    check(fldDATE, 4, &day, 4);
    const int16_t small = -5;
    EncodeSmallIntKey(small, expected);
    check(fldSMALLINT, 2, &small, 2);
    const uint16_t boolean = 1;
    EncodeWordKey(boolean, expected);
    check(fldBOOLEAN, 2, &boolean, 2);
    const double real = -2.5;
    // The float, large integer and currency encoders take the destination first, unlike the
    // integer ones above.
    EncodeFloatKey(expected, real);
    check(fldFLOAT, 8, &real, 8);
    const int64_t large = -123456789012LL;
    EncodeLargeIntKey(expected, large);
    check(fldLARGEINT, 8, &large, 8);
    TBcd bcd{};
    // The same amount goes into the BCD value and the currency encoder, so a BCD key must equal
    // the currency key.
    ASSERT_TRUE(CurrencyToBcd(2, bcd, 123450000));
    EncodeCurrencyKey(expected, 123450000);
    check(fldBCD, 34, &bcd, 8);
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    std::memcpy(expected, bytes, 5);
    check(fldBYTES, 5, bytes, 5);
}

TEST(FieldSizes, StringKeysKeepTheirCaseUnlessCaseInsensitive) {
    // Ten characters and a terminator, while the field is declared 21 wide: the copy has to stop
    // at the terminator, or it would read past this array.
    const char value[11] = "Maria Jos\xE9";
    for (const bool caseInsensitive : {false, true}) {
        uint8_t slot[1 + 21];
        std::memset(slot, 0xEE, sizeof slot);
        FieldValueToKey(fldSTRING, 21, value, slot, 0, caseInsensitive);
        const std::string key(reinterpret_cast<char*>(slot + 1));
        EXPECT_EQ(key, caseInsensitive ? "MARIA JOS\xC9" : value);
        // The rest of the slot must be zeroed, so that old slot contents cannot make keys of equal
        // texts differ.
        for (size_t i = 1 + key.size(); i < sizeof slot; ++i) EXPECT_EQ(slot[i], 0) << i;
    }
    // A text without terminator never runs past its slot.
    const char full[4] = {'a', 'b', 'c', 'd'};
    // One flag byte, four key bytes and a guard byte. The last key byte is given to the
    // terminator, so the 'd' is dropped.
    uint8_t slot[1 + 4 + 1];
    std::memset(slot, 0xEE, sizeof slot);
    FieldValueToKey(fldSTRING, 4, full, slot, 0, false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 1)), "abc");
    EXPECT_EQ(slot[5], 0xEE);
}

}  // namespace
}  // namespace korvel
