// Each step of a journalled write (journal writes and syncs, folder sync, each block written in
// place, each file sync, the journal's removal) failing, one step per run, and the writer dying at
// that step, one step per run: a record written outside a transaction, a database-wide and a
// restricted transaction over both tables (a transfer between accounts plus a journal row with its
// memo). Afterwards the write is whole or absent, the folder passes the checks of the stress test,
// and the next run writes to it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "engine/core/files/write_journal.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"

namespace korvel::stress {
namespace {

struct TFaultCase {
    uint32_t Mode;  // as WriteTransferWithRow
    bool Die;       // the writer dies at the step instead of seeing it fail
};

class JournalFaultTest : public ::testing::TestWithParam<TFaultCase> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TWriteJournal::SetFaultHook(nullptr);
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
            int result = 0;
            int32_t calls = 0;
            try {
                GetFileRegistry().Reset();
                TWriteJournal::SetFaultHook([&](TJournalStep) {
                    if (++calls != step) return false;
                    if (c.Die) ::_exit(9);
                    return true;
                });
                try {
                    WriteTransferWithRow(engine, options, c.Mode, code, 5);
                } catch (const std::exception&) {
                }
                TWriteJournal::SetFaultHook(nullptr);
                result = calls < step ? 3 : 0;  // 3: no step was left to fail
            } catch (...) {
                result = 4;
            }
            ::_exit(result);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "step " << step;
        const int result = WEXITSTATUS(status);
        ASSERT_TRUE(result == 0 || result == 3 || (c.Die && result == 9)) << "step " << step << ": " << result;

        ReadRowAndBalance(engine, options, code, present, after);
        if (c.Mode != 0)
            EXPECT_EQ(after, present ? before - 5 : before) << "step " << step << ": the transfer and the row part";
        if (result == 3) EXPECT_TRUE(present) << "the write without a fault is lost";
        const TStressReport report = VerifyStressDatabase(engine, options);
        ASSERT_TRUE(report.Ok()) << "step " << step << ": " << report.Report();
        if (result == 3) break;
    }
    // The sequence has its steps: journal write and syncs, blocks in place, file syncs, removal.
    EXPECT_GT(step, 5);
    EXPECT_LT(step, 500);
}

std::string CaseName(const ::testing::TestParamInfo<TFaultCase>& info) {
    static const char* const modes[] = {"Record", "Database", "Restricted"};
    return std::string(modes[info.param.Mode]) + (info.param.Die ? "Dies" : "Fails");
}

INSTANTIATE_TEST_SUITE_P(Writes, JournalFaultTest,
                         ::testing::Values(TFaultCase{0, false}, TFaultCase{0, true}, TFaultCase{1, false},
                                           TFaultCase{1, true}, TFaultCase{2, false}, TFaultCase{2, true}),
                         CaseName);

}  // namespace
}  // namespace korvel::stress

namespace korvel::stress {
namespace {

// A writer dies right after its journal is complete, before any block is in place; the journal it
// leaves is then replayed whole, or (cut short or with a changed byte) dropped, and the folder
// stays consistent either way.
class LeftJournalTest : public JournalFaultTest {};

TEST_F(LeftJournalTest, ACompleteJournalIsReplayedAndADamagedOneDropped) {
    TStressOptions options;
    options.Folder = dir.path;
    options.Workers = 1;
    options.InitialRows = 100;
    CreateStressDatabase(engine, options);
    const std::string journal = TWriteJournal::JournalFileName(dir.path);
    struct TCase {
        const char* Damage;  // "", "cut", "byte"
        bool Present;
    } cases[] = {{"", true}, {"cut", false}, {"byte", false}};
    int n = 0;
    for (const TCase& c : cases) {
        const std::string code = "j-" + std::to_string(++n);
        std::ofstream(WorkerLogName(options, 1), std::ios::app) << "P " << code << "\n";
        int32_t before = 0, after = 0;
        bool present = false;
        ReadRowAndBalance(engine, options, code, present, before);
        const pid_t pid = ::fork();
        if (pid == 0) {
            GetFileRegistry().Reset();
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
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << c.Damage;
        const auto size = std::filesystem::file_size(journal);
        ASSERT_GT(size, 40u);
        if (std::string(c.Damage) == "cut") std::filesystem::resize_file(journal, size - 1);
        if (std::string(c.Damage) == "byte") {
            std::fstream f(journal, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(size / 2));
            f.put('\x5a');
        }
        ReadRowAndBalance(engine, options, code, present, after);
        EXPECT_EQ(present, c.Present) << c.Damage;
        EXPECT_EQ(after, present ? before - 5 : before) << c.Damage;
        EXPECT_FALSE(std::filesystem::exists(journal)) << c.Damage;
        const TStressReport report = VerifyStressDatabase(engine, options);
        EXPECT_TRUE(report.Ok()) << c.Damage << ": " << report.Report();
    }
}

}  // namespace
}  // namespace korvel::stress
