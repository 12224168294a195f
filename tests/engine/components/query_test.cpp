// The query component over fixture tables: parameters, scripts, transactions a script starts,
// error actions, prepared-handle reuse, the database's Execute and the provider operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/error/engine_error.h"
#include "engine/components/query/query.h"
#include "engine/sql/query/query.h"
#include "tests/engine/components/table_test_util.h"

namespace korvel {
namespace {

using tabletest::TableTest;

// Runs SQL through TKORVELQuery against the fixture database and checks both the rows and what a
// run leaves behind: current statement text, handle, database flags, transaction state, saved
// files. SetUp fills the client table, Query() builds a closed query on "Dados", and Column()
// turns an open result into strings for comparison. The queries and the inherited db share one
// database, so a transaction begun in a script shows in db->InTransaction() and must be ended
// before the next one starts. Expected failures go through comptest::ErrorOf, which gives the
// message, or an empty string when nothing was raised.
class QueryComponent : public TableTest {
protected:
    // The tests count on these four clients, numbered 1 to 4 with the cities Campinas, Santos,
    // CAMPINAS and Sorocaba. Another count or order changes the expected rows below.
    void SetUp() override {
        TableTest::SetUp();
        MakeClients(4);
    }
    // The caller owns the query, which is neither prepared nor opened. Its parameters can be set
    // right away, because SetSQL has already found those of the first statement. Used as a
    // temporary, the query is gone at the end of the line.
    std::unique_ptr<TKORVELQuery> Query(const std::string& sql) {
        auto q = std::make_unique<TKORVELQuery>();
        q->SetDatabaseName("Dados");
        q->SetSQL(sql);
        return q;
    }
    // Needs an open dataset and leaves its cursor at the end. It starts from First, so it can be
    // called again for another column. Numbers come back as text, so 7 is compared as "7".
    static std::vector<std::string> Column(platform::TDataSet& ds, const std::string& field) {
        std::vector<std::string> values;
        for (ds.First(); !ds.Eof(); ds.Next()) values.push_back(ds.FieldByName(field)->AsString());
        return values;
    }
};

// A wide-character column is a string field of the result and of the table: its full width is
// read and written without touching the fields beside it.
TEST_F(QueryComponent, WideCharacterColumnsAreStringFields) {
    Query("CREATE TABLE w (a INTEGER, k WIDECHAR(10), z INTEGER)")->ExecSQL();
    // Twenty characters for a column declared with 10: the test expects the whole string back, so
    // the field must hold more than the declared count.
    const std::string wide(20, 'x');
    Query("INSERT INTO w VALUES (1, 'abc', 7)")->ExecSQL();
    auto t = Table("w");
    t->Open();
    ASSERT_NE(t->FindField("k"), nullptr);
    EXPECT_EQ(t->FieldByName("k")->DataType(), platform::TFieldType::ftString);
    t->Append();
    t->FieldByName("a")->SetAsInteger(2);
    t->FieldByName("k")->SetAsString(wide);
    t->FieldByName("z")->SetAsInteger(9);
    t->Post();
    t->Close();
    // The condition is true for both rows; it is there so that k is also read by a comparison and
    // not just copied to the result.
    auto q = Query("SELECT * FROM w WHERE k <> 'zzz' ORDER BY a");
    q->Open();
    ASSERT_EQ(q->FieldCount(), 3);
    EXPECT_EQ(Column(*q, "k"), (std::vector<std::string>{"abc", wide}));
    // z lies right after k, so a write of k that ran too far would show here as something other
    // than 7 or 9.
    EXPECT_EQ(Column(*q, "z"), (std::vector<std::string>{"7", "9"}));
    auto one = Query("SELECT k FROM w WHERE a = 1");
    one->Open();
    ASSERT_EQ(one->FieldCount(), 1);
    EXPECT_EQ(one->FieldByName("k")->AsString(), "abc");
}

TEST_F(QueryComponent, OpenRunsASelectWithNamedParameters) {
    auto q = Query("Select T04_NumCliente, T04_CIDADE From T04_CLIE\n Where T04_CIDADE = :pCidade Or T04_NumCliente = :pNum\n Order By T04_NumCliente");
    ASSERT_EQ(q->ParamCount(), 2);
    q->Prepare();  // keeps the handle (and the database) between runs
    // Parameter names are found whatever their case: "pcidade" reaches :pCidade. The value does
    // mind case: "Campinas" matches client 1 but not client 3, whose city is "CAMPINAS", so with
    // number 4 the result is 1 and 4.
    q->ParamByName("pcidade")->SetAsString("Campinas");
    q->ParamByName("pNum")->SetAsInteger(4);
    q->Open();
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"1", "4"}));
    EXPECT_EQ(q->SQLStatementType(), stmtkind::Select);
    q->Close();
    // The handle stays prepared for the next run with other values.
    TQueryStatement* handle = q->StmtHandle();
    ASSERT_NE(handle, nullptr);
    q->ParamByName("pCidade")->SetAsString("Santos");
    // ExecSQL on a SELECT leaves the result open, just as Open does. pNum still holds 4 from the
    // first run, which is why client 4 appears again beside Santos.
    q->ExecSQL();
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->StmtHandle(), handle);
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"2", "4"}));
}

