/*
 * Checks the node type of expression trees and the free functions that work on whole trees. Small
 * builders make the nodes by hand, so no parser runs here; the cases go from one node's value
 * buffer, copying and comparing to its packed record, and then to whole trees. Two kinds of
 * ownership meet: nodes on the stack are linked by plain pointers that a token's destructor leaves
 * alone, while heap nodes belong to the TExpTree around their root or are given to FreeExpression.
 * The packing cases depend on fixed byte offsets and must change with the layout.
 */
#include "engine/lib/expr/token.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvel {
namespace {

TExpToken* Node(TExpTokenType type, const std::string& literal) {
    TExpToken* t = new TExpToken;
    t->TokenType = type;
    t->TokenLiteral = literal;
    return t;
}

// The name goes into both members because Compare goes by FieldName and skips a column's literal,
// as the "[AMOUNT]" case below shows.
TExpToken* Field(const std::string& name, int32_t line = 1, int32_t column = 1) {
    TExpToken* t = Node(etFIELD, name);
    t->FieldName = name;
    t->Line = line;
    t->Column = column;
    return t;
}

// Fills the literal for printing and the value bytes for comparing, since constants are compared
// by their bytes. The bytes are in the machine's own order.
TExpToken* IntConst(int32_t v) {
    TExpToken* t = Node(etCONST, std::to_string(v));
    t->DataType = exprtype::Integer;
    t->SetDataSize(4);
    std::memcpy(t->Value(), &v, 4);
    return t;
}

// The operands belong to the new node from here on, so one node must not be given to two parents.
// UpperExpToken is not set.
TExpToken* Binary(TExpOperator op, const std::string& literal, TExpToken* l, TExpToken* r) {
    TExpToken* t = Node(etBINARY, literal);
    t->TokenOperator = op;
    t->LeftExpToken = l;
    t->RightExpToken = r;
    return t;
}

// The steps share one token, so their order matters: 2000 grows the buffer to exactly 2000, and
// the 8 after it shows the way back down to 1024. A negative size such as -5 counts as too small,
// not as an error.
TEST(ExpTokenValueBuffer, NeverBelowTheMinimumAndFreedOnlyByTheDestructor) {
    TExpToken t;
    EXPECT_EQ(t.ValueBufferSize(), 1024);
    struct Step { int32_t DataSize; int32_t Buffer; };
    for (Step s : {Step{4, 1024}, Step{2000, 2000}, Step{8, 1024}, Step{0, 1024}, Step{-5, 1024}}) {
        t.SetDataSize(s.DataSize);
        EXPECT_EQ(t.ValueBufferSize(), s.Buffer) << s.DataSize;
        ASSERT_NE(t.Value(), nullptr) << s.DataSize;
    }
    // A zero size keeps a usable buffer: a NULL literal can still be read as an empty text.
    EXPECT_EQ(t.Value()[0], 0);
    t.ResizeValueBuffer(0);
    EXPECT_EQ(t.ValueBufferSize(), 1024);
}

TEST(ExpTokenValueBuffer, GrowingKeepsBytesAndNeverShrinksAboveTheMinimum) {
    TExpToken t;
    // Byte 1023 is the last one of the starting buffer, so its survival shows that the old content
    // is carried over up to its end. Added bytes start as zero.
    t.Value()[1023] = 0x5A;
    t.ResizeValueBuffer(3000);
    EXPECT_EQ(t.Value()[1023], 0x5A);
    EXPECT_EQ(t.Value()[2999], 0);
    t.ResizeValueBuffer(2000);
    EXPECT_EQ(t.ValueBufferSize(), 3000);
}

// Copy takes links as plain pointers, so source and copy end up sharing child; CopyExpression is
// the one that makes deep copies. ParamExpToken comes out null although the source has it set, and
// the target keeps its own position 1:2.
TEST(ExpTokenCopy, TakesBufferAndReferencesButNotPosition) {
    TExpToken source;
    source.ResizeValueBuffer(3000);
    for (int i = 0; i < 3000; ++i) source.Value()[i] = static_cast<uint8_t>(i * 7);
    source.TokenLiteral = "x";
    source.FieldName = "Name";
    source.Line = 3;
    source.Column = 9;
    TExpToken child;
    source.LeftExpToken = &child;
    source.SetArgumentExpToken(1, &child);
    source.ParamExpToken = &child;

    TExpToken copy;
    copy.Line = 1;
    copy.Column = 2;
    copy.Copy(source);
    EXPECT_EQ(copy.ValueBufferSize(), 3000);
    EXPECT_EQ(std::memcmp(copy.Value(), source.Value(), 3000), 0);
    EXPECT_EQ(copy.Line, 1);
    EXPECT_EQ(copy.Column, 2);
    EXPECT_EQ(copy.LeftExpToken, &child);
    EXPECT_EQ(copy.ArgumentCount(), 2);
    EXPECT_EQ(copy.GetArgumentExpToken(1), &child);
    EXPECT_EQ(copy.ParamExpToken, nullptr);
    EXPECT_EQ(copy.FieldName, "Name");
}

// For constants the value bytes decide, even under IsNull, so NULL nodes match only if their bytes
// agree too. For columns the name and the source alias decide, and an alias on one side is enough
// to make them differ.
TEST(ExpTokenCompare, ConstantsCompareValueBytesColumnsIgnoreCase) {
    TExpToken a, b;
    a.TokenType = b.TokenType = etCONST;
    a.IsNull = b.IsNull = true;
    a.DataType = b.DataType = exprtype::Integer;
    a.SetDataSize(4);
    b.SetDataSize(4);
    EXPECT_TRUE(a.Compare(b));
    b.Value()[2] = 1;  // leftover bytes of a NULL value still count
    EXPECT_FALSE(a.Compare(b));

    TExpToken c, d;
    c.TokenType = d.TokenType = etFIELD;
    c.FieldName = "Amount";
    d.FieldName = "AMOUNT";
    c.TokenLiteral = "Amount";
    d.TokenLiteral = "[AMOUNT]";
    c.Value()[0] = 1;  // values of columns are not compared
    EXPECT_TRUE(c.Compare(d));
    d.SourceAlias = "t";
    EXPECT_FALSE(c.Compare(d));
}

// A bad index is treated differently by the two calls: with two entries, reading 5 or -1 gives
// null, while writing at 5 grows the list to six. Code that walks arguments therefore has to
// accept null entries.
TEST(ExpTokenArguments, GetOutsideIsNilAndSetExtendsWithNil) {
    TExpToken t, x, y;
    t.SetArgumentExpToken(0, &x);
    t.SetArgumentExpToken(1, &y);
    EXPECT_EQ(t.GetArgumentExpToken(5), nullptr);
    EXPECT_EQ(t.GetArgumentExpToken(-1), nullptr);
    t.SetArgumentExpToken(5, &x);
    ASSERT_EQ(t.ArgumentCount(), 6);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(t.GetArgumentExpToken(i), nullptr);
    EXPECT_EQ(t.GetArgumentExpToken(5), &x);
}

TEST(ExpTokenPackRecord, RoundTripsEveryPackedField) {
    TExpTree constant(IntConst(5));
    // The smallest record takes 111 bytes, as the NULL literal further down shows; one character
    // of literal and four value bytes make 116.
    EXPECT_EQ(constant->GetTotalPackSize(), 116);

    TExpToken source;
    source.TokenType = etFUNC;
    source.TokenOperator = eoLIST;
    source.OptimizeLevel = olPartial;
    source.FieldNumber = 513;
    source.SetDataSize(3);
    std::memcpy(source.Value(), "ab", 3);
    source.IsNull = true;
    source.PartialLength = -2;
    source.CaseInsensitive = true;
    source.Descending = true;
    source.DataType = exprtype::Blob;
    source.SubType = exprsubtype::Memo;
    source.DataDecimals = 3;
    source.LeftPackOffset = 200;
    source.ArgumentsPackOffset = 400;
    source.SetArgumentExpToken(2, nullptr);
    source.Line = 4;
    source.SourceAlias = "t";

    std::vector<uint8_t> bytes(7, 0xEE);
    // The seven bytes in front make sure that offsets count from the start of the buffer. The
    // result is the offset just past the record, here 7 + 111 + 3 = 121.
    const int32_t end = source.CopyToBuffer(bytes, 7);
    EXPECT_EQ(end, 7 + source.GetTotalPackSize());
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), end);
    EXPECT_EQ(bytes[7], 0);  // the empty literal still has its length item

    // The records of the three arguments follow in a packed tree; the reader checks there is room.
    TExpToken back;
    // A count of three with no bytes behind the record gives -1. The resize below adds 333 zero
    // bytes, which is enough because the room is checked here and not the contents.
    EXPECT_EQ(back.CopyFromBuffer(bytes.data(), bytes.size(), 7), -1);
    bytes.resize(bytes.size() + 3 * 111);
    ASSERT_EQ(back.CopyFromBuffer(bytes.data(), bytes.size(), 7), end);
    EXPECT_EQ(back.SourceAlias, "");  // the qualifier does not travel
    source.SourceAlias.clear();
    EXPECT_TRUE(back.Compare(source));
    EXPECT_EQ(back.OptimizeLevel, olPartial);
    EXPECT_EQ(back.FieldNumber, 513);
    EXPECT_TRUE(back.IsNull);
    EXPECT_EQ(back.LeftPackOffset, 200);
    EXPECT_EQ(back.RightPackOffset, 0);
    EXPECT_EQ(back.ArgumentsPackOffset, 400);
    // The count comes back as three null entries, because a record holds offsets and a count but
    // no child nodes.
    EXPECT_EQ(back.ArgumentCount(), 3);
    EXPECT_EQ(back.GetArgumentExpToken(0), nullptr);
    EXPECT_EQ(std::memcmp(back.Value(), "ab", 3), 0);
    EXPECT_EQ(back.Line, 0);
}

