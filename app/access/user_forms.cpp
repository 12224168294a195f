/*
 * Adds, changes and deletes the users in T01_USUA on top of the shared register forms. Edits are
 * bound to ClientDS1, whose pending changes are sent to the table on OK or on deletion, while
 * Query0 handles side questions such as whether a name is taken. The change and deletion forms
 * fill their grids by the same path: activation runs the filter, which opens the list and then
 * sets up the grid or the empty notice. Inclusion and alteration also open the access tree, and
 * hand it the user by setting TDM's vConsulta first. Activation does nothing until vProgramaAberto
 * is set.
 */
#include "app/access/user_forms.h"

#include <QGridLayout>
#include <QLabel>
#include <stdexcept>

#include "app/access/access_tree.h"
#include "app/registers/common/party_steps.h"
#include "app/registers/common/register_steps.h"
#include "app/shell/data/data_module.h"
#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/fields/fields.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/keys/focus_order.h"
#include "platform/ui/message/message_service.h"

namespace app::access {
namespace {

using app::shell::TDM;
using platform::ui::DialogType;

const char* const kReadError = "Ocorreu um erro na leitura dos dados. Tente novamente.";
// The user lists open through the register steps; users have no deactivation and are deleted for good.
const app::registers::Cadastro kUsuarios{.chave = "T01_NumUsuario"};
const char* const kEmptyList = "Não há informações cadastradas que atendam ao filtro solicitado.";
const char* const kDuplicate =
    "Um usuário com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.";

// Converts the UTF-8 literals of this file for MyMessage and returns the answer, which the
// confirmation questions compare. It uses the TDM instance unchecked, so that must exist.
int Message(const char* text, const char* buttons, DialogType type, QWidget* owner) {
    return TDM::Instance()->MyMessage(QString::fromUtf8(text), buttons, type, owner);
}

// Tolerates a null or disabled widget. As it returns void, handlers can write "return Focus(...)"
// to set the focus and leave in one statement.
void Focus(QWidget* w) {
    if (w && w->isEnabled()) w->setFocus();
}

// The password edit of a user form, below the name row.
QLineEdit* SenhaEdit(app::registers::TRegisterForm& form, QGroupBox* group) {
    auto* edit = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 20, group);
    edit->setObjectName("frSenha");
    edit->setEchoMode(QLineEdit::Password);
    // Relies on the base form having given the group a QGridLayout; the cast does not check it.
    auto* grid = static_cast<QGridLayout*>(group->layout());
    // rowCount() is the first free row: with rows 0 and 1 in use it returns 2.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel("Senha", group), row, 0);
    grid->addWidget(edit, row, 1);
    form.Bind(edit, "T01_SENHA");
    return edit;
}

// Adapts the name box inherited from the register form. Upper case matches the name box of the
// login window, whose text is looked up in this same column.
void NomeEdit(QLabel* label, QLineEdit* name) {
    label->setText(QString::fromUtf8("Nome do Usuário"));
    name->setMaxLength(20);
    platform::ui::SetLetterCase(*name, platform::ui::LetterCase::Upper);
}

// Whether another user (not `own`) already has this name.
bool BuscaNome(korvel::TKORVELQuery& q, const QString& name, int own) {
    q.Close();
    // The exclusion is added for an existing user alone. An inclusion passes 0, as its row has no
    // number yet, and every stored name then counts.
    q.SetSQL(std::string("Select T01_NumUsuario From T01_USUA \nWhere \nT01_Usuario  = :P0       ") +
             (own > 0 ? " and T01_NumUsuario <> :P1" : ""));
    q.ParamByName("P0")->SetAsString(app::shell::ToTable(name));
    // P1 exists in the statement just when the exclusion was added, so it is set under the same
    // condition.
    if (own > 0) q.ParamByName("P1")->SetAsInteger(own);
    q.Open();
    const bool used = !q.Eof();
    q.Close();
    return used;
}

// The same with own read by ownOf, a search (or read) that fails counting as a name in use:
// nothing is written on its word.
template <class OwnOf>
bool NomeUsado(korvel::TKORVELQuery& q, const QString& name, OwnOf ownOf) {
    // ownOf is a callable and not a number so that reading the field happens inside this try as
    // well.
    try {
        return BuscaNome(q, name, ownOf());
    } catch (...) {
        return true;
    }
}

// The first of the name and the password left blank, after saying so; null when both are given.
QLineEdit* FaltaNomeOuSenha(QLineEdit* nome, QLineEdit* senha, QWidget* owner) {
    if (app::shell::Trim(nome->text()).isEmpty()) {
        Message("O nome do usuário precisa ser informado.", "OK", DialogType::Error, owner);
        return nome;
    }
    if (app::shell::Trim(senha->text()).isEmpty()) {
        Message("A senha precisa ser informada.", "OK", DialogType::Error, owner);
        return senha;
    }
    return nullptr;
}

// A blank filter lists all users by name. Otherwise the text is built into the statement through
// LikeOperand, because AbreLista is given finished SQL and no parameters.
QString ListaUsuarios(const QString& filtro) {
    QString sql = "Select * From T01_USUA ";
    if (!app::shell::Trim(filtro).isEmpty()) sql += "Where T01_Usuario like " + app::shell::LikeOperand(filtro, false);
    return sql + " Order By T01_Usuario ";
}

// The list is read with "Select *", password included; the name is the one column named for the
// grid.
void ColunasDaGrade(app::registers::TListRegisterForm& form, const char* button) {
    const QString title = QString::fromUtf8("Selecione o usuário e clique no botão \"") + button + "\"";
    form.GridLink->SetColumns({platform::ui::GridColumn("T01_USUARIO", title)});
}

// Shows the grid or the notice; true when the list has rows.
bool MostraLista(app::registers::TListRegisterForm& form, QWidget* navigation) {
    // A list that is not open counts as empty, and IsEmpty is not asked of it.
    const bool empty = !form.ClientDS1->Active() || form.ClientDS1->IsEmpty();
    form.DBGrid1->setVisible(!empty);
    if (navigation) navigation->setVisible(!empty);
    form.frAviso->setVisible(empty);
    if (empty) {
        form.frAviso->setText(QString::fromUtf8(kEmptyList));
        // With nothing to select, the focus goes to the filter so that another one can be typed at
        // once.
        Focus(form.frFiltro);
    } else {
        Focus(form.DBGrid1);
    }
    return !empty;
}

// The caller must have set vConsulta. A new tree is built for each call, so its marks are loaded
// afresh when it is shown.
void AbreAcessos(QWidget* owner) {
    TForm066 tree(*TDM::Instance(), owner);
    platform::ui::RunModal(tree);
}

}  // namespace

