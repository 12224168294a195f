/*
 * Writes date-time values as text from a pattern and reads dates and times back, both guided by
 * the format settings. For writing, TryFormatDateTime splits the value into TParts and TFormatter
 * walks the pattern, calling itself for codes that stand for a pattern in the settings. For
 * reading, ScanDate and ScanTime accept a text only if it is used up to its end, and the TryStrTo
 * functions turn their day numbers and milliseconds into doubles. The forms without Try throw
 * EConvertError instead of returning false. The current year, from Now, fills in missing years and
 * places two-digit ones.
 */
#include "platform/runtime/datetime_text.h"

#include <cctype>

#include "platform/runtime/exceptions.h"

namespace platform {

namespace {

// Changes ASCII letters only and does not depend on the locale, so bytes of multi-byte characters
// pass through untouched.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// pos must not lie past the end of text, or the unsigned subtraction would wrap around.
bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view what) {
    if (text.size() - pos < what.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (Upper(text[pos + i]) != Upper(what[i])) return false;
    return true;
}

// Pads with zeros but does not cut: 7 with two digits gives "07", and 123 with one digit stays
// "123".
void AppendNumber(std::string& out, int value, int digits) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
    out += s;
}

// Month and DayOfWeek count from 1 (Sunday is 1), so the name tables are indexed with one less.
struct TParts {
    int Year, Month, Day, Hour, Minute, Second, MSec, DayOfWeek;
};

// Keeps references to the parts and the settings, which must outlive it, and collects the text in
// one buffer shared by nested patterns.
class TFormatter {
public:
    TFormatter(const TParts& parts, const TFormatSettings& settings) : p_(parts), s_(settings) {}

