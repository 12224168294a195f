#include "platform/ui/keys/key_navigator.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include "platform/ui/editors/lookup_combo.h"

namespace platform::ui {
namespace {

bool TakesTabFocus(QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && !w->focusProxy();
}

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

}  // namespace

KeyNavigator::KeyNavigator(QWidget* scope) : QObject(scope), scope_(scope) { qApp->installEventFilter(this); }

KeyNavigator::~KeyNavigator() { qApp->removeEventFilter(this); }

bool KeyNavigator::MoveFocus(bool next) {
    QWidget* current = QApplication::focusWidget();
    if (!current) return false;
    if (current->focusProxy() == nullptr && current->parentWidget() && current->parentWidget()->focusProxy() == current)
        current = current->parentWidget();
    QWidget* win = current->window();
    QWidget* w = current;
    for (int guard = 0; guard < 10000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == current) return false;
        if (w->window() == win && w != win && TakesTabFocus(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool KeyNavigator::eventFilter(QObject* watched, QEvent* event) {
    if (!enabled_ || event->type() != QEvent::KeyPress || !scope_) return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || watched != focus) return false;  // handle each key once, at its first receiver
    if (focus != scope_ && !scope_->isAncestorOf(focus)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    if (ItemViewOf(focus)) return false;
    const int k = key->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (QComboBox* combo = ComboOf(focus)) {
        if (enter) {
            if (combo->view() && combo->view()->isVisible()) return false;  // the list picks the row
            MoveFocus(true);
            return true;
        }
        if (k == Qt::Key_Delete) {
            if (auto* lookup = qobject_cast<LookupCombo*>(combo)) {
                lookup->SetKey(-1);
                return true;
            }
        }
        return false;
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
