// Table definition checks: every rule as a row of definitions and the exact error it gives, plus the
// derived sizes, offsets and defaults.
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/engine/errors.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;

// One set of arguments for ValidateTableDefinition. The defaults pass the check, so a test changes
// only the part it is about and a reported error can be put down to that change.
struct TDefinition {
    std::vector<TFieldDefinition> fields = SampleFields();
    // Slot 0 is the primary index, slots 1 to indexCount are the secondaries, and the full-text
    // index sits in kTextIndexSlot, outside that count.
    TIndexDefinitions indexes{};
    uint8_t indexCount = 0;
    int32_t locale = 0;
    bool encrypted = false;
    std::string password;
    int32_t blobBlockSize = 512;
    int32_t pageSize = 4096;
};

class CursorValidateTest : public CursorTest {
protected:
    // Takes the definition by reference because the check writes trimmed names, offsets, key sizes
    // and defaults back into it, which DerivedSizesOffsetsAndDefaults reads afterwards. The cursor
    // is never opened, so no table has to exist. A result of 0 means that no error was raised.
    int Validate(TDefinition& d) {
        TDataCursor c(Db());
        return ErrorOf([&] {
            c.ValidateTableDefinition(d.locale, d.encrypted, false, d.indexes, d.indexCount, d.fields, d.blobBlockSize,
                                      d.pageSize, d.password);
        });
    }
};

