// Table swaps killed part-way. An optimisation, an alteration, a repair and a restore over an
// existing table put new files in place of the old ones by renames; the process dies at each
// rename, deletion and write of the swap record, one per run. The next process finds the table
// wholly old or wholly new: every row there, the indexes agreeing, the consistency checker clean,
// and nothing of the swap, nor the staged files the operation was writing, left in the folder. Where the dead process left its record, a read-only
// open refuses until a writer has settled it, and a settling that fails part-way is finished by
// the next opener. A restore of several tables swaps them all at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/database/table_swap.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "engine/core/files/write_journal.h"
#include "engine/core/maintenance/optimize.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/restructure/alter_table.h"
#include "engine/lib/support/engine_error.h"
#include "engine/lib/support/types.h"
#include "platform/os/os_error.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::stress {
namespace {

constexpr int32_t kSwapRows = 120;
constexpr int32_t kBackupRows = 40;  // rows of the table in the backup a restore reads

// The operations on the closed journal table. Old and new states: row counts and field counts.
struct TSwapCase {
    const char* Name;
    int32_t NewRows;
    int32_t NewFields;
};
const TSwapCase kSwapCases[] = {
    {"Optimize", kSwapRows, 3},
    {"Alter", kSwapRows, 4},
    {"Repair", kSwapRows, 3},
    {"Restore", kBackupRows, 3},
};

void RunOperation(size_t which, TDataDirectory& db, const std::string& backup) {
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    c.SetExclusive(true);
    switch (which) {
        case 0:
            OptimizeTable(c, "ByCode", false);
            break;
        case 1: {
            c.OpenCursor();
            TAlterTableParams p;
            TDataHeader h;
            std::string password;
            c.GetDataHeader(h, password);
            p.LocaleID = h.LocaleID;
            p.IndexPageSize = h.IndexPageSize;
            p.BlobBlockSize = h.BlobBlockSize;
            for (int32_t pos = 1; pos <= c.PhysicalFieldCount(); ++pos)
                p.Fields.push_back(*c.GetPhysicalFieldDefinitionByPos(pos));
            p.NumberOfIndexes = c.IndexCount();
            for (uint8_t pos = 0; pos <= p.NumberOfIndexes; ++pos) p.Indexes[pos] = c.GetIndexDefinition(pos);
            p.Indexes[kTextIndexSlot] = c.GetIndexDefinition(kTextIndexSlot);
            c.CloseCursor();
            p.Fields.push_back(testutil::Field(9, "Extra", fldINTEGER));
            if (AlterTable(c, p) != TAlterKind::Rewrite) throw std::runtime_error("no rewrite");
            break;
        }
        case 2: {
            TRepairOptions o;
            o.VerifyOnly = false;
            o.ForceIndexRebuild = true;
            RepairTable(c, o);
            break;
        }
        default:
            if (!db.Restore(backup, {kJournalTable}, false, false)) throw std::runtime_error("the restore failed");
    }
}

// The process dies at the n-th rename, deletion, or operation on the swap record.
int32_t gSteps = 0;
int32_t gDieAt = 0;
bool IsSwapStep(TFileOperation op, const std::string& name) {
    return op == TFileOperation::Rename || op == TFileOperation::Delete || name.ends_with("korvel.swp");
}
bool DieAtSwapStep(TFileOperation op, const std::string& name) {
    if (IsSwapStep(op, name) && ++gSteps == gDieAt) ::_exit(9);
    return false;
}
// Fails the gFailAt-th step of a settling.
int32_t gFailAt = 0;
bool FailSwapStep(TFileOperation op, const std::string& name) { return IsSwapStep(op, name) && ++gSteps == gFailAt; }

bool SwapLeftovers(const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Staged new files (".new") of the work table a dead process was making, or of a restore.
        if (name == "korvel.swp" || name.ends_with(".swapold") || name.ends_with(".swapnew") || name.ends_with(".new"))
            return true;
    }
    return false;
}

class TableSwapKillTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    // Runs op on the database of the folder in a process that dies at swap step `step` (see
    // RunDyingAtStep for the result).
    int DyingAtSwapStep(int32_t step, const std::string& folder, const std::function<void(TDataDirectory&)>& op) {
        return RunDyingAtStep(step, [&] {
            TDataSession session(engine);
            TDataDirectory db(&session, "dados", folder, false);
            gSteps = 0;
            gDieAt = step;
            SetFileFaultHook(DieAtSwapStep);
            op(db);
            SetFileFaultHook(nullptr);
            return gSteps;
        });
    }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        SetFileFaultHook(nullptr);
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

