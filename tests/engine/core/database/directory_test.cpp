#include "engine/core/database/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/database/lock_test_util.h"

using namespace korvel;
using korvel::dbtest::ErrorOf;
using korvel::testutil::TempFolder;

namespace {

// A shared table that only counts: enough to watch the database's use-count rules.
struct TFakeTable : ISharedTable {
    std::string name, errorName;
    bool exclusive = false, temporary = false, readOnly = false, inTransaction = false;
    int32_t useCount = 0, clientUses = 0;
    bool keepOpenAtClose = false;  // what the database's flag said at the last close
    std::vector<std::string>* log = nullptr;
    TDataDirectory* owner = nullptr;
    // Static because the fake is created inside OpenDataTable: a test has no object to set a flag
    // on before the open it wants to fail. The value carries over between tests, so SetUp clears
    // it.
    static inline bool failOpen = false;

    const std::string& TableName() const override { return name; }
    void SetTableName(const std::string& v) override { name = v; }
    void SetErrorTableName(const std::string& v) override { errorName = v; }
    // An empty error name falls back to the table name. The system-open test relies on the other
    // branch: opening "s" with "S!" must report "S!".
    std::string ProperTableName() const override { return errorName.empty() ? name : errorName; }
    bool Exclusive() const override { return exclusive; }
    void SetExclusive(bool v) override { exclusive = v; }
    void SetTemporary(bool v) override { temporary = v; }
    void SetReadOnly(bool v) override { readOnly = v; }
    int32_t UseCount() const override { return useCount; }
    void IncClientUseCount() override { ++clientUses; }
    void DecClientUseCount() override {
        if (clientUses > 0) --clientUses;
    }
    bool InTransaction() const override { return inTransaction; }
    // The throw comes before the count and the log line, so a failed open leaves neither behind. A
    // system open is logged but takes no use.
    void OpenTable(bool systemOpen, bool) override {
        if (failOpen) throw std::runtime_error("cannot open");
        if (!systemOpen) ++useCount;
        log->push_back("open " + name);
    }
    // The count stops at zero, and a system close leaves it alone, mirroring OpenTable. The
    // owner's flag is read during the call because a rename switches it off only for that moment;
    // reading it afterwards would miss the change.
    void CloseTable(bool, bool systemOpen) override {
        if (!systemOpen && useCount > 0) --useCount;
        keepOpenAtClose = owner->KeepTablesOpen();
        log->push_back("close " + name);
    }
    // Only logs, and leaves the name as it is. When a test sees the new name in the list, it got
    // there through the database and not through this method.
    void RenameTable(TDataDirectory*, const std::string& newName, bool) override {
        log->push_back("rename " + name + " " + newName);
    }
    void DeleteTable() override { log->push_back("delete " + name); }
    // Nothing in the fake clears this again, so a table that has joined a transaction stays in it
    // for the rest of the test.
    void StartTransaction() override { inTransaction = true; }
};

class DataDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        scope.Handle()->SetLargeFileSupport(true);
        scope.Handle()->Initialize("korvel.lck");
        // The factory is static but captures this fixture, so TearDown has to remove it before the
        // fixture is destroyed. The owner pointer lets the fake read the database's flags when it
        // is closed.
        TDataDirectory::SetSharedTableFactory([this](TDataDirectory& d) {
            auto t = std::make_unique<TFakeTable>();
            t->log = &log;
            t->owner = &d;
            return t;
        });
        TFakeTable::failOpen = false;
    }
    void TearDown() override { TDataDirectory::SetSharedTableFactory(nullptr); }

    // Opens the database on first use, not in SetUp, so that a test can prepare the folder first.
    // The read-only test depends on this: it must change the lock file's mode before the database
    // looks at it.
    TDataDirectory& Database() {
        if (!db) db = std::make_unique<TDataDirectory>(&session, "dados", dir.path, false);
        return *db;
    }
    // The cast is sound because the fixture's factory makes nothing but TFakeTable. The returned
    // pointer is not owned: the database may free the table at its last close, after which it must
    // not be read.
    TFakeTable* Open(const std::string& name, bool exclusive = false) {
        return static_cast<TFakeTable*>(Database().OpenDataTable(name, "", exclusive, false, false, false, false, true));
    }
    void Close(ISharedTable* t) { Database().CloseDataTable(t, false, false, false, false); }
    // Keeps the order of the database's own list, so comparisons against it check the sorting as
    // well as the contents.
    std::vector<std::string> ListedNames() {
        std::vector<std::string> names;
        for (const auto& t : Database().DataTableList()) names.push_back(t->TableName());
        return names;
    }

    // Members are destroyed in reverse order, so the database goes first, while the session, the
    // folder and the log it uses still exist. The session also needs the scope above it, because
    // it is built from its handle.
    TEngineInstanceScope scope;
    TDataSession session{scope.Handle()};
    TempFolder dir;
    std::vector<std::string> log;
    std::unique_ptr<TDataDirectory> db;
};

