#include "engine/core/database/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/engine/errors.h"
#include "engine/core/files/file_registry.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/database/lock_test_util.h"

using namespace korvel;
using korvel::dbtest::ErrorOf;
using korvel::dbtest::InOtherProcess;
using korvel::dbtest::ProcLocksOf;
using korvel::dbtest::TOpenDatabase;
using korvel::dbtest::TTestDatabase;
using korvel::testutil::TempFolder;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

class LockFileTest : public korvel::dbtest::QuickLockTest {
protected:
    std::string LockPath() const { return dir.path + "korvel.lck"; }
};

// In a forked child: forget the files inherited from the parent, whose descriptors share the
// parent's locks, so that the child opens the folder as another process would.
void BecomeOtherProcess() { GetFileRegistry().ForgetInheritedFiles(); }

TEST_F(LockFileTest, CreatedWithTheFolderTablesAndGrownByAppending) {
    Touch(dir.path + "A.dat");
    {
        TOpenDatabase db(dir.path);
        EXPECT_FALSE(db.locks.ReadOnly());
        EXPECT_EQ(ReadBytes(LockPath()), (std::vector<uint8_t>{1, 0, 0, 0, 6, 0, 0, 0, 1, 'A'}));
        EXPECT_EQ(db.Table("B").TableID(), 2);
        EXPECT_EQ(ReadBytes(LockPath()), (std::vector<uint8_t>{2, 0, 0, 0, 8, 0, 0, 0, 1, 'A', 1, 'B'}));
        // Names compare without regard to case; a known name leaves the file alone.
        EXPECT_EQ(db.Table("a").TableID(), 1);
        EXPECT_EQ(ReadBytes(LockPath())[0], 2);
    }
    // A table whose files are gone keeps its ID; a new name gets the next one.
    std::remove((dir.path + "A.dat").c_str());
    TOpenDatabase again(dir.path);
    EXPECT_EQ(again.locks.FindDataTable("B"), 1);
    EXPECT_EQ(again.Table("C").TableID(), 3);
}

TEST_F(LockFileTest, EveryOpenerSeesTheSameIDs) {
    for (const char* n : {"t06_arec", "clientes", "fornecedores", "contas"}) Touch(dir.path + n + ".dat");
    TOpenDatabase first(dir.path);
    TOpenDatabase second(dir.path);
    ASSERT_EQ(first.locks.DataTableLocksList().size(), 4u);
    for (const auto& e : first.locks.DataTableLocksList())
        EXPECT_EQ(second.locks.FindDataTable(e->TableName()) + 1, e->TableID()) << e->TableName();
    // An entry added through one object is read by the other at its next registration.
    EXPECT_EQ(first.Table("novo").TableID(), 5);
    EXPECT_EQ(second.Table("NOVO").TableID(), 5);
    EXPECT_EQ(second.Table("outro").TableID(), 6);
    EXPECT_EQ(first.Table("outro").TableID(), 6);
}

TEST_F(LockFileTest, LockMapInBothFileSizeModes) {
    struct Case {
        bool large;
        int64_t guardFirst, guardLast, transFirst, transLast, table1First, table1Last, twFirst, twLast;
    } cases[] = {
        {true, 0x7FFFFFFFFFFF0000, 0x7FFFFFFFFFFFFFFE, 0x7FFFFFFFFFFEF000, 0x7FFFFFFFFFFEFFFF, 0x7FFFFFFFFFFDF001,
         0x7FFFFFFFFFFEEFFF, 0x7FFFFFFFEFFF0000, 0x7FFFFFFFFFFEEFFF},
        {false, 0xFFFF0000, 0xFFFFFFFE, 0xFFFEF000, 0xFFFEFFFF, 0xFFFDF001, 0xFFFEEFFF, 0xEFFF0000, 0xFFFEEFFF},
    };
    for (const auto& c : cases) {
        engine->SetLargeFileSupport(c.large);
        engine->Initialize("korvel.lck");
        TTestDatabase owner(dir.path);
        TDataDirectoryLocks l(&owner);
        EXPECT_EQ(l.GuardFirst(), c.guardFirst);
        EXPECT_EQ(l.GuardFirst() + l.GuardLength() - 1, c.guardLast);
        EXPECT_EQ(l.TransRegionFirst(), c.transFirst);
        EXPECT_EQ(l.TransRegionFirst() + l.TransRegionLength() - 1, c.transLast);
        EXPECT_EQ(l.TableRegionFirst(1), c.table1First);
        EXPECT_EQ(l.TableRegionFirst(1) + l.TableRegionLength() - 1, c.table1Last);
        EXPECT_EQ(l.TransWriteRegionFirst(), c.twFirst);
        EXPECT_EQ(l.TransWriteRegionFirst() + l.TransWriteRegionLength() - 1, c.twLast);
        // The transaction bytes of tables 1..4096 are the transaction region; the regions of tables
        // 1..4096 are the transaction-write region.
        EXPECT_EQ(l.TableTransByte(1), c.transLast);
        EXPECT_EQ(l.TableTransByte(4096), c.transFirst);
        EXPECT_EQ(l.TableRegionFirst(4096), c.twFirst);
    }
}

