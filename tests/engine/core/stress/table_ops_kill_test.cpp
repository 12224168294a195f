// Table-level operations killed part-way. On an exclusively opened table (emptying it, adding an
// index, appending a batch larger than its caches), the process dies at each write step of the
// operation, one step per run, or right after the operation returns (before any close); the next
// process finds the table opening, passing the consistency checker, and holding its state from
// before the operation or after it, never a mix. Creating or restoring a table, the process dies at
// each file operation: the table is then absent (and can be made again) or whole.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/cursor/cursor.h"
#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/base_file.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/session.h"
#include "engine/core/files/write_journal.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::stress {
namespace {

constexpr int32_t kTableRows = 300;
constexpr int32_t kBatch = 400;  // rows the batch appends

struct TOpCase {
    const char* Name;
    // Runs on the journal table, opened exclusively.
    std::function<void(TDataCursor&)> Run;
    // The state found afterwards: the operation was whole (true) or absent (false); raises a
    // description of a mix.
    std::function<bool(TDataCursor&)> Whole;
};

TIndexDefinition ByWorker() {
    TIndexDefinition d;
    d.IndexName = "ByWorker";
    d.KeyFields[0] = 2;  // Worker
    return d;
}

const TOpCase kCases[] = {
    {"Empty", [](TDataCursor& c) { c.EmptyTable(); },
     [](TDataCursor& c) {
         const int32_t n = Walk(c, "ByCode");
         if (n != 0 && n != kTableRows) throw std::runtime_error(std::to_string(n) + " rows left");
         return n == 0;
     }},
    {"AddIndex", [](TDataCursor& c) { c.AddSecondaryIndex(ByWorker(), false); },
     [](TDataCursor& c) {
         if (Walk(c, "ByCode") != kTableRows) throw std::runtime_error("rows lost");
         if (c.IndexCount() == 1) return false;
         if (Walk(c, "ByWorker") != kTableRows) throw std::runtime_error("the new index is incomplete");
         return true;
     }},
    {"Batch",
     [](TDataCursor& c) {
         std::vector<uint8_t> r(c.RecordSize(), 0);
         for (int32_t i = 0; i < kBatch; ++i) {
             c.InitRecord(r.data());
             const std::string code = "b-" + std::to_string(i);
             c.PutField(1, r.data(), code.c_str());
             c.PutField(2, r.data(), &i);
             c.AppendRecord(r.data());
         }
         c.FlushBuffers(true, false, true, true, true);
     },
     [](TDataCursor& c) {
         // Flushes between appends make any prefix of the batch possible, but only whole rows.
         const int32_t n = Walk(c, "ByCode");
         if (n < kTableRows || n > kTableRows + kBatch) throw std::runtime_error(std::to_string(n) + " rows");
         if (Walk(c, "") != n) throw std::runtime_error("the indexes disagree");
         return n == kTableRows + kBatch;
     }},
};

class TableOpsKillTest : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TWriteJournal::SetFaultHook(nullptr);
        TDataTable::SetWriteBatchBytes(savedBatch);
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
    const int64_t savedBatch = TDataTable::WriteBatchBytes();
};

