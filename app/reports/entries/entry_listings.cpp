/*
 * Drives ten listings of payables and receivables from one form class and one table of
 * definitions. A definition supplies the texts, select, filter line, sort orders and grouping; the
 * constructor turns it into widgets and report bands, and LinhasLancamentos combines it with the
 * user's choices into a statement. PreparaRelatorio then checks the dates, opens the rows into
 * ClientDS1 and zeroes the remainder of settled ones before printing. One index (0 issue, 1 due, 2
 * settlement date) runs through the radio buttons, titles, captions, column names and sort orders,
 * so these arrays must keep the same order.
 */
#include "app/reports/entries/entry_listings.h"

#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/case_edit.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::reports {

using namespace platform::report;

namespace {

// Titles of the period box for the listings that don't group by date, indexed by date kind;
// kDatasPorData serves the two that do.
const char* const kDatasPagar[3] = {" Com emissão em: ", " Com vencimento em ", " Com quitação em: "};
const char* const kDatasPorData[3] = {" Com emissão em: ", " Com Vencimento em: ", " Com Quitação em: "};
const char* const kSubtotaisPorData[3] = {"Sub-Totalizar por data de emissão", "Sub-Totalizar por data de vencim.",
                                          "Sub-Totalizar por data de quitação"};
const char* const kLegendaPagar =
    " Emissão   Vencimento  Quitação  Documento  Parcela     Valor a Pagar         Valor Pago";
const char* const kLegendaReceber =
    " Emissão   Vencimento  Quitação  Documento  Parcela   Valor a Receber       Val.Recebido";
const char* const kLegendaReceber2 =
    " Emissão   Vencimento  Quitação  Documento  Parcela   Valor a Receber      Val.Recebido";
// The dashes mark the column grid that the detail repeats in numbers: runs of 10, 10, 10, 10, 7,
// 17 and 18 characters with one space between them start at columns 0, 11, 22, 33, 44, 52 and 70.
// A changed width has to be carried into the captions, MontaRelatorio and the column constants
// together.
const char* const kRegua = "---------- ---------- ---------- ---------- ------- ----------------- ------------------";

// Shared by the payable listings by date, document and supplier. The last condition has no
// trailing "and" because the conditions LinhasLancamentos appends start with one. The comma joins
// are inner joins, so an entry whose supplier number has no match in T05_FORN is not listed.
// qValorRec is only a first value: PreparaRelatorio sets it to 0 for entries with a paid amount.
const std::vector<const char*> kSelecaoPagar{
    "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
    "       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , ",
    "       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec,                              ",
    "      (T07_VALOR - T07_VALORPAGO) AS qValorRec ",
    "From T07_APAG, T05_FORN ",
    "Where                   ",
    "T07_Exclusao  is Null             and ",
    "T07_NumFornec     = T05_NumFornec and ",
    "T07_Transferencia = False         and ",
    "T07_ChequePre     = False         and ",
    "T07_SaldoInicial  = False             "};

// third is the whole select line with document and instalment, trailing comma included; the
// by-customer listing passes one that also selects T04_NumCliente, which its sort uses. The
// pointer is stored in the table, so it must be a string literal. Unlike the payable select, this
// one has no conditions on transfers, post-dated cheques or opening balances.
std::vector<const char*> SelecaoReceber(const char* third) {
    return {"Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
            "       T06_HISTORICO, T04_CLIENTE , T06_VALOR   , T06_VALORPAGO , ",
            third,
            "      (T06_VALOR - T06_VALORPAGO) AS qValorRec ",
            "From T06_AREC, T04_CLIE ",
            "Where                   ",
            "T06_Exclusao  is Null           and ",
            "T06_NumCliente = T04_NumCliente     "};
}

// Entries are found by position: DefinicaoLancamentos casts a LancamentosId to an index, so a new
// listing must stand where its enumerator's value points, and reordering the entries would open
// the wrong form. An index past the end throws std::out_of_range. The designated initializers must
// follow the member order of ListagemLancamentos.
const std::vector<ListagemLancamentos>& Listagens() {
    using F = FiltroLancamentos;
    using G = GrupoLancamentos;
    const char* const fornecedor = " Informe o nome do fornecedor  (opcional) ";
    const char* const cliente = " Informe o nome do cliente  (opcional) ";
    const char* const documento = " Informe o número do documento (opcional) ";
    const char* const plano = " Informe a conta do plano de contas (opcional) ";
    const char* const grupo = " Informe o nome do grupo de contas (opcional) ";
    // In each entry the grouping and the sort orders belong together: a group breaks when its
    // field changes from one row to the next, so the break field has to lead the order.
    // GrupoEConta breaks on T09_GRUPO and then T10_PLANO, and its orders sort by group before
    // account. The chosen date comes last and orders the entries inside a group, except when
    // grouping by date, where it comes first.
    static const std::vector<ListagemLancamentos> listagens{
        {
            .forma = "TForm380",
            .caption = "Relação das Contas a Pagar/Pagas por Data",
            .titulos = {"Relação das contas a pagar/pagas com emissão no período de ",
                        "Relação das contas a pagar/pagas com vencimento no período de ",
                        "Relação das contas pagas com quitação no período de "},
            .pagar = true,
            .filtro = F::Combo,
            .caixaFiltro = fornecedor,
            .tabelaLookup = "T05_FORN",
            .modoLookup = "Inclusão",
            .chave = "T05_NumFornec",
            .grupo = G::Data,
            .subtotal = "Sub-Totalizar por data de emissão",
            .relabelSubtotal = true,
            .caixasData = {kDatasPorData[0], kDatasPorData[1], kDatasPorData[2]},
            .selecao = kSelecaoPagar,
            .linhaFiltro = "and T05_NumFornec = :P2 ",
            .ordens = {"Order by T07_Emissao, T05_Fornecedor    ", "Order by T07_Vencimento, T05_Fornecedor ",
                       "Order by T07_Quitacao, T05_Fornecedor   "},
            .legenda = kLegendaPagar,
        },
        {
            .forma = "TForm382",
            .caption = "Relação das Contas a Pagar/Pagas por Documento",
            .titulos = {"Relação das contas a pagar/pagas por documento emitidas em ",
                        "Relação das contas a pagar/pagas por documento com venc. em ",
                        "Relação das contas pagas por documento com quitação em "},
            .pagar = true,
            .filtro = F::Documento,
            .caixaFiltro = documento,
            .tabelaLookup = "",
            .modoLookup = "",
            .chave = "",
            .grupo = G::Documento,
            .subtotal = "Sub-totalizar por documento",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = kSelecaoPagar,
            .linhaFiltro = "and  T07_Documento = :P2 ",
            .ordens = {"Order by T07_Documento, T07_Emissao    ", "Order by T07_Documento, T07_Vencimento ",
                       "Order by T07_Documento, T07_Quitacao   "},
            .legenda = kLegendaPagar,
        },
        {
            .forma = "TForm384",
            .caption = "Relação das Contas a Pagar/Pagas por Fornecedor",
            .titulos = {"Relação das contas a pagar/pagas por fornecedor emitidas em ",
                        "Relação das contas a pagar/pagas por fornecedor com venc. em ",
                        "Relação das contas pagas por fornecedor com quitação em "},
            .pagar = true,
            .filtro = F::Combo,
            .caixaFiltro = fornecedor,
            .tabelaLookup = "T05_FORN",
            .modoLookup = "Inclusão",
            .chave = "T05_NumFornec",
            .grupo = G::Parte,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = kSelecaoPagar,
            .linhaFiltro = "and  T05_NumFornec = :P2 ",
            .ordens = {"Order By T05_Fornecedor, T05_NumFornec, T07_Emissao   ",
                       "Order By T05_Fornecedor, T05_NumFornec, T07_Vencimento",
                       "Order By T05_Fornecedor, T05_NumFornec, T07_Quitacao  "},
            .legenda = kLegendaPagar,
        },
        {
            .forma = "TForm390",
            .caption = "Relação das Contas a Receber/Recebidas por Data",
            .titulos = {"Relação das contas a receber/recebidas com emissão no período de ",
                        "Relação das contas a receber/recebidas com vencimento no período de ",
                        "Relação das contas recebidas com quitação no período de "},
            .pagar = false,
            .filtro = F::Combo,
            .caixaFiltro = cliente,
            .tabelaLookup = "T04_CLIE",
            .modoLookup = "Inclusão",
            .chave = "T04_NumCliente",
            .grupo = G::Data,
            .subtotal = "Sub-totalizar por data de emissão",
            .relabelSubtotal = true,
            .caixasData = {kDatasPorData[0], kDatasPorData[1], kDatasPorData[2]},
            .selecao = SelecaoReceber("       T06_DOCUMENTO, T06_PARCELA ,                               "),
            .linhaFiltro = "and T04_NumCliente = :P2 ",
            .ordens = {"Order by T06_Emissao      ", "Order by T06_Vencimento   ", "Order by T06_Quitacao     "},
            .legenda = kLegendaReceber,
        },
        {
            .forma = "TForm392",
            .caption = "Relação das Contas a Receber/Recebidas por Documento",
            .titulos = {"Relação das contas a receber/recebidas por documento emitidas em ",
                        "Relação das contas a receber/recebidas por documento com venc. em ",
                        "Relação das contas recebidas por documento com quitação em "},
            .pagar = false,
            .filtro = F::Documento,
            .caixaFiltro = documento,
            .tabelaLookup = "",
            .modoLookup = "",
            .chave = "",
            .grupo = G::Documento,
            .subtotal = "Sub-totalizar por documento",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = SelecaoReceber("       T06_DOCUMENTO, T06_PARCELA ,                               "),
            .linhaFiltro = "and  T06_Documento = :P2 ",
            .ordens = {"Order by T06_Documento, T06_Emissao    ", "Order by T06_Documento, T06_Vencimento ",
                       "Order by T06_Documento, T06_Quitacao   "},
            .legenda = kLegendaReceber2,
        },
        {
            .forma = "TForm394",
            .caption = "Relação das Contas a Receber/Recebidas por Cliente",
            .titulos = {"Relação das contas a receber/recebidas por cliente emitidas em ",
                        "Relação das contas a receber/recebidas por cliente com venc. em ",
                        "Relação das contas recebidas por cliente com quitação em "},
            .pagar = false,
            .filtro = F::Combo,
            .caixaFiltro = cliente,
            .tabelaLookup = "T04_CLIE",
            .modoLookup = "Inclusão",
            .chave = "T04_NumCliente",
            .grupo = G::Parte,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = SelecaoReceber("       T06_DOCUMENTO, T06_PARCELA , T04_NumCliente,               "),
            .linhaFiltro = "and T04_NumCliente = :P2 ",
            .ordens = {"Order by T04_Cliente, T04_NumCliente, T06_Emissao    ",
                       "Order by T04_Cliente, T04_NumCliente, T06_Vencimento ",
                       "Order by T04_Cliente, T04_NumCliente, T06_Quitacao   "},
            .legenda = kLegendaReceber2,
        },
        {
            .forma = "TForm386",
            .caption = "Relação das Contas a Pagar/Pagas por Plano de Contas",
            .titulos = {"Relação das contas a pagar/pagas por plano de contas emitidas em ",
                        "Relação das contas a pagar/pagas por plano de contas com venc. em ",
                        "Relação das contas pagas por plano de contas com quitação em "},
            .pagar = true,
            .filtro = F::Combo,
            .caixaFiltro = plano,
            .tabelaLookup = "T10_PLAN",
            .modoLookup = "Despesas",
            .chave = "T10_NumPlano",
            .grupo = G::Conta,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = {"Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
                        "       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , ",
                        "       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec, T10_PLANO     , ",
                        "       T07_NUMPLANO , (T07_VALOR - T07_VALORPAGO) AS qValorRec        ",
                        "From T07_APAG, T05_FORN, T10_PLAN   ",
                        "Where                               ",
                        "T07_Exclusao  is Null           and ",
                        "T07_NumFornec   = T05_NumFornec and ",
                        "T07_NumPlano    = T10_NumPlano  and ",
                        "T07_Transferencia = False       and ",
                        "T07_ChequePre     = False       and ",
                        "T07_SaldoInicial  = False           "},
            .linhaFiltro = "and  T07_NumPlano = :P2 ",
            .ordens = {"Order By T10_Plano, T07_NumPlano, T07_Emissao   ", "Order By T10_Plano, T07_NumPlano, T07_Vencimento",
                       "Order By T10_Plano, T07_NumPlano, T07_Quitacao  "},
            .legenda = kLegendaPagar,
        },
        {
            .forma = "TForm387",
            .caption = "Relação das Contas a Pagar/Pagas por Grupo de Contas",
            .titulos = {"Relação das contas a pagar/pagas por grupo de contas emitidas em ",
                        "Relação das contas a pagar/pagas por grupo de contas com venc. em ",
                        "Relação das contas pagas por grupo de contas com quitação em "},
            .pagar = true,
            .filtro = F::Combo,
            .caixaFiltro = grupo,
            .tabelaLookup = "T09_GRUP",
            .modoLookup = "Inclusão",
            .chave = "T09_NumGrupo",
            .grupo = G::GrupoEConta,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = {"Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
                        "       T07_HISTORICO, T05_Fornecedor , T07_VALOR    , T07_VALORPAGO , ",
                        "       T07_DOCUMENTO, T07_PARCELA    , T05_NumFornec, T10_PLANO     , ",
                        "       T07_NUMPLANO , (T07_VALOR - T07_VALORPAGO) AS qValorRec      , ",
                        "       T09_NUMGRUPO , T09_GRUPO     ",
                        "From T07_APAG, T05_FORN, T10_PLAN, T09_GRUP ",
                        "Where ",
                        "T07_Exclusao  is Null           and ",
                        "T07_NumFornec   = T05_NumFornec and ",
                        "T07_NumPlano    = T10_NumPlano  and ",
                        "T10_NumGrupo    = T09_NumGrupo  and ",
                        "T07_Transferencia = False       and ",
                        "T07_ChequePre     = False       and ",
                        "T07_SaldoInicial  = False           "},
            .linhaFiltro = "and  T09_NumGrupo = :P2 ",
            .ordens = {"Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Emissao   ",
                       "Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Vencimento",
                       "Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Quitacao  "},
            .legenda = kLegendaPagar,
        },
        {
            .forma = "TForm396",
            .caption = "Relação das Contas a Receber/Recebidas por Plano de Contas",
            .titulos = {"Relação das contas a receber/recebidas por plano de contas emitidas em ",
                        "Relação das contas a receber/recebidas por plano de contas com venc. em ",
                        "Relação das contas recebidas por plano de contas com quitação em "},
            .pagar = false,
            .filtro = F::Combo,
            .caixaFiltro = plano,
            .tabelaLookup = "T10_PLAN",
            .modoLookup = "Receitas",
            .chave = "T10_NumPlano",
            .grupo = G::Conta,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = {"Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
                        "       T06_HISTORICO, T04_CLIENTE , T06_VALOR   , T06_VALORPAGO , ",
                        "       T06_DOCUMENTO, T06_PARCELA , T10_PLANO   , T04_NumCliente, ",
                        "       T06_NumPlano , (T06_VALOR - T06_VALORPAGO) AS qValorRec    ",
                        "From T06_AREC, T04_CLIE, T10_PLAN   ",
                        "Where                               ",
                        "T06_Exclusao  is Null           and ",
                        "T06_NumCliente = T04_NumCliente and ",
                        "T06_NumPlano   = T10_NumPlano       "},
            .linhaFiltro = "and T06_NumPlano = :P2 ",
            .ordens = {"Order by T10_Plano, T06_NumPlano, T06_Emissao    ", "Order by T10_Plano, T06_NumPlano, T06_Vencimento ",
                       "Order by T10_Plano, T06_NumPlano, T06_Quitacao   "},
            .legenda = kLegendaReceber2,
        },
        {
            .forma = "TForm397",
            .caption = "Relação das Contas a Receber/Recebidas por Grupo de Contas",
            .titulos = {"Relação das contas a receber/recebidas por grupo de contas emitidas em ",
                        "Relação das contas a receber/recebidas por grupo de contas com venc. em ",
                        "Relação das contas recebidas por grupo de contas com quitação em "},
            .pagar = false,
            .filtro = F::Combo,
            .caixaFiltro = grupo,
            .tabelaLookup = "T09_GRUP",
            .modoLookup = "Inclusão",
            .chave = "T09_NumGrupo",
            .grupo = G::GrupoEConta,
            .subtotal = "",
            .relabelSubtotal = false,
            .caixasData = {kDatasPagar[0], kDatasPagar[1], kDatasPagar[2]},
            .selecao = {"Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
                        "       T06_HISTORICO, T04_CLIENTE , T06_VALOR   , T06_VALORPAGO , ",
                        "       T06_DOCUMENTO, T06_PARCELA , T10_PLANO   , T04_NumCliente, ",
                        "       T06_NumPlano , (T06_VALOR - T06_VALORPAGO) AS qValorRec  , ",
                        "       T09_NUMGRUPO , T09_GRUPO     ",
                        "From T06_AREC, T04_CLIE, T10_PLAN, T09_GRUP ",
                        "Where ",
                        "T06_Exclusao  is Null           and ",
                        "T06_NumCliente = T04_NumCliente and ",
                        "T06_NumPlano   = T10_NumPlano   and ",
                        "T10_NumGrupo   = T09_NumGrupo       "},
            .linhaFiltro = "and  T09_NumGrupo = :P2 ",
            .ordens = {"Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Emissao   ",
                       "Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Vencimento",
                       "Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Quitacao  "},
            .legenda = kLegendaReceber2,
        },
    };
    return listagens;
}

// Two spellings of the same three columns: kDatas names the dataset field a group breaks on,
// kDatasSQL goes into the statement text.
const char* const kDatas[3] = {"EMISSAO", "VENCIMENTO", "QUITACAO"};
const char* const kDatasSQL[3] = {"Emissao   ", "Vencimento", "Quitacao  "};

// Columns of the detail's first line and of the sums.
constexpr int kValor = 52, kLarguraValor = 17, kPago = 70, kLarguraPago = 18;

}  // namespace