TEST_F(QueryComponent, EmptyScriptAndFailingLastStatementGiveClearErrors) {
    TKORVELQuery q;
    q.SetDatabaseName("Dados");
    EXPECT_EQ(comptest::ErrorOf([&] { q.ExecSQL(); }), "No SQL statement available");
    EXPECT_EQ(comptest::ErrorOf([&] { q.Open(); }), "No SQL statement available");

    auto bad = Query("Select * From T04_CLIE; Select * From T99_NONE");
    int asked = 0;
    bad->OnQueryError = [&](TKORVELQuery&, const std::exception&, TAbortAction& action) {
        ++asked;
        action = aaContinue;
    };
    // aaContinue swallows the error of the second statement, so ExecSQL returns normally but has
    // no result to show.
    bad->ExecSQL();
    EXPECT_FALSE(bad->Active());
    // Open cannot do without a result: the handler still lets the failed statement pass, and the
    // missing cursor then raises an error of its own.
    EXPECT_EQ(comptest::ErrorOf([&] { bad->Open(); }), "Error creating table handle");
    // One failing statement in each of the two runs, ExecSQL and Open, makes two calls.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(bad->Active());
    EXPECT_EQ(db->DataSetCount(), 0);  // nothing holds the database
}

TEST_F(QueryComponent, ParameterValuesFollowTheScriptByName) {
    // a, then b, then a again: the value given to a does not survive the statement using b.
    auto q = Query("Select * From T04_CLIE Where T04_NumCliente = :a;"
                   "Select * From T04_CLIE Where T04_NumCliente = :b;"
                   "Select * From T04_CLIE Where T04_NumCliente = :a");
    // Just the first statement's parameters exist at this point, so this value belongs to the
    // first :a alone.
    q->ParamByName("a")->SetAsInteger(1);
    q->OnGetParams = [](TKORVELQuery& query) {
        // The event comes for the statements using :a as well, where FindParam gives null; the
        // check is needed for those.
        if (TKORVELParam* b = query.Params().FindParam("b")) b->SetAsInteger(2);
    };
    // The first statement runs with a = 1 and the second with b = 2 from the handler. The third
    // has a fresh parameter a that nobody filled, so it has no type and the run stops there.
    EXPECT_EQ(comptest::ErrorOf([&] { q->ExecSQL(); }), "No parameter type for parameter 'a'");
    // After the run the first statement and its parameters are current again.
    EXPECT_EQ(q->Text(), "Select * From T04_CLIE Where T04_NumCliente = ?");
    ASSERT_EQ(q->ParamCount(), 1);
    EXPECT_EQ(q->Params().Items(0)->Name(), "a");

    // OnGetParams may give every statement its value.
    q->OnGetParams = [](TKORVELQuery& query) {
        // Setting whatever parameters are present covers each statement in turn. The result left
        // open is the last statement's, here client 3.
        for (int i = 0; i < query.Params().Count(); ++i) query.Params().ItemAt(i)->SetAsInteger(3);
    };
    q->ExecSQL();
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"3"}));
}

