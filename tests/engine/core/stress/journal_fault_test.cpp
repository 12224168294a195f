// Each step of a journalled write (journal writes and syncs, folder sync, each block written in
// place, each file sync, the journal's removal) failing, one step per run, and the writer dying at
// that step, one step per run: a record written outside a transaction, a database-wide and a
// restricted transaction over both tables (a transfer between accounts plus a journal row with its
// memo), with the tables opened shared or exclusively. A step fails once, or from then on (a full
// disk that stays full). Afterwards the write is whole or absent, present exactly when it was
// reported done (in the writer's own view, and in the folder after any replay), the folder passes
// the checks of the stress test, and the next run writes to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/files/session.h"
#include "engine/lib/support/engine_error.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/write_journal.h"
#include "platform/os/os_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"

namespace korvel::stress {
namespace {

struct TFaultCase {
    uint32_t Mode;   // as WriteTransferWithRow
    bool Die;        // the writer dies at the step instead of seeing it fail
    bool Exclusive;  // both tables opened exclusively (a record outside a transaction then flushed)
    bool Onward;     // the step and every later one fail (else the step fails once)
};

// Results of the writer's process.
constexpr int kDone = 0;         // the write was reported done, and the writer sees it
constexpr int kFailed = 1;       // the write was reported failed, and the writer does not see it
// A row of an exclusive table is appended in the cache: a failed flush reports only that it is not
// on disk yet (a later flush, at the latest the close, writes it).
constexpr int kUnreported = 2;
constexpr int kNoStepLeft = 3;   // the write ended before the step
constexpr int kUnexpected = 4;   // something else raised
constexpr int kOwnReadFailed = 5;
constexpr int kOwnViewDiffers = 6;
constexpr int kDied = 9;

class JournalFaultTest : public ::testing::TestWithParam<TFaultCase> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TWriteJournal::SetFaultHook(nullptr);
    }

    // A database of one worker's rows in which every sync is a step.
    TStressOptions SyncedDatabase() {
        TStressOptions options;
        options.Folder = dir.path;
        options.ForceFlush = true;
        options.Workers = 1;
        options.InitialRows = 50;
        CreateStressDatabase(engine, options);
        return options;
    }

