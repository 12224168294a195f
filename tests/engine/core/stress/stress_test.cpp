// Four processes on one folder with shared opens, writing and reading while the others commit,
// in lazy and in strict change detection; then the folder is checked against their logs. Runs
// about 25 seconds per mode under the sanitizers (which find what this test is for), 10 seconds
// otherwise, VERMANA_STRESS_SECONDS per mode when set.
#include <gtest/gtest.h>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/engine/engine_instance.h"
#include "tests/engine/core/core_test_util.h"
#include "tests/engine/core/stress/stress_workload.h"

namespace korvel::stress {
namespace {

constexpr double kStressDefaultSeconds = kSanitized ? 25 : 10;

class StressTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { engine = StartStressEngine(scope); }
    void TearDown() override { TDataDirectory::SetSharedTableFactory(nullptr); }

    TEngineInstanceScope scope;
    TDataEngine* engine = nullptr;
    testutil::TempFolder dir;
};

TEST_P(StressTest, FourProcessesTransferAppendDeleteAndWalkWhileTheOthersCommit) {
    TStressOptions options;
    options.Folder = dir.path;
    options.StrictChangeDetection = GetParam();
    options.Seconds = StressSeconds(kStressDefaultSeconds);
    CreateStressDatabase(engine, options);

    const std::vector<std::string> failures = RunStressProcesses(engine, options, GetParam() ? 2 : 1);
    for (const std::string& f : failures) ADD_FAILURE() << f;

    const TStressReport report = VerifyStressDatabase(engine, options);
    EXPECT_TRUE(report.Ok()) << report.Report();
    // The workload did something of each kind.
    EXPECT_GT(report.CommittedAppends, 0) << report.Report();
    EXPECT_GT(report.CommittedDeletes, 0) << report.Report();
    EXPECT_GT(report.RolledBack, 0) << report.Report();
    std::printf("%s\n", report.Report().c_str());
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, StressTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Strict" : "Lazy"; });

}  // namespace
}  // namespace korvel::stress
