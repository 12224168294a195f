// The full-text index of a table (string and memo fields): its keys after appends, modifies and
// deletes, TEXTSEARCH and TEXTOCCURS through the expression engine's cursor seam, and searches
// answered from the index, against a word matcher written here over random texts.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/database/table.h"
#include "engine/core/engine/engine.h"
#include "engine/core/filters/filter.h"
#include "engine/core/maintenance/repair.h"
#include "engine/core/fulltext/expr_cursor.h"
#include "engine/core/fulltext/words.h"
#include "engine/lib/expr/eval.h"
#include "engine/lib/expr/operators.h"
#include "engine/lib/expr/parser.h"
#include "engine/lib/expr/verifier.h"
#include "engine/lib/support/types.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/cursor/test_util.h"

namespace korvel::cursortest {
namespace {

// Tables with a string and a memo field are changed through the cursor, and the resulting
// full-text keys are read straight from the index tree and compared with sets of expected keys.
// Searches are then checked by record slot, and filters by ID, against hand-written results or the
// matcher in this file. TTextEvaluation covers the other path, where a parsed expression reaches
// the cursor through an adapter with no stored record involved. The upkeep hook, the text filter
// callback and the evaluator services are shared beyond one cursor, so a test that sets one must
// take it off again.
constexpr int16_t kID = 1, kTitle = 2, kNotes = 3, kCode = 4;

// Title and Notes are full-text fields; Code is not.
std::vector<TFieldDefinition> TextFields() {
    return {F(1, "ID", fldINTEGER), F(2, "Title", fldSTRING, 60), F(3, "Notes", fldBLOB, 0, fldstMEMO),
            F(4, "Code", fldSTRING, 10)};
}

// One key of the full-text index: field, word, record ID and record slot.
struct TTextKey {
    uint16_t Field;
    std::string Word;
    // The tests number their records from 1 in the order they append them, and the expected keys
    // use that number here.
    int32_t RecordID;
    int32_t Slot;
    // Orders by field, word and record ID, the order in which the key bytes hold them. The slot
    // comes last, so that two keys differing only in slot stay separate in a set.
    bool operator<(const TTextKey& o) const {
        return std::tie(Field, Word, RecordID, Slot) < std::tie(o.Field, o.Word, o.RecordID, o.Slot);
    }
    // Comparing two sets uses this operator on their elements, while the sets themselves are
    // ordered by the one above; both must cover the same four members.
    bool operator==(const TTextKey& o) const {
        return Field == o.Field && Word == o.Word && RecordID == o.RecordID && Slot == o.Slot;
    }
};
// Lets a failed comparison print keys in readable form, for example 2:CAR:1@5 for field 2, record
// ID 1 and slot 5.
std::ostream& operator<<(std::ostream& out, const TTextKey& k) {
    return out << k.Field << ":" << k.Word << ":" << k.RecordID << "@" << k.Slot;
}

class FullTextTest : public CursorTest {
protected:
    // Creates the table and returns the cursor that made it, ready for writing. With textIndex
    // false the definitions stay empty, which gives the same columns without full-text keys for
    // comparison. The cursor is allocated with new; the repair test closes and deletes the ones it
    // gets from here.
    TDataCursor& Create(const std::string& name, int32_t locale = 0, bool textIndex = true) {
        TIndexDefinitions defs;
        if (textIndex) {
            defs[kTextIndexSlot].KeyFields[0] = kTitle;
            defs[kTextIndexSlot].KeyFields[1] = kNotes;
        }
        auto* c = new TDataCursor(Db());
        c->SetTableName(name);
        c->SetExclusive(true);
        c->CreateTable(locale, 1, 0, false, "", "Textos", 4096, 512, 0, nullptr, {}, {}, false, TextFields(), 0, defs,
                       true);
        return *c;
    }

    // Appends a record; an empty memo stays NULL.
    static int32_t Put(TDataCursor& c, int32_t id, const std::string& title, const std::string& notes,
                       const std::string& code = "x") {
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.InitRecord(r.data());
        c.PutField(kID, r.data(), &id);
        // An empty title is not written at all, so the field keeps the state InitRecord gave it.
        if (!title.empty()) c.PutField(kTitle, r.data(), title.c_str());
        c.PutField(kCode, r.data(), code.c_str());
        SetNotes(c, r, notes);
        c.AppendRecord(r.data());
        // The memo's buffer is released once the record is stored. The random test makes hundreds
        // of writes on one cursor, so buffers left open would pile up. The slot is read afterwards
        // because the append puts it into the record buffer.
        if (c.ValidBlobHandle(kNotes, r.data())) c.FreeBlob(kNotes, r.data());
        return GetRecordNo(r.data());
    }

    // Replaces the whole memo. The BLOB has to be open before it can be changed, and it is cut to
    // zero length first, so that "boat" over "car wash, car!" leaves no tail of the old text.
    // Empty text stops after the cut.
    static void SetNotes(TDataCursor& c, std::vector<uint8_t>& r, const std::string& notes) {
        int32_t size = 0;
        c.OpenBlob(kNotes, r.data(), kBlobOpenWrite, false, false, size);
        c.TruncateBlob(kNotes, r.data(), 0);
        if (!notes.empty()) c.PutBlob(kNotes, r.data(), 0, notes.data(), static_cast<int32_t>(notes.size()));
    }

    // Positions on the record with this ID and starts an edit of it.
    static std::vector<uint8_t> Edit(TDataCursor& c, int32_t id) {
        // Scans from the first record, comparing the ID column, so the cost grows with the table.
        // On a match the record is read again with the edit flag, and the caller has to end that
        // edit with ModifyRecord or CancelRecord.
        std::vector<uint8_t> r(c.RecordSize(), 0);
        c.SetToBegin();
        while (c.GetNextRecord(r.data()) == 0) {
            int32_t v = 0;
            bool blank = true;
            c.GetField(kID, r.data(), &v, blank);
            if (v == id) {
                EXPECT_EQ(c.GetCurrentRecord(r.data(), true), 0);
                return r;
            }
        }
        // This failure does not stop the test: the caller goes on with the buffer as the scan left
        // it, so later failures may only follow from this one.
        ADD_FAILURE() << "no record " << id;
        return r;
    }

