/*
 * Builds two families of cash statements from settled receipts and payments: monthly or annual by
 * chart group, and half-yearly or free period by account. Each constructor lays out the controls
 * and report bands, and PreparaRelatorio then loads ClientDS1 through the data module's shared
 * query. Payments are negated in SQL, so plain sums give net results. The first form loads the
 * chart of accounts with zero amounts and adds the movement to it in memory, while the second
 * loads the movements themselves. Rows are indexed in the order of the report groups, because each
 * change of a group value starts a new group.
 */
#include "app/reports/statements/statements.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "app/shell/data/data_module.h"
#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "platform/ui/seams/seams.h"

namespace app::reports {

using namespace platform::report;

namespace {

QSpinBox* Spin(QWidget* parent, int low, int high) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(low, high);
    return spin;
}

// The element is taken by value, so the caller's copy stays as it was. The underline is set either
// way, which also clears one already present.
Element Bold(Element e, bool underline) {
    e.font.bold = true;
    e.font.underline = underline;
    return e;
}

// Months as whole numbers of the settings: at least two or four digits.
QString Digits(int value, int width) { return QString::number(value).rightJustified(width, '0'); }

// The chart of accounts' rows of the client dataset in type, group and account order.
void Indexa(platform::TClientDataSet& ds, const std::string& fields) {
    // The old definitions are cleared first because each preparation adds an index under the same
    // name.
    try {
        ds.IndexDefs().Update();
        ds.IndexDefs().Clear();
        ds.AddIndex("Indice1", fields, 0);
        ds.SetIndexName("Indice1");
    } catch (...) {
        // Without the index the rows stay in the query's order.
    }
}

}  // namespace

// ---- Monthly and annual ----

