// The B-tree on disk: growth and shrinking of the root, splits, separators, positioning at the edges
// of the index, of ranges and of filters, the largest keys, damaged trees, and read-ahead sizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/errors.h"
#include "engine/lib/support/keys.h"
#include "engine/lib/support/types.h"
#include "tests/engine/core/btree/test_util.h"

using namespace korvel;
using namespace korvel::bttest;

namespace {

using TIntKey = std::array<uint8_t, 5>;

TIntKey K(int32_t v) {
    TIntKey k{};
    k[0] = 1;
    EncodeIntegerKey(v, k.data() + 1);
    return k;
}

std::vector<TFieldDefinition> IntFields() { return {tftest::Field(1, "ID", fldINTEGER, 0, 0, 4, 25)}; }

// Keys 10, 20, ..., 4000 (record number = key / 10) in a unique index on 1024-byte pages: several
// leaves under one root.
struct TTenTable : TTreeTable {
    TTenTable() : TTreeTable(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)}) {
        TIndexTree tree = Tree(1);
        for (int32_t v = 10; v <= 4000; v += 10) tree.InsertKey(K(v).data(), v / 10);
    }
    int32_t KeyValue(TTreePosition& pos) {
        const uint8_t* k = pos.Key();
        if (!k) return -1;
        const uint32_t u = (uint32_t{k[1]} << 24 | uint32_t{k[2]} << 16 | uint32_t{k[3]} << 8 | k[4]) ^ 0x80000000u;
        return static_cast<int32_t>(u);
    }
    // The leftmost leaf's page number and key count.
    std::pair<int32_t, int32_t> FirstLeaf() {
        TPage* root = Page(ix->GetRootPageNumber(1), 1);
        const int32_t number = root->GetRecordNumber(1);
        Put(root);
        TPage* leaf = Page(number, 1);
        const int32_t keys = leaf->NumberOfKeys();
        Put(leaf);
        return {number, keys};
    }
};

TEST(BTree, EmptyIndexGrowsARootLeafAndShrinksBackFreeingItsPage) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TIndexTree tree = t.Tree(1);
    EXPECT_EQ(ErrorCodeOf([&] { tree.RemoveKey(K(1).data()); }), KORVEL_INDEXCORRUPT);
    tree.InsertKey(K(5).data(), 1);
    const int32_t root = tree.RootPageNumber();
    ASSERT_NE(root, 0);
    TPage* p = t.Page(root, 1);
    EXPECT_EQ(p->PageType(), ptRootLeaf);
    EXPECT_EQ(p->NumberOfKeys(), 1);
    EXPECT_EQ(p->GetRecordNumber(1), 1);
    t.Put(p);
    EXPECT_EQ(ErrorCodeOf([&] { tree.RemoveKey(K(6).data()); }), KORVEL_INDEXCORRUPT);

    tree.RemoveKey(K(5).data());
    EXPECT_EQ(tree.RootPageNumber(), 0);
    EXPECT_EQ(t.ix->Header().NextFreePage, root);
    const int32_t end = t.ix->Header().NextEndingPage;
    tree.InsertKey(K(6).data(), 2);
    EXPECT_EQ(tree.RootPageNumber(), root);  // the freed page, not a new one
    EXPECT_EQ(t.ix->Header().NextEndingPage, end);
    EXPECT_EQ(t.ix->Header().NextFreePage, 0);

    // Raw pages come from the same free list.
    tree.RemoveKey(K(6).data());
    TPage* raw = tree.AllocateRawPage();
    EXPECT_EQ(raw->Number(), root);
    EXPECT_EQ(raw->PageType(), ptRaw);
    EXPECT_EQ(raw->Size(), 1024 - 13);
    t.Put(raw);
    EXPECT_EQ(t.ix->Header().NextEndingPage, end);
}

TEST(BTree, RootLeafSplitsIntoTwoLinkedLeavesUnderANewRoot) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TIndexTree tree = t.Tree(1);
    // 1011 / (5 + 4) = 112 keys fit a leaf; the 113th splits it 57 / 56.
    for (int32_t v = 1; v <= 113; ++v) tree.InsertKey(K(v).data(), v);
    TPage* root = t.Page(tree.RootPageNumber(), 1);
    ASSERT_EQ(root->PageType(), ptRoot);
    ASSERT_EQ(root->NumberOfKeys(), 2);
    EXPECT_EQ(root->GetLowerKeyCount(1), 57);
    EXPECT_EQ(root->GetLowerKeyCount(2), 56);
    EXPECT_EQ(std::memcmp(root->GetKey(2), K(58).data(), 5), 0);
    const int32_t left = root->GetRecordNumber(1), right = root->GetRecordNumber(2);
    t.Put(root);
    TPage* l = t.Page(left, 1);
    TPage* r = t.Page(right, 1);
    EXPECT_EQ(l->PageType(), ptLeaf);
    EXPECT_EQ(r->PageType(), ptLeaf);
    EXPECT_EQ(l->RightNumber(), right);
    EXPECT_EQ(r->LeftNumber(), left);
    EXPECT_EQ(l->LeftNumber(), 0);
    EXPECT_EQ(r->RightNumber(), 0);
    t.Put(l);
    t.Put(r);

    // A key below every key becomes the separator along the leftmost path.
    tree.InsertKey(K(-7).data(), 200);
    root = t.Page(tree.RootPageNumber(), 1);
    EXPECT_EQ(std::memcmp(root->GetKey(1), K(-7).data(), 5), 0);
    t.Put(root);
    EXPECT_TRUE(tree.VerifyKeyPath(K(-7).data(), 200));
    EXPECT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, 114, 200));

    // Inserting and deleting the same keys puts every count back.
    for (int32_t v = 1000; v < 1040; ++v) tree.InsertKey(K(v).data(), 1);
    for (int32_t v = 1000; v < 1040; ++v) tree.RemoveKey(K(v).data());
    root = t.Page(tree.RootPageNumber(), 1);
    EXPECT_EQ(root->GetLowerKeyCount(1), 58);
    EXPECT_EQ(root->GetLowerKeyCount(2), 56);
    t.Put(root);
    EXPECT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, 114, 200));
}

