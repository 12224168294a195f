#include "app/registers/clients/client_forms.h"

#include "app/registers/common/party_steps.h"
#include "app/registers/common/register_steps.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include "app/shell/data/data_module.h"
#include "app/shell/data/statements.h"
#include "app/shell/utilities/utilities.h"
#include "engine/components/query/query.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/binding/field_binding.h"
#include "platform/ui/binding/grid_binding.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/seams/seams.h"
#include "platform/ui/validators/tax_id.h"

namespace app::registers {
namespace {


const Cadastro kClientes{
    "T04_NumCliente",
    "Select * From T04_CLIE   Where T04_Exclusao is Null and T04_NumCliente = -1 ",
    "T04_Desativado",
    "T04_Exclusao",
    "AtualizaCliente",
    "O nome do cliente precisa ser informado.",
    "Este cliente possui contas cadastradas (quitadas ou não).\rPara excluí-lo é necessário que ele não tenha sido "
    "utilizado em nenhuma conta a receber.\r\rPara evitar que ele seja utilizado em novas contas a receber, \rvocê "
    "poderá desativá-lo ao invés de excluí-lo. \r\rA desativação é realizada na janela de Alteração de Clientes.",
    {"Select * From T06_AREC   ", "Where ", "T06_Exclusao is Null and ", "T06_NumCliente = :P0     "}};

// The duplicate search of clients: name, CPF, CNPJ.
bool ConfirmaClientes(korvel::TKORVELQuery& q, const QStringList& lines, int firstText, const QString& name,
                      const QString& cpf, const QString& cnpj, const QString& lineBreak, QWidget* owner,
                      const std::function<void(korvel::TKORVELQuery&)>& setKey) {
    auto question = [&](const char* what) {
        return QString("Um cliente com este ") + what + " já foi cadastrado anteriormente." + lineBreak +
               "Deseja prosseguir com o cadastramento ?";
    };
    const Duplicado values[3] = {{"T04_Cliente", name, question("nome"), {}},
                                 {"T04_CPF", cpf, question("CPF"), "or T04_CPF  = :P%1 "},
                                 {"T04_CNPJ", cnpj, question("CNPJ"), "or T04_CNPJ = :P%1 "}};
    return ConfirmaDuplicados(q, lines, firstText, values, owner, setKey);
}

// The list statement of both list forms.
QString ListaClientes(const QString& filtro, bool parcial, const QString& order) {
    QString sql = "Select * From T04_CLIE Where T04_Exclusao is Null ";
    if (!app::shell::Trim(filtro).isEmpty()) sql += "and T04_Cliente like " + app::shell::LikeOperand(filtro, parcial);
    return sql + order;
}

// The grid's columns and titles of both list forms.
void ColunasDaGrade(TListRegisterForm& form, const QString& button) {
    platform::TClientDataSet& ds = *form.ClientDS1;
    const QString first = "Selecione o cliente e clique no botão \"" + button + "\"";
    const std::pair<const char*, QString> labels[] = {
        {"T04_Cliente", first}, {"T04_Desativado", "Desativado"}, {"T04_Telefone1", "Telefone 1"}, {"T04_Telefone2", "Telefone 2"}};
    for (const auto& [field, label] : labels)
        if (platform::TField* f = ds.FindField(field)) f->SetDisplayLabel(platform::ui::ToField(label));
    form.GridLink->SetColumns({platform::ui::GridColumn("T04_CLIENTE", first),
                               platform::ui::GridColumn("T04_DESATIVADO", "Desativado", Qt::AlignCenter, true),
                               platform::ui::GridColumn("T04_TELEFONE1", "Telefone 1"),
                               platform::ui::GridColumn("T04_TELEFONE2", "Telefone 2")});
}

}  // namespace

// ---- The controls -----------------------------------------------------------------------------

void ClientFields::Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero,
                         bool alteration) {
    frNome->setMaxLength(40);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    form.Bind(frNome, "T04_Cliente");
    form.Bind(frNumero, "T04_NumCliente");
    editors["T04_Cliente"] = frNome;
    FieldRows rows{form, group, editors};
    auto add = [&](const char* column, const QString& label, QWidget* editor) { return rows.Add(column, label, editor); };
    auto line = [&](const char* column, const QString& label, int length,
                    std::optional<platform::ui::LetterCase> letterCase = std::nullopt) {
        return rows.Line(column, label, length, letterCase);
    };
    T04_DATANASC = static_cast<platform::ui::DateEdit*>(add("T04_DATANASC", "Data de Nasc.", new platform::ui::DateEdit(group)));
    T04_DATACADASTRO =
        static_cast<platform::ui::DateEdit*>(add("T04_DATACADASTRO", "Data Cadastro", new platform::ui::DateEdit(group)));
    line("T04_ESCOLARIDADE", "Escolaridade", 30);
    line("T04_NATURALIDADE", "Naturalidade", 30);
    T04_SEXO2 = new QComboBox(group);
    T04_SEXO2->addItems({"", "M", "F"});
    add("T04_SEXO2", "Sexo", T04_SEXO2);
    line("T04_NOMEPAI", "Nome do Pai", 40);
    line("T04_NOMEMAE", "Nome da Mãe", 40);
    line("T04_CONJUGE", "Cônjuge", 40);
    line("T04_ENDERECO", "Endereço", 40);
    line("T04_PONTOREFER", "Ponto de Referência", 40);
    line("T04_INTERNET", "e-mail", 40, platform::ui::LetterCase::Lower);
    line("T04_CIDADE", "Cidade", 30);
    line("T04_BAIRRO", "Bairro", 20);
    line("T04_CEP", "CEP", 10);
    T04_ESTADO = rows.Estado("T04_ESTADO");
    line("T04_SITE", "Site", 40);
    line("T04_OBS1", "Observações", 60);
    line("T04_OBS2", "", 60);
    line("T04_IDENTIDADE", "Carteira Identidade", 15);
    T04_CPF = line("T04_CPF", "CPF", 13);
    T04_CNPJ = line("T04_CNPJ", "CNPJ", 15);
    platform::ui::SetTaxIdInput(*T04_CPF, 13);
    platform::ui::SetTaxIdInput(*T04_CNPJ, 15);
    line("T04_INSCRICAO", "Inscrição Estadual", 20);
    line("T04_Telefone1", "Telefone 1", 18);
    line("T04_Telefone2", "Telefone 2", 18);
    line("T04_FONECONTATO", "Telefone de Contato", 18);
    line("T04_NOMECONTATO", "Nome do Contato", 18);
    if (alteration) T04_Desativado = rows.Desativado("T04_Desativado", "Desativar Cliente Temporariamente");
    DuasColunas(group);
}

