#include "engine/core/database/table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/engine/errors.h"
#include "tests/engine/core/database/test_util.h"

using namespace korvel;
using namespace korvel::dbtest;

namespace {

class SharedTableTest : public DatabaseTest {};

TEST_F(SharedTableTest, CreatedTablesGetTheirFilesAndLockFileEntries) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "B", false);
    for (const char* f : {"A.dat", "A.idx", "A.blb", "B.dat", "B.idx"})
        EXPECT_TRUE(std::filesystem::exists(Path(f))) << f;
    EXPECT_FALSE(std::filesystem::exists(Path("B.blb")));

    TDataTable& a = OpenTable(Db(), "A");
    TDataTable& b = OpenTable(Db(), "B");
    EXPECT_EQ(a.FieldCount(), 3);
    EXPECT_EQ(a.BlobFieldCount(), 1);
    EXPECT_EQ(a.DataFile().Description(), "Tabela A");
    ASSERT_NE(a.DataTableLocks(), nullptr);
    EXPECT_EQ(a.LockTableID(), 1);
    EXPECT_EQ(b.LockTableID(), 2);
    // The folder held no table when the lock file was made; each open appended its name.
    EXPECT_EQ(Bytes("korvel.lck"), (std::vector<uint8_t>{3, 0, 0, 0, 8, 0, 0, 0, 1, 'A', 1, 'B'}));
    Close(Db(), a);
    Close(Db(), b);
    EXPECT_FALSE(Db().HasOpenTables());
}

// Each open of a table is closed once: a second close through the database, or of the table itself,
// is a fault of its caller, and a build with assertions stops at it.
TEST_F(SharedTableTest, ASecondCloseStopsABuildWithAssertions) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    CreateTable(Db(), "A");
    Db().SetKeepTablesOpen(true);  // the closed table stays in the database's list
    TDataTable& a = OpenTable(Db(), "A");
    Close(Db(), a);
    EXPECT_DEATH(Close(Db(), a), "UseCount");
    TDataTable& again = OpenTable(Db(), "A");
    again.CloseTable(false, false);
    EXPECT_DEATH(again.CloseTable(false, false), "FUseCount > 0");
#endif
}

// A result held in memory has only empty files on disk (holding its name): those a dead process left
// go at the next open that has the database to itself; a table named by digits that holds anything
// stays, and so does an empty file while another opener is there.
TEST_F(SharedTableTest, EmptyResultFilesADeadProcessLeftGoAtTheNextOnlyOpen) {
    CreateTable(Db(), "2023");
    for (const char* f : {"123450.dat", "123450.idx", "123451.blb", "77.txt"}) std::ofstream(Path(f)).flush();
    OpenDatabase(session).reset();
    for (const char* f : {"123450.dat", "123450.idx", "123451.blb"})
        EXPECT_TRUE(std::filesystem::exists(Path(f))) << f << " went under another opener";
    db.reset();
    Db();
    for (const char* f : {"123450.dat", "123450.idx", "123451.blb"})
        EXPECT_FALSE(std::filesystem::exists(Path(f))) << f << " left behind";
    for (const char* f : {"2023.dat", "2023.idx", "2023.blb", "77.txt"})
        EXPECT_TRUE(std::filesystem::exists(Path(f))) << f;
}

TEST_F(SharedTableTest, AnEncryptedTableOpensOnlyWithItsPassword) {
    std::vector<TFieldDefinition> fields = tftest::SampleFields();
    TIndexDefinitions defs;
    defs[0] = AutoPrimaryIndexDefinition();
    defs[kTextIndexSlot] = tftest::TextIndexDefinition();
    ISharedTable* created = Db().CreateDataTable("S", false, [&](ISharedTable& s) {
        static_cast<TDataTable&>(s).CreateTable(0, 1, 0, true, "segredo", "", 4096, 512, 0, fields, 0, defs, false,
                                                false);
    });
    AppendRecords(static_cast<TDataTable&>(*created), 2);
    Db().CloseDataTable(created, false, false, false, false);

    TDataSession other(engine);
    auto d = OpenDatabase(other);
    EXPECT_EQ(ErrorOf([&] { OpenTable(*d, "S"); }), KORVEL_NOTSUFFTABLERIGHTS);
    EXPECT_FALSE(d->HasOpenTables());
    other.AddPassword("segredo");
    TDataTable& s = OpenTable(*d, "S");
    EXPECT_EQ(s.DataFile().GetFieldDefinitionByPos(2)->FieldName, "Name");
    EXPECT_EQ(s.RecordCount(), 2);
    Close(*d, s);
}

