#pragma once
// A line edit that turns what is typed or pasted into upper or lower case (accented letters
// included), with a maximum length.
#include <QLineEdit>

namespace platform::ui {

enum class LetterCase { Upper, Lower };

// Makes any line edit turn what is typed or pasted into this case.
void SetLetterCase(QLineEdit& edit, LetterCase letterCase);

class CaseEdit : public QLineEdit {
public:
    CaseEdit(LetterCase letterCase, int maxLength, QWidget* parent = nullptr);
    LetterCase Case() const { return case_; }

private:
    LetterCase case_;
};

}  // namespace platform::ui
