// Random insertions and deletions in six indexes of one table (unique integer, non-unique string,
// descending, case-insensitive, pt-BR collation, and one without key statistics), all compressed but
// one, on 1024-byte pages so that the trees grow several levels. After every delete the counts on the
// path to the deleted key must add up; after every batch each tree is checked against a sorted model:
// the verification walks pass, counts equal subtree sizes, the walk in key order and positioning by
// number land on the model's keys, range counts and record lists equal a brute-force reckoning, and no
// page leaks. Freed pages are taken before the file grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/field_sizes.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "platform/locale/locales.h"
#include "tests/engine/core/btree/test_util.h"

using namespace korvel;
using namespace korvel::bttest;

namespace {

constexpr uint16_t kNameSize = 21;  // VARCHAR(20)

// A key of any of the indexes (5 to 27 bytes), trivially copyable so the model moves cheaply.
struct TModelKey {
    std::array<uint8_t, 27> bytes{};
    const uint8_t* data() const { return bytes.data(); }
    uint8_t* data() { return bytes.data(); }
    bool operator==(const TModelKey& other) const { return bytes == other.bytes; }
};

struct TIndexUnderTest {
    uint8_t pos;
    uint32_t locale;
    bool caseInsensitive;
    TKeyDescription desc;
    std::vector<TModelKey> model;  // keys in index order
};

class TModel {
public:
    explicit TModel(const TKeyDescription& d) : FDesc(d) {}
    bool operator()(const TModelKey& a, const TModelKey& b) const { return CompareKeys(FDesc, a.data(), b.data()) < 0; }

private:
    const TKeyDescription& FDesc;
};

const uint8_t* Bytes(const TModelKey& k) { return k.data(); }

std::string RandomName(std::mt19937& rng) {
    // Short names from a small alphabet with accents and both cases: many equal and near-equal keys.
    static const char* const kParts[] = {"Jos\xE9", "Jose", "JOSE",      "ana",   "Ana",   "\xC2ngela",
                                         "Angela",  "Con\xE7", "Cao", "C\xE3o", "b", "B",
                                         "z",       "\xC9",     "e",   "Maria", "Mar", ""};
    std::uniform_int_distribution<int> part(0, static_cast<int>(std::size(kParts)) - 1);
    std::string s = std::string(kParts[part(rng)]) + kParts[part(rng)];
    if (rng() % 3 == 0) s += static_cast<char>('a' + rng() % 26);
    return s.substr(0, kNameSize - 1);
}

TModelKey BuildKey(const TIndexUnderTest& t, int32_t id, const std::string& name) {
    TModelKey key;
    uint8_t* k = key.data();
    if (t.pos == 1) {  // unique on the integer field
        k[0] = 1;
        EncodeIntegerKey(id, k + 1);
        return key;
    }
    k[0] = 1;
    FieldValueToKey(fldSTRING, kNameSize, name.c_str(), k, static_cast<int32_t>(t.locale), t.caseInsensitive);
    if (t.pos == 3) {  // name descending, then the integer field
        k[kNameSize + 1] = 1;
        EncodeIntegerKey(id, k + kNameSize + 2);
        return key;
    }
    SetKeyRecordID(t.desc, k, id);
    return key;
}

struct TRecord {
    int32_t id;
    int32_t recordNumber;
    std::string name;
};

class BTreeProperty : public ::testing::Test {
protected:
    BTreeProperty()
        : table(1024,
                {tftest::Field(1, "ID", fldINTEGER, 0, 0, 4, 25),
                 tftest::Field(2, "Name", fldSTRING, 0, 20, kNameSize, 30)},
                {IndexOn("ByID", {1}, 5, true, 1), IndexOn("ByName", {2}, 26, false, 3),
                 IndexOn("ByNameDesc", {2, 1}, 27, true, 2, {true, false}), IndexOn("ByNameCI", {2}, 26, false, 1),
                 IndexOn("ByNameBR", {2}, 26, false, 3), IndexOn("ByNameNoStats", {2}, 26, false, 0, {}, true)}) {
        const uint32_t br = platform::kLocalePortugueseBrazil;
        // Locale and case-insensitivity of indexes 1 to 6.
        const std::pair<uint32_t, bool> setup[] = {{0, false}, {0, false},  {0, false},
                                                   {0, true},  {br, false}, {0, false}};
        for (uint8_t pos = 1; pos <= 6; ++pos) {
            const auto [locale, ci] = setup[pos - 1];
            indexes.push_back({pos, locale, ci, table.Describe(pos, locale), {}});
        }
    }