    // Reads one code or literal per turn. Each branch has to move i forward, through Count or by
    // hand, or the loop would not end. lastToken is local, so a nested pattern starts without
    // knowledge of an hour code outside it.
    void Append(std::string_view format, int depth) {
        if (depth > 2) return;  // a settings pattern that names itself
        char lastToken = ' ';
        size_t i = 0;
        while (i < format.size()) {
            const char starter = format[i];
            char token = Upper(starter);
            if (token >= 'A' && token <= 'Z') {
                // M after an hour code means minutes. Separators and quoted text leave lastToken
                // alone, so "hh:mm" gives the minutes; it then holds N, and a further "mm" in the
                // same pattern is the month again.
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            switch (token) {
                case 'Y': {
                    // Count moves i past the whole run, so the run's length alone selects the
                    // form: "yy" gives 24 for 2024, and three or more letters give 2024.
                    const size_t count = Count(format, i);
                    if (count <= 2)
                        AppendNumber(out_, p_.Year % 100, 2);
                    else
                        AppendNumber(out_, p_.Year, 4);
                    break;
                }
                case 'M': {
                    const size_t count = Count(format, i);
                    if (count <= 2)
                        AppendNumber(out_, p_.Month, static_cast<int>(count));
                    else if (count == 3)
                        out_ += s_.ShortMonthNames[static_cast<size_t>(p_.Month - 1)];
                    else
                        out_ += s_.LongMonthNames[static_cast<size_t>(p_.Month - 1)];
                    break;
                }
                case 'D': {
                    // One or two letters give the number, three or four the day's name, and five
                    // or more hand over to the short or long date pattern of the settings.
                    const size_t count = Count(format, i);
                    if (count <= 2)
                        AppendNumber(out_, p_.Day, static_cast<int>(count));
                    else if (count == 3)
                        out_ += s_.ShortDayNames[static_cast<size_t>(p_.DayOfWeek - 1)];
                    else if (count == 4)
                        out_ += s_.LongDayNames[static_cast<size_t>(p_.DayOfWeek - 1)];
                    else if (count == 5)
                        Append(s_.ShortDateFormat, depth + 1);
                    else
                        Append(s_.LongDateFormat, depth + 1);
                    break;
                }
                case 'H': {
                    const size_t count = Count(format, i);
                    int hour = p_.Hour;
                    // i already stands after the hour code here, so the search covers only what
                    // follows it. On the 12-hour clock 0 becomes 12 and 13 becomes 1.
                    if (Uses12HourClock(format, i)) {
                        if (hour == 0)
                            hour = 12;
                        else if (hour > 12)
                            hour -= 12;
                    }
                    AppendNumber(out_, hour, count >= 2 ? 2 : 1);
                    break;
                }
                case 'N': {
                    const size_t count = Count(format, i);
                    AppendNumber(out_, p_.Minute, count >= 2 ? 2 : 1);
                    break;
                }
                case 'S': {
                    const size_t count = Count(format, i);
                    AppendNumber(out_, p_.Second, count >= 2 ? 2 : 1);
                    break;
                }
                case 'Z': {
                    const size_t count = Count(format, i);
                    // The count is a minimum width, not a precision: 7 ms gives "7" for "z" and
                    // "007" for "zzz", while 123 ms gives "123" for both.
                    AppendNumber(out_, p_.MSec, count > 3 ? 3 : static_cast<int>(count));
                    break;
                }
                case 'T': {
                    const size_t count = Count(format, i);
                    Append(count == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, depth + 1);
                    break;
                }
                case 'C': {
                    // Called only to move past the run; its length makes no difference.
                    Count(format, i);
                    Append(s_.ShortDateFormat, depth + 1);
                    // At exactly midnight the time is left out and the date stands alone.
                    if (p_.Hour != 0 || p_.Minute != 0 || p_.Second != 0 || p_.MSec != 0) {
                        out_.push_back(' ');
                        Append(s_.LongTimeFormat, depth + 1);
                    }
                    break;
                }
                case 'A': {
                    const bool pm = p_.Hour >= 12;
                    if (StartsWithNoCase(format, i, "am/pm")) {
                        // Copied from the pattern itself, so its letter case is kept: "AM/PM"
                        // gives "PM" and "am/pm" gives "pm". The ampm form below uses the
                        // settings' strings instead.
                        out_.append(format.substr(i + (pm ? 3 : 0), 2));
                        i += 5;
                    } else if (StartsWithNoCase(format, i, "a/p")) {
                        out_.push_back(format[i + (pm ? 2 : 0)]);
                        i += 3;
                    } else if (StartsWithNoCase(format, i, "ampm")) {
                        out_ += pm ? s_.TimePMString : s_.TimeAMString;
                        i += 4;
                    } else {
                        // An A that starts none of the three markers is an ordinary character.
                        out_.push_back(starter);
                        ++i;
                    }
                    break;
                }
                case '/':
                    out_.push_back(s_.DateSeparator);
                    ++i;
                    break;
                case ':':
                    out_.push_back(s_.TimeSeparator);
                    ++i;
                    break;
                case '\'':
                case '"': {
                    // Text runs to the next quote of the same kind, so the other kind can stand
                    // inside it. Without a closing quote the rest of the pattern is literal.
                    size_t j = i + 1;
                    while (j < format.size() && format[j] != starter) ++j;
                    out_.append(format.substr(i + 1, j - i - 1));
                    i = j < format.size() ? j + 1 : j;
                    break;
                }
                default:
                    out_.push_back(starter);
                    ++i;
                    break;
            }
        }
    }

    // Not const, so that the caller can move the finished text out.
    std::string& Result() { return out_; }

private:
    // Length of the run of the letter at i (either case); moves i past it.
    static size_t Count(std::string_view format, size_t& i) {
        const char c = Upper(format[i]);
        size_t n = 0;
        while (i < format.size() && Upper(format[i]) == c) {
            ++i;
            ++n;
        }
        return n;
    }

    // An hour code uses the 12-hour clock when an am/pm, a/p or ampm code follows it before the
    // next hour code.
    static bool Uses12HourClock(std::string_view format, size_t i) {
        // The first A outside quotes decides: if it starts no marker, the answer is the 24-hour
        // clock, even if a marker comes later.
        while (i < format.size()) {
            const char c = format[i];
            if (c == 'A' || c == 'a') {
                return StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
                       StartsWithNoCase(format, i, "ampm");
            }
            if (c == 'H' || c == 'h') return false;
            if (c == '\'' || c == '"') {
                size_t j = i + 1;
                while (j < format.size() && format[j] != c) ++j;
                // Skips quoted text, so letters inside it do not count as codes. With no closing
                // quote i lands at the end and the search stops.
                i = j;
            }
            ++i;
        }
        return false;
    }

    const TParts& p_;
    const TFormatSettings& s_;
    std::string out_;
};

std::string Quoted(std::string_view text, const char* what) {
    return "'" + std::string(text) + "' is not a valid " + what;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view t) {
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    return t;
}

// Reads an unsigned decimal number of at most 9 digits at pos; answers the digit count (0: none).
int ReadNumber(std::string_view t, size_t& pos, int& value) {
    int n = 0;
    value = 0;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
        // Nine digits fit in an int without overflow. A tenth makes the answer 0, the same as no
        // number, and the callers then refuse the text.
        if (n >= 9) return 0;
        value = value * 10 + (t[pos] - '0');
        ++pos;
        ++n;
    }
    return n;
}

// Accepts two or three numbers with the settings' date separator between them and nothing else but
// blanks around. With the pattern "dd/mm/yyyy" and "/" as separator, "25/12/2024" is read day
// first.
bool ScanDate(std::string_view text, int32_t& dayNumber, const TFormatSettings& s) {
    const std::string_view t = Trim(text);
    // Field order from the short date format: the first of D, M and Y decides.
    char order = 'M';
    // A pattern without any of these letters leaves the month-first order.
    for (char c : s.ShortDateFormat) {
        const char u = Upper(c);
        if (u == 'D' || u == 'M' || u == 'Y') {
            order = u;
            break;
        }
    }
    int values[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int count = 0;
    size_t pos = 0;
    while (count < 3) {
        digits[count] = ReadNumber(t, pos, values[count]);
        if (digits[count] == 0) return false;
        ++count;
        if (pos == t.size()) break;
        if (t[pos] != s.DateSeparator) return false;
        ++pos;
        // "25/12/" is accepted as day and month, but "25/" goes round again, finds no number and
        // fails.
        if (pos == t.size() && count >= 2) break;  // a trailing separator
    }
    if (pos != t.size()) return false;
    if (count < 2) return false;
    int year, month, day, yearDigits = 4;
    TTimeStamp today;
    const bool haveToday = TryDateTimeToTimeStamp(Now(), today);
    int currentYear = 2000, m0, d0;
    // If the clock gives no usable date, 2000 stands in as the current year.
    if (haveToday) TryDecodeDate(today.Date, currentYear, m0, d0);
    // Without a year, only a day-first pattern puts the day first; a year-first pattern reads
    // month and day, like the month-first one. yearDigits stays 4, so the current year does not
    // pass through the century window.
    if (count == 2) {
        year = currentYear;
        if (order == 'D') {
            day = values[0];
            month = values[1];
        } else {
            month = values[0];
            day = values[1];
        }
    } else if (order == 'D') {
        day = values[0];
        month = values[1];
        year = values[2];
        yearDigits = digits[2];
    } else if (order == 'Y') {
        year = values[0];
        yearDigits = digits[0];
        month = values[1];
        day = values[2];
    } else {
        month = values[0];
        day = values[1];
        year = values[2];
        yearDigits = digits[2];
    }
    // The number of digits typed decides, not the value: "24" is moved into the window, while
    // "0024" stays the year 24.
    if (yearDigits <= 2) year = ApplyCenturyWindow(year, s);
    return TryEncodeDate(year, month, day, dayNumber);
}

// Removes an AM or PM marker (the settings' strings or "AM"/"PM", either case) at the start or
// end of t; pm is -1 when there is none, else 0 (AM) or 1 (PM).
std::string_view TakeAmPm(std::string_view t, int& pm, const TFormatSettings& s) {
    pm = -1;
    // AM and PM alternate, so k % 2 tells which one matched. The settings' strings are tried
    // before the English ones.
    const std::string_view markers[4] = {s.TimeAMString, s.TimePMString, "AM", "PM"};
    for (int k = 0; k < 4; ++k) {
        const std::string_view m = markers[k];
        // An empty marker would match any text and report an AM that is not there.
        if (m.empty() || t.size() < m.size()) continue;
        if (StartsWithNoCase(t, t.size() - m.size(), m)) {
            pm = k % 2;
            return Trim(t.substr(0, t.size() - m.size()));
        }
        if (StartsWithNoCase(t, 0, m)) {
            pm = k % 2;
            return Trim(t.substr(m.size()));
        }
    }
    return t;
}

// Takes the marker off first, then reads up to three numbers and optional milliseconds. Parts not
// given stay 0, so "5 PM" is 17:00.
bool ScanTime(std::string_view text, int32_t& msOfDay, const TFormatSettings& s) {
    int pm;
    const std::string_view t = TakeAmPm(Trim(text), pm, s);
    int parts[3] = {0, 0, 0};
    int msec = 0;
    size_t pos = 0;
    int count = 0;
    while (count < 3) {
        if (ReadNumber(t, pos, parts[count]) == 0) return false;
        ++count;
        if (pos == t.size()) break;
        if (t[pos] == s.TimeSeparator && count < 3) {
            ++pos;
            continue;
        }
        break;
    }
    if (pos < t.size() && count >= 2 && (t[pos] == s.DecimalSeparator || t[pos] == '.')) {
        ++pos;
        // The digits are a whole number of milliseconds, not a decimal fraction: "10:20:30.5"
        // means 5 ms. More than 999 is refused by TryEncodeTime.
        if (ReadNumber(t, pos, msec) == 0) return false;
    }
    if (pos != t.size()) return false;
    // A lone number counts as a time only with an AM or PM marker; "5" by itself is refused.
    if (count < 2 && pm < 0) return false;
    int hour = parts[0];
    if (pm >= 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0 and 12 PM becomes 12, since 12
        // is turned into 0 before the afternoon's 12 is added.
        if (hour < 1 || hour > 12) return false;
        if (hour == 12) hour = 0;
        if (pm == 1) hour += 12;
    }
    return TryEncodeTime(hour, parts[1], parts[2], msec, msOfDay);
}

}  // namespace

// Places a two-digit year in the hundred years that start window years before the current one. In
// 2024 with a window of 50 the base is 1974: 80 becomes 1980, and 24 becomes 1924, which lies
// below the base and moves to 2024. With a window of 0 the year goes into the current century, so
// 80 becomes 2080.
int ApplyCenturyWindow(int year, const TFormatSettings& settings) {
    TTimeStamp today;
    int currentYear = 2000, m, d;
    if (TryDateTimeToTimeStamp(Now(), today)) TryDecodeDate(today.Date, currentYear, m, d);
    const int window = settings.TwoDigitYearCenturyWindow;
    const int base = currentYear - window;
    year += (base / 100) * 100;
    if (window > 0 && year < base) year += 100;
    return year;
}

// An empty pattern works like "c". When the value is out of range, result keeps its old content.
bool TryFormatDateTime(std::string_view pattern, TDateTime value, std::string& result,
                       const TFormatSettings& settings) {
    TParts p{};
    TTimeStamp stamp;
    if (!TryDateTimeToTimeStamp(value, stamp) || !TryDecodeDate(stamp.Date, p.Year, p.Month, p.Day))
        return false;
    DecodeTime(stamp.Time, p.Hour, p.Minute, p.Second, p.MSec);
    p.DayOfWeek = DayOfWeek(stamp.Date);
    TFormatter formatter(p, settings);
    formatter.Append(pattern.empty() ? std::string_view("c") : pattern, 0);
    result = std::move(formatter.Result());
    return true;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value,
                           const TFormatSettings& settings) {
    std::string result;
    if (!TryFormatDateTime(pattern, value, result, settings))
        throw EConvertError("Invalid argument to date encode");
    return result;
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("tt", value, settings);
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    int32_t day;
    if (!ScanDate(text, day, settings)) return false;
    value = DayNumberToDateTime(day);
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    int32_t ms;
    if (!ScanTime(text, ms, settings)) return false;
    value = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

// Tries the whole text as a date, which gives midnight. Failing that, a text without a blank can
// only be a time, and otherwise the first blank separates date from time. The time part may itself
// contain blanks, as in "25/12/2024 1:30 PM".
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings) {
    const std::string_view t = Trim(text);
    TTimeStamp stamp;
    if (ScanDate(t, stamp.Date, settings)) {
        value = DayNumberToDateTime(stamp.Date);
        return true;
    }
    const size_t blank = t.find_first_of(" \t");
    if (blank == std::string_view::npos) return TryStrToTime(t, value, settings);
    if (!ScanDate(t.substr(0, blank), stamp.Date, settings) ||
        !ScanTime(t.substr(blank + 1), stamp.Time, settings))
        return false;
    value = TimeStampToDateTime(stamp);
    return true;
}

// Like the two functions below, throws with the rejected text quoted in the message, so the user
// sees what was typed.
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDate(text, v, settings)) throw EConvertError(Quoted(text, "date"));
    return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToTime(text, v, settings)) throw EConvertError(Quoted(text, "time"));
    return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, settings)) throw EConvertError(Quoted(text, "date and time"));
    return v;
}

}  // namespace platform