TEST_P(TableSwapKillTest, DyingAtAnySwapStepLeavesTheOldOrTheNewTable) {
    const TSwapCase& op = kSwapCases[GetParam()];
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "template/", kSwapRows);
    const std::string backup = dir.path + "diario.bkp";
    {
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", options.Folder, false);
        // Backups of an earlier optimisation: the swap moves them aside first.
        TDataCursor c(db);
        c.SetTableName(kJournalTable);
        c.SetExclusive(true);
        OptimizeTable(c, "ByCode", false);
    }
    if (std::string(op.Name) == "Restore") {
        TStressOptions source = options;
        source.Folder = dir.path + "source/";
        source.InitialRows = kBackupRows;
        std::filesystem::create_directory(source.Folder);
        CreateStressDatabase(engine, source);
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", source.Folder, false);
        ASSERT_TRUE(db.Backup(backup, "", 0, {kJournalTable}, false, false));
    }
    int32_t step = 1;
    int32_t recordsLeft = 0;
    for (; step < 300; ++step) {
        const std::string folder = dir.path + "s" + std::to_string(step) + "/";
        std::filesystem::copy(options.Folder, folder);
        const int result =
            DyingAtSwapStep(step, folder, [&](TDataDirectory& db) { RunOperation(GetParam(), db, backup); });
        ASSERT_GE(result, 0) << op.Name << " step " << step;
        ASSERT_TRUE(result == 0 || result == 3 || result == 9) << op.Name << " step " << step << ": " << result;

        const std::string record = TTableSwap::RecordFileName(folder);
        if (std::filesystem::exists(record) && std::filesystem::file_size(record) > 0) {
            ++recordsLeft;
            {
                // A read-only database (its lock file marked so) cannot settle it.
                const std::string lock = folder + "korvel.lck";
                ::chmod(lock.c_str(), 0444);
                TDataSession session(engine);
                TDataDirectory db(&session, "dados", folder, false);
                TDataCursor c(db);
                c.SetTableName(kJournalTable);
                try {
                    c.OpenCursor();
                    ADD_FAILURE() << op.Name << " step " << step << ": a read-only open ignored the swap left";
                } catch (const EEngineError& e) {
                    EXPECT_NE(std::string(e.what()).find("korvel.swp"), std::string::npos) << e.what();
                }
                ::chmod(lock.c_str(), 0644);
            }
            // A settling that fails at one of its steps (the first, second, ... by turns) leaves
            // the record for the next opener.
            gSteps = 0;
            gFailAt = 1 + recordsLeft % 4;
            SetFileFaultHook(FailSwapStep);
            bool failed = false;
            try {
                TTableSwap::RecoverLeftSwap(folder);
            } catch (const EEngineError&) {
                failed = true;
            }
            SetFileFaultHook(nullptr);
            if (gFailAt == 1) {
                EXPECT_TRUE(failed) << op.Name << " step " << step;
            }
            EXPECT_EQ(std::filesystem::exists(record), failed) << op.Name << " step " << step;
        }

        TDataSession session(engine);
        TDataDirectory db(&session, "dados", folder, false);
        TDataCursor c(db);
        c.SetTableName(kJournalTable);
        try {
            c.OpenCursor();
            const int32_t rows = Walk(c, "ByCode");
            EXPECT_EQ(Walk(c, ""), rows) << op.Name << " step " << step << ": the indexes disagree";
            const bool isNew = rows == op.NewRows && c.PhysicalFieldCount() == op.NewFields;
            const bool isOld = rows == kSwapRows && c.PhysicalFieldCount() == 3;
            EXPECT_TRUE(isNew || isOld) << op.Name << " step " << step << ": " << rows << " rows, "
                                        << c.PhysicalFieldCount() << " fields";
            if (result == 3) {
                EXPECT_TRUE(isNew) << op.Name << ": the operation without a kill is lost";
            }
            const testing::TTableCheck check = testing::CheckTable(c);
            EXPECT_TRUE(check.Ok()) << op.Name << " step " << step << ": " << check.Report();
            c.CloseCursor();
        } catch (const std::exception& e) {
            ADD_FAILURE() << op.Name << " step " << step << ": " << e.what();
        }
        EXPECT_FALSE(SwapLeftovers(folder)) << op.Name << " step " << step;
        std::filesystem::remove_all(folder);
        if (result == 3 || HasFailure()) break;
    }
    EXPECT_GT(step, 5) << op.Name;
    EXPECT_LT(step, 300) << op.Name;
    EXPECT_GT(recordsLeft, 2) << op.Name << ": no kill fell inside the swap";
}

