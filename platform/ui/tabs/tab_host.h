#pragma once
// The main window's strip of tab forms: one tab per caption. Opening a caption that has a tab
// makes that tab current instead of creating a second form. Each tab has a close button (tool tip
// "Fechar"); closing the tab closes its form, and a form that closes itself takes its tab along.
#include <QTabWidget>
#include <functional>

namespace platform::ui {

class TabHost : public QTabWidget {
    Q_OBJECT
public:
    explicit TabHost(QWidget* parent = nullptr);

    // The form of the tab captioned caption, made current; when there is none, create() builds
    // the form, which gets a new last tab with that caption and becomes current.
    QWidget* Open(const QString& caption, const std::function<QWidget*()>& create);
    // The index of the tab whose caption equals caption exactly, or -1.
    int IndexOf(const QString& caption) const;
    // Closes every form (a form that refuses to close keeps its tab). True when none is left.
    bool CloseAll();
    // Tells the host that the user brought its window forward: the current form receives its
    // activation. The window's own activation is no such step: it also follows every message
    // box, lookup, calendar or modal window that closes over the form, and a form reactivated
    // then would reload and refocus under the user's typing.
    void WindowActivated();

signals:
    // A tab form became the active one: a tab was opened or made current. Not emitted while a
    // message owned by the form is up.
    void FormActivated(QWidget* form);

protected:
    void tabInserted(int index) override;

private:
    void CloseTab(int index);
    void EmitActivated();
};

}  // namespace platform::ui
