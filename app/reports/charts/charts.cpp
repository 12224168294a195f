/*
 * Draws sums of receivables and payables as bar charts on a report limited to one page. Each form
 * shares its chart_ with an element in the detail band: the constructor fixes series and colours,
 * and PreparaRelatorio refills the same object for each run. TFormGraficoMensal compares two
 * series over the months of one year; TFormGraficoContas draws a single series, one bar per
 * account or group, for a period of free length. The chart's data and the report's rows are
 * separate, yet both are needed, because the band that carries the chart prints only when there is
 * a row.
 */
#include "app/reports/charts/charts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "app/reports/common/dataset_rows.h"
#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/seams/seams.h"

namespace app::reports {

using namespace platform::report;

namespace {

const char* const kMeses[12] = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};

// The chart element filling a band of this height.
void PoeGrafico(Report& r, const std::shared_ptr<Chart>& chart, const char* name, double height) {
    r.pageLimit = 1;
    Element e;
    e.kind = ElementKind::Chart;
    e.name = name;
    e.width = 186;
    e.height = height;
    // The element holds the same object as the form, not a copy. What PreparaRelatorio later
    // writes to chart_ is therefore printed without building the band again.
    e.chart = chart;
    r.detail.Add(e);
    r.detail.height = height;
}

// Twelve bars from a query of monthly sums in ascending month order: each month its sum, or 0.
std::vector<std::optional<double>> DozeMeses(korvel::TKORVELQuery& q) {
    // Starting from twelve zeros keeps each month in its place when the query has no row for it.
    // With rows for January and March only, bars[0] and bars[2] are set and bars[1] stays 0.
    std::vector<std::optional<double>> bars(12, 0.0);
    platform::TField* month = q.FieldByName("Mes");
    platform::TField* value = q.FieldByName("Valor");
    for (q.First(); !q.Eof(); q.Next()) {
        const int64_t m = month->AsInteger();
        if (m >= 1 && m <= 12) bars[static_cast<size_t>(m - 1)] = value->AsFloat();
    }
    return bars;
}

}  // namespace

// ---- Monthly charts ----

TFormGraficoMensal::TFormGraficoMensal(shell::TDM& dm, GraficoMensal kind, QWidget* parent)
    : TReportForm(dm, parent), kind_(kind), chart_(std::make_shared<Chart>()) {
    // The value of kind is the index into these arrays and into series below, so GraficoMensal
    // must run from 0 to 2 in this order. A new kind needs an entry in all three.
    const char* const names[] = {"TForm400", "TForm410", "TForm420"};
    const char* const captions[] = {"Grafico Demonstr. das Contas a Pagar e a Receber",
                                    "Grafico Demonstr. das Contas Pagas e Recebidas",
                                    "Gráfico Demonstr. do Movimento Bancário"};
    setObjectName(names[static_cast<int>(kind)]);
    setWindowTitle(QString::fromUtf8(captions[static_cast<int>(kind)]));
    auto* box = new QGroupBox(" Informe o ano ", ScrollBox1);
    auto* row = new QHBoxLayout(box);
    frAno = new QSpinBox(box);
    frAno->setRange(2000, 2100);
    row->addWidget(frAno);
    ScrollBox1->layout()->addWidget(box);

    const char* const series[3][2] = {{"Contas a Pagar", "Contas a Receber"},
                                      {"Contas Pagas", "Contas Recebidas"},
                                      {"Saques", "Depósitos"}};
    chart_->kind = ChartKind::VerticalBars;
    chart_->legend = true;
    // Position 0 is money going out, in red, and position 1 money coming in, in blue.
    // PreparaContas and PreparaMovimento fill the values by these positions.
    for (int i = 0; i < 2; ++i) {
        ChartSeries s;
        s.title = series[static_cast<int>(kind)][i];
        s.color = i == 0 ? kChartRed : kChartBlue;
        chart_->series.push_back(s);
    }
    PoeGrafico(ppReport1, chart_, "Chart2", 136);
}

void TFormGraficoMensal::FormActivate() {
    TReportForm::FormActivate();
    frAno->setValue(platform::ui::Today().year());
    frAno->setFocus();
}

QString TFormGraficoMensal::Titulo() { return QString::fromUtf8("Gráfico"); }

bool TFormGraficoMensal::PreparaRelatorio() {
    // The chart outlives a run, and the month names are appended below, so it has to be emptied
    // first; otherwise a second preview would add twelve more categories to the axis.
    chart_->Clear();
    chart_->title.clear();
    // Every chart keeps the twelve months along its axis.
    for (const char* month : kMeses) chart_->categories.push_back(month);
    return kind_ == GraficoMensal::MovimentoBancario ? PreparaMovimento() : PreparaContas();
}

