/*
 * Prints two bank reports: the balance of the accounts up to a day, and the movement of one
 * account over a period with a running balance. Each form builds its inputs and bands in the
 * constructor, sets default dates on activation, and checks its input and opens its data in
 * PreparaRelatorio. The first takes its rows from the data module; the second builds its own union
 * statement and adds a row with the balance before the period. Balances in both are plain sums of
 * MEM_VALOR, which therefore has to arrive signed.
 */
#include "app/reports/banks/bank_reports.h"

#include <QGroupBox>
#include <QHBoxLayout>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/seams/seams.h"

namespace app::reports {

using namespace platform::report;

namespace {

const char* const kPostDated = "Incluir os cheques pré-datados";

// A sum in bold, underlined.
Element Saldo(const std::string& name, int resetGroup, int column, int width, double top) {
    // A resetGroup of 0 restarts the sum with the first group added to the report; -1 lets it run
    // on to the end.
    Element e = SomaNaColuna(name, "MEM_VALOR", resetGroup, column, width, top);
    e.font.bold = true;
    e.font.underline = true;
    return e;
}

}  // namespace

// ---- Balances ----

TForm450::TForm450(shell::TDM& dm, QWidget* parent) : TReportForm(dm, parent) {
    setObjectName("TForm450");
    setWindowTitle(QString::fromUtf8("Saldo das Contas Bancárias"));
    auto* box = new QGroupBox(QString::fromUtf8(" Serão considerados os saque/depósitos até o dia de: "), ScrollBox1);
    auto* row = new QHBoxLayout(box);
    frData1 = new platform::ui::DateEdit(box);
    row->addWidget(frData1);
    ScrollBox1->layout()->addWidget(box);
    CheckBox3 = new QCheckBox(QString::fromUtf8(kPostDated), ScrollBox1);
    ScrollBox1->layout()->addWidget(CheckBox3);

    Report& r = ppReport1;
    Legendas(r.pageHeader, "Nome do Banco / Conta                          Agência             Saldo",
             "---------------------------------------------- ----------  -------------", 15.1);
    // The single movements take no space: they only feed the sums, and the group footer prints one
    // line per bank.
    r.detail.height = 0;
    Group& bank = r.AddGroup("MEM_BANCO");
    Band& f = bank.footer;
    f.Add(CampoNaColuna("MEM_BANCO", 0, 46, 0.3));
    f.Add(CampoNaColuna("MEM_AGENCIA", 47, 10, 0.3));
    // Reset group 0 is the MEM_BANCO group added above, so each line starts from zero. With rows
    // of 100 and -30 for one bank and 50 for the next, the lines show 70 and 50, and ppSaldoTotal
    // in the summary shows 120.
    f.Add(Saldo("ppSaldoConta", 0, 59, 13, 0.3));
    f.height = kLinha + 0.6;
    Band& s = r.summary;
    s.Add(Regua(0.4));
    s.Add(TextoNaColuna("Total", 0, 1.0));
    s.Add(Saldo("ppSaldoTotal", -1, 59, 13, 1.0));
    s.height = kLinha + 1.6;
}

void TForm450::FormActivate() {
    TReportForm::FormActivate();
    // Runs on each activation, so a day typed earlier gives way to today when the tab becomes
    // active again.
    frData1->SetDate(platform::ui::Today());
    frData1->setFocus();
}

QString TForm450::Titulo() {
    return QString::fromUtf8("Saldo das contas bancárias no dia ") + frData1->Edit()->displayText();
}

bool TForm450::PreparaRelatorio() {
    // The day is never refused: an empty one is today.
    if (frData1->IsBlank() || !frData1->Date().isValid()) frData1->SetDate(platform::ui::Today());
    // Has to come before AbreConsulta, which is handed Query1 with no statement or parameters of
    // its own.
    dm_.SelecionaMovBancaria(frData1->Date(), 0, CheckBox3->isChecked());
    return AbreConsulta(dm_.Query1(), QString::fromUtf8("Lançamentos bancários não encontrados."));
}

// ---- Movement ----

TForm455::TForm455(shell::TDM& dm, QWidget* parent) : TReportForm(dm, parent) {
    setObjectName("TForm455");
    setWindowTitle(QString::fromUtf8("Movimentação Bancária"));
    ClientDS1.SetReadOnly(false);  // the previous balance row is added in memory
    T08_NUMBANCO = CriaBanco(QString::fromUtf8(" Informe o nome do banco  (obrigatório) "));
    CriaPeriodo(" Com vencimento em: ");
    CheckBox1 = new QCheckBox("Sub-Totalizar por data de vencimento", ScrollBox1);
    CheckBox1->setChecked(true);
    CheckBox3 = new QCheckBox(QString::fromUtf8(kPostDated), ScrollBox1);
    ScrollBox1->layout()->addWidget(CheckBox1);
    ScrollBox1->layout()->addWidget(CheckBox3);

    Report& r = ppReport1;
    Element conta = TextoNaColuna("", 0, 15.1);
    // The beforePrint handler below finds the element by this name and fills in its text, because
    // the bank is chosen only after the constructor has run.
    conta.name = "ppConta";
    conta.font.bold = true;
    r.pageHeader.Add(conta);
    // The captions start one kLinha lower than in the balance report, as ppConta already occupies
    // the line at 15.1.
    Legendas(r.pageHeader, "   Data           Valor  Cheque  Parc./Doc. Cliente - Fornecedor / Histórico",
             "---------- ------------ -------- ---------- ---------------------------------------------",
             15.1 + kLinha);
    // Keeps a copy of the handler already on the page header, since the assignment below replaces
    // it. The new handler ends by calling the copy, so the earlier header work still happens;
    // calling the member there instead would make it call itself.
    Handler frame = r.pageHeader.beforePrint;
    r.pageHeader.beforePrint = [this, frame](Report& rep) {
        rep.FindElement("ppConta").text = ("Conta " + T08_NUMBANCO->currentText()).toStdString();
        frame(rep);
    };

    DetalheMovimento(r.detail, false);

    Group& day = r.AddGroup("MEM_DATA");
    Band& f = day.footer;
    f.Add(TextoNaColuna("Saldo", 0, 0.3));
    // Reset group -1 makes this a running balance and not the total of the day. With a previous
    // balance of 100, a receipt of 50 on the first day and a payment of 30 on the second, the
    // footers show 100 for the opening row, then 150 and 120; ppSaldoFinal also ends at 120.
    f.Add(Saldo("ppSaldoDia", -1, 10, 14, 0.3));
    // The rule falls 0.4 below the line of text, at kLinha + 0.7, within the band height of kLinha
    // + 1.4.
    f.Add(Regua(0.3 + kLinha + 0.4, LineStyle::Dashed));
    f.height = kLinha + 1.4;
    SubtotalPor(f, CheckBox1);

    Band& s = r.summary;
    s.Add(TextoNaColuna("Saldo Final", 0, 0.6));
    s.Add(Saldo("ppSaldoFinal", -1, 10, 14, 0.6));
    s.height = kLinha + 1.2;
}

void TForm455::FormActivate() {
    TReportForm::FormActivate();
    // Filled here and not in the constructor, so the bank list is loaded anew at each activation.
    dm_.PreencheDBlookup(*T08_NUMBANCO, "T08_BANC", QString::fromUtf8("Inclusão"));
    DatasPadrao(7, 0);
    T08_NUMBANCO->setFocus();
}

QString TForm455::Titulo() { return TituloPeriodo(QString::fromUtf8("Movimentação bancária do período de ")); }

// Joins the account's movements into one list of ten columns. The branches must give the same
// columns in the same order, because a union matches them by position. UNION also merges rows
// equal in all ten, so MEM_NUMTITULO keeps apart two titles alike in everything else. The T07_APAG
// branches exclude one another through their flags and T07_Operacao, so no payable is summed
// twice. Each branch uses the same three parameter names, so the binding does not depend on
// postDated.
QStringList TForm455::Linhas(bool postDated) {
    QStringList l;
    // Receipts into the account.
    l << "Select T06_NUMTITULO AS MEM_NUMTITULO, " << "       T06_VALORPAGO AS MEM_VALOR    , "
      << "       T08_AGENCIA   AS MEM_AGENCIA  , " << "       T08_BANCO     AS MEM_BANCO    , "
      << "       T06_QUITACAO  AS MEM_DATA     , " << "       T06_HISTORICO AS MEM_HISTORICO, "
      << "       T06_DOCUMENTO AS MEM_DOCUMENTO, " << "       T06_PARCELA   AS MEM_PARCELA  , "
      << "       0             AS MEM_CHEQUE   , " << "       T04_CLIENTE   AS MEM_CLIEFORN   " << "From T06_AREC "
      << "left outer join T08_BANC on T06_NumBanco   = T08_NumBanco   "
      << "left outer join T04_CLIE on T06_NumCliente = T04_NumCliente " << "Where "
      << "T08_Exclusao  is Null       and " << "T06_Exclusao  is Null       and " << "T06_Quitacao  >= :pData1    and "
      << "T06_Quitacao  <= :pData2    and " << "T06_NumBanco   = :pNumBanco     " << " UNION ";
    // Post-dated cheques by due date, as withdrawals.
    if (postDated)
        l << "Select T07_NUMTITULO   AS MEM_NUMTITULO, " << "      (T07_VALOR * -1) AS MEM_VALOR    , "
          << "       T08_AGENCIA     AS MEM_AGENCIA  , " << "       T08_BANCO       AS MEM_BANCO    , "
          << "       T07_VENCIMENTO  AS MEM_DATA     , " << "       T07_HISTORICO   AS MEM_HISTORICO, "
          << "       T07_DOCUMENTO   AS MEM_DOCUMENTO, " << "       T07_PARCELA     AS MEM_PARCELA  , "
          << "       T07_CHEQUE      AS MEM_CHEQUE   , " << "       T05_FORNECEDOR  AS MEM_CLIEFORN   "
          << "From T07_APAG, T08_BANC, T05_FORN   " << "Where " << "T07_SaldoInicial  = False       and "
          << "T07_Transferencia = False       and " << "T07_ChequePre     = True        and "
          << "T08_Exclusao is Null            and " << "T07_Exclusao is Null            and "
          << "T07_NumBanco    = T08_NumBanco  and " << "T07_NumFornec   = T05_NumFornec and "
          << "T07_Vencimento >= :pData1       and " << "T07_Vencimento <= :pData2       and "
          << "T07_NumBanco    = :pNumBanco        " << " UNION ";
    // Opening balances and transfers with their stored sign.
    l << "Select T07_NUMTITULO  AS MEM_NUMTITULO, " << "       T07_VALORPAGO  AS MEM_VALOR    , "
      << "       T08_AGENCIA    AS MEM_AGENCIA  , " << "       T08_BANCO      AS MEM_BANCO    , "
      << "       T07_QUITACAO   AS MEM_DATA     , " << "       T07_HISTORICO  AS MEM_HISTORICO, "
      << "       T07_DOCUMENTO  AS MEM_DOCUMENTO, " << "       T07_PARCELA    AS MEM_PARCELA  , "
      << "       T07_CHEQUE     AS MEM_CHEQUE   , " << " CASE "
      << "  when T07_SaldoInicial  = True then 'Saldo Inicial'"
      << QString::fromUtf8("  when T07_Transferencia = True then 'Transferência'") << " END                  AS  MEM_CLIEFORN  "
      << "From T07_APAG, T08_BANC          " << "Where " << "(T07_SaldoInicial  = True or     "
      << " T07_Transferencia = True )  and " << "T07_ChequePre     = False    and " << "T08_Exclusao is Null         and "
      << "T07_Exclusao is Null         and " << "T07_NumBanco  = T08_NumBanco and " << "T07_Quitacao >= :pData1      and "
      << "T07_Quitacao <= :pData2      and " << "T07_NumBanco  = :pNumBanco       " << " UNION ";
    // Deposits, then every other settled payable of the account as money out.
    for (bool deposit : {true, false}) {
        // The pass order matters: the deposit pass ends in UNION, and the last pass closes the
        // whole statement with the sort. Position 5 is MEM_DATA, which the day group needs in
        // order. A stored 200 comes out as 200 for a deposit and as -200 for other operations.
        l << "Select T07_NUMTITULO  AS MEM_NUMTITULO, "
          << (deposit ? "       T07_VALORPAGO  AS MEM_VALOR    , " : "      (T07_VALORPAGO * -1) AS MEM_VALOR,")
          << "       T08_AGENCIA    AS MEM_AGENCIA  , " << "       T08_BANCO      AS MEM_BANCO    , "
          << "       T07_QUITACAO   AS MEM_DATA     , " << "       T07_HISTORICO  AS MEM_HISTORICO, "
          << "       T07_DOCUMENTO  AS MEM_DOCUMENTO, " << "       T07_PARCELA    AS MEM_PARCELA  , "
          << "       T07_CHEQUE     AS MEM_CHEQUE   , " << "       T05_FORNECEDOR AS MEM_CLIEFORN   " << "From T07_APAG "
          << "left outer join T08_BANC on T07_NumBanco  = T08_NumBanco "
          << "left outer join T05_FORN on T07_NumFornec = T05_NumFornec" << "Where " << "T07_SaldoInicial  = False  and "
          << "T07_Transferencia = False  and " << "T07_ChequePre     = False  and " << "T08_Exclusao is Null       and "
          << "T07_Exclusao is Null       and " << (deposit ? "T07_Operacao  = 'Dep' and " : "T07_Operacao <> 'Dep' and ")
          << "T07_Quitacao >= :pData1    and " << "T07_Quitacao <= :pData2    and " << "T07_NumBanco  = :pNumBanco     "
          << (deposit ? " UNION " : "Order By 5 ");
    }
    return l;
}

bool TForm455::PreparaRelatorio() {
    // The bank is checked before its key is read below, and the focus goes back to the field that
    // needs an answer.
    if (!Escolhido(T08_NUMBANCO)) {
        Mensagem(QString::fromUtf8("É necessário a escolha do banco."));
        T08_NUMBANCO->setFocus();
        return false;
    }
    if (!ChecaDatas()) return false;
    const int bank = static_cast<int>(T08_NUMBANCO->Key());
    const QDate start = frData1->Date(), end = frData2->Date();
    // The balance stops the day before the period and the statement starts on its first day, so no
    // day is missed or counted twice: for a start on the 10th, the balance runs through the 9th.
    // It takes the same post-dated choice as the statement, or the two parts would follow
    // different rules.
    const double previous = SaldoBancario(dm_, start.addDays(-1), bank, CheckBox3->isChecked());
    // A failed opening ends the preparation here, before the balance row is added.
    if (!AbreDados(dm_.Query1(), Linhas(CheckBox3->isChecked()),
                   [&](korvel::TKORVELQuery& q) {
                       // The limits and the date of the balance row all pass through DiaDoBanco,
                       // which keeps them in the same form.
                       q.ParamByName("pData1")->SetAsDate(DiaDoBanco(start));
                       q.ParamByName("pData2")->SetAsDate(DiaDoBanco(end));
                       q.ParamByName("pNumBanco")->SetAsInteger(bank);
                   },
                   QString::fromUtf8("Lançamentos inexistentes no período informado.")))
        return false;
    // The balance before the period opens the report, dated the day before: its own date group.
    ClientDS1.First();
    // Insert places the new row before the current one, hence the move to the first row just
    // above. The running sums then start from the previous balance.
    ClientDS1.Insert();
    ClientDS1.FieldByName("MEM_DATA")->SetAsDateTime(DiaDoBanco(start.addDays(-1)));
    ClientDS1.FieldByName("MEM_CLIEFORN")->SetAsString("SALDO ANTERIOR");
    ClientDS1.FieldByName("MEM_VALOR")->SetAsFloat(previous);
    // Zero is also what the receipts branch selects for a movement without a cheque.
    ClientDS1.FieldByName("MEM_CHEQUE")->SetAsInteger(0);
    ClientDS1.Post();
    // Leaves the dataset on the balance row, so reading starts from it.
    ClientDS1.First();
    return true;
}

}  // namespace app::reports
