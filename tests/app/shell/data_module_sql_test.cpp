/*
 * Checks the lookup lists, statements and bank balances that TDM produces, against real tables in
 * a scratch program folder. Each test starts with a module already activated on that folder, seeds
 * rows where it needs them, calls the module and reads back the combo, client dataset or query it
 * filled. Rows are built so that each one wrongly included or left out changes a count or a sum.
 * The balance test opens and sums the statement that SelecionaMovBancaria leaves in Query1.
 */
#include <map>

#include "app/shell/data/data_module.h"
#include "engine/components/database/database.h"
#include "engine/components/query/query.h"
#include "engine/components/table/table.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "platform/runtime/calendar.h"
#include "platform/ui/editors/lookup_combo.h"
#include "tests/app/shell/app_fixture.h"

namespace app::shell::test {
namespace {

class DataModuleSqlTest : public AppTest {
protected:
    // The base runs first because Activate works on the folder and the tables it creates.
    void SetUp() override {
        AppTest::SetUp();
        dm = std::make_unique<TDM>();
        dm->Activate(folder);
    }
    void TearDown() override {
        // The module goes before the base takes back the program folder, clock and other seams it
        // was running with.
        dm.reset();
        AppTest::TearDown();
    }
    // Midnight of the given day, so adding a whole number to the result moves it by that many
    // days.
    static platform::TDateTime Day(int y, int m, int d) {
        platform::TDateTime t = 0;
        platform::TryEncodeDateTime(y, m, d, 0, 0, 0, 0, t);
        return t;
    }
    std::unique_ptr<TDM> dm;
};

// Three groups exist: the seeded GERAL, a disabled one and a deleted one. The mode decides whether
// the disabled one is offered.
TEST_F(DataModuleSqlTest, LookupListsFollowTheModeExactly) {
    Add("T09_GRUP", [](korvel::TKORVELTable& t) {
        t.FieldByName("T09_Grupo")->SetAsString("ANTIGO");
        t.FieldByName("T09_Desativado")->SetAsBoolean(true);
    });
    Add("T09_GRUP", [](korvel::TKORVELTable& t) {
        t.FieldByName("T09_Grupo")->SetAsString("APAGADO");
        t.FieldByName("T09_Desativado")->SetAsBoolean(false);
        t.FieldByName("T09_Exclusao")->SetAsDateTime(Day(2023, 1, 2));
    });
    platform::ui::LookupCombo combo;
    combo.setProperty("KeyField", "T09_NumGrupo");
    // The mode is compared with its case: "Inclusão" lists enabled groups only, while the same
    // word in capitals on the next call also lists the disabled ANTIGO.
    dm->PreencheDBlookup(combo, "T09_GRUP", QString::fromUtf8("Inclusão"));
    ASSERT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), "GERAL");
    // The scratch query must be closed again once the combo is filled.
    EXPECT_FALSE(dm->Query0().Active());
    dm->PreencheDBlookup(combo, "T09_GRUP", QString::fromUtf8("INCLUSÃO"));
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "ANTIGO");  // ordered by name; deleted rows never listed
    combo.SetKey(1);
    EXPECT_EQ(combo.currentText(), "GERAL");
    // An unknown mode for the chart of accounts leaves the combo as it was.
    dm->PreencheDBlookup(combo, "T10_PLAN", "");
    EXPECT_EQ(combo.count(), 2);
    platform::ui::LookupCombo plan;
    plan.setProperty("KeyField", "T10_NumPlano");
    dm->PreencheDBlookup(plan, "T10_PLAN", "Despesas");
    ASSERT_EQ(plan.count(), 1);
    EXPECT_EQ(plan.itemText(0), "DESPESAS DIVERSAS");
    ASSERT_NE(dm->LookupDataSet(88), nullptr);
    EXPECT_EQ(dm->LookupDataSet(88)->RecordCount(), 1);
}

// Here the provider reads from a query, so the text handed to AbreTabela is a whole statement and
// not a table name.
TEST_F(DataModuleSqlTest, AbreTabelaIsFalseOnABadStatement) {
    platform::TDataSetProvider provider;
    korvel::TKORVELQuery query;
    query.SetDatabaseName("Database1");
    provider.SetDataSet(&query);
    platform::TClientDataSet ds;
    ds.SetProvider(&provider);
    ASSERT_TRUE(dm->AbreTabela(ds, "Select * From T10_PLAN Where T10_Tipo = 1", false));
    EXPECT_EQ(ds.RecordCount(), 1);
    EXPECT_FALSE(dm->AbreTabela(ds, "Select * Fro T10_PLAN", false));
    // The dataset was open from the successful call before; a failed one leaves it closed instead
    // of keeping the old rows.
    EXPECT_FALSE(ds.Active());
}

