// The cursor's filter list: adding, errors, activation, counts, navigation in index and physical
// order, upkeep on writes, the sorted key list and its threshold, ResetFilter, callback filters and
// Locate through a temporary filter.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>

#include "engine/core/engine/errors.h"
#include "engine/lib/support/types.h"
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

    // Sets N of the cursor's first record to n through the cursor (a modify under its filters).
    static void ModifyFirstN(TDataCursor& c, int32_t n) {
        ASSERT_TRUE(c.GoFirstRecord());
        std::vector<uint8_t> image(c.RecordSize());
        ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
        ASSERT_EQ(c.GetCurrentRecord(image.data(), true), 0);
        c.PutField(2, image.data(), &n);
        ASSERT_NO_THROW(c.ModifyRecord(image.data()));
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

// A column name is found in each table's own fields, in any letter case: the same name at another
// place in a second table, and a name the first table does not have, are found anew.
TEST_F(FilterListTest, AColumnNameIsFoundInTheFieldsOfTheFilteredTable) {
    TDataCursor& c = Sample();
    MakeTable("u", {F(1, "ID", fldINTEGER), F(2, "Z", fldSTRING, 12), F(3, "N", fldINTEGER)}, {}, Index("", {1}, true));
    TDataCursor& u = Open("u");
    for (int32_t i = 1; i <= 4; ++i)
        Append(u, [&](TDataCursor& cur, uint8_t* r) {
            const int32_t n = 10 * i;
            cur.PutField(1, r, &i);
            cur.PutField(2, r, i == 2 ? "bx" : "zz");
            cur.PutField(3, r, &n);
        });
    AddTextFilter(c, "n = 3");
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{3, 17}));
    AddTextFilter(u, "n > 15");
    EXPECT_EQ(Ids(u), (std::vector<int32_t>{2, 3, 4}));
    AddTextFilter(u, "z = 'bx'");
    EXPECT_EQ(Ids(u), (std::vector<int32_t>{2}));
    int32_t handle = 0;
    const std::string missing = "z = 'bx'";
    EXPECT_THROW(c.AddFilter(nullptr, &missing, nullptr, true, false, true, false, false, nullptr, handle),
                 EEngineError);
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

TEST_F(FilterListTest, AnEmptyTableBuildsNothingAndGrowsWithItsRecords) {
    TDataCursor& c = Sample(0);
    AddTextFilter(c, "N = 1");
    EXPECT_EQ(c.RecordCount(), 0);
    EXPECT_FALSE(c.GoFirstRecord());
    for (int32_t i = 1; i <= 40; ++i) {
        TRow r;
        r.ID = i;
        r.N = i % 3;
        Put(c, r);
    }
    EXPECT_EQ(c.FilterBitmap().BitCount(), 40);
    EXPECT_EQ(c.RecordCount(), 14);  // 1, 4, ..., 40
    EXPECT_EQ(Ids(c).size(), 14u);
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
    ASSERT_NO_FATAL_FAILURE(ModifyFirstN(c, 2));
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{8, 30}));
    std::vector<uint8_t> image(c.RecordSize());
    ASSERT_TRUE(c.GoLastRecord());
    ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
    c.DeleteRecord(image.data());
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{8}));
    EXPECT_EQ(c.RecordCount(), 1);
}

// Filters of a few keys among many records, dropped and added again as a statement run again does,
// while records change: each counts and shows exactly the records of its keys now, in physical
// and in index order.
TEST_F(FilterListTest, AFewKeysFilterAddedAgainHoldsOnlyItsRecords) {
    TDataCursor& c = Sample(200);
    c.SetIndexPos(kPhysicalIndexPos);
    int32_t h = AddTextFilter(c, "ID IN (3, 9)");
    EXPECT_EQ(c.RecordCount(), 2);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{3, 9}));
    c.DropFilter(h);
    h = AddTextFilter(c, "ID = 5");
    EXPECT_EQ(c.RecordCount(), 1);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{5}));
    c.SetIndexName("ByS");
    EXPECT_EQ(c.RecordCount(), 1);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{5}));
    c.SetIndexPos(kPhysicalIndexPos);
    // The record of the key changed away from it: gone from the count and the walk.
    ASSERT_TRUE(c.GoFirstRecord());
    std::vector<uint8_t> image(c.RecordSize());
    ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
    ASSERT_EQ(c.GetCurrentRecord(image.data(), true), 0);
    int32_t id = 500;
    c.PutField(1, image.data(), &id);
    ASSERT_NO_THROW(c.ModifyRecord(image.data()));
    EXPECT_EQ(c.RecordCount(), 0);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{}));
    c.DropFilter(h);
    h = AddTextFilter(c, "ID = 7");
    EXPECT_EQ(c.RecordCount(), 1);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{7}));
    c.DropFilter(h);
    h = AddTextFilter(c, "ID = 500");
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{500}));
}

