#include "platform/ui/keys/focus_order.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollBar>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace platform::ui {
namespace {

const char* const kRootProperty = "vermanaFocusRoot";
const char* const kButtonsProperty = "vermanaButtonPanel";
const char* const kRowProperty = "vermanaRowPanel";
const char* const kColumnsProperty = "vermanaColumnPanel";
const char* const kTabOnlyProperty = "vermanaTabOnly";

// Whether w is one button of an exclusive choice (radio buttons).
bool ChoiceButton(QWidget* w) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    return button && button->autoExclusive() && button->isCheckable();
}

// A widget that receives the focus itself (no proxy) and that Tab may reach now. The buttons of a
// choice count whatever Qt left of their Tab focus: Qt keeps it only on the button that last had
// the focus, which after another record's choice may be an unticked one.
bool Reachable(QWidget* w, QWidget* root) {
    const bool tab = (w->focusPolicy() & Qt::TabFocus) || (ChoiceButton(w) && w->focusPolicy() != Qt::NoFocus);
    return tab && !w->focusProxy() && !w->isWindow() && w->isVisibleTo(root) && w->isEnabled() &&
           !qobject_cast<QScrollBar*>(w);
}

// An exclusive choice (radio buttons) is one stop: its checked button, or its first when none
// is checked; the arrows move inside it.
bool OtherChoiceStops(QWidget* w) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!ChoiceButton(w) || button->isChecked()) return false;
    QWidget* parent = w->parentWidget();
    if (!parent) return false;
    bool earlier = false;
    for (QAbstractButton* other : parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
        if (other == button || !ChoiceButton(other) || other->isHidden()) continue;
        if (other->isChecked()) return true;
        if (parent->children().indexOf(other) < parent->children().indexOf(button)) earlier = true;
    }
    return earlier;
}

// Whether w lies inside an item view (its viewport, headers or bars): the view is the stop.
bool InsideItemView(QWidget* w, QWidget* root) {
    for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView*>(p)) return true;
    return false;
}

// The nearest panel between w and root that carries the mark, or null.
QWidget* MarkedPanel(QWidget* w, QWidget* root, const char* property) {
    for (QWidget* p = w; p && p != root; p = p->parentWidget())
        if (p->property(property).toBool()) return p;
    return nullptr;
}

// A stop, or a block of stops visited together (a panel laid out in columns), where it stands.
struct Placed {
    QList<QWidget*> stops;
    QRect rect;
};

// Top to bottom; a control whose middle lies above the bottom of a row's first control belongs
// to that row; within a row, left to right.
QList<QWidget*> ScreenOrder(std::vector<Placed> items) {
    std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
    });
    QList<QWidget*> order;
    for (size_t i = 0; i < items.size();) {
        const int bottom = items[i].rect.bottom();
        size_t end = i + 1;
        while (end < items.size() && items[end].rect.center().y() <= bottom) ++end;
        std::stable_sort(items.begin() + long(i), items.begin() + long(end),
                         [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
        for (size_t k = i; k < end; ++k) order << items[k].stops;
        i = end;
    }
    return order;
}

// Column by column, left to right, each column in screen order: a control starts a new column when
// it stands right of every control of the columns before it.
QList<QWidget*> ColumnOrder(std::vector<Placed> items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
    QList<QWidget*> order;
    std::vector<Placed> column;
    int right = std::numeric_limits<int>::min();
    for (const Placed& item : items) {
        if (!column.empty() && item.rect.left() > right) order << ScreenOrder(std::exchange(column, {}));
        right = std::max(right, item.rect.right());
        column.push_back(item);
    }
    return order + ScreenOrder(std::move(column));
}

}  // namespace

void SetFocusRoot(QWidget* w) { w->setProperty(kRootProperty, true); }

void SetButtonPanel(QWidget* panel) { panel->setProperty(kButtonsProperty, true); }

void SetRowPanel(QWidget* panel) { panel->setProperty(kRowProperty, true); }

void SetColumnPanel(QWidget* panel) { panel->setProperty(kColumnsProperty, true); }

void SetTabOnly(QWidget* w) { w->setProperty(kTabOnlyProperty, true); }

bool TabOnly(const QWidget* w) { return w->property(kTabOnlyProperty).toBool(); }

QWidget* FocusRoot(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (p->property(kRootProperty).toBool() || p->isWindow()) return p;
    }
    return w;
}

QWidget* FocusStop(QWidget* w) {
    while (QWidget* parent = w ? w->parentWidget() : nullptr) {
        const bool inner = parent->focusProxy() == w || qobject_cast<QAbstractSpinBox*>(parent) ||
                           qobject_cast<QComboBox*>(parent);
        if (!inner || w->isWindow()) break;
        w = parent;
    }
    return w;
}

QList<QWidget*> FocusStops(QWidget* root, FocusKeys keys) {
    if (!root) return {};
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    QList<QWidget*> leaves;
    for (QWidget* w : all)
        if (Reachable(w, root) && !InsideItemView(w, root) && !OtherChoiceStops(w) &&
            (keys == FocusKeys::Tab || !TabOnly(w)))
            leaves << w;
    // A container that holds reachable controls (a scroll area) is no stop itself.
    std::vector<Placed> fields, buttons;
    std::vector<std::pair<QWidget*, std::vector<Placed>>> columnPanels;
    QList<QWidget*> seen;
    for (QWidget* leaf : leaves) {
        if (std::any_of(leaves.begin(), leaves.end(), [&](QWidget* o) { return o != leaf && leaf->isAncestorOf(o); }))
            continue;
        QWidget* stop = FocusStop(leaf);
        if (stop == root || seen.contains(stop) || !stop->isVisibleTo(root) || !stop->isEnabled()) continue;
        seen << stop;
        QRect rect(stop->mapTo(root, QPoint(0, 0)), stop->size());
        // A row panel's controls all stand in its row: each placed at the panel's height.
        if (QWidget* row = MarkedPanel(stop, root, kRowProperty))
            rect = QRect(QPoint(rect.left(), row->mapTo(root, QPoint(0, 0)).y()), QSize(rect.width(), row->height()));
        if (QWidget* columns = MarkedPanel(stop, root, kColumnsProperty)) {
            auto panel = std::find_if(columnPanels.begin(), columnPanels.end(),
                                      [columns](const auto& p) { return p.first == columns; });
            if (panel == columnPanels.end()) panel = columnPanels.insert(columnPanels.end(), {columns, {}});
            panel->second.push_back({{stop}, rect});
            continue;
        }
        (MarkedPanel(stop, root, kButtonsProperty) ? buttons : fields).push_back({{stop}, rect});
    }
    // A panel laid out in columns is one block where it stands, its controls in column order.
    for (auto& [panel, placed] : columnPanels)
        (MarkedPanel(panel, root, kButtonsProperty) ? buttons : fields)
            .push_back({ColumnOrder(std::move(placed)), QRect(panel->mapTo(root, QPoint(0, 0)), panel->size())});
    return ScreenOrder(std::move(fields)) + ScreenOrder(std::move(buttons));
}

void ApplyFocusOrder(QWidget* root) {
    const QList<QWidget*> stops = FocusStops(root, FocusKeys::Tab);
    for (int i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace platform::ui
