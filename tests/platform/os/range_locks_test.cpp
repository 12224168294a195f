#include "platform/os/range_locks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using platform::RangeLockList;

TEST(RangeLockList, RefusesEveryOverlapWithAHeldRange) {
    struct Case {
        int64_t offset, length;
        bool granted;
    };
    // [100, 199] is held.
    const Case cases[] = {
        {150, 11, false},  // inside
        {50, 51, false},   // ends on its first byte
        {199, 102, false}, // starts on its last byte
        {100, 1, false},   // same start, other length
        {0, 1000, false},  // covers it
        {200, 101, true},  // right after
        {0, 100, true},    // right before
    };
    for (const Case& c : cases) {
        RangeLockList list;
        ASSERT_TRUE(list.Lock(100, 100));
        EXPECT_EQ(list.Lock(c.offset, c.length), c.granted) << c.offset << "+" << c.length;
        EXPECT_EQ(list.Count(), c.granted ? 2u : 1u);
    }
}

TEST(RangeLockList, KeepsRangesSortedAndFindsNeighboursOnBothSides) {
    RangeLockList list;
    for (int64_t start : {500, 100, 300, 700, 0})
        ASSERT_TRUE(list.Lock(start, 50)) << start;
    int64_t previous = -1;
    for (const auto& r : list.Ranges()) {
        EXPECT_GT(r.Start, previous);
        EXPECT_EQ(r.End, r.Start + 49);
        previous = r.Start;
    }
    EXPECT_FALSE(list.Lock(340, 10));  // inside [300, 349], between two others
    EXPECT_FALSE(list.Lock(250, 60));  // runs into [300, 349]
    EXPECT_TRUE(list.Lock(350, 150));  // fills the gap up to 499 exactly
}

TEST(RangeLockList, UnlockExactNeedsStartAndLengthUnlockAtOnlyTheStart) {
    RangeLockList list;
    ASSERT_TRUE(list.Lock(100, 100));
    EXPECT_FALSE(list.UnlockExact(100, 1));
    EXPECT_FALSE(list.UnlockExact(150, 50));
    EXPECT_TRUE(list.UnlockExact(100, 100));
    EXPECT_FALSE(list.UnlockExact(100, 100));  // not held any more

    ASSERT_TRUE(list.Lock(100, 100));
    EXPECT_FALSE(list.UnlockAt(101));
    EXPECT_TRUE(list.UnlockAt(100));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(RangeLockList, UnlockCoveringNeedsHeldRangesThatTileItExactly) {
    RangeLockList list;
    for (int64_t b : {10, 11, 12, 13, 14, 16}) ASSERT_TRUE(list.Lock(b, 1));
    ASSERT_TRUE(list.Lock(17, 13));
    struct Case {
        int64_t offset, length;
    } refused[] = {
        {10, 7},   // a gap at 15
        {9, 3},    // 9 is not held
        {12, 4},   // 15 is not held
        {17, 5},   // ends inside [17, 29]
        {16, 5},   // ends at 20, inside [17, 29]
        {20, 10},  // starts inside [17, 29]
        {10, 0},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(list.UnlockCovering(c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(list.Count(), 7u);
    }
    EXPECT_TRUE(list.UnlockCovering(11, 3));  // 11 .. 13
    EXPECT_EQ(list.Count(), 4u);
    EXPECT_TRUE(list.Find(10) && list.Find(14) && list.Find(16) && list.Find(17));
    EXPECT_TRUE(list.UnlockCovering(16, 14));  // a one-byte lock and the range after it
    EXPECT_TRUE(list.UnlockCovering(14, 1));
    EXPECT_EQ(list.Count(), 1u);
}

TEST(RangeLockList, SplitCutsAHeldRangeSoThatEachPartIsReleasedAlone) {
    RangeLockList list;
    ASSERT_TRUE(list.Lock(100, 20));  // 100 .. 119
    EXPECT_FALSE(list.Split(99));     // not held
    EXPECT_FALSE(list.Split(120));
    EXPECT_TRUE(list.Split(100));  // a range starts there already
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_TRUE(list.Split(110));
    EXPECT_TRUE(list.Split(111));
    EXPECT_EQ(list.Count(), 3u);
    // The parts tile the range: 100 .. 109, 110, 111 .. 119; no byte came free.
    EXPECT_FALSE(list.Lock(105, 1));
    EXPECT_FALSE(list.Lock(119, 1));
    EXPECT_FALSE(list.UnlockExact(100, 20));
    EXPECT_TRUE(list.UnlockExact(110, 1));
    EXPECT_TRUE(list.Lock(110, 1));
    EXPECT_TRUE(list.UnlockCovering(100, 20));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(RangeLockList, RejectsEmptyRangesAndRangesPastTheLargestOffset) {
    const int64_t max = std::numeric_limits<int64_t>::max();
    RangeLockList list;
    EXPECT_FALSE(list.Lock(10, 0));
    EXPECT_FALSE(list.Lock(10, -5));
    EXPECT_FALSE(list.Lock(max, 2));
    EXPECT_TRUE(list.Lock(max, 1));                 // the very last byte
    EXPECT_TRUE(list.Lock(max - 65535, 65535));     // the region just below it
    EXPECT_FALSE(list.Lock(max - 65535, 65536));
    EXPECT_EQ(list.Count(), 2u);
}

// A range unlocked alone leaves its node for the next lock: the next ranges, at other offsets and
// lengths, must be held exactly where they were asked for, and the freed one not at all.
TEST(RangeLockList, ARangeLockedAfterAnUnlockIsHeldWhereItWasAsked) {
    RangeLockList list;
    ASSERT_TRUE(list.Lock(100, 10));
    ASSERT_TRUE(list.Lock(500, 10));
    ASSERT_TRUE(list.UnlockExact(100, 10));
    ASSERT_TRUE(list.Lock(300, 20));
    ASSERT_TRUE(list.UnlockAt(500));
    ASSERT_TRUE(list.Lock(50, 5));
    EXPECT_EQ(list.Find(100), nullptr);
    EXPECT_EQ(list.Find(500), nullptr);
    ASSERT_NE(list.Find(300), nullptr);
    EXPECT_EQ(list.Find(300)->End, 319);
    ASSERT_NE(list.Find(50), nullptr);
    EXPECT_EQ(list.Find(50)->Length, 5);
    EXPECT_TRUE(list.Lock(100, 10));
    EXPECT_FALSE(list.Lock(310, 1));
    EXPECT_FALSE(list.Lock(54, 1));
    int64_t previous = -1;
    for (const auto& r : list.Ranges()) {
        EXPECT_GT(r.Start, previous);
        previous = r.End;
    }
    EXPECT_EQ(list.Count(), 3u);
}

}  // namespace
