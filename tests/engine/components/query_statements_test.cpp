// The program's own statements through the query component against fixture tables shaped like
// its banks (T08_BANC), payables (T07_APAG) and receivables (T06_AREC).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/query/query.h"
#include "engine/sql/query/query.h"
#include "tests/engine/components/table_test_util.h"

namespace korvel {
namespace {

using namespace tabletest;

// Field numbers run from 1 and are what Bank() writes by: 2 for the name, 3 for the agency, 6 for
// the deletion date. Fields 4 and 5 get no value there, so T08_Saldo stays empty until a test
// updates it. Renumbering a field here means changing Bank() too.
std::vector<TFieldDefinition> BankFields() {
    std::vector<TFieldDefinition> f = {Fld(1, "T08_NumBanco", fldINTEGER, 0, fldstAUTOINC), Fld(2, "T08_Banco", fldSTRING, 30),
                                       Fld(3, "T08_Agencia", fldSTRING, 10), Fld(4, "T08_Data", fldDATE),
                                       Fld(5, "T08_Saldo", fldFLOAT), Fld(6, "T08_Exclusao", fldDATE)};
    return f;
}

// Payable() writes by these numbers: 3 face value, 5 paid, 6 due, 7 settled, 8 bank, 10 to 12 the
// flags, 13 the operation, 14 the deletion date. T07_NumPlano and T07_Cheque are left out on
// purpose of the layout: the ALTER TABLE tests add them.
std::vector<TFieldDefinition> PayableFields() {
    std::vector<TFieldDefinition> f = {
        Fld(1, "T07_NumTitulo", fldINTEGER, 0, fldstAUTOINC), Fld(2, "T07_Emissao", fldDATE), Fld(3, "T07_Valor", fldFLOAT),
        Fld(4, "T07_Total", fldFLOAT), Fld(5, "T07_ValorPago", fldFLOAT), Fld(6, "T07_Vencimento", fldDATE),
        Fld(7, "T07_Quitacao", fldDATE), Fld(8, "T07_NumBanco", fldINTEGER), Fld(9, "T07_Historico", fldSTRING, 60),
        Fld(10, "T07_SaldoInicial", fldBOOLEAN), Fld(11, "T07_Transferencia", fldBOOLEAN),
        Fld(12, "T07_ChequePre", fldBOOLEAN), Fld(13, "T07_Operacao", fldSTRING, 3), Fld(14, "T07_Exclusao", fldDATE)};
    // The vector counts from 0, so f[9], f[10] and f[11] are fields 10, 11 and 12. The defaults
    // matter to an INSERT that leaves a flag out: the opening balance test omits T07_ChequePre and
    // reads back False.
    f[9].Default = f[10].Default = f[11].Default = "FALSE";
    return f;
}

// Fixture with three small linked tables. Rows are written through record cursors, not SQL, so the
// statements under test are not needed to prepare their own data.
class QueryStatements : public TableTest {
protected:
    // The helpers leave the autoincrement key unset, so rows are numbered in the order of these
    // calls: BANCO A is bank 1 and the second payable is title 2. The tests name those numbers, so
    // a row inserted in the middle shifts them, and an added row can change expected counts.
    void SetUp() override {
        TableTest::SetUp();
        Create("T08_BANC", BankFields(), {}, IndexOn("", 1, true));
        Create("T07_APAG", PayableFields(), {}, IndexOn("", 1, true));
        Create("T06_AREC", ReceivableFields(), {}, IndexOn("", kNumTitulo, true));
        Bank("BANCO A", "001", false);
        Bank("BANCO B", "002", false);
        Bank("BANCO C", "003", true);
        // With a limit of 31 January 2024, this is the one receivable of the five that passes the
        // first UNION branch. Each of the others fails a single condition: date, missing
        // settlement, deleted bank or deleted entry.
        Receivable(1, 100, Day(2024, 1, 10), false);
        Receivable(2, 50, Day(2024, 2, 10), false);  // after the date
        Receivable(1, 60, 0, false);                 // open
        Receivable(3, 70, Day(2024, 1, 5), false);   // deleted bank
        Receivable(1, 80, Day(2024, 1, 6), true);    // deleted entry
        // The first four payables each land in a different UNION branch: 1 in the third, 2 in the
        // fifth, 3 in the fourth and 4 in the second, which takes the face value 40 and the due
        // date. Payable 5 is settled in time and would join the fifth branch but for its deletion
        // date.
        Payable(1, 1000, 0, Day(2024, 1, 1), 10, "");      // 1 opening balance
        Payable(1, 30, 0, Day(2024, 1, 15), 0, "");        // 2 ordinary payment
        Payable(2, 200, 0, Day(2024, 1, 20), 0, "Dep");    // 3 deposit
        Payable(1, 0, Day(2024, 1, 25), 0, 12, "", 40);    // 4 post-dated cheque
        Payable(1, 99, 0, Day(2024, 1, 3), 0, "", 0, true);  // 5 deleted
    }
    void Bank(const std::string& name, const std::string& agency, bool deleted) {
        AddRow("T08_BANC", [&](TDataCursor& c, uint8_t* r) {
            PutText(c, 2, r, name);
            PutText(c, 3, r, agency);
            if (deleted) PutValue(c, 6, r, Day(2024, 1, 1));
        });
    }
    // A settled value of 0 means no date: the field is left null, and a null T06_Quitacao does not
    // pass "<= :pData1".
    void Receivable(int32_t bank, double paid, int32_t settled, bool deleted) {
        AddRow("T06_AREC", [&](TDataCursor& c, uint8_t* r) {
            PutValue(c, 13, r, bank);
            PutValue(c, 10, r, paid);
            if (settled) PutValue(c, kQuitacao, r, settled);
            if (deleted) PutValue(c, 16, r, Day(2024, 1, 2));
        });
    }
    // flag: 10 opening balance, 11 transfer, 12 post-dated cheque, 0 none.
    void Payable(int32_t bank, double paid, int32_t due, int32_t settled, uint16_t flag, const std::string& op,
                 double face = 0, bool deleted = false) {
        AddRow("T07_APAG", [&](TDataCursor& c, uint8_t* r) {
            PutValue(c, 8, r, bank);
            PutValue(c, 5, r, paid);
            PutValue(c, 3, r, face);
            if (due) PutValue(c, 6, r, due);
            if (settled) PutValue(c, 7, r, settled);
            // All three flags get a real True or False, since the UNION branches test for both
            // values. The type is spelled out because 1 : 0 is an int, while the flag is written
            // as a 16-bit value.
            for (uint16_t f = 10; f <= 12; ++f) PutValue<int16_t>(c, f, r, f == flag ? 1 : 0);
            // An empty operation is left null rather than stored as text. Payable 2 still appears
            // in the branch with T07_Operacao <> 'Dep', so the tests count on null being unequal
            // to 'Dep' in this engine, unlike the three-valued logic of standard SQL.
            if (!op.empty()) PutText(c, 13, r, op);
            if (deleted) PutValue(c, 14, r, Day(2024, 1, 4));
        });
    }
    // The query is bound to its database by name and returned unopened. Setting the text already
    // builds the parameter list, so callers can use ParamByName straight away.
    std::unique_ptr<TKORVELQuery> Query(const std::string& sql) {
        auto q = std::make_unique<TKORVELQuery>();
        q->SetDatabaseName("Dados");
        q->SetSQL(sql);
        return q;
    }
    // Moves the dataset from its first row to the end, so afterwards it stands at Eof. Values are
    // joined in the order of the names given, not of the SELECT. A null reads as empty text: a row
    // without agency and with balance 5 gives "|5".
    static std::vector<std::string> Rows(platform::TDataSet& ds, const std::vector<std::string>& fields) {
        std::vector<std::string> rows;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            std::string row;
            for (size_t i = 0; i < fields.size(); ++i) row += (i ? "|" : "") + ds.FieldByName(fields[i])->AsString();
            rows.push_back(row);
        }
        return rows;
    }
    // Joins five SELECTs with UNION: settled receivables, post-dated cheques, opening balances and
    // transfers, deposits, and other payments. Money going out is multiplied by -1. Receivable
    // numbers are negated too, so receivable 1 becomes -1 and cannot be taken for payable 1; UNION
    // drops equal rows, so two entries alike in number, amount and bank would otherwise merge.
    static std::string BankMovementsSQL(bool oneBank) {
        // The two tables name their bank column differently but share the marker :pNumBanco, so
        // one value set by name serves all five branches. Without oneBank the text holds no such
        // parameter.
        const std::string bank = oneBank ? "and T06_NumBanco = :pNumBanco  " : "";
        const std::string bank7 = oneBank ? "and T07_NumBanco = :pNumBanco  " : "";
        const std::string cols8 = "       T08_AGENCIA   AS MEM_AGENCIA  , \n       T08_BANCO     AS MEM_BANCO      \n";
        std::string s;
        s += "Select (T06_NUMTITULO * -1) AS MEM_NUMTITULO, \n       T06_VALORPAGO AS MEM_VALOR    , \n" + cols8 +
             "   From T06_AREC, T08_BANC       \nWhere \nT08_Exclusao is Null        and  \nT06_Exclusao is Null        and  \n"
             "T06_NumBanco = T08_NumBanco and  \nT06_Quitacao <= :pData1          \n" + bank + "\n UNION \n";
        // Cheques are chosen by due date and carry T07_Valor, not T07_ValorPago: payable 4 has
        // nothing paid and gives -40.
        s += "Select T07_NUMTITULO AS MEM_NUMTITULO, \n       (T07_VALOR * -1) AS MEM_VALOR , \n" + cols8 +
             "  From T07_APAG, T08_BANC        \nWhere \nT07_SaldoInicial  = False   and  \nT07_Transferencia = False   and  \n"
             "T07_ChequePre     = True    and  \nT08_Exclusao is Null        and  \nT07_Exclusao is Null        and  \n"
             "T07_NumBanco = T08_NumBanco and  \nT07_Vencimento <= :pData1        \n" + bank7 + "\n UNION \n";
        s += "Select T07_NUMTITULO AS MEM_NUMTITULO, \n       T07_VALORPAGO AS MEM_VALOR    , \n" + cols8 +
             "  From T07_APAG, T08_BANC        \nWhere \n(T07_SaldoInicial  = True or     \n T07_Transferencia = True ) and  \n"
             "T07_ChequePre     = False   and  \nT08_Exclusao is Null        and  \nT07_Exclusao is Null        and  \n"
             "T07_NumBanco = T08_NumBanco and  \nT07_Quitacao <= :pData1          \n" + bank7 + "\n UNION \n";
        s += "Select T07_NUMTITULO AS MEM_NUMTITULO, \n       T07_VALORPAGO AS MEM_VALOR    , \n" + cols8 +
             "  From T07_APAG, T08_BANC        \nWhere \nT07_SaldoInicial  = False   and  \nT07_Transferencia = False   and  \n"
             "T07_ChequePre     = False   and  \nT08_Exclusao is Null        and  \nT07_Exclusao is Null        and  \n"
             "T07_Operacao = 'Dep' and \nT07_NumBanco = T08_NumBanco and  \nT07_Quitacao <= :pData1          \n" + bank7 +
             "\n UNION \n";
        s += "Select T07_NUMTITULO AS MEM_NUMTITULO, \n       (T07_VALORPAGO * -1) AS MEM_VALOR ,\n" + cols8 +
             "  From T07_APAG, T08_BANC        \nWhere \nT07_SaldoInicial  = False   and  \nT07_Transferencia = False   and  \n"
             "T07_ChequePre     = False   and  \nT08_Exclusao is Null        and  \nT07_Exclusao is Null        and  \n"
             "T07_Operacao <> 'Dep' and \nT07_NumBanco = T08_NumBanco and  \nT07_Quitacao <= :pData1          \n" + bank7;
        // Stands once after the last branch and sorts the whole union. It names the source column
        // T08_Banco although the result calls it MEM_BANCO.
        s += "Order By T08_Banco               \n";
        return s;
    }
};

// Checks which fixture rows each branch lets through and with what sign, first for one bank and
// then for all.
TEST_F(QueryStatements, BankMovementsUnionOfFiveBranches) {
    const std::vector<std::string> cols = {"MEM_NUMTITULO", "MEM_VALOR", "MEM_AGENCIA", "MEM_BANCO"};
    auto q = Query(BankMovementsSQL(true));
    q->ParamByName("pData1")->SetAsDate(platform::EncodeDate(2024, 1, 31));
    q->ParamByName("pNumBanco")->SetAsInteger(1);
    q->Open();
    std::vector<std::string> rows = Rows(*q, cols);
    // All rows belong to BANCO A, so ORDER BY leaves their order open; sorting the texts makes the
    // comparison stable. "-1" comes first because the minus sign sorts before digits.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"-1|100|001|BANCO A", "1|1000|001|BANCO A", "2|-30|001|BANCO A",
                                              "4|-40|001|BANCO A"}));
    q->Close();

    auto all = Query(BankMovementsSQL(false));
    all->ParamByName("pData1")->SetAsDate(platform::EncodeDate(2024, 1, 31));
    all->Open();
    rows = Rows(*all, cols);
    // The four rows of BANCO A plus the deposit of BANCO B. BANCO C is marked deleted, so its
    // receivable stays out.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.back(), "3|200|002|BANCO B");  // ordered by bank name
}

