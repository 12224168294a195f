#include "engine/lib/interchange/import_export.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/lib/support/types.h"
#include "platform/runtime/datetime_text.h"
#include "platform/runtime/exceptions.h"
#include "platform/runtime/format_settings.h"

namespace korvel {

namespace {

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Field letters of a format in order, and its separator (0 when it has none). Widths holds the
// number of letters of each field; Adjacent marks a field followed directly by the next one (as in
// "yyyymmdd"), whose text is then cut by the width.
struct TFormatFields {
    std::vector<char> Fields;
    std::vector<size_t> Widths;
    std::vector<bool> Adjacent;
    char Separator = 0;
    bool TwelveHour = false;
};

// Scans a date format (letters DMY) or a time format (letters HMSZ, N being the minutes as the
// export's formatter writes them, with am/pm markers).
TFormatFields ScanFormat(std::string_view Format, std::string_view Letters, size_t MaxFields,
                         bool TimeFormat) {
    TFormatFields result;
    char last = 0;
    bool afterLetter = false;  // the previous character belongs to the last field
    for (size_t i = 0; i < Format.size(); ++i) {
        char c = UpperAscii(Format[i]);
        if (TimeFormat && c == 'N') c = 'M';
        if (c == ' ') {
            // Blanks stand before a time's am/pm marker; in a date they may part the fields.
            if (!TimeFormat && result.Separator == 0) result.Separator = ' ';
            afterLetter = false;
            continue;
        }
        if (TimeFormat && (c == 'A' || c == 'P')) {
            // A or P directly followed by M marks a 12-hour clock; that M is not the minutes.
            // "a/p" marks one too, written as a single letter.
            if (i + 1 < Format.size() && UpperAscii(Format[i + 1]) == 'M') {
                result.TwelveHour = true;
                ++i;
            } else if (c == 'A' && i + 2 < Format.size() && Format[i + 1] == '/' && UpperAscii(Format[i + 2]) == 'P') {
                result.TwelveHour = true;
                i += 2;
            }
            afterLetter = false;
            continue;
        }
        if (Letters.find(c) != std::string_view::npos) {
            if (c != last && result.Fields.size() < MaxFields) {
                if (afterLetter && !result.Adjacent.empty()) result.Adjacent.back() = true;
                result.Fields.push_back(c);
                result.Widths.push_back(1);
                result.Adjacent.push_back(false);
                afterLetter = true;
            } else if (c == last && afterLetter) {
                ++result.Widths.back();
            }
            last = c;
            continue;
        }
        afterLetter = false;
        // The formatter writes "/" and ":" as the settings' date and time separators.
        const platform::TFormatSettings& settings = platform::FormatSettings();
        if (result.Separator == 0)
            result.Separator = Format[i] == '/' ? settings.DateSeparator
                               : Format[i] == ':' ? settings.TimeSeparator
                                                  : Format[i];
    }
    return result;
}

// The number of characters the formatter writes for a run of count letters of field: a year of
// "y" or "yy" has two digits, of "yyy" or more four; milliseconds at most three; any other
// number at most two.
size_t FieldWidth(char Field, size_t Count) {
    if (Field == 'Y') return Count <= 2 ? 2 : 4;
    if (Field == 'Z') return std::min<size_t>(Count, 3);
    return std::min<size_t>(Count, 2);
}

// Cuts the next piece off Rest: up to the separator (consumed); for times, when no separator is
// left, up to a "." (consumed); otherwise the whole rest.
std::string_view NextPiece(std::string_view& Rest, char Separator, bool SplitAtDot) {
    size_t at = Separator != 0 ? Rest.find(Separator) : std::string_view::npos;
    if (at == std::string_view::npos && SplitAtDot) at = Rest.find('.');
    std::string_view piece;
    if (at == std::string_view::npos) {
        piece = Rest;
        Rest = std::string_view();
    } else {
        piece = Rest.substr(0, at);
        Rest = Rest.substr(at + 1);
    }
    return piece;
}

// The text of field k: cut by its width when the next field follows it directly, else up to
// the separator as NextPiece does.
std::string_view FieldPiece(const TFormatFields& Format, size_t k, std::string_view& Rest, bool SplitAtDot) {
    if (Format.Adjacent[k]) {
        const size_t width = std::min(FieldWidth(Format.Fields[k], Format.Widths[k]), Rest.size());
        const std::string_view piece = Rest.substr(0, width);
        Rest = Rest.substr(width);
        return piece;
    }
    return NextPiece(Rest, Format.Separator, SplitAtDot);
}

std::string TrimmedText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

// Removes the first occurrence of a two-letter marker in any case; true when found.
bool RemoveMarker(std::string& Piece, const char* Marker) {
    for (size_t i = 0; i + 1 < Piece.size(); ++i)
        if (UpperAscii(Piece[i]) == Marker[0] && UpperAscii(Piece[i + 1]) == Marker[1]) {
            Piece.erase(i, 2);
            return true;
        }
    return false;
}

[[noreturn]] void RaiseConvert(const char* What, std::string_view Text) {
    throw platform::EConvertError("'" + std::string(Text) + "' is not a valid " + What);
}

// One piece of a date format: a field (a run of one of the letters D, M, Y, in upper case, and its
// length) or a literal text the formatter writes as it is (Field 0).
struct TDateItem {
    char Field = 0;
    size_t Count = 0;
    std::string Literal;
};

// The pieces of a date format: quoted texts ('…' or "…") are literals, "/" stands for the settings'
// date separator, any other character is a literal of its own.
std::vector<TDateItem> DateItems(std::string_view Format) {
    std::vector<TDateItem> items;
    const platform::TFormatSettings& settings = platform::FormatSettings();
    for (size_t i = 0; i < Format.size();) {
        const char c = UpperAscii(Format[i]);
        if (Format[i] == '\'' || Format[i] == '"') {
            const size_t close = Format.find(Format[i], i + 1);
            const size_t end = close == std::string_view::npos ? Format.size() : close;
            items.push_back({0, 0, std::string(Format.substr(i + 1, end - i - 1))});
            i = end == Format.size() ? end : end + 1;
        } else if (c == 'D' || c == 'M' || c == 'Y') {
            size_t n = 0;
            while (i + n < Format.size() && UpperAscii(Format[i + n]) == c) ++n;
            items.push_back({c, n, {}});
            i += n;
        } else {
            items.push_back({0, 0, std::string(1, Format[i] == '/' ? settings.DateSeparator : Format[i])});
            ++i;
        }
    }
    return items;
}

// The length of the longest of the names that Text starts with, in any case; 0 when none; Which
// gets its index.
size_t MatchName(std::string_view Text, const std::string* Names, size_t Count, size_t& Which) {
    size_t best = 0;
    for (size_t k = 0; k < Count; ++k) {
        const std::string& n = Names[k];
        if (n.empty() || n.size() <= best || n.size() > Text.size()) continue;
        if (std::equal(n.begin(), n.end(), Text.begin(), [](char a, char b) { return UpperAscii(a) == UpperAscii(b); })) {
            best = n.size();
            Which = k;
        }
    }
    return best;
}

// Day number of a date text, or raises. The text is read piece by piece as the format lays it out:
// literals as written (blanks match any run of blanks), numbers cut by their widths where the next
// field follows directly (as in "yyyymmdd") and otherwise as long as they run, month names for
// "mmm" and "mmmm", day names for "ddd" and "dddd" (read over: the date says the day).
int32_t DateDayByFormat(std::string_view Text, std::string_view Format) {
    const std::vector<TDateItem> items = DateItems(Format);
    const platform::TFormatSettings& settings = platform::FormatSettings();
    int day = 0, month = 0, year = 0;
    size_t yearLength = 4;
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < Text.size() && Text[at] == ' ') ++at;
    };
    for (size_t k = 0; k < items.size(); ++k) {
        const TDateItem& item = items[k];
        if (item.Field == 0) {
            if (item.Literal == " ") {
                skipBlanks();
            } else if (Text.substr(at, item.Literal.size()) == item.Literal) {
                at += item.Literal.size();
            } else {
                RaiseConvert("date", Text);
            }
            continue;
        }
        skipBlanks();
        size_t which = 0;
        if (item.Field == 'D' && (item.Count == 3 || item.Count == 4)) {
            size_t n = MatchName(Text.substr(at), settings.LongDayNames.data(), 7, which);
            if (n == 0) n = MatchName(Text.substr(at), settings.ShortDayNames.data(), 7, which);
            if (n == 0) RaiseConvert("date", Text);
            at += n;
            continue;
        }
        if (item.Field == 'M' && item.Count >= 3) {
            size_t n = MatchName(Text.substr(at), settings.LongMonthNames.data(), 12, which);
            if (n == 0) n = MatchName(Text.substr(at), settings.ShortMonthNames.data(), 12, which);
            if (n > 0) {
                month = static_cast<int>(which) + 1;
                at += n;
                continue;
            }
        }
        const bool adjacent = k + 1 < items.size() && items[k + 1].Field != 0;
        size_t end = at;
        while (end < Text.size() && Text[end] >= '0' && Text[end] <= '9' &&
               (!adjacent || end - at < FieldWidth(item.Field, item.Count)))
            ++end;
        if (end == at || end - at > 9) RaiseConvert("date", Text);
        const int value = std::stoi(std::string(Text.substr(at, end - at)));
        if (item.Field == 'D') day = value;
        if (item.Field == 'M') month = value;
        if (item.Field == 'Y') {
            year = value;
            yearLength = end - at;
        }
        at = end;
    }
    skipBlanks();
    if (at != Text.size()) RaiseConvert("date", Text);
    if (yearLength <= 2) year = platform::ApplyCenturyWindow(year);
    int32_t dayNumber = 0;
    if (!platform::TryEncodeDate(year, month, day, dayNumber)) RaiseConvert("date", Text);
    return dayNumber;
}

