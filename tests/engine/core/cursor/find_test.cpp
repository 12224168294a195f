// Cursor positioning, keys, Find, Locate and ranges over real tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/record.h"
#include "platform/locale/locales.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;

class CursorFindTest : public CursorTest {
protected:
    // Sample table with a secondary non-unique index on Name (case-insensitive), a two-field index
    // City+Name, and a unique index on ID.
    TDataCursor& Sample() {
        MakeTable("people", SampleFields(),
                  {Index("ByName", {2}, false, true), Index("ByCityName", {4, 2}), Index("ByID", {1}, true)});
        TDataCursor& c = Open("people");
        AddRow(c, 5, "Eva", 10.5, "Recife");
        AddRow(c, 2, "bruno", -3.25, "Natal");
        AddRow(c, 9, "Ana", 0, "Recife");
        AddRow(c, 1, "Carla", 1e6, "Natal");
        AddRow(c, 7, "ana", -1e6, "Belem");
        AddRow(c, 3, "Davi", 2, nullptr);
        c.ForceRefresh();
        return c;
    }
    static std::vector<uint8_t> Row(TDataCursor& c, int32_t id, const char* name, const char* city = nullptr) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(1, r.data(), &id);
        c.PutField(2, r.data(), name);
        c.PutField(4, r.data(), city);
        return r;
    }
};

TEST_F(CursorFindTest, OpensOnThePrimaryIndexAndWalksEveryOrder) {
    TDataCursor& c = Sample();
    EXPECT_EQ(c.RecordCount(), 6);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{5, 2, 9, 1, 7, 3}));  // record-ID order
    c.SetIndexName("byid");
    EXPECT_EQ(c.IndexPos(), 3);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 3, 5, 7, 9}));
    c.SetIndexName("ByName");
    // Case-insensitive, equal names ordered by record ID.
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{9, 7, 2, 1, 3, 5}));
    c.SetIndexName("ByCityName");
    // A NULL city sorts first.
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{3, 7, 1, 2, 9, 5}));
    c.SetIndexPos(kPhysicalIndexPos);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{5, 2, 9, 1, 7, 3}));
    EXPECT_EQ(ErrorOf([&] { c.SetIndexName("Nothing"); }), KORVEL_INVALIDINDEXNAME);
    EXPECT_TRUE(c.IsPhysicalNavigation());
}

TEST_F(CursorFindTest, BackwardsAndRecordNumbers) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");
    c.SetToEnd();
    std::vector<int32_t> ids;
    while (c.PriorRecord()) ids.push_back(IdOf(c));
    EXPECT_EQ(ids, (std::vector<int32_t>{9, 7, 5, 3, 2, 1}));
    EXPECT_TRUE(c.IsBOF());
    for (int32_t n = 1; n <= 6; ++n) {
        ASSERT_TRUE(c.SetToRecordNumber(n));
        EXPECT_EQ(c.RecordNumber(), n);
    }
    EXPECT_FALSE(c.SetToRecordNumber(7));
}

TEST_F(CursorFindTest, ChangingTheIndexKeepsTheCurrentRecord) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");
    ASSERT_TRUE(c.SetToRecordNumber(4));
    ASSERT_EQ(IdOf(c), 5);
    c.SetIndexName("ByName");
    EXPECT_EQ(IdOf(c), 5);
    EXPECT_EQ(c.RecordNumber(), 6);
    // Same name in another case: nothing changes.
    c.SetIndexName("BYNAME");
    EXPECT_EQ(IdOf(c), 5);
}

