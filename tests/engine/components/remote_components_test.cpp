// The dataset components over a remote session: one script of table and query work runs against a
// database in a local folder and against a copy of that folder served by the server program on
// loopback, and both give the same events, values, counts and errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/components/query/query.h"
#include "engine/core/engine/request_codes.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/maintenance/cached_updates.h"
#include "tests/engine/components/table_test_util.h"
#include "tests/engine/server/request_proxy.h"
#include "tests/engine/server/server_program.h"

namespace korvel {
namespace {

using namespace tabletest;
using platform::TDataSet;
using platform::TVariant;
using platform::loCaseInsensitive;
using Log = std::vector<std::string>;

constexpr const char* kAdminUser = "Admin";
constexpr const char* kAdminPassword = "kvadmin";
constexpr const char* kTablePassword = "abre-te";

// What a dataset shows: its rows in order, then its count.
std::string Rows(TDataSet& ds) {
    std::string out;
    ds.First();
    while (!ds.Eof()) {
        out += ds.FieldByName("ID")->AsString() + " " + ds.FieldByName("Name")->AsString() + ";";
        ds.Next();
    }
    return out + " n=" + std::to_string(ds.RecordCount());
}

std::string Attempt(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// Table work through the table component: edits with the events they fire, a required field,
// a key violation, finds, ranges, filters, a memo, and a second table component on the same rows.
Log TableScript(const std::function<std::unique_ptr<TKORVELTable>()>& make) {
    Log log;
    auto table = make();
    TKORVELTable& t = *table;
    auto ev = [&log](const char* name) { return [&log, name](TDataSet&) { log.push_back(name); }; };
    t.BeforePost = ev("BeforePost");
    t.AfterPost = ev("AfterPost");
    t.AfterDelete = ev("AfterDelete");
    t.AfterScroll = ev("AfterScroll");
    t.Open();
    log.push_back("open " + Rows(t));
    t.First();
    t.MoveBy(2);
    t.Edit();
    t.FieldByName("Name")->SetAsString("Mudado");
    t.Post();
    log.push_back("posted " + t.FieldByName("ID")->AsString() + " " + t.FieldByName("Name")->AsString());
    t.Append();
    t.FieldByName("ID")->SetAsInteger(100);
    log.push_back("without name: " + Attempt([&] { t.Post(); }));
    t.FieldByName("Name")->SetAsString("Novo");
    t.FieldByName("Amount")->SetAsFloat(12.5);
    t.FieldByName("Notes")->SetAsString("Uma nota\r\ncom duas linhas");
    t.Post();
    log.push_back("appended " + Rows(t));
    t.Append();
    t.FieldByName("ID")->SetAsInteger(100);
    t.FieldByName("Name")->SetAsString("Gêmeo");
    log.push_back("same key: " + Attempt([&] { t.Post(); }));
    t.Cancel();
    // Each search first, then what the dataset shows (the operands of + have no order).
    auto shown = [&](bool found) {
        return std::string(found ? "found " : "lost ") + t.FieldByName("ID")->AsString() + " " +
               t.FieldByName("Notes")->AsString();
    };
    bool found = t.FindKey({TVariant(100)});
    log.push_back("find 100 " + shown(found));
    found = t.FindKey({TVariant(55)});
    log.push_back("find 55 " + shown(found));
    found = t.Locate("Name", TVariant("row 4"), loCaseInsensitive);
    log.push_back("locate " + shown(found));
    found = t.Locate("ID", TVariant(5), 0);
    log.push_back("locate id " + shown(found));
    t.First();
    t.Delete();
    log.push_back("deleted first " + Rows(t));
    // Order by name, a range over it, then a filter.
    t.SetIndexName("ByName");
    log.push_back("by name " + Rows(t));
    t.SetRange({TVariant("N")}, {TVariant("Rz")});
    log.push_back("range " + Rows(t));
    t.CancelRange();
    t.SetFilter("Amount > 4");
    t.SetFiltered(true);
    log.push_back("filtered " + Rows(t));
    t.SetFiltered(false);
    log.push_back("unfiltered " + Rows(t));
    // Another component sees what this one wrote.
    auto other = make();
    other->Open();
    log.push_back("other " + Rows(*other));
    other->Close();
    t.Close();
    return log;
}

// Statements through the query component: a parameterised SELECT, changes inside a transaction
// rolled back and committed, and an error from the server's SQL processor.
Log QueryScript(TKORVELDatabase& database) {
    Log log;
    TKORVELQuery q;
    q.SetSessionName(database.SessionName());
    q.SetDatabaseName(database.DatabaseName());
    q.SetSQL("SELECT ID, Name FROM ROWS WHERE Amount > :limite ORDER BY Name DESC");
    q.ParamByName("limite")->SetAsFloat(3.0);
    int reports = 0;
    uint16_t last = 0;
    q.OnQueryProgress = [&](TKORVELQuery&, uint16_t percent, bool&) {
        ++reports;
        last = percent;
    };
    q.Open();
    log.push_back("select " + Rows(q));
    log.push_back(std::string("progress ") + (reports > 0 ? "reported up to " + std::to_string(last) : "none"));
    q.OnQueryProgress = nullptr;
    q.Close();
    q.ParamByName("limite")->SetAsFloat(7.0);
    q.Open();
    log.push_back("select again " + Rows(q));
    q.Close();
    database.StartTransaction();
    TKORVELQuery change;
    change.SetSessionName(database.SessionName());
    change.SetDatabaseName(database.DatabaseName());
    change.SetSQL("INSERT INTO ROWS (ID, Name, Amount) VALUES (200, 'Transação', 1)");
    change.ExecSQL();
    log.push_back("inserted " + std::to_string(change.RowsAffected()) + (database.InTransaction() ? " inside" : ""));
    database.Rollback();
    q.SetSQL("SELECT ID, Name FROM ROWS WHERE ID >= 200");
    q.Open();
    log.push_back("rolled back " + Rows(q));
    q.Close();
    database.StartTransaction();
    change.SetSQL("UPDATE ROWS SET Name = 'Dois' WHERE ID = 2");
    change.ExecSQL();
    database.Commit();
    q.SetSQL("SELECT ID, Name FROM ROWS WHERE ID = 2");
    q.Open();
    log.push_back("committed " + Rows(q) + (database.InTransaction() ? " still inside" : ""));
    q.Close();
    change.SetSQL("SELECT Nothing FROM ROWS");
    log.push_back("bad column: " + Attempt([&] { change.Open(); }));
    return log;
}

// Maintenance through the table component: indexes added and dropped, a copy renamed, verified,
// optimised, emptied and deleted, and the table's properties read closed.
Log MaintenanceScript(const std::function<std::unique_ptr<TKORVELTable>()>& make) {
    Log log;
    auto t = make();
    log.push_back(std::string("exists ") + (t->Exists() ? "yes" : "no") + " page " +
                  std::to_string(t->IndexPageSize()) + " version " + t->VersionNum());
    t->AddIndex("ByAmount", "Amount", platform::ixDescending);
    std::vector<std::string> names;
    t->GetIndexNames(names);
    std::string list;
    for (const std::string& n : names) list += n + ",";
    log.push_back("indexes " + list);
    t->SetIndexName("ByAmount");
    t->Open();
    log.push_back("by amount " + Rows(*t));
    t->Close();
    t->SetIndexName("");
    log.push_back("drop missing: " + Attempt([&] { t->DeleteIndex("Nowhere"); }));
    t->DeleteIndex("ByAmount");
    t->CopyTable("", "COPIA", true);
    auto copy = make();
    copy->SetTableName("COPIA");
    copy->RenameTable("RENOMEADA");
    log.push_back(std::string("verify ") + (copy->VerifyTable() ? "clean" : "damaged"));
    copy->OptimizeTable("ByName", false);
    copy->SetIndexName("ByName");
    copy->SetExclusive(true);
    copy->Open();
    log.push_back("optimised " + Rows(*copy));
    copy->EmptyTable();
    log.push_back("emptied " + Rows(*copy));
    copy->Close();
    copy->DeleteTable();
    log.push_back(std::string("deleted, exists ") + (copy->Exists() ? "yes" : "no"));
    return log;
}

class RemoteComponents : public TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        std::vector<TFieldDefinition> fields = {Fld(1, "ID", fldINTEGER), Fld(2, "Name", fldSTRING, 20),
                                                Fld(3, "Amount", fldFLOAT), Fld(4, "Notes", fldBLOB, 0, fldstMEMO)};
        fields[1].Required = true;
        Create("ROWS", fields, {IndexOn("ByName", 2)}, IndexOn("", 1, true));
        for (int32_t i = 1; i <= 6; ++i)
            AddRow("ROWS", [&](TDataCursor& c, uint8_t* r) {
                PutValue(c, 1, r, i);
                PutText(c, 2, r, "Row " + std::to_string(i));
                PutValue(c, 3, r, i * 1.5);
            });
        // A table enciphered with the password "abre-te", holding one row.
        {
            TIndexDefinitions defs{};
            defs[0] = IndexOn("", 1, true);
            auto c = std::make_unique<TDataCursor>(*db->Handle());
            c->SetTableName("SEGREDO");
            c->SetExclusive(true);
            c->CreateTable(0, 1, 0, true, kTablePassword, "SEGREDO", 4096, 512, 0, nullptr, TCharSet(), TCharSet(),
                           false, {Fld(1, "ID", fldINTEGER), Fld(2, "Name", fldSTRING, 20)}, 0, defs, false);
        }
        AddRow("SEGREDO", [&](TDataCursor& c, uint8_t* r) {
            PutValue(c, 1, r, 7);
            PutText(c, 2, r, "Oculto");
        });
        // The served database starts as a copy of the local folder.
        served = dir / "served";
        std::filesystem::create_directories(served);
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && (name.rfind("ROWS.", 0) == 0 || name.rfind("SEGREDO.", 0) == 0))
                std::filesystem::copy_file(entry.path(), served + "/" + name);
        }
        program = std::make_unique<test::ServerProgram>(
            std::vector<std::string>{"--port", "0", "--admin-port", "0", "--config", dir / "kvsrvr.scf"});
        ASSERT_GT(program->MainPort(), 0);
        {
            TKORVELSession admin;
            admin.SetSessionName("Admin");
            admin.SetSessionType(TSessionType::stRemote);
            admin.SetRemotePort(program->AdminPort());
            admin.SetRemoteEncryption(true);
            admin.SetRemoteUser(kAdminUser);
            admin.SetRemotePassword(kAdminPassword);
            admin.SetActive(true);
            admin.AddRemoteDatabase("shop", "", served);
        }
        session = MakeSession("Remote");
        remote = MakeDatabase("Remote", "Servida");
        remote->Open();
    }
    // A remote session component for the main port, inactive, and a database of the served folder.
    std::unique_ptr<TKORVELSession> MakeSession(const std::string& name) {
        auto s = std::make_unique<TKORVELSession>();
        s->SetSessionName(name);
        s->SetSessionType(TSessionType::stRemote);
        s->SetRemotePort(program->MainPort());
        s->SetRemoteUser(kAdminUser);
        s->SetRemotePassword(kAdminPassword);
        s->SetRemoteTimeout(60);
        return s;
    }
    static TKORVELDatabase* MakeDatabase(const std::string& sessionName, const std::string& name) {
        auto* d = new TKORVELDatabase();
        d->SetSessionName(sessionName);
        d->SetDatabaseName(name);
        d->SetRemoteDatabase("shop");
        return d;
    }
    void TearDown() override {
        delete remote;
        session.reset();
        program.reset();
        TableTest::TearDown();
    }
    static std::unique_ptr<TKORVELTable> RemoteTable(const std::string& name, const std::string& sessionName = "Remote",
                                                    const std::string& databaseName = "Servida") {
        auto t = std::make_unique<TKORVELTable>();
        t->SetSessionName(sessionName);
        t->SetDatabaseName(databaseName);
        t->SetTableName(name);
        return t;
    }

    std::string served;
    std::unique_ptr<test::ServerProgram> program;
    std::unique_ptr<TKORVELSession> session;
    TKORVELDatabase* remote = nullptr;
};

