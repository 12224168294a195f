// The listings by due and by settlement date on a seeded folder: their statements for every
// combination of options, the rows they select, the date checks, the not-found messages, and the
// PDF with title, captions, rows, subtotals and total.
#include "app/reports/listings/listing_forms.h"

#include <QCheckBox>
#include <algorithm>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "engine/components/query/query.h"
#include "platform/ui/editors/date_edit.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/reports/reports_fixture.h"

namespace app::reports::test {
namespace {

using platform::report::DisplayList;

// Seeds one set of clients, suppliers, a bank, receivables and payables before each test. The rows
// are built so that single conditions of the listings drop single rows, and the figures the tests
// expect are worked out by hand from them. A test opens a listing with Form, sets its controls and
// presses preview or print. It then reads the outcome from the form's last report, from the query
// in the shared data module, or from the messages and files the base fixture records. Changing a
// seeded amount or date therefore means recalculating the expected values in several tests.
class ListingTest : public ReportFormTest {
protected:
    void SetUp() override {
        ReportFormTest::SetUp();
        // Returns the key Add gives the new client, which the receivables and the party combo use
        // later. ANA is active and BRUNO deactivated, so each setting of the active filter selects
        // different rows.
        auto client = [&](const char* name, bool off) {
            return Add("T04_CLIE", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T04_Cliente")->SetAsString(name);
                t.FieldByName("T04_Desativado")->SetAsBoolean(off);
            });
        };
        ana = client("ANA", false);
        bruno = client("BRUNO", true);
        auto supplier = [&](const char* name) {
            return Add("T05_FORN", [&](korvel::TKORVELTable& t) { t.FieldByName("T05_Fornecedor")->SetAsString(name); });
        };
        casa = supplier("CASA DO PAPEL");
        delta = supplier("DELTA");
        bank = Add("T08_BANC", [&](korvel::TKORVELTable& t) { t.FieldByName("T08_Banco")->SetAsString("BANCO UM"); });
        // A zero in settled or deleted means the date field is not written at all. The "is Null"
        // conditions of the statements depend on that, so a zero must not be stored as a date.
        struct Receivable {
            int client;
            double due;
            double value;
            const char* doc;
            const char* history;
            double settled = 0;
            double deleted = 0;
        };
        // D1 and D2 sit exactly on the period bounds and D3 one day past the end, so a bound that
        // is off by a day shows up. D4 is settled and D5 deleted. D6 shares date and client with
        // D1, which gives the first date a subtotal of two rows: 1.234,56 + 10,00 = 1.244,56.
        const Receivable receivables[] = {
            {ana, Day(2024, 1, 1), 1234.56, "D1", "Venda de pães"},  // on the start date
            {bruno, Day(2024, 3, 31), 100, "D2", "Venda de bolos"},  // on the end date
            {ana, Day(2024, 4, 1), 7, "D3", "Depois do período"},
            {ana, Day(2024, 2, 15), 500, "D4", "Recebida", Day(2024, 2, 20)},
            {ana, Day(2024, 2, 15), 9, "D5", "Excluída", 0, Day(2024, 2, 1)},
            {ana, Day(2024, 1, 1), 10, "D6", "Segunda do dia"},
        };
        for (const Receivable& r : receivables)
            Add("T06_AREC", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T06_NumCliente")->SetAsInteger(r.client);
                // Every receivable and payable has this same issue date, so a one-day period
                // reaches them all in the listings by issue date, and these form a single subtotal
                // group.
                t.FieldByName("T06_Emissao")->SetAsDateTime(Day(2023, 12, 1));
                t.FieldByName("T06_Vencimento")->SetAsDateTime(r.due);
                t.FieldByName("T06_Valor")->SetAsFloat(r.value);
                t.FieldByName("T06_Documento")->SetAsString(r.doc);
                // The literals are UTF-8 and are converted to the table's text form before
                // storing. The PDF test later looks for "Venda de pães", so the accents have to
                // survive the whole way.
                t.FieldByName("T06_Historico")->SetAsString(shell::ToTable(QString::fromUtf8(r.history)));
                if (r.settled > 0) {
                    t.FieldByName("T06_Quitacao")->SetAsDateTime(r.settled);
                    // For D4 this stores 500 - 20 = 480, so a report that prints 480,00 has used
                    // the amount settled and one that prints 500,00 the face value.
                    t.FieldByName("T06_ValorPago")->SetAsFloat(r.value - 20);  // settled with a discount
                    t.FieldByName("T06_NumBanco")->SetAsInteger(bank);
                }
                // Deletion is only a date on the row. D5 stays in the table, and it is the
                // T06_Exclusao condition that keeps it out of a listing.
                if (r.deleted > 0) t.FieldByName("T06_Exclusao")->SetAsDateTime(r.deleted);
            });
        // Supplier 0 means no supplier. As with the receivables, a zero settlement date leaves the
        // settlement fields unwritten.
        struct Payable {
            int supplier;
            double due;
            double value;
            const char* history;
            double settled = 0;
            bool cheque = false, transfer = false, opening = false;
        };
        // The amounts are all different, so a wrong row in a result can be named by its value. The
        // open rows come first, then five settled on 01/03/2024, numbered 301 to 305. Of those
        // five the paid listing may show only 301: 302 is a transfer, 303 has no supplier, 304 is
        // a post-dated cheque and 305 an opening balance.
        const Payable payables[] = {
            {casa, Day(2024, 1, 10), 300, "Papel"},
            {delta, Day(2024, 2, 1), 50, "Cheque pré", 0, true},
            {0, Day(2024, 2, 2), 70, "Transferência", 0, false, true},
            {0, Day(2024, 1, 3), 80, "SALDO INICIAL", 0, false, false, true},
            {casa, Day(2024, 2, 28), 301, "Paga", Day(2024, 3, 1)},
            {casa, Day(2024, 2, 28), 302, "Transferência paga", Day(2024, 3, 1), false, true},
            {0, Day(2024, 2, 28), 303, "Sem fornecedor", Day(2024, 3, 1)},
            {delta, Day(2024, 2, 28), 304, "Cheque pré pago", Day(2024, 3, 1), true},
            {casa, Day(2024, 2, 28), 305, "Saldo pago", Day(2024, 3, 1), false, false, true},
        };
        for (const Payable& p : payables)
            Add("T07_APAG", [&](korvel::TKORVELTable& t) {
                t.FieldByName("T07_NumFornec")->SetAsInteger(p.supplier);
                t.FieldByName("T07_Emissao")->SetAsDateTime(Day(2023, 12, 1));
                t.FieldByName("T07_Vencimento")->SetAsDateTime(p.due);
                t.FieldByName("T07_Valor")->SetAsFloat(p.value);
                t.FieldByName("T07_Historico")->SetAsString(shell::ToTable(QString::fromUtf8(p.history)));
                t.FieldByName("T07_ChequePre")->SetAsBoolean(p.cheque);
                t.FieldByName("T07_Transferencia")->SetAsBoolean(p.transfer);
                t.FieldByName("T07_SaldoInicial")->SetAsBoolean(p.opening);
                if (p.settled > 0) {
                    t.FieldByName("T07_Quitacao")->SetAsDateTime(p.settled);
                    t.FieldByName("T07_ValorPago")->SetAsFloat(p.value);
                    t.FieldByName("T07_NumBanco")->SetAsInteger(bank);
                }
            });
    }