TEST_F(CursorFindTest, FindCases) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");
    struct Case {
        const char* what;
        int32_t id;
        bool soft;
        bool found;
        int32_t landsOn;
        bool eof;
        int32_t priorIs;  // the record a step back reads (0: none)
    };
    const Case cases[] = {
        {"exact hit", 7, false, true, 7, false, 5},
        {"soft hit", 3, true, true, 3, false, 2},
        {"soft miss goes to the next key", 4, true, false, 5, false, 3},
        // No key at or after the one sought: the cursor shows the last record from after it, as a
        // step off the end leaves it, so that a step back reads the last key below the one sought.
        {"soft miss above every key", 100, true, false, 9, true, 9},
        {"soft miss below every key", -5, true, false, 1, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto r = Row(c, k.id, "");
        EXPECT_EQ(c.Find(false, r.data(), 0, k.soft, 0, nullptr), k.found);
        EXPECT_EQ(IdOf(c), k.landsOn);
        EXPECT_EQ(c.IsEOF(), k.eof);
        EXPECT_FALSE(c.IsBOF());
        if (k.priorIs == 0) continue;
        EXPECT_TRUE(c.PriorRecord());
        EXPECT_EQ(IdOf(c), k.priorIs);
    }
    // A plain miss leaves the cursor where it was.
    auto r = Row(c, 6, "");
    EXPECT_FALSE(c.Find(false, r.data(), 0, false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 1);

    // Non-unique index: the first of equal names (lowest record ID) whatever the case.
    c.SetIndexName("ByName");
    std::vector<uint8_t> copy(c.RecordSize(), 0);
    auto ana = Row(c, 0, "ANA");
    EXPECT_TRUE(c.Find(false, ana.data(), 0, false, 0, copy.data()));
    EXPECT_EQ(IdOf(c), 9);
    int32_t copied = 0;
    bool blank = true;
    c.GetField(1, copy.data(), &copied, blank);
    EXPECT_EQ(copied, 9);
    // Partial search on the first characters of the name.
    auto ca = Row(c, 0, "CA");
    EXPECT_TRUE(c.Find(false, ca.data(), 0, false, 2, nullptr));
    EXPECT_EQ(IdOf(c), 1);

    // One field of a two-field index finds the first record of that city whatever the name.
    c.SetIndexName("ByCityName");
    auto natal = Row(c, 0, "zzz", "Natal");
    EXPECT_TRUE(c.Find(false, natal.data(), 1, false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 1);
    EXPECT_FALSE(c.Find(false, natal.data(), 2, false, 0, nullptr));

    // ExactFind compares the whole key but the record ID; CompareFind answers "at or after".
    c.SetIndexName("ByName");
    auto eva = Row(c, 0, "EVA");
    EXPECT_TRUE(c.ExactFind(eva.data(), nullptr));
    EXPECT_EQ(IdOf(c), 5);
    EXPECT_FALSE(c.ExactFind(Row(c, 0, "Ev").data(), nullptr));
    // On a non-unique index the whole key holds a record ID: no exact match, but the nearest key.
    EXPECT_FALSE(c.CompareFind(Row(c, 0, "bruno").data(), 0));
    EXPECT_EQ(IdOf(c), 2);
    c.SetIndexName("ByID");
    EXPECT_FALSE(c.CompareFind(Row(c, 4, "").data(), 0));
    EXPECT_EQ(IdOf(c), 5);
}

// Past every key of the cursor's view (the index, a range, a filter), every search that positions
// softly leaves the cursor after the view's last record: EOF, that record shown and counted, a step
// back reading it.
TEST_F(CursorFindTest, ASearchPastEveryKeyOfTheViewStandsAfterItsLastRecord) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");  // 1 2 3 5 7 9
    struct View {
        const char* what;
        int32_t last;
        int32_t count;
    };
    const View views[] = {{"whole index", 9, 6}, {"range 2 to 5", 5, 3}, {"filter ID < 7", 5, 4}};
    const auto above = Row(c, 100, "");
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        int32_t filter = 0;
        if (std::string(v.what).rfind("range", 0) == 0) {
            auto b = Row(c, 2, ""), e = Row(c, 5, "");
            c.SetRange(false, b.data(), 1, e.data(), 1);
        } else if (std::string(v.what).rfind("filter", 0) == 0) {
            const std::string text = "ID < 7";
            c.AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, filter);
            c.ActivateFilter(filter);
        }
        ASSERT_EQ(c.RecordCount(), v.count);
        const std::function<bool()> searches[] = {
            [&] { return c.Find(false, above.data(), 0, true, 0, nullptr); },
            [&] { return c.CompareFind(above.data(), 0); },
        };
        for (const auto& search : searches) {
            ASSERT_TRUE(c.GoFirstRecord());
            EXPECT_FALSE(search());
            EXPECT_TRUE(c.IsEOF());
            EXPECT_FALSE(c.IsBOF());
            EXPECT_EQ(IdOf(c), v.last);
            EXPECT_FALSE(c.NextRecord());
            ASSERT_TRUE(c.PriorRecord());
            EXPECT_EQ(IdOf(c), v.last);
            EXPECT_EQ(c.RecordNumber(), v.count);
        }
        if (filter) c.DropFilter(filter);
        c.ResetRange();
    }
}

TEST_F(CursorFindTest, AnotherCursorsRecord) {
    TDataCursor& c = Sample();
    TDataCursor& d = Open("people");
    c.SetIndexName("ByName");
    ASSERT_TRUE(c.SetToRecordNumber(4));
    d.SetIndexName("ByID");
    d.SetToDataCursor(c);
    EXPECT_EQ(IdOf(d), IdOf(c));
    auto b = Row(d, 5, ""), e = Row(d, 9, "");
    d.SetRange(false, b.data(), 0, e.data(), 0);
    ASSERT_TRUE(c.SetToRecordNumber(1));  // ID 9, inside
    d.SetToDataCursor(c);
    EXPECT_EQ(IdOf(d), 9);
    ASSERT_TRUE(c.SetToRecordNumber(3));  // ID 2, outside
    EXPECT_EQ(ErrorOf([&] { d.SetToDataCursor(c); }), KORVEL_RECNOTFOUND);
}

