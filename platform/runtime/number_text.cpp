/*
 * Converts integers, doubles and currency amounts to and from text without the C locale. Integer
 * readers share one digit loop, while the float and currency readers share a scanner that splits
 * the text into sign, digits and power of ten before each does its own range check and rounding.
 * The Try functions write their output only on success and return false otherwise; the StrTo
 * wrappers turn that false into EConvertError. Currency is a 64-bit integer counting units of
 * 1/10,000, so its text is built by integer arithmetic alone.
 */
#include "platform/runtime/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/runtime/exceptions.h"

namespace platform {

namespace {

// Only space and tab count as blanks, so a trailing line break makes a number unreadable.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string Quoted(std::string_view text, const char* what) {
    return "'" + std::string(text) + "' is not a valid " + what;
}

// Reads [sign] digits into a magnitude and sign; false on anything else or a magnitude above
// `limit` (for negative values `limit` + 1 is allowed).
bool ReadDecimalInteger(std::string_view text, uint64_t limit, bool& negative, uint64_t& magnitude) {
    // Blanks are trimmed only at the ends; "- 5" fails because the blank after the sign is not a
    // digit.
    text = TrimBlanks(text);
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    const uint64_t max = negative ? limit + 1 : limit;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit can never pass max or wrap. With max
        // 2147483647 and value 214748364, digit 7 gives a bound of 214748364 and passes; digit 8
        // gives 214748363 and is refused.
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    magnitude = value;
    return true;
}

// The parts of a decimal number text: its significant digits (no leading zeros), the power of ten
// of the last digit, and the sign.
struct TDecimalText {
    bool Negative = false;
    // Empty when the number is zero, which callers must handle before using the digits.
    std::string Digits;
    // The value is Digits times ten to this power: "12.50" gives "1250" and -2.
    int64_t Exponent = 0;
};

// Accepts digits on either side of the separator, so "5." and ".5" both read, but at least one
// digit is required. Thousand separators are not accepted.
bool ScanDecimal(std::string_view text, char decimalSeparator, TDecimalText& out) {
    text = TrimBlanks(text);
    size_t i = 0;
    out = TDecimalText{};
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        out.Negative = text[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    int64_t fractionDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        if (!out.Digits.empty() || text[i] != '0') out.Digits.push_back(text[i]);
    }
    if (i < text.size() && text[i] == decimalSeparator) {
        ++i;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            anyDigit = true;
            // Counts zeros that are not stored as well, or the scale would be lost: "0.05" stores
            // "5" with two fraction digits, giving exponent -2.
            ++fractionDigits;
            if (!out.Digits.empty() || text[i] != '0') out.Digits.push_back(text[i]);
        }
    }
    if (!anyDigit) return false;
    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        // An exponent mark needs something after it and its sign, so "1e" and "1e+" fail here;
        // "1ex" fails at the final end-of-text test.
        if (i >= text.size()) return false;
        // Extra exponent digits are consumed but ignored once the value reaches 100000, which
        // keeps it at 999999 or less and avoids overflow.
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        if (negativeExponent) exponent = -exponent;
    }
    if (i != text.size()) return false;
    out.Exponent = exponent - fractionDigits;
    return true;
}

void ThrowFloat(std::string_view text) { throw EConvertError(Quoted(text, "floating point value")); }

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
    bool negative;
    uint64_t magnitude;
    if (!ReadDecimalInteger(text, INT32_MAX, negative, magnitude)) return false;
    // Negated in 64 bits because the magnitude of the lowest value, 2147483648, does not fit in
    // int32_t.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    bool negative;
    uint64_t magnitude;
    if (!ReadDecimalInteger(text, INT64_MAX, negative, magnitude)) return false;
    // Unsigned subtraction wraps, so a magnitude of 2^63 becomes the lowest int64_t without signed
    // overflow.
    value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

int32_t StrToInt(std::string_view text) {
    int32_t value;
    if (!TryStrToInt(text, value)) throw EConvertError(Quoted(text, "integer value"));
    return value;
}

int64_t StrToInt64(std::string_view text) {
    int64_t value;
    if (!TryStrToInt64(text, value)) throw EConvertError(Quoted(text, "integer value"));
    return value;
}