    void InsertRecord(std::mt19937& rng) {
        TRecord r{++lastID, 0, RandomName(rng)};
        if (!freeRecordNumbers.empty()) {
            r.recordNumber = freeRecordNumbers.back();
            freeRecordNumbers.pop_back();
        } else {
            r.recordNumber = ++recordsUsed;
        }
        for (TIndexUnderTest& t : indexes) {
            const TModelKey key = BuildKey(t, r.id, r.name);
            TIndexTree tree(*table.ix, *table.pages, t.desc);
            ASSERT_FALSE(tree.KeyExists(Bytes(key)));
            const int32_t endBefore = table.ix->Header().NextEndingPage;
            tree.InsertKey(Bytes(key), r.recordNumber);
            // The file grows only once the free list is used up.
            if (table.ix->Header().NextEndingPage != endBefore) {
                ASSERT_EQ(table.ix->Header().NextFreePage, 0);
            }
            auto& m = t.model;
            m.insert(std::upper_bound(m.begin(), m.end(), key, TModel(t.desc)), key);
            ++keyOperations;
        }
        live[r.id] = r;
    }

    void DeleteRecord(std::mt19937& rng) {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        const TRecord r = it->second;
        live.erase(it);
        freeRecordNumbers.push_back(r.recordNumber);
        for (TIndexUnderTest& t : indexes) {
            const TModelKey key = BuildKey(t, r.id, r.name);
            TIndexTree tree(*table.ix, *table.pages, t.desc);
            tree.RemoveKey(Bytes(key));
            auto& m = t.model;
            auto at = std::lower_bound(m.begin(), m.end(), key, TModel(t.desc));
            ASSERT_TRUE(at != m.end() && *at == key);
            m.erase(at);
            ++keyOperations;
            CheckCountsOnPath(t, key);
        }
    }

    // The counts on the path to a key, right after a change: each count an inner page gives a child
    // equals what the child's own counts add up to (a leaf: its keys), and the root's add up to the
    // model. Checked after every delete, because a later change may rewrite a stale count (a merge
    // or a redistribution that set the count of the wrong entry) before the batch's full walk.
    void CheckCountsOnPath(const TIndexUnderTest& t, const TModelKey& key) {
        if (t.desc.NoKeyStatistics) return;
        SCOPED_TRACE("counts after a change in index " + std::to_string(t.pos));
        int32_t number = table.ix->GetRootPageNumber(t.pos);
        int64_t expected = static_cast<int64_t>(t.model.size());
        for (int32_t depth = 1; number != 0; ++depth) {
            ASSERT_LE(depth, 64);
            TPage* page = table.Page(number, t.pos);
            int64_t total = 0;
            int32_t child = 0;
            int64_t childCount = 0;
            if (page->IsLeaf()) {
                total = page->NumberOfKeys();
            } else {
                for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) {
                    total += page->GetLowerKeyCount(i);
                    if (i == 1 || CompareKeys(t.desc, page->GetKey(i), key.data()) <= 0) {
                        child = page->GetRecordNumber(i);
                        childCount = page->GetLowerKeyCount(i);
                    }
                }
            }
            table.Put(page);
            ASSERT_EQ(total, expected) << "page " << number << " at level " << depth;
            number = child;
            expected = childCount;
        }
    }