TEST_F(QueryStatements, StartUpAlterTableScriptsAddMissingColumnsOnce) {
    auto q = Query("Alter Table T08_BANC \nAdd IF NOT EXISTS T08_DESATIVADO BOOLEAN DEFAULT FALSE ");
    q->ExecSQL();
    EXPECT_FALSE(q->Active());
    q->ExecSQL();  // already there: skipped
    auto s = Query("Select T08_Banco, T08_Desativado From T08_BANC Order By T08_Banco");
    s->Open();
    // Rows that existed before the ALTER hold the new column's default, not null.
    EXPECT_EQ(Rows(*s, {"T08_Banco", "T08_Desativado"}),
              (std::vector<std::string>{"BANCO A|False", "BANCO B|False", "BANCO C|False"}));
    s->Close();

    int progress = 0;
    // T07_SALDOINICIAL already exists, spelled in another case, so one clause must be skipped
    // while the other two still add their columns.
    auto alter = Query("Alter Table T07_APAG   \nAdd IF NOT EXISTS T07_CHEQUE        INTEGER DEFAULT 0    , \n"
                       "Add IF NOT EXISTS T07_SALDOINICIAL  BOOLEAN DEFAULT FALSE, \n"
                       "Add IF NOT EXISTS T07_NUMPLANO      INTEGER DEFAULT 2      ");
    alter->OnAlterProgress = [&](TKORVELDataSet&, uint16_t) { ++progress; };
    uint8_t kind = 0;
    std::string table;
    // The hook copies the statement kind and table name while the run is finishing; they are
    // checked after ExecSQL returns.
    alter->AfterExecute = [&](TKORVELQuery& query) {
        kind = query.SQLStatementType();
        table = query.TableName();
    };
    alter->ExecSQL();
    EXPECT_GT(progress, 0);
    EXPECT_EQ(kind, stmtkind::AlterTable);
    EXPECT_EQ(table, "T07_APAG");
    EXPECT_EQ(alter->StmtHandle(), nullptr);  // released with the database
    // ALTER TABLE yields no rows, so Open has no cursor to give and fails with this text. The
    // UPDATE in the next test fails the same way.
    EXPECT_EQ(comptest::ErrorOf([&] { alter->Open(); }), "Error creating table handle");
    auto s2 = Query("Select T07_NumTitulo, T07_Cheque, T07_NumPlano From T07_APAG Where T07_NumTitulo = 2");
    s2->Open();
    EXPECT_EQ(Rows(*s2, {"T07_NumTitulo", "T07_Cheque", "T07_NumPlano"}), (std::vector<std::string>{"2|0|2"}));
}

