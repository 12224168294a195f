// Index key ranges: CountKeysInRange against the bitmap of the same range for random ranges over
// ascending and descending indexes, the empty range, and the threshold of the sorted key list.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/engine/core/filters/test_util.h"

namespace korvel::filtertest {
namespace {

// Tables whose row i has ID i are filled, and the cursor's answers are set beside values worked
// out from those rows. The first test works below the filters: it turns two bounds into a begin
// and an end key, then compares the key count, the bitmap and a plain scan of the rows. The others
// add a filter text, read the IDs in cursor order and drop the filter before adding the next.
// Range keys and key lists belong to the active index, so the index is chosen first.
class KeyRangeTest : public FilterTest {};

TEST_F(KeyRangeTest, CountsEqualTheBitmapsOfRandomRanges) {
    MakeTable("r", RowFields(), {Index("ByN", {2}), Index("ByNDesc", {2}, false, false, {true})},
              Index("", {1}, true));
    TDataCursor& c = Open("r");
    // With a fixed seed and plain remainders the draws are the same on each run, so the t in a
    // failure message names a repeatable case.
    std::mt19937 rng(7);
    std::vector<TRow> rows;
    for (int32_t i = 1; i <= 600; ++i) {
        TRow r;
        r.ID = i;
        // About one row in six keeps N NULL. The other 500 or so share the values 0 to 49, so a
        // range end usually falls on a run of equal keys.
        if (rng() % 6 != 0) r.N = static_cast<int32_t>(rng() % 50);
        rows.push_back(r);
        Put(c, r, false);
    }
    using B = TDataCursor::TRangeBound;
    // The order matters: the low bound is drawn from the first three entries and the high bound
    // from the last two, or is Null.
    const B bounds[] = {B::Null, B::Lowest, B::Constant, B::Highest};
    for (const char* index : {"ByN", "ByNDesc"}) {
        c.SetIndexName(index);
        for (int t = 0; t < 200; ++t) {
            const B low = bounds[rng() % 3];
            const B high = rng() % 3 == 0 ? B::Null : bounds[2 + rng() % 2];
            // Constants run from -1 to 50, one step outside the stored values on both sides. lo
            // may exceed hi, as with 30 and 10, and two Constant bounds then select no row.
            const int32_t lo = static_cast<int32_t>(rng() % 52) - 1, hi = static_cast<int32_t>(rng() % 52) - 1;
            // Builds the key of one N value by writing it into a blank record and letting the
            // cursor extract the key. The result fits only the index active at the call, so it is
            // made anew for each index.
            auto keyOf = [&](int32_t v) {
                std::vector<uint8_t> image(c.RecordSize(), 0), key(kMaxKeyBufferSize, 0);
                c.PutField(2, image.data(), &v);
                c.GetKeyValues(image.data(), key.data());
                return key;
            };
            const auto loKey = keyOf(lo), hiKey = keyOf(hi);
            TKeyBuffer begin{}, end{};
            c.BuildValueRangeKeys(low, loKey.data(), 5, high, hiKey.data(), 5, begin.data(), end.data());
            TDataBitmap bits;
            bits.SetBitCount(c.PhysicalRecordsUsed());
            c.BuildKeyRangeBitmap(begin.data(), end.data(), bits);
            const int32_t count = c.CountKeysInRange(begin.data(), end.data());
            ASSERT_EQ(count, bits.TotalBitsSet()) << index << " t " << t;
            // And both equal the rows whose value lies in the interval (NULL lowest).
            int32_t expected = 0;
            for (const TRow& r : rows) {
                // Null as low bound admits every row, Lowest only rows with a value. NULL rows
                // also pass a Constant high bound: Null to 3 takes NULL and 0 to 3, Lowest to 3
                // only 0 to 3, and Lowest to Null nothing.
                const bool aboveLow = low == B::Null ? true : low == B::Lowest ? r.N.has_value() : r.N && *r.N >= lo;
                const bool belowHigh = high == B::Highest ? true : high == B::Null ? !r.N : (!r.N || *r.N <= hi);
                if (aboveLow && belowHigh) ++expected;
            }
            ASSERT_EQ(count, expected) << index << " low " << int(low) << " " << lo << " high " << int(high) << " " << hi;
        }
    }
    // A begin key above the end key: nothing.
    c.SetIndexName("ByN");
    TKeyBuffer begin{}, end{};
    begin.fill(0xFF);
    TDataBitmap bits;
    bits.SetBitCount(c.PhysicalRecordsUsed());
    // All bits are set beforehand, so a total of zero proves that the empty range clears the
    // bitmap instead of leaving it as it was.
    bits.SetBits();
    c.BuildKeyRangeBitmap(begin.data(), end.data(), bits);
    EXPECT_EQ(c.CountKeysInRange(begin.data(), end.data()), 0);
    EXPECT_EQ(bits.TotalBitsSet(), 0);
}

TEST_F(KeyRangeTest, NullConstantsFollowTheEvaluator) {
    MakeTable("n", RowFields(), {Index("ByN", {2}), Index("ByS", {3})}, Index("", {1}, true));
    TDataCursor& c = Open("n");
    for (int32_t i = 1; i <= 6; ++i) {
        TRow r;
        r.ID = i;
        if (i <= 4) r.N = i;
        // IDs 1 to 4 get "b" to "e", which is why LIKE 'c%' finds ID 2. IDs 5 and 6 are NULL in
        // both columns.
        if (i <= 4) r.S = std::string(1, static_cast<char>('a' + i));
        Put(c, r);
    }
    // Amount >= NULL is Amount = NULL; Amount > NULL nothing; Name > NULL every name; Name < NULL nothing.
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"N >= NULL", {5, 6}}, {"N > NULL", {}},           {"N <> NULL", {1, 2, 3, 4}}, {"N <> 2", {1, 3, 4, 5, 6}},
        {"S > NULL", {1, 2, 3, 4}}, {"S < NULL", {}},    {"S >= NULL", {1, 2, 3, 4, 5, 6}},
        {"N BETWEEN 1 AND NULL", {}}, {"N NOT BETWEEN 2 AND 3", {1, 4, 5, 6}}, {"N NOT IN (1, 2)", {3, 4, 5, 6}},
        {"S LIKE 'c%'", {2}}, {"S NOT LIKE 'c%'", {1, 3, 4, 5, 6}}};
    // NULL rows pass the negated conditions with plain constants, such as N <> 2, but not N <>
    // NULL. The integer and string columns differ on >= NULL: N gives the two NULL rows, S all
    // six.
    for (const auto& [text, ids] : cases) {
        const int32_t h = AddTextFilter(c, text);
        // The level must show that an index took part, or the IDs would only test the record by
        // record evaluation.
        EXPECT_NE(c.FilterOptimizeLevel(), olNone) << text;
        EXPECT_EQ(Ids(c), ids) << text;
        c.DropFilter(h);
    }
}