TEST_F(CursorFindTest, FindOnAnEmptyTable) {
    MakeTable("empty", SampleFields(), {Index("ByID", {1}, true)});
    TDataCursor& c = Open("empty");
    c.SetIndexName("ByID");
    auto r = Row(c, 1, "x");
    EXPECT_FALSE(c.Find(false, r.data(), 0, true, 0, nullptr));
    EXPECT_TRUE(c.IsBOF());
    EXPECT_TRUE(c.IsEOF());
    EXPECT_EQ(c.RecordNumber(), 0);
    EXPECT_EQ(c.RecordCount(), 0);
    EXPECT_EQ(c.PhysicalRecordNumber(), 0);
    EXPECT_FALSE(c.ExactFind(r.data(), nullptr));
}

TEST_F(CursorFindTest, DescendingFieldsFillLowWith255) {
    MakeTable("desc", SampleFields(), {Index("CityDescName", {4, 2}, false, false, {true, false})});
    TDataCursor& c = Open("desc");
    AddRow(c, 1, "b", 0, "Natal");
    AddRow(c, 2, "a", 0, "Natal");
    AddRow(c, 3, "x", 0, "Belem");
    AddRow(c, 4, "y", 0, "Recife");
    c.ForceRefresh();
    c.SetIndexName("CityDescName");
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{4, 2, 1, 3}));
    auto natal = Row(c, 0, "", "Natal");
    EXPECT_TRUE(c.Find(false, natal.data(), 1, false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 2);
    // A range on the descending city alone.
    c.SetRange(false, natal.data(), 1, natal.data(), 1);
    EXPECT_EQ(c.RecordCount(), 2);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{2, 1}));
}

// Under a collation the byte 255 is no upper bound for text ("\xFF" sorts with the y's, before
// "z"), so the open tail of a partial key takes the locale's first or last character: a partial
// search on a descending text field must start above every text with that beginning.
TEST_F(CursorFindTest, PartialKeysUnderALocaleBoundEveryText) {
    MakeTable("br", SampleFields(),
              {Index("ByCityName", {4, 2}), Index("ByCityDescName", {4, 2}, false, false, {true, false})}, {}, 4096,
              static_cast<int32_t>(platform::kLocalePortugueseBrazil));
    TDataCursor& c = Open("br");
    AddRow(c, 1, "Ana", 0, "Natal");
    AddRow(c, 2, "Zeca", 0, "Natal");
    AddRow(c, 3, "\xDEorir", 0, "Natal");
    AddRow(c, 4, "Bia", 0, "Olinda");
    AddRow(c, 5, "\xFFvone", 0, "Belem");
    AddRow(c, 6, "Zoe", 0, "Nat");
    AddRow(c, 7, "Rui", 0, "Natzo");
    c.ForceRefresh();
    auto row = [&](const char* city) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(4, r.data(), city);
        return r;
    };
    struct Case {
        const char* index;
        std::vector<int32_t> order;
        int32_t firstNat;  // the first city beginning with "Nat" in index order
    };
    const Case cases[] = {{"ByCityName", {5, 6, 1, 2, 3, 7, 4}, 6}, {"ByCityDescName", {4, 7, 1, 2, 3, 6, 5}, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        c.SetIndexName(k.index);
        EXPECT_EQ(Walk(c), k.order);
        EXPECT_TRUE(c.Find(false, row("Nat").data(), 0, false, 3, nullptr));
        EXPECT_EQ(IdOf(c), k.firstNat);
        const auto natal = row("Natal");
        c.SetRange(false, natal.data(), 1, natal.data(), 1);
        EXPECT_EQ(Walk(c), (std::vector<int32_t>{1, 2, 3}));
        c.ResetRange();
    }
}

