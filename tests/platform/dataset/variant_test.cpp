/*
 * Checks the variant type: which kind each constructor gives, how values convert between kinds,
 * and which conversions raise. Kinds are kept apart by width and signedness, and equality compares
 * the kind as well as the value. Conversions go through the As methods, which either return a
 * value or throw EVariantError with a message naming the source and target kinds. Currency is held
 * as an integer count of ten-thousandths, so its raw factory argument is 10000 times the amount.
 */
#include <gtest/gtest.h>

#include "platform/dataset/variant/variant.h"

using namespace platform;

namespace {

TEST(Variant, EachIntegerWidthKeepsItsOwnKind) {
    struct Case {
        TVariant value;
        TVarType kind;
    } cases[] = {
        {TVariant(int16_t{-2}), TVarType::SmallInt},   {TVariant(int32_t{7}), TVarType::Integer},
        {TVariant(int8_t{-1}), TVarType::ShortInt},    {TVariant(uint8_t{200}), TVarType::Byte},
        {TVariant(uint16_t{65535}), TVarType::Word},   {TVariant(uint32_t{1}), TVarType::LongWord},
        {TVariant(int64_t{1} << 40), TVarType::Int64}, {TVariant(uint64_t{1}), TVarType::UInt64},
        {TVariant(1.5f), TVarType::Single},            {TVariant(1.5), TVarType::Double},
        {TVariant(true), TVarType::Boolean},           {TVariant("x"), TVarType::String},
        {TVariant::FromCurrency(12345), TVarType::Currency},
        {TVariant::FromDate(45000.5), TVarType::Date},
        {TVariant::FromAnsiString("\x01\x02"), TVarType::AnsiString},
        {TVariant::FromBytes({1, 2, 3}), TVarType::Array},
        {TVariant(), TVarType::Empty},                 {TVariant::Null(), TVarType::Null},
    };
    // The string literal case matters because a const char* also converts implicitly to bool; it
    // has to end up as String.
    for (const Case& c : cases) EXPECT_EQ(c.value.Type(), c.kind) << VarTypeName(c.kind);
    // A word is not a smallint, even for a value both hold; equality needs the same kind.
    EXPECT_NE(TVariant(uint16_t{5}), TVariant(int16_t{5}));
    // Converting both sides to the same integer type is the way to compare numbers across kinds.
    EXPECT_EQ(TVariant(uint16_t{5}).AsInteger(), TVariant(int16_t{5}).AsInteger());
    // The same text in an ANSI string and in an ordinary string is still two different kinds.
    EXPECT_NE(TVariant::FromAnsiString("a"), TVariant("a"));
}

TEST(Variant, ConversionsBetweenKinds) {
    EXPECT_EQ(TVariant("42").AsInteger(), 42);
    // Blanks around the number are accepted.
    EXPECT_EQ(TVariant(" -7 ").AsInt64(), -7);
    EXPECT_EQ(TVariant(2.5).AsInteger(), 2);   // half to even
    EXPECT_EQ(TVariant(3.5).AsInteger(), 4);
    EXPECT_EQ(TVariant::FromCurrency(25000).AsInteger(), 2);  // 2.5
    // -35000 is -3.5, which lies halfway between -3 and -4 and goes to the even -4.
    EXPECT_EQ(TVariant::FromCurrency(-35000).AsInteger(), -4);
    EXPECT_EQ(TVariant(int32_t{3}).AsCurrency(), 30000);
    // 1.23456 times 10000 is 12345.6, which rounds to 12346, so digits past the fourth decimal are
    // rounded and not cut.
    EXPECT_EQ(TVariant(1.23456).AsCurrency(), 12346);
    EXPECT_DOUBLE_EQ(TVariant::FromCurrency(15).AsDouble(), 0.0015);
    EXPECT_EQ(TVariant(true).AsString(), "True");
    EXPECT_EQ(TVariant(int64_t{-12}).AsString(), "-12");
    // The largest unsigned 64-bit value would print as -1 if it passed through a signed type.
    EXPECT_EQ(TVariant(uint64_t{18446744073709551615ull}).AsString(), "18446744073709551615");
    EXPECT_EQ(TVariant::FromCurrency(15000).AsString(), "1.5");
    // The words for true and false are read without regard to case.
    EXPECT_TRUE(TVariant("TRUE").AsBoolean());
    EXPECT_FALSE(TVariant("false").AsBoolean());
    EXPECT_TRUE(TVariant(int32_t{2}).AsBoolean());
    // An empty variant converts to 0 or "", unlike Null, which raises in the next test.
    EXPECT_EQ(TVariant().AsInteger(), 0);
    EXPECT_EQ(TVariant().AsString(), "");
    EXPECT_EQ(TVariant::FromBytes({1, 255}).AsBytes(), (std::vector<uint8_t>{1, 255}));
    // A number is taken as a day count when read as a date.
    EXPECT_DOUBLE_EQ(TVariant(int32_t{45000}).AsDateTime(), 45000);
}

TEST(Variant, ConversionsThatCannotHoldTheValueRaise) {
    struct Case {
        TVariant value;
        const char* to;
        const char* message;
    } cases[] = {
        {TVariant::Null(), "int", "Could not convert variant of type (Null) into type (Integer)"},
        {TVariant("abc"), "int", "Could not convert variant of type (String) into type (Integer)"},
        {TVariant(int64_t{1} << 40), "int", "Overflow while converting variant of type (Int64) into type (Integer)"},
        {TVariant(uint64_t{1} << 63), "int64", "Overflow while converting variant of type (UInt64) into type (Int64)"},
        {TVariant(1e300), "int64", "Overflow while converting variant of type (Double) into type (Int64)"},
        {TVariant(int64_t{INT64_MAX}), "curr", "Overflow while converting variant of type (Int64) into type (Currency)"},
        {TVariant("yes"), "bool", "Could not convert variant of type (String) into type (Boolean)"},
        {TVariant::Null(), "string", "Could not convert variant of type (Null) into type (String)"},
        {TVariant(true), "date", "Could not convert variant of type (Boolean) into type (Date)"},
        {TVariant::FromBytes({1}), "double", "Could not convert variant of type (Array) into type (Double)"},
    };
    for (const Case& c : cases) {
        try {
            // A std::string makes the comparisons below compare text; on plain const char* they
            // would compare addresses.
            const std::string to = c.to;
            if (to == "int") (void)c.value.AsInteger();
            if (to == "int64") (void)c.value.AsInt64();
            if (to == "curr") (void)c.value.AsCurrency();
            if (to == "bool") (void)c.value.AsBoolean();
            if (to == "string") (void)c.value.AsString();
            if (to == "date") (void)c.value.AsDateTime();
            if (to == "double") (void)c.value.AsDouble();
            // Reached only if no conversion threw. ADD_FAILURE records the failure without leaving
            // the test, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const EVariantError& e) {
            // The value 1 << 40 needs more than 32 bits, 1 << 63 is one above the largest Int64,
            // and INT64_MAX overflows once scaled by 10000 for currency. These report overflow,
            // while text or kinds with no numeric reading report that they could not be converted.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Index 1 lies past the end of a one-byte array.
    EXPECT_THROW(TVariant::FromBytes({1})[1], EVariantError);
}

}  // namespace
