// The cursor's filter list: adding, errors, activation, counts, navigation in index and physical
// order, upkeep on writes, the sorted key list and its threshold, ResetFilter, callback filters and
// Locate through a temporary filter.
#include <gtest/gtest.h>

#include "engine/core/engine/errors.h"
#include "tests/engine/core/filters/test_util.h"

namespace korvel::filtertest {
namespace {

class FilterListTest : public FilterTest {
protected:
    TDataCursor& Sample(int32_t rows = 20) {
        MakeTable("t", RowFields(), {Index("ByN", {2}), Index("ByS", {3})}, Index("", {1}, true));
        TDataCursor& c = Open("t");
        for (int32_t i = 1; i <= rows; ++i) {
            TRow r;
            r.ID = i;
            if (i % 5 != 0) r.N = i % 7;
            r.S = std::string(1, static_cast<char>('a' + i % 4)) + "x";
            Put(c, r);
        }
        return c;
    }
};

TEST_F(FilterListTest, ExpressionFilterShowsPassingRecordsInEveryOrder) {
    TDataCursor& c = Sample();
    AddTextFilter(c, "N = 3");
    // N = i mod 7 = 3 for i = 3, 10, 17; N of 10 is NULL (a multiple of 5).
    EXPECT_EQ(c.RecordCount(), 2);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{3, 17}));
    c.SetIndexName("ByS");
    EXPECT_EQ(Sorted(Ids(c)), (std::vector<int32_t>{3, 17}));
    c.SetIndexPos(kPhysicalIndexPos);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{3, 17}));
    EXPECT_EQ(c.RecordCount(), 2);
}

TEST_F(FilterListTest, ErrorsOfTheFilterList) {
    TDataCursor& c = Sample(3);
    auto code = [&](auto&& f) {
        try {
            f();
        } catch (const EEngineError& e) {
            return static_cast<int>(e.ErrorCode);
        }
        return 0;
    };
    EXPECT_EQ(code([&] { AddTextFilter(c, "N + 1"); }), KORVEL_INVALIDFILTER);
    EXPECT_EQ(code([&] { AddTextFilter(c, "Nope = 1"); }), KORVEL_INVALIDFILTER);
    EXPECT_EQ(code([&] { AddTextFilter(c, "N = "); }), KORVEL_INVALIDFILTER);
    EXPECT_EQ(code([&] {
                  int32_t h = 0;
                  c.AddFilter(nullptr, nullptr, nullptr, true, false, true, false, false, nullptr, h);
              }),
              KORVEL_INVALIDFILTER);
    EXPECT_EQ(c.FilterCount(), 0);  // nothing left behind
    EXPECT_EQ(code([&] { c.FindFilter(7); }), KORVEL_NOSUCHFILTER);
    EXPECT_EQ(code([&] { c.ActivateFilter(7); }), KORVEL_NOSUCHFILTER);
    std::vector<int32_t> handles;
    for (int i = 0; i < kMaxFilters; ++i) handles.push_back(AddTextFilter(c, "N >= 0", false));
    EXPECT_EQ(code([&] { AddTextFilter(c, "N >= 0", false); }), KORVEL_INTERNALLIMIT);
    c.DropFilter(handles[10]);
    EXPECT_EQ(AddTextFilter(c, "N >= 0", false), handles[10]);  // the lowest free handle again
    c.DropFilter(0);
    EXPECT_EQ(c.FilterCount(), 0);
}

TEST_F(FilterListTest, ActivationDeactivationAndTheReversedComparison) {
    TDataCursor& c = Sample();
    const int32_t a = AddTextFilter(c, "2 < N", false);  // taken as N > 2
    const int32_t b = AddTextFilter(c, "S = 'bx'", false);
    EXPECT_EQ(c.RecordCount(), 20);
    c.ActivateFilter(0);
    // i mod 4 = 1 and i mod 7 > 2, i not a multiple of 5.
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{13, 17}));
    c.DeactivateFilter(b);
    EXPECT_EQ(c.RecordCount(), 9);
    c.DeactivateFilter(a);
    EXPECT_FALSE(c.FiltersInEffect());
    EXPECT_EQ(c.RecordCount(), 20);
}

TEST_F(FilterListTest, ConstantFiltersPassEveryLiveRecordOrNone) {
    TDataCursor& c = Sample(6);
    const int32_t t = AddTextFilter(c, "1 = 1");
    EXPECT_EQ(c.RecordCount(), 6);
    c.DropFilter(t);
    AddTextFilter(c, "1 = 2");
    EXPECT_EQ(c.RecordCount(), 0);
    EXPECT_FALSE(c.GoFirstRecord());
}

TEST_F(FilterListTest, WritesKeepTheFilterCurrent) {
    TDataCursor& c = Sample(10);
    AddTextFilter(c, "N = 1");
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 8}));
    // An append that passes grows the bitmaps beyond the slots they were built for.
    TRow r;
    r.ID = 30;
    r.N = 1;
    Put(c, r);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 8, 30}));
    EXPECT_EQ(c.RecordCount(), 3);
    // A modify that stops passing, a delete of a passing record.
    ASSERT_TRUE(c.GoFirstRecord());
    std::vector<uint8_t> image(c.RecordSize());
    ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(image.data(), true), 0);
    int32_t two = 2;
    c.PutField(2, image.data(), &two);
    ASSERT_NO_THROW(c.ModifyRecord(image.data()));
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{8, 30}));
    ASSERT_TRUE(c.GoLastRecord());
    ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
    c.DeleteRecord(image.data());
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{8}));
    EXPECT_EQ(c.RecordCount(), 1);
}

}  // namespace
}  // namespace korvel::filtertest