// The secondary and unique indexes live in the index file alone: without it an ordinary open
// refuses, naming the file, and makes nothing; the repair's open makes it anew.
TEST_F(SharedTableTest, AMissingIndexFileIsRefusedAndOnlyTheRepairsOpenRecreatesIt) {
    CreateTable(Db(), "A");
    std::filesystem::remove(Path("A.idx"));
    Db().SetKeepTablesOpen(true);
    try {
        OpenTable(Db(), "A");
        ADD_FAILURE() << "opened without its index file";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, KORVEL_OSENOENT);
        EXPECT_EQ(e.Context.TableName, "A.idx");
        EXPECT_NE(std::string(e.what()).find("'A.idx'"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Path("A.idx")));
    EXPECT_FALSE(Db().HasOpenTables());
    TDataTable& a = static_cast<TDataTable&>(*Db().OpenDataTable("A", "", false, false, false, false, false, false));
    EXPECT_TRUE(a.MissingIndex());
    EXPECT_EQ(a.IndexFile().IndexCount(), 0);
    EXPECT_EQ(a.IndexFile().IndexDefinitions()[0].KeyFields[0], kRecordIDFieldNum);
    EXPECT_EQ(a.IndexFile().IndexDefinitions()[0].KeySize, 5);
    EXPECT_EQ(a.IndexFile().IndexDefinitions()[kTextIndexSlot].IndexName, "Sys Text");
    // Once the indexes are rebuilt the flag goes, also for later opens of the kept table.
    a.ClearMissingIndex();
    Close(Db(), a);
    TDataTable& again = OpenTable(Db(), "A");
    EXPECT_EQ(&again, &a);
    EXPECT_FALSE(again.MissingIndex());
    Close(Db(), again);
}

TEST_F(SharedTableTest, AnUnreadableIndexFileIsKept) {
    CreateTable(Db(), "A");
    // A header that reads, then definitions cut short.
    std::vector<uint8_t> idx = Bytes("A.idx");
    idx.resize(600);
    tftest::WriteBytes(Path("A.idx"), idx);
    EXPECT_NE(ErrorOf([&] { OpenTable(Db(), "A"); }), 0);
    EXPECT_EQ(Bytes("A.idx"), idx);
    EXPECT_FALSE(Db().HasOpenTables());
}

// An index file whose reads fail while failing is set, as a failing disk makes them.
class TUnreadableIndexFile final : public TIndexFile {
public:
    using TIndexFile::TIndexFile;
    static inline bool failing = false;
    int32_t Read(void* buffer, int32_t numBytes, bool ignoreLessBytes) override {
        if (failing) RaiseFileError(KORVEL_READERR);
        return TIndexFile::Read(buffer, numBytes, ignoreLessBytes);
    }
};

// Tables opened while it lives get index files whose reads fail (until failing is cleared).
struct TUnreadableIndexes {
    TUnreadableIndexes() {
        TDataTable::SetIndexFileFactory([](IBufferedFileOwner* owner, TDataFile* dataFile) {
            return std::make_unique<TUnreadableIndexFile>(owner, dataFile);
        });
        TUnreadableIndexFile::failing = true;
    }
    ~TUnreadableIndexes() {
        TUnreadableIndexFile::failing = false;
        TDataTable::SetIndexFileFactory(nullptr);
    }
};