    // A form activated, with the period 01/01/2024 to 31/03/2024.
    std::unique_ptr<TFormListagem> Form(ListagemId id) {
        auto form = std::make_unique<TFormListagem>(*dm, id);
        form->FormActivate();
        // The period is set after activation because an activated form shows its own default
        // dates, which lie around the fixture's today and would miss the rows seeded for 2024.
        form->frData1->SetDate(QDate(2024, 1, 1));
        form->frData2->SetDate(QDate(2024, 3, 31));
        return form;
    }

    // The values the detail rows print, in order.
    static std::vector<std::string> Amounts(const DisplayList& list, const std::string& field) {
        std::vector<std::string> out;
        // The result follows page order and then item order, so it also covers a listing that runs
        // over several pages. A name that no item carries gives an empty vector. The tests pass
        // the names of the subtotal and total elements here as well.
        for (const auto& page : list.pages)
            for (const auto& item : page.items)
                if (item.element == field) out.push_back(item.text);
        return out;
    }

    // Keys as Add returned them. Tests compare against these members rather than fixed numbers, so
    // the expectations do not depend on how keys are assigned.
    int ana = 0, bruno = 0, casa = 0, delta = 0, bank = 0;
};

// Statement lines of each listing, with the option that adds the optional ones: "P" a chosen
// party, "A" active parties only, "D" deactivated only, "C" post-dated cheques left out.
struct ExpectedListing {
    ListagemId id;
    // Each pair holds the text of one line and the letter of the option that adds it. An empty
    // letter marks a line present in every combination.
    std::vector<std::pair<const char*, const char*>> lines;
};