TEST_F(RemoteComponents, ATableComponentGivesTheSameEventsAndValuesOverTheServer) {
    const Log local = TableScript([&] { return Table("ROWS"); });
    const Log served = TableScript([&] { return RemoteTable("ROWS"); });
    EXPECT_EQ(served, local);
    // The script reached what it meant to.
    EXPECT_NE(std::find(local.begin(), local.end(), "find 100 found 100 Uma nota\r\ncom duas linhas"), local.end());
    EXPECT_NE(std::find(local.begin(), local.end(), "locate found 4 "), local.end());
    EXPECT_NE(std::find(local.begin(), local.end(), "locate id found 5 "), local.end());
    EXPECT_NE(std::find(local.begin(), local.end(), "without name: Field 'Name' must have a value"), local.end());
    EXPECT_EQ(local.back().rfind("other ", 0), 0u);
}

TEST_F(RemoteComponents, TableMaintenanceGivesTheSameResultsOverTheServer) {
    const Log local = MaintenanceScript([&] { return Table("ROWS"); });
    const Log served = MaintenanceScript([&] { return RemoteTable("ROWS"); });
    EXPECT_EQ(served, local);
    EXPECT_EQ(local.at(1), "indexes ,ByName,ByAmount,");
    EXPECT_EQ(local.back(), "deleted, exists no");
}

