// The listings of entries by date, document, party, account and account group: every form with
// every date kind and inclusion choice (statement lines, rows, title), the remainder of settled
// entries, the description line, the subtotals, and the group listings' second report.
#include "app/reports/entries/entry_listings.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

using platform::report::DisplayList;

// The tests below share one small set of entries, and their expected row counts, sums and row
// orders rest on it. Changing a value, date or account in SetUp moves figures in several tests at
// once.
class EntryListingTest : public ReportFormTest {
protected:
    // The base SetUp runs first, since dm and Add come from the base classes. Add returns the key
    // of the row it writes, and the entries store those keys as their party or account.
    void SetUp() override {
        ReportFormTest::SetUp();
        // FiltersNarrowTheRows picks CASA by the literal key 1, so CASA has to stay the first
        // supplier added.
        const int casa = Supplier("CASA"), delta = Supplier("DELTA");
        // A second supplier with the same name but a key of its own.
        // PartyGroupsBreakOnThePrintedName needs the pair to tell grouping by name from grouping
        // by key.
        delta2 = Supplier("DELTA");
        const int ana = Add("T04_CLIE", [](korvel::TKORVELTable& t) {
            t.FieldByName("T04_Cliente")->SetAsString("ANA");
            t.FieldByName("T04_Desativado")->SetAsBoolean(false);
        });
        const int fixas = Add("T09_GRUP", [](korvel::TKORVELTable& t) {
            t.FieldByName("T09_Grupo")->SetAsString("FIXAS");
            t.FieldByName("T09_Desativado")->SetAsBoolean(false);
        });
        // ALUGUEL goes under FIXAS. The entries that use the literal account 2 print under GERAL
        // instead, so the payables are spread over two groups.
        aluguel = Account("ALUGUEL", fixas, 0);
        const int vendas = Account("VENDAS", fixas, 1);
        // The trailing members have defaults, so an open, ordinary entry is written with its first
        // six values only. The order matters because the rows below are positional.
        struct Payable {
            int supplier;
            double issued, due, value;
            const char* doc;
            int account;
            // Zero means not settled. The writing code then leaves both settlement fields
            // untouched instead of storing a zero date.
            double settled = 0, paid = 0;
            bool transfer = false, cheque = false;
            // Date of deletion as a number, with zero for an entry that was not deleted.
            double deleted = 0;
        };
        // Four of these seven are expected in the listings: A1, A2, the second A1 and A3, worth
        // 100, 200, 50 and 25. T is a transfer, C has the cheque flag set and X is deleted. They
        // fall in the same period as the others, so if one of them were let through the row counts
        // would show it.
        const Payable payables[] = {
            {casa, Day(2024, 1, 5), Day(2024, 2, 5), 100, "A1", 2},
            {casa, Day(2024, 1, 5), Day(2024, 2, 10), 200, "A2", aluguel, Day(2024, 2, 10), 180},
            {delta, Day(2024, 1, 20), Day(2024, 3, 1), 50, "A1", aluguel},
            {delta2, Day(2024, 1, 21), Day(2024, 3, 2), 25, "A3", aluguel},
            {casa, Day(2024, 1, 5), Day(2024, 2, 5), 70, "T", 2, 0, 0, true},
            {casa, Day(2024, 1, 5), Day(2024, 2, 5), 60, "C", 2, 0, 0, false, true},
            {casa, Day(2024, 1, 5), Day(2024, 2, 5), 40, "X", 2, 0, 0, false, false, Day(2024, 1, 6)},
        };
        // The entries are written in array order. The lambda takes p by reference, which holds
        // because Add uses it within the same loop step.
        for (const Payable& p : payables)
            Add("T07_APAG", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T07_NumFornec")->SetAsInteger(p.supplier);
                t.FieldByName("T07_Emissao")->SetAsDateTime(p.issued);
                t.FieldByName("T07_Vencimento")->SetAsDateTime(p.due);
                t.FieldByName("T07_Valor")->SetAsFloat(p.value);
                t.FieldByName("T07_Documento")->SetAsString(p.doc);
                t.FieldByName("T07_Parcela")->SetAsString("001/002");
                t.FieldByName("T07_Historico")->SetAsString(std::string("Conta ") + p.doc);
                t.FieldByName("T07_NumPlano")->SetAsInteger(p.account);
                t.FieldByName("T07_Transferencia")->SetAsBoolean(p.transfer);
                t.FieldByName("T07_ChequePre")->SetAsBoolean(p.cheque);
                t.FieldByName("T07_SaldoInicial")->SetAsBoolean(false);
                // An open entry must keep T07_Quitacao null: the listings tell open from settled
                // by "is Null" and "is not Null", so a stored zero would count as settled.
                if (p.settled > 0) {
                    t.FieldByName("T07_Quitacao")->SetAsDateTime(p.settled);
                    t.FieldByName("T07_ValorPago")->SetAsFloat(p.paid);
                }
                // Set for X only, with the day after its issue.
                if (p.deleted > 0) t.FieldByName("T07_Exclusao")->SetAsDateTime(p.deleted);
            });
        // The receivables need no paid amount of their own: a settled one is written as paid in
        // full, with its value.
        struct Receivable {
            double issued, due, value;
            const char* doc;
            int account;
            double settled = 0;
        };
        // R1 stays open and R2 is settled on 7 February, which gives the receivable listings two
        // rows in total, one open and one settled.
        for (const Receivable& r : {Receivable{Day(2024, 1, 5), Day(2024, 2, 5), 300, "R1", 1},
                                    Receivable{Day(2024, 1, 6), Day(2024, 2, 6), 400, "R2", vendas, Day(2024, 2, 7)}})
            Add("T06_AREC", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T06_NumCliente")->SetAsInteger(ana);
                t.FieldByName("T06_Emissao")->SetAsDateTime(r.issued);
                t.FieldByName("T06_Vencimento")->SetAsDateTime(r.due);
                t.FieldByName("T06_Valor")->SetAsFloat(r.value);
                t.FieldByName("T06_Documento")->SetAsString(r.doc);
                t.FieldByName("T06_Historico")->SetAsString(std::string("Receita ") + r.doc);
                t.FieldByName("T06_NumPlano")->SetAsInteger(r.account);
                // As with the payables, the open entry keeps a null settlement date, so that the
                // "is Null" line of the statement finds it.
                if (r.settled > 0) {
                    t.FieldByName("T06_Quitacao")->SetAsDateTime(r.settled);
                    t.FieldByName("T06_ValorPago")->SetAsFloat(r.value);
                }
            });
    }
    // Stores just the name and returns the new key; the other supplier fields stay as Add leaves
    // them.
    int Supplier(const char* name) {
        return Add("T05_FORN", [&](korvel::TKORVELTable& t) { t.FieldByName("T05_Fornecedor")->SetAsString(name); });
    }
    // Gives a form that is ready to preview. The dates are set after FormActivate so that
    // activation can't replace them. The period from 1 January to 31 March 2024 holds the issue,
    // due and settlement dates of the entries in SetUp, which is why the row counts don't depend
    // on the date kind.
    std::unique_ptr<TFormLancamentos> Form(LancamentosId id) {
        auto form = std::make_unique<TFormLancamentos>(*dm, id);
        form->FormActivate();
        form->frData1->SetDate(QDate(2024, 1, 1));
        form->frData2->SetDate(QDate(2024, 3, 31));
        return form;
    }
    // Gathers the texts of one element over the pages, in the order the items are stored. The name
    // must match in case as well. An item printed blank still yields an empty string, so the size
    // counts printed items and not filled ones; an element that was not printed gives an empty
    // vector.
    static std::vector<std::string> Texts(const DisplayList& list, const std::string& element) {
        std::vector<std::string> out;
        for (const auto& page : list.pages)
            for (const auto& item : page.items)
                if (item.element == element) out.push_back(item.text);
        return out;
    }
    // Keys known only once SetUp has run; aluguel serves as the filter key for the account
    // listing.
    int delta2 = 0, aluguel = 0;
};

