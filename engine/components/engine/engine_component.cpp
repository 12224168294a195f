/*
 * Manages the lifetime of the shared engine instance and converts values to and from SQL text.
 * Three function-local statics hold the component count, the instance and the default engine:
 * TKORVELEngine's constructor and destructor keep the first two in step, while
 * TComponentLayerScope fills the third and the destructor clears it. The text functions use none
 * of that state. They pass dates and times to the SQL text helpers, and numbers to the platform's
 * routines with the decimal separator exchanged for a point.
 */
#include "engine/components/engine/engine_component.h"

#include "engine/components/session/session.h"
#include <cstring>

#include "engine/lib/support/types.h"
#include "platform/dataset/fields/field_types.h"
#include "platform/runtime/format_settings.h"

namespace korvel {

using platform::EConvertError;

namespace {

// Kept inside a function, as are the two pointers below, so that it is initialised on first use
// and does not depend on the order in which source files set up their globals.
int& EngineCount() {
    static int count = 0;
    return count;
}

TKORVELEngineInstance*& SharedInstance() {
    static TKORVELEngineInstance* instance = nullptr;
    return instance;
}

TKORVELEngine*& DefaultEngineSlot() {
    static TKORVELEngine* engine = nullptr;
    return engine;
}

// BCD value slots of dataset fields read and write through the support library.
bool BcdToCurrencyValue(const uint8_t* bcd, platform::Currency& value) {
    // Copying into a local TBcd avoids reading the byte buffer through a pointer that may not be
    // aligned for the type; the assertion guarantees that the copy covers exactly one slot.
    TBcd b;
    static_assert(sizeof(TBcd) == platform::BcdSize);
    std::memcpy(&b, bcd, sizeof b);
    value = BcdToCurrency(b);
    return true;
}
// On failure the caller's slot is left untouched, because the bytes are copied only after the
// conversion has succeeded.
bool CurrencyToBcdValue(platform::Currency value, uint8_t decimals, uint8_t* bcd) {
    TBcd b{};
    if (!CurrencyToBcd(decimals, b, value)) return false;
    std::memcpy(bcd, &b, sizeof b);
    return true;
}

// Works on its own copy of the text and exchanges every occurrence, so the caller's string stays
// as it was for use in error messages.
std::string Replace(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

}  // namespace

TKORVELEngine* GetDefaultEngine() { return DefaultEngineSlot(); }

int TKORVELEngine::EngineComponentCount() { return EngineCount(); }

// The BCD converters are installed together with the instance, so later components only take the
// pointer. The count is raised last: a constructor that throws earlier is not counted, and its
// destructor will not run either.
TKORVELEngine::TKORVELEngine(platform::TComponent* owner) : platform::TComponent(owner) {
    if (!SharedInstance()) {
        SharedInstance() = new TKORVELEngineInstance();
        platform::InstallBcdConverters({BcdToCurrencyValue, CurrencyToBcdValue});
    }
    FInstance = SharedInstance();
    ++EngineCount();
}

TKORVELEngine::~TKORVELEngine() {
    BeginDestroy();
    // Clearing the slot keeps GetDefaultEngine from returning a dangling pointer, and tells
    // TComponentLayerScope that its engine is already gone.
    if (DefaultEngineSlot() == this) DefaultEngineSlot() = nullptr;
    if (--EngineCount() == 0) {
        TKORVELEngineInstance* instance = SharedInstance();
        // The slot is emptied before the delete, so code running during the instance's destruction
        // cannot pick up the half-destroyed object through it.
        SharedInstance() = nullptr;
        delete instance;
    }
}

TComponentLayerScope::TComponentLayerScope() {
    FEngine = new TKORVELEngine(nullptr);
    DefaultEngineSlot() = FEngine;
    // The destructor of a scope whose constructor throws never runs, so the engine must be freed
    // here. Deleting it also clears the default engine slot.
    try {
        auto* session = new TKORVELSession(nullptr);
        SetDefaultSession(session);
        session->SetSessionName("Default");
    } catch (...) {
        delete FEngine;
        throw;
    }
}

TComponentLayerScope::~TComponentLayerScope() {
    // Freed only while it is still the default engine (nothing replaced or freed it meanwhile).
    if (DefaultEngineSlot() == FEngine) delete FEngine;
}

// ---- SQL text forms -------------------------------------------------------------------------

std::string TKORVELEngine::QuotedSQLStr(const std::string& value) {
    // Control characters cannot stand inside the quotes, so they are written as +#code between
    // quoted parts; open tells whether a quoted part is being written. The text a, line feed, b
    // becomes 'a'+#10+'b', it's becomes 'it''s', and an empty string becomes ''.
    std::string out = "'";
    bool open = true;
    // Reading bytes as unsigned keeps values from 128 up out of the control character branch,
    // where a signed char would be negative.
    for (unsigned char c : value) {
        if (c < 32) {
            if (open) out += "'";
            open = false;
            out += "+#" + std::to_string(c);
        } else {
            if (!open) out += "+'";
            open = true;
            if (c == '\'') out += '\'';
            out += static_cast<char>(c);
        }
    }
    if (open) out += "'";
    return out;
}

std::string TKORVELEngine::DateToAnsiStr(platform::TDateTime value) { return DateToSqlText(value); }

std::string TKORVELEngine::TimeToAnsiStr(platform::TDateTime value, bool militaryTime) {
    return TimeToSqlText(value, militaryTime);
}

std::string TKORVELEngine::DateTimeToAnsiStr(platform::TDateTime value, bool militaryTime) {
    return TimeStampToSqlText(value, militaryTime);
}

platform::TDateTime TKORVELEngine::AnsiStrToDate(const std::string& value) { return SqlTextToDate(value); }

platform::TDateTime TKORVELEngine::AnsiStrToTime(const std::string& value) { return SqlTextToTime(value); }

platform::TDateTime TKORVELEngine::AnsiStrToDateTime(const std::string& value) {
    try {
        const size_t blank = value.find(' ');
        if (blank != std::string::npos) {
            const platform::TDateTime date = SqlTextToDate(value.substr(0, blank));
            const platform::TDateTime time = SqlTextToTime(value.substr(blank + 1));
            // In a TDateTime before day 0 the fraction still counts forward in time although the
            // number is negative, so the time must be subtracted: day -1 at 06:00 is -1 - 0.25 =
            // -1.25.
            return date >= 0 ? date + time : date - time;
        }
        // Without a blank, a colon marks the text as a time; anything else is read as a date.
        if (value.find(':') != std::string::npos) return SqlTextToTime(value);
        return SqlTextToDate(value);
    } catch (const EConvertError&) {
        // Replaces the narrower message about the date or the time part with one that quotes the
        // whole text.
        throw EConvertError("'" + value + "' is not a valid date and time");
    }
}

std::string TKORVELEngine::BooleanToAnsiStr(bool value) { return value ? "True" : "False"; }

bool TKORVELEngine::AnsiStrToBoolean(const std::string& value) {
    std::string upper = value;
    // Raises only the letters a to z, so the outcome does not depend on the locale. Blanks are not
    // trimmed: " true" is rejected.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (upper == "TRUE") return true;
    if (upper == "FALSE") return false;
    throw EConvertError("'" + value + "' is not a valid boolean");
}

std::string TKORVELEngine::FloatToAnsiStr(double value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    // With a comma as decimal separator, 1.5 is first formatted as "1,5" and then turned into
    // "1.5".
    return Replace(platform::FloatToStr(value, settings), settings.DecimalSeparator, '.');
}

double TKORVELEngine::AnsiStrToFloat(const std::string& value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    double d = 0;
    // The point is exchanged for the user's separator before parsing, the reverse of
    // FloatToAnsiStr. The message quotes the original text, not the exchanged one.
    if (!platform::TryStrToFloat(Replace(value, '.', settings.DecimalSeparator), d, settings))
        throw EConvertError("'" + value + "' is not a valid floating point value");
    return d;
}

std::string TKORVELEngine::CurrToAnsiStr(platform::Currency value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return Replace(platform::CurrToStr(value, settings), settings.DecimalSeparator, '.');
}

platform::Currency TKORVELEngine::AnsiStrToCurr(const std::string& value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    platform::Currency c = 0;
    if (!platform::TryStrToCurr(Replace(value, '.', settings.DecimalSeparator), c, settings))
        throw EConvertError("'" + value + "' is not a valid floating point value");
    return c;
}

}  // namespace korvel