TFormDemonstrativo::TFormDemonstrativo(shell::TDM& dm, bool annual, QWidget* parent)
    : TReportForm(dm, parent), annual_(annual) {
    setObjectName(annual ? "TForm485" : "TForm480");
    setWindowTitle(annual ? "Demonstrativo Anual" : "Demonstrativo Mensal");
    ClientDS1.SetReadOnly(false);  // the realised amounts and the balance row live in memory
    auto* box = new QGroupBox(ScrollBox1);
    auto* row = new QHBoxLayout(box);
    if (!annual) {
        // The month box is created for the monthly form only. Code shared by both variants must
        // test frMes or annual_ before using it.
        frMes = Spin(box, 1, 12);
        row->addWidget(frMes);
        row->addWidget(new QLabel("/", box));
    }
    frAno = Spin(box, 2000, 2100);
    row->addWidget(frAno);
    ScrollBox1->layout()->addWidget(box);
    T08_NUMBANCO = CriaBanco(QString::fromUtf8(" Filtro opcional - por conta bancária "));
    CheckBox1 = new QCheckBox(annual ? "Incluir saldo do ano anterior" : QString::fromUtf8("Incluir saldo do mês anterior"),
                              ScrollBox1);
    CheckBox1->setChecked(!annual);
    CheckBox2 = new QCheckBox("Totalizar por Grupo de Contas", ScrollBox1);
    CheckBox2->setChecked(true);
    ScrollBox1->layout()->addWidget(CheckBox1);
    ScrollBox1->layout()->addWidget(CheckBox2);

    Report& r = ppReport1;
    if (annual)
        Legendas(r.pageHeader, "Tipo  Grupo / Descrição da Conta                          Realizado",
                 "----  ------------------------------------------------ ------------", 15.1);
    else
        Legendas(r.pageHeader, "Tipo  Grupo / Descrição  da Conta                     Realizado",
                 "----  -------------------------------------------- ------------", 15.1);
    // Starting column of the amounts, shared by the detail, the totals and the closing box so that
    // they line up. With a width of 12, the monthly amounts take columns 51 to 62.
    const int amount = annual ? 55 : 51;
    // resetGroup is the index of the group at which the sum restarts: 0 for type, 1 for chart
    // group, and -1, used in the summary, for a total over the whole report. Annual totals are not
    // underlined and stay blank when zero.
    auto total = [&](const std::string& name, int resetGroup, double top) {
        Element e = Bold(SomaNaColuna(name, "MEM_Realizado", resetGroup, amount, 12, top), !annual);
        e.blankWhenZero = annual;
        return e;
    };

    // The order of the AddGroup calls fixes both the nesting and the group indexes used by the
    // totals. It must agree with the index built in PreparaRelatorio, or the same type or group
    // would break up into several blocks.
    Group& type = r.AddGroup("MEM_Tipo");
    type.footer.Add(total("ppTotalTipo", 0, 0.3));
    type.footer.height = kLinha + 0.9;
    Group& group = r.AddGroup("MEM_Grupo");
    group.header.Add(Bold(CampoNaColuna("MEM_Tipo", 0, 4, 0.6), false));
    group.header.Add(Bold(CampoNaColuna("MEM_Grupo", 6, 44, 0.6), false));
    group.header.height = kLinha + 0.9;
    group.footer.Add(TextoNaColuna("Total do Grupo:", 6, 0.3));
    group.footer.Add(total("ppTotalGrupo", 1, 0.3));
    group.footer.height = kLinha + 0.9;
    // The group total shows only when asked for, for a group of the chart, and when not zero.
    group.footer.beforePrint = [this](Report& rep) {
        // The balance row is appended without a type, which is how it is told apart from the
        // accounts of the chart here and in the detail band.
        const bool typed = !rep.Value("MEM_Tipo").text.empty();
        rep.groups[1].footer.visible =
            CheckBox2->isChecked() && typed && rep.FindElement("ppTotalGrupo").value != 0;
    };

    Band& d = r.detail;
    d.Add(CampoNaColuna("MEM_Plano", 8, amount - 9, 0.3));
    d.Add(CampoNaColuna("MEM_Realizado", amount, 12, 0.3, true)).displayFormat = "###,###,##0.00";
    d.height = kLinha + 0.3;
    // Accounts without movement and the balance row print no line.
    d.beforePrint = [](Report& rep) {
        // Visibility is set afresh for each row, so a hidden line does not keep the next one from
        // printing.
        rep.detail.visible = rep.Value("MEM_Realizado").AsFloat() != 0 && !rep.Value("MEM_Tipo").text.empty();
    };

    Band& s = r.summary;
    Element box2;
    box2.kind = ElementKind::Box;
    box2.left = 0;
    box2.top = 1.0;
    // One column more than the amounts need: they end at amount + 12, and the extra column keeps
    // the frame clear of the digits.
    box2.width = (amount + 13) * kColuna;
    box2.height = kLinha + 1.6;
    s.Add(box2);
    s.Add(TextoNaColuna("Saldo Final:", 2, 1.8));
    // The sum is never reset and runs over the same field as the lines, so the previous balance
    // appended as a row enters the final balance without separate arithmetic.
    s.Add(Bold(SomaNaColuna("ppSaldoFinal", "MEM_Realizado", -1, amount, 12, 1.8), true));
    s.height = kLinha + 3.2;
}

void TFormDemonstrativo::FormActivate() {
    TReportForm::FormActivate();
    dm_.PreencheDBlookup(*T08_NUMBANCO, "T08_BANC", "");
    const QDate today = platform::ui::Today();
    if (frMes) frMes->setValue(today.month());
    frAno->setValue(today.year());
    (frMes ? frMes : frAno)->setFocus();
}

// The month is padded to two digits, so month 3 of 2024 reads "03/2024". The account name is added
// under the same condition that filters the queries, which keeps the title true to the figures.
QString TFormDemonstrativo::Titulo() {
    QString title = annual_ ? "Demonstrativo anual de " + Digits(frAno->value(), 4)
                            : "Demonstrativo mensal de " + Digits(frMes->value(), 2) + "/" + Digits(frAno->value(), 4);
    if (Escolhido(T08_NUMBANCO) && T08_NUMBANCO->Key() > 0)
        title += QString::fromUtf8(" - Conta Bancária ") + T08_NUMBANCO->currentText();
    return title;
}