TEST_F(DataDirectoryTest, ASessionOpeningAFolderCreatesItsLockFile) {
    std::ofstream(dir.path + "A.dat") << "x";
    // Makes the session build TDataDirectory objects, which the cast below confirms. This is
    // static too, so the test takes it out again at the end, after closing the directory.
    TDataDirectory::InstallSessionFactory();
    auto* d = dynamic_cast<TDataDirectory*>(session.OpenDataDirectory("dados", dir.path, false, false, true));
    ASSERT_NE(d, nullptr);
    std::ifstream in(dir.path + "korvel.lck", std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 0, 0, 6, 0, 0, 0, 1, 'A'}));
    EXPECT_FALSE(d->ReadOnly());
    // The folder path ends in a separator, and the proper name is the same path without that last
    // character.
    EXPECT_EQ(d->ProperDataDirectoryName(), dir.path.substr(0, dir.path.size() - 1));
    session.CloseDataDirectory(d, false);
    TDataSession::SetDataDirectoryFactory(nullptr);
}

TEST_F(DataDirectoryTest, AReadOnlyLockFileMakesTheDatabaseReadOnly) {
    { TDataDirectory create(&session, "dados", dir.path, false); }
    ::chmod((dir.path + "korvel.lck").c_str(), 0444);
    // The first call to Database() in this test, so the open happens after the mode change. The
    // block above has already created the lock file and closed its database.
    TDataDirectory& d = Database();
    EXPECT_TRUE(d.ReadOnly());
    auto noop = [](ISharedTable&) {};
    EXPECT_EQ(ErrorOf([&] { d.CreateDataTable("t", false, noop); }), 11013);
    EXPECT_EQ(ErrorOf([&] { d.DeleteDataTable("t"); }), 11013);
    EXPECT_EQ(ErrorOf([&] { d.RenameDataTable("t", &d, "u", false); }), 11013);
    // Opening is still allowed, but the table is marked read-only even though the helper asked for
    // no such thing: the database imposes it.
    EXPECT_TRUE(Open("t")->readOnly);
    // Deletes and renames would have left log lines of their own, so a single line shows that the
    // refused calls never reached a table.
    EXPECT_TRUE(log.size() == 1 && log[0] == "open t");
}

TEST_F(DataDirectoryTest, OneSharedObjectPerTableCountingUses) {
    TFakeTable* a = Open("clientes");
    EXPECT_EQ(Open("CLIENTES "), a);  // names compare trimmed and without regard to case
    EXPECT_EQ(a->useCount, 2);
    Open("contas");
    Open("bancos");
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"bancos", "clientes", "contas"}));
    // Two opens gave two uses. This close takes the count from 2 to 1 and the table stays listed;
    // the next takes it to 0 and the table is dropped.
    Close(a);
    EXPECT_EQ(ListedNames().size(), 3u);
    Close(a);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"bancos", "contas"}));
    // The table has left the list by now, so one more close is refused with 11010.
    EXPECT_EQ(ErrorOf([&] { Close(a); }), 11010);
}

TEST_F(DataDirectoryTest, ExclusiveOpensRefuseSharing) {
    TFakeTable* t = Open("t");
    EXPECT_EQ(ErrorOf([&] { Open("t", true); }), 11013);
    Close(t);
    TFakeTable* x = Open("x", true);
    EXPECT_EQ(ErrorOf([&] { Open("x"); }), 11013);
    // The refused open took no use: the count is still 1 from the exclusive open.
    EXPECT_EQ(x->useCount, 1);
    // Kept-open tables without a use refuse an exclusive open until something closes them.
    Database().SetKeepTablesOpen(true);
    TFakeTable* k = Open("k");
    Close(k);
    // The table "t" is missing because its last close came before keeping was switched on; "k" was
    // closed afterwards and stays, with no uses.
    ASSERT_EQ(ListedNames(), (std::vector<std::string>{"k", "x"}));
    EXPECT_EQ(ErrorOf([&] { Open("k", true); }), 11013);
    EXPECT_EQ(Open("k"), k);
    // An exclusive table is freed at its last close even when tables are kept open.
    Close(x);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"k"}));
}