// ---- Inclusion ----------------------------------------------------------------------------------

TForm060::TForm060(QWidget* parent) : TForm940(parent) {
    setWindowTitle(QString::fromUtf8("Inclusão de Usuários"));
    NomeEdit(Label3, frNome);
    frSenha = SenhaEdit(*this, GroupBox1);
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    // Counted after SenhaEdit has added its row; taken earlier, the reminder would land on the
    // password line.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(QString::fromUtf8("Não esqueça de criar um usuário/senha."), GroupBox1), row, 0, 1, 2);
    CheckBox1 = new QCheckBox(QString::fromUtf8(" Exibir tela de senha ao entrar no sistema"), GroupBox1);
    CheckBox1->setObjectName("CheckBox1");
    // Out of the typing order that Enter follows, but Tab reaches it and Space ticks it.
    CheckBox1->setFocusPolicy(Qt::StrongFocus);
    platform::ui::SetTabOnly(CheckBox1);
    grid->addWidget(CheckBox1, row + 1, 0, 1, 2);
    Bind(frNome, "T01_USUARIO");
    Bind(frNumero, "T01_NUMUSUARIO");
    // clicked is sent for the user's action and not for setChecked(), so filling the box from the
    // configuration does not write it back.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    // A failed row reaches the caller as an exception carrying its error text.
    DSprovider1->OnUpdateError = [](platform::EUpdateError& error, platform::TUpdateKind,
                                    platform::TResolverResponse&) { throw std::runtime_error(error.what()); };
}