QWidget* ClientFields::Editor(const char* column) const {
    auto it = editors.find(column);
    return it == editors.end() ? nullptr : it->second;
}

// ---- Inclusion ----------------------------------------------------------------------------------

TForm100::TForm100(QWidget* parent) : TForm940(parent) {
    setWindowTitle("Inclusão de Clientes");
    Label3->setText("Nome do Cliente");
    Campos.Build(*this, GroupBox1, frNome, frNumero, false);
    OnExit(Campos.T04_CPF, [this] { T04_CPFExit(); });
    OnExit(Campos.T04_CNPJ, [this] { T04_CNPJExit(); });
}

void TForm100::FormActivate() { AtivaInclusao(*this, kClientes); }

void TForm100::NovoRegistro() { NovaInclusao(*this); }

void TForm100::BotaoOKClick() {
    if (!NomeInformado(frNome, kClientes, this)) return;
    const QStringList lines{"Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE ", "Where ", "T04_Exclusao is Null and ",
                            "( T04_Cliente  = :P0     "};
    if (!ConfirmaClientes(*Query0, lines, 0, frNome->text(), Campos.T04_CPF->text(), Campos.T04_CNPJ->text(), "\r",
                          this, {}))
        return;
    GravaInclusao(*this, kClientes);
}

void TForm100::BotaoCancelaClick() { CancelaInclusao(*this); }

void TForm100::T04_CPFExit() { ConfereDocumento(Campos.T04_CPF, true, "\r", this); }

void TForm100::T04_CNPJExit() { ConfereDocumento(Campos.T04_CNPJ, false, "\r", this); }

// ---- List and alteration ------------------------------------------------------------------------

TForm102::TForm102(QWidget* parent) : TForm942(parent) {
    setWindowTitle("Alteração de Clientes");
    Label1->setText("Filtro: Informe as iniciais do cliente a ser alterado");
    Label3->setText("Nome do Cliente");
    CheckBoxBuscaParcial = BuscaParcial(*this);
    Campos.Build(*this, GroupBox1, frNome, frNumero, true);
    OnExit(Campos.T04_CPF, [this] { T04_CPFExit(); });
    OnExit(Campos.T04_CNPJ, [this] { T04_CNPJExit(); });
}

void TForm102::FormActivate() { AtivaAlteracao(*this); }

void TForm102::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm102::MontaFiltro() {
    if (AbreLista(*this, kClientes,
                  ListaClientes(frFiltro->text(), CheckBoxBuscaParcial->isChecked(), " Order By T04_Cliente ")))
        ConfiguraGrade();
}

void TForm102::ConfiguraGrade() {
    ColunasDaGrade(*this, "Altera");
    MostraGrade(*this, PanelNavegacao, BotaoAltera);
    ClientDS1AfterScroll();
}

void TForm102::BotaoOKClick() {
    if (SemAlteracao(*this) || !NomeInformado(frNome, kClientes, this)) return;
    const int own = ClientDS1->FieldByName("T04_NumCliente")->AsInteger();
    const QStringList lines{"Select T04_Cliente, T04_CPF, T04_CNPJ From T04_CLIE ", "Where ", "T04_Exclusao is Null  and ",
                            "T04_NumCliente <> :P0 and ", "( T04_Cliente   = :P1     "};
    if (!ConfirmaClientes(*Query0, lines, 1, frNome->text(), Campos.T04_CPF->text(), Campos.T04_CNPJ->text(), "\n",
                          this, [own](korvel::TKORVELQuery& q) { q.ParamByName("P0")->SetAsInteger(own); }))
        return;
    GravaAlteracao(*this, kClientes);
}

void TForm102::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

void TForm102::T04_CPFExit() { ConfereDocumento(Campos.T04_CPF, true, "\n", this); }

void TForm102::T04_CNPJExit() { ConfereDocumento(Campos.T04_CNPJ, false, "\n", this); }

// ---- List and deletion --------------------------------------------------------------------------

TForm104::TForm104(QWidget* parent) : TForm944(parent) {
    setWindowTitle("Exclusão de Clientes");
    Label1->setText("Filtro: Informe as iniciais do cliente a ser excluído");
    CheckBoxBuscaParcial = BuscaParcial(*this);
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TForm104::FormActivate() { AtivaExclusao(*this); }

void TForm104::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm104::MontaFiltro() {
    if (AbreLista(*this, kClientes,
                  ListaClientes(frFiltro->text(), CheckBoxBuscaParcial->isChecked(), " Order By T04_Cliente  ")))
        ConfiguraGrade();
}

void TForm104::ConfiguraGrade() {
    ColunasDaGrade(*this, "Exclui");
    MostraGrade(*this, nullptr, nullptr);
}

void TForm104::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    ExcluiSemUso(*this, kClientes);
}

}  // namespace app::registers