TEST_F(QueryStatements, StartUpUpdateAfterAlterCountsItsRows) {
    auto alter = Query("Alter Table T07_APAG   \nAdd IF NOT EXISTS T07_NUMPLANO      INTEGER DEFAULT 2      ");
    alter->ExecSQL();
    auto upd = Query("Update T07_APAG \nSet             \nT07_NumPlano = :P0 \nWhere \nT07_Quitacao is Not Null  ");
    upd->ParamByName("P0")->SetAsInteger(3);
    upd->ExecSQL();
    // Payables 1, 2, 3 and 5 have a settlement date; the cheque has none. The deleted payable
    // counts too, as the WHERE does not look at T07_Exclusao.
    EXPECT_EQ(upd->RowsAffected(), 4);
    EXPECT_EQ(comptest::ErrorOf([&] { upd->Open(); }), "Error creating table handle");
}

TEST_F(QueryStatements, OpeningBalanceInsertWithALiteralTrueInsideATransaction) {
    db->StartTransaction();
    // The fixture holds three banks, so this one gets number 4, the value given to P6 below.
    EXPECT_EQ(db->Execute("Insert Into T08_BANC (T08_Banco, T08_Agencia) Values ('BANCO D', '004')"), 1);
    auto ins = Query("Insert Into T07_APAG (T07_Emissao, T07_Valor, T07_Total, T07_ValorPago, T07_Vencimento, "
                     "T07_Quitacao, T07_NumBanco, T07_Historico, T07_SaldoInicial) "
                     "Values (:P0, :P1, :P2, :P3, :P4, :P5, :P6, :P7, True)");
    const platform::TDateTime day = platform::EncodeDate(2024, 3, 1);
    ins->ParamByName("P0")->SetAsDate(day);
    for (const char* p : {"P1", "P2", "P3"}) ins->ParamByName(p)->SetAsFloat(250.5);
    ins->ParamByName("P4")->SetAsDate(day);
    ins->ParamByName("P5")->SetAsDate(day);
    ins->ParamByName("P6")->SetAsInteger(4);
    ins->ParamByName("P7")->SetAsString("SALDO INICIAL");
    ins->ExecSQL();
    EXPECT_EQ(ins->RowsAffected(), 1);
    EXPECT_FALSE(ins->Active());
    db->Commit(true);

    auto check = Query("Select T07_NumBanco, T07_ValorPago, T07_Historico, T07_SaldoInicial, T07_ChequePre, T07_Quitacao "
                       "From T07_APAG Where T07_NumBanco = :n");
    check->ParamByName("n")->SetAsInteger(4);
    check->Open();
    EXPECT_EQ(Rows(*check, {"T07_NumBanco", "T07_ValorPago", "T07_Historico", "T07_SaldoInicial", "T07_ChequePre"}),
              (std::vector<std::string>{"4|250.5|SALDO INICIAL|True|False"}));
    // Compared as a date value, so the check does not depend on how dates are written as text.
    EXPECT_EQ(check->FieldByName("T07_Quitacao")->AsDateTime(), day);
}