std::string IntToStr(int64_t value) {
    char buffer[24];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
    TDecimalText d;
    if (!ScanDecimal(text, settings.DecimalSeparator, d)) return false;
    if (d.Digits.empty()) {
        value = d.Negative ? -0.0 : 0.0;
        return true;
    }
    // Beyond these bounds the value is certainly infinite or certainly zero.
    const int64_t magnitude = d.Exponent + static_cast<int64_t>(d.Digits.size());
    if (magnitude > 400) return false;
    if (magnitude < -400) {
        value = d.Negative ? -0.0 : 0.0;
        return true;
    }
    // Rebuilt without a separator, so from_chars reads the same form whatever the settings say:
    // "12,50" with a comma separator becomes "1250e-2".
    std::string canonical = d.Digits + "e" + std::to_string(d.Exponent);
    double result = 0;
    auto r = std::from_chars(canonical.data(), canonical.data() + canonical.size(), result);
    // from_chars reports overflow and underflow with the same code; the sign of the decimal
    // magnitude tells them apart.
    if (r.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) return false;  // overflow
        result = 0;                       // underflow reads as zero
    } else if (r.ec != std::errc() || !std::isfinite(result)) {
        return false;
    }
    value = d.Negative ? -result : result;
    return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    double value;
    if (!TryStrToFloat(text, value, settings)) ThrowFloat(text);
    return value;
}

bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& settings) {
    TDecimalText d;
    if (!ScanDecimal(text, settings.DecimalSeparator, d)) return false;
    // "12.5" has digits 125 and exponent -1, so scale is 3 and the result is 125000 units.
    const int64_t scale = d.Exponent + 4;  // power of ten of the last digit in units of 1/10,000
    const uint64_t limit = d.Negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    uint64_t magnitude = 0;
    if (d.Digits.empty()) {
        magnitude = 0;
    } else if (scale >= 0) {
        // The limit test follows every step, so v is at most 2^63 before the next multiplication;
        // the wider type holds that product, which 64 bits could not. The test also ends the
        // scaling loop early for huge exponents.
        unsigned __int128 v = 0;
        for (char c : d.Digits) {
            v = v * 10 + static_cast<unsigned>(c - '0');
            if (v > limit) return false;
        }
        for (int64_t k = 0; k < scale; ++k) {
            v *= 10;
            if (v > limit) return false;
        }
        magnitude = static_cast<uint64_t>(v);
    } else {
        const int64_t drop = -scale;
        // Number of leading digits that survive. Zero means the first digit is the first one
        // dropped; a negative count means the amount is under a tenth of a unit and reads as zero.
        const int64_t keep = static_cast<int64_t>(d.Digits.size()) - drop;
        unsigned __int128 v = 0;
        for (int64_t k = 0; k < keep; ++k) {
            v = v * 10 + static_cast<unsigned>(d.Digits[static_cast<size_t>(k)] - '0');
            if (v > limit) return false;
        }
        // Round half to even on the dropped digits.
        int cmp = -1;  // dropped part compared with one half
        if (keep >= 0) {
            const char first = d.Digits[static_cast<size_t>(keep)];
            if (first > '5') {
                cmp = 1;
            } else if (first == '5') {
                cmp = 0;
                for (size_t k = static_cast<size_t>(keep) + 1; k < d.Digits.size(); ++k)
                    if (d.Digits[k] != '0') {
                        cmp = 1;
                        break;
                    }
            }
        }
        // On an exact tie only an odd v moves up: "0.00015" gives 2 units, while "0.00005" gives
        // 0.
        if (cmp > 0 || (cmp == 0 && (v & 1) != 0)) ++v;
        // Checked again because rounding up can step past the limit.
        if (v > limit) return false;
        magnitude = static_cast<uint64_t>(v);
    }
    value = static_cast<Currency>(d.Negative ? 0 - magnitude : magnitude);
    return true;
}

