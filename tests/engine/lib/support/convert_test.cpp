/*
 * Checks ConvertFieldValue, which turns a field value of one type into another inside the same
 * buffer and returns whether that worked. Each test puts a source value into a Buffer, converts
 * it, often through Convert, which supplies the usual sizes, and reads the bytes back as the
 * destination type. Because the conversion overwrites its source, the value is written anew before
 * each further conversion. The ConvertValue fixture fixes the separators and the clock, on which
 * decimal texts and the step from time to timestamp depend.
 */
#include "engine/lib/support/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "engine/lib/support/types.h"
#include "platform/runtime/format_settings.h"

namespace korvel {
namespace {

// A value buffer large enough for every text form, filled with a marker byte so that the tests
// see what a conversion leaves behind.
struct Buffer {
    uint8_t bytes[600];
    // The marker is not zero, so a byte the conversion should have cleared but left alone makes
    // Zero fail.
    Buffer() { std::memset(bytes, 0xCC, sizeof bytes); }
    // The copy includes the terminator; what follows it stays marked.
    explicit Buffer(const char* text) : Buffer() { std::memcpy(bytes, text, std::strlen(text) + 1); }
    template <typename T>
    static Buffer Of(const T& value) {
        Buffer b;
        WriteValue<T>(b.bytes, value);
        return b;
    }
    template <typename T>
    T As() const {
        return ReadValue<T>(bytes);
    }
    // Reads up to the first zero byte, so it relies on the conversion having ended the text.
    std::string Text() const { return reinterpret_cast<const char*>(bytes); }
    // The integer (or boolean word) a buffer of that type holds.
    int64_t Integer(uint8_t type) const {
        switch (type) {
            case fldSMALLINT: return As<int16_t>();
            case fldWORD:
            case fldBOOLEAN: return As<uint16_t>();
            case fldINTEGER: return As<int32_t>();
            default: return As<int64_t>();
        }
    }
    bool Zero(size_t n) const {
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] != 0) return false;
        return true;
    }
};

// Gives the field size the tests use for a type. Strings and byte fields have no size of their
// own, so 21 is chosen for them, and 8 for blobs; the other types get theirs from
// ExpressionValueSize.
uint16_t SizeOf(uint8_t type) {
    switch (type) {
        case fldSTRING:
        case fldBYTES:
        case fldVARBYTES:
            return 21;
        case fldBLOB:
            return 8;
        default:
            return ExpressionValueSize(type, 0);
    }
}

bool Convert(uint8_t from, uint8_t to, Buffer& b, uint8_t sourceDecimals = 0,
             uint8_t destDecimals = 0) {
    return ConvertFieldValue(from, SizeOf(from), sourceDecimals, to, SizeOf(to), destDecimals,
                             b.bytes);
}

// The value is a currency amount in ten-thousandths: 12345000 with 2 decimals stands for 1234.50.
TBcd Bcd(Currency value, uint8_t decimals) {
    TBcd bcd;
    CurrencyToBcd(decimals, bcd, value);
    return bcd;
}

class ConvertValue : public ::testing::Test {
protected:
    void SetUp() override {
        platform::TFormatSettings s;
        // Comma and point swap their usual roles here, so a conversion that follows the user's
        // settings can be told from one that uses the fixed SQL form.
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        scope_ = std::make_unique<platform::TFormatSettingsScope>(s);
        // The clock stands at 18:00 on 2023-03-09. The time of day is not midnight, so a
        // conversion that wants only the day has to drop it.
        platform::SetClockForTesting([] { return platform::EncodeDate(2023, 3, 9) + 0.75; });
    }
    void TearDown() override {
        // The clock is set through a free function and not owned by the fixture, so it has to be
        // taken back here or later tests would still see the fixed day.
        platform::SetClockForTesting(nullptr);
        scope_.reset();
    }
    std::unique_ptr<platform::TFormatSettingsScope> scope_;
};