// Reads the shared query from its current row to the end, so it must be open and at its first row,
// as the run helper in PreparaRelatorio leaves it. ClientDS1 must already hold the chart. Rows
// with a null account, or one not found there, add nothing.
void TFormDemonstrativo::AtualizaRealizado() {
    korvel::TKORVELQuery& q = dm_.Query0();
    platform::TField* account = q.FieldByName("MEM_NumPlano");
    platform::TField* total = q.FieldByName("vTotal");
    for (; !q.Eof(); q.Next()) {
        if (account->IsNull()) continue;
        if (!ClientDS1.Locate("MEM_NumPlano", platform::TVariant(account->AsInteger()), 0)) continue;
        // Added, not set: an account with both receipts and payments keeps both.
        ClientDS1.Edit();
        platform::TField* realised = ClientDS1.FieldByName("MEM_Realizado");
        // Receipts of 500.00 followed by payments of -120.00 leave 380.00. MEM_Realizado is not
        // among the index fields, so posting does not move the row.
        realised->SetAsFloat(realised->AsFloat() + total->AsFloat());
        ClientDS1.Post();
    }
}

// The order matters because one query serves every step: the previous balance is summed and the
// query closed, then the chart is loaded and indexed, then the balance row is appended, and last
// the period's movement is added to the loaded rows.
bool TFormDemonstrativo::PreparaRelatorio() {
    // The annual form has no month box, so January is used and frMes is not touched.
    const int year = frAno->value(), month = annual_ ? 1 : frMes->value();
    const QDate first(year, month, 1);
    // Going to the next month and one day back gives the right month end in any year: February
    // 2024 becomes 1 March, then 29 February.
    const QDate last = annual_ ? QDate(year, 12, 31) : first.addMonths(1).addDays(-1);
    const bool bank = Escolhido(T08_NUMBANCO) && T08_NUMBANCO->Key() > 0;
    const int32_t bankKey = bank ? static_cast<int32_t>(T08_NUMBANCO->Key()) : 0;
    korvel::TKORVELQuery& q = dm_.Query0();
    // Sets and opens a statement on the shared query, leaving it at the first row. When a bank is
    // chosen, pNumBanco is bound every time, so each statement passed in must then carry its bank
    // line.
    auto run = [&](const QStringList& lines, const std::function<void(korvel::TKORVELQuery&)>& params) {
        q.Close();
        q.SetSQL(shell::ToTable(lines.join('\n')));
        params(q);
        if (bank) q.ParamByName("pNumBanco")->SetAsInteger(bankKey);
        q.Open();
        q.First();
    };

    // Received minus paid through bank accounts before the period, without opening balances and
    // transfers.
    double previous = 0;
    if (CheckBox1->isChecked()) {
        // The operator pairs with the limit date set below. For March 2024 the balance takes dates
        // before 1 March 2024; for the year 2024 it takes dates up to and including 31 December
        // 2023. Changing one without the other would shift the boundary by a day.
        const QString before = annual_ ? "<= :pData           " : "<  :pData            ";
        // UNION drops identical rows, so the title number is selected and grouped on as well: two
        // titles of 100.00 each remain two rows and count as 200.00.
        QStringList l{"Select Sum(T06_ValorPago) as vTotal, ", "           T06_NumTitulo  as vNumTit ",
                      "  From T06_AREC, T08_BANC ", "Where ", "T06_Quitacao is not Null      and ",
                      "T06_Exclusao is Null          and ", "T06_NumBanco  =  T08_NumBanco and ",
                      "T06_Quitacao " + before};
        if (bank) l << "and T06_NumBanco  = :pNumBanco  ";
        l << "Group By 2 " << "UNION " << "Select Sum(T07_ValorPago * -1) as vTotal, "
          << "           T07_NumTitulo       as vNumTit " << "  From T07_APAG, T08_BANC " << "Where "
          << "T07_Transferencia = False     and " << "T07_SaldoInicial  = False     and "
          << "T07_Quitacao is not Null      and " << "T07_Exclusao is Null          and "
          << "T07_Numbanco  =  T08_NumBanco and " << "T07_Quitacao " + before;
        if (bank) l << "and T07_NumBanco  = :pNumBanco ";
        l << "Group By 2 ";
        const QDate limit = annual_ ? QDate(year - 1, 12, 31) : first;
        run(l, [&](korvel::TKORVELQuery& query) { query.ParamByName("pData")->SetAsDate(DiaDoBanco(limit)); });
        // The result has one row per title, and the balance is their sum. Null totals are skipped,
        // and with no rows at all the balance stays zero.
        for (platform::TField* total = q.FieldByName("vTotal"); !q.Eof(); q.Next())
            if (!total->IsNull()) previous += total->AsFloat();
        q.Close();
    }

    // One row per account of the chart, deactivated ones included.
    const QStringList chart{"Select T10_NumPlano as MEM_NumPlano , ", "       T10_Plano    as MEM_Plano    , ",
                            "       T09_Grupo    as MEM_Grupo    , ", "       0.00         as MEM_Realizado, ",
                            " CASE                                 ", "  when T10_Tipo = 0 then 'Des'",
                            "  when T10_Tipo = 1 then 'Rec'",          " END                as  MEM_Tipo      ",
                            "From T10_Plan, T09_Grup    ",             "Where ",
                            "T10_Exclusao is Null   and ",             "T10_NumGrupo = T09_NumGrupo"};
    if (!AbreDados(q, chart, nullptr, QString::fromUtf8("Não existe plano de contas cadastrado."))) return false;
    Indexa(ClientDS1, "MEM_Tipo;MEM_Grupo;MEM_Plano");
    // The balance row has no MEM_NumPlano, so the lookup by account number in AtualizaRealizado
    // does not land on it. It is added even when the balance is zero.
    if (CheckBox1->isChecked()) {
        ClientDS1.Append();
        ClientDS1.FieldByName("MEM_Plano")->SetAsString("Saldo Anterior");
        ClientDS1.FieldByName("MEM_Grupo")->SetAsString("Saldo Anterior");
        ClientDS1.FieldByName("MEM_Realizado")->SetAsFloat(previous);
        ClientDS1.Post();
    }

    // The movement of the period per account: receipts positive, payments negative.
    const QStringList receipts{"Select Sum(T06_ValorPago) as vTotal, T06_NumPlano as MEM_NumPlano ",
                               "  From T06_AREC, T08_BANC ", "Where ", "T06_Quitacao  is not Null     and ",
                               "T06_Exclusao  is Null         and ", "T06_NumBanco  = T08_NumBanco  and ",
                               "T06_Quitacao >= :pData1       and ", "T06_Quitacao <= :pData2           "};
    const QStringList payments{"Select Sum(T07_ValorPago * -1)as vTotal, T07_NumPlano as MEM_NumPlano ",
                               "  From T07_APAG, T08_BANC ", "Where ", "T07_Transferencia = False     and ",
                               "T07_SaldoInicial  = False     and ", "T07_Quitacao  is not Null     and ",
                               "T07_Exclusao  is Null         and ", "T07_NumBanco  = T08_NumBanco  and ",
                               "T07_Quitacao >= :pData1       and ", "T07_Quitacao <= :pData2           "};
    auto period = [&](korvel::TKORVELQuery& query) {
        query.ParamByName("pData1")->SetAsDate(DiaDoBanco(first));
        query.ParamByName("pData2")->SetAsDate(DiaDoBanco(last));
    };
    // Works on a copy of the lines, adds the bank condition while the Where clause is still open,
    // and closes with the grouping. Column 2 is the account number, so each statement yields one
    // total per account.
    auto part = [&](const QStringList& lines, const char* bankLine) {
        QStringList l = lines;
        if (bank) l << bankLine;
        return l << "Group By 2 ";
    };
    // Both paths end in the same sums. The annual one reads receipts and payments in a single
    // result, where an account with both has two rows; the monthly one makes two passes, each
    // needing its own update before the query is reused.
    if (annual_) {
        run(part(receipts, "and T06_NumBanco  = :pNumBanco  ") + QStringList{"UNION "} +
                part(payments, "and T07_NumBanco  = :pNumBanco "),
            period);
        AtualizaRealizado();
    } else {
        run(part(receipts, "and T06_NumBanco = :pNumBanco "), period);
        AtualizaRealizado();
        run(part(payments, "and T07_NumBanco   = :pNumBanco "), period);
        AtualizaRealizado();
    }
    q.Close();
    // The updates leave the dataset on the last account located, so it is moved back to the start
    // for the report.
    ClientDS1.First();
    return true;
}