// A restore of both tables of the folder, killed at each step of its swap (one per run): the next
// open finds both tables as the backup has them, or both as they were, never one of each, and
// tells which.
TEST_F(TableSwapKillTest, ARestoreOfTwoTablesKilledAtAnySwapStepLeavesBothOldOrBothNew) {
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "template/", kSwapRows);
    TStressOptions source = options;
    source.Folder = dir.path + "source/";
    source.InitialRows = kBackupRows;
    source.Accounts = options.Accounts / 2;
    std::filesystem::create_directory(source.Folder);
    CreateStressDatabase(engine, source);
    const std::string backup = dir.path + "ambas.bkp";
    {
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", source.Folder, false);
        ASSERT_TRUE(db.Backup(backup, "", 0, {kAccountsTable, kJournalTable}, false, false));
    }
    int32_t step = 1, mixed = 0, restored = 0;
    for (; step < 100; ++step) {
        const std::string folder = dir.path + "r" + std::to_string(step) + "/";
        std::filesystem::copy(options.Folder, folder);
        const int result = DyingAtSwapStep(step, folder, [&](TDataDirectory& db) {
            if (!db.Restore(backup, {kAccountsTable, kJournalTable}, false, false))
                throw std::runtime_error("the restore failed");
        });
        ASSERT_TRUE(result == 3 || result == 9) << "step " << step << ": " << result;
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", folder, false);
        int32_t rows[2] = {};
        const char* tables[2] = {kAccountsTable, kJournalTable};
        const char* indexes[2] = {"ByID", "ByCode"};
        for (int t = 0; t < 2; ++t) {
            TDataCursor c(db);
            c.SetTableName(tables[t]);
            try {
                c.OpenCursor();
                rows[t] = Walk(c, indexes[t]);
                const testing::TTableCheck check = testing::CheckTable(c);
                EXPECT_TRUE(check.Ok()) << tables[t] << " step " << step << ": " << check.Report();
                c.CloseCursor();
            } catch (const std::exception& e) {
                ADD_FAILURE() << tables[t] << " step " << step << ": " << e.what();
            }
        }
        const bool isNew = rows[0] == source.Accounts && rows[1] == kBackupRows;
        const bool isOld = rows[0] == options.Accounts && rows[1] == kSwapRows;
        if (!isNew && !isOld) ++mixed;
        // An interrupted restore is told once, as it ended; one that ended itself is not.
        const TSwapOutcome told = db.TakeInterruptedRestore();
        if (result == 3) {
            EXPECT_EQ(told, TSwapOutcome::None) << "step " << step;
        } else {
            EXPECT_EQ(told, isNew ? TSwapOutcome::Finished : TSwapOutcome::Undone) << "step " << step;
        }
        EXPECT_EQ(db.TakeInterruptedRestore(), TSwapOutcome::None) << "step " << step;
        EXPECT_TRUE(isNew || isOld) << "step " << step << ": " << rows[0] << " accounts, " << rows[1] << " rows";
        if (result == 3) {
            EXPECT_TRUE(isNew) << "the restore without a kill is lost";
        }
        restored += isNew ? 1 : 0;
        EXPECT_FALSE(SwapLeftovers(folder)) << "step " << step;
        std::filesystem::remove_all(folder);
        if (result == 3 || HasFailure()) break;
    }
    EXPECT_GT(step, 5);
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(restored, 1) << "no kill fell after the swap's last rename";
}

// A swapper stopped between its renames is alive: its record is left alone by every opener. Once
// it is killed, the next opener settles its swap.
int gSignalFd = -1;
bool StopAtSecondRename(TFileOperation op, const std::string&) {
    if (op == TFileOperation::Rename && ++gSteps == 2) {
        const char c = 1;
        if (::write(gSignalFd, &c, 1) != 1) ::_exit(5);
        for (;;) ::pause();
    }
    return false;
}