TEST_F(ConvertValue, FromStringToEveryFamily) {
    struct Case {
        const char* text;
        uint8_t dest;
        bool ok;
        double value;  // read as the destination type
        uint8_t decimals = 0;
    };
    // Dates count days with 0001-01-01 as day 1, and a timestamp is that day times 86400000 plus
    // the milliseconds of the day. The digits after the point of a time are a plain number of
    // milliseconds, so 10:30:00.5 is 37800000 + 5. A refused number is stored as 0, but a refused
    // date or timestamp becomes day 693594, which is 1899-12-30 in this count. True read from text
    // is stored as 1.
    const Case cases[] = {
        {"2023-03-09", fldDATE, true, 738588},
        {"2023-02-30", fldDATE, false, 693594},
        {"10:30:00.5", fldTIME, true, 37800005},
        {"soon", fldTIME, false, 0},
        {"2023-03-09 10:30", fldTIMESTAMP, true, 738588.0 * 86400000 + 37800000},
        {"later", fldTIMESTAMP, false, 693594.0 * 86400000},
        {"TRUE", fldBOOLEAN, true, 1},
        {"false", fldBOOLEAN, true, 0},
        {"yes", fldBOOLEAN, false, 0},
        {"-32768", fldSMALLINT, true, -32768},
        {"70000", fldSMALLINT, false, 0},  // does not fit: no wrapped value
        {"65535", fldWORD, true, 65535},
        {"-1", fldWORD, false, 0},
        {"2147483647", fldINTEGER, true, 2147483647},
        {"abc", fldINTEGER, false, 0},
        {"2147483648", fldINTEGER, false, 0},
        {"9223372036854775807", fldLARGEINT, true, 9223372036854775807.0},
        {"1.5", fldFLOAT, true, 1.5},
        {"1,5", fldFLOAT, true, 1.5},
        {"1e999", fldFLOAT, false, 0},
    };
    for (const Case& c : cases) {
        Buffer b(c.text);
        EXPECT_EQ(Convert(fldSTRING, c.dest, b), c.ok) << c.text;
        // The result is read in the width of the destination and then compared as a double. For
        // the largest 64-bit integer both sides round to 2 to the power of 63, so that case does
        // not check the last digits.
        double got = 0;
        switch (c.dest) {
            case fldDATE:
            case fldTIME:
            case fldINTEGER:
                got = b.As<int32_t>();
                break;
            case fldSMALLINT:
                got = b.As<int16_t>();
                break;
            case fldBOOLEAN:
            case fldWORD:
                got = b.As<uint16_t>();
                break;
            case fldLARGEINT:
                got = static_cast<double>(b.As<int64_t>());
                break;
            default:
                got = b.As<double>();
        }
        EXPECT_EQ(got, c.value) << c.text;
    }
    // Decimals read with the user's own separator.
    Buffer bcd("1,50");
    EXPECT_TRUE(Convert(fldSTRING, fldBCD, bcd, 0, 2));
    // 1,50 in ten-thousandths is 15000.
    EXPECT_EQ(BcdToCurrency(bcd.As<TBcd>()), 15000);
    Buffer dotted("1.50");
    // Decimals accept only the user's comma, unlike the float cases above, where both 1.5 and 1,5
    // are read.
    EXPECT_FALSE(Convert(fldSTRING, fldBCD, dotted, 0, 2));
    EXPECT_TRUE(dotted.Zero(BcdValueSize));
    // Text into bytes keeps the text and clears the rest.
    Buffer bytes("abc");
    EXPECT_TRUE(Convert(fldSTRING, fldBYTES, bytes));
    EXPECT_EQ(bytes.Text(), "abc");
    // The text and its terminator take bytes 0 to 3; the remaining 17 would still hold the marker
    // if they were not cleared.
    for (int i = 4; i < 21; ++i) EXPECT_EQ(bytes.bytes[i], 0) << i;
    // A text without a terminator inside its size is read only up to its size.
    Buffer unended;
    std::memset(unended.bytes, '7', sizeof unended.bytes);
    // Only 21 sevens may be read, which is still far too large for 32 bits, so the conversion
    // fails.
    EXPECT_FALSE(ConvertFieldValue(fldSTRING, 21, 0, fldINTEGER, 4, 0, unended.bytes));
    Buffer digits;
    std::memset(digits.bytes, '1', sizeof digits.bytes);
    // With a size of 4 and no terminator, all four characters count, giving 1111 although the
    // buffer goes on with ones.
    EXPECT_TRUE(ConvertFieldValue(fldSTRING, 4, 0, fldINTEGER, 4, 0, digits.bytes));
    EXPECT_EQ(digits.As<int32_t>(), 1111);
}

