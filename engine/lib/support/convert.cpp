/*
 * Converts a field value from one data type to another in place, with one buffer holding first the
 * source and then the result. ConvertFieldValue settles equal types, unknown source types and
 * BLOBs itself, then picks a From method of TConversion by source type. That method reads the
 * value out of the buffer before a Put method or direct write replaces it in the form of the
 * destination type. A false result means the value could not be converted, and the destination
 * then holds a zero, empty or zero date-time value. Exceptions derived from std::exception that
 * are thrown during these conversions end in the same way.
 */
#include "engine/lib/support/convert.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "engine/lib/support/types.h"
#include "platform/runtime/exceptions.h"

namespace korvel {

namespace {

// One conversion in progress: the buffer with its two sizes and the destination.
class TConversion {
public:
    // Holds the caller's buffer by pointer without owning it, so an instance must not outlive the
    // buffer.
    TConversion(uint16_t sourceSize, uint8_t sourceDecimals, uint8_t destType, uint16_t destSize,
                uint8_t destDecimals, uint8_t* buffer)
        : sourceSize_(sourceSize),
          sourceDecimals_(sourceDecimals),
          destType_(destType),
          destSize_(destSize),
          destDecimals_(destDecimals),
          buffer_(buffer) {}

    // The text of a string source: up to its first zero byte, never past the source size.
    std::string SourceText() const {
        const size_t n = strnlen(reinterpret_cast<const char*>(buffer_), sourceSize_);
        // The text has to be a copy, since the converted value is written over the same bytes.
        return std::string(reinterpret_cast<const char*>(buffer_), n);
    }

    bool PutText(const std::string& text) {
        // Copies the closing zero as well, so the buffer needs room for text.size() + 1 bytes.
        std::memcpy(buffer_, text.c_str(), text.size() + 1);
        return true;
    }

    // An integer into an integer or boolean destination; false (and 0) when it does not fit.
    bool PutInteger(int64_t value) {
        // The range is checked before the cast, so a value is refused and not wrapped: 40000 fits
        // a fldWORD but fails for a fldSMALLINT.
        switch (destType_) {
            case fldSMALLINT:
                if (value < INT16_MIN || value > INT16_MAX) return Fail();
                WriteValue<int16_t>(buffer_, static_cast<int16_t>(value));
                return true;
            case fldWORD:
                if (value < 0 || value > UINT16_MAX) return Fail();
                WriteValue<uint16_t>(buffer_, static_cast<uint16_t>(value));
                return true;
            case fldINTEGER:
                if (value < INT32_MIN || value > INT32_MAX) return Fail();
                WriteValue<int32_t>(buffer_, static_cast<int32_t>(value));
                return true;
            case fldLARGEINT:
                WriteValue<int64_t>(buffer_, value);
                return true;
            default:
                // Numeric sources bound for a boolean go through PutFlag and do not come here.
                return Fail();
        }
    }

    // A non-zero numeric value is stored as the all-ones boolean.
    bool PutFlag(bool nonZero) {
        // FromString stores 1 for true where this stores 0xFFFF, so readers must test for
        // non-zero, as FromBoolean does, and not compare with one fixed value.
        WriteValue<uint16_t>(buffer_, nonZero ? 0xFFFF : 0);
        return true;
    }

    bool PutCurrency(Currency value) {
        TBcd bcd;
        // The destination's decimals take effect here. A value that CurrencyToBcd refuses leaves
        // the whole destination cleared through Fail.
        if (!CurrencyToBcd(destDecimals_, bcd, value)) return Fail();
        WriteValue<TBcd>(buffer_, bcd);
        return true;
    }

    bool PutFloat(double value) {
        // Serves timestamps as well as floats, as both are stored as a double.
        WriteValue<double>(buffer_, value);
        return true;
    }

    // The destination's failure value; always false.
    bool Fail() {
        // Each listed type is cleared at its own width, whatever destSize_ says; the remaining
        // ones, such as fldBCD and the bytes types, are cleared over destSize_.
        switch (destType_) {
            case fldSTRING:
                buffer_[0] = 0;
                break;
            case fldSMALLINT:
            case fldWORD:
            case fldBOOLEAN:
                WriteValue<uint16_t>(buffer_, 0);
                break;
            case fldINTEGER:
            case fldDATE:
            case fldTIME:
                WriteValue<int32_t>(buffer_, 0);
                break;
            case fldLARGEINT:
            case fldTIMESTAMP:
                WriteValue<int64_t>(buffer_, 0);
                break;
            case fldFLOAT:
                WriteValue<double>(buffer_, 0.0);
                break;
            default:
                std::memset(buffer_, 0, destSize_);
                break;
        }
        return false;
    }