TEST_F(LockFileTest, UpdateCountWrapsToOne) {
    EXPECT_EQ(NextUpdateCount(1), 2);
    EXPECT_EQ(NextUpdateCount(2147483646), 2147483647);
    EXPECT_EQ(NextUpdateCount(2147483647), 1);
    WriteBytes(LockPath(), EncodeLockFile(2147483647, {"A"}));
    TOpenDatabase db(dir.path);
    EXPECT_EQ(db.locks.UpdateCount(), 2147483647);
    db.Table("B");
    EXPECT_EQ(ReadBytes(LockPath()), (std::vector<uint8_t>{1, 0, 0, 0, 8, 0, 0, 0, 1, 'A', 1, 'B'}));
}

TEST_F(LockFileTest, LongNamesAreStoredCutTo255Bytes) {
    TOpenDatabase db(dir.path);
    std::string longName(300, 'x');
    EXPECT_EQ(db.Table(longName).TableID(), 1);
    auto bytes = ReadBytes(LockPath());
    ASSERT_EQ(bytes.size(), 8u + 256u);
    EXPECT_EQ(bytes[8], 255);
    // Another opener finds the same entry under the long name.
    TOpenDatabase other(dir.path);
    EXPECT_EQ(other.Table(longName).TableID(), 1);
}

TEST_F(LockFileTest, TheDatabaseHoldsAtMost4096Tables) {
    std::vector<std::string> names;
    for (int i = 1; i <= 4095; ++i) names.push_back("t" + std::to_string(i));
    WriteBytes(LockPath(), EncodeLockFile(7, names));
    TOpenDatabase db(dir.path);
    EXPECT_EQ(db.Table("last").TableID(), 4096);
    auto before = ReadBytes(LockPath());
    EXPECT_EQ(ErrorOf([&] { db.Table("onemore"); }), 9480);
    EXPECT_EQ(ReadBytes(LockPath()), before);
}

TEST_F(LockFileTest, ReadOnlyAttributeMakesEveryLockSucceedWithoutTouchingTheFile) {
    Touch(dir.path + "A.dat");
    { TOpenDatabase create(dir.path); }
    ::chmod(LockPath().c_str(), 0444);
    auto before = ReadBytes(LockPath());
    TOpenDatabase one(dir.path), two(dir.path);
    ASSERT_TRUE(one.locks.ReadOnly());
    EXPECT_TRUE(one.Table("A").WriteLock(true));
    EXPECT_TRUE(two.Table("A").WriteLock(true));
    EXPECT_NO_THROW(one.locks.TransLockDataDirectory());
    EXPECT_NO_THROW(two.locks.TransWriteLockDataDirectory());
    one.Table("B");
    EXPECT_EQ(ReadBytes(LockPath()), before);
}

TEST_F(LockFileTest, AnUncreatableLockFileGivesReadOnly) {
    TOpenDatabase db(dir.path + "missing-folder/");
    EXPECT_TRUE(db.locks.ReadOnly());
    EXPECT_NO_THROW(db.Table("A").ReadLock());
}