TEST_F(CursorFindTest, RangeCases) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");
    struct Case {
        const char* what;
        int32_t from, to;
        std::vector<int32_t> ids;
    };
    const Case cases[] = {
        {"inner", 2, 5, {2, 3, 5}},
        {"ends between keys", 4, 8, {5, 7}},
        {"all", -100, 100, {1, 2, 3, 5, 7, 9}},
        {"a single key", 7, 7, {7}},
        {"no key inside", 10, 20, {}},
        {"begin above end", 7, 2, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto b = Row(c, k.from, ""), e = Row(c, k.to, "");
        c.SetRange(false, b.data(), 0, e.data(), 0);
        EXPECT_EQ(c.RecordCount(), static_cast<int32_t>(k.ids.size()));
        EXPECT_EQ(Walk(c), k.ids);
        if (k.ids.empty()) {
            c.SetToBegin();
            EXPECT_TRUE(c.IsBOF() && c.IsEOF());
            EXPECT_EQ(c.RecordNumber(), 0);
            continue;
        }
        // RecordNumber counts inside the range, also at its last key reached from the left.
        c.SetToEnd();
        ASSERT_TRUE(c.PriorRecord());
        EXPECT_EQ(c.RecordNumber(), static_cast<int32_t>(k.ids.size()));
        EXPECT_EQ(IdOf(c), k.ids.back());
        ASSERT_TRUE(c.SetToRecordNumber(1));
        EXPECT_EQ(IdOf(c), k.ids.front());
        // Every key inside the range, its first and last included, is found where it stands, as
        // is the record after it.
        for (size_t i = 0; i < k.ids.size(); ++i) {
            SCOPED_TRACE(k.ids[i]);
            const auto key = Row(c, k.ids[i], "");
            const std::function<bool()> searches[] = {
                [&] { return c.Find(false, key.data(), 0, false, 0, nullptr); },
                [&] { return c.Find(false, key.data(), 0, true, 0, nullptr); },
                [&] { return c.CompareFind(key.data(), 0); },
            };
            for (const auto& search : searches) {
                EXPECT_TRUE(search());
                EXPECT_EQ(IdOf(c), k.ids[i]);
                EXPECT_FALSE(c.IsEOF());
                EXPECT_EQ(c.RecordNumber(), static_cast<int32_t>(i + 1));
                EXPECT_EQ(c.NextRecord(), i + 1 < k.ids.size());
                if (i + 1 < k.ids.size()) EXPECT_EQ(IdOf(c), k.ids[i + 1]);
            }
        }
        // A plain Find for a key outside the range goes to the range's first or last record.
        EXPECT_FALSE(c.Find(false, Row(c, 1000, "").data(), 0, false, 0, nullptr));
        EXPECT_EQ(IdOf(c), k.ids.back());
        EXPECT_EQ(c.RecordNumber(), static_cast<int32_t>(k.ids.size()));
        EXPECT_FALSE(c.Find(false, Row(c, -1000, "").data(), 0, false, 0, nullptr));
        EXPECT_EQ(IdOf(c), k.ids.front());
        EXPECT_EQ(c.RecordNumber(), 1);
    }
    c.ResetRange();
    EXPECT_EQ(c.RecordCount(), 6);
    EXPECT_FALSE(c.RangeInEffect());
}

TEST_F(CursorFindTest, RangeOnAPartOfTheKeyAndOnANonUniqueIndex) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByCityName");
    auto recife = Row(c, 0, "", "Recife");
    c.SetRange(false, recife.data(), 1, recife.data(), 1);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{9, 5}));
    c.SetIndexName("ByName");
    EXPECT_FALSE(c.RangeInEffect());
    auto ana = Row(c, 0, "ana");
    c.SetRange(false, ana.data(), 0, ana.data(), 0);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{9, 7}));
}

