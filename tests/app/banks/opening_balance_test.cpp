// A bank account and its opening-balance row are written together or not at all.
#include "app/banks/opening_balance.h"
#include "engine/components/database/database.h"
#include "tests/app/entries/entries_fixture.h"

namespace app::banks::test {
namespace {

class BankAccountWrites : public app::entries::test::EntriesTest {
protected:
    void PostAccount(const char* name) {
        // The condition T08_NumBanco = -1 matches no account, so the dataset opens with the
        // table's columns but no rows, and the appended row stands alone in it.
        ASSERT_TRUE(Open("Select * From T08_BANC   Where T08_Exclusao is Null and T08_NumBanco = -1 ", "T08_NumBanco"));
        ds.Append();
        ds.FieldByName("T08_Banco")->SetAsString(name);
        ds.FieldByName("T08_Desativado")->SetAsBoolean(false);
        ds.Post();
    }
};

TEST_F(BankAccountWrites, TheAccountAndItsOpeningBalanceGoInOneTransaction) {
    QString error;
    PostAccount("BANCO DO BRASIL 123");
    // The double nearest to 1000.005 lies just below the half cent, so rounding its binary value
    // directly would give 1000.00. The stored row must still show 1000.01 in all three amounts.
    ASSERT_TRUE(IncludeBankAccount(*dm, ds, 1000.005, QDate(2024, 1, 2), error)) << error.toStdString();
    EXPECT_EQ(
        Rows("Select T07_NumBanco, T07_Emissao, T07_Vencimento, T07_Quitacao, T07_Valor, T07_Total, T07_ValorPago, "
             "T07_Historico, T07_SaldoInicial, T07_Transferencia, T07_ChequePre From T07_APAG"),
        QStringList{"2|02/01/2024|02/01/2024|02/01/2024|1000.01|1000.01|1000.01|SALDO INICIAL|True|False|False"});
    // A zero balance still gets its row; a failing opening balance leaves no account behind.
    PostAccount("ZERO");
    ASSERT_TRUE(IncludeBankAccount(*dm, ds, 0, QDate(2024, 1, 3), error));
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_ValorPago From T07_APAG Where T07_NumBanco = 3"), QStringList{"3|0.00"});
    // ZERO's row already holds SALDO INICIAL on 3 January, so FALHA's balance row, with the same
    // text and date, breaks this index. The first account's row is dated 2 January, which lets the
    // index be created.
    Exec("Create Unique Index IX_TESTE On T07_APAG (T07_Historico, T07_Emissao)");
    PostAccount("FALHA");
    EXPECT_FALSE(IncludeBankAccount(*dm, ds, 5, QDate(2024, 1, 3), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(dm->Database().InTransaction());
    EXPECT_EQ(Rows("Select T08_Banco From T08_BANC Where T08_Banco = 'FALHA'"), QStringList{});
    EXPECT_EQ(Rows("Select Count(*) From T07_APAG"), QStringList{"2"});
}

TEST_F(BankAccountWrites, ADescriptionIsUniqueAmongLiveAccounts) {
    // VELHO has an exclusion date and frees its description; PARADO is merely deactivated and
    // keeps it.
    Exec("Insert Into T08_BANC (T08_Banco, T08_Exclusao) Values ('VELHO', '2023-01-01')");
    Exec("Insert Into T08_BANC (T08_Banco, T08_Desativado) Values ('PARADO', True)");
    EXPECT_TRUE(BankNameTaken(*dm, "CAIXA"));
    EXPECT_TRUE(BankNameTaken(*dm, "PARADO"));
    EXPECT_FALSE(BankNameTaken(*dm, "VELHO"));
    EXPECT_FALSE(BankNameTaken(*dm, "CAIXA", 1));  // its own description
    EXPECT_TRUE(BankNameTaken(*dm, "PARADO", 1));
    // An unescaped apostrophe would end the SQL string early; the name has to be compared as plain
    // text.
    EXPECT_FALSE(BankNameTaken(*dm, "D'AVILA"));
}

}  // namespace
}  // namespace app::banks::test