bool TFormGraficoMensal::PreparaContas() {
    const bool paid = kind_ == GraficoMensal::ContasPagasERecebidas;
    const QString year = QString::number(frAno->value()).rightJustified(4, '0');
    const double first = DiaDoBanco(QDate(frAno->value(), 1, 1)), last = DiaDoBanco(QDate(frAno->value(), 12, 31));
    // Serves both tables, so each statement passed in must use the parameters P00 and P01. Close
    // comes first because the query may still be open from an earlier run with other SQL.
    auto open = [&](korvel::TKORVELQuery& q, const QStringList& lines) {
        q.Close();
        q.SetSQL(shell::ToTable(lines.join('\n')));
        q.ParamByName("P00")->SetAsDate(first);
        q.ParamByName("P01")->SetAsDate(last);
        q.Open();
    };
    // Two query objects are needed because both results stay open together: they are tested for
    // rows and then read into the chart one after the other.
    korvel::TKORVELQuery& receivables = dm_.Query1();
    korvel::TKORVELQuery& payables = dm_.Query0();
    // Settled accounts are summed by settlement date at the paid value, open ones by due date at
    // T06_Valor. The limits are the first and last day of one year, so grouping by year and month
    // gives at most twelve rows.
    if (paid)
        open(receivables, {"Select  Sum(ABS(T06_ValorPago)) as Valor,               Extract(Year  From T06_Quitacao)as "
                           "Ano,         Extract(Month From T06_Quitacao)as Mes          From T06_AREC                 "
                           "          ",
                           "Where ", "T06_Exclusao is     Null and ", "T06_Quitacao is not Null and ",
                           "T06_Quitacao >= :P00     and ", "T06_Quitacao <= :P01         ", "Group By Ano, Mes "});
    else
        open(receivables, {"Select  Sum(ABS(T06_Valor)) as Valor,                     Extract(Year  From "
                           "T06_Vencimento)as Ano,         Extract(Month From T06_Vencimento)as Mes          From "
                           "T06_AREC                             ",
                           "Where ", "T06_Exclusao is Null    and ", "T06_Quitacao is Null    and ",
                           "T06_Vencimento >= :P00  and ", "T06_Vencimento <= :P01      ", "Group By Ano, Mes "});
    const QString date = paid ? "T07_Quitacao  " : "T07_Vencimento";
    const QString value = paid ? "T07_ValorPago" : "T07_Valor";
    // Follows the same choice of date and value as the receivables, but leaves out post-dated
    // cheques, transfers and opening balance rows. The supplier test also drops rows where
    // T07_NumFornec is null, since a comparison with null is not true.
    open(payables, {"Select  Sum(ABS(" + value + ")) as Valor, Extract(Year  From " + date.trimmed() +
                        ")as Ano, Extract(Month From " + date.trimmed() + ")as Mes From T07_APAG ",
                    "Where ", "T07_Exclusao is Null      and ",
                    paid ? "T07_Quitacao is not Null  and " : "T07_Quitacao is Null      and ",
                    "T07_NumFornec     > 0     and ", "T07_ChequePre     = False and ", "T07_Transferencia = False and ",
                    "T07_SaldoInicial  = False and ", (paid ? "T07_Quitacao     >= :P00  and " : "T07_Vencimento   >= :P00  and "),
                    (paid ? "T07_Quitacao     <= :P01      " : "T07_Vencimento   <= :P01      "), "Group By Ano, Mes "});
    // Kept in a variable because DozeMeses runs the query to its end: after that, Eof is true for
    // a full result as well and no longer tells whether there were payables. The last line uses it
    // to pick a query that has rows.
    const bool noPayables = payables.Eof();
    if (noPayables && receivables.Eof()) {
        Mensagem(QString::fromUtf8("Contas inexistentes no ano informado."));
        BotaoVisualiza->setFocus();
        return false;
    }
    chart_->title = {paid ? "Demonstrativo de Contas Pagas x Contas Recebidas"
                          : "Demonstrativo de Contas a Pagar x Contas a Receber",
                     ("Ano de " + year).toStdString()};
    chart_->series[0].values = DozeMeses(payables);
    chart_->series[1].values = DozeMeses(receivables);
    // The rows only make the band with the chart print; the page limit keeps it to one.
    return AbreConsulta(noPayables ? receivables : payables, {});
}