TEST_F(ConvertValue, SameTypeAndStringCut) {
    Buffer b("abcdef");
    // The destination size includes the terminator, so 4 bytes leave room for three characters.
    EXPECT_TRUE(ConvertFieldValue(fldSTRING, 7, 0, fldSTRING, 4, 0, b.bytes));
    EXPECT_EQ(b.Text(), "abc");
    Buffer n = Buffer::Of<int32_t>(-5);
    EXPECT_TRUE(Convert(fldINTEGER, fldINTEGER, n));
    EXPECT_EQ(n.As<int32_t>(), -5);
    Buffer unknown = Buffer::Of<int32_t>(7);
    // A source of type 13 is passed through: the call succeeds and the four bytes stay as they
    // were.
    EXPECT_TRUE(ConvertFieldValue(13, 4, 0, fldINTEGER, 4, 0, unknown.bytes));
    EXPECT_EQ(unknown.As<int32_t>(), 7);
}

TEST_F(ConvertValue, IntegersWidenAndRefuseToNarrow) {
    struct Case {
        uint8_t from;
        int64_t value;
        uint8_t to;
        bool ok;
        int64_t result;
    };
    // A value that does not fit is refused and stored as 0, never wrapped: the low 32 bits of
    // 5000000000 would be 705032704. The limits depend on sign as well as width, so -2 fails for a
    // word and 65535 for a small integer. A number that is not zero becomes the boolean 65535, not
    // 1.
    const Case cases[] = {
        {fldSMALLINT, -2, fldINTEGER, true, -2},
        {fldSMALLINT, -2, fldLARGEINT, true, -2},
        {fldSMALLINT, -2, fldWORD, false, 0},
        {fldWORD, 65535, fldINTEGER, true, 65535},
        {fldWORD, 65535, fldSMALLINT, false, 0},
        {fldINTEGER, 70000, fldSMALLINT, false, 0},
        {fldINTEGER, -32768, fldSMALLINT, true, -32768},
        {fldINTEGER, 65535, fldWORD, true, 65535},
        {fldLARGEINT, 5000000000, fldINTEGER, false, 0},
        {fldLARGEINT, -2147483648, fldINTEGER, true, INT32_MIN},
        {fldINTEGER, 5, fldBOOLEAN, true, 65535},
        {fldLARGEINT, 0, fldBOOLEAN, true, 0},
    };
    for (const Case& c : cases) {
        Buffer b;
        // The source is written in its own width, which leaves marker bytes behind it. A
        // conversion that read too many bytes would pick them up and give a wrong number.
        switch (c.from) {
            case fldSMALLINT: b = Buffer::Of<int16_t>(static_cast<int16_t>(c.value)); break;
            case fldWORD: b = Buffer::Of<uint16_t>(static_cast<uint16_t>(c.value)); break;
            case fldINTEGER: b = Buffer::Of<int32_t>(static_cast<int32_t>(c.value)); break;
            default: b = Buffer::Of<int64_t>(c.value); break;
        }
        EXPECT_EQ(Convert(c.from, c.to, b), c.ok) << c.value;
        EXPECT_EQ(b.Integer(c.to), c.result) << c.value;
    }
    // 65535 as a word and -1 as a small integer have the same two bytes, so the text shows whether
    // the sign is taken from the source type.
    Buffer text = Buffer::Of<uint16_t>(65535);
    EXPECT_TRUE(Convert(fldWORD, fldSTRING, text));
    EXPECT_EQ(text.Text(), "65535");
    text = Buffer::Of<int16_t>(-1);
    EXPECT_TRUE(Convert(fldSMALLINT, fldSTRING, text));
    EXPECT_EQ(text.Text(), "-1");
    Buffer f = Buffer::Of<int64_t>(INT64_MAX);
    EXPECT_TRUE(Convert(fldLARGEINT, fldFLOAT, f));
    // A double cannot hold the largest 64-bit integer exactly; the nearest one is 2 to the power
    // of 63.
    EXPECT_EQ(f.As<double>(), 9223372036854775808.0);
    Buffer bcd = Buffer::Of<int32_t>(-7);
    EXPECT_TRUE(Convert(fldINTEGER, fldBCD, bcd, 0, 2));
    EXPECT_EQ(BcdToCurrency(bcd.As<TBcd>()), -70000);
    Buffer big = Buffer::Of<int64_t>(INT64_MAX);
    EXPECT_FALSE(Convert(fldLARGEINT, fldBCD, big, 0, 2));
    EXPECT_TRUE(big.Zero(BcdValueSize));
    // The currency range bounds integers to BCD: the largest that fits converts, one more does not.
    for (int64_t v : {int64_t{922337203685477}, int64_t{-922337203685477}, int64_t{922337203685478},
                      int64_t{-922337203685478}}) {
        Buffer edge = Buffer::Of<int64_t>(v);
        // Currency keeps ten-thousandths in 64 bits. 922337203685477 times 10000 still fits, while
        // one more would give 9223372036854780000, above the limit of 9223372036854775807. The
        // multiplication below is therefore done only for values that fit.
        const bool fits = v > -922337203685478 && v < 922337203685478;
        EXPECT_EQ(Convert(fldLARGEINT, fldBCD, edge, 0, 0), fits) << v;
        if (fits) {
            EXPECT_EQ(BcdToCurrency(edge.As<TBcd>()), v * 10000) << v;
        } else {
            EXPECT_TRUE(edge.Zero(BcdValueSize)) << v;
        }
    }
    Buffer date = Buffer::Of<int32_t>(738588);
    // Refused although 738588 would be a valid day: the pair of types decides, not the value.
    EXPECT_FALSE(Convert(fldINTEGER, fldDATE, date));
    EXPECT_TRUE(date.Zero(4));
}

