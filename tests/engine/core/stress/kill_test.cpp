// A writer killed with SIGKILL at random moments, over and over, with forced flushes and without,
// with both tables opened shared or exclusively. The writer runs the stress workload (transfers in
// database-wide and restricted transactions, journal rows with memos appended and deleted outside
// and inside transactions), noting each change in its log before it starts and after it ends.
// After every kill a new process opens the folder and checks it against the logs: every change
// noted as ended is there (or gone), a change in doubt is there whole or not at all, the balances
// still add up, both indexes agree and the consistency checker passes; then it writes to the tables
// itself. About 20 seconds per mode under the sanitizers, 8 otherwise; VERMANA_KILL_SECONDS per
// mode when set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "engine/core/files/file_registry.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"

namespace korvel::stress {
namespace {

constexpr double kKillDefaultSeconds = kSanitized ? 20 : 8;

double KillSeconds() { return SecondsSetting("VERMANA_KILL_SECONDS", kKillDefaultSeconds); }

struct TKillCase {
    bool ForceFlush;
    // Both tables opened exclusively, with caches small enough that the writes of a few
    // operations fill them and get flushed between operations.
    bool Exclusive;
};

class KillTest : public ::testing::TestWithParam<TKillCase> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override {
        TDataDirectory::SetSharedTableFactory(nullptr);
        TDataTable::SetWriteBatchBytes(savedBatch);
    }

    // Runs fn in a forked process knowing none of this one's files; its exit status.
    template <class Fn>
    int Forked(Fn fn) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            int result = 99;
            try {
                GetFileRegistry().ForgetInheritedFiles();
                result = fn();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
            } catch (...) {
            }
            std::fflush(stderr);
            std::fflush(stdout);
            ::_exit(result);
        }
        return pid;
    }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
    const int64_t savedBatch = TDataTable::WriteBatchBytes();
};

TEST_P(KillTest, AWriterKilledAtRandomLeavesEveryChangeWholeOrAbsent) {
    TStressOptions options;
    options.Folder = dir.path;
    options.ForceFlush = GetParam().ForceFlush;
    options.Exclusive = GetParam().Exclusive;
    // Worker numbers alternate between a killed writer and the checker's own writes.
    options.Workers = 2000;
    options.InitialRows = 400;
    options.Seconds = 30;  // every writer is killed long before
    CreateStressDatabase(engine, options);
    if (options.Exclusive) {
        TDataTable::SetWriteBatchBytes(0);
        engine->SetMaxDataBufferSize(4096);
        engine->SetMaxIndexBufferSize(8 * 1024);
        engine->SetMaxBlobBufferSize(8 * 512);
    }

    std::mt19937 rng((GetParam().ForceFlush ? 17 : 11) + (GetParam().Exclusive ? 5 : 0));
    // On a loaded machine a round takes seconds and a writer may die before it commits anything:
    // while the logs hold no committed append, the checkers write for longer and the rounds go on
    // past the deadline (three times as long again at most).
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(KillSeconds());
    const auto lastRound = start + std::chrono::duration<double>(4 * KillSeconds());
    bool appended = false;
    int32_t worker = 0, kills = 0;
    while (worker + 2 <= options.Workers) {
        const auto now = std::chrono::steady_clock::now();
        appended = appended || TallyStressLogs(options).CommittedAppends > 0;
        if (now >= (appended ? deadline : lastRound)) break;
        const int32_t writer = ++worker;
        const pid_t pid = Forked([&] { return RunStressWorker(engine, options, writer, rng()); });
        ASSERT_GT(pid, 0);
        // The writer's connection opens in a few milliseconds; the kill lands anywhere after.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % 60000));
        if (::kill(pid, SIGKILL) == 0) ++kills;
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "writer " << writer << " ended with status " << status;

        // A new process: the folder as the killed writer left it, then writes of its own.
        const int32_t checker = ++worker;
        const pid_t check = Forked([&] {
            const TStressReport report = VerifyStressDatabase(engine, options);
            if (!report.Ok()) {
                std::fprintf(stderr, "after killing writer %d: %s\n", writer, report.Report().c_str());
                return 1;
            }
            TStressOptions brief = options;
            brief.Seconds = appended ? 0.05 : 2;
            return RunStressWorker(engine, brief, checker, 7u * static_cast<uint32_t>(checker)) == 0 ? 0 : 2;
        });
        ASSERT_GT(check, 0);
        ASSERT_EQ(::waitpid(check, &status, 0), check);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the check after killing writer " << writer << " failed (status " << status << ")";
    }
    const TStressReport report = VerifyStressDatabase(engine, options);
    EXPECT_TRUE(report.Ok()) << report.Report();
    EXPECT_GT(report.CommittedAppends, 0) << report.Report();
    EXPECT_GT(kills, 0);
    std::printf("%d kills; %s\n", kills, report.Report().c_str());
}

INSTANTIATE_TEST_SUITE_P(Flush, KillTest,
                         ::testing::Values(TKillCase{false, false}, TKillCase{true, false}, TKillCase{false, true},
                                           TKillCase{true, true}),
                         [](const ::testing::TestParamInfo<TKillCase>& info) {
                             return std::string(info.param.Exclusive ? "Exclusive" : "") +
                                    (info.param.ForceFlush ? "Forced" : "Lazy");
                         });

}  // namespace
}  // namespace korvel::stress