TEST_F(LockFileTest, DamagedContentsAreRefusedAndKnownEntriesKept) {
    Touch(dir.path + "A.dat");
    TOpenDatabase db(dir.path);
    ASSERT_EQ(db.locks.DataTableLocksList().size(), 1u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short header", {9, 0, 0, 0, 6}},
        {"total size below 4", {9, 0, 0, 0, 2, 0, 0, 0}},
        {"total size beyond the file", {9, 0, 0, 0, 0x40, 0, 0, 0, 1, 'A'}},
        {"huge total size", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 'A'}},
        {"negative total size", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'A'}},
        {"entry runs past the end", {9, 0, 0, 0, 8, 0, 0, 0, 1, 'A', 5, 'B'}},
        // Counts start at 1 and wrap to 1: a 0 would pass for "not changed" with a new opener,
        // whose own list would then overwrite the file's.
        {"update count 0", {0, 0, 0, 0, 6, 0, 0, 0, 1, 'A'}},
        {"negative update count", {0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0, 1, 'A'}},
    };
    for (const auto& c : cases) {
        WriteBytes(LockPath(), c.bytes);
        EXPECT_EQ(ErrorOf([&] { db.locks.ReadDataTableLocks(); }), 9217) << c.what;
        EXPECT_EQ(db.locks.DataTableLocksList().size(), 1u) << c.what;
        EXPECT_EQ(db.locks.UpdateCount(), 1) << c.what;
    }
}

// A folder where another opener finishes creating the lock file just after this one found it
// missing: the moment is when the manager asks for the lock file's folder a second time.
class TLateRivalDatabase : public TTestDatabase {
public:
    using TTestDatabase::TTestDatabase;
    std::string LockFileDirectory() const override {
        if (++calls == 2) WriteBytes(LockFileDirectory() + "korvel.lck", EncodeLockFile(1, {"x", "y"}));
        return TTestDatabase::LockFileDirectory();
    }
    mutable int calls = 0;
};

TEST_F(LockFileTest, ALockFileCreatedByAnotherOpenerMeanwhileIsKept) {
    Touch(dir.path + "A.dat");
    TLateRivalDatabase owner(dir.path);
    TDataDirectoryLocks locks(&owner);
    locks.Open();
    ASSERT_GE(owner.calls, 2);
    EXPECT_EQ(ReadBytes(LockPath()), EncodeLockFile(1, {"x", "y"}));
    EXPECT_EQ(locks.FindDataTable("y"), 1);
    EXPECT_EQ(locks.FindDataTable("A"), -1);
}

TEST_F(LockFileTest, AnEmptyLockFileLeftByAFailedCreatorIsRebuilt) {
    Touch(dir.path + "A.dat");
    WriteBytes(LockPath(), {});
    TOpenDatabase db(dir.path);
    EXPECT_FALSE(db.locks.ReadOnly());
    EXPECT_EQ(db.locks.FindDataTable("A"), 0);
    EXPECT_EQ(ReadBytes(LockPath()), (std::vector<uint8_t>{1, 0, 0, 0, 6, 0, 0, 0, 1, 'A'}));
}

TEST_F(LockFileTest, InMemoryDatabaseKeepsItsLockFileInMemory) {
    {
        TOpenDatabase one("", true), two("", true);
        EXPECT_FALSE(one.locks.ReadOnly());
        EXPECT_EQ(one.Table("x").TableID(), 1);
        EXPECT_EQ(two.Table("y").TableID(), 2);
        EXPECT_EQ(two.Table("X").TableID(), 1);
        EXPECT_TRUE(one.Table("x").WriteLock(true));
        EXPECT_EQ(ErrorOf([&] { two.Table("x").ReadLock(); }), 10225);
        one.Table("x").WriteUnlock(true);
        EXPECT_FALSE(fileos::FileExists("korvel.lck"));
    }
    // The in-memory database lives as long as the process: leave it empty for the next test.
    EXPECT_EQ(GetFileRegistry().DeleteFile("korvel.lck", true), 0);
}

// ---- Lock states within one database object ----------------------------------------------------

TEST_F(LockFileTest, EntryStatesDecideWhatIsTaken) {
    TOpenDatabase db(dir.path);
    TDataTableLocks& t = db.Table("t");
    EXPECT_TRUE(t.ReadLock());
    EXPECT_FALSE(t.ReadLock());  // already held: nothing taken
    t.ReadUnlock();
    EXPECT_TRUE(t.WriteLock(true));
    EXPECT_EQ(t.LockStates(), lsWriteLocked | lsTransLocked);
    EXPECT_FALSE(t.WriteLock(true));
    EXPECT_FALSE(t.ReadLock());
    t.WriteUnlock(false);  // the transaction byte stays
    EXPECT_EQ(t.LockStates(), lsTransLocked);
    EXPECT_FALSE(t.WriteLock(true));  // takes only the region: the byte was held already
    EXPECT_EQ(t.LockStates(), lsWriteLocked | lsTransLocked);
    t.WriteUnlock(true);
    EXPECT_EQ(t.LockStates(), 0);
    EXPECT_TRUE(t.TransLock());
    EXPECT_FALSE(t.TransLock());
    t.TransUnlock();
    EXPECT_EQ(t.LockStates(), 0);
}