bool TFormGraficoMensal::PreparaMovimento() {
    const QDate first(frAno->value(), 1, 1), last(frAno->value(), 12, 31);
    // The constant 'Dep' or 'Saq' tells the two halves apart once they are joined. Group By counts
    // columns: 4 is that constant, 2 the year and 3 the month. Only rows with a bank number above
    // zero take part.
    const QStringList lines{
        "Select Sum(T06_VALORPAGO)               as MEM_Valor   , ",
        "       Extract(Year  From T06_Quitacao) as MEM_Ano     , ",
        "       Extract(Month From T06_Quitacao) as MEM_Mes     , ",
        "'Dep' as MEM_Operacao  ",
        "From T06_AREC ",
        "Where         ",
        "T06_Exclusao is Null    and ",
        "T06_NumBanco > 0        and ",
        "T06_Quitacao >= :pData1 and ",
        "T06_Quitacao <= :pData2     ",
        "Group By 4 , 2 , 3              ",
        " UNION ",
        "Select Sum(T07_VALORPAGO)               as MEM_Valor   , ",
        "       Extract(Year  From T07_Quitacao) as MEM_Ano     , ",
        "       Extract(Month From T07_Quitacao) as MEM_Mes     , ",
        "'Saq' as MEM_Operacao  ",
        "From T07_APAG ",
        "Where         ",
        "T07_Exclusao is Null        and ",
        "T07_NumBanco      > 0       and ",
        "T07_SaldoInicial  = False   and ",
        "T07_Transferencia = False   and ",
        "T07_ChequePre     = False   and ",
        "T07_Quitacao     >= :pData1 and ",
        "T07_Quitacao     <= :pData2     ",
        "Group By 4 , 2 , 3              "};
    if (!AbreDados(dm_.Query1(), lines,
                   [&](korvel::TKORVELQuery& q) {
                       q.ParamByName("pData1")->SetAsDate(DiaDoBanco(first));
                       q.ParamByName("pData2")->SetAsDate(DiaDoBanco(last));
                   },
                   QString::fromUtf8("Movimento bancário inexistente no ano informado.")))
        return false;
    chart_->title = {"Demonstrativo da Movimentação Bancária",
                     ("Ano de " + QString::number(frAno->value()).rightJustified(4, '0')).toStdString()};
    // Each series runs from January to its last month with movement: months without movement
    // before that get a zero bar, months after it none.
    platform::TField* kind = ClientDS1.FieldByName("MEM_Operacao");
    platform::TField* month = ClientDS1.FieldByName("MEM_Mes");
    platform::TField* value = ClientDS1.FieldByName("MEM_Valor");
    // Goes through the rows once per series and takes those with its own mark, 'Saq' for position
    // 0 and 'Dep' for position 1, to match the titles set in the constructor.
    for (int s = 0; s < 2; ++s) {
        std::vector<std::optional<double>>& bars = chart_->series[static_cast<size_t>(s)].values;
        for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next()) {
            if (kind->AsString() != (s == 0 ? "Saq" : "Dep")) continue;
            const int64_t m = month->AsInteger();
            // The number of bars is also the last month filled, so a month not beyond it is passed
            // over and no bar is written twice.
            if (m < 1 || m > 12 || static_cast<size_t>(m) <= bars.size()) continue;
            // Pads with zeros up to the month before, then adds the month itself. Rows for
            // February and then April grow the list to 0, February, 0, April: four bars, with
            // nothing from May on.
            bars.resize(static_cast<size_t>(m - 1), 0.0);
            bars.push_back(value->AsFloat());
        }
    }
    // The loops leave the cursor at the end; the report needs it back on a row.
    ClientDS1.First();
    return true;
}

// ---- Charts per account or group ----

TFormGraficoContas::TFormGraficoContas(shell::TDM& dm, bool groups, QWidget* parent)
    : TReportForm(dm, parent), groups_(groups), chart_(std::make_shared<Chart>()) {
    setObjectName(groups ? "TForm430" : "TForm425");
    setWindowTitle(QString::fromUtf8(groups ? "Gráfico Demonstrativo por Grupos - Colunas"
                                            : "Gráfico Demonstrativo por Conta - Colunas"));
    auto* box = new QGroupBox(" Exibir somente as contas de: ", ScrollBox1);
    auto* row = new QHBoxLayout(box);
    // The button group does no layout; it makes the buttons exclusive and gives them ids in list
    // order, 0 for expenses and 1 for revenues. Titulo and PreparaRelatorio test for id 1, so the
    // order of the items matters.
    RadioGroup1 = new QButtonGroup(box);
    int index = 0;
    for (const char* item : {"Despesas", "Receitas"}) {
        auto* button = new QRadioButton(item, box);
        RadioGroup1->addButton(button, index++);
        row->addWidget(button);
    }
    RadioGroup1->button(0)->setChecked(true);
    ScrollBox1->layout()->addWidget(box);
    CriaPeriodo(QString::fromUtf8(" Do Período "));
    // The group filter belongs to the chart per account only. The other methods check T09_NUMGRUPO
    // for null before using it.
    if (!groups) {
        auto* groupBox = new QGroupBox(" Exibir somente as contas do grupo (opcional)  ", ScrollBox1);
        auto* groupRow = new QHBoxLayout(groupBox);
        T09_NUMGRUPO = new platform::ui::LookupCombo(groupBox);
        T09_NUMGRUPO->setObjectName("T09_NUMGRUPO");
        T09_NUMGRUPO->setProperty("KeyField", "T09_NumGrupo");
        groupRow->addWidget(T09_NUMGRUPO);
        ScrollBox1->layout()->addWidget(groupBox);
    }
    chart_->kind = ChartKind::HorizontalBars;
    chart_->legend = false;
    chart_->percentMarks = true;
    ChartSeries s;
    s.color = kChartBlue;
    s.gradientFrom = 0xFFFFFF;
    chart_->series.push_back(s);
    PoeGrafico(ppReport1, chart_, "Chart1", 227);
}