TEST_F(CursorFindTest, LocateByIndexAndByWalk) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByID");
    TKeyFields fields{};
    fields[0] = 4;
    fields[1] = 2;
    // City+Name has an index: found, and the cursor stays in its own order.
    auto r = Row(c, 0, "Carla", "Natal");
    EXPECT_TRUE(c.Locate(2, fields, r.data(), false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 1);
    EXPECT_EQ(c.IndexPos(), 3);
    EXPECT_EQ(c.RecordNumber(), 1);
    // The last field matched on its first characters.
    auto partial = Row(c, 0, "Ev", "Recife");
    EXPECT_TRUE(c.Locate(2, fields, partial.data(), false, 2, nullptr));
    EXPECT_EQ(IdOf(c), 5);
    // Amount has no index: found by walking the records.
    TKeyFields amount{};
    amount[0] = 3;
    std::vector<uint8_t> a(c.RecordSize(), 0);
    const double want = -3.25;
    c.PutField(3, a.data(), &want);
    EXPECT_TRUE(c.Locate(1, amount, a.data(), false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 2);
    // Case-insensitive name without a fitting index, and a failed walk that leaves the cursor alone.
    TKeyFields name{};
    name[0] = 2;
    auto upper = Row(c, 0, "DAVI");
    EXPECT_FALSE(c.Locate(1, name, upper.data(), false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 2);
    EXPECT_TRUE(c.Locate(1, name, upper.data(), true, 0, nullptr));
    EXPECT_EQ(IdOf(c), 3);
    // With a range on the active index the index of another one is not used.
    auto b = Row(c, 1, ""), e = Row(c, 3, "");
    c.SetRange(false, b.data(), 0, e.data(), 0);
    EXPECT_FALSE(c.Locate(2, fields, Row(c, 0, "Ana", "Recife").data(), false, 0, nullptr));
    EXPECT_TRUE(c.Locate(2, fields, Row(c, 0, "bruno", "Natal").data(), false, 0, nullptr));
    EXPECT_EQ(IdOf(c), 2);
}

TEST_F(CursorFindTest, IndexChoiceForFields) {
    TDataCursor& c = Sample();
    TKeyFields f{};
    uint8_t pos = 99;
    f[0] = 4;
    EXPECT_TRUE(c.IndexAvailableForFields(1, f, false, false, pos));
    EXPECT_EQ(pos, 2);
    f[0] = 2;
    EXPECT_TRUE(c.IndexAvailableForFields(1, f, true, false, pos));
    EXPECT_EQ(pos, 1);
    EXPECT_FALSE(c.IndexAvailableForFields(1, f, false, false, pos));
    // The case flag does not matter without a string field.
    f[0] = 1;
    EXPECT_TRUE(c.IndexAvailableForFields(1, f, true, false, pos));
    EXPECT_EQ(pos, 3);
}

TEST_F(CursorFindTest, Bookmarks) {
    TDataCursor& c = Sample();
    c.SetIndexName("ByName");
    ASSERT_TRUE(c.SetToRecordNumber(3));
    TKeyBuffer mark{}, other{};
    c.GetBookmark(mark.data());
    const int32_t id = IdOf(c);
    c.GoFirstRecord();
    c.GetBookmark(other.data());
    EXPECT_LT(c.CompareBookmarks(other.data(), mark.data()), 0);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(IdOf(c), id);
    // A key that is no longer there: only a near set succeeds.
    TKeyBuffer gone = mark;
    gone[c.KeySize() - 1] ^= 0x01;  // another record ID
    EXPECT_FALSE(c.SetToBookmark(gone.data(), false, false));
    EXPECT_TRUE(c.SetToBookmark(gone.data(), true, false));
    c.SetIndexPos(kPhysicalIndexPos);
    EXPECT_EQ(c.BookmarkSize(), 4);
    c.GetBookmark(mark.data());
    EXPECT_EQ(ReadValue<int32_t>(mark.data()), c.PhysicalRecordNumber());
    // A cursor never opened has a bookmark of no bytes: getting or clearing one writes none, into
    // a buffer of none (as a server does for a client's cursor in any state a request left).
    TDataCursor& unopened = Closed("people");
    EXPECT_EQ(unopened.BookmarkSize(), 0);
    std::vector<uint8_t> none;
    unopened.GetBookmark(none.data());
    unopened.ClearBookmark(none.data());
}

TEST_F(CursorFindTest, KeyBytesOrderValues) {
    MakeTable("values", {F(1, "I", fldINTEGER), F(2, "D", fldFLOAT), F(3, "B", fldBCD, 0), F(4, "S", fldSMALLINT)},
              {Index("ByI", {1}), Index("ByD", {2}), Index("ByB", {3}), Index("ByS", {4}, false, false, {true})});
    TDataCursor& c = Open("values");
    const int32_t ints[] = {5, -7, 0, 2000000000, -2000000000};
    const double dbls[] = {0.5, -1e10, 0, 1e-300, -0.25};
    const Currency curs[] = {12345, -99999999, 0, 1, -1};
    for (int i = 0; i < 5; ++i) {
        Append(c, [&](TDataCursor& cc, uint8_t* r) {
            cc.PutField(1, r, &ints[i]);
            cc.PutField(2, r, &dbls[i]);
            TBcd bcd;
            CurrencyToBcd(4, bcd, curs[i]);
            cc.PutField(3, r, &bcd);
            const auto s = static_cast<int16_t>(-ints[i] / 100000);
            cc.PutField(4, r, &s);
        });
    }
    Append(c, [](TDataCursor&, uint8_t*) {});  // every field NULL
    c.ForceRefresh();
    auto ordered = [&](int16_t field) {
        std::vector<std::string> out;
        for (bool ok = c.GoFirstRecord(); ok; ok = c.NextRecord()) {
            uint8_t v[40] = {};
            bool blank = true;
            c.GetField(field, c.CurrentRecordBuffer(), v, blank);
            if (blank) {
                out.push_back("null");
            } else if (field == 1) {
                out.push_back(std::to_string(ReadValue<int32_t>(v)));
            } else if (field == 2) {
                out.push_back(std::to_string(ReadValue<double>(v)));
            } else if (field == 3) {
                TBcd b;
                std::memcpy(&b, v, sizeof b);
                out.push_back(std::to_string(BcdToCurrency(b)));
            } else {
                out.push_back(std::to_string(ReadValue<int16_t>(v)));
            }
        }
        return out;
    };
    c.SetIndexName("ByI");
    EXPECT_EQ(ordered(1), (std::vector<std::string>{"null", "-2000000000", "-7", "0", "5", "2000000000"}));
    c.SetIndexName("ByD");
    EXPECT_EQ(ordered(2), (std::vector<std::string>{"null", std::to_string(-1e10), std::to_string(-0.25),
                                                    std::to_string(0.0), std::to_string(1e-300), std::to_string(0.5)}));
    c.SetIndexName("ByB");
    EXPECT_EQ(ordered(3), (std::vector<std::string>{"null", "-99999999", "-1", "0", "1", "12345"}));
    // Descending: NULL last.
    c.SetIndexName("ByS");
    EXPECT_EQ(ordered(4), (std::vector<std::string>{"20000", "0", "0", "0", "-20000", "null"}));
}

TEST_F(CursorFindTest, NonUniqueKeysCarryTheRecordID) {
    MakeTable("dup", SampleFields(), {Index("ByName", {2})});
    TDataCursor& c = Open("dup");
    AddRow(c, 1, "same", 0);
    AddRow(c, 2, "same", 0);
    c.ForceRefresh();
    c.SetIndexName("ByName");
    ASSERT_TRUE(c.GoFirstRecord());
    TKeyBuffer first{}, second{};
    c.GetBookmark(first.data());
    ASSERT_TRUE(c.NextRecord());
    c.GetBookmark(second.data());
    EXPECT_LT(c.CompareBookmarks(first.data(), second.data()), 0);
    // The last four bytes: the record ID, big-endian with the sign bit inverted.
    const uint16_t k = c.KeySize();
    EXPECT_EQ(second[k - 4], 0x80);
    EXPECT_EQ(second[k - 1], GetRecordID(c.CurrentRecordBuffer()));
}

}  // namespace
}  // namespace korvel::cursortest

