#pragma once
// Comparable key encodings, key-compression counts, byte and locale comparisons, locale case
// mapping, and the minimum and maximum helpers of the MIN and MAX aggregates.
//
// Index keys are compared byte by byte, most significant byte first, so each numeric encoder writes
// a byte string whose unsigned lexicographic order equals the numeric order of the values.
#include <cstdint>
#include <string>

#include "engine/lib/support/types.h"

namespace korvel {

// Key encoders. Big-endian; the signed forms invert the top bit of the first byte.
void EncodeSmallIntKey(int16_t value, void* dest);   // 2 bytes
void EncodeWordKey(uint16_t value, void* dest);      // 2 bytes, nothing inverted
void EncodeIntegerKey(int32_t value, void* dest);    // 4 bytes (also day numbers and times)
void EncodeLargeIntKey(void* dest, int64_t value);   // 8 bytes
void EncodeCurrencyKey(void* dest, Currency value);  // 8 bytes (value x 10,000)
// A BCD value is encoded as its currency value (four decimals, rounded).
void EncodeBcdKey(void* dest, const TBcd& value);
// Doubles: a value below 0 is written big-endian with every byte inverted; any other value (also
// -0.0) big-endian with the top bit of the first byte set, so -0.0 and +0.0 give one key.
// A NaN never reaches a key as a value; it is given the key above every number.
void EncodeFloatKey(void* dest, double value);
// Booleans: the 16-bit value is normalised first (any non-zero value is true, stored as 1), so a
// true built as 65535 finds a true stored as 1.
void EncodeBooleanKey(uint16_t value, void* dest);

// Key compression: the number of equal leading bytes of two keys, at most Count and at most 254.
int CountDuplicateBytes(const void* key1, const void* key2, int count);
// The number of zero bytes counted backwards from LastByte (the key's last byte), at most Count
// and at most 254.
int CountTrailingNullBytes(const void* lastByte, int count);
// Writes Count (0..255) zero bytes.
void FillZeroBytes(void* dest, int count);

// Compares Count bytes as unsigned values (-1, 0, 1), the sign reversed when Descending. A null
// Left compares greater without looking at Right.
int CompareBytes(const void* left, const void* right, int count, bool descending);

// Locale comparison of two characters: case counts, accents do not; locale 0 compares bytes.
int LocaleCompareChars(uint32_t locale, uint8_t c1, uint8_t c2);
int CompareLocaleChars(uint32_t locale, uint8_t c1, uint8_t c2);

// Compares two zero-terminated texts (-1, 0, 1). With a locale: accents never count, case counts
// unless CaseInsensitive; a PartialLength above 0 compares each text over its first
// min(length, PartialLength) characters. With locale 0: bytes, upper-cased first when
// CaseInsensitive; a PartialLength above 0 compares at most that many bytes.
int LocaleCompareStrings(uint32_t locale, const char* s1, const char* s2, bool caseInsensitive,
                         int partialLength);

// Case-insensitive comparison under the user's default locale (names, extensions, aliases).
int CompareTextNoCase(const std::string& s1, const std::string& s2);
inline bool SameTextNoCase(const std::string& s1, const std::string& s2) { return CompareTextNoCase(s1, s2) == 0; }

// Case mapping of a zero-terminated text in place, under a locale (ICU's linguistic casing mapped
// back to Windows-1252) or, with locale 0, by the fixed tables of the code page.
void LocaleUpperCase(uint32_t locale, char* text);
void LocaleLowerCase(uint32_t locale, char* text);
void LocaleUpperCase(uint32_t locale, std::string& text);
void LocaleLowerCase(uint32_t locale, std::string& text);

// Minimum and maximum; for equal operands either operand is the result.
inline int32_t IntegerMax(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t IntegerMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int64_t LargeIntMax(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t LargeIntMin(int64_t a, int64_t b) { return a < b ? a : b; }
inline int16_t SmallIntMax(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t SmallIntMin(int16_t a, int16_t b) { return a < b ? a : b; }
inline uint16_t WordMax(uint16_t a, uint16_t b) { return a > b ? a : b; }
inline uint16_t WordMin(uint16_t a, uint16_t b) { return a < b ? a : b; }
inline uint8_t ByteMax(uint8_t a, uint8_t b) { return a > b ? a : b; }
inline uint8_t ByteMin(uint8_t a, uint8_t b) { return a < b ? a : b; }
inline Currency CurrencyMax(Currency a, Currency b) { return a > b ? a : b; }
inline Currency CurrencyMin(Currency a, Currency b) { return a < b ? a : b; }
inline long double FloatMax(long double a, long double b) { return a > b ? a : b; }
inline long double FloatMin(long double a, long double b) { return a < b ? a : b; }

// -Value, wrapping for the minimum (flips the sign that tags BLOB references in record buffers).
inline int32_t NegateInteger(int32_t value) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

}  // namespace korvel
