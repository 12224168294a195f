#pragma once
// The ribbon: pages of tool bars ("groups", captioned below their buttons), each button opening
// its drop-down menu of actions, running one action, or running a command of its own. Menu items
// and action buttons show the actions themselves, so a disabled action greys them.
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <vector>

#include "platform/ui/ribbon/action_table.h"

namespace platform::ui {

// A ribbon button: its caption on at most two lines, and room below the text for the drop-down
// arrow a menu button draws in its corner, so that the arrow never covers a letter.
class RibbonButton : public QToolButton {
public:
    explicit RibbonButton(QWidget* parent = nullptr) : QToolButton(parent) {}
    // The caption as given (the button may show it on two lines).
    QString Caption() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The size of a menu button's arrow (0 for other buttons).
    int ArrowRoom() const;
};

// A caption longer than one short word pair, broken at the blank that best balances two lines.
QString TwoLines(const QString& caption);

class RibbonGroup : public QFrame {
public:
    RibbonGroup(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return caption_; }
    void AddButton(QToolButton* button);
    QList<QToolButton*> Buttons() const { return buttons_; }

private:
    QString caption_;
    QHBoxLayout* row_;
    QList<QToolButton*> buttons_;
};

// One button of a ribbon description.
struct RibbonButtonEntry {
    enum class Kind { Menu, Action, Command };
    QString page;
    QString group;
    Kind kind = Kind::Menu;
    QString caption;             // Menu and Command buttons; Action buttons show the action's caption
    std::vector<QString> items;  // Menu: action names in menu order, "-" for a separator; Action: one name
    QString hint;
    bool contextMenu = false;    // the menu also opens on a right click
};

class Ribbon : public QTabWidget {
public:
    explicit Ribbon(QWidget* parent = nullptr);

    // The page with this caption, created at the end when missing.
    QWidget* Page(const QString& caption);
    // The group of this caption on the page, created at the end when missing.
    RibbonGroup* Group(const QString& page, const QString& caption);
    // A button that opens a menu of actions (null = separator).
    QToolButton* AddMenuButton(RibbonGroup* group, const QString& caption, const QList<QAction*>& items,
                               bool contextMenu = false);
    // A button showing and running one action.
    QToolButton* AddActionButton(RibbonGroup* group, QAction* action);
    // A button not linked to an action; the caller connects its clicked signal.
    QToolButton* AddCommandButton(RibbonGroup* group, const QString& caption, const QString& hint = {});

    // Builds pages, groups and buttons from a description. Unknown action names are skipped and
    // reported in missing (when given).
    void Build(const std::vector<RibbonButtonEntry>& entries, const ActionTable& actions, QStringList* missing = nullptr);
    // The button captioned caption in the group, or null.
    QToolButton* Button(const QString& page, const QString& group, const QString& caption) const;
    // Makes the page with this caption current.
    void ShowPage(const QString& caption);
};

}  // namespace platform::ui