// The index of a private result (a file that began in memory) takes keys in increasing, decreasing
// and random order, unique and not, compressed and not: every key is found in order with its record,
// the verification walk passes, and a key added at the end of the last page starts a new page, so
// that keys in increasing order fill their pages where a stored index splits them in half.
TEST(BTree, APrivateResultIndexTakesKeysInAnyOrderAndFillsItsPagesInKeyOrder) {
    const TIndexDefinition layouts[] = {IndexOn("Unique", {1}, 5, true, 0), IndexOn("Repeated", {1}, 9, false, 1)};
    const int32_t count = 12000;
    for (const TIndexDefinition& def : layouts) {
        for (const char* order : {"increasing", "decreasing", "random"}) {
            SCOPED_TRACE(def.IndexName + ", " + order);
            std::mt19937 rng(99);
            std::vector<int32_t> values(count);
            for (int32_t i = 0; i < count; ++i)
                values[static_cast<size_t>(i)] = order[0] == 'i'   ? i
                                                 : order[0] == 'd' ? count - i
                                                 : def.KeyUnique   ? static_cast<int32_t>(rng())
                                                                   : static_cast<int32_t>(rng() % 500);
            if (def.KeyUnique && order[0] == 'r') {
                std::sort(values.begin(), values.end());
                values.erase(std::unique(values.begin(), values.end()), values.end());
                std::shuffle(values.begin(), values.end(), rng);
            }
            int32_t pages[2] = {};
            for (const bool result : {true, false}) {
                TTreeTable t(1024, IntFields(), {def});
                t.ix->SetMemoryStage(result);
                TIndexTree tree = t.Tree(1);
                std::vector<std::pair<std::vector<uint8_t>, int32_t>> model;
                for (size_t i = 0; i < values.size(); ++i) {
                    std::vector<uint8_t> key(def.KeySize);
                    std::memcpy(key.data(), K(values[i]).data(), 5);
                    const auto record = static_cast<int32_t>(i + 1);
                    if (!def.KeyUnique) SetKeyRecordID(tree.KeyDescription(), key.data(), record);
                    tree.InsertKey(key.data(), record);
                    model.emplace_back(std::move(key), record);
                }
                std::sort(model.begin(), model.end());
                const auto n = static_cast<int32_t>(model.size());
                ASSERT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, n, n));
                EXPECT_GE(t.Depth(1), 3);
                TTreePosition pos;
                ASSERT_TRUE(tree.MoveToFirst(TTreeView{}, pos));
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(std::memcmp(pos.Key(), model[static_cast<size_t>(i)].first.data(), def.KeySize), 0) << i;
                    ASSERT_EQ(pos.RecordNumber(), model[static_cast<size_t>(i)].second) << i;
                    ASSERT_EQ(pos.Sequence, i + 1);
                    tree.MoveBy(1, TTreeView{}, pos);
                }
                EXPECT_TRUE(pos.AtEOF);
                pages[result ? 0 : 1] = t.CountTreePages(tree.RootPageNumber(), 1);
            }
            // Keys in decreasing order never reach the end of the last page.
            if (order[0] == 'i') EXPECT_LT(pages[0] * 10, pages[1] * 6) << pages[0] << " " << pages[1];
            if (order[0] == 'd') EXPECT_EQ(pages[0], pages[1]);
        }
    }
}

// An insertion right after a check of the same key starts from the check's path. A removal checks
// its key too and then changes the pages under that path (shifting entries, merging leaves), so the
// insertion that puts the key back must find its place again instead of trusting the old path.
TEST(BTree, InsertAfterTheTreeChangedDoesNotTrustTheCheckedPath) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TIndexTree tree = t.Tree(1);
    for (int32_t v = 1; v <= 600; ++v) tree.InsertKey(K(v).data(), v);
    for (int32_t v = 1; v <= 600; v += 2) tree.RemoveKey(K(v).data());  // leaves merge
    for (int32_t v = 2; v <= 600; v += 2) {
        tree.RemoveKey(K(v).data());
        tree.InsertKey(K(v).data(), v);
        ASSERT_TRUE(tree.VerifyKeyPath(K(v).data(), v)) << v;
    }
    for (int32_t v = 1; v <= 600; v += 2) {
        ASSERT_FALSE(tree.KeyExists(K(v).data()));
        tree.InsertKey(K(v).data(), v);
    }
    EXPECT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, 600, 600));
    for (int32_t v = 1; v <= 600; ++v) ASSERT_TRUE(tree.VerifyKeyPath(K(v).data(), v)) << v;
}