TEST_F(DataDirectoryTest, ClientUsesAndTransactions) {
    // A client use is counted when the two flags are equal: neither set, or both set, gives 1. A
    // result set that is not a source table, or the reverse, gives 0.
    struct Case {
        bool resultSet, sourceTable;
        int clientUses;
    } cases[] = {{false, false, 1}, {true, true, 1}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        auto* t = static_cast<TFakeTable*>(
            Database().OpenDataTable("t", "", false, false, c.resultSet, c.sourceTable, false, true));
        EXPECT_EQ(t->clientUses, c.clientUses) << c.resultSet << c.sourceTable;
        // Closes with the same flags as the open. The single use drops to 0 and the table is
        // freed, so the next case starts from a new fake with its counters at zero.
        Database().CloseDataTable(t, false, c.resultSet, c.sourceTable, false);
    }
    // A system open takes no use and no client use, and returns a known object unchanged.
    auto* s = static_cast<TFakeTable*>(Database().OpenDataTable("s", "S!", false, false, false, false, true, true));
    EXPECT_EQ(s->useCount, 0);
    EXPECT_EQ(s->clientUses, 0);
    EXPECT_EQ(s->ProperTableName(), "S!");
    EXPECT_EQ(Database().OpenDataTable("s", "", false, false, false, false, true, true), s);
    Database().CloseDataTable(s, false, false, false, true);
    EXPECT_TRUE(ListedNames().empty());

    // Tables opened in an unrestricted transaction join it; result sets and restricted ones do not.
    Database().SetInTransaction(true);
    EXPECT_TRUE(Open("a")->inTransaction);
    EXPECT_FALSE(static_cast<TFakeTable*>(Database().OpenDataTable("r", "", false, false, true, false, false, true))
                     ->inTransaction);
    Database().SetRestrictedTransaction(true);
    EXPECT_FALSE(Open("b")->inTransaction);
    // A table in a transaction stays listed after its last close.
    TFakeTable* a = Open("a");
    // The open above was the second for "a", so it takes two closes to go from 2 to 0. Only after
    // the second does the list show that the transaction keeps an unused table.
    Close(a);
    Close(a);
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"a", "b", "r"}));
}

TEST_F(DataDirectoryTest, FailedOpensAndCreatesLeaveTheListAlone) {
    TFakeTable::failOpen = true;
    EXPECT_THROW(Open("t"), std::runtime_error);
    EXPECT_TRUE(ListedNames().empty());
    TFakeTable::failOpen = false;
    EXPECT_THROW(Database().CreateDataTable("n", false, [](ISharedTable&) { throw std::runtime_error("disk"); }),
                 std::runtime_error);
    EXPECT_TRUE(ListedNames().empty());

    int creates = 0;
    auto create = [&](ISharedTable& t) {
        ++creates;
        // Sets the count a real create would leave, so the database sees the new table as in use.
        // This is what makes the second create of "n" fail.
        static_cast<TFakeTable&>(t).useCount = 1;  // the table comes back open
    };
    ISharedTable* n = Database().CreateDataTable("n", true, create);
    EXPECT_TRUE(static_cast<TFakeTable*>(n)->exclusive);
    EXPECT_TRUE(static_cast<TFakeTable*>(n)->temporary);
    EXPECT_EQ(ErrorOf([&] { Database().CreateDataTable("n", false, create); }), 11013);  // in use
    // Must come before the close of "k"; otherwise the table would be freed there and there would
    // be no idle object to reuse.
    Database().SetKeepTablesOpen(true);
    TFakeTable* k = Open("k");
    Close(k);
    EXPECT_EQ(Database().CreateDataTable("K", false, create), k);  // an idle object is reused
    EXPECT_TRUE(k->exclusive);
    // Three creates were asked for after the failing one, but the callback ran twice: for "n" and
    // for "K". The refusal for a table in use came before the callback.
    EXPECT_EQ(creates, 2);
}