    // The journal's steps, in order, of one write of the mode (as WriteTransferWithRow), noted
    // in the worker's log as begun.
    std::vector<TJournalStep> StepsOfWrite(const TStressOptions& options, uint32_t mode, const std::string& code) {
        std::vector<TJournalStep> steps;
        TWriteJournal::SetFaultHook([&](TJournalStep step) {
            steps.push_back(step);
            return false;
        });
        std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P " << code << "\n";
        WriteTransferWithRow(engine, options, mode, code, 5);
        TWriteJournal::SetFaultHook(nullptr);
        return steps;
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

TEST_P(JournalFaultTest, EveryStepFailingOrDyingLeavesTheWriteWholeOrAbsent) {
    const TFaultCase c = GetParam();
    TStressOptions options;
    options.Folder = dir.path;
    options.ForceFlush = true;  // every sync is a step too
    options.Workers = 1;
    options.InitialRows = 300;
    options.Exclusive = c.Exclusive;
    CreateStressDatabase(engine, options);

    int32_t step = 1;
    for (; step < 500; ++step) {
        const std::string code = "f-" + std::to_string(step);
        // Noted as begun only: the checks accept it present or absent, but only whole.
        std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P " << code << "\n";
        bool present = false;
        int32_t before = 0, after = 0;
        ReadRowAndBalance(engine, options, code, present, before);

        const pid_t pid = ::fork();
        if (pid == 0) {
            int result = kDone;
            int32_t calls = 0;
            try {
                GetFileRegistry().ForgetInheritedFiles();
                TWriteJournal::SetFaultHook([&](TJournalStep) {
                    ++calls;
                    if (c.Die && calls == step) ::_exit(kDied);
                    return c.Onward ? calls >= step : calls == step;
                });
                bool done = true;
                try {
                    WriteTransferWithRow(engine, options, c.Mode, code, 5);
                } catch (const std::exception&) {
                    done = false;
                }
                if (calls < step) {
                    result = kNoStepLeft;
                } else if (c.Exclusive && c.Mode == 0) {
                    result = kUnreported;
                } else {
                    // The writer's own view, with the fault still there.
                    bool seen = false;
                    int32_t balance = 0;
                    try {
                        ReadRowAndBalance(engine, options, code, seen, balance);
                        if (seen != done || (c.Mode != 0 && balance != (done ? before - 5 : before)))
                            result = kOwnViewDiffers;
                        else
                            result = done ? kDone : kFailed;
                    } catch (const std::exception& e) {
                        std::cerr << "step " << step << ": " << e.what() << std::endl;
                        result = kOwnReadFailed;
                    }
                }
                TWriteJournal::SetFaultHook(nullptr);
            } catch (...) {
                result = kUnexpected;
            }
            ::_exit(result);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "step " << step;
        const int result = WEXITSTATUS(status);
        ASSERT_TRUE(result == kDone || result == kFailed || result == kUnreported || result == kNoStepLeft ||
                    (c.Die && result == kDied))
            << "step " << step << ": " << result;

        ReadRowAndBalance(engine, options, code, present, after);
        if (c.Mode != 0) {
            EXPECT_EQ(after, present ? before - 5 : before) << "step " << step << ": the transfer and the row part";
        }
        if (result == kNoStepLeft || result == kDone) {
            EXPECT_TRUE(present) << "step " << step << ": a done write is lost";
        }
        if (result == kFailed) {
            EXPECT_FALSE(present) << "step " << step << ": a failed write came back";
        }
        const TStressReport report = VerifyStressDatabase(engine, options);
        ASSERT_TRUE(report.Ok()) << "step " << step << ": " << report.Report();
        if (result == kNoStepLeft) break;
    }
    // The sequence has its steps: journal write and syncs, blocks in place, file syncs, removal.
    EXPECT_GT(step, 5);
    EXPECT_LT(step, 500);
}

// The order of a synced commit's steps: the whole journal is written and synced (with its folder)
// before the first block is written in place, the files are synced after the last one, and the
// journal goes last. A machine that stops between any two steps then finds either no complete
// journal and untouched files, or a complete journal to replay.
TEST_F(JournalFaultTest, ASyncedCommitSyncsItsJournalBeforeWritingInPlace) {
    const TStressOptions options = SyncedDatabase();
    for (uint32_t mode : {0u, 1u, 2u}) {
        const std::vector<TJournalStep> steps = StepsOfWrite(options, mode, "o-" + std::to_string(mode));
        const auto first = [&](TJournalStep s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
        const auto last = [&](TJournalStep s) { return steps.rend() - std::find(steps.rbegin(), steps.rend(), s) - 1; };
        const auto end = static_cast<std::ptrdiff_t>(steps.size());
        ASSERT_LT(first(TJournalStep::InPlaceWrite), end) << mode;
        ASSERT_LT(first(TJournalStep::JournalSync), end) << mode;
        ASSERT_LT(first(TJournalStep::FileSync), end) << mode;
        EXPECT_LT(last(TJournalStep::JournalWrite), first(TJournalStep::JournalSync)) << mode;
        EXPECT_LT(last(TJournalStep::JournalSync), first(TJournalStep::InPlaceWrite)) << mode;
        EXPECT_LT(last(TJournalStep::FolderSync), first(TJournalStep::InPlaceWrite)) << mode;
        EXPECT_LT(last(TJournalStep::InPlaceWrite), first(TJournalStep::FileSync)) << mode;
        EXPECT_EQ(steps.back(), TJournalStep::Remove) << mode;
    }
}

// Every commit here finds no journal and makes a new one: its name is synced into the folder before
// anything is written in place, once per journal.
TEST_F(JournalFaultTest, ANewJournalHasItsFolderSyncedBeforeTheBlocks) {
    const TStressOptions options = SyncedDatabase();
    for (uint32_t mode : {0u, 1u, 2u}) {
        const std::vector<TJournalStep> steps = StepsOfWrite(options, mode, "f-" + std::to_string(mode));
        const auto count = [&](TJournalStep s) { return std::count(steps.begin(), steps.end(), s); };
        ASSERT_GT(count(TJournalStep::JournalSync), 0) << mode;
        EXPECT_EQ(count(TJournalStep::FolderSync), count(TJournalStep::JournalSync)) << mode;
        for (size_t i = 0; i < steps.size(); ++i)
            if (steps[i] == TJournalStep::JournalSync) {
                EXPECT_TRUE(i + 1 < steps.size() && steps[i + 1] == TJournalStep::FolderSync) << mode << " at " << i;
            }
    }
}

std::string CaseName(const ::testing::TestParamInfo<TFaultCase>& info) {
    static const char* const modes[] = {"Record", "Database", "Restricted"};
    return std::string(info.param.Exclusive ? "Exclusive" : "") + modes[info.param.Mode] +
           (info.param.Die ? "Dies" : info.param.Onward ? "FailsOnward" : "Fails");
}

INSTANTIATE_TEST_SUITE_P(Writes, JournalFaultTest,
                         ::testing::Values(TFaultCase{0, false, false, false}, TFaultCase{0, true, false, false},
                                           TFaultCase{1, false, false, false}, TFaultCase{1, true, false, false},
                                           TFaultCase{2, false, false, false}, TFaultCase{2, true, false, false},
                                           TFaultCase{0, false, true, false}, TFaultCase{0, true, true, false},
                                           TFaultCase{1, false, true, false}, TFaultCase{1, true, true, false},
                                           TFaultCase{2, false, true, false}, TFaultCase{2, true, true, false},
                                           TFaultCase{0, false, false, true}, TFaultCase{1, false, false, true},
                                           TFaultCase{2, false, false, true}, TFaultCase{0, false, true, true},
                                           TFaultCase{1, false, true, true}, TFaultCase{2, false, true, true}),
                         CaseName);

}  // namespace
}  // namespace korvel::stress

namespace korvel::stress {
namespace {

// A writer dies right after its journal is complete, before any block is in place; the journal it
// leaves is then replayed whole, or (cut short or with a changed byte) dropped, and the folder
// stays consistent either way.
class LeftJournalTest : public JournalFaultTest {
protected:
    // The journal was replayed and the folder passes the stress test's checks.
    void ExpectReplayedAndWhole(const TStressOptions& options) {
        EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
        const TStressReport report = VerifyStressDatabase(engine, options);
        EXPECT_TRUE(report.Ok()) << report.Report();
    }
    // The stress database with one worker and rows in the folder.
    TStressOptions Small(int32_t rows) {
        TStressOptions options;
        options.Folder = dir.path;
        options.Workers = 1;
        options.InitialRows = rows;
        CreateStressDatabase(engine, options);
        return options;
    }
};

// A writer that dies with its journal complete and nothing in place yet; the journal stays.
void LeaveJournal(TDataEngine* engine, const TStressOptions& options, const std::string& code) {
    std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P " << code << "\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        TWriteJournal::SetFaultHook([](TJournalStep step) {
            if (step == TJournalStep::InPlaceWrite) ::_exit(9);
            return false;
        });
        try {
            WriteTransferWithRow(engine, options, 1, code, 5);
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    ASSERT_TRUE(std::filesystem::exists(TWriteJournal::JournalFileName(options.Folder)));
}

// Whether the journal table of the database holds a row of this code (the table opened anew).
bool HasCode(TDataDirectory& db, const char* code) {
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    c.OpenCursor();
    c.SetIndexName("ByCode");
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.PutField(1, r.data(), code);
    const bool found = c.Find(false, r.data(), 1, false, 0, nullptr);
    c.CloseCursor();
    return found;
}

// Rewrites the record that ends the journal as the first layout has it: alone in the file, its head
// "KORVJNL1", its CRC-32 (zlib's) over everything before the CRC.
void RewriteInFirstLayout(const std::string& journal) {
    std::ifstream in(journal, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    constexpr size_t kTrailer = TWriteJournal::kTrailerBytes;
    ASSERT_GT(bytes.size(), kTrailer + 8);
    uint64_t body = 0;
    for (int i = 0; i < 8; ++i) body |= static_cast<uint64_t>(bytes[bytes.size() - kTrailer + 5 + i]) << (8 * i);
    ASSERT_LE(body + kTrailer, bytes.size());
    std::vector<uint8_t> record(bytes.end() - static_cast<std::ptrdiff_t>(body + kTrailer), bytes.end());
    ASSERT_EQ(std::string(record.begin(), record.begin() + 8), "KORVJNL2");
    record[7] = '1';
    const uLong crc = crc32_z(0, record.data(), record.size() - 12);
    for (int i = 0; i < 4; ++i) record[record.size() - 12 + i] = static_cast<uint8_t>(crc >> (8 * i));
    std::ofstream(journal, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
}

TEST_F(LeftJournalTest, ACompleteJournalIsReplayedAndADamagedOneDropped) {
    const TStressOptions options = Small(100);
    const std::string journal = TWriteJournal::JournalFileName(dir.path);
    struct TCase {
        const char* Damage;  // "", "cut", "byte", or "first layout" (no damage: the record rewritten
                             // as a build of the first journal layout leaves it)
        bool Present;
    } cases[] = {{"", true}, {"cut", false}, {"byte", false}, {"first layout", true}};
    int n = 0;
    for (const TCase& c : cases) {
        const std::string code = "j-" + std::to_string(++n);
        int32_t before = 0, after = 0;
        bool present = false;
        ReadRowAndBalance(engine, options, code, present, before);
        ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, code)) << c.Damage;
        const auto size = std::filesystem::file_size(journal);
        ASSERT_GT(size, 40u);
        if (std::string(c.Damage) == "cut") std::filesystem::resize_file(journal, size - 1);
        if (std::string(c.Damage) == "byte") {
            std::fstream f(journal, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(size / 2));
            f.put('\x5a');
        }
        if (std::string(c.Damage) == "first layout") ASSERT_NO_FATAL_FAILURE(RewriteInFirstLayout(journal));
        ReadRowAndBalance(engine, options, code, present, after);
        EXPECT_EQ(present, c.Present) << c.Damage;
        EXPECT_EQ(after, present ? before - 5 : before) << c.Damage;
        EXPECT_FALSE(TWriteJournal::DeadJournalLeft(dir.path)) << c.Damage;
        const TStressReport report = VerifyStressDatabase(engine, options);
        EXPECT_TRUE(report.Ok()) << c.Damage << ": " << report.Report();
    }
}

// A process that cannot write (the lock file read-only) cannot replay the journal: it refuses to
// read the tables, naming the journal, and a writer then replays it.
TEST_F(LeftJournalTest, AReadOnlyDatabaseRefusesTheTablesUntilAWriterReplays) {
    const TStressOptions options = Small(50);
    bool present = true;
    int32_t before = 0, after = 0;
    ReadRowAndBalance(engine, options, "r-1", present, before);
    ASSERT_FALSE(present);
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, "r-1"));
    const std::string lockFile = dir.path + "korvel.lck";
    std::filesystem::permissions(lockFile, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    try {
        ReadRowAndBalance(engine, options, "r-1", present, after);
        ADD_FAILURE() << "read a table beside a dead writer's journal";
    } catch (const EEngineError& e) {
        EXPECT_EQ(e.ErrorCode, 9217);
        EXPECT_NE(std::string(e.what()).find("korvel.jnl"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
    std::filesystem::permissions(lockFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ReadRowAndBalance(engine, options, "r-1", present, after);
    EXPECT_TRUE(present);
    EXPECT_EQ(after, before - 5);
    EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
}

// A database opened before the writer died, then a table opened exclusively (no lock taken): the
// journal is replayed before the table is read.
TEST_F(LeftJournalTest, AnExclusiveOpenReplaysAJournalLeftAfterTheDatabaseOpened) {
    const TStressOptions options = Small(50);
    TDataSession session(engine);
    TDataDirectory db(&session, "dados", dir.path, false);
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, "x-1"));
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    c.SetExclusive(true);
    c.OpenCursor();
    c.SetIndexName("ByCode");
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.PutField(1, r.data(), "x-1");
    EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr));
    EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
    c.CloseCursor();
}

// A database whose lock file was opened before another process died with its journal: the lock
// taken to open the table again finds the journal by the name fixed at that first open, replays
// it, and the row is read.
TEST_F(LeftJournalTest, ADatabaseOpenedEarlierReplaysAJournalLeftMeanwhile) {
    const TStressOptions options = Small(50);
    TDataSession session(engine);
    TDataDirectory db(&session, "dados", dir.path, false);
    auto find = [&](const char* code) { return HasCode(db, code); };
    EXPECT_FALSE(find("y-1"));
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, "y-1"));
    EXPECT_TRUE(find("y-1"));
    EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
}

// The disk fills up after the journal is complete (a file-size limit just above the data file of
// the journal rows): the commit is done all the same, and the writer keeps reading its own
// transaction; its next write fails, naming the file that cannot be written, and changes nothing.
// Once the limit is gone the next opener replays the first commit, and only it.
TEST_F(LeftJournalTest, ACommitOnAFullDiskIsDoneAndReadBackByItsWriter) {
    TStressOptions options;
    options.Folder = dir.path;
    options.Workers = 1;
    options.InitialRows = 2000;
    options.ForceFlush = true;
    CreateStressDatabase(engine, options);
    std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P full-1\nP full-2\n";
    bool present = false;
    int32_t before = 0, after = 0;
    ReadRowAndBalance(engine, options, "full-1", present, before);
    const auto dataSize = std::filesystem::file_size(dir.path + std::string(kJournalTable) + ".dat");
    const pid_t pid = ::fork();
    if (pid == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(dataSize + 1), static_cast<rlim_t>(dataSize + 1)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(20);
        try {
            WriteTransferWithRow(engine, options, 1, "full-1", 5);
        } catch (const std::exception& e) {
            std::cerr << "commit: " << e.what() << std::endl;
            ::_exit(21);
        }
        bool seen = false;
        int32_t balance = 0;
        try {
            for (int i = 0; i < 3; ++i) {
                ReadRowAndBalance(engine, options, "full-1", seen, balance);
                if (!seen || balance != before - 5) ::_exit(22);
            }
        } catch (const std::exception& e) {
            std::cerr << "read: " << e.what() << std::endl;
            ::_exit(23);
        }
        try {
            WriteTransferWithRow(engine, options, 1, "full-2", 5);
            ::_exit(24);
        } catch (const EEngineError& e) {
            const std::string text = e.what();
            if (e.ErrorCode != 9218 || text.find("korvel.jnl") != std::string::npos) {
                std::cerr << "second write: " << text << std::endl;
                ::_exit(25);
            }
        }
        ReadRowAndBalance(engine, options, "full-2", seen, balance);
        ::_exit(seen || balance != before - 5 ? 26 : 0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ReadRowAndBalance(engine, options, "full-1", present, after);
    EXPECT_TRUE(present);
    EXPECT_EQ(after, before - 5);
    ReadRowAndBalance(engine, options, "full-2", present, after);
    EXPECT_FALSE(present);
    ExpectReplayedAndWhole(options);
}

}  // namespace
}  // namespace korvel::stress

namespace korvel::stress {
namespace {

// A full disk: every write to a table file fails as ENOSPC would; with journalFits the journal
// itself still fits (the commit is then left for a replay).
bool gJournalFits = false;
bool TableWritesFail(TFileOperation op, const std::string& name) {
    return (op == TFileOperation::Write || op == TFileOperation::Flush) && !name.ends_with("korvel.lck") &&
           !(gJournalFits && name.ends_with("korvel.jnl"));
}

// Runs body in a process of its own on the full disk; its exit code.
int OnAFullDisk(bool journalFits, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        gJournalFits = journalFits;
        SetFileFaultHook(TableWritesFail);
        TWriteJournal::SetFaultHook([journalFits](TJournalStep step) {
            const bool fails = step == TJournalStep::InPlaceWrite || step == TJournalStep::FileSync ||
                               (!journalFits && step == TJournalStep::JournalWrite);
            if (fails) platform::SetLastOSError(platform::oserr::DiskFull);
            return fails;
        });
        int result = 0;
        try {
            result = body();
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            result = 30;
        }
        ::_exit(result);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A commit whose blocks cannot go in place on a full disk is left for a replay. While the disk
// stays full, another process reads what was committed (the replay it tries fails), and a write
// that fails says the disk is full, naming a table.
TEST_F(LeftJournalTest, ACommitLeftOnAFullDiskIsReadByOthersAndAFailedWriteSaysDiskFull) {
    const TStressOptions options = Small(200);
    std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P full-1\nP full-2\n";
    bool present = false;
    int32_t before = 0;
    ReadRowAndBalance(engine, options, "full-1", present, before);
    EXPECT_EQ(OnAFullDisk(true, [&] {
                  WriteTransferWithRow(engine, options, 1, "full-1", 5);
                  return 0;
              }),
              0);
    ASSERT_TRUE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path))) << "the commit went in place";
    EXPECT_EQ(OnAFullDisk(true, [&] {
                  bool seen = false;
                  int32_t balance = 0;
                  ReadRowAndBalance(engine, options, "full-1", seen, balance);
                  return seen && balance == before - 5 ? 0 : 22;
              }),
              0)
        << "a reader of the other process";
    EXPECT_TRUE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path))) << "replayed on a full disk";
    EXPECT_EQ(OnAFullDisk(false, [&] {
                  try {
                      WriteTransferWithRow(engine, options, 1, "full-2", 5);
                  } catch (const EEngineError& e) {
                      const std::string text = e.what();
                      const bool named = text.find("'" + std::string(kJournalTable)) != std::string::npos ||
                                         text.find("'" + std::string(kAccountsTable)) != std::string::npos;
                      if (e.ErrorCode == 9218 && text.find("disk full") != std::string::npos && named) return 0;
                      std::cerr << text << std::endl;
                      return 25;
                  }
                  return 24;
              }),
              0);
    std::ofstream(WorkerLogName(options, 1), std::ios::app) << "A full-1\nX full-2\n";
    // Space again: the next opener replays the commit.
    ReadRowAndBalance(engine, options, "full-1", present, before);
    EXPECT_TRUE(present);
    ExpectReplayedAndWhole(options);
}

}  // namespace
}  // namespace korvel::stress

