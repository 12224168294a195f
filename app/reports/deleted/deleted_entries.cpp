/*
 * Lists deleted entries by picking one of four fixed SQL statements and binding a date range to
 * it. The constructor lays out the radio buttons, captions and detail once; at print time the
 * checked button's id picks both the statement and the title from the same table, so the two stay
 * in step. Payable and receivable statements give their columns the same MEM_ names, which lets
 * one detail layout serve all four kinds.
 */
#include "app/reports/deleted/deleted_entries.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"

namespace app::reports {

using namespace platform::report;

namespace {

// One choice of the radio group; its position in Kinds() is also the button's id and the number
// LinhasExcluidos takes.
struct Kind {
    const char* item;
    const char* title;
    std::vector<const char*> lines;
};

// value is the whole select line for the amount and settled the whole condition on T07_Quitacao,
// with their trailing comma and "and", since they are spliced in as they stand. The pointers are
// kept, so pass string literals. The outer joins keep entries that have no matching bank or
// supplier.
std::vector<const char*> Pagar(const char* value, const char* settled) {
    return {"Select T07_NUMTITULO  AS MEM_NUMTITULO, ",
            value,
            "       T08_AGENCIA    AS MEM_AGENCIA  , ",
            "       T08_BANCO      AS MEM_BANCO    , ",
            "       T07_EXCLUSAO   AS MEM_DATA     , ",
            "       T07_HISTORICO  AS MEM_HISTORICO, ",
            "       T07_DOCUMENTO  AS MEM_DOCUMENTO, ",
            "       T07_PARCELA    AS MEM_PARCELA  , ",
            "       T07_CHEQUE     AS MEM_CHEQUE   , ",
            "       T05_FORNECEDOR AS MEM_CLIEFORN   ",
            "From T07_APAG                 ",
            "Left outer join T08_BANC on T07_NumBanco  = T08_NumBanco  ",
            "Left outer join T05_FORN on T07_NumFornec = T05_NumFornec ",
            "Where ",
            "T07_SaldoInicial  = False and ",
            "T07_Transferencia = False and ",
            "T07_Exclusao is not Null  and ",
            settled,
            "T07_Exclusao >= :pData1   and ",
            "T07_Exclusao <= :pData2       "};
}

// Mirrors Pagar column for column, because LinhasExcluidos sorts both by position. The constant 0
// fills the cheque column, which the detail leaves blank for 0.
std::vector<const char*> Receber(const char* value, const char* settled) {
    return {"Select T06_NUMTITULO AS MEM_NUMTITULO, ",
            value,
            "       T08_AGENCIA   AS MEM_AGENCIA  , ",
            "       T08_BANCO     AS MEM_BANCO    , ",
            "       T06_EXCLUSAO  AS MEM_DATA     , ",
            "       T06_HISTORICO AS MEM_HISTORICO, ",
            "       T06_DOCUMENTO AS MEM_DOCUMENTO, ",
            "       T06_PARCELA   AS MEM_PARCELA  , ",
            "       0             AS MEM_CHEQUE   , ",
            "       T04_CLIENTE   AS MEM_CLIEFORN   ",
            "From T06_AREC                 ",
            "Left outer join T08_BANC on T06_NumBanco   = T08_NumBanco   ",
            "Left outer join T04_CLIE on T06_NumCliente = T04_NumCliente ",
            "Where ",
            "T06_Exclusao  is not Null and ",
            settled,
            "T06_Exclusao  >= :pData1  and ",
            "T06_Exclusao  <= :pData2      "};
}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds{
        {"Contas a Pagar", "Lançamentos excluídos de contas a pagar no período de ",
         Pagar("       T07_VALOR      AS MEM_VALOR,", "T07_Quitacao is     Null  and ")},
        {"Contas Pagas", "Lançamentos excluídos de contas pagas no período de ",
         Pagar("       T07_VALORPAGO  AS MEM_VALOR,", "T07_Quitacao is not Null  and ")},
        {"Contas a Receber", "Lançamentos excluídos de contas a receber no período de ",
         Receber("       T06_VALOR     AS MEM_VALOR    , ", "T06_Quitacao  is     Null and ")},
        {"Contas Recebidas", "Lançamentos excluídos de contas recebidas no período de ",
         Receber("       T06_VALORPAGO AS MEM_VALOR    , ", "T06_Quitacao  is not Null and ")},
    };
    return kinds;
}

}  // namespace

QStringList LinhasExcluidos(int kind) {
    QStringList lines;
    // A kind outside 0 to 3 is clamped, so -1, the id when no button is checked, gives open
    // payables.
    for (const char* line : Kinds().at(static_cast<size_t>(std::clamp(kind, 0, 3))).lines) lines << line;
    // Column 5 is MEM_DATA, the deletion date, in both selects; adding or moving a select line
    // before it would change the sort.
    lines << "Order By 5                     ";
    return lines;
}

TForm355::TForm355(shell::TDM& dm, QWidget* parent) : TReportForm(dm, parent) {
    setObjectName("TForm355");
    setWindowTitle(QString::fromUtf8("Lançamentos Excluídos"));
    CriaPeriodo(" No período de: ");
    auto* box = new QGroupBox(" Listar somente: ", ScrollBox1);
    auto* grid = new QGridLayout(box);
    RadioGroup1 = new QButtonGroup(box);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(Kinds()[i].item, box);
        RadioGroup1->addButton(button, i);
        // Fills by column: ids 0 and 1 go to the first column, 2 and 3 to the second.
        grid->addWidget(button, i % 2, i / 2);
    }
    RadioGroup1->button(0)->setChecked(true);
    ScrollBox1->layout()->addWidget(box);

    Report& r = ppReport1;
    Legendas(r.pageHeader, "   Data           Valor  Cheque  Parc./Doc. Cliente - Fornecedor / Histórico",
             "---------- ------------ -------- ---------- ---------------------------------------------", 15.1);
    DetalheMovimento(r.detail, false);
}

void TForm355::FormActivate() {
    TReportForm::FormActivate();
    DatasPadrao(180, 0);
    frData1->Edit()->setFocus();
}

QString TForm355::Titulo() {
    return TituloPeriodo(QString::fromUtf8(Kinds().at(static_cast<size_t>(std::max(0, RadioGroup1->checkedId()))).title));
}

bool TForm355::PreparaRelatorio() {
    if (!ChecaDatas()) return false;
    const double start = DiaDoBanco(frData1->Date()), end = DiaDoBanco(frData2->Date());
    // Both ends of the period are included, and AbreDados itself tells the user when no row is
    // found.
    return AbreDados(
        dm_.Query1(), LinhasExcluidos(RadioGroup1->checkedId()),
        [&](korvel::TKORVELQuery& q) {
            q.ParamByName("pData1")->SetAsDate(start);
            q.ParamByName("pData2")->SetAsDate(end);
        },
        QString::fromUtf8("Lançamentos inexistentes no período informado."));
}

}  // namespace app::reports