TEST_F(FilterListTest, PhysicalOrderGoesToARecordNumberDirectly) {
    TDataCursor& c = Sample(12);
    c.SetIndexPos(kPhysicalIndexPos);
    // Free slots 2, 3 and 7 through the record writer.
    std::vector<uint8_t> image(c.RecordSize());
    for (int32_t slot : {7, 3, 2}) {
        c.SetCurrentRecord(slot);
        ASSERT_EQ(c.GetCurrentRecord(image.data(), false), 0);
        c.DeleteRecord(image.data());
    }
    const std::vector<int32_t> live = {1, 4, 5, 6, 8, 9, 10, 11, 12};
    EXPECT_EQ(Ids(c), live);
    for (int32_t k = 1; k <= 9; ++k) {
        ASSERT_TRUE(c.SetToRecordNumber(k)) << k;
        EXPECT_EQ(IdOf(c), live[static_cast<size_t>(k - 1)]) << k;
    }
    EXPECT_FALSE(c.SetToRecordNumber(10));
    // A new record takes a free slot and is found at its place.
    TRow r;
    r.ID = 40;
    Put(c, r);
    ASSERT_TRUE(c.SetToRecordNumber(2));
    EXPECT_EQ(IdOf(c), 40);
    // With a filter, record numbers count the passing records.
    AddTextFilter(c, "ID > 5");  // slot 2 holds 40 now
    ASSERT_TRUE(c.SetToRecordNumber(2));
    EXPECT_EQ(IdOf(c), 6);
    EXPECT_EQ(c.RecordNumber(), 2);
}

TEST_F(FilterListTest, VerifyBookmarkPositionBringsAnUnsynchronisedCursorBack) {
    TDataCursor& c = Sample(20);
    AddTextFilter(c, "N > 2");
    ASSERT_TRUE(c.SetToRecordNumber(3));
    const int32_t id = IdOf(c);
    TKeyBuffer mark{};
    c.GetBookmark(mark.data());
    ASSERT_TRUE(c.GoLastRecord());
    c.VerifyBookmarkPosition(mark.data(), false, false);
    EXPECT_EQ(IdOf(c), id);
    EXPECT_EQ(c.RecordNumber(), 3);
    EXPECT_TRUE(c.ServerSynched());
    // Synchronised: nothing moves.
    ASSERT_TRUE(c.GoLastRecord());
    c.VerifyBookmarkPosition(mark.data(), false, false);
    EXPECT_NE(IdOf(c), id);
}

TEST_F(FilterListTest, ARecordChangedElsewhereIsEvaluatedWhenTheCursorMeetsIt) {
    TDataCursor& c = Sample(20);
    c.SetNoCursorChangeDetection(true);  // the bitmaps are not rebuilt behind the cursor's back
    AddTextFilter(c, "N = 3");
    ASSERT_EQ(Ids(c), (std::vector<int32_t>{3, 17}));
    ASSERT_TRUE(c.GoFirstRecord());
    TKeyBuffer mark{};
    c.GetBookmark(mark.data());
    // Another cursor changes record 3 so that it no longer passes.
    TDataCursor& other = Open("t");
    std::vector<uint8_t> image(other.RecordSize()), key(other.RecordSize(), 0);
    int32_t three = 3, zero = 0;
    other.PutField(1, key.data(), &three);
    ASSERT_TRUE(other.Find(false, key.data(), 1, false, 0, nullptr));
    ASSERT_EQ(other.GetCurrentRecord(image.data(), false), 0);
    ASSERT_EQ(other.GetCurrentRecord(image.data(), true), 0);
    other.PutField(2, image.data(), &zero);
    other.ModifyRecord(image.data());
    // Positioning on it tests it again and steps forward to the next passing record.
    c.SetToBookmark(mark.data(), true, true);
    EXPECT_EQ(IdOf(c), 17);
    EXPECT_EQ(c.RecordCount(), 1);
}