namespace korvel::stress {
namespace {

// A cursor kept open while another process dies with its journal complete: with strict change
// detection its next search takes the read lock, finds the journal, replays it and sees the
// committed row. (Lazy detection looks at other processes' changes only at a cache miss.)
TEST_F(LeftJournalTest, AnOpenCursorReplaysAJournalLeftWhileItWasOpen) {
    const TStressOptions options = Small(50);
    TDataSession session(engine);
    session.SetStrictChangeDetection(true);
    TDataDirectory db(&session, "dados", dir.path, false);
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    c.OpenCursor();
    c.SetIndexName("ByCode");
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.PutField(1, r.data(), "z-1");
    EXPECT_FALSE(c.Find(false, r.data(), 1, false, 0, nullptr));
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, "z-1"));
    EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr));
    EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
    c.CloseCursor();
}

}  // namespace
}  // namespace korvel::stress

namespace korvel::stress {
namespace {

// A database object kept open while its folder is renamed away and a copy put in its place:
// another process dies with its journal in the new folder, and a table opened there afterwards
// has that journal replayed first (it is looked for in the folder the path names now, not in the
// one the database object was opened in).
TEST_F(LeftJournalTest, AFolderReplacedUnderAnOpenDatabaseHasItsLeftJournalReplayed) {
    const TStressOptions options = Small(50);
    TDataSession session(engine);
    TDataDirectory db(&session, "dados", dir.path, false);
    auto find = [&](const char* code) { return HasCode(db, code); };
    EXPECT_FALSE(find("m-1"));
    const std::string moved = dir.Path() + ".moved";
    std::filesystem::rename(dir.Path(), moved);
    std::filesystem::copy(moved, dir.Path(), std::filesystem::copy_options::recursive);
    ASSERT_NO_FATAL_FAILURE(LeaveJournal(engine, options, "m-1"));
    EXPECT_TRUE(find("m-1"));
    EXPECT_FALSE(std::filesystem::exists(TWriteJournal::JournalFileName(dir.path)));
    std::error_code ec;
    std::filesystem::remove_all(moved, ec);
}

}  // namespace
}  // namespace korvel::stress
