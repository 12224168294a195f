#include "app/registers/suppliers/supplier_forms.h"

#include <QEvent>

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
const char* const kWriteError = "Ocorreu um erro na gravação dos dados. Tente novamente.";

int Message(const QString& text, const QString& buttons, DialogType type, QWidget* owner) {
    return TDM::Instance()->MyMessage(text, buttons, type, owner);
}

void Focus(QWidget* w) {
    if (w && w->isEnabled() && !w->isHidden()) w->setFocus();
}

// The duplicate search of suppliers: name, state registration, CNPJ.
bool ConfirmaFornecedores(korvel::TKORVELQuery& q, const QStringList& lines, int firstText, const QString& name,
                          const QString& inscricao, const QString& cnpj, QWidget* owner,
                          const std::function<void(korvel::TKORVELQuery&)>& setKey) {
    auto question = [](const char* what) {
        return QString::fromUtf8("Um fornecedor com ") + QString::fromUtf8(what) +
               QString::fromUtf8(" já foi cadastrado anteriormente.\nDeseja prosseguir com o cadastramento ?");
    };
    const Duplicado values[3] = {{"T05_Fornecedor", name, question("este nome"), {}},
                                 {"T05_Inscricao", inscricao, question("esta inscrição"), "or T05_Inscricao = :P%1 "},
                                 {"T05_CNPJ", cnpj, question("este CNPJ"), "or T05_CNPJ = :P%1 "}};
    return ConfirmaDuplicados(q, lines, firstText, values, owner, setKey);
}

QString ListaFornecedores(const QString& filtro, bool parcial) {
    QString sql = "Select * From T05_FORN Where T05_Exclusao is Null ";
    if (!app::shell::Trim(filtro).isEmpty())
        sql += "and T05_Fornecedor like " + app::shell::LikeOperand(filtro, parcial);
    return sql + " Order By T05_Fornecedor ";
}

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

const char* const kEmUso =
    "Este fornecedor possui contas cadastradas (quitadas ou não).\rPara excluí-lo é necessário que ele não tenha sido "
    "utilizado em nenhuma conta a pagar.\r\rPara evitar que ele seja utilizado em novas contas a pagar, \rvocê poderá "
    "desativá-lo ao invés de excluí-lo. \r\rA desativação é realizada na janela de Alteração de Fornecedores.";

}  // namespace

// ---- The controls -----------------------------------------------------------------------------

void SupplierFields::Build(TRegisterForm& form, QGroupBox* group, QLineEdit* frNome, QSpinBox* frNumero,
                           bool alteration) {
    frNome->setMaxLength(40);
    platform::ui::SetLetterCase(*frNome, platform::ui::LetterCase::Upper);
    form.Bind(frNome, "T05_Fornecedor");
    form.Bind(frNumero, "T05_NumFornec");
    editors["T05_Fornecedor"] = frNome;
    FieldRows rows{form, group, editors};
    T05_DATACADASTRO = static_cast<platform::ui::DateEdit*>(
        rows.Add("T05_DATACADASTRO", "Data Cadastro", new platform::ui::DateEdit(group)));
    rows.Line("T05_CONTATO", "Nome do Contato", 40);
    T05_CNPJ = rows.Line("T05_CNPJ", "CNPJ", 15);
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
    if (alteration) T05_Desativado = rows.Desativado("T05_DESATIVADO", "Desativar Fornecedor Temporariamente");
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
    Campos.T05_CNPJ->installEventFilter(this);
}

bool TForm110::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == Campos.T05_CNPJ) T05_CNPJExit();
    return TForm940::eventFilter(watched, event);
}

void TForm110::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    if (ClientDS1->Active()) {
        Focus(frNome);
        return;
    }
    vCampoChave = "T05_NumFornec";
    if (!dm->AbreTabela(*ClientDS1, "Select * From T05_FORN   Where T05_Exclusao is Null and T05_NumFornec = -1 ", true))
        Message(QString::fromUtf8(kReadError), "OK", DialogType::Error, this);
    NovoRegistro();
}