void TForm060::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // Makes CheckBox1Click return at once while the box is being loaded. It is reset after the
    // catch, so a failed read does not leave the box without effect.
    carregando_ = true;
    try {
        korvel::TKORVELTable& config = dm->Config();
        config.Open();
        CheckBox1->setChecked(config.FieldByName("T03_PedeSenha")->AsBoolean());
        config.Close();
    } catch (...) {
        // The box stays as drawn when the configuration cannot be read; the form still works.
    }
    carregando_ = false;
    // Activation can happen again while a user is being typed. The box above is read anew, but an
    // open dataset is left alone so that the row in progress survives.
    if (ClientDS1->Active()) return;
    vCampoChave = "T01_NumUsuario";
    // Asking for number -1 opens the dataset for its columns rather than for existing users;
    // NovoRegistro then appends the row that the edits fill.
    if (!dm->AbreTabela(*ClientDS1, "Select * From T01_USUA   Where T01_NumUsuario = -1 ", true))
        Message(kReadError, "OK", DialogType::Error, this);
    NovoRegistro();
}

void TForm060::CheckBox1Click() {
    if (carregando_) return;
    // Stored at the click, independently of the user being typed and of OK. The update has no
    // Where, so it applies to every row of T03_CONF.
    const bool written = TDM::Instance()->EmTransacao([this](korvel::TKORVELQuery& q) {
        q.SetSQL("Update T03_CONF      \nSet   \nT03_PedeSenha = :P00 ");
        q.ParamByName("P00")->SetAsBoolean(CheckBox1->isChecked());
        q.ExecSQL();
    });
    if (!written) {
        Message("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", DialogType::Error, this);
        return;
    }
    if (CheckBox1->isChecked())
        Message("Você ativou o acesso ao sistema através de senha.\nNão esqueça de criar um usuário/senha para poder "
                "\nacessar o sistema quando for acessá-lo da próxima vez.",
                "OK", DialogType::Information, this);
    else
        Message("Você desativou o acesso ao sistema através de senha.", "OK", DialogType::Information, this);
}

void TForm060::NovoRegistro() {
    try {
        if (ClientDS1->Active()) ClientDS1->Append();
    } catch (...) {
        // Without a new row the page stays empty, and saving it reports the failure.
    }
    Focus(frNome);
}

// The order matters: blank fields and taken names are refused before the row is posted, and
// nothing is sent to the table until the transaction below.
void TForm060::BotaoOKClick() {
    TDM& dm = *TDM::Instance();
    const QString name = frNome->text();
    if (QLineEdit* blank = FaltaNomeOuSenha(frNome, frSenha, this)) return Focus(blank);
    if (NomeUsado(*Query0, name, [] { return 0; })) {
        Message(kDuplicate, "OK", DialogType::Information, this);
        return Focus(frNome);
    }
    try {
        ClientDS1->Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    korvel::TKORVELDatabase& db = dm.Database();
    try {
        db.StartTransaction();
        // A row that fails leaves this call as the exception thrown in OnUpdateError, which skips
        // the commit and brings its text to the catch.
        ClientDS1->ApplyUpdates(-1);
        korvel::TKORVELQuery& q = *Query0;
        q.Close();
        // The function yields its value once per row of the table, so Top 1 is enough. The row
        // just applied guarantees that there is one to return.
        q.SetSQL("Select LastAutoInc( 'T01_USUA' ) as qUltimoNumero from T01_USUA \nTop 1");
        q.Open();
        // Read before the commit and kept in vConsulta, which is where the access tree opened
        // below looks for its user.
        dm.vConsulta = q.FieldByName("qUltimoNumero")->AsInteger();
        q.Close();
        db.Commit(true);
    } catch (const std::exception& e) {
        try {
            ClientDS1->CancelUpdates();
        } catch (...) {
            // Dropping the pending change is best effort: none of it was stored.
        }
        try {
            Query0->Close();
            // StartTransaction may itself be what failed, so a rollback is made just when a
            // transaction is open.
            if (db.InTransaction()) db.Rollback();
        } catch (...) {
            // Cleanup after a failure: a rollback that fails too leaves nothing more to undo.
        }
        dm.MyMessage(QString::fromUtf8("Ocorreu um erro na gravação dos dados. \rMensagem de erro original: ") +
                         app::shell::FromTable(e.what()),
                     "OK", DialogType::Information, this);
        // CancelUpdates has dropped the typed row, so a new one is needed before the form can be
        // used again.
        NovoRegistro();
        return;
    }
    try {
        ClientDS1->Refresh();
    } catch (...) {
        // A list that cannot be read again keeps the rows it shows.
    }
    // With an answer other than yes no access rows are written, which leaves the new user
    // unrestricted.
    if (Message("Inclusão efetuada com sucesso.\rDeseja marcar as opções que o usuário não pode acessar ?", "SimNão",
                DialogType::Confirmation, this) == platform::ui::kResultYes)
        AbreAcessos(this);
    // Leaves the form ready for the next user, so several can be added in a row.
    NovoRegistro();
}

void TForm060::BotaoCancelaClick() {
    app::registers::CancelaInclusao(*this, [this] { NovoRegistro(); });
}

// ---- Alteration ---------------------------------------------------------------------------------

TForm062::TForm062(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração de Usuários"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do usuário a ser alterado"));
    frFiltro->clear();
    NomeEdit(Label3, frNome);
    frSenha = SenhaEdit(*this, GroupBox1);
    // The number identifies the row and links it to the access rows, so it is shown but not
    // editable.
    frNumero->setReadOnly(true);
    Bind(frNome, "T01_USUARIO");
    Bind(frNumero, "T01_NUMUSUARIO");
    BotaoAcessos = AddButton("BotaoAcessos", "Acessos",
                             QString::fromUtf8("Restringe o acesso do usuário às funções do sistema."));
    connect(BotaoAcessos, &QPushButton::clicked, this, [this] { BotaoAcessosClick(); });
}