const ListagemLancamentos& DefinicaoLancamentos(LancamentosId id) { return Listagens().at(static_cast<size_t>(id)); }

// For receivables with incluir 1, tipoData 1 and a filter, the select is followed by the test for
// a null T06_Quitacao, the filter line, T06_Vencimento between :P0 and :P1, both ends included,
// and the sort that uses the due date. :P2 appears only when o.filtro is set, so the caller has to
// test the same flag before binding a value to it.
QStringList LinhasLancamentos(const ListagemLancamentos& l, const OpcoesLancamentos& o) {
    const QString t = l.pagar ? "T07_" : "T06_";
    QStringList lines;
    for (const char* line : l.selecao) lines << QString::fromUtf8(line);
    // incluir 0 adds neither line, so open and settled entries are both listed; 1 and 2 are the
    // ids of the matching RadioGroup1 buttons.
    if (o.incluir == 1) lines << "and " + t + "Quitacao is Null      ";
    if (o.incluir == 2) lines << "and " + t + "Quitacao is not Null  ";
    if (o.filtro) lines << QString::fromUtf8(l.linhaFiltro);
    const int kind = std::clamp(o.tipoData, 0, 2);
    lines << "and " + t + kDatasSQL[kind] + " >= :P0 " << "and " + t + kDatasSQL[kind] + " <= :P1 ";
    lines << QString::fromUtf8(l.ordens[kind]);
    return lines;
}

