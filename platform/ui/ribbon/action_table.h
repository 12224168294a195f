#pragma once
// The program's actions: each has a name, a category and a caption, which is also its key for
// access control. Disabling an action greys every menu item and button that shows it.
#include <QAction>
#include <QList>
#include <QObject>

namespace platform::ui {

class ActionTable : public QObject {
public:
    explicit ActionTable(QObject* parent = nullptr) : QObject(parent) {}

    // A new action (objectName = name, text = caption, property "category"); a name already in
    // the table is refused (returns null).
    QAction* Add(const QString& name, const QString& category, const QString& caption);
    QAction* Find(const QString& name) const;
    const QList<QAction*>& Actions() const { return actions_; }
    // Disables every action whose caption equals caption exactly (case and accents count, no
    // "&" processing). Returns how many were disabled.
    int DisableCaption(const QString& caption);
    // Enables every action again.
    void EnableAll();

private:
    QList<QAction*> actions_;
};

}  // namespace platform::ui
