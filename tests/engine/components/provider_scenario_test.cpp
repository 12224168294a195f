// The forms' call sequences through a client dataset fed by a dataset provider over a query, against
// the program's tables: inclusion with engine-assigned numbers and column defaults, alteration,
// logical and physical deletion, a failing change kept and retried, an outer transaction with
// LastAutoInc, refresh, and two processes changing the same row.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file_registry.h"
#include "platform/dataset/clientdataset/client_dataset.h"
#include "platform/dataset/provider/dataset_provider.h"
#include "tests/engine/components/program_fixture.h"

namespace korvel {
namespace {

using namespace comptest;
using platform::TClientDataSet;
using platform::TDataSetProvider;
using platform::TVariant;

// The data module's chain: a query, the provider on it and the client dataset. Opening the query
// marks every field for updates and the key column as the key, as the forms' AfterOpen does.
struct TChain {
    TChain(const std::string& databaseName, const std::string& keyField, const std::string& sessionName = {}) {
        if (!sessionName.empty()) query.SetSessionName(sessionName);
        query.SetDatabaseName(databaseName);
        query.AfterOpen = [keyField](platform::TDataSet& ds) {
            for (int i = 0; i < ds.Fields().Count(); ++i) {
                platform::TField* f = ds.Fields()[i];
                f->SetProviderFlags(platform::pfInUpdate | (f->FieldName() == keyField ? platform::pfInKey : 0));
            }
        };
        provider.SetDataSet(&query);
        cds.SetProvider(&provider);
    }
    void Open(const std::string& sql) {
        cds.Close();
        cds.SetCommandText(sql);
        cds.Open();
    }
    TKORVELQuery query;
    TDataSetProvider provider;
    TClientDataSet cds;
};

class ProviderScenario : public ProgramTablesTest {
protected:
    // The rows of a statement, each row's values joined by "|" (NULL as <null>).
    std::vector<std::string> Rows(const std::string& sql) {
        auto q = Query(sql);
        q->Open();
        std::vector<std::string> rows;
        for (q->First(); !q->Eof(); q->Next()) {
            std::string row;
            for (int i = 0; i < q->Fields().Count(); ++i) {
                const platform::TField* f = q->Fields()[i];
                row += (i ? "|" : "") + (f->IsNull() ? std::string("<null>") : f->AsString());
            }
            rows.push_back(row);
        }
        return rows;
    }
    void AddBank(TClientDataSet& cds, const std::string& name) {
        cds.Append();
        cds.FieldByName("T08_Banco")->SetAsString(name);
        cds.FieldByName("T08_AGENCIA")->SetAsString("0001");
        cds.Post();
    }
};

TEST_F(ProviderScenario, InclusionTakesTheEngineNumberAndTheColumnDefaults) {
    TChain chain("Dados", "T07_NumTitulo");
    chain.Open("Select * From T07_APAG Where T07_Exclusao is Null and T07_NumTitulo = -1");
    EXPECT_TRUE(chain.cds.IsEmpty());
    EXPECT_FALSE(chain.query.Active());  // the provider lets the query go once the rows are read
    for (int i = 1; i <= 2; ++i) {
        chain.cds.Append();
        chain.cds.FieldByName("T07_NumFornec")->SetAsInteger(i);
        chain.cds.FieldByName("T07_Documento")->SetAsString("NF" + std::to_string(i));
        chain.cds.FieldByName("T07_Valor")->SetAsFloat(10.5 * i);
        chain.cds.Post();
        ASSERT_EQ(chain.cds.ApplyUpdates(0), 0);
        EXPECT_EQ(chain.cds.ChangeCount(), 0);
        chain.cds.Refresh();
        EXPECT_TRUE(chain.cds.IsEmpty());
    }
    // Numbers from the engine; the unset columns hold their defaults (not NULL).
    EXPECT_EQ(Rows("Select T07_NumTitulo, T07_Documento, T07_Valor, T07_ValorPago, T07_NumPlano, T07_ChequePre, "
                   "T07_Transferencia, T07_SaldoInicial, T07_Quitacao From T07_APAG Order By T07_NumTitulo"),
              (std::vector<std::string>{"1|NF1|10.5|0|2|False|False|False|<null>", "2|NF2|21|0|2|False|False|False|<null>"}));
    // The open-payables list of the program finds them through the defaults.
    EXPECT_EQ(Rows("Select T07_NumTitulo From T07_APAG Where T07_Quitacao is Null and T07_ChequePre = False").size(), 2u);
}

TEST_F(ProviderScenario, AlterationAndBothDeletionsTouchOnlyTheirRow) {
    TChain chain("Dados", "T08_NumBanco");
    chain.Open("Select * From T08_BANC Where T08_NumBanco = -1");
    for (const char* name : {"CAIXA", "BANCO DA AMAZ\xD4NIA", "ITAU"}) AddBank(chain.cds, name);
    ASSERT_EQ(chain.cds.ApplyUpdates(0), 0);
    chain.Open("Select * From T08_BANC Where T08_Exclusao is Null Order By T08_NumBanco");
    ASSERT_EQ(chain.cds.RecordCount(), 3);
    // Someone else changes another column of the row meanwhile: the alteration's SET holds only the
    // changed field, so that change stays.
    ASSERT_EQ(db->Execute("Update T08_BANC Set T08_AGENCIA = '9999' Where T08_NumBanco = 2"), 1);
    ASSERT_TRUE(chain.cds.Locate("T08_NumBanco", TVariant(2), 0));
    chain.cds.Edit();
    EXPECT_EQ(chain.cds.FieldByName("T08_Banco")->AsString(), "BANCO DA AMAZ\xD4NIA");
    chain.cds.FieldByName("T08_Banco")->SetAsString("BANCO DA AMAZ\xD4NIA S/A");
    chain.cds.Post();
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 0);
    // Logical deletion: an update of the deletion date; physical deletion: a DELETE.
    ASSERT_TRUE(chain.cds.Locate("T08_NumBanco", TVariant(1), 0));
    chain.cds.Edit();
    chain.cds.FieldByName("T08_Exclusao")->SetAsDateTime(platform::EncodeDate(2024, 5, 6));
    chain.cds.Post();
    ASSERT_TRUE(chain.cds.Locate("T08_NumBanco", TVariant(3), 0));
    chain.cds.Delete();
    EXPECT_EQ(chain.cds.ChangeCount(), 2);
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 0);
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco, T08_AGENCIA, T08_Desativado, T08_Exclusao From T08_BANC Order By 1"),
              (std::vector<std::string>{"1|CAIXA|0001|False|05/06/2024", "2|BANCO DA AMAZ\xD4NIA S/A|9999|False|<null>"}));
    // Text goes to the table as given (Windows-1252): the statement's text finds it.
    EXPECT_EQ(Rows("Select T08_NumBanco From T08_BANC Where T08_Banco = 'BANCO DA AMAZ\xD4NIA S/A'"),
              (std::vector<std::string>{"2"}));
    chain.cds.Refresh();
    EXPECT_EQ(chain.cds.RecordCount(), 1);
}

