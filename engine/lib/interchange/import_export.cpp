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

// The number of characters the formatter writes for a run of count letters of field: a year of
// "y" or "yy" has two digits, of "yyy" or more four; milliseconds at most three; any other
// number at most two.
size_t FieldWidth(char Field, size_t Count) {
    if (Field == 'Y') return Count <= 2 ? 2 : 4;
    if (Field == 'Z') return std::min<size_t>(Count, 3);
    return std::min<size_t>(Count, 2);
}

[[noreturn]] void RaiseConvert(const char* What, std::string_view Text) {
    throw platform::EConvertError("'" + std::string(Text) + "' is not a valid " + What);
}

// One piece of a date or time format: a field (a run of one of the field letters, in upper case,
// and its length), the am/pm marker of a time (Field 'A'; Count 1 for the single letter of "a/p"),
// or a literal text the formatter writes as it is (Field 0).
struct TFormatItem {
    char Field = 0;
    size_t Count = 0;
    std::string Literal;
};

// The number of times the letter at i repeats from there, in any case.
size_t RunLength(std::string_view Format, size_t i) {
    size_t n = 0;
    while (i + n < Format.size() && UpperAscii(Format[i + n]) == UpperAscii(Format[i])) ++n;
    return n;
}

// The pieces of a format: quoted texts ('…' or "…") are literals; Piece reads any other piece,
// the one that starts at i, into an item and returns its length.
template <class FPiece>
std::vector<TFormatItem> FormatItems(std::string_view Format, FPiece Piece) {
    std::vector<TFormatItem> items;
    for (size_t i = 0; i < Format.size();) {
        if (Format[i] == '\'' || Format[i] == '"') {
            const size_t close = Format.find(Format[i], i + 1);
            const size_t end = close == std::string_view::npos ? Format.size() : close;
            items.push_back({0, 0, std::string(Format.substr(i + 1, end - i - 1))});
            i = end == Format.size() ? end : end + 1;
        } else {
            TFormatItem item;
            i += Piece(i, item);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// The pieces of a date format: D, M and Y are fields, "/" stands for the settings' date separator,
// any other character is a literal of its own.
std::vector<TFormatItem> DateItems(std::string_view Format) {
    const char separator = platform::FormatSettings().DateSeparator;
    return FormatItems(Format, [&](size_t i, TFormatItem& item) -> size_t {
        const char c = UpperAscii(Format[i]);
        if (c == 'D' || c == 'M' || c == 'Y') {
            item = {c, RunLength(Format, i), {}};
            return item.Count;
        }
        item.Literal.assign(1, Format[i] == '/' ? separator : Format[i]);
        return 1;
    });
}

// True when Format at i starts with Word, in any case.
bool StartsWithNoCase(std::string_view Format, size_t i, std::string_view Word) {
    if (Format.size() - i < Word.size()) return false;
    for (size_t k = 0; k < Word.size(); ++k)
        if (UpperAscii(Format[i + k]) != UpperAscii(Word[k])) return false;
    return true;
}

// The pieces of a time format: H, N (or M), S and Z are fields (minutes as M), ":" stands for the
// settings' time separator and "/" for the date separator, "am/pm", "ampm" and "a/p" for the
// marker, any other character is a literal of its own.
std::vector<TFormatItem> TimeItems(std::string_view Format) {
    const platform::TFormatSettings& settings = platform::FormatSettings();
    return FormatItems(Format, [&](size_t i, TFormatItem& item) -> size_t {
        for (const auto& [word, count] : {std::pair<std::string_view, size_t>{"am/pm", 2}, {"ampm", 2}, {"a/p", 1}})
            if (StartsWithNoCase(Format, i, word)) {
                item = {'A', count, {}};
                return word.size();
            }
        const char c = UpperAscii(Format[i]);
        if (c == 'H' || c == 'N' || c == 'M' || c == 'S' || c == 'Z') {
            item = {c == 'N' ? 'M' : c, RunLength(Format, i), {}};
            return item.Count;
        }
        const char f = Format[i];
        item.Literal.assign(1, f == ':' ? settings.TimeSeparator : f == '/' ? settings.DateSeparator : f);
        return 1;
    });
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

// A text read from the start, piece by piece as a format lays it out; a piece that is not there
// raises the conversion error of What (a date, a time).
class TFormatReader {
public:
    TFormatReader(std::string_view Text, const char* What) : FText(Text), FWhat(What) {}

    [[noreturn]] void Fail() const { RaiseConvert(FWhat, FText); }
    std::string_view Rest() const { return FText.substr(FAt); }
    void Skip(size_t Count) { FAt += Count; }

    void SkipBlanks() {
        while (FAt < FText.size() && FText[FAt] == ' ') ++FAt;
    }

    // A literal as written; a single blank stands for any run of blanks, none included.
    void Literal(const std::string& Text) {
        if (Text == " ") {
            SkipBlanks();
        } else if (Rest().substr(0, Text.size()) == Text) {
            FAt += Text.size();
        } else {
            Fail();
        }
    }

    // The number of a field, its digits cut at the field's width when Cut (the next field follows
    // directly, as in "yyyymmdd"), otherwise as long as they run; Length gets the count of digits.
    int Number(const TFormatItem& Item, bool Cut, size_t* Length = nullptr) {
        const size_t width = FieldWidth(Item.Field, Item.Count);
        size_t end = FAt;
        while (end < FText.size() && FText[end] >= '0' && FText[end] <= '9' && (!Cut || end - FAt < width)) ++end;
        if (end == FAt || end - FAt > 9) Fail();
        const int value = std::stoi(std::string(FText.substr(FAt, end - FAt)));
        if (Length) *Length = end - FAt;
        FAt = end;
        return value;
    }

    // Blanks may close the text; anything else left is an error.
    void End() {
        SkipBlanks();
        if (FAt != FText.size()) Fail();
    }

private:
    std::string_view FText;
    const char* FWhat;
    size_t FAt = 0;
};

// Day number of a date text, or raises. The text is read piece by piece as the format lays it out:
// literals as written (blanks match any run of blanks), numbers cut by their widths where the next
// field follows directly (as in "yyyymmdd") and otherwise as long as they run, month names for
// "mmm" and "mmmm", day names for "ddd" and "dddd" (read over: the date says the day).
int32_t DateDayByFormat(std::string_view Text, std::string_view Format) {
    const std::vector<TFormatItem> items = DateItems(Format);
    const platform::TFormatSettings& settings = platform::FormatSettings();
    TFormatReader reader(Text, "date");
    int day = 0, month = 0, year = 0;
    size_t yearLength = 4;
    for (size_t k = 0; k < items.size(); ++k) {
        const TFormatItem& item = items[k];
        if (item.Field == 0) {
            reader.Literal(item.Literal);
            continue;
        }
        reader.SkipBlanks();
        size_t which = 0;
        if (item.Field == 'D' && (item.Count == 3 || item.Count == 4)) {
            size_t n = MatchName(reader.Rest(), settings.LongDayNames.data(), 7, which);
            if (n == 0) n = MatchName(reader.Rest(), settings.ShortDayNames.data(), 7, which);
            if (n == 0) reader.Fail();
            reader.Skip(n);
            continue;
        }
        if (item.Field == 'M' && item.Count >= 3) {
            size_t n = MatchName(reader.Rest(), settings.LongMonthNames.data(), 12, which);
            if (n == 0) n = MatchName(reader.Rest(), settings.ShortMonthNames.data(), 12, which);
            if (n > 0) {
                month = static_cast<int>(which) + 1;
                reader.Skip(n);
                continue;
            }
        }
        const bool cut = k + 1 < items.size() && items[k + 1].Field != 0;
        if (item.Field == 'D') day = reader.Number(item, cut);
        if (item.Field == 'M') month = reader.Number(item, cut);
        if (item.Field == 'Y') year = reader.Number(item, cut, &yearLength);
    }
    reader.End();
    if (yearLength <= 2) year = platform::ApplyCenturyWindow(year);
    int32_t dayNumber = 0;
    if (!platform::TryEncodeDate(year, month, day, dayNumber)) reader.Fail();
    return dayNumber;
}

// Milliseconds of the day of a time text, or raises. The text is read piece by piece as the
// format lays it out, as dates are: literals as written (blanks match any run of blanks, and
// blanks may stand before a number), numbers cut by their widths where the next field follows
// directly, the am/pm marker in any case (a text without it is before noon).
int32_t TimeMsByFormat(std::string_view Text, std::string_view Format) {
    const std::vector<TFormatItem> items = TimeItems(Format);
    TFormatReader reader(Text, "time");
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool twelveHour = false, pm = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const TFormatItem& item = items[k];
        if (item.Field == 0) {
            reader.Literal(item.Literal);
            continue;
        }
        reader.SkipBlanks();
        if (item.Field == 'A') {
            twelveHour = true;
            const std::string_view rest = reader.Rest();
            if (!rest.empty() && (UpperAscii(rest[0]) == 'A' || UpperAscii(rest[0]) == 'P')) {
                pm = UpperAscii(rest[0]) == 'P';
                if (item.Count == 2 && (rest.size() < 2 || UpperAscii(rest[1]) != 'M')) reader.Fail();
                reader.Skip(item.Count);
            }
            continue;
        }
        const bool cut = k + 1 < items.size() && items[k + 1].Field != 0 && items[k + 1].Field != 'A';
        const int value = reader.Number(item, cut);
        if (item.Field == 'H') hour = value;
        if (item.Field == 'M') minute = value;
        if (item.Field == 'S') second = value;
        if (item.Field == 'Z') msec = value;
    }
    reader.End();
    if (twelveHour) {
        if (hour == 12) {
            if (!pm) hour = 0;
        } else if (pm) {
            hour += 12;
        }
    }
    int32_t ms = 0;
    if (!platform::TryEncodeTime(hour, minute, second, msec, ms)) reader.Fail();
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