TEST_F(FilterListTest, RangeAndFiltersTogether) {
    TDataCursor& c = Sample(30);
    c.SetIndexName("ByN");
    std::vector<uint8_t> lo(c.RecordSize(), 0), hi(c.RecordSize(), 0);
    int32_t two = 2, four = 4;
    c.PutField(2, lo.data(), &two);
    c.PutField(2, hi.data(), &four);
    c.SetRange(false, lo.data(), 1, hi.data(), 1);
    const int32_t h = AddTextFilter(c, "S = 'bx'");
    // i mod 4 = 1, i mod 7 in 2..4, i not a multiple of 5: 9 (N 2) and 17 (N 3).
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{9, 17}));
    EXPECT_EQ(c.RecordCount(), 2);
    c.DropFilter(h);
    AddTextFilter(c, "ID > 20");
    // N 2..4 with ID > 20: 23 (N 2), 24 (N 3), 32.. none; 25 is NULL.
    EXPECT_EQ(Sorted(Ids(c)), (std::vector<int32_t>{23, 24}));
    c.ResetRange();
    EXPECT_EQ(c.RecordCount(), 10);  // 21 to 30
}

// The outer row of a join, seen through the field callback ResetFilter is given.
struct TOuter {
    int32_t Value = 0;
    bool IsNull = false;
};
bool OuterField(void* clientData, void*, TExpToken* token) {
    const auto* o = static_cast<const TOuter*>(clientData);
    token->SetDataSize(4);
    WriteValue<int32_t>(token->Value(), o->Value);
    token->IsNull = o->IsNull;
    return true;
}

// N = <outer column>: the constant remembers the outer column as its parameter expression, which
// the caller frees (the filter owns the rest).
std::pair<TExpToken*, TExpToken*> OuterEquality(const char* column = "N") {
    auto* outer = new TExpToken;
    outer->TokenType = etFIELD;
    outer->FieldName = "OuterN";
    outer->DataType = fldINTEGER;
    outer->SetDataSize(4);
    auto* constant = new TExpToken;
    constant->TokenType = etCONST;
    constant->DataType = fldINTEGER;
    constant->SetDataSize(4);
    constant->ParamExpToken = outer;
    auto* field = new TExpToken;
    field->TokenType = etFIELD;
    field->FieldName = column;
    auto* eq = new TExpToken;
    eq->TokenType = etBINARY;
    eq->TokenOperator = eoEQ;
    eq->LeftExpToken = field;
    eq->RightExpToken = constant;
    return {eq, outer};
}

TEST_F(FilterListTest, ResetFilterTakesTheParameterValuesOfEachOuterRow) {
    TDataCursor& c = Sample(30);
    auto [eq, outer] = OuterEquality();
    int32_t h = 0;
    c.AddFilter(nullptr, nullptr, eq, true, true, false, false, false, nullptr, h);
    EXPECT_EQ(c.FindFilter(h)->OptimizeLevel(), olFull);
    c.ActivateFilter(h);
    TOuter o;
    auto expect = [&](int32_t n) {
        std::vector<int32_t> ids;
        for (int32_t i = 1; i <= 30; ++i)
            if (i % 5 != 0 && i % 7 == n) ids.push_back(i);
        return ids;
    };
    for (int32_t n : {3, 0, 6, 3, 9, 1}) {
        o.Value = n;
        c.ResetFilter(h, nullptr, &o, &OuterField, 0);
        EXPECT_EQ(Ids(c), expect(n)) << n;
        EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expect(n).size())) << n;
    }
    o.IsNull = true;
    c.ResetFilter(h, nullptr, &o, &OuterField, 0);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{5, 10, 15, 20, 25, 30}));
    FreeExpression(outer);
}

