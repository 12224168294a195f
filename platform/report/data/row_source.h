#pragma once
// The report's data pipeline: a forward walk over rows with named fields. The program binds it to
// its client datasets; tests and small reports use MemoryRowSource.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/format_settings.h"

namespace platform::report {

// One field value of the current row. Dates and date-times hold a day count as in TDateTime.
struct FieldValue {
    enum class Kind { Null, Boolean, Integer, Float, Text, Date, DateTime };
    Kind kind = Kind::Null;
    bool boolean = false;
    int64_t integer = 0;
    double number = 0;  // Float, Date and DateTime
    std::string text;   // UTF-8

    static FieldValue Null() { return {}; }
    static FieldValue Bool(bool v) { FieldValue f; f.kind = Kind::Boolean; f.boolean = v; return f; }
    static FieldValue Int(int64_t v) { FieldValue f; f.kind = Kind::Integer; f.integer = v; return f; }
    static FieldValue Float(double v) { FieldValue f; f.kind = Kind::Float; f.number = v; return f; }
    static FieldValue Text(std::string v) { FieldValue f; f.kind = Kind::Text; f.text = std::move(v); return f; }
    static FieldValue Date(double day) { FieldValue f; f.kind = Kind::Date; f.number = day; return f; }
    static FieldValue DateTime(double v) { FieldValue f; f.kind = Kind::DateTime; f.number = v; return f; }

    bool IsNull() const { return kind == Kind::Null; }
    // The value as a number: 0 for null and for text that does not read as a number.
    double AsFloat() const;
    // True for a true Boolean and for a non-zero number.
    bool AsBoolean() const;
};

// The text a field prints: with a display format when one is given (a number mask for numbers,
// a FormatDateTime pattern for dates), else its plain text: dates in the settings' short date
// format, Booleans as "True"/"False", floats in general float text. Null prints "".
// blankWhenZero prints "" for a numeric value of zero.
std::string DisplayText(const FieldValue& value, std::string_view displayFormat = {},
                        bool blankWhenZero = false,
                        const TFormatSettings& settings = FormatSettings());

// A forward walk over rows. Field names match without regard to ASCII case.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int FieldCount() const = 0;
    virtual std::string FieldName(int index) const = 0;
    // The value of a field of the current row; only called while not Eof.
    virtual FieldValue Value(int index) const = 0;
    // The index of the field with this name, or -1.
    int FieldIndex(std::string_view name) const;
};

// Rows held in memory, for tests and for data built by the program itself.
class MemoryRowSource : public RowSource {
public:
    explicit MemoryRowSource(std::vector<std::string> fieldNames);
    // Adds a row; it must have one value per field.
    void AddRow(std::vector<FieldValue> row);
    size_t RowCount() const { return rows_.size(); }

    void First() override { position_ = 0; }
    void Next() override { if (position_ < rows_.size()) ++position_; }
    bool Eof() const override { return position_ >= rows_.size(); }
    int FieldCount() const override { return static_cast<int>(names_.size()); }
    std::string FieldName(int index) const override { return names_.at(index); }
    FieldValue Value(int index) const override { return rows_.at(position_).at(index); }

private:
    std::vector<std::string> names_;
    std::vector<std::vector<FieldValue>> rows_;
    size_t position_ = 0;
};

bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace platform::report