TEST_F(RemoteComponents, AQueryComponentGivesTheSameRowsAndTransactionsOverTheServer) {
    const Log local = QueryScript(*db);
    const Log served = QueryScript(*remote);
    EXPECT_EQ(served, local);
    EXPECT_EQ(local.at(1), "progress reported up to 100");
    EXPECT_EQ(local.at(3), "inserted 1 inside");
    EXPECT_EQ(local.at(4), "rolled back  n=0");
    EXPECT_EQ(local.at(5), "committed 2 Dois; n=1");
}

// The server opens an enciphered table for a client that gave its password, either before the
// open or when the server asks for it in the middle of the open.
TEST_F(RemoteComponents, AnEncryptedTableOpensWithThePasswordGivenFirst) {
    auto t = RemoteTable("SEGREDO");
    EXPECT_NE(Attempt([&] { t->Open(); }).find("# 10498"), std::string::npos);
    session->AddPassword("other");
    EXPECT_NE(Attempt([&] { t->Open(); }).find("# 10498"), std::string::npos);
    session->AddPassword(kTablePassword);
    t->Open();
    EXPECT_EQ(Rows(*t), "7 Oculto; n=1");
    t->Close();
    // Removed again, one or all, the password no longer opens it once the server let go of it.
    auto reopened = [&] {
        remote->Close();
        remote->Open();
        return Attempt([&] { t->Open(); t->Close(); });
    };
    session->RemovePassword(kTablePassword);
    EXPECT_NE(reopened().find("# 10498"), std::string::npos);
    session->AddPassword(kTablePassword);
    EXPECT_EQ(reopened(), "ok");
    session->RemoveAllPasswords();
    EXPECT_NE(reopened().find("# 10498"), std::string::npos);
}