TEST(BTree, LargestNonUniqueKeysSplitMergeAndCollapseOn16KPages) {
    // Two 2051-character strings: a key sum of 4106, plus the 4-byte record ID of a non-unique key.
    // Three such keys fill a 16 KiB page, so every level splits, merges and empties often.
    TTreeTable t(16384,
                 {tftest::Field(1, "A", fldSTRING, 0, 2051, 2052, 25),
                  tftest::Field(2, "B", fldSTRING, 0, 2051, 2052, 2077)},
                 {IndexOn("Big", {1, 2}, 4110, false, 0)});
    TIndexTree tree = t.Tree(1);
    ASSERT_EQ(tree.KeyDescription().KeySize, kMaxKeyBufferSize);
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> keys;
    for (int32_t id = 1; id <= 150; ++id) {
        std::vector<uint8_t> k(kMaxKeyBufferSize, 0);
        k[0] = 1;
        std::memset(k.data() + 1, 'a' + static_cast<int>(rng() % 3), 2051);  // long, so no byte is spare
        k[2053] = 1;
        std::memset(k.data() + 2054, 'A' + static_cast<int>(rng() % 26), 2051);
        SetKeyRecordID(tree.KeyDescription(), k.data(), id);
        keys.push_back(k);
    }
    auto check = [&](size_t live) {
        ASSERT_EQ(tree.TotalKeyCount(), static_cast<int32_t>(live));
        if (live > 0) {
            ASSERT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, static_cast<int32_t>(live), 150));
        }
    };
    for (size_t i = 0; i < keys.size(); ++i) {
        tree.InsertKey(keys[i].data(), static_cast<int32_t>(i + 1));
        if (i % 10 == 9) check(i + 1);
    }
    EXPECT_GE(t.Depth(1), 4);
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_TRUE(tree.VerifyKeyPath(keys[order[i]].data(), static_cast<int32_t>(order[i] + 1)));
        tree.RemoveKey(keys[order[i]].data());
        check(order.size() - i - 1);
    }
    EXPECT_EQ(tree.RootPageNumber(), 0);
    EXPECT_EQ(t.CountFreePages(), t.ix->Header().NextEndingPage - 1);
}

TEST(BTree, SearchesAndMovesAtTheEdgesOfIndexRangeAndFilter) {
    TTenTable t;
    TIndexTree tree = t.Tree(1);
    TTreeView all;
    TTreePosition pos;
    ASSERT_EQ(tree.TotalKeyCount(), 400);

    struct TSeek {
        int32_t key;
        bool soft;
        bool found;
        int32_t landsOn;  // key value, -1 for no position
        int32_t sequence;
        bool eof;
    };
    const TSeek seeks[] = {
        {1, true, false, 10, 1, false},        // below every key: the first, flags clear
        {5000, true, false, 4000, 400, true},  // above every key: the last with EOF
        {15, true, false, 20, 2, false},       // between keys: the next one
        {20, false, true, 20, 2, false},       // exact
        {2000, true, true, 2000, 200, false},
    };
    for (const TSeek& s : seeks) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(tree.SearchKey(K(s.key).data(), s.soft, all, pos), s.found);
        EXPECT_EQ(t.KeyValue(pos), s.landsOn);
        EXPECT_EQ(pos.Sequence, s.sequence);
        EXPECT_EQ(pos.AtEOF, s.eof);
        EXPECT_FALSE(pos.AtBOF);
    }
    // A missing key without soft seek leaves the position alone.
    ASSERT_TRUE(tree.SearchKey(K(500).data(), false, all, pos));
    EXPECT_FALSE(tree.SearchKey(K(505).data(), false, all, pos));
    EXPECT_EQ(t.KeyValue(pos), 500);
    EXPECT_EQ(pos.Sequence, 50);

    tree.GotoLogicalNumber(401, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 4000);
    EXPECT_TRUE(pos.AtEOF);
    for (int32_t n : {0, -3}) {
        tree.GotoLogicalNumber(n, all, pos);
        EXPECT_EQ(t.KeyValue(pos), 10);
        EXPECT_TRUE(pos.AtBOF);
    }
    tree.GotoLogicalNumber(123, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 1230);

    struct TRange {
        int32_t begin, end;
        int32_t beginSeq, endSeq, count;
    };
    const TRange ranges[] = {
        {5000, 6000, 0, 400, 0},  // beyond the last key
        {300, 200, 0, 0, 0},      // begin above end
        {250, 250, 25, 25, 1},    // exactly one key
        {255, 259, 26, 25, 0},    // between two keys
        {1, 35, 1, 3, 3},
        {3995, 9999, 400, 400, 1},
    };
    for (const TRange& r : ranges) {
        SCOPED_TRACE(std::to_string(r.begin) + ".." + std::to_string(r.end));
        int32_t b = -1, e = -1;
        tree.ComputeRangeBounds(K(r.begin).data(), K(r.end).data(), b, e);
        EXPECT_EQ(b, r.beginSeq);
        EXPECT_EQ(e, r.endSeq);
        EXPECT_EQ(TIndexTree::RangeCount(b, e), r.count);
        const TIntKey lo = K(r.begin), hi = K(r.end);
        TTreeView range{lo.data(), hi.data(), nullptr};
        EXPECT_EQ(tree.MoveToFirst(range, pos), r.count > 0);
        if (r.count > 0) {
            EXPECT_EQ(tree.RankOf(pos), r.beginSeq);
        }
        EXPECT_EQ(tree.MoveToLast(range, pos), r.count > 0);
        if (r.count > 0) {
            EXPECT_EQ(tree.RankOf(pos), r.endSeq);
        }
    }

    // A range starting just after the first leaf's last key starts on the next leaf's first key.
    const auto [leaf, keys] = t.FirstLeaf();
    ASSERT_GT(keys, 1);
    (void)leaf;
    const TIntKey from = K(keys * 10 + 1), to = K(9999);
    TTreeView afterLeaf{from.data(), to.data(), nullptr};
    ASSERT_TRUE(tree.MoveToFirst(afterLeaf, pos));
    EXPECT_EQ(tree.RankOf(pos), keys + 1);
    EXPECT_EQ(t.KeyValue(pos), (keys + 1) * 10);
    EXPECT_EQ(pos.KeyCounter, 1);

    // Filters: only records 5, 6 and 7 (keys 50, 60, 70) pass.
    TDataBitmap filter;
    filter.SetBitCount(400);
    for (int32_t r : {5, 6, 7}) filter.SetBit(r);
    TTreeView filtered{nullptr, nullptr, &filter};
    ASSERT_TRUE(tree.MoveToFirst(filtered, pos));
    EXPECT_EQ(t.KeyValue(pos), 50);
    tree.MoveBy(0, filtered, pos);
    EXPECT_EQ(t.KeyValue(pos), 50);
    tree.MoveBy(5, filtered, pos);
    EXPECT_EQ(t.KeyValue(pos), 70);
    EXPECT_TRUE(pos.AtEOF);
    tree.MoveBy(-5, filtered, pos);
    EXPECT_EQ(t.KeyValue(pos), 50);
    EXPECT_TRUE(pos.AtBOF);
    EXPECT_FALSE(tree.SearchKey(K(55).data(), true, filtered, pos));
    EXPECT_EQ(t.KeyValue(pos), 60);
    EXPECT_FALSE(tree.SearchKey(K(60).data(), false, TTreeView{nullptr, nullptr, &filter}, pos) &&
                 t.KeyValue(pos) != 60);
    // In a range whose keys all fail the filter, a soft search finds nothing.
    const TIntKey a = K(100), z = K(200);
    EXPECT_FALSE(tree.SearchKey(K(150).data(), true, TTreeView{a.data(), z.data(), &filter}, pos));
    EXPECT_FALSE(pos.HasRecord());
    EXPECT_TRUE(pos.AtBOF && pos.AtEOF);
    EXPECT_EQ(pos.Sequence, 0);

    TDataBitmap bits;
    bits.SetBitCount(400);
    tree.SetBitsInRange(K(95).data(), K(205).data(), bits);
    EXPECT_EQ(bits.TotalBitsSet(), 11);
    EXPECT_TRUE(bits.BitSet(10) && bits.BitSet(20));

    EXPECT_TRUE(tree.FindExactKey(K(300).data(), pos));
    EXPECT_EQ(pos.RecordNumber(), 30);
    EXPECT_FALSE(tree.FindExactKey(K(305).data(), pos));

    // Keys removed before the position since it was taken: the next move finds the key again and
    // counts ranks from the tree as it is now.
    ASSERT_TRUE(tree.SearchKey(K(500).data(), false, all, pos));
    tree.RemoveKey(K(480).data());
    tree.RemoveKey(K(490).data());
    tree.MoveBy(1, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 510);
    EXPECT_EQ(pos.Sequence, 49);
    tree.MoveBy(-2, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 470);
    EXPECT_EQ(pos.Sequence, 47);
}

