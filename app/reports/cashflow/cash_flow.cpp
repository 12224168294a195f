/*
 * Prints receivables (T06_AREC) and payables (T07_APAG) merged by date, with a balance that grows
 * with income and falls with expenses. One flag, realised_, fixed at construction, picks the date
 * field, the column positions, the check boxes and the SQL. The constructor lays out the bands
 * once; PreparaRelatorio then checks the dates, runs the statement from Linhas and may put a
 * balance row in front of the rows in ClientDS1. The bands and the SQL are tied only by the MEM_
 * names, so a column renamed in Linhas must be renamed in the constructor too.
 */
#include "app/reports/cashflow/cash_flow.h"

#include <QLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"

namespace app::reports {

using namespace platform::report;

TFormFluxoCaixa::TFormFluxoCaixa(shell::TDM& dm, bool realised, QWidget* parent)
    : TReportForm(dm, parent), realised_(realised) {
    setObjectName(realised ? "TForm335" : "TForm330");
    setWindowTitle(realised ? "Fluxo de Caixa Realizado" : "Fluxo de Caixa a Realizar");
    ClientDS1.SetReadOnly(false);  // the previous balance row is added in memory
    CriaPeriodo(QString::fromUtf8(realised ? " Com quitação em: " : " Com vencimento em: "));
    CheckBox1 = new QCheckBox(QString::fromUtf8(realised ? "Sub-totalizar por data de quitação"
                                                         : "Sub-totalizar por data de vencimento"),
                              ScrollBox1);
    CheckBox1->setChecked(true);
    ScrollBox1->layout()->addWidget(CheckBox1);
    // Both boxes stay null in the realised form, so PreparaRelatorio tests the pointers before it
    // asks for their state. CheckBox3 starts unchecked: the previous balance is printed only on
    // request.
    if (!realised) {
        CheckBox2 = new QCheckBox(QString::fromUtf8("Incluir cheques pré-datados"), ScrollBox1);
        CheckBox2->setChecked(true);
        CheckBox3 = new QCheckBox("Incluir saldo anterior", ScrollBox1);
        ScrollBox1->layout()->addWidget(CheckBox2);
        ScrollBox1->layout()->addWidget(CheckBox3);
    }

    // Linhas gives the date a different alias in each variant; this name must match it, both for
    // the printed field and for the group break.
    const std::string date = realised ? "MEM_Quitacao" : "MEM_Vencimento";
    // Columns: the date, the name (the description under it), income, expense, balance.
    const int name = 11, income = realised ? 53 : 54, expense = income + 11, balance = expense + 11;
    Report& r = ppReport1;
    // The header strings follow the column numbers. In the realised form income starts at 53,
    // expense at 64 and balance at 75, which leaves the name 53 - 11 - 1 = 41 characters. Moving a
    // column means changing the numbers and both strings together.
    if (realised)
        Legendas(r.pageHeader, " Quitação  Nome do Cliente ou Fornecedor / Histórico    Receita    Despesa        Saldo",
                 "---------- ----------------------------------------- ---------- ---------- ------------", 15.1);
    else
        Legendas(r.pageHeader, "Vencimento  Nome do Cliente ou Fornecedor / Histórico    Receita    Despesa     Saldo",
                 "---------- ------------------------------------------ ---------- ---------- ------------", 15.1);
    Band& d = r.detail;
    d.Add(CampoNaColuna(date, 0, 10, 0.3));
    d.Add(CampoNaColuna("MEM_Nome", name, income - name - 1, 0.3));
    // An entry is either income or expense, and the SQL puts 0.00 in the other column; blanking
    // zeros keeps that column empty on the line.
    for (auto [field, column] : {std::pair{"MEM_Receita", income}, std::pair{"MEM_Despesa", expense}}) {
        Element e = CampoNaColuna(field, column, 10, 0.3, true);
        e.blankWhenZero = true;
        d.Add(e);
    }
    d.Add(CampoNaColuna("MEM_Historico", name, income - name - 1, 0.3 + kLinha));
    d.height = 0.3 + 2 * kLinha + 0.3;

    Group& day = r.AddGroup(date);
    Band& f = day.footer;
    f.Add(Regua(0.3));
    // Takes the same -1 as the report totals in the summary, so the footer shows the balance since
    // the start and not the date's own sum: +100 on one date and -30 on the next print 100 and
    // then 70.
    f.Add(SomaNaColuna("ppSaldo", "MEM_ValNegativo", -1, balance, 12, 0.9));
    f.Add(Regua(0.9 + kLinha + 0.3));
    f.height = 0.9 + kLinha + 0.9;
    SubtotalPor(f, CheckBox1);

    Band& s = r.summary;
    s.Add(TextoNaColuna("Total", name, 0.6));
    s.Add(SomaNaColuna("ppTotalReceita", "MEM_Receita", -1, income, 10, 0.6));
    s.Add(SomaNaColuna("ppTotalDespesa", "MEM_Despesa", -1, expense, 10, 0.6));
    s.Add(SomaNaColuna("ppTotalSaldo", "MEM_ValNegativo", -1, balance, 12, 0.6));
    s.height = kLinha + 1.2;
}

void TFormFluxoCaixa::FormActivate() {
    TReportForm::FormActivate();
    if (realised_) DatasPadrao(30, 0);
    else DatasPadrao(0, 30);
    frData1->setFocus();
}

QString TFormFluxoCaixa::Titulo() {
    return TituloPeriodo(realised_ ? "Fluxo de Caixa Realizado de " : "Fluxo de Caixa a Realizar de ");
}

QStringList TFormFluxoCaixa::Linhas(bool realised, bool postDated) {
    QStringList l;
    if (!realised) {
        // UNION needs the same columns in both halves and drops rows that agree in all of them.
        // The title number is not printed, but it keeps apart two entries that differ in nothing
        // else. Payables enter MEM_ValNegativo negated, so a receivable of 100 and a payable of 30
        // sum to 70.
        l << "Select T06_NumTitulo  as MEM_NumTitulo , " << "       T06_Vencimento as MEM_Vencimento, "
          << "       T04_Cliente    as MEM_Nome      , " << "       T06_Historico  as MEM_Historico , "
          << "       T06_Valor      as MEM_Receita   , " << "       0.00           as MEM_Despesa   , "
          << "       T06_Valor      as MEM_ValNegativo " << "  From T06_AREC, T04_CLIE           " << "Where "
          << "T06_Exclusao  is Null           and " << "T06_Quitacao  is Null           and "
          << "T06_NumCliente = T04_NumCliente and " << "T06_Vencimento >= :pData1       and "
          << "T06_Vencimento <= :pData2           " << " UNION " << "Select T07_NumTitulo  as MEM_NumTitulo , "
          << "       T07_Vencimento as MEM_Vencimento, " << "       T05_Fornecedor as MEM_Nome      , "
          << "       T07_Historico  as MEM_Historico , " << "       0.00           as MEM_Receita   , "
          << "       T07_Valor      as MEM_Despesa   , " << "      (T07_Valor * -1)as MEM_ValNegativo "
          << "  From T07_APAG, T05_FORN           " << "Where " << "T07_Exclusao  is Null           and "
          << "T07_Quitacao  is Null           and " << "T07_Transferencia = False       and ";
        // Without this line both kinds of payable pass; a test for True would bring the post-dated
        // ones alone. It ends in "and", so another condition must follow it.
        if (!postDated) l << "T07_ChequePre   = False       and ";
        l << "T07_NumFornec   = T05_NumFornec and " << "T07_Vencimento >= :pData1       and "
          << "T07_Vencimento <= :pData2           " << "Order By MEM_Vencimento, MEM_Nome   ";
        return l;
    }
    // Settled entries count at the paid value on their settlement date. postDated has no effect
    // here: payables with T07_ChequePre set are left out either way. The Order By sorts the joined
    // result, and the date groups depend on it, since a date that came back later would open a
    // second group.
    l << "Select T06_NumTitulo  as MEM_NumTitulo , " << "       T06_Quitacao   as MEM_Quitacao  , "
      << "       T04_Cliente    as MEM_Nome      , " << "       T06_Historico  as MEM_Historico , "
      << "       T06_ValorPago  as MEM_Receita   , " << "       0.00           as MEM_Despesa   , "
      << "       T06_ValorPago  as MEM_ValNegativo " << "  From T06_AREC, T04_CLIE           "
      << "Where                               " << "T06_Exclusao  is Null           and "
      << "T06_Quitacao  is not Null       and " << "T06_NumCliente = T04_NumCliente and "
      << "T06_Quitacao  >= :pData1        and " << "T06_Quitacao  <= :pData2            " << " UNION "
      << "Select T07_NumTitulo  as MEM_NumTitulo , " << "       T07_Quitacao   as MEM_Quitacao  , "
      << "       T05_Fornecedor as MEM_Nome      , " << "       T07_Historico  as MEM_Historico , "
      << "       0.00           as MEM_Receita   , " << "       T07_ValorPago  as MEM_Despesa   , "
      << " (T07_ValorPago * -1) as MEM_ValNegativo " << "  From T07_APAG, T05_FORN           "
      << "Where                               " << "T07_Exclusao  is Null           and "
      << "T07_Quitacao  is not Null       and " << "T07_ChequePre     = False       and "
      << "T07_Transferencia = False       and " << "T07_SaldoInicial  = False       and "
      << "T07_NumFornec  = T05_NumFornec  and " << "T07_Quitacao  >= :pData1        and "
      << "T07_Quitacao  <= :pData2            " << "Order By MEM_Quitacao, MEM_Nome     ";
    return l;
}

bool TFormFluxoCaixa::PreparaRelatorio() {
    if (!ChecaDatas()) return false;
    const QDate start = frData1->Date(), end = frData2->Date();
    // Can be true only in the form to be realised, where CheckBox3 exists. The added row relies on
    // this, as it writes MEM_Vencimento, which the realised statement does not select.
    const bool withBalance = CheckBox3 && CheckBox3->isChecked();
    // The total bank balance at the end of the day before the period, cheques not counted.
    const double previous = withBalance ? SaldoBancario(dm_, start.addDays(-1), 0, false) : 0;
    if (!AbreDados(dm_.Query1(), Linhas(realised_, CheckBox2 && CheckBox2->isChecked()),
                   [&](korvel::TKORVELQuery& q) {
                       q.ParamByName("pData1")->SetAsDate(DiaDoBanco(start));
                       q.ParamByName("pData2")->SetAsDate(DiaDoBanco(end));
                   },
                   QString::fromUtf8("Contas não encontradas.")))
        return false;
    if (withBalance) {
        // Only in memory: the balance opens the running balance; a negative one is an expense.
        ClientDS1.First();
        // Insert works at the cursor, so First has to come before it for the balance to lead the
        // report. The row is dated one day before the period, which gives it a group of its own
        // ahead of the queried dates. A previous balance of 500 fills income with 500 and expense
        // with 0.
        ClientDS1.Insert();
        ClientDS1.FieldByName("MEM_Vencimento")->SetAsDateTime(DiaDoBanco(start.addDays(-1)));
        ClientDS1.FieldByName("MEM_Nome")->SetAsString("** Saldo Anterior **");
        ClientDS1.FieldByName("MEM_Historico")->SetAsString("");
        ClientDS1.FieldByName("MEM_Receita")->SetAsFloat(previous < 0 ? 0 : previous);
        ClientDS1.FieldByName("MEM_Despesa")->SetAsFloat(previous < 0 ? previous : 0);
        ClientDS1.FieldByName("MEM_ValNegativo")->SetAsFloat(previous);
        ClientDS1.Post();
    }
    ClientDS1.First();
    return true;
}

}  // namespace app::reports