TEST_F(RemoteComponents, AnEncryptedTableOpensThroughThePasswordEvent) {
    int asked = 0;
    session->OnPassword = [&](TKORVELSession& s, bool& continueRequest) {
        // The first time nobody answers, the second time the handler fails; then the password is
        // given inside the server's question.
        continueRequest = ++asked > 2;
        if (asked == 2) throw std::runtime_error("no dialog");
        if (continueRequest) s.AddPassword(kTablePassword);
    };
    auto t = RemoteTable("SEGREDO");
    EXPECT_NE(Attempt([&] { t->Open(); }).find("# 10498"), std::string::npos);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(Attempt([&] { t->Open(); }).find("# 10498"), std::string::npos);
    EXPECT_EQ(asked, 2);
    t->Open();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Rows(*t), "7 Oculto; n=1");
    // The session keeps it: a second table component is not asked again.
    auto again = RemoteTable("SEGREDO");
    again->Open();
    EXPECT_EQ(asked, 3);
}

// Lock settings changed on a logged-in session govern the server's retries: the client that finds
// a row locked tries again as often and as slowly as its session now says.
TEST_F(RemoteComponents, LockSettingsChangedAfterLoginReachTheServer) {
    auto holderSession = MakeSession("Holder");
    std::unique_ptr<TKORVELDatabase> holderDb(MakeDatabase("Holder", "Dela"));
    holderDb->Open();
    auto holder = RemoteTable("ROWS", "Holder", "Dela");
    holder->Open();
    holder->Edit();  // locks the first row until posted or cancelled

    auto waiterSession = MakeSession("Waiter");
    waiterSession->SetLockRetryCount(0);
    std::unique_ptr<TKORVELDatabase> waiterDb(MakeDatabase("Waiter", "Minha"));
    waiterDb->Open();
    auto waiter = RemoteTable("ROWS", "Waiter", "Minha");
    waiter->Open();
    waiterSession->SetLockRetryCount(2);
    waiterSession->SetLockWaitTime(1000);
    const int64_t start = platform::MonotonicMilliseconds();
    const std::string refused = Attempt([&] { waiter->Edit(); });
    const int64_t elapsed = platform::MonotonicMilliseconds() - start;
    EXPECT_NE(refused, "ok");
    EXPECT_GE(elapsed, 1900);  // two waits of a second; with no retries it would fail at once
    holder->Cancel();
    waiter->Edit();
    waiter->Cancel();
}