TEST_F(SharedTableTest, AReadErrorOfTheIndexFileRaisesAndKeepsEveryDefinition) {
    TIndexDefinitions defs;
    defs[0] = AutoPrimaryIndexDefinition();
    defs[1].IndexName = "ByName";
    defs[1].KeyFieldCount = 1;
    defs[1].KeyFields[0] = 2;
    defs[1].KeySize = 12 + 4;
    defs[kTextIndexSlot] = tftest::TextIndexDefinition();
    ISharedTable* created = Db().CreateDataTable("A", false, [&](ISharedTable& s) {
        static_cast<TDataTable&>(s).CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, tftest::SampleFields(), 1, defs,
                                                false, false);
    });
    Db().CloseDataTable(created, false, false, false, false);
    const auto idx = Bytes("A.idx");

    const TUnreadableIndexes unreadable;
    EXPECT_EQ(ErrorOf([&] { OpenTable(Db(), "A"); }), KORVEL_READERR);
    EXPECT_FALSE(Db().HasOpenTables());
    EXPECT_EQ(Bytes("A.idx"), idx);

    // Once the file reads again, the table has its secondary index as before.
    TUnreadableIndexFile::failing = false;
    TDataTable& a = OpenTable(Db(), "A");
    EXPECT_FALSE(a.MissingIndex());
    EXPECT_EQ(a.IndexFile().IndexCount(), 1);
    EXPECT_EQ(a.IndexFile().IndexDefinitions()[1].IndexName, "ByName");
    Close(Db(), a);
}

// The code and the table name of the engine error a call raises.
template <class Fn>
std::pair<int, std::string> ErrorAndTable(Fn fn) {
    try {
        fn();
    } catch (const EEngineError& e) {
        return {e.ErrorCode, e.Context.TableName};
    }
    return {0, ""};
}

TEST_F(SharedTableTest, ErrorsAboutTableFilesNameTheTable) {
    using R = std::pair<int, std::string>;
    EXPECT_EQ(ErrorAndTable([&] { OpenTable(Db(), "Nada"); }), (R{KORVEL_OSENOENT, "Nada"}));
    CreateTable(Db(), "A");
    CreateTable(Db(), "B");
    std::filesystem::remove(Path("B.idx"));
    EXPECT_EQ(ErrorAndTable([&] { Db().DeleteDataTable("B"); }), (R{KORVEL_OSENOENT, "B"}));
    TDataTable& a = OpenTable(Db(), "A", true);
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  return ErrorAndTable([&] { OpenTable(*other, "A"); }) == R{KORVEL_OSEACCES, "A"} ? 0 : 1;
              }),
              0);
    Close(Db(), a);
    const TUnreadableIndexes unreadable;
    EXPECT_EQ(ErrorAndTable([&] { OpenTable(Db(), "A"); }), (R{KORVEL_READERR, "A"}));
}

TEST_F(SharedTableTest, ReadOnlyFilesOpenTheTableReadOnlyWithoutLocks) {
    CreateTable(Db(), "A");
    ::chmod(Path("A.dat").c_str(), 0444);
    TDataTable& a = OpenTable(Db(), "A");
    EXPECT_TRUE(a.ReadOnly());
    EXPECT_TRUE(a.MarkedReadOnly());
    EXPECT_EQ(a.DataTableLocks(), nullptr);
    EXPECT_EQ(Bytes("korvel.lck").size(), 8u);  // no entry was added
    Close(Db(), a);
}

TEST_F(SharedTableTest, ChangeDetectionDropsTheCacheOnceAfterAnotherWriter) {
    CreateTable(Db(), "A");
    TDataTable& mine = OpenTable(Db(), "A");
    AppendRecords(mine, 2);
    EXPECT_GT(mine.DataFile().BufferCount(), 0);
    EXPECT_FALSE(mine.PerformChangeDetection());
    EXPECT_GT(mine.DataFile().BufferCount(), 0);

    ASSERT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  TDataTable& t = OpenTable(*other, "A");
                  AppendRecords(t, 1);
                  return t.RecordCount() == 3 ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(mine.PerformChangeDetection());
    EXPECT_EQ(mine.DataFile().BufferCount(), 0);
    EXPECT_EQ(mine.RecordCount(), 3);
    EXPECT_FALSE(mine.PerformChangeDetection());
    Close(Db(), mine);
}

// The last statement on a table kept its read byte; opening the table again takes it back for the
// open's reads and lets it go after them, leaving no lock held that no one would release.
TEST_F(SharedTableTest, AnOpenLetsGoOfTheReadLockItTookBack) {
    CreateTable(Db(), "A");
    for (int i = 0; i < 5; ++i) {
        TDataTable& t = OpenTable(Db(), "A");
        TDataTableLocks* entry = t.DataTableLocks();
        ASSERT_NE(entry, nullptr);
        entry->ReadLock();
        entry->ReadUnlock(true);
        Close(Db(), t);
        TDataTable& again = OpenTable(Db(), "A");
        EXPECT_EQ(again.DataTableLocks()->LockStates(), 0);
        Close(Db(), again);
    }
}