// A move from a key that is gone (deleted by another process since the reader saw it): the nearest
// key after it (forward) or before it (backward) is the first step.
// Another process may free the leaf a position stands on and give its page to another index. A step
// from that position then finds its key again from the root: the page is not read as one of its own
// index (that read fails, or leaves the page cached in the wrong format for the index owning it).
TEST(BTree, AStepFromALeafNowOfAnotherIndexFindsItsKeyAgain) {
    TTreeTable t(1024,
                 {tftest::Field(1, "ID", fldINTEGER, 0, 0, 4, 25), tftest::Field(2, "Name", fldSTRING, 0, 20, 21, 29)},
                 {IndexOn("ByID", {1}, 5, true, 0), IndexOn("ByName", {2}, 26, false, 3)});
    const TTreeView all;
    TTreePosition pos;
    {
        TIndexTree ids = t.Tree(1);
        TIndexTree names = t.Tree(2);
        for (int32_t v = 1; v <= 400; ++v) ids.InsertKey(K(v).data(), v);
        ASSERT_TRUE(ids.SearchKey(K(100).data(), false, all, pos));
        // Every page of ByID goes to the free list, ByName takes them all, and ByID grows anew.
        for (int32_t v = 1; v <= 400; ++v) ids.RemoveKey(K(v).data());
        for (int32_t id = 1; id <= 1500; ++id) {
            std::vector<uint8_t> k(26, 0);
            k[0] = 1;
            const std::string name = "Name" + std::to_string(100000 + id);
            std::memcpy(k.data() + 1, name.data(), name.size());
            SetKeyRecordID(names.KeyDescription(), k.data(), id);
            names.InsertKey(k.data(), id);
        }
        ASSERT_EQ(t.ix->Header().NextFreePage, 0);
        for (int32_t v = 1; v <= 400; ++v) ids.InsertKey(K(v).data(), v);
    }
    t.Reopen();  // as after the change detection: an empty cache
    TIndexTree ids = t.Tree(1);
    ids.MoveBy(1, all, pos);
    ASSERT_TRUE(pos.HasRecord());
    EXPECT_EQ(std::memcmp(pos.Key(), K(101).data(), 5), 0);
    TIndexTree names = t.Tree(2);
    EXPECT_EQ(names.TotalKeyCount(), 1500);
    EXPECT_TRUE(names.VerifySubtree(names.RootPageNumber(), nullptr, 1500, 1500));
}

// The same with two indexes on one field (the same key size): the leaf a position stands on, freed
// and taken by the other index, still in the cache and holding the position's key at its place, is
// not walked as the position's own: the step finds its key again in its own index.
TEST(BTree, AStepFromALeafNowOfAnotherIndexWithTheSameKeySizeStaysInItsIndex) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0), IndexOn("ByIDToo", {1}, 5, true, 0)});
    const TTreeView all;
    TTreePosition forward, backward;
    TIndexTree ids = t.Tree(1);
    TIndexTree others = t.Tree(2);
    for (int32_t v = 1; v <= 50; ++v) ids.InsertKey(K(v).data(), v);
    ASSERT_TRUE(ids.SearchKey(K(10).data(), false, all, forward));
    ASSERT_TRUE(ids.SearchKey(K(10).data(), false, all, backward));
    const int32_t leaf = forward.Page.Number();
    // ByID's only page goes to the free list, ByIDToo takes it for the same keys (other records),
    // and ByID grows anew without key 11.
    for (int32_t v = 1; v <= 50; ++v) ids.RemoveKey(K(v).data());
    for (int32_t v = 1; v <= 50; ++v) others.InsertKey(K(v).data(), 1000 + v);
    ASSERT_EQ(others.RootPageNumber(), leaf);
    for (int32_t v = 1; v <= 50; ++v)
        if (v != 11) ids.InsertKey(K(v).data(), v);
    ASSERT_NE(ids.RootPageNumber(), leaf);

    for (const int32_t count : {1, -1}) {
        TTreePosition& p = count > 0 ? forward : backward;
        ids.MoveBy(count, all, p);
        ASSERT_TRUE(p.HasRecord()) << count;
        EXPECT_EQ(std::memcmp(p.Key(), K(count > 0 ? 12 : 9).data(), 5), 0) << count;
        EXPECT_EQ(p.RecordNumber(), count > 0 ? 12 : 9) << count;
        EXPECT_EQ(p.Page.Number(), ids.RootPageNumber()) << count;
    }
    EXPECT_TRUE(ids.VerifySubtree(ids.RootPageNumber(), nullptr, 49, 50));
    EXPECT_TRUE(others.VerifySubtree(others.RootPageNumber(), nullptr, 50, 1050));
}