// Milliseconds of the day of a time text, or raises.
int32_t TimeMsByFormat(std::string_view Text, std::string_view Format) {
    const TFormatFields format = ScanFormat(Format, "HMSZ", 4, true);
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool pm = false;
    std::string_view rest = Text;
    try {
        for (size_t k = 0; k < format.Fields.size(); ++k) {
            const char field = format.Fields[k];
            std::string piece(FieldPiece(format, k, rest, true));
            if (format.TwelveHour) {
                std::string upper = piece;
                for (char& ch : upper) ch = UpperAscii(ch);
                if (upper.find("AM") != std::string::npos) {
                    RemoveMarker(piece, "AM");
                } else if (upper.find("PM") != std::string::npos) {
                    RemoveMarker(piece, "PM");
                    pm = true;
                } else {
                    // The single letter of "a/p".
                    piece = TrimmedText(piece);
                    if (!piece.empty() && (UpperAscii(piece.back()) == 'A' || UpperAscii(piece.back()) == 'P')) {
                        pm = UpperAscii(piece.back()) == 'P';
                        piece.pop_back();
                    }
                }
                piece = TrimmedText(piece);
            }
            const int value = TextToInt(piece);
            if (field == 'H') hour = value;
            if (field == 'M') minute = value;
            if (field == 'S') second = value;
            if (field == 'Z') msec = value;
        }
    } catch (const platform::EConvertError&) {
        RaiseConvert("time", Text);
    }
    if (format.TwelveHour) {
        if (hour == 12) {
            if (!pm) hour = 0;
        } else if (pm) {
            hour += 12;
        }
    }
    int32_t ms = 0;
    if (!platform::TryEncodeTime(hour, minute, second, msec, ms)) RaiseConvert("time", Text);
    return ms;
}

