// Table streams: saved from one table and loaded into others by field name, the exact header
// bytes, the exact-copy mode, and damaged or cut streams that must fail with 11312 and no overrun.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine/errors.h"
#include "engine/core/interchange/table_stream.h"
#include "engine/core/tables/data_file.h"
#include "engine/lib/crypto/md5.h"
#include "engine/core/tables/record.h"
#include "tests/engine/core/interchange/test_util.h"
#include "tests/engine/core/table_checker.h"

namespace korvel::interchangetest {
namespace {

using dbtest::ErrorOf;

// Adds to the shared fixture a table filled with the sample rows and access to an error's text.
// Several kinds of stream damage share one error code, so the tests need the message to tell them
// apart.
class TableStreamTest : public InterchangeTest {
protected:
    TDataCursor& Filled(const std::string& name) {
        TDataCursor& c = Create(name, AllTypeFields());
        for (const TRow& r : SampleRows()) AddRow(c, r);
        return c;
    }
    // The message of the engine error a call raises.
    template <class Fn>
    static std::string MessageOf(Fn fn) {
        // Only engine errors are caught; another exception type passes through to the test
        // framework. If the call succeeds the result is empty, so a search for the expected text
        // finds nothing and the test fails.
        try {
            fn();
        } catch (const EEngineError& e) {
            return e.what();
        }
        return {};
    }
};

std::vector<std::string> Names(const std::vector<TFieldDefinition>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.FieldName);
    return out;
}

// Covers the matching of stream fields to table fields when position, size and type differ, then
// the case where the table lacks a field.
TEST_F(TableStreamTest, AStreamLoadsByNameIntoATableWithReorderedAndWiderFields) {
    TDataCursor& source = Filled("origem");
    const std::vector<uint8_t> stream = SaveToStream(source, kStreamPlain);

    // Reversed order; the string twice as wide; the integer as a large integer; the small integer as
    // an integer; an extra field the stream does not name.
    std::vector<TFieldDefinition> fields = AllTypeFields();
    std::reverse(fields.begin(), fields.end());
    for (size_t i = 0; i < fields.size(); ++i) {
        // Reversing moves the definitions but not their numbers, so they are renumbered from 1:
        // Memo goes from 12 to 1 and ID from 1 to 12. Extra then becomes 13.
        fields[i].FieldNum = static_cast<uint16_t>(i + 1);
        if (fields[i].FieldName == "Name") fields[i].Length = 40;
        if (fields[i].FieldName == "ID") fields[i].DataType = fldLARGEINT;
        if (fields[i].FieldName == "Small") fields[i].DataType = fldINTEGER;
    }
    fields.push_back(F(static_cast<uint16_t>(fields.size() + 1), "Extra", fldSTRING, 5));
    TDataCursor& target = Create("destino", fields);
    std::vector<int32_t> progress;
    // The callback has no capture, so the vector reaches it through the untyped pointer. Only the
    // last report is checked, because the number of reports is not part of the rule.
    target.SetProgressCallback(&progress, [](void* p, uint16_t percent) {
        static_cast<std::vector<int32_t>*>(p)->push_back(percent);
        return true;
    });
    LoadFromStream(target, stream.data(), stream.size(), kStreamPlain);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);

    const std::vector<std::string> names = Names(AllTypeFields());
    // The comparison is on text, so ID 1 reads "1" whether it is stored as an integer or as a
    // large integer. Only drops Extra, which the source does not have.
    EXPECT_EQ(Only(Rows(target), names), Only(Rows(source), names));
    for (const TRow& r : Rows(target)) EXPECT_EQ(r.at("Extra"), "<null>");
    testing::TTableCheck k = testing::CheckTable(target);
    EXPECT_TRUE(k.Ok()) << k.Report();

    // A field the table lacks is refused by name.
    TDataCursor& narrow = Create("estreito", {F(1, "ID", fldINTEGER)});
    // The code differs from the one for a damaged stream, because the stream itself is valid here.
    // The zero count below shows that no record was added before the refusal.
    EXPECT_EQ(ErrorOf([&] { LoadFromStream(narrow, stream.data(), stream.size(), kStreamPlain); }),
              KORVEL_OUTOFRANGE);
    EXPECT_EQ(narrow.TotalRecordCount(), 0);
}

