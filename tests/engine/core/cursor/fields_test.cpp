// Field values through a cursor, record defaults, validity checks, counters, the record hash and
// the full-text parameters.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine/errors.h"
#include "engine/core/engine/textwords.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

using dbtest::ErrorOf;

// Drives a cursor against small tables made for one test at a time. Where values are tested, the
// working object is a record image: a byte vector of RecordSize() bytes that PutField writes and
// GetField reads, with a flag byte in front of each value that is zero for null, so a zeroed image
// is a record of nulls. Defaults, limits and hashes are computed on such images without storing
// them. The counter and slot tests go on to the data file, and the full-text tests to pages of the
// index file, closing the cursor and opening the table again to see what was kept.
class CursorFieldsTest : public CursorTest {
protected:
    // The name matters only when a test needs a second table beside the first, as
    // RecordHashSkipsBlobSlots does with "plain".
    TDataCursor& Table(std::vector<TFieldDefinition> fields, const std::string& name = "t") {
        MakeTable(name, std::move(fields));
        return Open(name);
    }
};

// One image r is reused for all fields, so each check reads what the latest PutField left there.
TEST_F(CursorFieldsTest, StringsBooleansBlobsAndPseudoFields) {
    TFieldDefinition fixed = F(2, "Code", fldSTRING, 6, fldstFIXED);
    TFieldDefinition upper = F(3, "Upper", fldSTRING, 6);
    upper.CharCase = 2;
    TDataCursor& c = Table({F(1, "Name", fldSTRING, 6), fixed, upper, F(4, "Flag", fldBOOLEAN),
                            F(5, "Notes", fldBLOB, 0, fldstMEMO)});
    std::vector<uint8_t> r(c.RecordSize(), 0);
    // Blank and empty text must stay distinguishable, so a null comes back as a marker that no
    // input here produces.
    auto text = [&](int16_t field) {
        char buf[16] = {};
        bool blank = false;
        c.GetField(field, r.data(), buf, blank);
        return blank ? std::string("<null>") : std::string(buf);
    };
    struct Case {
        int16_t field;
        const char* in;
        const char* out;
    };
    // Trailing blanks are dropped from a plain string and kept in a fixed one, and text that is
    // nothing but blanks becomes null. Ten characters put into a length of 6 are cut to "abcdef".
    // CharCase 2 raises accented letters too: E7 and E3 become C7 and C3.
    const Case cases[] = {
        {1, "ab   ", "ab"},           {2, "ab   ", "ab   "},     {1, "     ", "<null>"},
        {1, "", "<null>"},            {1, "abcdefghij", "abcdef"}, {3, "\xe7" "\xe3o", "\xc7\xc3O"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        c.PutField(k.field, r.data(), k.in);
        EXPECT_EQ(text(k.field), k.out);
    }
    // Any nonzero input counts as true: 2 goes in and 1 is read back.
    const uint16_t two = 2;
    c.PutField(4, r.data(), &two);
    uint16_t flag = 0;
    bool blank = true;
    c.GetField(4, r.data(), &flag, blank);
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(blank);
    // A BLOB set NULL keeps its block number.
    const int32_t block = 42;
    c.PutField(5, r.data(), &block);
    // Offset is the position of the flag byte, with the value right behind it. Setting it by hand
    // makes sure the slot is not null before the next call nulls it.
    r[c.GetFieldDefinition(5)->Offset] = 1;
    c.PutField(5, r.data(), nullptr);
    int32_t got = 0;
    c.GetField(5, r.data(), &got, blank);
    EXPECT_TRUE(blank);
    EXPECT_EQ(got, 42);
    // The record ID never reads blank.
    PutRecordID(r.data(), 77);
    // Field number -1 addresses the record ID, which has no field definition in the table.
    c.GetField(-1, r.data(), &got, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(got, 77);
    // Names are matched without regard to case. A name, position or number the table lacks raises
    // an error instead of returning null: here position 6 of five fields, and number 9.
    EXPECT_EQ(c.GetFieldDefinitionByName("nOtEs")->FieldNum, 5);
    EXPECT_EQ(ErrorOf([&] { c.GetFieldDefinitionByName("Missing"); }), KORVEL_OUTOFRANGE);
    EXPECT_EQ(ErrorOf([&] { c.GetFieldDefinitionByPos(6); }), KORVEL_OUTOFRANGE);
    EXPECT_EQ(ErrorOf([&] { c.GetFieldDefinitionByNumber(9); }), KORVEL_OUTOFRANGE);
    EXPECT_TRUE(c.FieldExists("FLAG"));
    EXPECT_EQ(c.GetFieldDefinitionByPos(1)->FieldOrigin, "t.Name");
}

TEST_F(CursorFieldsTest, ExpressionFieldsFollowTheRecordAndAreComputedOnWrite) {
    TDataCursor& c = Table({F(1, "A", fldINTEGER), F(2, "B", fldINTEGER)});
    // Taken before the mapping is set, because the expression field is laid out behind the stored
    // record and makes RecordSize() grow.
    const uint16_t stored = c.RecordSize();
    std::vector<TFieldDefinition> mapping = {*c.GetFieldDefinitionByPos(1), *c.GetFieldDefinitionByPos(2),
                                             F(3, "Twice", fldINTEGER)};
    // Only the address is used, as a non-null token list; the evaluator below never looks at it.
    int token = 0;
    mapping[2].ExpressionField = true;
    mapping[2].ExpressionTokens = &token;
    c.SetFieldMapping(mapping);
    EXPECT_TRUE(c.HasExpressionFields());
    EXPECT_EQ(c.GetFieldDefinitionByPos(3)->Offset, stored);
    // An integer takes 5 bytes: its flag byte and 4 bytes of value.
    EXPECT_EQ(c.RecordSize(), stored + 5);
    // The evaluator (installed by the query layer) computes Twice = 2 * A.
    TDataCursor::SetExpressionEvaluator([](TDataCursor& cursor, const TFieldDefinition& f, uint8_t* record) {
        int32_t a = 0;
        bool blank = true;
        cursor.GetField(1, record, &a, blank);
        const int32_t twice = 2 * a;
        // The last argument, true, is what lets the evaluator write to an expression field. A null
        // A gives a null Twice.
        cursor.PutField(static_cast<int16_t>(f.FieldNum), record, blank ? nullptr : &twice, true);
    });
    std::vector<uint8_t> r(c.RecordSize(), 0);
    const int32_t a = 21;
    c.PutField(1, r.data(), &a);
    // The evaluator is static and so shared by all cursors; left installed, it would run in later
    // tests. Removing it before the read also proves that Twice was computed by PutField on A (21
    // gives 42) and not by GetField.
    TDataCursor::SetExpressionEvaluator(nullptr);
    int32_t twice = 0;
    bool blank = true;
    c.GetField(3, r.data(), &twice, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(twice, 42);
    // Writing the expression field itself needs WriteToExpressions.
    const int32_t other = 5;
    // Without the write flag the call is ignored without an error, so 42 stays in place of 5.
    c.PutField(3, r.data(), &other);
    c.GetField(3, r.data(), &twice, blank);
    EXPECT_EQ(twice, 42);
}

TEST_F(CursorFieldsTest, DefaultsOfEveryType) {
    std::vector<TFieldDefinition> fields = {F(1, "S", fldSTRING, 40), F(2, "D", fldDATE),       F(3, "B", fldBOOLEAN),
                                            F(4, "I", fldINTEGER),    F(5, "F", fldFLOAT),      F(6, "M", fldBCD),
                                            F(7, "T", fldTIME),       F(8, "TS", fldTIMESTAMP), F(9, "L", fldLARGEINT),
                                            F(10, "G", fldSTRING, 38), F(11, "None", fldINTEGER)};
    // One text for each field above, in the same order. The blanks around the first one test that
    // leading blanks are kept and the trailing one is dropped.
    const char* defaults[] = {"  Ol\xe1 ", "2024-02-29", "true", "-12", "2.5", "10.25", "08:30:00",
                              "2024-01-02 03:04:05", "-9000000000", "CURRENT_GUID", ""};
    for (size_t i = 0; i < fields.size(); ++i) fields[i].Default = defaults[i];
    fields[5].Decimals = 2;
    TDataCursor& c = Table(fields);
    ASSERT_TRUE(c.HasDefaultValues());
    // Filled with garbage so that a field InitRecord fails to set shows up, the one left null
    // included.
    std::vector<uint8_t> r(c.RecordSize(), 0xAA);
    c.InitRecord(r.data());
    uint8_t v[64];
    bool blank = true;
    // The buffer is cleared before each read, so a short value is not mixed with bytes of a longer
    // one read earlier.
    auto get = [&](int16_t f) {
        std::memset(v, 0, sizeof v);
        c.GetField(f, r.data(), v, blank);
    };
    get(1);
    EXPECT_STREQ(reinterpret_cast<char*>(v), "  Ol\xe1");
    get(2);
    EXPECT_EQ(ReadValue<int32_t>(v), DateTimeToDayNumber(SqlTextToDate("2024-02-29")));
    get(3);
    EXPECT_EQ(ReadValue<uint16_t>(v), 1);
    get(4);
    EXPECT_EQ(ReadValue<int32_t>(v), -12);
    get(5);
    EXPECT_EQ(ReadValue<double>(v), 2.5);
    get(6);
    TBcd bcd;
    std::memcpy(&bcd, v, sizeof bcd);
    // Currency is scaled by 10,000, so 10.25 is 102500.
    EXPECT_EQ(BcdToCurrency(bcd), 102500);
    get(7);
    // A time is held as milliseconds since midnight: 510 minutes make 30,600,000.
    EXPECT_EQ(ReadValue<int32_t>(v), (8 * 60 + 30) * 60 * 1000);
    get(8);
    double stamp = 0;
    ASSERT_TRUE(TryDateTimeToTimeStampValue(SqlTextToTimeStamp("2024-01-02 03:04:05"), stamp));
    EXPECT_EQ(ReadValue<double>(v), stamp);
    get(9);
    // The value lies outside the 32-bit range, so a conversion through int32 would show here.
    EXPECT_EQ(ReadValue<int64_t>(v), -9000000000LL);
    get(10);
    // A GUID in text form is 36 characters and two braces, which fills the field's 38 exactly.
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(v)), 38u);
    EXPECT_EQ(v[0], '{');
    get(11);
    EXPECT_TRUE(blank);
    // The value bytes behind the null flag must not show the 0xAA the image was filled with.
    EXPECT_EQ(ReadValue<int32_t>(v), 0);
}

TEST_F(CursorFieldsTest, ValidityChecks) {
    // Limits are given as text whatever the field's type.
    auto field = [](uint16_t n, const char* name, uint8_t type, uint16_t length, bool required, const char* min,
                    const char* max) {
        TFieldDefinition f = F(n, name, type, length);
        f.Required = required;
        f.Minimum = min;
        f.Maximum = max;
        return f;
    };
    TDataCursor& c = Table({field(1, "Name", fldSTRING, 10, false, "B", ""), field(2, "Req", fldSTRING, 10, true, "", ""),
                            field(3, "Flag", fldBOOLEAN, 0, false, "TRUE", ""), field(4, "Off", fldBOOLEAN, 0, false, "", "FALSE"),
                            field(5, "At", fldTIME, 0, false, "08:00", ""), field(6, "Big", fldLARGEINT, 0, false, "5000000000", ""),
                            field(7, "Qty", fldINTEGER, 0, false, "1", "10")});
    ASSERT_TRUE(c.HasValidityChecks());
    // Starts from a record that passes, lets fill spoil one field and returns the error code, 0
    // for none. Flag, Off and Big sit exactly on their limits, which shows that limits are
    // inclusive. Qty is not set and so stays null.
    auto valid = [&](const std::function<void(uint8_t*)>& fill) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        const char* name = "Bob";
        const char* req = "x";
        const uint16_t t = 1, f = 0;
        const int32_t at = 9 * 3600000;
        const int64_t big = 5000000000LL;
        c.PutField(1, r.data(), name);
        c.PutField(2, r.data(), req);
        c.PutField(3, r.data(), &t);
        c.PutField(4, r.data(), &f);
        c.PutField(5, r.data(), &at);
        c.PutField(6, r.data(), &big);
        fill(r.data());
        return ErrorOf([&] { c.CheckRecordValidity(r.data()); });
    };
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> fill;
        uint16_t error;
    };
    // The cases capture these by reference, so they must live until the loop below has run.
    const uint16_t no = 0, yes = 1;
    // 07:59 is 28,740,000 ms, one minute short of the 28,800,000 of the minimum 08:00.
    const int32_t early = 7 * 3600000 + 59 * 60000, late = 23 * 3600000, qty0 = 0, qty11 = 11;
    const int64_t below = 4999999999LL;
    // Null is treated differently by type: a null string is compared and fails the minimum "B",
    // while a null integer skips its limits. Three blanks fail the required check because they are
    // stored as null.
    const std::vector<Case> cases = {
        {"all set", [](uint8_t*) {}, 0},
        {"name below B", [&](uint8_t* r) { c.PutField(1, r, "A"); }, KORVEL_MINVALERR},
        {"NULL name compares as empty text", [&](uint8_t* r) { c.PutField(1, r, nullptr); }, KORVEL_MINVALERR},
        {"required given blanks", [&](uint8_t* r) { c.PutField(2, r, "   "); }, KORVEL_REQDERR},
        {"FALSE below TRUE", [&](uint8_t* r) { c.PutField(3, r, &no); }, KORVEL_MINVALERR},
        {"TRUE above FALSE", [&](uint8_t* r) { c.PutField(4, r, &yes); }, KORVEL_MAXVALERR},
        {"07:59 below 08:00", [&](uint8_t* r) { c.PutField(5, r, &early); }, KORVEL_MINVALERR},
        {"23:00", [&](uint8_t* r) { c.PutField(5, r, &late); }, 0},
        {"largeint one below a 64-bit minimum", [&](uint8_t* r) { c.PutField(6, r, &below); }, KORVEL_MINVALERR},
        {"NULL integer passes its limits", [&](uint8_t* r) { c.PutField(7, r, nullptr); }, 0},
        {"integer below", [&](uint8_t* r) { c.PutField(7, r, &qty0); }, KORVEL_MINVALERR},
        {"integer above", [&](uint8_t* r) { c.PutField(7, r, &qty11); }, KORVEL_MAXVALERR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(valid(k.fill), k.error);
    }
}