TEST(ExpTokenPackRecord, RefusesRecordsThatDoNotFitOrHoldImpossibleValues) {
    TExpToken source;
    source.TokenType = etCONST;  // NULL literal: no value bytes
    std::vector<uint8_t> bytes;
    const int32_t end = source.CopyToBuffer(bytes, 0);
    ASSERT_EQ(end, 111);

    TExpToken back;
    ASSERT_EQ(back.CopyFromBuffer(bytes.data(), bytes.size(), 0), 111);
    EXPECT_EQ(back.ValueBufferSize(), 1024);  // a size of 0 does not leave the node without a buffer

    // Tries the lengths 0 to 110, so that a cut inside an item is noticed wherever it falls.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        TExpToken t;
        EXPECT_EQ(t.CopyFromBuffer(bytes.data(), cut, 0), -1) << cut;
    }
    // In the items patched here the value follows four leading bytes, so byte 8 is the node kind
    // and bytes 99 to 102 are the count, lowest byte first. 0x10 at 99 asks for 16 arguments, and
    // 0x80 at 102 sets the sign bit.
    struct Patch { size_t Offset; uint8_t Byte; const char* What; };
    // Offsets: literal length 0-3, type item 4-8, operator item 9-13, ..., argument count item 95-102.
    for (Patch p : {Patch{8, 9, "kind 9"}, Patch{13, 110, "operator 110"}, Patch{0, 0xFF, "literal length"},
                    Patch{99, 0x10, "argument count beyond the bytes"}, Patch{102, 0x80, "negative argument count"}}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[p.Offset] = p.Byte;
        TExpToken t;
        EXPECT_EQ(t.CopyFromBuffer(damaged.data(), damaged.size(), 0), -1) << p.What;
    }
}

