#pragma once
// Typed input a form must not take as it stands: a date that does not exist or an amount that
// reads as no amount. The field keeps what was typed; the user is told, and put back into it.
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>

namespace platform::ui {

// The caption of a field: its buddy label's text, else the label left of it in its grid, else its
// accessible name; "&" and a closing ":" dropped.
QString FieldCaption(QWidget* field);

// Once the current event is done, shows text (a warning) and puts the focus back into edit, its
// text selected; nothing when by then edit is hidden or valid() holds. One refusal at a time: a
// second one asked for while the first is pending or showing is dropped.
void RefuseField(QLineEdit* edit, const QString& text, std::function<bool()> valid);

// Checks the date and amount fields of root, in keyboard order: at the first whose text is not
// valid, says so (as the field itself does when left) and puts the focus there. True when one was
// found: the form's OK must then stop.
bool RefuseInvalidInput(QWidget* root);

}  // namespace platform::ui
