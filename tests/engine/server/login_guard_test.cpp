// The slowing down of failed logins, without a server: what an address failing for many names does
// to the counts of others, and how many connections may wait out a delay at once.
#include "engine/server/connection/login_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

constexpr TLoginGuardSettings kSettings{.FreeFailures = 3, .BaseDelayMs = 1000, .MaxDelayMs = 8000};

void Fail(TLoginGuard& guard, const std::string& address, const std::string& user, int times) {
    int unlogged = 0;
    for (int i = 0; i < times; ++i) guard.Failed(address, user, unlogged);
}

// Failing for thousands of other names from one address neither pushes the count of a user out of
// the table (from that address or another) nor gets each of those names free tries: beyond the
// names an address may have counts for, its failures count together.
TEST(LoginGuardTest, FailuresForManyNamesFromOneAddressKeepOtherCountsAndEarnADelay) {
    TLoginGuard guard(kSettings);
    Fail(guard, "10.0.0.1", "bob", 10);
    Fail(guard, "10.0.0.2", "bob", 10);
    for (int i = 0; i < 5000; ++i) Fail(guard, "10.0.0.1", "name" + std::to_string(i), 1);
    EXPECT_EQ(guard.DelayMs("10.0.0.1", "bob", 0), 8000);
    EXPECT_EQ(guard.DelayMs("10.0.0.1", "BOB", 0), 8000);
    EXPECT_EQ(guard.DelayMs("10.0.0.2", "bob", 0), 8000);
    EXPECT_EQ(guard.DelayMs("10.0.0.1", "name4999", 0), 8000);
    EXPECT_EQ(guard.DelayMs("10.0.0.1", "someone new", 0), 8000);
    // Names the address had counts for before keep their own, and other addresses are untouched.
    EXPECT_EQ(guard.DelayMs("10.0.0.1", "name0", 0), 0);
    EXPECT_EQ(guard.DelayMs("10.0.0.3", "someone new", 0), 0);
    EXPECT_EQ(guard.DelayMs("10.0.0.2", "name4999", 0), 0);
}

// A few connections at a time wait out a delay for one user from one address, and as many for one
// address whatever the names; each place is given back.
TEST(LoginGuardTest, AFewConnectionsWaitPerUserAndAddress) {
    TLoginGuard guard({.MaxWaiting = 2});
    EXPECT_TRUE(guard.BeginWait("10.0.0.1", "bob"));
    EXPECT_TRUE(guard.BeginWait("10.0.0.1", "BOB"));
    EXPECT_FALSE(guard.BeginWait("10.0.0.1", "bob"));
    EXPECT_FALSE(guard.BeginWait("10.0.0.1", "ann"));
    EXPECT_TRUE(guard.BeginWait("10.0.0.2", "bob"));
    guard.EndWait("10.0.0.1", "bob");
    EXPECT_TRUE(guard.BeginWait("10.0.0.1", "ann"));
    EXPECT_FALSE(guard.BeginWait("10.0.0.1", "bob"));
    guard.EndWait("10.0.0.1", "ann");
    guard.EndWait("10.0.0.1", "bob");
    EXPECT_TRUE(guard.BeginWait("10.0.0.1", "bob"));
    EXPECT_TRUE(guard.BeginWait("10.0.0.1", "bob"));
}

}  // namespace
}  // namespace korvel