TEST_F(ProviderScenario, AFailingChangeLeavesNothingStoredAndIsRetried) {
    ASSERT_EQ(db->Execute("Insert Into T06_AREC (T06_NumCliente, T06_Valor) Values (1, 100)"), 1);
    TChain chain("Dados", "T06_NumTitulo");
    chain.Open("Select * From T06_AREC Where T06_Exclusao is Null");
    // Partial settlement: the entry is settled and the remainder goes to a new row, in one
    // application. The new row repeats an existing number: the key violation undoes both.
    chain.cds.Edit();
    chain.cds.FieldByName("T06_ValorPago")->SetAsFloat(60);
    chain.cds.FieldByName("T06_Quitacao")->SetAsDateTime(platform::EncodeDate(2024, 3, 1));
    chain.cds.Post();
    chain.cds.Append();
    chain.cds.FieldByName("T06_NumTitulo")->SetAsInteger(1);
    chain.cds.FieldByName("T06_NumCliente")->SetAsInteger(1);
    chain.cds.FieldByName("T06_Valor")->SetAsFloat(40);
    chain.cds.FieldByName("T06_ORIGEMPARCIAL")->SetAsInteger(1);
    chain.cds.Post();
    std::vector<int> codes;
    chain.cds.OnReconcileError = [&](TClientDataSet&, const platform::EUpdateError& e, platform::TUpdateKind kind,
                                     platform::TReconcileAction& action) {
        EXPECT_EQ(kind, platform::TUpdateKind::ukInsert);
        codes.push_back(e.ErrorCode());
        action = platform::TReconcileAction::raSkip;
    };
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 1);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], 9729);  // the engine's key violation, not a bare failure
    EXPECT_EQ(chain.cds.ChangeCount(), 2);
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Valor, T06_ValorPago, T06_Quitacao From T06_AREC"),
              (std::vector<std::string>{"1|100|0|<null>"}));
    EXPECT_FALSE(db->InTransaction());
    // The form mends the row (the number left to the engine) and applies again: both changes land.
    chain.cds.Edit();
    chain.cds.FieldByName("T06_NumTitulo")->Clear();
    chain.cds.Post();
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 0);
    EXPECT_EQ(chain.cds.ChangeCount(), 0);
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Valor, T06_ValorPago, T06_ORIGEMPARCIAL, T06_NumPlano From T06_AREC Order By 1"),
              (std::vector<std::string>{"1|100|60|0|1", "2|40|0|1|1"}));
    // A row gone meanwhile: the alteration fails and stays in the log.
    ASSERT_EQ(db->Execute("Delete From T06_AREC Where T06_NumTitulo = 2"), 1);
    chain.cds.Refresh();
    ASSERT_EQ(chain.cds.RecordCount(), 1);
    ASSERT_EQ(db->Execute("Delete From T06_AREC Where T06_NumTitulo = 1"), 1);
    chain.cds.Edit();
    chain.cds.FieldByName("T06_Historico")->SetAsString("x");
    chain.cds.Post();
    codes.clear();
    chain.cds.OnReconcileError = nullptr;
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 1);
    EXPECT_EQ(chain.cds.ChangeCount(), 1);
    EXPECT_TRUE(Rows("Select T06_NumTitulo From T06_AREC").empty());
}

