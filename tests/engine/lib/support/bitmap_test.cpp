/*
 * Checks TDataBitmap, whose positions run from 1 to the bit count, first on hand-picked edges and
 * then against a slow model. The edge tests cover the partly used last word, positions outside the
 * count, resizing and the searches for the n-th set or clear bit. The randomised test fills a
 * bitmap and a Model with the same bits through Fill, runs the same search or combine operation on
 * both, and demands equal results and positions.
 */
#include "engine/lib/support/bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace korvel {
namespace {

// Builds a bitmap with just the given positions set. The count must come first, because SetBit
// ignores positions beyond it.
TDataBitmap WithBits(int32_t count, std::initializer_list<int32_t> set) {
    TDataBitmap b;
    b.SetBitCount(count);
    for (int32_t p : set) b.SetBit(p);
    return b;
}

TEST(DataBitmap, EdgeWordStaysClear) {
    TDataBitmap b;
    b.SetBitCount(33);
    // With 32 bits to a word, 33 bits take two words, and the second uses one bit only.
    EXPECT_EQ(b.NumOfWords(), 2);
    EXPECT_EQ(b.EdgeBits(), 1);
    EXPECT_EQ(b.TotalBitsSet(), 0) << "a new bitmap starts clear";
    b.SetBits();
    // The total must be 33 and not 64: the 31 unused bits of the last word may not be set by
    // SetBits, nor by the NotBits calls below, or they would be counted.
    EXPECT_EQ(b.TotalBitsSet(), 33);
    b.NotBits();
    EXPECT_EQ(b.TotalBitsSet(), 0);
    b.NotBits();
    EXPECT_EQ(b.TotalBitsSet(), 33);
    TDataBitmap other;
    other.SetBitCount(33);
    other.SetBit(7);
    b.XorBits(other);
    EXPECT_EQ(b.TotalBitsSet(), 32);
    EXPECT_FALSE(b.BitSet(7));
}

TEST(DataBitmap, OutOfRangePositionsAreIgnored) {
    TDataBitmap b;
    b.SetBitCount(40);
    // With 40 bits the buffer still has room up to position 64, so 41 and 64 must be refused by
    // the count, not by the buffer size. 0 and -5 lie below the first position.
    for (int32_t p : {0, -5, 41, 64, 1000000}) {
        b.SetBit(p);
        EXPECT_FALSE(b.BitSet(p)) << p;
        b.ClearBit(p);
    }
    EXPECT_EQ(b.TotalBitsSet(), 0);
    TDataBitmap empty;
    empty.SetBit(1);  // no buffer at all
    EXPECT_FALSE(empty.BitSet(1));
}

TEST(DataBitmap, ResizeKeepsAndClears) {
    TDataBitmap b = WithBits(10, {1, 5, 10});
    b.SetBitCount(1000);
    EXPECT_EQ(b.TotalBitsSet(), 3);
    EXPECT_TRUE(b.BitSet(10));
    // Searches start after the given position, so bit 10 itself is not found again.
    int32_t p = 10;
    EXPECT_FALSE(b.NextBitSet(p)) << "positions 11-1000 are clear";

    TDataBitmap s = WithBits(100, {50, 90});
    // Cutting at the word border keeps 50 and drops 90.
    s.SetBitCount(64);
    EXPECT_TRUE(s.BitSet(50));
    EXPECT_EQ(s.TotalBitsSet(), 1);
    // Shrinking inside a word, then growing again, must not bring old bits back.
    TDataBitmap e = WithBits(64, {60, 64});
    // Positions 50, 60 and 64 share the second word, so the number of words stays at two here. The
    // shrink itself has to clear 51 to 64, or the growth in the next step would show 60 and 64
    // again.
    e.SetBitCount(50);
    e.SetBitCount(64);
    EXPECT_EQ(e.TotalBitsSet(), 0);
}

TEST(DataBitmap, SearchEdgeCases) {
    struct Case {
        const char* What;
        bool Result;
        int32_t Value;
    };
    TDataBitmap empty;
    empty.SetBitCount(100);
    TDataBitmap full40;
    full40.SetBitCount(40);
    full40.SetBits();
    TDataBitmap sparse = WithBits(20, {2, 5, 9, 12});
    TDataBitmap full64;
    full64.SetBitCount(64);
    full64.SetBits();

    // The three helpers take v by value and return it after the search together with the result. A
    // case can thus check both the answer and the position, which has to keep its starting value
    // when the search fails.
    auto next = [](const TDataBitmap& b, int32_t v, int32_t n) {
        bool r = b.NextBitsSet(v, n);
        return std::pair{r, v};
    };
    auto prior = [](const TDataBitmap& b, int32_t v, int32_t n) {
        bool r = b.PriorBitsSet(v, n);
        return std::pair{r, v};
    };
    auto clear = [](const TDataBitmap& b, int32_t v, int32_t n) {
        bool r = b.NextBitsClear(v, n);
        return std::pair{r, v};
    };
    // Next searches look strictly above the start and prior ones strictly below it, so 21 is the
    // start that covers all 20 positions backwards. In sparse the set bits are 2, 5, 9 and 12: the
    // third from 0 is 9, and the second clear one is 3, after 1. Going back 33 set bits from 65 in
    // a full bitmap ends at 65 - 33 = 32.
    const std::pair<std::pair<bool, int32_t>, Case> cases[] = {
        {next(empty, 0, 1), {"next set on empty", false, 0}},
        {clear(full40, 0, 1), {"next clear on full 40 (edge word not reported)", false, 0}},
        {next(sparse, 0, 3), {"third set from 0", true, 9}},
        {next(sparse, 5, 2), {"second set after 5", true, 12}},
        {next(sparse, 12, 1), {"none after the last", false, 12}},
        {prior(sparse, 21, 1), {"highest set", true, 12}},
        {prior(sparse, 21, 4), {"fourth from the end", true, 2}},
        {prior(sparse, 21, 5), {"more than set", false, 21}},
        {prior(sparse, 2, 1), {"none before the first", false, 2}},
        {next(full64, 0, 40), {"across an all-ones word", true, 40}},
        {prior(full64, 65, 33), {"backwards across all-ones", true, 32}},
        {clear(sparse, 0, 2), {"second clear", true, 3}},
        {clear(sparse, 19, 1), {"last clear", true, 20}},
        {clear(sparse, 20, 1), {"no clear above the count", false, 20}},
    };
    for (const auto& [got, want] : cases) {
        EXPECT_EQ(got.first, want.Result) << want.What;
        EXPECT_EQ(got.second, want.Value) << want.What;
    }
}

// Compares every search and combine operation against a plain vector of booleans.
class Model {
public:
    // One extra element lets positions from 1 to n index the vector directly.
    explicit Model(int32_t n) : bits(static_cast<size_t>(n) + 1, false) {}
    std::vector<bool> bits;  // index 0 unused
    int32_t Count() const { return static_cast<int32_t>(bits.size()) - 1; }
    bool Next(int32_t& v, int32_t n, bool wanted) const {
        int32_t found = 0;
        // A negative start is raised to 0, so -1 and 0 both begin at position 1. The counter grows
        // only on a bit of the wanted value, and v is written only on success.
        for (int32_t p = std::max(v, 0) + 1; p <= Count(); ++p)
            if (bits[p] == wanted && ++found == n) {
                v = p;
                return true;
            }
        return false;
    }
    bool Prior(int32_t& v, int32_t n) const {
        int32_t found = 0;
        // A start beyond the end is pulled back to the last position: with 33 bits, a start of 35
        // begins at 33, not 34.
        for (int32_t p = std::min(v - 1, Count()); p >= 1; --p)
            if (bits[p] && ++found == n) {
                v = p;
                return true;
            }
        return false;
    }
};

void Fill(std::mt19937& rng, TDataBitmap& b, Model& m, int density) {
    // density: 0 sparse, 1 half, 2 dense, 3 runs (whole words of ones and zeros)
    std::uniform_int_distribution<int> pct(0, 999);
    bool run = false;
    for (int32_t p = 1; p <= m.Count(); ++p) {
        bool v;
        switch (density) {
            case 0: v = pct(rng) < 5; break;
            case 1: v = pct(rng) < 500; break;
            case 2: v = pct(rng) < 995; break;
            default:
                if (pct(rng) < 15) run = !run;
                v = run;
        }
        m.bits[p] = v;
        // Only ones are written to b, so it must come in clear, whereas the model gets each value.
        if (v) b.SetBit(p);
    }
}

TEST(DataBitmap, RandomisedAgainstVectorOfBooleans) {
    std::mt19937 rng(12345);
    // The counts lie on both sides of the word borders at 32 and 64, and the fixed seed above
    // makes a failure repeatable.
    for (int32_t count : {1, 31, 32, 33, 63, 64, 65, 200, 1000, 4099}) {
        for (int density = 0; density < 4; ++density) {
            TDataBitmap a, b;
            a.SetBitCount(count);
            b.SetBitCount(count);
            Model ma(count), mb(count);
            Fill(rng, a, ma, density);
            // The second operand takes the next density, so a and b differ in pattern: runs, for
            // example, are combined with sparse bits.
            Fill(rng, b, mb, (density + 1) % 4);
            SCOPED_TRACE("count " + std::to_string(count) + " density " + std::to_string(density));

            // Starts reach from below the first position to past the last, and n can exceed the
            // number of matches, so failing searches are covered too.
            std::uniform_int_distribution<int32_t> pos(-1, count + 2);
            std::uniform_int_distribution<int32_t> num(1, std::max(2, count / 2));
            for (int i = 0; i < 300; ++i) {
                const int32_t v = pos(rng), n = i % 3 == 0 ? 1 : num(rng);
                // Both sides start from the same v. Comparing them afterwards also proves that a
                // failed search leaves the position alone.
                int32_t got = v, want = v;
                ASSERT_EQ(a.NextBitsSet(got, n), ma.Next(want, n, true)) << v << ' ' << n;
                ASSERT_EQ(got, want);
                got = want = v;
                ASSERT_EQ(a.NextBitsClear(got, n), ma.Next(want, n, false)) << v << ' ' << n;
                ASSERT_EQ(got, want);
                got = want = v;
                ASSERT_EQ(a.PriorBitsSet(got, n), ma.Prior(want, n)) << v << ' ' << n;
                ASSERT_EQ(got, want);
            }

            // Compares each bit and then the total, which would also reveal stray bits beyond the
            // count. A failed ASSERT leaves only this lambda, not the test, so the later checks
            // still run.
            auto check = [&](const TDataBitmap& bm, const Model& m, const char* what) {
                int32_t total = 0;
                for (int32_t p = 1; p <= count; ++p) {
                    ASSERT_EQ(bm.BitSet(p), m.bits[p]) << what << " at " << p;
                    total += m.bits[p];
                }
                ASSERT_EQ(bm.TotalBitsSet(), total) << what;
            };
            check(a, ma, "fill");
            struct Op {
                const char* Name;
                void (TDataBitmap::*Apply)(const TDataBitmap&);
                bool (*Combine)(bool, bool);
            };
            const Op ops[] = {
                {"and", &TDataBitmap::AndBits, [](bool x, bool y) { return x && y; }},
                {"or", &TDataBitmap::OrBits, [](bool x, bool y) { return x || y; }},
                {"xor", &TDataBitmap::XorBits, [](bool x, bool y) { return x != y; }},
            };
            for (const Op& op : ops) {
                TDataBitmap c;
                // Each operation works on its own copy, since it changes the bitmap it is called
                // on and a must stay the left operand for the next one.
                c.Assign(a);
                Model mc = ma;
                (c.*op.Apply)(b);
                for (int32_t p = 1; p <= count; ++p) mc.bits[p] = op.Combine(ma.bits[p], mb.bits[p]);
                check(c, mc, op.Name);
            }
            TDataBitmap c;
            c.Assign(a);
            c.NotBits();
            Model mc = ma;
            for (int32_t p = 1; p <= count; ++p) mc.bits[p] = !ma.bits[p];
            check(c, mc, "not");
            // The inverted edge word must not offer clear positions beyond the count.
            int32_t from = 0;
            // Asks for one clear position more than there are. With a count of 33 and 10 bits set
            // there are 23 clear ones, so the 24th must not be found among the 31 unused bits of
            // the last word.
            EXPECT_FALSE(c.NextBitsClear(from, count - c.TotalBitsSet() + 1));
        }
    }
}

}  // namespace
}  // namespace korvel
