/*
 * Implements the inclusion, alteration and deletion windows for account groups (T09_GRUP) and for
 * the accounts inside them (T10_PLAN). Each window checks its input here and then hands the write
 * to a shared register step, together with a Cadastro record or the column and update name. The
 * list windows build their SQL from the filter controls, open it in ClientDS1 and show the grid.
 * Duplicate checks run on a separate query, so the row being edited is not disturbed. Rows whose
 * exclusion column is filled are left out of these searches, and a record in use is to be disabled
 * instead of deleted.
 */
#include "app/registers/accounts/account_forms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/registers/common/party_steps.h"
#include "app/registers/common/register_steps.h"
#include "app/shell/data/data_module.h"
#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/editors/case_edit.h"

namespace app::registers {
namespace {

using app::shell::TDM;
using platform::ui::DialogType;

const char* const kReadError = "Ocorreu um erro na leitura dos dados. Tente novamente.";

void Error(const char* text, QWidget* owner, QWidget* focus = nullptr) {
    TDM::Instance()->MyMessage(QString::fromUtf8(text), "OK", DialogType::Error, owner);
    // The focus moves after the message has been answered, and only to a control that can take it.
    // isHidden is false for a control that is merely on a page not shown at the moment, so such a
    // control still gets the focus.
    if (focus && focus->isEnabled() && !focus->isHidden()) focus->setFocus();
}

void Anexa(platform::TClientDataSet& ds) {
    try {
        // The exception stops here so that a window can still open when no row can be added.
        ds.Append();
    } catch (...) {
        // Without a new row the page stays empty, and saving it reports the failure.
    }
}

QCheckBox* CaixaDesativado(TRegisterForm& form, QGroupBox* group, const char* column, const QString& caption) {
    std::map<QString, QWidget*> editors;
    // Counting starts at the layout's present row count, which puts the box below the rows already
    // there; starting at the top would lay it over them. The editors map is needed only for this
    // call.
    FieldRows rows{form, group, editors, static_cast<QGridLayout*>(group->layout())->rowCount()};
    return rows.Desativado(column, caption);
}

// The members are filled by position, so their order must follow Cadastro. The condition on number
// -1 opens the table with its columns but without rows, ready for an append. The last member holds
// the pieces of a search for the accounts of one group that are not deleted, so deleted accounts
// do not count as use.
const Cadastro kGrupos{
    "T09_NumGrupo",
    "Select * From T09_GRUP   Where T09_Exclusao is Null and T09_NumGrupo = -1 ",
    "T09_Desativado",
    "T09_Exclusao",
    "AtualizaGrupo",
    "O nome do grupo precisa ser informado.",
    "Este grupo foi utilizado no cadastro do plano de contas.\rPara evitar que ele seja utilizado novamente, você "
    "poderá \rdesativá-lo ao invés de excluí-lo.\r\rA desativação é realizada na janela de Alteração de Grupo de "
    "Contas.",
    {"Select * From T10_PLAN ", "Where ", "T10_NumGrupo = :P0  and", "T10_Exclusao is null   "}};

// The accounts' own checks come before the writes (ConfereConta), and their deletion guard
// searches both entry tables.
const Cadastro kContas{"T10_NumPlano", "", "T10_Desativado", "T10_Exclusao", "AtualizaPlano", "", "", {}};

// ---- Groups -----------------------------------------------------------------------------------

void NomeDoGrupo(TRegisterForm& form, QLineEdit* frNome, QSpinBox* frNumero) {
    frNome->setMaxLength(30);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    form.Bind(frNome, "T09_GRUPO");
    form.Bind(frNumero, "T09_NUMGRUPO");
}

// Looks for another live group with the same name. A negative own stands for a group not yet
// stored and compares with all live groups; otherwise the group's own number is left out, or
// saving it under its present name would find itself.
bool GrupoRepetido(korvel::TKORVELQuery& q, const QString& name, int own) {
    QStringList lines{"Select T09_Grupo from T09_GRUP ", "Where ", "T09_Exclusao is Null and "};
    // The parameter numbers shift with the case: for group 7 the number is P0 and the name P1,
    // while for a new group the name is P0. The assignments below follow the same test and must
    // change along with it.
    if (own >= 0) lines << "T09_NumGrupo <> :P0  and " << "T09_Grupo     = :P1      ";
    else lines << "T09_Grupo     = :P0      ";
    return TemLinhas(q, lines, [&](korvel::TKORVELQuery& query) {
        if (own >= 0) query.ParamByName("P0")->SetAsInteger(own);
        query.ParamByName(own >= 0 ? "P1" : "P0")->SetAsString(app::shell::ToTable(name));
    });
}

// Opens the group list for both the alteration and the deletion window. It returns false once a
// read error has been shown, so that callers do not go on to use a list that was not opened.
bool AbreGrupos(TListRegisterForm& form, QCheckBox* parcial, const QString& button, const QString& title,
                QWidget* navigation, QWidget* action) {
    form.frAviso->show();
    form.vCampoChave = "T09_NumGrupo";
    QString sql = "Select * From T09_GRUP Where T09_Exclusao  is Null  ";
    // A filter of blanks counts as no filter and lists all live groups, disabled ones included.
    // LikeOperand builds the operand from the typed text and the partial-search box.
    if (!app::shell::Trim(form.frFiltro->text()).isEmpty())
        sql += "and T09_Grupo like " + app::shell::LikeOperand(form.frFiltro->text(), parcial->isChecked());
    sql += " Order By T09_Grupo ";
    if (!TDM::Instance()->AbreTabela(*form.ClientDS1, sql, true)) {
        Error(kReadError, &form);
        return false;
    }
    // The heading of the name column doubles as the instruction to the user: title and button name
    // give a text ending in "Altera" or "Exclui" in quotes.
    const QString first = title + "\"" + button + "\"";
    // The label is set on the dataset field as well as on the grid column below. FindField may
    // give null, so each field is tested before use.
    if (platform::TField* f = form.ClientDS1->FindField("T09_Grupo")) f->SetDisplayLabel(platform::ui::ToField(first));
    if (platform::TField* f = form.ClientDS1->FindField("T09_Desativado")) {
        f->SetDisplayLabel("Desativado");
        f->SetDisplayWidth(10);
    }
    form.GridLink->SetColumns({platform::ui::GridColumn("T09_GRUPO", first),
                               platform::ui::GridColumn("T09_DESATIVADO", "Desativado", Qt::AlignCenter, true)});
    MostraGrade(form, navigation, action);
    return true;
}

// ---- Accounts ---------------------------------------------------------------------------------

bool ContaRepetida(korvel::TKORVELQuery& q, const QString& name, int64_t group, int own) {
    // A name has to be unique only within its group, so the same account name may appear in two
    // groups. As with groups, a negative own means an account not yet stored.
    QStringList lines{"Select T10_Plano from T10_PLAN ", "Where ", "T10_Exclusao is Null and "};
    if (own >= 0)
        lines << "T10_Plano     = :P0  and " << "T10_NumGrupo  = :P1  and " << "T10_NumPlano <> :P2      ";
    else
        lines << "T10_Plano     = :P0  and " << "T10_NumGrupo  = :P1      ";
    return TemLinhas(q, lines, [&](korvel::TKORVELQuery& query) {
        query.ParamByName("P0")->SetAsString(app::shell::ToTable(name));
        query.ParamByName("P1")->SetAsInteger(int32_t(group));
        // P2 exists only in the statement for a stored account; setting it for a new one would
        // address a parameter the query does not have.
        if (own >= 0) query.ParamByName("P2")->SetAsInteger(own);
    });
}

// The account checks of the inclusion and the alteration, in their order; false when one failed.
bool ConfereConta(TRegisterForm& form, QLineEdit* frNome, AccountFields& campos, int own) {
    if (app::shell::Trim(frNome->text()).isEmpty()) {
        Error("O nome da conta precisa ser informado.", &form, frNome);
        return false;
    }
    // This must come before the duplicate search, which needs a valid group key. An empty text
    // counts as no group even when a key remains.
    if (campos.T10_NumGrupo->currentText().isEmpty() || campos.T10_NumGrupo->Key() < 0) {
        Error("O grupo de conta precisa ser informado.", &form, campos.T10_NumGrupo);
        return false;
    }
    // Last of the checks because it alone reads the database.
    if (ContaRepetida(*form.Query0, frNome->text(), campos.T10_NumGrupo->Key(), own)) {
        Error("Uma conta com esta descrição já foi cadastrada anteriormente neste grupo de contas e nesta "
              "empresa.\n\rA gravação dos dados não pode ser efetuada.",
              &form, frNome);
        return false;
    }
    return true;
}

// Builds the choice between expense and revenue accounts that AbreContas reads. Despesas is chosen
// from the start, so the list is never opened without a type.
QGroupBox* RadioContas(TListRegisterForm& form, QRadioButton* (&items)[2]) {
    auto* box = new QGroupBox(" Contas de: ", form.Panel6);
    box->setObjectName("RadioGroup1");
    auto* radios = new QHBoxLayout(box);
    items[0] = new QRadioButton("Despesas", box);
    items[1] = new QRadioButton("Receitas", box);
    items[0]->setChecked(true);
    for (QRadioButton* item : items) {
        radios->addWidget(item);
        // clicked comes only from the user and only from the button pressed. With toggled, one
        // change would read the list twice, once for the button going off and once for the one
        // going on.
        QObject::connect(item, &QRadioButton::clicked, &form, [&form] { form.BotaoFiltrarClick(); });
    }
    // The layout of Panel6 must be a QHBoxLayout for this cast to hold; the position counts from
    // zero, so the box becomes the fourth item.
    static_cast<QHBoxLayout*>(form.Panel6->layout())->insertWidget(3, box);
    return box;
}

bool AbreContas(TListRegisterForm& form, QCheckBox* parcial, QRadioButton* (&items)[2], const QString& button,
                QWidget* navigation, QWidget* action) {
    form.frAviso->show();
    form.vCampoChave = "T10_NumPlano";
    // The join drops the accounts of a disabled group, while a disabled account in an active group
    // stays in the list and shows its mark. The group's name comes along for the grid and the sort
    // order.
    QString sql = "Select T10.*, T09_Grupo From T10_PLAN T10, T09_GRUP T09    Where T10_Exclusao  is Null          "
                  "and T09_Desativado = False         and T10_NumGrupo   = T09_NumGrupo      ";
    if (!app::shell::Trim(form.frFiltro->text()).isEmpty())
        sql += "and T10_Plano like " + app::shell::LikeOperand(form.frFiltro->text(), parcial->isChecked());
    // 1 stands for revenue and 0 for expense, the same values that the type buttons of
    // AccountFields write into T10_Tipo.
    sql += QString(" and T10_Tipo = %1").arg(items[1]->isChecked() ? 1 : 0);
    sql += " Order By T09_Grupo, T10_Plano ";
    // The old list is replaced only through this call; on failure the grid setup below is skipped.
    if (!TDM::Instance()->AbreTabela(*form.ClientDS1, sql, true)) {
        Error(kReadError, &form);
        return false;
    }
    const QString first = QString::fromUtf8("Selec. a conta e clique em \"") + button + "\"";
    const std::pair<const char*, QString> labels[] = {{"T10_Plano", first}, {"T10_Desativado", "Desativado"}, {"T09_Grupo", "Grupo"}};
    for (const auto& [field, label] : labels)
        if (platform::TField* f = form.ClientDS1->FindField(field)) f->SetDisplayLabel(platform::ui::ToField(label));
    if (platform::TField* f = form.ClientDS1->FindField("T10_Desativado")) f->SetDisplayWidth(10);
    form.GridLink->SetColumns({platform::ui::GridColumn("T09_GRUPO", "Grupo"), platform::ui::GridColumn("T10_PLANO", first),
                               platform::ui::GridColumn("T10_DESATIVADO", "Desativado", Qt::AlignCenter, true)});
    MostraGrade(form, navigation, action);
    return true;
}

// The joined group name never takes part in an update.
void GrupoSoLeitura(TRegisterForm& form) {
    // T09_Grupo comes from the other table of the join, so an update of T10_PLAN that named it
    // would refer to a column the table lacks.
    if (platform::TField* f = form.Query1->FindField("T09_Grupo")) f->SetProviderFlags(0);
}

}  // namespace

// ---- Group inclusion ----------------------------------------------------------------------------

TForm120::TForm120(QWidget* parent) : TForm940(parent) {
    setWindowTitle(QString::fromUtf8("Inclusão do Grupo de Contas"));
    Label3->setText("Nome do Grupo de de contas para o Plano de Contas");
    NomeDoGrupo(*this, frNome, frNumero);
    auto* grid = static_cast<QGridLayout*>(GroupBox1->layout());
    // Read after the controls are in place, so the explanatory lines go beneath them, each across
    // both columns.
    int row = grid->rowCount();
    for (const char* text : {"Você poderá usar o Grupo de \"Contas\" para separar as contas por grupo, por exemplo:",
                             "Grupo de Contas: IMPOSTOS", "Plano de Contas: ENERGIA ELÉTRICA, TELEFONE, ÁGUA",
                             "E assim ter uma totalização por grupo. O uso do Grupo de Contas é opcional."})
        grid->addWidget(new QLabel(QString::fromUtf8(text), GroupBox1), row++, 0, 1, 2);
}

void TForm120::FormActivate() { AtivaInclusao(*this, kGrupos); }

void TForm120::NovoRegistro() { NovaInclusao(*this); }

// The name is checked for presence before the duplicate search, so an empty name is never searched
// for. The -1 says that there is no stored group to leave out.
void TForm120::BotaoOKClick() {
    if (!NomeInformado(frNome, kGrupos, this)) return;
    if (GrupoRepetido(*Query0, frNome->text(), -1))
        return Error("Um grupo com este nome já foi cadastrado anteriormente.\rA gravação dos dados não pode ser efetuada.",
                     this, frNome);
    GravaInclusao(*this, kGrupos);
}

void TForm120::BotaoCancelaClick() { CancelaInclusao(*this); }

// ---- Group list and alteration ------------------------------------------------------------------

TForm122::TForm122(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração do Grupo de Contas"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("ALTERAÇÃO"));
    Label1->setText("Filtro: Informe as iniciais do grupo a ser alterado");
    Label3->setText(QString::fromUtf8("Descrição do Serviço"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    NomeDoGrupo(*this, frNome, frNumero);
    // Added after the name controls so that it takes the next free row of the same layout.
    T09_Desativado = CaixaDesativado(*this, GroupBox1, "T09_DESATIVADO", "Desativar grupo");
}

void TForm122::FormActivate() { AtivaAlteracao(*this); }

void TForm122::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    // The scroll handler is called by hand after a successful opening; after a failed read there
    // is no list for it to follow.
    if (AbreGrupos(*this, CheckBoxBuscaParcial, "Altera", QString::fromUtf8("Selecione o nome do grupo e clique no botão "),
                   PanelNavegacao, BotaoAltera))
        ClientDS1AfterScroll();
}

void TForm122::BotaoOKClick() {
    // An unchanged page ends here before any check, so no message can appear for a group that was
    // only looked at.
    if (SemAlteracao(*this) || !NomeInformado(frNome, kGrupos, this)) return;
    // The number is taken from the current row, which keeps the group from being reported as a
    // duplicate of itself.
    if (GrupoRepetido(*Query0, frNome->text(), ClientDS1->FieldByName("T09_NumGrupo")->AsInteger()))
        return Error("Um grupo com este nome já foi cadastrado anteriormente.\n\rA gravação dos dados não pode ser "
                     "efetuada.",
                     this, frNome);
    GravaAlteracao(*this, kGrupos);
}

void TForm122::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

// ---- Group list and deletion --------------------------------------------------------------------

TForm124::TForm124(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão do Grupo de Contas"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do grupo a ser excluído"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    // The Delete key in the grid takes the same path as the button, so both go through the same
    // checks.
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TForm124::FormActivate() { AtivaExclusao(*this); }

void TForm124::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    // The deletion window has no alteration page, so neither a navigation panel nor an action
    // button is passed.
    AbreGrupos(*this, CheckBoxBuscaParcial, "Exclui", QString::fromUtf8("Selecione o grupo e clique no botão "), nullptr,
               nullptr);
}

void TForm124::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    // kGrupos brings both the search for accounts of the group and the message that advises
    // disabling it.
    ExcluiSemUso(*this, kGrupos);
}

// ---- The account's controls ---------------------------------------------------------------------

void AccountFields::Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero) {
    // Creates the account controls shared by the inclusion and the alteration. The caller must
    // have the dataset and a grid layout in the group box ready, since the bindings and rows are
    // attached to them.
    frNome->setMaxLength(30);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    form.Bind(frNome, "T10_PLANO");
    form.Bind(frNumero, "T10_NUMPLANO");
    std::map<QString, QWidget*> editors;
    FieldRows rows{form, group, editors};
    T10_NumGrupo = new platform::ui::LookupCombo(group);
    T10_NumGrupo->setProperty("KeyField", "T09_NUMGRUPO");
    T10_NumGrupo->setMaxVisibleItems(9);
    rows.Add("T10_NUMGRUPO", "Pertencente ao grupo de contas", T10_NumGrupo);
    T10_TIPO = new QGroupBox(" Tipo da Conta ", group);
    T10_TIPO->setObjectName("T10_TIPO");
    auto* radios = new QHBoxLayout(T10_TIPO);
    Despesa = new QRadioButton("Conta de Despesa", T10_TIPO);
    Receita = new QRadioButton("Conta de Receita", T10_TIPO);
    radios->addWidget(Despesa);
    radios->addWidget(Receita);
    // The type box is placed by hand, so the row counter has to be advanced here; otherwise the
    // description line added below would land on the same row.
    static_cast<QGridLayout*>(group->layout())->addWidget(T10_TIPO, rows.row++, 1);
    // Choosing a type writes it into the row; the inclusion then moves to the description.
    for (int type = 0; type < 2; ++type)
        QObject::connect(type ? Receita : Despesa, &QRadioButton::clicked, &form, [&form, type, frNome] {
            try {
                platform::TClientDataSet& ds = *form.ClientDS1;
                // Only a row in browse state needs to be put into edit. A row being added is
                // already writable and must stay in insert state.
                if (ds.State() == platform::TDataSetState::dsBrowse) ds.Edit();
                ds.FieldByName("T10_Tipo")->SetAsInteger(type);
            } catch (...) {
                // The row keeps its former kind; saving writes what the row holds.
            }
            // The form's base class tells the inclusion from the alteration; in the alteration the
            // focus stays where the user clicked.
            if (dynamic_cast<TForm940*>(&form)) frNome->setFocus();
        });
    T10_OBS = rows.Line("T10_OBS", QString::fromUtf8("Histórico padrão a ser exibido na ocasião do lançamento"), 60);
}