TEST_F(ProviderScenario, AnOuterTransactionHoldsTheInclusionAndItsOpeningBalance) {
    TChain chain("Dados", "T08_NumBanco");
    chain.Open("Select * From T08_BANC Where T08_Exclusao is Null and T08_NumBanco = -1");
    AddBank(chain.cds, "CAIXA");
    ASSERT_EQ(chain.cds.ApplyUpdates(0), 0);
    // The account form: the bank row and its opening balance in the database's transaction.
    chain.Open("Select * From T08_BANC Where T08_Exclusao is Null and T08_NumBanco = -1");
    AddBank(chain.cds, "BRADESCO");
    chain.provider.OnUpdateError = [](platform::EUpdateError& e, platform::TUpdateKind, platform::TResolverResponse&) {
        throw e;
    };
    db->StartTransaction();
    ASSERT_EQ(chain.cds.ApplyUpdates(0), 0);
    EXPECT_TRUE(db->InTransaction());  // the provider neither committed nor ended it
    auto last = Query("Select LastAutoInc( 'T08_BANC' ) as qUltimoNumero from T08_BANC \nTop 1");
    last->Open();
    const int32_t number = last->FieldByName("qUltimoNumero")->AsInteger();
    last->Close();
    EXPECT_EQ(number, 2);
    auto balance = Query("Insert Into T07_APAG (T07_NumBanco, T07_ValorPago, T07_SaldoInicial) Values (:P0, :P1, True)");
    balance->ParamByName("P0")->SetAsInteger(number);
    balance->ParamByName("P1")->SetAsFloat(500);
    balance->ExecSQL();
    db->Commit(true);
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco From T08_BANC Order By 1"),
              (std::vector<std::string>{"1|CAIXA", "2|BRADESCO"}));
    EXPECT_EQ(Rows("Select T07_NumBanco, T07_ValorPago, T07_SaldoInicial From T07_APAG"),
              (std::vector<std::string>{"2|500|True"}));

    // A failure under the outer transaction: the raising handler propagates and the form rolls
    // everything back.
    chain.Open("Select * From T08_BANC Where T08_NumBanco = 1");
    chain.cds.Edit();
    chain.cds.FieldByName("T08_NumBanco")->SetAsInteger(2);  // a number in use
    chain.cds.Post();
    AddBank(chain.cds, "ITAU");
    db->StartTransaction();
    EXPECT_THROW(chain.cds.ApplyUpdates(0), platform::EUpdateError);
    chain.cds.CancelUpdates();
    db->Rollback();
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco From T08_BANC Order By 1"),
              (std::vector<std::string>{"1|CAIXA", "2|BRADESCO"}));
}