// Each form's own lines, as the listings print them: the first select line, the filter line, the
// order lines by date kind, and the title by date kind.
struct Expected {
    // Which listing the expected texts belong to; the test builds its form from this id.
    LancamentosId id;
    // Compared character for character, spaces included. The test also reads from it whether the
    // form lists payables (T07_) or receivables (T06_).
    const char* first;
    // The line that would narrow the listing to one party, document, account or group. The test
    // makes no such choice, so it checks that this line is absent.
    const char* filter;
    // Indexed by date kind: 0 issue, 1 due, 2 settlement. Trailing blanks don't count here, as
    // both sides are trimmed before comparison.
    const char* orders[3];
    // Indexed like orders. Only the beginning of the title stands here; the test appends the
    // period, "01/01/2024 a 31/03/2024".
    const char* titles[3];
};

// One entry per listing, with the column padding of the statements kept as it is, because the
// first line is compared without trimming. A listing that has no entry here is not covered by the
// combination test.
const Expected kForms[] = {
    {LancamentosId::PagarPorData, "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
     "and T05_NumFornec = :P2 ",
     {"Order by T07_Emissao, T05_Fornecedor    ", "Order by T07_Vencimento, T05_Fornecedor ",
      "Order by T07_Quitacao, T05_Fornecedor   "},
     {"Relação das contas a pagar/pagas com emissão no período de ",
      "Relação das contas a pagar/pagas com vencimento no período de ",
      "Relação das contas pagas com quitação no período de "}},
    {LancamentosId::PagarPorDocumento, "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
     "and  T07_Documento = :P2 ",
     {"Order by T07_Documento, T07_Emissao    ", "Order by T07_Documento, T07_Vencimento ",
      "Order by T07_Documento, T07_Quitacao   "},
     {"Relação das contas a pagar/pagas por documento emitidas em ",
      "Relação das contas a pagar/pagas por documento com venc. em ",
      "Relação das contas pagas por documento com quitação em "}},
    {LancamentosId::PagarPorFornecedor, "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
     "and  T05_NumFornec = :P2 ",
     {"Order By T05_Fornecedor, T05_NumFornec, T07_Emissao   ", "Order By T05_Fornecedor, T05_NumFornec, T07_Vencimento",
      "Order By T05_Fornecedor, T05_NumFornec, T07_Quitacao  "},
     {"Relação das contas a pagar/pagas por fornecedor emitidas em ",
      "Relação das contas a pagar/pagas por fornecedor com venc. em ",
      "Relação das contas pagas por fornecedor com quitação em "}},
    {LancamentosId::ReceberPorData, "Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
     "and T04_NumCliente = :P2 ", {"Order by T06_Emissao      ", "Order by T06_Vencimento   ", "Order by T06_Quitacao     "},
     {"Relação das contas a receber/recebidas com emissão no período de ",
      "Relação das contas a receber/recebidas com vencimento no período de ",
      "Relação das contas recebidas com quitação no período de "}},
    {LancamentosId::ReceberPorDocumento, "Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
     "and  T06_Documento = :P2 ",
     {"Order by T06_Documento, T06_Emissao    ", "Order by T06_Documento, T06_Vencimento ",
      "Order by T06_Documento, T06_Quitacao   "},
     {"Relação das contas a receber/recebidas por documento emitidas em ",
      "Relação das contas a receber/recebidas por documento com venc. em ",
      "Relação das contas recebidas por documento com quitação em "}},
    {LancamentosId::ReceberPorCliente, "Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
     "and T04_NumCliente = :P2 ",
     {"Order by T04_Cliente, T04_NumCliente, T06_Emissao    ", "Order by T04_Cliente, T04_NumCliente, T06_Vencimento ",
      "Order by T04_Cliente, T04_NumCliente, T06_Quitacao   "},
     {"Relação das contas a receber/recebidas por cliente emitidas em ",
      "Relação das contas a receber/recebidas por cliente com venc. em ",
      "Relação das contas recebidas por cliente com quitação em "}},
    {LancamentosId::PagarPorPlano, "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
     "and  T07_NumPlano = :P2 ",
     {"Order By T10_Plano, T07_NumPlano, T07_Emissao   ", "Order By T10_Plano, T07_NumPlano, T07_Vencimento",
      "Order By T10_Plano, T07_NumPlano, T07_Quitacao  "},
     {"Relação das contas a pagar/pagas por plano de contas emitidas em ",
      "Relação das contas a pagar/pagas por plano de contas com venc. em ",
      "Relação das contas pagas por plano de contas com quitação em "}},
    {LancamentosId::PagarPorGrupo, "Select T07_NUMTITULO, T07_EMISSAO    , T07_QUITACAO , T07_VENCIMENTO, ",
     "and  T09_NumGrupo = :P2 ",
     {"Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Emissao   ",
      "Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Vencimento",
      "Order By T09_Grupo, T09_NumGrupo, T10_Plano, T07_NumPlano, T07_Quitacao  "},
     {"Relação das contas a pagar/pagas por grupo de contas emitidas em ",
      "Relação das contas a pagar/pagas por grupo de contas com venc. em ",
      "Relação das contas pagas por grupo de contas com quitação em "}},
    {LancamentosId::ReceberPorPlano, "Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
     "and T06_NumPlano = :P2 ",
     {"Order by T10_Plano, T06_NumPlano, T06_Emissao    ", "Order by T10_Plano, T06_NumPlano, T06_Vencimento ",
      "Order by T10_Plano, T06_NumPlano, T06_Quitacao   "},
     {"Relação das contas a receber/recebidas por plano de contas emitidas em ",
      "Relação das contas a receber/recebidas por plano de contas com venc. em ",
      "Relação das contas recebidas por plano de contas com quitação em "}},
    {LancamentosId::ReceberPorGrupo, "Select T06_NUMTITULO, T06_EMISSAO , T06_QUITACAO, T06_VENCIMENTO, ",
     "and  T09_NumGrupo = :P2 ",
     {"Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Emissao   ",
      "Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Vencimento",
      "Order by T09_Grupo, T09_NumGrupo, T10_Plano, T06_NumPlano, T06_Quitacao  "},
     {"Relação das contas a receber/recebidas por grupo de contas emitidas em ",
      "Relação das contas a receber/recebidas por grupo de contas com venc. em ",
      "Relação das contas recebidas por grupo de contas com quitação em "}},
};