// Splits a timestamp text into its date and time parts and reads them, or raises.
platform::TTimeStamp TimeStampByFormat(std::string_view Text, std::string_view DateFormat,
                                       std::string_view TimeFormat) {
    // The date part holds as many blanks as its format (names of months hold none).
    size_t blank = Text.find(' ');
    for (char c : DateFormat)
        if (c == ' ' && blank != std::string_view::npos) blank = Text.find(' ', blank + 1);
    const std::string_view datePart = Text.substr(0, blank);
    const std::string_view timePart =
        blank == std::string_view::npos ? std::string_view() : Text.substr(blank + 1);
    if (datePart.empty() || DateFormat.empty() || timePart.empty() || TimeFormat.empty())
        RaiseConvert("date and time", Text);
    platform::TTimeStamp stamp;
    stamp.Date = DateDayByFormat(datePart, DateFormat);
    stamp.Time = TimeMsByFormat(timePart, TimeFormat);
    return stamp;
}

// The zero-terminated text at the start of a buffer, never reading past BufferSize.
std::string_view BufferText(const void* Buffer, size_t BufferSize) {
    const char* text = static_cast<const char*>(Buffer);
    return std::string_view(text, strnlen(text, BufferSize));
}

// Writes Text with its terminating zero; false (and the empty text) when it does not fit.
bool WriteBufferText(void* Buffer, size_t BufferSize, const std::string& Text) {
    char* dest = static_cast<char*>(Buffer);
    if (Text.size() + 1 > BufferSize) {
        if (BufferSize > 0) dest[0] = 0;
        return false;
    }
    std::memcpy(dest, Text.c_str(), Text.size() + 1);
    return true;
}