    // A text that does not read leaves the zero date-time in a date, time or timestamp.
    bool FailWithZeroDateTime() {
        // Differs from Fail for dates and timestamps, whose failure value is built from
        // ZeroDateDay. Types without a date or time part fall back to Fail.
        switch (destType_) {
            case fldDATE:
                WriteValue<int32_t>(buffer_, ZeroDateDay);
                break;
            case fldTIME:
                WriteValue<int32_t>(buffer_, 0);
                break;
            case fldTIMESTAMP:
                WriteValue<double>(buffer_,
                                   static_cast<double>(int64_t{ZeroDateDay} * MSecsPerDay));
                break;
            default:
                return Fail();
        }
        return false;
    }

    bool Unsupported() {
        // Used when no conversion exists for the pair of types, so the clearing goes by destSize_
        // alone and not by the type's width.
        std::memset(buffer_, 0, destSize_);
        return false;
    }

    // Bytes destinations keep the first min(source, destination) bytes of the value.
    bool KeepBytes() { return true; }

    bool FromString() {
        // Must come before the switch, whose cases overwrite the buffer.
        const std::string text = SourceText();
        try {
            switch (destType_) {
                case fldDATE:
                    WriteValue<int32_t>(buffer_, DateTimeToDayNumber(SqlTextToDate(text)));
                    return true;
                case fldTIME:
                    WriteValue<int32_t>(buffer_, DateTimeToMSecsOfDay(SqlTextToTime(text)));
                    return true;
                case fldTIMESTAMP: {
                    double value;
                    // A text can read well and still give a date-time that has no timestamp value;
                    // it ends like an unreadable text.
                    if (!TryDateTimeToTimeStampValue(SqlTextToTimeStamp(text), value))
                        return FailWithZeroDateTime();
                    return PutFloat(value);
                }
                case fldBOOLEAN:
                    WriteValue<uint16_t>(buffer_, SqlTextToBoolean(text) ? 1 : 0);
                    return true;
                case fldSMALLINT:
                case fldWORD:
                case fldINTEGER:
                    // PutInteger narrows the result: 70000 for a fldSMALLINT fails and leaves 0.
                    return PutInteger(TextToInt(text));
                case fldLARGEINT:
                    return PutInteger(platform::StrToInt64(text));
                case fldFLOAT:
                    return PutFloat(SqlTextToFloat(text));
                case fldBCD:
                    return PutCurrency(platform::StrToCurr(text));
                case fldBYTES:
                case fldVARBYTES: {
                    // The text and its zero stay; the rest of the destination is cleared.
                    const size_t used = text.size() + 1;
                    const size_t end = sourceSize_ < destSize_ ? sourceSize_ : destSize_;
                    // For the text abc, used is 4; with a source size of 11 and a destination size
                    // of 8, bytes 4 to 7 are cleared. The test keeps the unsigned difference from
                    // wrapping when the text fills the source.
                    if (end > used) std::memset(buffer_ + used, 0, end - used);
                    return true;
                }
                default:
                    return Unsupported();
            }
        } catch (const platform::EConvertError&) {
            // Only conversion errors get the zero date-time. Other standard exceptions pass on to
            // ConvertFieldValue, which answers with Fail.
            if (destType_ == fldDATE || destType_ == fldTIME || destType_ == fldTIMESTAMP)
                return FailWithZeroDateTime();
            return Fail();
        }
    }

