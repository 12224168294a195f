#include "platform/ui/keys/key_navigator.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "platform/ui/keys/focus_order.h"

namespace platform::ui {
namespace {

const char* const kEnterButtonProperty = "vermanaEnterButton";

// The item view that holds w (w itself or an ancestor within its window), or null.
QAbstractItemView* ItemViewOf(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(p)) return view;
        if (p->isWindow()) break;
    }
    return nullptr;
}

// The combo box that w belongs to (its line edit included), or null.
QComboBox* ComboOf(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo;
    if (w && w->parentWidget()) return qobject_cast<QComboBox*>(w->parentWidget());
    return nullptr;
}

// The combo box whose open list o is, or null.
QComboBox* ComboOfList(QObject* o) {
    auto* view = qobject_cast<QAbstractItemView*>(o);
    QWidget* popup = view ? view->window() : nullptr;
    auto* combo = popup ? qobject_cast<QComboBox*>(popup->parentWidget()) : nullptr;
    return combo && combo->view() == view && view->isVisible() ? combo : nullptr;
}

// Chooses the row the combo's open list shows, as a click on it does, and closes the list.
void TakeListRow(QComboBox& combo) {
    const int row = combo.view()->currentIndex().row();
    combo.hidePopup();
    if (row < 0) return;
    combo.setCurrentIndex(row);
    emit combo.activated(row);
    emit combo.textActivated(combo.itemText(row));
}

}  // namespace

KeyNavigator::KeyNavigator(QWidget* scope) : QObject(scope), scope_(scope) { qApp->installEventFilter(this); }

KeyNavigator::~KeyNavigator() { qApp->removeEventFilter(this); }

void KeyNavigator::Ensure(QWidget* w) {
    const QObjectList& children = w->children();
    if (std::none_of(children.begin(), children.end(),
                     [](QObject* c) { return dynamic_cast<KeyNavigator*>(c) != nullptr; }))
        new KeyNavigator(w);
}

void KeyNavigator::SetEnterButton(QWidget* field, QAbstractButton* button) {
    field->setProperty(kEnterButtonProperty, QVariant::fromValue<QObject*>(button));
}

bool KeyNavigator::MoveFocus(bool next, FocusKeys keys) {
    QWidget* current = QApplication::focusWidget();
    if (!current) return false;
    QWidget* root = FocusRoot(current);
    ApplyFocusOrder(root);  // Tab follows the same order
    const QList<QWidget*> stops = FocusStops(root, keys);
    if (stops.isEmpty()) return false;
    QWidget* stop = FocusStop(current);
    int at = stops.indexOf(stop);
    if (at < 0) {
        // The focus sits on a control the keyboard does not visit (one taken by a click): the
        // next stop is the first below or right of it.
        const QRect here(stop->mapTo(root, QPoint(0, 0)), stop->size());
        at = next ? -1 : int(stops.size());
        for (int i = 0; i < stops.size(); ++i) {
            const QPoint p = stops[i]->mapTo(root, QPoint(0, 0));
            const bool after = p.y() > here.center().y() || (p.y() >= here.top() && p.x() > here.left());
            if (after) {
                at = next ? i - 1 : i;
                break;
            }
        }
    }
    const int n = int(stops.size());
    QWidget* target = stops[((next ? at + 1 : at - 1) % n + n) % n];
    if (target == stop) return false;
    // As Tab does: the window shows the focus frame from now on, so that the user sees the stop.
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool KeyNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && scope_ && watched->isWidgetType()) {
        // A form or window coming up gets its Tab chain in screen order once its layout is done.
        auto* w = static_cast<QWidget*>(watched);
        if ((w == scope_ || scope_->isAncestorOf(w)) && FocusRoot(w) == w)
            QTimer::singleShot(0, w, [w] { ApplyFocusOrder(w); });
        return false;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if (!enabled_ || !scope_ || (!press && event->type() != QEvent::ShortcutOverride)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const int k = key->key();
    if (QComboBox* combo = ComboOfList(watched)) {
        // Enter in a combo's open list takes the row it shows and moves on, as in the closed combo.
        // The list would take Enter as a shortcut, before the key arrives: that is refused here.
        if (mods != Qt::NoModifier || (k != Qt::Key_Return && k != Qt::Key_Enter) || !scope_->isAncestorOf(combo))
            return false;
        if (!press) {
            event->accept();
            return true;
        }
        TakeListRow(*combo);
        combo->setFocus(Qt::PopupFocusReason);
        MoveFocus(true);
        return true;
    }
    if (!press) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || watched != focus) return false;  // handle each key once, at its first receiver
    if (focus != scope_ && !scope_->isAncestorOf(focus)) return false;
    // Tab and Shift+Tab go as Enter and Up do, wrapping inside the form: Qt's own chain would also
    // stop at the unchosen buttons of a choice, and leave the form for the window around it.
    if ((k == Qt::Key_Tab && mods == Qt::NoModifier) || (k == Qt::Key_Backtab && (mods & ~Qt::ShiftModifier) == 0))
        return !ItemViewOf(focus) && MoveFocus(k == Qt::Key_Tab, FocusKeys::Tab);
    if (mods != Qt::NoModifier) return false;
    if (ItemViewOf(focus)) return false;
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (QComboBox* combo = ComboOf(focus)) {
        if (enter) {
            if (combo->view() && combo->view()->isVisible()) TakeListRow(*combo);
            MoveFocus(true);
            return true;
        }
        return false;
    }
    if (enter) {
        // A button that has the focus is pressed, as a focused button is everywhere; so is the
        // button a field names for its Enter.
        auto* button = qobject_cast<QAbstractButton*>(focus->property(kEnterButtonProperty).value<QObject*>());
        if (!button) button = qobject_cast<QPushButton*>(focus);
        if (button) {
            if (button->isEnabled()) button->click();
            return true;
        }
    }
    if (enter || k == Qt::Key_Down) {
        MoveFocus(true);
        return true;
    }
    if (k == Qt::Key_Up) {
        MoveFocus(false);
        return true;
    }
    return false;
}

}  // namespace platform::ui