TEST_F(QueryComponent, TwoSemicolonsEndTheScriptAndTrailingCommentsAreNoStatement) {
    // The table after the two semicolons does not exist, so Open would fail if the script were
    // read any further.
    auto q = Query("Select T04_NumCliente From T04_CLIE Where T04_NumCliente = 2;;Select * From T99_NONE");
    q->Open();
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"2"}));
    q->Close();
    q->SetSQL("Select T04_NumCliente From T04_CLIE Where T04_NumCliente = 3; -- the end\n/* nothing */\n");
    q->Open();
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"3"}));
}

TEST_F(QueryComponent, AScriptRollsBackTheTransactionItStartedWhenALaterStatementFails) {
    auto q = Query("START TRANSACTION; Select * From T99_NONE");
    // The first statement starts the transaction and the second fails. The error must still name
    // the missing table after the rollback.
    const std::string error = comptest::ErrorOf([&] { q->ExecSQL(); });
    EXPECT_NE(error.find("T99_NONE"), std::string::npos) << error;
    EXPECT_FALSE(db->InTransaction());

    // aaAbort: the same rollback, then a silent abort.
    q->OnQueryError = [](TKORVELQuery&, const std::exception&, TAbortAction& action) { action = aaAbort; };
    EXPECT_THROW(q->ExecSQL(), platform::EAbort);
    EXPECT_FALSE(db->InTransaction());

    // A transaction the application started stays as it is.
    db->StartTransaction();
    // This script has no START TRANSACTION of its own, so its failure must not undo work the
    // application began.
    auto own = Query("Select * From T99_NONE");
    EXPECT_NE(comptest::ErrorOf([&] { own->ExecSQL(); }), "");
    EXPECT_TRUE(db->InTransaction());
    // Ends the application's transaction first, since the next script starts one and a second
    // start on the same database is an error.
    db->Rollback();

    // A script that starts a transaction and succeeds leaves it to the application.
    auto ok = Query("START TRANSACTION; Select * From T04_CLIE");
    ok->ExecSQL();
    EXPECT_TRUE(ok->Active());
    EXPECT_TRUE(db->InTransaction());
    // After the run the first statement is current again, although the open result belongs to the
    // second. Its text ends in a space and without the semicolon.
    EXPECT_EQ(ok->Text(), "START TRANSACTION ");
    ok->Close();
    db->Commit();
}

TEST_F(QueryComponent, RetryRunsTheFailedStatementAgain) {
    auto q = Query("Select T04_NumCliente From T04_CLIE Where T04_NumCliente = 1; Select T04_NumCliente From T04_CLIE Where T04_NumCliente = :n");
    int calls = 0;
    std::vector<std::string> executed;
    q->AfterExecute = [&](TKORVELQuery& query) { executed.push_back(query.Text()); };
    q->OnQueryError = [&](TKORVELQuery& query, const std::exception&, TAbortAction& action) {
        ++calls;
        // While the handler runs, the failed statement's parameters are the current ones, so the
        // missing n can be supplied here before the retry.
        query.ParamByName("n")->SetAsInteger(4);
        action = aaRetry;
    };
    q->ExecSQL();
    EXPECT_EQ(calls, 1);
    // Three attempts: the first statement, the second without n, and the second again with n = 4.
    // The attempt that failed is counted too.
    EXPECT_EQ(executed.size(), 3u);
    ASSERT_TRUE(q->Active());
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"4"}));
}