// A probe of the unique key, in physical order as a join's target reads it: each reset shows the
// one record of its value (none for a value absent), and the filter's bitmap holds that record
// alone, the last one's bit cleared.
TEST_F(FilterListTest, AProbeOfTheUniqueKeyShowsTheRecordOfEachValueAlone) {
    TDataCursor& c = Sample(100);
    c.SetIndexPos(kPhysicalIndexPos);
    auto [eq, outer] = OuterEquality("ID");
    int32_t h = 0;
    c.AddFilter(nullptr, nullptr, eq, true, false, false, false, false, nullptr, h);
    c.ActivateFilter(h);
    TOuter o;
    for (int32_t id : {40, 7, 7, 0, 100, 101, 41}) {
        o.Value = id;
        c.ResetFilter(h, nullptr, &o, &OuterField, 0);
        const std::vector<int32_t> want = id >= 1 && id <= 100 ? std::vector<int32_t>{id} : std::vector<int32_t>{};
        EXPECT_EQ(Ids(c), want) << id;
        EXPECT_EQ(c.FindFilter(h)->FilterBitmap().TotalBitsSet(), static_cast<int32_t>(want.size())) << id;
    }
    FreeExpression(outer);
}

// In physical order a reset filter moves the cursor to the first passing record at or after the one
// it stood on: that record is what the cursor then reads, not the one before.
TEST_F(FilterListTest, AResetFilterInPhysicalOrderReadsTheRecordItMovedTo) {
    TDataCursor& c = Sample(30);
    c.SetIndexPos(kPhysicalIndexPos);
    auto [eq, outer] = OuterEquality();
    int32_t h = 0;
    c.AddFilter(nullptr, nullptr, eq, true, true, false, false, false, nullptr, h);
    c.ActivateFilter(h);
    TOuter o;
    auto currentId = [&] {
        int32_t id = 0;
        bool blank = true;
        c.GetField(1, c.CurrentRecordBuffer(), &id, blank);
        return blank ? -1 : id;
    };
    o.Value = 3;
    c.ResetFilter(h, nullptr, &o, &OuterField, 0);
    ASSERT_TRUE(c.GoFirstRecord());
    EXPECT_EQ(currentId(), 3);
    // N 6: IDs 6, 13, 27 (20 has none); from ID 3 the cursor moves to 6.
    o.Value = 6;
    c.ResetFilter(h, nullptr, &o, &OuterField, 0);
    EXPECT_EQ(currentId(), 6);
    std::vector<uint8_t> record(c.RecordSize(), 0);
    ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
    int32_t id = 0;
    bool blank = true;
    c.GetField(1, record.data(), &id, blank);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{6, 13, 27}));
    FreeExpression(outer);
}