    void CheckIndex(TIndexUnderTest& t, std::mt19937& rng, IIndexPageSource& source) {
        SCOPED_TRACE("index " + std::to_string(t.pos));
        TIndexTree tree(*table.ix, source, t.desc);
        const auto& m = t.model;
        const auto n = static_cast<int32_t>(m.size());
        ASSERT_EQ(tree.TotalKeyCount(), n);
        if (n == 0) {
            ASSERT_EQ(tree.RootPageNumber(), 0);
            return;
        }
        ASSERT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, n, recordsUsed));

        // The whole index in order, with ranks.
        TTreePosition pos;
        TTreeView all;
        ASSERT_TRUE(tree.MoveToFirst(all, pos));
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(pos.Sequence, i + 1);
            ASSERT_EQ(std::memcmp(pos.Key(), m[static_cast<size_t>(i)].data(), t.desc.KeySize), 0) << i;
            ASSERT_FALSE(pos.AtEOF);
            if (i + 1 < n) tree.MoveBy(1, all, pos);
        }
        tree.MoveBy(1, all, pos);
        ASSERT_TRUE(pos.AtEOF);
        ASSERT_EQ(pos.Sequence, n);
        // Backward from the last key, whose rank the move leaves uncounted; the rank of every key
        // counted afresh from the key alone.
        ASSERT_TRUE(tree.MoveToLast(all, pos));
        for (int32_t i = n - 1; i >= 0; --i) {
            ASSERT_EQ(std::memcmp(pos.Key(), m[static_cast<size_t>(i)].data(), t.desc.KeySize), 0) << i;
            TTreePosition fresh;
            fresh.Page.Copy(pos.Page);
            fresh.KeyCounter = pos.KeyCounter;
            fresh.Sequence = TTreePosition::kRankNotCounted;
            ASSERT_EQ(tree.RankOf(fresh), i + 1);
            ASSERT_EQ(tree.RankOf(pos), i + 1);
            if (i > 0) tree.MoveBy(-1, all, pos);
        }

        std::uniform_int_distribution<int32_t> pick(0, n - 1);
        for (int k = 0; k < 12; ++k) {
            const int32_t i = pick(rng);
            const TModelKey& key = m[static_cast<size_t>(i)];
            ASSERT_TRUE(tree.VerifyKeyPath(Bytes(key), RecordNumberOf(t, key)));
            tree.GotoLogicalNumber(i + 1, all, pos);
            ASSERT_EQ(pos.Sequence, i + 1);
            ASSERT_EQ(std::memcmp(pos.Key(), key.data(), t.desc.KeySize), 0);
            ASSERT_TRUE(tree.SearchKey(Bytes(key), false, all, pos));
            ASSERT_EQ(pos.Sequence, i + 1);
        }

        // The record number of each model key, for the ranges' record lists.
        std::map<std::array<uint8_t, 27>, int32_t> recordOf;
        for (const auto& [id, r] : live) recordOf[BuildKey(t, id, r.name).bytes] = r.recordNumber;

        // Ranges between model keys and between fresh keys: counts, first and last ranks, and the
        // records of the range's keys in key order, as a list (after what the list held) and as bits.
        for (int k = 0; k < 8; ++k) {
            TModelKey a, b;
            if (k % 2 == 0) {
                a = m[static_cast<size_t>(pick(rng))];
                b = m[static_cast<size_t>(pick(rng))];
            } else {
                a = BuildKey(t, static_cast<int32_t>(rng() % (lastID + 2)), RandomName(rng));
                b = BuildKey(t, static_cast<int32_t>(rng() % (lastID + 2)), RandomName(rng));
            }
            const auto lo = std::lower_bound(m.begin(), m.end(), a, TModel(t.desc));
            const auto hi = std::upper_bound(m.begin(), m.end(), b, TModel(t.desc));
            const int32_t expected = hi > lo ? static_cast<int32_t>(hi - lo) : 0;
            int32_t begin = 0, end = 0;
            tree.ComputeRangeBounds(Bytes(a), Bytes(b), begin, end);
            ASSERT_EQ(TIndexTree::RangeCount(begin, end), expected);
            std::vector<int32_t> wanted = {-7};
            for (auto it = lo; it < hi; ++it) wanted.push_back(recordOf.at(it->bytes));
            std::vector<int32_t> records = {-7};
            tree.CollectRecordsInRange(Bytes(a), Bytes(b), records);
            ASSERT_EQ(records, wanted);
            TDataBitmap bits;
            bits.SetBitCount(recordsUsed);
            tree.SetBitsInRange(Bytes(a), Bytes(b), bits);
            ASSERT_EQ(bits.TotalBitsSet(), expected);
            for (size_t w = 1; w < wanted.size(); ++w) ASSERT_TRUE(bits.BitSet(wanted[w]));
            TTreeView range{Bytes(a), Bytes(b), nullptr};
            ASSERT_EQ(tree.MoveToFirst(range, pos), expected > 0);
            if (expected == 0) continue;
            ASSERT_EQ(tree.RankOf(pos), begin);
            ASSERT_EQ(tree.RankOf(pos), static_cast<int32_t>(lo - m.begin()) + 1);
            ASSERT_TRUE(tree.MoveToLast(range, pos));
            ASSERT_EQ(tree.RankOf(pos), end);
            ASSERT_EQ(std::memcmp(pos.Key(), (hi - 1)->data(), t.desc.KeySize), 0);
            const int32_t j = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(expected));
            tree.GotoLogicalNumber(j, range, pos);
            ASSERT_EQ(pos.Sequence - begin + 1, j);
            // A soft search for a fresh key lands on the first key at or after it.
            const TModelKey probe = BuildKey(t, static_cast<int32_t>(rng() % (lastID + 2)), RandomName(rng));
            const auto at = std::lower_bound(m.begin(), m.end(), probe, TModel(t.desc));
            tree.SearchKey(Bytes(probe), true, all, pos);
            if (at == m.end()) {
                ASSERT_TRUE(pos.AtEOF);
                ASSERT_EQ(pos.Sequence, n);
            } else {
                ASSERT_EQ(pos.Sequence, static_cast<int32_t>(at - m.begin()) + 1);
            }
        }
    }

    int32_t RecordNumberOf(const TIndexUnderTest& t, const TModelKey& key) {
        for (const auto& [id, r] : live)
            if (BuildKey(t, id, r.name) == key) return r.recordNumber;
        return -1;
    }

    void CheckAll(std::mt19937& rng, bool flaky) {
        int32_t treePages = 0;
        for (TIndexUnderTest& t : indexes) {
            TFlakyPages flakyPages(*table.pages, 5);
            CheckIndex(t, rng, flaky ? static_cast<IIndexPageSource&>(flakyPages) : *table.pages);
            if (flaky) {
                EXPECT_GT(flakyPages.Changes, 3);
            }
            if (HasFatalFailure()) return;
            treePages += table.CountTreePages(table.ix->GetRootPageNumber(t.pos), t.pos);
        }
        // Every page of the file is in a tree or on the free list.
        ASSERT_EQ(treePages + table.CountFreePages(), table.ix->Header().NextEndingPage - 1);
    }

    TTreeTable table;
    std::vector<TIndexUnderTest> indexes;
    std::map<int32_t, TRecord> live;
    std::vector<int32_t> freeRecordNumbers;
    int32_t lastID = 0;
    int32_t recordsUsed = 0;
    int64_t keyOperations = 0;
};