// Order and blanks count here: the lines are compared one by one with what LinhasListagem returns,
// padding included. The dates must stay the first two parameters and the party the third, since
// the test reads them by position.
const ExpectedListing kStatements[] = {
    {ListagemId::Receber,
     {{"Select * From T06_AREC, T04_CLIE    ", ""},
      {"Where                               ", ""},
      {"T06_Exclusao  is Null           and ", ""},
      {"T06_Quitacao  is Null           and ", ""},
      {"T06_NumCliente = T04_NumCliente and ", ""},
      {"T06_Vencimento >= :P0           and ", ""},
      {"T06_Vencimento <= :P1               ", ""},
      {"and T04_NumCliente = :P2 ", "P"},
      {"and T04_Desativado = False ", "A"},
      {"and T04_Desativado = True  ", "D"},
      {"Order By T06_Vencimento, T04_Cliente", ""}}},
    {ListagemId::Pagar,
     {{"Select * From T07_APAG        ", ""},
      {"Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec ", ""},
      {"Where ", ""},
      {"T07_Exclusao  is Null     and ", ""},
      {"T07_Quitacao  is Null     and ", ""},
      {"T07_Transferencia = False and ", ""},
      {"T07_SaldoInicial  = False and ", ""},
      {"T07_Vencimento   >= :P0   and ", ""},
      {"T07_Vencimento   <= :P1       ", ""},
      {"and T07_ChequePre = False   ", "C"},
      {"and T05_NumFornec = :P2 ", "P"},
      {"Order By T07_Vencimento, T05_Fornecedor", ""}}},
    {ListagemId::Recebidas,
     {{"Select * From T06_AREC        ", ""},
      {"Left Outer Join T04_CLIE on T06_NumCliente = T04_NumCliente ", ""},
      {"Left Outer Join T08_BANC on T06_NumBanco   = T08_NumBanco   ", ""},
      {"Where ", ""},
      {"T06_Exclusao  is Null     and ", ""},
      {"T06_Quitacao  is not Null and ", ""},
      {"T06_Quitacao  >= :P0      and ", ""},
      {"T06_Quitacao  <= :P1          ", ""},
      {"and T04_NumCliente = :P2 ", "P"},
      {"Order By T06_Quitacao, T04_Cliente  ", ""}}},
    {ListagemId::Pagas,
     {{"Select * From T07_APAG        ", ""},
      {"Left Outer Join T05_FORN on T07_NumFornec = T05_NumFornec  ", ""},
      {"Left Outer Join T08_BANC on T07_NumBanco  = T08_NumBanco   ", ""},
      {"Where ", ""},
      {"T07_Exclusao  is Null     and ", ""},
      {"T07_NumFornec     > 0     and ", ""},
      {"T07_Quitacao  is not Null and ", ""},
      {"T07_ChequePre     = False and ", ""},
      {"T07_Transferencia = False and ", ""},
      {"T07_SaldoInicial  = False and ", ""},
      {"T07_Quitacao     >= :P0   and ", ""},
      {"T07_Quitacao     <= :P1       ", ""},
      {"and T05_NumFornec = :P2 ", "P"},
      {"Order By T07_Quitacao, T05_Fornecedor", ""}}},
};