// ---- Half year and period ----

TFormDemonstrativoPeriodo::TFormDemonstrativoPeriodo(shell::TDM& dm, bool halfYear, QWidget* parent)
    : TReportForm(dm, parent), halfYear_(halfYear) {
    setObjectName(halfYear ? "TForm490" : "TForm495");
    setWindowTitle(QString::fromUtf8(halfYear ? "Demonstrativo Semestral" : "Demonstrativo por Período"));
    ClientDS1.SetReadOnly(false);  // the month columns are filled in memory
    if (halfYear) {
        auto* box = new QGroupBox(" Informe o semestre e o ano ", ScrollBox1);
        auto* row = new QHBoxLayout(box);
        frSemestre = Spin(box, 1, 2);
        frAno = Spin(box, 2000, 2100);
        row->addWidget(frSemestre);
        row->addWidget(frAno);
        ScrollBox1->layout()->addWidget(box);
    } else {
        CriaPeriodo(QString::fromUtf8(" Do período de: "));
    }
    T08_NUMBANCO = CriaBanco(QString::fromUtf8(" Filtro opcional - por conta bancária "));

    Report& r = ppReport1;
    const int total = halfYear ? 116 : 52;
    if (halfYear) {
        r.beforePrint = [](Report& rep) { rep.page.SetA4(true); };
        r.page.SetA4(true);
        r.pageHeader.Add(TextoNaColuna("Tipo  Descrição da Conta   ", 0, 15.1));
        // Placed empty and named, so that the header's handler can find it and fill in the month
        // names of the chosen half year.
        r.pageHeader.Add(TextoNaColuna("", 49, 15.1)).name = "ppSemestre";
        r.pageHeader.Add(TextoNaColuna("Total", 123, 15.1));
        r.pageHeader.Add(TextoNaColuna("---- -------------------------------------------- ---------- ---------- ---------- "
                                       "---------- ---------- ---------- ------------",
                                       0, 15.1 + kLinha));
        r.pageHeader.height = 15.1 + 2 * kLinha + 0.6;
        // The page frame spans the landscape page.
        for (Element& e : r.pageHeader.elements) {
            if (e.kind == ElementKind::Line) e.width = 273;
            // A4 is 297 mm wide in landscape and 210 mm in portrait; the difference of 87 keeps
            // the date and page number at the right edge.
            if (e.name == "ppData" || e.name == "ppPagina") e.left += 87;
        }
        for (Element& e : r.pageFooter.elements) e.width = 273;
        // The handler already installed on the header is copied before being replaced, and the new
        // one calls it first. Dropping that call would lose whatever it prepares for the header.
        Handler frame = r.pageHeader.beforePrint;
        r.pageHeader.beforePrint = [this, frame](Report& rep) {
            frame(rep);
            rep.FindElement("ppSemestre").text =
                frSemestre->value() == 1 ? "   Janeiro  Fevereiro      Março      Abril       Maio      Junho"
                                         : "     Julho     Agosto   Setembro    Outubro   Novembro   Dezembro";
        };
    } else {
        Legendas(r.pageHeader, "Tipo  Descrição da Conta   ", "----  --------------------------------------------  ------------",
                 15.1);
        r.pageHeader.Add(TextoNaColuna("Total", 59, 15.1));
    }
    // Single movements print nothing. The visible lines are the account footers, one per account,
    // holding the sums of its rows.
    r.detail.height = 0;
    // Type is group 0 and account is group 1, the nesting that the index on MEM_Tipo and MEM_Plano
    // built in PreparaRelatorio must match.
    Group& type = r.AddGroup("MEM_Tipo");
    type.keepTogether = true;
    Group& account = r.AddGroup("MEM_Plano");
    account.keepTogether = true;
    Band& f = account.footer;
    f.Add(CampoNaColuna("MEM_Tipo", 0, 4, 0.3));
    f.Add(CampoNaColuna("MEM_Plano", halfYear ? 5 : 6, 44, 0.3));
    auto sum = [](const std::string& name, const std::string& field, int reset, int column, int width, double top,
                  bool bold) {
        Element e = SomaNaColuna(name, field, reset, column, width, top);
        e.font.underline = true;
        e.font.bold = bold;
        return e;
    };
    // Month columns are 10 wide with one blank between them: the first starts at column 50 and the
    // sixth at 105, ending just before the total at 116.
    if (halfYear)
        for (int k = 1; k <= 6; ++k)
            f.Add(sum("ppMes" + std::to_string(k), "MEM_Mes" + std::to_string(k), 1, 50 + (k - 1) * 11, 10, 0.3, false));
    f.Add(sum("ppTotalConta", "MEM_Total", 1, total, 12, 0.3, false));
    f.height = kLinha + 0.6;
    Band& s = r.summary;
    // The rule must be the first element of the summary, since the half-year form widens it below
    // through elements.front().
    s.Add(Regua(0.4));
    if (halfYear)
        for (int k = 1; k <= 6; ++k)
            s.Add(sum("ppTotalMes" + std::to_string(k), "MEM_Mes" + std::to_string(k), -1, 50 + (k - 1) * 11, 10, 1.0,
                      true));
    s.Add(sum("ppTotalGeral", "MEM_Total", -1, total, 12, 1.0, true));
    s.height = kLinha + 1.6;
    if (halfYear) s.elements.front().width = 273;
}