TEST_F(ConvertValue, FloatsCutRoundAndRefuse) {
    struct Case {
        double value;
        uint8_t to;
        bool ok;
        int64_t result;
    };
    // Fractions are cut towards zero before the range is checked, so 32767.9 fits a small integer
    // and -0.5 becomes 0 in a word. For a boolean the uncut value counts: 0.25 is not zero and
    // gives 65535.
    const Case cases[] = {
        {-2.7, fldINTEGER, true, -2},
        {5e9, fldINTEGER, false, 0},  // no low 32 bits stored as if it fitted
        {5e9, fldLARGEINT, true, 5000000000},
        {1e30, fldLARGEINT, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), fldLARGEINT, false, 0},
        {32767.9, fldSMALLINT, true, 32767},
        {-0.5, fldWORD, true, 0},
        {65536, fldWORD, false, 0},
        {0.25, fldBOOLEAN, true, 65535},
    };
    for (const Case& c : cases) {
        Buffer b = Buffer::Of<double>(c.value);
        EXPECT_EQ(Convert(fldFLOAT, c.to, b), c.ok) << c.value;
        EXPECT_EQ(b.Integer(c.to), c.result) << c.value;
    }
    Buffer bcd = Buffer::Of<double>(1.23456);
    EXPECT_TRUE(Convert(fldFLOAT, fldBCD, bcd, 0, 2));
    // Two decimals are kept, so 1.23456 becomes 1.23, or 12300 in ten-thousandths.
    EXPECT_EQ(BcdToCurrency(bcd.As<TBcd>()), 12300);
    bcd = Buffer::Of<double>(1e300);
    EXPECT_FALSE(Convert(fldFLOAT, fldBCD, bcd, 0, 2));
    EXPECT_TRUE(bcd.Zero(BcdValueSize));
    Buffer text = Buffer::Of<double>(1.5);
    EXPECT_TRUE(Convert(fldFLOAT, fldSTRING, text));
    EXPECT_EQ(text.Text(), "1.5");  // SQL form whatever the user's separator
    Buffer ts = Buffer::Of<double>(2.5);
    // Both types are stored as a double, yet the float is not taken over as a timestamp; the eight
    // bytes are cleared.
    EXPECT_FALSE(Convert(fldFLOAT, fldTIMESTAMP, ts));
    EXPECT_TRUE(ts.Zero(8));
}

