/*
 * Parses, formats and edits amounts written with a decimal comma and dots between thousands. The
 * edit checks its range on 64-bit counts of the last decimal: with two decimals, 12,50 is 1250.
 * Its text is the only store of the value, so the setters write text and the readers parse it
 * again. The validator limits typing only; Units is the full check, on which Value, IsValid and
 * the check on leaving the field rest.
 */
#include "platform/ui/editors/calc_edit.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/ui/editors/field_check.h"

namespace platform::ui {

namespace {

// An amount's text taken apart: its sign, its whole digits (thousands marks removed) and its
// decimal digits; false for empty or malformed text.
bool SplitAmount(const QString& input, int decimals, bool& negative, QString& whole, QString& fraction) {
    QString text = input.trimmed();
    if (text.isEmpty()) return false;
    negative = false;
    if (text.startsWith('-')) {
        negative = true;
        text.remove(0, 1);
    }
    int comma = text.indexOf(',');
    if (comma >= 0 && text.indexOf(',', comma + 1) >= 0) return false;
    // Without a comma, a lone "." before the last one or two digits is the decimal comma.
    if (const int dot = text.indexOf('.');
        comma < 0 && dot >= 0 && dot == text.lastIndexOf('.') && text.size() - dot - 1 >= 1 && text.size() - dot - 1 <= 2)
        comma = dot;
    // "1.5" splits into 1 and 5, "1.234" has three digits after its dot and is read as 1234, and
    // "1234.567" fails below because its first group has four digits.
    whole = comma >= 0 ? text.left(comma) : text;
    fraction = comma >= 0 ? text.mid(comma + 1) : QString();
    // Surplus decimals are refused, not rounded: "1,234" fails with two decimals.
    if (fraction.contains('.') || fraction.size() > decimals) return false;
    // Thousands marks: the first group of one to three digits, every later one of three.
    if (whole.contains('.')) {
        const QStringList groups = whole.split('.');
        for (int i = 0; i < groups.size(); ++i)
            if (groups[i].isEmpty() || groups[i].size() > 3 || (i > 0 && groups[i].size() != 3)) return false;
        whole.remove('.');
    }
    // One side may be missing: ",5" and "5," both pass, a lone "-" or "," does not.
    if (whole.isEmpty() && fraction.isEmpty()) return false;
    // isDigit also accepts digits of other scripts; the bound at '9' keeps them out, since
    // ParseUnits subtracts '0'.
    for (QChar c : whole + fraction)
        if (!c.isDigit() || c.unicode() > '9') return false;
    return true;
}

int64_t PowerOfTen(int decimals) {
    int64_t p = 1;
    for (int i = 0; i < decimals; ++i) p *= 10;
    return p;
}

// value counted in units of its last decimal, rounded half away from zero; nothing when it is no
// finite number or beyond what 64 bits count.
std::optional<int64_t> ToUnits(double value, int decimals) {
    const double units = std::round(value * static_cast<double>(PowerOfTen(decimals)));
    // 9.2e18 lies just under the 64-bit limit of about 9.22e18, so the cast below cannot overflow.
    if (!std::isfinite(units) || std::fabs(units) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(units);
}

}  // namespace

std::optional<double> ParseAmount(const QString& input, int decimals) {
    bool negative = false;
    QString whole, fraction;
    if (!SplitAmount(input, decimals, negative, whole, fraction)) return std::nullopt;
    bool ok = false;
    double value = QString((whole.isEmpty() ? "0" : whole) + '.' + (fraction.isEmpty() ? "0" : fraction)).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<int64_t> ParseUnits(const QString& input, int decimals) {
    bool negative = false;
    QString whole, fraction;
    if (!SplitAmount(input, decimals, negative, whole, fraction)) return std::nullopt;
    // Padding gives the fraction its full width: "12,5" with two decimals becomes the digits 1250.
    // No double is involved, so the count is exact.
    const QString digits = whole + fraction.leftJustified(decimals, '0');
    int64_t units = 0;
    for (QChar c : digits) {
        const int digit = c.unicode() - '0';
        // Tested before the multiplication, since signed overflow is undefined; the largest
        // magnitude accepted is INT64_MAX, for negative amounts too.
        if (units > (INT64_MAX - digit) / 10) return std::nullopt;
        units = units * 10 + digit;
    }
    return negative ? -units : units;
}

QString FormatAmount(double value, int decimals) {
    if (!std::isfinite(value)) return {};
    QString plain = QString::number(std::fabs(value), 'f', decimals);  // "1234.50"
    const int dot = plain.indexOf('.');
    QString whole = dot >= 0 ? plain.left(dot) : plain;
    const QString fraction = dot >= 0 ? plain.mid(dot + 1) : QString();
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, '.');
    QString out = whole;
    if (decimals > 0) out += ',' + fraction;
    // A value that rounds to zero loses its sign: -0.001 with two decimals gives "0.00", whose
    // three zeros and point make up the whole length.
    const bool zero = plain.count('0') + (dot >= 0 ? 1 : 0) == plain.size();
    return value < 0 && !zero ? '-' + out : out;
}

QString FormatUnits(int64_t units, int decimals) {
    // The magnitude as an unsigned count: the most negative 64-bit number has no positive twin.
    const uint64_t magnitude = units < 0 ? uint64_t(0) - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
    // Padding to one digit more than the decimals keeps a whole part: -5 with two decimals becomes
    // "005" and then "-0,05".
    QString digits = QString::number(magnitude).rightJustified(decimals + 1, '0');
    const QString fraction = digits.right(decimals);
    QString whole = digits.left(digits.size() - decimals);
    for (int i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, '.');
    const QString out = decimals > 0 ? whole + ',' + fraction : whole;
    return units < 0 ? '-' + out : out;
}

// The characters of an amount being typed, and at most a number of digits.
class CalcEdit::Validator : public QRegularExpressionValidator {
public:
    explicit Validator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression("-?[0-9.]*,?[0-9]*"), parent) {}
    State validate(QString& input, int& pos) const override {
        // A maxDigits of 0 sets no limit. Sign and marks are not counted, so "1.234,56" has six
        // digits.
        if (maxDigits > 0 && std::count_if(input.cbegin(), input.cend(), [](QChar c) { return c.isDigit(); }) > maxDigits)
            return Invalid;
        return QRegularExpressionValidator::validate(input, pos);
    }
    int maxDigits = 0;
};

CalcEdit::CalcEdit(QWidget* parent, int decimals)
    : QLineEdit(parent), decimals_(decimals), validator_(new Validator(this)) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(validator_);
    SetRange(-kMaxAmount, kMaxAmount);
}

