#pragma once
// Locale-aware comparison and case mapping of Windows-1252 texts. Locale 0 compares bytes and
// uses the fixed case tables of the code page; any other locale ID goes through an ICU collator
// for that locale (opened once, cloned per thread) and ICU's linguistic casing.
#include <cstdint>
#include <string_view>

namespace platform {

enum class TCollation : uint8_t {
    IgnoreAccents,         // case counts, accents do not (primary strength with case level)
    IgnoreCaseAndAccents,  // neither case nor accents count (primary strength)
    IgnoreCase,            // accents count, case does not (secondary strength)
    Exact,                 // accents and case count (tertiary strength)
};

// Compares two texts under a locale: -1, 0 or 1. Texts need not be zero-terminated.
// Safe to call from several threads at once.
int CollateStrings(uint32_t locale, std::string_view s1, std::string_view s2, TCollation mode);

// Compares two single characters (the one-character texts; byte 0 is the empty text).
int CollateChars(uint32_t locale, uint8_t c1, uint8_t c2, TCollation mode);

// 256 ranks, one per byte, such that CollateChars(a, b) is the comparison of ranks[a] and
// ranks[b]. Built on first use and kept for the life of the process.
const uint16_t* CollationCharRanks(uint32_t locale, TCollation mode);

// The locale's character map: positions 0..31 hold themselves, positions 32..255 the characters
// 32..255 in the locale's order (IgnoreAccents; equal characters stay in code order). For locale 0
// the map is the identity.
void LocaleCharMap(uint32_t locale, uint8_t map[256]);

// Case tables of a locale (256 bytes each): ICU's casing of each character under the locale,
// mapped back to Windows-1252; a character whose case form is not one Windows-1252 character
// maps to itself. Locale 0 gives the fixed tables of the code page.
const uint8_t* LocaleUpperTable(uint32_t locale);
const uint8_t* LocaleLowerTable(uint32_t locale);

// The locale of comparisons that the engine makes "under the user's default locale" (names,
// extensions, masks). Starts as Portuguese (Brazil).
uint32_t UserDefaultLocale();
void SetUserDefaultLocale(uint32_t locale);

}  // namespace platform