// The monthly statement's post-processing on the seeded tables: the chart of accounts read through
// the provider, an index on three fields, a local balance row whose kind is null, and the month's
// sums written into the constant column by local edits that never reach the database.
TEST_F(ProviderScenario, ReportRowsAreEditedLocallyUnderTheirIndex) {
    RunStatementLines(*db, SqlFixturesDir() + "/program_rows.txt");
    TChain chain("Dados", "");
    chain.Open("Select T10_NumPlano as MEM_NumPlano , \n       T10_Plano    as MEM_Plano    , \n"
               "       T09_Grupo    as MEM_Grupo    , \n       0.00         as MEM_Realizado, \n"
               " CASE                                 \n  when T10_Tipo = 0 then 'Des'\n  when T10_Tipo = 1 then 'Rec'\n"
               " END                as  MEM_Tipo      \nFrom T10_Plan, T09_Grup    \nWhere \n"
               "T10_Exclusao is Null   and \nT10_NumGrupo = T09_NumGrupo");
    ASSERT_EQ(chain.cds.RecordCount(), 4);
    chain.cds.IndexDefs().Update();
    chain.cds.IndexDefs().Clear();
    chain.cds.IndexDefs().Add("Indice1", "MEM_Tipo;MEM_Grupo;MEM_Plano", 0);
    chain.cds.SetIndexName("Indice1");
    chain.cds.Append();
    chain.cds.FieldByName("MEM_Plano")->SetAsString("Saldo Anterior");
    chain.cds.FieldByName("MEM_Grupo")->SetAsString("Saldo Anterior");
    chain.cds.FieldByName("MEM_Realizado")->SetAsFloat(-114.5);
    chain.cds.Post();
    // The month's sums per account, set (not added) on the account's row.
    for (const char* sql : {"Select Sum(T06_ValorPago) as vTotal, T06_NumPlano as MEM_NumPlano \n  From T06_AREC, T08_BANC \n"
                            "Where \nT06_Quitacao  is not Null     and \nT06_Exclusao  is Null         and \n"
                            "T06_NumBanco  = T08_NumBanco  and \nT06_Quitacao >= :pData1       and \n"
                            "T06_Quitacao <= :pData2           \nGroup By 2 ",
                            "Select Sum(T07_ValorPago * -1)as vTotal, T07_NumPlano as MEM_NumPlano \n  From T07_APAG, T08_BANC \n"
                            "Where \nT07_Transferencia = False     and \nT07_SaldoInicial  = False     and \n"
                            "T07_Quitacao  is not Null     and \nT07_Exclusao  is Null         and \n"
                            "T07_NumBanco  = T08_NumBanco  and \nT07_Quitacao >= :pData1       and \n"
                            "T07_Quitacao <= :pData2           \nGroup By 2 "}) {
        auto sums = Query(sql);
        sums->ParamByName("pData1")->SetAsDate(platform::EncodeDate(2024, 1, 1));
        sums->ParamByName("pData2")->SetAsDate(platform::EncodeDate(2024, 1, 31));
        sums->Open();
        for (; !sums->Eof(); sums->Next()) {
            if (!chain.cds.Locate("MEM_NumPlano", TVariant(sums->FieldByName("MEM_NumPlano")->AsString()), 0)) continue;
            chain.cds.Edit();
            chain.cds.FieldByName("MEM_Realizado")->SetAsFloat(sums->FieldByName("vTotal")->AsFloat());
            chain.cds.Post();
        }
    }
    std::vector<std::string> rows;
    for (chain.cds.First(); !chain.cds.Eof(); chain.cds.Next()) {
        const auto* kind = chain.cds.FieldByName("MEM_Tipo");
        rows.push_back((kind->IsNull() ? std::string("<null>") : kind->AsString()) + "|" +
                       chain.cds.FieldByName("MEM_Grupo")->AsString() + "|" + chain.cds.FieldByName("MEM_Plano")->AsString() +
                       "|" + chain.cds.FieldByName("MEM_Realizado")->AsString());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"<null>|Saldo Anterior|Saldo Anterior|-114.5", "Des|GERAL|ALUGUEL|0",
                                              "Des|GERAL|DESPESAS DIVERSAS|-350", "Rec|GERAL|RECEITAS DIVERSAS|150.5",
                                              "Rec|VENDAS|SERVICOS|85"}));
    EXPECT_EQ(Rows("Select Count(*) From T10_PLAN").front(), "4");  // nothing was written
}