std::string ReplaceChar(std::string_view Text, char From, char To) {
    std::string result(Text);
    for (char& c : result)
        if (c == From) c = To;
    return result;
}

}  // namespace

int CurrentYear() {
    platform::TTimeStamp today;
    int year = 0, month = 0, day = 0;
    if (platform::TryDateTimeToTimeStamp(platform::Now(), today))
        platform::TryDecodeDate(today.Date, year, month, day);
    return year;
}

platform::TDateTime ParseDateByFormat(std::string_view Text, std::string_view Format) {
    return platform::DayNumberToDateTime(DateDayByFormat(Text, Format));
}

platform::TDateTime ParseTimeByFormat(std::string_view Text, std::string_view Format) {
    return static_cast<double>(TimeMsByFormat(Text, Format)) / MSecsPerDay;
}

platform::TDateTime ParseDateTimeByFormat(std::string_view Text, std::string_view DateFormat,
                                          std::string_view TimeFormat) {
    return platform::TimeStampToDateTime(TimeStampByFormat(Text, DateFormat, TimeFormat));
}

bool ImportTextToDateTimeValue(void* Buffer, size_t BufferSize, uint8_t DataType,
                               const std::string& DateFormat, const std::string& TimeFormat) {
    if (DataType != fldDATE && DataType != fldTIME && DataType != fldTIMESTAMP) return true;
    const size_t valueSize = DataType == fldTIMESTAMP ? sizeof(double) : sizeof(int32_t);
    if (!Buffer || BufferSize < valueSize) return false;
    const std::string text(BufferText(Buffer, BufferSize));
    platform::TTimeStamp stamp{0, ZeroDateDay};
    bool ok = true;
    try {
        if (DataType == fldDATE)
            stamp.Date = DateDayByFormat(text, DateFormat);
        else if (DataType == fldTIME)
            stamp.Time = TimeMsByFormat(text, TimeFormat);
        else
            stamp = TimeStampByFormat(text, DateFormat, TimeFormat);
    } catch (const platform::Exception&) {
        stamp = platform::TTimeStamp{0, ZeroDateDay};
        ok = false;
    }
    if (DataType == fldDATE)
        WriteValue<int32_t>(Buffer, stamp.Date);
    else if (DataType == fldTIME)
        WriteValue<int32_t>(Buffer, stamp.Time);
    else
        WriteValue<double>(Buffer, TimeStampToValue(stamp));
    return ok;
}