// Creates the widgets first and the report bands last, because MontaRelatorio hands CheckBox1 and
// CheckBox2 to the bands. One of frCombo and frDocumento is created, never both, and the other
// methods tell the kind of filter by testing frCombo for null.
TFormLancamentos::TFormLancamentos(shell::TDM& dm, LancamentosId id, QWidget* parent)
    : TReportForm(dm, parent), def_(DefinicaoLancamentos(id)) {
    setObjectName(def_.forma);
    setWindowTitle(QString::fromUtf8(def_.caption));
    ClientDS1.SetReadOnly(false);  // the remainder pass edits the rows in memory
    QLayout* panel = ScrollBox1->layout();
    auto* filterBox = new QGroupBox(QString::fromUtf8(def_.caixaFiltro), ScrollBox1);
    auto* filterRow = new QHBoxLayout(filterBox);
    if (def_.filtro == FiltroLancamentos::Combo) {
        frCombo = new platform::ui::LookupCombo(filterBox);
        frCombo->setObjectName(QString(def_.chave).toUpper());
        frCombo->setProperty("KeyField", def_.chave);
        filterRow->addWidget(frCombo);
    } else {
        frDocumento = new platform::ui::CaseEdit(platform::ui::LetterCase::Upper, 10, filterBox);
        filterRow->addWidget(frDocumento);
    }
    panel->addWidget(filterBox);
    // Builds a box of radio buttons and appends it to the panel, so the order of the calls is the
    // order on the form. Ids count from 0 in the order of items and serve elsewhere as array
    // indexes and incluir values, so items cannot be reordered alone. The first button starts
    // checked, which keeps checkedId from returning -1.
    auto radio = [&](const QString& caption, std::initializer_list<QString> items, bool columns) {
        auto* box = new QGroupBox(caption, ScrollBox1);
        // The cast gives the conditional a common type, since QHBoxLayout* and QVBoxLayout* do not
        // convert to each other.
        QBoxLayout* layout = columns ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        int index = 0;
        for (const QString& item : items) {
            auto* button = new QRadioButton(item, box);
            group->addButton(button, index++);
            layout->addWidget(button);
        }
        group->button(0)->setChecked(true);
        panel->addWidget(box);
        return group;
    };
    RadioGroup2 = radio(" Selecionar por data de: ", {QString::fromUtf8("Emissão"), "Vencim.", QString::fromUtf8("Quitação")},
                        true);
    CriaPeriodo(QString::fromUtf8(def_.caixasData[0]));
    // The period box is reached through the editor's parent, for RadioGroup2Click to change its
    // title. frData1 is null until CriaPeriodo has run, so this must stay after it.
    GroupBox1 = qobject_cast<QGroupBox*>(frData1->parentWidget());
    auto* options = new QGroupBox(QString::fromUtf8(" Opções "), ScrollBox1);
    auto* optionsColumn = new QVBoxLayout(options);
    // An empty subtotal text means no check box. MontaRelatorio passes CheckBox1 on without a test
    // for the Data and Documento groupings, so their definitions need a text.
    if (*def_.subtotal) {
        CheckBox1 = new QCheckBox(QString::fromUtf8(def_.subtotal), options);
        optionsColumn->addWidget(CheckBox1);
    }
    CheckBox2 = new QCheckBox(QString::fromUtf8("Incluir observações"), options);
    optionsColumn->addWidget(CheckBox2);
    panel->addWidget(options);
    RadioGroup1 = def_.pagar ? radio(QString::fromUtf8(" Incluir no relatório "),
                                     {"Contas a Pagar e Pagas", "Somente Contas a Pagar", "Somente Contas Pagas"}, false)
                             : radio(QString::fromUtf8(" Incluir no relatório "),
                                     {"Contas a Receber e Recebidas", "Somente Contas a Receber", "Somente Contas Recebidas"},
                                     false);
    // idClicked comes from clicks, not from setChecked, so the texts set above have to be those of
    // date kind 0, the button checked at the start.
    connect(RadioGroup2, &QButtonGroup::idClicked, this, [this](int) { RadioGroup2Click(); });
    MontaRelatorio(ppReport1);
    // The group-and-account listings lay out a second report with the same bands, so a change in
    // MontaRelatorio reaches both.
    if (def_.grupo == GrupoLancamentos::GrupoEConta) {
        MontaMoldura(ppReport2, "11");
        MontaRelatorio(ppReport2);
        ImprimeRelatorio(ppReport2);
    }
}