TEST_F(ConvertValue, BooleansAndDecimals) {
    // Any value but zero counts as true, and the conversion evens it out: 65535 gives the integer
    // 1, and 2 gives the text True.
    Buffer b = Buffer::Of<uint16_t>(65535);
    EXPECT_TRUE(Convert(fldBOOLEAN, fldINTEGER, b));
    EXPECT_EQ(b.As<int32_t>(), 1);
    b = Buffer::Of<uint16_t>(2);
    EXPECT_TRUE(Convert(fldBOOLEAN, fldSTRING, b));
    EXPECT_EQ(b.Text(), "True");
    b = Buffer::Of<uint16_t>(1);
    EXPECT_TRUE(Convert(fldBOOLEAN, fldFLOAT, b));
    EXPECT_EQ(b.As<double>(), 1.0);
    b = Buffer::Of<uint16_t>(1);
    EXPECT_TRUE(Convert(fldBOOLEAN, fldBCD, b, 0, 2));
    EXPECT_EQ(BcdToCurrency(b.As<TBcd>()), 10000);
    b = Buffer::Of<uint16_t>(1);
    // A boolean has no meaning as a date, so the call reports failure.
    EXPECT_FALSE(Convert(fldBOOLEAN, fldDATE, b));

    Buffer d = Buffer::Of<TBcd>(Bcd(12345000, 2));
    EXPECT_TRUE(Convert(fldBCD, fldSTRING, d, 2));
    EXPECT_EQ(d.Text(), "1234,50");  // the user's separator, exactly the source's decimals
    d = Buffer::Of<TBcd>(Bcd(-27000, 2));
    EXPECT_TRUE(Convert(fldBCD, fldINTEGER, d));
    // -2.7 is cut towards zero like a float, not rounded to -3.
    EXPECT_EQ(d.As<int32_t>(), -2);
    d = Buffer::Of<TBcd>(Bcd(700000000, 2));  // 70000
    EXPECT_FALSE(Convert(fldBCD, fldSMALLINT, d));
    // 70000 is above 32767, so the small integer is left at 0.
    EXPECT_EQ(d.As<int16_t>(), 0);
    d = Buffer::Of<TBcd>(Bcd(25000, 2));
    // The source decimals are passed as 0 here and the result is still 2.5, so the fraction comes
    // from the stored value and not from that argument.
    EXPECT_TRUE(Convert(fldBCD, fldFLOAT, d));
    EXPECT_EQ(d.As<double>(), 2.5);
    // 0.0001 is the smallest amount the type can hold. Cut to an integer it would be 0, so true
    // here shows that the whole value is tested.
    d = Buffer::Of<TBcd>(Bcd(1, 4));
    EXPECT_TRUE(Convert(fldBCD, fldBOOLEAN, d));
    EXPECT_EQ(d.As<uint16_t>(), 65535);
    d = Buffer::Of<TBcd>(Bcd(1, 4));
    EXPECT_FALSE(Convert(fldBCD, fldTIME, d));
}

