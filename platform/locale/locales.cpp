/*
 * Keeps a fixed table of locales, each row tying a numeric ID to its names, its ICU locale name
 * and a block of formatting data, and answers lookups by ID. The month and day arrays feed the
 * formatting blocks, which the table rows point to, so rows may share a block and blocks may share
 * name arrays. All of this is constant static data, so lookups need no lock and the pointers
 * handed out stay valid. Collation and case mapping take their ICU names from here, including for
 * IDs outside the table.
 */
#include "platform/locale/locales.h"

#include <unicode/uloc.h>

namespace platform {

namespace {

// Month and day names per language, Windows-1252.
constexpr std::array<const char*, 12> kEnShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kEnLongMonths{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Weeks start on Sunday in each day array, so index 0 is Sunday even for locales whose calendars
// begin on Monday.
constexpr std::array<const char*, 7> kEnShortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kEnLongDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};

constexpr std::array<const char*, 12> kPtShortMonths{"jan", "fev", "mar", "abr", "mai", "jun",
                                                     "jul", "ago", "set", "out", "nov", "dez"};
constexpr std::array<const char*, 12> kPtLongMonths{
    "janeiro", "fevereiro", "mar\xE7o",  "abril",   "maio",     "junho",
    "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
// The literal is split after \xE1 because a hex escape takes in every hex digit that follows:
// written as one piece, the b would join the escape and overflow a char. "mar\xE7o" needs no
// split, since o is not a hex digit.
constexpr std::array<const char*, 7> kPtShortDays{"dom", "seg", "ter", "qua",
                                                  "qui", "sex", "s\xE1" "b"};
constexpr std::array<const char*, 7> kPtLongDays{
    "domingo",      "segunda-feira", "ter\xE7" "a-feira", "quarta-feira",
    "quinta-feira", "sexta-feira",   "s\xE1" "bado"};

constexpr std::array<const char*, 12> kDeShortMonths{"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
constexpr std::array<const char*, 12> kDeLongMonths{
    "Januar", "Februar", "M\xE4rz",    "April",   "Mai",      "Juni",
    "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
constexpr std::array<const char*, 7> kDeShortDays{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
constexpr std::array<const char*, 7> kDeLongDays{"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                                 "Donnerstag", "Freitag", "Samstag"};

// The abbreviations differ in length, from "mai" to "janv.", and some carry their own full stop,
// so code using them cannot assume three letters.
constexpr std::array<const char*, 12> kFrShortMonths{
    "janv.", "f\xE9vr.", "mars", "avr.", "mai", "juin",
    "juil.", "ao\xFBt",  "sept.", "oct.", "nov.", "d\xE9" "c."};
constexpr std::array<const char*, 12> kFrLongMonths{
    "janvier", "f\xE9vrier", "mars",      "avril",   "mai",      "juin",
    "juillet", "ao\xFBt",    "septembre", "octobre", "novembre", "d\xE9" "cembre"};
constexpr std::array<const char*, 7> kFrShortDays{"dim.", "lun.", "mar.", "mer.",
                                                  "jeu.", "ven.", "sam."};
constexpr std::array<const char*, 7> kFrLongDays{"dimanche", "lundi",    "mardi", "mercredi",
                                                 "jeudi",    "vendredi", "samedi"};

constexpr std::array<const char*, 12> kEsShortMonths{"ene", "feb", "mar", "abr", "may", "jun",
                                                     "jul", "ago", "sep", "oct", "nov", "dic"};
constexpr std::array<const char*, 12> kEsLongMonths{
    "enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
    "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<const char*, 7> kEsShortDays{"dom", "lun", "mar", "mi\xE9",
                                                  "jue", "vie", "s\xE1" "b"};
constexpr std::array<const char*, 7> kEsLongDays{"domingo", "lunes",   "martes", "mi\xE9rcoles",
                                                 "jueves",  "viernes", "s\xE1" "bado"};

constexpr std::array<const char*, 12> kItShortMonths{"gen", "feb", "mar", "apr", "mag", "giu",
                                                     "lug", "ago", "set", "ott", "nov", "dic"};
constexpr std::array<const char*, 12> kItLongMonths{
    "gennaio", "febbraio", "marzo",     "aprile",  "maggio",   "giugno",
    "luglio",  "agosto",   "settembre", "ottobre", "novembre", "dicembre"};
constexpr std::array<const char*, 7> kItShortDays{"dom", "lun", "mar", "mer", "gio", "ven", "sab"};
constexpr std::array<const char*, 7> kItLongDays{
    "domenica", "luned\xEC", "marted\xEC", "mercoled\xEC", "gioved\xEC", "venerd\xEC", "sabato"};

// "\x80" is the euro sign and "\xA0" the no-break space in Windows-1252.
constexpr TLocaleFormatData kEnglishUS{
    "$", 0, 0, ',', '.', 2, '/', "M/d/yyyy", "dddd, MMMM d, yyyy", ':', "AM", "PM", false, false,
    kEnShortMonths, kEnLongMonths, kEnShortDays, kEnLongDays};
constexpr TLocaleFormatData kEnglishUK{
    "\xA3", 0, 1, ',', '.', 2, '/', "dd/MM/yyyy", "dd MMMM yyyy", ':', "AM", "PM", true, true,
    kEnShortMonths, kEnLongMonths, kEnShortDays, kEnLongDays};
// The quotes make " de " literal text in the date pattern; unquoted, its d would read as a day
// field. The pattern yields texts such as "quarta-feira, 5 de março de" followed by the year.
constexpr TLocaleFormatData kPortugueseBrazil{
    "R$", 2, 9, '.', ',', 2, '/', "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy", ':', "", "", true,
    true, kPtShortMonths, kPtLongMonths, kPtShortDays, kPtLongDays};
// Shares the Portuguese name arrays with Brazil, so an edit to those names changes both locales.
constexpr TLocaleFormatData kPortuguesePortugal{
    "\x80", 3, 8, '\xA0', ',', 2, '/', "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy", ':', "", "",
    true, true, kPtShortMonths, kPtLongMonths, kPtShortDays, kPtLongDays};
constexpr TLocaleFormatData kGerman{
    "\x80", 3, 8, '.', ',', 2, '.', "dd.MM.yyyy", "dddd, d. MMMM yyyy", ':', "", "", true, true,
    kDeShortMonths, kDeLongMonths, kDeShortDays, kDeLongDays};
// '\xA0' is a char literal and negative where char is signed; convert through unsigned char before
// using it as a byte value or an index.
constexpr TLocaleFormatData kFrench{
    "\x80", 3, 8, '\xA0', ',', 2, '/', "dd/MM/yyyy", "dddd d MMMM yyyy", ':', "", "", true, true,
    kFrShortMonths, kFrLongMonths, kFrShortDays, kFrLongDays};
constexpr TLocaleFormatData kSpanish{
    "\x80", 3, 8, '.', ',', 2, '/', "dd/MM/yyyy", "dddd, d' de 'MMMM' de 'yyyy", ':', "", "",
    false, true, kEsShortMonths, kEsLongMonths, kEsShortDays, kEsLongDays};
constexpr TLocaleFormatData kItalian{
    "\x80", 2, 9, '.', ',', 2, '/', "dd/MM/yyyy", "dddd d MMMM yyyy", ':', "", "", true, true,
    kItShortMonths, kItLongMonths, kItShortDays, kItLongDays};

// IDs must be unique, because a lookup stops at the first match. The two German rows share one
// formatting block, as do the two Spanish ones; their @collation keywords make ICU sort them
// differently.
constexpr TLocaleInfo kLocales[] = {
    {kLocaleEnglishUS, "English (United States)", "ENU", "en_US", &kEnglishUS},
    {2057, "English (United Kingdom)", "ENG", "en_GB", &kEnglishUK},
    {kLocalePortugueseBrazil, "Portuguese (Brazil)", "PTB", "pt_BR", &kPortugueseBrazil},
    {kLocalePortuguesePortugal, "Portuguese (Portugal)", "PTG", "pt_PT", &kPortuguesePortugal},
    {kLocaleGerman, "German (Germany)", "DEU", "de_DE", &kGerman},
    {kLocaleGermanPhoneBook, "German (German Phone Book)", "DEP", "de_DE@collation=phonebook",
     &kGerman},
    {kLocaleFrench, "French (France)", "FRA", "fr_FR", &kFrench},
    {kLocaleSpanishModern, "Spanish (Spain, International Sort)", "ESN", "es_ES", &kSpanish},
    {1034, "Spanish (Spain, Traditional Sort)", "ESP", "es_ES@collation=traditional", &kSpanish},
    {kLocaleItalian, "Italian (Italy)", "ITA", "it_IT", &kItalian},
};

}  // namespace

std::span<const TLocaleInfo> BuiltInLocales() { return kLocales; }

// Returns a pointer into the static table, which the caller must not free, or null when no row has
// the ID.
const TLocaleInfo* FindBuiltInLocale(uint32_t localeID) {
    // Iterating by reference matters: with a copy, the returned address would be that of a loop
    // variable that is gone on return.
    for (const TLocaleInfo& info : kLocales)
        if (info.ID == localeID) return &info;
    return nullptr;
}

// Tests the table only. ID 1041 (Japanese) is not installed by this test, though IcuLocaleName can
// still get a name for it from ICU.
bool IsInstalledLocale(uint32_t localeID) { return FindBuiltInLocale(localeID) != nullptr; }

// Tries the table first, so its collation keywords take precedence, then ICU's own conversion of
// the ID. An empty result means no name was found; ICU treats an empty name as its root locale, so
// OpenCollator then gets root ordering rather than an error.
std::string IcuLocaleName(uint32_t localeID) {
    if (const TLocaleInfo* info = FindBuiltInLocale(localeID)) return info->IcuName;
    if (localeID == 0) return std::string();
    char name[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uloc_getLocaleForLCID(localeID, name, static_cast<int32_t>(sizeof(name)), &status);
    // A name that exactly fills the buffer leaves no room for the terminator, and ICU reports that
    // as a warning, which U_FAILURE does not catch; the length test rejects it.
    if (U_FAILURE(status) || length <= 0 || length >= static_cast<int32_t>(sizeof(name)))
        return std::string();
    return std::string(name, static_cast<size_t>(length));
}

}  // namespace platform
