#pragma once
// The three register form templates every register, user and entry form descends from: TForm940
// (inclusion), TForm942 (list and alteration) and TForm944 (list and deletion). A template holds
// the window, the data chain from the database to the data-aware controls (Query1 -> DSprovider1
// -> ClientDS1 -> DataSource1, and the free Query0), the provider key marking, the page and button
// switching, the record navigation, the title-click sorting and the row selection for deletion.
// A descendant supplies the statements, the field controls, the validations and the writes, by
// overriding the virtual handlers (calling the template's first).
//
// Every handler is public so that tests drive a form as the user would; every message goes
// through the data module's MyMessage, so no test blocks.
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/dataset/dataset.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/grid/grid_view.h"
#include "platform/ui/message/message_service.h"

namespace korvel {
class TKORVELQuery;
}

namespace platform {
class TClientDataSet;
class TDataSetProvider;
class TDataSource;
namespace ui {
class FieldBinding;
class GridBinding;
class KeyNavigator;
}  // namespace ui
}  // namespace platform

namespace app::registers {

// Moves the focus to w when it can take it (enabled and not hidden).
void Foco(QWidget* w);
// A message through the data module (through the message service alone before there is one).
int Mensagem(const QString& text, const QString& buttons, platform::ui::DialogType type, QWidget* owner);

// What the three templates share: the tab-form window, the data chain, the bottom button panel
// with the close button, Esc to close, the resize layout and the provider key marking.
class TRegisterForm : public QWidget {
public:
    ~TRegisterForm() override;

    // The data chain (owned by the form).
    korvel::TKORVELQuery* Query1 = nullptr;
    korvel::TKORVELQuery* Query0 = nullptr;
    platform::TDataSetProvider* DSprovider1 = nullptr;
    platform::TClientDataSet* ClientDS1 = nullptr;
    platform::TDataSource* DataSource1 = nullptr;
    platform::ui::KeyNavigator* JvEnterAsTab1 = nullptr;

    // Name of the key column; the descendant sets it before each opening.
    QString vCampoChave;

    QFrame* Panel2 = nullptr;      // outer panel (lowered inner bevel, border 4)
    QScrollArea* ScrollBox1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QFrame* Panel1 = nullptr;      // bottom panel
    QFrame* PanelBotao = nullptr;  // centred button panel
    QPushButton* BotaoFechar = nullptr;

    // The form is freed when it closes.
    virtual void FormClose();
    // Closes the form (also Esc).
    virtual void BotaoFecharClick();
    // Lays the panels out again.
    virtual void FormResize();
    // Marks every field of Query1 as taking part in updates, and the field vCampoChave also as
    // the key (it alone forms the WHERE of UPDATE and DELETE).
    virtual void Query1AfterOpen();
    // The form's tab became active (the main window calls it).
    virtual void FormActivate() {}
    // Esc closes the form (the descendants of the list templates add Enter in the grid).
    virtual void FormKeyDown(QKeyEvent* event);

    // Binds an editor to a field of ClientDS1 through DataSource1.
    platform::ui::FieldBinding* Bind(QWidget* editor, const std::string& field);
    // Runs handler each time the focus leaves control (the control's exit event). Handlers stop
    // once the form is being destroyed.
    void OnExit(QWidget* control, std::function<void()> handler);

    // Left of a control centred in a container: halves rounded toward zero.
    static int Centred(int container, int control) { return container / 2 - control / 2; }

protected:
    TRegisterForm(const QString& caption, QWidget* parent);
    // A button of the bottom button panel, in order, with its hint.
    QPushButton* AddButton(const QString& name, const QString& caption, const QString& hint);
    // Builds the name group box (Label3, frNome, the hidden frNumero) on a page.
    void BuildNamePage(QWidget* page, QLabel*& label, QLineEdit*& name, QSpinBox*& number, QFrame*& panel,
                       QGroupBox*& group);
    // Centres a child horizontally in its parent and repaints it.
    static void CentreIn(QWidget* control, QWidget* container);

    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Lays the panels out again when a container is resized or the button panel's buttons change.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool layingOut_ = false;
    std::vector<std::pair<QWidget*, std::function<void()>>> exits_;
    std::unique_ptr<korvel::TKORVELQuery> query1_, query0_;
    std::unique_ptr<platform::TDataSetProvider> provider_;
    std::unique_ptr<platform::TClientDataSet> client_;
    std::unique_ptr<platform::TDataSource> source_;
};

// Inclusion.
class TForm940 : public TRegisterForm {
public:
    explicit TForm940(QWidget* parent = nullptr);