void TForm110::NovoRegistro() {
    try {
        ClientDS1->Append();
    } catch (...) {
    }
    Focus(frNome);
}

void TForm110::BotaoOKClick() {
    const QString name = frNome->text();
    if (app::shell::Trim(name).isEmpty()) {
        Message(QString::fromUtf8("O nome do fornecedor precisa ser informado."), "OK", DialogType::Error, this);
        Focus(frNome);
        return;
    }
    const QStringList lines{"Select T05_Fornecedor, T05_Inscricao, T05_CNPJ From T05_FORN ", "Where ",
                            "T05_Exclusao is Null and ", "( T05_Fornecedor = :P0   "};
    if (!ConfirmaFornecedores(*Query0, lines, 0, name, Campos.T05_INSCRICAO->text(), Campos.T05_CNPJ->text(), this, {}))
        return;
    try {
        if (ClientDS1->State() == platform::TDataSetState::dsBrowse) ClientDS1->Edit();
        ClientDS1->FieldByName("T05_Desativado")->SetAsBoolean(false);
        ClientDS1->Post();
    } catch (...) {
    }
    if (Grava(*ClientDS1)) {
        TDM::Instance()->AtualizaFlagBancoDados("AtualizaFornec", true);
        Message(QString::fromUtf8("Inclusão efetuada com sucesso."), "OK", DialogType::Information, this);
        try {
            ClientDS1->Refresh();
        } catch (...) {
        }
        NovoRegistro();
    } else {
        Message(QString::fromUtf8(kWriteError), "OK", DialogType::Error, this);
        Focus(frNome);
    }
}

void TForm110::BotaoCancelaClick() {
    if (Message(QString::fromUtf8("Confirma o cancelamento da inclusão ?"), "YesNo", DialogType::Confirmation, this) ==
        platform::ui::kResultYes) {
        try {
            ClientDS1->Cancel();
        } catch (...) {
        }
        NovoRegistro();
    } else {
        Focus(frNome);
    }
}

void TForm110::T05_CNPJExit() { ConfereDocumento(Campos.T05_CNPJ, false, "\n", this); }

// ---- List and alteration ------------------------------------------------------------------------

TForm112::TForm112(QWidget* parent) : TForm942(parent) {
    setWindowTitle(QString::fromUtf8("Alteração de Fornecedores"));
    Label1->setText("Filtro: Informe as iniciais do fornecedor a ser alterado");
    Label3->setText("Fornecedor");
    CheckBoxBuscaParcial = BuscaParcial(*this);
    Campos.Build(*this, GroupBox1, frNome, frNumero, true);
    Campos.T05_CNPJ->installEventFilter(this);
}

bool TForm112::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == Campos.T05_CNPJ) T05_CNPJExit();
    return TForm942::eventFilter(watched, event);
}

void TForm112::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto || PageControl1->currentWidget() != TabSheet1) return;
    if (GradeVisivel()) {
        TForm942::FormActivate();
        BotaoFiltrarClick();
    } else {
        MostraAlteracao(false);
        Focus(frFiltro);
    }
}