TEST_F(CursorFieldsTest, AutoIncrementAndRecordIDs) {
    TDataCursor& c = Table({F(1, "A", fldINTEGER, 0, fldstAUTOINC), F(2, "B", fldINTEGER, 0, fldstAUTOINC),
                            F(3, "Name", fldSTRING, 10)});
    ASSERT_TRUE(c.HasAutoIncFields());
    // Reads the stored row straight from the data file by its record number, not through the
    // cursor's position. The buffer must be given back with PutBuffer after copying, and the + 1
    // steps over the flag byte.
    auto values = [&](int32_t number) {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        TBuffer* b = nullptr;
        EXPECT_TRUE(c.DataTable()->DataFile().GetBuffer(nullptr, 0, number, false, 0, b));
        std::memcpy(r.data(), b->Buffer(), r.size());
        c.DataTable()->DataFile().PutBuffer(b);
        return std::make_pair(ReadValue<int32_t>(r.data() + c.GetFieldDefinition(1)->Offset + 1),
                              ReadValue<int32_t>(r.data() + c.GetFieldDefinition(2)->Offset + 1));
    };
    const int32_t n1 = Append(c, [](TDataCursor&, uint8_t*) {});
    EXPECT_EQ(values(n1), std::make_pair(1, 1));
    const int32_t explicitValue = 500;
    // An explicit value above the counter moves it to 500. Both fields draw on the one table
    // counter, so the next row gets 501 in each.
    Append(c, [&](TDataCursor& cc, uint8_t* r) { cc.PutField(1, r, &explicitValue); });
    EXPECT_EQ(c.LastAutoIncID(), 500);
    const int32_t n3 = Append(c, [](TDataCursor&, uint8_t*) {});
    EXPECT_EQ(values(n3), std::make_pair(501, 501));
    EXPECT_EQ(session.SessionLastAutoInc(), 501);
    // After the largest value the counter wraps to 1 and goes on from what is stored.
    c.WriteLockTable();
    // The new counter is flushed while the write lock is still held, so the append that follows
    // starts from the stored value.
    c.SetLastAutoIncID(INT32_MAX);
    c.FlushBuffers(true, false, true, false, false);
    c.WriteUnlockTable();
    const int32_t n4 = Append(c, [](TDataCursor&, uint8_t*) {});
    EXPECT_EQ(values(n4), std::make_pair(1, 1));
    EXPECT_EQ(c.LastAutoIncID(), 1);
    // Record IDs have a counter of their own: four rows were appended, and neither the 500 nor the
    // wrap touched it.
    EXPECT_EQ(c.LastRecordID(), 4);
    // Record IDs: a lower explicit ID leaves the counter, a higher one moves it.
    std::vector<uint8_t> r(c.RecordSize(), 0);
    PutRecordID(r.data(), 2);
    // With true the ID already in the record is kept and the counter only raised if it is lower;
    // with false the record gets the next ID, 41 after 40.
    c.SetRecordID(r.data(), true);
    EXPECT_EQ(c.LastRecordID(), 4);
    PutRecordID(r.data(), 40);
    c.SetRecordID(r.data(), true);
    EXPECT_EQ(c.LastRecordID(), 40);
    c.SetRecordID(r.data(), false);
    EXPECT_EQ(GetRecordID(r.data()), 41);
    c.SetSuppressRecordIDs(true);
    // While IDs are suppressed the call leaves the record alone; otherwise it would now hold 42.
    c.SetRecordID(r.data(), false);
    EXPECT_EQ(GetRecordID(r.data()), 41);
}