// Pins the byte layout, so a change to the header or to the record encoding fails here even if
// saving and loading still agree with each other.
TEST_F(TableStreamTest, HeaderBytesAreTheSignatureVersionAndFieldList) {
    // With no records, the saved stream is the header alone.
    TDataCursor& c = Create("cab", {F(1, "ID", fldINTEGER), F(2, "Nome", fldSTRING, 20)});
    const std::vector<uint8_t> s = SaveToStream(c, kStreamPlain);
    const TMD5Digest sig = MD5DigestOfString("KORVEL_SIG");
    std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(&sig),
                                  reinterpret_cast<const uint8_t*>(&sig) + 16);
    // Numbers are little-endian: 0x0C, 0xAD is 0xAD0C, or 44300, in eight bytes, and the field
    // count takes two. Each field is its type, three bytes that begin with its stored size, the
    // name's length and the name without a terminator. The string of 20 is stored as 21.
    const uint8_t rest[] = {0x0C, 0xAD, 0, 0, 0, 0, 0, 0,  // 44300
                            2,    0,                        // two fields
                            fldINTEGER, 4, 0, 0, 2, 'I', 'D',
                            fldSTRING, 21, 0, 0, 4, 'N', 'o', 'm', 'e'};
    expected.insert(expected.end(), std::begin(rest), std::end(rest));
    EXPECT_EQ(s, expected);

    // One record: a flag and the value bytes per field, as the record holds them.
    AddRow(c, {{"ID", "258"}});
    const std::vector<uint8_t> one = SaveToStream(c, kStreamPlain);
    // Six bytes: ID takes a flag and four value bytes, while the blank Nome takes only its flag,
    // with no value bytes after it.
    ASSERT_EQ(one.size(), expected.size() + 6);
    // 258 is 0x0102, so its bytes are 2, 1, 0, 0 after the flag 1. The last 0 is the flag of the
    // blank Nome.
    const uint8_t record[] = {1, 2, 1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(one.data() + expected.size(), record, sizeof record));
}

// Record IDs must survive the copy because a later changes stream refers to records of the table
// the copy was taken from.
TEST_F(TableStreamTest, ExactCopyKeepsRecordIDsAndHashes) {
    TDataCursor& source = Filled("orig");
    const std::vector<uint8_t> stream = SaveToStream(source, kStreamExactCopy);
    TDataCursor& copy = Create("copia", AllTypeFields());
    LoadFromStream(copy, stream.data(), stream.size(), kStreamExactCopy);
    std::vector<uint8_t> a(source.RecordSize()), b(copy.RecordSize());
    std::vector<std::pair<int32_t, TMD5Digest>> ids;
    source.SetToBegin();
    // Collects the ID and hash of each source record in reading order; the copy must then give the
    // same pairs in the same order.
    while (source.GetNextRecord(a.data()) == 0)
        ids.emplace_back(GetRecordID(a.data()), GetRecordHash(a.data()));
    copy.SetToBegin();
    for (const auto& [id, hash] : ids) {
        ASSERT_EQ(copy.GetNextRecord(b.data()), 0);
        EXPECT_EQ(GetRecordID(b.data()), id);
        EXPECT_TRUE(MD5DigestsEqual(GetRecordHash(b.data()), hash));
    }
    // A nonzero result here means the copy has no record beyond those of the source.
    EXPECT_NE(copy.GetNextRecord(b.data()), 0);
}