TEST_F(ConvertValue, DatesTimesAndTimeStamps) {
    Buffer d = Buffer::Of<int32_t>(738588);
    EXPECT_TRUE(Convert(fldDATE, fldSTRING, d));
    EXPECT_EQ(d.Text(), "2023-03-09");
    d = Buffer::Of<int32_t>(738588);
    EXPECT_TRUE(Convert(fldDATE, fldTIMESTAMP, d));
    EXPECT_EQ(d.As<double>(), 738588.0 * 86400000);
    // The first and the last day there is, and one beyond each.
    d = Buffer::Of<int32_t>(1);
    EXPECT_TRUE(Convert(fldDATE, fldSTRING, d));
    EXPECT_EQ(d.Text(), "0001-01-01");
    d = Buffer::Of<int32_t>(1);
    EXPECT_TRUE(Convert(fldDATE, fldTIMESTAMP, d));
    EXPECT_EQ(d.As<double>(), 86400000.0);
    d = Buffer::Of<int32_t>(3652059);
    EXPECT_TRUE(Convert(fldDATE, fldSTRING, d));
    EXPECT_EQ(d.Text(), "9999-12-31");
    d = Buffer::Of<int32_t>(3652059);
    EXPECT_TRUE(Convert(fldDATE, fldTIMESTAMP, d));
    EXPECT_EQ(d.As<double>(), 3652059.0 * 86400000);
    // Day 3652059 is the last one with a four-digit year, so the next day has no text.
    d = Buffer::Of<int32_t>(3652060);
    EXPECT_FALSE(Convert(fldDATE, fldSTRING, d));
    d = Buffer::Of<int32_t>(0);  // no such day
    EXPECT_FALSE(Convert(fldDATE, fldTIMESTAMP, d));
    // A refused day gives a timestamp of 0, unlike an unreadable text, which gives the day 693594.
    EXPECT_EQ(d.As<double>(), 0.0);
    d = Buffer::Of<int32_t>(-5);
    EXPECT_FALSE(Convert(fldDATE, fldSTRING, d));
    // A refused conversion to a string leaves an empty text and not the old bytes.
    EXPECT_EQ(d.Text(), "");
    d = Buffer::Of<int32_t>(738588);
    // Dates and integers do not convert in this direction either, although both take four bytes.
    EXPECT_FALSE(Convert(fldDATE, fldINTEGER, d));
    EXPECT_TRUE(d.Zero(4));

    Buffer t = Buffer::Of<int32_t>(37800000);  // 10:30
    EXPECT_TRUE(Convert(fldTIME, fldTIMESTAMP, t));
    // The day comes from the clock of the fixture and the time from the value; the clock's own
    // 18:00 plays no part.
    EXPECT_EQ(t.As<double>(), 738588.0 * 86400000 + 37800000);  // today at 10:30
    t = Buffer::Of<int32_t>(37800250);
    EXPECT_TRUE(Convert(fldTIME, fldSTRING, t));
    EXPECT_EQ(t.Text(), "10:30:00.250");
    t = Buffer::Of<int32_t>(-1);
    // A time before midnight is refused.
    EXPECT_FALSE(Convert(fldTIME, fldSTRING, t));

    // 37815007 is 10:30:15 plus 7 milliseconds. The text ends in .7 without leading zeros, the
    // same form that the string test reads back as a number of milliseconds.
    const double stamp = 738588.0 * 86400000 + 37815007;
    Buffer s = Buffer::Of<double>(stamp);
    EXPECT_TRUE(Convert(fldTIMESTAMP, fldSTRING, s));
    EXPECT_EQ(s.Text(), "2023-03-09 10:30:15.7");
    s = Buffer::Of<double>(stamp);
    EXPECT_TRUE(Convert(fldTIMESTAMP, fldDATE, s));
    EXPECT_EQ(s.As<int32_t>(), 738588);
    s = Buffer::Of<double>(stamp + 0.6);  // rounded before the split
    EXPECT_TRUE(Convert(fldTIMESTAMP, fldTIME, s));
    // 37815007.6 rounds to 37815008; cutting it would give 37815007.
    EXPECT_EQ(s.As<int32_t>(), 37815008);
    s = Buffer::Of<double>(-1);
    EXPECT_FALSE(Convert(fldTIMESTAMP, fldDATE, s));
    EXPECT_EQ(s.As<int32_t>(), 0);
    s = Buffer::Of<double>(stamp);
    // A timestamp does not become a plain float, just as a float does not become a timestamp.
    EXPECT_FALSE(Convert(fldTIMESTAMP, fldFLOAT, s));
}

TEST_F(ConvertValue, BytesAreReadAsTheDestination) {
    // Into a number the bytes keep every byte of the value: no terminator cut.
    Buffer b;
    const uint8_t raw[10] = {0x01, 0x02, 0x03, 0x04, 5, 6, 7, 8, 9, 10};
    std::memcpy(b.bytes, raw, 10);
    EXPECT_TRUE(ConvertFieldValue(fldBYTES, 10, 0, fldINTEGER, 4, 0, b.bytes));
    // The first byte, 0x01, is the lowest one of the number, so the expected value assumes
    // little-endian order. The six bytes after the fourth are ignored.
    EXPECT_EQ(b.As<int32_t>(), 0x04030201);
    // Into a string the text is cut to the destination.
    Buffer s;
    std::memcpy(s.bytes, "abcdefghij", 10);
    EXPECT_TRUE(ConvertFieldValue(fldVARBYTES, 10, 0, fldSTRING, 4, 0, s.bytes));
    // Size 4 holds three characters and the terminator, as in the cut from string to string.
    EXPECT_EQ(s.Text(), "abc");
    // A longer string destination gets the text ended after the bytes.
    std::memcpy(s.bytes, "abcdefghij", 10);
    // The ten bytes bring no terminator with them, so the conversion has to write one at index 10.
    EXPECT_TRUE(ConvertFieldValue(fldBYTES, 10, 0, fldSTRING, 21, 0, s.bytes));
    EXPECT_EQ(s.Text(), "abcdefghij");
    // A string of the same size never runs past its value: its last byte ends it.
    std::memcpy(s.bytes, "abcdefghij", 10);
    EXPECT_TRUE(ConvertFieldValue(fldBYTES, 10, 0, fldSTRING, 10, 0, s.bytes));
    // There is no room for an eleventh byte, so the terminator replaces the j.
    EXPECT_EQ(s.Text(), "abcdefghi");
    // Fewer bytes than the destination needs read as zeros beyond them.
    Buffer shortBytes;
    shortBytes.bytes[0] = 0x2A;
    shortBytes.bytes[1] = 0x00;
    // The source is two bytes long and the destination needs eight. The other six hold the marker
    // and have to be taken as zeros, or the result would not be 42.
    EXPECT_TRUE(ConvertFieldValue(fldBYTES, 2, 0, fldLARGEINT, 8, 0, shortBytes.bytes));
    EXPECT_EQ(shortBytes.As<int64_t>(), 42);
    Buffer blob;
    EXPECT_FALSE(ConvertFieldValue(fldBYTES, 10, 0, fldBLOB, 8, 0, blob.bytes));
    EXPECT_TRUE(blob.Zero(8));
    // Every fixed-size value keeps its bytes when it goes to bytes.
    for (uint8_t from : {fldDATE, fldBOOLEAN, fldINTEGER, fldFLOAT, fldBCD, fldTIME,
                         fldTIMESTAMP, fldLARGEINT}) {
        Buffer v;
        // The bytes count up from 1, so a shifted, swapped or cleared byte shows up in the
        // comparison below.
        for (int i = 0; i < 40; ++i) v.bytes[i] = static_cast<uint8_t>(i + 1);
        EXPECT_TRUE(Convert(from, fldVARBYTES, v)) << int(from);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v.bytes[i], i + 1) << int(from);
    }
}

