/*
 * Converts typed field values to numbers, truth values and printed text, and holds the field
 * lookup by name and the size check behind the in-memory rows. Each conversion branches on the
 * value's kind, which decides which of its members holds the data. A null comes out as zero, false
 * or an empty text, so that callers need no test of their own.
 */
#include "platform/report/data/row_source.h"

#include <cmath>

#include "platform/report/format/display_format.h"
#include "platform/runtime/datetime_text.h"
#include "platform/runtime/exceptions.h"
#include "platform/runtime/number_text.h"
#include "platform/runtime/same_text.h"

namespace platform::report {

// Dates share number with floats, so a date gives its day count. An integer beyond 2^53 may lose
// its last digits here.
double FieldValue::AsFloat() const {
    switch (kind) {
        case Kind::Boolean: return boolean ? 1 : 0;
        case Kind::Integer: return static_cast<double>(integer);
        case Kind::Float:
        case Kind::Date:
        case Kind::DateTime: return number;
        case Kind::Text: {
            double v = 0;
            return TryStrToFloat(text, v) ? v : 0;
        }
        case Kind::Null: break;
    }
    return 0;
}

bool FieldValue::AsBoolean() const {
    if (kind == Kind::Boolean) return boolean;
    // These three spellings are matched exactly: the text "2" is false although the number 2 is
    // true.
    if (kind == Kind::Text) return text == "True" || text == "true" || text == "1";
    return AsFloat() != 0;
}

std::string DisplayText(const FieldValue& value, std::string_view displayFormat, bool blankWhenZero,
                        const TFormatSettings& settings) {
    using Kind = FieldValue::Kind;
    switch (value.kind) {
        case Kind::Null: return {};
        case Kind::Boolean: return value.boolean ? "True" : "False";
        case Kind::Text: return value.text;
        case Kind::Integer:
        case Kind::Float: {
            const double v = value.kind == Kind::Integer ? static_cast<double>(value.integer) : value.number;
            if (blankWhenZero && v == 0) return {};
            // Printed from the integer itself, because the double v cannot hold every large value
            // exactly.
            if (displayFormat.empty() && value.kind == Kind::Integer) return IntToStr(value.integer);
            return FormatFloatMask(displayFormat, v, settings);
        }
        case Kind::Date:
        case Kind::DateTime: {
            std::string text;
            if (!displayFormat.empty()) {
                if (TryFormatDateTime(displayFormat, value.number, text, settings)) return text;
                return {};
            }
            try {
                return value.kind == Kind::Date ? DateToStr(value.number, settings)
                                                : DateTimeToStr(value.number, settings);
            } catch (const Exception&) {
                return {};  // a day outside the calendar prints nothing rather than stopping the report
            }
        }
    }
    return {};
}

bool SameFieldName(std::string_view a, std::string_view b) { return SameText(a, b); }

// Where two names differ only in case, the lower index wins.
int RowSource::FieldIndex(std::string_view name) const {
    const int count = FieldCount();
    for (int i = 0; i < count; ++i)
        if (SameFieldName(FieldName(i), name)) return i;
    return -1;
}

MemoryRowSource::MemoryRowSource(std::vector<std::string> fieldNames) : names_(std::move(fieldNames)) {}

void MemoryRowSource::AddRow(std::vector<FieldValue> row) {
    // Without this check a short row would fail only later, when Value asks for the absent field.
    if (row.size() != names_.size())
        throw Exception("A row of " + std::to_string(row.size()) + " values does not match " +
                        std::to_string(names_.size()) + " fields");
    rows_.push_back(std::move(row));
}

}  // namespace platform::report