TEST_F(QueryStatements, ParameterValuesReachEveryStatementOfAScript) {
    // The same marker in two statements: the value given before the run reaches the second.
    auto q = Query("Insert Into T08_BANC (T08_Banco) Values (:a); Insert Into T08_BANC (T08_Agencia, T08_Banco) Values ('9', :a)");
    q->ParamByName("a")->SetAsString("BANCO X");
    q->ExecSQL();
    EXPECT_EQ(q->RowsAffected(), 2);
    // Without rebuilding, every statement is given the whole list in order.
    auto fixed = Query("Update T08_BANC Set T08_Saldo = :s Where T08_Banco = :b; Update T08_BANC Set T08_Saldo = :t Where T08_Banco = :c");
    // Turned off after the text was set, so the list s, b, t, c already exists. Each statement
    // then takes values from the start of that list: the second UPDATE's :t and :c receive 5 and
    // 'BANCO X', though t and c were never set. Both statements change the same two rows, hence 4
    // below; matching by name would not give that.
    fixed->SetParamCheck(false);
    fixed->ParamByName("s")->SetAsFloat(5);
    fixed->ParamByName("b")->SetAsString("BANCO X");
    fixed->ExecSQL();
    EXPECT_EQ(fixed->RowsAffected(), 4);
    auto s = Query("Select T08_Agencia, T08_Saldo From T08_BANC Where T08_Banco = 'BANCO X' Order By T08_Agencia");
    s->Open();
    EXPECT_EQ(Rows(*s, {"T08_Agencia", "T08_Saldo"}), (std::vector<std::string>{"|5", "9|5"}));
}