TEST_F(BTreeProperty, RandomInsertsAndDeletesKeepEveryIndexConsistent) {
    std::mt19937 rng(20261212);
    const int32_t batches = 16;
    const int32_t batchSize = 1050;
    for (int32_t b = 0; b < batches; ++b) {
        // Grow for the first half, shrink for the second, so that pages are freed and taken again.
        const uint32_t insertPercent = b < batches / 2 ? 75 : 35;
        for (int32_t i = 0; i < batchSize; ++i) {
            if (live.empty() || rng() % 100 < insertPercent)
                InsertRecord(rng);
            else
                DeleteRecord(rng);
            if (HasFatalFailure()) return;
        }
        SCOPED_TRACE("batch " + std::to_string(b));
        CheckAll(rng, b % 2 == 1);
        if (HasFatalFailure()) return;
        // At the peak the string indexes stand three levels high, so that shrinking merges and
        // redistributes internal pages.
        if (b == batches / 2 - 1) {
            for (uint8_t pos = 2; pos <= 6; ++pos) EXPECT_GE(table.Depth(pos), 3) << int(pos);
            // The shrinking half starts from the file as written to disk.
            table.Reopen();
        }
    }
    while (!live.empty()) {
        DeleteRecord(rng);
        if (HasFatalFailure()) return;
    }
    CheckAll(rng, false);
    EXPECT_GE(keyOperations, 100000);
    EXPECT_EQ(table.CountFreePages(), table.ix->Header().NextEndingPage - 1);
}