// A probe whose other filter passes few records is decided from those records' keys: each outer
// value, NULL among them, shows exactly the records both filters pass, in physical and in index
// order, also after such a record changes and while the other filter is deactivated or dropped.
TEST_F(FilterListTest, AProbeAmongFewRecordsOfAnotherFilterShowsExactlyTheRecordsOfBoth) {
    constexpr int32_t rows = 560;
    TDataCursor& c = Sample(rows);
    c.SetIndexPos(kPhysicalIndexPos);
    std::map<int32_t, std::optional<int32_t>> n;
    for (int32_t i = 1; i <= rows; ++i) n[i] = i % 5 != 0 ? std::optional<int32_t>(i % 7) : std::nullopt;
    const int32_t few = AddTextFilter(c, "ID >= 50 AND ID <= 58");
    auto [eq, outer] = OuterEquality();
    int32_t h = 0;
    c.AddFilter(nullptr, nullptr, eq, true, false, false, false, false, nullptr, h);
    c.ActivateFilter(h);
    TOuter o;
    bool fewActive = true;
    auto expect = [&] {
        std::vector<int32_t> ids;
        for (const auto& [id, value] : n)
            if ((!fewActive || (id >= 50 && id <= 58)) && (o.IsNull ? !value : value == o.Value)) ids.push_back(id);
        return ids;
    };
    auto probe = [&](std::optional<int32_t> value, bool sorted = false) {
        o.IsNull = !value;
        o.Value = value.value_or(0);
        c.ResetFilter(h, nullptr, &o, &OuterField, 0);
        EXPECT_EQ(sorted ? Sorted(Ids(c)) : Ids(c), expect()) << value.value_or(-1);
        EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(expect().size())) << value.value_or(-1);
    };
    for (std::optional<int32_t> v : {std::optional<int32_t>(3), {0}, {6}, {}, {3}, {9}, {1}}) probe(v);
    // 52 (N 3) becomes N 6 through the cursor.
    probe(3);
    ASSERT_NO_FATAL_FAILURE(ModifyFirstN(c, 6));
    n[52] = 6;
    for (std::optional<int32_t> v : {std::optional<int32_t>(6), {3}, {6}}) probe(v);
    // Without the other filter every record of the value shows.
    c.DeactivateFilter(few);
    fewActive = false;
    EXPECT_EQ(Ids(c), expect());
    probe(2);
    c.ActivateFilter(few);
    fewActive = true;
    EXPECT_EQ(Ids(c), expect());
    for (std::optional<int32_t> v : {std::optional<int32_t>(4), {2}}) probe(v);
    c.SetIndexName("ByS");
    for (std::optional<int32_t> v : {std::optional<int32_t>(0), {}, {5}}) probe(v, true);
    c.DropFilter(few);
    fewActive = false;
    EXPECT_EQ(Sorted(Ids(c)), expect());
    probe(1, true);
    FreeExpression(outer);
}

// A filter step under a read lock its caller holds (a join resetting its filter, then reading its
// first row) keeps that lock: a writer of another session meets it until the caller releases it.
TEST_F(FilterListTest, AFilterStepKeepsTheReadLockItsCallerHolds) {
    TDataCursor& c = Sample(10);
    TDataSession other{scope.Handle()};
    other.SetLockRetries(2);
    other.SetLockWait(1);
    auto otherDb = OpenDatabase(other);
    auto writer = std::make_unique<TDataCursor>(*otherDb);
    writer->SetTableName("t");
    writer->OpenCursor();
    const auto writeLocks = [&] {
        try {
            writer->WriteLockTable();
        } catch (const EEngineError&) {
            return false;
        }
        writer->WriteUnlockTable();
        return true;
    };
    c.ReadLockTable();
    const int32_t h = AddTextFilter(c, "N = 3");
    c.ResetFilter(h, nullptr, nullptr, nullptr, 0);
    c.DropFilter(h);
    EXPECT_FALSE(writeLocks());
    c.ReadUnlockTable();
    EXPECT_TRUE(writeLocks());
    writer->CloseCursor(false);
}

// A filtered cursor brought up to date by a refresh sees what another session wrote: the refresh
// takes the read lock, finds the table changed and rebuilds the filters under that lock (a memo
// filter reads its values there too).
TEST_F(FilterListTest, AFilteredCursorSeesAnotherSessionsWritesAfterARefresh) {
    Sample(20);
    struct TCase {
        const char* Filter;
        std::vector<int32_t> Before, After;
    };
    const TCase cases[] = {{"N = 3", {3, 17}, {17, 40, 41}}, {"M LIKE '%hit%'", {}, {40}}};
    std::vector<TDataCursor*> readers;
    for (const TCase& k : cases) {
        TDataCursor& r = Open("t");
        AddTextFilter(r, k.Filter);
        EXPECT_EQ(Ids(r), k.Before) << k.Filter;
        readers.push_back(&r);
    }
    // Another session deletes record 3 and appends records 40 and 41.
    TDataSession other{scope.Handle()};
    auto otherDb = OpenDatabase(other);
    auto writer = std::make_unique<TDataCursor>(*otherDb);
    writer->SetTableName("t");
    writer->OpenCursor();
    std::vector<uint8_t> image(writer->RecordSize()), key(writer->RecordSize(), 0);
    int32_t three = 3;
    writer->PutField(1, key.data(), &three);
    ASSERT_TRUE(writer->Find(false, key.data(), 1, false, 0, nullptr));
    ASSERT_EQ(writer->GetCurrentRecord(image.data(), false), 0);
    writer->DeleteRecord(image.data());
    TRow added;
    added.ID = 40;
    added.N = 3;
    added.Memo = "a hit";
    Put(*writer, added);
    added.ID = 41;
    added.Memo.clear();
    Put(*writer, added);
    writer->CloseCursor(false);
    // The counts are read before anything else could bring the readers up to date.
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(cases[i].Filter);
        readers[i]->Refresh();
        EXPECT_EQ(readers[i]->RecordCount(), static_cast<int32_t>(cases[i].After.size()));
        EXPECT_EQ(Ids(*readers[i]), cases[i].After);
    }
}