// Sets the period again, 90 days either side of today, each time it runs, so dates typed before
// are replaced. The focus goes to whichever filter widget the constructor created.
void TFormLancamentos::FormActivate() {
    TReportForm::FormActivate();
    if (frCombo) dm_.PreencheDBlookup(*frCombo, def_.tabelaLookup, QString::fromUtf8(def_.modoLookup));
    DatasPadrao(90, 90);
    if (frCombo) frCombo->setFocus();
    else frDocumento->setFocus();
}

// Changes texts only; the column used for selecting, sorting and grouping is read from the radio
// group when the report is prepared.
void TFormLancamentos::RadioGroup2Click() {
    const int kind = std::clamp(RadioGroup2->checkedId(), 0, 2);
    GroupBox1->setTitle(QString::fromUtf8(def_.caixasData[kind]));
    if (def_.relabelSubtotal && CheckBox1) CheckBox1->setText(QString::fromUtf8(kSubtotaisPorData[kind]));
}

// Takes the choices once as a plain value, so the statement, the break field and the test before
// binding :P2 in PreparaRelatorio agree. max turns -1, the id when nothing is checked, into 0.
OpcoesLancamentos TFormLancamentos::Opcoes() const {
    OpcoesLancamentos o;
    o.tipoData = std::max(0, RadioGroup2->checkedId());
    o.incluir = std::max(0, RadioGroup1->checkedId());
    // A combo filter counts only with both a text and a key of 0 or more, so clearing the text
    // drops the filter whatever key the combo holds. A document number made only of blanks counts
    // as no filter.
    o.filtro = frCombo ? !frCombo->currentText().isEmpty() && frCombo->Key() >= 0
                       : !frDocumento->text().trimmed().isEmpty();
    return o;
}

