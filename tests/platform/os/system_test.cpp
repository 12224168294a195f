/*
 * Checks identifiers, clock values and host details against what the standard library and a child
 * process report. The tests share no state and may run in any order. Clock comparisons use
 * tolerances, since time passes between the two readings, while GUID text and tick differences are
 * compared exactly.
 */
#include "platform/os/system.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "tests/platform/os/os_test_support.h"

namespace {

TEST(System, GuidsAreVersion4InTheBracedUpperCaseForm) {
    const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = platform::NewGuidString();
        ASSERT_EQ(g.size(), 38u);
        EXPECT_TRUE(std::regex_match(g, form)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
    std::array<uint8_t, 16> fixed{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF};
    EXPECT_EQ(platform::GuidToString(fixed), "{01234567-89AB-CDEF-0011-2233445566FF}");
}

TEST(System, ElapsedTicksSurvivesTheWrap) {
    // Unsigned subtraction carries across the wrap: 296 ticks remain up to 4294967296, and 200
    // more follow, giving 496.
    EXPECT_EQ(platform::ElapsedTicks(4294967000u, 200u), 496u);
    EXPECT_EQ(platform::ElapsedTicks(100u, 350u), 250u);
    uint32_t start = platform::TickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint32_t elapsed = platform::ElapsedTicks(start, platform::TickCount());
    // One tick below the 20 ms sleep is tolerated; the loose upper bound leaves room for a busy
    // machine.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 60000u);
}

TEST(System, UtcNowCountsDaysFrom30December1899) {
    double now = platform::UtcNow();
    // 25569 days separate 30 December 1899 from 1 January 1970, where time() starts.
    double fromTime = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
    EXPECT_NEAR(now, fromTime, 5.0 / 86400.0);
}

TEST(System, IdsAndHostName) {
    int32_t mainThread = platform::ThreadId();
    int32_t other = 0;
    std::thread([&] { other = platform::ThreadId(); }).join();
    EXPECT_NE(other, mainThread);
    EXPECT_EQ(platform::ThreadId(), mainThread);
    int32_t parent = platform::ProcessId();
    EXPECT_EQ(ostest::RunInChild([&] { return platform::ProcessId() != parent ? 0 : 1; }), 0);
    std::string full = platform::HostName();
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(platform::HostName(3), full.substr(0, 3));
}

}  // namespace