// Header damage must leave the table empty, while damage among the records keeps those already
// read. The order of the steps matters: the zero count is checked before the cuts begin to add
// records.
TEST_F(TableStreamTest, DamagedStreamsFailWith11312AndKeepWhatLoaded) {
    TDataCursor& source = Filled("fonte");
    const std::vector<uint8_t> good = SaveToStream(source, kStreamPlain);
    TDataCursor& target = Create("alvo", AllTypeFields());

    // 23 bytes: a signature and 7 of the 8 version bytes.
    const std::vector<uint8_t> short23(good.begin(), good.begin() + 23);
    EXPECT_NE(MessageOf([&] { LoadFromStream(target, short23.data(), short23.size(), kStreamPlain); })
                  .find("An error occurred during the loading of a stream into the table 'alvo' - Invalid engine "
                        "version number in stream data"),
              std::string::npos);
    // The first field's name cut after one of its two characters.
    EXPECT_NE(MessageOf([&] { LoadFromStream(target, good.data(), 32, kStreamPlain); })
                  .find("Invalid field definitions in stream data"),
              std::string::npos);

    struct TCase {
        const char* What;
        size_t At;
        std::vector<uint8_t> Bytes;
        const char* Message;
    };
    // At is an offset into the stream: 16 is the version, after the signature, and 24 the field
    // count, after the version. The version bytes make 0x012710, or 75536, above the 44300 that is
    // saved; the count bytes make 0x0401, or 1025, one over the limit.
    const TCase cases[] = {
        {"signature", 3, {0xFF}, "Invalid signature in stream data"},
        {"newer version", 16, {0x10, 0x27, 1}, "Invalid engine version number in stream data"},
        {"field count above 1024", 24, {0x01, 0x04}, "Invalid field count in stream data"},
    };
    for (const TCase& k : cases) {
        std::vector<uint8_t> bad = good;
        std::copy(k.Bytes.begin(), k.Bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(k.At));
        const std::string m = MessageOf([&] { LoadFromStream(target, bad.data(), bad.size(), kStreamPlain); });
        EXPECT_NE(m.find(k.Message), std::string::npos) << k.What << ": " << m;
    }
    EXPECT_EQ(target.TotalRecordCount(), 0);

    // Cut anywhere: either a whole record more or 11312, never a read past the end.
    for (size_t n = 1; n < good.size(); ++n) {
        // Each cut is copied into a vector of its own size, so a read past the end leaves the
        // allocation, where a sanitizer can see it. Passing a shorter size over the full buffer
        // would hide it.
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        // The target is not emptied between cuts, so records pile up from one load to the next.
        // That is why the count afterwards is only compared with zero.
        const int code = ErrorOf([&] { LoadFromStream(target, cut.data(), cut.size(), kStreamPlain); });
        EXPECT_TRUE(code == 0 || code == KORVEL_LOADSTREAMERROR) << n << ": " << code;
    }
    // Records before the cut stay: every cut after the first record's end leaves it loaded.
    EXPECT_GT(target.TotalRecordCount(), 0);
    testing::TTableCheck k = testing::CheckTable(target);
    EXPECT_TRUE(k.Ok()) << k.Report();

    // A negative BLOB length: the memo's length bytes of the first record set to -1.
    std::vector<uint8_t> blob = SaveToStream(source, kStreamPlain);
    // An empty table with the same fields gives the header's length, which is where the first
    // record starts.
    const std::vector<uint8_t> header = SaveToStream(Create("vazio", AllTypeFields()), kStreamPlain);
    size_t at = header.size();
    for (const TFieldDefinition& f : AllTypeFields()) {
        ASSERT_EQ(blob[at], 1) << f.FieldName;  // the first sample row has every value
        // Steps over the flag, then over the value: ID moves the offset by 1 + 4 bytes. At the
        // memo the loop stops after the flag, leaving the offset on the four length bytes.
        at += 1;
        if (f.DataType == fldBLOB) break;
        at += target.GetFieldDefinitionByName(f.FieldName)->DataSize;
    }
    std::memset(blob.data() + at, 0xFF, 4);
    EXPECT_NE(MessageOf([&] { LoadFromStream(target, blob.data(), blob.size(), kStreamPlain); })
                  .find("Invalid BLOB data value in stream data"),
              std::string::npos);
}

// The cache-error callback: records each call, optionally moves the ID of an insert to 10 and
// retries, or answers as told.
struct TCacheAnswers {
    std::vector<std::pair<uint8_t, int32_t>> Calls;  // operation, record number
    uint8_t Response = 0;
    // Needed only when Response is 2, and must then be the cursor being loaded, since the callback
    // writes into that table's record.
    TDataCursor* Cursor = nullptr;
};
// The new ID goes into the record buffer the engine passes in, so the retry inserts the changed
// record. The ID 10 must be free in the table for the retry to succeed.
void CacheFailed(void* data, int32_t recordNumber, uint16_t, uint8_t* record, uint8_t*, const std::exception*,
                 uint8_t operation, bool, uint8_t& response) {
    auto* a = static_cast<TCacheAnswers*>(data);
    a->Calls.emplace_back(operation, recordNumber);
    response = a->Response;
    if (response == 2) {
        const int32_t id = 10;
        a->Cursor->PutField(1, record, &id);
    }
}