QString TFormLancamentos::Titulo() {
    return TituloPeriodo(QString::fromUtf8(def_.titulos[std::clamp(RadioGroup2->checkedId(), 0, 2)]));
}

// The settled-only button is pressed before Opcoes reads the choices, so incluir is already 2 when
// the statement is built; it stays pressed even if the date check then fails. The remainder pass
// has to finish before printing, since the totals add up the edited qValorRec. On false the user
// has already been told why, by ChecaDatas or AbreDados.
bool TFormLancamentos::PreparaRelatorio() {
    // Settled entries are the only ones that have a settlement date.
    if (RadioGroup2->checkedId() == 2) RadioGroup1->button(2)->setChecked(true);
    if (!ChecaDatas()) return false;
    const OpcoesLancamentos o = Opcoes();
    const double start = DiaDoBanco(frData1->Date()), end = DiaDoBanco(frData2->Date());
    const QString t = def_.pagar ? "T07_" : "T06_";
    // The break has to follow the chosen date, because the rows are sorted by it. For payables
    // with tipoData 1 it becomes T07_VENCIMENTO; left at T07_EMISSAO, rows sorted by due date
    // would start a new group whenever the issue date changed. Only ppReport1 needs this, as
    // ppReport2 is laid out for GrupoEConta alone.
    if (def_.grupo == GrupoLancamentos::Data) ppReport1.groups[0].breakField = (t + kDatas[o.tipoData]).toStdString();
    const bool ok = AbreDados(
        dm_.Query1(), LinhasLancamentos(def_, o),
        [&](korvel::TKORVELQuery& q) {
            q.ParamByName("P0")->SetAsDate(start);
            q.ParamByName("P1")->SetAsDate(end);
            // :P2 is in the statement only when the filter line was added, so it is not touched
            // otherwise. The combo gives a numeric key; the document box gives text, which goes
            // through ToTable first.
            if (!o.filtro) return;
            if (frCombo) q.ParamByName("P2")->SetAsInteger(static_cast<int32_t>(frCombo->Key()));
            else q.ParamByName("P2")->SetAsString(shell::ToTable(frDocumento->text()));
        },
        "Contas não encontradas.");
    if (!ok) return false;
    // What is settled has nothing left to pay, whatever the amount it was settled for.
    platform::TField* paid = ClientDS1.FieldByName((t + "VALORPAGO").toStdString());
    platform::TField* open = ClientDS1.FieldByName("qValorRec");
    for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next())
        if (paid->AsFloat() > 0) {
            // For an amount of 100 settled with 90 the statement gives a remainder of 10, which
            // becomes 0 here; an entry with nothing paid keeps its 100. Without this pass the 10
            // would be printed and summed as still owed.
            ClientDS1.Edit();
            open->SetAsFloat(0);
            ClientDS1.Post();
        }
    // The loop ends past the last row, so the dataset is put back on the first one for the report.
    ClientDS1.First();
    return true;
}

