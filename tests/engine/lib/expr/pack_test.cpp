// The packed form of expression trees: record sizes, round trips in both kind numberings, and
// refusal of every damaged or hostile byte string with the engine's error.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/lib/support/engine_error.h"
#include "engine/lib/expr/const_list.h"
#include "engine/lib/expr/pack.h"
#include "eval_test_support.h"

namespace korvel {
namespace {

using namespace exprtest;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Outcome of unpacking arbitrary bytes: "ok SIZE", "refused", or anything else for a wrong error.
std::string TryUnpack(const std::vector<uint8_t>& bytes, bool old = false) {
    TExpToken* token = nullptr;
    try {
        const int32_t size = UnpackExpression(bytes.data(), bytes.size(), token, old);
        FreeExpression(token);
        return "ok " + std::to_string(size);
    } catch (const EEngineError& e) {
        return e.ErrorCode == PackedExpressionErrorCode && token == nullptr ? "refused" : "wrong error";
    }
}

const char* const kTexts[] = {
    "5",
    "Amount = 5",
    "Name LIKE 'a!%' ESCAPE '!' AND NOT (Amount IN (1, 2, 3))",
    "Born BETWEEN '2000-01-01' AND '2000-12-31' OR Stamp IS NULL",
    "CASE WHEN Amount > 1 THEN UPPER(Name) ELSE SUBSTRING(Name FROM 2 FOR 3) END = 'X'",
    "CAST(Total AS VARCHAR(20)) + TRIM(BOTH ' ' FROM Code)",
    "-Price * 2.5 / ABS(Small) >= ROUND(Price, 2)",
    "NULLIF(Amount, 0) + COALESCE(NULL, Qty)",
    "Name || 'x' = Code AND Amount MOD 3 = 1 AND TEXTSEARCH('a b' IN Notes)",
    "EXTRACT(YEAR FROM Born) + LENGTH(Name) > POS('a' IN Name) OR Amount IN (SELECT Amount FROM t)",
};

TEST(ExpressionPack, RecordSizes) {
    Harness h(kSql);
    std::vector<uint8_t> bytes;
    TExpTree five = h.ParseAndVerify("5", kSql);
    EXPECT_EQ(PackExpression(five.get(), bytes), 116);
    EXPECT_EQ(bytes.size(), 116u);

    TExpTree eq = h.ParseAndVerify("Amount = 5", kSql);
    EXPECT_EQ(eq->GetTotalPackSize(), 114);
    const int32_t size = PackExpression(eq.get(), bytes);
    EXPECT_EQ(size, 114 + (111 + 6 + 6 + 4) + 116);
    // The root's offsets name where its operands' records start; the arguments are absent.
    EXPECT_EQ(eq->LeftPackOffset, 114);
    EXPECT_EQ(eq->RightPackOffset, 114 + 127);
    EXPECT_EQ(Le32(bytes, 114 - 28), 114u);  // item 16 of the root
    EXPECT_EQ(Le32(bytes, 114 - 20), 241u);  // item 17
    EXPECT_EQ(Le32(bytes, 114 - 4), 0u);     // item 19: no arguments
    EXPECT_EQ(Le32(bytes, 0), 1u);                     // the root's literal "="
    EXPECT_EQ(bytes[4], '=');

    TExpToken* none = nullptr;
    bytes.assign(3, 7);
    EXPECT_EQ(PackExpression(none, bytes), 0);
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(UnpackExpression(nullptr, 0, none), 0);
}

TEST(ExpressionPack, RoundTripsInBothNumberings) {
    Harness h(kSql);
    for (const char* text : kTexts) {
        TExpTree tree = h.ParseAndVerify(text, kSql);
        std::vector<uint8_t> bytes;
        const int32_t size = PackExpression(tree.get(), bytes);

        TExpToken* back = nullptr;
        ASSERT_EQ(UnpackExpression(bytes.data(), bytes.size(), back), size) << text;
        TExpTree owned(back);
        EXPECT_TRUE(CompareExpressions(tree.get(), back)) << text;
        EXPECT_EQ(ExpressionToText(back), ExpressionToText(tree.get())) << text;

        // An old peer's bytes carry the old kind numbers and read back to the same tree.
        TExpTree old(CopyExpression(tree.get()));
        ConvertTokenTypesToOldVersion(old.get());
        std::vector<uint8_t> oldBytes;
        PackExpression(old.get(), oldBytes);
        if (std::string(text) != "5" && std::string(text) != "Amount = 5") {
            EXPECT_NE(oldBytes, bytes) << text;
        }
        TExpToken* fromOld = nullptr;
        ASSERT_EQ(UnpackExpression(oldBytes.data(), oldBytes.size(), fromOld, true), size) << text;
        TExpTree ownedOld(fromOld);
        EXPECT_TRUE(CompareExpressions(tree.get(), fromOld)) << text;
        // Renumbering in memory is its own inverse.
        ConvertTokenTypesFromOldVersion(old.get());
        EXPECT_TRUE(CompareExpressions(tree.get(), old.get())) << text;
        // The same bytes read with the wrong numbering are refused or read differently, never crash.
        TryUnpack(oldBytes, false);
    }
}

// The same tree with every packed list's items made argument nodes, as a list holding a
// non-literal item keeps them.
void ExpandLists(TExpToken* t) {
    if (!t) return;
    ExpandLists(t->LeftExpToken);
    ExpandLists(t->RightExpToken);
    for (TExpToken* arg : t->ArgumentExpTokens) ExpandLists(arg);
    if (!t->ConstList) return;
    for (int32_t i = 0; i < t->ConstList->Count(); ++i) {
        auto* item = new TExpToken;
        t->ConstList->Load(i, *item);
        item->UpperExpToken = t;
        t->SetArgumentExpToken(t->ArgumentCount(), item);
    }
    t->ConstList.reset();
}

// Whether every node's record, written alone, reads back to its own end with room for no more
// than one empty record per argument node (packed items are written with the record).
bool RecordsReadBackAlone(TExpToken* t) {
    if (!t) return true;
    std::vector<uint8_t> bytes;
    const int32_t end = t->CopyToBuffer(bytes, 0);
    bytes.resize(bytes.size() + static_cast<size_t>(t->ArgumentCount()) * 111);
    TExpToken back;
    if (back.CopyFromBuffer(bytes.data(), bytes.size(), 0) != end) return false;
    for (TExpToken* arg : t->ArgumentExpTokens)
        if (!RecordsReadBackAlone(arg)) return false;
    return RecordsReadBackAlone(t->LeftExpToken) && RecordsReadBackAlone(t->RightExpToken);
}

// A list of literals is held packed in memory, yet its tree packs to the very bytes of the same
// list held as nodes, reads back to an equal tree, and each record (the root's included) reads
// back alone.
TEST(ExpressionPack, PackedListsTravelAsTheirItems) {
    Harness h(kSql);
    const char* const texts[] = {
        "Amount IN (2)",  // the root a packed list (once written more than its record)
        "Name NOT IN ('a', NULL, 'Smith')",
        "UPPER(Name) IN ('A', 'B') AND Amount IN (1, 2.5, 9999999999)",
        "NOT (Born IN ('2000-01-01', '2001-02-03'))",
        "Amount IN (1, Small, 3)",  // a non-literal item: every item a node
    };
    for (const char* text : texts) {
        TExpTree tree = h.ParseAndVerify(text, kSql);
        TExpTree nodes(CopyExpression(tree.get()));
        ExpandLists(nodes.get());
        EXPECT_TRUE(RecordsReadBackAlone(tree.get())) << text;

        std::vector<uint8_t> bytes, nodeBytes;
        const int32_t size = PackExpression(tree.get(), bytes);
        PackExpression(nodes.get(), nodeBytes);
        EXPECT_EQ(bytes, nodeBytes) << text;
        TExpToken* back = nullptr;
        ASSERT_EQ(UnpackExpression(bytes.data(), bytes.size(), back), size) << text;
        TExpTree owned(back);
        EXPECT_TRUE(CompareExpressions(tree.get(), back)) << text;
        EXPECT_EQ(ExpressionToText(back), ExpressionToText(tree.get())) << text;
    }
    EXPECT_TRUE(h.ParseAndVerify(texts[0], kSql)->ConstList);
}

TEST(ExpressionPack, UnpackedTreesEvaluate) {
    EvalFixture fx;
    TExpTree tree = fx.H.ParseAndVerify("Name >= NULL AND Amount IN (10, 11) AND UPPER(Name) = 'SMITH'", kSql);
    std::vector<uint8_t> bytes;
    PackExpression(tree.get(), bytes);
    TExpToken* back = nullptr;
    UnpackExpression(bytes.data(), bytes.size(), back);
    TExpTree owned(back);
    fx.Run(back, 'F');
    EXPECT_EQ(EvalFixture::Render(*back), "4:TRUE");
    fx.Run(back, 'B');
    EXPECT_EQ(EvalFixture::Render(*back), "4:FALSE");
}

// A chain of NOT nodes of the given depth over a boolean constant.
TExpToken* NotChain(int depth) {
    TExpToken* leaf = new TExpToken;
    leaf->TokenType = etCONST;
    leaf->DataType = fldBOOLEAN;
    leaf->SetDataSize(2);
    TExpToken* top = leaf;
    for (int i = 1; i < depth; ++i) {
        TExpToken* n = new TExpToken;
        n->TokenType = etUNARY;
        n->TokenOperator = eoNOT;
        n->DataType = fldBOOLEAN;
        n->SetDataSize(2);
        n->LeftExpToken = top;
        top = n;
    }
    return top;
}

TEST(ExpressionPack, DepthIsLimitedTo64Levels) {
    // The deepest tree a caller can build through the parser is its tree-depth limit.
    for (int depth : {64, 65, TExpressionParser::MaxTreeDepth}) {
        TExpTree tree(NotChain(depth));
        std::vector<uint8_t> bytes;
        PackExpression(tree.get(), bytes);
        EXPECT_EQ(TryUnpack(bytes), depth <= PackedExpressionMaxDepth ? "ok " + std::to_string(bytes.size()) : "refused")
            << depth;
    }
}

TEST(ExpressionPack, DamagedBytesAreRefused) {
    Harness h(kSql);
    TExpTree tree = h.ParseAndVerify(kTexts[2], kSql);
    std::vector<uint8_t> good;
    PackExpression(tree.get(), good);
    ASSERT_EQ(TryUnpack(good), "ok " + std::to_string(good.size()));

    // Every truncation is refused.
    for (size_t n = 1; n < good.size(); ++n)
        ASSERT_EQ(TryUnpack(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n))), "refused") << n;

