/*
 * Checks the native storage formats of field values and the lookup rules of index and field
 * definitions. Dates are converted to engine day numbers and millisecond stamps and back, so both
 * directions have to agree. Fields are built by type through CreateFieldOfType and encode variants
 * into a raw byte buffer, whose bytes are then inspected. The definition tests look up indexes by
 * field list and names without regard to case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dataset/fields/defs.h"
#include "platform/runtime/calendar.h"

using namespace platform;

namespace {

TEST(NativeFormats, DayNumbersAndTimeStamps) {
    struct Case {
        int y, m, d;
        int32_t day;
    } cases[] = {{2024, 1, 2, 738887}, {1, 1, 1, 1}, {1899, 12, 30, 693594}, {2000, 2, 29, 730179},
                 {9999, 12, 31, 3652059}};
    for (const Case& c : cases) {
        // The table pins the offset between the two scales: 1899-12-30 is day 693594, and
        // 2024-01-02 lies 45293 days later, giving 738887. Day 1 is 1 January of year 1.
        const TDateTime dt = EncodeDate(c.y, c.m, c.d);
        EXPECT_EQ(DateTimeToDayNumber(dt), c.day) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_DOUBLE_EQ(DayNumberToDateTime(c.day), dt);
    }
    const TDateTime noon = EncodeDate(2024, 1, 2) + EncodeTime(12, 0, 0, 250);
    // Twelve hours are 43200000 ms, plus 250 ms. The native stamp is the day number times 86400000
    // plus this value.
    EXPECT_EQ(DateTimeToMSecsOfDay(noon), 43200250);
    EXPECT_DOUBLE_EQ(DateTimeToNativeTimeStamp(noon), 738887.0 * 86400000 + 43200250);
    EXPECT_DOUBLE_EQ(NativeTimeStampToDateTime(738887.0 * 86400000 + 43200250), noon);
    // 693594 - 700000 is negative, which falls before day 1, so the conversion has to raise.
    EXPECT_THROW(DateTimeToDayNumber(-700000), EConvertError);
    EXPECT_THROW(NativeTimeStampToDateTime(-1), EConvertError);
    EXPECT_THROW(NativeTimeStampToDateTime(1e30), EConvertError);
}

TEST(NativeFormats, FieldsEncodeTheEngineValueSlots) {
    struct Case {
        TFieldType type;
        int size;
        int dataSize;
    } cases[] = {{TFieldType::ftString, 20, 21}, {TFieldType::ftGuid, 38, 39},   {TFieldType::ftSmallint, 0, 2},
                 {TFieldType::ftWord, 0, 2},      {TFieldType::ftBoolean, 0, 2}, {TFieldType::ftInteger, 0, 4},
                 {TFieldType::ftAutoInc, 0, 4},   {TFieldType::ftDate, 0, 4},    {TFieldType::ftTime, 0, 4},
                 {TFieldType::ftFloat, 0, 8},     {TFieldType::ftCurrency, 0, 8}, {TFieldType::ftDateTime, 0, 8},
                 {TFieldType::ftLargeint, 0, 8},  {TFieldType::ftBCD, 4, 34},    {TFieldType::ftBytes, 6, 6},
                 {TFieldType::ftMemo, 0, 0}};
    for (const Case& c : cases) {
        auto f = CreateFieldOfType(c.type, c.size);
        // Strings and GUIDs take one byte more than their size for the terminator, while ftBytes
        // takes exactly its size. A memo reports 0, and the BCD size is 34 for a scale of 4.
        EXPECT_EQ(f->DataSize(), c.dataSize) << FieldTypeName(c.type);
        EXPECT_EQ(f->DataType(), c.type);
    }
    uint8_t buf[40] = {};
    auto date = CreateFieldOfType(TFieldType::ftDate, 0);
    date->EncodeValue(TVariant::FromDate(EncodeDate(2024, 1, 2)), buf);
    int32_t day;
    // Copying the bytes out avoids reading an int32_t through a uint8_t pointer.
    std::memcpy(&day, buf, 4);
    EXPECT_EQ(day, 738887);
    auto word = CreateFieldOfType(TFieldType::ftWord, 0);
    // -1 and 65535 sit on either side of the unsigned 16-bit range: the first raises, the second
    // is its largest value.
    EXPECT_THROW(word->EncodeValue(TVariant(int32_t{-1}), buf), EDatabaseError);
    word->EncodeValue(TVariant(int32_t{65535}), buf);
    EXPECT_EQ(word->DecodeValue(buf).Type(), TVarType::Word);
    auto small = CreateFieldOfType(TFieldType::ftSmallint, 0);
    try {
        small->EncodeValue(TVariant(int32_t{40000}), buf);
        // FAIL returns from the test, so nothing below runs if the encode did not throw.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "40000 is not a valid value for field ''. The allowed range is -32768 to 32767");
    }
    auto text = CreateFieldOfType(TFieldType::ftString, 3);
    // Filling with 'x' first means the terminator seen below must come from EncodeValue and not
    // from a zeroed buffer.
    std::memset(buf, 'x', sizeof buf);
    text->EncodeValue(TVariant("abcdef"), buf);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "abc");  // cut to the size, terminated
}

TEST(Definitions, IndexForFieldsPrefersAnExactMatch) {
    TIndexDefs defs;
    defs.Add("ByNameCity", "Name;City", 0);
    defs.Add("ByName", "Name", 0);
    defs.Add("ByNameCI", "Name", ixCaseInsensitive);
    // ByNameCity was added first and also starts with Name, yet the index on exactly the requested
    // fields wins.
    EXPECT_EQ(defs.GetIndexForFields("name", false)->Name, "ByName");
    EXPECT_EQ(defs.GetIndexForFields("Name", true)->Name, "ByNameCI");
    EXPECT_EQ(defs.GetIndexForFields("Name;City", false)->Name, "ByNameCity");
    // City is only the second field of ByNameCity, so that index does not serve a search on City
    // alone.
    EXPECT_EQ(defs.GetIndexForFields("City", false), nullptr);
    try {
        defs.Find("Nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Index 'Nope' not found");
    }
    TFieldDefs fields;
    fields.Add("ID", TFieldType::ftInteger);
    EXPECT_THROW(fields.Add("id", TFieldType::ftString, 5), EDatabaseError);
    EXPECT_THROW(fields.Find("X"), EDatabaseError);
    // Field numbers start at 1.
    EXPECT_EQ(fields.Find("id")->FieldNo(), 1);
}

}  // namespace