    static void Modify(TDataCursor& c, int32_t id, const std::string* title, const std::string* notes,
                       const std::string* code = nullptr) {
        std::vector<uint8_t> r = Edit(c, id);
        // A null pointer means the field is left alone, while an empty string sets the title to
        // NULL. Notes differ slightly: empty text truncates the memo through SetNotes.
        if (title) c.PutField(kTitle, r.data(), title->empty() ? nullptr : title->c_str());
        if (code) c.PutField(kCode, r.data(), code->c_str());
        if (notes) SetNotes(c, r, *notes);
        c.ModifyRecord(r.data());
        if (c.ValidBlobHandle(kNotes, r.data())) c.FreeBlob(kNotes, r.data());
    }

    static void Delete(TDataCursor& c, int32_t id) {
        std::vector<uint8_t> r = Edit(c, id);
        // Edit served only to find the record and fill the buffer, so the edit it began is given
        // up before the record is deleted.
        c.CancelRecord();
        c.DeleteRecord(r.data());
    }

    // Every key of the full-text index, read from its tree.
    static std::set<TTextKey> IndexKeys(TDataCursor& c) {
        // Reads the tree directly and not through a search, so a fault in searching cannot hide
        // one in the upkeep. The key description needs the table's physical fields in position
        // order, counted from 1, and the table's locale.
        std::vector<TFieldDefinition> fields;
        for (uint16_t i = 1; i <= c.PhysicalFieldCount(); ++i) fields.push_back(*c.GetPhysicalFieldDefinitionByPos(i));
        TIndexFile& ix = c.DataTable()->IndexFile();
        TIndexFilePages pages(ix, nullptr);
        TIndexTree tree(ix, pages,
                        DescribeIndexKey(ix.GetIndexDefinition(kTextIndexSlot), fields,
                                         static_cast<uint32_t>(c.LocaleID()), kTextIndexSlot));
        std::set<TTextKey> keys;
        TTreePosition pos;
        if (!tree.MoveToFirst(TTreeView{}, pos)) return keys;
        // MoveToFirst already stands on a key, so the body runs before the first step. An empty
        // tree has returned above.
        do {
            const uint8_t* k = pos.Key();
            TTextKey t;
            // Key layout: byte 0 is 1, as checked below, bytes 1 and 2 hold the field number with
            // the high byte first, 3 to 63 the word, and 64 to 67 the record ID. The word ends at
            // a zero byte or after 61 bytes, whichever comes first.
            t.Field = static_cast<uint16_t>(k[1] << 8 | k[2]);
            t.Word = std::string(reinterpret_cast<const char*>(k + 3), strnlen(reinterpret_cast<const char*>(k + 3), 61));
            const uint32_t raw = static_cast<uint32_t>(k[64]) << 24 | static_cast<uint32_t>(k[65]) << 16 |
                                 static_cast<uint32_t>(k[66]) << 8 | k[67];
            // The ID is stored high byte first with its sign bit flipped, which makes negative
            // numbers sort before positive ones byte by byte. ID 1 is stored as 80 00 00 01 and
            // turns back into 1 here.
            t.RecordID = static_cast<int32_t>(raw ^ 0x80000000u);
            t.Slot = pos.RecordNumber();
            EXPECT_EQ(k[0], 1);
            keys.insert(t);
            tree.MoveBy(1, TTreeView{}, pos);
        } while (!pos.AtEOF);
        return keys;
    }