Currency StrToCurr(std::string_view text, const TFormatSettings& settings) {
    Currency value;
    if (!TryStrToCurr(text, value, settings)) ThrowFloat(text);
    return value;
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Catches negative zero too, so it prints without a sign.
    if (value == 0) return "0";
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]xx.
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<size_t>(r.ptr - buffer));
    std::string result;
    if (sci.front() == '-') {
        result.push_back('-');
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is skipped; a minus is left for it to read.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);
    const int n = static_cast<int>(digits.size());
    // Plain notation covers exponents -4 to 14: 0.0001 stays as it is, while 0.00001 becomes
    // "1E-5" and 1e15 becomes "1E15".
    if (exponent >= 15 || exponent < -4) {
        result.push_back(digits[0]);
        if (n > 1) {
            result.push_back(settings.DecimalSeparator);
            result.append(digits, 1);
        }
        result.push_back('E');
        result += std::to_string(exponent);
    } else if (exponent < 0) {
        result += "0";
        result.push_back(settings.DecimalSeparator);
        // For 0.00125 the digits are 125 and the exponent -3, so two zeros follow the separator.
        result.append(static_cast<size_t>(-exponent - 1), '0');
        result += digits;
    } else if (exponent + 1 >= n) {
        result += digits;
        result.append(static_cast<size_t>(exponent + 1 - n), '0');
    } else {
        result.append(digits, 0, static_cast<size_t>(exponent + 1));
        result.push_back(settings.DecimalSeparator);
        result.append(digits, static_cast<size_t>(exponent + 1));
    }
    return result;
}

namespace {
std::string CurrencyText(Currency value, int decimals, bool dropTrailingZeros,
                         const TFormatSettings& settings) {
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest Currency value valid.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int shown = decimals < 0 ? 0 : decimals;
    const int kept = shown < 4 ? shown : 4;
    static constexpr uint64_t kPow10[5] = {1, 10, 100, 1000, 10000};
    // Units per last shown place. With two decimals it is 100, so 12350 units split into 123 and
    // remainder 50, which rounds up to "1.24".
    const uint64_t divisor = kPow10[4 - kept];
    uint64_t scaled = magnitude / divisor;
    const uint64_t remainder = magnitude % divisor;
    if (remainder * 2 >= divisor && divisor > 1) ++scaled;  // half away from zero
    const uint64_t whole = scaled / kPow10[kept];
    std::string fraction;
    if (kept > 0) {
        fraction = std::to_string(scaled % kPow10[kept]);
        // Restores leading zeros lost by to_string: 5 with two decimals becomes "05".
        fraction.insert(0, static_cast<size_t>(kept) - fraction.size(), '0');
    }
    // Places past the fourth are filled with zeros, since the type holds nothing finer.
    fraction.append(static_cast<size_t>(shown - kept), '0');
    if (dropTrailingZeros)
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string result;
    // The sign depends on the rounded digits, so -0.001 at two decimals prints "0.00" rather than
    // "-0.00".
    if (negative && (whole != 0 || fraction.find_first_not_of('0') != std::string::npos))
        result.push_back('-');
    result += std::to_string(whole);
    if (!fraction.empty()) {
        result.push_back(settings.DecimalSeparator);
        result += fraction;
    }
    return result;
}
}  // namespace

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
    // Four decimals show the amount exactly, so nothing is rounded; 125000 units print as "12.5"
    // and 120000 as "12".
    return CurrencyText(value, 4, true, settings);
}

std::string CurrToStrFixed(Currency value, int decimals, const TFormatSettings& settings) {
    return CurrencyText(value, decimals, false, settings);
}

bool TryTruncToInt64(double value, int64_t& result) {
    if (!std::isfinite(value)) return false;
    const double t = std::trunc(value);
    // The upper bound is excluded because 2^63 is a double but one more than the largest int64_t.
    // Casting a value outside this range would be undefined.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return false;
    result = static_cast<int64_t>(t);
    return true;
}

bool TryRoundToInt64(double value, int64_t& result) {
    if (!std::isfinite(value)) return false;
    // nearbyint follows the current rounding mode; under the default, ties go to even, so 2.5
    // gives 2 and 3.5 gives 4.
    return TryTruncToInt64(std::nearbyint(value), result);
}

bool TryFloatToCurr(double value, Currency& result) {
    // If the product overflows to infinity, the finite test in TryRoundToInt64 refuses it.
    return TryRoundToInt64(value * 10000.0, result);
}

// Beyond 2^53 units the conversion to double may round, so very large amounts need not survive a
// round trip.
double CurrToFloat(Currency value) { return static_cast<double>(value) / 10000.0; }

}  // namespace platform
