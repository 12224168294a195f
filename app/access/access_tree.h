#pragma once
// "Marque somente as opções que o usuário NÃO pode acessar": the main window's actions as a tree of
// menu groups, each node marked when the user TDM.vConsulta may not use it. Saving replaces that
// user's access rows by one row per marked node (its text, access "N").
#include <QDialog>
#include <QIcon>
#include <QPushButton>
#include <QTreeWidget>

namespace app::shell {
class TDM;
}

namespace app::access {

// The menu structure the tree shows: group texts and the names of their actions (the captions
// come from the action table). An empty group text is a top-level action.
struct MenuGroup {
    const char* text;
    std::vector<const char*> actions;
};
const std::vector<MenuGroup>& AccessMenu();

// The access tree of one user: the actions that user may not use, marked and saved.
class TForm066 : public QDialog {
public:
    explicit TForm066(app::shell::TDM& dm, QWidget* parent = nullptr);

    QTreeWidget* TreeMenu = nullptr;
    QPushButton* BotaoOK = nullptr;

    // Reads the user's access rows and marks the nodes they name.
    void FormShow();
    // Marks the node with its ancestors, or clears it (a group with all its descendants).
    void TreeMenuClick(QTreeWidgetItem* node);
    void BotaoOKClick();

    static bool Selecionado(const QTreeWidgetItem* node);
    // The node pictures: 0 free, 1 forbidden.
    static const QIcon& Figura(int index);
    // The node with this text, or null.
    QTreeWidgetItem* Node(const QString& text) const;

protected:
    void showEvent(QShowEvent* event) override;
    // Notes the button of the last press on the tree; Space on the tree marks or clears its current
    // node.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void Marca(QTreeWidgetItem* node, bool selecionado);
    static void DesmarcaFilhos(QTreeWidgetItem* node);
    std::vector<QTreeWidgetItem*> Nodes() const;

    app::shell::TDM& dm_;
    bool shown_ = false;
    Qt::MouseButton botao_ = Qt::NoButton;
};

}  // namespace app::access