// The data module's lookup lists and the reports: one scratch query serves several chains, each
// provider pointed at it after its text (and parameters) were set; every list keeps its own rows.
TEST_F(ProviderScenario, ListsShareOneScratchQueryAndKeepTheirRows) {
    RunStatementLines(*db, SqlFixturesDir() + "/program_rows.txt");
    TKORVELQuery query0;
    query0.SetDatabaseName("Dados");
    TDataSetProvider banks, clients;
    TClientDataSet bankList, clientList;
    bankList.SetProvider(&banks);
    clientList.SetProvider(&clients);
    bankList.SetReadOnly(true);
    clientList.SetReadOnly(true);
    auto fill = [&](TClientDataSet& list, TDataSetProvider& provider, const std::string& sql) {
        query0.Close();
        query0.SetSQL(sql);
        list.Close();
        provider.SetDataSet(&query0);
        list.Open();
    };
    fill(bankList, banks,
         "Select T08_Banco, T08_NumBanco From T08_BANC \nWhere \nT08_Exclusao is Null \nand T08_Desativado = False \n"
         "Order By T08_Banco   ");
    fill(clientList, clients,
         "Select T04_NumCliente, T04_Cliente From T04_CLIE \nWhere \nT04_Exclusao  is Null \nOrder By T04_Cliente");
    EXPECT_FALSE(query0.Active());
    EXPECT_EQ(bankList.RecordCount(), 2);
    EXPECT_EQ(bankList.Lookup("T08_NumBanco", TVariant(2), "T08_Banco"), TVariant("BANCO DO BRASIL"));
    EXPECT_EQ(clientList.RecordCount(), 3);
    EXPECT_EQ(clientList.Lookup("T04_NumCliente", TVariant(4), "T04_Cliente"), TVariant("BAZAR DA ESQUINA"));
    EXPECT_THROW(bankList.Edit(), platform::EDatabaseError);
    EXPECT_THROW(clientList.Append(), platform::EDatabaseError);
    // A report's rows: the scratch query's parameters, set before the list opens, are used as set.
    TDataSetProvider reportProvider;
    TClientDataSet report;
    report.SetProvider(&reportProvider);
    query0.Close();
    query0.SetSQL("Select T06_NumTitulo From T06_AREC Where T06_Exclusao is Null and T06_NumCliente = :P0");
    query0.ParamByName("P0")->SetAsInteger(1);
    reportProvider.SetDataSet(&query0);
    report.Open();
    EXPECT_EQ(report.RecordCount(), 2);
}

// The entry lists join the party's name: the provider writes to the first table of the list
// (behind its alias) and never the joined column, whose flags the form clears.
TEST_F(ProviderScenario, AnEntryOfAJoinedListIsDeletedLogically) {
    RunStatementLines(*db, SqlFixturesDir() + "/program_rows.txt");
    TChain chain("Dados", "T06_NumTitulo");
    auto afterOpen = chain.query.AfterOpen;
    chain.query.AfterOpen = [afterOpen](platform::TDataSet& ds) {
        afterOpen(ds);
        ds.FieldByName("T04_Cliente")->SetProviderFlags(0);
    };
    chain.Open("Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_Exclusao is Null and "
               "T06_Quitacao is Null and T06_NumCliente = T04_NumCliente  Order By T06_Vencimento ");
    ASSERT_EQ(chain.cds.RecordCount(), 2);
    chain.cds.Edit();
    chain.cds.FieldByName("T06_Exclusao")->SetAsDateTime(platform::EncodeDate(2024, 3, 4));
    chain.cds.FieldByName("T04_Cliente")->SetAsString("NOT WRITTEN");
    chain.cds.Post();
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 0);
    EXPECT_EQ(Rows("Select T06_NumTitulo, T06_Exclusao From T06_AREC Where T06_Exclusao >= '2024-03-01'"),
              (std::vector<std::string>{"2|03/04/2024"}));
    EXPECT_EQ(Rows("Select T04_Cliente From T04_CLIE Where T04_NumCliente = 1"), (std::vector<std::string>{"PADARIA SAO JOSE"}));
    chain.cds.Refresh();
    EXPECT_EQ(chain.cds.RecordCount(), 1);
}