// These listings have no condition on the settlement date, so open and settled entries appear
// together. The payables use an inner join on the supplier, which drops the seeded payable that
// has none. The only optional line is the one for a chosen party.
const ExpectedListing kAppropriation[] = {
    {ListagemId::ApropriacaoReceber,
     {{"Select * From T06_AREC, T04_CLIE    ", ""},
      {"Where                               ", ""},
      {"T06_Exclusao  is Null           and ", ""},
      {"T06_NumCliente = T04_NumCliente and ", ""},
      {"T06_Emissao   >= :pData1        and ", ""},
      {"T06_Emissao   <= :pData2            ", ""},
      {"and T04_NumCliente = :P2 ", "P"},
      {"Order By T06_Emissao, T04_Cliente   ", ""}}},
    {ListagemId::ApropriacaoPagar,
     {{"Select * From T07_APAG, T05_FORN    ", ""},
      {"Where                               ", ""},
      {"T07_Exclusao  is Null           and ", ""},
      {"T07_ChequePre     = False       and ", ""},
      {"T07_Transferencia = False       and ", ""},
      {"T07_SaldoInicial  = False       and ", ""},
      {"T07_NumFornec   = T05_NumFornec and ", ""},
      {"T07_Emissao    >= :pData1       and ", ""},
      {"T07_Emissao    <= :pData2           ", ""},
      {"and T05_NumFornec = :P2 ", "P"},
      {"Order By T07_Emissao, T05_Fornecedor", ""}}},
};

// Listed by issue date, a settled entry counts with the amount settled, in its row and its sums;
// subtotals per issue date are asked by default.
TEST_F(ListingTest, AppropriationShowsTheAmountSettled) {
    for (const ExpectedListing& e : kAppropriation)
        for (int party = 0; party < 2; ++party) {
            auto form = Form(e.id);
            SCOPED_TRACE(std::string(form->Definicao().forma) + " party " + std::to_string(party));
            // Subtotals start switched on in these two forms, while the four listings by due or
            // settlement date start with them off.
            EXPECT_TRUE(form->CheckBox1->isChecked());
            const bool supplier = e.id == ListagemId::ApropriacaoPagar;
            // Key -1 leaves the party unchosen, and the ":P2" line must then be absent.
            form->frParte->SetKey(party ? (supplier ? casa : ana) : -1);
            // One day is enough, because it is the issue date of every seeded entry.
            form->frData1->SetDate(QDate(2023, 12, 1));
            form->frData2->SetDate(QDate(2023, 12, 1));
            form->BotaoVisualizaClick();
            QStringList expected;
            // A non-empty letter can only be "P" in this table, so testing for any letter together
            // with the party is sufficient.
            for (const auto& [text, when] : e.lines)
                if (!*when || party) expected << QString::fromUtf8(text);
            // Only the two ends of the whole statement are trimmed. Blanks at the end of inner
            // lines still have to match.
            EXPECT_EQ(QString::fromStdString(dm->Query1().SQL()).trimmed(), expected.join('\n').trimmed());
            ASSERT_TRUE(form->UltimoRelatorio());
            std::vector<std::string> values = Amounts(*form->UltimoRelatorio(), supplier ? "T07_VALOR" : "T06_VALOR");
            // Rows of one client on one issue date have no order fixed by the statement, so the
            // values are sorted before comparing. They sort as text, not as numbers: "1.234,56"
            // comes before "10,00", and "7,00" comes last.
            std::sort(values.begin(), values.end());
            const std::vector<std::string> all = supplier ? std::vector<std::string>{"300,00", "301,00"}
                                                          : std::vector<std::string>{"1.234,56", "10,00", "100,00", "480,00", "7,00"};
            // Both payables that qualify belong to CASA, so choosing it changes nothing. Choosing
            // ANA removes BRUNO's 100,00.
            const std::vector<std::string> chosen = supplier ? all : std::vector<std::string>{"1.234,56", "10,00", "480,00", "7,00"};
            EXPECT_EQ(values, party ? chosen : all);
            // Receivables: 1.234,56 + 10,00 + 100,00 + 480,00 + 7,00 = 1.831,56, or 1.731,56
            // without BRUNO. Payables: 300,00 + 301,00 = 601,00. The settled entry has to enter
            // the sum with 480,00, not 500,00.
            const std::string total = supplier ? "601,00" : party ? "1.731,56" : "1.831,56";
            // There is a single issue date, hence exactly one subtotal, equal to the total.
            EXPECT_EQ(Amounts(*form->UltimoRelatorio(), "ppSubTotal"), std::vector<std::string>{total});
            EXPECT_EQ(Amounts(*form->UltimoRelatorio(), "ppTotal"), std::vector<std::string>{total});
        }
}

