#include "platform/report/format/display_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/runtime/number_text.h"

namespace platform::report {
namespace {

// One section of a mask, split into its parts.
struct Section {
    std::string prefix, suffix;
    int intZeros = 0;    // integer digits always written (from the first "0" on)
    int minDecimals = 0; // "0" after the point
    int maxDecimals = 0; // "0" and "#" after the point
    bool thousands = false;
    bool hasDigits = false;
};

std::vector<std::string> SplitSections(std::string_view mask) {
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : mask) {
        if (quote) {
            if (c == quote) quote = 0;
            sections.back() += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            sections.back() += c;
        } else if (c == ';') {
            if (sections.size() == 3) break;
            sections.emplace_back();
        } else {
            sections.back() += c;
        }
    }
    return sections;
}

Section ParseSection(std::string_view text) {
    Section s;
    bool afterPoint = false, seenZero = false;
    int intDigits = 0;
    std::string literal;
    char quote = 0;
    for (char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
            else literal += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        const bool placeholder = c == '0' || c == '#' || ((c == '.' || c == ',') && s.hasDigits);
        if (!placeholder && c != '.' && c != ',') {
            literal += c;
            continue;
        }
        if (!s.hasDigits && (c == '.' || c == ',')) {
            // A point or comma before any digit still marks the decimals or the grouping.
            if (c == '.') afterPoint = true;
            else s.thousands = true;
            s.prefix += literal;
            literal.clear();
            s.hasDigits = true;
            continue;
        }
        if (!s.hasDigits) {
            s.prefix += literal;
            literal.clear();
        } else {
            literal.clear();  // literals between placeholders are dropped
        }
        s.hasDigits = true;
        if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            if (!afterPoint) s.thousands = true;
        } else if (afterPoint) {
            ++s.maxDecimals;
            if (c == '0') s.minDecimals = s.maxDecimals;
        } else {
            ++intDigits;
            if (c == '0' && !seenZero) {
                seenZero = true;
                s.intZeros = 1;
            } else if (seenZero) {
                ++s.intZeros;
            }
        }
    }
    s.suffix = literal;
    return s;
}

// The significant digits of |value| (no leading zeros) and the exponent of the first one: |value|
// is 0.d1d2... x 10^(exponent + 1). With precision 0, the shortest digits that read back as the
// same double; otherwise that many digits, correctly rounded.
std::string SignificantDigits(double value, int precision, int& exponent) {
    char buffer[64];
    const auto [end, error] =
        precision > 0 ? std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific,
                                      precision - 1)
                      : std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    // buffer: d[.ddd]e[+-]xx
    const std::string text(buffer, error == std::errc() ? end : buffer);
    const size_t e = text.find('e');
    if (e == std::string::npos) {
        exponent = 0;
        return "0";
    }
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    exponent = std::atoi(text.c_str() + e + 1);
    return digits;
}

// The decimal digits of |value| rounded half away from zero to `decimals` places: integer digits
// (without leading zeros) and exactly `decimals` fraction digits. Rounding starts from the value's
// 15 significant digits, which drop a float's noise (1.005 stored as 1.00499999... prints 1,01);
// a value whose integer and shown decimals need more (an amount of 14 integer digits to the cent)
// starts from the shortest digits that read back as the same double, so no shown digit is lost.
void RoundedDigits(double value, int decimals, std::string& intPart, std::string& fracPart) {
    int exponent = 0;
    std::string digits = SignificantDigits(value, 15, exponent);
    if (value != 0 && exponent + 1 + decimals > 15) digits = SignificantDigits(value, 0, exponent);
    int point = exponent + 1;  // digits before the decimal point
    // Work on a digit string with enough room: position of the last kept digit.
    if (point < 0) {
        digits.insert(0, static_cast<size_t>(-point), '0');
        point = 0;
    }
    const int keep = point + decimals;
    std::string kept = keep > 0 ? digits.substr(0, std::min<size_t>(digits.size(), keep)) : "";
    if (static_cast<int>(kept.size()) < keep) kept.append(keep - kept.size(), '0');
    const bool roundUp = keep >= 0 && keep < static_cast<int>(digits.size()) && digits[keep] >= '5';
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9') kept[i--] = '0';
        if (i >= 0) {
            ++kept[i];
        } else {
            kept.insert(kept.begin(), '1');
            ++point;
        }
    }
    intPart = kept.substr(0, point);
    fracPart = kept.substr(point);
    const size_t first = intPart.find_first_not_of('0');
    intPart = first == std::string::npos ? std::string() : intPart.substr(first);
}

}  // namespace

std::string FormatFloatMask(std::string_view mask, double value, const TFormatSettings& settings) {
    if (mask.empty() || !std::isfinite(value)) return FloatToStr(value, settings);
    const std::vector<std::string> sections = SplitSections(mask);
    Section section = ParseSection(sections[0]);
    bool negative = value < 0;
    {
        std::string i, f;
        RoundedDigits(value, section.maxDecimals, i, f);
        const bool zero = i.empty() && f.find_first_not_of('0') == std::string::npos;
        if (zero) {
            negative = false;
            if (sections.size() >= 3 && !sections[2].empty()) section = ParseSection(sections[2]);
        } else if (negative && sections.size() >= 2 && !sections[1].empty()) {
            section = ParseSection(sections[1]);
            negative = false;  // the negative section writes its own signs
        }
    }
    if (!section.hasDigits) return section.prefix + section.suffix;
    std::string intPart, fracPart;
    RoundedDigits(value, section.maxDecimals, intPart, fracPart);
    if (static_cast<int>(intPart.size()) < section.intZeros)
        intPart.insert(0, section.intZeros - intPart.size(), '0');
    while (static_cast<int>(fracPart.size()) > section.minDecimals && fracPart.back() == '0')
        fracPart.pop_back();
    std::string out = section.prefix;
    if (negative) out += '-';
    for (size_t k = 0; k < intPart.size(); ++k) {
        if (section.thousands && k > 0 && (intPart.size() - k) % 3 == 0)
            out += settings.ThousandSeparator;
        out += intPart[k];
    }
    if (!fracPart.empty()) {
        out += settings.DecimalSeparator;
        out += fracPart;
    }
    out += section.suffix;
    return out;
}

}  // namespace platform::report
