#include "platform/ui/editors/calc_edit.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <cmath>

#include "platform/ui/editors/field_check.h"

namespace platform::ui {

std::optional<double> ParseAmount(const QString& input, int decimals) {
    QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    if (text.startsWith('-')) {
        negative = true;
        text.remove(0, 1);
    }
    int comma = text.indexOf(',');
    if (comma >= 0 && text.indexOf(',', comma + 1) >= 0) return std::nullopt;
    // Without a comma, a lone "." before the last one or two digits is the decimal comma.
    if (const int dot = text.indexOf('.');
        comma < 0 && dot >= 0 && dot == text.lastIndexOf('.') && text.size() - dot - 1 >= 1 && text.size() - dot - 1 <= 2)
        comma = dot;
    QString whole = comma >= 0 ? text.left(comma) : text;
    const QString fraction = comma >= 0 ? text.mid(comma + 1) : QString();
    if (fraction.contains('.') || fraction.size() > decimals) return std::nullopt;
    // Thousands marks: the first group of one to three digits, every later one of three.
    if (whole.contains('.')) {
        const QStringList groups = whole.split('.');
        for (int i = 0; i < groups.size(); ++i)
            if (groups[i].isEmpty() || groups[i].size() > 3 || (i > 0 && groups[i].size() != 3)) return std::nullopt;
        whole.remove('.');
    }
    if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
    for (QChar c : whole + fraction)
        if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
    bool ok = false;
    double value = QString((whole.isEmpty() ? "0" : whole) + '.' + (fraction.isEmpty() ? "0" : fraction)).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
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
    const bool zero = plain.count('0') + (dot >= 0 ? 1 : 0) == plain.size();
    return value < 0 && !zero ? '-' + out : out;
}

// The characters of an amount being typed, and at most a number of digits.
class CalcEdit::Validator : public QRegularExpressionValidator {
public:
    explicit Validator(QObject* parent)
        : QRegularExpressionValidator(QRegularExpression("-?[0-9.]*,?[0-9]*"), parent) {}
    State validate(QString& input, int& pos) const override {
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
}

std::optional<double> CalcEdit::Amount() const {
    const std::optional<double> value = ParseAmount(text(), decimals_);
    if (!value || *value < minimum_ || *value > maximum_) return std::nullopt;
    return value;
}

double CalcEdit::Value() const { return Amount().value_or(0.0); }

void CalcEdit::SetValue(double value) { setText(FormatAmount(value, decimals_)); }

bool CalcEdit::IsValid() const { return text().trimmed().isEmpty() || Amount().has_value(); }

void CalcEdit::SetRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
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
    if (!text().trimmed().isEmpty()) {
        if (IsValid())
            SetValue(Value());
        else if (exit && !isReadOnly())
            RefuseField(this, InvalidText(), [this] { return IsValid(); });
    }
    QLineEdit::focusOutEvent(event);
}

}  // namespace platform::ui