TEST_F(DataDirectoryTest, RenameAndDelete) {
    TFakeTable* b = Open("b");
    // Stays open to the end as a bystander, to show that renaming and deleting other tables leaves
    // it listed.
    Open("c");
    EXPECT_EQ(ErrorOf([&] { Database().DeleteDataTable("b"); }), 11013);
    Close(b);
    Database().SetKeepTablesOpen(true);
    Open("a");
    // The list is sorted, so the first entry is "a", ahead of "c". With keeping switched on it
    // stays listed with no uses, which is the state the rename needs.
    Close(Database().DataTableList()[0].get());
    log.clear();
    // A kept-open table is closed (with keeping switched off for that call) and then renamed.
    Database().RenameDataTable("a", &Database(), "z", false);
    EXPECT_EQ(log, (std::vector<std::string>{"close a", "rename a z"}));
    // The last entry is the renamed table, since "z" sorts after "c". It recorded the keep flag as
    // off during the close, while the next check shows the flag restored.
    EXPECT_FALSE(static_cast<TFakeTable*>(Database().DataTableList().back().get())->keepOpenAtClose);
    EXPECT_TRUE(Database().KeepTablesOpen());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"c", "z"}));
    log.clear();
    Database().DeleteDataTable("z");
    Database().DeleteDataTable("gone");  // no shared object: a temporary one does it
    EXPECT_EQ(log, (std::vector<std::string>{"close z", "delete z", "delete gone"}));
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"c"}));
}

TEST_F(DataDirectoryTest, TableExistence) {
    std::ofstream(dir.path + "disk.dat") << "x";
    Open("shared");
    // Open tables match by base name, ignoring case and folder, so "/elsewhere/shared" finds
    // "shared". With openOnly set, a table that is merely on disk does not count. "disk.txt" still
    // finds disk.dat, whereas the .idx and .blb names do not match an open table.
    struct Case {
        const char* search;
        bool openOnly, exists;
    } cases[] = {
        {"shared", true, true},  {"SHARED.dat", true, true}, {"/elsewhere/shared", true, true},
        {"disk", true, false},   {"disk", false, true},      {"Disk.DAT", false, true},
        {"disk.txt", false, true}, {"nothing", false, false}, {"shared.idx", true, false},
        {"shared.blb", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Database().DataTableExists(c.search, c.openOnly, false), c.exists) << c.search;
}

TEST_F(DataDirectoryTest, TemporaryNamesSkipExistingTables) {
    std::string first = Database().GetTempDataTableName();
    // Guards the lines below: on a shorter name, size() - 5 would wrap round and substr would
    // throw.
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(first.substr(first.size() - 4), ".dat");
    EXPECT_EQ(first.substr(first.size() - 5), "0.dat");
    // Creating the file takes the first name, so the counter has to move from 0 to 1 while the
    // rest of the name stays the same.
    std::ofstream(dir.path + first) << "x";
    std::string second = Database().GetTempDataTableName();
    EXPECT_EQ(second.substr(second.size() - 5), "1.dat");
    EXPECT_EQ(first.substr(0, first.size() - 5), second.substr(0, second.size() - 5));
    // The work tables' prefix, at most five digits of the thread and a "t" before the counter.
    EXPECT_TRUE(IsWorkTableName(first.substr(0, first.size() - 4)));
    EXPECT_EQ(first[first.size() - 6], 't');
    // The last six characters are the "t", one counter digit and ".dat"; five more are the prefix.
    // What remains is the thread's digits: a name of 16 characters has 16 - 11 = 5, the most
    // allowed.
    EXPECT_LE(first.size() - 11, 5u);
}

TEST_F(DataDirectoryTest, CopyProgressAndLogLines) {
    std::vector<std::pair<std::string, uint16_t>> steps;
    std::vector<std::string> lines;
    // The pointer given at registration comes back as the first argument. The lambda captures
    // nothing and reaches its vector through that pointer, so the type it casts to must match what
    // was registered.
    Database().SetSteppedProgressCallback(&steps, [](void* c, const std::string& s, uint16_t p) {
        static_cast<std::vector<std::pair<std::string, uint16_t>>*>(c)->push_back({s, p});
    });
    Database().SetLogCallback(&lines, [](void* c, const std::string& s) {
        static_cast<std::vector<std::string>*>(c)->push_back(s);
    });
    // Four files but three steps: the folder is dropped, the extension chooses the label
    // regardless of case, and a .txt file is not reported.
    for (const char* f : {"/x/clientes.dat", "/x/clientes.IDX", "contas.blb", "/x/notas.txt"})
        Database().DoCopyProgress(f, 40);
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, uint16_t>>{
                         {"clientes (data)", 40}, {"clientes (indexes)", 40}, {"contas (BLOBs)", 40}}));
    Database().DoLog("Backing up");
    EXPECT_EQ(lines, (std::vector<std::string>{"Backing up"}));
}