TEST_F(TableSwapKillTest, ALiveSwappersRecordIsLeftAlone) {
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "live/", kSwapRows);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        try {
            GetFileRegistry().ForgetInheritedFiles();
            TDataSession session(engine);
            TDataDirectory db(&session, "dados", options.Folder, false);
            gSteps = 0;
            gSignalFd = fds[1];
            SetFileFaultHook(StopAtSecondRename);
            RunOperation(0, db, std::string());
        } catch (...) {
        }
        ::_exit(4);
    }
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::close(fds[0]);
    const std::string record = TTableSwap::RecordFileName(options.Folder);
    EXPECT_FALSE(TTableSwap::DeadSwapLeft(options.Folder));
    EXPECT_FALSE(TTableSwap::RecoverLeftSwap(options.Folder));
    {
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", options.Folder, false);
    }
    EXPECT_GT(std::filesystem::file_size(record), 0u) << "the live swapper's record was touched";

    // A table opened meanwhile waits for the swap to end; the swapper is then killed, and the
    // waiting open settles what it left.
    TDataSession session(engine);
    TDataDirectory db(&session, "dados", options.Folder, false);
    TDataCursor cursor(db);
    cursor.SetTableName(kJournalTable);
    std::string openError;
    std::thread opener([&] {
        try {
            cursor.OpenCursor();
        } catch (const std::exception& e) {
            openError = e.what();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    opener.join();
    ASSERT_EQ(openError, "");
    EXPECT_FALSE(SwapLeftovers(options.Folder));
    EXPECT_EQ(Walk(cursor, "ByCode"), kSwapRows);
    const testing::TTableCheck check = testing::CheckTable(cursor);
    EXPECT_TRUE(check.Ok()) << check.Report();
}

// Appends a journal row of this code (worker 7) through a cursor of its own.
void AppendRow(TDataDirectory& db, const char* code) {
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    c.OpenCursor();
    std::vector<uint8_t> r(c.RecordSize(), 0);
    c.InitRecord(r.data());
    c.PutField(1, r.data(), code);
    const int32_t worker = 7;
    c.PutField(2, r.data(), &worker);
    c.AppendRecord(r.data());
    c.CloseCursor();
}

// The journal table of the folder, opened anew, is as op made it with one row appended before
// (code): both indexes hold every row, that one found, and the consistency checker is clean.
void ExpectOperatedWithRow(TDataEngine* engine, const std::string& folder, const TSwapCase& op, const char* code) {
    TDataSession session(engine);
    TDataDirectory db(&session, "dados", folder, false);
    TDataCursor c(db);
    c.SetTableName(kJournalTable);
    try {
        c.OpenCursor();
        EXPECT_EQ(c.PhysicalFieldCount(), op.NewFields) << op.Name;
        EXPECT_EQ(Walk(c, "ByCode"), kSwapRows + 1) << op.Name;
        EXPECT_EQ(Walk(c, ""), kSwapRows + 1) << op.Name << ": the indexes disagree";
        c.SetIndexName("ByCode");
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(1, r.data(), code);
        EXPECT_TRUE(c.Find(false, r.data(), 1, false, 0, nullptr)) << op.Name << ": " << code << " is gone";
        const testing::TTableCheck check = testing::CheckTable(c);
        EXPECT_TRUE(check.Ok()) << op.Name << ": " << check.Report();
    } catch (const std::exception& e) {
        ADD_FAILURE() << op.Name << ": " << e.what();
    }
}

// A power cut right after a swap that followed a synced commit. The journal of that commit was
// synced whole, and its emptying afterwards need not reach the disk, so the disk holds the journal
// as its last sync left it; the table files are the swap's, synced by it. The next opener finds the
// table as the operation made it, with the committed row: the commit's old page images are never
// written into the new files.
std::string gJournalName;
std::vector<uint8_t> gDurableJournal;
void NoteDurableJournal() {
    std::ifstream in(gJournalName, std::ios::binary);
    gDurableJournal.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
bool NoteJournalSync(TFileOperation op, const std::string& name) {
    if (op == TFileOperation::Flush && name == gJournalName) NoteDurableJournal();
    return false;
}

using SwapPowerCutTest = TableSwapKillTest;

TEST_P(SwapPowerCutTest, APowerCutAfterACommitAndASwapNeverReplaysTheCommitOntoTheNewFiles) {
    const TSwapCase& op = kSwapCases[GetParam()];
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "db/", kSwapRows);
    gJournalName = TWriteJournal::JournalFileName(options.Folder);
    gDurableJournal.clear();
    TWriteJournal::SetFaultHook([](TJournalStep step) {
        if (step == TJournalStep::JournalSync) NoteDurableJournal();
        return false;
    });
    SetFileFaultHook(NoteJournalSync);
    {
        // The database stays open from the commit through the operation, as the program keeps it.
        TDataSession session(engine);
        session.SetForceBufferFlush(true);
        TDataDirectory db(&session, "dados", options.Folder, false);
        AppendRow(db, "cut-row");
        ASSERT_FALSE(gDurableJournal.empty()) << "the commit synced no journal";
        RunOperation(GetParam(), db, std::string());
        // The power fails here: the folder as the disk holds it.
        const std::string cut = dir.path + "cut/";
        std::filesystem::copy(options.Folder, cut);
        std::filesystem::remove(TWriteJournal::JournalFileName(cut));
        std::ofstream(TWriteJournal::JournalFileName(cut), std::ios::binary)
            .write(reinterpret_cast<const char*>(gDurableJournal.data()),
                   static_cast<std::streamsize>(gDurableJournal.size()));
    }
    TWriteJournal::SetFaultHook(nullptr);
    SetFileFaultHook(nullptr);
    ExpectOperatedWithRow(engine, dir.path + "cut/", op, "cut-row");
}

// A full disk on which the journal still fits: every write to a table file fails as ENOSPC would.
bool TableWritesFailJournalFits(TFileOperation op, const std::string& name) {
    return (op == TFileOperation::Write || op == TFileOperation::Flush) && !name.ends_with("korvel.lck") &&
           !name.ends_with("korvel.jnl");
}
bool InPlaceWritesFail(TJournalStep step) {
    const bool fails = step == TJournalStep::InPlaceWrite || step == TJournalStep::FileSync;
    if (fails) platform::SetLastOSError(platform::oserr::DiskFull);
    return fails;
}

// A commit left for replay on a full disk, then, with space back, an operation that swaps the
// table's files in the same process. The commit's journal was written for the old files: it lands
// on them before the swap, or the swap is refused while it cannot; the next process finds the new
// table with every row, the committed one included, and no journal to replay.
using LeftCommitSwapTest = TableSwapKillTest;

TEST_P(LeftCommitSwapTest, ACommitLeftForReplayIsNeverReplayedOntoTheNewFiles) {
    const TSwapCase& op = kSwapCases[GetParam()];
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "db/", kSwapRows);
    const std::string journal = TWriteJournal::JournalFileName(options.Folder);
    auto leaveAndOperate = [&] {
        TDataSession session(engine);
        session.SetForceBufferFlush(true);
        TDataDirectory db(&session, "dados", options.Folder, false);
        SetFileFaultHook(TableWritesFailJournalFits);
        TWriteJournal::SetFaultHook(InPlaceWritesFail);
        AppendRow(db, "left-row");
        if (!std::filesystem::exists(journal)) return 40;  // the commit went in place
        // Still full: the swap is refused with the write error, the old table untouched.
        try {
            RunOperation(GetParam(), db, std::string());
            return 41;
        } catch (const EEngineError& e) {
            if (e.ErrorCode != KORVEL_WRITEERR) return 42;
        }
        // Space again.
        SetFileFaultHook(nullptr);
        TWriteJournal::SetFaultHook(nullptr);
        RunOperation(GetParam(), db, std::string());
        return 0;
    };
    const pid_t pid = ::fork();
    if (pid == 0) {
        GetFileRegistry().ForgetInheritedFiles();
        int result = 0;
        try {
            result = leaveAndOperate();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            result = 43;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << op.Name;
    EXPECT_FALSE(SwapLeftovers(options.Folder)) << op.Name;
    ExpectOperatedWithRow(engine, options.Folder, op, "left-row");
    EXPECT_FALSE(std::filesystem::exists(journal)) << op.Name;
}

// The restore is left out: the table is the backup's afterwards, without the committed row.
INSTANTIATE_TEST_SUITE_P(Operations, SwapPowerCutTest, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kSwapCases[info.param].Name; });
INSTANTIATE_TEST_SUITE_P(Operations, LeftCommitSwapTest, ::testing::Range<size_t>(0, 3),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kSwapCases[info.param].Name; });
INSTANTIATE_TEST_SUITE_P(Operations, TableSwapKillTest, ::testing::Range<size_t>(0, std::size(kSwapCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kSwapCases[info.param].Name; });

}  // namespace
}  // namespace korvel::stress