// Every form, date kind and inclusion choice: the statement's lines, the rows listed and the title.
// Choosing the settlement date lists settled entries only, whatever the inclusion choice.
TEST_F(EntryListingTest, EveryFormDateKindAndInclusionChoice) {
    // Ten forms, three date kinds and three inclusion choices make 90 previews.
    for (const Expected& e : kForms) {
        const bool payables = std::string(e.first).find("T07_") != std::string::npos;
        const QString t = payables ? "T07_" : "T06_";
        // Padded to ten characters like the column names in the statement, so that the comparison
        // signs line up; the period lines are compared exactly and need the blanks.
        const char* const dates[3] = {"Emissao   ", "Vencimento", "Quitacao  "};
        for (int kind = 0; kind < 3; ++kind)
            for (int include = 0; include < 3; ++include) {
                // A new form for each combination, so that no choice carries over from the
                // previous one.
                auto form = Form(e.id);
                SCOPED_TRACE(std::string(form->Definicao().forma) + " kind " + std::to_string(kind) + " include " +
                             std::to_string(include));
                // click() emits the clicked signal as a user's click would, while setChecked()
                // emits only toggled. The inclusion is set after the date kind, so for kind 2 the
                // form has to end on "settled" even though another choice was made last.
                form->RadioGroup2->button(kind)->click();
                form->RadioGroup1->button(include)->setChecked(true);
                form->BotaoVisualizaClick();
                // The inclusion that must be in force after the preview. Example: kind 2 with
                // include 1 (open only) has to end as 2, settled only; kind 0 with include 1 stays
                // 1.
                const int shown = kind == 2 ? 2 : include;
                EXPECT_EQ(form->RadioGroup1->checkedId(), shown);
                QStringList lines = QString::fromStdString(dm->Query1().SQL()).split('\n');
                // A newline at the end of the statement would leave an empty last element and
                // shift the positions counted from the end.
                if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
                // An assertion and not an expectation, because the checks below index up to four
                // lines back from the end.
                ASSERT_GE(lines.size(), 5);
                EXPECT_EQ(lines.first(), e.first);
                // The tail of the statement has a fixed order: the inclusion line if there is one,
                // the lower date bound, the upper date bound and the ordering last.
                EXPECT_EQ(lines.last().trimmed(), QString(e.orders[kind]).trimmed());
                EXPECT_EQ(lines[lines.size() - 3], "and " + t + dates[kind] + " >= :P0 ");
                EXPECT_EQ(lines[lines.size() - 2], "and " + t + dates[kind] + " <= :P1 ");
                const QString inclusion = lines[lines.size() - 4];
                // Without an inclusion choice there is no such line and this position holds some
                // other condition. The comparison is then made with the line itself, and the check
                // that follows takes over.
                EXPECT_EQ(inclusion, shown == 1   ? "and " + t + "Quitacao is Null      "
                                     : shown == 2 ? "and " + t + "Quitacao is not Null  "
                                                  : inclusion);
                if (shown == 0) {
                    EXPECT_FALSE(inclusion.startsWith("and " + t + "Quitacao is"));
                }
                // No party, document, account or group was chosen, so the filter line must not be
                // in the statement.
                EXPECT_FALSE(lines.contains(e.filter));
                // The statement that was run must be the same, line for line, as the one
                // LinhasLancamentos builds from the form's definition and options.
                EXPECT_EQ(lines.mid(0, lines.size()), LinhasLancamentos(form->Definicao(), form->Opcoes()));
                ASSERT_TRUE(form->UltimoRelatorio());
                // The issue date prints once per listed entry, which makes its count the number of
                // rows.
                const size_t rows = Texts(*form->UltimoRelatorio(), (t + "EMISSAO").toStdString()).size();
                // Payables: 4 in all, 3 open, so 4 - 3 = 1 settled (A2). Receivables: 2 in all, 1
                // open, so 1 settled (R2).
                const size_t all = payables ? 4 : 2, open = payables ? 3 : 1;
                EXPECT_EQ(rows, shown == 0 ? all : shown == 1 ? open : all - open);
                EXPECT_EQ(form->UltimoRelatorio()->documentName,
                          std::string(e.titles[kind]) + "01/01/2024 a 31/03/2024");
            }
    }
}

