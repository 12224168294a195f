#pragma once
// An amount field: right-aligned, typed with "," as decimal separator and "." between thousands;
// leaving the field shows the amount with the thousands marks and the fixed number of decimals
// (1234,5 becomes 1.234,50). A text that is no amount (more decimals than the field keeps
// included) or one beyond the field's range is kept as typed: leaving the field says so, naming
// it, and puts the focus back. A length limit counts the digits typed, never the marks the display
// adds, so a number shown with its thousands marks is never cut.
#include <QLineEdit>
#include <cstdint>
#include <optional>

namespace platform::ui {

// Reads a Brazilian amount ("1.234,56", "-10", "0,5"); nothing for empty or malformed text. A
// "." groups thousands where three digits follow it; a lone "." followed by one or two digits
// and no comma is the decimal comma typed with the keypad's key ("2500.50" is 2.500,50). More
// decimals than the amount keeps ("10,555" for two) are no amount: rounding them away would store
// another value than the one typed.
std::optional<double> ParseAmount(const QString& text, int decimals = 2);
// The same amount counted in units of its last decimal (cents for two decimals), read from its
// digits without a binary float in between; nothing also for a number beyond what 64 bits count.
std::optional<int64_t> ParseUnits(const QString& text, int decimals = 2);
// Writes an amount with thousands marks and decimals fixed digits ("##,###,##0.00" style).
QString FormatAmount(double value, int decimals = 2);
// The same for an amount counted in units of its last decimal: exact to the last unit at any size.
QString FormatUnits(int64_t units, int decimals = 2);

// The largest amount a field takes by default (either sign): every amount in cents up to it reads
// back from a stored float as the same cents, and prints as typed.
inline constexpr double kMaxAmount = 70'000'000'000'000.0;

class CalcEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CalcEdit(QWidget* parent = nullptr, int decimals = 2);

    // The number the field holds: 0 when it is empty; nothing when its text is no number or one
    // beyond the field's range. A reader has no number then: it refuses the field by its name
    // (InvalidText) and takes nothing in its place.
    std::optional<double> Value() const;
    // The same counted in units of the field's last decimal (cents for an amount), exact at any size.
    std::optional<int64_t> Units() const;
    // Whether the field is empty or holds a number within its range.
    bool IsValid() const;
    // The values the field takes (by default -kMaxAmount .. kMaxAmount): a number column's range.
    void SetRange(double minimum, double maximum);
    // At most this many digits may be typed (thousands marks, sign and comma not counted); 0 for
    // no limit. Input that would pass it is refused as a whole, never cut.
    void SetMaxDigits(int digits);
    // The message for a text that is no amount, naming the field by its caption.
    QString InvalidText() const;
    // Shows value rounded to the field's decimals.
    void SetValue(double value);
    // Shows an amount counted in units of the field's last decimal, exactly.
    void SetUnits(int64_t units);
    int Decimals() const { return decimals_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int decimals_;
    int64_t minimum_, maximum_;  // in units of the last decimal
    class Validator;
    Validator* validator_;
};

}  // namespace platform::ui