// Every combination of each form's controls gives the statement lines of its listing, and the
// query runs them with the dates and the chosen party as its parameters.
TEST_F(ListingTest, StatementLinesForEveryCombinationOfOptions) {
    for (const ExpectedListing& e : kStatements) {
        auto form = Form(e.id);
        // A form without the active filter or the cheque box has a null pointer there. The loops
        // below then make one pass for that option, and the control is not touched. A form with
        // only the filter gets 2 x 3 x 1 = 6 passes.
        const bool filter = form->RadioGroup1 != nullptr, cheques = form->CheckBox3 != nullptr;
        for (int party = 0; party < 2; ++party)
            for (int choice = 0; choice < (filter ? 3 : 1); ++choice)
                for (int include = 0; include < (cheques ? 2 : 1); ++include) {
                    SCOPED_TRACE(std::string(form->Definicao().forma) + " party " + std::to_string(party) +
                                 " filter " + std::to_string(choice) + " cheques " + std::to_string(include));
                    const bool supplier = e.id == ListagemId::Pagar || e.id == ListagemId::Pagas;
                    // The same form serves all combinations, so each pass sets every control it
                    // has and nothing carries over from the pass before.
                    form->frParte->SetKey(party ? (supplier ? casa : ana) : -1);
                    if (filter) form->RadioGroup1->button(choice)->setChecked(true);
                    if (cheques) form->CheckBox3->setChecked(include == 1);
                    QStringList expected;
                    for (const auto& [text, when] : e.lines) {
                        const std::string w = when;
                        // "C" works the other way round from the others: its line is added when
                        // the cheque box is off. With a supplier chosen and cheques left out, the
                        // payables statement has both optional lines; with no supplier and cheques
                        // included it has neither.
                        if (w.empty() || (w == "P" && party) || (w == "A" && choice == 1) ||
                            (w == "D" && choice == 2) || (w == "C" && !include))
                            expected << QString::fromUtf8(text);
                    }
                    // The lines are checked first as built from the form's options, blanks
                    // included, and then again below as the SQL the query holds after the preview.
                    EXPECT_EQ(LinhasListagem(form->Definicao(), form->Opcoes()), expected);
                    messages.shown.clear();
                    form->BotaoVisualizaClick();
                    EXPECT_EQ(QString::fromStdString(dm->Query1().SQL()).trimmed(), expected.join('\n').trimmed());
                    // An assertion that stops the test, because the reads by position below need
                    // at least this many parameters.
                    ASSERT_GE(dm->Query1().ParamCount(), party ? 3 : 2);
                    EXPECT_EQ(dm->Query1().Params().ItemAt(0)->Value().AsDouble(), Day(2024, 1, 1));
                    EXPECT_EQ(dm->Query1().Params().ItemAt(1)->Value().AsDouble(), Day(2024, 3, 31));
                    if (party) {
                        EXPECT_EQ(dm->Query1().Params().ItemAt(2)->Value().AsInteger(), supplier ? casa : ana);
                    }
                }
    }
}