    bool FromDate() {
        const int32_t day = ReadValue<int32_t>(buffer_);
        // Checked once for the text and timestamp cases; the bytes cases keep the stored day
        // number even when it is out of range.
        const bool valid = day >= platform::MinDayNumber && day <= platform::MaxDayNumber;
        switch (destType_) {
            case fldSTRING:
                if (!valid) return Fail();
                return PutText(DateToSqlText(platform::DayNumberToDateTime(day)));
            case fldTIMESTAMP:
                if (!valid) return Fail();
                // Widened before multiplying, because 25 days of 86,400,000 milliseconds already
                // exceed the 32-bit range.
                return PutFloat(static_cast<double>(int64_t{day} * MSecsPerDay));
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromBoolean() {
        const bool value = ReadValue<uint16_t>(buffer_) != 0;
        switch (destType_) {
            case fldSTRING:
                return PutText(BooleanToSqlText(value));
            case fldSMALLINT:
            case fldINTEGER:
            case fldWORD:
            case fldLARGEINT:
                // True becomes 1 in the integer types, even if the stored boolean was 0xFFFF.
                return PutInteger(value ? 1 : 0);
            case fldFLOAT:
                return PutFloat(value ? 1.0 : 0.0);
            case fldBCD:
                // A Currency is an integer counted in units of 1 / CurrencyScale, so the scale
                // itself stands for one.
                return PutCurrency(value ? platform::CurrencyScale : 0);
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromInteger(uint8_t sourceType) {
        int64_t value = 0;
        // Widening to 64 bits lets one set of destination cases serve the four integer sources.
        // The read must match the sign of the type: the bits 0xFFFF are -1 as fldSMALLINT and
        // 65535 as fldWORD.
        switch (sourceType) {
            case fldSMALLINT:
                value = ReadValue<int16_t>(buffer_);
                break;
            case fldWORD:
                value = ReadValue<uint16_t>(buffer_);
                break;
            case fldINTEGER:
                value = ReadValue<int32_t>(buffer_);
                break;
            default:
                value = ReadValue<int64_t>(buffer_);
                break;
        }
        switch (destType_) {
            case fldSTRING:
                return PutText(LargeIntToText(value));
            case fldBOOLEAN:
                return PutFlag(value != 0);
            case fldSMALLINT:
            case fldINTEGER:
            case fldWORD:
            case fldLARGEINT:
                return PutInteger(value);
            case fldFLOAT:
                return PutFloat(static_cast<double>(value));
            case fldBCD: {
                // Largest whole number that can be scaled without overflowing int64_t; the check
                // has to come before the multiplication.
                constexpr int64_t kLimit = INT64_MAX / platform::CurrencyScale;
                if (value > kLimit || value < -kLimit) return Fail();
                return PutCurrency(value * platform::CurrencyScale);
            }
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromFloat() {
        const double value = ReadValue<double>(buffer_);
        switch (destType_) {
            case fldSTRING:
                return PutText(FloatToSqlText(value));
            case fldBOOLEAN:
                return PutFlag(value != 0);
            case fldSMALLINT:
            case fldINTEGER:
            case fldWORD:
            case fldLARGEINT: {
                int64_t whole;
                // Two checks in turn: the double must first fit int64_t, then PutInteger tests the
                // narrower type, so -1.0 fails for a fldWORD.
                if (!platform::TryTruncToInt64(value, whole)) return Fail();
                return PutInteger(whole);
            }
            case fldBCD: {
                Currency c;
                if (!platform::TryFloatToCurr(value, c)) return Fail();
                return PutCurrency(c);
            }
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromBcd() {
        const Currency value = BcdToCurrency(ReadValue<TBcd>(buffer_));
        switch (destType_) {
            case fldSTRING:
                return PutText(platform::CurrToStrFixed(value, sourceDecimals_));
            case fldBOOLEAN:
                return PutFlag(value != 0);
            case fldSMALLINT:
            case fldINTEGER:
            case fldWORD:
            case fldLARGEINT:
                // Integer division drops the fraction towards zero: 2.75 gives 2 and -2.75 gives
                // -2.
                return PutInteger(value / platform::CurrencyScale);
            case fldFLOAT:
                return PutFloat(platform::CurrToFloat(value));
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromBytes() {
        if (!IsKnownDataType(destType_) || destType_ == fldBLOB) return Unsupported();
        // The value is cut or ended in place. From 10 bytes to 5, byte 4 becomes zero; from 5
        // bytes to 10, byte 5 does, unless a zero already ends the text; at equal sizes the last
        // byte is given up only if there is no zero.
        if (destType_ == fldSTRING) {
            // The bytes are read as text: cut to the destination, and ended within the value.
            if (destSize_ > 0 && destSize_ < sourceSize_)
                buffer_[destSize_ - 1] = 0;
            else if (destSize_ > sourceSize_ && std::memchr(buffer_, 0, sourceSize_) == nullptr)
                buffer_[sourceSize_] = 0;
            else if (destSize_ > 0 && destSize_ == sourceSize_ &&
                     std::memchr(buffer_, 0, destSize_) == nullptr)
                buffer_[destSize_ - 1] = 0;  // a full value still ends inside the string
            return true;
        }
        // Other types read the bytes as their value; bytes the source lacks read as zero.
        if (destSize_ > sourceSize_) std::memset(buffer_ + sourceSize_, 0, destSize_ - sourceSize_);
        return true;
    }

    bool FromTime() {
        const int32_t ms = ReadValue<int32_t>(buffer_);
        // Midnight is 0 and the upper bound is excluded, as MSecsPerDay would already be the next
        // day.
        const bool valid = ms >= 0 && ms < MSecsPerDay;
        switch (destType_) {
            case fldSTRING:
                if (!valid) return Fail();
                // The text function gets the time as a fraction of a day: 43,200,000 ms is 0.5.
                // The cast comes first, since integer division would give 0.
                return PutText(TimeToSqlText(static_cast<double>(ms) / MSecsPerDay, true));
            case fldTIMESTAMP: {
                platform::TTimeStamp today;
                // A time carries no date, so the current date is used and the result depends on
                // the day of the conversion.
                if (!valid || !platform::TryDateTimeToTimeStamp(platform::Date(), today)) return Fail();
                today.Time = ms;
                return PutFloat(TimeStampToValue(today));
            }
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

    bool FromTimeStamp() {
        platform::TTimeStamp stamp;
        // A failed split matters only to the text, date and time cases; bytes destinations keep
        // the stored double as it is.
        const bool valid = TryValueToTimeStamp(ReadValue<double>(buffer_), stamp);
        switch (destType_) {
            case fldSTRING:
                if (!valid) return Fail();
                return PutText(TimeStampToSqlText(platform::TimeStampToDateTime(stamp), true));
            case fldDATE:
                if (!valid) return Fail();
                WriteValue<int32_t>(buffer_, stamp.Date);
                return true;
            case fldTIME:
                if (!valid) return Fail();
                WriteValue<int32_t>(buffer_, stamp.Time);
                return true;
            case fldBYTES:
            case fldVARBYTES:
                return KeepBytes();
            default:
                return Unsupported();
        }
    }

private:
    uint16_t sourceSize_;
    // Read only when a BCD value is written as text.
    uint8_t sourceDecimals_;
    uint8_t destType_;
    uint16_t destSize_;
    // Read only when a BCD value is stored.
    uint8_t destDecimals_;
    uint8_t* buffer_;
};

}  // namespace

bool ConvertFieldValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals,
                       uint8_t destType, uint16_t destSize, uint8_t destDecimals, void* buffer) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (destType == sourceType) {
        // A shorter string of the same type is cut by a zero in its last byte: a destination of 5
        // bytes keeps at most 4 characters.
        if (sourceType == fldSTRING && destSize > 0 && destSize < sourceSize) bytes[destSize - 1] = 0;
        return true;
    }
    // A source of unknown type counts as converted, and the buffer is left untouched.
    if (!IsKnownDataType(sourceType)) return true;
    // Built outside the try block, so that the handler can still write the failure value through
    // it.
    TConversion c(sourceSize, sourceDecimals, destType, destSize, destDecimals, bytes);
    if (sourceType == fldBLOB) {
        // A BLOB value converts only to text (memos) or to another BLOB; the value stays as it is.
        if (destType == fldSTRING) return true;
        // Equal types have returned above, so this is reached for destinations that are neither
        // text nor BLOB.
        return c.Unsupported();
    }
    try {
        switch (sourceType) {
            case fldSTRING:
                return c.FromString();
            case fldDATE:
                return c.FromDate();
            case fldBOOLEAN:
                return c.FromBoolean();
            case fldSMALLINT:
            case fldINTEGER:
            case fldWORD:
            case fldLARGEINT:
                return c.FromInteger(sourceType);
            case fldFLOAT:
                return c.FromFloat();
            case fldBCD:
                return c.FromBcd();
            case fldBYTES:
            case fldVARBYTES:
                return c.FromBytes();
            case fldTIME:
                return c.FromTime();
            case fldTIMESTAMP:
                return c.FromTimeStamp();
            default:
                return c.Unsupported();
        }
    } catch (const std::exception&) {
        // The exception stops here, and the caller sees false and the failure value of the
        // destination type.
        return c.Fail();
    }
}

}  // namespace korvel