TEST_F(QueryComponent, ADetailQueryTakesUnboundParametersFromItsMasterAndFollowsIt) {
    MakeReceivables(3, 2);
    auto master = Table("T04_CLIE");
    master->Open();
    // Declared before the detail query so that it outlives it; locals are destroyed in reverse
    // order.
    platform::TDataSource source;
    source.SetDataSet(master.get());
    auto detail = Query("Select T06_Documento From T06_AREC Where T06_NumCliente = :T04_NumCliente Order By T06_Documento");
    detail->SetDataSource(&source);
    detail->Open();
    EXPECT_EQ(Column(*detail, "T06_Documento"), (std::vector<std::string>{"D1-1", "D1-2"}));
    // The value taken from the master does not mark the parameter as bound. It therefore stays
    // open to the master's next row, as the move to client 2 shows.
    EXPECT_FALSE(detail->ParamByName("T04_NumCliente")->Bound());
    master->Next();
    EXPECT_EQ(Column(*detail, "T06_Documento"), (std::vector<std::string>{"D2-1", "D2-2"}));
    std::vector<platform::TField*> m, d;
    detail->GetDetailLinkFields(m, d);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], master->FieldByName("T04_NumCliente"));
    EXPECT_TRUE(d.empty());

    platform::TDataSource own;
    own.SetDataSet(detail.get());
    // The source's dataset is the detail query itself, which would make the query its own master.
    EXPECT_EQ(comptest::ErrorOf([&] { detail->SetDataSource(&own); }), "Circular data links are not allowed");
    detail->Close();
    master->Close();
}

TEST_F(QueryComponent, ClosingTheDatabaseReleasesAPreparedQuery) {
    auto q = Query("Select * From T04_CLIE");
    // Prepared explicitly, the handle would outlast a plain Close of the query; closing the
    // database must drop it all the same.
    q->Prepare();
    q->Open();
    db->Close();
    EXPECT_FALSE(q->Active());
    EXPECT_FALSE(q->Prepared());
    EXPECT_EQ(q->StmtHandle(), nullptr);
    EXPECT_EQ(q->DatabaseFlags(), 0);
    q->Open();  // opens the database again
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(q->RecordCount(), 4);
}

TEST_F(QueryComponent, AnOpenResultIsSavedToANewTable) {
    auto q = Query("Select T04_NumCliente, T04_CIDADE From T04_CLIE Where T04_NumCliente >= 3");
    q->SaveToTable("Dados", "T99_COPIA");  // closed: nothing happens
    EXPECT_FALSE(Table("T99_COPIA")->Exists());
    q->Open();
    // An empty database name means the query's own database, where the next query finds the copy.
    q->SaveToTable("", "T99_COPIA");
    q->Close();
    auto copy = Query("Select T04_NumCliente, T04_CIDADE From T99_COPIA Order By T04_NumCliente");
    copy->Open();
    EXPECT_EQ(Column(*copy, "T04_CIDADE"), (std::vector<std::string>{"CAMPINAS", "Sorocaba"}));
}

TEST_F(QueryComponent, ASavedResultGoesToTheNamedDatabaseOrFolder) {
    auto q = Query("Select T04_NumCliente, T04_CIDADE From T04_CLIE Where T04_NumCliente >= 3");
    q->Open();
    // The session's database "Dados" stands for its folder, not for a folder named "Dados".
    q->SaveToTable("Dados", "T99_NOME");
    // A folder path names the folder itself; here another one than the database's.
    const std::string other = dir.Path() + "/outra";
    ASSERT_TRUE(std::filesystem::create_directory(other));
    q->SaveToTable(other, "T99_PASTA");
    // The named database again, over the table a statement has just read: it is replaced.
    auto open = Query("Select T04_NumCliente From T99_NOME");
    open->Open();
    open->Close();
    // The database name is matched whatever its case. The source query q is still open here, so
    // one result can be saved several times.
    q->SaveToTable("dados", "T99_NOME");
    q->Close();
    // A relative path: had the name been taken for a folder, "Dados" would have appeared in the
    // working directory.
    EXPECT_FALSE(std::filesystem::exists("Dados"));
    auto copy = Query("Select T04_NumCliente, T04_CIDADE From T99_NOME Order By T04_NumCliente");
    copy->Open();
    EXPECT_EQ(Column(*copy, "T04_CIDADE"), (std::vector<std::string>{"CAMPINAS", "Sorocaba"}));
    TKORVELTable inFolder;
    inFolder.SetDatabaseName(other);
    inFolder.SetTableName("T99_PASTA");
    inFolder.Open();
    EXPECT_EQ(Column(inFolder, "T04_CIDADE"), (std::vector<std::string>{"CAMPINAS", "Sorocaba"}));
}