// The filter line and its parameter: a chosen party, account or group, or a typed document.
// Every listing opens showing all of its parameters: no scroll bar, nothing below the fold.
TEST_F(EntryListingTest, EveryFormOpensShowingAllItsParameters) {
    // Walks the ids by number, so the enumerators must run from 0 without gaps up to the count.
    for (int i = 0; i < kListagensLancamentos; ++i) {
        const auto id = static_cast<LancamentosId>(i);
        SCOPED_TRACE(DefinicaoLancamentos(id).forma);
        TFormLancamentos form(*dm, id);
        form.show();
        // The layout is settled while events are processed; before that the heights and the scroll
        // bar's visibility would not be those of the shown window.
        QCoreApplication::processEvents();
        // The scroll area must be at least as high as it asks to be, and the panel must get by
        // without its vertical scroll bar.
        EXPECT_GE(form.ScrollBox1->height(), form.ScrollBox1->sizeHint().height());
        EXPECT_FALSE(form.Panel2->verticalScrollBar()->isVisible());
        form.close();
    }
}

// The inclusion choice is left as the form opens. The counts therefore also rest on open and
// settled entries both being listed by default: the blank document gives all 4.
TEST_F(EntryListingTest, FiltersNarrowTheRows) {
    struct Case {
        LancamentosId id;
        // Null selects the combo branch; a text, even one of blanks only, goes to the document
        // box.
        const char* document;  // or the key chosen in the combo
        int key;
        size_t rows;
    };
    // A1 occurs twice, once for CASA and once for DELTA. ALUGUEL holds A2, DELTA's A1 and A3;
    // GERAL holds only CASA's A1; CASA has A1 and A2.
    const Case cases[] = {
        {LancamentosId::PagarPorDocumento, "A1", 0, 2},
        {LancamentosId::PagarPorDocumento, "   ", 0, 4},  // blanks only: all documents
        {LancamentosId::PagarPorPlano, nullptr, 0, 3},      // ALUGUEL
        {LancamentosId::PagarPorGrupo, nullptr, 1, 1},      // GERAL
        {LancamentosId::PagarPorData, nullptr, 1, 2},       // CASA
    };
    for (const Case& c : cases) {
        auto form = Form(c.id);
        SCOPED_TRACE(form->Definicao().forma);
        // The key of ALUGUEL is known only at run time, so the table carries 0 for the account
        // listing and aluguel is put in its place here.
        if (c.document) form->frDocumento->setText(c.document);
        else form->frCombo->SetKey(c.id == LancamentosId::PagarPorPlano ? aluguel : c.key);
        form->BotaoVisualizaClick();
        ASSERT_TRUE(form->UltimoRelatorio());
        EXPECT_EQ(Texts(*form->UltimoRelatorio(), "T07_EMISSAO").size(), c.rows);
        // The parameter belongs in the statement only when a filter applies. Four rows marks the
        // unfiltered case, so a new case that filters and still lists four entries would not fit
        // this check.
        EXPECT_EQ(QString::fromStdString(dm->Query1().SQL()).contains(":P2"), c.rows != 4);
    }
}