namespace korvel::cursortest {
namespace {

// Ranges over many leaves, in indexes with and without key statistics: counts, walks, record
// numbers at both ends and positioning by number agree with a brute-force count.
TEST_F(CursorTest, RangesOverManyLeavesAgreeWithABruteForceCount) {
    TIndexDefinition noStats = Index("ByIDNoStats", {1}, true);
    noStats.NoKeyStatistics = true;
    MakeTable("many", SampleFields(), {Index("ByID", {1}, true), noStats, Index("ByCityDesc", {4}, false, false, {true})},
              {}, 1024);
    TDataCursor& c = Open("many");
    const char* cities[] = {"Belem", "Natal", "Recife", "Olinda", "Caruaru"};
    std::vector<std::pair<int32_t, std::string>> rows;
    for (int32_t i = 0; i < 1500; ++i) {
        const int32_t id = (i * 7919) % 1500;  // a permutation of 0..1499
        const char* city = cities[(i * 31) % 5];
        rows.emplace_back(id, city);
        Append(c, [&](TDataCursor& cc, uint8_t* r) {
            cc.PutField(1, r, &id);
            cc.PutField(4, r, city);
        });
    }
    c.ForceRefresh();
    uint32_t seed = 12345;
    auto next = [&seed](int32_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (const char* index : {"ByID", "ByIDNoStats"}) {
        SCOPED_TRACE(index);
        c.SetIndexName(index);
        EXPECT_EQ(c.RecordCount(), 1500);
        for (int round = 0; round < 25; ++round) {
            const int32_t from = next(1600) - 50, to = from + next(400);
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            std::vector<int32_t> expected;
            for (int32_t id = std::max(from, 0); id <= std::min(to, 1499); ++id) expected.push_back(id);
            std::vector<uint8_t> b(c.RecordSize(), 0), e(c.RecordSize(), 0);
            c.PutField(1, b.data(), &from);
            c.PutField(1, e.data(), &to);
            c.SetRange(false, b.data(), 0, e.data(), 0);
            ASSERT_EQ(c.RecordCount(), static_cast<int32_t>(expected.size()));
            if (expected.empty()) continue;
            ASSERT_EQ(Walk(c), expected);
            c.SetToEnd();
            ASSERT_TRUE(c.PriorRecord());
            EXPECT_EQ(c.RecordNumber(), static_cast<int32_t>(expected.size()));
            const int32_t k = 1 + next(static_cast<int32_t>(expected.size()));
            ASSERT_TRUE(c.SetToRecordNumber(k));
            EXPECT_EQ(IdOf(c), expected[static_cast<size_t>(k - 1)]);
        }
        c.ResetRange();
    }
    c.SetIndexName("ByCityDesc");
    for (const char* city : cities) {
        SCOPED_TRACE(city);
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.PutField(4, r.data(), city);
        c.SetRange(false, r.data(), 0, r.data(), 0);
        const auto count = std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return row.second == city; });
        EXPECT_EQ(c.RecordCount(), count);
        EXPECT_EQ(static_cast<long>(Walk(c).size()), count);
        // The rank at the range's ends, and after steps from them, counted when asked for.
        c.SetToEnd();
        ASSERT_TRUE(c.PriorRecord());
        ASSERT_TRUE(c.PriorRecord());
        EXPECT_EQ(c.RecordNumber(), count - 1);
        c.SetToBegin();
        ASSERT_TRUE(c.NextRecord());
        ASSERT_TRUE(c.NextRecord());
        EXPECT_EQ(c.RecordNumber(), 2);
    }
    c.ResetRange();
    // The last key of the whole index, and the ones reached from it, in every kind of index.
    for (const char* index : {"ByID", "ByIDNoStats", "ByCityDesc"}) {
        SCOPED_TRACE(index);
        c.SetIndexName(index);
        c.SetToEnd();
        for (int32_t rank = 1500; rank > 1490; --rank) {
            ASSERT_TRUE(c.PriorRecord());
            EXPECT_EQ(c.SequenceNumber(), rank);
        }
        c.SetToEnd();
        ASSERT_TRUE(c.PriorRecord());
        ASSERT_TRUE(c.SetToRecordNumber(750));
        EXPECT_EQ(c.RecordNumber(), 750);
    }
}

}  // namespace
}  // namespace korvel::cursortest