TEST_F(SharedTableTest, ATableFileEmptiedByAnotherProgramGivesAnErrorNotACrash) {
    CreateTable(Db(), "A");
    // In a child: a crash there shows as a failed exit instead of ending the tests.
    const int exit = InOtherProcess([&] {
        TDataSession s(engine);
        auto db = OpenDatabase(s);
        TDataTable& t = OpenTable(*db, "A");
        AppendRecords(t, 2);
        t.PerformChangeDetection();  // the header is seen through its mapping from here on
        std::filesystem::resize_file(Path("A.dat"), 0);
        try {
            t.PerformChangeDetection();
        } catch (const EEngineError&) {
            return 0;
        }
        return 2;  // a header read from nothing
    });
    EXPECT_EQ(exit, 0);
}

TEST_F(SharedTableTest, AFlushOfIndexPagesAlone) {
    CreateTable(Db(), "A");
    TDataTable& a = OpenTable(Db(), "A");
    const int32_t before = UnpackDataHeader(Bytes("A.dat").data()).Common.UpdateStamp;
    TBuffer* page = nullptr;
    ASSERT_TRUE(a.IndexFile().GetBuffer(nullptr, 0, 1, false, 0, page));
    page->SetIsDirty(true);
    a.IndexFile().PutBuffer(page);
    a.FlushBuffers(false, false, false, false, false);
    // Other processes compare only the data header: its stamp moved with the index header.
    EXPECT_EQ(UnpackDataHeader(Bytes("A.dat").data()).Common.UpdateStamp, before + 1);
    Close(Db(), a);
}

TEST_F(SharedTableTest, ClosingATemporaryExclusiveTableDiscardsItsBuffers) {
    CreateTable(Db(), "T");
    const auto before = Bytes("T.dat");
    TDataTable& t = OpenTable(Db(), "T", true);
    t.SetTemporary(true);
    AppendRecords(t, 3, false);  // an exclusive table writes lazily
    EXPECT_EQ(Bytes("T.dat"), before);
    Db().CloseDataTable(&t, true, false, false, false);
    EXPECT_EQ(Bytes("T.dat"), before);
}

TEST_F(SharedTableTest, RenamingWithBackupExtensionsReplacesOldBackups) {
    CreateTable(Db(), "A");
    tftest::WriteBytes(Path("B.dbk"), {1, 2, 3});
    const auto data = Bytes("A.dat");
    Db().RenameDataTable("A", nullptr, "B", true);
    EXPECT_EQ(Bytes("B.dbk"), data);
    EXPECT_TRUE(std::filesystem::exists(Path("B.ibk")));
    EXPECT_TRUE(std::filesystem::exists(Path("B.bbk")));
    EXPECT_FALSE(std::filesystem::exists(Path("A.dat")));
}

TEST_F(SharedTableTest, AKeptTableRenamedLocksUnderItsNewName) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "C");
    Db().SetKeepTablesOpen(true);
    Close(Db(), OpenTable(Db(), "A"));  // kept open, with the entry of A
    Db().RenameDataTable("A", nullptr, "B", false);
    TDataTable& b = OpenTable(Db(), "B");
    // Another process opening B must meet this object's locks of B.
    EXPECT_EQ(b.LockTableID(), 2);
    b.WriteLockTable();
    EXPECT_EQ(InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  return ErrorOf([&] { OpenTable(*other, "B"); }) == KORVEL_READLOCK ? 0 : 1;
              }),
              0);
    b.WriteUnlockTable();
    Close(Db(), b);
}

