/*
 * Keeps a line edit's text in one letter case with a validator that rewrites each input before it
 * is accepted; CaseEdit installs the same validator on itself that SetLetterCase gives to other
 * edits.
 */
#include "platform/ui/editors/case_edit.h"

#include <QValidator>

namespace platform::ui {
namespace {

// Converts the text in place while it is typed; everything is acceptable.
class CaseValidator : public QValidator {
public:
    CaseValidator(LetterCase c, QObject* parent) : QValidator(parent), case_(c) {}
    State validate(QString& input, int&) const override {
        input = case_ == LetterCase::Upper ? input.toUpper() : input.toLower();
        return Acceptable;
    }

private:
    LetterCase case_;
};

}  // namespace

// The edit is the validator's parent and so deletes it: setValidator takes no ownership.
void SetLetterCase(QLineEdit& edit, LetterCase letterCase) { edit.setValidator(new CaseValidator(letterCase, &edit)); }

CaseEdit::CaseEdit(LetterCase letterCase, int maxLength, QWidget* parent) : QLineEdit(parent), case_(letterCase) {
    setMaxLength(maxLength);
    SetLetterCase(*this, letterCase);
}

}  // namespace platform::ui