bool ExportDateTimeValueToText(void* Buffer, size_t BufferSize, uint8_t DataType,
                               const std::string& DateFormat, const std::string& TimeFormat) {
    if (DataType != fldDATE && DataType != fldTIME && DataType != fldTIMESTAMP) return true;
    const size_t valueSize = DataType == fldTIMESTAMP ? sizeof(double) : sizeof(int32_t);
    if (!Buffer || BufferSize < valueSize) return false;
    platform::TTimeStamp stamp{0, 1};
    std::string pattern;
    bool valid = true;
    if (DataType == fldDATE) {
        stamp.Date = ReadValue<int32_t>(Buffer);
        pattern = DateFormat;
        valid = stamp.Date >= platform::MinDayNumber && stamp.Date <= platform::MaxDayNumber;
    } else if (DataType == fldTIME) {
        stamp.Time = ReadValue<int32_t>(Buffer);  // placed on 1 January 0001
        pattern = TimeFormat;
        valid = stamp.Time >= 0 && stamp.Time < MSecsPerDay;
    } else {
        valid = TryValueToTimeStamp(ReadValue<double>(Buffer), stamp);
        pattern = DateFormat + " " + TimeFormat;
    }
    std::string text;
    if (!valid ||
        !platform::TryFormatDateTime(pattern, platform::TimeStampToDateTime(stamp), text)) {
        WriteBufferText(Buffer, BufferSize, std::string());
        return false;
    }
    return WriteBufferText(Buffer, BufferSize, text);
}

double ParseFloatWithSeparator(std::string_view Text, char DecimalChar) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return platform::StrToFloat(ReplaceChar(Text, DecimalChar, settings.DecimalSeparator), settings);
}

platform::Currency ParseCurrencyWithSeparator(std::string_view Text, char DecimalChar) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return platform::StrToCurr(ReplaceChar(Text, DecimalChar, settings.DecimalSeparator), settings);
}

std::string FloatToTextWithSeparator(char DecimalChar, double Value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return ReplaceChar(platform::FloatToStr(Value, settings), settings.DecimalSeparator, DecimalChar);
}

std::string CurrencyToTextWithSeparator(char DecimalChar, platform::Currency Value) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return ReplaceChar(platform::CurrToStr(Value, settings), settings.DecimalSeparator, DecimalChar);
}

bool ImportTextToNumberValue(void* Buffer, size_t BufferSize, uint8_t DataType, uint8_t Decimals,
                             char DecimalChar) {
    if (DataType != fldFLOAT && DataType != fldBCD) return true;
    const size_t valueSize = DataType == fldFLOAT ? sizeof(double) : sizeof(TBcd);
    if (!Buffer || BufferSize < valueSize) return false;
    const std::string text(BufferText(Buffer, BufferSize));
    if (DataType == fldFLOAT) {
        double value = 0;
        bool ok = true;
        try {
            value = ParseFloatWithSeparator(text, DecimalChar);
        } catch (const platform::Exception&) {
            value = 0;
            ok = false;
        }
        WriteValue<double>(Buffer, value);
        return ok;
    }
    TBcd bcd;
    bool ok = true;
    try {
        ok = CurrencyToBcd(Decimals, bcd, ParseCurrencyWithSeparator(text, DecimalChar));
    } catch (const platform::Exception&) {
        ok = false;
    }
    if (!ok) CurrencyToBcd(Decimals, bcd, 0);  // a proper zero of precision 32
    std::memcpy(Buffer, &bcd, sizeof(bcd));
    return ok;
}

bool ExportNumberValueToText(void* Buffer, size_t BufferSize, uint8_t DataType, char DecimalChar) {
    if (DataType != fldFLOAT && DataType != fldBCD) return true;
    const size_t valueSize = DataType == fldFLOAT ? sizeof(double) : sizeof(TBcd);
    if (!Buffer || BufferSize < valueSize) return false;
    std::string text;
    if (DataType == fldFLOAT) {
        text = FloatToTextWithSeparator(DecimalChar, ReadValue<double>(Buffer));
    } else {
        TBcd bcd;
        std::memcpy(&bcd, Buffer, sizeof(bcd));
        text = CurrencyToTextWithSeparator(DecimalChar, BcdToCurrency(bcd));
    }
    return WriteBufferText(Buffer, BufferSize, text);
}

}  // namespace korvel