// Shows the row's type on the two buttons, which are not bound to a column and so do not follow
// the row by themselves. Only 1 selects revenue; null, an unreadable field or another number
// selects expense. setChecked does not emit clicked, so showing the type never writes to the row.
void AccountFields::MostraTipo(TRegisterForm& form) {
    int type = 0;
    try {
        platform::TField* f = form.ClientDS1->FieldByName("T10_Tipo");
        type = f->IsNull() ? 0 : f->AsInteger();
    } catch (...) {
        // An unreadable kind counts as none (0).
    }
    (type == 1 ? Receita : Despesa)->setChecked(true);
}

// ---- Account inclusion --------------------------------------------------------------------------

TForm130::TForm130(QWidget* parent) : TForm940(parent) {
    setWindowTitle(QString::fromUtf8("Inclusão do Plano de Contas"));
    Label3->setText(QString::fromUtf8("Descrição da Conta"));
    Campos.Build(*this, GroupBox1, frNome, frNumero);
}

void TForm130::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // Filled again at each activation, even when the dataset is already open, so groups added
    // meanwhile can be chosen.
    dm->PreencheDBlookup(*Campos.T10_NumGrupo, "T09_GRUP", QString::fromUtf8("Inclusão"));
    // An open dataset means the window was activated before; returning here keeps the account
    // being typed from being replaced by a new row.
    if (ClientDS1->Active()) return;
    vCampoChave = "T10_NumPlano";
    if (!dm->AbreTabela(*ClientDS1, "Select * From T10_PLAN   Where T10_Exclusao is Null and T10_NumPlano = -1 ", true))
        Error(kReadError, this);
    NovoRegistro();
}