// The rows each listing selects: both period bounds, open or settled, live entries, the party
// filters, and the payables that are not bills (transfers, opening balances, cheques).
TEST_F(ListingTest, RowsSelectedByEachListing) {
    struct Case {
        ListagemId id;
        int party;  // 0 none, else the key
        int filter;
        bool cheques;
        std::vector<std::string> values;  // the detail amounts in order
    };
    // Expected values are in statement order, by date and then by name, and are not sorted here.
    // Including cheques adds only the 50,00 of DELTA; the transfer of 70 and the opening balance
    // of 80 stay out either way.
    const Case cases[] = {
        {ListagemId::Receber, 0, 0, false, {"1.234,56", "10,00", "100,00"}},
        {ListagemId::Receber, 0, 1, false, {"1.234,56", "10,00"}},
        {ListagemId::Receber, 0, 2, false, {"100,00"}},
        {ListagemId::Receber, -1, 0, false, {"1.234,56", "10,00"}},  // ANA chosen
        {ListagemId::Pagar, 0, 0, false, {"300,00"}},
        {ListagemId::Pagar, 0, 0, true, {"300,00", "50,00"}},
        {ListagemId::Pagar, -2, 0, true, {"50,00"}},  // DELTA chosen
        {ListagemId::Recebidas, 0, 0, false, {"480,00"}},
        {ListagemId::Pagas, 0, 0, false, {"301,00"}},
    };
    for (const Case& c : cases) {
        auto form = Form(c.id);
        SCOPED_TRACE(form->Definicao().forma);
        // The keys are known only once SetUp has run, so the table uses -1 for ANA and -2 for
        // DELTA. Other values become key -1, which is no party.
        form->frParte->SetKey(c.party == -1 ? ana : c.party == -2 ? delta : -1);
        if (form->RadioGroup1) form->RadioGroup1->button(c.filter)->setChecked(true);
        if (form->CheckBox3) form->CheckBox3->setChecked(c.cheques);
        form->BotaoVisualizaClick();
        ASSERT_TRUE(form->UltimoRelatorio());
        // The amount is the fourth detail column in each of these listings, but its field differs,
        // so the name is taken from the form's definition.
        const std::string field = form->Definicao().detalhe[3].campo;
        EXPECT_EQ(Amounts(*form->UltimoRelatorio(), field), c.values);
        EXPECT_TRUE(messages.shown.empty());
    }
    // One preview for each entry of the table above; adding or removing a case changes this
    // number.
    EXPECT_EQ(ui.previews, 9);
}

// Each bad input must give one message and stop there, with no report kept and no print dialog
// opened. With both dates empty only the start date is reported, so the checks stop at the first
// failure.
TEST_F(ListingTest, DateChecksAndNotFoundStartNoReport) {
    struct Case {
        QDate start, end;
        const char* message;
        const char* endText = nullptr;  // typed into the end date instead
    };
    // The fourth entry has valid dates, equal to each other, and fails only because nothing is due
    // that day. The last has text in the end date that is not a real day, and must get a different
    // message from an empty one.
    const Case cases[] = {
        {QDate(), QDate(), "A data inicial tem que ser preenchida."},
        {QDate(2024, 1, 1), QDate(), "A data final tem que ser preenchida."},
        {QDate(2024, 2, 1), QDate(2024, 1, 31), "A data final tem que ser posterior à inicial."},
        {QDate(2025, 1, 1), QDate(2025, 1, 1), "Contas a receber não encontradas."},
        {QDate(2025, 1, 1), QDate(), "A data informada não é válida.", "31/02/2025"},  // filled, but no date
    };
    for (const Case& c : cases) {
        auto form = Form(ListagemId::Receber);
        form->frData1->SetDate(c.start);
        form->frData2->SetDate(c.end);
        // Typed after SetDate, so that setting the empty date does not wipe the text.
        if (c.endText) form->frData2->Edit()->setText(c.endText);
        messages.shown.clear();
        form->BotaoImprimeClick();
        // Stops the test unless there is exactly one message, which also makes the index below
        // valid.
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.message));
        EXPECT_FALSE(form->UltimoRelatorio());
        EXPECT_EQ(ui.dialogs, 0);
    }
    // One day is a period: the receivables due on 01/01/2024 alone.
    auto form = Form(ListagemId::Receber);
    // Start and end are now the same day, which must be accepted and not taken as an end before
    // the start. D1 and D6 are due then.
    form->frData2->SetDate(QDate(2024, 1, 1));
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    EXPECT_EQ(Amounts(*form->UltimoRelatorio(), "T06_VALOR"), (std::vector<std::string>{"1.234,56", "10,00"}));
}