TEST_F(DataModuleSqlTest, BankMovementGivesTheBalances) {
    // The payments below refer to banks 1 to 3, so this order of insertion matters. BANCO C is
    // deleted and must not appear in any result.
    for (const char* name : {"BANCO A", "BANCO B", "BANCO C"})
        Add("T08_BANC", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T08_Banco")->SetAsString(name);
            if (std::string(name) == "BANCO C") t.FieldByName("T08_Exclusao")->SetAsDateTime(Day(2023, 1, 1));
        });
    struct Receivable { int bank; double paid; int settledDay; bool deleted; };
    // Only the first of these counts: the others are unsettled, settled after 31 January, deleted,
    // or paid into the deleted bank.
    for (const Receivable& r : {Receivable{1, 100, 5, false}, Receivable{1, 999, 0, false}, Receivable{1, 50, 40, false},
                                Receivable{1, 70, 6, true}, Receivable{3, 11, 6, false}})
        Add("T06_AREC", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T06_NumCliente")->SetAsInteger(1);
            t.FieldByName("T06_NumBanco")->SetAsInteger(r.bank);
            t.FieldByName("T06_Valor")->SetAsFloat(r.paid);
            t.FieldByName("T06_ValorPago")->SetAsFloat(r.paid);
            // Day 1 is 1 January, so 40 gives 9 February; 0 leaves the settlement date null.
            if (r.settledDay) t.FieldByName("T06_Quitacao")->SetAsDateTime(Day(2023, 1, 1) + r.settledDay - 1);
            if (r.deleted) t.FieldByName("T06_Exclusao")->SetAsDateTime(Day(2023, 1, 7));
        });
    // Opening balances and "Dep" rows add to a bank and ordinary payments subtract. The "Saq"
    // transfer is stored with its paid amount already negative, and lowers the balance by 100.
    struct Payable { int bank; double value; double paid; int settledDay; int dueDay; bool opening, transfer, cheque; const char* op; };
    for (const Payable& p : {Payable{1, 1000, 1000, 1, 1, true, false, false, nullptr},
                             Payable{2, 500, 500, 1, 1, true, false, false, nullptr},
                             Payable{1, 100, -100, 10, 10, false, true, false, "Saq"},
                             Payable{2, 100, 100, 10, 10, false, true, false, "Dep"},
                             Payable{1, 30, 30, 6, 6, false, false, false, nullptr},
                             Payable{2, 20, 20, 8, 8, false, false, false, "Dep"},
                             Payable{1, 40, 0, 0, 20, false, false, true, nullptr},
                             Payable{1, 15, 15, 0, 9, false, false, false, nullptr}})
        Add("T07_APAG", [&](korvel::TKORVELTable& t) {
            t.FieldByName("T07_NumFornec")->SetAsInteger(1);
            t.FieldByName("T07_NumBanco")->SetAsInteger(p.bank);
            t.FieldByName("T07_Valor")->SetAsFloat(p.value);
            t.FieldByName("T07_ValorPago")->SetAsFloat(p.paid);
            t.FieldByName("T07_Vencimento")->SetAsDateTime(Day(2023, 1, 1) + p.dueDay - 1);
            if (p.settledDay) t.FieldByName("T07_Quitacao")->SetAsDateTime(Day(2023, 1, 1) + p.settledDay - 1);
            t.FieldByName("T07_SaldoInicial")->SetAsBoolean(p.opening);
            t.FieldByName("T07_Transferencia")->SetAsBoolean(p.transfer);
            t.FieldByName("T07_ChequePre")->SetAsBoolean(p.cheque);
            if (p.op) t.FieldByName("T07_Operacao")->SetAsString(p.op);
        });
    // Sums the movements by bank name. Bank 0 asks for all banks, and the last argument includes
    // unsettled cheques that are due by the date. Query1 is closed after reading so the next call
    // can set it up afresh.
    auto balances = [&](QDate date, int bank, bool cheques) {
        dm->SelecionaMovBancaria(date, bank, cheques);
        korvel::TKORVELQuery& q = dm->Query1();
        q.Open();
        std::map<std::string, double> sums;
        for (q.First(); !q.Eof(); q.Next()) sums[q.FieldByName("MEM_BANCO")->AsString()] += q.FieldByName("MEM_VALOR")->AsFloat();
        q.Close();
        return sums;
    };
    using Sums = std::map<std::string, double>;
    // BANCO A: 1000 + 100 - 100 - 30 = 970; BANCO B: 500 + 100 + 20 = 620. The unsettled payment
    // of 15 stays out although it has a paid amount.
    EXPECT_EQ(balances(QDate(2023, 1, 31), 0, false), (Sums{{"BANCO A", 970}, {"BANCO B", 620}}));
    // The cheque of 40 is due on the 20th, so 970 becomes 930. On the 9th neither it nor the
    // transfers of the 10th count, which gives 1070 and 520 further down.
    EXPECT_EQ(balances(QDate(2023, 1, 31), 0, true), (Sums{{"BANCO A", 930}, {"BANCO B", 620}}));
    EXPECT_EQ(balances(QDate(2023, 1, 31), 2, true), (Sums{{"BANCO B", 620}}));
    // Before the transfer and the cheque's due date.
    EXPECT_EQ(balances(QDate(2023, 1, 9), 0, true), (Sums{{"BANCO A", 1070}, {"BANCO B", 520}}));
    // The last call was for all banks, so its statement must carry no bank parameter.
    EXPECT_EQ(dm->Query1().SQL().find("pNumBanco"), std::string::npos);
}

}  // namespace
}  // namespace app::shell::test