// A live result with computed columns reads the same over the server as locally: the server sends
// each column's expression and the client calculates it over the records it reads, forwards and
// backwards, for text, arithmetic, CASE, functions and NULLs.
TEST_F(RemoteComponents, ALiveResultWithComputedColumnsReadsTheSameOverTheServer) {
    auto script = [](TKORVELDatabase& database) {
        Log log;
        TKORVELQuery change;
        change.SetSessionName(database.SessionName());
        change.SetDatabaseName(database.DatabaseName());
        change.SetSQL("INSERT INTO ROWS (ID, Name) VALUES (9, 'sem valor')");
        change.ExecSQL();
        TKORVELQuery q;
        q.SetSessionName(database.SessionName());
        q.SetDatabaseName(database.DatabaseName());
        q.SetRequestLive(true);
        q.SetSQL("SELECT ID, Name || '-x' AS N, UPPER(Name) AS U, Amount * 2 + ID AS A, "
                 "CASE WHEN ID > 3 THEN 'grande' ELSE 'pequeno' END AS C, LOWER(Name) AS L, "
                 "Amount AS M FROM ROWS WHERE ID <> 2 ORDER BY ID");
        q.Open();
        log.push_back(q.ResultIsLive() ? "live" : "canned");
        auto row = [&q] {
            std::string out;
            for (const char* name : {"ID", "N", "U", "A", "C", "L", "M"}) {
                platform::TField* f = q.FieldByName(name);
                out += f->IsNull() ? std::string("null") : f->AsString();
                out += "|";
            }
            return out;
        };
        for (q.First(); !q.Eof(); q.Next()) log.push_back(row());
        for (q.Last(); !q.Bof(); q.Prior()) log.push_back("back " + row());
        log.push_back("n=" + std::to_string(q.RecordCount()));
        // An edited row's computed columns follow its new values before it is posted.
        q.First();
        q.Edit();
        q.FieldByName("ID")->SetAsInteger(100);
        log.push_back("edited " + row());
        q.Cancel();
        return log;
    };
    // The served run first: a client calculates without ever having prepared a statement itself.
    const Log served = script(*remote);
    const Log local = script(*db);
    EXPECT_EQ(served, local);
    ASSERT_EQ(local.size(), 1u + 6 + 6 + 1 + 1);
    EXPECT_EQ(local.at(0), "live");
    EXPECT_EQ(local.at(1), "1|Row 1-x|ROW 1|4|pequeno|row 1|1.5|");
    EXPECT_EQ(local.at(6), "9|sem valor-x|SEM VALOR|null|grande|sem valor|null|");
    EXPECT_EQ(local.back(), "edited 100|Row 1-x|ROW 1|103|grande|row 1|1.5|");
}