// A string of up to 513 bytes is handed over as it is; from 514 on it is shown as a BLOB slot that
// holds a length and an address in place of the text.
TEST(ExpTokenFunctionValues, LongStringsAreShownAsMemoBlobs) {
    TExpToken t;
    t.DataType = exprtype::String;
    t.SetDataSize(513);
    EXPECT_EQ(t.GetFunctionDataType(), exprtype::String);
    EXPECT_EQ(t.GetFunctionDataSize(), 513);

    t.SetDataSize(514);
    EXPECT_EQ(t.GetFunctionDataType(), exprtype::Blob);
    EXPECT_EQ(t.GetFunctionSubType(), exprsubtype::Memo);
    ASSERT_EQ(t.GetFunctionDataSize(), TExpToken::FunctionBlobSlotSize);
    uint8_t slot[16];
    t.GetFunctionValue(slot);
    uint32_t length;
    uint64_t address;
    std::memcpy(&length, slot, 4);
    // The address leads into the token's own value buffer, so a slot must not be used after that
    // buffer is gone.
    std::memcpy(&address, slot + 8, 8);
    EXPECT_EQ(length, 514u);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(t.Value()));
    // With the memo subtype on the token itself the last byte is not counted, so 514 becomes 513.
    t.SubType = exprsubtype::Memo;
    t.GetFunctionValue(slot);
    std::memcpy(&length, slot, 4);
    EXPECT_EQ(length, 513u);

    // An empty memo BLOB (size 0, as a column loader leaves it) shows length 0, not 2^32 - 1.
    TExpToken blob;
    blob.DataType = exprtype::Blob;
    blob.SubType = exprsubtype::Memo;
    for (int32_t size : {0, -3}) {
        blob.SetDataSize(size);
        blob.GetFunctionValue(slot);
        std::memcpy(&length, slot, 4);
        EXPECT_EQ(length, 0u) << size;
    }
}