// The row is added first, then given type 0, and only then shown, because MostraTipo reads the
// type from the row. Without that step the buttons would keep the choice made for the previous
// account.
void TForm130::NovoRegistro() {
    Anexa(*ClientDS1);
    try {
        ClientDS1->FieldByName("T10_Tipo")->SetAsInteger(0);
    } catch (...) {
        // The kind stays unset; the kind buttons show none chosen.
    }
    Campos.MostraTipo(*this);
    frNome->setFocus();
}

void TForm130::BotaoOKClick() {
    if (!ConfereConta(*this, frNome, Campos, -1)) return;
    // NovoRegistro is handed over so that the next account also starts with type 0 and the buttons
    // set to match, which a bare append would not do.
    GravaInclusao(*this, kContas, [this] { NovoRegistro(); });
}

void TForm130::BotaoCancelaClick() { CancelaInclusao(*this, [this] { NovoRegistro(); }); }

// ---- Account list and alteration ----------------------------------------------------------------

TForm132::TForm132(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração do Plano de Contas"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), QString::fromUtf8("ALTERAÇÃO"));
    Label1->setText("Filtro: Informe as iniciais do plano de contas a ser alterado");
    Label3->setText(QString::fromUtf8("Descrição da Conta"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    // The list's type buttons and those of the account page are separate sets: these filter the
    // list, while the ones built by Campos change the row.
    RadioGroup1 = RadioContas(*this, Items);
    Campos.Build(*this, GroupBox1, frNome, frNumero);
    T10_Desativado = CaixaDesativado(*this, GroupBox1, "T10_DESATIVADO", "Desativar plano de contas");
}

// Done after each opening, because the field can be looked up only once the query has its fields.
void TForm132::Query1AfterOpen() {
    TForm942::Query1AfterOpen();
    GrupoSoLeitura(*this);
}

void TForm132::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    // The groups are loaded before the list is activated, so the lookup can show the name
    // belonging to a row's group key.
    dm->PreencheDBlookup(*Campos.T10_NumGrupo, "T09_GRUP", QString::fromUtf8("Inclusão"));
    AtivaAlteracao(*this);
}

void TForm132::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    if (AbreContas(*this, CheckBoxBuscaParcial, Items, "Altera", PanelNavegacao, BotaoAltera)) ClientDS1AfterScroll();
}

