// Cloning the current record through the engine's remote cursor: the copy comes back with its
// fields, auto-increment fields NULL and its BLOB values already open on the server, so that
// appending it gives a new record with the same contents; without a current record the caller's
// buffer is left alone.
#include <cstring>

#include "engine/core/remote/remote_cursor.h"
#include "tests/engine/server/database_fixture.h"

namespace korvel {
namespace {

using CloneRecordTest = servertest::DatabaseServerTest;
using vermana_test::ErrorCodeOf;

// A table of an auto-increment ID (primary key), a Name and a memo, made through the cursor.
void CreateParts(TRemoteCursor& c) {
    std::vector<TFieldDefinition> fields = servertest::SampleFields(true);
    fields[0].SubType = fldstAUTOINC;
    c.SetTableName("parts");
    c.CreateTable(0, 1, 0, false, "", "", 4096, 512, 0, nullptr, {}, {}, false, fields, 0,
                  servertest::SampleIndexes());
    c.OpenCursor();
}

std::string Text(const TRemoteCursor& c, const std::vector<uint8_t>& r, int16_t field) {
    const TFieldDefinition& d = *c.GetFieldDefinition(field);
    if (r[d.Offset] == 0) return "NULL";
    return std::string(reinterpret_cast<const char*>(r.data() + d.Offset + 1));
}

int32_t Id(const TRemoteCursor& c, const std::vector<uint8_t>& r) {
    const TFieldDefinition& d = *c.GetFieldDefinition(1);
    int32_t v = 0;
    std::memcpy(&v, r.data() + d.Offset + 1, 4);
    return r[d.Offset] ? v : -1;
}

std::string Memo(TRemoteCursor& c, std::vector<uint8_t>& r) {
    int32_t size = 0;
    c.OpenBlob(3, r.data(), kBlobOpenRead, false, size);
    std::string text(static_cast<size_t>(size), '\0');
    int32_t got = 0;
    c.GetBlob(3, r.data(), 0, text.data(), size, got);
    c.FreeBlob(3, r.data());
    text.resize(static_cast<size_t>(got));
    return text;
}

TEST_F(CloneRecordTest, AnAppendedCopyGetsANewIdAndTheSameMemo) {
    auto session = RemoteSession();
    TRemoteDatabase shop(*session, "shop");
    TRemoteCursor c(shop);
    CreateParts(c);
    // No current record: the result says so and the buffer is the caller's still.
    std::vector<uint8_t> copy(c.RecordSize(), 0xAB);
    EXPECT_EQ(c.CloneCurrentRecord(copy.data()), kResultNoRecord);
    EXPECT_EQ(copy, std::vector<uint8_t>(c.RecordSize(), 0xAB));

    std::vector<uint8_t> record(c.RecordSize(), 0);
    const TFieldDefinition& name = *c.GetFieldDefinition(2);
    record[name.Offset] = 1;
    std::memcpy(record.data() + name.Offset + 1, "bolt", 4);
    int32_t size = 0;
    c.OpenBlob(3, record.data(), kBlobOpenWrite, false, size);
    const std::string notes(3000, 'n');
    c.PutBlob(3, record.data(), 0, notes.data(), static_cast<int32_t>(notes.size()));
    c.AppendRecord(record.data());
    c.SetToBegin();
    ASSERT_EQ(c.GetNextRecord(record.data()), 0);
    EXPECT_EQ(Id(c, record), 1);

    ASSERT_EQ(c.CloneCurrentRecord(copy.data()), 0);
    EXPECT_EQ(Id(c, copy), -1);
    EXPECT_EQ(Text(c, copy, 2), "bolt");
    c.AppendRecord(copy.data());
    EXPECT_EQ(c.RecordCount(), 2);

    // The copy is a record of its own, with its own ID and a memo of the same contents; the
    // original keeps its memo.
    c.SetToEnd();
    ASSERT_EQ(c.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(Id(c, record), 2);
    EXPECT_EQ(Text(c, record, 2), "bolt");
    EXPECT_EQ(Memo(c, record), notes);
    ASSERT_EQ(c.GetPriorRecord(record.data()), 0);
    EXPECT_EQ(Id(c, record), 1);
    EXPECT_EQ(Memo(c, record), notes);

    // A record without a memo copies without one; a null buffer asks for the result only.
    std::vector<uint8_t> plain(c.RecordSize(), 0);
    plain[name.Offset] = 1;
    std::memcpy(plain.data() + name.Offset + 1, "nut", 3);
    c.AppendRecord(plain.data());
    ASSERT_EQ(c.CloneCurrentRecord(copy.data()), 0);
    EXPECT_EQ(Text(c, copy, 2), "nut");
    EXPECT_EQ(copy[c.GetFieldDefinition(3)->Offset], 0);
    EXPECT_EQ(c.CloneCurrentRecord(nullptr), 0);
    EXPECT_EQ(c.RecordCount(), 3);
}

}  // namespace
}  // namespace korvel