// T08_Nada is not a column, so the third statement fails after the second has already changed
// rows. The script's own transaction must be rolled back and closed, leaving no balance of 7. In
// the second half two banks have numbers up to 2 and one payable is deleted, which makes 3.
TEST_F(QueryStatements, AScriptThatStartsATransactionAndFailsLaterChangesNothing) {
    auto q = Query("START TRANSACTION; Update T08_BANC Set T08_Saldo = 7; Update T08_BANC Set T08_Nada = 1");
    EXPECT_NE(comptest::ErrorOf([&] { q->ExecSQL(); }), "");
    EXPECT_FALSE(db->InTransaction());
    auto s = Query("Select T08_Saldo From T08_BANC Where T08_Saldo = 7");
    s->Open();
    EXPECT_EQ(s->RecordCount(), 0);
    s->Close();

    // Without a failure the script's statements count together.
    EXPECT_EQ(db->Execute("Update T08_BANC Set T08_Saldo = 7 Where T08_NumBanco <= 2; "
                          "Delete From T07_APAG Where T07_Exclusao is not Null"),
              3);
    // Both q and s are still alive here, one failed and one closed, so neither may remain
    // registered with the database, nor may Execute leave anything behind.
    EXPECT_EQ(db->DataSetCount(), 0);
}

// The statement passed in is run instead of the query's own SELECT. Its ? markers have no names
// and take the parameters in the order they were added: first the new name, then the key 1.
TEST_F(QueryStatements, ProviderStatementsWriteThroughTheDatabase) {
    auto q = Query("Select * From T08_BANC");
    q->PSStartTransaction();
    platform::TParams params;
    platform::TParam* name = params.AddItem();
    name->SetAsString("BANCO E");
    platform::TParam* old = params.AddItem();
    old->SetAsInteger(1);
    EXPECT_EQ(q->PSExecuteStatement("update \"T08_BANC\" set \"T08_Banco\" = ? where \"T08_NumBanco\" = ?", &params), 1);
    q->PSEndTransaction(false);  // rolled back
    // The query was never opened, so once the transaction ends it must not keep a hold on the
    // database.
    EXPECT_EQ(q->DatabaseFlags(), 0);
    q->Open();
    // The first row is bank 1, the one the UPDATE changed; it would read BANCO E had the rollback
    // not undone it.
    EXPECT_EQ(q->FieldByName("T08_Banco")->AsString(), "BANCO A");
}

}  // namespace
}  // namespace korvel