void TForm132::BotaoAlteraClick() {
    TForm942::BotaoAlteraClick();
    // Without this the type buttons would still show the account altered before. It is skipped
    // when the base class did not enter the alteration.
    if (EmAlteracao()) Campos.MostraTipo(*this);
}

void TForm132::BotaoOKClick() {
    // SemAlteracao is asked first, so an unchanged account is neither checked nor written. The
    // account's own number keeps it out of the duplicate search.
    if (SemAlteracao(*this) || !ConfereConta(*this, frNome, Campos, ClientDS1->FieldByName("T10_NumPlano")->AsInteger()))
        return;
    GravaAlteracao(*this, kContas);
}

void TForm132::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

// ---- Account list and deletion ------------------------------------------------------------------

TForm134::TForm134(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão do Plano de Contas"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do plano de contas a ser excluído"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    RadioGroup1 = RadioContas(*this, Items);
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

// The deletion list uses the same join as the alteration list, so the group's name is kept out of
// the updates here too.
void TForm134::Query1AfterOpen() {
    TForm944::Query1AfterOpen();
    GrupoSoLeitura(*this);
}

void TForm134::FormActivate() { AtivaExclusao(*this); }

void TForm134::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    AbreContas(*this, CheckBoxBuscaParcial, Items, "Exclui", nullptr, nullptr);
}