// A settled entry shows nothing left to pay and its amount paid; an open one its whole value.
TEST_F(EntryListingTest, SettledEntriesHaveNothingLeft) {
    // The rows print as CASA's A1, CASA's A2, then DELTA's A1 and A3. The vectors below follow
    // that order, and A2, the settled one, is their second element.
    auto form = Form(LancamentosId::PagarPorData);
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    const DisplayList& list = *form->UltimoRelatorio();
    // Counted under both spellings of the element name, because Texts compares case; together they
    // must give one item per row.
    EXPECT_EQ(Texts(list, "QVALORREC").size() + Texts(list, "qValorRec").size(), 4u);
    // The settled entry prints a blank remainder, not "0,00", although 20 of its 200 were never
    // paid.
    EXPECT_EQ(Texts(list, "qValorRec"), (std::vector<std::string>{"100,00", "", "50,00", "25,00"}));
    EXPECT_EQ(Texts(list, "T07_VALORPAGO"), (std::vector<std::string>{"", "180,00", "", ""}));
    // 100 + 50 + 25 = 175; the settled entry adds nothing to what is left.
    EXPECT_EQ(Texts(list, "ppTotalFinalValor"), (std::vector<std::string>{"175,00"}));
    EXPECT_EQ(Texts(list, "ppTotalFinalPago"), (std::vector<std::string>{"180,00"}));
}