TEST_F(ListingTest, DefaultsOfTheForms) {
    for (ListagemId id : {ListagemId::Receber, ListagemId::Pagar, ListagemId::Recebidas, ListagemId::Pagas}) {
        // Built directly instead of through Form, which would replace the default dates under
        // test.
        TFormListagem form(*dm, id);
        form.FormActivate();
        const Listagem& d = form.Definicao();
        // The defaults are counted from 09/01/2023, the fixture's today, by the number of days
        // each listing's definition gives before and after it.
        EXPECT_EQ(form.frData1->Date(), QDate(2023, 1, 9).addDays(-d.diasAntes));
        EXPECT_EQ(form.frData2->Date(), QDate(2023, 1, 9).addDays(d.diasDepois));
        EXPECT_FALSE(form.CheckBox1->isChecked());
        // Client combos offer ANA alone, since BRUNO is deactivated. Supplier combos offer both
        // CASA DO PAPEL and DELTA.
        EXPECT_EQ(form.frParte->count(), id == ListagemId::Receber || id == ListagemId::Recebidas ? 1 : 2);  // active
    }
}

// The printed listing: title with the period, captions, two-line rows, subtotals per date only
// when asked, the total with its mask, A4 and the title in the PDF.
TEST_F(ListingTest, PdfOfTheReceivablesListing) {
    for (bool subtotals : {false, true}) {
        auto form = Form(ListagemId::Receber);
        form->CheckBox1->setChecked(subtotals);
        form->BotaoImprimeClick();
        // The counter runs on over both passes, so it is 1 after the first print and 2 after the
        // second.
        ASSERT_EQ(ui.dialogs, subtotals ? 2 : 1);
        const std::string pdf = ui.file.toStdString();
        const std::string text = PdfText(pdf);
        SCOPED_TRACE(text);
        const std::string title =
            "Relação das contas a receber com o vencimento no período de 01/01/2024 a 31/03/2024";
        EXPECT_NE(text.find(title), std::string::npos);
        EXPECT_TRUE(HasLine(text, {"Vencimento", "Emissão/Doc", "Nome do Cliente / Histórico", "Valor"}));
        // The print date is the program's today (the fixture's), not the machine's.
        EXPECT_TRUE(HasLine(text, {"Padaria Exemplo Ltda", "09/01/2023"}));
        EXPECT_TRUE(HasLine(text, {"Vermana 10.4", "Página 1 de 1"}));
        EXPECT_TRUE(HasLine(text, {"01/01/2024", "01/12/2023", "ANA", "1.234,56"}));
        // Document and history stand on the second line of a row, below dates, name and amount, so
        // they are looked up as a separate line.
        EXPECT_TRUE(HasLine(text, {"D1", "Venda de pães"}));
        EXPECT_TRUE(HasLine(text, {"01/01/2024", "01/12/2023", "ANA", "10,00"}));
        EXPECT_TRUE(HasLine(text, {"31/03/2024", "01/12/2023", "BRUNO", "100,00"}));
        // Comparing with the flag checks both directions: the subtotal lines must be there when
        // asked and absent otherwise. The groups are 1.244,56 for 01/01/2024 and 100,00 for
        // 31/03/2024, which add up to the total of 1.344,56 in both passes.
        EXPECT_EQ(text.find("Sub-Total") != std::string::npos, subtotals);
        EXPECT_EQ(HasLine(text, {"Sub-Total", "1.244,56"}), subtotals);
        EXPECT_EQ(HasLine(text, {"Sub-Total", "100,00"}), subtotals);
        EXPECT_TRUE(HasLine(text, {"Total", "1.344,56"}));
        EXPECT_TRUE(HasLine(text, {"Vermana 10 - Contas a Pagar e Receber"}));
        // Needs the pdfinfo program on the machine running the tests. Its error output is merged
        // into the text, so a failed call is visible in the failure message of the page size
        // check.
        const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1");
        EXPECT_EQ(InfoField(info, "Title"), title);
        EXPECT_TRUE(InfoField(info, "Page size").ends_with("pts (A4)")) << info;
        EXPECT_EQ(InfoField(info, "Pages"), "1");
    }
    // Extracted text does not prove that anything is visible on the page, so the last PDF, the one
    // with subtotals, is also checked for a minimum of dark pixels.
    EXPECT_GT(DarkPixelsOfFirstPage(ui.file.toStdString(), "listing-receivables"), 1000);
}

