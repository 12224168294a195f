#pragma once
// The engine's locales: the list of locales (entry 0 is the bytewise "ANSI Standard"), each with
// its character map for building key bounds, and the date, time and number formats of a locale.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace korvel {

class TDataEngine;

// Position n holds the character that sorts n-th under the locale (positions 0-31 map to
// themselves): position 0 and 255 bound partial string keys.
using TLocaleCharMap = std::array<uint8_t, 256>;

inline constexpr const char* kAnsiStandardLocaleName = "ANSI Standard";
inline constexpr const char* kAnsiStandardShortName = "ANSI";

class TDataLocale {
public:
    TDataLocale(TDataEngine* owner, int32_t id, std::string name, std::string shortName);
    TDataLocale(const TDataLocale&) = delete;
    TDataLocale& operator=(const TDataLocale&) = delete;

    int32_t ID() const { return FID; }
    const std::string& Name() const { return FName; }
    const std::string& ShortName() const { return FShortName; }
    TDataEngine* DataEngine() const { return FDataEngine; }
    // Built once, on the first request, whichever thread asks first.
    const TLocaleCharMap& GetCharMap();

private:
    TDataEngine* FDataEngine;
    int32_t FID;
    std::string FName;
    std::string FShortName;
    TLocaleCharMap FCharMap{};
    std::once_flag FCharMapBuilt;
};

// The formats of a locale. Texts are Windows-1252.
struct TLocaleSettings {
    std::string CurrencyString;
    int32_t CurrencyFormat = 0;
    int32_t NegCurrFormat = 0;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    int32_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat;
    std::string LongDateFormat;
    char TimeSeparator = ':';
    std::string TimeAMString;
    std::string TimePMString;
    std::string ShortTimeFormat;
    std::string LongTimeFormat;
    std::array<std::string, 12> ShortMonthNames;  // January first
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;  // Sunday first
    std::array<std::string, 7> LongDayNames;
};

// Builds the character map of a locale: codes 0-31 in place, then 32-255 sorted under the locale
// (code order for locale 0).
TLocaleCharMap BuildLocaleCharMap(int32_t localeID);

}  // namespace korvel
