// Money to the cent, instalment series, list statements and settlement writes against the tables.
#include "app/entries/common/money.h"
#include "app/entries/inclusion/series.h"
#include "app/entries/lists/list_statement.h"
#include "app/entries/settlement/settlement.h"
#include "engine/components/database/database.h"
#include "tests/app/entries/entries_fixture.h"
#include "tests/support/scratch.h"
#include "engine/core/files/file_registry.h"

namespace app::entries::test {
namespace {

// Checks the rules beneath the entry forms without opening a form: amounts held as whole cents,
// the ordered checks of a settlement, the due dates of a series and the SQL text of the lists. The
// later tests write to real tables: a first instalment is posted into the client dataset,
// SaveSeries stores it, ListStatement lists it again and ApplySettlement settles it, after which
// Rows reads back what the tables hold. Amounts travel as doubles in the dataset fields and as
// int64 cents in SettlementValues, so 10.10 in one is 1010 in the other.
TEST(EntryMoney, AmountsAreComparedAndSummedInCents) {
    // 10.10 and 0.20 have no exact binary form, so their sum times 100 need not be a whole number;
    // the conversion has to round, since cutting off could lose a cent.
    EXPECT_EQ(ToCents(10.10 + 0.20), 1030);
    EXPECT_EQ(ToCents(0.1 + 0.2), 30);
    // A negative half cent goes away from zero, to -1, not to 0.
    EXPECT_EQ(ToCents(-0.005), -1);
    EXPECT_EQ(ToCents(2.675), 268);  // 2.67499999... in binary still rounds to the nearest cent
    // A total is the sum of its parts only while every part and the sum are within the ceiling.
    constexpr int64_t kCeiling = 7'000'000'000'000'000;
    // The ceiling itself is still allowed: 6,999,999,999,999,900 + 100 reaches it exactly, and one
    // cent more gives no total. The negative side mirrors this.
    EXPECT_EQ(TotalCents({kCeiling - 100, 100}), kCeiling);
    EXPECT_EQ(TotalCents({kCeiling - 100, 101}), std::nullopt);
    EXPECT_EQ(TotalCents({-kCeiling + 1, -1}), -kCeiling);
    EXPECT_EQ(TotalCents({-kCeiling, -1}), std::nullopt);
    EXPECT_EQ(TotalCents({kCeiling + 100, -100}), std::nullopt);  // a stored part past it is no amount to sum
    // The first part alone is past the ceiling, and adding 1 to it would overflow int64, so the
    // parts must be judged before they are summed.
    EXPECT_EQ(TotalCents({INT64_MAX, 1}), std::nullopt);
    SettlementValues v;
    // Settling on the day of emission is accepted; the date check refuses earlier days.
    v.quitacao = v.emissao = QDate(2024, 1, 31);
    v.valor = ToCents(10.10);
    v.juros = ToCents(0.20);
    v.valorPago = 1030;  // the whole total, not "above" it
    v.planoChosen = v.bancoChosen = true;
    v.historico = "X";
    EXPECT_FALSE(CheckSettlement(EntryKind::Receivable(), v).has_value());
    EXPECT_FALSE(v.Partial());
    // 1010 + 20 = 1030 cents, equal to the amount paid, so nothing remains and the settlement is
    // not partial.
    EXPECT_EQ(v.Total(), 1030);
    v.valorPago = 1031;
    ASSERT_TRUE(CheckSettlement(EntryKind::Receivable(), v).has_value());
    // The kind picks the wording: a payable speaks of "valor pago", while the receivable cases in
    // the next test expect "valor recebido".
    EXPECT_EQ(CheckSettlement(EntryKind::Payable(), v)->message,
              QString::fromUtf8("O valor pago não pode ser superior ao valor total."));
}

TEST(EntrySettlementChecks, EachCheckInItsOrder) {
    // A settlement that passes all the checks. Each case breaks a copy of it, so the message that
    // comes back can be traced to that change.
    SettlementValues ok;
    ok.quitacao = QDate(2024, 2, 1);
    ok.emissao = QDate(2024, 1, 31);
    ok.valor = 10000;
    ok.valorPago = 10000;
    ok.planoChosen = ok.bancoChosen = true;
    ok.historico = "VENDA";
    using C = SettlementControl;
    struct Case {
        std::function<void(SettlementValues&)> change;
        const char* message;
        C control;
    };
    // Several cases carry two faults to pin the order of the checks. A discount of -10000 on a
    // value of 10000 leaves a total of 0, which also puts the 10000 paid above the total, yet the
    // discount must be named. A history of blanks counts as missing.
    const Case cases[] = {
        {[](SettlementValues& v) {
             // The missing date and the zero payment are both refusable; the expected message
             // proves that the date is looked at first.
             v.quitacao = QDate();
             v.valorPago = 0;
         },
         "A data da quitação precisa ser informada.", C::Quitacao},
        {[](SettlementValues& v) { v.quitacao = QDate(2024, 1, 30); },
         "A data da quitação não pode ser anterior à emissão.", C::Quitacao},
        {[](SettlementValues& v) { v.juros = -10000; }, "O valor do desconto não pode ser superior ao valor da conta.",
         C::Juros},
        // A total beyond what the program holds to the cent is refused, never stored rounded, naming
        // the adjustment: the field the user changes to bring it back.
        {[](SettlementValues& v) {
             // 6,999,999,999,999,999 + 2 is 7,000,000,000,000,001, one cent past the ceiling of a
             // total, although each part on its own is within it.
             v.valor = 6999999999999999;
             v.juros = 2;
         },
         "O valor informado em \"Desconto/Acréscimo\" não é válido.", C::Juros},
        {[](SettlementValues& v) { v.valorPago = 0; }, "O valor recebido não pode ser igual ou menor que zero.",
         C::ValorPago},
        {[](SettlementValues& v) { v.valorPago = 10001; }, "O valor recebido não pode ser superior ao valor total.",
         C::ValorPago},
        {[](SettlementValues& v) {
             // With both choices missing, the account is asked for before the bank.
             v.planoChosen = false;
             v.bancoChosen = false;
         },
         "É necessário a escolha da conta do plano de contas.", C::Plano},
        {[](SettlementValues& v) {
             // The bank in turn comes before the history.
             v.bancoChosen = false;
             v.historico = "";
         },
         "É necessário a escolha do banco.", C::Banco},
        {[](SettlementValues& v) { v.historico = "   "; }, "É necessário informar o histórico do lançamento.",
         C::Historico},
    };
    EXPECT_FALSE(CheckSettlement(EntryKind::Receivable(), ok).has_value());
    for (const Case& c : cases) {
        SettlementValues v = ok;
        c.change(v);
        auto problem = CheckSettlement(EntryKind::Receivable(), v);
        // problem is dereferenced below, so a case that finds no problem has to end the test here.
        ASSERT_TRUE(problem.has_value()) << c.message;
        EXPECT_EQ(problem->message, QString::fromUtf8(c.message));
        EXPECT_EQ(problem->control, c.control) << c.message;
    }
    SettlementValues partial = ok;
    // One cent short of the total of 10000 is enough to make the settlement partial and change the
    // question.
    partial.valorPago = 9999;
    EXPECT_EQ(SettlementQuestion(partial), QString::fromUtf8("Confirma a quitação parcial da conta ?"));
    EXPECT_EQ(SettlementQuestion(ok), QString::fromUtf8("Confirma a quitação da conta ?"));
}

// A periodic of 0 means calendar months, other values a step in days. Monthly dates must be worked
// from the first date, not from the one before: 31/01/2024 gives 29/02 and then 31/03 again, where
// stepping on from 29/02 would give 29/03. With 30 days, 10/01/2024 gives 09/02 and, 60 days after
// the first, 10/03.
TEST(EntrySeries, DueDatesClampToTheMonthEndOrStepByDays) {
    struct Case {
        QDate first;
        int periodic;
        std::vector<QDate> expected;
    };
    const Case cases[] = {
        {QDate(2024, 1, 31), 0, {QDate(2024, 1, 31), QDate(2024, 2, 29), QDate(2024, 3, 31), QDate(2024, 4, 30)}},
        {QDate(2023, 1, 31), 0, {QDate(2023, 1, 31), QDate(2023, 2, 28), QDate(2023, 3, 31)}},
        {QDate(2024, 11, 30), 0, {QDate(2024, 11, 30), QDate(2024, 12, 30), QDate(2025, 1, 30), QDate(2025, 2, 28)}},
        {QDate(2024, 1, 10), 30, {QDate(2024, 1, 10), QDate(2024, 2, 9), QDate(2024, 3, 10)}},
        {QDate(2024, 1, 10), 1, {QDate(2024, 1, 10), QDate(2024, 1, 11), QDate(2024, 1, 12)}},
    };
    // Instalments are numbered from 1, hence k + 1; instalment 1 falls on the first date itself.
    for (const Case& c : cases)
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_EQ(InstalmentDueDate(c.first, int(k) + 1, c.periodic), c.expected[k])
                << c.first.toString().toStdString() << " every " << c.periodic << " instalment " << k + 1;
    // Both numbers are padded to three digits, so up to 999 the texts sort in numeric order, which
    // the queries below that order by T06_Parcela depend on.
    EXPECT_EQ(ParcelText(1, 1), "001/001");
    EXPECT_EQ(ParcelText(12, 999), "012/999");
}

TEST(EntryLists, StatementsFollowTheFilter) {
    const EntryKind& r = EntryKind::Receivable();
    const EntryKind& p = EntryKind::Payable();
    const QString order = " Order By T06_Vencimento ";
    struct Case {
        const EntryKind* kind;
        ListRows rows;
        ListFilter filter;
        QString tail;
    };
    // An empty text or a null date adds no condition. The text normally matches from the start,
    // 'AC%'; the last flag turns it into a match anywhere, '%12%'. The same date filter compares
    // the due date for open rows and the settlement date for settled ones. A quote in the text is
    // doubled, so D'AVILA stays inside its SQL literal.
    const Case cases[] = {
        {&r, ListRows::Open, {0, "", true, {}, false, false}, " Order By T06_Vencimento "},
        {&r, ListRows::Open, {0, "AC", true, {}, false, false}, "and T04_Cliente like 'AC%' Order By T06_Vencimento "},
        {&r,
         ListRows::Open,
         {2, "12", true, {}, false, true},
         "and T06_Documento like '%12%' Order By T06_Vencimento "},
        {&r,
         ListRows::Open,
         {1, "", false, QDate(2024, 12, 31), true, false},
         " and T06_Vencimento <= '2024-12-31' Order By T06_Vencimento "},
        {&r,
         ListRows::Settled,
         {1, "", false, QDate(2024, 1, 9), true, false},
         " and T06_Quitacao <= '2024-01-09' Order By T06_Vencimento "},
        {&r, ListRows::Open, {1, "", false, QDate(), true, false}, " Order By T06_Vencimento "},
        {&p,
         ListRows::Open,
         {0, "D'AVILA", true, {}, false, false},
         "and T05_Fornecedor like 'D''AVILA%' Order By T06_Vencimento "},
    };
    for (const Case& c : cases) {
        const QString sql = ListStatement(*c.kind, c.rows, c.filter, order);
        // The statement must begin with the base for its kind and rows; only then does cutting off
        // the base's length leave the tail that the case spells out.
        EXPECT_TRUE(sql.startsWith(ListBase(*c.kind, c.rows))) << sql.toStdString();
        EXPECT_EQ(sql.mid(ListBase(*c.kind, c.rows).size()), c.tail) << sql.toStdString();
    }
    EXPECT_TRUE(ListBase(p, ListRows::Open).contains("T07_ChequePre  = False"));
    EXPECT_TRUE(ListBase(r, ListRows::Settled).contains("T06_Quitacao is not Null"));
}

class EntryWrites : public EntriesTest {
protected:
    // The insertion buffer of the inclusion form with a first instalment posted.
    void PostFirst(const FirstInstalment& f, int count) {
        // No entry in these tests has number -1, so this opens an empty dataset that still has the
        // table's fields, ready for Append. ASSERT_TRUE returns without a value, which is why this
        // helper is void.
        ASSERT_TRUE(
            Open("Select * From T06_AREC   Where T06_Exclusao is Null and T06_NumTitulo = -1", "T06_NumTitulo"));
        ds.Append();
        ds.FieldByName("T06_Vencimento")->SetAsDateTime(Day(f.vencimento));
        ds.FieldByName("T06_Emissao")->SetAsDateTime(Day(f.emissao));
        ds.FieldByName("T06_NumCliente")->SetAsInteger(f.party);
        ds.FieldByName("T06_Valor")->SetAsFloat(f.valor);
        ds.FieldByName("T06_Total")->SetAsFloat(f.valor);
        ds.FieldByName("T06_Documento")->SetAsString(app::shell::ToTable(f.documento));
        ds.FieldByName("T06_Historico")->SetAsString(app::shell::ToTable(f.historico));
        ds.FieldByName("T06_NumPlano")->SetAsInteger(f.plano);
        ds.FieldByName("T06_Parcela")->SetAsString(ParcelText(1, count).toStdString());
        // Post keeps the row as a pending change in the client dataset; it reaches the table when
        // SaveSeries applies it.
        ds.Post();
    }
    // Stores f as a single entry and opens the list of open receivables on it alone.
    bool StoreAndListOpen(const FirstInstalment& f) {
        // Goes through the real save, then reopens ds on the list statement, so the caller holds a
        // listed row as the settlement form would. The record count guards against other open
        // entries, because callers edit the current row without searching for it.
        PostFirst(f, 1);
        bool firstApplied = false;
        if (!SaveSeries(*dm, EntryKind::Receivable(), ds, f, 1, 0, firstApplied)) return false;
        // The hook must be in place before Open. It runs after the fixture has marked every field
        // as updatable, so MarkListFields has the last word on the flags.
        afterOpen = [](platform::TDataSet& q) { MarkListFields(q, EntryKind::Receivable()); };
        return Open(ListStatement(EntryKind::Receivable(), ListRows::Open, {}, " Order By T06_Vencimento "),
                    "T06_NumTitulo") &&
               ds.RecordCount() == 1;
    }
    FirstInstalment First() {
        FirstInstalment f;
        f.vencimento = QDate(2024, 1, 31);
        f.emissao = QDate(2024, 1, 5);
        f.party = 1;
        f.valor = 100;
        f.documento = "NF1";
        f.historico = "VENDA";
        f.plano = 1;
        return f;
    }
};

TEST_F(EntryWrites, ASeriesIsStoredWholeOrNotAtAll) {
    const FirstInstalment f = First();
    PostFirst(f, 3);
    bool firstApplied = false;
    ASSERT_TRUE(SaveSeries(*dm, EntryKind::Receivable(), ds, f, 3, 0, firstApplied));
    // Each instalment carries the full 100.00; the amount is not divided by three. A dash stands
    // for Null.
    EXPECT_EQ(Rows("Select T06_Vencimento, T06_Parcela, T06_Valor, T06_Total, T06_Quitacao From T06_AREC Order By "
                   "T06_Parcela"),
              (QStringList{"31/01/2024|001/003|100.00|100.00|-", "29/02/2024|002/003|100.00|100.00|-",
                           "31/03/2024|003/003|100.00|100.00|-"}));
    // A series whose third instalment cannot be written stores none of its instalments.
    Exec("Create Unique Index IX_TESTE On T06_AREC (T06_Documento, T06_Parcela)");
    // This row occupies 003/003 of document NF2, so under the unique index the first two
    // instalments can be written and the third cannot.
    Exec("Insert Into T06_AREC (T06_Documento, T06_Parcela, T06_NumCliente) Values ('NF2', '003/003', 1)");
    FirstInstalment g = f;
    g.documento = "NF2";
    PostFirst(g, 3);
    EXPECT_FALSE(SaveSeries(*dm, EntryKind::Receivable(), ds, g, 3, 0, firstApplied));
    // firstApplied tells that the first row went through, not that it is stored: it is true here
    // although the save failed and the row is gone.
    EXPECT_TRUE(firstApplied);
    // The failed save has to end its own transaction, or later work on the database would run
    // inside it.
    EXPECT_FALSE(dm->Database().InTransaction());
    EXPECT_EQ(Rows("Select T06_Parcela From T06_AREC Where T06_Documento = 'NF2'"), QStringList{"003/003"});
    // Three rows from the first series and the one inserted by hand; nothing of NF2's first two
    // instalments stays.
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"4"});
    // Without a first instalment in the form nothing at all is written.
    ds.CancelUpdates();
    EXPECT_FALSE(SaveSeries(*dm, EntryKind::Receivable(), ds, f, 3, 0, firstApplied));
    EXPECT_EQ(Rows("Select Count(*) From T06_AREC"), QStringList{"4"});
}