void TFormGraficoContas::FormActivate() {
    TReportForm::FormActivate();
    if (T09_NUMGRUPO) dm_.PreencheDBlookup(*T09_NUMGRUPO, "T09_GRUP", "");
    DatasPadrao(30, 0);
    frData1->setFocus();
}

QString TFormGraficoContas::Titulo() {
    // A chosen group replaces the whole title, so neither the period nor the choice of expenses or
    // revenues appears in it.
    if (T09_NUMGRUPO && Escolhido(T09_NUMGRUPO))
        return "Demonstrativo das contas do grupo " + T09_NUMGRUPO->currentText();
    const QString kind = RadioGroup1->checkedId() == 1 ? "RECEITAS" : "DESPESAS";
    return TituloPeriodo(kind + (groups_ ? " - Demonstrativo por Grupos de Contas - " : " - Demonstrativo por Conta - "));
}

bool TFormGraficoContas::PreparaRelatorio() {
    if (!ChecaDatas()) return false;
    const bool revenues = RadioGroup1->checkedId() == 1;
    const bool group = T09_NUMGRUPO && Escolhido(T09_NUMGRUPO);
    // The columns used from the two tables differ only in this prefix, which lets one statement
    // text serve both. A column added below with t must exist in T06_AREC and in T07_APAG.
    const QString t = revenues ? "T06_" : "T07_";
    QStringList l;
    if (groups_)
        l << "Select Sum(" + t + "ValorPago) as MEM_Total ,    " << "       T09_Grupo          as MEM_Grupo      "
          << "From " + QString(revenues ? "T06_AREC" : "T07_APAG") + ", T10_PLAN, T08_BANC, T09_GRUP ";
    else
        l << "Select Sum(" + t + "ValorPago) as MEM_Total , " << "       T10_Plano          as MEM_Plano   "
          << "From " + QString(revenues ? "T06_AREC" : "T07_APAG") + ", T10_PLAN, T08_BANC        ";
    l << "Where " << t + "Quitacao  is not Null     and " << t + "Exclusao  is Null         and ";
    // These two conditions name T07_ columns, so they may be added only when the query reads
    // T07_APAG.
    if (!revenues) l << "T07_Transferencia = False     and " << "T07_SaldoInicial  = False     and ";
    // T08_BANC supplies no column but still filters: an entry whose bank number has no match there
    // is left out of the sums. The same holds for an entry without a matching account in T10_PLAN.
    l << t + "NumBanco  = T08_NumBanco  and " << t + "NumPlano  = T10_NumPlano  and ";
    if (groups_) l << "T10_NumGrupo  = T09_NumGrupo  and ";
    l << t + "Quitacao >= :pData1       and " << t + "Quitacao <= :pData2           ";
    // Comes after the last fixed condition, which has no trailing "and", so it brings its own in
    // front.
    if (group) l << "and T10_NumGrupo   = :pNumGrupo ";
    // Column 2 is the name shown beside the bar, so accounts or groups with the same name are
    // added into one bar.
    l << "Group By 2";
    if (!AbreDados(dm_.Query0(), l,
                   [&](korvel::TKORVELQuery& q) {
                       // The parameter is in the SQL only when group is true, so the same flag
                       // must guard both places.
                       if (group) q.ParamByName("pNumGrupo")->SetAsInteger(static_cast<int32_t>(T09_NUMGRUPO->Key()));
                       q.ParamByName("pData1")->SetAsDate(DiaDoBanco(frData1->Date()));
                       q.ParamByName("pData2")->SetAsDate(DiaDoBanco(frData2->Date()));
                   },
                   QString::fromUtf8("Lançamentos não encontrados.")))
        return false;
    // One bar per row with a total above zero, in the rows' order.
    chart_->title.clear();
    DataSetRows rows(ClientDS1);
    // The label field must be the alias chosen in the Select above, MEM_Grupo or MEM_Plano,
    // according to the same groups_ flag.
    FillChart(*chart_, rows, groups_ ? "MEM_Grupo" : "MEM_Plano", {"MEM_Total"}, true);
    ClientDS1.First();
    return true;
}

}  // namespace app::reports