TEST_F(CursorValidateTest, RulesAndTheirErrors) {
    struct Case {
        const char* what;
        std::function<void(TDefinition&)> change;
        uint16_t error;
    };
    // The count goes up before the slot is used: the first secondary lands in slot 1 and leaves
    // the primary's slot 0 alone, and the count always names the last slot filled.
    auto secondary = [](TDefinition& d, TIndexDefinition i) { d.indexes[++d.indexCount] = i; };
    const std::vector<Case> cases = {
        {"a sound definition", [](TDefinition&) {}, 0},
        {"encrypted without a password", [](TDefinition& d) { d.encrypted = true; d.password = "  "; }, KORVEL_INVALIDPASSWORD},
        {"password of 129 characters", [](TDefinition& d) { d.encrypted = true; d.password = std::string(129, 'x'); }, KORVEL_INVALIDPASSWORD},
        {"password of 128 characters", [](TDefinition& d) { d.encrypted = true; d.password = std::string(128, 'x'); }, 0},
        {"unknown locale", [](TDefinition& d) { d.locale = 987654; }, KORVEL_CANNOTLOADLDDRV},
        {"no fields", [](TDefinition& d) { d.fields.clear(); }, KORVEL_FLDLIMIT},
        {"1025 fields", [](TDefinition& d) {
             // The sample fields go first, so the count is exactly 1025 and not 1029. Names and
             // numbers are distinct, which keeps the duplicate rules out of this row.
             d.fields.clear();
             for (uint16_t i = 1; i <= 1025; ++i) d.fields.push_back(F(i, "F" + std::to_string(i), fldSMALLINT));
         }, KORVEL_FLDLIMIT},
        {"page size 1016", [](TDefinition& d) { d.pageSize = 1016; }, KORVEL_INDEXLIMIT},
        {"page size 16392", [](TDefinition& d) { d.pageSize = 16392; }, KORVEL_INDEXLIMIT},
        {"31 secondary indexes", [](TDefinition& d) { d.indexCount = 31; }, KORVEL_INDEXLIMIT},
        {"BLOB blocks of 32", [](TDefinition& d) { d.blobBlockSize = 32; }, KORVEL_BLOBLIMIT},
        {"BLOB blocks of 65544", [](TDefinition& d) { d.blobBlockSize = 65544; }, KORVEL_BLOBLIMIT},
        {"empty field name", [](TDefinition& d) { d.fields[1].FieldName = "   "; }, KORVEL_INVALIDFIELDNAME},
        {"field named recordid", [](TDefinition& d) { d.fields[1].FieldName = "recordid"; }, KORVEL_INVALIDFIELDNAME},
        {"field named RECORDHASH", [](TDefinition& d) { d.fields[1].FieldName = "RECORDHASH"; }, KORVEL_INVALIDFIELDNAME},
        {"name starting with a digit", [](TDefinition& d) { d.fields[1].FieldName = "1st"; }, KORVEL_INVALIDFIELDNAME},
        {"name starting with an accent", [](TDefinition& d) { d.fields[1].FieldName = "\xC9poca"; }, 0},
        {"names differing in case", [](TDefinition& d) { d.fields[1].FieldName = "id"; }, KORVEL_INVALIDFIELDNAME},
        {"same field number", [](TDefinition& d) { d.fields[1].FieldNum = 1; }, KORVEL_INVALIDFLDTYPE},
        {"data type 0", [](TDefinition& d) { d.fields[2].DataType = 0; }, KORVEL_INVALIDFLDTYPE},
        {"string of 512", [](TDefinition& d) { d.fields[1].Length = 512; }, 0},
        {"string of 513", [](TDefinition& d) { d.fields[1].Length = 513; }, KORVEL_INVALIDFLDTYPE},
        {"string of 0", [](TDefinition& d) { d.fields[1].Length = 0; }, KORVEL_INVALIDFLDTYPE},
        {"wide string of 257", [](TDefinition& d) { d.fields[1].Length = 257; d.fields[1].SubType = fldstWIDESTRING; }, KORVEL_INVALIDFLDTYPE},
        {"bad default", [](TDefinition& d) { d.fields[0].Default = "abc"; }, KORVEL_INVALIDVCHKSTRUCT},
        {"bad minimum", [](TDefinition& d) { d.fields[2].Minimum = "1,5"; }, KORVEL_INVALIDVCHKSTRUCT},
        {"bad maximum", [](TDefinition& d) { d.fields[0].Maximum = "9999999999"; }, KORVEL_INVALIDVCHKSTRUCT},
        {"BLOB compression 9", [](TDefinition& d) { d.fields.push_back(F(5, "Notes", fldBLOB, 0, fldstMEMO)); d.fields.back().Compression = 9; }, 0},
        {"BLOB compression 10", [](TDefinition& d) { d.fields.push_back(F(5, "Notes", fldBLOB, 0, fldstMEMO)); d.fields.back().Compression = 10; }, KORVEL_INVALIDFLDTYPE},
        {"string compression 1", [](TDefinition& d) { d.fields[1].Compression = 1; }, KORVEL_INVALIDFLDTYPE},
        {"expression field", [](TDefinition& d) { d.fields[2].ExpressionField = true; }, KORVEL_INVALIDFLDTYPE},
        {"secondary without a name", [&](TDefinition& d) { secondary(d, Index(" ", {1})); }, KORVEL_INVALIDINDEXNAME},
        {"secondary named 9x", [&](TDefinition& d) { secondary(d, Index("9x", {1})); }, KORVEL_INVALIDINDEXNAME},
        {"two secondaries of one name", [&](TDefinition& d) { secondary(d, Index("A", {1})); secondary(d, Index("a", {2})); }, KORVEL_INDEXEXISTS},
        {"key field that is no field", [&](TDefinition& d) { secondary(d, Index("A", {9})); }, KORVEL_INVALIDIDXDESC},
        {"gap in the key fields", [&](TDefinition& d) {
             // Index fills slot 0 only. Setting slot 2 by hand leaves slot 1 at its default, so
             // the second key field comes after a hole.
             TIndexDefinition i = Index("A", {1});
             i.KeyFields[2] = 2;
             secondary(d, i);
         }, KORVEL_INVALIDIDXDESC},
        {"BLOB key field", [&](TDefinition& d) { d.fields.push_back(F(5, "Notes", fldBLOB, 0, fldstMEMO)); secondary(d, Index("A", {5})); }, KORVEL_SEARCHCOLREQD},
        {"primary on a missing field", [](TDefinition& d) { d.indexes[0] = Index("", {7}); }, KORVEL_INVALIDIDXDESC},
        {"key of 337 bytes on 1024-byte pages", [&](TDefinition& d) {
             // The text takes its length plus one byte, 335 + 1 = 336, and the null flag makes
             // 337. The index is unique because a non-unique key would carry 4 more bytes and pass
             // the limit.
             d.pageSize = 1024;
             d.fields[1].Length = 335;  // 336 bytes + the null flag
             secondary(d, Index("A", {2}, true));
         }, 0},
        {"key of 338 bytes on 1024-byte pages", [&](TDefinition& d) {
             // One character more gives 336 + 1 + 1 = 338 bytes, which is refused. Together with
             // the row above this pins the limit for 1024-byte pages from both sides.
             d.pageSize = 1024;
             d.fields[1].Length = 336;
             secondary(d, Index("A", {2}, true));
         }, KORVEL_INVALIDKEY},
        {"full-text on an integer", [](TDefinition& d) { d.indexes[kTextIndexSlot].KeyFields[0] = 1; }, KORVEL_SEARCHCOLREQD},
        {"full-text on a missing field", [](TDefinition& d) { d.indexes[kTextIndexSlot].KeyFields[0] = 8; }, KORVEL_INVALIDIDXDESC},
        {"full-text on a string and a memo", [](TDefinition& d) {
             // The memo is added as field 5 before the index names it. Strings and memos can share
             // a full-text index, and indexCount stays 0 because this slot is not a secondary.
             d.fields.push_back(F(5, "Notes", fldBLOB, 0, fldstMEMO));
             d.indexes[kTextIndexSlot].KeyFields[0] = 2;
             d.indexes[kTextIndexSlot].KeyFields[1] = 5;
         }, 0},
    };
    // Each row starts from a new definition, since both the change and the check modify it; a
    // shared one would carry errors from row to row.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TDefinition d;
        k.change(d);
        EXPECT_EQ(Validate(d), k.error);
    }
}