TEST(ExpTreeUtilities, CopyAndCompareWholeTreesWithNilArguments) {
    TExpTree tree(Node(etFUNC, "F"));
    tree->TokenOperator = eoCOALESCE;
    tree->SetArgumentExpToken(0, Field("A"));
    tree->SetArgumentExpToken(2, Binary(eoEQ, "=", Field("B"), IntConst(5)));
    TExpTree copy(CopyExpression(tree.get()));
    ASSERT_EQ(copy->ArgumentCount(), 3);
    EXPECT_EQ(copy->GetArgumentExpToken(1), nullptr);
    // Different addresses show a deep copy, which is needed because both trees are freed
    // separately.
    EXPECT_NE(copy->GetArgumentExpToken(2), tree->GetArgumentExpToken(2));
    EXPECT_TRUE(CompareExpressions(tree.get(), copy.get()));

    copy->GetArgumentExpToken(2)->RightExpToken->TokenLiteral = "05";  // literal only: still equal
    EXPECT_TRUE(CompareExpressions(tree.get(), copy.get()));
    std::memset(copy->GetArgumentExpToken(2)->RightExpToken->Value(), 6, 1);
    EXPECT_FALSE(CompareExpressions(tree.get(), copy.get()));

    TExpTree other(CopyExpression(tree.get()));
    other->SetArgumentExpToken(1, Field("C"));
    EXPECT_FALSE(CompareExpressions(tree.get(), other.get()));
    EXPECT_FALSE(CompareExpressions(tree.get(), nullptr));
    EXPECT_TRUE(CompareExpressions(nullptr, nullptr));
}

// FreeExpression also sets the caller's pointer to null. The chain is 100000 levels deep on its
// left side, so freeing that called itself once per level could run out of stack.
TEST(ExpTreeUtilities, FreeHandlesNilAndVeryLongChains) {
    TExpToken* none = nullptr;
    FreeExpression(none);
    EXPECT_EQ(none, nullptr);

    TExpToken* chain = Field("A");
    for (int i = 0; i < 100000; ++i) chain = Binary(eoOR, "OR", chain, Field("B"));
    FreeExpression(chain);
    EXPECT_EQ(chain, nullptr);
}

TEST(ExpTreeUtilities, SearchesAndNames) {
    TExpTree tree(Binary(eoADD, "+", Node(etUNARY, "-5"), Field("B", 1, 5)));
    tree->LeftExpToken->LeftExpToken = IntConst(5);
    EXPECT_EQ(FindFirstFieldToken(tree.get()), tree->RightExpToken);
    EXPECT_EQ(LastTokenInText(tree.get()), tree->RightExpToken);
    tree->LeftExpToken->LeftExpToken->Line = 2;  // the left operand stands later in the text
    EXPECT_EQ(LastTokenInText(tree.get()), tree->LeftExpToken->LeftExpToken);

    EXPECT_EQ(AggregateOperatorFromName("sum"), eoSUM);
    EXPECT_EQ(AggregateOperatorFromName("List"), eoLIST);
    EXPECT_EQ(AggregateOperatorFromName("total"), eoNOTDEFINED);
}

TEST(ExpTreeUtilities, TextOfNodeKindsTheParserDoesNotMake) {
    TExpTree compare(Binary(eoGE, ">=", Field("A"), IntConst(1)));
    compare->TokenType = etCOMPARE;
    EXPECT_EQ(ExpressionToText(compare.get()), "A >= 1");

    TExpTree tuple(Node(etTUPLE, "(1,2)"));
    // The old content shows that the text is replaced and not appended to; a null tree leaves it
    // empty.
    std::string text = "old";
    ExpressionToText(tuple.get(), text);
    EXPECT_EQ(text, "(1,2)");
    ExpressionToText(nullptr, text);
    EXPECT_EQ(text, "");

    TExpTree exists(Node(etEXTBINARY, "EXISTS"));
    exists->TokenOperator = eoSUBEXISTS;
    exists->SetArgumentExpToken(0, Field("A"));
    EXPECT_EQ(ExpressionToText(exists.get()), "A EXISTS");
}

TEST(ExpTokenKindTests, CaseFunctionsAndTextSearch) {
    TExpTree upper(Node(etFUNC, "UPPER"));
    upper->TokenOperator = eoUPPER;
    EXPECT_TRUE(IsCaseFunctionToken(upper.get()));
    // A function without arguments must give false here, so the argument has to be checked before
    // it is looked at.
    EXPECT_FALSE(IsCaseFunctionOfField(upper.get()));
    upper->SetArgumentExpToken(0, Field("A"));
    EXPECT_TRUE(IsCaseFunctionOfField(upper.get()));
    upper->TokenOperator = eoTEXTSEARCH;
    EXPECT_TRUE(IsTextSearchToken(upper.get()));
    EXPECT_FALSE(IsCaseFunctionToken(upper.get()));
    EXPECT_FALSE(IsTextSearchToken(nullptr));
}

}  // namespace
}  // namespace korvel
