/*
 * Turns a list of button descriptions into tab pages, captioned groups and buttons. Build takes
 * the entries in order and asks Group for the place of each button; Group and Page create what
 * does not exist yet, so the first mention of a page or group fixes its position on screen. A
 * button may show its caption broken over two lines, so the unbroken text is kept in its action or
 * in a "caption" property, and Button finds it by either form. Menus and action buttons use the
 * QAction objects of the table directly, without owning them.
 */
#include "platform/ui/ribbon/ribbon.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace platform::ui {

// Texts under 15 characters or without a blank come back as given, untrimmed. Otherwise each blank
// is tried and the length of the longer resulting line compared: "Relatorio de vendas" (19
// characters) has blanks at 9 and 12, whose longer lines are 9 and 12, so it becomes "Relatorio"
// over "de vendas". On a tie the first blank wins.
QString TwoLines(const QString& caption) {
    const QString text = caption.trimmed();
    if (text.size() < 15 || !text.contains(' ')) return caption;
    // The break whose longer line is shortest.
    int best = -1, bestLonger = int(text.size()) + 1;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        const int longer = std::max(i, int(text.size()) - i - 1);
        if (longer < bestLonger) {
            bestLonger = longer;
            best = i;
        }
    }
    // A blank is certain to have been found here, and trimming keeps it away from both ends, so
    // neither line is empty.
    return text.left(best) + '\n' + text.mid(best + 1);
}

// The action's text comes first because its icon text, which the button shows, may hold the line
// break. Buttons without an action carry the property set by AddMenuButton or AddCommandButton.
QString RibbonButton::Caption() const {
    if (defaultAction()) return defaultAction()->text();
    const QVariant caption = property("caption");
    return caption.isValid() ? caption.toString() : text();
}

int RibbonButton::ArrowRoom() const {
    if (!menu() || popupMode() != QToolButton::InstantPopup) return 0;
    return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
}

QSize RibbonButton::sizeHint() const {
    QSize size = QToolButton::sizeHint();
    // Every button is as tall as two lines of text, and a menu button keeps a band of the arrow's
    // size above and below its (vertically centred) text: the arrow, drawn in the bottom corner,
    // then never covers a letter.
    const int room = std::max(ArrowRoom(), style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this));
    // With a line spacing of 16 and an arrow of 12 the height is at least 2 * 16 + 2 * 12 = 56; a
    // taller base hint is kept.
    size.setHeight(std::max(size.height(), 2 * fontMetrics().lineSpacing() + 2 * room));
    return size;
}

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption) {
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 2);
    column->setSpacing(2);
    row_ = new QHBoxLayout;
    row_->setSpacing(2);
    // The stretch factor gives spare height to the button row, which keeps the caption at the
    // bottom.
    column->addLayout(row_, 1);
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignHCenter);
    // The group is never narrower than its caption.
    label->setMinimumWidth(label->sizeHint().width());
    label->setObjectName("RibbonGroupCaption");
    column->addWidget(label);
}

// The group becomes the button's parent and so deletes it. The list holds plain pointers in the
// order of adding, so a button must stay alive as long as its group is searched.
void RibbonGroup::AddButton(QToolButton* button) {
    button->setParent(this);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    row_->addWidget(button);
    buttons_.append(button);
}

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent) { setDocumentMode(true); }

// The caption serves as the page's key and is compared exactly. A new page gets its owner through
// addTab.
QWidget* Ribbon::Page(const QString& caption) {
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == caption) return widget(i);
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(4);
    // Must remain the last item of the layout: it pushes the groups to the left, and Group counts
    // on it when inserting.
    layout->addStretch(1);
    addTab(page, caption);
    return page;
}

RibbonGroup* Ribbon::Group(const QString& page, const QString& caption) {
    QWidget* p = Page(page);
    for (RibbonGroup* g : p->findChildren<RibbonGroup*>(QString(), Qt::FindDirectChildrenOnly))
        if (g->Caption() == caption) return g;
    // The page has to be the direct parent, since the search above and the one in Button look at
    // direct children only.
    auto* group = new RibbonGroup(caption, p);
    auto* layout = static_cast<QHBoxLayout*>(p->layout());
    // With two groups present the layout counts 3 items, so the new group goes in at index 2.
    layout->insertWidget(layout->count() - 1, group);  // before the closing stretch
    return group;
}