// Passes the records whose ID is below the client's limit.
bool BelowLimit(void* clientData, TDataCursor* cursor, uint16_t, int32_t, const uint8_t* record) {
    int32_t id = 0;
    bool blank = true;
    cursor->GetField(1, record, &id, blank);
    return !blank && id < *static_cast<const int32_t*>(clientData);
}

TEST_F(FilterListTest, CallbackFilterIsEvaluatedAgainAtEveryReadLock) {
    TDataCursor& c = Sample(10);
    int32_t limit = 4;
    int32_t h = 0;
    c.AddFilter(&limit, nullptr, nullptr, false, true, true, false, false, &BelowLimit, h);
    c.ActivateFilter(h);
    EXPECT_EQ(c.FilterOptimizeLevel(), olNone);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 3}));
    // Its answers may depend on anything: a read lock rebuilds it.
    limit = 7;
    c.Refresh();
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    // An expression filter added afterwards without UseExisting is evaluated first.
    const int32_t e = AddTextFilter(c, "N > 2");
    EXPECT_EQ(c.Filters().front()->Handle(), e);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{3, 4, 6}));
}

TEST_F(FilterListTest, LocateWithoutAFittingIndexUsesATemporaryFilter) {
    MakeTable("l", RowFields(), {}, Index("", {1}, true));
    TDataCursor& c = Open("l");
    const char* names[] = {"Maria", "jose", "Jos\xe9", "maria", nullptr, "Joana"};
    for (int32_t i = 1; i <= 6; ++i) {
        TRow r;
        r.ID = i;
        if (names[i - 1]) r.S = names[i - 1];
        Put(c, r);
    }
    TKeyFields fields{};
    fields[0] = 3;
    std::vector<uint8_t> want(c.RecordSize(), 0), found(c.RecordSize(), 0);
    ASSERT_TRUE(c.GoLastRecord());
    c.PutField(3, want.data(), "maria");
    ASSERT_TRUE(c.Locate(1, fields, want.data(), false, 0, found.data()));
    EXPECT_EQ(IdOf(c), 4);
    ASSERT_TRUE(c.Locate(1, fields, want.data(), true, 0, found.data()));
    EXPECT_EQ(IdOf(c), 1);
    c.PutField(3, want.data(), "Jo");
    ASSERT_TRUE(c.Locate(1, fields, want.data(), false, 2, found.data()));
    EXPECT_EQ(IdOf(c), 3);
    c.PutField(3, want.data(), nullptr);
    ASSERT_TRUE(c.Locate(1, fields, want.data(), false, 0, found.data()));
    EXPECT_EQ(IdOf(c), 5);
    // No match: the cursor stays, and the temporary filter is gone.
    c.PutField(3, want.data(), "Pedro");
    EXPECT_FALSE(c.Locate(1, fields, want.data(), false, 0, found.data()));
    EXPECT_EQ(IdOf(c), 5);
    EXPECT_EQ(c.FilterCount(), 0);
    EXPECT_EQ(c.RecordCount(), 6);
    // A filter in effect limits what Locate finds.
    AddTextFilter(c, "ID > 2");
    c.PutField(3, want.data(), "maria");
    ASSERT_TRUE(c.Locate(1, fields, want.data(), true, 0, found.data()));
    EXPECT_EQ(IdOf(c), 4);
    EXPECT_EQ(c.FilterCount(), 1);
}

}  // namespace
}  // namespace korvel::filtertest