void TForm062::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // When the window is activated again during an edit, just the focus is restored; running the
    // filter would reopen the list underneath the change in progress.
    if (PageControl1->currentWidget() != TabSheet1) return Focus(frNome);
    if (GradeVisivel())
        TForm942::FormActivate();
    else
        MostraAlteracao(false);
    BotaoFiltrarClick();
}

void TForm062::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    // Editing hides this button, so returning to the list shows it again. It stays visible over an
    // empty list, where BotaoAcessosClick does nothing.
    BotaoAcessos->setVisible(true);
    MontaFiltro();
}

void TForm062::MontaFiltro() {
    if (app::registers::AbreLista(*this, kUsuarios, ListaUsuarios(frFiltro->text()))) ConfiguraGrade();
}

void TForm062::ConfiguraGrade() {
    ColunasDaGrade(*this, "Altera");
    // The change button follows the list: without rows it is hidden together with the grid and the
    // navigation panel.
    BotaoAltera->setVisible(MostraLista(*this, PanelNavegacao));
}

void TForm062::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // Asked after the base handler, which decides whether the edit begins. If it does not, the
    // access button stays.
    if (EmAlteracao()) BotaoAcessos->setVisible(false);
}

void TForm062::PageControl1Change() {
    TForm942::PageControl1Change();
    // The counterpart of BotaoAlteraClick: back on the list page, the button hidden for the edit
    // returns.
    if (PageControl1->currentWidget() == TabSheet1) BotaoAcessos->setVisible(true);
}

void TForm062::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

void TForm062::BotaoOKClick() {
    platform::TClientDataSet& ds = *ClientDS1;
    if (app::registers::SemAlteracao(*this)) return;
    const QString name = frNome->text();
    if (QLineEdit* blank = FaltaNomeOuSenha(frNome, frSenha, this)) {
        // The page is switched first, so that the focus lands on a box the user can see.
        if (blank == frNome) PageControl1->setCurrentWidget(TabSheet2);
        return Focus(blank);
    }
    // The row's own number is excluded. If user 5, ANA, changes just the password, the search
    // skips number 5 and ANA is not reported as taken.
    if (NomeUsado(*Query0, name, [&] { return ds.FieldByName("T01_NumUsuario")->AsInteger(); })) {
        Message(kDuplicate, "OK", DialogType::Error, this);
        return Focus(frNome);
    }
    try {
        ds.Post();
    } catch (...) {
        // A value the row refuses stays out of it; applying the changes next reports the failure.
    }
    if (!app::registers::Grava(ds)) {
        Message("Ocorreu um erro na gravação dos dados. Tente novamente.", "OK", DialogType::Error, this);
        // Returning before the page changes leaves the user in the edit, where OK can be tried
        // again.
        return;
    }
    Message("Alteração efetuada com sucesso.", "OK", DialogType::Information, this);
    MostraAlteracao(false);
    PageControl1->setCurrentWidget(TabSheet1);
}

