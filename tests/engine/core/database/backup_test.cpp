/*
 * Backs up tables into a single file and restores them, checking the bytes of that file, the log
 * lines, the progress steps and what is left in the database folder. The fixture makes one table
 * with a BLOB field and one without, and collects the log through a callback; the tests then write
 * a backup, change or damage something, and restore. One set of helpers decodes the backup layout
 * and its counterpart builds malformed files in the same layout, so the two must change together.
 * Failures are forced with open tables, a file size limit, a lost lock and reserved file names. A
 * table must be closed before it is restored, because a restore refuses one that is open.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/database/table_swap.h"
#include "engine/core/files/compressed_copy.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/engine/errors.h"
#include "tests/engine/core/database/test_util.h"

using namespace korvel;
using namespace korvel::dbtest;

namespace {

// Reads the backup layout back.
struct TReader {
    // Only a reference is kept, so the bytes must outlive the reader. The tests therefore store
    // the file's contents in a local first and do not pass a temporary.
    const std::vector<uint8_t>& b;
    // Each read moves this position forward, so fields have to be read in file order, and a field
    // of no interest is skipped by reading it and dropping the result.
    size_t p = 0;
    // Reads n bytes, least significant first: 2C 01 gives 0x2C + (0x01 << 8) = 300. The result is
    // unsigned and n can be at most 8. Reading past the end throws, through at().
    uint64_t Int(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(b.at(p++)) << (8 * i);
        return v;
    }
    // A string is one length byte followed by its characters, with no terminator: "A.dat" is
    // stored as 05 and five characters.
    std::string Str() {
        size_t n = b.at(p++);
        std::string s(b.begin() + static_cast<ptrdiff_t>(p), b.begin() + static_cast<ptrdiff_t>(p + n));
        p += n;
        return s;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> v(b.begin() + static_cast<ptrdiff_t>(p), b.begin() + static_cast<ptrdiff_t>(p + n));
        p += n;
        return v;
    }
};

// The counterpart of TReader::Int. Callers cast negative numbers to the unsigned type of the same
// width, so -1 written in 4 bytes becomes FF FF FF FF.
void PutInt(std::vector<uint8_t>& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The length must fit in one byte, so this is for strings of up to 255 characters.
void PutStr(std::vector<uint8_t>& b, const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Table A has a BLOB field and so three files, table B has none and so two. Backing up both covers
// each shape of table entry.
class BackupTest : public DatabaseTest {
protected:
    // B gets four records, the count later tests look for after a restore or a rollback, and is
    // closed again so that it can be replaced.
    void SetUp() override {
        DatabaseTest::SetUp();
        // The callback is a plain function without captures, so the vector it fills is passed
        // along as the context pointer.
        Db().SetLogCallback(&logLines, [](void* c, const std::string& line) {
            static_cast<std::vector<std::string>*>(c)->push_back(line);
        });
        CreateTable(Db(), "A");
        CreateTable(Db(), "B", false);
        TDataTable& b = OpenTable(Db(), "B");
        AppendRecords(b, 4);
        Close(Db(), b);
        backupName = Path("copia.bkp");
    }
    // The folder without its trailing separator, which is how the log lines name the database.
    std::string Database() const { return dir.path.substr(0, dir.path.size() - 1); }

    std::vector<std::string> logLines;
    std::string backupName;
};

TEST_F(BackupTest, LayoutOfABackupOfTwoTables) {
    // One table is named with its extension and one without; the header read below lists both
    // without it.
    ASSERT_TRUE(Db().Backup(backupName, "Mensal", 0, {"A", "B.dat"}, false, false)) << logLines.back();
    const auto file = Bytes("copia.bkp");
    TReader r{file};
    uint8_t signature[16];
    MD5DigestToBytes(engine->SignatureDigest(), signature);
    EXPECT_EQ(r.Bytes(16), std::vector<uint8_t>(signature, signature + 16));
    EXPECT_EQ(r.Int(8), 44300u);
    // These eight bytes are not compared, but they must be read to bring the position to the
    // description.
    r.Int(8);
    EXPECT_EQ(r.Str(), "Mensal");
    EXPECT_EQ(r.Int(4), 2u);
    EXPECT_EQ(r.Str(), "A");
    EXPECT_EQ(r.Str(), "B");
    // The expected order of the entries: the tables as listed in the header, and within each one
    // data, index and then BLOBs if it has them.
    struct {
        const char* table;
        int blobFields;
        std::vector<const char*> files;
    } tables[] = {{"A", 1, {"A.dat", "A.idx", "A.blb"}}, {"B", 0, {"B.dat", "B.idx"}}};
    for (const auto& t : tables) {
        for (size_t k = 0; k < t.files.size(); ++k) {
            EXPECT_EQ(r.Str(), t.files[k]);
            // The BLOB field count follows the name of the data file only. For the other files the
            // size comes straight after the name.
            if (k == 0) {
                EXPECT_EQ(static_cast<int>(r.Int(4)), t.blobFields);
            }
            // With compression 0 the contents are stored as they are, so they can be compared with
            // the file on disk byte for byte.
            const auto contents = Bytes(t.files[k]);
            EXPECT_EQ(r.Int(8), contents.size());
            EXPECT_EQ(r.Bytes(contents.size()), contents) << t.files[k];
        }
    }
    // The reader ends exactly at the end of the file, so nothing follows the last table.
    EXPECT_EQ(r.p, file.size());

    std::string description;
    double when = 0;
    std::vector<std::string> names;
    ASSERT_TRUE(Db().BackupInfo(backupName, description, when, names));
    EXPECT_EQ(description, "Mensal");
    EXPECT_GT(when, 40000.0);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    // rfind with start position 0 and result 0 is a test for a prefix. The whole line cannot be
    // compared because it ends in the time of the run.
    EXPECT_EQ(logLines.front().rfind("Backup of database " + Database() + " started at ", 0), 0u);
    EXPECT_EQ(logLines.back().rfind("Backup of database " + Database() + " completed at ", 0), 0u);
}

// Every log line of a backup and a restore of two tables, in order; "*" stands for the
// date and time at the end of a line.
TEST_F(BackupTest, LogLinesOfABackupAndARestore) {
    // The sizes are taken while the expected lines are built, before the backup. They hold for the
    // restore too, as the tables do not change in between.
    auto size = [&](const char* file) { return std::to_string(Bytes(file).size()); };
    const std::string d = Database();
    const std::vector<std::string> backupLines{
        "Backup of database " + d + " started at *",
        "Backup file " + backupName + " created",
        "Starting backup of table A",
        "Backing up table A (data) " + size("A.dat") + " bytes",
        "Backing up table A (index) " + size("A.idx") + " bytes",
        "Backing up table A (BLOBs) " + size("A.blb") + " bytes",
        "Backup of table A completed",
        "Starting backup of table B",
        "Backing up table B (data) " + size("B.dat") + " bytes",
        "Backing up table B (index) " + size("B.idx") + " bytes",
        "Backup of table B completed",
        "Backup of database " + d + " completed at *",
    };
    const std::vector<std::string> restoreLines{
        "Restore of database " + d + " started at *",
        "Backup file " + backupName + " read",
        "Starting restore of table A",
        "Restoring table A (data) " + size("A.dat") + " bytes",
        "Restoring table A (indexes) " + size("A.idx") + " bytes",
        "Restoring table A (BLOBs) " + size("A.blb") + " bytes",
        "Restore of table A completed",
        "Starting restore of table B",
        "Restoring table B (data) " + size("B.dat") + " bytes",
        "Restoring table B (indexes) " + size("B.idx") + " bytes",
        "Restore of table B completed",
        "Restore of database " + d + " completed at *",
    };
    // The size is asserted first, because the loop indexes both lists. An ASSERT leaves only this
    // lambda, not the test around it.
    auto check = [&](const std::vector<std::string>& expected) {
        ASSERT_EQ(logLines.size(), expected.size()) << logLines.back();
        for (size_t i = 0; i < expected.size(); ++i) {
            const std::string& e = expected[i];
            if (e.back() == '*') {
                EXPECT_EQ(logLines[i].rfind(e.substr(0, e.size() - 1), 0), 0u) << logLines[i];
                // The pattern's size includes the star, so the line must be at least 6 characters
                // longer than the fixed text before the star.
                EXPECT_GT(logLines[i].size(), e.size() + 4) << logLines[i];  // a date and time follow
            } else {
                EXPECT_EQ(logLines[i], e);
            }
        }
    };
    ASSERT_TRUE(Db().Backup(backupName, "", 0, {"A", "B"}, false, false));
    check(backupLines);
    logLines.clear();
    // The tables are asked for as B, A, but the expected lines have A first: a restore follows the
    // order in the backup file, not that of the request.
    ASSERT_TRUE(Db().Restore(backupName, {"B", "A"}, false, false));
    check(restoreLines);

    std::vector<uint8_t> bad = Bytes("copia.bkp");
    // Changes one bit inside the 16-byte signature at the start, which is enough for the file to
    // be refused.
    bad[3] ^= 1;
    tftest::WriteBytes(backupName, bad);
    logLines.clear();
    EXPECT_FALSE(Db().Restore(backupName, {"B"}, false, false));
    ASSERT_EQ(logLines.size(), 3u);
    EXPECT_EQ(logLines[2], "Error during restore of database " + d +
                               " - KORVEL Engine Error # 12036 The table or backup file '" + backupName +
                               "' is not valid");
}

TEST_F(BackupTest, CompressedContentsStartWithTheCopySignature) {
    ASSERT_TRUE(Db().Backup(backupName, "", 6, {"B"}, false, false));
    const auto file = Bytes("copia.bkp");
    TReader r{file};
    // Steps over the signature and the two 8-byte fields. The reads after it pass the description,
    // the table count and the single table name to reach the first file entry.
    r.Bytes(16 + 8 + 8);
    r.Str();
    r.Int(4);
    r.Str();
    EXPECT_EQ(r.Str(), "B.dat");
    r.Int(4);
    r.Int(8);
    // The contents begin with the copy signature, and the byte at position 16 holds the
    // compression level asked for, here 6.
    auto head = r.Bytes(17);
    EXPECT_TRUE(std::equal(CompressedCopySignature.begin(), CompressedCopySignature.end(), head.begin()));
    EXPECT_EQ(head[16], 6);
}

TEST_F(BackupTest, ARestoreWritesOnlyTheTablesAskedFor) {
    // Runs once with plain and once with compressed contents, because skipping table A's entry
    // must work for both.
    for (uint8_t compression : {0, 6}) {
        SCOPED_TRACE(compression);
        ASSERT_TRUE(Db().Backup(backupName, "", compression, {"A", "B"}, false, false));
        const auto a = Bytes("A.dat");
        const auto b = Bytes("B.dat");
        // A single byte takes the place of A's data file. If the restore of B touched A, this byte
        // would be gone.
        tftest::WriteBytes(Path("A.dat"), {1});
        TDataTable& t = OpenTable(Db(), "B");
        AppendRecords(t, 2);
        Close(Db(), t);
        // Makes sure that B really differs from the backup; otherwise the comparison after the
        // restore would pass without anything being restored.
        ASSERT_NE(Bytes("B.dat"), b);

        ASSERT_TRUE(Db().Restore(backupName, {"B.dat"}, false, false)) << logLines.back();
        EXPECT_EQ(Bytes("B.dat"), b);
        EXPECT_EQ(Bytes("A.dat"), std::vector<uint8_t>{1});
        TDataTable& again = OpenTable(Db(), "B");
        // Four records as in the fixture, not the six the table held just before the restore.
        EXPECT_EQ(again.RecordCount(), 4);
        Close(Db(), again);
        // Puts the real data file back, since the next round backs up table A again.
        tftest::WriteBytes(Path("A.dat"), a);
        std::filesystem::remove(backupName);
    }
}

TEST_F(BackupTest, CraftedBackupsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(Db().Backup(backupName, "", 0, {"B"}, false, false));
    const auto good = Bytes("copia.bkp");
    // The header up to the first entry, and that entry's fields after its name.
    auto header = [&](int32_t count) {
        // The first 32 bytes (16 + 8 + 8) come from a real backup, so a case fails for its own
        // reason and not for a bad signature. At most two names are written: a count of 0x7FFFFFFF
        // claims over two thousand million tables, yet the file ends after two.
        std::vector<uint8_t> b(good.begin(), good.begin() + 32);
        PutStr(b, "");
        PutInt(b, static_cast<uint32_t>(count), 4);
        for (int32_t i = 0; i < std::min(count, 2); ++i) PutStr(b, "B");
        return b;
    };
    // Writes the size as given but at most 64 bytes of contents. A size of 64 is true, 1 << 60 is
    // followed by only 64 bytes, and -5 by none.
    auto entry = [&](const std::string& dataName, int32_t blobs, int64_t size) {
        std::vector<uint8_t> b = header(1);
        PutStr(b, dataName);
        PutInt(b, static_cast<uint32_t>(blobs), 4);
        PutInt(b, static_cast<uint64_t>(size), 8);
        b.insert(b.end(), static_cast<size_t>(std::clamp<int64_t>(size, 0, 64)), 0);
        return b;
    };
    // A compressed data file whose first chunk claims chunkLength bytes.
    auto compressed = [&](const std::string& dataName, int32_t chunkLength) {
        // The entry is well formed up to the chunk length: signature, level 6, then the length
        // under test with just eight bytes behind it.
        std::vector<uint8_t> b = header(1);
        PutStr(b, dataName);
        PutInt(b, 0, 4);
        PutInt(b, 64, 8);
        b.insert(b.end(), CompressedCopySignature.begin(), CompressedCopySignature.end());
        b.push_back(6);
        PutInt(b, static_cast<uint32_t>(chunkLength), 4);
        b.insert(b.end(), 8, 0);
        return b;
    };
    // Appends a table entry of two 64-byte files.
    auto addTable = [](std::vector<uint8_t>& b, const std::string& dataName, const std::string& indexName) {
        for (const std::string& name : {dataName, indexName}) {
            PutStr(b, name);
            // Only the data file carries the BLOB field count, as in a real backup.
            if (name == dataName) PutInt(b, 0, 4);
            PutInt(b, 64, 8);
            b.insert(b.end(), 64, 0);
        }
    };
    // Both names are acceptable by themselves; the fault is that the index file belongs to another
    // table than the data file before it.
    std::vector<uint8_t> otherIndex = header(1);
    addTable(otherIndex, "B.dat", "A.idx");
    // The header also lists B twice, so the count agrees with the entries and only the repetition
    // is wrong.
    std::vector<uint8_t> twice = header(2);
    addTable(twice, "B.dat", "B.idx");
    addTable(twice, "B.dat", "B.idx");
    std::vector<uint8_t> badSignature = good;
    badSignature[0] ^= 0xFF;
    // The cut falls in the last file's contents, so the header and B.dat can still be read in
    // full. The restore must leave B's files unchanged even though the damage comes late.
    std::vector<uint8_t> shortFile(good.begin(), good.end() - 10);
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"bad signature", badSignature},
        {"path in the name", entry("../B.dat", 0, 64)},
        {"folder in the name", entry("sub/B.dat", 0, 64)},
        {"lock file as a table", entry("korvel.lck", 0, 64)},
        {"huge size", entry("B.dat", 0, int64_t{1} << 60)},
        {"negative size", entry("B.dat", 0, -5)},
        {"BLOB field count", entry("B.dat", 100000, 64)},
        {"huge table count", header(0x7FFFFFFF)},
        {"chunk beyond the file", compressed("B.dat", 0x7FFFFFFF)},
        {"negative chunk", compressed("B.dat", -1)},
        {"chunk beyond the file in a skipped table", compressed("A.dat", 0x7FFFFFFF)},
        {"index file of another table", otherIndex},
        {"the same table twice", twice},
        {"backup ends early", shortFile},
    };
    // Taken before the first case; each round compares the folder with it, leaving out the backup
    // file that the round itself overwrites.
    const auto before = Folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tftest::WriteBytes(backupName, c.bytes);
        logLines.clear();
        EXPECT_FALSE(Db().Restore(backupName, {"B"}, false, false));
        std::string description;
        double when = 0;
        std::vector<std::string> names;
        // The result is ignored because some cases have a sound header and others do not. The log
        // is examined after this call, so it also must not add a line behind the restore's error.
        Db().BackupInfo(backupName, description, when, names);  // reads the header without harm
        ASSERT_FALSE(logLines.empty());
        EXPECT_EQ(logLines.back().rfind("Error during restore of database " + Database() + " - ", 0), 0u)
            << logLines.back();
        auto now = Folder();
        now.erase("copia.bkp");
        auto expected = before;
        expected.erase("copia.bkp");
        EXPECT_EQ(now, expected);
        // The folder comparison cannot show a file written one level up, which is where "../B.dat"
        // would lead.
        EXPECT_FALSE(std::filesystem::exists(dir.path + "../B.dat"));
    }
    tftest::WriteBytes(backupName, badSignature);
    logLines.clear();
    EXPECT_FALSE(Db().Restore(backupName, {"B"}, false, false));
    // The loop checks only the start of the error line; for a bad signature the reason itself is
    // checked as well.
    EXPECT_NE(logLines.back().find("is not valid"), std::string::npos) << logLines.back();
}

TEST_F(BackupTest, ATableOpenElsewhereIsNotReplaced) {
    ASSERT_TRUE(Db().Backup(backupName, "", 0, {"A", "B"}, false, false));
    TDataTable& t = OpenTable(Db(), "B");
    // The extra record makes B differ from its backup, so the last comparison can tell that the
    // final restore really replaced it.
    AppendRecords(t, 1);
    const auto before = Folder();
    TDataSession s2(engine);
    auto other = OpenDatabase(s2);
    logLines.clear();
    // Open in this database object, then in another one.
    EXPECT_FALSE(Db().Restore(backupName, {"A", "B"}, false, false));
    Close(Db(), t);
    // The table is now closed in the first database object and open only in one of another
    // session, which must stop the restore just the same.
    TDataTable& elsewhere = OpenTable(*other, "B");
    EXPECT_FALSE(Db().Restore(backupName, {"A", "B"}, false, false));
    // Table A was free to be replaced in both attempts, yet nothing changed: one table in use
    // holds back the whole restore.
    EXPECT_EQ(Folder(), before);
    Close(*other, elsewhere);
    EXPECT_TRUE(Db().Restore(backupName, {"A", "B"}, false, false));
    EXPECT_NE(Folder(), before);
}

TEST_F(BackupTest, TheInMemoryDatabaseBacksUpToDisk) {
    ASSERT_TRUE(Db().Backup(backupName, "", 6, {"B"}, false, false));
    // This directory has no path and keeps its tables in memory, while the backup file it reads is
    // on disk.
    TDataDirectory memory(&session, "Memory", "", true);
    ASSERT_TRUE(memory.Restore(backupName, {"B"}, false, false)) << logLines.back();
    TDataTable& b = OpenTable(memory, "B");
    EXPECT_EQ(b.RecordCount(), 4);
    // The restored table takes part in transactions like others: 4 + 2 records go back to 4 on
    // rollback.
    memory.StartTransaction(false, nullptr);
    AppendRecords(b, 2);
    memory.RollbackTransaction(false);
    EXPECT_EQ(b.RecordCount(), 4);
    Close(memory, b);
    const std::string copy = Path("memoria.bkp");
    ASSERT_TRUE(memory.Backup(copy, "", 0, {"B"}, false, false));
    std::string description;
    double when = 0;
    std::vector<std::string> names;
    EXPECT_TRUE(memory.BackupInfo(copy, description, when, names));
    EXPECT_EQ(names, std::vector<std::string>{"B"});
    memory.DeleteDataTable("B");
}

TEST_F(BackupTest, AFailingCommitOfTheRunningTransactionIsRaisedBeforeAnythingElse) {
    // The commit fails in a process whose file size limit stops its flush.
    const auto size = Bytes("A.dat").size();
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        // The limit and the signal setting apply to a whole process, so they are kept out of the
        // test's own. The result tells what went wrong: 1 for another error code, 2 for a log line
        // written too early, 0 for success.
        EXPECT_EQ(InOtherProcess([&] {
                      // By default this signal ends the process when a write passes the limit.
                      // Ignored, the write fails with an error that the engine can report.
                      std::signal(SIGXFSZ, SIG_IGN);
                      std::vector<std::string> lines;
                      TDataSession s(engine);
                      auto d = OpenDatabase(s);
                      d->SetLogCallback(&lines, [](void* c, const std::string& line) {
                          static_cast<std::vector<std::string>*>(c)->push_back(line);
                      });
                      TDataTable& t = OpenTable(*d, "A");
                      d->StartTransaction(false, nullptr);
                      AppendRecords(t, 2000);
                      // Leaves room for 100 bytes beyond the present size of A.dat, far less than
                      // 2000 new records need.
                      rlimit limit{static_cast<rlim_t>(size + 100), RLIM_INFINITY};
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                      // Backup and restore first commit the running transaction, and a failure
                      // there is thrown instead of being returned as false. No backup file exists
                      // when the restore is tried, so getting the write error also shows that the
                      // commit comes before the file is opened.
                      const int code = ErrorOf([&] {
                          if (restore)
                              d->Restore(backupName, {"A"}, false, false);
                          else
                              d->Backup(backupName, "", 0, {"A"}, false, false);
                      });
                      if (code != KORVEL_WRITEERR) return 1;
                      if (!lines.empty()) return 2;  // raised before the first log line
                      // The failed commit leaves the transaction to be ended by the caller, before
                      // the database object goes.
                      d->RollbackTransaction(false);
                      return 0;
                  }),
                  0);
    }
    EXPECT_FALSE(std::filesystem::exists(backupName));
}

TEST_F(BackupTest, ABackupThatCannotBeWrittenLeavesNoFile) {
    // The folder "missing" is never created, so the backup file cannot be created either. The call
    // returns false and logs the reason.
    const std::string target = Path("missing/copia.bkp");
    EXPECT_FALSE(Db().Backup(target, "", 0, {"A"}, false, false));
    EXPECT_EQ(logLines.back().rfind("Error during backup of database " + Database() + " - ", 0), 0u);
    // Table A exists and Nada does not. The failure on the second name must not leave a backup
    // that holds only the first.
    EXPECT_FALSE(Db().Backup(backupName, "", 0, {"A", "Nada"}, false, false));
    EXPECT_FALSE(std::filesystem::exists(backupName));
}

// A backup never writes over a file a database keeps its tables in (here table B's own files and
// kept copies); a name with a kept copy's extension and no table beside it is a backup like any.
TEST_F(BackupTest, ABackupNeverWritesOverTheFilesOfTables) {
    // Returns the code of an engine error, or 0 if nothing was thrown. These refusals are thrown,
    // so the result of Backup itself is not looked at.
    auto errorOf = [](const auto& fn) -> uint16_t {
        try {
            fn();
        } catch (const EEngineError& e) {
            return e.ErrorCode;
        }
        return 0;
    };
    const auto before = Bytes("B.dat");
    // The mixed case shows that names are compared without regard to it. C.blb and C.dat.new are
    // refused although there is no table C, while the kept-copy extensions are refused only beside
    // their table, as the next loop shows with C.ibk.
    for (const char* name : {"B.dat", "b.IDX", "C.blb", "B.dbk", "b.IBK", "B.bup", "korvel.lck", "korvel.jnl",
                             "KORVEL.SWP", "korvel.restore", "b.dat.swapnew", "B.IDX.SWAPOLD", "C.dat.new"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorOf([&] { Db().Backup(Path(name), "", 0, {"A"}, false, false); }), KORVEL_OSEACCES);
    }
    for (const char* name : {"nightly.dbk", "C.ibk"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Db().Backup(Path(name), "", 0, {"A"}, false, false));
        std::string description;
        double taken = 0;
        std::vector<std::string> tables;
        EXPECT_TRUE(Db().BackupInfo(Path(name), description, taken, tables));
        EXPECT_EQ(tables, std::vector<std::string>{"A"});
    }
    EXPECT_EQ(Bytes("B.dat"), before);
    // There was no C.blb to compare with, so the check is that the refused backup did not create
    // one.
    EXPECT_FALSE(std::filesystem::exists(Path("C.blb")));
    TDataTable& b = OpenTable(Db(), "B");
    EXPECT_EQ(b.RecordCount(), 4);
    Close(Db(), b);
}

// In a folder a server serves, the note of an interrupted restore is read beneath the folder: a
// link at its name, to an outside file saying "finished", tells of no restore and stays as it is;
// the note itself is read and goes.
TEST_F(BackupTest, TheNoteOfAnInterruptedRestoreIsNotReadThroughALink) {
    vermana_test::TempFolder outside;
    // The stream is a temporary, so the text is written and the file closed at the end of this
    // statement, before the link is followed.
    std::ofstream(outside / "note") << "finished";
    const std::string note = TTableSwap::NoteFileName(dir.path, kRestoreLabel);
    std::filesystem::create_symlink(outside / "note", note);
    // Has the folder treated as served until the end of the test, for the link and for the real
    // note alike.
    TServedFolder served(GetFileRegistry(), Database());
    EXPECT_EQ(Db().TakeInterruptedRestore(), TSwapOutcome::None);
    EXPECT_TRUE(std::filesystem::is_symlink(note));
    std::filesystem::remove(note);
    // The same text, now in a regular file, gives Finished. The None before was therefore due to
    // the link and not to the contents.
    std::ofstream(note) << "finished";
    EXPECT_EQ(Db().TakeInterruptedRestore(), TSwapOutcome::Finished);
    EXPECT_FALSE(std::filesystem::exists(note));
}

// The database lock a backup or a restore holds, let go of underneath it (here by the log callback):
// its release at the end fails, and the work reports that failure instead of success.
TEST_F(BackupTest, AFailingReleaseOfTheDatabaseLockAtTheEndIsReported) {
    // Made before the loop, so the restore round has a sound backup to read.
    ASSERT_TRUE(Db().Backup(backupName, "", 0, {"A"}, false, false));
    // What the callback needs: the database whose lock it lets go, the log line to do it at, and
    // the lines seen so far.
    struct TContext {
        TDataDirectory* d;
        std::string at;
        std::vector<std::string> lines;
    };
    for (const char* at : {"Backup of table A completed", "Restore of table A completed"}) {
        SCOPED_TRACE(at);
        TContext c{&Db(), at, {}};
        Db().SetLogCallback(&c, [](void* p, const std::string& line) {
            auto& c = *static_cast<TContext*>(p);
            c.lines.push_back(line);
            // The line marks the end of the only table's work, so the copying has succeeded and
            // only the final release can fail.
            if (line == c.at) c.d->Locks()->TransUnlockDataDirectory();
        });
        // The text of the chosen line also decides which operation runs in this round.
        const bool backup = std::string(at).rfind("Backup", 0) == 0;
        EXPECT_FALSE(backup ? Db().Backup(Path("again.bkp"), "", 0, {"A"}, false, false)
                            : Db().Restore(backupName, {"A"}, false, false));
        ASSERT_FALSE(c.lines.empty());
        EXPECT_EQ(c.lines.back().rfind((backup ? "Error during backup of database " : "Error during restore of database ") +
                                           Database() + " - ",
                                       0),
                  0u)
            << c.lines.back();
        // The context is a local of this round, so the callback must be gone before it is
        // destroyed.
        Db().SetLogCallback(nullptr, nullptr);
    }
    // Nothing is left locked: both run again.
    EXPECT_TRUE(Db().Backup(Path("third.bkp"), "", 0, {"A"}, false, false));
    EXPECT_TRUE(Db().Restore(backupName, {"A"}, false, false));
}

TEST_F(BackupTest, ProgressNamesEachFile) {
    std::vector<std::string> steps;
    Db().SetSteppedProgressCallback(&steps, [](void* c, const std::string& step, uint16_t percent) {
        auto& v = *static_cast<std::vector<std::string>*>(c);
        // Notes a file when it reaches 100 percent and drops repeats of the same step in a row.
        // Only the last step is compared, so "A (data)" is noted again when the restore follows
        // the backup.
        if (percent == 100 && (v.empty() || v.back() != step)) v.push_back(step);
    });
    ASSERT_TRUE(Db().Backup(backupName, "", 0, {"A"}, false, false));
    ASSERT_TRUE(Db().Restore(backupName, {"A"}, false, false));
    // Progress uses the same three names for backup and restore, so the expected list is this one
    // twice, the backup's steps first.
    const std::vector<std::string> one{"A (data)", "A (indexes)", "A (BLOBs)"};
    std::vector<std::string> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    EXPECT_EQ(steps, twice);
}

}  // namespace