// A result table's index is built in one go from its keys in record order: sorted, then filled leaf
// by leaf and level by level. The trees must hold the keys in the order inserting them gives, pass
// every check above (verification, counts, ranks, ranges, no page leaked, also after a reopen and
// with restarts), and then take further inserts and deletes like any other tree.
TEST_F(BTreeProperty, BulkBuiltIndexesMatchInsertionAndStayMaintainable) {
    std::mt19937 rng(5150);
    std::vector<TRecord> records;
    for (int32_t i = 0; i < 4000; ++i) {
        const TRecord r{++lastID, ++recordsUsed, RandomName(rng)};
        records.push_back(r);
        live[r.id] = r;
    }
    for (TIndexUnderTest& t : indexes) {
        SCOPED_TRACE("index " + std::to_string(t.pos));
        std::vector<TModelKey> keys;
        std::vector<TBulkKey> bulk;
        for (const TRecord& r : records) {
            keys.push_back(BuildKey(t, r.id, r.name));
            auto& m = t.model;
            m.insert(std::upper_bound(m.begin(), m.end(), keys.back(), TModel(t.desc)), keys.back());
        }
        for (size_t i = 0; i < records.size(); ++i) bulk.push_back({keys[i].data(), records[i].recordNumber});
        SortBulkKeys(t.desc, bulk);
        for (size_t i = 0; i < bulk.size(); ++i)
            ASSERT_EQ(std::memcmp(bulk[i].Key, t.model[i].data(), t.desc.KeySize), 0) << i;
        TIndexTree(*table.ix, *table.pages, t.desc).InsertSortedKeys(bulk);
    }
    for (uint8_t pos = 2; pos <= 6; ++pos) EXPECT_GE(table.Depth(pos), 3) << int(pos);
    CheckAll(rng, false);
    if (HasFatalFailure()) return;
    table.Reopen();
    CheckAll(rng, true);
    if (HasFatalFailure()) return;
    for (int32_t i = 0; i < 3000; ++i) {
        if (rng() % 100 < 50)
            InsertRecord(rng);
        else
            DeleteRecord(rng);
        if (HasFatalFailure()) return;
    }
    CheckAll(rng, false);
}

// Keys that compare equal keep the order they were given in, as inserting them one by one leaves
// them; the bulk-built index walks exactly like the one built by inserts, and a root that is a
// single leaf is built as such.
TEST(BTreeBulk, EqualKeysKeepTheirOrderAndMatchTheInsertedIndex) {
    const std::vector<TFieldDefinition> fields{tftest::Field(1, "ID", fldINTEGER, 0, 0, 4, 25)};
    for (const int32_t count : {5, 900}) {
        SCOPED_TRACE(count);
        TTreeTable t(1024, fields, {IndexOn("Inserted", {1}, 5, true, 3), IndexOn("Bulk", {1}, 5, true, 3)});
        std::mt19937 rng(7);
        std::vector<std::array<uint8_t, 5>> keys(static_cast<size_t>(count));
        std::vector<TBulkKey> bulk;
        TIndexTree inserted = t.Tree(1);
        for (int32_t i = 0; i < count; ++i) {
            auto& k = keys[static_cast<size_t>(i)];
            k[0] = 1;
            EncodeIntegerKey(static_cast<int32_t>(rng() % 9), k.data() + 1);
            inserted.InsertKey(k.data(), i + 1);
            bulk.push_back({k.data(), i + 1});
        }
        TIndexTree built = t.Tree(2);
        SortBulkKeys(built.KeyDescription(), bulk);
        built.InsertSortedKeys(bulk);
        ASSERT_TRUE(built.VerifySubtree(built.RootPageNumber(), nullptr, count, count));
        TPage* root = t.Page(built.RootPageNumber(), 2);
        EXPECT_EQ(root->PageType(), count == 5 ? ptRootLeaf : ptRoot);
        t.Put(root);
        TTreePosition a, b;
        ASSERT_TRUE(inserted.MoveToFirst(TTreeView{}, a));
        ASSERT_TRUE(built.MoveToFirst(TTreeView{}, b));
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(a.RecordNumber(), b.RecordNumber()) << i;
            ASSERT_EQ(std::memcmp(a.Key(), b.Key(), 5), 0) << i;
            ASSERT_EQ(a.Sequence, b.Sequence);
            inserted.MoveBy(1, TTreeView{}, a);
            built.MoveBy(1, TTreeView{}, b);
        }
        EXPECT_TRUE(a.AtEOF && b.AtEOF);
    }
}