namespace korvel::cursortest {
namespace {

// The largest key a definition may have (4106 bytes of fields) plus the record ID of a non-unique
// index: 4110 bytes through key building, ranges, searches and bookmarks.
TEST_F(CursorTest, LargestNonUniqueKeysFillEveryKeyBuffer) {
    std::vector<TFieldDefinition> fields;
    std::vector<uint16_t> keyFields;
    for (uint16_t i = 1; i <= 7; ++i) fields.push_back(F(i, "S" + std::to_string(i), fldSTRING, 512));  // 514 each
    fields.push_back(F(8, "T", fldSTRING, 503));                                                          // 505
    fields.push_back(F(9, "N", fldSMALLINT));                                                             // 3
    for (uint16_t i = 1; i <= 9; ++i) keyFields.push_back(i);
    MakeTable("wide", fields, {Index("Wide", keyFields)}, {}, 16384);
    TDataCursor& c = Open("wide");
    const std::string text(512, 'x');
    for (int16_t n : {3, 1, 2}) {
        Append(c, [&](TDataCursor& cc, uint8_t* r) {
            for (int16_t f = 1; f <= 8; ++f) cc.PutField(f, r, text.c_str());
            cc.PutField(9, r, &n);
        });
    }
    c.ForceRefresh();
    c.SetIndexName("Wide");
    ASSERT_EQ(c.KeySize(), 4110);
    auto number = [&] {
        int16_t v = 0;
        bool blank = true;
        c.GetField(9, c.CurrentRecordBuffer(), &v, blank);
        return v;
    };
    std::vector<uint8_t> low(c.RecordSize(), 0), high(c.RecordSize(), 0);
    std::memcpy(low.data(), c.CurrentRecordBuffer(), c.RecordSize());
    const int16_t one = 1, two = 2;
    c.PutField(9, low.data(), &one);
    std::memcpy(high.data(), low.data(), c.RecordSize());
    c.PutField(9, high.data(), &two);
    c.SetRange(false, low.data(), 0, high.data(), 0);
    EXPECT_EQ(c.RecordCount(), 2);
    ASSERT_TRUE(c.GoLastRecord());
    EXPECT_EQ(number(), 2);
    TKeyBuffer mark{};
    c.GetBookmark(mark.data());
    ASSERT_TRUE(c.GoFirstRecord());
    EXPECT_EQ(number(), 1);
    EXPECT_TRUE(c.SetToBookmark(mark.data(), false, false));
    EXPECT_EQ(number(), 2);
    c.ResetRange();
    EXPECT_TRUE(c.Find(false, low.data(), 0, false, 0, nullptr));
    EXPECT_EQ(number(), 1);
    EXPECT_EQ(c.RecordNumber(), 1);
}

TEST_F(CursorTest, PhysicalOrderSkipsFreeSlots) {
    MakeTable("phys", SampleFields());
    TDataCursor& c = Open("phys");
    for (int32_t id = 1; id <= 5; ++id) AddRow(c, id * 10, "", 0);
    // Slots 2 and 5 become free.
    c.WriteLockTable();
    for (int32_t n : {2, 5}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(c.GetRecordBuffer(n, false, 0, r));
        c.ReturnRecordToFreeList(r);
        c.PutRecordBuffer(r);
        c.DecRecordCount();
    }
    c.FlushBuffers(true, false, true, false, false);
    c.WriteUnlockTable();
    c.SetIndexPos(kPhysicalIndexPos);
    EXPECT_EQ(Walk(c), (std::vector<int32_t>{10, 30, 40}));
    EXPECT_EQ(c.RecordCount(), 3);
    c.SetToEnd();
    ASSERT_TRUE(c.PriorRecord());
    EXPECT_EQ(c.PhysicalRecordNumber(), 4);
    ASSERT_TRUE(c.SetToRecordNumber(2));
    EXPECT_EQ(IdOf(c), 30);
    uint8_t mark[4];
    WriteValue<int32_t>(mark, 2);
    EXPECT_FALSE(c.SetToBookmark(mark, false, false));
    EXPECT_TRUE(c.SetToBookmark(mark, true, false));
    EXPECT_EQ(c.PhysicalRecordNumber(), 3);
}

// A walk that misses the data cache reads the records that follow in its order with one read, as far
// as they lie in consecutive slots: ByID visits the slots in order, ByName in reverse order.
TEST_F(CursorTest, ReadAheadFollowsConsecutiveSlotsInTheWalkOrder) {
    MakeTable("ahead", SampleFields(), {Index("ByID", {1}, true), Index("ByName", {2})});
    TDataCursor& c = Open("ahead");
    constexpr int32_t kRows = 300;
    for (int32_t id = 1; id <= kRows; ++id) {
        char name[8];
        std::snprintf(name, sizeof name, "N%04d", 1000 - id);
        AddRow(c, id, name, 0);
    }
    struct Case {
        const char* index;  // nullptr: physical order
        bool forward;
        int32_t readAheadRecords;
        bool slotsFollow;  // the walk meets consecutive slots in its direction
    };
    const Case cases[] = {
        {"ByID", true, 1, true},    {"ByID", false, 1, true},    {nullptr, true, 1, true},  {nullptr, false, 1, true},
        {"ByName", true, 1, false}, {"ByName", false, 1, false}, {"ByName", true, 5, false},
    };
    TDataFile& df = c.DataTable()->DataFile();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.index ? k.index : "physical") + (k.forward ? " forward" : " backward") +
                     " at least " + std::to_string(k.readAheadRecords));
        if (k.index)
            c.SetIndexName(k.index);
        else
            c.SetIndexPos(kPhysicalIndexPos);
        c.SetReadAheadRecords(k.readAheadRecords);
        c.FreeBuffers(false, false, false);
        ASSERT_EQ(df.BufferCount(), 0);
        const int32_t readsBefore = df.Reads();
        const int64_t aheadsBefore = c.TotalReadAheads();
        const int64_t sizeBefore = c.TotalSizeReadAheads();
        std::vector<int32_t> ids;
        if (k.forward) {
            ids = Walk(c);
        } else {
            c.SetToEnd();
            while (c.PriorRecord()) ids.push_back(IdOf(c));
            std::reverse(ids.begin(), ids.end());
        }
        // The records read ahead are the right ones.
        ASSERT_EQ(ids.size(), static_cast<size_t>(kRows));
        for (int32_t i = 0; i < kRows; ++i) EXPECT_EQ(ids[i], k.index && std::strcmp(k.index, "ByName") == 0 ? kRows - i : i + 1);
        const int32_t reads = df.Reads() - readsBefore;
        const int64_t aheads = c.TotalReadAheads() - aheadsBefore;
        const int64_t size = c.TotalSizeReadAheads() - sizeBefore;
        EXPECT_GT(aheads, 0);
        if (k.slotsFollow) {
            // Each read covers up to the read-ahead limit (or a leaf's run).
            EXPECT_GT(size, aheads);
            EXPECT_LE(reads, kRows / 4);
        } else {
            // Nothing follows: every answer is the cursor's own least count, and every record is a miss.
            EXPECT_EQ(size, aheads * k.readAheadRecords);
            EXPECT_EQ(reads, kRows);
        }
    }
}

}  // namespace
}  // namespace korvel::cursortest