void TForm134::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    // The base class runs first, and vExclui is looked at only afterwards; the grid must be
    // showing as well, since the account is taken from its current row.
    if (!vExclui || !GradeVisivel()) return;
    const int number = ClientDS1->FieldByName("T10_NumPlano")->AsInteger();
    // The data module's scratch query: live receivables and payables booked to the account.
    korvel::TKORVELQuery& q = TDM::Instance()->Query0();
    // One entry in either table is enough to keep the account. Settled entries count as use
    // because only the exclusion column is tested, and deleted entries do not count. The parameter
    // stands in both halves of the union, so it may appear twice in the list and is set by name at
    // each place.
    const bool used = TemLinhas(q,
                                {"Select T06_Valor as MEM_Valor ", "From   T06_AREC               ",
                                 "Where                         ", "T06_Exclusao is Null      and ",
                                 "T06_NumPlano = :pNumPlano     ", "UNION ", "Select T07_Valor as MEM_Valor ",
                                 "  From T07_APAG               ", "Where                         ",
                                 "T07_Exclusao  is Null     and ", "T07_NumPlano = :pNumPlano     "},
                                [number](korvel::TKORVELQuery& query) {
                                    // One value for every occurrence of the parameter.
                                    for (int i = 0; i < query.Params().Count(); ++i)
                                        if (query.Params().Items(i)->Name() == "pNumPlano")
                                            query.Params().Items(i)->SetAsInteger(number);
                                });
    if (used) {
        Error("Este plano de contas foi utilizado no cadastro de contas a pagar ou a receber.\rPara evitar que ele seja "
              "utilizado novamente, você poderá \rdesativá-lo ao invés de excluí-lo.\r\rA desativação é realizada na "
              "janela de Alteração do Plano de Contas.",
              this);
        return;
    }
    // The row stays in the table. With T10_Exclusao filled it drops out of the lists and of the
    // duplicate search, so its name can be used again in the same group.
    ExcluiLogicamente(*this, "T10_Exclusao", "AtualizaPlano");
}

}  // namespace app::registers