// Every listing writes a PDF with its title, its captions, its rows and its total.
TEST_F(ListingTest, PdfOfEachListing) {
    struct Case {
        ListagemId id;
        const char* title;
        std::vector<const char*> caption, row;
        const char* total;
    };
    // The receivables by due date have their own test above. Each listing here selects a single
    // row with the default options, so its total equals that row's amount. The 300,00 for the
    // payables also shows that cheques are left out by default, as they would add 50,00.
    const Case cases[] = {
        {ListagemId::Pagar, "Relação das contas a pagar com o vencimento no período de 01/01/2024 a 31/03/2024",
         {"Vencimento", "Emissão/Doc", "Nome do Fornecedor / Histórico", "Valor"},
         {"10/01/2024", "01/12/2023", "CASA DO PAPEL", "300,00"}, "300,00"},
        {ListagemId::Recebidas, "Relação das contas recebidas no período de 01/01/2024 a 31/03/2024",
         {"Quitação", "Venc./Doc.", "Cliente / Banco / Histórico", "Valor Receb."},
         {"20/02/2024", "15/02/2024", "ANA", "480,00"}, "480,00"},
        {ListagemId::Pagas, "Relação das contas pagas no período de 01/01/2024 a 31/03/2024",
         {"Quitação", "Venc./Doc.", "Fornecedor / Banco / Histórico", "Valor Pago"},
         {"01/03/2024", "28/02/2024", "CASA DO PAPEL", "301,00"}, "301,00"},
    };
    for (const Case& c : cases) {
        auto form = Form(c.id);
        form->BotaoImprimeClick();
        const std::string text = PdfText(ui.file.toStdString());
        SCOPED_TRACE(text);
        EXPECT_TRUE(HasLine(text, {c.title}));
        EXPECT_TRUE(HasLine(text, {c.caption.begin(), c.caption.end()}));
        EXPECT_TRUE(HasLine(text, {c.row.begin(), c.row.end()}));
        EXPECT_TRUE(HasLine(text, {"Total", c.total}));
        // Form leaves the subtotal box at its default, which is off for these listings.
        EXPECT_FALSE(HasLine(text, {"Sub-Total"}));
        EXPECT_EQ(InfoField(RunCommand("pdfinfo '" + ui.file.toStdString() + "' 2>&1"), "Title"), c.title);
    }
}

// Checks the layout of a settled row: date, bank and history on three evenly spaced lines, closed
// by one rule. The paid listing selects only the 301,00 payment, so there is one row to measure.
TEST_F(ListingTest, SettledListingsPrintThreeLinesAndARule) {
    auto form = Form(ListagemId::Pagas);
    form->BotaoVisualizaClick();
    ASSERT_TRUE(form->UltimoRelatorio());
    const DisplayList& list = *form->UltimoRelatorio();
    const auto& items = list.pages.at(0).items;
    // Returns the first item with that element name, or null if there is none. The pointer refers
    // to an item inside the report's own list, so it is usable only as long as that report exists.
    auto find = [&](const std::string& element) -> const platform::report::DrawItem* {
        for (const auto& item : items)
            if (item.element == element) return &item;
        return nullptr;
    };
    const auto* date = find("T07_QUITACAO");
    const auto* bankName = find("T08_BANCO");
    const auto* history = find("T07_HISTORICO");
    // The positions and texts below are read through these pointers, so a missing item has to end
    // the test here.
    ASSERT_TRUE(date && bankName && history);
    EXPECT_EQ(date->text, "01/03/2024");
    EXPECT_EQ(bankName->text, "BANCO UM");
    EXPECT_EQ(history->text, "Paga");
    EXPECT_NEAR(bankName->y - date->y, 4.2, 1e-6);
    EXPECT_NEAR(history->y - bankName->y, 4.2, 1e-6);
    int rules = 0;
    // Counts only lines drawn strictly between the top of the history text and 8 units further
    // down, so rules elsewhere on the page, such as in the header, do not count.
    for (const auto& item : items)
        if (item.kind == platform::report::DrawItem::Kind::Line && item.y > history->y && item.y < history->y + 8) ++rules;
    EXPECT_EQ(rules, 1);
}

}  // namespace
}  // namespace app::reports::test