// In a child process: renames bank 1 through its own database component on the folder, with the
// same chain the forms use. Exits with 0 when the application succeeded (100 + the signal when the child was killed).
int ChildRenamesBank(const std::string& folder, const std::string& name) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 2;
        try {
            GetFileRegistry().ForgetInheritedFiles();
            TKORVELSession session;
            session.SetSessionName("Outra");
            session.Open();
            TKORVELDatabase other;
            other.SetSessionName("Outra");
            other.SetDatabaseName("Outro");
            other.SetDirectory(folder);
            other.Open();
            TChain chain("Outro", "T08_NumBanco", "Outra");
            chain.Open("Select * From T08_BANC Where T08_NumBanco = 1");
            chain.cds.Edit();
            chain.cds.FieldByName("T08_Banco")->SetAsString(name);
            chain.cds.Post();
            code = chain.cds.ApplyUpdates(0) == 0 ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(ProviderScenario, TwoProcessesChangingOneRowLoseNoUpdate) {
    TChain chain("Dados", "T08_NumBanco");
    chain.Open("Select * From T08_BANC Where T08_NumBanco = -1");
    AddBank(chain.cds, "CAIXA");
    AddBank(chain.cds, "ITAU");
    ASSERT_EQ(chain.cds.ApplyUpdates(0), 0);
    chain.Open("Select * From T08_BANC Order By T08_NumBanco");
    // Both processes read bank 1; the other one stores its change first.
    ASSERT_EQ(ChildRenamesBank(dir.Path(), "CAIXA ECONOMICA"), 0);
    chain.cds.Edit();
    chain.cds.FieldByName("T08_Banco")->SetAsString("CAIXA GERAL");
    chain.cds.Post();
    chain.cds.Next();
    chain.cds.Edit();
    chain.cds.FieldByName("T08_Banco")->SetAsString("ITAU UNIBANCO");
    chain.cds.Post();
    std::vector<std::string> messages;
    chain.cds.OnReconcileError = [&](TClientDataSet&, const platform::EUpdateError& e, platform::TUpdateKind,
                                     platform::TReconcileAction&) { messages.push_back(e.what()); };
    EXPECT_EQ(chain.cds.ApplyUpdates(-1), 1);
    EXPECT_EQ(messages, (std::vector<std::string>{"Record not found or changed by another user"}));
    // Nothing of the failed application is stored; the other process's change stays.
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco From T08_BANC Order By 1"),
              (std::vector<std::string>{"1|CAIXA ECONOMICA", "2|ITAU"}));
    EXPECT_EQ(chain.cds.ChangeCount(), 2);
    // The user gives up the conflicting change and keeps the other one.
    chain.cds.First();
    chain.cds.Cancel();
    chain.cds.CancelUpdates();
    chain.cds.Refresh();
    ASSERT_TRUE(chain.cds.Locate("T08_NumBanco", TVariant(2), 0));
    chain.cds.Edit();
    chain.cds.FieldByName("T08_Banco")->SetAsString("ITAU UNIBANCO");
    chain.cds.Post();
    EXPECT_EQ(chain.cds.ApplyUpdates(0), 0);
    EXPECT_EQ(Rows("Select T08_NumBanco, T08_Banco From T08_BANC Order By 1"),
              (std::vector<std::string>{"1|CAIXA ECONOMICA", "2|ITAU UNIBANCO"}));
}

}  // namespace
}  // namespace korvel