// Follows one round trip: a table is copied with its record IDs, the copy is changed under cached
// updates, and the saved changes are loaded into tables holding the original rows. The same
// changes are loaded three times, once for each way of handling a failing change.
TEST_F(TableStreamTest, ChangesOfACachedCopyApplyBackToTheTable) {
    const std::vector<TFieldDefinition> fields = {F(1, "ID", fldINTEGER), F(2, "Name", fldSTRING, 20),
                                                  F(3, "Memo", fldBLOB, 0, fldstMEMO)};
    TDataCursor& real = Create("real", fields, {Index("ByID", {1}, true)});
    for (int32_t i = 1; i <= 5; ++i)
        AddRow(real, {{"ID", std::to_string(i)}, {"Name", "n" + std::to_string(i)}, {"Memo", "m" + std::to_string(i)}});
    // Created without the ByID index, so it accepts the second row with ID 1 that the real table
    // refuses.
    TDataCursor& copy = Create("cache", fields);
    const std::vector<uint8_t> all = SaveToStream(real, kStreamExactCopy);
    LoadFromStream(copy, all.data(), all.size(), kStreamExactCopy);
    // Turned on after the load, so the five loaded rows do not count as changes. The next check
    // relies on this: the changes stream is then no longer than a header.
    copy.SetCachedUpdates(true);
    const size_t headerSize = SaveToStream(Create("vazia", fields), kStreamPlain).size();
    EXPECT_EQ(SaveToStream(copy, kStreamChanges).size(), headerSize);  // nothing changed yet

    std::vector<uint8_t> r(copy.RecordSize());
    // Finds the row with this ID and leaves the cursor and r on it for the edit that follows. A
    // failed assertion leaves only the lambda, not the test.
    auto go = [&](int32_t id) {
        copy.SetToBegin();
        while (copy.GetNextRecord(r.data()) == 0)
            if (GetText(copy, r.data(), copy.CurrentRecordNumber(), "ID") == std::to_string(id)) {
                ASSERT_EQ(copy.GetCurrentRecord(r.data(), true), 0);
                return;
            }
        FAIL() << id;
    };
    go(2);
    SetText(copy, r.data(), "Name", "mudado");
    SetText(copy, r.data(), "Memo", "memo novo");
    copy.ModifyRecord(r.data());
    // SetText left the memo open for writing; it is released only after ModifyRecord has stored
    // the record.
    copy.FreeAllBlobs(true);
    go(3);
    copy.DeleteRecord(r.data());
    AddRow(copy, {{"ID", "9"}, {"Name", "novo"}, {"Memo", "m9"}});
    AddRow(copy, {{"ID", "1"}, {"Name", "repetido"}});  // a key violation in the real table
    const std::vector<uint8_t> changes = SaveToStream(copy, kStreamChanges);

    // Without a callback the key violation raises; the changes before it stay applied.
    TDataCursor& probe = Create("probe", fields, {Index("ByID", {1}, true)});
    // The exact copy gives the probe the same record IDs as the real table, so the changes find
    // their records.
    LoadFromStream(probe, all.data(), all.size(), kStreamExactCopy);
    EXPECT_EQ(ErrorOf([&] { LoadFromStream(probe, changes.data(), changes.size(), kStreamChanges); }),
              KORVEL_KEYVIOL);

    // Answer 1 ends the load quietly at the failing change.
    TCacheAnswers quiet;
    quiet.Response = 1;
    TDataCursor& probe2 = Create("probe2", fields, {Index("ByID", {1}, true)});
    LoadFromStream(probe2, all.data(), all.size(), kStreamExactCopy);
    probe2.SetCacheErrorCallback(&quiet, CacheFailed);
    LoadFromStream(probe2, changes.data(), changes.size(), kStreamChanges);
    // One call, with operation 0 for the insert and record number 0.
    EXPECT_EQ(quiet.Calls, (std::vector<std::pair<uint8_t, int32_t>>{{0, 0}}));
    // Five rows, less the deleted 3, plus the inserted 9, make five again; the refused insert adds
    // nothing.
    EXPECT_EQ(probe2.TotalRecordCount(), 5);

    TCacheAnswers answers;
    answers.Response = 2;
    answers.Cursor = &real;
    real.SetCacheErrorCallback(&answers, CacheFailed);
    LoadFromStream(real, changes.data(), changes.size(), kStreamChanges);
    // A single call shows that the retry with ID 10 went through.
    EXPECT_EQ(answers.Calls, (std::vector<std::pair<uint8_t, int32_t>>{{0, 0}}));
    // Reading by ID gives the rows a fixed order to compare, wherever the inserted records were
    // stored.
    real.SetIndexName("ByID");
    const std::vector<TRow> rows = Only(Rows(real), {"ID", "Name", "Memo"});
    const std::vector<TRow> expected = {
        {{"ID", "1"}, {"Name", "n1"}, {"Memo", "m1"}},     {{"ID", "2"}, {"Name", "mudado"}, {"Memo", "memo novo"}},
        {{"ID", "4"}, {"Name", "n4"}, {"Memo", "m4"}},     {{"ID", "5"}, {"Name", "n5"}, {"Memo", "m5"}},
        {{"ID", "9"}, {"Name", "novo"}, {"Memo", "m9"}},   {{"ID", "10"}, {"Name", "repetido"}, {"Memo", "<null>"}},
    };
    EXPECT_EQ(rows, expected);
    testing::TTableCheck k = testing::CheckTable(real);
    EXPECT_TRUE(k.Ok()) << k.Report();
}

TEST_F(TableStreamTest, AnEmptyBufferLoadsNothingAndReportsDone) {
    TDataCursor& target = Create("nada", AllTypeFields());
    // Starts at a value no percentage can have, so a callback that never ran would be noticed.
    int32_t last = -1;
    target.SetProgressCallback(&last, [](void* p, uint16_t percent) {
        *static_cast<int32_t*>(p) = percent;
        return true;
    });
    LoadFromStream(target, nullptr, 0, kStreamPlain);
    EXPECT_EQ(last, 100);
    EXPECT_EQ(target.TotalRecordCount(), 0);
}

}  // namespace
}  // namespace korvel::interchangetest
