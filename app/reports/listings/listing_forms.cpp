/*
 * Builds six listings of receivables and payables (open, settled and by issue date) from one
 * table, where each row holds the SQL lines, the texts, the column positions and the switches of
 * one listing. The constructor picks its row, creates just the controls that row asks for and lays
 * out the report once. FormActivate then fills the party combo and the default period.
 * PreparaRelatorio turns the state of the controls into options, the options into SQL lines, and
 * loads ClientDS1, which the report fields read by name. The layout, the query and the in-memory
 * rewrite of amounts share the field names in the row, so they have to change together.
 */
#include "app/reports/listings/listing_forms.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"

namespace app::reports {

using namespace platform::report;

namespace {

// The dashes have to match coluna and largura in detalhe: here dates at 0 and 11, the name at 24
// and the amount at 75, 13 wide, ending at 88. The three rules differ only in how they split the
// first 22 characters.
const char* const kRegua310 = "---------- -----------  -------------------------------------------------  -------------";
// The first column is 11 wide because the document number prints there, under the issue date; the
// settlement date therefore starts at 12.
const char* const kReguaApropriacao =
    "----------- ----------  -------------------------------------------------  -------------";
// Two spaces after the first date put the second one, and the document number under it, at column
// 12.
const char* const kRegua320 = "----------  ----------  -------------------------------------------------  -------------";

// DefinicaoListagem indexes this table with the enum value, so the rows must stay in the order of
// ListagemId, and a new listing needs its row at the matching position. The kind of join decides
// which entries appear: TForm310, TForm340 and TForm345 join the party in the Where clause and
// drop entries without a matching one, while the left outer joins of TForm315 and TForm320 keep
// them until a party is chosen. TForm325 also joins that way but requires a supplier number above
// zero.
const std::vector<Listagem>& Listagens() {
    static const std::vector<Listagem> listagens{
        {
            .forma = "TForm310",
            .caption = "Relação das Contas a Receber",
            .diasAntes = 90,
            .diasDepois = 30,
            .naoEncontrado = "Contas a receber não encontradas.",
            .titulo = "Relação das contas a receber com o vencimento no período de ",
            .caixaParte = " Informe o nome do cliente  (opcional) ",
            .tabelaParte = "T04_CLIE",
            .chaveParte = "T04_NUMCLIENTE",
            .caixaDatas = " Com vencimento em: ",
            .subtotal = "Sub-Totalizar por data de vencimento",
            .filtroAtivos = true,
            .opcaoChequesPre = false,
            .linhas = {{"Select * From T06_AREC, T04_CLIE    "},
                       {"Where                               "},
                       {"T06_Exclusao  is Null           and "},
                       {"T06_Quitacao  is Null           and "},
                       {"T06_NumCliente = T04_NumCliente and "},
                       {"T06_Vencimento >= :P0           and "},
                       {"T06_Vencimento <= :P1               "},
                       {"and T04_NumCliente = :P2 ", Quando::ParteEscolhida},
                       {"and T04_Desativado = False ", Quando::SoAtivos},
                       {"and T04_Desativado = True  ", Quando::SoDesativados},
                       {"Order By T06_Vencimento, T04_Cliente"}},
            .legenda = "Vencimento Emissão/Doc  Nome do Cliente / Histórico                                Valor",
            .regua = kRegua310,
            .detalhe = {{"T06_VENCIMENTO", 0, 0, 10},
                        {"T06_EMISSAO", 11, 0, 10},
                        {"T04_CLIENTE", 24, 0, 49},
                        {.campo = "T06_VALOR", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T06_DOCUMENTO", 11, 1, 12},
                        {"T06_HISTORICO", 24, 1, 49}},
            .reguaNoDetalhe = false,
            .campoGrupo = "T06_VENCIMENTO",
            .campoSoma = "T06_VALOR",
        },
        {
            .forma = "TForm315",
            .caption = "Relação das Contas a Pagar",
            .diasAntes = 90,
            .diasDepois = 30,
            .naoEncontrado = "Contas a pagar não encontradas.",
            .titulo = "Relação das contas a pagar com o vencimento no período de ",
            .caixaParte = " Informe o nome do fornecedor  (opcional) ",
            .tabelaParte = "T05_FORN",
            .chaveParte = "T05_NUMFORNEC",
            .caixaDatas = " Com vencimento em: ",
            .subtotal = "Sub-Totalizar por data de vencimento",
            .filtroAtivos = false,
            .opcaoChequesPre = true,
            .linhas = {{"Select * From T07_APAG        "},
                       {"Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec "},
                       {"Where "},
                       {"T07_Exclusao  is Null     and "},
                       {"T07_Quitacao  is Null     and "},
                       {"T07_Transferencia = False and "},
                       {"T07_SaldoInicial  = False and "},
                       {"T07_Vencimento   >= :P0   and "},
                       {"T07_Vencimento   <= :P1       "},
                       {"and T07_ChequePre = False   ", Quando::SemChequesPre},
                       {"and T05_NumFornec = :P2 ", Quando::ParteEscolhida},
                       {"Order By T07_Vencimento, T05_Fornecedor"}},
            .legenda = "Vencimento Emissão/Doc  Nome do Fornecedor / Histórico                             Valor",
            .regua = kRegua310,
            .detalhe = {{"T07_VENCIMENTO", 0, 0, 10},
                        {"T07_EMISSAO", 11, 0, 10},
                        {"T05_FORNECEDOR", 24, 0, 49},
                        {.campo = "T07_VALOR", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T07_DOCUMENTO", 11, 1, 12},
                        {"T07_HISTORICO", 24, 1, 49}},
            .reguaNoDetalhe = false,
            .campoGrupo = "T07_VENCIMENTO",
            .campoSoma = "T07_VALOR",
        },
        {
            .forma = "TForm320",
            .caption = "Relação das Contas Recebidas",
            .diasAntes = 30,
            .diasDepois = 0,
            .naoEncontrado = "Contas recebidas não encontradas.",
            .titulo = "Relação das contas recebidas no período de ",
            .caixaParte = " Informe o nome do cliente  (opcional) ",
            .tabelaParte = "T04_CLIE",
            .chaveParte = "T04_NUMCLIENTE",
            .caixaDatas = " Com quitação em: ",
            .subtotal = "Sub-Totalizar por data de quitação",
            .filtroAtivos = false,
            .opcaoChequesPre = false,
            .linhas = {{"Select * From T06_AREC        "},
                       {"Left Outer Join T04_CLIE on T06_NumCliente = T04_NumCliente "},
                       {"Left Outer Join T08_BANC on T06_NumBanco   = T08_NumBanco   "},
                       {"Where "},
                       {"T06_Exclusao  is Null     and "},
                       {"T06_Quitacao  is not Null and "},
                       {"T06_Quitacao  >= :P0      and "},
                       {"T06_Quitacao  <= :P1          "},
                       {"and T04_NumCliente = :P2 ", Quando::ParteEscolhida},
                       {"Order By T06_Quitacao, T04_Cliente  "}},
            .legenda = " Quitação   Venc./Doc.  Cliente / Banco / Histórico                         Valor Receb.",
            .regua = kRegua320,
            .detalhe = {{"T06_QUITACAO", 0, 0, 10},
                        {"T06_VENCIMENTO", 12, 0, 10},
                        {"T04_CLIENTE", 24, 0, 49},
                        {.campo = "T06_VALORPAGO", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T06_DOCUMENTO", 12, 1, 11},
                        {"T08_BANCO", 24, 1, 49},
                        {"T06_HISTORICO", 24, 2, 49}},
            .reguaNoDetalhe = true,
            .campoGrupo = "T06_QUITACAO",
            .campoSoma = "T06_VALORPAGO",
        },
        {
            .forma = "TForm325",
            .caption = "Relação das Contas Pagas",
            .diasAntes = 30,
            .diasDepois = 0,
            .naoEncontrado = "Contas pagas não encontradas.",
            .titulo = "Relação das contas pagas no período de ",
            .caixaParte = " Informe o nome do fornecedor  (opcional) ",
            .tabelaParte = "T05_FORN",
            .chaveParte = "T05_NUMFORNEC",
            .caixaDatas = " Com quitação em: ",
            .subtotal = "Sub-Totalizar por data de quitação",
            .filtroAtivos = false,
            .opcaoChequesPre = false,
            .linhas = {{"Select * From T07_APAG        "},
                       {"Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec  "},
                       {"Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco   "},
                       {"Where "},
                       {"T07_Exclusao  is Null     and "},
                       {"T07_NumFornec     > 0     and "},
                       {"T07_Quitacao  is not Null and "},
                       {"T07_ChequePre     = False and "},
                       {"T07_Transferencia = False and "},
                       {"T07_SaldoInicial  = False and "},
                       {"T07_Quitacao     >= :P0   and "},
                       {"T07_Quitacao     <= :P1       "},
                       {"and T05_NumFornec = :P2 ", Quando::ParteEscolhida},
                       {"Order By T07_Quitacao, T05_Fornecedor"}},
            .legenda = " Quitação   Venc./Doc.  Fornecedor / Banco / Histórico                        Valor Pago",
            .regua = kRegua320,
            .detalhe = {{"T07_QUITACAO", 0, 0, 10},
                        {"T07_VENCIMENTO", 12, 0, 10},
                        {"T05_FORNECEDOR", 24, 0, 49},
                        {.campo = "T07_VALORPAGO", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T07_DOCUMENTO", 12, 1, 11},
                        {"T08_BANCO", 24, 1, 49},
                        {"T07_HISTORICO", 24, 2, 49}},
            .reguaNoDetalhe = true,
            .campoGrupo = "T07_QUITACAO",
            .campoSoma = "T07_VALORPAGO",
        },
        {
            .forma = "TForm340",
            .caption = "Relação das Contas a Receber - Apropriação",
            .diasAntes = 30,
            .diasDepois = 0,
            .naoEncontrado = "Contas a receber não encontradas.",
            .titulo = "Relação das contas a receber (apropriação) com emissão no período de ",
            .caixaParte = " Informe o nome do cliente  (opcional) ",
            .tabelaParte = "T04_CLIE",
            .chaveParte = "T04_NUMCLIENTE",
            .caixaDatas = " Com emissão em: ",
            .subtotal = "Sub-Totalizar por data de emissão",
            .filtroAtivos = false,
            .opcaoChequesPre = false,
            .linhas = {{"Select * From T06_AREC, T04_CLIE    "},
                       {"Where                               "},
                       {"T06_Exclusao  is Null           and "},
                       {"T06_NumCliente = T04_NumCliente and "},
                       {"T06_Emissao   >= :pData1        and "},
                       {"T06_Emissao   <= :pData2            "},
                       {"and T04_NumCliente = :P2 ", Quando::ParteEscolhida},
                       {"Order By T06_Emissao, T04_Cliente   "}},
            .legenda = "Emissão/Doc  Quitação   Nome do Cliente / Histórico                                Valor",
            .regua = kReguaApropriacao,
            .detalhe = {{"T06_EMISSAO", 0, 0, 10},
                        {"T06_QUITACAO", 12, 0, 10},
                        {"T04_CLIENTE", 24, 0, 49},
                        {.campo = "T06_VALOR", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T06_DOCUMENTO", 0, 1, 11},
                        {"T06_HISTORICO", 24, 1, 49}},
            .reguaNoDetalhe = false,
            .campoGrupo = "T06_EMISSAO",
            .campoSoma = "T06_VALOR",
            .subtotalMarcado = true,
            .regrasSubtotal = true,
            .campoPago = "T06_VALORPAGO",
        },
        {
            .forma = "TForm345",
            .caption = "Relação das Contas a Pagar - Apropriação",
            .diasAntes = 30,
            .diasDepois = 0,
            .naoEncontrado = "Contas a pagar não encontradas.",
            .titulo = "Relação das contas a pagar (apropriação) com emissão no período de ",
            .caixaParte = " Informe o nome do fornecedor  (opcional) ",
            .tabelaParte = "T05_FORN",
            .chaveParte = "T05_NUMFORNEC",
            .caixaDatas = " Com emissão em: ",
            .subtotal = "Sub-Totalizar por data de emissão",
            .filtroAtivos = false,
            .opcaoChequesPre = false,
            .linhas = {{"Select * From T07_APAG, T05_FORN    "},
                       {"Where                               "},
                       {"T07_Exclusao  is Null           and "},
                       {"T07_ChequePre     = False       and "},
                       {"T07_Transferencia = False       and "},
                       {"T07_SaldoInicial  = False       and "},
                       {"T07_NumFornec   = T05_NumFornec and "},
                       {"T07_Emissao    >= :pData1       and "},
                       {"T07_Emissao    <= :pData2           "},
                       {"and T05_NumFornec = :P2 ", Quando::ParteEscolhida},
                       {"Order By T07_Emissao, T05_Fornecedor"}},
            .legenda = "Emissão/Doc  Quitação   Nome do Fornecedor / Histórico                             Valor",
            .regua = kReguaApropriacao,
            .detalhe = {{"T07_EMISSAO", 0, 0, 10},
                        {"T07_QUITACAO", 12, 0, 10},
                        {"T05_FORNECEDOR", 24, 0, 49},
                        {.campo = "T07_VALOR", .coluna = 75, .linha = 0, .largura = 13, .valor = true},
                        {"T07_DOCUMENTO", 0, 1, 11},
                        {"T07_HISTORICO", 24, 1, 49}},
            .reguaNoDetalhe = false,
            .campoGrupo = "T07_EMISSAO",
            .campoSoma = "T07_VALOR",
            .subtotalMarcado = true,
            .regrasSubtotal = true,
            .campoPago = "T07_VALORPAGO",
        },
    };
    // The table is built on the first call and is const afterwards, so references to its rows stay
    // valid while forms are open; each form keeps one in def_.
    return listagens;
}

}  // namespace

// An id with no row makes at() throw std::out_of_range instead of reading past the table.
const Listagem& DefinicaoListagem(ListagemId id) { return Listagens().at(static_cast<size_t>(id)); }

// Keeps the table's line order and drops the lines whose condition is not met. The last fixed
// condition ends without "and" and each optional line brings its own in front, so any mix of them
// still joins up before Order By. For TForm310 with a party chosen and filter 1, the :P2 line and
// "T04_Desativado = False" go in and "T04_Desativado = True" stays out.
QStringList LinhasListagem(const Listagem& listagem, const OpcoesListagem& opcoes) {
    QStringList lines;
    for (const LinhaSQL& line : listagem.linhas) {
        bool add = true;
        switch (line.quando) {
            case Quando::Sempre: break;
            // The same flag decides in PreparaRelatorio whether the third parameter is bound, so
            // line and value come and go together.
            case Quando::ParteEscolhida: add = opcoes.parte; break;
            // The row must offer the filter as well, so a filter value passed for another listing
            // changes nothing. The values 1 and 2 are the button ids set in the constructor; 0
            // adds neither line.
            case Quando::SoAtivos: add = listagem.filtroAtivos && opcoes.filtro == 1; break;
            case Quando::SoDesativados: add = listagem.filtroAtivos && opcoes.filtro == 2; break;
            // The sense is inverted: ticking the box removes the condition that leaves these
            // cheques out. Only TForm315 offers the choice; TForm325 and TForm345 exclude them
            // with a fixed line.
            case Quando::SemChequesPre: add = listagem.opcaoChequesPre && !opcoes.chequesPre; break;
        }
        if (add) lines << QString::fromUtf8(line.texto);
    }
    return lines;
}

// The controls are created in the order they go into the panel. The combo gets its lookup rows and
// the period its default dates only in FormActivate.
TFormListagem::TFormListagem(shell::TDM& dm, ListagemId id, QWidget* parent)
    : TReportForm(dm, parent), def_(DefinicaoListagem(id)) {
    setObjectName(def_.forma);
    setWindowTitle(QString::fromUtf8(def_.caption));
    QLayout* panel = ScrollBox1->layout();
    auto* partyBox = new QGroupBox(QString::fromUtf8(def_.caixaParte), ScrollBox1);
    frParte = new platform::ui::LookupCombo(partyBox);
    frParte->setObjectName(def_.chaveParte);
    frParte->setProperty("KeyField", def_.chaveParte);
    (new QHBoxLayout(partyBox))->addWidget(frParte);
    panel->addWidget(partyBox);
    CriaPeriodo(QString::fromUtf8(def_.caixaDatas));
    CheckBox1 = new QCheckBox(QString::fromUtf8(def_.subtotal), ScrollBox1);
    // The two rows by issue date, TForm340 and TForm345, ask for the subtotal to start ticked.
    CheckBox1->setChecked(def_.subtotalMarcado);
    // PreparaRelatorio edits rows of ClientDS1 for the listings that name a campoPago, so the data
    // set has to be writable before the first report is prepared.
    if (def_.campoPago) ClientDS1.SetReadOnly(false);  // the settled amounts are copied in memory
    panel->addWidget(CheckBox1);
    // A new check box starts unticked, so TForm315 leaves pre-dated cheques out until the user
    // asks for them.
    if (def_.opcaoChequesPre) {
        CheckBox3 = new QCheckBox(QString::fromUtf8("Incluir os cheques pré-datados"), ScrollBox1);
        panel->addWidget(CheckBox3);
    }
    // RadioGroup1 is created only for a row with filtroAtivos, which is why Opcoes tests the
    // pointer first.
    if (def_.filtroAtivos) {
        auto* box = new QGroupBox(" Filtro ", ScrollBox1);
        auto* column = new QVBoxLayout(box);
        RadioGroup1 = new QButtonGroup(box);
        const char* const items[] = {"Selecionar clientes ativos ou não.", "Selecionar somente clientes ativos.",
                                     "Selecionar somente clientes desativados."};
        for (int i = 0; i < 3; ++i) {
            auto* button = new QRadioButton(QString::fromUtf8(items[i]), box);
            // The id is the position in items, and LinhasListagem compares against it. Without an
            // explicit id Qt would hand out negative ones, which Opcoes turns into 0, and the
            // filter would have no effect.
            RadioGroup1->addButton(button, i);
            column->addWidget(button);
        }
        RadioGroup1->button(0)->setChecked(true);
        panel->addWidget(box);
    }
    frParte->setFocus();
    // Comes last because the layout passes CheckBox1 to SubtotalPor, so the box must exist by
    // then.
    MontaRelatorio();
}

// The lookup is loaded and the default period requested on activation, so both happen again each
// time this runs. The rows of open entries pass 90 days before and 30 after; the other four pass
// 30 and 0.
void TFormListagem::FormActivate() {
    TReportForm::FormActivate();
    dm_.PreencheDBlookup(*frParte, def_.tabelaParte, QString::fromUtf8("Inclusão"));
    DatasPadrao(def_.diasAntes, def_.diasDepois);
    frParte->setFocus();
}

OpcoesListagem TFormListagem::Opcoes() const {
    OpcoesListagem o;
    // Both tests are needed: an empty text means no party even if the combo still reports a key,
    // and a negative key means the text matches no row. Key 0 counts as a choice.
    o.parte = !frParte->currentText().isEmpty() && frParte->Key() >= 0;
    // checkedId gives -1 when no button is checked; that and a missing group both become 0, no
    // filter.
    o.filtro = RadioGroup1 ? std::max(0, RadioGroup1->checkedId()) : 0;
    o.chequesPre = CheckBox3 && CheckBox3->isChecked();
    return o;
}

// Returns false, with no amounts rewritten, when the dates are refused or no entry is found. The
// options are read once, so the SQL lines and the bound parameters describe the same choice.
bool TFormListagem::PreparaRelatorio() {
    if (!ChecaDatas()) return false;
    const OpcoesListagem opcoes = Opcoes();
    const double start = DiaDoBanco(frData1->Date()), end = DiaDoBanco(frData2->Date());
    const qint64 key = frParte->Key();
    const bool found = AbreDados(
        dm_.Query1(), LinhasListagem(def_, opcoes),
        [&](korvel::TKORVELQuery& q) {
            // By position: 0 the start date, 1 the end date, 2 the chosen party.
            q.Params().ItemAt(0)->SetAsDate(start);
            // Binding goes by position, which is why some rows can name these parameters :P0 and
            // :P1 and others :pData1 and :pData2. In every row the start date must come first,
            // then the end date, then the party. Both ends of the period are included, through >=
            // and <=.
            q.Params().ItemAt(1)->SetAsDate(end);
            // The third parameter exists only when the :P2 line was added, so it is touched under
            // the same flag.
            if (opcoes.parte) q.Params().ItemAt(2)->SetAsInteger(static_cast<int32_t>(key));
        },
        QString::fromUtf8(def_.naoEncontrado));
    // Rows without a campoPago print the amounts as loaded.
    if (!found || !def_.campoPago) return found;
    // A settled entry counts with the amount it was settled for.
    platform::TField* paid = ClientDS1.FieldByName(def_.campoPago);
    // The field overwritten is the one that both the detail line and the totals read, so they
    // agree without any change to the layout. An entry of 100.00 settled for 95.00 prints as 95.00
    // and adds 95.00; one with no settled amount above zero keeps its 100.00.
    platform::TField* value = ClientDS1.FieldByName(def_.campoSoma);
    for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next())
        if (paid->AsFloat() > 0) {
            // Edit and Post enclose the assignment, so the new amount is stored in the row before
            // Next moves on.
            ClientDS1.Edit();
            value->SetAsFloat(paid->AsFloat());
            ClientDS1.Post();
        }
    // The loop leaves the cursor past the last row, so it goes back to the first for the report.
    ClientDS1.First();
    return true;
}

// Runs once, from the constructor. It adds elements to the bands without clearing them, so a
// second call would add everything twice. Tops and heights share one unit, with kLinha as the
// height of a text line; horizontal positions are character columns.
void TFormListagem::MontaRelatorio() {
    Report& r = ppReport1;
    // Column captions under the template's frame.
    Band& header = r.pageHeader;
    header.Add(TextoNaColuna(def_.legenda, 0, 15.1));
    header.Add(TextoNaColuna(def_.regua, 0, 15.1 + kLinha));
    // Covers the frame's 15.1, the caption and rule lines, and a gap of 0.6 before the first
    // entry.
    header.height = 15.1 + 2 * kLinha + 0.6;

    int lines = 0;
    for (const CampoDetalhe& c : def_.detalhe) {
        r.detail.Add(CampoNaColuna(c.campo, c.coluna, c.largura, 0.3 + c.linha * kLinha, c.valor));
        lines = std::max(lines, c.linha + 1);
    }
    // The 0.6 is the 0.3 left above the first line plus the same below the last.
    r.detail.height = 0.6 + lines * kLinha;
    if (def_.reguaNoDetalhe) {
        // The rule is placed from the height before it grows, so the order of these two steps
        // matters. With three lines the band is 0.6 + 3 * kLinha high, the rule sits at 1.0 + 3 *
        // kLinha, and the final height of 1.8 + 3 * kLinha leaves 0.8 below it.
        r.detail.Add(Regua(r.detail.height + 0.4));
        r.detail.height += 1.2;
    }

    auto rule = [](Band& band, double top) { band.Add(Regua(top)); };
    // Lays out one total line for either the group footer or the summary. With both rules they sit
    // at 0.4 and 1.4 + kLinha, the text at 1.0, and the band is 2.0 + kLinha high. With neither,
    // the text sits at 0.6 and the band is 1.2 + kLinha high.
    auto total = [&](Band& band, const char* name, const char* caption, int resetGroup, bool above, bool below) {
        const double top = above ? 1.0 : 0.6;
        if (above) rule(band, 0.4);
        band.Add(TextoNaColuna(caption, 60, top)).name = std::string(name) + "Legenda";
        // Starting at 72 and 16 wide, the sum ends at 88 like the amounts in the detail (75 + 13),
        // with three more characters for larger totals.
        band.Add(SomaNaColuna(name, def_.campoSoma, resetGroup, 72, 16, top));
        band.height = top + kLinha + (below ? 1.0 : 0.6);
        if (below) rule(band, top + kLinha + 0.4);
    };
    // Grouping relies on the rows arriving sorted: each Order By in the table starts with its
    // campoGrupo. A different first sort field would split one date into several groups with a
    // subtotal each.
    Group& group = r.AddGroup(def_.campoGrupo);
    // Reset group 0 is the group just added, so the sum starts again with each date.
    total(group.footer, "ppSubTotal", "Sub-Total", 0, def_.regrasSubtotal, def_.regrasSubtotal);
    SubtotalPor(group.footer, CheckBox1);
    // Group indexes start at 0, so -1 ties the sum to no group and it runs through the whole
    // report. There is never a rule below it, even in the rows that ask for rules around the
    // subtotal.
    total(r.summary, "ppTotal", "Total", -1, def_.regrasSubtotal, false);
}

}  // namespace app::reports