TEST_F(CursorFieldsTest, FreeRecordSlotsAreReusedFirst) {
    MakeTable("slots", {F(1, "N", fldINTEGER)});
    TDataCursor c(Db());
    c.SetTableName("slots");
    c.SetExclusive(true);
    c.OpenCursor();
    // Takes a slot, marks it live and releases the buffer, as every buffer taken must be put back.
    // The list starts empty, so the first three calls extend the file with slots 1, 2 and 3.
    auto take = [&] {
        TRecord* r = c.TakeFreeRecord();
        const int32_t n = r->Number();
        EXPECT_EQ(r->OriginalNumber(), n);
        r->SetStatus(rsLive);
        c.PutRecordBuffer(r);
        return n;
    };
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 2);
    EXPECT_EQ(take(), 3);
    // Slot 3 is returned last and therefore heads the list.
    for (int32_t n : {1, 3}) {
        TRecord* r = nullptr;
        ASSERT_TRUE(c.GetRecordBuffer(n, false, 0, r));
        c.ReturnRecordToFreeList(r);
        c.PutRecordBuffer(r);
    }
    // Last returned, first taken; then a new slot at the end.
    EXPECT_EQ(take(), 3);
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(take(), 4);
}

TEST_F(CursorFieldsTest, RecordHashSkipsBlobSlots) {
    TDataCursor& c = Table({F(1, "Name", fldSTRING, 10), F(2, "Notes", fldBLOB, 0, fldstMEMO)});
    std::vector<uint8_t> a(c.RecordSize(), 0), b(c.RecordSize(), 0);
    c.PutField(1, a.data(), "x");
    c.PutField(1, b.data(), "x");
    // A BLOB field's slot holds a block number, which may differ between records that are
    // otherwise equal.
    const int32_t blockA = 3, blockB = 9;
    c.PutField(2, a.data(), &blockA);
    c.PutField(2, b.data(), &blockB);
    auto same = [](const TMD5Digest& x, const TMD5Digest& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_TRUE(same(c.CalcRecordHash(a.data()), c.CalcRecordHash(b.data())));
    c.PutField(1, b.data(), "y");
    EXPECT_FALSE(same(c.CalcRecordHash(a.data()), c.CalcRecordHash(b.data())));
    // The counterpart: a second field that is an integer does count, so null and 1 give different
    // hashes.
    TDataCursor& plain = Table({F(1, "Name", fldSTRING, 10), F(2, "N", fldINTEGER)}, "plain");
    std::vector<uint8_t> p(plain.RecordSize(), 0), q(plain.RecordSize(), 0);
    const int32_t one = 1;
    plain.PutField(2, q.data(), &one);
    EXPECT_FALSE(same(plain.CalcRecordHash(p.data()), plain.CalcRecordHash(q.data())));
}

TEST_F(CursorFieldsTest, FullTextParametersRoundTripThroughPages) {
    MakeTable("text", {F(1, "Name", fldSTRING, 10)});
    {
        TDataCursor& c = Open("text");
        TLocaleStringList defaults;
        TCharSet space, include;
        // A table whose parameters were never set reports the defaults.
        GetDefaultTextIndexParams(defaults, space, include);
        EXPECT_EQ(c.TextStopWords().Strings(), defaults.Strings());
        EXPECT_EQ(c.TextSpaceChars(), space);
        // A first word that fills the first page exactly (count, length, 4075 bytes), then more.
        std::vector<std::string> words = {std::string(4075, 'a'), "de", "para"};
        TCharSet s, i;
        s.set(' ');
        i.set('x');
        c.SetTextIndexParams(&words, s, i);
        // The cursor is closed so that the words read next cannot come from its memory.
        delete &c;
    }
    TDataCursor& again = Open("text");
    const std::vector<std::string>& got = again.TextStopWords().Strings();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].size(), 4075u);
    EXPECT_TRUE(again.TextSpaceChars().test(' '));
    EXPECT_TRUE(again.TextIncludeChars().test('x'));
    // Exactly one character is set, so nothing of the default set was merged in.
    EXPECT_EQ(again.TextIncludeChars().count(), 1u);
    // Fewer words written later leave the older chain; reading stops after the count.
    std::vector<std::string> one = {"so"};
    again.SetTextIndexParams(&one, TCharSet{}, TCharSet{});
    delete &again;
    EXPECT_EQ(Open("text").TextStopWords().Strings(), std::vector<std::string>{"so"});
}

TEST_F(CursorFieldsTest, ADamagedParameterChainIsReported) {
    MakeTable("text", {F(1, "Name", fldSTRING, 10)});
    TDataCursor& c = Open("text");
    // Point the chain at the primary index's root, a page of another type.
    Append(c, [](TDataCursor& cc, uint8_t* r) { cc.PutField(1, r, "x"); });
    const int32_t root = c.DataTable()->IndexFile().GetRootPageNumber(0);
    // The appended row gives the index a root page; without one there would be no foreign page to
    // point at.
    ASSERT_GT(root, 0);
    c.DataTable()->IndexFile().SetDataRootPageNumber(kTextIndexSlot, root);
    // The page type is checked while the chain is read, so index keys are reported as damage and
    // not returned as words.
    EXPECT_EQ(ErrorOf([&] { c.TextStopWords(); }), KORVEL_INDEXCORRUPT);
}

}  // namespace
}  // namespace korvel::cursortest