    static std::set<int32_t> Slots(const TDataBitmap& b) {
        std::set<int32_t> out;
        // n is both the place to search from and the result, so the loop needs no step of its own.
        for (int32_t n = 0; b.NextBitSet(n);) out.insert(n);
        return out;
    }
    static std::set<int32_t> Search(TDataCursor& c, int16_t field, const std::string& text) {
        TDataBitmap b;
        // The call must report that the index serves the field. The bitmap must also span the data
        // file's used blocks, deleted ones included, since its bits are slots and not positions
        // among live records.
        EXPECT_TRUE(c.TextSearchBitmap(static_cast<uint16_t>(field), text, b));
        EXPECT_EQ(b.BitCount(), c.DataTable()->DataFile().IOBlocksUsed());
        return Slots(b);
    }
};

TEST_F(FullTextTest, KeysFollowAppendsModifiesAndDeletes) {
    TDataCursor& c = Create("keys");
    using K = TTextKey;
    const int32_t one = Put(c, 1, "The red car", "car wash, car!");
    const int32_t two = Put(c, 2, "Blue boat", "");
    // A stop word gives no key; a word twice in a value gives one; two fields give two keys.
    std::set<K> expected{{kTitle, "CAR", 1, one},  {kTitle, "RED", 1, one},  {kNotes, "CAR", 1, one},
                         {kNotes, "WASH", 1, one}, {kTitle, "BLUE", 2, two}, {kTitle, "BOAT", 2, two}};
    EXPECT_EQ(IndexKeys(c), expected);

    // A change of a field that is not indexed leaves the keys alone.
    const std::string code = "y";
    Modify(c, 1, nullptr, nullptr, &code);
    EXPECT_EQ(IndexKeys(c), expected);
    // A real record buffer is needed, and Edit is the way to get one. Passed as both new and old
    // record it contains no change, and the update must then report that it did nothing.
    std::vector<uint8_t> r = Edit(c, 1);
    c.CancelRecord();
    EXPECT_FALSE(c.UpdateTextIndexEntries(one, r.data(), r.data()));

    // Only the words that changed are replaced.
    const std::string title = "red bicycle", notes = "boat";
    // "The red car" becomes "red bicycle": RED stays, the title's CAR goes and BICYCLE comes. The
    // CAR of Notes is a key of its own and must survive.
    Modify(c, 1, &title, nullptr);
    expected.erase({kTitle, "CAR", 1, one});
    expected.insert({kTitle, "BICYCLE", 1, one});
    EXPECT_EQ(IndexKeys(c), expected);
    Modify(c, 1, nullptr, &notes);
    expected.erase({kNotes, "CAR", 1, one});
    expected.erase({kNotes, "WASH", 1, one});
    expected.insert({kNotes, "BOAT", 1, one});
    EXPECT_EQ(IndexKeys(c), expected);
    // A title set to NULL loses its words.
    const std::string none;
    Modify(c, 2, &none, nullptr);
    expected.erase({kTitle, "BLUE", 2, two});
    expected.erase({kTitle, "BOAT", 2, two});
    EXPECT_EQ(IndexKeys(c), expected);

    // Record 2 has lost its title and had no notes, so deleting record 1 must leave the index
    // empty.
    Delete(c, 1);
    EXPECT_EQ(IndexKeys(c), std::set<K>{});
    // The freed slot is taken again with new words.
    const int32_t three = Put(c, 3, "green", "the end");
    EXPECT_EQ(three, one);
    EXPECT_EQ(IndexKeys(c), (std::set<K>{{kTitle, "GREEN", 3, three}, {kNotes, "END", 3, three}}));
    EXPECT_TRUE(c.VerifyTextIndexEntries(three, c.CurrentRecordBuffer()));
}

// Runs the real upkeep, then fails the write, as a later step of the write would.
bool UpkeepThenFail(TDataCursor& c, uint8_t operation, int32_t n, const uint8_t* record, const uint8_t* old) {
    // The hook is taken off so that the cursor's own upkeep runs, then set again before the error
    // is raised, so that the next write of the test fails as well. Operation 0 adds, 1 updates and
    // 2 removes.
    TDataCursor::SetTextIndexMaintainer(nullptr);
    if (operation == 0) c.AddTextIndexEntries(n, record);
    if (operation == 1) c.UpdateTextIndexEntries(n, record, old);
    if (operation == 2) c.RemoveTextIndexEntries(n, record);
    TDataCursor::SetTextIndexMaintainer(&UpkeepThenFail);
    // Leaves by exception, so the function needs no return value. By this point the index has
    // already been changed, and that change is what the failed write has to undo.
    RaiseError(KORVEL_TABLEFULL, TErrorContext{});
}

bool AddingFilter(void*, const std::string&, const std::string& field, std::string& text) {
    // Only Notes gets the extra word, so HOOKED must appear under that field and not under Title.
    if (field == "Notes") text += " hooked";
    return true;
}

TEST_F(FullTextTest, StoredRecordsAreBuiltAndCheckedWordForWord) {
    TDataCursor& c = Create("stored");
    // Keys are made from the hook's text; a word is cut to 60 characters.
    engine->SetTextIndexFilterCallback(nullptr, &AddingFilter);
    // Ten characters over the limit. The search further down passes all 70 and still finds the
    // key, so search words must be cut in the same way.
    const std::string longWord(70, 'w');
    const int32_t n = Put(c, 1, longWord, "memo words");
    engine->SetTextIndexFilterCallback(nullptr, nullptr);
    const auto keys = IndexKeys(c);
    EXPECT_EQ(keys, (std::set<TTextKey>{{kTitle, std::string(60, 'W'), 1, n},
                                        {kNotes, "MEMO", 1, n},
                                        {kNotes, "WORDS", 1, n},
                                        {kNotes, "HOOKED", 1, n}}));
    EXPECT_EQ(Search(c, kTitle, longWord), (std::set<int32_t>{n}));
    // A copy, so that the checks below work on the same record whatever the cursor later does with
    // its own buffer.
    std::vector<uint8_t> stored(c.CurrentRecordBuffer(), c.CurrentRecordBuffer() + c.RecordSize());
    // Without the hook the stored record's words are those of its own text: HOOKED is extra,
    // which Verify does not mind; MEMO taken away is missed and built again.
    EXPECT_TRUE(c.VerifyTextIndexEntries(n, stored.data()));
    TIndexFile& ix = c.DataTable()->IndexFile();
    std::vector<TFieldDefinition> fields;
    for (uint16_t i = 1; i <= c.PhysicalFieldCount(); ++i) fields.push_back(*c.GetPhysicalFieldDefinitionByPos(i));
    TIndexFilePages pages(ix, nullptr);
    TIndexTree tree(ix, pages, DescribeIndexKey(ix.GetIndexDefinition(kTextIndexSlot), fields, 0, kTextIndexSlot));
    TKeyBuffer key;
    // The word is given in lower case, yet the key must be that of the stored MEMO. If it were
    // not, nothing would be removed and the next verification would not fail as expected.
    BuildTextKey(0, kNotes, "memo", 1, key.data());
    c.WriteLockTable();
    tree.RemoveKey(key.data());
    c.WriteUnlockTable();
    EXPECT_FALSE(c.VerifyTextIndexEntries(n, stored.data()));
    c.WriteLockTable();
    c.BuildTextIndexEntries(n, stored.data());
    c.WriteUnlockTable();
    EXPECT_TRUE(c.VerifyTextIndexEntries(n, stored.data()));
    // Verifying and building both need the memo's text, and neither may leave a BLOB open behind
    // it.
    EXPECT_EQ(c.OpenBlobCount(), 0);
}

TEST_F(FullTextTest, AFailedWriteTakesItsWordsBack) {
    TDataCursor& c = Create("undo");
    Put(c, 1, "alpha beta", "gamma");
    const auto before = IndexKeys(c);
    ASSERT_EQ(before.size(), 3u);
    TDataCursor::SetTextIndexMaintainer(&UpkeepThenFail);
    // The hook is static and would outlive this test. The destructor takes it off on every way out
    // of the scope, a failed ASSERT included, or the writes of later tests would fail too.
    struct TRestore {
        ~TRestore() { TDataCursor::SetTextIndexMaintainer(nullptr); }
    } restore;
    // DELTA and EPSILON were already in the index when the error came, so an unchanged key set
    // means they were taken out again.
    EXPECT_EQ(dbtest::ErrorOf([&] { Put(c, 2, "delta", "epsilon"); }), KORVEL_TABLEFULL);
    EXPECT_EQ(IndexKeys(c), before);
    const std::string title = "omega", notes = "zeta";
    EXPECT_EQ(dbtest::ErrorOf([&] { Modify(c, 1, &title, &notes); }), KORVEL_TABLEFULL);
    // The error left Modify before its own clean-up, so the open edit and the memo's buffer are
    // released here.
    c.CancelRecord();
    c.FreeAllBlobs(true);
    EXPECT_EQ(IndexKeys(c), before);
    EXPECT_EQ(dbtest::ErrorOf([&] { Delete(c, 1); }), KORVEL_TABLEFULL);
    EXPECT_EQ(IndexKeys(c), before);
    EXPECT_EQ(c.TotalRecordCount(), 1);
}

TEST_F(FullTextTest, ReadingTheParametersKeepsAReadLockTheCallerHolds) {
    {
        // The table is created and closed in a block of its own, so the cursor opened below has
        // not read the parameters yet and must do so under the lock.
        TDataCursor& c = Create("params");
        Put(c, 1, "one", "");
        c.CloseCursor();
    }
    TDataCursor& c = Open("params");
    c.ReadLockTable();
    EXPECT_GT(c.TextStopWords().Count(), 0);  // the first use reads them from the index file
    // Another process cannot write while the read lock is held.
    EXPECT_EQ(dbtest::InOtherProcess([&] {
                  TDataSession s(engine);
                  auto other = OpenDatabase(s);
                  TDataCursor& o = Open("params", other.get());
                  return dbtest::ErrorOf([&] { o.WriteLockTable(); }) != 0 ? 0 : 1;
              }),
              0);
    c.ReadUnlockTable();
}

// ---- Through the expression engine ---------------------------------------------------------------

// Evaluates filter texts over one value of Notes: the column loader hands the evaluator the value
// and the cursor as its data source, and the evaluator's services turn that into the cursor seam.
class TTextEvaluation : public IExprEvalServices {
public:
    // Installs itself as the evaluator's services until it is destroyed. That is one shared place,
    // so two of these objects must not be alive together: the first to go would remove the
    // services of both.
    explicit TTextEvaluation(TDataCursor& c) : FAdapter(c) { InstallExprEvalServices(this); }
    ~TTextEvaluation() override { InstallExprEvalServices(nullptr); }