TEST(BTree, MovesFromAKeyThatIsGoneStartAtItsNeighbour) {
    TTenTable t;
    TIndexTree tree = t.Tree(1);
    const TTreeView all;
    TTreePosition pos;
    const int32_t lastOfFirstLeaf = t.FirstLeaf().second * 10;
    struct TCase {
        int32_t from, count, key, sequence;
        bool bof, eof;
    } cases[] = {
        {505, 1, 510, 51, false, false},
        {505, 2, 520, 52, false, false},
        {505, -1, 500, 50, false, false},
        {500, 1, 510, 51, false, false},
        {500, -1, 490, 49, false, false},
        {lastOfFirstLeaf + 5, 1, lastOfFirstLeaf + 10, lastOfFirstLeaf / 10 + 1, false, false},
        {lastOfFirstLeaf + 5, -1, lastOfFirstLeaf, lastOfFirstLeaf / 10, false, false},
        {5000, -1, 4000, 400, false, false},
        {5000, 1, 4000, 400, false, true},
        {5, 1, 10, 1, false, false},
        {5, -1, 10, 1, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.count));
        tree.MoveFromKey(K(c.from).data(), c.count, all, pos);
        EXPECT_EQ(t.KeyValue(pos), c.key);
        EXPECT_EQ(pos.Sequence, c.sequence);
        EXPECT_EQ(pos.AtBOF, c.bof);
        EXPECT_EQ(pos.AtEOF, c.eof);
    }

    // The same through MoveBy when the key under the position was removed.
    ASSERT_TRUE(tree.SearchKey(K(600).data(), false, all, pos));
    tree.RemoveKey(K(600).data());
    tree.MoveBy(1, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 610);
    ASSERT_TRUE(tree.SearchKey(K(700).data(), false, all, pos));
    tree.RemoveKey(K(700).data());
    tree.MoveBy(-1, all, pos);
    EXPECT_EQ(t.KeyValue(pos), 690);
}

// A position steps inside its own copy of the leaf while the cached page keeps the version it had
// when copied. Every change of that leaf between two steps shows at the next step: a key removed and
// another inserted (the key count stays), a key replaced, the leaf split, and the leaf changed and
// then dropped from the cache and read back (as after a change by another process).
TEST(BTree, AStepSeesEveryChangeOfItsLeafSinceTheLastStep) {
    const TTreeView all;
    struct TCase {
        const char* name;
        std::function<void(TTenTable&, TIndexTree&)> change;
        std::vector<int32_t> next;  // keys of three steps forward from 500
    } cases[] = {
        {"remove and insert",
         [](TTenTable&, TIndexTree& w) {
             w.RemoveKey(K(510).data());
             w.InsertKey(K(505).data(), 1000);
         },
         {505, 520, 530}},
        {"remove", [](TTenTable&, TIndexTree& w) { w.RemoveKey(K(510).data()); }, {520, 530, 540}},
        {"replace", [](TTenTable&, TIndexTree& w) { w.ReplaceKey(K(510).data(), K(507).data(), 51); }, {507, 520, 530}},
        {"split",
         [](TTenTable&, TIndexTree& w) {
             for (int32_t v = 501; v < 700; ++v)
                 if (v % 10 != 0) w.InsertKey(K(v).data(), 1000 + v);
         },
         {501, 502, 503}},
        {"read back",
         [](TTenTable& t, TIndexTree& w) {
             w.RemoveKey(K(510).data());
             w.InsertKey(K(505).data(), 1000);
             t.ix->FlushBuffers();
             t.ix->FreeBuffers();
         },
         {505, 520, 530}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTenTable t;
        TIndexTree reader = t.Tree(1);
        TIndexTree writer = t.Tree(1);
        TTreePosition pos;
        ASSERT_TRUE(reader.SearchKey(K(490).data(), false, all, pos));
        reader.MoveBy(1, all, pos);  // a step inside the copy
        ASSERT_EQ(t.KeyValue(pos), 500);
        c.change(t, writer);
        std::vector<int32_t> seen;
        for (int i = 0; i < 3; ++i) {
            reader.MoveBy(1, all, pos);
            seen.push_back(t.KeyValue(pos));
        }
        EXPECT_EQ(seen, c.next);
        reader.MoveBy(-3, all, pos);
        EXPECT_EQ(t.KeyValue(pos), 500);
    }
}

TEST(BTree, TreeWrittenToDiskReadsBackAndKeepsChanging) {
    TTreeTable t(1024, {tftest::Field(1, "Name", fldSTRING, 0, 20, 21, 25)}, {IndexOn("ByName", {1}, 26, false, 3)});
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> keys;
    {
        TIndexTree tree = t.Tree(1);
        for (int32_t id = 1; id <= 2000; ++id) {
            std::vector<uint8_t> k(26, 0);
            k[0] = 1;
            const std::string name = std::string(1, static_cast<char>('A' + rng() % 5)) + std::to_string(rng() % 50);
            std::memcpy(k.data() + 1, name.data(), name.size());
            SetKeyRecordID(tree.KeyDescription(), k.data(), id);
            tree.InsertKey(k.data(), id);
            keys.push_back(k);
        }
    }
    t.Reopen();
    TIndexTree tree = t.Tree(1);
    ASSERT_EQ(tree.TotalKeyCount(), 2000);
    ASSERT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, 2000, 2000));
    for (size_t i = 0; i < keys.size(); i += 2) tree.RemoveKey(keys[i].data());
    t.Reopen();
    TIndexTree again = t.Tree(1);
    ASSERT_TRUE(again.VerifySubtree(again.RootPageNumber(), nullptr, 1000, 2000));
    for (size_t i = 1; i < keys.size(); i += 98)
        EXPECT_TRUE(again.VerifyKeyPath(keys[i].data(), static_cast<int32_t>(i + 1))) << i;
    EXPECT_FALSE(again.VerifyKeyPath(keys[0].data(), 1));
}

