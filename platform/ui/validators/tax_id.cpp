#include "platform/ui/validators/tax_id.h"

#include <QValidator>
#include <vector>

namespace platform::ui {
namespace {

// The digits of the text, or false when it holds a character outside the allowed set.
bool Digits(const QString& text, std::vector<int>& digits) {
    for (QChar c : text) {
        ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            digits.push_back(u - '0');
        else if (u != ' ' && u != '-' && u != '.' && u != '/' && u != '_')
            return false;
    }
    return true;
}

bool AllSame(const std::vector<int>& d) {
    for (int v : d)
        if (v != d.front()) return false;
    return true;
}

// Check digit over d[0..count): sum of digit times weight, remainder modulo 11; below 2 gives 0.
int CheckDigit(const std::vector<int>& d, size_t count, const int* weights) {
    int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += d[i] * weights[i];
    int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

}  // namespace

bool IsValidCpf(const QString& text) {
    if (text.isEmpty()) return true;
    std::vector<int> d;
    if (!Digits(text, d) || d.size() != 11 || AllSame(d)) return false;
    static const int w1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    return CheckDigit(d, 9, w1) == d[9] && CheckDigit(d, 10, w2) == d[10];
}

bool IsValidCnpj(const QString& text) {
    if (text.isEmpty()) return true;
    std::vector<int> d;
    if (!Digits(text, d) || d.size() != 14 || AllSame(d)) return false;
    static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    return CheckDigit(d, 12, w1) == d[12] && CheckDigit(d, 13, w2) == d[13];
}

namespace {

// Drops the punctuation of a written number while it is typed or pasted; refuses a text longer
// than the column without it.
class TaxIdValidator : public QValidator {
public:
    TaxIdValidator(int length, QObject* parent) : QValidator(parent), length_(length) {}
    State validate(QString& input, int& pos) const override {
        QString kept;
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input[i];
            if (c == '.' || c == '-' || c == '/') {
                if (i < pos) --newPos;
                continue;
            }
            kept += c;
        }
        if (kept.size() > length_) return Invalid;
        input = kept;
        pos = newPos;
        return Acceptable;
    }

private:
    int length_;
};

}  // namespace

void SetTaxIdInput(QLineEdit& edit, int length) {
    // Room for the written form while it is typed or pasted ("00.000.000/0000-00" is 18).
    edit.setMaxLength(length + 5);
    edit.setValidator(new TaxIdValidator(length, &edit));
}

}  // namespace platform::ui