    // The text handed over for Notes at the next Evaluate. Empty text counts as NULL.
    std::string Value;

    // Parses, verifies and evaluates, in that order: the parser needs its first token read before
    // it builds the tree, and the verifier gives the column its number and type before the value
    // is loaded. Booleans come back as TRUE or FALSE and other results as decimal text, so one
    // table of strings can hold both kinds.
    std::string Evaluate(const std::string& text) {
        TExpressionParser parser;
        parser.ErrorCode = KORVEL_INVALIDFILTER;
        parser.SetExpression(text, 1, 1);
        parser.NextToken();
        TExpTree tree(parser.ParseExpression1(FilterParseOptions));
        TExpressionVerifier verifier;
        verifier.ErrorCode = KORVEL_INVALIDFILTER;
        verifier.SetFieldCallback(this, &VerifyColumn);
        verifier.VerifyExpression(tree.get(), false, true);
        EvaluateExpression(tree.get(), this, this, &Load, 0);
        if (tree->DataType == fldBOOLEAN) return ReadValue<uint16_t>(tree->Value()) ? "TRUE" : "FALSE";
        return std::to_string(ExprIntegerValue(*tree));
    }

    TExprDataSourceKind DataSourceKind(void* d) override {
        // The adapter's address serves as the data source. Only that address is recognised as a
        // cursor, which ties the services to the pointer that Load puts on the token.
        return d == &FAdapter ? TExprDataSourceKind::Cursor : TExprDataSourceKind::Other;
    }
    IExprCursor* CursorOfDataSource(void* d) override { return d == &FAdapter ? &FAdapter : nullptr; }
    std::string TableNameOfDataSource(void*) override { return FAdapter.Cursor().TableName(); }
    IExprSubQuery* SubQueryOf(void*) override { return nullptr; }
    void CustomFunction(const std::string&, const std::vector<TCustomFunctionParam>&, const uint8_t*, uint8_t,
                        uint8_t, int32_t&, std::unique_ptr<uint8_t[]>&) override {}

private:
    static bool VerifyColumn(void*, TExpToken* token) {
        if (!ExprSameText(token->FieldName, "Notes")) return false;
        token->FieldNumber = kNotes;
        token->DataType = fldBLOB;
        token->SubType = fldstMEMO;
        token->SetDataSize(8);
        return true;
    }
    static bool Load(void* client, void*, TExpToken* t) {
        auto* self = static_cast<TTextEvaluation*>(client);
        // The value alone would not be enough: through this pointer the evaluator finds the cursor
        // that carries out TEXTSEARCH and TEXTOCCURS.
        t->DataSource = &self->FAdapter;
        SetExprText(*t, self->Value.data(), self->Value.size());
        t->IsNull = self->Value.empty();
        return true;
    }