TEST_P(TableOpsKillTest, DyingAtAnyStepLeavesTheTableBeforeOrAfter) {
    const TOpCase& op = kCases[GetParam()];
    // Small caches and write batches: the batch fills them several times over.
    TDataTable::SetWriteBatchBytes(0);
    engine->SetMaxDataBufferSize(4096);
    engine->SetMaxIndexBufferSize(8 * 1024);
    engine->SetMaxBlobBufferSize(8 * 512);
    const TStressOptions options = CreateOneWorkerDatabase(engine, dir.path + "template/", kTableRows);
    // Step 0: the process dies right after the operation returns, closing nothing. Every step up
    // to 16, then a sparser choice (a batch has hundreds).
    for (int32_t step = 0; step < 5000; step += step < 16 ? 1 : 1 + step / 5) {
        const std::string folder = dir.path + "s" + std::to_string(step) + "/";
        std::filesystem::copy(options.Folder, folder);

        const int result = RunDyingAtStep(step, [&] {
            int32_t calls = 0;
            TWriteJournal::SetFaultHook([&](TJournalStep) {
                if (++calls == step) ::_exit(9);
                return false;
            });
            TDataSession session(engine);
            TDataDirectory db(&session, "dados", folder, false);
            TDataCursor c(db);
            c.SetTableName(kJournalTable);
            c.SetExclusive(true);
            c.OpenCursor();
            op.Run(c);
            if (step == 0) ::_exit(9);
            c.CloseCursor();
            return calls;
        });
        ASSERT_GE(result, 0) << op.Name << " step " << step;
        ASSERT_TRUE(result == 0 || result == 3 || result == 9) << op.Name << " step " << step << ": " << result;

        TDataSession session(engine);
        TDataDirectory db(&session, "dados", folder, false);
        TDataCursor c(db);
        c.SetTableName(kJournalTable);
        ASSERT_NO_THROW(c.OpenCursor()) << op.Name << " step " << step;
        bool whole = false;
        try {
            whole = op.Whole(c);
        } catch (const std::exception& e) {
            ADD_FAILURE() << op.Name << " step " << step << ": " << e.what();
        }
        const testing::TTableCheck check = testing::CheckTable(c);
        EXPECT_TRUE(check.Ok()) << op.Name << " step " << step << ": " << check.Report();
        if (result == 3) {
            EXPECT_TRUE(whole) << op.Name << ": the operation without a fault is lost";
        }
        c.CloseCursor();
        std::filesystem::remove_all(folder);
        if (result == 3) {
            EXPECT_GT(step, 1) << op.Name << ": no journalled write";
            break;
        }
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, TableOpsKillTest, ::testing::Range<size_t>(0, std::size(kCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kCases[info.param].Name; });

// Creating a table (with an index and a memo), or restoring it from a backup into a folder
// without it, in a process that dies at each file operation (creations, writes, syncs, renames,
// deletions), one per run: afterwards the table is absent, and can be made again over whatever the
// dead process left, or it opens whole with its index; the files it was making are gone.
int32_t gFileSteps = 0;
int32_t gDieAtFileStep = 0;
bool DieAtFileStep(TFileOperation, const std::string&) {
    if (++gFileSteps == gDieAtFileStep) ::_exit(9);
    return false;
}

void CreateNova(TDataDirectory& db) {
    TIndexDefinitions defs;
    defs[1].IndexName = "ByCode";
    defs[1].KeyUnique = true;
    defs[1].KeyFields[0] = 1;
    TDataCursor c(db);
    c.SetTableName("nova");
    c.SetExclusive(true);
    c.CreateTable(0, 1, 0, false, "", "nova", 1024, 512, 0, nullptr, {}, {}, false,
                  {testutil::Field(1, "Code", fldSTRING, 16), testutil::Field(2, "Memo", fldBLOB, 0, fldstMEMO)}, 1,
                  defs, false);
}

class TableMakeKillTest : public TableOpsKillTest {};

TEST_P(TableMakeKillTest, DyingAtAnyFileStepLeavesNoTableOrAWholeOne) {
    const bool restore = GetParam() == 1;
    const std::string backup = dir.path + "nova.bkp";
    if (restore) {
        const std::string source = dir.path + "source/";
        std::filesystem::create_directory(source);
        TDataSession session(engine);
        TDataDirectory db(&session, "dados", source, false);
        CreateNova(db);
        ASSERT_TRUE(db.Backup(backup, "", 0, {"nova"}, false, false));
    }
    auto make = [&](TDataDirectory& db) {
        if (!restore)
            CreateNova(db);
        else if (!db.Restore(backup, {"nova"}, false, false))
            throw std::runtime_error("the restore failed");
    };
    int32_t step = 1;
    for (; step < 500; ++step) {
        const std::string folder = dir.path + "c" + std::to_string(step) + "/";
        std::filesystem::create_directory(folder);
        { TDataSession session(engine); TDataDirectory db(&session, "dados", folder, false); }
        const int result = RunDyingAtStep(step, [&] {
            TDataSession session(engine);
            TDataDirectory db(&session, "dados", folder, false);
            gFileSteps = 0;
            gDieAtFileStep = step;
            SetFileFaultHook(DieAtFileStep);
            make(db);
            SetFileFaultHook(nullptr);
            return gFileSteps;
        });
        ASSERT_GE(result, 0) << "step " << step;
        ASSERT_TRUE(result == 0 || result == 3 || result == 9) << "step " << step << ": " << result;

        TDataSession session(engine);
        TDataDirectory db(&session, "dados", folder, false);
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_FALSE(e.path().string().ends_with(".new")) << "step " << step << ": " << e.path() << " left";
        const bool exists = db.DataTableExists("nova", false, false);
        if (result != 9) {
            EXPECT_TRUE(exists) << "step " << step << ": the table is missing";
        }
        if (!exists) {
            EXPECT_NO_THROW(make(db)) << "step " << step << ": made again";
        }
        TDataCursor c(db);
        c.SetTableName("nova");
        try {
            c.OpenCursor();
            EXPECT_EQ(c.IndexCount(), 1) << "step " << step;
            const testing::TTableCheck check = testing::CheckTable(c);
            EXPECT_TRUE(check.Ok()) << "step " << step << ": " << check.Report();
            c.CloseCursor();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "step " << step << ": " << e.what();
        }
        if (result == 3 || HasFailure()) break;
    }
    EXPECT_GT(step, 5);
    EXPECT_LT(step, 500);
}

INSTANTIATE_TEST_SUITE_P(Tables, TableMakeKillTest, ::testing::Values<size_t>(0, 1),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return info.param == 0 ? "Create" : "Restore";
                         });

}  // namespace
}  // namespace korvel::stress