TEST_F(ConvertValue, BlobsConvertOnlyToTextOrBlobs) {
    Buffer memo("memo text");
    // The size of 10 covers nine characters and the terminator.
    EXPECT_TRUE(ConvertFieldValue(fldBLOB, 10, 0, fldSTRING, 513, 0, memo.bytes));
    EXPECT_EQ(memo.Text(), "memo text");
    Buffer b("x");
    EXPECT_TRUE(ConvertFieldValue(fldBLOB, 2, 0, fldBLOB, 2, 0, b.bytes));
    // Even 12, which would be a readable number as a string, is refused when it comes from a blob.
    // Bytes are refused too, although a string converts to them.
    for (uint8_t to : {fldINTEGER, fldDATE, fldFLOAT, fldBCD, fldBYTES}) {
        Buffer v("12");
        EXPECT_FALSE(ConvertFieldValue(fldBLOB, 3, 0, to, SizeOf(to), 0, v.bytes)) << int(to);
        // The whole destination is cleared, so nothing of the blob's text is left to be read as a
        // value.
        EXPECT_TRUE(v.Zero(SizeOf(to))) << int(to);
    }
    Buffer s("abc");
    // Nor does a string turn into a blob; the way from blob to text is open in one direction only.
    EXPECT_FALSE(Convert(fldSTRING, fldBLOB, s));
    EXPECT_TRUE(s.Zero(8));
}

TEST_F(ConvertValue, DamagedValuesOfEveryPairNeverRaise) {
    const uint8_t types[] = {fldSTRING, fldDATE,   fldBLOB,      fldBOOLEAN, fldSMALLINT,
                             fldINTEGER, fldFLOAT, fldBCD,       fldBYTES,   fldTIME,
                             fldTIMESTAMP, fldWORD, fldVARBYTES, fldLARGEINT, 13};
    // The fixed seed repeats the same bytes in each run, so a pair that throws can be found again.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        for (uint8_t from : types) {
            // Each of the 15 types meets each other one and itself in 20 rounds, which makes 4500
            // conversions of random bytes.
            for (uint8_t to : types) {
                Buffer b;
                for (uint8_t& byte : b.bytes) byte = static_cast<uint8_t>(random());
                // Even rounds place a terminator within the 21 bytes of a string; in the odd ones
                // the text will often have no end inside its size.
                if (round % 2 == 0 && from == fldSTRING) b.bytes[random() % 21] = 0;
                // The returned result is ignored, since random bytes may happen to form a valid
                // value; only a thrown exception fails the test. The decimals vary with the round,
                // from 0 to 5 for the source and from 0 to 4 for the destination.
                EXPECT_NO_THROW(ConvertFieldValue(from, SizeOf(from), round % 6, to, SizeOf(to),
                                                  round % 5, b.bytes));
            }
        }
    }
}

}  // namespace
}  // namespace korvel
