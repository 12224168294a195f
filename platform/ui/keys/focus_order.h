#pragma once
// The order in which the keyboard visits a form's controls, read from the screen rather than from
// the order the controls were created in: top to bottom, left to right within a row, and the
// controls of a button panel last. A compound control (a date edit with its inner edit, a combo or
// spin box with its line edit) is one stop.
#include <QList>
#include <QWidget>

namespace platform::ui {

// Marks w as the root whose controls are ordered together (a tab form); without a mark the root
// is the window.
void SetFocusRoot(QWidget* w);
// Marks a panel whose controls come after every other control of its root (the form's buttons).
void SetButtonPanel(QWidget* panel);
// Marks a panel laid out as one row (a filter bar): its controls are visited left to right, also
// where one of them stands lower than another (a choice in a titled box, a field over a check box).
void SetRowPanel(QWidget* panel);
// Marks a panel laid out in columns (a long sheet in two columns): its controls are visited down
// the left column, then down the next, as one block where the panel stands.
void SetColumnPanel(QWidget* panel);

// Marks w as a stop of Tab alone: Enter and the arrows pass it by (a check box kept out of the
// typing order, which the keyboard must still reach).
void SetTabOnly(QWidget* w);
bool TabOnly(const QWidget* w);

// The keys a list of stops is walked with: Enter and the arrows, or Tab and Shift+Tab (which also
// stop at the controls marked Tab only).
enum class FocusKeys { Enter, Tab };

// The root that orders w's controls.
QWidget* FocusRoot(QWidget* w);
// The stop that w belongs to: w, or the compound control that w is the inner part of.
QWidget* FocusStop(QWidget* w);
// The controls of root that the keys can reach now (shown, enabled, taking Tab focus), in screen
// order.
QList<QWidget*> FocusStops(QWidget* root, FocusKeys keys = FocusKeys::Enter);
// Sets Qt's Tab chain of root to its screen order, so that Tab and Enter agree.
void ApplyFocusOrder(QWidget* root);

}  // namespace platform::ui
