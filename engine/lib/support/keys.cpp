/*
 * Turns values into byte strings that plain byte comparison puts in numeric order, and supplies
 * the counts and comparisons used on such keys and on text. The integer encoders share one step
 * that writes the value most significant byte first, and the signed ones then flip the sign bit.
 * Currency, BCD and Boolean values are reduced to an integer and passed on to those encoders,
 * while doubles are ordered through their bit patterns.
 */
#include "engine/lib/support/keys.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/locale/code_page.h"
#include "platform/locale/collation.h"

namespace korvel {

namespace {

// Filled from the last byte back, taking the low eight bits each time, so the result does not
// depend on the machine's byte order.
void PutBigEndian(uint8_t* dest, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        dest[i] = static_cast<uint8_t>(value);
        value >>= 8;
    }
}

}  // namespace

void EncodeSmallIntKey(int16_t value, void* dest) {
    auto* d = static_cast<uint8_t*>(dest);
    PutBigEndian(d, static_cast<uint16_t>(value), 2);
    // -1 is FF FF and becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01, so negative values sort
    // first.
    d[0] ^= 0x80;
}

void EncodeWordKey(uint16_t value, void* dest) {
    PutBigEndian(static_cast<uint8_t*>(dest), value, 2);
}

void EncodeIntegerKey(int32_t value, void* dest) {
    auto* d = static_cast<uint8_t*>(dest);
    PutBigEndian(d, static_cast<uint32_t>(value), 4);
    d[0] ^= 0x80;
}

void EncodeLargeIntKey(void* dest, int64_t value) {
    auto* d = static_cast<uint8_t*>(dest);
    PutBigEndian(d, static_cast<uint64_t>(value), 8);
    d[0] ^= 0x80;
}

void EncodeCurrencyKey(void* dest, Currency value) { EncodeLargeIntKey(dest, value); }

// Values that round to the same four decimals share a key: 1.00001 and 1.00002 both encode as
// 10000.
void EncodeBcdKey(void* dest, const TBcd& value) { EncodeCurrencyKey(dest, BcdToCurrency(value)); }

void EncodeFloatKey(void* dest, double value) {
    auto* d = static_cast<uint8_t*>(dest);
    if (std::isnan(value)) {
        // Positive infinity encodes as FF F0 and six zero bytes, so eight FF bytes lie above it.
        std::memset(d, 0xFF, 8);
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if (value < 0) {
        // Larger magnitudes have larger bits, so inverting them reverses the order among
        // negatives: -2.0 begins 3F FF and -1.0 begins 40 0F, both below the 80 that begins the
        // key of zero.
        PutBigEndian(d, ~bits, 8);
    } else {
        if (value == 0) bits = 0;  // -0.0 sorts with +0.0
        PutBigEndian(d, bits, 8);
        d[0] |= 0x80;
    }
}

void EncodeBooleanKey(uint16_t value, void* dest) { EncodeWordKey(NormalizeBoolean(value), dest); }

int CountDuplicateBytes(const void* key1, const void* key2, int count) {
    const auto* a = static_cast<const uint8_t*>(key1);
    const auto* b = static_cast<const uint8_t*>(key2);
    const int limit = count < 254 ? count : 254;
    int n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// For the bytes 41 42 00 00 and a count of 4 the result is 2; a count of 0 or less reads nothing.
int CountTrailingNullBytes(const void* lastByte, int count) {
    const auto* p = static_cast<const uint8_t*>(lastByte);
    const int limit = count < 254 ? count : 254;
    int n = 0;
    while (n < limit && *(p - n) == 0) ++n;
    return n;
}

void FillZeroBytes(void* dest, int count) {
    // A larger count is cut to 255, so bytes past that keep their old contents.
    if (count > 0) std::memset(dest, 0, static_cast<size_t>(count > 255 ? 255 : count));
}

int CompareBytes(const void* left, const void* right, int count, bool descending) {
    // This result is not reversed by a descending comparison.
    if (left == nullptr) return 1;
    const auto* a = static_cast<const uint8_t*>(left);
    const auto* b = static_cast<const uint8_t*>(right);
    for (int i = 0; i < count; ++i) {
        if (a[i] != b[i]) {
            const int result = a[i] > b[i] ? 1 : -1;
            return descending ? -result : result;
        }
    }
    return 0;
}

int LocaleCompareChars(uint32_t locale, uint8_t c1, uint8_t c2) {
    return platform::CollateChars(locale, c1, c2, platform::TCollation::IgnoreAccents);
}

int CompareLocaleChars(uint32_t locale, uint8_t c1, uint8_t c2) {
    return LocaleCompareChars(locale, c1, c2);
}

int LocaleCompareStrings(uint32_t locale, const char* s1, const char* s2, bool caseInsensitive,
                         int partialLength) {
    if (locale == 0) {
        // Bytes up to and including the first terminator, or at most PartialLength bytes.
        const uint8_t* map = caseInsensitive ? platform::AnsiUpperTable() : nullptr;
        const auto* a = reinterpret_cast<const uint8_t*>(s1);
        const auto* b = reinterpret_cast<const uint8_t*>(s2);
        for (int i = 0; partialLength <= 0 || i < partialLength; ++i) {
            uint8_t x = a[i];
            uint8_t y = b[i];
            if (map) {
                x = map[x];
                y = map[y];
            }
            // Unsigned bytes put characters from 80 hex up after ASCII, and a text that ends first
            // supplies a zero here and so sorts lower.
            if (x != y) return x < y ? -1 : 1;
            if (x == 0) return 0;
        }
        return 0;
    }
    // A partial comparison looks at no more than its first characters: the texts are not measured
    // past them.
    auto text = [partialLength](const char* s) {
        // With a limit of 3, ABCDE is cut to ABC and equals ABC, while AB stays whole and still
        // differs from it.
        return partialLength > 0 ? std::string_view(s, ::strnlen(s, static_cast<size_t>(partialLength)))
                                 : std::string_view(s);
    };
    const std::string_view t1 = text(s1), t2 = text(s2);
    return platform::CollateStrings(locale, t1, t2,
                                    caseInsensitive ? platform::TCollation::IgnoreCaseAndAccents
                                                    : platform::TCollation::IgnoreAccents);
}

// Only case is ignored here, so names that differ by an accent stay different, unlike in
// LocaleCompareStrings under a locale.
int CompareTextNoCase(const std::string& s1, const std::string& s2) {
    return platform::CollateStrings(platform::UserDefaultLocale(), s1, s2,
                                    platform::TCollation::IgnoreCase);
}

void LocaleUpperCase(uint32_t locale, char* text) {
    const uint8_t* table = platform::LocaleUpperTable(locale);
    // The uint8_t cast keeps characters above 127 from becoming a negative index where char is
    // signed.
    for (char* p = text; *p; ++p) *p = static_cast<char>(table[static_cast<uint8_t>(*p)]);
}

void LocaleLowerCase(uint32_t locale, char* text) {
    const uint8_t* table = platform::LocaleLowerTable(locale);
    for (char* p = text; *p; ++p) *p = static_cast<char>(table[static_cast<uint8_t>(*p)]);
}

// Runs over the string's length, so it also maps characters after an embedded zero, where the
// pointer form stops.
void LocaleUpperCase(uint32_t locale, std::string& text) {
    const uint8_t* table = platform::LocaleUpperTable(locale);
    for (char& c : text) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
}

void LocaleLowerCase(uint32_t locale, std::string& text) {
    const uint8_t* table = platform::LocaleLowerTable(locale);
    for (char& c : text) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
}

}  // namespace korvel