// "Incluir observações" unchecked leaves the description out and the rows closer together.
TEST_F(EntryListingTest, DescriptionLineOnlyWhenAsked) {
    // Distance between two rows, indexed by notes: 0 without the description, 1 with it.
    double step[2] = {0, 0};
    for (int notes = 0; notes < 2; ++notes) {
        auto form = Form(LancamentosId::ReceberPorData);
        form->CheckBox2->setChecked(notes == 1);
        form->BotaoVisualizaClick();
        ASSERT_TRUE(form->UltimoRelatorio());
        const DisplayList& list = *form->UltimoRelatorio();
        // One description for each of the two receivables, or none at all.
        EXPECT_EQ(Texts(list, "ppHistorico").size(), notes ? 2u : 0u);
        std::vector<double> tops;
        // The row distance is read from the vertical position of the issue dates, an element that
        // prints with or without the description.
        for (const auto& item : list.pages[0].items)
            if (item.element == "T06_EMISSAO") tops.push_back(item.y);
        // Must stop here if a row is missing, since both positions are read next.
        ASSERT_EQ(tops.size(), 2u);
        step[notes] = tops[1] - tops[0];
    }
    // The band as designed with the description; one line shorter without it.
    EXPECT_NEAR(step[1], 13.2, 1e-6);
    // The description thus takes 13.2 - 9.0 = 4.2 mm of each row.
    EXPECT_NEAR(step[0], 9.0, 1e-6);
}

// Subtotals per date follow the date kind chosen after the box was checked.
TEST_F(EntryListingTest, SubtotalsFollowTheDateKind) {
    // The box is ticked first and the date kind changed afterwards, so the caption, the group
    // title and the grouping itself must all react to the later click.
    auto form = Form(LancamentosId::PagarPorData);
    form->CheckBox1->setChecked(true);
    form->RadioGroup2->button(1)->click();
    EXPECT_EQ(form->CheckBox1->text(), "Sub-Totalizar por data de vencim.");
    EXPECT_EQ(form->GroupBox1->title(), " Com Vencimento em: ");
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    // Due dates 5 February, 10 February, 1 March and 2 March give four groups. Grouping by issue
    // date would give three, as CASA's two entries share 5 January. The settled entry's group
    // totals "0,00", where its row prints blank.
    EXPECT_EQ(Texts(*form->UltimoRelatorio(), "ppTotalGrupoValor"),
              (std::vector<std::string>{"100,00", "0,00", "50,00", "25,00"}));
    // The same form is previewed again, so the report without subtotals has to replace the one
    // kept from before.
    form->CheckBox1->setChecked(false);
    form->BotaoVisualizaClick();
    EXPECT_TRUE(Texts(*form->UltimoRelatorio(), "ppTotalGrupoValor").empty());
}