TEST_F(LockFileTest, DatabaseWideLocksMarkEveryEntryIncludingLaterOnes) {
    TOpenDatabase db(dir.path);
    TDataTableLocks& t = db.Table("t");
    db.locks.TransLockDataDirectory();
    // The table's byte lies inside the region held: a writer takes only the table region.
    EXPECT_FALSE(t.WriteLock(true));
    t.WriteUnlock(true);
    EXPECT_FALSE(t.ReadLock());
    // A table registered while the region is held must not try to lock its byte inside it.
    TDataTableLocks& u = db.Table("u");
    EXPECT_EQ(u.LockStates(), lsTransLocked);
    EXPECT_FALSE(u.WriteLock(true));
    u.WriteUnlock(false);
    db.locks.TransWriteLockDataDirectory();
    EXPECT_FALSE(t.WriteLock(true));
    db.locks.TransWriteUnlockDataDirectory();
    db.locks.TransUnlockDataDirectory();
    EXPECT_EQ(t.LockStates(), 0);
    EXPECT_EQ(u.LockStates(), 0);
    EXPECT_TRUE(t.ReadLock());
    t.ReadUnlock();
}

// ---- Collisions between two openers: other sessions of this process and other processes --------

// The checks a second opener runs against a first one that holds a write lock of "t", a read lock
// of "r" and the transaction byte of "x"; returns 0 or the number of the failed check.
int SecondOpenerChecks(const std::string& folder) {
    TOpenDatabase db(folder);
    if (ErrorOf([&] { db.Table("t").ReadLock(); }) != 10225) return 1;
    if (ErrorOf([&] { db.Table("t").WriteLock(true); }) != 10227) return 2;
    if (db.Table("t").LockStates() != 0) return 3;
    if (!db.Table("u").ReadLock()) return 4;  // other tables go on
    db.Table("u").ReadUnlock();
    if (!db.Table("u").WriteLock(true)) return 5;
    db.Table("u").WriteUnlock(true);
    if (!db.Table("r").ReadLock()) return 6;  // readers share
    db.Table("r").ReadUnlock();
    // A writer of r fails on the region and gives back the transaction byte it took.
    if (ErrorOf([&] { db.Table("r").WriteLock(true); }) != 10227) return 7;
    if (!db.Table("r").TransLock()) return 8;
    db.Table("r").TransUnlock();
    if (ErrorOf([&] { db.Table("x").TransLock(); }) != 10229) return 9;
    if (ErrorOf([&] { db.locks.TransLockDataDirectory(); }) != 10229) return 10;
    if (ErrorOf([&] { db.locks.TransWriteLockDataDirectory(); }) != 10229) return 11;
    return 0;
}

class CollisionTest : public LockFileTest {
protected:
    void HoldLocks(TOpenDatabase& db) {
        for (const char* n : {"t", "u", "r", "x"}) db.Table(n);
        db.Table("t").WriteLock(true);
        db.Table("r").ReadLock();
        db.Table("x").TransLock();
    }
};

TEST_F(CollisionTest, BetweenSessionsOfOneProcess) {
    TOpenDatabase first(dir.path);
    HoldLocks(first);
    EXPECT_EQ(SecondOpenerChecks(dir.path), 0);
}

TEST_F(CollisionTest, BetweenProcesses) {
    TOpenDatabase first(dir.path);
    HoldLocks(first);
    EXPECT_EQ(InOtherProcess([&] { return SecondOpenerChecks(dir.path); }), 0);
    // Once released, the other process gets them.
    first.Table("t").WriteUnlock(true);
    first.Table("r").ReadUnlock();
    first.Table("x").TransUnlock();
    EXPECT_EQ(InOtherProcess([&] {
                  TOpenDatabase db(dir.path);
                  return db.Table("t").WriteLock(true) && db.Table("x").TransLock() ? 0 : 1;
              }),
              0);
}

TEST_F(CollisionTest, DatabaseWideRegionsStopTableLocksOfOthers) {
    TOpenDatabase first(dir.path);
    first.Table("t");
    first.locks.TransLockDataDirectory();
    first.locks.TransWriteLockDataDirectory();
    EXPECT_EQ(InOtherProcess([&] {
                  TOpenDatabase db(dir.path);
                  if (ErrorOf([&] { db.Table("t").TransLock(); }) != 10229) return 1;
                  if (ErrorOf([&] { db.Table("t").ReadLock(); }) != 10225) return 2;
                  // New tables are covered as well: the regions span every possible ID.
                  if (ErrorOf([&] { db.Table("new").WriteLock(true); }) != 10227) return 3;
                  return 0;
              }),
              0);
    first.locks.TransWriteUnlockDataDirectory();
    first.locks.TransUnlockDataDirectory();
}