TEST(BTree, DamagedTreesFailVerificationOrRaiseInsteadOfHanging) {
    TTenTable t;
    TIndexTree tree = t.Tree(1);
    TTreeView all;
    TTreePosition pos;
    const int32_t rootNumber = tree.RootPageNumber();

    // Intact: both walks pass; a key that is missing, or with another record number, fails.
    EXPECT_TRUE(tree.VerifySubtree(rootNumber, nullptr, 400, 400));
    EXPECT_TRUE(tree.VerifyKeyPath(K(1230).data(), 123));
    EXPECT_FALSE(tree.VerifyKeyPath(K(1235).data(), 123));
    EXPECT_FALSE(tree.VerifyKeyPath(K(1230).data(), 124));
    // A record number beyond the data file, or a wrong expected count.
    EXPECT_FALSE(tree.VerifySubtree(rootNumber, nullptr, 400, 399));
    EXPECT_FALSE(tree.VerifySubtree(rootNumber, nullptr, 401, 400));

    // A separator that differs from its child's first key.
    TPage* root = t.Page(rootNumber, 1);
    ASSERT_GE(root->NumberOfKeys(), 3);
    TIntKey saved{};
    std::memcpy(saved.data(), root->GetKey(2), 5);
    const int32_t secondLeaf = root->GetRecordNumber(2);
    root->UpdateKey(K(1).data(), 2);
    t.Put(root);
    TPage* leaf2 = t.Page(secondLeaf, 1);
    TIntKey inLeaf2{};
    std::memcpy(inLeaf2.data(), leaf2->GetKey(2), 5);
    const int32_t inLeaf2Record = leaf2->GetRecordNumber(2);
    t.Put(leaf2);
    EXPECT_FALSE(tree.VerifySubtree(rootNumber, nullptr, 400, 400));
    EXPECT_FALSE(tree.VerifyKeyPath(inLeaf2.data(), inLeaf2Record));
    root = t.Page(rootNumber, 1);
    root->UpdateKey(saved.data(), 2);
    t.Put(root);
    EXPECT_TRUE(tree.VerifySubtree(rootNumber, nullptr, 400, 400));
    EXPECT_TRUE(tree.VerifyKeyPath(inLeaf2.data(), inLeaf2Record));

    // A wrong lower-key count.
    root = t.Page(rootNumber, 1);
    root->IncLowerKeyCount(1);
    t.Put(root);
    EXPECT_FALSE(tree.VerifySubtree(rootNumber, nullptr, 401, 400));
    root = t.Page(rootNumber, 1);
    root->DecLowerKeyCount(1);
    t.Put(root);

    // A leaf whose right link points at itself: walks end with 8965, not in a loop.
    const auto [firstLeaf, firstKeys] = t.FirstLeaf();
    TPage* leaf = t.Page(firstLeaf, 1);
    const int32_t savedRight = leaf->RightNumber();
    leaf->SetRightNumber(firstLeaf);
    t.Put(leaf);
    ASSERT_TRUE(tree.MoveToFirst(all, pos));
    EXPECT_EQ(ErrorCodeOf([&] { tree.MoveBy(1000000, all, pos); }), KORVEL_INDEXCORRUPT);
    TDataBitmap bits;
    bits.SetBitCount(400);
    EXPECT_EQ(ErrorCodeOf([&] { tree.SetBitsInRange(K(0).data(), K(9999).data(), bits); }), KORVEL_INDEXCORRUPT);
    leaf = t.Page(firstLeaf, 1);
    leaf->SetRightNumber(savedRight);

    // An internal page whose child is itself: the descent stops at 64 levels.
    leaf->SetPageType(ptInner);
    leaf->SetRecordNumber(1, firstLeaf);
    t.Put(leaf);
    EXPECT_EQ(ErrorCodeOf([&] { tree.SearchKey(K(10).data(), true, all, pos); }), KORVEL_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { tree.InsertKey(K(11).data(), 1); }), KORVEL_INDEXCORRUPT);
    EXPECT_FALSE(tree.VerifySubtree(rootNumber, nullptr, 400, 400));
    EXPECT_FALSE(tree.VerifyKeyPath(K(10).data(), 1));

    // A root of the wrong type.
    root = t.Page(rootNumber, 1);
    root->SetPageType(ptInner);
    t.Put(root);
    EXPECT_EQ(ErrorCodeOf([&] { tree.SearchKey(K(10).data(), true, all, pos); }), KORVEL_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { tree.TotalKeyCount(); }), KORVEL_INDEXCORRUPT);

    // A free list that names a page in use.
    t.ix->SetNextFreePageNumber(rootNumber);
    EXPECT_EQ(ErrorCodeOf([&] { t.Put(tree.AllocateIndexPage()); }), KORVEL_INDEXCORRUPT);
}