void TFormDemonstrativoPeriodo::FormActivate() {
    TReportForm::FormActivate();
    dm_.PreencheDBlookup(*T08_NUMBANCO, "T08_BANC", "");
    const QDate today = platform::ui::Today();
    if (halfYear_) {
        // July to December select the second half, so a form opened in June starts on 1 and one
        // opened in July on 2.
        frSemestre->setValue(today.month() > 6 ? 2 : 1);
        frAno->setValue(today.year());
        frSemestre->setFocus();
    } else {
        DatasPadrao(30, 0);
        frData1->setFocus();
    }
}

QString TFormDemonstrativoPeriodo::Titulo() {
    QString title = halfYear_ ? "Demonstrativo semestral: " + QString::number(frSemestre->value()) + " Semestre de " +
                                    Digits(frAno->value(), 4)
                              : TituloPeriodo(QString::fromUtf8("Demonstrativo do período de "));
    if (Escolhido(T08_NUMBANCO) && T08_NUMBANCO->Key() > 0)
        title += QString::fromUtf8(" - Conta Bancária ") + T08_NUMBANCO->currentText();
    return title;
}

// Loads one row per settled title, fills the month columns when the half-year form needs them, and
// sorts the rows by type and account for the footers to sum. False means the dates were refused or
// AbreDados did not succeed, and nothing should be printed.
bool TFormDemonstrativoPeriodo::PreparaRelatorio() {
    if (!halfYear_ && !ChecaDatas({"A data inicial precisa ser preenchida.", "A data final precisa ser preenchida.",
                                   "A data final não pode ser anterior à inicial."}))
        return false;
    QDate start, end;
    if (halfYear_) {
        const int year = frAno->value();
        start = frSemestre->value() == 1 ? QDate(year, 1, 1) : QDate(year, 7, 1);
        end = frSemestre->value() == 1 ? QDate(year, 6, 30) : QDate(year, 12, 31);
    } else {
        start = frData1->Date();
        end = frData2->Date();
    }
    const bool bank = Escolhido(T08_NUMBANCO) && T08_NUMBANCO->Key() > 0;
    // The six zero columns exist to be filled in memory after loading. Both halves of the UNION
    // need the same columns in the same order, so a change to one list must be made in the other.
    QStringList months, monthsPaid;
    if (halfYear_)
        for (int k = 1; k <= 6; ++k) {
            months << "       0.00               as MEM_Mes" + QString::number(k) + "      ,";
            monthsPaid << "       0.00                       as MEM_Mes" + QString::number(k) + "      ,";
        }
    // The title number keeps equal amounts on the same account apart, because UNION would
    // otherwise merge them into one row.
    QStringList l{"Select T06_NumTitulo      as MEM_NumTitulo ,", "       T06_ValorPago      as MEM_Total     ,",
                  "       T06_NumPlano       as MEM_NumPlano  ,", "       T10_Plano          as MEM_Plano     ,"};
    l << months;
    // The type column ends the select list in the period form, so its comma is present only when
    // the month column follows.
    if (halfYear_) l << "'Rec'as Mem_Tipo      ," << " Extract(Month From T06_Quitacao) as MEM_Mes";
    else l << "'Rec'as Mem_Tipo       ";
    l << "From T06_AREC, T08_BANC, T10_PLAN " << "Where " << "T06_NumBanco  = T08_NumBanco  and "
      << "T06_NumPlano  = T10_NumPlano  and " << "T06_Quitacao  is not Null     and " << "T06_Exclusao  is Null         and "
      << "T06_Quitacao >= :pData1       and " << "T06_Quitacao <= :pData2           ";
    if (bank) l << "and T06_NumBanco   = :pNumBanco ";
    l << "UNION " << "Select T07_NumTitulo              as MEM_NumTitulo ,"
      << "      (T07_ValorPago * -1)        as MEM_Total     ," << "       T07_NumPlano               as MEM_NumPlano  ,"
      << "       T10_Plano                  as MEM_Plano     ,";
    l << monthsPaid;
    if (halfYear_) l << "'Des'as Mem_Tipo      ," << " Extract(Month From T07_Quitacao) as MEM_Mes        ";
    else l << "'Des'as Mem_Tipo       ";
    l << "From T07_APAG, T08_BANC, T10_PLAN " << "Where " << "T07_Transferencia = False     and "
      << "T07_SaldoInicial  = False     and " << "T07_Quitacao  is not Null     and " << "T07_Exclusao  is Null         and "
      << "T07_NumBanco  = T08_NumBanco  and " << "T07_NumPlano  = T10_NumPlano  and " << "T07_Quitacao >= :pData1       and "
      << "T07_Quitacao <= :pData2           ";
    if (bank) l << "and T07_NumBanco  = :pNumBanco ";
    if (!AbreDados(dm_.Query0(), l,
                   [&](korvel::TKORVELQuery& q) {
                       q.ParamByName("pData1")->SetAsDate(DiaDoBanco(start));
                       q.ParamByName("pData2")->SetAsDate(DiaDoBanco(end));
                       if (bank) q.ParamByName("pNumBanco")->SetAsInteger(static_cast<int32_t>(T08_NUMBANCO->Key()));
                   },
                   QString::fromUtf8("Não existem lançamentos no período.")))
        return false;
    if (halfYear_) {
        // Each amount into the column of its month within the half year.
        platform::TField* month = ClientDS1.FieldByName("MEM_Mes");
        platform::TField* amount = ClientDS1.FieldByName("MEM_Total");
        for (ClientDS1.First(); !ClientDS1.Eof(); ClientDS1.Next()) {
            const int m = static_cast<int>(month->AsInteger());
            // A month outside 1 to 12 has no column to go to, so such a row is left as it is.
            if (m < 1 || m > 12) continue;
            // Second-half months are moved down by six: September, month 9, goes to MEM_Mes3, the
            // column headed "Setembro", while March also uses MEM_Mes3 in the first half.
            platform::TField* column = ClientDS1.FieldByName("MEM_Mes" + std::to_string(m > 6 ? m - 6 : m));
            ClientDS1.Edit();
            column->SetAsFloat(column->AsFloat() + amount->AsFloat());
            ClientDS1.Post();
        }
    }
    // Sorting brings the rows of one account together. Left in another order, an account could
    // print several footers, each with part of its total.
    Indexa(ClientDS1, "MEM_Tipo;MEM_Plano");
    ClientDS1.First();
    return true;
}

}  // namespace app::reports