// Two suppliers of one name print in one group; captions stand in the group header.
TEST_F(EntryListingTest, PartyGroupsBreakOnThePrintedName) {
    // CASA totals 100 + 0 for its settled entry, and the two DELTA suppliers 50 + 25 = 75. A break
    // on the supplier's key would print DELTA twice, with 50 and 25.
    auto form = Form(LancamentosId::PagarPorFornecedor);
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    EXPECT_EQ(Texts(*form->UltimoRelatorio(), "T05_FORNECEDOR"), (std::vector<std::string>{"CASA", "DELTA"}));
    EXPECT_EQ(Texts(*form->UltimoRelatorio(), "ppTotalGrupoValor"), (std::vector<std::string>{"100,00", "75,00"}));
}

// The group listing prints its second report: its own page frame, group totals that add up the
// account subtotals, and a final total that adds up the groups.
TEST_F(EntryListingTest, GroupListingPrintsItsOwnReport) {
    // Goes through the print button instead of the preview, because the checks at the end read the
    // PDF written to ui.file as well as the laid-out pages.
    auto form = Form(LancamentosId::PagarPorGrupo);
    form->BotaoImprimeClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    const DisplayList& list = *form->UltimoRelatorio();
    // The second report has frame elements of its own, ending in 11. The first report's ppCliente
    // must be missing, which shows that the two frames are not both printed.
    EXPECT_EQ(Texts(list, "ppCliente11"), (std::vector<std::string>{"Padaria Exemplo Ltda"}));
    EXPECT_TRUE(Texts(list, "ppCliente").empty());
    EXPECT_EQ(Texts(list, "ppRodape11"), (std::vector<std::string>{"Vermana 10 - Contas a Pagar e Receber"}));
    EXPECT_EQ(Texts(list, "T09_GRUPO"), (std::vector<std::string>{"FIXAS", "GERAL"}));
    // ALUGUEL, under FIXAS: 50 + 25 + 0 = 75 left and 180 paid. The account under GERAL: 100 left
    // and nothing paid.
    EXPECT_EQ(Texts(list, "ppSubTotalValor"), (std::vector<std::string>{"75,00", "100,00"}));
    EXPECT_EQ(Texts(list, "ppSubTotalPago"), (std::vector<std::string>{"180,00", "0,00"}));
    // Equal to the account subtotals, because each group has a single account with listed
    // payables. The final total is 75 + 100 = 175.
    EXPECT_EQ(Texts(list, "ppTotalGrupoValor"), (std::vector<std::string>{"75,00", "100,00"}));
    EXPECT_EQ(Texts(list, "ppTotalFinalValor"), (std::vector<std::string>{"175,00"}));
    // From here on the printed file is checked: labels and amounts have to stand together on one
    // line of the extracted text.
    const std::string text = PdfText(ui.file.toStdString());
    EXPECT_TRUE(HasLine(text, {"Grupo de Contas:", "FIXAS"})) << text;
    EXPECT_TRUE(HasLine(text, {"Plano de Contas:", "ALUGUEL"}));
    EXPECT_TRUE(HasLine(text, {"Total do Grupo:", "75,00", "180,00"}));
    EXPECT_TRUE(HasLine(text, {"Total Final:", "175,00", "180,00"}));
    // Needs the pdfinfo program on the machine. Its error output is merged in, so a failed call
    // shows up in the compared text.
    const std::string info = RunCommand("pdfinfo '" + ui.file.toStdString() + "' 2>&1");
    EXPECT_EQ(InfoField(info, "Title"),
              "Relação das contas a pagar/pagas por grupo de contas emitidas em 01/01/2024 a 31/03/2024");
}

}  // namespace
}  // namespace app::reports::test