    // Named damages of the root record (an AND node with its literal of 3 bytes).
    ASSERT_EQ(tree->TokenLiteral.size(), 3u);
    const size_t kind = 4 + 3 + 4, op = kind + 5;
    const size_t args = static_cast<size_t>(tree->GetTotalPackSize()) - 12;  // item 18 of the root
    struct Damage {
        const char* Name;
        size_t At;
        std::vector<uint8_t> Bytes;
    } damages[] = {
        {"kind beyond the last", kind, {9}},
        {"operator beyond the last", op, {110}},
        {"AND as a unary node", kind, {etUNARY}},
        {"comparison as a function", op, {eoUPPER}},
        {"huge literal length", 0, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"negative literal length", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"huge argument count", args, {0xFF, 0xFF, 0xFF, 0x0F}},
        {"left offset elsewhere", args - 16, {1, 0, 0, 0}},
        {"right offset missing", args - 8, {0, 0, 0, 0}},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + d.At, d.Bytes.data(), d.Bytes.size());
        EXPECT_EQ(TryUnpack(bad), "refused") << d.Name;
    }
    // The old numbering has no kinds 7, 8, 9 or 11.
    std::vector<uint8_t> bad = good;
    bad[kind] = 8;
    EXPECT_EQ(TryUnpack(bad, true), "refused");
}

// Random and mutated byte strings: each is read or refused, never more.
TEST(ExpressionPack, RandomBytesAreReadOrRefused) {
    Harness h(kSql);
    std::vector<std::vector<uint8_t>> seeds;
    for (const char* text : kTexts) {
        TExpTree tree = h.ParseAndVerify(text, kSql);
        seeds.emplace_back();
        PackExpression(tree.get(), seeds.back());
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % bytes.size();
            switch (random() % 3) {
                case 0: bytes[at] = static_cast<uint8_t>(random()); break;
                case 1: bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                default: bytes.resize(at + 1); break;
            }
        }
        const std::string outcome = TryUnpack(bytes, round % 5 == 0);
        ASSERT_TRUE(outcome == "refused" || outcome.rfind("ok ", 0) == 0) << outcome;
    }
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(random() % 400);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 4 == 0 ? random() : 0);
        const std::string outcome = TryUnpack(bytes);
        ASSERT_TRUE(outcome == "refused" || outcome.rfind("ok ", 0) == 0) << outcome;
    }
}

}  // namespace
}  // namespace korvel