// A stream of cached-updates changes loaded into a table on the server: the change the server
// cannot make is reported to the cursor's cache-error hook with its record and the server's
// error, and the hook's answer is what the server does next.
TEST_F(RemoteComponents, AChangesStreamAsksTheCacheErrorHookAboutTheChangeThatFails) {
    // The served table already holds ID 50; the changes add 50 and then 51.
    TKORVELQuery change;
    change.SetSessionName("Remote");
    change.SetDatabaseName("Servida");
    change.SetSQL("INSERT INTO ROWS (ID, Name) VALUES (50, 'Servidor')");
    change.ExecSQL();
    std::vector<uint8_t> stream;
    {
        TDataCursor local(*db->Handle());
        local.SetTableName("ROWS");
        local.OpenCursor();
        TCachedUpdates cache(local);
        TDataCursor& copy = cache.GetCachedUpdatesCursor();
        std::vector<uint8_t> r(copy.RecordSize());
        for (const auto& [id, name] : std::vector<std::pair<int32_t, std::string>>{{50, "Do cache"}, {51, "Depois"}}) {
            copy.InitRecord(r.data());
            PutValue(copy, 1, r.data(), id);
            PutText(copy, 2, r.data(), name);
            copy.AppendRecord(r.data());
        }
        stream = SaveToStream(copy, kStreamChanges);
    }

    TDataCursor served(*remote->Handle());
    struct Asked {
        TDataCursor& cursor;
        std::vector<std::string> seen;
        uint8_t answer = 1;
    } asked{served, {}};
    served.SetTableName("ROWS");
    served.OpenCursor();
    served.SetCacheErrorCallback(&asked, [](void* data, int32_t recordNumber, uint16_t, uint8_t* record, uint8_t*,
                                            const std::exception* e, uint8_t operation, bool retrying,
                                            uint8_t& response) {
        auto& a = *static_cast<Asked*>(data);
        const auto* error = dynamic_cast<const EEngineError*>(e);
        int32_t id = 0;
        bool blank = true;
        a.cursor.GetField(1, record, &id, blank);
        a.seen.push_back("record " + std::to_string(recordNumber) + " op " + std::to_string(operation) + " id " +
                         std::to_string(id) + (retrying ? " retry" : "") + " error " +
                         std::to_string(error ? error->ErrorCode : 0));
        response = a.answer;
    });
    // Stopped at the failing change: the one after it is not made.
    LoadFromStream(served, stream.data(), stream.size(), kStreamChanges);
    EXPECT_EQ(asked.seen, std::vector<std::string>{"record 0 op 0 id 50 error 9729"});
    auto rows = [&] {
        TKORVELQuery q;
        q.SetSessionName("Remote");
        q.SetDatabaseName("Servida");
        q.SetSQL("SELECT ID, Name FROM ROWS WHERE ID >= 50 ORDER BY ID");
        q.Open();
        return Rows(q);
    };
    EXPECT_EQ(rows(), "50 Servidor; n=1");
    // Answered with a failure, the load ends with the server's error.
    asked.answer = 0;
    EXPECT_NE(Attempt([&] { LoadFromStream(served, stream.data(), stream.size(), kStreamChanges); }).find("# 9729"),
              std::string::npos);
    EXPECT_EQ(asked.seen.size(), 2u);
    EXPECT_EQ(rows(), "50 Servidor; n=1");
    served.CloseCursor(false);
}

