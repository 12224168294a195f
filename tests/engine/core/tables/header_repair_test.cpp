// Header verification and repair: each damage gives the open's error code, the verification lines
// and the repair lines character for character, and a repaired header is one the next open accepts.
#include <gtest/gtest.h>

#include "engine/core/engine/errors.h"
#include "engine/core/tables/header_repair.h"
#include "engine/lib/support/engine_error.h"
#include "tests/engine/core/tables/test_util.h"

using namespace korvel;
using namespace korvel::tftest;

namespace {

using Lines = std::vector<std::string>;

// A sound table header in memory, which each case then damages. NextEndingRecord is the record
// count plus one, so 1 means no records, and fileSize is just the 512-byte header with three
// 768-byte field definitions. The members must agree with one another, because the checks compare
// them: changing one alone shows up as damage.
struct TDataState {
    TDataHeader header;
    std::vector<TFieldDefinition> fields = SampleFields();
    int64_t fileSize = 512 + 3 * 768;
    TDataState() {
        // 25 bytes precede the first field, then come ID (5), Name (12) and Notes (9), each with
        // one byte ahead of its data. That makes 51, and record lengths here are rounded up to a
        // multiple of 8, which gives 56.
        header.RecordLength = 56;
        header.FieldCount = 3;
        header.BlobFieldCount = 1;
        header.NextEndingRecord = 1;
    }
    int64_t HeaderSize() const { return 512 + 768 * static_cast<int64_t>(fields.size()); }
};

// Takes the state by value, so a repair changes only this copy and the caller can run the same
// damage again. Pass `after` to see the mended header and fields. Each call also checks that Valid
// is true exactly when nothing was logged.
Lines RunData(TDataState s, bool verifyOnly, TDataRepairResult* result = nullptr, TDataState* after = nullptr) {
    Lines lines;
    TDataRepairResult r = RepairDataHeader(s.header, s.fields, s.fileSize, verifyOnly,
                                           [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(r.Valid, lines.empty());
    if (result) *result = r;
    if (after) *after = s;
    return lines;
}

// Gives the code an open would give. The lambda stands in for the locale lookup and accepts just
// the ids 0 and 1046, so the result does not depend on what the machine has installed.
uint16_t Check(TDataState s) {
    return CheckDataHeader(s.header, s.fields, s.fileSize, [](int32_t id) { return id == 0 || id == 1046; });
}

}  // namespace

TEST(HeaderRepair, DataHeaderFindings) {
    // One damage and its three expected outcomes. The code and the verification lines are separate
    // expectations because they can differ: a wrong BLOB field count is reported by verification
    // while the open still accepts the header, and an unknown locale is refused by the open but
    // gives no line.
    struct Case {
        const char* what;
        // A plain function pointer, so the damage lambdas cannot capture anything.
        void (*damage)(TDataState&);
        uint16_t code;
        Lines verify;
        Lines repair;
        // Set to false where the repair reports an error it cannot fix; the reopening checks are
        // then skipped.
        bool repairable = true;
    } cases[] = {
        {"sound header", [](TDataState&) {}, 0, {}, {}},
        {"blank name", [](TDataState& s) { s.fields[1].FieldName = ""; }, KORVEL_HEADERCORRUPT,
         {"Invalid field name (blank) for field # 2 in table header"},
         {"Invalid field name (blank) for field # 2 in table header, error fixed"}},
        {"first character", [](TDataState& s) { s.fields[1].FieldName = "9Name"; }, KORVEL_HEADERCORRUPT,
         {"Invalid field name (first character) for field 9Name in table header"},
         {"Invalid field name (first character) for field 9Name in table header, error fixed"}},
        {"name too long", [](TDataState& s) { s.fields[0].FieldName = std::string(61, 'x'); }, KORVEL_HEADERCORRUPT,
         {"Invalid field name (too long) for field " + std::string(61, 'x') + " in table header"},
         {"Invalid field name (too long) for field " + std::string(61, 'x') + " in table header, error fixed"}},
        {"duplicate names",
         [](TDataState& s) {
             // The names differ only in case, which counts as a duplicate. Verification reports
             // both fields, but repair renames the first one, after which the second no longer
             // clashes, hence a single repair line.
             s.fields[0].FieldName = "Amount";
             s.fields[1].FieldName = "amount";
         },
         KORVEL_HEADERCORRUPT,
         {"Invalid field name (duplicate) for field Amount in table header",
          "Invalid field name (duplicate) for field amount in table header"},
         {"Invalid field name (duplicate) for field Amount in table header, error fixed"}},
        {"unknown data type", [](TDataState& s) { s.fields[2].DataType = 0; s.fields[2].SubType = 0; },
         KORVEL_HEADERCORRUPT,
         {"Invalid field data type (Unknown) for field Notes in table header",
          "Invalid physical record length in table header", "Invalid BLOB field count in table header"},
         {"Invalid field data type (Unknown) for field Notes in table header, error cannot be fixed",
          "Invalid physical record length in table header, error fixed",
          "Invalid BLOB field count in table header, error fixed"},
         false},
        {"string too long", [](TDataState& s) { s.fields[1].Length = 600; }, KORVEL_HEADERCORRUPT,
         // Verification measures with the stored length (601 bytes), repair with 512 (513 bytes).
         {"Invalid field length for field Name in table header (600)", "Invalid field offset for field Notes in table header",
          "Invalid physical record length in table header"},
         {"Invalid field length for field Name in table header (600), error fixed",
          "Invalid field offset for field Notes in table header, error fixed",
          "Invalid physical record length in table header, error fixed"}},
        {"string of length 0 agrees both ways",
         [](TDataState& s) {
             // A string of length 0 still takes 2 bytes in the record, so Notes starts at 25 + 5 +
             // 2 = 32. The fields then end at 32 + 9 = 41, which rounds up to a record length of
             // 48.
             s.fields[1].Length = 0;
             s.fields[2].Offset = 32;
             s.header.RecordLength = 48;
         },
         0, {}, {}},
        {"integer with a length", [](TDataState& s) { s.fields[0].Length = 4; }, KORVEL_HEADERCORRUPT,
         {"Invalid field length for field ID in table header"},
         {"Invalid field length for field ID in table header, error fixed"}},
        {"value texts",
         [](TDataState& s) {
             // The field is an integer, so "abc" and "1x" fail to parse while "99" passes. That is
             // why only the default and the minimum are reported.
             s.fields[0].Default = "abc";
             s.fields[0].Minimum = "1x";
             s.fields[0].Maximum = "99";
             s.fields[1].Maximum = "";  // empty text is always valid
         },
         KORVEL_HEADERCORRUPT,
         {"Invalid default value for field ID in table header", "Invalid minimum value for field ID in table header"},
         {"Invalid default value for field ID in table header, error fixed",
          "Invalid minimum value for field ID in table header, error fixed"}},
        {"maximum text", [](TDataState& s) { s.fields[0].Maximum = "9.5x"; }, KORVEL_HEADERCORRUPT,
         {"Invalid maximum value for field ID in table header"},
         {"Invalid maximum value for field ID in table header, error fixed"}},
        {"decimals on an integer", [](TDataState& s) { s.fields[0].Decimals = 4; }, KORVEL_HEADERCORRUPT,
         {"Invalid field decimals for field ID in table header"},
         {"Invalid field decimals for field ID in table header, error fixed"}},
        {"decimals on a BCD field",
         [](TDataState& s) {
             // The first field now holds 34 bytes plus the one ahead of them, so Name moves to 25
             // + 35 = 60 and Notes to 60 + 12 = 72. The end at 81 rounds up to 88. Without these
             // moves the offset and length checks would fire and hide whether the decimals are
             // accepted.
             s.fields[0] = Field(1, "Valor", 8, 0, 0, 34, 25);
             s.fields[0].Decimals = 4;
             s.fields[1].Offset = 60;
             s.fields[2].Offset = 72;
             s.header.RecordLength = 88;
         },
         0, {}, {}},
        {"field offset", [](TDataState& s) { s.fields[1].Offset = 31; }, KORVEL_HEADERCORRUPT,
         {"Invalid field offset for field Name in table header"},
         {"Invalid field offset for field Name in table header, error fixed"}},
        {"wrong stored data size is recomputed", [](TDataState& s) { s.fields[1].DataSize = 99; }, 0, {}, {}},
        {"field number", [](TDataState& s) { s.fields[1].FieldNum = 5; }, KORVEL_HEADERCORRUPT,
         {"Invalid field number for field Name in table header"},
         {"Invalid field number for field Name in table header, error fixed"}},
        {"record length", [](TDataState& s) { s.header.RecordLength = 64; }, KORVEL_HEADERCORRUPT,
         {"Invalid physical record length in table header"},
         {"Invalid physical record length in table header, error fixed"}},
        {"surplus bytes", [](TDataState& s) { s.fileSize += 56 + 7; s.header.NextEndingRecord = 2; },
         KORVEL_HEADERCORRUPT, {"Physical records not aligned on even record size boundaries"},
         {"Physical records not aligned on even record size boundaries, error fixed"}},
        {"record count", [](TDataState& s) { s.header.NextEndingRecord = 5; }, KORVEL_HEADERCORRUPT,
         {"Physical record count not correct"}, {"Physical record count not correct, error fixed"}},
        {"free record pointer", [](TDataState& s) { s.header.NextFreeRecord = -1; }, KORVEL_HEADERCORRUPT,
         {"Invalid next free record pointer"}, {"Invalid next free record pointer, error fixed"}},
        {"BLOB field count", [](TDataState& s) { s.header.BlobFieldCount = 0; }, 0,
         {"Invalid BLOB field count in table header"}, {"Invalid BLOB field count in table header, error fixed"}},
        {"locale not installed", [](TDataState& s) { s.header.LocaleID = 77777; }, KORVEL_CANNOTLOADLDDRV, {}, {}},
    };
    // Both runs start from the same damaged state, since RunData works on a copy.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDataState s;
        c.damage(s);
        EXPECT_EQ(Check(s), c.code);
        EXPECT_EQ(RunData(s, true), c.verify);
        TDataState after;
        TDataRepairResult r;
        EXPECT_EQ(RunData(s, false, &r, &after), c.repair);
        // The repair function gets only a file size and cannot shorten a file itself; it answers
        // with the length to cut to, or a negative number for no cut. Applying it here plays the
        // caller's part. In the surplus case 2816 + 56 + 7 = 2879 becomes 2872, and without this
        // step the second verification would find the 7 bytes again.
        if (r.CutFileTo >= 0) after.fileSize = r.CutFileTo;
        // The locale case is left out because repair neither reports nor replaces the locale, so
        // the header would still be refused.
        if (c.repairable && c.code != KORVEL_CANNOTLOADLDDRV) {
            EXPECT_EQ(Check(after), 0) << "the repaired header opens";
            EXPECT_TRUE(RunData(after, true).empty()) << "and verifies clean";
        }
    }
}

// Follows a rename that runs into another field. Amount clashes with AMOUNT and becomes _1Amount,
// which is the third field's name, so it is reported and renamed again to _1_1Amount. A repair
// that checked each name just once would leave a duplicate behind.
TEST(HeaderRepair, RenamedNamesAreCheckedAgain) {
    TDataState s;
    s.fields[0].FieldName = "Amount";
    s.fields[1].FieldName = "AMOUNT";
    s.fields[2].FieldName = "_1Amount";  // the first rename would collide with it
    TDataState after;
    Lines lines = RunData(s, false, nullptr, &after);
    EXPECT_EQ(lines, (Lines{"Invalid field name (duplicate) for field Amount in table header, error fixed",
                            "Invalid field name (duplicate) for field _1Amount in table header, error fixed"}));
    // The first field took both renames; AMOUNT needs none once Amount is gone.
    EXPECT_EQ(after.fields[0].FieldName, "_1_1Amount");
    EXPECT_EQ(Check(after), 0);
}

// Verification still writes to the definitions it is given: the derived DataSize and DataDecimals
// are refreshed. What the user defined and what the header counts must stay as stored, even when
// reported as wrong.
TEST(HeaderRepair, VerificationChangesOnlyRecomputedSizes) {
    TDataState s;
    s.fields[1].DataSize = 99;
    s.fields[0].Decimals = 3;
    s.header.NextEndingRecord = 4;
    TDataState after;
    RunData(s, true, nullptr, &after);
    // Name has length 10 and its data size is one byte more, so the stored 99 becomes 11.
    EXPECT_EQ(after.fields[1].DataSize, 11);
    // Derived from Decimals, although 3 decimals on an integer is itself one of the reported
    // errors.
    EXPECT_EQ(after.fields[0].DataDecimals, 3);
    EXPECT_EQ(after.fields[0].Decimals, 3);
    EXPECT_EQ(after.header.NextEndingRecord, 4);
}

namespace {

// A sound index header: the primary index sits in slot 0, the secondary indexes fill slots 1 to
// IndexCount, and the text index has the fixed slot 31. With NextEndingPage at 3, page pointers of
// 3 or more are out of range.
struct TIndexState {
    TIndexHeader header;
    TIndexDefinitions defs;
    std::vector<TFieldDefinition> fields = SampleFields();
    TIndexState() {
        header.NextEndingPage = 3;
        header.IndexCount = 1;
        defs[0] = AutoPrimaryIndexDefinition();
        TIndexDefinition& d = defs[1];
        d.IndexName = "ByName";
        d.KeyFieldCount = 1;
        d.KeyFields[0] = 2;
        // Name takes 12 bytes in the key, and a key that is not unique ends in a 4-byte record
        // number, which gives 16.
        d.KeySize = 12 + 4;
        defs[31] = TextIndexDefinition();
    }
};

// Takes the state by reference, unlike RunData, so a repair is visible to the caller. Pass a copy
// when the damaged state is needed again. 4096 is the page size that the key sizes are judged
// against.
Lines RunIndex(TIndexState& s, bool verifyOnly) {
    Lines lines;
    bool valid = RepairIndexHeader(s.header, s.defs, s.fields, 4096, verifyOnly,
                                   [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(valid, lines.empty());
    return lines;
}

}  // namespace

TEST(HeaderRepair, IndexHeaderFindings) {
    // Repair can log fewer lines than verification, because an earlier mend may settle a later
    // finding. When the primary index loses its uniqueness, its 5-byte key would need 4 more bytes
    // for the record number, so verification also reports the size; repair restores uniqueness
    // first and the size is right again. It can also log more, since removing a field changes the
    // count or the size.
    struct Case {
        const char* what;
        void (*damage)(TIndexState&);
        bool opens;
        Lines verify;
        Lines repair;
    } cases[] = {
        {"sound", [](TIndexState&) {}, true, {}, {}},
        {"free page", [](TIndexState& s) { s.header.NextFreePage = 3; }, false, {"Invalid free index page pointer"},
         {"Invalid free index page pointer, error fixed"}},
        {"name first character", [](TIndexState& s) { s.defs[1].IndexName = "9abc"; }, false,
         {"Invalid index name for index 9abc"}, {"Invalid index name for index 9abc, error fixed"}},
        {"name with a leading blank", [](TIndexState& s) { s.defs[1].IndexName = " ByName"; }, false,
         {"Invalid index name for index  ByName"}, {"Invalid index name for index  ByName, error fixed"}},
        {"name too long", [](TIndexState& s) { s.defs[1].IndexName = std::string(61, 'n'); }, false,
         {"Invalid index name (too long) for index " + std::string(61, 'n')},
         {"Invalid index name (too long) for index " + std::string(61, 'n') + ", error fixed"}},
        {"duplicate names",
         [](TIndexState& s) {
             // The copy differs from ByName in case and in a trailing blank, and it still counts
             // as a duplicate. The count must rise with it, as slots beyond IndexCount are not
             // part of the secondary indexes.
             s.header.IndexCount = 2;
             s.defs[2] = s.defs[1];
             s.defs[2].IndexName = "byname ";
         },
         false, {"Duplicate index name for index ByName", "Duplicate index name for index byname "},
         {"Duplicate index name for index ByName, error fixed"}},
        {"primary with a name", [](TIndexState& s) { s.defs[0].IndexName = "X"; }, false,
         {"Invalid primary index definition"}, {"Invalid primary index definition, error fixed"}},
        {"primary not unique", [](TIndexState& s) { s.defs[0].KeyUnique = false; }, false,
         {"Invalid primary index definition", "Invalid key size of 5 for index "},
         {"Invalid primary index definition, error fixed"}},
        {"primary without key fields",
         [](TIndexState& s) {
             // With no key field left the measured size is 0, which verification reports beside
             // the bad definition. Repair mends the definition first, so the size line does not
             // appear.
             s.defs[0].KeyFields[0] = 0;
             s.defs[0].KeyFieldCount = 0;
         },
         false, {"Invalid primary index definition", "Invalid key size of 0 for index "},
         {"Invalid primary index definition, error fixed"}},
        {"key field count 0", [](TIndexState& s) { s.defs[1].KeyFieldCount = 0; }, false,
         {"Invalid key field count of 0 for index ByName"}, {"Invalid key field count of 0 for index ByName, error fixed"}},
        {"hole in the key fields",
         [](TIndexState& s) {
             // The key fields read 2, 0, 1 and the stored size covers both real fields: 12 + 5 + 4
             // = 21. Verification finds that size wrong while the hole stands. Once repair closes
             // the hole, 21 is right, and only the count has to drop from 3 to 2.
             s.defs[1].KeyFields[1] = 0;
             s.defs[1].KeyFields[2] = 1;
             s.defs[1].KeyFieldCount = 3;
             s.defs[1].KeySize = 12 + 5 + 4;
         },
         false,
         {"Invalid field number 0 in index ByName", "Invalid key size of 21 for index ByName",
          "Invalid key field count of 3 for index ByName"},
         {"Invalid field number 0 in index ByName, error fixed and field removed from index",
          "Invalid key field count of 3 for index ByName, error fixed"}},
        {"unknown field",
         [](TIndexState& s) {
             // The table has three fields, so 9 names none. It adds nothing to the key size, which
             // stays right at 16; removing it leaves just the count to correct.
             s.defs[1].KeyFields[1] = 9;
             s.defs[1].KeyFieldCount = 2;
         },
         false, {"Invalid field number 9 in index ByName"},
         {"Invalid field number 9 in index ByName, error fixed and field removed from index",
          "Invalid key field count of 2 for index ByName, error fixed"}},
        {"BLOB key field",
         [](TIndexState& s) {
             // The stored size includes the BLOB field, 12 + 9 + 4 = 25, so verification finds the
             // size consistent. Repair removes the field, and then both the size (16) and the
             // count (1) have to follow.
             s.defs[1].KeyFields[1] = 3;
             s.defs[1].KeyFieldCount = 2;
             s.defs[1].KeySize = 12 + 9 + 4;
         },
         false, {"Invalid field type MEMO in index ByName"},
         {"Invalid field type MEMO in index ByName, error fixed and field removed from index",
          "Invalid key size of 25 for index ByName, error fixed",
          "Invalid key field count of 2 for index ByName, error fixed"}},
        {"key too large for the page",
         [](TIndexState& s) {
             // The key takes 2001 bytes, one ahead of the 2000 of data, plus 4 for the record
             // number. The message gives 2001, without the record number. No smaller key can be
             // derived from the same field, so repair drops the whole index.
             s.fields.push_back(Field(4, "Blob2k", 9, 0, 2000, 2000, 51));
             s.defs[1].KeyFields[0] = 4;
             s.defs[1].KeySize = 2001 + 4;
         },
         false, {"Invalid key size of 2001 for index ByName"},
         {"Invalid key size of 2001 for index ByName, error fixed and index removed"}},
        {"stored key size", [](TIndexState& s) { s.defs[1].KeySize = 20; }, false,
         {"Invalid key size of 20 for index ByName"}, {"Invalid key size of 20 for index ByName, error fixed"}},
        {"root page", [](TIndexState& s) { s.header.RootPages[1] = 7; }, false,
         {"Invalid root page pointer for index ByName"}, {"Invalid root page pointer for index ByName, error fixed"}},
        {"data root page", [](TIndexState& s) { s.header.DataRootPages[0] = -2; }, false,
         {"Invalid data root page pointer for index "}, {"Invalid data root page pointer for index , error fixed"}},
        {"text index definition", [](TIndexState& s) { s.defs[31].IndexName = "Text"; }, false,
         {"Invalid index definition for index Text"}, {"Invalid index definition for index Text, error fixed"}},
        {"text index on an integer",
         [](TIndexState& s) {
             // Field 1 is the integer ID and field 3 the memo Notes. A text index may hold a memo,
             // which an ordinary index may not, so only the integer is removed and the count falls
             // from 2 to 1.
             s.defs[31].KeyFields[0] = 1;
             s.defs[31].KeyFields[1] = 3;
             s.defs[31].KeyFieldCount = 2;
         },
         false, {"Invalid field type INTEGER in index Sys Text"},
         {"Invalid field type INTEGER in index Sys Text, error fixed and field removed from index",
          "Invalid key field count of 2 for index Sys Text, error fixed"}},
        {"text index on an unknown field",
         [](TIndexState& s) {
             // Removing the sole field leaves a text index without key fields, which the later
             // check must still accept.
             s.defs[31].KeyFields[0] = 12;
             s.defs[31].KeyFieldCount = 1;
         },
         false, {"Invalid field number 12 in index Sys Text"},
         {"Invalid field number 12 in index Sys Text, error fixed and field removed from index",
          "Invalid key field count of 1 for index Sys Text, error fixed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIndexState s;
        c.damage(s);
        EXPECT_EQ(CheckIndexHeader(s.header, s.defs, s.fields, 4096), c.opens ? 0 : KORVEL_HEADERCORRUPT);
        // RunIndex would write through its reference, so verification gets its own copy and the
        // repair below starts from the untouched damage.
        TIndexState v = s;
        EXPECT_EQ(RunIndex(v, true), c.verify);
        EXPECT_EQ(RunIndex(s, false), c.repair);
        // The free-page and root-page pointers are replaced by the index rebuild that follows a repair.
        s.header.NextFreePage = 0;
        // Clears the roots for every slot, so the check that follows judges the definitions and
        // counts alone.
        s.header.RootPages.fill(0);
        s.header.DataRootPages.fill(0);
        EXPECT_EQ(CheckIndexHeader(s.header, s.defs, s.fields, 4096), 0) << "the repaired header opens";
    }
}

// The index counterpart of the field rename: ByName becomes _ByName, which slot 3 already holds,
// and then __ByName. Here each rename adds just an underscore.
TEST(HeaderRepair, RenamedIndexNamesAreCheckedAgain) {
    TIndexState s;
    s.header.IndexCount = 3;
    s.defs[2] = s.defs[1];
    s.defs[2].IndexName = "BYNAME";
    s.defs[3] = s.defs[1];
    s.defs[3].IndexName = "_ByName";  // the first rename would collide with it
    EXPECT_EQ(RunIndex(s, false), (Lines{"Duplicate index name for index ByName, error fixed",
                                         "Duplicate index name for index _ByName, error fixed"}));
    EXPECT_EQ(s.defs[1].IndexName, "__ByName");
    EXPECT_EQ(CheckIndexHeader(s.header, s.defs, s.fields, 4096), 0);
}

// Removing an index must close the gap, since secondary indexes are found by slot number.
// Definitions and root pages have to move together, or an index would be read through another
// one's tree.
TEST(HeaderRepair, RemovedIndexesLeaveTheirSlots) {
    TIndexState s;
    s.fields.push_back(Field(4, "Blob2k", 9, 0, 2000, 2000, 51));
    s.header.IndexCount = 3;
    for (int i = 2; i <= 3; ++i) {
        s.defs[static_cast<size_t>(i)] = s.defs[1];
        s.defs[static_cast<size_t>(i)].IndexName = "ix" + std::to_string(i);
        // Distinct roots, 1 for slot 2 and 2 for slot 3, so that a root left behind would be
        // noticed. Both are below NextEndingPage, so they raise no finding of their own.
        s.header.RootPages[static_cast<size_t>(i)] = i - 1;
    }
    // Gives ix2 the 2000-byte field, whose key does not fit the page; this is what gets slot 2
    // removed.
    s.defs[2].KeyFields[0] = 4;
    RunIndex(s, false);
    EXPECT_EQ(s.header.IndexCount, 2);
    EXPECT_EQ(s.defs[2].IndexName, "ix3");
    // Root 2 belonged to ix3 in slot 3 and has moved down with its definition.
    EXPECT_EQ(s.header.RootPages[2], 2);
    // The slot vacated at the end is cleared, not left as a second copy of ix3.
    EXPECT_EQ(s.defs[3].KeySize, 0);
}

TEST(HeaderRepair, BlobHeaderFindings) {
    // The sizes assume 64-byte blocks after a 512-byte header. NextEndingBlock is the block count
    // plus one, so 512 + 2 * 64 goes with 3, and a free pointer must lie below it. A cut of -1
    // means the file keeps its length.
    struct Case {
        const char* what;
        int64_t size;
        int32_t ending, free;
        uint16_t code;
        Lines repair;
        int64_t cut;
    } cases[] = {
        {"sound", 512 + 2 * 64, 3, 2, 0, {}, -1},
        {"surplus bytes", 512 + 64 + 5, 2, 0, 0, {"BLOB blocks not aligned on even block size boundaries, error fixed"}, 576},
        {"block count", 512 + 64, 3, 0, 0, {"Physical BLOB block count not correct, error fixed"}, -1},
        {"free block", 512 + 64, 2, 2, KORVEL_HEADERCORRUPT, {"Invalid free BLOB block pointer in header, error fixed"}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBlobHeader h;
        h.NextEndingBlock = c.ending;
        h.NextFreeBlock = c.free;
        // This check sees the header but not the file size. Surplus bytes and a wrong block count
        // therefore pass with 0, and only the free pointer, which can be judged against
        // NextEndingBlock, is refused.
        EXPECT_EQ(CheckBlobHeader(h), c.code);
        Lines verify;
        TBlobHeader v = h;
        RepairBlobHeader(v, c.size, 64, true, [&](const std::string& l) { verify.push_back(l); });
        Lines expected;
        // Verification words each finding like the repair but without the ending, so the expected
        // lines are made by cutting ", error fixed" off.
        for (const auto& l : c.repair) expected.push_back(l.substr(0, l.size() - std::string(", error fixed").size()));
        EXPECT_EQ(verify, expected);
        EXPECT_EQ(v.NextEndingBlock, h.NextEndingBlock) << "verification changes nothing";
        Lines lines;
        TBlobRepairResult r = RepairBlobHeader(h, c.size, 64, false, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.repair);
        // For the surplus case, 512 + 64 + 5 = 581 bytes hold one whole block, so the cut is at
        // 576.
        EXPECT_EQ(r.CutFileTo, c.cut);
        EXPECT_EQ(CheckBlobHeader(h), 0);
    }
}

// Runs the same repairs through TDataFile on real files. A backup is expected when the bytes of
// existing records have to be moved or reinterpreted, and not when only surplus bytes at the end
// go.
TEST(HeaderRepair, RepairOnDiskBacksUpBeforeMovingSlotsAndCutsSurplus) {
    TSampleTable t;
    t.Create();
    // One record slot and 7 surplus bytes.
    auto dat = ReadBytes(t.Path(".dat"));
    dat.resize(dat.size() + 56 + 7, 0xAB);
    // The low byte of the counter, set to one record plus one so that it agrees with the slot
    // added above. The 7 surplus bytes are then the only damage.
    dat[29] = 2;  // NextEndingRecord
    WriteBytes(t.Path(".dat"), dat);
    {
        // The inner block ends this object's life before the file is read back and damaged a
        // second time.
        TDataFile df(&t.owner);
        t.Open(df, ".dat");
        EXPECT_THROW(df.CheckHeader(), EEngineError);
        Lines lines;
        df.SetRepairLog([&](const std::string& l) { lines.push_back(l); });
        // False means that the header was not valid when examined, even though the repair has
        // mended it.
        EXPECT_FALSE(df.RepairHeader(nullptr, false));
        EXPECT_EQ(lines, Lines{"Physical records not aligned on even record size boundaries, error fixed"});
        EXPECT_TRUE(df.RepairBackupName().empty()) << "slots stay where they are: no backup";
        df.WriteHeader(false);
        df.WriteFieldDefinitions();
    }
    EXPECT_EQ(ReadBytes(t.Path(".dat")).size(), 512u + 3 * 768 + 56);

    // A string length that must be cut moves every slot: the file is copied first.
    dat = ReadBytes(t.Path(".dat"));
    // Field definitions are 768 bytes each after the 512-byte header, so this is the second one.
    // The length is stored low byte first: 0x0258 is 600.
    dat[512 + 768 + 166] = 0x58;  // Name length 600
    dat[512 + 768 + 167] = 0x02;
    WriteBytes(t.Path(".dat"), dat);
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    EXPECT_FALSE(df.RepairHeader(nullptr, false));
    ASSERT_FALSE(df.RepairBackupName().empty());
    // `dat` still holds the damaged bytes written above, so the backup must be a copy from before
    // any change, header included.
    EXPECT_EQ(ReadBytes(df.RepairBackupName()), dat);
    // Name is cut to 512 characters and takes 514 bytes in the record. The fields end at 553, and
    // 7 bytes of padding bring the length to 560.
    EXPECT_EQ(df.RecordLength(), 25 + 5 + 514 + 9 + 7);
}

// Here the slots keep both place and size, yet a backup is still required, because a field inside
// them starts at another byte. A test on the record length alone would miss this.
TEST(HeaderRepair, RepairOnDiskBacksUpBeforeMovingFields) {
    TSampleTable t;
    t.Create();
    auto dat = ReadBytes(t.Path(".dat"));
    dat.resize(dat.size() + 56, 0x11);  // one record slot
    dat[29] = 2;                        // NextEndingRecord
    // This is the third field definition. The sizes still add up to 51, which rounds to 56 as
    // before, so the offset is the sole finding.
    dat[512 + 2 * 768 + 172] = 43;      // Notes at 43 instead of 42: the record length stays 56
    WriteBytes(t.Path(".dat"), dat);
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    Lines lines;
    df.SetRepairLog([&](const std::string& l) { lines.push_back(l); });
    EXPECT_FALSE(df.RepairHeader(nullptr, false));
    EXPECT_EQ(lines, Lines{"Invalid field offset for field Notes in table header, error fixed"});
    ASSERT_FALSE(df.RepairBackupName().empty()) << "the record reads differently after the mend";
    EXPECT_EQ(ReadBytes(df.RepairBackupName()), dat);
    EXPECT_EQ(df.GetFieldDefinitionByPos(3)->Offset, 42);
}

// Shows the three stages on one open file: verification reports and leaves the bytes, repair cuts
// them, and a second verification finds nothing.
TEST(HeaderRepair, BlobRepairOnDiskCutsSurplusBytes) {
    TSampleTable t;
    t.Create();
    auto blb = ReadBytes(t.Path(".blb"));
    // Blocks in this sample are 512 bytes. NextEndingBlock is set to 2 for the one whole block, so
    // just the 5 stray bytes are wrong.
    blb.resize(blb.size() + 512 + 5, 0);  // one block and 5 stray bytes
    blb[29] = 2;                          // NextEndingBlock
    WriteBytes(t.Path(".blb"), blb);
    TDataFile df(&t.owner);
    t.Open(df, ".dat");
    TBlobFile bf(&t.owner, &df);
    t.Open(bf, ".blb");
    Lines lines;
    bf.SetRepairLog([&](const std::string& l) { lines.push_back(l); });
    EXPECT_FALSE(bf.RepairHeader(nullptr, true));
    EXPECT_EQ(lines, Lines{"BLOB blocks not aligned on even block size boundaries"});
    EXPECT_EQ(ReadBytes(t.Path(".blb")).size(), 512u + 512 + 5) << "verification leaves the file alone";
    // The log appends to the same vector, so the verification line has to go before the repair
    // lines are compared.
    lines.clear();
    EXPECT_FALSE(bf.RepairHeader(nullptr, false));
    EXPECT_EQ(lines, Lines{"BLOB blocks not aligned on even block size boundaries, error fixed"});
    // The file is already shorter when RepairHeader returns, with no separate header write in this
    // test.
    EXPECT_EQ(ReadBytes(t.Path(".blb")).size(), 512u + 512);
    EXPECT_TRUE(bf.RepairHeader(nullptr, true));
}