TEST_F(CursorValidateTest, DerivedSizesOffsetsAndDefaults) {
    TDefinition d;
    // Blanks around a name are removed by the check, and the trimmed name is what stays in the
    // definition.
    d.fields[1].FieldName = "  Name  ";
    d.fields[2].Length = 40;  // not a length type: cleared
    // Decimals are cleared on a float but kept on the BCD field added below, so the two fields
    // show both sides of the rule.
    d.fields[2].Decimals = 3;
    d.fields.push_back(F(5, "Price", fldBCD, 0));
    d.fields.back().Decimals = 2;
    d.indexes[1] = Index("ByID", {1});
    // Key fields are given by field number, not by position: 5 is Price, which is d.fields[4].
    d.indexes[2] = Index("ByPrice", {5}, true);
    d.indexCount = 2;
    // The expectations below read values that the check fills in, so they mean nothing if it
    // fails.
    ASSERT_EQ(Validate(d), 0);
    EXPECT_EQ(d.fields[1].FieldName, "Name");
    EXPECT_EQ(d.fields[2].Length, 0);
    EXPECT_EQ(d.fields[2].Decimals, 0);
    EXPECT_EQ(d.fields[4].Decimals, 2);
    // Offsets: 25, then each field's size + its null flag.
    EXPECT_EQ(d.fields[0].Offset, 25);
    // The integer takes 4 bytes and its null flag 1: 25 + 4 + 1 = 30.
    EXPECT_EQ(d.fields[1].Offset, 30);
    EXPECT_EQ(d.fields[2].Offset, 30 + 21 + 1);
    // The float counts 8 bytes, whatever Length it was given; the 40 set above has no effect on
    // the offset.
    EXPECT_EQ(d.fields[3].Offset, 52 + 8 + 1);
    // The empty primary index becomes the unique record-ID index of 5 bytes.
    EXPECT_EQ(d.indexes[0].KeyFields[0], kRecordIDFieldNum);
    EXPECT_EQ(d.indexes[0].KeySize, 5);
    // Being unique, the record-ID key has no 4 extra bytes at its end, unlike ByID below.
    EXPECT_TRUE(d.indexes[0].KeyUnique);
    // Non-unique on a 4-byte integer: 4 + 1 + 4.
    EXPECT_EQ(d.indexes[1].KeySize, 9);
    EXPECT_EQ(d.indexes[1].KeyFieldCount, 1);
    // BCD keys take 8 bytes.
    EXPECT_EQ(d.indexes[2].KeySize, 9);
    // The full-text slot gets its name, key size and statistics flag even though this definition
    // names no full-text fields.
    EXPECT_EQ(d.indexes[kTextIndexSlot].IndexName, "Sys Text");
    EXPECT_EQ(d.indexes[kTextIndexSlot].KeySize, 68);
    EXPECT_TRUE(d.indexes[kTextIndexSlot].NoKeyStatistics);
}

TEST_F(CursorValidateTest, PageSizeForTheLargestKey) {
    // Key size is length + 2, plus 4 when the index is not unique. Lengths 254 unique and 250
    // non-unique both give 256 bytes and stay at 4096; 255 and 251 give 257 and need 8192. In the
    // same way 510 gives 512 and still fits 8192, while 511 gives 513 and needs 16384.
    struct Case {
        uint16_t length;  // string length: key part length + 2
        bool unique;
        int32_t pageSize;
    };
    const Case cases[] = {{254, true, 4096}, {255, true, 8192}, {251, false, 8192}, {250, false, 4096},
                          {510, true, 8192}, {511, true, 16384}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        std::vector<TFieldDefinition> fields = {F(1, "S", fldSTRING, k.length)};
        // The empty first entry stands in the primary's place, so the index under test is a
        // secondary, as in a table definition.
        std::vector<TIndexDefinition> indexes = {TIndexDefinition{}, Index("S", {1}, k.unique)};
        EXPECT_EQ(TDataCursor::GetMaxPageSize(fields, indexes), k.pageSize);
    }
}

// The order of the arguments matters: gaining the autoinc subtype from first to second is a
// change, losing it is not.
TEST_F(CursorValidateTest, StructureChanges) {
    TFieldDefinition a = F(1, "A", fldINTEGER);
    TFieldDefinition b = a;
    EXPECT_FALSE(TDataCursor::FieldDefinitionChanged(a, b));
    b.Default = "5";
    EXPECT_TRUE(TDataCursor::FieldDefinitionChanged(a, b));
    // Makes the defaults equal again, so that the subtype is the only difference left.
    a.Default = "5";
    b.SubType = fldstAUTOINC;
    EXPECT_TRUE(TDataCursor::FieldDefinitionChanged(a, b));
    EXPECT_FALSE(TDataCursor::FieldDefinitionChanged(b, a));
    a.Minimum = "abc";
    b.Minimum = "ABC";
    // Puts the subtype back, leaving only the minimums, which differ in case alone and count as
    // equal.
    b.SubType = 0;
    EXPECT_FALSE(TDataCursor::FieldDefinitionChanged(a, b));
}

}  // namespace
}  // namespace korvel::cursortest