    QWidget* TabSheet2 = nullptr;
    QFrame* Panel3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* frNome = nullptr;
    QSpinBox* frNumero = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;

    virtual void BotaoOKClick() {}
    virtual void BotaoCancelaClick() {}
    void FormResize() override;
};

// The list part shared by TForm942 and TForm944: filter panel, grid, notice, title sorting.
class TListRegisterForm : public TRegisterForm {
public:
    QWidget* TabSheet1 = nullptr;
    QFrame* Panel6 = nullptr;
    QLabel* Label1 = nullptr;
    platform::ui::CaseEdit* frFiltro = nullptr;
    QPushButton* BotaoFiltrar = nullptr;
    platform::ui::GridView* DBGrid1 = nullptr;
    platform::ui::GridBinding* GridLink = nullptr;
    QLabel* frAviso = nullptr;

    // The row to come back to after an edit, a deletion or a refresh.
    platform::TBookmark vPonteiro;

    // Writes "Aguarde ..." into frAviso, lets the window repaint and shows the list page; the
    // descendant then builds and opens its list.
    virtual void BotaoFiltrarClick();
    // Sorts the list by the clicked column: ascending first, reversed by each further click, and
    // back to its last direction after another column was sorted.
    virtual void DBGrid1TitleClick(int column);
    virtual void DBGrid1DblClick() {}
    // Whether the grid is shown (a list with rows).
    bool GradeVisivel() const;

protected:
    TListRegisterForm(const QString& caption, QWidget* parent);
    // Bookmark moves never raise.
    bool IrPara(const platform::TBookmark& bookmark);
};

// List and alteration.
class TForm942 : public TListRegisterForm {
public:
    explicit TForm942(QWidget* parent = nullptr);

    QWidget* TabSheet2 = nullptr;  // "Alteração"
    QFrame* Panel3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* frNome = nullptr;
    QSpinBox* frNumero = nullptr;
    QFrame* PanelNavegacao = nullptr;
    QLabel* Label5 = nullptr;
    QToolButton* BotaoPrimeiro = nullptr;
    QToolButton* BotaoAnterior = nullptr;
    QToolButton* BotaoProximo = nullptr;
    QToolButton* BotaoUltimo = nullptr;
    QPushButton* BotaoOK = nullptr;
    QPushButton* BotaoCancela = nullptr;
    QPushButton* BotaoAltera = nullptr;

    virtual void FormCreate();
    void FormActivate() override;
    void FormKeyDown(QKeyEvent* event) override;
    void BotaoFiltrarClick() override;
    virtual void BotaoAlteraClick();
    void DBGrid1DblClick() override { BotaoAlteraClick(); }
    virtual void BotaoOKClick() {}
    virtual void BotaoCancelaClick();
    void BotaoPrimeiroClick() { Navega("Primeiro"); }
    void BotaoAnteriorClick() { Navega("Anterior"); }
    void BotaoProximoClick() { Navega("Proximo"); }
    void BotaoUltimoClick() { Navega("Ultimo"); }
    // Cancels any pending edit, then moves for "Primeiro", "Ultimo", "Proximo", "Anterior".
    virtual void Navega(const QString& vOpcao);
    // Runs when the current page changes (by the user or the code).
    virtual void PageControl1Change();
    virtual void ClientDS1AfterScroll();
    void DBGrid1Enter();
    void DBGrid1Exit();
    void FormResize() override;

    // Shows or hides the "Alteração" page tab.
    void MostraAlteracao(bool visible);
    bool EmAlteracao() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// List and deletion.
class TForm944 : public TListRegisterForm {
public:
    explicit TForm944(QWidget* parent = nullptr);

    QPushButton* BotaoExclui = nullptr;
    // Set by the deletion button when a row is selected; the descendant deletes only then.
    bool vExclui = false;

    void BotaoFiltrarClick() override { TListRegisterForm::BotaoFiltrarClick(); }
    // Selects the current row for deletion, or says there is none.
    virtual void BotaoExcluiClick();
    void DBGrid1DblClick() override { BotaoExcluiClick(); }
    // Focuses the grid and returns to vPonteiro when it is still a valid row.
    void PosicionaRegistroDBgrid();
    void FormResize() override;
};

}  // namespace app::registers
