#pragma once
// The built-in table of locales: Windows locale IDs (language ID in the low 16 bits, sort ID
// above them) with their names, abbreviations, ICU locale names and format data. Locale 0, the
// engine's own bytewise "ANSI Standard" locale, is not an entry of this table.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// A locale's formats as the operating system's locale data spells them. Texts are Windows-1252.
// An empty text means the locale data has nothing for that item (callers apply their defaults).
struct TLocaleFormatData {
    const char* CurrencyString;
    int CurrencyFormat;     // positive currency format code
    int NegCurrFormat;      // negative currency format code
    char ThousandSeparator;
    char DecimalSeparator;
    int CurrencyDecimals;
    char DateSeparator;
    const char* ShortDateFormat;  // as the locale data spells it (d, M, y codes)
    const char* LongDateFormat;
    char TimeSeparator;
    const char* TimeAMString;
    const char* TimePMString;
    bool HourLeadingZero;  // hours written with two digits
    bool Clock24;          // 24-hour clock, no AM/PM designator
    std::array<const char*, 12> ShortMonthNames;  // January first
    std::array<const char*, 12> LongMonthNames;
    std::array<const char*, 7> ShortDayNames;  // Sunday first
    std::array<const char*, 7> LongDayNames;
};

struct TLocaleInfo {
    uint32_t ID;
    const char* Name;       // language name, the locale constant of SQL and the components
    const char* ShortName;  // three-letter abbreviation of the language
    const char* IcuName;    // ICU locale name used for collation and case mapping
    const TLocaleFormatData* Formats;
};

constexpr uint32_t MakeLanguageIdentifier(uint32_t primary, uint32_t sub) {
    return ((sub << 10) | primary) & 0xFFFF;
}
constexpr uint32_t MakeLocaleIdentifier(uint32_t languageID, uint32_t sortID) {
    return (sortID << 16) | languageID;
}

constexpr uint32_t kLocaleEnglishUS = 1033;
constexpr uint32_t kLocalePortugueseBrazil = 1046;
constexpr uint32_t kLocalePortuguesePortugal = 2070;
constexpr uint32_t kLocaleGerman = 1031;
constexpr uint32_t kLocaleGermanPhoneBook = 0x10407;
constexpr uint32_t kLocaleFrench = 1036;
constexpr uint32_t kLocaleSpanishModern = 3082;
constexpr uint32_t kLocaleItalian = 1040;

// Every built-in locale, in no particular order.
std::span<const TLocaleInfo> BuiltInLocales();

// The entry of a locale ID; nullptr for 0 and for IDs the table does not hold.
const TLocaleInfo* FindBuiltInLocale(uint32_t localeID);

// True for the IDs of the built-in table (locale 0 is not "installed": it is always valid).
bool IsInstalledLocale(uint32_t localeID);

// The ICU locale name for a locale ID: the table's name, otherwise ICU's own mapping of the
// Windows ID, otherwise the empty text (the root collation).
std::string IcuLocaleName(uint32_t localeID);

}  // namespace platform