void TForm062::BotaoAcessosClick() {
    platform::TClientDataSet& ds = *ClientDS1;
    // The access button can be pressed with no list open or no row under the cursor, and there
    // would then be no user to open the tree for.
    if (!ds.Active() || ds.IsEmpty() || ds.Eof()) return;
    const int number = ds.FieldByName("T01_NumUsuario")->AsInteger();
    if (number <= 0) return;
    Message("Você deverá marcar apenas as opções que o usuário NÃO poderá acessar.\r\rPor padrão todas as opções "
            "estarão disponíveis.",
            "OK", DialogType::Information, this);
    // Must come before AbreAcessos, since the tree loads and saves the rows of whichever user
    // vConsulta names.
    TDM::Instance()->vConsulta = number;
    AbreAcessos(this);
}

// ---- Deletion -----------------------------------------------------------------------------------

TForm064::TForm064(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão de Usuários"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do usuário a ser excluído"));
    frFiltro->clear();
    // The Delete key takes the same path as the button, so the check for user 1 and the
    // confirmation apply to it too.
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TForm064::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // The list is read again on each activation, unlike the inclusion form, which keeps its open
    // dataset.
    BotaoFiltrarClick();
}

void TForm064::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm064::MontaFiltro() {
    if (app::registers::AbreLista(*this, kUsuarios, ListaUsuarios(frFiltro->text()))) ConfiguraGrade();
}

void TForm064::ConfiguraGrade() {
    ColunasDaGrade(*this, "Exclui");
    // No navigation panel is passed, so just the grid and the notice are switched.
    MostraLista(*this, nullptr);
}

void TForm064::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    // The base handler runs first, and its outcome is read from vExclui; without a visible grid
    // there is no row to delete.
    if (!vExclui || !GradeVisivel()) return;
    platform::TClientDataSet& ds = *ClientDS1;
    // Tested before the confirmation, so the user numbered 1 is refused without a question being
    // asked.
    if (ds.FieldByName("T01_NumUsuario")->AsInteger() == 1) {
        Message("Este usuário (001) não pode ser excluído.\rVocê pode alterar o nome e senha ao invés de excluí-lo.",
                "OK", DialogType::Error, this);
        return;
    }
    if (Message("Confirma a exclusão ?", "YesNo", DialogType::Confirmation, this) == platform::ui::kResultNo) {
        PosicionaRegistroDBgrid();
        return;
    }
    try {
        // Removes the row from the client dataset alone; the table is changed by Grava below.
        ds.Delete();
    } catch (...) {
        // A row that cannot be deleted leaves nothing to apply, and the write below reports the failure.
    }
    if (!app::registers::Grava(ds)) {
        try {
            // Brings the row back into the dataset, which would otherwise lack a user that the
            // table still holds.
            ds.CancelUpdates();
        } catch (...) {
            // Dropping the pending change is best effort: none of it was stored.
        }
        Message("Ocorreu um erro na exclusão do registro. Tente novamente.", "OK", DialogType::Error, this);
        Focus(DBGrid1);
        return;
    }
    // With at most one row left, the whole filter runs again so that the grid or the empty notice
    // is chosen anew: deleting the one listed user gives a count of 0 and the notice. With four
    // rows left of five, a refresh is enough.
    if (ds.Eof() || ds.RecordCount() <= 1) {
        BotaoFiltrarClick();
    } else {
        try {
            ds.Refresh();
        } catch (...) {
            // A list that cannot be read again keeps the rows it shows.
        }
    }
    PosicionaRegistroDBgrid();
}

}  // namespace app::access