// A statement's write lock ends with its table's region and transaction byte let go together;
// what this process holds between the two (another table's region or transaction byte) stays
// held. "a", "b" and "c" get IDs 1, 2 and 3: a's region and c's transaction byte lie between b's
// region and b's transaction byte.
TEST_F(CollisionTest, AWriteUnlockLetsGoOfItsTwoLocksAndOfNothingBetweenThem) {
    // What the first process keeps while b's write lock comes and goes.
    for (const std::string held : {"", "a read", "c trans"}) {
        TOpenDatabase first(dir.path);
        for (const char* n : {"a", "b", "c"}) first.Table(n);
        ASSERT_EQ(first.Table("b").TableID(), 2);
        if (held == "a read") first.Table("a").ReadLock();
        if (held == "c trans") first.Table("c").TransLock();
        first.Table("b").WriteLock(true);
        first.Table("b").WriteUnlock(true);
        EXPECT_EQ(first.Table("b").LockStates(), 0) << held;
        EXPECT_EQ(InOtherProcess([&] {
                      TOpenDatabase db(dir.path);
                      // b's region and transaction byte are both free.
                      if (!db.Table("b").WriteLock(true)) return 1;
                      db.Table("b").WriteUnlock(true);
                      if (held == "a read" && ErrorOf([&] { db.Table("a").WriteLock(true); }) != 10227) return 2;
                      if (held == "c trans" && ErrorOf([&] { db.Table("c").TransLock(); }) != 10229) return 3;
                      return 0;
                  }),
                  0)
            << held;
        if (held == "a read") first.Table("a").ReadUnlock();
        if (held == "c trans") first.Table("c").TransUnlock();
    }
}

TEST_F(LockFileTest, HeldLocksAppearInProcLocksAtTheMapsOffsets) {
    TOpenDatabase db(dir.path);
    TDataTableLocks& t = db.Table("t");
    TDataTableLocks& u = db.Table("u");
    t.WriteLock(true);
    u.ReadLock();
    std::vector<std::pair<int64_t, int64_t>> locks;
    auto has = [&](int64_t first, int64_t last) {
        for (auto& l : locks)
            if (l.first == first && l.second == last) return true;
        return false;
    };
    const int64_t region = 0x7FFFFFFFFFFEF000 - 0xFFFF;  // table 1 in large-file mode
    const int64_t uByte = region - 0xFFFF + u.ReadLockSlot() - 1;
    // /proc/locks is read a page at a time, and locks that other processes let go of meanwhile
    // shift the rest: a read can pass over a held lock. The locks here stay held, so what any of
    // a few reads shows is held.
    for (int read = 0; read < 200; ++read) {
        auto more = ProcLocksOf(LockPath());
        locks.insert(locks.end(), more.begin(), more.end());
        if (has(region, region + 0xFFFE) && has(0x7FFFFFFFFFFEFFFF, 0x7FFFFFFFFFFEFFFF) && has(uByte, uByte)) break;
    }
    EXPECT_TRUE(has(region, region + 0xFFFE));
    EXPECT_TRUE(has(0x7FFFFFFFFFFEFFFF, 0x7FFFFFFFFFFEFFFF));  // transaction byte of table 1
    EXPECT_GE(uByte, region - 0xFFFF);
    EXPECT_LE(uByte, region - 2);  // readers never use a region's last byte
    EXPECT_TRUE(has(uByte, uByte));
    t.WriteUnlock(true);
    u.ReadUnlock();
    locks = ProcLocksOf(LockPath());
    for (auto& l : locks) EXPECT_GE(l.first, 0x4000000000000000) << "only the share lock stays";
}

