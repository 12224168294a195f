#pragma once
// The process's number, date and time format settings. Text routines never consult the C locale:
// they read these settings, which the caller fills in (the application sets its Brazilian
// conventions at start-up; tests set what they need through TFormatSettingsScope).
#include <array>
#include <string>

namespace platform {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    // Date and time patterns in the pattern language of FormatDateTime ("/" and ":" in a pattern
    // stand for DateSeparator and TimeSeparator).
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    // Index 0 is Sunday.
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // A two-digit year y is placed in the 100 years that start at (current year - window);
    // 0 means "the current century".
    int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. Writers must not race with readers; the engine guards changes with
// its locale lock.
TFormatSettings& FormatSettings();

// Replaces the process-wide settings for the lifetime of the object, then restores them.
class TFormatSettingsScope {
public:
    explicit TFormatSettingsScope(const TFormatSettings& settings);
    ~TFormatSettingsScope();
    TFormatSettingsScope(const TFormatSettingsScope&) = delete;
    TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

private:
    TFormatSettings saved_;
};

}  // namespace platform