// A page whose bytes are damaged on disk fails its read with 8965 at every access: it is not left
// in the cache (as zeros, which a walk would take for a change by another process and restart on).
TEST(BTree, APageDamagedOnDiskIsReportedAtEveryAccessWithoutRestarts) {
    TTenTable t;
    const std::pair<int32_t, int32_t> first = t.FirstLeaf();
    const int32_t firstKeys = first.second;
    TPage* leaf = t.Page(first.first, 1);
    const int32_t second = leaf->RightNumber();
    t.Put(leaf);
    ASSERT_NE(second, 0);
    t.Reopen();
    std::vector<uint8_t> bytes = tftest::ReadBytes(t.ix->FileName());
    const int64_t at = t.ix->HeaderSize() + static_cast<int64_t>(second - 1) * t.ix->IOBlockSize();
    ASSERT_LT(at, static_cast<int64_t>(bytes.size()));
    bytes[static_cast<size_t>(at)] = 9;  // no such page type
    tftest::WriteBytes(t.ix->FileName(), bytes);

    TIndexTree tree = t.Tree(1);
    const TTreeView all;
    TTreePosition pos;
    ASSERT_TRUE(tree.MoveToFirst(all, pos));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int32_t reads = t.ix->Reads();
        EXPECT_EQ(ErrorCodeOf([&] { tree.MoveBy(firstKeys, all, pos); }), KORVEL_INDEXCORRUPT) << attempt;
        EXPECT_EQ(t.ix->Reads() - reads, 1) << attempt;  // the damaged page, read again each time
        EXPECT_EQ(t.ix->CachedBuffer(second), nullptr) << attempt;
        EXPECT_EQ(ErrorCodeOf([&] { tree.SearchKey(K(10 * (firstKeys + 2)).data(), false, all, pos); }),
                  KORVEL_INDEXCORRUPT)
            << attempt;
    }
    EXPECT_EQ(tree.Restarts(), 0);
    // The rest of the index still reads.
    EXPECT_TRUE(tree.SearchKey(K(10).data(), false, all, pos));
}

// The record numbers of a whole index walked forward (first to last) or backward.
std::vector<int32_t> WalkRecords(TIndexTree& tree, bool forward) {
    std::vector<int32_t> out;
    TTreePosition pos;
    const TTreeView all;
    if (!(forward ? tree.MoveToFirst(all, pos) : tree.MoveToLast(all, pos))) return out;
    for (size_t guard = 0; guard < 100000; ++guard) {
        out.push_back(pos.RecordNumber());
        tree.MoveBy(forward ? 1 : -1, all, pos);
        if (forward ? pos.AtEOF : pos.AtBOF) break;
    }
    return out;
}

// The checked insertion against a check followed by a plain insertion: the same keys, in orders
// that split leaves at their last slot (rising keys), their first (falling) and in their middle
// (keys between those already in), leave byte-identical files; an equal key changes nothing.
TEST(BTree, InsertIfAbsentSplitsAtEverySlotAsAPlainInsertAndRefusesEqualKeys) {
    std::vector<int32_t> rising, falling, between;
    // Enough keys for three levels, so that inner pages split as well.
    for (int32_t i = 1; i <= 4000; ++i) {
        rising.push_back(10 * i);
        falling.push_back(100000 - 10 * i);
    }
    for (int32_t v = 15; v < 40000; v += 20) between.push_back(v);
    std::vector<int32_t> order;
    for (const auto* run : {&rising, &falling, &between})
        for (int32_t v : *run) order.push_back(v);
    // Keys of every run once more: equal keys, refused.
    for (int32_t v = 30; v < 40000; v += 70) order.push_back(v);
    for (int32_t v = 95; v < 40000; v += 80) order.push_back(v);
    order.push_back(100000 - 10 * 350);

    TTreeTable plain(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TTreeTable checked(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TIndexTree a = plain.Tree(1), b = checked.Tree(1);
    std::vector<int32_t> inserted;
    std::map<int32_t, int32_t> byKey;
    for (size_t i = 0; i < order.size(); ++i) {
        const TIntKey k = K(order[i]);
        const int32_t record = static_cast<int32_t>(i + 1);
        const bool absent = !a.KeyExists(k.data());
        if (absent) {
            a.InsertKey(k.data(), record);
            inserted.push_back(record);
            byKey[order[i]] = record;
        }
        ASSERT_EQ(b.InsertKeyIfAbsent(k.data(), record), absent) << order[i];
    }
    ASSERT_EQ(inserted.size(), rising.size() + falling.size() + between.size());
    EXPECT_GE(checked.Depth(1), 3);
    for (TTreeTable* t : {&plain, &checked}) {
        TIndexTree tree = t->Tree(1);
        EXPECT_TRUE(tree.VerifySubtree(tree.RootPageNumber(), nullptr, static_cast<int32_t>(inserted.size()),
                                       static_cast<int32_t>(order.size())));
        std::vector<int32_t> forward = WalkRecords(tree, true), backward = WalkRecords(tree, false);
        std::reverse(backward.begin(), backward.end());
        std::vector<int32_t> expected;
        for (const auto& [key, record] : byKey) expected.push_back(record);
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
        t->Reopen();
    }
    EXPECT_EQ(tftest::ReadBytes(plain.ix->FileName()), tftest::ReadBytes(checked.ix->FileName()));
}

TEST(BTree, KeyViolationNamesTheIndex) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    TIndexTree tree = t.Tree(1);
    for (const auto& [name, shown] : {std::pair<std::string, std::string>{"", "Primary"}, {"ByID", "ByID"}}) {
        try {
            tree.RaiseKeyViolation(name);
            ADD_FAILURE();
        } catch (const EEngineError& e) {
            EXPECT_EQ(e.ErrorCode, KORVEL_KEYVIOL);
            EXPECT_EQ(e.Context.IndexName, shown);
            EXPECT_EQ(e.Context.TableName, "customers");
        }
    }
}

TEST(ReadAhead, PhysicalCountFollowsRunsAndBridgesShortGaps) {
    struct TCase {
        std::vector<int32_t> set;
        int32_t bits, current, count;
        uint8_t direction;
        int32_t expected;
    };
    const TCase cases[] = {
        {{1, 2, 3, 9}, 16, 1, 8, 1, 3},             // the gap of 5 is longer than 8 div 4
        {{1, 2, 3, 5, 6}, 16, 1, 8, 1, 6},          // slot 4 is bridged and read too
        {{}, 16, 1, 8, 1, 1},                       // nothing after the current slot
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 16, 1, 4, 1, 4},  // at most count
        {{10, 12, 13, 14, 16}, 16, 16, 8, 2, 7},    // backward over two one-slot gaps
        {{1, 2}, 16, 2, 8, 2, 2},                   // never below slot 1
        {{1, 2, 3}, 16, 1, 1, 1, 1},
    };
    for (const TCase& c : cases) {
        TDataBitmap b;
        b.SetBitCount(c.bits);
        for (int32_t s : c.set) b.SetBit(s);
        EXPECT_EQ(GetPhysicalReadAheadCount(b, c.current, c.count, c.direction), c.expected)
            << "from " << c.current << " count " << c.count << " direction " << int(c.direction);
    }
}