void TForm112::BotaoFiltrarClick() {
    TForm942::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm112::MontaFiltro() {
    frAviso->show();
    vCampoChave = "T05_NumFornec";
    if (TDM::Instance()->AbreTabela(*ClientDS1, ListaFornecedores(frFiltro->text(), CheckBoxBuscaParcial->isChecked()),
                                    true))
        ConfiguraGrade();
    else
        Message(QString::fromUtf8(kReadError), "OK", DialogType::Error, this);
}

void TForm112::ConfiguraGrade() {
    ColunasDaGrade(*this, "Altera");
    MostraGrade(*this, PanelNavegacao, BotaoAltera);
    ClientDS1AfterScroll();
}

void TForm112::BotaoOKClick() {
    platform::TClientDataSet& ds = *ClientDS1;
    if (!Alterado(ds)) {
        MostraAlteracao(false);
        PageControl1->setCurrentWidget(TabSheet1);
        return;
    }
    const QString name = frNome->text();
    if (app::shell::Trim(name).isEmpty()) {
        Message(QString::fromUtf8("O nome do fornecedor precisa ser informado."), "OK", DialogType::Error, this);
        Focus(frNome);
        return;
    }
    const int own = ds.FieldByName("T05_NumFornec")->AsInteger();
    const QStringList lines{"Select T05_Fornecedor, T05_Inscricao, T05_CNPJ From T05_FORN ", "Where ",
                            "T05_Exclusao is Null   and ", "T05_NumFornec   <> :P0 and ", "( T05_Fornecedor = :P1     "};
    if (!ConfirmaFornecedores(*Query0, lines, 1, name, Campos.T05_INSCRICAO->text(), Campos.T05_CNPJ->text(), this,
                              [own](korvel::TKORVELQuery& q) { q.ParamByName("P0")->SetAsInteger(own); }))
        return;
    try {
        ds.Post();
    } catch (...) {
    }
    if (Grava(ds)) {
        TDM::Instance()->AtualizaFlagBancoDados("AtualizaFornec", true);
        Message(QString::fromUtf8("Alteração efetuada com sucesso."), "OK", DialogType::Information, this);
        MostraAlteracao(false);
        PageControl1->setCurrentWidget(TabSheet1);
    } else {
        Message(QString::fromUtf8(kWriteError), "OK", DialogType::Error, this);
    }
}

void TForm112::BotaoCancelaClick() {
    TForm942::BotaoCancelaClick();
    BotaoFiltrarClick();
}

void TForm112::T05_CNPJExit() { ConfereDocumento(Campos.T05_CNPJ, false, "\n", this); }

// ---- List and deletion --------------------------------------------------------------------------

TForm114::TForm114(QWidget* parent) : TForm944(parent) {
    setWindowTitle(QString::fromUtf8("Exclusão de Fornecedores"));
    Label1->setText(QString::fromUtf8("Filtro: Informe as iniciais do fornecedor a ser excluído"));
    CheckBoxBuscaParcial = BuscaParcial(*this);
    connect(DBGrid1, &platform::ui::GridView::DeletePressed, this, [this] { BotaoExcluiClick(); });
}

void TForm114::FormActivate() {
    TDM* dm = TDM::Instance();
    if (!dm || !dm->vProgramaAberto) return;
    if (GradeVisivel())
        BotaoFiltrarClick();
    else
        Focus(frFiltro);
}

void TForm114::BotaoFiltrarClick() {
    TForm944::BotaoFiltrarClick();
    MontaFiltro();
}

void TForm114::MontaFiltro() {
    frAviso->show();
    vCampoChave = "T05_NumFornec";
    if (TDM::Instance()->AbreTabela(*ClientDS1, ListaFornecedores(frFiltro->text(), CheckBoxBuscaParcial->isChecked()),
                                    true))
        ConfiguraGrade();
    else
        Message(QString::fromUtf8(kReadError), "OK", DialogType::Error, this);
}

void TForm114::ConfiguraGrade() {
    ColunasDaGrade(*this, "Exclui");
    MostraGrade(*this, nullptr, nullptr);
}

void TForm114::BotaoExcluiClick() {
    TForm944::BotaoExcluiClick();
    if (!vExclui || !GradeVisivel()) return;
    const int number = ClientDS1->FieldByName("T05_NumFornec")->AsInteger();
    if (TemLinhas(*Query0, {"Select * From T07_APAG   ", "Where ", "T07_Exclusao is Null and ", "T07_NumFornec = :P0      "},
                  [number](korvel::TKORVELQuery& q) { q.ParamByName("P0")->SetAsInteger(number); })) {
        Message(QString::fromUtf8(kEmUso), "OK", DialogType::Error, this);
        PosicionaRegistroDBgrid();
        return;
    }
    ExcluiLogicamente(*this, "T05_Exclusao", "AtualizaFornec");
}

}  // namespace app::registers