    TDataCursorExprAdapter FAdapter;
};

// Makes RewritingFilter throw instead of adding its word. It is a global, so the guard in the test
// sets it back along with the callback.
bool gFilterFails = false;
bool RewritingFilter(void*, const std::string& table, const std::string& field, std::string& text) {
    if (gFilterFails) throw std::runtime_error("hook failed");
    if (table == "search" && field == "Notes") text += " hooked";
    return true;
}

TEST_F(FullTextTest, SearchExamplesHoldRecordByRecordAndThroughTheIndex) {
    // The name matters, because RewritingFilter changes text only for a table called "search".
    TDataCursor& c = Create("search");
    TTextEvaluation e(c);
    struct TCase {
        const char* expression;
        const char* value;
        const char* result;
    } cases[] = {
        {"TEXTSEARCH('red car' IN Notes)", "The car is red", "TRUE"},
        {"TEXTSEARCH('red car' IN Notes)", "red bicycle", "FALSE"},
        {"TEXTSEARCH('the car' IN Notes)", "car wash", "TRUE"},
        {"TEXTSEARCH('auto*' IN Notes)", "automobile", "TRUE"},
        {"TEXTSEARCH('auto*' IN Notes)", "car", "FALSE"},
        {"TEXTOCCURS('auto*' IN Notes)", "auto automobile autos", "3"},
        {"TEXTOCCURS('auto*' IN Notes)", "Auto auto", "2"},
        {"TEXTOCCURS('car the wash' IN Notes)", "car, car and the car wash", "4"},
        {"TEXTSEARCH('CAR' IN Notes)", "a Car", "TRUE"},
        // Only stop words, or no word at all: nothing passes, as through the index.
        {"TEXTSEARCH('the' IN Notes)", "the car", "FALSE"},
        {"TEXTSEARCH('' IN Notes)", "the car", "FALSE"},
        {"TEXTSEARCH('car' IN Notes)", "", "FALSE"},
    };
    // A stop word adds nothing to a count: 'car the wash' in "car, car and the car wash" is three
    // CAR plus one WASH, giving 4. A prefix counts each word it begins, so 'auto*' finds 3 in
    // "auto automobile autos".
    for (const TCase& k : cases) {
        e.Value = k.value;
        EXPECT_EQ(e.Evaluate(k.expression), k.result) << k.expression << " on " << k.value;
    }

    // The value goes through the text-index filter hook; a hook that fails leaves it as it is.
    engine->SetTextIndexFilterCallback(nullptr, &RewritingFilter);
    struct TUnhook {
        TDataEngine* E;
        ~TUnhook() {
            E->SetTextIndexFilterCallback(nullptr, nullptr);
            gFilterFails = false;
        }
    } unhook{engine};
    e.Value = "car";
    EXPECT_EQ(e.Evaluate("TEXTSEARCH('hooked' IN Notes)"), "TRUE");
    gFilterFails = true;
    // With the hook failing, the value is just "car", so the added word is no longer found while
    // the value's own word still is.
    EXPECT_EQ(e.Evaluate("TEXTSEARCH('hooked' IN Notes)"), "FALSE");
    EXPECT_EQ(e.Evaluate("TEXTSEARCH('car' IN Notes)"), "TRUE");
    gFilterFails = false;
    // Taken off before the records are stored, or their keys would contain HOOKED too.
    engine->SetTextIndexFilterCallback(nullptr, nullptr);

    // The same through the index.
    const int32_t r1 = Put(c, 1, "", "The car is red");
    const int32_t r2 = Put(c, 2, "", "red bicycle");
    const int32_t r3 = Put(c, 3, "", "car wash");
    const int32_t r4 = Put(c, 4, "", "automobile");
    const int32_t r5 = Put(c, 5, "", "auto automobile autos");
    using S = std::set<int32_t>;
    // Each search word must occur: r2 lacks CAR and r3 lacks RED, which leaves r1. Repeating a
    // word or changing its case makes no difference.
    EXPECT_EQ(Search(c, kNotes, "red car"), (S{r1}));
    EXPECT_EQ(Search(c, kNotes, "Red CAR red"), (S{r1}));
    EXPECT_EQ(Search(c, kNotes, "the car"), (S{r1, r3}));
    EXPECT_EQ(Search(c, kNotes, "auto*"), (S{r4, r5}));
    EXPECT_EQ(Search(c, kNotes, "autos*"), (S{r5}));
    EXPECT_EQ(Search(c, kNotes, "red auto*"), (S{}));
    EXPECT_EQ(Search(c, kNotes, "bicycle red*"), (S{r2}));
    EXPECT_EQ(Search(c, kNotes, "the"), (S{}));
    EXPECT_EQ(Search(c, kNotes, ""), (S{}));
    EXPECT_EQ(Search(c, kTitle, "car"), (S{}));
    // A field without full-text keys is not served.
    TDataBitmap b;
    // Besides answering false, the call must leave the bitmap untouched, which the zero size below
    // shows.
    EXPECT_FALSE(c.TextSearchBitmap(kCode, "x", b));
    EXPECT_FALSE(c.TextSearchBitmap(kID, "x", b));
    EXPECT_EQ(b.BitCount(), 0);
}

// ---- Against a word matcher written here ----------------------------------------------------------------

// Words as the default parameters cut them for the texts below (letters only, separated by
// blanks and the separators used): upper-cased, distinct.
std::set<std::string> WordsOf(const std::string& text) {
    std::set<std::string> out;
    std::string w;
    // The added blank ends the last word, so no separate step is needed after the loop.
    for (char ch : text + " ") {
        // '*' counts as part of a word, so a search such as auto* keeps its mark and comes out as
        // AUTO*.
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '*') {
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        } else if (!w.empty()) {
            out.insert(w);
            w.clear();
        }
    }
    return out;
}

bool IsStop(const std::string& w) {
    // Expects upper-cased words. The list has to agree with the stop words a table gets by
    // default, because the expected keys and matches are both worked out from it.
    static const std::set<std::string> stop{"A",  "AN", "AND",  "BE",   "FOR",  "HOW",  "IN",    "IS",
                                            "IT", "OF", "ON",   "OR",   "THAT", "THE",  "THIS",  "TO",
                                            "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
    return stop.count(w) != 0;
}

bool Matches(const std::string& search, const std::string& value) {
    const std::set<std::string> values = WordsOf(value);
    // Becomes true once a word other than a stop word has been matched. A search that is empty or
    // has only stop words therefore ends as false, although nothing in it failed.
    bool looked = false;
    for (const std::string& w : WordsOf(search)) {
        if (w.back() == '*') {
            // The prefix itself is not tested as a stop word. TH* fails on a text whose only such
            // word is THE, while A* matches AUTO but not A.
            const std::string p = w.substr(0, w.size() - 1);
            // The index holds no stop word: a prefix matches only the other words.
            if (std::none_of(values.begin(), values.end(),
                             [&](const std::string& v) { return !IsStop(v) && v.rfind(p, 0) == 0; }))
                return false;
        } else if (IsStop(w)) {
            continue;
        } else if (!values.count(w)) {
            return false;
        }
        looked = true;
    }
    return looked;
}

TEST_F(FullTextTest, SearchesAgreeWithAWordMatcherOverRandomTexts) {
    TDataCursor& c = Create("random");
    // The seed is fixed, but uniform_int_distribution is left to the standard library, so the
    // texts repeat only where the same library is used.
    std::mt19937 rng(20261212);
    const std::vector<std::string> vocabulary{"car",  "Car",  "cart", "carpet", "red",   "bed",  "the",  "a",
                                              "wash", "WASH", "auto", "autos",  "boat",  "b0at", "is",   "river",
                                              "riverbank", "x",  "xy",  "Blue", "blues", "of",   "zebra"};
    const std::vector<std::string> separators{" ", "  ", ", ", ".", "-", "\t", "; "};
    // May return empty text, so records with a NULL title or memo, and empty searches, turn up as
    // well.
    auto text = [&](int maxWords) {
        std::string t;
        const int n = std::uniform_int_distribution<int>(0, maxWords)(rng);
        for (int i = 0; i < n; ++i) {
            if (i) t += separators[rng() % separators.size()];
            t += vocabulary[rng() % vocabulary.size()];
        }
        return t;
    };
    struct TRow {
        std::string Title, Notes;
    };
    std::map<int32_t, TRow> rows;  // by ID
    std::map<int32_t, int32_t> slots;
    int32_t nextID = 1;
    for (int step = 0; step < 400; ++step) {
        // Appends only until there are 20 records, so there is something to pick from. After that
        // half the steps append, a quarter modify and a quarter delete, and the table keeps
        // growing.
        const int op = rows.size() < 20 ? 0 : static_cast<int>(rng() % 4);
        if (op <= 1) {
            TRow r{text(5), text(12)};
            const int32_t id = nextID++;
            slots[id] = Put(c, id, r.Title, r.Notes);
            rows[id] = r;
        } else {
            auto it = rows.begin();
            std::advance(it, static_cast<long>(rng() % rows.size()));
            if (op == 2) {
                TRow r = it->second;
                // 0 changes the title, 1 the notes and 2 both. Both texts are passed to Modify in
                // each case, so an unchanged one is written again with the same words.
                const int which = static_cast<int>(rng() % 3);
                if (which != 1) r.Title = text(5);
                if (which != 0) r.Notes = text(12);
                Modify(c, it->first, &r.Title, &r.Notes);
                it->second = r;
            } else {
                // The iterator is still read for the delete and for the slot, so its own entry is
                // erased last. IDs are not used again, though the slot may be.
                Delete(c, it->first);
                slots.erase(it->first);
                rows.erase(it);
            }
        }
    }
    // The index holds exactly the words of the live records.
    std::set<TTextKey> expected;
    // WordsOf returns distinct words, so a word repeated in one value gives one expected key, and
    // stop words give none.
    for (const auto& [id, r] : rows) {
        for (const std::string& w : WordsOf(r.Title))
            if (!IsStop(w)) expected.insert({kTitle, w, id, slots[id]});
        for (const std::string& w : WordsOf(r.Notes))
            if (!IsStop(w)) expected.insert({kNotes, w, id, slots[id]});
    }
    EXPECT_EQ(IndexKeys(c), expected);

    // Searches through the index and record by record give the matcher's records.
    std::vector<std::string> searches{"car", "the", "", "car wash", "auto*", "car*", "b*", "x*", "the red",
                                      "riverbank river", "zebra*", "nothing", "Blues", "a of the", "th*", "a*",
                                      "i*"};
    for (int i = 0; i < 40; ++i) {
        std::string s = text(3);
        // About a third of the texts that are not empty are cut to half their length and made a
        // prefix: "carpet" becomes "car*". If the cut falls on a separator the star stands alone,
        // which the matcher takes as the start of any word that is not a stop word.
        if (!s.empty() && rng() % 3 == 0) s.resize(std::max<size_t>(1, s.size() / 2)), s += "*";
        searches.push_back(s);
    }
    for (const std::string& s : searches) {
        for (int16_t field : {kTitle, kNotes}) {
            std::set<int32_t> want, oneByOne;
            for (const auto& [id, r] : rows) {
                const std::string& value = field == kTitle ? r.Title : r.Notes;
                if (Matches(s, value)) want.insert(slots[id]);
                // Decides on the value passed in without using the index, so the two ways of
                // searching are checked separately against the matcher.
                if (c.TextSearch(static_cast<uint16_t>(field), field == kTitle ? "Title" : "Notes", s.data(),
                                 static_cast<int32_t>(s.size()), value.data(), static_cast<int32_t>(value.size())))
                    oneByOne.insert(slots[id]);
            }
            EXPECT_EQ(Search(c, field, s), want) << "'" << s << "' in field " << field;
            EXPECT_EQ(oneByOne, want) << "'" << s << "' in field " << field;
        }
    }

    // Filters on TEXTSEARCH pass the matcher's records whether the text index serves them or
    // they are decided record by record, also negated, compared with FALSE and combined; a copy
    // of the table without the text index passes the same records.
    TDataCursor& plain = Create("random_plain", 0, false);
    // The copy is filled from the surviving records only, so its slots differ from the first
    // table's. From here on the results are compared by ID.
    for (const auto& [id, r] : rows) Put(plain, id, r.Title, r.Notes);
    ASSERT_EQ(plain.RecordCount(), static_cast<int32_t>(rows.size()));
    // Doubles single quotes, so that the search text stays one literal inside the filter.
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
        return q + "'";
    };
    // Adds a filter, collects the IDs the cursor walks and drops the filter, so that calls do not
    // affect each other. The record count has to agree with the walk, which would also expose a
    // record shown twice.
    auto passing = [&](TDataCursor& on, const std::string& text) {
        int32_t h = 0;
        on.AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, h);
        on.ActivateFilter(h);
        std::set<int32_t> ids;
        for (int32_t id : Walk(on)) ids.insert(id);
        EXPECT_EQ(on.RecordCount(), static_cast<int32_t>(ids.size())) << text;
        on.DropFilter(h);
        return ids;
    };
    for (size_t i = 0; i < searches.size(); i += 3) {
        const std::string& s = searches[i];
        for (int16_t field : {kTitle, kNotes}) {
            const std::string column = field == kTitle ? "Title" : "Notes";
            const std::string search = "TEXTSEARCH(" + quoted(s) + " IN " + column + ")";
            std::set<int32_t> want, wantNot, wantBoth;
            for (const auto& [id, r] : rows) {
                const bool m = Matches(s, field == kTitle ? r.Title : r.Notes);
                (m ? want : wantNot).insert(id);
                // IDs reach about 200 over the 400 steps, so this second condition divides the
                // records and does not merely repeat the first.
                if (m && id > 100) wantBoth.insert(id);
            }
            // Records with NULL text do not match and so belong to wantNot: negating the search
            // must return them. The entries point to the sets above, which have to outlive the
            // loop.
            const std::pair<std::string, const std::set<int32_t>*> cases[] = {
                {search, &want},
                {search + " = TRUE", &want},
                {search + " <> FALSE", &want},
                {search + " = FALSE", &wantNot},
                {search + " <> TRUE", &wantNot},
                {"NOT " + search, &wantNot},
                {"NOT (" + search + " = FALSE)", &want},
                {search + " AND ID > 100", &wantBoth},
                {"ID > 100 AND " + search + " = TRUE", &wantBoth},
            };
            for (const auto& [filter, expected] : cases) {
                EXPECT_EQ(passing(c, filter), *expected) << filter;
                EXPECT_EQ(passing(plain, filter), *expected) << filter << " without the text index";
            }
        }
    }
}

