/*
 * Puts together the supplier windows over T05_FORN. Each form builds its controls and then hands
 * itself, with the description kFornecedores, to the shared steps that open the list, check the
 * name, store or delete. Control enters through overrides of the template's activation and button
 * methods. Where a list form extends a click, the base version runs first, because it settles the
 * page, the notice or the chosen row on which the supplier part then works. The list's SQL, the
 * grid columns and the duplicate search are helpers used by more than one form.
 */
#include "app/registers/suppliers/supplier_forms.h"

#include <QEvent>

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
#include "platform/ui/validators/tax_id.h"

namespace app::registers {
namespace {


// The duplicate search of suppliers: name, state registration, CNPJ.
bool ConfirmaFornecedores(korvel::TKORVELQuery& q, const QStringList& lines, int firstText, const QString& name,
                          const QString& inscricao, const QString& cnpj, QWidget* owner,
                          const std::function<void(korvel::TKORVELQuery&)>& setKey) {
    auto question = [](const char* what) {
        return QString::fromUtf8("Um fornecedor com ") + QString::fromUtf8(what) +
               QString::fromUtf8(" já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?");
    };
    // The name's line is empty because the caller's lines already end in its comparison. The other
    // two start with "or" and fall inside the parenthesis that the caller's last line opens. Their
    // parameter numbers stay open as %1, since the name is P0 in the inclusion but P1 in the
    // alteration.
    const Duplicado values[3] = {{"T05_Fornecedor", name, question("este nome"), {}},
                                 {"T05_Inscricao", inscricao, question("esta inscrição"), "or T05_Inscricao = :P%1 "},
                                 {"T05_CNPJ", cnpj, question("este CNPJ"), "or T05_CNPJ = :P%1 "}};
    return ConfirmaDuplicados(q, lines, firstText, values, owner, setKey);
}

// A filter of blanks counts as no filter and lists every supplier not deleted. Otherwise one
// "like" condition is added, with parcial passed on to LikeOperand. Each piece brings its own
// separating blank, which the next piece relies on.
QString ListaFornecedores(const QString& filtro, bool parcial) {
    QString sql = "Select * From T05_FORN Where T05_Exclusao is Null ";
    if (!app::shell::Trim(filtro).isEmpty())
        sql += "and T05_Fornecedor like " + app::shell::LikeOperand(filtro, parcial);
    return sql + " Order By T05_Fornecedor ";
}

// Needs the list open, since the labels are set on its fields. The button's caption goes into the
// first column's title: "Altera" gives: Selecione o fornecedor e clique no botão "Altera".
void ColunasDaGrade(TListRegisterForm& form, const QString& button) {
    platform::TClientDataSet& ds = *form.ClientDS1;
    const QString first = QString::fromUtf8("Selecione o fornecedor e clique no botão \"") + button + "\"";
    const std::pair<const char*, QString> labels[] = {
        {"T05_Fornecedor", first}, {"T05_Desativado", "Desativado"}, {"T05_Telefone1", "Telefone"}, {"T05_Contato", "Contato"}};
    for (const auto& [field, label] : labels)
        if (platform::TField* f = ds.FindField(field)) f->SetDisplayLabel(platform::ui::ToField(label));
    form.GridLink->SetColumns({platform::ui::GridColumn("T05_FORNECEDOR", first, Qt::AlignCenter),
                               platform::ui::GridColumn("T05_DESATIVADO", "Desativado", Qt::AlignCenter, true),
                               platform::ui::GridColumn("T05_TELEFONE1", "Telefone"),
                               platform::ui::GridColumn("T05_CONTATO", "Contato")});
}

// The values are matched to Cadastro's members by position, so their order must not change. The
// query for number -1 gives the columns of T05_FORN without rows as long as no supplier has that
// number. The last group is the usage search: payables not deleted that carry the supplier's
// number as P0.
const Cadastro kFornecedores{
    "T05_NumFornec",
    "Select * From T05_FORN   Where T05_Exclusao is Null and T05_NumFornec = -1 ",
    "T05_Desativado",
    "T05_Exclusao",
    "AtualizaFornec",
    "O nome do fornecedor precisa ser informado.",
    "Este fornecedor possui contas cadastradas (quitadas ou não).\rPara excluí-lo é necessário que ele não tenha sido "
    "utilizado em nenhuma conta a pagar.\r\rPara evitar que ele seja utilizado em novas contas a pagar, \rvocê poderá "
    "desativá-lo ao invés de excluí-lo. \r\rA desativação é realizada na janela de Alteração de Fornecedores.",
    {"Select * From T07_APAG   ", "Where ", "T07_Exclusao is Null and ", "T07_NumFornec = :P0      "}};

}  // namespace

// ---- The controls -----------------------------------------------------------------------------

void SupplierFields::Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero,
                           bool alteration) {
    // The template creates the name edit without limits. Upper case here matches the list's filter
    // edit, which also types upper case, so new names are found even where the database compares
    // letters exactly.
    frNome->setMaxLength(40);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    form.Bind(frNome, "T05_Fornecedor");
    form.Bind(frNumero, "T05_NumFornec");
    // The name edit is not added through FieldRows, so it is entered by hand. The map compares
    // keys exactly: the name is kept as "T05_Fornecedor", the rows below in upper case, and asking
    // for "T05_FORNECEDOR" gives null.
    editors["T05_Fornecedor"] = frNome;
    FieldRows rows{form, group, editors};
    T05_DATACADASTRO = static_cast<platform::ui::DateEdit*>(
        rows.Add("T05_DATACADASTRO", "Data Cadastro", new platform::ui::DateEdit(group)));
    rows.Line("T05_CONTATO", "Nome do Contato", 40);
    T05_CNPJ = rows.Line("T05_CNPJ", "CNPJ", 15);
    platform::ui::SetTaxIdInput(*T05_CNPJ, 15);
    T05_INSCRICAO = rows.Line("T05_INSCRICAO", "Inscr. Estadual", 20);
    rows.Line("T05_ENDERECO", QString::fromUtf8("Endereço"), 40);
    rows.Line("T05_PONTOREFER", QString::fromUtf8("Ponto de Referência"), 40);
    rows.Line("T05_INTERNET", "e-mail", 40, platform::ui::LetterCase::Lower);
    rows.Line("T05_CIDADE", "Cidade", 30);
    rows.Line("T05_BAIRRO", "Bairro", 20);
    rows.Line("T05_CEP", "CEP", 10);
    T05_ESTADO = rows.Estado("T05_ESTADO");
    rows.Line("T05_SITE", "Site", 40);
    rows.Line("T05_OBS1", QString::fromUtf8("Observações"), 60);
    rows.Line("T05_OBS2", "", 60);
    rows.Line("T05_TELEFONE1", "Telefone 1", 18);
    rows.Line("T05_TELEFONE2", "Telefone 2", 18);
    rows.Line("T05_FAX", "Fax", 18);
    // In the inclusion the pointer stays null, so code shared by both forms must test it before
    // use.
    if (alteration) T05_Desativado = rows.Desativado("T05_DESATIVADO", "Desativar Fornecedor Temporariamente");
    // Comes last because it rearranges the rows that exist at this moment: the name and 17 editors
    // make 18 in the inclusion, and the check box makes 19 in the alteration. A row added later
    // would miss the two columns.
    DuasColunas(group);
}