// The bulk sort gives exactly the order of a stable sort by the key comparison, for key layouts of
// every kind: plain bytes, descending fields among ascending ones, text under a locale first or
// after other fields, NULL flags, and keys longer than the leading bytes the sort reads as
// integers. Keys are near copies of a few others, so that many agree over long prefixes or in full.
TEST(BTreeBulk, SortGivesTheStableOrderOfTheKeyComparison) {
    const std::vector<TFieldDefinition> fields{
        tftest::Field(1, "I", fldINTEGER, 0, 0, 4, 10),    tftest::Field(2, "S", fldSTRING, 0, 8, 9, 20),
        tftest::Field(3, "F", fldFLOAT, 0, 0, 8, 40),      tftest::Field(4, "B", fldBOOLEAN, 0, 0, 2, 50),
        tftest::Field(5, "M", fldSMALLINT, 0, 0, 2, 60),   tftest::Field(6, "D", fldDATE, 0, 0, 4, 70),
        tftest::Field(7, "L", fldLARGEINT, 0, 0, 8, 80),   tftest::Field(8, "T", fldTIMESTAMP, 0, 0, 8, 90)};
    const uint32_t br = platform::kLocalePortugueseBrazil;
    struct TLayout {
        std::vector<uint16_t> fields;
        std::vector<bool> descending;
        bool unique;
        uint32_t locale;
    };
    const TLayout layouts[] = {
        {{1}, {}, true, 0},
        {{3}, {}, false, 0},
        {{2, 1}, {}, true, 0},
        {{2, 1}, {true, false}, true, br},
        {{1, 2}, {false, true}, false, br},
        {{5, 3, 6}, {false, true, false}, false, 0},
        {{7, 8, 4}, {true, false, true}, true, 0},
        {{3, 7}, {true, true}, false, br},
    };
    const uint8_t alphabet[] = {0x00, 0x01, 0x41, 0x61, 0x7F, 0x80, 0xC9, 0xE9, 0xFF};
    std::mt19937 rng(4242);
    for (const TLayout& l : layouts) {
        TIndexDefinition def = IndexOn("K", l.fields, 0, l.unique, 0, l.descending);
        uint16_t size = l.unique ? 0 : 4;
        for (uint16_t num : l.fields) size += FieldKeySize(fields[num - 1].DataType, fields[num - 1].DataSize) + 1;
        def.KeySize = size;
        const TKeyDescription desc = DescribeIndexKey(def, fields, l.locale, 1);
        SCOPED_TRACE("key size " + std::to_string(size) + ", locale " + std::to_string(l.locale));
        std::vector<std::vector<uint8_t>> bases(6, std::vector<uint8_t>(size));
        for (auto& b : bases)
            for (uint8_t& c : b) c = alphabet[rng() % std::size(alphabet)];
        std::vector<std::vector<uint8_t>> keys(2000);
        for (auto& k : keys) {
            k = bases[rng() % bases.size()];
            // Mostly one byte changed, anywhere, or a NULL flag of a field cleared; some exact copies.
            if (rng() % 4 != 0) k[rng() % size] = alphabet[rng() % std::size(alphabet)];
            if (rng() % 8 == 0) k[0] = 0;
        }
        std::vector<TBulkKey> bulk;
        for (size_t i = 0; i < keys.size(); ++i) bulk.push_back({keys[i].data(), static_cast<int32_t>(i + 1)});
        std::vector<TBulkKey> expected = bulk;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const TBulkKey& a, const TBulkKey& b) { return CompareKeys(desc, a.Key, b.Key) < 0; });
        SortBulkKeys(desc, bulk);
        ASSERT_EQ(bulk.size(), expected.size());
        for (size_t i = 0; i < bulk.size(); ++i) {
            ASSERT_EQ(bulk[i].Key, expected[i].Key) << i;
            ASSERT_EQ(bulk[i].RecordNumber, expected[i].RecordNumber) << i;
        }
        // Keys given in order stay so; one pair of unequal keys out of place is put back.
        SortBulkKeys(desc, bulk);
        for (size_t i = 0; i < bulk.size(); ++i) ASSERT_EQ(bulk[i].Key, expected[i].Key) << i;
        size_t pair = bulk.size() / 2;
        while (CompareKeys(desc, bulk[pair].Key, bulk[pair + 1].Key) == 0) ++pair;
        std::swap(bulk[pair], bulk[pair + 1]);
        SortBulkKeys(desc, bulk);
        for (size_t i = 0; i < bulk.size(); ++i) ASSERT_EQ(bulk[i].Key, expected[i].Key) << i;
    }
}

}  // namespace