TEST_F(FullTextTest, TextSearchFiltersAreServedOnlyWhereTheyMeanAMatch) {
    // The same records in a table with the text index and in one without it.
    TDataCursor& served = Create("served");
    TDataCursor& unserved = Create("unserved", 0, false);
    for (TDataCursor* c : {&served, &unserved}) {
        Put(*c, 1, "red car", "car wash car");
        Put(*c, 2, "blue boat", "");
        Put(*c, 3, "the car", "boat");
        Put(*c, 4, "", "car");
    }
    using S = std::set<int32_t>;
    // Level applies to the table with the text index; the other one must report olNone throughout.
    // Asking for FALSE is only partly served and includes record 4, whose title is NULL, while
    // comparing with NULL passes nothing.
    struct TCase {
        const char* filter;
        TOptimizeLevel level;  // with the text index
        S ids;
    } cases[] = {
        {"TEXTSEARCH('car' IN Title)", olFull, {1, 3}},
        {"TEXTSEARCH('car' IN Title) = TRUE", olFull, {1, 3}},
        {"TEXTSEARCH('car' IN Title) <> FALSE", olFull, {1, 3}},
        {"TEXTSEARCH('car' IN Title) = FALSE", olPartial, {2, 4}},
        {"TEXTSEARCH('car' IN Title) <> TRUE", olPartial, {2, 4}},
        {"NOT TEXTSEARCH('car' IN Title)", olPartial, {2, 4}},
        {"TEXTSEARCH('car' IN Title) = NULL", olNone, {}},
        {"TEXTSEARCH('boat car' IN Notes) OR ID = 2", olNone, {2}},
        {"TEXTOCCURS('car' IN Notes) >= 2", olNone, {1}},
        {"TEXTOCCURS('car boat' IN Notes) = 1", olNone, {3, 4}},
        {"TEXTSEARCH('car' IN Code)", olNone, {}},
    };
    for (TDataCursor* c : {&served, &unserved}) {
        const bool indexed = c == &served;
        for (const TCase& k : cases) {
            // The cursor stands on a record that fails most of the filters: activating one
            // checks that record and the ones after it record by record.
            ASSERT_TRUE(c->GoFirstRecord());
            ASSERT_TRUE(c->NextRecord());
            int32_t h = 0;
            const std::string text = k.filter;
            // Adds the filter text to each failure inside this pass, including those raised in the
            // helpers it calls.
            SCOPED_TRACE(text);
            c->AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, h);
            // Read before activation: the level is settled when the filter is added, and the
            // newest filter is the last in the list.
            EXPECT_EQ(c->Filters().back()->OptimizeLevel(), indexed ? k.level : olNone) << text;
            c->ActivateFilter(h);
            const std::vector<int32_t> walked = Walk(*c);
            EXPECT_EQ(S(walked.begin(), walked.end()), k.ids) << text << (indexed ? "" : " without the index");
            EXPECT_EQ(c->RecordCount(), static_cast<int32_t>(k.ids.size())) << text;
            c->DropFilter(h);
        }
    }
}