// Through the components, records come in blocks of the dataset's RemoteReadSize: a scan of a
// query's result forward and back, at read sizes of 1, 7 and 100, asks the server once per block
// (and twice more at most) and shows the rows of the same query run locally; an edit after a block
// arrived changes the row the user stands on.
TEST_F(RemoteComponents, AResultAndATableAreReadInBlocksOfTheRemoteReadSize) {
    test::RequestProxy proxy(*Instance().Handle(), program->MainPort());
    auto counted = MakeSession("Counted");
    counted->SetRemotePort(proxy.Port());
    std::unique_ptr<TKORVELDatabase> countedDb(MakeDatabase("Counted", "Contada"));
    countedDb->Open();
    for (TKORVELDatabase* database : {db, countedDb.get()}) {
        TKORVELQuery insert;
        insert.SetSessionName(database->SessionName());
        insert.SetDatabaseName(database->DatabaseName());
        for (int32_t i = 1; i <= 300; ++i) {
            insert.SetSQL("INSERT INTO ROWS (ID, Name, Amount) VALUES (" + std::to_string(1000 + i) + ", 'q" +
                          std::to_string(i * 37 % 300) + "', " + std::to_string(i) + ")");
            insert.ExecSQL();
        }
    }
    // The rows forward and back; each way's records and the step requests it took, checked.
    auto scan = [&](TKORVELDatabase& database, int readSize, bool count) {
        TKORVELQuery q;
        q.SetSessionName(database.SessionName());
        q.SetDatabaseName(database.DatabaseName());
        q.SetSQL("SELECT ID, Name FROM ROWS WHERE ID > 3 ORDER BY Name DESC");
        q.SetRemoteReadSize(readSize);
        q.Open();
        std::string out;
        auto check = [&](int records, uint16_t code) {
            if (!count) return;
            EXPECT_LE(proxy.Count(code), (records + readSize - 1) / readSize + 2) << records << " records";
            proxy.Reset();
        };
        int records = 0;
        proxy.Reset();
        for (q.First(); !q.Eof(); q.Next(), ++records) out += q.FieldByName("ID")->AsString() + ";";
        check(records, REQUEST_GETNEXTRECORD);
        out += " back ";
        records = 0;
        for (q.Last(); !q.Bof(); q.Prior(), ++records) out += q.FieldByName("ID")->AsString() + ";";
        check(records, REQUEST_GETPRIORRECORD);
        return out;
    };
    const std::string local = scan(*db, 1, false);
    EXPECT_GT(local.size(), 2 * 300 * 4u);
    for (const int readSize : {1, 7, 100}) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        EXPECT_EQ(scan(*countedDb, readSize, true), local);
    }

    auto t = RemoteTable("ROWS", "Counted", "Contada");
    t->SetRemoteReadSize(100);
    t->Open();
    t->First();
    t->MoveBy(2);
    const std::string id = t->FieldByName("ID")->AsString();
    t->Edit();
    t->FieldByName("Name")->SetAsString("Editada");
    t->Post();
    t->Close();
    TKORVELQuery q;
    q.SetSessionName("Counted");
    q.SetDatabaseName("Contada");
    q.SetSQL("SELECT ID, Name FROM ROWS WHERE Name = 'Editada'");
    q.Open();
    EXPECT_EQ(Rows(q), id + " Editada; n=1");
    EXPECT_EQ(id, "3");
}

}  // namespace
}  // namespace korvel