// Joined and grouped results live in work files of the session, not in the database's folder.
TEST_F(QueryComponent, JoinedAndGroupedResultsAreSavedToTheNamedDatabase) {
    // Two clients with two documents each: the join gives 4 rows, and grouping by the second
    // column, the client number, gives 2.
    MakeReceivables(2, 2);
    const std::pair<const char*, int> cases[] = {
        {"Select T06.*, T04_Cliente From T06_AREC T06, T04_CLIE T04 Where T06_NumCliente = T04_NumCliente", 4},
        {"Select Sum(T06_Valor) as V, T06_NumCliente as C From T06_AREC Group By 2", 2}};
    for (const auto& [sql, rows] : cases) {
        auto q = Query(sql);
        q->Open();
        q->SaveToTable("Dados", "T99_SAIDA");
        q->Close();
        auto copy = Query("Select * From T99_SAIDA");
        copy->Open();
        // Both cases save to the same table. The second must find 2 rows, not 4 + 2 = 6, so saving
        // replaces the earlier contents.
        EXPECT_EQ(copy->RecordCount(), rows) << sql;
    }
}

TEST_F(QueryComponent, AnOpenResultExportsAsDelimitedText) {
    auto q = Query("Select T04_NumCliente, T04_CIDADE From T04_CLIE Where T04_NumCliente <= 2 Order By T04_NumCliente");
    const std::string file = dir.Path() + "/out.txt";
    EXPECT_NE(comptest::ErrorOf([&] { q->ExportTable(file); }), "");  // closed
    q->Open();
    EXPECT_EQ(q->ExportTable(file), 2);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Numbers are written bare and strings in double quotes, with a comma between fields, CR LF
    // after each row and no header line.
    EXPECT_EQ(text, "1,\"Campinas\"\r\n2,\"Santos\"\r\n");
}

TEST_F(QueryComponent, DatabaseExecuteRunsAScriptAndAGivenQueryStaysOpen) {
    // The script ends the transaction it started, so neither a transaction nor an open dataset may
    // remain on the database.
    EXPECT_EQ(db->Execute("START TRANSACTION; COMMIT"), 0);
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->DataSetCount(), 0);

    TKORVELParams params;
    params.CreateParam(platform::TFieldType::ftUnknown, "c")->SetAsString("Santos");
    TKORVELQuery q;
    // q is given no database name or SQL of its own; Execute supplies both and leaves the result
    // open in it for the caller.
    db->Execute("Select T04_NumCliente From T04_CLIE Where T04_CIDADE = :c", &params, &q);
    ASSERT_TRUE(q.Active());
    EXPECT_EQ(Column(q, "T04_NumCliente"), (std::vector<std::string>{"2"}));
}

TEST_F(QueryComponent, ProviderTransactionsHoldTheDatabaseThroughFlagSix) {
    auto q = Query("Select * From T04_CLIE");
    EXPECT_TRUE(q->PSIsSQLSupported());
    EXPECT_FALSE(q->PSIsSQLBased());
    EXPECT_EQ(q->PSGetQuoteChar(), "\"");
    EXPECT_FALSE(q->PSInTransaction());
    q->PSStartTransaction();
    EXPECT_EQ(q->DatabaseFlags(), 1u << 6);
    EXPECT_TRUE(q->PSInTransaction());
    EXPECT_TRUE(db->InTransaction());
    bool fired = false;
    // Set after the start and before the end of the transaction, so the flag could be raised by
    // the provider's commit alone.
    db->OnCommit = [&](TKORVELDatabase&) { fired = true; };
    q->PSEndTransaction(true);
    EXPECT_FALSE(fired);  // the provider's commit fires no event
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(q->DatabaseFlags(), 0);
    EXPECT_EQ(comptest::ErrorOf([&] { q->PSEndTransaction(false); }), "");  // no database held: nothing to end

    db->StartTransaction();
    // The failed start must also give up its hold on the database, so the flags are back at 0.
    EXPECT_EQ(comptest::ErrorOf([&] { q->PSStartTransaction(); }), "Database 'Dados' already has an active transaction");
    EXPECT_EQ(q->DatabaseFlags(), 0);
    // The answer tells the state of the database, whoever started the transaction: here the
    // application did.
    EXPECT_TRUE(q->PSInTransaction());
    db->Rollback();
}