// The count slot by slot, as the word-wise searches must give it.
int32_t ReadAheadBySlots(const TDataBitmap& bitmap, int32_t current, int32_t count, uint8_t direction) {
    const int32_t step = direction == 1 ? 1 : -1;
    auto inside = [&](int64_t n) { return n >= 1 && n <= bitmap.BitCount(); };
    auto set = [&](int64_t n) { return bitmap.BitSet(static_cast<int32_t>(n)); };
    int32_t i = 1;
    int64_t n = static_cast<int64_t>(current) + step;
    const int64_t maxGap = count / 4;
    while (i < count && inside(n)) {
        while (i < count && inside(n) && set(n)) {
            ++i;
            n += step;
        }
        if (i >= count || !inside(n)) break;
        const int64_t u = n, g = u + step;
        n = g;
        while (inside(n) && !set(n) && (n - g) * step <= maxGap) n += step;
        if (!inside(n) || !set(n)) break;
        const int64_t gap = (n - u) * step;
        if (i + gap >= count) return count;
        i += static_cast<int32_t>(gap);
    }
    return i;
}

TEST(ReadAhead, PhysicalCountOverRandomBitmapsMatchesTheSlotBySlotCount) {
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        TDataBitmap b;
        const int32_t bits = static_cast<int32_t>(rng() % 300);
        b.SetBitCount(bits);
        // Sparse, dense and clustered maps, so runs, short gaps and long gaps all occur.
        const uint32_t density = rng() % 100;
        for (int32_t s = 1; s <= bits; ++s)
            if (rng() % 100 < density) b.SetBit(s);
        const int32_t current = static_cast<int32_t>(rng() % (bits + 2));
        const int32_t count = 1 + static_cast<int32_t>(rng() % 200);
        const uint8_t direction = rng() % 2 ? 1 : 2;
        ASSERT_EQ(GetPhysicalReadAheadCount(b, current, count, direction), ReadAheadBySlots(b, current, count, direction))
            << "bits " << bits << " from " << current << " count " << count << " direction " << int(direction);
    }
}

TEST(ReadAhead, BlobBlocksAndConsecutiveRecordNumbersOnALeaf) {
    EXPECT_EQ(GetBlobReadAheadBlocks(1000, 0, 512), 3);
    EXPECT_EQ(GetBlobReadAheadBlocks(1000, 988, 512), 1);
    EXPECT_EQ(GetBlobReadAheadBlocks(0, 0, 512), 1);
    EXPECT_EQ(GetBlobReadAheadBlocks(1000, 1000, 512), 1);
    EXPECT_EQ(GetBlobReadAheadBlocks(1000, 0, 18), 1);

    TPage page(nullptr);
    TPageFormat f;
    f.KeySize = 5;
    f.KeyUnique = true;
    f.PageSize = 1024;
    page.SetFormat(f);
    page.SetPageType(ptLeaf);
    int32_t p = 0;
    for (int32_t r : {5, 6, 7, 9, 10}) {
        page.InsertKey(K(r).data(), p);
        page.SetRecordNumber(p, r);
    }
    EXPECT_EQ(TIndexTree::CountConsecutiveRecordNumbers(page, 10, 1, 1), 3);
    EXPECT_EQ(TIndexTree::CountConsecutiveRecordNumbers(page, 2, 1, 1), 2);
    EXPECT_EQ(TIndexTree::CountConsecutiveRecordNumbers(page, 10, 3, 2), 3);
    EXPECT_EQ(TIndexTree::CountConsecutiveRecordNumbers(page, 10, 4, 1), 2);
    EXPECT_EQ(TIndexTree::CountConsecutiveRecordNumbers(page, 10, 6, 1), 0);
}

TEST(FilterKeys, BinarySearchGivesPositionOrInsertionPoint) {
    TTreeTable t(1024, IntFields(), {IndexOn("ByID", {1}, 5, true, 0)});
    const TKeyDescription desc = t.Describe(1);
    const TIntKey k10 = K(10), k20 = K(20), k30 = K(30);
    const std::vector<const uint8_t*> list = {k10.data(), k20.data(), k30.data()};
    int32_t index = -1;
    EXPECT_TRUE(FindFilterKey(desc, list, K(20).data(), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(FindFilterKey(desc, list, K(25).data(), index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(FindFilterKey(desc, list, K(99).data(), index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(FindFilterKey(desc, {}, K(1).data(), index));
    EXPECT_EQ(index, 0);
}

}  // namespace
