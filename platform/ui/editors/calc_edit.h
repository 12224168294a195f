#pragma once
// An amount field: right-aligned, typed with "," as decimal separator and "." between thousands;
// leaving the field shows the amount with the thousands marks and the fixed number of decimals
// (1234,5 becomes 1.234,50). A text that is no amount (more decimals than the field keeps
// included) or one beyond the field's range is kept as typed: leaving the field says so, naming
// it, and puts the focus back. A length limit counts the digits typed, never the marks the display
// adds, so a number shown with its thousands marks is never cut.
#include <QLineEdit>
#include <optional>

namespace platform::ui {

// Reads a Brazilian amount ("1.234,56", "-10", "0,5"); nothing for empty or malformed text. A
// "." groups thousands where three digits follow it; a lone "." followed by one or two digits
// and no comma is the decimal comma typed with the keypad's key ("2500.50" is 2.500,50). More
// decimals than the amount keeps ("10,555" for two) are no amount: rounding them away would store
// another value than the one typed.
std::optional<double> ParseAmount(const QString& text, int decimals = 2);
// Writes an amount with thousands marks and decimals fixed digits ("##,###,##0.00" style).
QString FormatAmount(double value, int decimals = 2);

// The largest amount a field takes by default (either sign): every amount in cents up to it reads
// back from a stored float as the same cents, and prints as typed.
inline constexpr double kMaxAmount = 70'000'000'000'000.0;

class CalcEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CalcEdit(QWidget* parent = nullptr, int decimals = 2);

    // The amount typed; 0 for an empty, malformed or out-of-range field (IsValid tells them apart).
    double Value() const;
    // The amount typed when the field holds one within its range; nothing otherwise.
    std::optional<double> Amount() const;
    // Whether the field is empty or holds an amount within its range.
    bool IsValid() const;
    // The values the field takes (by default -kMaxAmount .. kMaxAmount): a number column's range.
    void SetRange(double minimum, double maximum);
    // At most this many digits may be typed (thousands marks, sign and comma not counted); 0 for
    // no limit. Input that would pass it is refused as a whole, never cut.
    void SetMaxDigits(int digits);
    // The message for a text that is no amount, naming the field by its caption.
    QString InvalidText() const;
    void SetValue(double value);
    int Decimals() const { return decimals_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int decimals_;
    double minimum_ = -kMaxAmount, maximum_ = kMaxAmount;
    class Validator;
    Validator* validator_;
};

}  // namespace platform::ui