TEST_F(EntryWrites, PartialSettlementLeavesAnOpenRemainderInCents) {
    FirstInstalment f = First();
    f.valor = 10.10;
    ASSERT_TRUE(StoreAndListOpen(f));
    // The date and the bank go into the row under edit and the amounts into v; ApplySettlement
    // takes both and finishes the edit, so there is no Post here.
    ds.Edit();
    ds.FieldByName("T06_Quitacao")->SetAsDateTime(Day(QDate(2024, 2, 1)));
    ds.FieldByName("T06_NumBanco")->SetAsInteger(1);
    SettlementValues v;
    v.quitacao = QDate(2024, 2, 1);
    v.emissao = f.emissao;
    v.valor = 1010;
    v.juros = 20;
    v.valorPago = 515;
    v.planoChosen = v.bancoChosen = true;
    v.historico = "VENDA";
    ASSERT_EQ(ApplySettlement(*dm, EntryKind::Receivable(), ds, v), SettleOutcome::Settled);
    // The total is 10.10 + 0.20 = 10.30 and 5.15 is paid. Row 1 keeps the settlement; row 2
    // carries the remaining 5.15 as both value and total, with no adjustment, date or bank but the
    // same instalment text.
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Valor, T06_Juros, T06_Total, T06_ValorPago, T06_Quitacao, T06_NumBanco, "
                   "T06_Parcela From T06_AREC Order By T06_NumTitulo"),
              (QStringList{"1|10.10|0.20|10.30|5.15|01/02/2024|1|001/001", "2|5.15|-|5.15|0.00|-|0|001/001"}));
    // The stored remainder is the exact cent amount, not 5.150000000000001.
    EXPECT_EQ(Rows("Select T06_NumTitulo From T06_AREC Where T06_Total = 5.15 and T06_Quitacao is Null"),
              QStringList{"2"});
}

