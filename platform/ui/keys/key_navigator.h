#pragma once
// Moves the focus with the keyboard inside a window, as the forms expect: Enter, Tab and Down Arrow
// go to the next control, Shift+Tab and Up Arrow to the previous one, in the order the controls
// stand on the screen (focus_order.h); Enter on a focused push button presses it. In a grid (any item view) the
// keys keep their own meaning; in a combo Enter takes the row its open list shows, if open, and
// moves on; Down and Up browse the combo.
#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/ui/keys/focus_order.h"

namespace platform::ui {

class KeyNavigator : public QObject {
public:
    // Works on the focused widgets inside scope (the scope itself included). It sees the keys
    // before the focused widget and before a dialog's default button.
    explicit KeyNavigator(QWidget* scope);
    ~KeyNavigator() override;

    // Switched off, keys pass untouched (a form switches it off while its grid has the focus).
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    // Gives w a navigator of its own unless it has one (a modal window: the navigators of the
    // windows under it do not reach into it).
    static void Ensure(QWidget* w);
    // Enter in field presses button instead of moving on (the last field of a short dialog).
    static void SetEnterButton(QWidget* field, QAbstractButton* button);

    // Moves the focus to the next or previous control of the focused widget's form that the keys
    // stop at, in screen order (focus_order.h), wrapping around. Returns false when nothing else
    // can take it.
    static bool MoveFocus(bool next, FocusKeys keys = FocusKeys::Enter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> scope_;
    bool enabled_ = true;
};

}  // namespace platform::ui
