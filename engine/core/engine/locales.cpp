/*
 * Builds the engine's list of locales and answers lookups by name or ID, including the character
 * order of each locale. PopulateLocales has to run before the lookups can find anything; it puts
 * the bytewise locale first, and the character map lookup falls back on that entry. The second
 * half deals with formats: defaults for a locale come from the platform's tables with English
 * fallbacks, while the current settings live in process-wide state that is read and written as a
 * whole. That state is guarded by a lock which callers take themselves.
 */
#include "engine/core/engine/locales.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "engine/core/engine/engine.h"
#include "engine/lib/support/keys.h"
#include "platform/locale/locales.h"
#include "platform/runtime/format_settings.h"

namespace korvel {

namespace {

constexpr int32_t kGermanGermany = 0x0407;
// The German language ID 0x0407 with sort ID 1 in the bits above the low 16.
constexpr int32_t kGermanPhoneBook = 0x10407;
// Names of the locale list are ordered under this locale.
constexpr uint32_t kNameOrderLocale = platform::kLocaleEnglishUS;

const std::array<std::string, 12> kEnglishShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const std::array<std::string, 12> kEnglishLongMonths{"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};
const std::array<std::string, 7> kEnglishShortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<std::string, 7> kEnglishLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// Currency formats of the process: kept beside the number and date settings, which have no
// currency part of their own.
struct TCurrencySettings {
    // Stays empty until SetLocaleSettings first stores a value.
    std::string CurrencyString;
    uint8_t CurrencyFormat = 0;
    uint8_t NegCurrFormat = 0;
    uint8_t CurrencyDecimals = 2;
};
// One instance for the whole process, created on first use and shared by GetLocaleSettings and
// SetLocaleSettings.
TCurrencySettings& ProcessCurrencySettings() {
    static TCurrencySettings settings;
    return settings;
}

// A null pointer and an empty text both count as not given and yield the fallback.
std::string TextOr(const char* text, const char* fallback) {
    return text && *text ? std::string(text) : std::string(fallback);
}

// A NUL character means the locale data gives none.
char CharOr(char c, char fallback) { return c ? c : fallback; }

// Falls back name by name, so a table that lacks a single month still supplies the other eleven. A
// null table yields the fallback names throughout.
template <std::size_t N>
void NamesOr(std::array<std::string, N>& out, const std::array<const char*, N>* names,
             const std::array<std::string, N>& fallback) {
    for (std::size_t i = 0; i < N; ++i)
        out[i] = names && (*names)[i] && *(*names)[i] ? std::string((*names)[i]) : fallback[i];
}

}  // namespace

TLocaleCharMap BuildLocaleCharMap(int32_t localeID) {
    // 224 is 256 less the 32 control codes, which are not sorted.
    std::vector<uint8_t> chars(224);
    std::iota(chars.begin(), chars.end(), uint8_t{32});
    // Locale 0 skips the sort, which leaves every code at its own position.
    if (localeID != 0) {
        const auto locale = static_cast<uint32_t>(localeID);
        // The sort is stable so that characters the locale treats as equal stay in code order and
        // the map comes out the same each time.
        std::stable_sort(chars.begin(), chars.end(),
                         [locale](uint8_t a, uint8_t b) { return LocaleCompareChars(locale, a, b) < 0; });
    }
    TLocaleCharMap map{};
    for (int i = 0; i < 32; ++i) map[i] = static_cast<uint8_t>(i);
    // The lowest sorting character lands at position 32 and the highest at 255.
    std::copy(chars.begin(), chars.end(), map.begin() + 32);
    return map;
}

TDataLocale::TDataLocale(TDataEngine* owner, int32_t id, std::string name, std::string shortName)
    : FDataEngine(owner), FID(id), FName(std::move(name)), FShortName(std::move(shortName)) {}

// The sort is put off until a map is first needed, so listing the locales stays cheap. If building
// throws, call_once leaves the flag unset and the next call tries again. The reference is valid as
// long as this locale lives.
const TLocaleCharMap& TDataLocale::GetCharMap() {
    std::call_once(FCharMapBuilt, [this] { FCharMap = BuildLocaleCharMap(FID); });
    return FCharMap;
}

// Collects the locales in a local list, sorts it by name and only then adds the bytewise entry and
// hands everything over to FLocaleList.
void TDataEngine::PopulateLocales() {
    std::vector<std::unique_ptr<TDataLocale>> list;
    for (const platform::TLocaleInfo& info : platform::BuiltInLocales()) {
        // The operating system lists languages; alternative sorts (a sort ID above the language)
        // are not listed of their own, only the German phone book below.
        if ((info.ID >> 16) != 0) continue;
        // Entries without a short name are left out.
        if (!info.ShortName || !*info.ShortName) continue;
        const auto id = static_cast<int32_t>(info.ID & 0xFFFF);
        list.push_back(std::make_unique<TDataLocale>(this, id, TextOr(info.Name, ""), info.ShortName));
        // The phone book order has no entry of its own here, since the test above skips IDs with a
        // sort part; it is added along with German and sorted by its own name.
        if (id == kGermanGermany)
            list.push_back(std::make_unique<TDataLocale>(this, kGermanPhoneBook, "German (German Phone Book)", "DEP"));
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return LocaleCompareStrings(kNameOrderLocale, a->Name().c_str(), b->Name().c_str(), false, 0) < 0;
    });
    // Inserted after the sort so that it comes first whatever the other names are;
    // GetLocaleCharMap uses the front entry as its fallback.
    list.insert(list.begin(), std::make_unique<TDataLocale>(this, 0, kAnsiStandardLocaleName, kAnsiStandardShortName));
    // Appends without clearing, so FLocaleList has to be empty beforehand for the bytewise locale
    // to be entry 0.
    for (auto& locale : list) FLocaleList.push_back(std::move(locale));
}

// Asks the platform rather than the list, so an ID can be valid here and still have no name in
// ConvertIDToLocaleConstant.
bool TDataEngine::IsValidLocale(int32_t localeID) const {
    return localeID == 0 || platform::IsInstalledLocale(static_cast<uint32_t>(localeID));
}

// Compares full names, not short names, and ignores case.
bool TDataEngine::IsValidLocaleConstant(const std::string& localeConstant) const {
    return std::any_of(FLocaleList.begin(), FLocaleList.end(),
                       [&](const auto& l) { return CompareTextNoCase(l->Name(), localeConstant) == 0; });
}

// An unknown name gives 0, which is also the ID of the bytewise locale. Use IsValidLocaleConstant
// to tell the two apart.
int32_t TDataEngine::ConvertLocaleConstantToID(const std::string& localeConstant) const {
    for (const auto& l : FLocaleList)
        if (CompareTextNoCase(l->Name(), localeConstant) == 0) return l->ID();
    return 0;
}

// Returns an empty string for an ID that is not listed.
std::string TDataEngine::ConvertIDToLocaleConstant(int32_t localeID) const {
    for (const auto& l : FLocaleList)
        if (l->ID() == localeID) return l->Name();
    return {};
}

const TLocaleCharMap& TDataEngine::GetLocaleCharMap(int32_t localeID) {
    for (const auto& l : FLocaleList)
        if (l->ID() == localeID) return l->GetCharMap();
    // An ID that is not listed gets the order of the front entry. Before the list is filled, a
    // static bytewise map serves instead, so the returned reference is valid in either case.
    if (!FLocaleList.empty()) return FLocaleList.front()->GetCharMap();
    static const TLocaleCharMap ansiMap = BuildLocaleCharMap(0);
    return ansiMap;
}

void TDataEngine::GetLocaleNames(std::vector<std::pair<std::string, int32_t>>& list) const {
    list.clear();
    for (const auto& l : FLocaleList) list.emplace_back(l->Name(), l->ID());
}

// GetLocaleSettings and SetLocaleSettings take no lock of their own. A caller that changes the
// settings for a while holds this one from the first change until the old values are back.
void TDataEngine::LockLocaleSettings() { FLocaleSection.lock(); }
void TDataEngine::UnlockLocaleSettings() { FLocaleSection.unlock(); }

void TDataEngine::GetDefaultLocaleSettings(int32_t localeID, TLocaleSettings& s) const {
    // Locale 0 has fixed formats that do not depend on the platform's tables.
    if (localeID == 0) {
        s.CurrencyString.clear();
        s.CurrencyFormat = 0;
        s.NegCurrFormat = 0;
        s.ThousandSeparator = ',';
        s.DecimalSeparator = '.';
        s.CurrencyDecimals = 2;
        s.DateSeparator = '-';
        s.ShortDateFormat = "yyyy-mm-dd";
        s.LongDateFormat = "dddd, mmmm dd, yyyy";
        s.TimeSeparator = ':';
        s.TimeAMString = "AM";
        s.TimePMString = "PM";
        s.ShortTimeFormat = "hh:mm";
        s.LongTimeFormat = "hh:mm:ss";
        s.ShortMonthNames = kEnglishShortMonths;
        s.LongMonthNames = kEnglishLongMonths;
        s.ShortDayNames = kEnglishShortDays;
        s.LongDayNames = kEnglishLongDays;
        return;
    }
    const platform::TLocaleInfo* info = platform::FindBuiltInLocale(static_cast<uint32_t>(localeID));
    // Null both for an unknown locale and for one without format data; each line below then takes
    // its fallback.
    const platform::TLocaleFormatData* f = info ? info->Formats : nullptr;
    s.CurrencyString = TextOr(f ? f->CurrencyString : nullptr, "$");
    // For these numbers 0 is a legal value, so a stored 0 is kept; the fallback applies only when
    // there is no format data at all.
    s.CurrencyFormat = f ? f->CurrencyFormat : 0;
    s.NegCurrFormat = f ? f->NegCurrFormat : 0;
    s.ThousandSeparator = CharOr(f ? f->ThousandSeparator : '\0', ',');
    s.DecimalSeparator = CharOr(f ? f->DecimalSeparator : '\0', '.');
    s.CurrencyDecimals = f ? f->CurrencyDecimals : 0;
    s.DateSeparator = CharOr(f ? f->DateSeparator : '\0', '/');
    s.ShortDateFormat = TextOr(f ? f->ShortDateFormat : nullptr, "M/d/yyyy");
    s.LongDateFormat = TextOr(f ? f->LongDateFormat : nullptr, "dddd, MMMM dd, yyyy");
    s.TimeSeparator = CharOr(f ? f->TimeSeparator : '\0', ':');
    s.TimeAMString = TextOr(f ? f->TimeAMString : nullptr, "AM");
    s.TimePMString = TextOr(f ? f->TimePMString : nullptr, "PM");
    NamesOr(s.ShortMonthNames, f ? &f->ShortMonthNames : nullptr, kEnglishShortMonths);
    NamesOr(s.LongMonthNames, f ? &f->LongMonthNames : nullptr, kEnglishLongMonths);
    NamesOr(s.ShortDayNames, f ? &f->ShortDayNames : nullptr, kEnglishShortDays);
    NamesOr(s.LongDayNames, f ? &f->LongDayNames : nullptr, kEnglishLongDays);
    // The time formats are assembled from two flags: with a leading zero and a 24-hour clock they
    // are "hh:mm" and "hh:mm:ss", with neither flag "h:mm AMPM" and "h:mm:ss AMPM". Missing data
    // counts as neither flag.
    const std::string hour = f && f->HourLeadingZero ? "hh" : "h";
    const std::string suffix = f && f->Clock24 ? "" : " AMPM";
    s.ShortTimeFormat = hour + ":mm" + suffix;
    s.LongTimeFormat = hour + ":mm:ss" + suffix;
}

// Copies the current settings out of their two stores. The copy can later be passed to
// SetLocaleSettings to restore them, so a field added to TLocaleSettings has to be handled in both
// methods.
void TDataEngine::GetLocaleSettings(TLocaleSettings& s) const {
    const platform::TFormatSettings& p = platform::FormatSettings();
    const TCurrencySettings& c = ProcessCurrencySettings();
    s.CurrencyString = c.CurrencyString;
    s.CurrencyFormat = c.CurrencyFormat;
    s.NegCurrFormat = c.NegCurrFormat;
    s.CurrencyDecimals = c.CurrencyDecimals;
    s.ThousandSeparator = p.ThousandSeparator;
    s.DecimalSeparator = p.DecimalSeparator;
    s.DateSeparator = p.DateSeparator;
    s.ShortDateFormat = p.ShortDateFormat;
    s.LongDateFormat = p.LongDateFormat;
    s.TimeSeparator = p.TimeSeparator;
    s.TimeAMString = p.TimeAMString;
    s.TimePMString = p.TimePMString;
    s.ShortTimeFormat = p.ShortTimeFormat;
    s.LongTimeFormat = p.LongTimeFormat;
    s.ShortMonthNames = p.ShortMonthNames;
    s.LongMonthNames = p.LongMonthNames;
    s.ShortDayNames = p.ShortDayNames;
    s.LongDayNames = p.LongDayNames;
}

// Changes the formats for the whole process, since everything that reads platform::FormatSettings
// sees the new values.
void TDataEngine::SetLocaleSettings(const TLocaleSettings& s) {
    platform::TFormatSettings& p = platform::FormatSettings();
    TCurrencySettings& c = ProcessCurrencySettings();
    c.CurrencyString = s.CurrencyString;
    // The three currency numbers are narrowed to 8 bits here and must lie within 0 to 255; 256
    // would be stored as 0.
    c.CurrencyFormat = static_cast<uint8_t>(s.CurrencyFormat);
    c.NegCurrFormat = static_cast<uint8_t>(s.NegCurrFormat);
    c.CurrencyDecimals = static_cast<uint8_t>(s.CurrencyDecimals);
    p.ThousandSeparator = s.ThousandSeparator;
    p.DecimalSeparator = s.DecimalSeparator;
    p.DateSeparator = s.DateSeparator;
    p.ShortDateFormat = s.ShortDateFormat;
    p.LongDateFormat = s.LongDateFormat;
    p.TimeSeparator = s.TimeSeparator;
    p.TimeAMString = s.TimeAMString;
    p.TimePMString = s.TimePMString;
    p.ShortTimeFormat = s.ShortTimeFormat;
    p.LongTimeFormat = s.LongTimeFormat;
    p.ShortMonthNames = s.ShortMonthNames;
    p.LongMonthNames = s.LongMonthNames;
    p.ShortDayNames = s.ShortDayNames;
    p.LongDayNames = s.LongDayNames;
}

}  // namespace korvel
