/*
 * Keeps a list of named actions, found by object name, disabled by caption and enabled all
 * together.
 */
#include "platform/ui/ribbon/action_table.h"

namespace platform::ui {

QAction* ActionTable::Add(const QString& name, const QString& category, const QString& caption) {
    if (name.isEmpty() || Find(name)) return nullptr;
    auto* action = new QAction(caption, this);
    action->setObjectName(name);
    action->setProperty("category", category);
    action->setIconText(caption);
    actions_.append(action);
    return action;
}

QAction* ActionTable::Find(const QString& name) const {
    for (QAction* a : actions_)
        if (a->objectName() == name) return a;
    return nullptr;
}

int ActionTable::DisableCaption(const QString& caption) {
    int count = 0;
    for (QAction* a : actions_) {
        // The match is exact, accelerator marks included, and an action already disabled is
        // counted too.
        if (a->text() == caption) {
            a->setEnabled(false);
            ++count;
        }
    }
    return count;
}

void ActionTable::EnableAll() {
    // This also enables actions that were disabled by other means than DisableCaption.
    for (QAction* a : actions_) a->setEnabled(true);
}

}  // namespace platform::ui