// A process forked after it drew read-lock slots draws its own from then on: parent and child
// never follow one sequence (their readers would keep meeting on the same bytes).
TEST_F(LockFileTest, AForkedChildDrawsOtherReadSlotsThanItsParent) {
    // Both processes do the same after the fork: open the folder again and read-lock a table.
    auto draw = [&] {
        TOpenDatabase db(dir.path);
        TDataTableLocks& t = db.Table("t");
        std::vector<uint16_t> slots;
        for (int i = 0; i < 4; ++i) {
            t.ReadLock();
            slots.push_back(t.ReadLockSlot());
            t.ReadUnlock();
        }
        return slots;
    };
    draw();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        BecomeOtherProcess();
        const std::vector<uint16_t> slots = draw();
        const auto bytes = static_cast<ssize_t>(slots.size() * sizeof(uint16_t));
        ::_exit(::write(out[1], slots.data(), static_cast<size_t>(bytes)) == bytes ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    const std::vector<uint16_t> parent = draw();
    std::vector<uint16_t> child(parent.size());
    const auto bytes = static_cast<ssize_t>(child.size() * sizeof(uint16_t));
    EXPECT_EQ(::read(out[0], child.data(), static_cast<size_t>(bytes)), bytes);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(parent, child);
    ::close(out[0]);
    ::close(out[1]);
}

TEST_F(LockFileTest, FirstOpenersRacingAgreeOnTheIDs) {
    for (int i = 0; i < 12; ++i) Touch(dir.path + "tab" + std::to_string(i) + ".dat");
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            try {
                BecomeOtherProcess();
                TOpenDatabase db(dir.path);
                if (db.locks.ReadOnly()) ::_exit(2);
                db.Table("own" + std::to_string(p));
                std::ofstream out(dir.path + "view" + std::to_string(p) + ".txt");
                for (int i = 0; i < 12; ++i) {
                    std::string n = "tab" + std::to_string(i);
                    out << n << '=' << db.locks.FindDataTable(n) << '\n';
                }
            } catch (...) {
                ::_exit(99);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    std::string first;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(dir.path + "view" + std::to_string(p) + ".txt");
        std::string view((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (p == 0) first = view;
        EXPECT_EQ(view, first) << "process " << p;
    }
    TOpenDatabase db(dir.path);
    EXPECT_EQ(db.locks.DataTableLocksList().size(), 12u + kProcesses);
}

}  // namespace

namespace {

// A lock file whose table list cannot be read is rebuilt from the folder's tables when nobody else
// has the folder open; with another opener the open fails with an engine error naming the lock
// file, never into a silently read-only database.
TEST_F(LockFileTest, ADamagedLockFileIsRebuiltOnlyWhenNoOneElseHasItOpen) {
    Touch(dir.path + "A.dat");
    Touch(dir.path + "B.dat");
    const std::vector<uint8_t> damaged = {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 'A'};
    {
        // Another process holds the folder open with the good list.
        { TOpenDatabase first(dir.path); }
        vermana_test::HoldingChild other([&] {
            GetFileRegistry().ForgetInheritedFiles();
            try {
                static TOpenDatabase* held = new TOpenDatabase(dir.path);
                return held->locks.ReadOnly() ? 1 : 0;
            } catch (...) {
                return 2;
            }
        });
        ASSERT_EQ(other.SetupResult(), 0);
        WriteBytes(LockPath(), damaged);
        try {
            TOpenDatabase db(dir.path);
            ADD_FAILURE() << "opened a damaged lock file that another process holds";
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORVEL_HEADERCORRUPT);
            EXPECT_NE(std::string(e.what()).find("korvel.lck"), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadBytes(LockPath()), damaged) << "left as it was while in use";
    }
    // Alone: rebuilt, writable, every table with an entry.
    TOpenDatabase db(dir.path);
    EXPECT_FALSE(db.locks.ReadOnly());
    const std::vector<uint8_t> rebuilt = ReadBytes(LockPath());
    EXPECT_TRUE(rebuilt == EncodeLockFile(1, {"A", "B"}) || rebuilt == EncodeLockFile(1, {"B", "A"}));
    EXPECT_GE(db.locks.FindDataTable("A"), 0);
    EXPECT_GE(db.locks.FindDataTable("B"), 0);
}

// A database object that opened the folder before its lock file was damaged reads the list again
// when it opens a table: the error names the lock file, every time.
TEST_F(LockFileTest, ADamagedLockFileReadByAnOpenDatabaseIsNamed) {
    Touch(dir.path + "A.dat");
    TOpenDatabase db(dir.path);
    WriteBytes(LockPath(), {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 'A'});
    for (const char* table : {"A", "B"}) {
        try {
            db.Table(table);
            ADD_FAILURE() << "read a damaged table list";
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORVEL_READERR);
            EXPECT_NE(std::string(e.what()).find("korvel.lck"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