// The menu belongs to the button and goes with it; the actions are only shown there and keep their
// own owner.
QToolButton* Ribbon::AddMenuButton(RibbonGroup* group, const QString& caption, const QList<QAction*>& items,
                                   bool contextMenu) {
    auto* button = new RibbonButton;
    button->setProperty("caption", caption);
    button->setText(TwoLines(caption));
    auto* menu = new QMenu(button);
    for (QAction* a : items) {
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
    }
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    if (contextMenu) {
        // Without this policy the widget does not emit the signal connected below. Its position is
        // relative to the button, while popup needs screen coordinates.
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, button,
                [button, menu](const QPoint& at) { menu->popup(button->mapToGlobal(at)); });
    }
    group->AddButton(button);
    return button;
}

QToolButton* Ribbon::AddActionButton(RibbonGroup* group, QAction* action) {
    auto* button = new RibbonButton;
    // A caption the program set on purpose (a single blank) stays as it is.
    if (!action->iconText().trimmed().isEmpty()) action->setIconText(TwoLines(action->text()));
    // The button shows the action's icon text, so the line break is put there and text() stays
    // whole for Caption and for DisableCaption.
    button->setDefaultAction(action);
    group->AddButton(button);
    return button;
}

QToolButton* Ribbon::AddCommandButton(RibbonGroup* group, const QString& caption, const QString& hint) {
    auto* button = new RibbonButton;
    button->setProperty("caption", caption);
    button->setText(TwoLines(caption));
    button->setToolTip(hint);
    group->AddButton(button);
    return button;
}

// The group is created before the action names are looked up, so an entry whose action is unknown
// still leaves its group on the page. A menu entry gets its button even when none of its names is
// found.
void Ribbon::Build(const std::vector<RibbonButtonEntry>& entries, const ActionTable& actions, QStringList* missing) {
    for (const RibbonButtonEntry& entry : entries) {
        RibbonGroup* group = Group(entry.page, entry.group);
        QToolButton* button = nullptr;
        switch (entry.kind) {
            case RibbonButtonEntry::Kind::Menu: {
                QList<QAction*> items;
                for (const QString& name : entry.items) {
                    if (name == "-") {
                        items.append(nullptr);
                    } else if (QAction* a = actions.Find(name)) {
                        items.append(a);
                    } else if (missing) {
                        missing->append(name);
                    }
                }
                button = AddMenuButton(group, entry.caption, items, entry.contextMenu);
                break;
            }
            case RibbonButtonEntry::Kind::Action: {
                QAction* a = entry.items.empty() ? nullptr : actions.Find(entry.items.front());
                if (!a) {
                    if (missing && !entry.items.empty()) missing->append(entry.items.front());
                    // Goes on to the next entry, past the hint below, which needs a button. An
                    // entry without items is skipped without a report.
                    continue;
                }
                button = AddActionButton(group, a);
                break;
            }
            case RibbonButtonEntry::Kind::Command:
                button = AddCommandButton(group, entry.caption, entry.hint);
                break;
        }
        // Comes after the button is made because setDefaultAction copies the action's own tool
        // tip; a hint in the entry replaces it.
        if (!entry.hint.isEmpty()) button->setToolTip(entry.hint);
    }
}

QToolButton* Ribbon::Button(const QString& page, const QString& group, const QString& caption) const {
    for (int i = 0; i < count(); ++i) {
        if (tabText(i) != page) continue;
        for (RibbonGroup* g : widget(i)->findChildren<RibbonGroup*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (g->Caption() != group) continue;
            for (QToolButton* b : g->Buttons()) {
                auto* button = dynamic_cast<RibbonButton*>(b);
                // Both the text on show, perhaps with its line break, and the caption as given
                // will match.
                if (b->text() == caption || (button && button->Caption() == caption)) return b;
            }
        }
    }
    return nullptr;
}

// A caption that has no page leaves the current one in place.
void Ribbon::ShowPage(const QString& caption) {
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == caption) setCurrentIndex(i);
}

}  // namespace platform::ui