// The same rows with and without an index: ordering of lowered text against upper-cased keys,
// and under pt-BR a value the collation ignores whole (DEL), which orders as the empty text and
// so with NULL.
TEST_F(KeyRangeTest, IndexedAndUnindexedTablesAgreeOnCaseAndIgnoredCharacters) {
    struct TCase {
        int32_t Locale;
        const char* Filter;
        std::vector<int32_t> Ids;
    };
    // The ID is the position plus one. '_' lies between the upper-case and lower-case letters, so
    // "abc" sorts above it when lowered and below it when upper-cased; the LOWER and UPPER cases
    // therefore expect different rows.
    const std::vector<std::string> values = {"abc", "_x", "", "\x7f", "ABD"};  // "" is NULL
    const TCase cases[] = {
        {0, "LOWER(S) < LOWER('_')", {3}},
        {0, "LOWER(S) >= LOWER('_')", {1, 2, 4, 5}},
        {0, "LOWER(S) BETWEEN LOWER('a') AND LOWER('b')", {1, 5}},
        {0, "UPPER(S) < UPPER('_')", {1, 3, 5}},
        {0, "LOWER(S) = LOWER('Abc')", {1}},
        {1046, "S < '\x7f'", {}},
        {1046, "S <= '\x7f'", {3, 4}},
        {1046, "S <= NULL", {3, 4}},
        {1046, "NOT (S > NULL)", {3, 4}},
        {1046, "S > NULL", {1, 2, 5}},
        {1046, "S >= '\x7f'", {1, 2, 3, 4, 5}},
        {1046, "S BETWEEN '\x7f' AND 'abc'", {1, 2, 3, 4}},
        {1046, "S NOT BETWEEN '\x7f' AND 'abc'", {5}},
        {1046, "S = '\x7f'", {4}},
    };
    for (int32_t locale : {0, 1046}) {
        const std::string plain = "plain" + std::to_string(locale), indexed = "indexed" + std::to_string(locale);
        MakeTable(plain, RowFields(), {}, Index("", {1}, true), 4096, locale);
        MakeTable(indexed, RowFields(), {Index("ByS", {3}, false, true), Index("ByT", {4})}, Index("", {1}, true),
                  4096, locale);
        TDataCursor& p = Open(plain);
        TDataCursor& x = Open(indexed);
        for (size_t i = 0; i < values.size(); ++i) {
            TRow r;
            r.ID = static_cast<int32_t>(i + 1);
            // S and T hold the same text, so the expected IDs stay valid when a condition is moved
            // from S to T.
            if (!values[i].empty()) r.S = r.T = values[i];
            Put(p, r);
            Put(x, r);
        }
        for (const TCase& k : cases) {
            if (k.Locale != locale) continue;
            // Under pt-BR the conditions go to the case-sensitive index on T.
            std::string text = k.Filter;
            // Each capital S is replaced, so a pt-BR text may contain that letter only as the
            // column name; IS would turn into IT.
            if (locale != 0) std::replace(text.begin(), text.end(), 'S', 'T');
            for (TDataCursor* c : {&p, &x}) {
                const int32_t h = AddTextFilter(*c, text);
                EXPECT_EQ(Ids(*c), k.Ids) << text << (c == &x ? " indexed" : " plain");
                c->DropFilter(h);
            }
        }
    }
}