// A cursor or statement that writes what happens to it into a shared log, and leaves its
// database when it goes (as the real ones do).
struct TLoggedCursor : IDirectoryCursor {
    std::string id;
    std::vector<std::string>* log;
    TDataDirectory* owner;
    int32_t remoteID;
    TLoggedCursor(std::string i, std::vector<std::string>* l, TDataDirectory* o, int32_t r)
        : id(std::move(i)), log(l), owner(o), remoteID(r) {}
    // Calls back into the owner, so a cursor must be freed before its database or by it, never
    // after. The log line is written first, so it records when the free began.
    ~TLoggedCursor() override {
        log->push_back("free " + id);
        owner->RemoveDataCursor(this);
    }
    void Reset() override { log->push_back("reset " + id); }
    // The suffix shows only whether a pointer was passed; it is never dereferenced.
    void CheckCallbacks(void* d) override { log->push_back("callbacks " + id + (d ? " set" : "")); }
    int32_t RemoteID() const override { return remoteID; }
};

// The statement counterpart of the cursor above, with the same rule that the owner must still be
// alive when it is destroyed.
struct TLoggedStatement : IDirectoryStatement {
    std::string id;
    std::vector<std::string>* log;
    TDataDirectory* owner;
    TLoggedStatement(std::string i, std::vector<std::string>* l, TDataDirectory* o)
        : id(std::move(i)), log(l), owner(o) {}
    ~TLoggedStatement() override {
        log->push_back("free " + id);
        owner->RemoveQueryStatement(this);
    }
    void Reset() override { log->push_back("reset " + id); }
    void CheckCallbacks(void* d) override { log->push_back("callbacks " + id + (d ? " set" : "")); }
    bool LetGoOfTable(const std::string&) override { return false; }
};

TEST_F(DataDirectoryTest, CursorAndStatementRegistries) {
    // A plain pointer, because destroying the database is itself a step of the test. The cursor
    // and statement still registered at that point are freed by it, so the test must not delete
    // them.
    auto* d = new TDataDirectory(&session, "dados", dir.path, false);
    auto* c1 = new TLoggedCursor("c1", &log, d, 7);
    auto* gone = new TLoggedCursor("gone", &log, d, 8);
    d->AddDataCursor(c1);
    d->AddDataCursor(gone);
    d->AddQueryStatement(new TLoggedStatement("s1", &log, d));
    delete gone;  // removes itself
    EXPECT_EQ(d->DataCursorList().size(), 1u);
    EXPECT_EQ(d->FindCursorByRemoteID(7), c1);
    EXPECT_EQ(d->FindCursorByRemoteID(8), nullptr);
    auto attached = std::make_shared<int>(1);
    d->SetCallbackDatabaseObject(attached);
    log.clear();
    d->Reset(false);
    // With false, only the statement is reset and the cursor is left alone; with true, below, the
    // cursor follows the statement.
    EXPECT_EQ(log, (std::vector<std::string>{"reset s1"}));
    EXPECT_EQ(attached.use_count(), 1);  // Reset let it go
    log.clear();
    d->Reset(true);
    d->CheckCallbacks(&log);
    // Resets run statements first, but the callback check visits the cursor first. The log's
    // address serves here just as a non-null pointer.
    EXPECT_EQ(log, (std::vector<std::string>{"reset s1", "reset c1", "callbacks c1 set", "callbacks s1 set"}));
    log.clear();
    delete d;  // statements go first, then cursors
    // On destruction the statement is reset before it is freed, while the cursor is freed without
    // a reset.
    EXPECT_EQ(log, (std::vector<std::string>{"reset s1", "free s1", "free c1"}));
}

TEST_F(DataDirectoryTest, NamesAreCutTo60Characters) {
    TDataDirectory d(&session, std::string(80, 'n'), dir.path, false);
    EXPECT_EQ(d.Name().size(), 60u);
}

// A folder given without its trailing separator (either separator) still holds the database's files.
TEST_F(DataDirectoryTest, AFolderWithoutItsTrailingSeparatorHoldsItsFiles) {
    const std::string folder = dir.path + "sub";
    std::filesystem::create_directories(folder);
    // Both spellings must lead to the same directory: a missing separator is added, and a trailing
    // backslash becomes a slash.
    for (const std::string& given : {folder, dir.path + "sub\\"}) {
        TDataDirectory d(&session, "", given, false);
        EXPECT_EQ(d.Directory(), folder + "/");
        EXPECT_TRUE(std::filesystem::exists(folder + "/korvel.lck"));
    }
    // If the separator were left out, folder and file name would run together and the lock file
    // would land beside the folder under this name.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "subkorvel.lck"));
}

}  // namespace