// Runs fn in a second process on the same folder: the data module there lets go of what it
// inherited and opens the folder afresh, as another copy of the program would.
template <class Fn>
int InOtherProcess(app::shell::TDM& dm, const QString& folder, Fn fn) {
    // The order matters: the module is deactivated while it still holds its inherited files, the
    // registry then forgets them, and only after that is the folder opened anew. An exception is
    // printed and turned into 99, so it shows up as an unexpected result in the caller.
    return vermana_test::InChild([&] {
        try {
            dm.Deactivate();
            korvel::GetFileRegistry().ForgetInheritedFiles();
            dm.Activate(folder);
            return fn();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "other process: %s\n", e.what());
            return 99;
        }
    });
}

TEST_F(EntryWrites, AnEntrySettledByAnotherProcessIsNotSettledAgain) {
    const FirstInstalment f = First();
    ASSERT_TRUE(StoreAndListOpen(f));
    // Both copies of the program listed the entry; each settles it from its own list.
    auto settle = [&](QDate date, int64_t paid) {
        ds.Edit();
        ds.FieldByName("T06_Quitacao")->SetAsDateTime(Day(date));
        ds.FieldByName("T06_NumBanco")->SetAsInteger(1);
        SettlementValues v;
        v.quitacao = date;
        v.valor = 10000;
        v.valorPago = paid;
        v.planoChosen = v.bancoChosen = true;
        v.historico = "VENDA";
        return ApplySettlement(*dm, EntryKind::Receivable(), ds, v);
    };
    // The child settles its own copy of ds, so the parent's list still shows the entry as open
    // afterwards. That stale list is what the next call works from.
    ASSERT_EQ(InOtherProcess(*dm, folder, [&] { return int(settle(QDate(2024, 2, 2), 10000)); }),
              int(SettleOutcome::Settled));
    // Paying 4000 of 10000 would be a partial settlement, so a second write that got through would
    // show as a changed date and amount and also as an extra row.
    EXPECT_EQ(settle(QDate(2024, 2, 1), 4000), SettleOutcome::NoLongerOpen);
    // The refused edit is dropped from the dataset, so a later save cannot send it after all.
    EXPECT_EQ(ds.ChangeCount(), 0);
    // The other process's settlement stands and no remainder row was written.
    EXPECT_EQ(Rows("Select T06_Quitacao, T06_ValorPago From T06_AREC"), QStringList{"02/02/2024|100.00"});
}

}  // namespace
}  // namespace app::entries::test