TEST_F(KeyRangeTest, KeyListIsKeptWhenAtMostOnePercentPass) {
    MakeTable("k", RowFields(), {Index("ByN", {2})}, Index("", {1}, true));
    TDataCursor& c = Open("k");
    c.SetExclusive(false);
    for (int32_t i = 1; i <= 1000; ++i) {
        TRow r;
        r.ID = i;
        // N falls as ID rises, so ByN walks the IDs backwards and a list left over from the other
        // index would show.
        r.N = 1000 - i;
        Put(c, r, false);
    }
    c.SetIndexPos(0);
    // Ten of 1000 rows is exactly one percent and still gets a list; the eleven rows of the later
    // filter do not.
    int32_t h = AddTextFilter(c, "ID <= 10");
    EXPECT_EQ(c.FilterKeyCount(), 10);
    c.SetIndexName("ByN");  // rebuilt for the new index: descending IDs
    ASSERT_EQ(c.FilterKeyCount(), 10);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Record numbers count within the filtered list: 10, 9, 8, 7 puts ID 7 at position 4.
    ASSERT_TRUE(c.SetToRecordNumber(4));
    EXPECT_EQ(IdOf(c), 7);
    EXPECT_EQ(c.RecordNumber(), 4);
    c.SetIndexPos(kPhysicalIndexPos);
    EXPECT_EQ(c.FilterKeyCount(), 0);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Back to an index before the next filter, since physical order has no key list and would give
    // zero for the wrong reason.
    c.SetIndexPos(0);
    c.DropFilter(h);
    h = AddTextFilter(c, "ID <= 11");
    EXPECT_EQ(c.FilterKeyCount(), 0);
    EXPECT_EQ(c.RecordCount(), 11);
    c.DropFilter(h);
    // With a range the list is never built.
    std::vector<uint8_t> lo(c.RecordSize(), 0), hi(c.RecordSize(), 0);
    int32_t a = 1, b = 500;
    c.PutField(1, lo.data(), &a);
    c.PutField(1, hi.data(), &b);
    c.SetRange(false, lo.data(), 1, hi.data(), 1);
    // Five rows are under the threshold even when measured against the 500 in the range, so only
    // the range explains the missing list.
    AddTextFilter(c, "ID <= 5");
    EXPECT_EQ(c.FilterKeyCount(), 0);
    EXPECT_EQ(Ids(c), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace korvel::filtertest