std::optional<int64_t> CalcEdit::Units() const {
    // Empty text counts as 0 without a range check, so a caller that must tell empty from zero
    // looks at the text first, as FieldBinding::Store does.
    if (text().trimmed().isEmpty()) return 0;
    const std::optional<int64_t> units = ParseUnits(text(), decimals_);
    if (!units || *units < minimum_ || *units > maximum_) return std::nullopt;
    return units;
}

std::optional<double> CalcEdit::Value() const {
    const std::optional<int64_t> units = Units();
    if (!units) return std::nullopt;
    return static_cast<double>(*units) / static_cast<double>(PowerOfTen(decimals_));
}

// The range is not applied here: a value outside it is shown, and Units then refuses it. NaN and
// the infinities empty the text.
void CalcEdit::SetValue(double value) {
    if (const std::optional<int64_t> units = ToUnits(value, decimals_))
        SetUnits(*units);
    else
        setText(FormatAmount(value, decimals_));
}

void CalcEdit::SetUnits(int64_t units) { setText(FormatUnits(units, decimals_)); }

bool CalcEdit::IsValid() const { return Units().has_value(); }

// A bound that cannot be counted in units opens that side to the 64-bit limit. The text already
// present is not checked again.
void CalcEdit::SetRange(double minimum, double maximum) {
    minimum_ = ToUnits(minimum, decimals_).value_or(INT64_MIN);
    maximum_ = ToUnits(maximum, decimals_).value_or(INT64_MAX);
}

void CalcEdit::SetMaxDigits(int digits) { validator_->maxDigits = digits; }

QString CalcEdit::InvalidText() const {
    const QString caption = FieldCaption(const_cast<CalcEdit*>(this));
    return caption.isEmpty() ? QString::fromUtf8("O valor informado não é válido.")
                             : QString::fromUtf8("O valor informado em \"%1\" não é válido.").arg(caption);
}

void CalcEdit::focusOutEvent(QFocusEvent* event) {
    // Leaving for another window (a message box) or a popup is no exit of the field.
    const bool exit = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    // Valid text is rewritten in full form, "1234,5" becoming "1.234,50" with two decimals, even
    // when focus goes to another window. setText emits no textEdited, so a binding does not take
    // this for the user's edit.
    if (!text().trimmed().isEmpty()) {
        if (const std::optional<int64_t> units = Units())
            SetUnits(*units);
        else if (exit && !isReadOnly())
            RefuseField(this, InvalidText(), [this] { return IsValid(); });
    }
    QLineEdit::focusOutEvent(event);
}

}  // namespace platform::ui