TEST_F(FullTextTest, TheOptimiserCountsATextSearchByItsRarestWord) {
    TDataCursor& c = Create("counted");
    Put(c, 1, "red car", "car wash car");
    Put(c, 2, "blue boat", "");
    Put(c, 3, "the car", "boat");
    Put(c, 4, "", "car");
    // The smallest key count over the words that are not stop words; a prefix counts the keys of
    // every word it begins (BLUE and BOAT of one record).
    const std::pair<const char*, int32_t> cases[] = {
        {"TEXTSEARCH('car' IN Title)", 2},      {"TEXTSEARCH('red car' IN Title)", 1},
        {"TEXTSEARCH('car the' IN Title)", 2},  {"TEXTSEARCH('the' IN Title)", 0},
        {"TEXTSEARCH('b*' IN Title)", 2},       {"TEXTSEARCH('boat car' IN Notes)", 1},
        {"TEXTSEARCH('zebra car' IN Notes)", 0}, {"TEXTSEARCH('car' IN Notes) = FALSE", 2},
    };
    // CAR has two title keys and RED one, so 'red car' counts 1. In Notes CAR counts 2, one key
    // each for records 1 and 4 although record 1 has the word twice, and comparing with FALSE
    // leaves that number as it is.
    for (const auto& [filter, count] : cases) {
        int32_t h = 0;
        const std::string text = filter;
        c.AddFilter(nullptr, &text, nullptr, true, false, true, false, false, nullptr, h);
        EXPECT_EQ(c.FindFilter(h)->FilterTokens()->OptimizeCount, count) << text;
        c.DropFilter(h);
    }
}