QWidget* SupplierFields::Editor(const char* column) const {
    auto it = editors.find(column);
    return it == editors.end() ? nullptr : it->second;
}

// ---- Inclusion ----------------------------------------------------------------------------------

TForm110::TForm110(QWidget* parent) : TForm940(parent) {
    setWindowTitle(QString::fromUtf8("Inclusão de Fornecedores"));
    Label3->setText("Fornecedor");
    Campos.Build(*this, GroupBox1, frNome, frNumero, false);
    // Must follow Build, which sets T05_CNPJ; before it the pointer is null.
    OnExit(Campos.T05_CNPJ, [this] { T05_CNPJExit(); });
}

void TForm110::FormActivate() { AtivaInclusao(*this, kFornecedores); }

void TForm110::NovoRegistro() { NovaInclusao(*this); }

// Each step can stop the next: a missing name, then a No to a duplicate question, leaves the form
// without storing anything. The template calls this only after the dates and amounts have passed
// its own test.
void TForm110::BotaoOKClick() {
    if (!NomeInformado(frNome, kFornecedores, this)) return;
    const QStringList lines{"Select T05_Fornecedor, T05_Inscricao, T05_CNPJ From T05_FORN ", "Where ",
                            "T05_Exclusao is Null and ", "( T05_Fornecedor = :P0   "};
    // The empty function at the end fits these lines, which have no key parameter: a new supplier
    // has no stored row to leave out, so the texts start at P0.
    if (!ConfirmaFornecedores(*Query0, lines, 0, frNome->text(), Campos.T05_INSCRICAO->text(), Campos.T05_CNPJ->text(),
                              this, {}))
        return;
    GravaInclusao(*this, kFornecedores);
}