TEST_F(SharedTableTest, AFailedCreationKeepsFilesItDidNotCreate) {
    // Another process's temporary table already has the name.
    tftest::WriteBytes(Path("T.dat"), {9, 9, 9});
    EXPECT_NE(ErrorOf([&] { CreateTable(Db(), "T", true, true, true); }), 0);
    EXPECT_EQ(Bytes("T.dat"), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_FALSE(std::filesystem::exists(Path("T.idx")));
}

TEST_F(SharedTableTest, DeleteRaisesForAMissingIndexFileOnly) {
    CreateTable(Db(), "A", false);
    CreateTable(Db(), "B");
    std::filesystem::remove(Path("B.idx"));
    Db().DeleteDataTable("A");
    EXPECT_FALSE(std::filesystem::exists(Path("A.dat")));
    EXPECT_EQ(ErrorOf([&] { Db().DeleteDataTable("B"); }), KORVEL_OSENOENT);
}

// What a second opener of the folder meets while this one holds a write lock on A, then a record
// lock and a semaphore: 0 when everything collided as it should.
int SecondOpener(TDataEngine* engine, const std::string& folder) {
    TDataSession s(engine);
    s.SetLockRetries(2);
    s.SetLockWait(1);
    TDataDirectory d(&s, "dados", folder, false);
    // Opening reads the headers under the read lock.
    if (ErrorOf([&] { d.OpenDataTable("A", "", false, false, false, false, false, true); }) != KORVEL_READLOCK)
        return 1;
    TDataTable& b = static_cast<TDataTable&>(*d.OpenDataTable("B", "", false, false, false, false, false, true));
    if (ErrorOf([&] { b.ReadLockTable(); }) != 0) return 2;
    b.ReadUnlockTable();
    return 0;
}

int SecondLocker(TDataEngine* engine, const std::string& folder) {
    TDataSession s(engine);
    s.SetLockRetries(2);
    s.SetLockWait(1);
    TDataDirectory d(&s, "dados", folder, false);
    TDataTable& a = static_cast<TDataTable&>(*d.OpenDataTable("A", "", false, false, false, false, false, true));
    if (ErrorOf([&] { a.LockRecord(1); }) != KORVEL_RECLOCKFAILED) return 1;
    if (ErrorOf([&] { a.LockRecord(2); }) != 0) return 2;
    a.UnlockRecord(2);
    if (a.LockSemaphore(5)) return 3;
    return a.LockSemaphore(6) ? 0 : 4;
}

TEST_F(SharedTableTest, LocksCollideBetweenProcessesAndBetweenSessions) {
    CreateTable(Db(), "A");
    CreateTable(Db(), "B");
    TDataTable& a = OpenTable(Db(), "A");
    AppendRecords(a, 2);
    const std::string folder = dir.path;
    for (bool otherProcess : {true, false}) {
        SCOPED_TRACE(otherProcess ? "other process" : "other session");
        auto run = [&](int (*check)(TDataEngine*, const std::string&)) {
            return otherProcess ? InOtherProcess([&] { return check(engine, folder); }) : check(engine, folder);
        };
        a.WriteLockTable();
        EXPECT_EQ(run(SecondOpener), 0);
        a.WriteUnlockTable();
        a.LockRecord(1);
        a.ReadUnlockTable();
        ASSERT_TRUE(a.LockSemaphore(5));
        EXPECT_EQ(run(SecondLocker), 0);
        a.UnlockRecord(1);
        a.UnlockSemaphore(5);
    }
    Close(Db(), a);
}

TEST_F(SharedTableTest, AnIndexBackupComesBack) {
    CreateTable(Db(), "A");
    testutil::TempFolder work;
    TDataDirectory temp(&session, "work", work.path, false);
    TDataTable& a = OpenTable(Db(), "A", true);
    const auto original = Bytes("A.idx");
    a.InternalBackupIndex(temp);
    EXPECT_EQ(tftest::ReadBytes(work.path + "A.ibk"), original);
    a.EmptyIndex();
    a.FlushBuffers(false, false, true, false, false);
    ASSERT_NE(Bytes("A.idx"), original);
    // Restored from another database's folder: the saved copy moves beside the table.
    a.InternalRestoreIndex(temp, false, false);
    EXPECT_EQ(Bytes("A.idx"), original);
    EXPECT_FALSE(std::filesystem::exists(work.path + "A.ibk"));
    EXPECT_EQ(Bytes("A.ibk"), original);
    a.InternalRestoreIndex(Db(), true, true);
    EXPECT_FALSE(std::filesystem::exists(Path("A.ibk")));
    Close(Db(), a);
}

}  // namespace
