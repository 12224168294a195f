#pragma once
// An amount field: right-aligned, typed with "," as decimal separator and "." between thousands;
// leaving the field shows the amount with the thousands marks and the fixed number of decimals
// (1234,5 becomes 1.234,50).
#include <QLineEdit>
#include <optional>

namespace platform::ui {

// Reads a Brazilian amount ("1.234,56", "-10", "0,5"); nothing for empty or malformed text.
std::optional<double> ParseAmount(const QString& text);
// Writes an amount with thousands marks and decimals fixed digits ("##,###,##0.00" style).
QString FormatAmount(double value, int decimals = 2);

class CalcEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CalcEdit(QWidget* parent = nullptr, int decimals = 2);

    // The amount typed; 0 for an empty or malformed field.
    double Value() const;
    void SetValue(double value);
    int Decimals() const { return decimals_; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    int decimals_;
};

}  // namespace platform::ui