// Runs from the constructor, once for each report, so what depends on a later choice is read at
// print time (the two check boxes) or patched in PreparaRelatorio (the date break). Positions are
// in characters across and millimetres down. Groups are numbered from 0 in the order of the
// AddGroup calls, and the totals refer to them by that number.
void TFormLancamentos::MontaRelatorio(Report& r) {
    const std::string t = def_.pagar ? "T07_" : "T06_";
    const std::string party = def_.pagar ? "T05_FORNECEDOR" : "T04_CLIENTE";
    auto captions = [&](Band& band, double top) { Legendas(band, def_.legenda, kRegua, top); };
    auto rule = [](Band& band, double top) { band.Add(Regua(top)); };
    // Sums of what is left and of what was paid, reset at group resetGroup (-1 never).
    auto totals = [&](Band& band, const std::string& name, const char* label, int resetGroup, bool ruleAbove,
                      bool ruleBelow) {
        // With rules on both sides, the upper rule is at 0.4, the text at 1.0, the lower rule at
        // 1.0 + 4.2 + 0.4 = 5.6 and the height is 6.2. Without the lower rule the height is 5.5.
        const double top = ruleAbove ? 1.0 : 0.3;
        if (ruleAbove) rule(band, 0.4);
        band.Add(TextoNaColuna(label, 22, top)).name = name + "Legenda";
        Element left = SomaNaColuna(name + "Valor", "qValorRec", resetGroup, kValor, kLarguraValor, top);
        Element paid = SomaNaColuna(name + "Pago", t + "VALORPAGO", resetGroup, kPago, kLarguraPago, top);
        band.Add(left);
        band.Add(paid);
        band.height = top + kLinha + (ruleBelow ? 1.0 : 0.3);
        if (ruleBelow) rule(band, top + kLinha + 0.4);
    };
    auto partyHeader = [&](Band& band, const char* label, const std::string& field) {
        band.Add(TextoNaColuna(label, 0, 0.6));
        // The value starts one column after the label: "Fornecedor:" has 11 characters, so the
        // name is at column 12. size() counts bytes, so an accented letter in a UTF-8 label would
        // push the field one column too far.
        band.Add(CampoNaColuna(field, static_cast<int>(std::string(label).size()) + 1, 60, 0.6));
        captions(band, 0.6 + kLinha);
    };

    // Detail: the dates, document, instalment and the two amounts; the party's name; the
    // description when asked. The band's height follows the lines shown.
    Band& d = r.detail;
    d.stretch = true;
    double top = 0.3;
    if (def_.grupo == GrupoLancamentos::GrupoEConta) {
        rule(d, 0.3);
        top = 0.9;
    }
    d.Add(CampoNaColuna(t + "EMISSAO", 0, 10, top));
    d.Add(CampoNaColuna(t + "VENCIMENTO", 11, 10, top));
    d.Add(CampoNaColuna(t + "QUITACAO", 22, 10, top));
    d.Add(CampoNaColuna(t + "DOCUMENTO", 33, 10, top));
    d.Add(CampoNaColuna(t + "PARCELA", 44, 7, top));
    Element left = CampoNaColuna("qValorRec", kValor, kLarguraValor, top, true);
    // Settled entries print no remainder, because PreparaRelatorio has set it to 0; the paid
    // column is likewise blank for entries with nothing paid.
    left.blankWhenZero = true;
    d.Add(left);
    Element paid = CampoNaColuna(t + "VALORPAGO", kPago, kLarguraPago, top, true);
    paid.blankWhenZero = true;
    d.Add(paid);
    // The party is left out where it already heads the group. Grouped by date, the lines sit at
    // 0.3, 4.5 and 8.7 and the height is set to 13.2; grouped by party, they sit at 0.3 and 4.5
    // with a height of 9.0.
    if (def_.grupo != GrupoLancamentos::Parte) {
        top += kLinha;
        d.Add(CampoNaColuna(party, 11, 60, top));
    }
    top += kLinha;
    d.Add(CampoNaColuna(t + "HISTORICO", 11, 60, top)).name = "ppHistorico";
    d.height = top + kLinha + 0.3;
    QCheckBox* notes = CheckBox2;
    // The box is read at print time, so ticking it after the form was built still counts. The
    // pointer is captured by value because the local ends with this call, and the element is
    // looked up by name in the report passed in, so the same code serves both reports.
    d.beforePrint = [notes](Report& rep) { rep.FindElement("ppHistorico").visible = notes->isChecked(); };

    switch (def_.grupo) {
        case GrupoLancamentos::Data:
        case GrupoLancamentos::Documento: {
            // Here the captions go into the page header; the other groupings put them in a group
            // header, under the party or account name.
            captions(r.pageHeader, 15.1);
            Group& g = r.AddGroup(def_.grupo == GrupoLancamentos::Data ? t + "EMISSAO" : t + "DOCUMENTO");
            totals(g.footer, "ppTotalGrupo",
                   def_.grupo == GrupoLancamentos::Data ? "Total do Dia:" : "Total do Documento:", 0, true, true);
            SubtotalPor(g.footer, CheckBox1);
            break;
        }
        case GrupoLancamentos::Parte: {
            Group& g = r.AddGroup(party);
            partyHeader(g.header, def_.pagar ? "Fornecedor:" : "Cliente:", party);
            totals(g.footer, "ppTotalGrupo", def_.pagar ? "Total do Fornecedor:" : "Total do Cliente:", 0, true, true);
            break;
        }
        case GrupoLancamentos::Conta: {
            Group& g = r.AddGroup("T10_PLANO");
            partyHeader(g.header, "Plano de Contas:", "T10_PLANO");
            totals(g.footer, "ppTotalGrupo", "Total:", 0, true, true);
            break;
        }
        case GrupoLancamentos::GrupoEConta: {
            // outer is not used after the second AddGroup; keep it that way, as adding to a
            // container can invalidate references to its elements. The field's column 17 is the
            // label's 16 characters plus one space.
            Group& outer = r.AddGroup("T09_GRUPO");
            outer.header.Add(TextoNaColuna("Grupo de Contas:", 0, 0.6));
            outer.header.Add(CampoNaColuna("T09_GRUPO", 17, 40, 0.6));
            outer.header.height = kLinha + 1.2;
            totals(outer.footer, "ppTotalGrupo", "Total do Grupo:", 0, true, true);
            Group& inner = r.AddGroup("T10_PLANO");
            inner.keepHeaderWithNext = true;
            partyHeader(inner.header, "Plano de Contas:", "T10_PLANO");
            // 1 is the account group added just above and 0 the outer one, so swapping the
            // AddGroup calls would make both sums reset at the wrong breaks.
            totals(inner.footer, "ppSubTotal", "Sub-Total:", 1, true, false);
            break;
        }
    }
    // With -1 the sums run over all the rows, whatever the grouping, and add up the remainders as
    // PreparaRelatorio left them.
    totals(r.summary, "ppTotalFinal", "Total Final:", -1, true, false);
}

}  // namespace app::reports
