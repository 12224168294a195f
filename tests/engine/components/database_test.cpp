/*
 * Drives the database component against a scratch folder: naming and connecting, transactions and
 * their triggers, backup and restore, engine errors, table passwords and the move to another
 * session. Tables are made, filled and counted through cursors on the database's engine handle, so
 * most checks do not depend on the table component. Each test starts with one closed database in
 * the default session and opens it before touching tables. Handlers append to local lists, which
 * are then compared with the expected calls in their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/components/error/engine_error.h"
#include "engine/components/table/table.h"
#include "engine/core/cursor/cursor.h"
#include "engine/core/database/directory.h"
#include "engine/core/engine/engine.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/types.h"
#include "platform/dataset/fields/fields.h"
#include "tests/engine/components/component_test_util.h"

using namespace korvel;
using namespace korvel::comptest;

namespace {

// Holds one database component, named but not yet opened, and the helpers that create, fill and
// count tables through its engine handle.
class DatabaseComponent : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        db = new TKORVELDatabase();
        db->SetDatabaseName("Database1");
        // The delimiter is added on purpose: the first test checks that the component stores the
        // folder without it.
        db->SetDirectory(dir.Path() + "/");
    }
    // A database without owner belongs to the test.
    void TearDown() override { delete db; }

    // A table made and filled through the cursor.
    void MakeTable(const std::string& name, int rows, const std::string& password = {}) {
        std::vector<TFieldDefinition> fields(2);
        fields[0].FieldNum = 1;
        fields[0].FieldName = "ID";
        fields[0].DataType = fldINTEGER;
        fields[1].FieldNum = 2;
        fields[1].FieldName = "Name";
        fields[1].DataType = fldSTRING;
        fields[1].Length = 20;
        TIndexDefinitions defs{};
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(name);
        c->SetExclusive(true);
        // The flag before the password is derived from it, so an empty password makes a plain
        // table and any other an encrypted one.
        c->CreateTable(0, 1, 0, !password.empty(), password, "Clientes", 4096, 512, 0, nullptr, TCharSet(), TCharSet(),
                       false, fields, 0, defs, false);
        // The session must know the password before AddRows opens the table again; a session
        // without it gets an engine error, as the test of the encrypted table shows.
        if (!password.empty()) db->Session()->AddPassword(password);
        AddRows(name, 1, rows);
    }
    // Appends the rows from..to, both ends included; from above to appends nothing. The cursor is
    // opened on the same database handle, so rows added during a transaction belong to it and go
    // with a rollback.
    void AddRows(const std::string& name, int from, int to) {
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(name);
        c->OpenCursor();
        std::vector<uint8_t> r(static_cast<size_t>(c->RecordSize()), 0);
        for (int32_t id = from; id <= to; ++id) {
            // One buffer serves all rows, so it is reset before each to keep values of the
            // previous row out.
            c->InitRecord(r.data());
            c->PutField(1, r.data(), &id);
            // The text fits the field's 20 characters for any int32_t ID: 8 for "Cliente " and at
            // most 10 digits.
            const std::string text = "Cliente " + std::to_string(id);
            c->PutField(2, r.data(), text.c_str());
            c->AppendRecord(r.data());
        }
        c->CloseCursor(false);
    }
    // Opens a new cursor for each count, so the number reflects the table as it stands after a
    // commit, rollback or restore.
    int32_t Count(const std::string& name) {
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName(name);
        c->OpenCursor();
        const int32_t n = c->RecordCount();
        c->CloseCursor(false);
        return n;
    }

    TKORVELDatabase* db = nullptr;
};

TEST_F(DatabaseComponent, NamesDirectoriesAndConnecting) {
    EXPECT_EQ(db->Directory(), dir.Path());  // trailing delimiter removed
    EXPECT_EQ(db->Session(), GetDefaultSession());
    EXPECT_EQ(db->SessionName(), "Default");
    EXPECT_EQ(ErrorOf([&] { db->SetDatabaseName("a/b"); }), "Database name 'a/b' is not valid");
    auto* second = new TKORVELDatabase();
    // Names are compared without regard to case, so DATABASE1 clashes with Database1. The refused
    // name is not kept, which is why the Open that follows reports it as missing.
    EXPECT_EQ(ErrorOf([&] { second->SetDatabaseName("DATABASE1"); }), "Database name 'DATABASE1' already exists");
    EXPECT_EQ(ErrorOf([&] { second->Open(); }), "Database name is missing");
    // The temporary flag has to come before the name: an ordinary database refuses a name with a
    // delimiter, as 'a/b' showed. The backslash is stored as a slash.
    second->SetTemporary(true);
    second->SetDatabaseName("c:\\tmp");  // a temporary database may carry a path
    EXPECT_EQ(second->DatabaseName(), "c:/tmp");
    delete second;

    int before = 0, after = 0;
    db->BeforeConnect = [&](platform::TCustomConnection&) { ++before; };
    db->AfterConnect = [&](platform::TCustomConnection&) { ++after; };
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_EQ(before + after, 2);
    // Opening the database activated its session as well.
    EXPECT_TRUE(GetDefaultSession()->Active());
    EXPECT_EQ(ErrorOf([&] { db->SetDirectory("/elsewhere"); }), "Cannot perform this operation on an open database");
    EXPECT_EQ(ErrorOf([&] { db->SetDatabaseName("Other"); }), "Cannot perform this operation on an open database");
    // Besides checking that the connection is dropped, this leaves the database closed, which the
    // changes of session below need.
    db->SetKeepConnection(false);  // nobody holds it: closes
    EXPECT_FALSE(db->Connected());

    // A connect that finds its name taken in the session clears the name (kept as the engine did).
    auto* work = new TKORVELSession();
    work->SetSessionName("Work");
    // A name has to be unique within its session only, so Work may have its own Database1 beside
    // the one in the default session.
    auto* taken = new TKORVELDatabase(work);
    taken->SetDatabaseName("Database1");
    // The move itself raises nothing although Work already has a Database1; the clash is reported
    // by Open, which also empties the name.
    db->SetSessionName("Work");
    EXPECT_EQ(db->Session(), work);
    EXPECT_EQ(ErrorOf([&] { db->Open(); }), "Database name 'Database1' already exists");
    EXPECT_EQ(db->DatabaseName(), "");

    auto* unbound = new TKORVELDatabase();
    unbound->SetDatabaseName("Loose");
    // An unknown session name is accepted when set and refused when the database is opened.
    unbound->SetSessionName("NoSuchSession");
    EXPECT_EQ(ErrorOf([&] { unbound->Open(); }), "Session name 'NoSuchSession' is not valid");
    delete unbound;
}

TEST_F(DatabaseComponent, TransactionsWithTheirErrors) {
    EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), "Cannot perform this operation on a closed database");
    EXPECT_FALSE(db->InTransaction());
    db->Open();
    EXPECT_EQ(ErrorOf([&] { db->Commit(); }), "Database 'Database1' has no active transaction");
    EXPECT_EQ(ErrorOf([&] { db->Rollback(); }), "Database 'Database1' has no active transaction");
    std::vector<std::string> events;
    // The handlers note whether a transaction is active when they run. The expected list holds
    // plain "start" and "commit", so OnStartTransaction runs before the transaction begins and
    // OnCommit after it has ended.
    db->OnStartTransaction = [&](TKORVELDatabase&) { events.push_back(db->InTransaction() ? "start:in" : "start"); };
    db->OnCommit = [&](TKORVELDatabase&) { events.push_back(db->InTransaction() ? "commit:in" : "commit"); };
    db->OnRollback = [&](TKORVELDatabase&) { events.push_back("rollback"); };
    db->StartTransaction();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(ErrorOf([&] { db->StartTransaction(); }), "Database 'Database1' already has an active transaction");
    db->Commit(true);
    EXPECT_FALSE(db->InTransaction());
    platform::TStringList tables;
    MakeTable("Clientes", 1);
    tables.Add("Clientes");
    // The transaction is limited to the listed table. Its first row was stored beforehand, so the
    // rollback takes away rows 2 and 3 and leaves a count of 1.
    db->StartTransaction(&tables);
    AddRows("Clientes", 2, 3);
    db->Rollback();
    EXPECT_EQ(Count("Clientes"), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "commit", "start", "rollback"}));
}

// Commit(true) syncs the journal and the table files it wrote; Commit(false) leaves both to the
// system (the journal's steps are seen through its fault hook, which fails none).
TEST_F(DatabaseComponent, ACommitWithAForcedFlushSyncsTheJournalAndTheFiles) {
    db->Open();
    MakeTable("Clientes", 1);
    std::vector<TJournalStep> steps;
    // The hook is set on the class, not on one journal, and writes to a local list, so it must be
    // removed before the test ends. It is installed after MakeTable to keep the table's creation
    // out of the list.
    TWriteJournal::SetFaultHook([&](TJournalStep step) {
        steps.push_back(step);
        return false;
    });
    const auto count = [&](TJournalStep step) { return std::count(steps.begin(), steps.end(), step); };
    db->StartTransaction();
    AddRows("Clientes", 2, 3);
    db->Commit(false);
    // The writes in place prove that the commit had something to store, so the two zero counts
    // below mean that syncing was left out.
    EXPECT_GT(count(TJournalStep::InPlaceWrite), 0);
    EXPECT_EQ(count(TJournalStep::JournalSync), 0);
    EXPECT_EQ(count(TJournalStep::FileSync), 0);
    // Cleared so that the counts after the second commit cover that commit alone.
    steps.clear();
    db->StartTransaction();
    AddRows("Clientes", 4, 5);
    db->Commit(true);
    TWriteJournal::SetFaultHook(nullptr);
    EXPECT_GT(count(TJournalStep::InPlaceWrite), 0);
    EXPECT_GT(count(TJournalStep::JournalSync), 0);
    EXPECT_GT(count(TJournalStep::FileSync), 0);
    // One row from MakeTable and two from each transaction make five.
    EXPECT_EQ(Count("Clientes"), 5);
}

TEST_F(DatabaseComponent, BackupAndRestoreRoundTripWithProgressAndLog) {
    db->Open();
    MakeTable("Clientes", 5);
    std::vector<std::string> log;
    std::vector<uint16_t> progress;
    db->OnBackupProgress = [&](TKORVELDatabase&, const std::string&, uint16_t percent) { progress.push_back(percent); };
    db->OnBackupLog = [&](TKORVELDatabase&, const std::string& line) { log.push_back(line); };
    platform::TStringList tables;
    tables.Add("Clientes");
    const std::string backup = dir / "copia.bkp";
    // On failure the last line of the backup log is shown as the reason.
    ASSERT_TRUE(db->Backup(backup, "Mensal", 0, tables)) << (log.empty() ? "" : log.back());
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    std::string description;
    platform::TDateTime when = 0;
    platform::TStringList listed;
    ASSERT_TRUE(db->BackupInfo(backup, description, when, listed));
    EXPECT_EQ(description, "Mensal");
    EXPECT_GT(when, 0);
    EXPECT_EQ(listed.ToVector(), std::vector<std::string>{"Clientes"});

    // Rows 6 to 9 are added after the backup. The count falling from 9 to 5 shows that the restore
    // replaces the table's contents and does not merge them.
    AddRows("Clientes", 6, 9);
    EXPECT_EQ(Count("Clientes"), 9);
    std::vector<uint16_t> restoreProgress;
    db->OnRestoreProgress = [&](TKORVELDatabase&, const std::string&, uint16_t p) { restoreProgress.push_back(p); };
    ASSERT_TRUE(db->Restore(backup, tables));
    EXPECT_EQ(Count("Clientes"), 5);
    EXPECT_FALSE(restoreProgress.empty());
    // Without handlers nothing is reported, and the callbacks are gone after the call.
    progress.clear();
    db->OnBackupProgress = nullptr;
    // The list was emptied and the handler removed, so an entry appearing now would mean that the
    // first call's callback had stayed behind.
    ASSERT_TRUE(db->Backup(dir / "copia2.bkp", "", 0, tables));
    EXPECT_TRUE(progress.empty());
    // A missing backup file gives false here, not an exception.
    EXPECT_FALSE(db->BackupInfo(dir / "missing.bkp", description, when, listed));
}

TEST_F(DatabaseComponent, EngineErrorsCarryTheirTextAndContext) {
    // The first cases raise errors straight from the engine without opening the database, so the
    // session is activated by hand.
    GetDefaultSession()->SetActive(true);
    TDataEngine* engine = Instance().Handle();
    try {
        // The last two arguments are the database and table names. Both must come back from the
        // exception, while the index name, not given, stays empty.
        engine->RaiseError(8709, "", "", "Dados", "T06_AREC");
        FAIL();
    } catch (const platform::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "KORVEL Engine Error # 8709 No current record in the table 'T06_AREC'");
        // Caught as the platform's database error and then cast, which shows that general handlers
        // catch engine errors too while the code and context stay reachable.
        const auto* k = dynamic_cast<const EKORVELEngineError*>(&e);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->ErrorCode, 8709);
        EXPECT_EQ(ErrorTableName(*k), "T06_AREC");
        EXPECT_EQ(ErrorDatabaseName(*k), "Dados");
        EXPECT_EQ(ErrorIndexName(*k), "");
    }
    // Codes without a text of their own, and a context cleared between errors.
    struct Case {
        uint16_t code;
        const char* message;
    } cases[] = {{15002, "KORVEL Engine Error # 15002 Error uncompressing data"},
                 {65000, "KORVEL Engine Error # 65000 An unknown error occurred"}};
    for (const Case& c : cases) {
        try {
            // Raised with a code alone right after an error that had names, so names left over
            // from 8709 would show up here. 65000 has no text of its own and gets the general one.
            engine->RaiseError(c.code);
            FAIL();
        } catch (const EKORVELEngineError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(ErrorTableName(e), "");
            EXPECT_EQ(ErrorDatabaseName(e), "");
        }
    }
    // An engine failure under a component surfaces as the engine error.
    db->Open();
    try {
        auto c = std::make_unique<TDataCursor>(*db->Handle());
        c->SetTableName("Missing");
        c->OpenCursor();
        FAIL();
    } catch (const EKORVELEngineError& e) {
        // rfind with position 0 looks for the prefix at the start only, so any engine error code
        // passes.
        EXPECT_EQ(std::string(e.what()).rfind("KORVEL Engine Error # ", 0), 0u) << e.what();
        EXPECT_NE(ErrorTableName(e).find("Missing"), std::string::npos);
    }
}

}  // namespace

namespace {

TEST_F(DatabaseComponent, TransactionTriggersSeeWrappersOfTheEngineObjects) {
    TKORVELEngineInstance& i = Instance();
    std::vector<std::string> seen;
    // The trigger gets no list when the transaction covers the whole database, written here as
    // "all".
    i.StartTransactionTrigger = [&](TKORVELEngineInstance&, TKORVELSession& s, TKORVELDatabase& d,
                                    const platform::TStringList* tables) {
        seen.push_back("start " + s.SessionName() + " " + d.DatabaseName() + " " +
                       (tables ? tables->DelimitedText(';') : std::string("all")));
        EXPECT_EQ(d.Session(), &s);
        // Unlike the component's OnStartTransaction, the engine's trigger runs when the
        // transaction is already active.
        EXPECT_TRUE(d.InTransaction());
    };
    i.CommitTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase& d) {
        seen.push_back("commit " + d.DatabaseName());
    };
    i.RollbackTrigger = [&](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase& d) {
        seen.push_back("rollback " + d.DatabaseName());
    };
    db->Open();
    MakeTable("Clientes", 1);
    db->StartTransaction();
    db->Commit();
    platform::TStringList tables;
    tables.Add("Clientes");
    db->StartTransaction(&tables);
    db->Rollback();
    // The session wrapper carries the engine's own session name, Default_-1, where the component
    // is called Default.
    EXPECT_EQ(seen, (std::vector<std::string>{"start Default_-1 Database1 all", "commit Database1",
                                              "start Default_-1 Database1 Clientes", "rollback Database1"}));
    // A handler's ordinary exception becomes the engine's transaction-trigger error.
    i.StartTransactionTrigger = [](TKORVELEngineInstance&, TKORVELSession&, TKORVELDatabase&,
                                   const platform::TStringList*) { throw std::runtime_error("boom"); };
    try {
        db->StartTransaction();
        FAIL();
    } catch (const EKORVELEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 11315);
        // The engine names a folder database by its folder.
        EXPECT_EQ(std::string(e.what()),
                  "KORVEL Engine Error # 11315 An error occurred during a transaction trigger on the database '" +
                      dir.Path() + "' - boom");
        EXPECT_EQ(e.ErrorMessage(), "boom");
    }
    // A failing start trigger leaves no transaction behind, so the database can be closed
    // normally.
    EXPECT_FALSE(db->InTransaction());
    i.StartTransactionTrigger = nullptr;
    db->Close();
    GetDefaultSession()->SetActive(false);  // frees the wrappers with the engine objects
    // Just the default session component is still counted once the wrappers are gone.
    EXPECT_EQ(i.SessionCount(), 1);
}

}  // namespace

namespace {

TEST_F(DatabaseComponent, AnEncryptedTableAsksTheSessionForItsPassword) {
    db->Open();
    MakeTable("Segredos", 2, "abre-te");
    platform::TStringList names;
    GetDefaultSession()->GetTableNames("Database1", names);
    EXPECT_EQ(names.ToVector(), std::vector<std::string>{"Segredos"});

    // A second session is needed because MakeTable already gave the password to the default one,
    // which would therefore never ask.
    auto* other = new TKORVELSession();
    other->SetSessionName("Outra");
    auto* otherDb = new TKORVELDatabase(other);
    otherDb->SetDatabaseName("Dados");
    otherDb->SetDirectory(dir.Path());
    otherDb->Open();
    auto count = [&] {
        auto c = std::make_unique<TDataCursor>(*otherDb->Handle());
        c->SetTableName("Segredos");
        c->OpenCursor();
        const int32_t n = c->RecordCount();
        c->CloseCursor(false);
        return n;
    };
    // No handler and no dialog: the engine's password error.
    try {
        count();
        FAIL();
    } catch (const EKORVELEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 10498);
    }
    int asked = 0;
    // Each call adds one password and asks for another try. "errada" fails, so the handler runs
    // again, adds "abre-te" and the table opens: asked ends at 2.
    other->OnPassword = [&](TKORVELSession& s, bool& again) {
        ++asked;
        s.AddPassword(asked == 1 ? "errada" : "abre-te");  // a wrong one first: asked again
        again = true;
    };
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(count(), 2);  // the session keeps the password
    EXPECT_EQ(asked, 2);
}

TEST_F(DatabaseComponent, BcdFieldsConvertThroughTheSupportLibrary) {
    auto field = platform::CreateFieldOfType(platform::TFieldType::ftBCD, 2);
    uint8_t slot[34];
    // Currency counts ten-thousandths, so 12345 is 1.2345 and the 12300 expected back is 1.23.
    field->EncodeValue(platform::TVariant::FromCurrency(12345), slot);  // 1.2345 kept with 2 decimals
    EXPECT_EQ(field->DecodeValue(slot), platform::TVariant::FromCurrency(12300));
    TBcd bcd;
    // The slot is also read as a plain TBcd, to check the stored form apart from the field's own
    // decoding. Copying avoids reading a byte array through a TBcd pointer.
    std::memcpy(&bcd, slot, sizeof bcd);
    EXPECT_EQ(BcdToCurrency(bcd), 12300);
}

// A database component made before its session existed stays in the default session; the first
// dataset of that session that needs it moves it there (instead of opening a temporary database
// without a folder).
TEST_F(DatabaseComponent, ADatabaseMadeBeforeItsSessionMovesThereOnFirstUse) {
    db->Open();
    MakeTable("T1", 3);
    auto work = std::make_unique<TKORVELDatabase>();
    work->SetSessionName("Late");
    work->SetDatabaseName("Work");
    work->SetDirectory(dir.Path());
    // No session called Late exists yet, so the component stays in the default session although it
    // keeps the name.
    EXPECT_EQ(work->Session(), GetDefaultSession());
    auto late = std::make_unique<TKORVELSession>();
    late->SetSessionName("Late");
    auto table = std::make_unique<TKORVELTable>();
    table->SetSessionName("Late");
    table->SetDatabaseName("Work");
    table->SetTableName("T1");
    // Opening looks for Work in the session Late, moves the waiting component there and activates
    // the session. The three rows prove that its folder was used.
    table->Open();
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_EQ(work->Session(), late.get());
    EXPECT_EQ(table->Database(), work.get());
    EXPECT_TRUE(late->Active());
    // The table goes first, then the database. Left to the end of the scope, the session, declared
    // after the database, would be destroyed before the database that now belongs to it.
    table.reset();
    work.reset();
}

}  // namespace