TEST_F(FullTextTest, WordsCompareUnderTheTablesLocale) {
    // Portuguese (Brazil): upper-casing and comparison follow the locale.
    TDataCursor& c = Create("locale", 1046);
    // The texts are single bytes of the locale's code page. A hex escape takes in any hex digits
    // after it, so a letter from a to f directly behind one would have to go into a separate
    // literal.
    const int32_t r = Put(c, 1, "A\xE7\xE3o r\xE1pida", "caf\xE9");
    EXPECT_EQ(IndexKeys(c), (std::set<TTextKey>{{kTitle, "A\xC7\xC3O", 1, r},
                                                {kTitle, "R\xC1PIDA", 1, r},
                                                {kNotes, "CAF\xC9", 1, r}}));
    using S = std::set<int32_t>;
    // The searches use lower case, upper case with a prefix, and lower case again, while the
    // stored keys are upper-cased; accented letters must fold like plain ones.
    EXPECT_EQ(Search(c, kTitle, "a\xE7\xE3o"), (S{r}));
    EXPECT_EQ(Search(c, kTitle, "R\xC1P*"), (S{r}));
    EXPECT_EQ(Search(c, kNotes, "caf\xE9"), (S{r}));
}

// Words of a memo damaged in the BLOB file: a verification finds that the full-text index no longer
// holds the record's words (a word the index lacks, or a key left for a word the text lost), and the
// repair rebuilds the index from the stored memos, so that searches find the text as it now is.
bool CollectLine(void* lines, const std::string& line) {
    // lines is the address of the vector that run passes to SetLogCallback, so the vector must
    // stay alive as long as the cursor logs.
    static_cast<std::vector<std::string>*>(lines)->push_back(line);
    return true;
}

TEST_F(FullTextTest, DamagedWordsAreFoundByVerificationAndIndexedAnewByRepair) {
    struct TCase {
        const char* Table;
        const char* Replacement;  // for "zebra" in the BLOB file
    };
    // Both replacements are five bytes long like "zebra", so nothing else in the file moves.
    // "kiwis" is a word the index lacks; "the" with two blanks gives no key and leaves ZEBRA
    // without a word in the text.
    for (const TCase& k : {TCase{"newword", "kiwis"}, TCase{"lostword", "the  "}}) {
        SCOPED_TRACE(k.Table);
        TDataCursor& c = Create(k.Table);
        int32_t slot = 0;
        for (int32_t i = 1; i <= 40; ++i) {
            const std::string notes = "alpha beta record" + std::to_string(i) + (i == 17 ? " zebra" : "") + " omega";
            const int32_t n = Put(c, i, "Title " + std::to_string(i), notes);
            if (i == 17) slot = n;
        }
        // The cursor is closed and deleted before the BLOB file is changed, so that it holds
        // neither the file nor an older copy of the text during the repair.
        c.CloseCursor();
        delete &c;
        const std::string blob = dir.path + k.Table + ".blb";
        std::string bytes;
        {
            std::ifstream in(blob, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        const size_t at = bytes.find("zebra");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 5, k.Replacement);
        // The unnamed stream is destroyed at the end of this statement, so the bytes are written
        // out and the file is closed before the table is opened again.
        std::ofstream(blob, std::ios::binary | std::ios::trunc) << bytes;
        // Runs one verification or repair on a fresh cursor and returns its verdict. The cursor is
        // deleted each time, so nothing read in one run carries over to the next.
        auto run = [&](bool verifyOnly, std::vector<std::string>& log) {
            TDataCursor& r = Closed(k.Table);
            r.SetLogCallback(&log, CollectLine);
            TRepairOptions o;
            o.VerifyOnly = verifyOnly;
            const bool valid = RepairTable(r, o);
            delete &r;
            return valid;
        };
        std::vector<std::string> verifyLog, repairLog, againLog;
        EXPECT_FALSE(run(true, verifyLog));
        EXPECT_NE(std::find(verifyLog.begin(), verifyLog.end(), "Indexes do not match record data and are invalid"),
                  verifyLog.end());
        // A repair also answers false when it found damage, even though it mends it. Only the
        // verification that follows shows that the table is in order.
        EXPECT_FALSE(run(false, repairLog));
        EXPECT_TRUE(run(true, againLog)) << againLog[1];
        TDataCursor& o = Open(k.Table);
        using S = std::set<int32_t>;
        EXPECT_EQ(Search(o, kNotes, "zebra"), S{});
        // The damaged record must keep its slot through the repair, and only the first case has a
        // new word to find. The searches after it show that the other words of the memos are still
        // indexed.
        EXPECT_EQ(Search(o, kNotes, "kiwis"), std::string(k.Replacement) == "kiwis" ? S{slot} : S{});
        EXPECT_EQ(Search(o, kNotes, "record17"), S{slot});
        EXPECT_EQ(Search(o, kNotes, "omega").size(), 40u);
        o.CloseCursor();
        delete &o;
    }
}

}  // namespace
}  // namespace korvel::cursortest