void TForm110::BotaoCancelaClick() { CancelaInclusao(*this); }

void TForm110::T05_CNPJExit() { ConfereDocumento(Campos.T05_CNPJ, false, "\n", this); }

// ---- List and alteration ------------------------------------------------------------------------

TForm112::TForm112(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração de Fornecedores"));
    Label1->setText("Filtro: Informe as iniciais do fornecedor a ser alterado");
    Label3->setText("Fornecedor");
    CheckBoxBuscaParcial = BuscaParcial(*this);
    Campos.Build(*this, GroupBox1, frNome, frNumero, true);
    OnExit(Campos.T05_CNPJ, [this] { T05_CNPJExit(); });
}

void TForm112::FormActivate() { AtivaAlteracao(*this); }

void TForm112::BotaoFiltrarClick() {
    // When the alteration page is in front, the base click switches to the list page, and that
    // page change cancels the pending edit before the list is opened again.
    TForm942::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm112::MontaFiltro() {
    if (AbreLista(*this, kFornecedores, ListaFornecedores(frFiltro->text(), CheckBoxBuscaParcial->isChecked())))
        ConfiguraGrade();
}

void TForm112::ConfiguraGrade() {
    ColunasDaGrade(*this, "Altera");
    MostraGrade(*this, PanelNavegacao, BotaoAltera);
    // Called by hand so that the position label suits the list just opened without waiting for the
    // next scroll.
    ClientDS1AfterScroll();
}

void TForm112::BotaoOKClick() {
    if (SemAlteracao(*this) || !NomeInformado(frNome, kFornecedores, this)) return;
    // The row's own number is left out of the search. Without that, changing only the telephone of
    // supplier 7 would find row 7 itself and ask about its name. P0 is taken by the number, so the
    // texts start at 1, and the lambda keeps a copy of the number.
    const int own = ClientDS1->FieldByName("T05_NumFornec")->AsInteger();
    const QStringList lines{"Select T05_Fornecedor, T05_Inscricao, T05_CNPJ From T05_FORN ", "Where ",
                            "T05_Exclusao is Null   and ", "T05_NumFornec   <> :P0 and ", "( T05_Fornecedor = :P1     "};
    if (!ConfirmaFornecedores(*Query0, lines, 1, frNome->text(), Campos.T05_INSCRICAO->text(), Campos.T05_CNPJ->text(),
                              this, [own](korvel::TKORVELQuery& q) { q.ParamByName("P0")->SetAsInteger(own); }))
        return;
    GravaAlteracao(*this, kFornecedores);
}

void TForm112::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    // Runs the filter again with whatever frFiltro holds now, after the base has dropped the
    // pending change.
    BotaoFiltrarClick();
}

void TForm112::T05_CNPJExit() { ConfereDocumento(Campos.T05_CNPJ, false, "\n", this); }

// ---- List and deletion --------------------------------------------------------------------------

TForm114::TForm114(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão de Fornecedores"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do fornecedor a ser excluído"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    // The Delete key in the grid takes the same path as the button, with the same checks.
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TForm114::FormActivate() { AtivaExclusao(*this); }

void TForm114::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm114::MontaFiltro() {
    if (AbreLista(*this, kFornecedores, ListaFornecedores(frFiltro->text(), CheckBoxBuscaParcial->isChecked())))
        ConfiguraGrade();
}

void TForm114::ConfiguraGrade() {
    ColunasDaGrade(*this, "Exclui");
    MostraGrade(*this, nullptr, nullptr);
}

void TForm114::BotaoExcluiClick() {
    // The base click reports through vExclui and vPonteiro, not through a return value, so the
    // next step is called even when no row was chosen.
    TForm944::BotaoExcluiClick();
    ExcluiSemUso(*this, kFornecedores);
}

}  // namespace app::registers
