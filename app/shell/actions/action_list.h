#pragma once
// The main window's 88 actions and its ribbon: each action has a name, a category, a caption (also
// its key for access control), the way its window opens (a tab of the main window or a modal
// window) and that window's form class. Forms are found by class in a registry that the program
// fills at start; an action whose form is not registered opens nothing.
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/ui/ribbon/ribbon.h"

namespace app::shell {

enum class OpenKind { Tab, Modal };

struct ActionEntry {
    const char* name;
    const char* caption;  // UTF-8
    OpenKind kind;
    const char* formClass;
    QString Caption() const { return QString::fromUtf8(caption); }
    // "Cadastros", "Bancos", "Movimentacao", "Relatorios", "Relatorios2", "Graficos", "Ferramenta"
    // or "Sistema", from the name's prefix.
    QString Category() const;
};

// The 88 actions, in the order of their menus.
const std::vector<ActionEntry>& ActionEntries();
const ActionEntry* FindActionEntry(const QString& name);

// The ribbon's pages, tool bars and buttons (menus name their actions, "-" a separator). The
// "Atualiza", "Ajuda" and the three "Sair" buttons are command buttons the main window connects.
const std::vector<platform::ui::RibbonButtonEntry>& RibbonEntries();

// The backup file of a day: "b10VQ-" + yyyy + "-" + mm + "-" + dd + ".bkp".
QString BackupFileName(const QDate& day);
// The ten data files a restore brings back, in order.
QStringList RestoreFiles();

// How a form class is created: tab forms get no parent (the tab host adopts them); modal forms
// get the main window as parent and are freed after they close.
struct FormFactory {
    std::function<QWidget*()> tab;
    std::function<QDialog*(QWidget* parent)> modal;
};
void RegisterFormClass(const QString& formClass, FormFactory factory);
const FormFactory* FindFormClass(const QString& formClass);

}  // namespace app::shell