TEST_F(QueryComponent, ProviderStatementsRunThroughTheDatabase) {
    auto q = Query("Select * From T04_CLIE T04, T06_AREC T06");
    EXPECT_EQ(q->PSGetTableName(), "T04_CLIE");
    // An empty command text is ignored and the SQL stays. SQL() gives the text back with a line
    // end added.
    q->PSSetCommandText("");
    EXPECT_EQ(q->SQL(), "Select * From T04_CLIE T04, T06_AREC T06\n");
    q->PSSetCommandText("Select T04_NumCliente From \"T04_CLIE\" Where T04_NumCliente = :n");
    EXPECT_EQ(q->PSGetTableName(), "T04_CLIE");

    platform::TParams params;
    platform::TParam* p = params.AddItem();
    p->SetName("n");
    p->SetAsInteger(3);
    std::unique_ptr<TKORVELQuery> result;
    // The ? carries no name, so the value 3 is matched by its place. The result arrives in a new
    // query that the unique_ptr owns.
    q->PSExecuteStatement("Select T04_CIDADE From T04_CLIE Where T04_NumCliente = ?", &params, result);
    ASSERT_TRUE(result && result->Active());
    EXPECT_EQ(Column(*result, "T04_CIDADE"), (std::vector<std::string>{"CAMPINAS"}));
    EXPECT_EQ(q->DatabaseFlags(), 0);  // flag 6 only for the statement

    // Here the value is matched by name with the :n of the command text set above, and PSExecute
    // then runs that text with n = 3.
    q->PSSetParams(&params);
    EXPECT_EQ(q->ParamByName("n")->AsInteger(), 3);
    platform::TParams* back = q->PSGetParams();
    ASSERT_EQ(back->Count(), 1);
    EXPECT_EQ(back->Items(0)->AsInteger(), 3);
    q->PSExecute();
    EXPECT_EQ(Column(*q, "T04_NumCliente"), (std::vector<std::string>{"3"}));

    // A failure keeps the engine's error code in the update error.
    try {
        q->PSExecuteStatement("Select * From T99_NONE", nullptr);
        FAIL() << "no error";
    } catch (const EEngineError& e) {
        platform::EUpdateError first = q->PSGetUpdateException(e, nullptr);
        EXPECT_EQ(first.ErrorCode(), e.ErrorCode);
        EXPECT_EQ(first.PreviousError(), "0");
        // An exception that is not an engine error gets code 1. The earlier update error passes
        // its own code on as the previous one; without an earlier error that was "0".
        platform::EUpdateError second = q->PSGetUpdateException(std::runtime_error("x"), &first);
        EXPECT_EQ(second.ErrorCode(), 1);
        EXPECT_EQ(second.PreviousError(), std::to_string(e.ErrorCode));
    }

    // The handler captures this variable by reference, so changing it later changes the handler's
    // answer without setting a new one.
    TKORVELDataSet::TUpdateAction answer = TKORVELDataSet::TUpdateAction::uaFail;
    // Without a handler the record counts as not applied, the same answer as for uaFail; uaApplied
    // alone of the cases here gives true.
    EXPECT_FALSE(q->PSUpdateRecord(platform::TUpdateKind::ukModify, q.get()));
    q->OnUpdateRecord = [&](platform::TDataSet&, platform::TUpdateKind, TKORVELDataSet::TUpdateAction& a) { a = answer; };
    EXPECT_FALSE(q->PSUpdateRecord(platform::TUpdateKind::ukModify, q.get()));
    answer = TKORVELDataSet::TUpdateAction::uaApplied;
    EXPECT_TRUE(q->PSUpdateRecord(platform::TUpdateKind::ukModify, q.get()));
}

}  // namespace
}  // namespace korvel
